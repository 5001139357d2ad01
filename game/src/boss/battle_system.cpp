#include "boss/battle_system.h"

#include "app/diff_mgr.h"
#include "app/event_dispatch.h"
#include "cabinet/backup_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "track/gameplay_template.h"

#include <cstring>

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

void BossBattleSystem::Prepare() {
    m_phases.clear();
    const int32_t mode = BackupMgr_GetGameMode();
    auto add = [this](const char* name, int32_t kind, int32_t camera, float duration) -> BossBattlePhase& {
        BossBattlePhase p;
        p.name = name;
        p.kind = kind;
        p.cameraKind = camera;
        p.duration = duration;
        m_phases.push_back(p);
        return m_phases.back();
    };
    if (mode == 1) {
        add("Arrive", 0, 0, 1.0f);
        add("Intro", 1, 1, 5.0f);
        MissileSet missiles = DiffMgr_PopMissileSet();
        add("Attack Missle", 4, 2, missiles.lead);
    }
    BossBattlePhase& transition = add("Transition to Vulnerable", 7, 0, 2.0f);
    if (mode == 0) {
        transition.trackLength = static_cast<float>(BossApproachPieceCount() * 16 + 27);
    }
    if (mode != 0 || BackupMgr_GetRedemptionOption68() != 0) {
        add("Vulnerable", 8, 0, 15.0f);
    }
    add("Finish", 10, 3, 2.0f);
    m_phaseIndex = -1;

    // The boss template: the first boss-type template named "bossstraight1".
    int32_t ordinal = 0;
    for (const auto& t : GameplayTemplateGetAll()) {
        if (t->GetType() != GT_TYPE_BOSS_BATTLE) {
            continue;
        }
        if (std::strstr(t->GetName(), "bossstraight1") != nullptr) {
            for (BossBattlePhase& p : m_phases) {
                p.bossTemplateIndex = ordinal;
                p.bossTemplateCount = 1;
            }
            break;
        }
        ++ordinal;
    }
}

int32_t BossBattleSystem::NextPhaseIndex(int32_t i) const {
    const int32_t count = static_cast<int32_t>(m_phases.size());
    if (i < 0) {
        i = -1;
    } else if (i >= count) {
        return count;
    } else {
        const int32_t kind = m_phases[static_cast<size_t>(i)].kind;
        if (kind == 4 || kind == 6) {
            while (i + 1 < count && m_phases[static_cast<size_t>(i + 1)].kind == kind) {
                ++i;
            }
        }
    }
    for (int32_t j = i + 1; j < count; ++j) {
        if (m_phases[static_cast<size_t>(j)].enabled) {
            return j;
        }
    }
    return count;
}

int32_t BossBattleSystem::GetPhaseTemplateIndex(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(m_phases.size()) ? m_phases[static_cast<size_t>(i)].bossTemplateIndex : -1;
}

int32_t BossBattleSystem::GetPhaseTemplateCount(int32_t i) const {
    return i >= 0 && i < static_cast<int32_t>(m_phases.size()) ? m_phases[static_cast<size_t>(i)].bossTemplateCount : -1;
}

void BossBattleSystem::Enable() {
    if (m_phaseIndex >= 0) {
        return;
    }
    m_enableCount += 1;
    m_phaseIndex = 0;
    EventDispatch::GenerateEvent("OnBossBattleStart", nullptr);
}

void BossBattleSystem::Reset() { m_phaseIndex = -1; }

BossBattlePhase* BossBattleSystem::GetPhase(int32_t index) {
    if (index < 0 || index >= static_cast<int32_t>(m_phases.size())) {
        return nullptr;
    }
    return &m_phases[static_cast<size_t>(index)];
}

BossBattlePhase* BossBattleSystem::GetCurrentPhase() { return GetPhase(m_phaseIndex); }

int BossBattleSystem::NextPhase() {
    EventDispatch::GenerateEvent("OnBossBattlePhaseEnd", nullptr);
    const int32_t next = m_phaseIndex + 1;
    if (next < 0 || next >= static_cast<int32_t>(m_phases.size())) {
        EventDispatch::GenerateEvent("OnBossBattleEnd", nullptr);
        Reset();
        return 0;
    }
    m_phaseIndex = next;
    int32_t index = next;
    EventDispatch::GenerateEvent("OnBossBattlePhaseStart", &index);
    static const int32_t kCameraTypes[4] = {0, 4, 5, 7};
    const int32_t cameraKind = m_phases[static_cast<size_t>(next)].cameraKind;
    if (cameraKind >= 0 && cameraKind < 4) {
        CameraChangeType(kCameraTypes[cameraKind], 60.0f);
    }
    return 1;
}

BossBattleSystem* GetBossBattleSystem() { return g_pBossBattleSystem; }

int32_t BossApproachPieceCount() { return BackupMgr_GetRedemptionOption68() != 0 ? 20 : 9; }

void BossBattleSystem_Stop() {
    if (g_pBossBattleSystem != nullptr) {
        g_pBossBattleSystem->Reset();
    }
}

Boss* GetBoss() { return g_pBossBattleSystem != nullptr ? g_pBossBattleSystem->GetBoss() : nullptr; }

int UseNewRedemptionAttack() { return g_pBossBattleSystem != nullptr ? g_pBossBattleSystem->m_modeFlag : 0; }
