/*
 * Shows a jackpot panel with a ticket count that enters, stays and leaves on request. FadeInWith
 * sets the digits and raises m_shown, FadeOut starts the leaving motions, and Update lowers
 * m_shown when the units digit has finished. Update and Draw do nothing while m_shown is 0.
 */
#include "ui/jackpot.h"

#include "app/data_mgr.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "ui/endgame_players.h"

#include <algorithm>

using namespace endgame;

namespace {

constexpr int kBank = 46;

} // namespace

CUIJackpot::CUIJackpot() {
    // The bank is checked only here. If it is not loaded, m_pCrops stays null and Draw skips this
    // object for its whole life.
    if (!DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kBank, 77, 87);
    m_pPanelScenes[0] = TsCreateScene(DataMgr_GetBankFile(kBank, 35));
    m_pPanelScenes[1] = TsCreateScene(DataMgr_GetBankFile(kBank, 37));
    // One step nearer per layer, so that each layer shows over the one drawn before it (sprites
    // of equal depth keep the first drawn).
    for (int i = 0; i < 2; ++i) Prepare(m_panels[i], m_pCrops, m_pPanelScenes[i], 5000 - i);
    for (int i = 0; i < kDigits; ++i) {
        m_pDigitScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, 36));
        Prepare(m_digits[i], m_pCrops, m_pDigitScenes[i], 4998);
    }
}

CUIJackpot::~CUIJackpot() {
    for (Tessaly::CScene* s : m_pPanelScenes) delete s;
    for (Tessaly::CScene* s : m_pDigitScenes) delete s;
    delete m_pCrops;
}

void CUIJackpot::FadeIn() {
    if (!m_shown) FadeInWith(TicketMgr_GetCounterC());
}

void CUIJackpot::FadeInWith(uint32_t tickets) {
    if (m_shown) {
        return;
    }
    m_shown = 1;
    // Limited to the four digit players; the arrays below are indexed by this count.
    m_digitCount = std::min(DigitCount(tickets), kDigits);
    for (CTsPlayer& p : m_panels) Pose(p, 0, 0.0f);
    for (int k = 0; k < m_digitCount; ++k) {
        // Motion 1 is set at the frame of the digit's value first, then motion 0 starts the
        // entrance.
        Pose(m_digits[k], 1, static_cast<float>(DigitOf(tickets, k)));
        Pose(m_digits[k], 0, 0.0f);
    }
}

void CUIJackpot::FadeOut() {
    if (!m_shown) {
        return;
    }
    Play(m_panels[0], 1);
    for (int k = 0; k < m_digitCount; ++k) Pose(m_digits[k], 2, 0.0f);
}

void CUIJackpot::Update() {
    if (!m_shown) {
        return;
    }
    for (CTsPlayer& p : m_panels) Step(p, 1.0f);
    for (int k = 0; k < m_digitCount; ++k) Step(m_digits[k], 1.0f);
    // The units digit stands for the whole number here.
    if (m_digits[0].GetMotion() == 2 && Ended(m_digits[0])) {
        m_shown = 0;
    }
}

void CUIJackpot::Draw() {
    m_drawnDigits = 0;
    if (!m_shown || m_pCrops == nullptr || !BeginDraw()) {
        return;
    }
    for (CTsPlayer& p : m_panels) DrawAt(p, 0.0f, 0.0f);
    // The panel is already drawn at this point; only the digits are left out, and m_drawnDigits
    // stays 0.
    if (BackupMgr_GetGameMode() != 0 || BackupMgr_GetRedemptionOption48() > 0) {
        return;
    }
    // Four digits stand at 0, -200, -400 and -600. Two start at -200 and end at -400, which keeps
    // the same centre of -300.
    float x = -100.0f * float(kDigits - m_digitCount);
    for (int k = 0; k < m_digitCount; ++k, x -= 200.0f) {
        m_drawnX[k] = x;
        DrawAt(m_digits[k], x, 0.0f);
    }
    m_drawnDigits = m_digitCount;
}
