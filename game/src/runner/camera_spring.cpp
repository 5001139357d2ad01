/*
 * Computes position and target for two camera types from the runner's joints, with keyframe curves
 * shaping heights and speeds and damped followers smoothing the moves. The first type runs
 * approach, orbit and descent on one orbit time and can pass through several phases in a single
 * Update. The second circles, waits for a boss attack's timing window, and enters its result phase
 * from an event callback. Start must run before Update, since it takes the current camera point as
 * the origin of the damping and resets the phase.
 */
#include "runner/camera_spring.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/game_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_attack.h"
#include "cabinet/backup_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "track/keyframe_curve.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kPi = 3.14159265358979f;
// Equals the time of the last jolt key; change both together, since a timer at or past it counts
// as idle.
constexpr float kJoltLength = 0.277f;
constexpr int32_t kSpringFov = 13653;  // 75 degrees

struct Key {
    float time, value, inSlope, outSlope;
    int32_t flags;
};

template <size_t N>
std::unique_ptr<KeyframeCurve> MakeCurve(const Key (&keys)[N]) {
    // CurveKey takes slopes and flags before time and value, unlike the field order of Key.
    auto curve = std::make_unique<KeyframeCurve>();
    for (const Key& k : keys) curve->InsertKey(new CurveKey(k.inSlope, k.outSlope, k.flags, k.time, k.value));
    curve->holdStart = 1;
    curve->holdEnd = 1;
    return curve;
}

std::unique_ptr<KeyframeCurve> MakeOrbitRate() {
    // Looked up with orbit time / 4: key 0.5 falls at 2 seconds, when a 90 degrees per second
    // orbit stands at 180 degrees, and slows it to 0.655 of its speed there.
    static const Key keys[] = {{0.25f, 1.0f, 0.0f, 0.0f, 0}, {0.5f, 0.655f, -0.01477f, -0.01477f, 10},
                               {0.755f, 1.0f, 0.0f, 0.0f, 0}};
    return MakeCurve(keys);
}

float Seconds() { return GetFrameDelta() / 60.0f; }

ZeVector Row(const ZeMatrix& m, int row) { return ZeVector{m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2], 0.0f}; }
ZeVector Add(const ZeVector& a, const ZeVector& b) { return ZeVector{a.x + b.x, a.y + b.y, a.z + b.z, a.w}; }
ZeVector Sub(const ZeVector& a, const ZeVector& b) { return ZeVector{a.x - b.x, a.y - b.y, a.z - b.z, 0.0f}; }
ZeVector Scale(const ZeVector& a, float s) { return ZeVector{a.x * s, a.y * s, a.z * s, a.w}; }
ZeVector Point(const ZeVector& a) { return ZeVector{a.x, a.y, a.z, 1.0f}; }
ZeVector Lift(const ZeVector& a, float dy) { return ZeVector{a.x, a.y + dy, a.z, 1.0f}; }
float Length(const ZeVector& a) { return std::sqrt(a.x * a.x + a.y * a.y + a.z * a.z); }
ZeVector3 V3(const ZeVector& a) {
    ZeVector3 v;
    v.Set(a.x, a.y, a.z);
    return v;
}

// -Z of the joint frame turned about the world up axis by `degrees`.
ZeVector BackAxis(const ZeMatrix& joint, float degrees) {
    // For a joint Z of (0, 0, 1), 0 degrees gives (0, 0, -1) and 90 degrees gives (-1, 0, 0). The
    // y part is not turned, so the height of a tilted joint axis carries through.
    const ZeVector z = Row(joint, 2);
    const float r = degrees * kPi / 180.0f;
    const float c = std::cos(r), s = std::sin(r);
    const float x = -z.x, y = -z.y, w = -z.z;
    return ZeVector{x * c + w * s, y, -x * s + w * c, 0.0f};
}

// The rotation looking from `from` toward `to` with the up vector.
ZeMatrix LookRotation(const ZeVector& from, const ZeVector& to, const ZeVector& up) {
    ZeQuaternion q;
    MatLookRotation(&q, V3(Sub(to, from)), V3(up));
    ZeMatrix m;
    MatFromQuat(&m, q);
    return m;
}

// The spring orbit point for orbit time t.
ZeVector SpringOrbit(float t) {
    // At 90 degrees per second, time 4 is a full circle, so 0 and 4 name the same point and Orbit
    // can wrap there without a jump.
    const ZeMatrix j = CharacterGetJointMatrix();
    return Point(Add(CharacterGetJointPosition(0), Scale(BackAxis(j, t * 90.0f), 2.2f)));
}

// The boss orbit point.
ZeVector BossOrbit(float distance, float angle, float time) {
    const ZeMatrix j = CharacterGetJointMatrix();
    const ZeVector p = Add(CharacterGetJointPosition(0), Scale(BackAxis(j, angle * time), distance));
    return Point(Sub(p, Scale(Row(j, 1), 0.5f)));
}

// Whether the current boss phase yields its attack entry.
bool BossPhaseHasAttackEntry(const BossBattlePhase* phase) {
    return phase != nullptr && phase->GetAttackStep() != nullptr;
}
// False while the boss attack is not in its gesture state (its state 7); otherwise the window end
// time minus the attack's two running times, and the current phase's attack kind (0, 1 or 2).
bool BossGestureWindow(float* remaining, int* kind) {
    *remaining = 0.0f;
    *kind = 0;
    BossBattleSystem* battle = GetBossBattleSystem();
    Boss* boss = battle != nullptr ? battle->GetBoss() : nullptr;
    const BossAttack* attack = boss != nullptr ? boss->GetAttack() : nullptr;
    if (attack == nullptr || !attack->IsShowingResult()) return false;
    *remaining = attack->slowTotal - attack->slowLead - attack->slowLength;
    const BossBattlePhase* phase = battle->GetCurrentPhase();
    *kind = phase != nullptr ? std::max(0, phase->attackStep) : 0;
    return true;
}

}  // namespace

// ---- spring camera --------------------------------------------------------------------------

CCameraTypeSpring::CCameraTypeSpring() {
    m_smoothed = 0;
    static const Key rise[] = {{0.0f, -20.0f, 26.8f, 26.8f, 0}, {1.0f, 0.0f, 0.0f, 0.0f, 0}};
    static const Key lift[] = {{0.0f, 0.0f, 0.0f, 0.0f, 0}, {0.529f, 0.935f, 5.958f, 5.985f, 10},
                               {0.732f, 3.0f, 0.0f, 0.0f, 0}};
    static const Key descent[] = {{0.0f, 1.0f, 0.0f, 13.0f, 21}, {0.14f, 2.8f, 0.0f, 0.0f, 0},
                                  {0.9f, 2.76f, -0.0728f, -0.3309f, 5}, {1.0f, 0.0477f, -31.79f, 0.0f, 21}};
    // A sideways swing that changes sign from key to key and dies out; Orbit scales it by 0.3, so
    // the peak of 1 moves the target 0.3 units.
    static const Key jolt[] = {{0.0f, 0.0f, 0.0f, 0.0f, 0},          {0.05f, 1.0f, 20.0f, -40.42f, 21},
                               {0.099f, -1.0f, -40.42f, 31.9f, 21},  {0.152f, 0.667f, 31.9f, -20.52f, 21},
                               {0.2f, -0.34f, -20.52f, 10.274f, 21}, {0.25f, 0.177f, 10.274f, -6.53f, 21},
                               {0.277f, 0.0f, -6.53f, 0.0f, 21}};
    m_approachRise = MakeCurve(rise);
    m_descentLift = MakeCurve(lift);
    m_orbitRate = MakeOrbitRate();
    m_descentRate = MakeCurve(descent);
    m_jolt = MakeCurve(jolt);
}

// Defined here because the header only declares KeyframeCurve, and unique_ptr needs the full type
// to delete it.
CCameraTypeSpring::~CCameraTypeSpring() = default;

void CCameraTypeSpring::Start() {
    m_positionVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_orbitTime = 0.0f;
    m_joltAmount = 0.0f;
    m_joltTimer = 100.0f;
    ZeVector p{0.0f, 0.0f, 0.0f, 1.0f};
    CameraGetPosition(&p);
    m_cameraPoint = p;
    m_startPoint = p;
    m_fov = kSpringFov;
    m_phase = kApproach;
    // Added only when m_position and m_target are written, never to m_cameraPoint, so it does not
    // build up from frame to frame.
    m_heightOffset = GmMgr_GetStageType() == 0 ? -0.6f : 0.0f;
}

void CCameraTypeSpring::RestartShake() {
    if (m_joltTimer >= kJoltLength) m_joltTimer = 0.0f;
}

void CCameraTypeSpring::Orbit(float d) {
    if (m_joltTimer < kJoltLength) {
        m_joltAmount = m_jolt->Evaluate(m_joltTimer) * 0.3f;
        m_joltTimer += d;
    }
    const ZeVector o = SpringOrbit(m_orbitTime);
    m_orbitTime += d * m_orbitRate->Evaluate(std::clamp(m_orbitTime / 4.0f, 0.0f, 1.0f));
    if (m_orbitTime > 4.0f) m_orbitTime -= 4.0f;
    // Built from last frame's position and target, so it has to come before both are overwritten.
    // Only the target gets the jolt, which swings the view and leaves the eye on its circle.
    const ZeMatrix look = LookRotation(m_position, m_target, m_up);
    const ZeVector s = Scale(Row(look, 0), m_joltAmount);
    m_position = Lift(o, m_heightOffset);
    m_target = Lift(Add(CharacterGetJointPosition(7), s), m_heightOffset);
}

void CCameraTypeSpring::Update() {
    const float d = Seconds();
    if (m_phase == kApproach) {
        const ZeVector q = Lift(SpringOrbit(m_orbitTime), m_approachRise->Evaluate(m_orbitTime));
        SmoothDampVec(&m_cameraPoint, m_cameraPoint, q, &m_positionVelocity, 0.07f);
        m_cameraPoint.w = 1.0f;
        m_orbitTime += d;
        // Within 0.06 units of the goal the orbit takes over in this same call and writes the
        // pose. It goes on from the same orbit time, so the angle does not jump.
        if (Length(Sub(q, m_cameraPoint)) < 0.06f) {
            m_phase = kOrbit;
        } else {
            ZeVector p = m_cameraPoint;
            // Only the shown point is held at or above the starting height; m_cameraPoint keeps
            // following the goal, which begins 20 units low.
            p.y = std::max(p.y, m_startPoint.y);
            m_position = Lift(p, m_heightOffset);
            m_target = Lift(CharacterGetJointPosition(7), m_heightOffset);
        }
    }
    if (m_phase == kOrbit) Orbit(d);
    if ((m_phase == kApproach || m_phase == kOrbit) && CharacterIsSpringLanding() != 0) {
        m_descentStart = 4.0f - m_orbitTime < 0.5f ? m_orbitTime - 4.0f : m_orbitTime;
        // From here this velocity serves the damping of the look vector, so the speed left over
        // from the approach must not leak into it.
        m_positionVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
        m_descentPull = 0.0f;
        m_descentPullVelocity = 0.0f;
        m_phase = kDescent;
    }
    if (m_phase != kDescent) return;

    const float span = 4.0f - m_descentStart;
    // Share of the descent that is done: entered at orbit time 2, the span is 2, and orbit time 3
    // gives 0.5.
    const float b = span == 0.0f ? 0.0f : std::clamp((m_orbitTime - m_descentStart) / span, 0.0f, 1.0f);
    const ZeMatrix j = CharacterGetJointMatrix();
    const ZeVector l = Lift(SpringOrbit(m_orbitTime), m_descentLift->Evaluate(b));
    const ZeVector aim = Point(Add(CharacterGetJointPosition(7), Scale(Row(j, 2), m_descentPull * b)));
    ZeVector look;
    // Damps the vector from eye to target, not the target point; the height offset is in both ends
    // and cancels out.
    SmoothDampVec(&look, Sub(m_target, m_position), Sub(aim, l), &m_positionVelocity, 0.01f);
    m_position = Lift(l, m_heightOffset);
    m_target = Lift(Add(l, look), m_heightOffset);
    m_orbitTime += d * m_orbitRate->Evaluate(std::clamp(m_orbitTime / 4.0f, 0.0f, 1.0f)) * m_descentRate->Evaluate(b);
    // The descent stops at the full circle instead of wrapping. The last rate key is above zero,
    // so while time runs each later frame passes 4 again and the pull, which moves the aim ahead
    // of joint 7, keeps easing toward 1.
    if (m_orbitTime > 4.0f) {
        m_orbitTime = 4.0f;
        m_descentPull = SmoothDamp(m_descentPull, 1.0f, &m_descentPullVelocity, 3.0f);
    }
}

// ---- boss spring camera ---------------------------------------------------------------------

CCameraTypeBossSpring::CCameraTypeBossSpring() : m_orbitRate(MakeOrbitRate()) {
    m_smoothed = 0;
    EventDispatch::AddListener("BossSpringGestureSuccess", this, &CCameraTypeBossSpring::OnGestureSuccess, 0);
    EventDispatch::AddListener("BossSpringGestureFailure", this, &CCameraTypeBossSpring::OnGestureFailure, 0);
}

// The listeners were registered with this object's address, so both have to go before the object
// does.
CCameraTypeBossSpring::~CCameraTypeBossSpring() {
    EventDispatch::RemoveListener("BossSpringGestureSuccess", this);
    EventDispatch::RemoveListener("BossSpringGestureFailure", this);
}

void CCameraTypeBossSpring::Start() {
    m_positionVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_targetVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_approachTime = 0.0f;
    m_resultOrbitTime = 0.0f;
    m_failure = 0;
    m_fov = kSpringFov;
    CaptureCamera();
    m_phase = kCircling;
    m_lastRunnerPosition = CharacterGetPosition();
    m_targetLift = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
}

void CCameraTypeBossSpring::CaptureCamera() {
    CameraGetPosition(&m_cameraPoint);
    m_cameraPoint.w = 1.0f;
    CameraGetPosition(&m_position);
    CameraGetTarget(&m_target);
    CameraGetUpVector(&m_up);
}

void CCameraTypeBossSpring::ApproachStep(float angle, bool raise) {
    const float d = Seconds();
    const ZeVector q = BossOrbit(3.5f, angle, m_approachTime);
    SmoothDampVec(&m_cameraPoint, m_cameraPoint, q, &m_positionVelocity, 0.1f);
    m_cameraPoint.w = 1.0f;
    // The angle stops growing after about 0.8 seconds: at -35 degrees per second the goal stays
    // roughly 28 degrees round from straight behind.
    if (m_approachTime < 0.8f) m_approachTime += d;
    const ZeVector c7 = CharacterGetJointPosition(7);
    ZeVector p = m_cameraPoint;
    if (raise) p.y = std::max(p.y, c7.y);
    m_position = p;
    m_target = Point(Add(c7, Scale(Row(CharacterGetJointMatrix(), 2), 1.5f)));
}

void CCameraTypeBossSpring::TrackStep(float remaining) {
    const ZeVector runner = CharacterGetPosition();
    ZeVector m = Sub(runner, m_lastRunnerPosition);
    const float len = Length(m);
    // Moves up to 0.3 units are followed in full, and a tenth of anything beyond: a move of 1.3
    // becomes 0.4. This also limits the first call, which measures the move since Start.
    if (len > 0.3f) m = Scale(m, (0.3f + (len - 0.3f) * 0.1f) / len);
    m_cameraPoint = Point(Add(m_cameraPoint, m));
    m_position = m_cameraPoint;
    m_lastRunnerPosition = runner;
    const ZeVector c7 = CharacterGetJointPosition(7);
    // The less time remains, the lower the target: 0.2 left puts it 2 units up.
    m_target = Lift(Add(c7, Scale(Row(CharacterGetJointMatrix(), 2), 1.5f)), remaining * 10.0f);
}

void CCameraTypeBossSpring::Result(float d) {
    const ZeVector o = BossOrbit(1.5f, 90.0f, m_resultOrbitTime);
    const ZeVector aim = Point(CharacterGetJointPosition(7));
    // Success takes the orbit pose at once; failure eases toward it for 0.2 seconds and then
    // clears the flag, so later frames take the direct path.
    if (m_failure == 0) {
        m_position = o;
        m_target = aim;
    } else {
        SmoothDampVec(&m_position, m_position, o, &m_positionVelocity, 0.1f);
        m_position.w = 1.0f;
        if (!(0.2f > m_resultOrbitTime)) m_failure = 0;
        const ZeMatrix look = LookRotation(m_position, m_target, m_up);
        // Starts from a point one unit ahead of the eye, so only the old viewing direction counts,
        // not the old target distance.
        SmoothDampVec(&m_target, Add(m_position, Row(look, 2)), aim, &m_targetVelocity, 0.1f);
        m_target.w = 1.0f;
    }
    m_resultOrbitTime += d * m_orbitRate->Evaluate(std::clamp(m_resultOrbitTime / 4.0f, 0.0f, 1.0f));
    if (m_resultOrbitTime > 4.0f) m_resultOrbitTime -= 4.0f;
}

void CCameraTypeBossSpring::Update() {
    const float d = Seconds();
    switch (m_phase) {
    case kCircling: {
        BossBattleSystem* battle = GetBossBattleSystem();
        if (battle != nullptr && BossPhaseHasAttackEntry(battle->GetCurrentPhase())) {
            m_phase = kGestureWindow;
            return;
        }
        const bool modeFlag = battle != nullptr && battle->m_modeFlag != 0;
        // Either condition picks -35, since || binds tighter than ?:. Over 0.8 seconds that is 28
        // degrees against 8.
        ApproachStep(BackupMgr_GetGameMode() != 0 || modeFlag ? -35.0f : -10.0f, true);
        return;
    }
    case kGestureWindow: {
        float remaining = 0.0f;
        int kind = 0;
        if (!BossGestureWindow(&remaining, &kind)) return;
        // Outside the time range for its kind the camera holds still. Update never leaves this
        // phase by itself; a gesture event or a new Start does.
        if (kind == 0 && remaining <= 0.1f) ApproachStep(-35.0f, true);
        else if (kind == 1 && remaining <= 0.1f) ApproachStep(0.0f, false);
        else if (kind == 2 && remaining >= 0.00001f && remaining <= ScriptGetBossHitMissTimes(3)) TrackStep(remaining);
        return;
    }
    case kResult:
        Result(d);
        return;
    default:
        return;
    }
}

// Start clears the failure flag and sets the circling phase, so phase and flag have to be set
// after it. The captured pose matters for a failure, which eases away from it.
void CCameraTypeBossSpring::EnterResult(bool failure) {
    Start();
    CameraGetPosition(&m_position);
    CameraGetTarget(&m_target);
    m_positionVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_targetVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_resultOrbitTime = 0.0f;
    m_phase = kResult;
    if (failure) m_failure = 1;
}

void CCameraTypeBossSpring::OnGestureSuccess(void*) { EnterResult(false); }
void CCameraTypeBossSpring::OnGestureFailure(void*) { EnterResult(true); }
