#include "track/background_mgr.h"

#include <new>

CBackgroundMgr* g_pBackgroundMgr = nullptr;

CBackgroundMgr* CBackgroundMgr::Create(RvTask* parent) { return new (std::nothrow) CBackgroundMgr(parent); }

CBackgroundMgr::CBackgroundMgr(RvTask* parent) : RvTask(parent) { g_pBackgroundMgr = this; }

CBackgroundMgr::~CBackgroundMgr() {
    if (g_pBackgroundMgr == this) {
        g_pBackgroundMgr = nullptr;
    }
}
