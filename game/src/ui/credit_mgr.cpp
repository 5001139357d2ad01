#include "ui/credit_mgr.h"

#include <new>

CCreditMgr* g_CCreditMgr = nullptr;

CCreditMgr::CCreditMgr(RvTask* parent) : RvTask(parent) {
    g_CCreditMgr = this;
}

CCreditMgr::~CCreditMgr() {
    if (g_CCreditMgr == this) {
        g_CCreditMgr = nullptr;
    }
}

CCreditMgr* CreditMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CCreditMgr == nullptr) {
        new (std::nothrow) CCreditMgr(parent);
    }
    return g_CCreditMgr;
}

void CreditMgr_WatchCoins() {}

int CreditMgr_GetFreePlay() { return 1; }

void CreditMgr_SetAttractMode(int) {}

void CreditMgr_ClearPlayerFlag(int) {}

void CreditMgr_ClearGameStart() {}

int CreditMgr_HasStarted(int) { return 0; }

int CreditMgr_TryStart(int, int) { return 0; }
