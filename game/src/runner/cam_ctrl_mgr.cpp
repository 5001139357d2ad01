/*
 * Places the game camera once a frame from whichever source the active control state names: a
 * fixed pose, a camera motion, or the camera types with their blend and smoothing. Update runs the
 * camera types and the boss clip first in mode 5, then UpdateState, which places the pose for the
 * other sources and lays planes, trace, shake and offset motion over it. The free functions mostly
 * edit the active state and leave the visible effect to the next Update. Motion clocks are not
 * part of Update: CameraUpdateControl has to be called as well, or motions stand still.
 */
#include "runner/cam_ctrl_mgr.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/pause_mgr.h"
#include "boss/camera_animation.h"
#include "oxmere/ox_debug.h"
#include "runner/camera_follow.h"
#include "runner/camera_setpiece.h"
#include "runner/camera_spring.h"
#include "runner/camera_table.h"
#include "runner/camera_types.h"
#include "track/background_mgr.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_camera_motion.h"

#include <cmath>
#include <new>

CCamCtrlMgr* g_pCamCtrlMgr = nullptr;

namespace {

constexpr float kPi = 3.14159265358979f;
// Camera angles per degree: 360 degrees come to 65536 units, so 90 degrees are about 16384.
constexpr float kDegreesToAngle = 182.04443f;

ZeVector Lerp(const ZeVector& a, const ZeVector& b, float t) {
    ZeVector out;
    ZeVecLerp(&out, &a, &b, t);
    return out;
}

void SetPose(ZeCamera* camera, const ZeVector& position, const ZeVector& target, const ZeVector& up) {
    camera->SetPosition(position.x, position.y, position.z);
    camera->SetTarget(target.x, target.y, target.z);
    camera->SetUpVector(up.x, up.y, up.z);
}

void ReadPose(ZeCamera* camera, ZeVector* position, ZeVector* target, ZeVector* up) {
    camera->CopyPosition(position);
    camera->CopyTarget(target);
    camera->CopyUpVector(up);
}

// The camera motion entry of a loaded bank; null otherwise.
ZeCameraMotion* BankCameraMotion(int32_t bank, int32_t item) {
    // The kind check is what makes the cast below valid, since a bank can hold entries of other
    // kinds under the same index.
    if (!DataMgr_IsBankLoaded(bank) || DataMgr_GetBankFileKind(bank, item) != DATABANK_KIND_CAMERA_MOTION) {
        return nullptr;
    }
    return static_cast<ZeCameraMotion*>(DataMgr_GetBankFile(bank, item));
}

// Sets the camera from the motion at its current frame, then moves it through the base matrix.
void PlaceFromMotion(ZeCamera* camera, ZeCameraMotion* motion, const ZeMatrix& base) {
    camera->SetFromMotion(motion, 1);
    ZeVector position;
    ZeVector target;
    ZeVector up;
    ReadPose(camera, &position, &target, &up);
    // The points carry w 1 and the up direction w 0, the usual convention by which a translation
    // moves points but leaves directions alone.
    position.w = 1.0f;
    target.w = 1.0f;
    up.w = 0.0f;
    ZeMatrixTransformPoint(&position, &base, &position);
    ZeMatrixTransformPoint(&target, &base, &target);
    ZeMatrixTransformVector(&up, &base, &up);
    SetPose(camera, position, target, up);
}

}  // namespace

// The base matrix is the one member without a default in the class, so it is set here; with
// identity a motion plays in its own coordinates.
CamCtrlState::CamCtrlState() { ZeMatrixIdentity(&baseMatrix); }

// Counterpart of CameraCapturePose. A pose holds no target distance, so a camera that looked at a
// point 200 away is given one 50 away after a capture and a placement; the view direction stays
// the same.
void CameraPlaceFromPose(ZeCamera* camera, const ZeVector& position, const ZeQuaternion& rotation) {
    if (camera == nullptr) {
        return;
    }
    ZeMatrix m;
    ZeMatrixFromQuat(&m, &rotation);
    ZeVector ahead{0.0f, 0.0f, -50.0f, 0.0f};
    ZeVector up{0.0f, 1.0f, 0.0f, 0.0f};
    ZeMatrixTransformVector(&ahead, &m, &ahead);
    ZeMatrixTransformVector(&up, &m, &up);
    ZeVector target{position.x + ahead.x, position.y + ahead.y, position.z + ahead.z, 1.0f};
    SetPose(camera, position, target, up);
}

// The inverse of the view matrix is the camera's transform in the world, so its translation is the
// eye and the rest its rotation. With a null camera both outputs keep their old values.
void CameraCapturePose(ZeCamera* camera, ZeVector* position, ZeQuaternion* rotation) {
    if (camera == nullptr) {
        return;
    }
    ZeMatrix inverse;
    MatInverse(&inverse, camera->GetViewMatrix());
    ZeMatrixGetTranslation(position, &inverse);
    position->w = 1.0f;
    // The translation is removed on a copy, so that the quaternion is built from the rotation
    // alone.
    ZeMatrix rot = inverse;
    ZeMatrixClearTranslation(&rot);
    ZeQuatFromMatrix(rotation, &rot);
}

CCamCtrlMgr* CCamCtrlMgr::Create(RvTask* parent) { return new (std::nothrow) CCamCtrlMgr(parent); }

CCamCtrlMgr::CCamCtrlMgr(RvTask* parent)
    : RvTask(parent),
      m_activeState(&m_stateA),
      m_activeCamera(nullptr),
      m_gameCamera(CameraTableGetCamera(CAM_ID_Game)),
      m_preCamera(CameraTableGetCamera(CAM_ID_GamePre)) {
    // Assigned here and not in the initializer list: m_activeCamera is declared before
    // m_gameCamera, so it would be initialized from a member that has no value yet.
    m_activeCamera = m_gameCamera;
    m_types[CAMTYPE_FOLLOW] = new CCameraTypeFollow(14.0f);
    m_types[CAMTYPE_PRERUN] = new CCameraTypeFollow(3.0f);
    m_types[CAMTYPE_SPRING] = new CCameraTypeSpring();
    m_types[CAMTYPE_DEATH] = new CCameraTypeDeath();
    m_types[CAMTYPE_SIDE] = new CCameraTypeSide(0);
    m_types[CAMTYPE_FRONT] = new CCameraTypeFront(0);
    m_types[CAMTYPE_SETPIECE] = new CCameraTypeSetPiece();
    m_types[CAMTYPE_BOSSSPRING] = new CCameraTypeBossSpring();
    m_types[CAMTYPE_PRESHOW1] = new CCameraTypeFront(1);
    m_types[CAMTYPE_PRESHOW2] = new CCameraTypeSide(1);
    if (m_gameCamera != nullptr) {
        // The manager starts in the pre-run type, so the camera opens with that type's field of
        // view.
        m_gameCamera->SetFovy(m_types[CAMTYPE_PRERUN]->m_fov);
    }
    g_pCamCtrlMgr = this;
}

// Deletes the type objects, which the manager owns; motions and the boss clip belong to others and
// are left alone. The global is cleared only while it still points here, so a manager created
// later stays published.
CCamCtrlMgr::~CCamCtrlMgr() {
    for (CCameraTypeBase*& type : m_types) {
        delete type;
        type = nullptr;
    }
    if (g_pCamCtrlMgr == this) {
        g_pCamCtrlMgr = nullptr;
    }
}

// Any index outside the table answers null. That includes CAMTYPE_MAX, which m_previousType holds
// while no blend is running.
CCameraTypeBase* CCamCtrlMgr::GetTypeObject(int32_t type) const {
    return type >= 0 && type < CAMTYPE_MAX ? m_types[type] : nullptr;
}

// State and camera have to change together, because UpdateState and the free functions read them
// as a pair.
void CCamCtrlMgr::SelectState(CamCtrlState* state, ZeCamera* camera) {
    m_activeState = state;
    m_activeCamera = camera;
}

// Below pause level 1 the whole control runs. At levels 1 and 2 the last saved pose is put back
// and only the shake goes on. From level 3 the camera itself is not touched; just the trace time
// and the sky camera are brought up to date.
void CCamCtrlMgr::Update() {
    CamCtrlState& a = m_stateA;
    if (m_activeState->mode == CAMCTRL_VELOTREK && PauseMgr_IsLevelBelow(1)) {
        UpdateCameraType();
        if (m_animation != nullptr && m_gameCamera != nullptr) {
            // The boss battle's phase records define no camera flag, so the forced refresh of the
            // boss, attachment, clip and camera-carrier nodes before the clip is read never runs.
            const float w = m_animation->GetWeight();
            const ZeMatrix& frame = m_animation->GetCameraMatrix();
            ZeVector eye;
            ZeMatrixGetRow(&eye, &frame, 3);
            const ZeVector target = m_animation->GetCameraTarget();
            const ZeVector up = m_animation->GetCameraUp();
            ZeVector position;
            ZeVector camTarget;
            ZeVector camUp;
            ReadPose(m_gameCamera, &position, &camTarget, &camUp);
            SetPose(m_gameCamera, Lerp(position, eye, w), Lerp(camTarget, target, w), Lerp(camUp, up, w));
            // A clip value of 0 or less leaves the field of view from the camera type in place. A
            // positive one replaces it whole, without the weight.
            if (m_animation->GetFieldOfView() > 0.0f) {
                m_gameCamera->SetFovy(static_cast<ZeAngle>(m_animation->GetFieldOfView() * kDegreesToAngle));
            }
        }
    }
    if (PauseMgr_IsLevelBelow(3)) {
        if (PauseMgr_IsLevelBelow(1)) {
            // State A is selected anew each running frame, whatever was active before.
            SelectState(&m_stateA, m_gameCamera);
            UpdateState();
            // The second state runs on its own camera, then A is selected again so that free
            // functions called between frames act on the game camera.
            if (m_dual != 0) {
                SelectState(&m_stateB, m_preCamera);
                UpdateState();
                SelectState(&m_stateA, m_gameCamera);
            }
            // Read after shake and offset motion have been applied, so this is the pose the frame
            // ends with. The pause level is asked again because the states have run since the
            // first test.
            if (PauseMgr_IsLevelBelow(1) && m_gameCamera != nullptr) {
                ReadPose(m_gameCamera, &a.savedPosition, &a.savedTarget, &a.savedUp);
            }
            return;
        }
        if (m_activeCamera != nullptr) {
            CamCtrlState& s = *m_activeState;
            // Putting the saved pose back first gives each paused frame's shake the same starting
            // point, so its offsets cannot add up.
            SetPose(m_activeCamera, s.savedPosition, s.savedTarget, s.savedUp);
            UpdateShake();
        }
    }
    // No trace step ran on this path, so its last stopwatch reading is moved on here; otherwise
    // the paused time would lie between the two readings of the next step.
    m_activeState->trace.last = OxStopwatchElapsed1();
    BackgroundUpdateSkyCamera();
}

// In mode 2 this has a side effect: the active camera is really moved to the motion's pose and
// read back. Callers must have checked the camera for null, and must capture or restore its pose
// themselves if they still need it.
void CCamCtrlMgr::ComputeEndPose(ZeVector* position, ZeQuaternion* rotation) {
    CamCtrlState& s = *m_activeState;
    if (s.mode == CAMCTRL_CAMMOT && s.motion != nullptr) {
        PlaceFromMotion(m_activeCamera, s.motion, s.baseMatrix);
        CameraCapturePose(m_activeCamera, position, rotation);
        return;
    }
    *position = s.fixedPosition;
    *rotation = s.fixedRotation;
}

void CCamCtrlMgr::StartInterpolation(float frames) {
    CamCtrlState& s = *m_activeState;
    if (m_activeCamera == nullptr) {
        s.interpolating = 0;
        return;
    }
    // Written as a negation so that a NaN length also lands here.
    if (!(frames > 0.0f)) {
        // No length to spread the move over: the camera takes the end pose at once.
        s.interpolating = 0;
        ComputeEndPose(&s.interpEndPosition, &s.interpEndRotation);
        CameraPlaceFromPose(m_activeCamera, s.interpEndPosition, s.interpEndRotation);
        return;
    }
    s.interpolating = 1;
    s.interpElapsed = 0.0f;
    s.interpLength = frames;
    // The start pose must be captured before ComputeEndPose, which may move the camera to the end
    // pose.
    CameraCapturePose(m_activeCamera, &s.interpStartPosition, &s.interpStartRotation);
    ComputeEndPose(&s.interpEndPosition, &s.interpEndRotation);
    // Undoes that move, so the camera does not show the end pose before the interpolation has
    // begun.
    CameraPlaceFromPose(m_activeCamera, s.interpStartPosition, s.interpStartRotation);
}

void CCamCtrlMgr::UpdateInterpolation() {
    CamCtrlState& s = *m_activeState;
    const float h = s.interpLength / 2.0f;
    float weight;
    if (s.interpElapsed < h) {
        weight = (1.0f - std::cos(kPi / 2.0f * s.interpElapsed / h)) / 2.0f;
    } else {
        weight = 0.5f + std::sin(kPi / 2.0f * (s.interpElapsed - h) / h) / 2.0f;
    }
    // Worked out again each frame, so a base matrix or fixed pose changed meanwhile is followed.
    ComputeEndPose(&s.interpEndPosition, &s.interpEndRotation);
    const ZeVector position = Lerp(s.interpStartPosition, s.interpEndPosition, weight);
    ZeQuaternion rotation;
    ZeQuatSlerp(&rotation, &s.interpStartRotation, &s.interpEndRotation, weight);
    CameraPlaceFromPose(m_activeCamera, position, rotation);
    // The clock moves after the placement, so the first frame still shows the start pose. Once the
    // length is reached the flag drops, and the next UpdateState places the mode's own pose.
    s.interpElapsed += GetFrameDeltaGS();
    if (s.interpElapsed >= s.interpLength) {
        s.interpolating = 0;
    }
}

// The order matters: the pose is placed first, trace, shake and offset motion then alter it, and
// the sky camera is updated last so that it comes after all of them. Modes other than 1 and 2
// place nothing here and keep the pose the camera already has.
void CCamCtrlMgr::UpdateState() {
    if (m_activeCamera == nullptr) {
        return;
    }
    CamCtrlState& s = *m_activeState;
    // A running interpolation goes before the mode, since it already heads for the pose that mode
    // would place.
    if (s.interpolating != 0) {
        UpdateInterpolation();
    } else if (s.mode == CAMCTRL_FIX) {
        CameraPlaceFromPose(m_activeCamera, s.fixedPosition, s.fixedRotation);
    } else if (s.mode == CAMCTRL_CAMMOT && s.motion != nullptr) {
        PlaceFromMotion(m_activeCamera, s.motion, s.baseMatrix);
    }
    // 0 means that no plane is forced. Clearing a plane therefore does not bring an earlier value
    // back; the camera keeps what it has.
    if (m_fixedNear != 0.0f) {
        m_activeCamera->SetNear(m_fixedNear);
    }
    if (m_fixedFar != 0.0f) {
        m_activeCamera->SetFar(m_fixedFar);
    }
    UpdateTrace();
    UpdateShake();
    if (s.offsetMotion != nullptr) {
        m_activeCamera->ApplyMotion(s.offsetMotion);
    }
    BackgroundUpdateSkyCamera();
}

int CCamCtrlMgr::ChangeMode(int32_t mode) {
    CamCtrlState& s = *m_activeState;
    if (mode == s.mode) {
        return 0;
    }
    // Going to sleep drops the offset motion, which UpdateState would otherwise keep applying in
    // any mode.
    if (mode == CAMCTRL_SLEEP) {
        s.offsetMotion = nullptr;
    }
    // Captured while the old mode's pose is still on the camera. Changing from a motion to mode 1
    // thus freezes the view where the motion left it.
    if ((s.mode == CAMCTRL_CAMMOT || mode == CAMCTRL_FIX) && m_activeCamera != nullptr) {
        CameraCapturePose(m_activeCamera, &s.fixedPosition, &s.fixedRotation);
    }
    // Mode 3 is never remembered as the previous mode: going from 2 to 3 to 1 leaves previousMode
    // at 2.
    if (s.mode != CAMCTRL_CAMOSTMOT) {
        s.previousMode = s.mode;
    }
    s.mode = mode;
    s.interpolating = 0;
    return 1;
}

void CCamCtrlMgr::UpdateMotionClock() {
    CamCtrlState& s = *m_activeState;
    const float delta = GetFrameDeltaGS();
    // The main motion waits while an interpolation runs, so the camera arrives at the frame the
    // motion was started on and plays on from there.
    if (s.interpolating == 0 && s.mode == CAMCTRL_CAMMOT && s.motion != nullptr) {
        const float end = s.motion->GetEndFrame();
        if (s.motion->GetFrame() < end) {
            s.motion->AddFrame(delta * s.motionRate);
        }
        if (s.motion->GetFrame() >= end) {
            // Keeps the overshoot for a motion chained right after this one. With an end of 60,
            // frame 59.5 plus 1 gives 60.5: 0.5 is stored and the motion rests at 60. The next
            // clock step finds it at 60 and stores 0, so the overshoot lasts for one step only.
            s.nextOffsetFrame = s.motion->GetFrame() - end;
            s.motion->SetFrame(end);
        }
    }
    // The offset motion has its own clock, which also runs during an interpolation and in every
    // mode.
    if (s.offsetMotion != nullptr) {
        ZeCameraMotion* m = s.offsetMotion;
        m->AddFrame(delta * s.offsetMotionRate);
        const float start = m->GetStartFrame();
        const float end = m->GetEndFrame();
        if (m->GetFrame() >= end) {
            // Wraps with the overshoot kept: in a loop from 0 to 30, frame 31.5 becomes 1.5. A
            // motion without length is dropped instead, since fmod by zero gives NaN.
            if (s.offsetMotionLoop != 0 && end > start) {
                m->SetFrame(start + std::fmod(m->GetFrame() - start, end - start));
            } else {
                s.offsetMotion = nullptr;
            }
        }
    }
}

// Makes the old type the previous one, which is what starts the blend in UpdateCameraType.
void CCamCtrlMgr::ChangeType(int32_t type, float blendFrames) {
    if (type == m_currentType) {
        return;
    }
    const int32_t left = m_currentType;
    m_previousType = left;
    m_currentType = type;
    CCameraTypeBase* next = GetTypeObject(type);
    // Coming from the pre-run type the next one is not started, because UpdateCameraType has kept
    // the follow type running alongside and a restart would throw that progress away.
    if (next != nullptr && left != CAMTYPE_PRERUN) {
        next->Start();
    }
    CCameraTypeBase* previous = GetTypeObject(m_previousType);
    m_positionOffset = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_targetOffset = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    if (previous != nullptr && m_gameCamera != nullptr) {
        ZeVector position;
        ZeVector target;
        m_gameCamera->CopyPosition(&position);
        m_gameCamera->CopyTarget(&target);
        // Holds how far the camera really is from the old type's pose, for instance when smoothing
        // lags or another blend was still running. With the camera at x 12 and the type at 10 the
        // offset is 2, so the blend begins at 12 without a jump.
        ZeVecSub(&m_positionOffset, &position, &previous->m_position);
        ZeVecSub(&m_targetOffset, &target, &previous->m_target);
        m_positionOffset.w = 0.0f;
        m_targetOffset.w = 0.0f;
    }
    m_blendElapsed = 0.0f;
    m_blendLength = blendFrames;
    // Smoothing goes on with the speed the camera was last measured at, so the change does not
    // start from a standstill.
    m_positionVelocity = m_lastPositionVelocity;
}

void CCamCtrlMgr::UpdateCameraType() {
    CCameraTypeBase* current = GetTypeObject(m_currentType);
    if (current == nullptr) {
        return;
    }
    // A finished set piece hands over to the follow type before anything is updated, so this frame
    // already belongs to the 30-frame blend.
    if (m_currentType == CAMTYPE_SETPIECE && static_cast<CCameraTypeSetPiece*>(current)->IsFinished()) {
        ChangeType(CAMTYPE_FOLLOW, 30.0f);
        current = GetTypeObject(m_currentType);
    }
    current->Update();
    // Keeps the follow type current during the pre-run, so that ChangeType can switch to it
    // without starting it.
    if (m_currentType == CAMTYPE_PRERUN && m_types[CAMTYPE_FOLLOW] != nullptr) {
        m_types[CAMTYPE_FOLLOW]->Update();
    }
    ZeVector p = current->m_position;
    ZeVector t = current->m_target;
    ZeVector u = current->m_up;
    float fov = static_cast<float>(current->m_fov);
    CCameraTypeBase* previous = GetTypeObject(m_previousType);
    if (m_previousType != CAMTYPE_MAX) {
        if (previous != nullptr) {
            // The old type goes on moving during the blend, so the view leaves a live pose and not
            // a frozen one.
            previous->Update();
        }
        m_blendElapsed += GetFrameDeltaGS();
        // A blend without length (or an unset previous type) ends at once.
        float s = 1.0f;
        if (m_blendLength > 0.0f && previous != nullptr) {
            s = std::fmin(std::fmax(m_blendElapsed / m_blendLength, 0.0f), 1.0f);
        }
        if (previous != nullptr) {
            ZeVector p0;
            ZeVector t0;
            // The offset stays constant; its share fades as s grows. With a length of 30 and 15
            // elapsed, s is 0.5 and half of the offset is left.
            ZeVecAdd(&p0, &previous->m_position, &m_positionOffset);
            ZeVecAdd(&t0, &previous->m_target, &m_targetOffset);
            p = Lerp(p0, p, s);
            t = Lerp(t0, t, s);
            u = Lerp(previous->m_up, u, s);
            fov = static_cast<float>(previous->m_fov) * (1.0f - s) + fov * s;
        }
        if (m_blendElapsed > m_blendLength || !(m_blendLength > 0.0f) || previous == nullptr) {
            m_previousType = CAMTYPE_MAX;
        }
    }
    ZeCamera* camera = m_gameCamera;
    if (camera == nullptr) {
        return;
    }
    if (current->m_smoothed == 0) {
        SetPose(camera, p, t, u);
    } else {
        // Frames turned into seconds. When no time has passed the pose is left alone, which also
        // avoids dividing by zero below.
        const float dt = GetFrameDelta() / 60.0f;
        if (dt > 0.0f) {
            ZeVector position;
            ZeVector target;
            ZeVector up;
            // Smoothing starts from the camera's present pose, so whatever moved the camera since
            // the last call is taken in as well.
            ReadPose(camera, &position, &target, &up);
            ZeVector newPosition;
            ZeVector newTarget;
            ZeVector newUp;
            SmoothDampVec(&newPosition, position, p, &m_positionVelocity, 0.1f);
            // The speed really travelled, in units per second: 0.5 units in 1/60 second give 30.
            // ChangeType takes it over as the starting velocity.
            m_lastPositionVelocity = ZeVector{(newPosition.x - position.x) / dt, (newPosition.y - position.y) / dt,
                                              (newPosition.z - position.z) / dt, 0.0f};
            SmoothDampVec(&newTarget, target, t, &m_targetVelocity, 0.1f);
            SmoothDampVec(&newUp, up, u, &m_upVelocity, 0.1f);
            SetPose(camera, newPosition, newTarget, newUp);
        }
    }
    // The types keep their field of view in camera angle units already, so unlike the clip's
    // degrees it needs no conversion.
    camera->SetFovy(static_cast<ZeAngle>(fov));
}

namespace {

CamCtrlState* ActiveState() { return g_pCamCtrlMgr != nullptr ? g_pCamCtrlMgr->GetActiveState() : nullptr; }
ZeCamera* ActiveCamera() { return g_pCamCtrlMgr != nullptr ? g_pCamCtrlMgr->GetActiveCamera() : nullptr; }

// The inverted view matrix of the camera in mode 3; false in any other mode.
bool PostMotionFrame(ZeCamera* camera, ZeMatrix* inverse) {
    CamCtrlState* state = ActiveState();
    if (state == nullptr || state->mode != CAMCTRL_CAMOSTMOT) {
        return false;
    }
    // In mode 3 the getters below trust the view matrix and not the camera's stored position,
    // target and up vector.
    MatInverse(inverse, camera->GetViewMatrix());
    return true;
}

}  // namespace

int CameraStartMotion(int32_t bank, int32_t item, float blendFrames, int interpolate, const ZeMatrix* base) {
    if (g_pCamCtrlMgr == nullptr) {
        return 0;
    }
    ZeCameraMotion* motion = BankCameraMotion(bank, item);
    if (motion == nullptr) {
        return 0;
    }
    CamCtrlState& s = *g_pCamCtrlMgr->GetActiveState();
    s.motion = motion;
    // Reads the old mode, so it must come before the mode is set. A motion that follows another
    // starts at the stored overshoot, say 0.5, and any other at 0.
    motion->SetFrame(s.mode == CAMCTRL_CAMMOT ? s.nextOffsetFrame : 0.0f);
    s.motionRate = 1.0f;
    // Set directly and not through ChangeMode, so the previous mode and the fixed pose stay as
    // they were.
    s.mode = CAMCTRL_CAMMOT;
    s.nextOffsetFrame = 0.0f;
    if (base != nullptr) {
        s.baseMatrix = *base;
    } else {
        ZeMatrixIdentity(&s.baseMatrix);
    }
    s.motionBank = bank;
    s.motionItem = item;
    if (interpolate != 0) {
        // Must come after motion, mode and base matrix are set, because the end pose is worked out
        // from them; the camera still holds the old pose, which becomes the start.
        g_pCamCtrlMgr->StartInterpolation(blendFrames);
    } else {
        s.interpolating = 0;
    }
    return 1;
}

int CameraSetMotionObject(ZeCameraMotion* motion) {
    if (g_pCamCtrlMgr == nullptr) {
        return 0;
    }
    CamCtrlState& s = *g_pCamCtrlMgr->GetActiveState();
    if (motion == nullptr) {
        // Without a motion, mode 2 places nothing, so the camera stays where it is.
        s.motion = nullptr;
        return 0;
    }
    s.motion = motion;
    motion->SetFrame(s.mode == CAMCTRL_CAMMOT ? s.nextOffsetFrame : 0.0f);
    s.motionRate = 1.0f;
    s.mode = CAMCTRL_CAMMOT;
    s.nextOffsetFrame = 0.0f;
    ZeMatrixIdentity(&s.baseMatrix);
    // Bank 0 marks a motion that did not come from a bank; CameraMotionFrame then skips its bank
    // test.
    s.motionBank = 0;
    s.motionItem = 0;
    s.interpolating = 0;
    return 1;
}

int CameraGetMotionId(int32_t* bank, int32_t* item) {
    CamCtrlState* s = ActiveState();
    if (s == nullptr) {
        return 0;
    }
    if (bank != nullptr) *bank = s->motionBank;
    if (item != nullptr) *item = s->motionItem;
    return 1;
}

void CameraUpdateControl() {
    if (g_pCamCtrlMgr != nullptr) {
        g_pCamCtrlMgr->UpdateMotionClock();
    }
}

int CameraSetMotionRate(float rate) {
    CamCtrlState* s = ActiveState();
    if (s == nullptr) {
        return 0;
    }
    s->motionRate = rate;
    return 1;
}

float CameraGetMotionRate() {
    CamCtrlState* s = ActiveState();
    return s != nullptr ? s->motionRate : 0.0f;
}

float CameraMotionFrame() {
    CamCtrlState* s = ActiveState();
    if (s == nullptr || s->motion == nullptr) {
        return 0.0f;
    }
    // The state holds a plain pointer into the bank, so the motion is not read once its bank has
    // been unloaded.
    if (s->motionBank != 0 && !DataMgr_IsBankLoaded(s->motionBank)) {
        return 0.0f;
    }
    return s->motion->GetFrame();
}

float CameraMotionEndFrame() {
    CamCtrlState* s = ActiveState();
    return s != nullptr && s->motion != nullptr ? s->motion->GetEndFrame() : 0.0f;
}

int CameraJumpMotionFrame(float frame) {
    CamCtrlState* s = ActiveState();
    ZeCamera* camera = ActiveCamera();
    if (s == nullptr || camera == nullptr || s->motion == nullptr) {
        return 0;
    }
    // Ends an interpolation, which would otherwise pull the camera off the new frame at the next
    // update. The mode is not changed, so outside mode 2 the placement lasts only until something
    // else places the camera.
    s->interpolating = 0;
    s->motion->SetFrame(frame);
    PlaceFromMotion(camera, s->motion, s->baseMatrix);
    return 1;
}

void CameraClearOffsetFrame() {
    if (g_pCamCtrlMgr != nullptr) {
        // Clears both states, whichever is active.
        g_pCamCtrlMgr->GetStateA().nextOffsetFrame = 0.0f;
        g_pCamCtrlMgr->GetStateB().nextOffsetFrame = 0.0f;
    }
}

int CameraGetPosition(ZeVector* out) {
    ZeCamera* camera = ActiveCamera();
    if (camera == nullptr || out == nullptr) {
        return 0;
    }
    ZeMatrix inverse;
    if (PostMotionFrame(camera, &inverse)) {
        ZeMatrixGetTranslation(out, &inverse);
        out->w = 1.0f;
        return 1;
    }
    return camera->CopyPosition(out) != nullptr ? 1 : 0;
}

int CameraGetTarget(ZeVector* out) {
    ZeCamera* camera = ActiveCamera();
    if (camera == nullptr || out == nullptr) {
        return 0;
    }
    ZeMatrix inverse;
    if (PostMotionFrame(camera, &inverse)) {
        // The camera looks along -z in its own space, so this point carried into the world lies
        // straight ahead of it.
        const ZeVector ahead{0.0f, 0.0f, -30.0f, 1.0f};
        ZeMatrixTransformPoint(out, &inverse, &ahead);
        return 1;
    }
    return camera->CopyTarget(out) != nullptr ? 1 : 0;
}

int CameraGetUpVector(ZeVector* out) {
    ZeCamera* camera = ActiveCamera();
    if (camera == nullptr || out == nullptr) {
        return 0;
    }
    ZeMatrix inverse;
    if (PostMotionFrame(camera, &inverse)) {
        const ZeVector up{0.0f, 1.0f, 0.0f, 0.0f};
        ZeMatrixTransformVector(out, &inverse, &up);
        return 1;
    }
    return camera->CopyUpVector(out) != nullptr ? 1 : 0;
}

int CameraGetViewMatrix(ZeMatrix* out) {
    ZeCamera* camera = ActiveCamera();
    if (camera == nullptr || out == nullptr || camera->CopyViewMatrix(out) == nullptr) {
        return 0;
    }
    return 1;
}

int CameraGetDirection(ZeVector* out) {
    ZeVector position;
    ZeVector target;
    // Goes through the getters, so in mode 3 the direction also comes from the view matrix.
    if (out == nullptr || !CameraGetPosition(&position) || !CameraGetTarget(&target)) {
        return 0;
    }
    ZeVector d{target.x - position.x, target.y - position.y, target.z - position.z, 0.0f};
    ZeVecNormalize(out, &d);
    return 1;
}

int CameraChangeControlMode(int32_t mode, float) {
    return g_pCamCtrlMgr != nullptr ? g_pCamCtrlMgr->ChangeMode(mode) : 0;
}

int CameraSetDirect(const ZeVector* position, const ZeVector* target, const ZeVector* up, int32_t fov) {
    ZeCamera* camera = ActiveCamera();
    if (camera == nullptr) {
        return 0;
    }
    if (position != nullptr) camera->SetPosition(position->x, position->y, position->z);
    if (target != nullptr) camera->SetTarget(target->x, target->y, target->z);
    if (up != nullptr) camera->SetUpVector(up->x, up->y, up->z);
    camera->SetFovy(fov);
    CamCtrlState& s = *g_pCamCtrlMgr->GetActiveState();
    // Captured here explicitly, because ChangeMode returns early when mode 1 is already active and
    // would leave the old fixed pose, which the next UpdateState would put back.
    CameraCapturePose(camera, &s.fixedPosition, &s.fixedRotation);
    g_pCamCtrlMgr->ChangeMode(CAMCTRL_FIX);
    return 1;
}

int CameraStartShake(const ZeVector* amplitude, float duration, float delay) {
    if (g_pCamCtrlMgr == nullptr) {
        return 0;
    }
    const ZeVector zero{0.0f, 0.0f, 0.0f, 0.0f};
    return g_pCamCtrlMgr->StartShake(duration, amplitude != nullptr ? *amplitude : zero, 0, 2, delay);
}

int CameraGetShake(ZeVector* amplitude, float* duration, int32_t* roll, int32_t* kind) {
    CamCtrlState* s = ActiveState();
    if (s == nullptr) {
        return 0;
    }
    if (amplitude != nullptr) *amplitude = s->shake.amplitude;
    if (duration != nullptr) *duration = s->shake.duration;
    if (roll != nullptr) *roll = s->shake.roll;
    if (kind != nullptr) *kind = s->shake.kind;
    return s->shake.active;
}

void CameraShakeEnable() {
    if (CamCtrlState* s = ActiveState()) s->shake.enabled = 1;
}

void CameraShakeDisable() {
    if (CamCtrlState* s = ActiveState()) s->shake.enabled = 0;
}

int CameraStartOffsetMotion(int32_t bank, int32_t item, float rate, int loop) {
    CamCtrlState* s = ActiveState();
    if (s == nullptr) {
        return 0;
    }
    ZeCameraMotion* motion = BankCameraMotion(bank, item);
    // A failed lookup leaves an offset motion that is already running untouched.
    if (motion == nullptr) {
        return 0;
    }
    motion->SetFrame(0.0f);
    s->offsetMotion = motion;
    s->offsetMotionRate = rate;
    s->offsetMotionLoop = loop != 0 ? 1 : 0;
    return 1;
}

ZeCameraMotion* CameraGetOffsetMotion() {
    CamCtrlState* s = ActiveState();
    return s != nullptr ? s->offsetMotion : nullptr;
}

int CameraStopOffsetMotion() {
    CamCtrlState* s = ActiveState();
    if (s == nullptr) {
        return 0;
    }
    s->offsetMotion = nullptr;
    return 1;
}

// Frame and end frame both answer 1 without an offset motion, so a caller comparing the two sees
// it as ended.
float CameraOffsetMotionFrame() {
    CamCtrlState* s = ActiveState();
    return s != nullptr && s->offsetMotion != nullptr ? s->offsetMotion->GetFrame() : 1.0f;
}

float CameraOffsetMotionEndFrame() {
    CamCtrlState* s = ActiveState();
    return s != nullptr && s->offsetMotion != nullptr ? s->offsetMotion->GetEndFrame() : 1.0f;
}

void CameraAddTraceTarget(const ZeVector* point) {
    CamCtrlState* s = ActiveState();
    if (s != nullptr && point != nullptr) {
        // Targets add up until a trace step empties the list, so a lasting target has to be added
        // again each frame.
        s->trace.targets.push_back(CamTraceTarget{point->x, point->y, point->z, point->w, 1});
    }
}

void CameraSetTraceParams(int enable, float stiffness, float damping, float deadZone, float verticalShare) {
    CamCtrlState* s = ActiveState();
    if (s == nullptr) {
        return;
    }
    s->trace.enabled = enable != 0 ? 1 : 0;
    s->trace.stiffness = stiffness;
    s->trace.damping = damping;
    s->trace.deadZone = deadZone;
    s->trace.verticalShare = verticalShare;
}

void CameraSetTraceParamsRaw(int enable, float stiffness, float damping, float deadZone, float verticalShare) {
    CameraSetTraceParams(enable, stiffness, damping, deadZone, verticalShare);
    if (CamCtrlState* s = ActiveState()) s->trace.settling = 0;
}

CCamCtrlMgr* CkcCtrlMgrSetNearPlane(float nearPlane) {
    // Takes effect at the next UpdateState. There is one value for the manager, so with the second
    // state running it applies to both cameras.
    if (g_pCamCtrlMgr != nullptr) g_pCamCtrlMgr->m_fixedNear = nearPlane;
    return g_pCamCtrlMgr;
}

CCamCtrlMgr* CameraClearNearPlane() { return CkcCtrlMgrSetNearPlane(0.0f); }

void CameraSetFarPlane(float farPlane) {
    if (g_pCamCtrlMgr != nullptr) g_pCamCtrlMgr->m_fixedFar = farPlane;
}

void CameraClearFarPlane() { CameraSetFarPlane(0.0f); }

void CameraSetFixedNearPlane(float nearPlane) { CkcCtrlMgrSetNearPlane(nearPlane); }

void CameraChangeType(int32_t type, float blendFrames) {
    if (g_pCamCtrlMgr != nullptr) g_pCamCtrlMgr->ChangeType(type, blendFrames);
}

// 0 is also a valid type index, so the answer alone does not tell whether a manager exists.
int32_t CameraGetType() { return g_pCamCtrlMgr != nullptr ? g_pCamCtrlMgr->m_currentType : 0; }

CCameraTypeBase* CameraGetTypeObject(int32_t type) {
    return g_pCamCtrlMgr != nullptr ? g_pCamCtrlMgr->GetTypeObject(type) : nullptr;
}

void CameraRestartType() {
    // While the view is still blending out of the pre-run type, the new type must not be
    // restarted, for the same reason that ChangeType does not start it.
    if (g_pCamCtrlMgr == nullptr || g_pCamCtrlMgr->m_previousType == CAMTYPE_PRERUN) return;
    if (CCameraTypeBase* type = g_pCamCtrlMgr->GetTypeObject(g_pCamCtrlMgr->m_currentType)) type->Start();
}

void CameraCaptureType() {
    if (g_pCamCtrlMgr == nullptr || g_pCamCtrlMgr->m_previousType == CAMTYPE_PRERUN) return;
    if (CCameraTypeBase* type = g_pCamCtrlMgr->GetTypeObject(g_pCamCtrlMgr->m_currentType)) type->CaptureCamera();
}

CCamCtrlMgr* CameraSetAnimation(CameraAnimation* animation) {
    // The manager keeps the bare pointer and reads it in each mode 5 update, so the owner has to
    // pass null before the clip goes away.
    if (g_pCamCtrlMgr != nullptr) g_pCamCtrlMgr->m_animation = animation;
    return g_pCamCtrlMgr;
}
