#include "boss/battle_system.h"

#include "app/event_dispatch.h"
#include "cabinet/backup_mgr.h"

#include <new>

namespace {

BossBattleSystem* g_pBossBattleSystem = nullptr;

} // namespace

BossBattleSystem* BossBattleSystem::Create(RvTask* parent) {
    if (g_pBossBattleSystem != nullptr) {
        return g_pBossBattleSystem;
    }
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) BossBattleSystem(parent);
}

BossBattleSystem::BossBattleSystem(RvTask* parent) : RvTask(parent) {
    g_pBossBattleSystem = this;
    m_approachPieceCount = BossApproachPieceCount();
}

BossBattleSystem::~BossBattleSystem() {
    if (g_pBossBattleSystem == this) {
        g_pBossBattleSystem = nullptr;
    }
}

void BossBattleSystem::Prepare() {}

void BossBattleSystem::Enable() {
    if (m_phaseIndex >= 0) {
        return;
    }
    m_enableCount += 1;
    EventDispatch::GenerateEvent("OnBossBattleStart", nullptr);
}

void BossBattleSystem::Reset() {}

BossBattleSystem* GetBossBattleSystem() { return g_pBossBattleSystem; }

int32_t BossApproachPieceCount() { return BackupMgr_GetRedemptionOption68() != 0 ? 20 : 9; }

void BossBattleSystem_Stop() {
    if (g_pBossBattleSystem != nullptr) {
        g_pBossBattleSystem->Reset();
    }
}
