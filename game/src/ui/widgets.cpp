#include "ui/widgets.h"

#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"
#include "render/env_mgr.h"
#include "script/check_stage_script.h"

#include <cmath>

void CUIResult::Start() {
    Begin();
    m_shown = 1;
    m_skipped = 0;
}

void CUIPayOut::FadeIn() {
    Begin();
    m_shown = 1;
}

void CUISectionBar::Start() {
    Begin();
    m_closed = 0;
    m_skipped = 0;
}

void CUISectionBar::Finish(int animated) {
    m_closed = 1;
    m_animated = animated;
}

void CUIResultBanner::Start(int) {
    Begin();
    m_left = 0;
    m_placeShown = 0;
}

void CUIResultBanner::Leave(int, int animated) {
    m_left = 1;
    m_animated = animated;
}

int CUICounterPanel::SetState(int32_t picture, int32_t withCount) {
    if (!m_shown) {
        m_shown = 1;
        m_picture = picture;
        if (picture == COUNTERPANEL_COUNT && withCount) {
            PrepareFigure();
        }
        return 1;
    }
    if (picture == COUNTERPANEL_COUNT && m_picture != COUNTERPANEL_COUNT) {
        m_picture = COUNTERPANEL_COUNT;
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

void CUICounterPanel::PrepareFigure() {
    // Paid so far: both counters less what the queue still owes, in tickets.
    int64_t n = static_cast<int64_t>(TicketMgr_GetCounterA()) + static_cast<int64_t>(TicketMgr_GetCounterB()) -
                static_cast<int64_t>(BackupMgr_GetTicketTableValue()) * TicketQueue_GetLeftCount();
    if (n < 0) {
        n = 0;
    }
    uint32_t figure = static_cast<uint32_t>(n % 10000);
    uint32_t digits = 1;
    for (int64_t rest = n / 10; rest != 0 && digits < 4; rest /= 10) {
        digits += 1;
    }
    m_figure = figure;
    m_digitCount = digits;
}

namespace {

int g_numberGameSwitch = 1;
int g_numberDebugSwitch = 1;

} // namespace

CUINumberDisplay::CUINumberDisplay(int owner) : m_owner(owner) {}

void CUINumberDisplay::SetValue(float value) {
    m_value = value;
    if (!(value <= kLimit)) {
        return;
    }
    const float above = value - 35.0f > 0.0f ? value - 35.0f : 0.0f;
    int32_t figure = m_startFigure - static_cast<int32_t>(std::floor(above / 120.0f));
    m_figure = figure < 0 ? 0 : figure;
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
