/*
 * Runs the screen shown while owed tickets are paid out. The constructor requests the picture
 * bank, PreUpdate builds the players once it has arrived, and until then Update and Draw return at
 * once. Update then asks Check each time whether the payout is over and moves to the next mode
 * when it is. Draw reads the ticket state afresh, picks the status picture and sets the digits
 * just before drawing them.
 */
#include "ui/left_ticket.h"

#include "app/data_mgr.h"
#include "app/mode_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/panel_mgr.h"
#include "cabinet/ticket.h"
#include "render/env_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/logo_title.h"
#include "zerith/ze_env.h"

#include <new>

namespace {

constexpr int32_t kScreenDepth = 5000;
constexpr int32_t kFrameDepth = 8000;
// These values double as motion numbers of the status player.
constexpr int32_t kStatusEmpty = 0;
constexpr int32_t kStatusError = 1;
constexpr int32_t kStatusPaying = 2;
constexpr int32_t kStatusLimit = 3;

// Shared by all screens of the process, so a second screen does not release the hold again.
int g_firstCheck = 1;

} // namespace

CLeftTicket::CLeftTicket(RvTask* parent) : RvTask(parent) {
    SoundMgr_StopAll(1);
    DataMgr_RequestLoad(kBank, 0);
    if (!TicketQueue_HasFault()) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
    }
}

CLeftTicket::~CLeftTicket() {
    // The scenes and crops were built from the bank's files, so they go before the bank is given
    // up.
    for (Tessaly::CScene*& scene : m_pScenes) {
        delete scene;
        scene = nullptr;
    }
    for (Tessaly::CScene*& scene : m_pDigitScenes) {
        delete scene;
        scene = nullptr;
    }
    delete m_pCrops;
    DataMgr_RequestFree(kBank, 0);
}

bool CLeftTicket::IsCreated() const { return (m_uTaskFlags & kScreenCreatedFlag) != 0; }

void CLeftTicket::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kBank, 10));
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(DataMgr_GetBankFile(kBank, 11));
    }
    CTsPlayer* players[2] = {&m_framePlayer, &m_statusPlayer};
    const int32_t motions[2] = {0, kStatusPaying};
    for (int i = 0; i < 2; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, i));
        players[i]->Start(m_pCrops, m_pScenes[i], true, 1.0f, kScreenDepth);
        players[i]->SetMotion(motions[i]);
        players[i]->SetFrame(0.0f);
        players[i]->Evaluate(false);
    }
    // Moves the frame behind the status picture and digits, which stay at 5000.
    m_framePlayer.SetDepth(kFrameDepth);
    for (int j = 0; j < kDigitPlayers; ++j) {
        m_pDigitScenes[j] = TsCreateScene(DataMgr_GetBankFile(kBank, 2 + j));
        m_digitPlayers[j].Start(m_pCrops, m_pDigitScenes[j], false, 1.0f, kScreenDepth);
        m_digitPlayers[j].SetMotion(0);
    }
    // Set last, since Update and Draw take this flag as proof that the players are started.
    m_uTaskFlags |= kScreenCreatedFlag;
}

int CLeftTicket::Check() {
    if (m_done) {
        return 1;
    }
    if (g_firstCheck) {
        // A hold due to the limit is left in place. The flag below is cleared either way, so this
        // is not tried again later.
        if (TicketMgr_IsLimitHold() == 0) {
            TicketQueue_SetHold(0);
        }
        g_firstCheck = 0;
    }
    // Tested before the faults, so a finished payout ends the screen even while a fault is set.
    if (TicketMgr_IsResuming() == 0) {
        m_done = 1;
        return 1;
    }
    if (!TicketQueue_HasFault()) {
        return 0;
    }
    // A fault takes at least two checks: the first only switches the panel and notes it, later
    // ones query the device and clear the fault once it answers non-zero.
    if (m_faultNotice == 0) {
        PanelMgr_SetKind(PANEL_KIND_ERROR);
        m_faultNotice = 1;
    } else if (TicketMgr_QueryDevice() != 0) {
        PanelMgr_SetKind(PANEL_KIND_ADVERTISE);
        TicketQueue_ClearFault();
        m_faultNotice = 0;
    }
    return 0;
}

void CLeftTicket::Update() {
    if (!IsCreated()) {
        return;
    }
    m_statusPlayer.Update(1.0f);
    m_statusPlayer.Evaluate(false);
    // m_done keeps Check at 1, so the request is repeated on each update while this task still
    // runs.
    if (Check()) {
        ModeCtrl_GoNextMode();
    }
}

void CLeftTicket::Draw() {
    m_shownDigits = 0;
    if (!IsCreated() || TicketMgr_IsResuming() == 0) {
        return;
    }
    // The order decides when several states hold at once: limit, then error, then empty, then
    // paying.
    int32_t status = kStatusPaying;
    if (TicketMgr_IsLimitHold() != 0) {
        status = kStatusLimit;
    } else if (TicketQueue_IsErrorFault()) {
        status = kStatusError;
    } else if (TicketQueue_IsEmptyFault()) {
        status = kStatusEmpty;
    }
    // Restarts the motion only when the status changes; otherwise each draw would throw it back to
    // frame 0.
    if (m_statusPlayer.GetMotion() != status) {
        m_statusPlayer.SetMotion(status);
        m_statusPlayer.SetFrame(0.0f);
        m_statusPlayer.Evaluate(false);
    }
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    m_framePlayer.Draw();
    m_statusPlayer.Draw();
    const int64_t unit = BackupMgr_GetTicketTableValue();
    auto show = [this](int j, int64_t digit) {
        m_digitPlayers[j].SetFrame(static_cast<float>(digit));
        m_digitPlayers[j].Evaluate(true);
        m_digitPlayers[j].Draw();
        m_shownDigits |= 1u << j;
    };
    // Paid: units in player 4, then tens ... while the figure reaches the place.
    const int64_t paid = unit * TicketQueue_GetPaidCount();
    int64_t power = 1;
    // For 120 this shows 0, 2 and 1 in players 4, 5 and 6 and stops at 1000. A figure of 0 shows
    // no digit, and one above 9999 shows its lowest four.
    for (int i = 0; i < 4 && paid / power >= 1; ++i, power *= 10) {
        show(4 + i, (paid / power) % 10);
    }
    // Owed: the most significant digit in player 3, the next ones to its right.
    const int64_t owed = unit * TicketMgr_GetOwedAtStart();
    int next = 3;
    // For 120 the place 1000 is skipped, then 1, 2 and 0 go to players 3, 2 and 1. Once one place
    // is reached all lower ones are too, so inner zeros are kept.
    for (int64_t p = 1000; p >= 1; p /= 10) {
        if (owed >= p) {
            show(next--, (owed / p) % 10);
        }
    }
    ZeSetCurrentEnv(previous);
}

// The controller is the parent of the new task, so without one no screen is made.
void LeftTicket_CreateMode() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CLeftTicket(static_cast<RvTask*>(g_CModeCtrl)));
}

void LeftTicket_ResetFirstCheck() { g_firstCheck = 1; }
