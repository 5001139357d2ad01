#include "ui/widgets.h"

#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"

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
