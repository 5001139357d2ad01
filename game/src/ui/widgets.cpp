/*
 * Implements the dispenser counter panel and the countdown number display. The panel loads its
 * pictures once, at construction; SetState then picks a picture and may work out the paid-ticket
 * figure, Update advances the animation, and Draw lays the parts out by game mode and state. The
 * number display only turns a time value into a figure and digits. Its visibility comes from two
 * switches shared by all displays and is read again at each Update.
 */
#include "ui/widgets.h"

#include "app/data_mgr.h"
#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "render/env_mgr.h"
#include "script/check_stage_script.h"
#include "zerith/ze_env.h"
#include "zerith/ze_math.h"

#include <cmath>
#include <new>

// Load is called from nowhere else, so a panel built before its bank is loaded stays without
// pictures for its whole life.
CUICounterPanel::CUICounterPanel() {
    if (DataMgr_IsBankLoaded(kBank)) {
        Load();
    }
}

CUICounterPanel::~CUICounterPanel() {
    for (Tessaly::CScene*& scene : m_pScenes) {
        delete scene;
        scene = nullptr;
    }
    delete m_pLabelScene;
    delete m_pDigitScene;
    delete m_pCrops;
}

void CUICounterPanel::Load() {
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kBank, 5));
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(DataMgr_GetBankFile(kBank, 6));
    }
    // Bank entries in the order of m_pScenes: message, second layer, backdrop.
    const int entries[3] = {2, 3, 0};
    for (int i = 0; i < 3; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, entries[i]));
        m_players[i].Start(m_pCrops, m_pScenes[i], true, 1.0f, i == 2 ? 4002 : 4000);
        m_players[i].SetMotion(0);
        m_players[i].SetFrame(0.0f);
        m_players[i].Evaluate(false);
    }
    m_pLabelScene = TsCreateScene(DataMgr_GetBankFile(kBank, 4));
    m_label.Start(m_pCrops, m_pLabelScene, false, 1.0f, 4000);
    m_label.Evaluate(false);
    m_pDigitScene = TsCreateScene(DataMgr_GetBankFile(kBank, 1));
    // The four digit players share one scene, which the destructor therefore deletes once.
    for (CTsPlayer& digit : m_digits) {
        digit.Start(m_pCrops, m_pDigitScene, false, 1.0f, 4000);
        digit.Evaluate(false);
    }
}

// The picture number doubles as the motion index of both message layers; the backdrop keeps motion
// 0.
void CUICounterPanel::ShowPicture(int32_t picture) {
    m_picture = picture;
    m_players[0].SetMotion(picture);
    m_players[1].SetMotion(picture);
}

int CUICounterPanel::SetState(int32_t picture, int32_t withCount) {
    if (!m_shown) {
        m_shown = 1;
        ShowPicture(picture);
        // Without withCount the figure from an earlier call stays, or a single 0 if none was ever
        // prepared.
        if (picture == COUNTERPANEL_COUNT && withCount) {
            PrepareFigure();
        }
        return 1;
    }
    if (picture == COUNTERPANEL_COUNT && m_picture != COUNTERPANEL_COUNT) {
        ShowPicture(COUNTERPANEL_COUNT);
        if (withCount) {
            PrepareFigure();
        }
        return 1;
    }
    return 0;
}

int CUICounterPanel::Reset() {
    if (!m_shown) {
        return 0;
    }
    m_shown = 0;
    return 1;
}

void CUICounterPanel::Update() {
    if (!m_shown) {
        return;
    }
    // The label and digits are left out: a digit's frame is its value, so advancing it would
    // change the number shown.
    for (CTsPlayer& player : m_players) {
        player.Update(1.0f);
        player.Evaluate(false);
    }
}

namespace {

void DrawPanelPlayer(CTsPlayer& player, float x, float y) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    const ZeVector3 shift = {x, y, 0.0f};
    ZeMatrixTranslateSelf(&m, &shift);
    player.Draw(&m);
}

} // namespace

void CUICounterPanel::Draw() {
    // Cleared before the early returns, so a draw that shows nothing also reports nothing.
    m_drawnBackdrop = 0;
    m_drawnDigits = 0;
    if (!m_shown) {
        return;
    }
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    const bool counting = m_picture == COUNTERPANEL_COUNT;
    if (ModeCtrl_GetMode() == MODE_GAME && GmMgr_GetState() == 5) {
        m_messageAt[0] = counting ? 760.0f : 815.0f;
        m_messageAt[1] = 288.0f;
        DrawPanelPlayer(m_players[0], m_messageAt[0], m_messageAt[1]);
    } else {
        DrawPanelPlayer(m_players[2], 0.0f, 0.0f);
        m_drawnBackdrop = 1;
        if (counting) {
            DrawPanelPlayer(m_label, 0.0f, 0.0f);
            // Digits run from the units leftwards, 40 apart, and the start shifts by 20 per unused
            // digit to keep the number centred on -60: one digit sits at -60, four at 0, -40, -80
            // and -120.
            float x = -20.0f * float(kDigits - int(m_digitCount));
            for (uint32_t k = 0; k < m_digitCount; ++k) {
                DrawPanelPlayer(m_digits[k], x, 0.0f);
                m_drawnDigitX[m_drawnDigits++] = x;
                x -= 40.0f;
            }
        }
        m_messageAt[0] = 540.0f;
        m_messageAt[1] = 1430.0f;
        DrawPanelPlayer(m_players[0], m_messageAt[0], m_messageAt[1]);
        DrawPanelPlayer(m_players[1], m_messageAt[0], m_messageAt[1]);
    }
    ZeSetCurrentEnv(previous);
}

// Takes a snapshot: the figure does not follow later payouts while the panel is up, and a new one
// needs Reset and another SetState.
void CUICounterPanel::PrepareFigure() {
    // Paid so far: both counters less what the queue still owes, in tickets.
    int64_t n = static_cast<int64_t>(TicketMgr_GetCounterA()) + static_cast<int64_t>(TicketMgr_GetCounterB()) -
                static_cast<int64_t>(BackupMgr_GetTicketTableValue()) * TicketQueue_GetLeftCount();
    if (n < 0) {
        n = 0;
    }
    uint32_t figure = static_cast<uint32_t>(n % 10000);
    uint32_t digits = 1;
    // Counts the digits of the whole total, not of the cut figure, so 10005 gives figure 5 with
    // four digits and shows as 0005.
    for (int64_t rest = n / 10; rest != 0 && digits < 4; rest /= 10) {
        digits += 1;
    }
    m_figure = figure;
    m_digitCount = digits;
    uint32_t rest = figure;
    for (int k = 0; k < kDigits; ++k) {
        m_digits[k].SetMotion(0);
        m_digits[k].SetFrame(static_cast<float>(rest % 10));
        m_digits[k].Evaluate(true);
        rest /= 10;
    }
}

namespace {

int g_numberGameSwitch = 1;
int g_numberDebugSwitch = 1;

} // namespace

CUINumberDisplay::CUINumberDisplay(int owner) : m_owner(owner) {}

void CUINumberDisplay::SetValue(float value) {
    m_value = value;
    // Written as a negated comparison so that NaN is turned away too; the value is kept but the
    // figure and digits stay as they were.
    if (!(value <= kLimit)) {
        return;
    }
    const float above = value - 35.0f > 0.0f ? value - 35.0f : 0.0f;
    // For example, 500 is 465 above the start, which is 3 full steps, so the figure is 6; from
    // 1115 on the result reaches 0 and is clamped there.
    int32_t figure = m_startFigure - static_cast<int32_t>(std::floor(above / 120.0f));
    m_figure = figure < 0 ? 0 : figure;
    // At 35 or below the figure is back at its start, but the tens and units keep their last
    // values.
    if (value > 35.0f) {
        m_units = m_figure % 10;
        m_tens = (m_figure / 10) % 10;
    }
}

void CUINumberDisplay::Update() { m_visible = (g_numberGameSwitch != 0 && g_numberDebugSwitch != 0) ? 1 : 0; }

void CUINumberDisplay::Draw() { (void)EnvMgr_IsEnvReady(ENV_ID_UISpr2); }

void NumberDisplay_SetGameSwitch(int on) { g_numberGameSwitch = on; }

void NumberDisplay_SetDebugSwitch(int on) {
    if (!IsCheckStageScriptEnabled()) {
        g_numberDebugSwitch = on;
    }
}
