/*
 * Shows one announcement at a time by picking one main player out of a fixed set and posing it,
 * together with helper players for captions and digits. FadeIn chooses the player from the message
 * id and starts motion 0, Update runs it and decides when it ends, and FadeOut switches to the
 * leaving motion. m_current selects the branch in all of these, and m_shown blocks a new message
 * until the leaving motion has run out. For the ticket message m_digits also says how many digit
 * players move and draw along.
 */
#include "ui/ui_info.h"

#include "app/data_mgr.h"
#include "app/game_mgr.h"
#include "app/payout_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "render/env_mgr.h"
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "ui/credit_mgr.h"

namespace {

constexpr int kInfoBank = 46;
constexpr int32_t kDepth = 4990;
constexpr int kLabel = 19;        // ticket label
constexpr int kTicketCaption = 20; // stage caption of the ticket message
constexpr int kStagePanel = 21;
constexpr int kStageCaption = 22;
// The order matters: the ticket panels at 5, 8, 10 and 14 are directly followed by their digit
// players (6-7, 9, 11-13, 15-18), which DigitPlayers relies on.
const int kSceneEntries[CUIInfo::kPlayerCount] = {7,  10, 11, 5,  6,  12, 24, 25, 13, 14, 15, 16,
                                                  17, 18, 19, 20, 21, 22, 23, 26, 27, 8,  9};

} // namespace

CUIInfo::CUIInfo() {
    if (!DataMgr_IsBankLoaded(kInfoBank)) {
        return;
    }
    m_pCropsA = TsCreateCrops(kInfoBank, 75, 85);
    m_pCropsB = TsCreateCrops(kInfoBank, 74, 84);
    for (int i = 0; i < kPlayerCount; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kInfoBank, kSceneEntries[i]));
        m_players[i].Start(i == 3 || i == 4 ? m_pCropsB : m_pCropsA, m_pScenes[i], false, 1.0f, kDepth);
    }
    m_players[4].SetSpeed(3.0f);
    m_players[kLabel].SetDepth(4992);
    m_players[kTicketCaption].SetDepth(4988);
    m_players[kStageCaption].SetDepth(4988);
}

CUIInfo::~CUIInfo() {
    for (Tessaly::CScene* scene : m_pScenes) {
        delete scene;
    }
    delete m_pCropsA;
    delete m_pCropsB;
}

void CUIInfo::Pose(int i, int32_t motion, float frame) {
    m_players[i].SetMotion(motion);
    m_players[i].SetFrame(frame);
    m_players[i].Evaluate(false);
}

// Panels 8, 5, 10 and 14 hold one, two, three and four digits.
bool CUIInfo::IsTicketPanel() const { return m_current == 5 || m_current == 8 || m_current == 10 || m_current == 14; }

int CUIInfo::DigitPlayers(int* first) const {
    *first = m_current + 1;
    return IsTicketPanel() ? m_digits : 0;
}

void CUIInfo::FadeIn(int32_t id, int32_t x) {
    // Only the ticket message is held back here, and only with this option set, for a dead runner
    // with at most one life left.
    if (id == UIINFO_TICKETS && BackupMgr_GetOption20() != 0 &&
        (CharacterIsDead() || CharacterIsDeathFinished()) && PlayerMgrGetLives(0) <= 1) {
        return;
    }
    if (m_shown) {
        return;
    }
    m_shown = 1;
    switch (id) {
    case UIINFO_READY:
    case UIINFO_GO:
        m_current = 1;
        // Motions 2 and 3 are posed at a fixed frame to select the wording; the Pose after the
        // switch then leaves motion 0 running as the entrance.
        Pose(1, 2, 1.0f);
        Pose(1, 3, id == UIINFO_READY ? 0.0f : 1.0f);
        break;
    case UIINFO_ACTION:
    case UIINFO_GOAL:
    case UIINFO_TIMEOVER:
        m_current = 0;
        Pose(0, 2, id == UIINFO_TIMEOVER ? 1.0f : 0.0f);
        Pose(0, 3, static_cast<float>(id));
        break;
    case UIINFO_3:
    case UIINFO_2:
    case UIINFO_1:
        m_current = 2;
        // Ids 5 to 7 become frames 0 to 2, so UIINFO_2 poses frame 1.
        Pose(2, 2, static_cast<float>(id - UIINFO_3));
        break;
    case UIINFO_CAUTION:
        m_current = BackupMgr_GetGameMode() != 0 ? 3 : 4;
        // Motion 1 follows the entrance, and Update hides this banner only after motion 2, so it
        // stays up until FadeOut is called.
        m_players[m_current].QueueEndMotion(1);
        break;
    case UIINFO_TICKETS:
        ShowTickets(x);
        break;
    default:
        break;
    }
    Pose(m_current, 0, 0.0f);
}

void CUIInfo::ShowTickets(int32_t x) {
    const bool arcade = BackupMgr_GetGameMode() != 0;
    // Outside arcade play the count is also left out when stage x has the same base tickets as
    // stage x - 1.
    const bool noCount = !arcade && (BackupMgr_GetRedemptionOption48() > 0 ||
                                     (CreditMgr_IsFreePlay() == 1 && BackupMgr_GetRedemptionOption64() == 0) ||
                                     (x >= 2 && PayoutCtrl_GetPhaseBaseTickets(x - 1) == PayoutCtrl_GetPhaseBaseTickets(x)));
    m_digits = 0;
    if (arcade || noCount) {
        m_current = kStagePanel;
        if (x <= 6) {
            Pose(kStageCaption, 5, 0.0f);
            // Arcade play names stages 5 and 6 with the motions before them.
            const int32_t motion = arcade && x >= 5 ? x - 3 : x - 2;
            // Stage 5 gives motion 2 in arcade play and motion 3 otherwise; stage 2 gives motion
            // 0.
            Pose(kStageCaption, motion, 0.0f);
        }
        return;
    }
    const int32_t n = GmMgr_GetTicketCount();
    int32_t d = 0;
    // Counts decimal digits up to four: 120 gives 3, and 0 gives 0, which the one-digit panel
    // below picks up. From 10000 on only the last four digits are shown.
    for (int32_t power = 1; d < 4 && n / power >= 1; power *= 10) {
        ++d;
    }
    if (d <= 1) {
        m_current = 8;
        // Frame 1 is for 2 to 9 tickets, frame 0 for none or one.
        Pose(8, 2, n > 1 ? 1.0f : 0.0f);
        d = 1;
    } else {
        m_current = d == 2 ? 5 : (d == 3 ? 10 : 14);
    }
    m_digits = d;
    int32_t power = 1;
    for (int32_t j = 0; j < d; ++j, power *= 10) {
        // Digits run from the ones place upwards: 120 on panel 10 poses player 11 at 0, player 12
        // at 2 and player 13 at 1.
        const int digit = m_current + 1 + j;
        Pose(digit, 2, static_cast<float>((n / power) % 10));
        Pose(digit, 0, 0.0f);
    }
    Pose(kLabel, 0, 0.0f);
    if (x <= 6) {
        Pose(kTicketCaption, x - 2, 0.0f);
    }
}

void CUIInfo::FadeOut() {
    if (!m_shown) {
        return;
    }
    CTsPlayer& current = m_players[m_current];
    if (m_current == 3 || m_current == 4) {
        current.SetMotion(2);
    } else if (IsTicketPanel()) {
        int first = 0;
        const int count = DigitPlayers(&first);
        for (int j = 0; j < count; ++j) {
            Pose(first + j, 1, 0.0f);
        }
        current.SetMotion(1);
        Pose(kLabel, 1, 0.0f);
        Pose(kTicketCaption, 5, 0.0f);
    } else if (m_current == kStagePanel) {
        current.SetMotion(1);
        Pose(kStageCaption, 5, 0.0f);
    } else {
        current.SetMotion(1);
    }
    // The leaving motion plays once, so that its frame reaches the count at which Update hides the
    // message.
    current.SetLoop(false);
    current.SetFrame(0.0f);
    current.Evaluate(false);
}

void CUIInfo::Update() {
    if (!m_shown) {
        return;
    }
    CTsPlayer& current = m_players[m_current];
    current.Update(1.0f);
    current.Evaluate(false);
    if (IsTicketPanel()) {
        int first = 0;
        const int count = DigitPlayers(&first);
        for (int j = 0; j < count; ++j) {
            m_players[first + j].Update(1.0f);
            m_players[first + j].Evaluate(false);
        }
        for (int i : {kLabel, kTicketCaption}) {
            m_players[i].Update(1.0f);
            m_players[i].Evaluate(false);
        }
    } else if (m_current == kStagePanel) {
        m_players[kStageCaption].Update(1.0f);
        m_players[kStageCaption].Evaluate(false);
    }
    const int32_t count = current.GetFrameCount();
    // While a motion is still queued the current one is not the last, so nothing is decided yet.
    if (current.GetFrame() < static_cast<float>(count) || current.GetQueuedMotion() >= 0) {
        return;
    }
    const int32_t motion = current.GetMotion();
    if (m_current == 3 || m_current == 4) {
        if (motion == 2) {
            m_shown = 0;
        }
    } else if (IsTicketPanel() || m_current == kStagePanel) {
        // Ticket and stage panels leave by themselves: the end of motion 0 starts FadeOut and the
        // end of motion 1 hides them. The other messages wait for a FadeOut call.
        if (motion == 0) {
            FadeOut();
        } else if (motion == 1) {
            m_shown = 0;
        }
    } else if (motion == 1) {
        m_shown = 0;
    }
}

void CUIInfo::Draw() {
    if (!m_shown || EnvMgr_SetCurrentEnv(ENV_ID_UISpr2) == nullptr) {
        return;
    }
    if (IsTicketPanel()) {
        int first = 0;
        const int count = DigitPlayers(&first);
        for (int j = 0; j < count; ++j) {
            m_players[first + j].Draw(nullptr);
        }
        m_players[m_current].Draw(nullptr);
        m_players[kLabel].Draw(nullptr);
        m_players[kTicketCaption].Draw(nullptr);
    } else if (m_current == kStagePanel) {
        m_players[kStagePanel].Draw(nullptr);
        m_players[kStageCaption].Draw(nullptr);
    } else {
        m_players[m_current].Draw(nullptr);
    }
}
