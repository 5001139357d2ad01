/*
 * Plays particle effects from loaded data as scene objects that follow a scene node. Play handles
 * lifetime, fading, the attached light and drift; PreDraw hands the time step and matrix to the
 * player, Draw renders into the chosen layer, and LateUpdate moves the node and closes the
 * player's frame. One variant fades its alpha out after a hold time, and another stops emitting
 * but lets live particles run on, moving itself to a node of its own if its node goes. The spawn
 * functions build an effect, start it at once or through a timer, and attach it to the parent
 * node, which then keeps it alive. The script functions look the data up in a bank first and give
 * the effect a lifetime.
 */
#include "scene/fizmo_effect.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/pause_mgr.h"
#include "render/compositor.h"
#include "render/data_container.h"
#include "render/env_mgr.h"
#include "render/fizmotic_forester.h"
#include "render/light_mgr.h"
#include "render/technique_single.h"
#include "runner/camera_table.h"
#include "scene/scene_layer.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "scene/speeder.h"
#include "scene/timer_obj.h"

#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_texture.h"

#include <cmath>
#include <new>

namespace {

// Angle units per degree, with 65536 units to a full turn: 90 degrees come to about 16384.
constexpr float kDegreesToAngle = 182.04443f;
constexpr int32_t kLastBank = 102;
// The camera whose clip distances the soft particles use.
constexpr int32_t kSoftParticleCamera = 8;
// Spangle draw-option flags: the depth-source flag of soft particles, and flag 16.
constexpr uint32_t kSoftParticleFlag = 0x4;
constexpr uint32_t kSpangleFlag16 = 0x10;

ZeEnv* LayerEnv(int32_t layer) {
    return EnvMgr_GetEnv(layer);
}

// Makes the layer current; nothing without the layer (the current one stays).
ZeEnv* MakeLayerCurrent(int32_t layer) {
    ZeEnv* env = LayerEnv(layer);
    if (env != nullptr) {
        SceneSetCurrentLayer(env);
    }
    return env;
}

// The rotation part of the inverse of m (rows 0-2), into out's rows 0-2; identity when singular.
void InverseRotation(ZeMatrix* out, const ZeMatrix& m) {
    const float* a = m.m;
    float c00 = a[5] * a[10] - a[6] * a[9];
    float c01 = a[6] * a[8] - a[4] * a[10];
    float c02 = a[4] * a[9] - a[5] * a[8];
    float det = a[0] * c00 + a[1] * c01 + a[2] * c02;
    ZeMatrixIdentity(out);
    if (std::fabs(det) < 1e-12f) {
        return;
    }
    float inv = 1.0f / det;
    float* o = out->m;
    o[0] = c00 * inv;
    o[1] = (a[2] * a[9] - a[1] * a[10]) * inv;
    o[2] = (a[1] * a[6] - a[2] * a[5]) * inv;
    o[4] = c01 * inv;
    o[5] = (a[0] * a[10] - a[2] * a[8]) * inv;
    o[6] = (a[2] * a[4] - a[0] * a[6]) * inv;
    o[8] = c02 * inv;
    o[9] = (a[1] * a[8] - a[0] * a[9]) * inv;
    o[10] = (a[0] * a[5] - a[1] * a[4]) * inv;
}

} // namespace

// ---- FizmoEffect ------------------------------------------------------------------------------

FizmoEffect::FizmoEffect(EntityObj* owner, const void* data, size_t size)
    : SceneObj(nullptr), m_owner(owner), m_player(new FizmoticForester(-1)),
      m_drawLayer(FIZMO_EFFECT_LAYER), m_requestedLayer(FIZMO_EFFECT_LAYER), m_timeRate(1.0f),
      m_timeBase(SpeederGS::Get()), m_autoRemove(0), m_lifeLimit(0.0f), m_lifeElapsed(0.0f), m_lifeEnabled(0),
      m_velocity{0.0f, 0.0f, 0.0f, 1.0f}, m_acceleration{0.0f, 0.0f, 0.0f, 1.0f}, m_drag(0.0f),
      m_lightHandle(0), m_lightRemaining(30.0f), m_lightDuration(0.0f), m_lightColour{0.0f, 0.0f, 0.0f},
      m_lightRangeA(0.0f), m_lightRangeB(0.0f), m_pausedLastFrame(0), m_priorityOverride(0), m_priority(127),
      m_softParticleDistance(1.0f), m_cameraDrift(0), m_cameraVelocity{0.0f, 0.0f, 0.0f, 0.0f}, m_hasData(0),
      m_stopped(0), m_listenedNode(nullptr) {
    ZeMatrixIdentity(&m_scaleMatrix);
    ZeMatrixIdentity(&m_drawMatrix);
    if (m_player != nullptr && data != nullptr && size != 0) {
        // Only a successful load sets m_hasData. Without it IsFinished answers 1 from the start,
        // so an effect with null, empty or refused data never updates its matrices or moves, and
        // with auto remove on it leaves at its first Play.
        m_hasData = m_player->Load(data, size, 0) >= 0 ? 1 : 0;
    }
    if (m_player != nullptr) {
        m_player->SetCullDistance(0.6f);
    }
}

// The light is filed in the light manager under this effect's handle and the listener points at
// this object. Both are withdrawn here, or the light would stay lit and the node would call into a
// destroyed effect.
FizmoEffect::~FizmoEffect() {
    if (m_lightHandle != 0) {
        LightMgr_RemoveEffectLight(reinterpret_cast<const void*>(intptr_t(m_lightHandle)));
        m_lightHandle = 0;
    }
    delete m_player;
    m_player = nullptr;
    if (m_listenedNode != nullptr) {
        m_listenedNode->RemoveTransformListener(SceneNode::Listener(this, &FizmoEffect::OnNodeTransform));
        m_listenedNode = nullptr;
    }
}

// The step for one frame: the time rate passed through the time base. The player and the lifetime
// both use it, so a change of rate or base affects them alike, while the light and the camera
// drift follow the game frame delta instead.
float FizmoEffect::TimeStep() const {
    return m_timeBase->Scale(m_timeRate);
}

// Null falls back to SpeederGS, which keeps m_timeBase non-null for TimeStep and LateUpdate;
// neither tests it.
void FizmoEffect::SetTimeBase(Speeder* timeBase) {
    m_timeBase = timeBase != nullptr ? timeBase : SpeederGS::Get();
}

void FizmoEffect::Start() {
    m_stopped = 0;
    if (m_player != nullptr) {
        m_player->Play(-1);
    }
}

void FizmoEffect::Stop() {
    if (m_player != nullptr) {
        m_player->Stop(-1);
    }
    // IsFinished tests this flag before it asks the player, so a stopped effect counts as finished
    // at once, until Start clears the flag.
    m_stopped = 1;
}

int FizmoEffect::IsFinished() {
    if (m_player == nullptr || !m_hasData || m_stopped) {
        return 1;
    }
    return m_player->IsPlayEnd(-1);
}

// Scale comes first, then the node's world matrix, so the scale acts along the effect's own axes.
// Without a node the last matrix is kept.
void FizmoEffect::UpdateDrawMatrix() {
    if (SceneNode* node = GetNode()) {
        ZeMatrixMultiplyAffine(&m_drawMatrix, &m_scaleMatrix, &node->GetWorldMatrix());
    }
}

void FizmoEffect::OnNodeTransform() {
    UpdateDrawMatrix();
}

// Keeps at most one listener registered, on the node in m_listenedNode. The old node is dropped
// before the base class changes nodes, and the matrix is rebuilt only afterwards because
// UpdateDrawMatrix reads GetNode. Setting the same node again does not register twice.
void FizmoEffect::SetNode(SceneNode* node) {
    const SceneNode::Listener listener(this, &FizmoEffect::OnNodeTransform);
    if (m_listenedNode != nullptr && m_listenedNode != node) {
        m_listenedNode->RemoveTransformListener(listener);
        m_listenedNode = nullptr;
    }
    SceneObj::SetNode(node);
    if (node != nullptr && m_listenedNode != node) {
        UpdateDrawMatrix();
        node->AddTransformListener(listener);
        m_listenedNode = node;
    }
}

void FizmoEffect::SetDrawLayer(int32_t layer) {
    m_requestedLayer = layer;
    m_drawLayer = layer;
    if (layer == FIZMO_SOFT_PARTICLE_LAYER) {
        // Soft edges need the compositor's soft-particle technique: while it is enabled every
        // spangle carries the soft-particle flag and the effect draws into the half-size layer;
        // otherwise the flag goes and the effect draws into layer 9 (the requested layer stays 11).
        if (SoftParticles_IsActive()) {
            if (m_player != nullptr) {
                m_player->SetDrawOptions(~kSoftParticleFlag, kSoftParticleFlag, 1);
                // The game picture's colour target is the depth source.
                ZeTextureSurface* view = EnvMgr_GetEnvView(ENV_ID_Game);
                m_player->SetTextureSource(view != nullptr ? view->GetTexture() : nullptr);
            }
        } else {
            if (m_player != nullptr) {
                m_player->SetDrawOptions(~kSoftParticleFlag, 0, 1);
            }
            // Replaces the layer 11 stored above, so PreDraw, Draw and LateUpdate work on layer 9
            // and Draw skips the soft-particle constants.
            m_drawLayer = FIZMO_EFFECT_LAYER;
        }
    }
}

void FizmoEffect::SetScale(float x, float y, float z) {
    ZeMatrixIdentity(&m_scaleMatrix);
    m_scaleMatrix.m[0] = x;
    m_scaleMatrix.m[5] = y;
    m_scaleMatrix.m[10] = z;
    UpdateDrawMatrix();
}

// Also turns auto remove on, so an effect with a lifetime leaves the scene by itself. A second
// call restarts the count from zero with the new limit.
void FizmoEffect::SetLifetime(float frames) {
    m_autoRemove = 1;
    m_lifeEnabled = 1;
    m_lifeLimit = frames;
    m_lifeElapsed = 0.0f;
}

void FizmoEffect::SetVelocity(const ZeVector& velocity) {
    m_velocity = velocity;
    m_velocity.w = 1.0f;
}

void FizmoEffect::SetAcceleration(const ZeVector& acceleration) {
    m_acceleration = acceleration;
    m_acceleration.w = 1.0f;
}

void FizmoEffect::SetCameraDrift(float x, float y, float z, float w) {
    m_cameraDrift = 1;
    m_cameraVelocity = ZeVector{x, y, z, w};
}

void FizmoEffect::SetLight(int32_t handle, float duration, uint32_t rgb, float rangeA, float rangeB) {
    m_lightHandle = handle;
    m_lightRemaining = duration;
    m_lightDuration = duration;
    m_lightColour[0] = float((rgb >> 16) & 0xFF) / 255.0f;
    m_lightColour[1] = float((rgb >> 8) & 0xFF) / 255.0f;
    m_lightColour[2] = float(rgb & 0xFF) / 255.0f;
    m_lightRangeA = rangeA;
    m_lightRangeB = rangeB;
}

void FizmoEffect::SetSpangleFlag16(int on) {
    if (m_player != nullptr) {
        m_player->SetDrawOptions(~kSpangleFlag16, on ? kSpangleFlag16 : 0u, 1);
    }
}

void FizmoEffect::SetColor(uint32_t colour) {
    if (m_player != nullptr) {
        m_player->SetColour(-1, colour, -1);
    }
}

void FizmoEffect::ResetColorOverride() {
    if (m_player != nullptr) {
        m_player->ClearColour();
    }
}

// Scale factor by camera distance, continuous at both limits: it rises from 0 to base at nearDist,
// then to twice base at farDist, and stays there. With base 2, near 10 and far 30, distance 5
// gives 1, 20 gives 3 and 40 gives 4. A layer without a camera gives 0. farDist must be greater
// than nearDist.
float FizmoEffect::GetDistanceScale(int32_t layer, const ZeVector& position, float base, float nearDist,
                                    float farDist) {
    ZeEnv* env = LayerEnv(layer);
    ZeCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
    if (camera == nullptr) {
        return 0.0f;
    }
    ZeVector eye;
    camera->CopyPosition(&eye);
    ZeVector d{position.x - eye.x, position.y - eye.y, position.z - eye.z, 0.0f};
    float distance = ZeVecLength(&d);
    if (distance < nearDist) {
        return base * distance / nearDist;
    }
    if (distance > farDist) {
        return base * 2.0f;
    }
    return base * (1.0f + (distance - nearDist) / (farDist - nearDist));
}

void FizmoEffect::Prepare() {
    if (m_player != nullptr) {
        m_player->PreUpdate();
    }
}

// The limit is tested before the step is added, so a limit of 3 with steps of 1 stops the effect
// on the fourth call. Clearing m_lifeEnabled first makes the stop happen once, even if the effect
// is started again later without a new lifetime.
void FizmoEffect::LifetimeStep() {
    if (!m_lifeEnabled) {
        return;
    }
    if (m_lifeElapsed >= m_lifeLimit) {
        // Stopped once; the effect then leaves when its trees have ended.
        m_lifeEnabled = 0;
        Stop();
    } else {
        m_lifeElapsed += TimeStep();
    }
}

// The lifetime runs first, so an effect whose time has just run out is already finished in the
// test below and can leave in the same frame. The light advances only while the effect is
// unfinished.
void FizmoEffect::Play() {
    LifetimeStep();
    if (IsFinished()) {
        if (m_autoRemove) {
            DetachFromScene();
        }
    } else {
        LightStep();
    }
    CameraDriftStep();
}

void FizmoEffect::LightStep() {
    if (m_lightHandle == 0) {
        return;
    }
    // The handle is turned into a pointer merely to serve as a key; it is not dereferenced here.
    const void* owner = reinterpret_cast<const void*>(intptr_t(m_lightHandle));
    if (!(m_lightDuration > 0.0f)) {
        // A light without duration has nothing to fade: it is removed at once.
        LightMgr_RemoveEffectLight(owner);
        m_lightHandle = 0;
        return;
    }
    if (m_lightRemaining < 0.0f) {
        return;
    }
    ZeVector position{0.0f, 0.0f, 0.0f, 1.0f};
    if (SceneNode* node = GetNode()) {
        ZeMatrixGetTranslation(&position, &node->GetWorldMatrix());
    }
    float rangeA = m_lightRangeA;
    float rangeB = m_lightRangeB;
    float fade = m_lightRemaining / m_lightDuration;
    // The first tenth of the duration is a rise and the rest fades linearly. With duration 30 the
    // rise lasts 3: at 28.5 remaining, 1.5 has passed and the factor is 0.5; at 15 remaining the
    // rise is over and the factor is 15 / 30 = 0.5. The ranges grow with the light during the rise
    // but keep full size while it fades.
    float rise = m_lightDuration * 0.1f;
    if (rise > m_lightDuration - m_lightRemaining) {
        fade = (m_lightDuration - m_lightRemaining) / rise;
        if (fade < 0.01f) {
            // At the very first step no time has passed and the factor would be 0, which the black
            // test below would take as a light to remove.
            fade = 0.01f;
        }
        rangeA *= fade;
        rangeB *= fade;
    }
    ZeVector colour{m_lightColour[0] * fade, m_lightColour[1] * fade, m_lightColour[2] * fade, 1.0f};
    if (colour.x <= 0.0f && colour.y <= 0.0f && colour.z <= 0.0f) {
        // The handle is kept, so a light whose colour is black is simply removed again on a later
        // step.
        LightMgr_RemoveEffectLight(owner);
    } else {
        LightMgr_AddEffectLight(owner, &colour, &position, rangeA, rangeB);
    }
    m_lightRemaining -= GetFrameDeltaGS();
}

// The drift velocity is given in world axes per second. The parent's inverse rotation and scale
// turn the step into the parent's space, so the effect moves the same way in the world however the
// parent is turned. Under a parent scaled by 2, a world step of 1 becomes a local step of 0.5.
void FizmoEffect::CameraDriftStep() {
    SceneNode* node = GetNode();
    if (!m_cameraDrift || node == nullptr) {
        return;
    }
    ZeMatrix parentWorld;
    node->GetParentWorldMatrix(&parentWorld);
    ZeMatrix toParent;
    InverseRotation(&toParent, parentWorld);
    ZeVector step = m_cameraVelocity;
    // The frame delta counts sixtieths of a second, so dividing by 60 turns the velocity into this
    // frame's step.
    ZeVecScale(&step, GetFrameDeltaGS() / 60.0f, nullptr);
    ZeVector local;
    ZeMatrixTransformVector(&local, &toParent, &step);
    ZeMatrix matrix = node->GetLocalMatrix();
    matrix.m[12] += local.x;
    matrix.m[13] += local.y;
    matrix.m[14] += local.z;
    node->SetLocalMatrix(matrix);
}

// Three cases: a running frame passes on time and matrix; the first frozen frame updates the
// matrices with a zero step; later frozen frames only hand over the matrix. A time step of zero
// counts as frozen just like a pause.
void FizmoEffect::PreDraw() {
    if (m_player == nullptr || IsFinished()) {
        return;
    }
    MakeLayerCurrent(m_drawLayer);
    float step = TimeStep();
    if (PauseMgr_IsLevelBelow(1) && step != 0.0f) {
        m_player->SetTimeStep(step);
        m_player->SetMatrix(m_drawMatrix.m);
        m_player->UpdateMatrix(nullptr);
        // Re-arms the single zero-step update for the next time the effect freezes.
        m_pausedLastFrame = 0;
        return;
    }
    if (!m_pausedLastFrame) {
        // The first frozen frame: the player's matrices follow the node once, without time.
        m_player->SetTimeStep(0.0f);
        m_player->SetMatrix(m_drawMatrix.m);
        m_player->UpdateMatrix(nullptr);
    } else {
        m_player->SetMatrix(m_drawMatrix.m);
    }
    m_pausedLastFrame = 1;
}

void FizmoEffect::Draw() {
    if (m_player == nullptr) {
        return;
    }
    if (m_drawLayer == FIZMO_SOFT_PARTICLE_LAYER) {
        ZeEnv* soft = LayerEnv(FIZMO_SOFT_PARTICLE_LAYER);
        ZeCamera* camera = CameraTableGetCamera(kSoftParticleCamera);
        // Constant 2 is written only if the layer has at least three constants. It carries the far
        // and near distances and the inverse of the softness distance, so m_softParticleDistance
        // must not be zero.
        if (soft != nullptr && camera != nullptr && soft->GetShaderConstCount() > 2) {
            SceneLayerSetShaderConst(soft, 2, camera->GetFar(), camera->GetNear(), 1.0f / m_softParticleDistance,
                                     1.0f);
        }
    }
    ZeEnv* env = MakeLayerCurrent(m_drawLayer);
    if (m_priorityOverride && env != nullptr) {
        // The priority belongs to the layer, which other objects share, so it is put back right
        // after this draw.
        int16_t saved = SceneLayerGetPriority(env);
        SceneLayerSetPriority(env, int16_t(m_priority));
        m_player->Draw();
        SceneLayerSetPriority(env, saved);
    } else {
        m_player->Draw();
    }
}

void FizmoEffect::LateUpdate() {
    if (m_player == nullptr) {
        return;
    }
    if (!IsFinished()) {
        // Seconds for this frame as seen by the time base. The time rate is left out, so it
        // changes how fast the particles play but not how fast the node moves.
        float dt = m_timeBase->Scale(1.0f / 60.0f);
        if (SceneNode* node = GetNode()) {
            // The position moves with the velocity from before this frame's acceleration and drag;
            // changing the order would shift the path slightly.
            ZeVector position = node->GetPosition();
            position.x += m_velocity.x * dt;
            position.y += m_velocity.y * dt;
            position.z += m_velocity.z * dt;
            node->SetPosition(position);
        }
        m_velocity.x += m_acceleration.x * dt;
        m_velocity.y += m_acceleration.y * dt;
        m_velocity.z += m_acceleration.z * dt;
        // m_drag is the share of speed lost per second. The power makes the loss independent of
        // the frame length: with drag 0.75 one full second keeps 0.25, and two half seconds keep
        // 0.5 x 0.5 = 0.25. Drag must not exceed 1, since a negative base with a fractional
        // exponent gives NaN.
        float keep = std::pow(1.0f - m_drag, dt);
        m_velocity.x *= keep;
        m_velocity.y *= keep;
        m_velocity.z *= keep;
    }
    MakeLayerCurrent(m_drawLayer);
    // Runs for finished effects too; only the movement above depends on the effect still playing.
    m_player->PostUpdate();
}

// ---- FizmoEffectWithFade ----------------------------------------------------------------------

FizmoEffectWithFade::FizmoEffectWithFade(EntityObj* owner, const void* data, size_t size, float duration,
                                         float holdTime)
    : FizmoEffect(owner, data, size), m_holdTime(holdTime), m_fadeElapsed(0.0f), m_fadeLength(duration - holdTime),
      m_colour(0xFFFFFFFFu), m_fading(0) {}

// Counts the hold time down, then lowers the alpha in the colour override while keeping its RGB.
// The fade starts in the same call that ends the hold, at full alpha. Both counters use the plain
// frame delta, not the effect's time rate.
void FizmoEffectWithFade::Play() {
    if (!m_fading) {
        m_holdTime -= GetFrameDelta();
        if (m_holdTime <= 0.0f) {
            m_holdTime = 0.0f;
            m_fading = 1;
        }
    }
    if (m_fading) {
        // No fade length: the effect is faded out at once.
        float left = m_fadeLength > 0.0f ? 1.0f - m_fadeElapsed / m_fadeLength : 0.0f;
        // With a fade length of 15 and 7.5 elapsed, left is 0.5 and alpha becomes 127.
        uint32_t alpha = uint32_t(left * 255.0f);
        m_colour = (m_colour & 0x00FFFFFFu) | (alpha << 24);
        SetColor(m_colour);
        m_fadeElapsed += GetFrameDelta();
        if (m_fadeElapsed > m_fadeLength) {
            // Holds the elapsed time at the fade length, so left stops at 0; a negative value must
            // not reach the unsigned conversion above.
            m_fadeElapsed = m_fadeLength;
        }
    }
    FizmoEffect::Play();
}

// ---- FizmoEmitter -----------------------------------------------------------------------------

FizmoEmitter::FizmoEmitter(EntityObj* owner, const void* data, size_t size, float lingerTime)
    : FizmoEffect(owner, data, size), m_state(IDLE), m_lingerTime(lingerTime), m_remainingLinger(0.0f) {}

// Works only from IDLE, so a repeated call neither restarts the trees nor renews the linger time.
// Child spawning and emission are switched on again because an earlier Stop left them off.
void FizmoEmitter::Start() {
    if (m_state != IDLE) {
        return;
    }
    if (FizmoticForester* player = GetPlayer()) {
        player->Play(-1);
        player->SetChildSpawn(-1, 1, -1);
        player->SetEmission(-1, 1, -1);
    }
    m_state = EMITTING;
    m_remainingLinger = m_lingerTime;
}

// Ends emission but leaves the player running, so particles already alive play out. Play stops the
// player itself when the linger time is used up.
void FizmoEmitter::Stop() {
    if (FizmoticForester* player = GetPlayer()) {
        player->SetChildSpawn(-1, 0, -1);
        player->SetEmission(-1, 0, -1);
    }
    m_state = DRAINING;
}

// While emitting it waits for the lifetime or the trees to end; afterwards it counts the linger
// time down, beginning in the same call that leaves EMITTING. At zero the player is stopped and
// the state returns to IDLE.
void FizmoEmitter::Play() {
    if (m_state == EMITTING) {
        LifetimeStep();
        // The state is tested again because LifetimeStep may have ended the emission through Stop.
        if (m_state == EMITTING && IsFinished()) {
            m_state = DRAINING;
        }
    }
    if (m_state == DRAINING || m_state == LINGERING) {
        m_remainingLinger -= TimeStep();
        if (m_remainingLinger <= 0.0f) {
            if (FizmoticForester* player = GetPlayer()) {
                player->Stop(-1);
            }
            // Remembered before the state is overwritten. A lingering emitter sits on a node made
            // only for it, so it leaves even without auto remove. IDLE is set before detaching so
            // that a SetNode(nullptr) from there takes the plain path and starts no new linger.
            bool lingering = m_state == LINGERING;
            m_state = IDLE;
            if (lingering || GetAutoRemove()) {
                DetachFromScene();
            }
        }
    }
}

// Losing the node while emitting or draining does not cut the particles off: the emitter moves to
// a new node under the scene root, at the old world matrix, and drains there. Any other change of
// node goes straight to the base class.
void FizmoEmitter::SetNode(SceneNode* node) {
    if (node != nullptr || (m_state != EMITTING && m_state != DRAINING)) {
        FizmoEffect::SetNode(node);
        return;
    }
    // Copied before the base call below, after which the old node can no longer be reached.
    ZeMatrix world;
    ZeMatrixIdentity(&world);
    if (SceneNode* old = GetNode()) {
        world = old->GetWorldMatrix();
    }
    FizmoEffect::SetNode(nullptr);
    if (m_state == EMITTING) {
        Stop();
    }
    // No linger while the scene tree itself is going (its root is being destroyed).
    SceneNode* root = SceneGetRootNode();
    if (m_remainingLinger > 0.0f && root != nullptr && root->GetCount() > 0) {
        SceneNode* linger = new (std::nothrow) SceneNode;
        if (linger != nullptr) {
            linger->InitWithMatrix(root, &world);
            m_state = LINGERING;
            linger->AttachObject(this);
            // Drops the local reference; the node now lives on as a child of the root.
            linger->Release();
        }
    }
}

// ---- spawning ---------------------------------------------------------------------------------

namespace {

// The timer of a start delay: starts the effect when it fires, holding a reference to it until
// the timer itself goes, so an effect that left the scene meanwhile is still there to start.
class DelayedStart : public TimerObj {
public:
    DelayedStart(FizmoEffect* effect, float delay)
        : TimerObj(delay, 1.0f, Callback(this, &DelayedStart::Fire), SpeederNOGS::Get()), m_effect(effect) {
        // This reference is paired with the Release in the destructor.
        m_effect->Grab();
    }
    ~DelayedStart() override { m_effect->Release(); }

private:
    void Fire() { m_effect->Start(); }
    FizmoEffect* m_effect;
};

// Shared setup of the spawn functions; request.parent must not be null, which they test first. The
// caller's reference to the effect is still held on return, and Deliver settles it.
template <typename Effect>
Effect* Spawn(Effect* effect, const FizmoEffectRequest& request, int32_t layer) {
    effect->SetDrawLayer(layer);
    if (request.scale != nullptr) {
        effect->SetScale(request.scale[0], request.scale[1], request.scale[2]);
    } else {
        effect->SetScale(1.0f, 1.0f, 1.0f);
    }
    bool started = true;
    if (request.startDelay > 0.0f) {
        auto* timer = new (std::nothrow) DelayedStart(effect, request.startDelay);
        SceneNode* node = timer != nullptr ? new (std::nothrow) SceneNode : nullptr;
        if (node != nullptr) {
            // The timer gets a node of its own beside the effect, under the same parent, so the
            // delay runs as part of the scene.
            node->InitWithMatrix(request.parent, nullptr);
            node->AttachObject(timer);
            node->Release();
        } else {
            // Without a node for the timer the delay cannot run, so the effect starts at once
            // instead of never.
            started = false;
        }
        if (timer != nullptr) {
            // If the timer was attached, its node keeps it. If no node could be made, this gives
            // up its last reference, and the timer's destructor returns its hold on the effect.
            timer->Release();
        }
    }
    if (request.startDelay <= 0.0f || !started) {
        effect->Start();
    }
    effect->SetAutoRemove(1);
    request.parent->AttachObject(effect);
    return effect;
}

template <typename Effect, typename Out>
Effect* Deliver(Effect* effect, Out** out) {
    if (out != nullptr) {
        *out = effect;
    } else if (effect != nullptr) {
        effect->Release(); // the node holds the only reference
    }
    return effect;
}

} // namespace

// out is cleared first, so a missing parent or failed allocation leaves it null. The effect is
// created even if its data does not load; it then counts as finished.
FizmoEffect* SpawnFizmoEffect(const FizmoEffectRequest& request, FizmoEffect** out, EntityObj* owner) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (request.parent == nullptr) {
        return nullptr;
    }
    auto* effect = new (std::nothrow) FizmoEffect(owner, request.data, request.size);
    if (effect == nullptr) {
        return nullptr;
    }
    return Deliver(Spawn(effect, request, FIZMO_EFFECT_LAYER), out);
}

FizmoEffect* SpawnFizmoEffectWithFade(const FizmoEffectRequest& request, FizmoEffect** out, EntityObj* owner,
                                      int32_t layer, float duration, float holdTime) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (request.parent == nullptr) {
        return nullptr;
    }
    auto* effect = new (std::nothrow) FizmoEffectWithFade(owner, request.data, request.size, duration, holdTime);
    if (effect == nullptr) {
        return nullptr;
    }
    // Spawned as the base type so that the result matches the FizmoEffect pointer of out.
    FizmoEffect* spawned = Spawn<FizmoEffect>(effect, request, layer);
    return Deliver(spawned, out);
}

FizmoEmitter* SpawnFizmoEmitter(const FizmoEffectRequest& request, FizmoEmitter** out, EntityObj* owner,
                                int32_t layer, float lingerTime) {
    if (out != nullptr) {
        *out = nullptr;
    }
    if (request.parent == nullptr) {
        return nullptr;
    }
    auto* emitter = new (std::nothrow) FizmoEmitter(owner, request.data, request.size, lingerTime);
    if (emitter == nullptr) {
        return nullptr;
    }
    return Deliver(Spawn(emitter, request, layer), out);
}

// ---- bank effects and the script functions ----------------------------------------------------

const void* FizmoEffect_GetContainerData(const ZeContainer* entry, size_t* size) {
    if (size != nullptr) {
        *size = 0;
    }
    const auto* container = dynamic_cast<const CDataContainer*>(entry);
    const void* data = DataMgr_GetFileData(entry);
    if (container == nullptr || data == nullptr) {
        return nullptr;
    }
    const auto* file = static_cast<const unsigned char*>(container->GetFile());
    size_t offset = size_t(static_cast<const unsigned char*>(data) - file);
    // Also refuses data lying before the file's start, because the negative difference wraps to a
    // huge unsigned offset.
    if (offset >= container->GetFileSize()) {
        return nullptr;
    }
    if (size != nullptr) {
        *size = container->GetFileSize() - offset;
    }
    return data;
}

// Accepts banks 0 to 102 and only entries of the effect file kind, so a script naming some other
// file gets null rather than data the player cannot read.
const void* FizmoEffect_GetBankEffect(int bank, int index, size_t* size) {
    if (size != nullptr) {
        *size = 0;
    }
    if (bank < 0 || bank > kLastBank || index < 0) {
        return nullptr;
    }
    if (DataMgr_GetBankFileKind(bank, index) != FIZMO_EFFECT_FILE_KIND) {
        return nullptr;
    }
    return FizmoEffect_GetContainerData(DataMgr_GetBankFile(bank, index), size);
}

namespace {

// Places a node under the parent, spawns the effect on it and answers 1 on success, 0 otherwise.
// Rotations are in degrees. Time base and rate are set after the start, before any frame has
// stepped the effect.
int CreateScriptEffect(SceneNode* parent, int bank, int entry, float x, float y, float z, float lifetime,
                       float rx, float ry, float rz, float rate) {
    size_t size = 0;
    const void* data = FizmoEffect_GetBankEffect(bank, entry, &size);
    if (data == nullptr || parent == nullptr) {
        return 0;
    }
    SceneNode* node = new (std::nothrow) SceneNode;
    if (node == nullptr) {
        return 0;
    }
    const ZeVector position{x, y, z, 1.0f};
    const ZeVector3i rotation{ZeAngle(rx * kDegreesToAngle), ZeAngle(ry * kDegreesToAngle),
                              ZeAngle(rz * kDegreesToAngle)};
    node->InitWithPosRot(parent, &position, &rotation);
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    FizmoEffectRequest request{data, size, node, scale, 0.0f};
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(request, &effect, nullptr);
    if (effect != nullptr) {
        effect->SetTimeBase(SpeederNOGS::Get());
        effect->SetTimeRate(rate);
        effect->SetAutoRemove(1);
        effect->SetLifetime(lifetime);
        // Asking for the effect through out brought a reference along; it is returned once the
        // settings are made, and the node keeps the effect.
        effect->Release();
    }
    node->Release();
    // The pointer is only compared here, not used.
    return effect != nullptr ? 1 : 0;
}

} // namespace

int SceneCreateEffect(int bank, int entry, float x, float y, float z, float lifetime, float rx, float ry,
                      float rz) {
    return CreateScriptEffect(SceneGetRootNode(), bank, entry, x, y, z, lifetime, rx, ry, rz, 1.5f);
}

int CameraCreateEffect(int bank, int entry, float x, float y, float z, float lifetime, float rx, float ry,
                       float rz) {
    // Position and rotation are relative to the camera node, so the effect travels with the
    // camera.
    return CreateScriptEffect(SceneGetCameraNode(), bank, entry, x, y, z, lifetime, rx, ry, rz, 1.0f);
}

// The effect's node becomes a sibling of the given node, so parentInverse must be the inverse of
// their parent's world matrix; it turns the raised world position into that parent's space. The
// node must not be null.
void FizmoEffect_StartAboveNode(SceneNode* node, const ZeMatrix& parentInverse, int bank, int index,
                                const ZeVector& velocity) {
    ZeMatrix m = node->GetWorldMatrix();
    MatTranslateAlongY(&m, 1.0f);
    const ZeVector world = {m.m[12], m.m[13], m.m[14], 1.0f};
    ZeVector inParent;
    ZeMatrixTransformPoint(&inParent, &parentInverse, &world);
    m.m[12] = inParent.x;
    m.m[13] = inParent.y;
    m.m[14] = inParent.z;
    m.m[15] = 1.0f;
    size_t size = 0;
    const void* data = FizmoEffect_GetBankEffect(bank, index, &size);
    auto* effect = new FizmoEffect(nullptr, data, size);
    auto* effectNode = new SceneNode();
    effectNode->InitWithMatrix(node->GetParent(), &m);
    effectNode->AttachObject(effect);
    effect->SetDrawLayer(FIZMO_EFFECT_LAYER);
    effect->SetVelocity(velocity);
    effect->Start();
    // From here the parent holds the node and the node holds the effect.
    effectNode->Release();
    effect->Release();
}
