/*
 * Plays keyframed camera clips and steps the timed events attached to them. Play samples the
 * active clip at its start time plus the elapsed time, and that sampling marks the events just
 * passed as due; a second loop then fires them. A weight away from zero hands this object to the
 * camera manager, and the matrix, target and up getters describe the frame. Starting a clip stops
 * the others first. Outro events write the global GameSpeed, which also drives the clip's own
 * clock, so a freeze holds the clip in place.
 */
#include "boss/camera_animation.h"

#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "oxmere/ox_debug.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "track/keyframe_curve.h"

#include <cmath>

#include <new>

namespace {

// Weights this close to 0 take the animation away from the camera manager.
constexpr float kZeroWeight = 1.2920928e-7f;

void RaiseNamed(const char* name) {
    EventDispatch::GenerateEventNoArg(name);
    OxPrint("EventDispatch::GenerateEvent--%s\r\n", name);
}

// Reads the first key by index, as LastKeyTime reads the last, so the pair bounds the curve only
// if its keys are in time order.
float FirstKeyTime(const KeyframeCurve& curve) {
    return curve.GetKeyCount() > 0 ? curve.GetKey(0)->time : 0.0f;
}

// A curve without keys answers 0, which still lifts a clip's end time from -1 to 0.
float LastKeyTime(const KeyframeCurve& curve) {
    return curve.GetKeyCount() > 0 ? curve.GetKey(curve.GetKeyCount() - 1)->time : 0.0f;
}

} // namespace

// ---- CameraClipEvent ----

CameraClipEvent::CameraClipEvent(float time, int32_t kind) {
    Clear();
    m_time = time;
    m_kind = kind;
}

CameraClipEvent::CameraClipEvent(float time, int32_t kind, int32_t parameter) {
    Clear();
    m_time = time;
    m_kind = kind;
    m_parameter = parameter;
}

// The type of the second argument selects the overload: (2.0f, 3.0f, 1) is an intro lasting 3
// seconds, while (2.0f, 3, 1) is kind 3 with parameter 1.
CameraClipEvent::CameraClipEvent(float time, float duration, int32_t kind) {
    Clear();
    m_time = time;
    m_duration = duration;
    m_kind = kind;
}

CameraClipEvent::CameraClipEvent(float time, int32_t kind, const char* name) {
    Clear();
    m_time = time;
    m_kind = kind;
    // A std::string must not be built from a null pointer, so null becomes an empty name.
    m_name = name != nullptr ? name : "";
}

// Neither kind nor state is checked, so deleting even a waiting event writes the global speed.
CameraClipEvent::~CameraClipEvent() { GameSpeed = 1.0f; }

// Time and kind are left alone; the constructors set them after this call.
void CameraClipEvent::Clear() {
    m_parameter = 0;
    m_duration = 0.0f;
    m_name.clear();
    m_state = STATE_WAITING;
    m_sequenceState = 0;
    m_timer = 0.0f;
    m_spare = 0.0f;
}

void CameraClipEvent::Fire() {
    if (m_state != STATE_DUE) {
        return;
    }
    switch (m_kind) {
    case KIND_EVENT:
        RaiseNamed(m_name.c_str());
        m_state = STATE_DONE;
        break;
    case KIND_INTRO:
        // The event stays due, so Fire comes back here on each later frame. The sequence state,
        // not m_state, ends the run.
        RunSequence("OnBossBattleIntroStart", "OnBossBattleIntroEnd", false);
        break;
    case KIND_OUTRO:
        RunSequence("OnBossBattleOutroStart", "OnBossBattleOutroEnd", true);
        break;
    default:
        m_state = STATE_DONE;
        break;
    }
}

// Advances one state per call. With a duration of 0.04 and a frame delta of 1 (1/60 second), call
// 1 raises the start event, calls 2 to 4 bring the timer to 0.05, call 5 leaves the wait, call 6
// raises the end event and call 7 restores the speed.
void CameraClipEvent::RunSequence(const char* startEvent, const char* endEvent, bool freeze) {
    switch (m_sequenceState) {
    case 0:
        RaiseNamed(startEvent);
        if (freeze) {
            GameSpeed = 0.0f;
        }
        // Without a duration the wait is skipped, but the end event still comes one call later,
        // not in this one.
        m_sequenceState = m_duration > m_timer ? 1 : 2;
        break;
    case 1:
        // Real time: the freeze stops the game-speed clock.
        if (m_duration > m_timer) {
            m_timer += GetFrameDelta() / 60.0f;
        } else {
            m_sequenceState = 2;
        }
        break;
    case 2:
        RaiseNamed(endEvent);
        m_sequenceState = 3;
        break;
    case 3:
        GameSpeed = 1.0f;
        m_sequenceState = 4;
        break;
    // State 4 is the resting state: later calls do nothing.
    default:
        break;
    }
}

// ---- CameraClip ----

CameraClip::CameraClip() = default;

CameraClip::~CameraClip() {
    m_events.clear();
    m_curves.clear();
}

void CameraClip::AddCurve(const std::string& name, KeyframeCurve* curve) {
    if (curve == nullptr) {
        return;
    }
    std::unique_ptr<KeyframeCurve> owned(curve);
    // The start time follows the curve added last, while the end time only grows. Adding keys over
    // 0 to 4 and then 0 to 3 leaves start 0 and end 4.
    m_startTime = FirstKeyTime(*curve);
    m_currentTime = m_startTime;
    const float last = LastKeyTime(*curve);
    if (last > m_endTime) {
        m_endTime = last;
    }
    // A taken name keeps its curve; the refused one goes with `owned`.
    m_curves.emplace(name, std::move(owned));
}

void CameraClip::AddEvent(CameraClipEvent* event) {
    if (event != nullptr) {
        // The clip now deletes the event, so the same pointer must not be added twice or to
        // another clip.
        m_events.emplace_back(event);
    }
}

void CameraClip::MarkEventsDue(float t) {
    for (const auto& event : m_events) {
        // The window excludes its lower end and includes its upper one, so successive samples
        // neither skip nor repeat an event. Going from 1.0 to 1.5 takes an event at 1.5 but not
        // one at 1.0.
        if (event->GetState() == CameraClipEvent::STATE_WAITING && event->GetTime() > m_currentTime &&
            event->GetTime() <= t) {
            event->MarkDue();
        }
    }
}

float CameraClip::EvaluateCurve(const std::string& name, float t) {
    // Must come before the current time moves, or the window would be empty. It happens even when
    // the clip has no curve of this name.
    MarkEventsDue(t);
    m_currentTime = t;
    const KeyframeCurve* curve = GetCurve(name);
    return curve != nullptr ? curve->Evaluate(t) : 0.0f;
}

void CameraClip::FireDueEvents() {
    // Events due in the same frame fire in the order they were added, not by their times.
    for (const auto& event : m_events) {
        event->Fire();
    }
}

KeyframeCurve* CameraClip::GetCurve(const std::string& name) const {
    auto it = m_curves.find(name);
    return it != m_curves.end() ? it->second.get() : nullptr;
}

// ---- CameraAnimation ----

CameraAnimation::CameraAnimation(SceneNode* parent, const ZeVector& position, const ZeVector3i& rotation)
    : SceneObj(nullptr) {
    // Set first because the matrix getters fall back on it whenever a node is absent.
    ZeMatrixIdentity(&m_identity);
    m_cameraEntity = new (std::nothrow) EntityObj(DataMgr_CreateBankObject(0, 0), true, nullptr);
    if (m_cameraEntity != nullptr) {
        m_cameraEntity->SetVisible(false);
    }
    m_anchorNode = new (std::nothrow) SceneNode();
    if (m_anchorNode == nullptr) {
        return;
    }
    m_anchorNode->InitWithPosRot(parent, &position, &rotation);
    if (parent != nullptr) {
        // The parent keeps the anchor, the anchor keeps this object.
        m_anchorNode->AttachObject(this);
        m_anchorNode->Release();
    } else {
        // No parent holds the anchor, so the reference from its creation is kept and the
        // destructor must release it.
        m_ownsAnchorRoot = true;
    }
    m_cameraNode = new (std::nothrow) SceneNode();
    if (m_cameraNode != nullptr) {
        m_cameraNode->InitWithMatrix(m_anchorNode, nullptr);
        if (m_cameraEntity != nullptr) {
            m_cameraNode->AttachObject(m_cameraEntity);
        }
        // The anchor keeps the camera node from here on; m_cameraNode is a plain pointer that
        // holds no reference.
        m_cameraNode->Release();
    }
}

// No anchor is built, so SetAnchorMatrix and SetAnchorPosition do nothing on such an object.
CameraAnimation::CameraAnimation(SceneNode* cameraNode) : SceneObj(nullptr), m_cameraNode(cameraNode) {
    ZeMatrixIdentity(&m_identity);
}

CameraAnimation::~CameraAnimation() {
    m_entries.clear();
    // The manager may hold a pointer to this object, so it is cleared before the nodes are let go.
    CameraSetAnimation(nullptr);
    if (m_cameraEntity != nullptr) {
        m_cameraEntity->Release();
        m_cameraEntity = nullptr;
    }
    if (m_ownsAnchorRoot && m_anchorNode != nullptr) {
        m_anchorNode->Release();
    }
    m_anchorNode = nullptr;
    m_cameraNode = nullptr;
}

CameraClipEntry* CameraAnimation::FindEntry(const std::string& name) const {
    for (const auto& entry : m_entries) {
        if (entry->name == name) {
            return entry.get();
        }
    }
    return nullptr;
}

void CameraAnimation::Start(CameraClipEntry* entry) {
    // Has to precede setting active, since it switches off every entry, this one included.
    StopAll();
    entry->elapsed = 0.0f;
    entry->active = true;
    m_fieldOfView = 0.0f;
    m_currentWeight = 0.0f;
    // Matches the manager just cleared by StopAll: the first nonzero weight then counts as a
    // change and hands the animation over.
    m_lastWeight = 0.0f;
}

void CameraAnimation::PlayClip(CameraClip* clip) {
    if (clip == nullptr) {
        return;
    }
    const std::string name = clip->GetName();
    // The first clip seen under a name keeps it; playing another clip object of the same name
    // restarts the first.
    if (FindEntry(name) == nullptr) {
        auto entry = std::make_unique<CameraClipEntry>();
        entry->name = name;
        entry->clip = clip;
        m_entries.push_back(std::move(entry));
    }
    if (CameraClipEntry* entry = FindEntry(name)) {
        Start(entry);
    }
}

bool CameraAnimation::PlayClipByName(const std::string& name) {
    CameraClipEntry* entry = FindEntry(name);
    if (entry == nullptr) {
        return false;
    }
    Start(entry);
    return true;
}

bool CameraAnimation::IsPlaying(const std::string& name) const {
    const CameraClipEntry* entry = FindEntry(name);
    return entry != nullptr && entry->active;
}

void CameraAnimation::StopAll() {
    for (const auto& entry : m_entries) {
        entry->active = false;
    }
    CameraSetAnimation(nullptr);
}

void CameraAnimation::Play() {
    if (!PauseMgr_IsLevelBelow(3)) {
        return;
    }
    for (const auto& entry : m_entries) {
        if (!entry->active || entry->clip == nullptr) {
            continue;
        }
        CameraClip* clip = entry->clip;
        const float t = clip->GetStartTime() + entry->elapsed;
        // This first sample marks the events. The weight sample below uses the same t, so its
        // window is empty and it marks none.
        m_fieldOfView = clip->EvaluateCurve("m_fov", t);
        m_currentWeight = clip->EvaluateCurve("m_weight", t);
        entry->elapsed += GetFrameDeltaGS() / 60.0f;
        if (entry->elapsed > clip->GetEndTime()) {
            entry->active = false;
            OxPrint("CameraAnimation::Play Over,Name::%s\r\n", entry->name.c_str());
            CameraSetAnimation(nullptr);
        } else if (m_currentWeight != m_lastWeight) {
            CameraSetAnimation(std::fabs(m_currentWeight) <= kZeroWeight ? nullptr : this);
            m_lastWeight = m_currentWeight;
        }
    }
    // Inactive entries are included because an intro or outro may outlast its clip and still has
    // to raise its end event and restore the speed.
    for (const auto& entry : m_entries) {
        if (entry->clip != nullptr) {
            entry->clip->FireDueEvents();
        }
    }
}

void CameraAnimation::SetAnchorMatrix(const ZeMatrix& matrix) {
    if (m_anchorNode == nullptr) {
        return;
    }
    m_anchorNode->SetLocalMatrix(matrix);
    m_anchorNode->MarkWorldDirty();
    m_anchorNode->UpdateWorldMatrix();
    if (m_cameraNode != nullptr) {
        // The camera node's world matrix builds on the anchor's, so it is updated second.
        m_cameraNode->UpdateWorldMatrix();
    }
}

void CameraAnimation::SetAnchorPosition(const ZeVector& position) {
    if (m_anchorNode == nullptr) {
        return;
    }
    m_anchorNode->SetPosition(position);
    m_anchorNode->MarkWorldDirty();
    m_anchorNode->UpdateWorldMatrix();
    if (m_cameraNode != nullptr) {
        m_cameraNode->UpdateWorldMatrix();
    }
}

ZeMatrix CameraAnimation::GetAnchorLocalMatrix() const {
    return m_anchorNode != nullptr ? m_anchorNode->GetLocalMatrix() : m_identity;
}

ZeMatrix CameraAnimation::GetAnchorParentMatrix() const {
    ZeMatrix m = m_identity;
    if (m_anchorNode != nullptr) {
        m_anchorNode->GetParentWorldMatrix(&m);
    }
    return m;
}

const ZeMatrix& CameraAnimation::GetCameraMatrix() const {
    // Returned by reference, so the fallback has to be a member and not a temporary.
    return m_cameraNode != nullptr ? m_cameraNode->GetWorldMatrix() : m_identity;
}

ZeVector CameraAnimation::GetCameraTarget() {
    const ZeMatrix& frame = GetCameraMatrix();
    ZeVector eye;
    ZeVector axis;
    ZeMatrixGetRow(&eye, &frame, 3);
    ZeMatrixGetRow(&axis, &frame, 2);
    // Normalising removes any scale in the frame, so the target is one unit from the eye: eye (1,
    // 2, 3) with axis (0, 0, 2) gives (1, 2, 4).
    ZeVecNormalize(&axis, &axis);
    ZeVector target{eye.x + axis.x, eye.y + axis.y, eye.z + axis.z, 1.0f};
    m_cameraTarget[0] = target.x;
    m_cameraTarget[1] = target.y;
    m_cameraTarget[2] = target.z;
    return target;
}

ZeVector CameraAnimation::GetCameraUp() const {
    const ZeMatrix& frame = GetCameraMatrix();
    ZeVector up;
    ZeMatrixGetRow(&up, &frame, 1);
    ZeVecNormalize(&up, &up);
    return up;
}
