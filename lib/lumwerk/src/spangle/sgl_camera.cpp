/*
 * Drives the environment's camera from two other nodes of the tree. Update copies the world
 * matrices of the eye and target nodes into two matrix essences, places m_camera from them or from
 * a motion, applies the node's parameters and hands the camera to the environment. Draw sets that
 * camera again, with an optional viewport and push, and OnChildrenDrawn undoes both. While the
 * environment's camera is locked or the kernel debug display is on, Update and Draw do not set it.
 */
#include "spangle/sgl_camera.h"

#include "common/esc_camera.h"
#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_motion.h"
#include "kx/kx_g20/lw_motion.h"
#include "common/lw_variant.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_registry.h"
#include "spangle/sgl_particle_common.h"

#include <cmath>
#include <cstring>

namespace {

// 65536 units make a full turn, so 90 degrees are 16384 units.
constexpr float kUnitsPerDegree = 182.04445f;

// These are indices into m_pParams, so their order is the order of the node's parameters.
enum { kFov, kNear, kFar, kAspect, kRoll, kParamCount };

// The vertical turned by the pitch and yaw of the view direction, as the camera's own up vector
// is turned without roll.
void TurnedVertical(const float* d, float* out) {
    const int32_t yaw = LwkFloatToInt(LwkAtan2F(d[0], d[2]) * LWK_ANGLE_PER_RAD);
    // Negated, so a view that rises has a negative pitch. For d (0, 1, 1) the pitch is an eighth
    // of a turn below zero and the result about (0, 0.707, -0.707), at right angles to d.
    const int32_t pitch = -LwkFloatToInt(LwkAtan2F(d[1], LwkSqrtF(d[0] * d[0] + d[2] * d[2])) * LWK_ANGLE_PER_RAD);
    float v[3] = {0.0f, 1.0f, 0.0f};
    float s, c;
    LwkSinCos16(&s, &c, pitch);
    const float y = v[1] * c - v[2] * s;
    const float z = v[1] * s + v[2] * c;
    v[1] = y, v[2] = z;
    // The yaw has to come second: it leaves (0, 1, 0) as it is, so taken first it would have no
    // effect.
    LwkSinCos16(&s, &c, yaw);
    const float x = v[0] * c + v[2] * s;
    v[2] = -v[0] * s + v[2] * c;
    v[0] = x;
    SglUnit3(v);
    std::memcpy(out, v, sizeof v);
}

} // namespace

// Leaves *out alone when it answers false, so the caller must test the result before using the
// angle.
bool SglDegreesToCameraAngle(float degrees, int32_t* out) {
    if (!std::isfinite(degrees)) {
        return false;
    }
    // Whole turns fold to 360 and not to 0: 720 gives 360, while 450 gives 90. Negative angles are
    // not folded.
    if (degrees > 360.0f) {
        degrees = std::fmod(degrees, 360.0f);
        if (degrees == 0.0f) {
            degrees = 360.0f;
        }
    }
    const float units = degrees * kUnitsPerDegree;
    // The bounds are the largest floats inside the int32 range; converting a value beyond it would
    // be undefined. After the fold above only large negative angles can fail here.
    if (!(units > -2147483520.0f && units < 2147483520.0f)) {
        return false;
    }
    *out = int32_t(units);
    return true;
}

// The colour holds alpha in its top byte, then red, green and blue, while the output runs red,
// green, blue, alpha: 0x80FF0000 gives 1, 0, 0 and about 0.502.
void SglColorToFloats(uint32_t colour, float* rgba) {
    rgba[0] = float((colour >> 16) & 0xFF) / 255.0f;
    rgba[1] = float((colour >> 8) & 0xFF) / 255.0f;
    rgba[2] = float(colour & 0xFF) / 255.0f;
    rgba[3] = float((colour >> 24) & 0xFF) / 255.0f;
}

SglCamera::SglCamera(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                     const LwkSpangleCreateParams* params)
    : LwkSpangle(parent, data, node, params) {
    SetStateFlags(~uint32_t(LWK_SF_NO_CHILDREN_DRAWN), 0, 0);
    LwkMatrixIdentity(m_gizmo);
    // Two copies with different uses: m_saved goes back to the environment in the destructor, and
    // m_camera keeps these values wherever the block leaves a parameter out.
    if (LwkEnv* env = LwkGetEnv()) {
        m_saved.CopyFrom(env->GetCamera());
        m_camera.CopyFrom(env->GetCamera());
    }
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pCameraEssence = dynamic_cast<EscCamera*>(FindEssence(ESC_CAMERA_TYPE_ID, 0));
    m_pMotion = dynamic_cast<EscMotion*>(FindEssence(ESC_MOTION_TYPE_ID, 0));
    m_pEye = dynamic_cast<EscMatrix*>(FindEssence(ESC_MATRIX_TYPE_ID, 1));
    m_pTarget = dynamic_cast<EscMatrix*>(FindEssence(ESC_MATRIX_TYPE_ID, 2));
    m_pBlock = static_cast<const SglCameraData*>(SglTypeData(this, sizeof(SglCameraData)));
    // Only the two matrices and the block are required. Material, camera essence and motion may be
    // null and are tested where they are used.
    if (m_pEye == nullptr || m_pTarget == nullptr || m_pBlock == nullptr) {
        SetFailed();
        return;
    }
    m_pWorld = SglMakeWorldMatrix();
    m_pParams = SglMakeParams(kParamCount);
    if (m_pWorld == nullptr || m_pParams == nullptr) {
        SetFailed();
        return;
    }
    SetWorldMatrixStorage(m_pWorld);
    // ApplyParameters takes its values from these copies, but the sign of the block's own value
    // decides whether a parameter is applied at all.
    m_pParams[kFov].SetFloat(m_pBlock->fov);
    m_pParams[kNear].SetFloat(m_pBlock->zNear);
    m_pParams[kFar].SetFloat(m_pBlock->zFar);
    m_pParams[kAspect].SetFloat(m_pBlock->aspect);
    m_pParams[kRoll].SetFloat(m_pBlock->roll);
    SetParams(m_pParams, kParamCount);
}

SglCamera::~SglCamera() {
    // Parameters and matrix are detached from the base class before their memory is freed.
    SetParams(nullptr, 0);
    SglFreeParams(m_pParams, kParamCount);
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    LwkEnv* env = LwkGetEnv();
    if (env != nullptr && !env->GetCameraLock()) {
        env->SetCamera(&m_saved);
    }
}

// Fills out with the world matrix of the given node. An id of -1, an unknown node or one without a
// matrix gives the identity, which puts the point at the origin.
void SglCamera::TakeSource(float* out, int32_t nodeId, int32_t translationOnly, int32_t index) {
    LwkMatrixIdentity(out);
    LwkSpangle* source = nodeId != -1 ? GetRoot()->FindByNodeId(nodeId) : nullptr;
    if (source == nullptr || source->GetWorldMatrix() == nullptr) {
        return;
    }
    std::memcpy(out, source->GetWorldMatrix(), 16 * sizeof(float));
    // The coordinate lookup gets a copy as its input, so its source and destination do not
    // overlap.
    if (index >= 0) {
        float in[16];
        std::memcpy(in, out, sizeof in);
        source->GetCoordinateByIndex(in, out, index);
    }
    // Comes after the lookup, so it is the indexed coordinate whose position is kept while its
    // rotation and scale are dropped.
    if (translationOnly == 1) {
        const float t[3] = {out[12], out[13], out[14]};
        LwkMatrixIdentity(out);
        out[12] = t[0], out[13] = t[1], out[14] = t[2];
    }
}

void SglCamera::PlaceCamera(const float* eye, const float* target) {
    const float* own = m_pWorld + 12;
    LwCameraMotion* motion = nullptr;
    if (m_pCameraEssence != nullptr && m_pMotion != nullptr) {
        motion = m_pCameraEssence->GetCameraMotion();
    }
    // A camera motion supplies the whole camera for the essence's frame; the eye and target nodes
    // and this node's own translation play no part.
    if (motion != nullptr) {
        motion->GetCamera(&m_camera, m_pCameraEssence->GetFrame());
        return;
    }
    if (m_pMotion == nullptr || m_pMotion->GetCurrentMotion() == nullptr) {
        // In viewport mode the node's translation moves the viewport rectangle in Draw, so it is
        // kept out of the camera here. With eye x 5 and own x 2 the camera stands at 7 in mode 0
        // and at 5 otherwise.
        const float k = m_pBlock->viewportMode == 0 ? 1.0f : 0.0f;
        const float p[3] = {eye[12] + k * own[0], eye[13] + k * own[1], eye[14] + k * own[2]};
        const float t[3] = {target[12] + k * own[0], target[13] + k * own[1], target[14] + k * own[2]};
        m_camera.SetPosition(p);
        m_camera.SetTarget(t);
        const float d[3] = {t[0] - p[0], t[1] - p[1], t[2] - p[2]};
        float up[3];
        TurnedVertical(d, up);
        m_camera.SetUp(up);
        return;
    }
    float p[4], t[4];
    m_camera.GetPosition(p);
    m_camera.GetTarget(t);
    for (int i = 0; i < 3; ++i) {
        p[i] += eye[12 + i] + own[i];
        t[i] += target[12 + i] + own[i];
    }
    m_camera.SetPosition(p);
    m_camera.SetTarget(t);
}

void SglCamera::ApplyParameters() {
    const SglCameraData& d = *m_pBlock;
    int32_t angle = 0;
    // A negative value in the block means leave the camera's setting alone. An angle that cannot
    // be converted leaves it alone too.
    if (!(d.fov < 0.0f) && SglDegreesToCameraAngle(m_pParams[kFov].GetFloat(), &angle)) {
        m_camera.SetFov(angle);
    }
    if (!(d.zNear < 0.0f)) {
        // Near and far are set together, so each branch passes the other's current value; the far
        // branch already sees the new near.
        m_camera.SetNearFar(m_pParams[kNear].GetFloat(), m_camera.GetFar());
    }
    if (!(d.zFar < 0.0f)) {
        m_camera.SetNearFar(m_camera.GetNear(), m_pParams[kFar].GetFloat());
    }
    if (!(d.aspect < 0.0f)) {
        if (d.viewportMode != 0 && d.aspectFromViewport != 0) {
            // A viewport of 640 by 480 gives 1.333; a height of 0 keeps the aspect as it is.
            if (d.viewportHeight != 0.0f) {
                m_camera.SetAspect(d.viewportWidth / d.viewportHeight);
            }
        } else {
            m_camera.SetAspect(m_pParams[kAspect].GetFloat());
        }
    }
    if (!(d.roll < 0.0f) && SglDegreesToCameraAngle(m_pParams[kRoll].GetFloat(), &angle)) {
        m_camera.SetRoll(angle);
    }
}

void SglCamera::Update(LwkSpangle*) {
    LwkEnv* env = LwkGetEnv();
    if (IsFailed() || env == nullptr) {
        return;
    }
    UpdateWorldMatrix();
    const SglCameraData& d = *m_pBlock;
    float* eye = m_pEye->GetMatrix();
    float* target = m_pTarget->GetMatrix();
    TakeSource(eye, d.eyeNode, d.eyeTranslationOnly, d.eyeIndex);
    TakeSource(target, d.targetNode, d.targetTranslationOnly, d.targetIndex);
    // Runs between the copying of the sources and the placing of the camera, so whatever a
    // momentum writes to the matrices or parameters is not overwritten and takes effect in this
    // update.
    RunMomentums();
    PlaceCamera(eye, target);
    ApplyParameters();
    const bool debug = LwkIsKernelDebugDisplay();
    if (!debug && !env->GetCameraLock()) {
        m_camera.SetChanged(1);
        env->SetCamera(&m_camera);
    }
    float p[4], t[4], up[3];
    m_camera.GetPosition(p);
    m_camera.GetTarget(t);
    m_camera.GetRolledUp(up);
    // Built from the finished camera, roll included, for the debug drawing in Draw.
    LwkLookAt(m_gizmo, p, t, up);
}

void SglCamera::Draw(LwkSpangle*, LwkSpangleSortManager*, void*) {
    LwkEnv* env = LwkGetEnv();
    if (IsFailed() || env == nullptr) {
        return;
    }
    const SglCameraData& d = *m_pBlock;
    if (d.viewportMode != 0) {
        const float left = d.viewportX + m_pWorld[12], top = d.viewportY + m_pWorld[13];
        // The viewport is passed as edges, not as a size: viewportX 100, own x 20 and width 320
        // give 120 to 440.
        m_camera.SetViewport(left, top, left + d.viewportWidth, top + d.viewportHeight);
        m_camera.EnableViewport();
    }
    const bool debug = LwkIsKernelDebugDisplay();
    if (!env->GetCameraLock() && !debug) {
        // The push must come before SetCamera, so that the pop in OnChildrenDrawn brings back the
        // camera that was set before this node.
        if (d.pushCamera != 0) {
            env->PushCamera();
        }
        env->SetCamera(&m_camera);
    }
    if (debug) {
        const uint32_t colour = m_pMaterial != nullptr ? m_pMaterial->GetColor() : 0xFFFFFFFFu;
        LwkDebugDrawCamera(m_gizmo, colour, m_camera.GetFov(), m_camera.GetAspect(), m_camera.GetNear(),
                           m_camera.GetFar());
    }
}

void SglCamera::OnChildrenDrawn(LwkSpangle*, LwkSpangleSortManager*, void*) {
    LwkEnv* env = LwkGetEnv();
    if (IsFailed() || env == nullptr || env->GetCameraLock()) {
        return;
    }
    // Repeats the conditions of the push in Draw. Lock, debug display and pushCamera must not
    // change while the children are drawn, or pushes and pops no longer match.
    if (!LwkIsKernelDebugDisplay() && m_pBlock->pushCamera != 0) {
        env->PopCamera();
    }
    if (m_pBlock->viewportMode != 0) {
        // Only m_camera is reset to the full screen; Draw sets the node's rectangle again the next
        // time.
        m_camera.SetViewport(0.0f, 0.0f, float(env->GetScreenWidth()), float(env->GetScreenHeight()));
        m_camera.DisableViewport();
    }
}

LwkSpangle* SglCamera::Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
    return new SglCamera(parent, data, node, params);
}
