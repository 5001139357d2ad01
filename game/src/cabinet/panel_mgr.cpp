#include "cabinet/panel_mgr.h"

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
