// The missile chase of the missile phases: the boss flies backward ahead of the runner, moves
// from lane to lane and fires rockets down the lanes toward it. The chase works through the
// phase's missile steps once: it positions the boss (through the movement controller), schedules
// each shot with the animation controller so that the firing motion lands on time, moves the boss
// to its lane 0.75 s of running before the shot and launches the rockets from the boss's two
// launchers. All marks are run distances of the runner, so the timing follows the runner's speed.
//
// Rockets hang under the chase's missile root node until RemoveMissiles or the chase's
// destruction. Nothing runs while disabled or while the pause level is 3 or more. Needs the boss
// task reachable through GetBoss. Main thread only.
#pragma once

#include "boss/boss_move.h"
#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <vector>

class BossMovementController;
class BossAnimationController;
class EntityObj;
class SceneNode;

// One shot of a missile pattern, copied from a pattern entry of the difficulty task.
struct BossMissileStep {
    float fireDelay = 0.0f;          // seconds at the runner's current speed
    float trackOffset = 0.0f;        // the boss's track offset for this shot
    uint8_t lanes[3] = {0, 0, 0};    // target lanes 0..2: bits 1, 2 and 3 of the entry's flag word
    float speedBonus = 0.0f;         // added to the rocket speed
    std::string name;                // empty

    // The boss's lane: both outer lanes or neither give 1, else the flagged outer lane.
    int32_t GetBossLane() const;
    // At least two lanes flagged.
    bool IsMulti() const;
};

class BossMissileChase : public RvTask {
public:
    // Makes the missile root node under the scene root (none without a scene).
    explicit BossMissileChase(RvTask* parent);
    // Removes the rockets and releases both launchers.
    ~BossMissileChase() override;

    // One Step while enabled and the pause level is below 3.
    void Update() override;

    // Takes the boss's movement and animation controllers and makes the two launchers under the
    // boss's carrier node (once).
    void Start();
    // Disabling also clears the animation controller's shot queue.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled != 0; }
    // Stores the steps; a non-empty list restarts the chase (outer state 0).
    void SetSteps(const std::vector<BossMissileStep>& steps);
    const std::vector<BossMissileStep>& GetSteps() const { return m_steps; }
    // Marks the missile root node dead and lets it go: every rocket goes with it at the scene's
    // next update. The chase then has no root node and launches nothing. Counted for tests.
    void RemoveMissiles();
    int32_t GetRemoveCount() const { return m_removeCount; }
    // 0 = left launcher, 1 = right launcher (written by the animation controller).
    void SetLaunchSide(int32_t side) { m_launchSide = side; }
    int32_t GetLaunchSide() const { return m_launchSide; }

    // One step of the choreography (Update runs it).
    void Step();
    // Fires one rocket in `lane` from the launcher of that side, with the launch flash, the
    // launch sound at a loudness by the runner's distance and, on some launches, a voice.
    void LaunchMissile(int32_t lane, float bonus);

    // State for the owners and tests.
    int32_t GetOuterState() const { return m_outerState; }
    int32_t GetInnerState() const { return m_innerState; }
    int32_t GetStepIndex() const { return m_stepIndex; }
    float GetOffsetMoveEnd() const { return m_offsetMoveEnd; }
    float GetLaneMoveStart() const { return m_laneMoveStart; }
    float GetFireMark() const { return m_fireMark; }
    float GetRocketSpeed() const { return m_rocketSpeed; }
    int32_t GetVoiceState() const { return m_voiceState; }
    void SetVoiceState(int32_t state) { m_voiceState = state; }
    const BossMoveTarget& GetMoveTarget() const { return m_moveTarget; }
    SceneNode* GetMissileRoot() const { return m_missileRoot; }
    EntityObj* GetLauncher(int32_t side) const { return side == 0 ? m_leftLauncher : m_rightLauncher; }
    SceneNode* GetLauncherNode(int32_t side) const { return side == 0 ? m_leftNode : m_rightNode; }

private:
    void StepInner(float run, float speed);

    BossMovementController* m_movement = nullptr;    // not owned
    BossAnimationController* m_animation = nullptr;  // not owned
    uint8_t m_enabled = 0;
    std::vector<BossMissileStep> m_steps;
    float m_startTrackOffset = -10.0f;
    float m_startHeight = 5.0f;
    float m_laneMoveDuration = 0.25f;  // seconds
    float m_laneMoveLead = 0.5f;       // seconds, added to the lane-move duration
    float m_offsetMoveDuration = 0.5f;
    float m_rocketRise = 1.3f;
    float m_rocketSpeed = 50.0f;       // recomputed per launch
    float m_rocketSpinRate = 360.0f;   // degrees per second
    float m_spareValue = 3.0f;         // not read
    EntityObj* m_rightLauncher = nullptr;  // one reference held by each
    EntityObj* m_leftLauncher = nullptr;
    int32_t m_launchSide = 0;
    int32_t m_outerState = -1;
    int32_t m_innerState = -1;
    int32_t m_stepIndex = 0;
    float m_offsetMoveEnd = 0.0f;
    float m_laneMoveStart = 0.0f;
    float m_fireMark = 0.0f;
    BossMoveTarget m_moveTarget;
    SceneNode* m_missileRoot = nullptr;  // one reference held
    int32_t m_voiceState = -1;
    // The launchers' nodes (one reference held by each), and RemoveMissiles calls.
    SceneNode* m_rightNode = nullptr;
    SceneNode* m_leftNode = nullptr;
    int32_t m_removeCount = 0;
};
