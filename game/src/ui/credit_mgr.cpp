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

int CreditMgr_IsFreePlay() { return 1; }

void CreditMgr_SetAttractMode(int) {}

void CreditMgr_ClearPlayerFlag(int) {}

namespace {

int g_creditStarted[2] = {0, 0};
int g_creditMayStart[2] = {0, 0};

bool IsPlayer(int player) { return player == 0 || player == 1; }

} // namespace

void CreditMgr_ClearGameStart() {
    g_creditStarted[0] = g_creditStarted[1] = 0;
    g_creditMayStart[0] = g_creditMayStart[1] = 0;
}

int CreditMgr_IsGameStarted(int player) { return IsPlayer(player) ? g_creditStarted[player] : 0; }

int CreditMgr_PayCredit(int player, int) { return IsPlayer(player) ? g_creditMayStart[player] : 0; }

void CreditMgr_SetStartedFlag(int player, int flag) {
    if (IsPlayer(player)) {
        g_creditStarted[player] = flag != 0 ? 1 : 0;
    }
}

void CreditMgr_SetTryStartFlag(int player, int flag) {
    if (IsPlayer(player)) {
        g_creditMayStart[player] = flag != 0 ? 1 : 0;
    }
}
