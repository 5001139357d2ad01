/*
 * Reads the track objects around the first runner and answers them with jump, roll and lane-change
 * commands, one small state per situation. SafeRun is the resting state: for an object ahead it
 * steps aside or hands over to an approach state, which waits for its trigger distance, presses,
 * and passes on to an action state that leads back to SafeRun. HandOver carries the object's track
 * distance along as the next state's target. Each press restarts the state's own wait and the
 * driver's shared button cooldowns. Lanes run from 0 to 2, with 1 in the middle.
 */
#include "runner/auto_play_states.h"

#include <cmath>
#include <cstring>
#include <new>
#include <vector>

#include "app/frame_timer.h"
#include "app/score.h"
#include "app/stage_mgr.h"
#include "boss/boss_missile.h"
#include "runner/auto_play.h"
#include "runner/character.h"
#include "track/track_info.h"

namespace {

constexpr int32_t kMaskEnemy = 3;
constexpr int32_t kMaskJumpable = 24;
// 227 is 128 + 64 + 32 + 3, the kinds SafeRun answers with a press down; RollThrough waits until
// none of them is close.
constexpr int32_t kMaskRollBlock = 227;
constexpr int32_t kMaskGapClear = 504;
constexpr int32_t kMaskAfterAttack = 540;
constexpr int32_t kMaskAirClear = 639;
constexpr int32_t kMaskTrackEnd = 767;
// 1020 is bits 4 to 512. The enemy bits 1 and 2 are left out, so a lane holding only enemies
// counts as free and MoveToLane tests for them apart.
constexpr int32_t kMaskObstacle = 1020;
constexpr int32_t kMaskItem = 15360;
constexpr int32_t kMaskAhead = 1967103;
constexpr int32_t kMaskRefine = 1982463;
constexpr int32_t kKindWall = 256;
constexpr int32_t kKindGap = 524288;
constexpr int32_t kKindMissile = 2097152;

// A query result owned by the operation that made it; its object references are dropped when
// it goes.
struct Hits {
    std::vector<TrackObjectHit> list;
    ~Hits() {
        for (TrackObjectHit& h : list) h.ResetRef();
    }
    bool Empty() const { return list.empty(); }
    const TrackObjectHit& First() const { return list.front(); }
};

// Without track information the answer is false, the same as for an empty range, so IsLaneFree
// tests HasInfo() before reading false as free.
bool Any(float from, float to, int32_t mask, int lane) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    return info != nullptr && info->AnyObjectInRange(from, to, mask, lane);
}

// False without track information.
bool Find(Hits* out, float from, float to, int32_t mask, int lane) {
    TrackInfo* info = StageMgr_GetTrackInfo();
    if (info == nullptr) return false;
    info->FindObjectsInRange(&out->list, from, to, mask, lane);
    // True means only that the query ran; the list may still be empty.
    return true;
}

float D() { return CharacterGetRunDistance(); }
float V() { return CharacterGetSpeed(); }
int Lane() { return CharacterGetLane(); }
bool HasInfo() { return StageMgr_GetTrackInfo() != nullptr; }

// Speed of the boss missile a missile hit carries; 0 without one.
float MissileSpeedOf(const TrackObjectHit& hit) {
    const auto* missile = static_cast<const BossMissile*>(hit.object);
    return missile != nullptr ? missile->GetSpeed() : 0.0f;
}

}  // namespace

TrackObjectHit AutoPlayRefineHit(const TrackObjectHit& hit) {
    Hits hits;
    if (!Find(&hits, hit.distance, hit.distance + 6.0f, kMaskRefine, hit.lane) || hits.Empty()) {
        return hit;
    }
    const TrackObjectHit* pick = nullptr;
    for (const TrackObjectHit& h : hits.list) {
        // No break: a later wall replaces an earlier one, so hits of kinds 8, 256, 256 give the
        // third.
        if ((h.kind & kKindWall) != 0) pick = &h;
    }
    TrackObjectHit r = pick != nullptr ? *pick : hits.First();
    return r;
}

// ---- MoveState ----

void MoveState::AdvanceWait() {
    wait = static_cast<int>(std::trunc(static_cast<float>(wait) + GetFrameDeltaGS()));
}

void MoveState::HandOver(const char* name, float distance) {
    // The switch must come first: AutoPlay passes a target to its current state, so in the other
    // order the old state would receive the distance.
    owner->SetState(name);
    owner->SetTarget(distance);
}

// Tests no cooldown itself, so two presses can follow at once, as up and right do for a gap.
// Zeroing wait and drawing a new delay hold back this state's next gated press.
void MoveState::Press(int command) {
    CharacterInputCommand(command);
    wait = 0;
    delay = owner->RandomParam(parameter);
    owner->RestartCooldowns();
    owner->SetLastButton(command);
}

// Both the state's reaction delay and the driver's cooldown for the button must have run out. The
// test does not move wait on; callers use AdvanceWait for that.
int MoveState::CanPressAfterWait(int button) {
    return (wait >= delay && owner->CanPress(button) != 0) ? 1 : 0;
}

int MoveState::IsLaneFree(int lane) {
    if (!HasInfo()) return 0;
    const float d = D();
    // The window lies around the runner, not the target: at distance 100 it covers 98 to 104.
    return Any(d - 2.0f, d + 4.0f, kMaskObstacle, lane) ? 0 : 1;
}

// Looks around the target instead of the runner, so target must be set first. From an outer lane
// only the middle counts; from the middle both sides must be free.
int MoveState::AreNeighboursFree() {
    if (!HasInfo()) return 0;
    const float a = target - 2.0f, b = target + 4.0f;
    switch (Lane()) {
    case 0:
    case 2: return Any(a, b, kMaskObstacle, 1) ? 0 : 1;
    case 1: return (!Any(a, b, kMaskObstacle, 0) && !Any(a, b, kMaskObstacle, 2)) ? 1 : 0;
    default: return 1;
    }
}

int MoveState::HasGapAhead(int lane) {
    const float d = D();
    return Any(d - 2.0f, d + 4.0f, kKindGap, lane) ? 1 : 0;
}

int MoveState::HasEnemyAhead(int lane) {
    const float d = D();
    return Any(d - 2.0f, d + 6.0f, kMaskEnemy, lane) ? 1 : 0;
}

int MoveState::AreOtherLanesBlocked(int lane, float distance) {
    int a = 1, b = 2;
    if (lane == 1) a = 0;
    else if (lane == 2) { a = 0; b = 1; }
    return (Any(distance - 2.0f, distance + 2.0f, kKindWall, a) &&
            Any(distance - 2.0f, distance + 2.0f, kKindWall, b)) ? 1 : 0;
}

// The order of the bit tests is the ranking, so a hit with both 256 and 8 gives 1, not 6. A hit
// that matches no test, such as kind 4, gives 13 like an empty lane.
int MoveState::ClassifyLane(int lane) {
    Hits hits;
    if (!Find(&hits, target - 2.0f, target + 2.0f, kMaskRefine, lane) || hits.Empty()) return 13;
    const int32_t k = AutoPlayRefineHit(hits.First()).kind;
    if (k & 256) return 1;
    if (k & 131072) return 2;
    if (k & 524288) return 3;
    if (k & 1048576) return 4;
    if (k & 262144) return 5;
    if (k & 8) return 6;
    if (k & 128) return 7;
    if (k & 32) return 8;
    if (k & 16) return 9;
    if (k & 64) return 10;
    if (k & 2097152) return 11;
    if (k & 3) return 12;
    return 13;
}

// Presses without a cooldown test. From the middle the side with the higher score is taken, and if
// it is not free the runner stays. Scores of 13 and 6 for lanes 0 and 2 mean left; a tie goes left
// only when lane 1 scores lower.
void MoveState::StepAside() {
    switch (Lane()) {
    case 0:
        if (IsLaneFree(1)) PressRight();
        break;
    case 2:
        if (IsLaneFree(1)) PressLeft();
        break;
    case 1: {
        const int s0 = ClassifyLane(0), s2 = ClassifyLane(2), s1 = ClassifyLane(1);
        if (s0 > s2) {
            if (IsLaneFree(0)) PressLeft();
        } else if (s0 < s2) {
            if (IsLaneFree(2)) PressRight();
        } else if (s0 > s1 && IsLaneFree(0)) {
            PressLeft();
        }
        break;
    }
    default: break;
    }
}

// Makes at most one lane change per call: from lane 0 towards 2 it first presses right into lane
// 1, and a later call does the rest.
void MoveState::MoveToLane(int a) {
    const int lane = Lane();
    if (lane == 0 || lane == 2) {
        const bool toRight = lane == 0;
        if (!IsLaneFree(1)) return;
        // A gap in the next lane needs the jump before the side press, and neither waits for a
        // cooldown. GapJump takes over with the same target.
        if (HasGapAhead(1)) {
            PressUp();
            if (toRight) PressRight(); else PressLeft();
            HandOver("GapJump", target);
            return;
        }
        if (CanPressAfterWait(toRight ? 4 : 3)) {
            if (HasEnemyAhead(1)) PressDown();
            if (toRight) PressRight(); else PressLeft();
        } else {
            AdvanceWait();
        }
    } else if (lane == 1) {
        if (!IsLaneFree(a)) return;
        if (HasGapAhead(a)) {
            PressUp();
            if (a == 0) PressLeft();
            else if (a == 2) PressRight();
            HandOver("GapJump", target);
            return;
        }
        // From the middle the opposite button's cooldown is tested.
        const int button = a == 0 ? 4 : (a == 2 ? 3 : 0);
        if (CanPressAfterWait(button)) {
            if (HasEnemyAhead(a)) PressDown();
            if (a == 0) PressLeft();
            else if (a == 2) PressRight();
        } else {
            AdvanceWait();
        }
    }
}

namespace {

// ---- SafeRun ----

class SafeRun : public MoveState {
public:
    using MoveState::MoveState;
    int Enter() override {
        delay = owner->RandomParam(0);
        return 0;
    }

    // Unlike the base step, the presses go through Side, which waits for delay and cooldown unless
    // there is a gap to jump. With both sides empty (13 and 13) it moves left; equal scores below
    // 13 leave the runner in place.
    void StepAside() override {
        const int lane = Lane();
        if (lane == 1) {
            const int s0 = ClassifyLane(0), s2 = ClassifyLane(2);
            if (s2 < s0 || (s0 == 13 && s2 == 13)) Side(0, 3);
            else if (s0 < s2) Side(2, 4);
        } else if (lane == 0) {
            Side(1, 4);
        } else if (lane == 2) {
            Side(1, 3);
        }
    }

    // Picks the lane with the nearest item within six metres and leaves its distance in target;
    // without an item target is unchanged. The own lane is visited again at the end so that it
    // wins ties: items at 103 in all lanes give lane 1 to a runner in lane 1.
    int PickItemLane() {
        const float d = D();
        float best = d + 6.0f;
        const int own = Lane();
        int result = own;
        const int order[4] = {0, 1, 2, own};
        for (int lane : order) {
            if (!Any(d, d + 6.0f, kMaskItem, lane)) continue;
            Hits hits;
            if (!Find(&hits, d, d + 6.0f, kMaskItem, lane) || hits.Empty()) continue;
            if (hits.First().distance <= best) {
                target = hits.First().distance;
                best = target;
                result = lane;
            }
        }
        return result;
    }

    // Checks each lane from the runner's to b, both included, from 8 metres before target to 16
    // after it. target must already hold the item's distance, which PickItemLane sets.
    int IsPathClear(int b) {
        const int a = Lane();
        const int step = b >= a ? 1 : -1;
        for (int l = a;; l += step) {
            if (Any(target - 8.0f, target + 16.0f, kMaskObstacle, l)) return 0;
            if (l == b) break;
        }
        return 1;
    }

    int IsItemAtTarget() { return Any(target - 2.0f, target + 2.0f, kMaskItem, Lane()) ? 1 : 0; }

    // Also 1 while a dash is already running, which makes Update leave obstacles alone. At AI
    // level 3 no dash is started, but a running one still counts.
    int CheckDash() {
        if (Score_IsDashGaugeFull() && !CharacterIsJumping() && !CharacterIsInSpring() && owner->aiLevel != 3) {
            Score_StartDash();
            return 1;
        }
        return CharacterIsDashing() ? 1 : 0;
    }

    void Update() override {
        if (!HasInfo()) return;
        const float d = D(), v = V();
        const int lane = Lane();
        // At distance 100 and speed 20 this looks from 96 to 120, and items are chased only when
        // it is clear. The scan below reaches 110, so an object at 115 just keeps the runner in
        // its lane.
        if (!Any(d - 4.0f, d + v, kMaskAhead, lane)) {
            const int b = PickItemLane();
            if (b != lane && IsPathClear(b)) MoveToLane(b);
            return;
        }
        Hits hits;
        Find(&hits, d, d + 0.5f * v, kMaskAhead, lane);
        if (hits.Empty() || CheckDash() == 1) return;
        const TrackObjectHit hit = AutoPlayRefineHit(hits.First());
        const float r = hit.distance;
        const int32_t k = hit.kind;
        const float L = 0.8f * v;
        if (k & 262144) {
            // Set before the test because AreNeighboursFree and ClassifyLane both look around
            // target.
            target = r;
            if (AreNeighboursFree()) StepAside();
            else HandOver("PreGapJump", r);
        } else if (k & 131072) {
            // The jump is held back until the last 8 metres: with the hit at 200, from 192 on.
            if (d >= r - 8.0f) {
                if (CanPressAfterWait(1)) {
                    PressUp();
                    HandOver("TrackEndJump", r);
                } else {
                    AdvanceWait();
                }
            }
        } else if (k & 256) {
            target = r;
            StepAside();
        } else if (k & 8) {
            // 0.3 of L is 0.24 of the speed, 4.8 metres at speed 20. With that much left the
            // runner jumps; nearer, it steps aside unless walls stand in both other lanes.
            if (r - d >= 0.3f * L) {
                HandOver("PreJumpOver", r);
            } else if (!AreOtherLanesBlocked(lane, r)) {
                target = r;
                StepAside();
            }
        } else if (k & 16) {
            if (r - d >= 0.3f * L) HandOver("PreJumpOver", r);
        } else if (k & 512) {
            HandOver("PreJumpOver", r);
        } else if (k & 4) {
            target = r;
            if (AreNeighboursFree() && !IsItemAtTarget()) StepAside();
            else HandOver("PreJumpOver", r);
        } else if (k & (128 | 32 | 64)) {
            if (k & (32 | 64)) target = r;
            HandOver("PreRollThrough", r);
        } else if (k & 3) {
            HandOver("PreAttack", r);
        } else if (k & kKindMissile) {
            if (d - r <= 8.0f) owner->SetState("MissileJump");
        }
    }

private:
    // Towards `to` with `button`; the enemy test before the roll is made on lane 1.
    void Side(int to, int button) {
        if (!IsLaneFree(to)) return;
        const bool left = button == 3;
        if (HasGapAhead(to)) {
            PressUp();
            if (left) PressLeft(); else PressRight();
            HandOver("GapJump", target);
            return;
        }
        if (CanPressAfterWait(button)) {
            if (HasEnemyAhead(1)) PressDown();
            if (left) PressLeft(); else PressRight();
        } else {
            AdvanceWait();
        }
    }
};

// ---- approach states ----

class ApproachState : public MoveState {
public:
    // next is kept as a pointer, not copied, so it must outlive the state; the subclasses pass
    // string literals.
    ApproachState(AutoPlay* o, int button, const char* next) : MoveState(o), m_button(button), m_next(next) {}
    int Enter() override {
        delay = owner->RandomParam(0);
        return 0;
    }
    void Update() override {
        // wait moves on only past the trigger point, so time spent approaching does not use up the
        // reaction delay.
        if (!Ready()) return;
        if (CanPressAfterWait(m_button)) {
            if (m_button == 1) PressUp(); else PressDown();
            HandOver(m_next, target);
        } else {
            AdvanceWait();
        }
    }

protected:
    virtual bool Ready() = 0;

private:
    int m_button;
    const char* m_next;
};

class PreJumpOver : public ApproachState {
public:
    explicit PreJumpOver(AutoPlay* o) : ApproachState(o, 1, "NormalJumping") {}
    // Triggers 0.4 of the speed before the target: at speed 20 and target 100, from 92 on.
    bool Ready() override { return HasInfo() && D() >= target - 0.5f * (0.8f * V()); }
};

class PreRollThrough : public ApproachState {
public:
    explicit PreRollThrough(AutoPlay* o) : ApproachState(o, 2, "RollThrough") {}
    bool Ready() override { return D() >= target - 0.9f * 0.5f * V(); }
};

class PreAttack : public ApproachState {
public:
    explicit PreAttack(AutoPlay* o) : ApproachState(o, 2, "Attacking") {}
    bool Ready() override { return D() >= target - 0.9f * 0.6f * V(); }
};

class PreGapJump : public ApproachState {
public:
    explicit PreGapJump(AutoPlay* o) : ApproachState(o, 1, "GapJump") {}
    bool Ready() override { return HasInfo() && D() >= target - 12.0f; }
};

// ---- action states ----

class NormalJumping : public MoveState {
public:
    using MoveState::MoveState;
    int Enter() override {
        delay = owner->RandomParam(0);
        rolled = 0;
        return 0;
    }
    // A wall within 0.8 of the speed asks for a sidestep and leaves target alone. A hit of exactly
    // kind 8 does so when nearer than 0.4 of the speed or while jump progress is at most 0.8, and
    // becomes the target. At speed 20, one 12 metres ahead at progress 0.9 gives false.
    bool ShouldSidestep() {
        const float d = D(), v = V();
        const int lane = Lane();
        if (Any(d, d + 0.8f * v, kKindWall, lane)) return true;
        Hits hits;
        if (!Find(&hits, d, d + 0.8f * v, 8, lane) || hits.Empty()) return false;
        const TrackObjectHit h = AutoPlayRefineHit(hits.First());
        if (h.kind != 8) return false;
        if (h.distance - d < 0.4f * v || !(CharacterGetJumpProgress() > 0.8f)) {
            target = h.distance;
            return true;
        }
        return false;
    }
    void Update() override {
        if (!HasInfo()) return;
        const float d = D(), v = V();
        const int lane = Lane();
        if (d >= target && !Any(d - 3.0f, d + 4.0f, kMaskAirClear, lane)) {
            if (ShouldSidestep()) MoveState::StepAside();
            if (Any(d, d + 0.5f * v, kKindGap, lane)) HandOver("GapJump", target);
            if ((Any(d + 2.0f, d + 0.8f * v, kMaskObstacle, lane) || Any(d, d + 0.8f * v, kMaskEnemy, lane)) &&
                rolled == 0) {
                if (CanPressAfterWait(2)) {
                    PressDown();
                    rolled = 1;
                } else {
                    AdvanceWait();
                }
            }
        }
        if (!CharacterIsJumping()) owner->SetState("SafeRun");
    }
    int rolled = 0;
};

class RollThrough : public MoveState {
public:
    using MoveState::MoveState;
    void Update() override {
        const float d = D(), v = V();
        const int lane = Lane();
        if (!(d > target) || Any(d - 3.0f, d + 0.2f * v, kMaskRollBlock, lane)) return;
        if (Any(d - 1.0f, d + 0.45f * v, kMaskJumpable, lane)) {
            Hits hits;
            Find(&hits, d - 1.0f, d + 0.45f * v, kMaskJumpable, lane);
            for (const TrackObjectHit& h : hits.list) {
                if (h.kind & kMaskJumpable) {
                    target = h.distance;
                    break;
                }
            }
            // Something to jump over follows directly, so the press does not wait for delay or
            // cooldown.
            PressUp();
            HandOver("NormalJumping", target);
        } else {
            owner->SetState("SafeRun");
        }
    }
};

class Attacking : public MoveState {
public:
    using MoveState::MoveState;
    void Update() override {
        const float d = D(), v = V();
        const int lane = Lane();
        const bool info = HasInfo();
        const bool aheadClear = info && !Any(d + 0.5f, d + 0.5f * v, kMaskEnemy, lane);
        const bool farClear = info && !Any(d - 2.0f, d + 18.0f, kMaskAirClear, lane);
        if (d >= target && aheadClear) {
            if (farClear) {
                owner->SetState("SafeRun");
                return;
            }
            // The enemies are passed but the lane is not clear, so the first hit goes to the jump
            // approach. With no match the state stays as it is.
            Hits hits;
            if (Find(&hits, d - 2.0f, d + 0.5f * v, kMaskAfterAttack, lane) && !hits.Empty()) {
                HandOver("PreJumpOver", AutoPlayRefineHit(hits.First()).distance);
            }
            return;
        }
        if (!info) return;
        Hits hits;
        Find(&hits, d, d + 0.5f * v, kMaskEnemy, lane);
        if (hits.Empty() || !CharacterIsRolling() || !CharacterIsRollEnding()) return;
        // StepAside ranks the lanes around the target, so the target is moved to the next enemy
        // first.
        owner->SetTarget(hits.First().distance);
        if (CharacterCanExtendRoll()) {
            if (CanPressAfterWait(2)) PressDown();
            else AdvanceWait();
        } else {
            StepAside();
        }
    }
};

class GapJump : public MoveState {
public:
    using MoveState::MoveState;
    int Enter() override {
        delay = owner->RandomParam(0);
        return 0;
    }
    void Update() override {
        // Any answers false without track information, which the test below would take for a clear
        // lane.
        if (!HasInfo()) return;
        const float d = D();
        const int lane = Lane();
        if (d >= target && !Any(d - 4.0f, d + 4.0f, kMaskGapClear, lane)) {
            if (CanPressAfterWait(lane == 0 ? 4 : 3)) {
                StepAside();
                HandOver("NormalJumping", target);
            } else {
                AdvanceWait();
            }
        }
    }
};

class TrackEndJump : public MoveState {
public:
    using MoveState::MoveState;
    int Enter() override {
        pressed = 0;
        return 0;
    }
    void Update() override {
        const float d = D();
        // From 16 metres past the target, anything 2 to 20 metres ahead is met with one roll; with
        // target 200 that starts at 216.
        if (d - target >= 16.0f && Any(d + 2.0f, d + 20.0f, kMaskTrackEnd, Lane()) && pressed == 0) {
            if (CanPressAfterWait(2)) {
                PressDown();
                pressed = 1;
            } else {
                AdvanceWait();
            }
        }
        if (!CharacterIsJumping()) owner->SetState("SafeRun");
    }
    int pressed = 0;
};

class MissileRun : public MoveState {
public:
    using MoveState::MoveState;
    int Enter() override {
        delay = owner->RandomParam(0);
        return 0;
    }
    // Looks only behind the runner, where the missiles come from, while the base test looks mostly
    // ahead.
    int IsLaneFree(int lane) override {
        const float d = D();
        return Any(d - 8.0f, d, kKindMissile, lane) ? 0 : 1;
    }
    bool AreAllLanesHit(float at) {
        for (int l = 0; l < 3; ++l) {
            if (!Any(at - 2.0f, at + 2.0f, kKindMissile, l)) return false;
        }
        return true;
    }
    void Evade() {
        // Left and right are mirrored in the missile phase; cooldowns follow lane directions.
        switch (Lane()) {
        case 0:
            if (IsLaneFree(1) && CanPressAfterWait(4)) PressLeft();
            break;
        case 1: {
            const int s0 = ClassifyLane(0), s2 = ClassifyLane(2);
            if (s0 > s2) {
                if (IsLaneFree(0)) {
                    if (CanPressAfterWait(3)) PressRight(); else AdvanceWait();
                }
            } else if (IsLaneFree(2)) {
                if (CanPressAfterWait(4)) PressLeft(); else AdvanceWait();
            }
            break;
        }
        case 2:
            if (IsLaneFree(1)) {
                if (CanPressAfterWait(3)) PressRight(); else AdvanceWait();
            }
            break;
        default: break;
        }
    }
    void Update() override {
        const float d = D(), v = V();
        const int lane = Lane();
        if (CharacterIsJumping() || !Any(d - 0.8f * v, d, kKindMissile, lane)) return;
        Hits hits;
        Find(&hits, d - 0.8f * v, d, kKindMissile, lane);
        if (hits.Empty()) return;
        const TrackObjectHit& h = hits.First();
        if (!(h.kind & kKindMissile) || !(h.distance < d) || h.object == nullptr) return;
        // c is the closing speed, and the state acts once it is at least the gap: a missile at 30
        // behind a runner at 20 gives 10, so from 10 metres on. A slower missile never passes the
        // test.
        const float c = MissileSpeedOf(h) - v;
        const float gap = d - h.distance;
        if (!(c >= gap)) return;
        if (AreAllLanesHit(h.distance)) {
            // With all lanes hit, the jump waits until 0.55 of the closing speed covers the gap,
            // 5.5 metres in that example. Until then wait moves on, so the delay can already be
            // over.
            if (CanPressAfterWait(1) && c * 0.55f >= gap) PressUp();
            else AdvanceWait();
        } else {
            Evade();
        }
    }
};

class SetPiecePickup : public MoveState {
public:
    explicit SetPiecePickup(AutoPlay* o) : MoveState(o, 2) {}
    int Enter() override {
        delay = owner->RandomParam(2);
        target = 0.0f;
        return 0;
    }
    // Unlike SafeRun's pick, the highest lane with an item wins, not the nearest item: items in
    // lanes 0 and 2 give 2.
    int PickItemLane() {
        const float d = D();
        int result = Lane();
        for (int lane = 0; lane < 3; ++lane) {
            Hits hits;
            if (!Any(d, d + 6.0f, kMaskItem, lane)) continue;
            if (Find(&hits, d, d + 6.0f, kMaskItem, lane) && !hits.Empty() && hits.First().distance < d + 6.0f) {
                target = hits.First().distance;
                result = lane;
            }
        }
        return result;
    }
    void Update() override {
        const int b = PickItemLane();
        if (D() >= target - 8.0f && b != Lane()) MoveToLane(b);
    }
};

}  // namespace

// The comparison is exact, so these names must match the literals given to HandOver and SetState.
// The caller owns the new object.
MoveState* AutoPlayCreateState(const char* name, AutoPlay* owner) {
    if (name == nullptr) return nullptr;
    auto is = [name](const char* s) { return std::strcmp(name, s) == 0; };
    if (is("SafeRun")) return new (std::nothrow) SafeRun(owner);
    if (is("PreJumpOver")) return new (std::nothrow) PreJumpOver(owner);
    if (is("NormalJumping")) return new (std::nothrow) NormalJumping(owner);
    if (is("RollThrough")) return new (std::nothrow) RollThrough(owner);
    if (is("PreRollThrough")) return new (std::nothrow) PreRollThrough(owner);
    if (is("GapJump")) return new (std::nothrow) GapJump(owner);
    if (is("TrackEndJump")) return new (std::nothrow) TrackEndJump(owner);
    if (is("PreGapJump")) return new (std::nothrow) PreGapJump(owner);
    if (is("PreAttack")) return new (std::nothrow) PreAttack(owner);
    if (is("Attacking")) return new (std::nothrow) Attacking(owner);
    if (is("MissileRun")) return new (std::nothrow) MissileRun(owner);
    if (is("SetPiecePickup")) return new (std::nothrow) SetPiecePickup(owner);
    return nullptr;
}
