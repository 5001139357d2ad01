#include "ui/ui_mgr.h"

#include <new>

CUIMgr* g_CUIMgr = nullptr;

CUIMgr::CUIMgr(RvTask* parent) : RvTask(parent) {
    g_CUIMgr = this;
}

CUIMgr::~CUIMgr() {
    if (g_CUIMgr == this) {
        g_CUIMgr = nullptr;
    }
}

CUIMgr* UIMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CUIMgr == nullptr) {
        new (std::nothrow) CUIMgr(parent);
    }
    return g_CUIMgr;
}

int UIMgr_ReleaseModeResources() {
    return 0;
}
