#include "track/enemy_mgr.h"

#include <new>

EnemyMgr* g_pEnemyMgr = nullptr;

EnemyMgr* EnemyMgr::Create(RvTask* parent) { return new (std::nothrow) EnemyMgr(parent); }

EnemyMgr::EnemyMgr(RvTask* parent) : RvTask(parent) { g_pEnemyMgr = this; }

EnemyMgr::~EnemyMgr() {
    if (g_pEnemyMgr == this) {
        g_pEnemyMgr = nullptr;
    }
}
