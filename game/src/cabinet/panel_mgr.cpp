#include "cabinet/panel_mgr.h"

#include "app/mode_ctrl.h"

#include <new>

CPanelMgr* g_CPanelMgr = nullptr;

CPanelMgr::CPanelMgr(RvTask* parent) : RvTask(parent) {
    g_CPanelMgr = this;
}

CPanelMgr::~CPanelMgr() {
    if (g_CPanelMgr == this) {
        g_CPanelMgr = nullptr;
    }
}

CPanelMgr* CPanelMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CPanelMgr == nullptr) {
        new (std::nothrow) CPanelMgr(parent);
    }
    return g_CPanelMgr;
}

void PanelMgr_Kill() {
    CPanelMgr* mgr = g_CPanelMgr;
    if (mgr == nullptr) {
        return;
    }
    mgr->NotifyChildrenBeforeDelete();
    mgr->Kill();
    g_CPanelMgr = nullptr;
}

namespace {

constexpr int32_t kLastKind = PANEL_KIND_ERROR;
constexpr int32_t kGameOnlyFirst = PANEL_KIND_GAME;
constexpr int32_t kGameOnlyLast = PANEL_KIND_JACKPOT;

} // namespace

void PanelMgr_SetKind(int32_t kind) {
    if (g_CPanelMgr == nullptr) {
        return;
    }
    // The in-game events play only in the game mode; the payout and ring events always.
    if (kind >= kGameOnlyFirst && kind <= kGameOnlyLast && kind != PANEL_KIND_PAYOUT &&
        kind != PANEL_KIND_RING && ModeCtrl_GetMode() != MODE_GAME) {
        return;
    }
    PanelMgr_PlayEvent(kind);
}

void PanelMgr_PlayEvent(int32_t kind) {
    if (g_CPanelMgr == nullptr || kind < 0 || kind > kLastKind) {
        return;
    }
    g_CPanelMgr->last_event = kind;
}

int32_t PanelMgr_GetLastKind() {
    return g_CPanelMgr != nullptr ? g_CPanelMgr->last_event : -1;
}
