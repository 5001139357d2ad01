// The boss battle system: the task that runs the boss stage's phases. Prepare builds the boss task
// and the phase list; Enable starts the battle at phase 0; the phases then advance by the runner's
// travelled distance or by game-speed time, and every change is announced through the event hub
// ("OnBossBattlePhaseEnd" with the old index, "OnBossBattlePhaseStart" with the new one) with a
// camera type switch. The system also starts and stops the boss music on "BossMusicStart" and
// "BossMusicEnd". One instance at most, published for GetBossBattleSystem. Main thread only.
#pragma once

#include "boss/boss_missile_chase.h"
#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <vector>

class Boss;

// One hit of the vulnerable phase, copied by the boss attack when it begins the hit.
struct BossAttackStep {
    std::string name;     // empty
    float start = 0.0f;   // seconds before the input window opens
    float window = 0.0f;  // seconds of input window
    float pause = 0.0f;   // seconds after the hit before the next one
    int32_t mode = 5;
};

// Phase kinds: below 8 a phase ends by distance (kinds 4 and 6 grouped with directly following
// phases of the same kind), 8 by an outside call, above 8 by time. The runner reacts to kinds 1
// and 2 (input blocked), 4 (left and right swapped) and 5; a spring skips phases below kind 8.
struct BossBattlePhase {
    int32_t kind = 0;
    int32_t resultKind = 0;  // not read by the system: the hit in play is attackStep
    int32_t cameraKind = 0;  // 0..3: camera types 0, 4, 5, 7 when the phase starts
    bool enabled = true;     // NextPhaseIndex skips disabled phases
    std::string name;
    float duration = 10.0f;  // seconds; distance-driven phases get a track length from the generator
    std::vector<BossMissileStep> missileSteps;
    std::vector<BossAttackStep> attackSteps;
    int32_t bossTemplateIndex = -1;  // ordinal of the boss template among the boss templates
    int32_t bossTemplateCount = -1;
    int32_t trackFlags = 14;         // boss templates are laid only with bits 1, 2 and 3 set
    float trackLength = 0.0f;        // track units a distance-driven phase lasts
    int32_t attackStep = -1;         // the current hit, -1 none
    bool attackStepsDone = false;

    // Kinds below 8 end by distance.
    bool IsDistanceDriven() const { return kind < 8; }
    // Starts the hits: outside redemption play at hit 0 (with any step); in redemption play at hit 0
    // with the new attack, else at hit 2 (only the last hit), both only with more than one step.
    void BeginAttackSteps();
    // The next hit; past the last one -1 with attackStepsDone set. Answers the new index.
    int32_t NextAttackStep();
    // The current hit; null when attackStep is -1 or outside the list.
    const BossAttackStep* GetAttackStep() const { return GetAttackStepAt(attackStep); }
    const BossAttackStep* GetAttackStepAt(int32_t i) const;
};

class BossBattleSystem : public RvTask {
public:
    // A new system under `parent` unless one exists (then that one); null for a null parent.
    static BossBattleSystem* Create(RvTask* parent);
    // The published system; null without one.
    static BossBattleSystem* GetInstance();

    // Listens to the music events. In redemption play reads "USE_NEW_REDEMPTION_ATTACK" and takes
    // the approach piece count.
    explicit BossBattleSystem(RvTask* parent);
    // Resets, then unpublishes.
    ~BossBattleSystem() override;

    // Creates the boss task with its controllers and builds the boss stage's phase list (arcade:
    // Arrive, Intro, Attack Missle; always Transition to Vulnerable; Vulnerable outside
    // redemption play or with its option; always Finish), then locates the boss template. A boss
    // and phases left by an earlier Prepare are shut down and deleted first, without music events.
    void Prepare();
    // Sets every phase's template index to the ordinal of the first boss template named
    // "bossstraight1" and its count to 1; without one the fields stay as they are.
    void LocateBossTemplate();
    // The index of the phase after i (a run of kind-4 or kind-6 phases counts as one, disabled
    // phases are skipped); the phase count at or past the end.
    int32_t NextPhaseIndex(int32_t i) const;
    // Phase i's boss template fields; -1 outside the list.
    int32_t GetPhaseTemplateIndex(int32_t i) const;
    int32_t GetPhaseTemplateCount(int32_t i) const;
    // Starts the battle at phase 0 ("OnBossBattleStart", then "OnBossBattlePhaseStart" 0, no camera
    // switch). With a phase current it only prints a warning.
    void Enable();
    // Ends everything: shuts down and deletes the boss, removes the system's listeners (the music
    // listeners too), raises "BossMusicEnd" and "GameMusicStart" with one float 0.5 and deletes the
    // phases. No phase is current afterwards.
    void Reset();

    // Pass 2: while running, advances the timing by the first runner's travelled distance.
    void Update() override;
    // Advances the current phase to the run distance `distance`: the first call after Enable only
    // takes the reference; distance-driven phases end at their track length, timed ones after
    // their duration of game-speed time; kind 8 waits. Leftovers count toward the next phase.
    void AdvanceTiming(float distance);

    // The current phase record; null when no phase is current or the index is past the list.
    BossBattlePhase* GetCurrentPhase();
    // The record at `index`; null outside the list. Valid until the list changes.
    BossBattlePhase* GetPhase(int32_t index);
    int32_t GetPhaseCount() const { return static_cast<int32_t>(m_phases.size()); }
    // Ends the current phase ("OnBossBattlePhaseEnd") and starts the next one
    // ("OnBossBattlePhaseStart" with its index, camera type of its camera kind, blend 60): 1.
    // Past the last phase raises "OnBossBattleEnd", leaves no phase current and answers 0.
    int NextPhase();
    // The boss task; null before Prepare and after Reset.
    Boss* GetBoss() const { return m_boss; }

    // 1 while a phase is current.
    int IsActive() const { return m_phaseIndex >= 0 ? 1 : 0; }
    // The current phase index, -1 when not active.
    int32_t GetPhaseIndex() const { return m_phaseIndex; }
    bool IsRunning() const { return m_running; }
    bool IsBossMusicOn() const { return m_bossMusicOn; }

    // The phase list in play order (tests may place phases here).
    std::vector<BossBattlePhase> m_phases;
    float m_startDistance = 0.0f;  // 0: not taken yet
    float m_phaseDistance = 0.0f;
    float m_lastDistance = 0.0f;
    float m_phaseTime = 0.0f;      // seconds
    int32_t m_phaseIndex = -1;
    bool m_running = false;
    Boss* m_boss = nullptr;        // child task, deleted by Reset
    bool m_bossMusicOn = false;
    // Redemption play uses the new three-hit attack (UseNewRedemptionAttack).
    uint8_t m_modeFlag = 0;

    int32_t m_approachPieceCount = 20;
    int32_t m_enableCount = 0;  // battles started

private:
    void OnBossMusicStart(void* arg);
    void OnBossMusicEnd(void* arg);
    void OnGameDataLoaded(void* arg);
    void OnGameDataSaveRequest(void* arg);
    void OnSpringEnd(void* arg);
    // Shuts down and deletes the boss.
    void DeleteBoss();
};

// The published system; null without one.
BossBattleSystem* GetBossBattleSystem();
// Starts the battle of the published system; nothing without one.
void BossBattleSystem_Enable();
// Pieces of the approach before the boss spring in redemption play: 20 with the redemption option
// at settings word 68 on, else 9.
int32_t BossApproachPieceCount();
// Reset on the published system; nothing without one.
void BossBattleSystem_Stop();
// The published system's boss; null without a system.
Boss* GetBoss();
// The system's new-redemption-attack flag; 0 without a system.
int UseNewRedemptionAttack();
