// The boss battle system: the task that runs the boss stage's phases. Prepare builds the phase
// list (no boss task in this build); Enable starts the battle by raising "OnBossBattleStart". One instance at most, published for GetBossBattleSystem.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <vector>

class Boss;

// Phase kinds the runner reacts to: kinds 1 and 2 block the player's input, kind 4 swaps left
// and right, kind 5 returns automatic play to its free run; a spring skips phases below kind 8.
struct BossBattlePhase {
    int32_t kind = 0;
    int32_t resultKind = 0;  // 2 lowers the runner's flight target during the attack flight
    int32_t cameraKind = 0;  // 0..3: camera types 0, 4, 5, 7 when the phase starts
    // Phase list records made by Prepare.
    bool enabled = true;              // NextPhaseIndex skips disabled phases
    std::string name;
    float duration = 10.0f;           // seconds; distance-driven phases turn it into track length
    int32_t bossTemplateIndex = -1;   // ordinal of the boss template among the boss templates
    int32_t bossTemplateCount = -1;
    int32_t trackFlags = 14;          // boss templates are laid only with bits 1, 2 and 3 set
    float trackLength = 0.0f;         // track units a distance-driven phase lasts
    int32_t attackStep = -1;
    bool attackStepsDone = false;

    // Kinds below 8 end by distance.
    bool IsDistanceDriven() const { return kind < 8; }
};

class BossBattleSystem : public RvTask {
public:
    // A new system under `parent` unless one exists (then that one); null for a null parent.
    static BossBattleSystem* Create(RvTask* parent);

    // Reads the boss approach piece count from the settings (BossApproachPieceCount).
    explicit BossBattleSystem(RvTask* parent);
    ~BossBattleSystem() override;

    // Builds the boss stage's phase list (arcade: Arrive, Intro, Attack Missle; always Transition
    // to Vulnerable; Vulnerable outside redemption play or with its option; always Finish) and
    // locates the boss template; no boss task in this build.
    void Prepare();
    // The index of the phase after i (a run of kind-4 or kind-6 phases counts as one, disabled
    // phases are skipped); the phase count at or past the end.
    int32_t NextPhaseIndex(int32_t i) const;
    // Phase i's boss template fields; -1 outside the list.
    int32_t GetPhaseTemplateIndex(int32_t i) const;
    int32_t GetPhaseTemplateCount(int32_t i) const;
    // Starts the battle at phase 0 when no phase is current: raises "OnBossBattleStart".
    void Enable();
    // Stops the battle: no phase is current afterwards.
    void Reset();

    // The current phase record; null when no phase is current or the index is past the list.
    BossBattlePhase* GetCurrentPhase();
    // The record at `index`; null outside the list.
    BossBattlePhase* GetPhase(int32_t index);
    // Ends the current phase ("OnBossBattlePhaseEnd") and starts the next one
    // ("OnBossBattlePhaseStart" with its index, camera type of its camera kind, blend 60): 1.
    // Past the last phase raises "OnBossBattleEnd", stops the battle and answers 0.
    int NextPhase();
    // The boss task: null in this build.
    Boss* GetBoss() const { return nullptr; }

    // The phase list (Prepare fills it in later builds; tests place phases here).
    std::vector<BossBattlePhase> m_phases;
    // The battle's mode flag; 0 in this build.
    uint8_t m_modeFlag = 0;

    // 1 while a phase is current.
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
// The published system's boss; null without a system.
Boss* GetBoss();
// The battle's mode flag (BossBattleIsModeFlagSet); 0 without a system.
int UseNewRedemptionAttack();
