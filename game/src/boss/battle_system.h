// The boss battle system: the task that runs the boss stage's phases. This build has no phase
// list: Prepare and Reset do nothing and no phase is ever current, so Enable always starts the
// battle by raising "OnBossBattleStart". One instance at most, published for GetBossBattleSystem.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class BossBattleSystem : public RvTask {
public:
    // A new system under `parent` unless one exists (then that one); null for a null parent.
    static BossBattleSystem* Create(RvTask* parent);

    // Reads the boss approach piece count from the settings (BossApproachPieceCount).
    explicit BossBattleSystem(RvTask* parent);
    ~BossBattleSystem() override;

    // Builds the boss stage's phase list: nothing yet.
    void Prepare();
    // Starts the battle when no phase is current: raises "OnBossBattleStart".
    void Enable();
    // Stops and clears the battle: nothing yet.
    void Reset();

    // 1 while a phase is current; never in this build.
    int IsActive() const { return m_phaseIndex >= 0 ? 1 : 0; }
    // The current phase index, -1 when not active.
    int32_t GetPhaseIndex() const { return m_phaseIndex; }

    int32_t m_approachPieceCount = 20;
    int32_t m_phaseIndex = -1;
    int32_t m_enableCount = 0;  // battles started
};

// The published system; null without one.
BossBattleSystem* GetBossBattleSystem();
// Pieces before the boss: 20 with the redemption option at settings word 68 on, else 9.
int32_t BossApproachPieceCount();
// Reset on the published system; nothing without one.
void BossBattleSystem_Stop();
