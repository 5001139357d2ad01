/*
 * Steers the boss through a list of missile steps and launches the rockets of each one. Step runs
 * the outer states: put the boss in place, wait for its tracker, then hand each frame to
 * StepInner, which orders the moves, waits for run-distance marks and calls LaunchMissile. Each
 * call handles one state, so a mark that has already passed still costs a frame before the next
 * action. Start must come first to fetch the controllers, and SetSteps sets the chase going; an
 * outer state of -1 means idle. Both state machines share m_moveTarget, which holds the last
 * target ordered.
 */
#include "boss/boss_missile_chase.h"

#include "app/data_mgr.h"
#include "app/pause_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/boss_audio.h"
#include "boss/boss_missile.h"
#include "boss/boss_object.h"
#include "boss/boss_visual.h"
#include "runner/character.h"
#include "scene/entity_obj.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/spline_tracker.h"

#include "oxmere/ox_debug.h"
#include "zerith/ze_scalar.h"

#include <algorithm>
#include <cmath>

namespace {

// Pause levels from this one up stop the chase.
constexpr uint16_t kPauseLevel = 3;
// The runner's base speed, above which rockets gain speed.
constexpr float kBaseRunSpeed = 35.0f;
// The launchers on the boss's carrier (x mirrored for the left one).
constexpr float kLauncherX = 2.0165789f;
constexpr float kLauncherY = 0.7698566f;
constexpr float kLauncherZ = 0.493125f;
// The long lead-in of the animation controller's shot sets (its first set's); the first shot of
// a phase waits for it.
constexpr int kFirstLongLeadIn = 21;

SceneNode* MakeNode(SceneNode* parent, SceneObj* obj, const ZeVector* position) {
    auto* node = new SceneNode();
    const ZeVector3i noRotation{0, 0, 0};
    node->InitWithPosRot(parent, position, &noRotation);
    if (obj != nullptr) {
        node->AttachObject(obj);
    }
    // Still carries the creating reference, which the caller gives back through ReleaseNode.
    return node;
}

// Nulls the caller's pointer, so the missile root can go through here in RemoveMissiles and again
// in the destructor.
void ReleaseNode(SceneNode*& node) {
    if (node != nullptr) {
        node->Kill();
        node->Release();
        node = nullptr;
    }
}

ZeVector3 WorldPosition(const SceneNode* node) {
    if (node == nullptr) {
        // Without a launcher node the rocket sets off from the world origin.
        return ZeVector3{0.0f, 0.0f, 0.0f};
    }
    const ZeMatrix& m = node->GetWorldMatrix();
    return ZeVector3{m.m[12], m.m[13], m.m[14]};
}

}  // namespace

// The middle lane has no say: {1, 1, 0} gives 0, {0, 1, 1} gives 2, and {1, 0, 1} and {0, 1, 0}
// both give 1.
int32_t BossMissileStep::GetBossLane() const {
    const bool left = lanes[0] != 0;
    const bool right = lanes[2] != 0;
    if (left && !right) {
        return 0;
    }
    if (right && !left) {
        return 2;
    }
    return 1;
}

// A lane counts once whatever nonzero value it holds, so {4, 0, 0} is a single shot and {1, 1, 0}
// a multiple one.
bool BossMissileStep::IsMulti() const { return (lanes[0] != 0) + (lanes[1] != 0) + (lanes[2] != 0) >= 2; }

BossMissileChase::BossMissileChase(RvTask* parent) : RvTask(parent) {
    if (SceneNode* root = SceneGetRootNode()) {
        m_missileRoot = MakeNode(root, nullptr, nullptr);
    }
}

BossMissileChase::~BossMissileChase() {
    ReleaseNode(m_missileRoot);
    ReleaseNode(m_rightNode);
    ReleaseNode(m_leftNode);
    GrabableSafeRelease(m_rightLauncher);
    GrabableSafeRelease(m_leftLauncher);
}

void BossMissileChase::Start() {
    Boss* boss = GetBoss();
    m_movement = boss != nullptr ? boss->GetMovementController() : nullptr;
    m_animation = boss != nullptr ? boss->GetAnimationController() : nullptr;
    // A repeated call has refreshed the controllers and ends here; going on would overwrite the
    // launcher pointers and lose their references.
    if (m_rightLauncher != nullptr) {
        return;
    }
    m_rightLauncher = new EntityObj(DataMgr_CreateBankObject(kDrovikCarrierBank, kDrovikCarrierObject), true, nullptr);
    m_leftLauncher = new EntityObj(DataMgr_CreateBankObject(kDrovikCarrierBank, kDrovikCarrierObject), true, nullptr);
    // The launchers stay hidden: LaunchMissile needs just the world positions of their nodes,
    // which follow the boss's carrier.
    m_rightLauncher->SetVisible(false);
    m_leftLauncher->SetVisible(false);
    Drovik* object = boss != nullptr ? boss->GetDrovik() : nullptr;
    SceneNode* carrier = object != nullptr ? object->GetCarrierNode() : nullptr;
    if (carrier == nullptr) {
        return;
    }
    const ZeVector right{kLauncherX, kLauncherY, kLauncherZ, 1.0f};
    const ZeVector left{-kLauncherX, kLauncherY, kLauncherZ, 1.0f};
    m_rightNode = MakeNode(carrier, m_rightLauncher, &right);
    m_leftNode = MakeNode(carrier, m_leftLauncher, &left);
}

void BossMissileChase::SetEnabled(bool enabled) {
    m_enabled = enabled ? 1 : 0;
    // Shots planned in inner state 2 are already queued with the animation, which would play them
    // without the chase. States and marks are kept, so enabling again carries on from the same
    // point, and a mark passed meanwhile counts as reached.
    if (!enabled && m_animation != nullptr) {
        m_animation->ClearSchedule();
    }
}

void BossMissileChase::SetSteps(const std::vector<BossMissileStep>& steps) {
    m_steps = steps;
    // An empty list leaves the states alone; a chase under way then finds its index past the end
    // and stops. The step index is reset later, in outer state 1.
    if (!m_steps.empty()) {
        m_outerState = 0;
        m_innerState = -1;
    }
}

void BossMissileChase::RemoveMissiles() {
    ++m_removeCount;
    ReleaseNode(m_missileRoot);
}

void BossMissileChase::Update() {
    if (!PauseMgr_IsLevelBelow(kPauseLevel) || m_enabled == 0) {
        return;
    }
    Step();
}

void BossMissileChase::Step() {
    switch (m_outerState) {
    case 0:
        m_moveTarget.trackOffset = m_startTrackOffset;
        m_moveTarget.position = ZeVector3{0.0f, m_startHeight, 0.0f};
        m_moveTarget.trackRelative = 1;
        m_moveTarget.faceTarget = 0;
        // Gives inner state 2 a known lane to compare the first step's lane with.
        m_moveTarget.lane = 1;
        if (m_movement != nullptr) {
            m_movement->SetTarget(m_moveTarget, false, true);
        }
        m_outerState = 1;
        break;
    case 1: {
        const SplineTracker* tracker = m_movement != nullptr ? m_movement->GetTracker() : nullptr;
        // Until the movement controller has a tracker the state stays at 1 and the test is
        // repeated on the next call.
        if (tracker == nullptr) {
            break;
        }
        const ZeMatrix& t = tracker->GetCurrentTransform();
        m_movement->FaceDirection(ZeVector3{t.m[8], t.m[9], t.m[10]});
        // Hover on, the boss staying where the snap put it.
        m_movement->SetTargetPosition(m_movement->GetTarget().position, true, false);
        if (!m_steps.empty()) {
            m_outerState = 2;
            m_innerState = 0;
            m_stepIndex = 0;
        } else {
            m_outerState = -1;
        }
        break;
    }
    case 2:
        StepInner(CharacterGetTotalDistance(), CharacterGetSpeed());
        if (m_innerState < 0 || m_innerState > 6) {
            m_outerState = -1;
            m_innerState = -1;
        }
        break;
    default:
        break;
    }
}

// Inner state 0 orders the track offset and 1 waits for it; 2 plans the shot; 3 waits for the lane
// move and 4 orders it; 5 waits for the fire mark and 6 launches. The chase ends when the index
// passes the last step.
void BossMissileChase::StepInner(float run, float speed) {
    if (m_stepIndex < 0 || m_stepIndex >= static_cast<int32_t>(m_steps.size())) {
        m_outerState = -1;
        m_innerState = -1;
        return;
    }
    const BossMissileStep& step = m_steps[size_t(m_stepIndex)];
    // 0.25 + 0.5 = 0.75 s from ordering a lane move to the shot, which leaves 0.5 s after the move
    // itself.
    const float lead = m_laneMoveDuration + m_laneMoveLead;
    switch (m_innerState) {
    case 0: {
        const float current = m_movement != nullptr ? m_movement->GetTarget().trackOffset : m_moveTarget.trackOffset;
        if (current != step.trackOffset) {
            m_moveTarget.duration = m_offsetMoveDuration;
            m_moveTarget.trackOffset = step.trackOffset;
            if (m_movement != nullptr) {
                m_movement->SetTarget(m_moveTarget, true, false);
            }
            // The wait is a distance: at run 1000 and speed 40 the 0.5 s move ends at 1020. At
            // speed 0 the mark equals the run, and state 1 is skipped.
            m_offsetMoveEnd = run + speed * m_offsetMoveDuration;
            m_innerState = run >= m_offsetMoveEnd ? 2 : 1;
        } else {
            m_innerState = 2;
        }
        break;
    }
    case 1:
        if (run >= m_offsetMoveEnd) {
            m_innerState = 2;
        }
        break;
    case 2: {
        const int32_t lane = step.GetBossLane();
        const bool laneChange = lane != m_moveTarget.lane;
        float delay = step.fireDelay;
        if (m_stepIndex == 0 && m_animation != nullptr) {
            delay += m_animation->GetAnimDuration(kFirstLongLeadIn);
        }
        if (laneChange) {
            // A fire delay of 0.3 s is raised to 0.75 s here; otherwise the lane move would have
            // to start before the present run distance.
            delay = std::max(delay, lead);
        }
        if (m_animation != nullptr) {
            // Changes to the delay belong above this call, because the animation and the fire mark
            // must use the same value.
            m_animation->ScheduleShot(delay, step.IsMulti() ? 1 : 0);
        }
        m_fireMark = run + delay * speed;
        if (laneChange) {
            // At run 1000, speed 40 and a delay of 1.5 s the fire mark is 1060, and the lane move
            // starts 30 earlier, at 1030.
            m_laneMoveStart = m_fireMark - lead * speed;
            m_innerState = run >= m_laneMoveStart ? 4 : 3;
        } else {
            m_innerState = 4;
        }
        break;
    }
    case 3:
        if (run >= m_laneMoveStart) {
            m_innerState = 4;
        }
        break;
    case 4:
        // Also reached without a lane change; the same lane is then simply ordered again.
        m_moveTarget.lane = step.GetBossLane();
        m_moveTarget.duration = m_laneMoveDuration;
        if (m_movement != nullptr) {
            m_movement->SetTarget(m_moveTarget, true, false);
        }
        m_innerState = run >= m_fireMark ? 6 : 5;
        break;
    case 5:
        if (run >= m_fireMark) {
            m_innerState = 6;
        }
        break;
    case 6:
        // The flagged lanes fire in the same call. `step` refers into m_steps, so nothing a launch
        // sets off may replace the list before the loop ends.
        for (int32_t lane = 0; lane < 3; ++lane) {
            if (step.lanes[lane] != 0) {
                LaunchMissile(lane, step.speedBonus);
            }
        }
        ++m_stepIndex;
        m_innerState = 0;
        break;
    default:
        m_innerState = -1;
        break;
    }
}

void BossMissileChase::LaunchMissile(int32_t lane, float bonus) {
    // With the runner at 45 and a bonus of 20 the rocket gets 45 - 35 + 20 = 30.
    m_rocketSpeed = CharacterGetSpeed() - kBaseRunSpeed + bonus;
    // The middle lane keeps the side already set. When all three lanes fire, lane 0 picks the left
    // launcher, lane 1 uses it too, and lane 2 switches to the right.
    if (lane == 0) {
        m_launchSide = 0;
    } else if (lane == 2) {
        m_launchSide = 1;
    }
    Boss* boss = GetBoss();
    const SplineTracker* bossTracker = m_movement != nullptr ? m_movement->GetTracker() : nullptr;
    // Without a root or a tracker there is no rocket, but the flash, the sound and the voice below
    // still run.
    if (m_missileRoot != nullptr && bossTracker != nullptr) {
        const ZeVector3 start = WorldPosition(m_launchSide == 0 ? m_leftNode : m_rightNode);
        auto* missile = new BossMissile(m_missileRoot);
        missile->Fire(start, *bossTracker, lane, m_rocketRise, m_rocketSpeed, m_rocketSpinRate);
        // Drops the creating reference; the rocket's node under the missile root keeps it from
        // here on, so this must stay after Fire.
        missile->Release();
    }
    if (BossVisualController* visual = boss != nullptr ? boss->GetVisualController() : nullptr) {
        visual->LaunchFlash();
    }

    const ZeVector3 launcher = WorldPosition(m_rightNode);
    const ZeVector runner = CharacterGetPosition();
    const float dx = launcher.x - runner.x;
    const float dy = launcher.y - runner.y;
    const float dz = launcher.z - runner.z;
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    // Falls with distance: 2 up to 9 units away, 1 at 13, and 0.5 from 15 on.
    const float loudness = std::clamp((17.0f - d) * 0.25f, 0.5f, 2.0f);
    BossAudioController* audio = boss != nullptr ? boss->GetAudioController() : nullptr;
    if (audio != nullptr) {
        audio->PlayMissileSE(loudness);
    }

    // Never a voice on two launches in a row, nor the same draw twice.
    if (m_voiceState >= 0 && m_voiceState <= 3) {
        // A state of 0 to 3 is the draw of the launch before. Adding 4 makes this launch silent
        // yet remembers the draw: 2 becomes 6, which the next launch compares with r + 4.
        m_voiceState += 4;
    } else {
        int32_t r = ZeRandInt(4);
        if (r + 4 == m_voiceState) {
            // 0 and 1 play the same voice, so a repeated 0 moves to 2 and not to 1.
            r = r == 0 ? 2 : r + 1;
        }
        m_voiceState = r;
        if (audio != nullptr) {
            if (r == 0 || r == 1) {
                audio->PlayApproachVoiceRedemption();
            } else if (r == 2) {
                audio->PlayFailVoice();
            } else if (r == 3) {
                audio->PlayAttackVoice();
            }
        }
    }
    OxPrint("Voice:%d,%f\r\n", m_voiceState, static_cast<double>(d));
}
