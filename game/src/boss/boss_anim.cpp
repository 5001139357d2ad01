/*
 * Plays the boss's motions by animation id and times the shot choreography against a clock kept in
 * game-speed seconds. Shot times enter a queue through ScheduleShot, and the front of that queue
 * is the next shot due. SequenceStep is a state machine with idle (0), wait (1), lead-in (3), due
 * (4), choose (5), repeated fire (6) and recover (7), while -1 is off. Each call runs a single
 * state, both from Update and directly from ScheduleShot. Start has to come before motions are
 * played, since it fills the motion table and builds the clips, and SetEnabled(true) before shots
 * are served.
 */
#include "boss/boss_anim.h"

#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_demo.h"
#include "boss/boss_missile_chase.h"
#include "boss/boss_move.h"
#include "boss/boss_object.h"
#include "boss/camera_animation.h"
#include "scene/entity_obj.h"
#include "track/keyframe_curve.h"

#include "zerith/ze_scalar.h"

#include <algorithm>

namespace {

constexpr uint16_t kPauseLevel = 3;
// No divisor of the shot timing is shorter than one frame.
constexpr float kMinGap = 1.0f / 60.0f;
// Recover plus lead-in may be sped up to exactly this factor; above it the sequence repeats the
// fire motion instead.
constexpr float kStretchLimit = 2.0f;
constexpr ZeAngle kHalfTurn = 32767;
// The phase kind of the missile attack.
constexpr int32_t kMissilePhaseKind = 4;

// Boss-bank motion index of each animation id.
constexpr int32_t kMotionTable[kBossAnimCount] = {31, 8,  9,  13, 16, 18, 19, 14, 17, 17, 15, 35, 39, 32,
                                                  21, 27, 29, 36, 37, 38, 33, 10, 12, 11, 25, 26, 23, 24};

// Second-body motion of the hit ids 14 to 16.
int32_t SecondMotion(int id) {
    switch (id) {
        case kBossAnimHit1: return 22;
        case kBossAnimHit2: return 28;
        case kBossAnimHit3: return 30;
        default: return -1;
    }
}

// The ids whose camera-B clip follows body node 3.
constexpr int kAnchoredIds[] = {17, 18, 19, 14, 15, 16};

// Looked up at each use rather than kept as a member, so callers handle null at that moment.
Drovik* BossObject() {
    Boss* boss = GetBoss();
    return boss ? boss->GetDrovik() : nullptr;
}

struct Key {
    float time, value, inSlope, outSlope;
    int32_t mode;
};

Key Flat(float time, float value) { return Key{time, value, 0.0f, 0.0f, 0}; }

KeyframeCurve* MakeCurve(std::initializer_list<Key> keys) {
    auto* curve = new KeyframeCurve();
    for (const Key& k : keys) {
        // CurveKey takes the slopes and mode before time and value, unlike Key, so the fields are
        // reordered here.
        curve->InsertKey(new CurveKey(k.inSlope, k.outSlope, k.mode, k.time, k.value));
    }
    return curve;
}

// The name is more than a label: IsClipAPlaying and IsClipBPlaying ask the camera by clip name, so
// clips on the same camera need different names.
CameraClip* MakeClip(const char* name, std::initializer_list<Key> weight, std::initializer_list<Key> fov) {
    auto* clip = new CameraClip(name);
    clip->AddCurve("m_weight", MakeCurve(weight));
    clip->AddCurve("m_fov", MakeCurve(fov));
    return clip;
}

}  // namespace

int BossAnimMotionIndex(int id) { return id >= 0 && id < kBossAnimCount ? kMotionTable[id] : -1; }

BossAnimationController::BossAnimationController(RvTask* parent)
    : RvTask(parent),
      m_enabled(0),
      m_longLeadIn(21),
      m_shortLeadIn(2),
      m_fire(5),
      m_recover(8),
      m_visual(nullptr),
      m_audio(nullptr),
      m_chase(nullptr),
      m_move(nullptr),
      m_stretchLimit(kStretchLimit),
      m_cameraA(nullptr),
      m_cameraB(nullptr),
      m_clipsA{},
      m_clipsB{},
      m_clock(0.0f),
      m_multiShot(0),
      m_currentId(kBossAnimNone),
      m_clearRequest(0),
      m_state(-1),
      m_leadInId(0),
      m_leadInDuration(0.0f),
      m_recoverPlusLeadIn(0.0f),
      m_stretchRatio(1.0f),
      m_shortLeadInDuration(0.0f),
      m_longLeadInDuration(0.0f),
      m_fireDuration(0.0f),
      m_recoverDuration(0.0f),
      m_freezeFrame(-1) {
    // Start overwrites these with the real motion indices.
    std::fill(std::begin(m_motions), std::end(m_motions), -1);
    ZeMatrixIdentity(&m_anchorB);
    Drovik* object = BossObject();
    // Without an object both cameras stay null and the anchor stays identity; the methods that use
    // a camera test for that.
    if (!object) {
        return;
    }
    SceneNode* carrier = object->GetCarrierNode();
    const ZeVector posA{-2.237838f, 0.2395739f, 3.26582f, 1.0f};
    const ZeVector3i rotA{62213, -38101, 530};
    m_cameraA = new CameraAnimation(carrier, posA, rotA);
    const ZeVector posB{0.0f, 0.0f, 5.0f, 1.0f};
    const ZeVector3i rotB{0, kHalfTurn, 0};
    m_cameraB = new CameraAnimation(carrier, posB, rotB);
    ZeMatrix anchor;
    object->GetCameraAnchorMatrix(&anchor);
    ZeMatrixRotateY(&m_anchorB, &anchor, kHalfTurn);
}

BossAnimationController::~BossAnimationController() {
    m_state = -1;
    // The cameras go before the clips, because they keep pointers to clips they have played. They
    // are given up through Release, not delete.
    for (CameraAnimation* camera : {m_cameraA, m_cameraB}) {
        if (camera) {
            camera->DetachFromScene();
            camera->Release();
        }
    }
    for (int i = 0; i < kBossAnimCount; ++i) {
        // Most slots have no clip and are null, for which delete does nothing.
        delete m_clipsA[i];
        delete m_clipsB[i];
    }
}

void BossAnimationController::Start() {
    Boss* boss = GetBoss();
    if (boss) {
        m_visual = boss->GetVisualController();
        m_audio = boss->GetAudioController();
        m_chase = boss->GetMissileChase();
        m_move = boss->GetMovementController();
    }
    BuildClips();
    std::copy(std::begin(kMotionTable), std::end(kMotionTable), std::begin(m_motions));
}

void BossAnimationController::BuildClips() {
    // The cameras keep pointers to the clips they played: clips are built once.
    if (m_clipsA[kBossAnimIntro]) {
        return;
    }
    CameraClip* intro = MakeClip("Boss_Drovik_IntroCam",
                                 {Flat(0.0f, 0.0f), Flat(1.6666666f, 0.0f), Flat(2.3333333f, 1.0f), Flat(3.6166666f, 1.0f),
                                  Flat(5.0f, 0.0f), Flat(6.0f, 0.0f)},
                                 {Key{0.0f, 60.0f, 2.5f, 2.5f, 10}, Flat(2.0f, 65.0f), Flat(3.0f, 65.0f), Flat(6.0f, 60.0f)});
    intro->AddEvent(new CameraClipEvent(2.0f, 1.0f, 1));
    m_clipsA[kBossAnimIntro] = intro;

    // The last weight key at time 100 holds the weight at 1 long after its rise ends at 0.25. The
    // field-of-view slope is the straight line between its keys: (75 - 85) / 0.16666667 = -60.
    m_clipsB[kBossAnimHit1] = MakeClip("Boss_AttackCamHit1", {Flat(0.0f, 0.0f), Flat(0.25f, 1.0f), Flat(100.0f, 1.0f)},
                                       {Key{0.0f, 85.0f, -60.0f, -60.0f, 10}, Key{0.16666667f, 75.0f, -60.0f, -60.0f, 10}});
    m_clipsB[kBossAnimHit2] = MakeClip("Boss_AttackCamHit2", {Key{0.0f, 1.0f, 0.0f, 0.0f, 10}, Flat(100.0f, 1.0f)},
                                       {Key{0.0f, 75.0f, 0.0f, 0.0f, 10}, Key{10.0f, 75.0f, 0.0f, 0.0f, 10}});
    CameraClip* hit3 = MakeClip(
        "Boss_Drovik_AttackCamHit3",
        {Key{0.0f, 1.0f, 0.0f, 0.0f, 10}, Flat(2.8333335f, 1.0f), Flat(3.6666667f, 0.0f), Flat(4.0f, 0.0f)},
        {Key{0.0f, 85.0f, 0.0f, 0.0f, 10}, Flat(0.45f, 85.0f), Key{1.7f, 70.0f, 1.6530595f, 1.6530595f, 10},
         Flat(3.3333337f, 75.0f)});
    // The demo state is read while the clip is built, and clips are built once, so a later change
    // of it does not reach this event.
    hit3->AddEvent(new CameraClipEvent(1.7f, BossDemo_IsActive() ? 0.0f : 1.0f, 2));
    m_clipsB[kBossAnimHit3] = hit3;

    CameraClip* victory1 =
        MakeClip("Boss_Drovik_VictoryCam", {Flat(0.0f, 1.0f), Flat(0.8166667f, 1.0f), Flat(3.3333333f, 1.0f), Flat(3.9999998f, 0.0f)},
                 {Flat(0.0f, 85.0f), Flat(0.5f, 75.0f), Flat(2.3333335f, 85.0f)});
    victory1->AddEvent(new CameraClipEvent(1.6666666f, 1.0f, 2));
    m_clipsB[kBossAnimVictory1] = victory1;
    CameraClip* victory2 = MakeClip(
        "Boss_VictoryCam 2", {Flat(0.0f, 1.0f), Flat(0.5f, 1.0f), Flat(1.5f, 1.0f), Flat(2.3f, 1.0f), Flat(2.3333333f, 0.0f)},
        {Flat(0.0f, 85.0f), Flat(0.5f, 75.0f), Flat(2.3333335f, 85.0f)});
    victory2->AddEvent(new CameraClipEvent(1.6666666f, 1.0f, 2));
    m_clipsB[kBossAnimVictory2] = victory2;
    CameraClip* victory3 = MakeClip(
        "Boss_VictoryCam 3", {Flat(0.0f, 1.0f), Flat(0.5f, 1.0f), Flat(1.5f, 1.0f), Flat(2.3f, 1.0f), Flat(2.3333333f, 0.0f)},
        {Flat(0.0f, 95.0f), Flat(0.5f, 85.0f), Flat(2.3333335f, 95.0f)});
    victory3->AddEvent(new CameraClipEvent(1.5666667f, 1.0f, 2));
    m_clipsB[kBossAnimVictory3] = victory3;
}

// The queue is left alone and the clock runs on while off. Shots still queued are served after
// switching on again, and those already overdue start at once.
void BossAnimationController::SetEnabled(bool enabled) {
    m_enabled = enabled ? 1 : 0;
    m_state = enabled ? 0 : -1;
}

void BossAnimationController::PlayAnim(int id, float speed) {
    if (id < 0 || id >= kBossAnimCount) {
        return;
    }
    Drovik* object = BossObject();
    if (object) {
        object->PlayBodyMotion(m_motions[id]);
        object->SetBodyMotionSpeed(speed);
    }
    // Set even when there is no object; IsAnimPlaying then still answers false because it needs
    // the object too.
    m_currentId = id;
    m_freezeFrame = -1;
    const int32_t second = SecondMotion(id);
    if (object && second >= 0) {
        object->PlaySecondMotion(second);
        object->SetSecondMotionSpeed(speed);
    }
}

void BossAnimationController::PlayAnimWithClips(int id, float speed, int freezeFrame) {
    if (id < 0 || id >= kBossAnimCount) {
        return;
    }
    PlayAnim(id, speed);
    if (m_cameraA && m_clipsA[id]) {
        m_cameraA->PlayClip(m_clipsA[id]);
    }
    if (m_cameraB && m_clipsB[id]) {
        m_cameraB->PlayClip(m_clipsB[id]);
    }
    // Comes last because PlayAnim resets the freeze frame to -1.
    m_freezeFrame = freezeFrame;
}

// Starting another id makes this false for the old one at once, whether or not its motion had
// finished.
bool BossAnimationController::IsAnimPlaying(int id) const {
    if (m_currentId != id) {
        return false;
    }
    const Drovik* object = BossObject();
    return object && !object->IsBodyMotionEnd();
}

bool BossAnimationController::IsClipAPlaying(int id) const {
    const CameraClip* clip = GetClipA(id);
    return clip && m_cameraA && m_cameraA->IsPlaying(clip->GetName());
}

bool BossAnimationController::IsClipBPlaying(int id) const {
    const CameraClip* clip = GetClipB(id);
    return clip && m_cameraB && m_cameraB->IsPlaying(clip->GetName());
}

CameraClip* BossAnimationController::GetClipA(int id) const {
    return id >= 0 && id < kBossAnimCount ? m_clipsA[id] : nullptr;
}

CameraClip* BossAnimationController::GetClipB(int id) const {
    return id >= 0 && id < kBossAnimCount ? m_clipsB[id] : nullptr;
}

// Length at speed 1 with 60 motion frames to the second: an end frame of 90 gives 1.5. Playing at
// speed s takes this value divided by s.
float BossAnimationController::GetAnimDuration(int id) const {
    if (id < 0 || id >= kBossAnimCount) {
        return 0.0f;
    }
    const Drovik* object = BossObject();
    return object ? object->GetMotionEndFrame(m_motions[id]) / 60.0f : 0.0f;
}

// The step taken here lets a waiting sequence (state 0) choose its motion set and pass the launch
// side to the missile chase before this call returns.
void BossAnimationController::ScheduleShot(float delay, int multi) {
    // Times are appended without sorting and only the front is examined, so shots have to be
    // scheduled in ascending due time.
    m_queue.push_back(m_clock + delay);
    // One flag serves the whole queue: the latest call decides, and ChooseSet reads it when a
    // sequence leaves state 0.
    m_multiShot = multi;
    SequenceStep();
}

void BossAnimationController::StopCameraB() {
    if (m_clock != 0.0f && m_cameraB) {
        m_cameraB->StopAll();
    }
}

void BossAnimationController::ShowSecondBody(bool on) {
    if (Drovik* object = BossObject()) {
        object->SetModelEnableDraw(on ? 1 : 0);
        object->SetSecondEnableDraw(on ? 0 : 1);
    }
}

void BossAnimationController::Update() {
    if (!PauseMgr_IsLevelBelow(kPauseLevel)) {
        return;
    }
    // Clearing waits for this point, so a shot scheduled between ClearSchedule and the next
    // unpaused update is dropped with the rest.
    if (m_clearRequest) {
        m_clearRequest = 0;
        m_queue.clear();
    }
    m_clock += GetFrameDeltaGS() / 60.0f;

    Drovik* object = BossObject();
    bool anchored = false;
    for (int id : kAnchoredIds) {
        anchored = anchored || IsAnimPlaying(id);
    }
    if (anchored && object && object->GetBody()) {
        ZeMatrix node;
        object->GetBody()->GetNodeMatrix(&node, kDrovikAnchorNode);
        // The result is a member, so after the motion ends camera B keeps the last anchor instead
        // of jumping back.
        ZeMatrixRotateY(&m_anchorB, &node, kHalfTurn);
    }
    if (m_cameraB) {
        m_cameraB->SetAnchorMatrix(m_anchorB);
    }

    SequenceStep();

    // Strictly greater: with freeze frame 4 the motion stops at the first position past 4. The
    // test follows SequenceStep because a motion started there has already reset the freeze frame.
    if (m_freezeFrame >= 0 && m_currentId != kBossAnimIdle && object &&
        static_cast<float>(m_freezeFrame) < object->GetBodyMotionFrame()) {
        object->SetBodyMotionSpeed(0.0f);
    }
}

float BossAnimationController::TimeUntil(float due) const { return std::max(due - m_clock, kMinGap); }

// In the missile phase lane 0 gives the left set, lane 2 the right set, and lane 1 either the
// centre set for a multi shot or a random side. Another lane, or no movement controller, keeps the
// previous set, durations and launch side. Outside that phase a fourth set is used and the launch
// side stays untouched.
void BossAnimationController::ChooseSet() {
    BossBattleSystem* system = GetBossBattleSystem();
    const BossBattlePhase* phase = system ? system->GetCurrentPhase() : nullptr;
    bool chosen = true;
    bool centre = false;
    int32_t side = -1;
    if (phase && phase->kind == kMissilePhaseKind) {
        const int32_t lane = m_move ? m_move->GetTarget().lane : -1;
        bool left = false;
        if (lane == 0) {
            left = true;
        } else if (lane == 2) {
            left = false;
        } else if (lane == 1) {
            const float r = ZeRandFloat(1.0f);
            if (m_multiShot) {
                centre = true;
            } else {
                left = !(r >= 0.5f);
            }
        } else {
            chosen = false;
        }
        if (chosen && centre) {
            m_longLeadIn = m_shortLeadIn = m_fire = m_recover = 8;
            side = 1;
        } else if (chosen && left) {
            m_longLeadIn = 21, m_shortLeadIn = 2, m_fire = 5, m_recover = 8;
            side = 0;
        } else if (chosen) {
            m_longLeadIn = 22, m_shortLeadIn = 3, m_fire = 6, m_recover = 9;
            side = 1;
        }
    } else {
        m_longLeadIn = 23, m_shortLeadIn = 4, m_fire = 7, m_recover = 10;
    }
    if (chosen) {
        if (centre) {
            // Ids 8 and 9 share bank motion 17, so this duration also holds for the id 8 chosen
            // above.
            const float d = GetAnimDuration(9);
            m_shortLeadInDuration = m_longLeadInDuration = m_fireDuration = m_recoverDuration = d;
        } else {
            m_shortLeadInDuration = GetAnimDuration(m_shortLeadIn);
            m_longLeadInDuration = GetAnimDuration(m_longLeadIn);
            m_fireDuration = GetAnimDuration(m_fire);
            m_recoverDuration = GetAnimDuration(m_recover);
        }
    }
    if (side >= 0 && m_chase) {
        m_chase->SetLaunchSide(side);
    }
}

// Needs a non-empty queue. The lead-in is sped up to end at the due time but never slowed: a 0.5 s
// lead-in with 0.25 s left plays at speed 2, with 1 s left at speed 1.
void BossAnimationController::StartLeadIn() {
    const float due = m_queue.front();
    const float speed = std::max(1.0f, m_leadInDuration / TimeUntil(due));
    PlayAnim(m_leadInId, speed);
    // A shot already due skips the wait of state 3.
    m_state = due <= m_clock ? 4 : 3;
}

void BossAnimationController::PopShot() {
    m_queue.erase(m_queue.begin());
    // The factor by which recover plus short lead-in must be squeezed to meet the next shot. With
    // 0.8 s of motion, a shot 0.4 s away gives 2 and one 1.6 s away gives 0.5. With no next shot
    // the recover plays at normal speed.
    m_stretchRatio = m_queue.empty() ? 1.0f : m_recoverPlusLeadIn / TimeUntil(m_queue.front());
    m_state = 5;
}

void BossAnimationController::SequenceStep() {
    switch (m_state) {
        case 0: {
            if (m_queue.empty()) {
                const Drovik* object = BossObject();
                // Idle is restarted whenever a motion has run out, which is what keeps it looping.
                if (!object || object->IsBodyMotionEnd()) {
                    PlayIdle();
                }
                return;
            }
            ChooseSet();
            const float due = m_queue.front();
            m_leadInId = m_shortLeadIn;
            m_leadInDuration = m_shortLeadInDuration;
            // The long lead-in is taken only if it still fits at normal speed. At clock 10 with
            // 0.8 s long and 0.3 s short, a shot due at 11 gets the long one, a shot due at 10.5
            // the short one.
            if (due - m_longLeadInDuration > m_clock) {
                m_leadInId = m_longLeadIn;
                m_leadInDuration = m_longLeadInDuration;
            }
            // Uses the short lead-in whatever was chosen now, since that is the quickest way from
            // one shot to the next.
            m_recoverPlusLeadIn = m_recoverDuration + m_shortLeadInDuration;
            PlayIdle();
            if (due - m_leadInDuration > m_clock) {
                m_state = 1;
            } else {
                StartLeadIn();
            }
            return;
        }
        case 1:
            if (m_queue.empty()) {
                m_state = 0;
            } else if (m_queue.front() - m_leadInDuration <= m_clock) {
                StartLeadIn();
            }
            return;
        case 3:
            if (m_queue.empty()) {
                m_state = 0;
            } else if (m_queue.front() <= m_clock) {
                m_state = 4;
            }
            return;
        case 4:
            if (m_queue.empty()) {
                m_state = 0;
            } else {
                PopShot();
            }
            return;
        case 5:
            // Too little time for recover and lead-in, so the boss fires again straight from the
            // fire motion. A ratio of exactly 2 still recovers.
            if (!m_queue.empty() && m_stretchRatio > m_stretchLimit) {
                PlayAnim(m_fire, std::max(1.0f, m_fireDuration / TimeUntil(m_queue.front())));
                // False straight after the call when there is no object or the motion is already
                // over; moving on at once keeps the sequence from stalling.
                if (IsAnimPlaying(m_fire)) {
                    m_state = 6;
                } else {
                    PopShot();
                }
            } else {
                // Unlike the lead-in, the recover may run below speed 1, which fills a long gap
                // before the next shot.
                PlayAnim(m_recover, m_stretchRatio);
                m_state = IsAnimPlaying(m_recover) ? 7 : 0;
            }
            return;
        case 6:
            if (!IsAnimPlaying(m_fire)) {
                if (m_queue.empty()) {
                    m_state = 0;
                } else {
                    PopShot();
                }
            }
            return;
        case 7:
            if (!IsAnimPlaying(m_recover)) {
                m_state = 0;
            }
            return;
        default:
            return;
    }
}
