/*
 * Drives the light cameras, depth maps and per-light matrices behind the game's projected shadows,
 * and hands the result to the Game environment. The free functions act on one instance through
 * g_CShadowMgr, so the pointer has to be set before they do anything. Enabling a light lifts the
 * `disabled` flag; from then on Update clears the maps on its first run, places the cameras,
 * derives the matrices and ends with ShadowMgr_Publish. Receivers and casters only change flag
 * bits on their own environment's attribute, using the bits that UpdateReceiverBits left in the
 * manager. ShadowEnvId ties it together: one number selects the environment, the camera and the
 * depth surface of a light's sub-map.
 */
#include "render/shadow_mgr.h"

#include "app/display_mode.h"
#include "kx/kx_math.h"
#include "kx/kx_state.h"
#include "render/env_mgr.h"
#include "render/light_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"

#include <cmath>

// Set at the start of the constructor and cleared by the destructor only if it still names the
// instance being destroyed.
CShadowMgr* g_CShadowMgr = nullptr;

namespace {

bool ValidLight(int32_t i) {
    return i >= 0 && i <= 1;
}

bool ValidSubMap(int32_t j) {
    return j >= 0 && j <= 1;
}

// Builds a point with w = 1. Cross and Normalised return their results through it too, so w
// carries no meaning for directions made here, and Length3 leaves it out.
ZeVector Vec(float x, float y, float z) {
    return ZeVector{x, y, z, 1.0f};
}

ZeVector Cross(const ZeVector& a, const ZeVector& b) {
    return Vec(a.y * b.z - a.z * b.y, a.z * b.x - a.x * b.z, a.x * b.y - a.y * b.x);
}

float Length3(const ZeVector& v) {
    return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z);
}

// Returns the zero vector for zero length. The negated test also catches a NaN length, which a
// plain `length <= 0` would let through to the division.
ZeVector Normalised(const ZeVector& v) {
    const float length = Length3(v);
    if (!(length > 0.0f)) {
        return Vec(0.0f, 0.0f, 0.0f);
    }
    return Vec(v.x / length, v.y / length, v.z / length);
}

// out = a point through `first`, then `second` (row vectors).
void Then(ZeMatrix* out, const ZeMatrix& first, const ZeMatrix& second) {
    // The operands are swapped because kxMultiplyMatrix takes the transform applied last as its
    // first factor. ShadowTextureMatrix passes the same matrix as `out` and `first`, so the
    // multiply has to cope with its output also being an input.
    kxMultiplyMatrix(out->m, second.m, first.m);
}

// The up vector of a light camera looking along -v: the part of the world up axis perpendicular
// to v; the world Z axis stands in when v lies along world up.
ZeVector LightUp(const ZeVector& v) {
    // Crossing with world up gives a sideways axis whose length shrinks to zero as v approaches
    // vertical. For v = (0, -1, 0) it is zero, the fallback gives side = (1, 0, 0), and the
    // returned up vector is (0, 0, 1).
    ZeVector side = Cross(Vec(0.0f, 1.0f, 0.0f), v);
    if (Length3(side) < 1e-6f) {
        side = Cross(Vec(0.0f, 0.0f, 1.0f), v);
    }
    return Normalised(Cross(v, side));
}

// The screen of sub-map j's environments spans side x side window units over the map's pixels.
void SetSubMapScreen(int32_t light, int32_t j, float side) {
    ZeEnv* env = EnvMgr_GetEnv(ShadowEnvId(light, j));
    ZeScreen* screen = env != nullptr ? env->GetScreen() : nullptr;
    if (screen == nullptr) {
        return;
    }
    const float size = float(SHADOW_MAP_SIZE);
    screen->SetRect(0.0f, 0.0f, size, size);
    // The last two arguments are the difference between the wanted side and the 1024-pixel
    // rectangle, -960 for a side of 64. The centre then sits at half the side, 32, which lets
    // Update derive bounds symmetric about the light's axis.
    screen->MoveViewport(0.0f, 0.0f, side - size, side - size);
    screen->SetCenter(side * 0.5f, side * 0.5f);
}

// `keep` masks the flags that survive and `set` holds the ones to add. A null environment or one
// without an attribute is skipped silently, so the callers answer 1 in that case as well.
void ModifyEnvFlags(ZeEnv* env, uint32_t keep, uint32_t set) {
    if (!env) {
        return;
    }
    ZeRenderAttr* attr = env->DetachAttr();
    if (attr) {
        attr->ModifyFlags(keep, set);
    }
}

} // namespace

CShadowMgr* CShadowMgr::Create(RvTask* parent) {
    return new CShadowMgr(parent);
}

CShadowMgr::CShadowMgr(RvTask* parent) : RvTask(parent) {
    // Has to come first: ShadowMgr_ResetLight below works through the global and would return 0
    // without touching this object.
    g_CShadowMgr = this;
    for (int32_t i = 0; i < 2; ++i) {
        ShadowLight& light = lights[i];
        // Gives every field a defined value before the identities go in. While light 0 is being
        // reset, lights[1] is still uninitialised; UpdateReceiverBits does not read it then
        // because `disabled` starts at 1 and makes it return early.
        light = ShadowLight{};
        ZeMatrixIdentity(&light.view);
        ZeMatrixIdentity(&light.projection);
        ZeMatrixIdentity(&light.texMatrix[0]);
        ZeMatrixIdentity(&light.texMatrix[1]);
        light.colour[0] = light.colour[1] = light.colour[2] = 1.0f;
        // Straight down until the light manager reports a main light.
        light.direction = ZeVector{0.0f, -1.0f, 0.0f, 0.0f};
        ShadowMgr_ResetLight(i);
    }
    for (int32_t j = 0; j < 2; ++j) {
        SetSubMapScreen(0, j, subMaps[j].side);
        SetSubMapScreen(1, j, subMaps[j].side);
    }
}

CShadowMgr::~CShadowMgr() {
    // Environments, targets and light records are reached through the global, so a manager that
    // has been superseded by a newer one leaves them alone and releases only its own debug
    // shaders.
    if (g_CShadowMgr == this) {
        if (ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game)) {
            for (int32_t k = 0; k < 4; ++k) {
                // The Game environment's records hold pointers to the shadow depth surfaces, so
                // they are cleared before the render targets are released.
                game->GetProjTexture(k)->Clear();
            }
        }
        for (int32_t i = 0; i < 2; ++i) {
            for (int32_t j = 0; j < 2; ++j) {
                EnvMgr_ReleaseRenderTarget(ShadowEnvId(i, j));
            }
        }
        // The resets must precede clearing the global, since they return early once it is null.
        ShadowMgr_ResetLight(0);
        ShadowMgr_ResetLight(1);
        g_CShadowMgr = nullptr;
    }
    ShaderSet_Release(&debugShaders[0]);
    ShaderSet_Release(&debugShaders[1]);
}

void CShadowMgr::Update() {
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    if (disabled || game == nullptr) {
        return;
    }
    // Done here and not in the constructor, so the four render targets are made only once shadows
    // are in use. Setting mapsCleared back to 0 would make the next active update create and clear
    // them again.
    if (!mapsCleared) {
        ShadowMgr_ClearMaps();
        mapsCleared = 1;
    }
    for (int32_t i = 0; i < 2; ++i) {
        ShadowLight& light = lights[i];
        for (int32_t j = 0; j < light.subMapCount; ++j) {
            ZeCamera* camera = CameraTableGetCamera(ShadowCameraId(i, j));
            // The switch comes before the camera check, so a light counts as enabled even when its
            // camera is missing. Light 1 is handled last, so the manager holds light 1's receiver
            // bits when the loop ends.
            ShadowMgr_EnableLight(i);
            if (camera == nullptr) {
                continue;
            }
            // The per-frame placement is directional, so a spot type stored by ShadowMgr_SetLight
            // does not survive an update.
            light.type = 0;
            float r = 0.0f;
            float g = 0.0f;
            float b = 0.0f;
            ZeVector seen{0.0f, 0.0f, 0.0f, 0.0f};
            // A missing or zero main light keeps the last light vector.
            if (LightMgr_GetMainLight(&r, &g, &b, &seen) && Length3(seen) > 0.0f) {
                const ZeVector unit = Normalised(seen);
                // The main light's vector is reversed to get the direction of travel: (0, 2, 0)
                // becomes (0, -1, 0). The old w is kept.
                light.direction = ZeVector{-unit.x, -unit.y, -unit.z, light.direction.w};
            }
            const ShadowSubMapInfo& info = subMaps[j];
            light.near_ = 1.0f;
            // The centre lies eyeDistance in front of the eye, so this leaves 50 units behind it.
            // With the defaults the far plane is 200 for sub-map 0 and 800 for sub-map 1.
            light.far_ = info.eyeDistance + 50.0f;

            const ZeVector* p = game->GetPosition();
            const ZeVector* t = game->GetTarget();
            const ZeVector position = p != nullptr ? *p : Vec(0.0f, 0.0f, 0.0f);
            const ZeVector target = t != nullptr ? *t : Vec(0.0f, 0.0f, 1.0f);
            // If the camera's position and target coincide, this is the zero vector and the map is
            // centred on the camera itself.
            const ZeVector forward =
                Normalised(Vec(target.x - position.x, target.y - position.y, target.z - position.z));
            const ZeVector& v = light.direction;
            const ZeVector centre = Vec(position.x + forward.x * info.centreDistance,
                                        position.y + forward.y * info.centreDistance,
                                        position.z + forward.z * info.centreDistance);
            // Steps back against the light. For a light pointing straight down and the default
            // 150, the eye is 150 units above the centre.
            const ZeVector eye = Vec(centre.x - v.x * info.eyeDistance, centre.y - v.y * info.eyeDistance,
                                     centre.z - v.z * info.eyeDistance);
            const ZeVector up = LightUp(v);

            camera->SetPosition(eye.x, eye.y, eye.z);
            camera->SetTarget(centre.x, centre.y, centre.z);
            camera->SetUpVector(up.x, up.y, up.z);
            camera->SetFovy(0);
            camera->SetAspect(1.0f);
            camera->SetNear(light.near_);
            camera->SetFar(light.far_);
            // The matrix is copied, so light.view stays as it is until the next placement. Without
            // a view matrix the previous one remains in use.
            if (const ZeMatrix* view = camera->GetViewMatrix()) {
                light.view = *view;
            }

            // These defaults apply only without a screen and give bounds of -512 to 512. With one,
            // the bounds come from its viewport, centre and scale, so the values set by
            // SetSubMapScreen decide how much of the world the map covers.
            float x0 = 0.0f;
            float y0 = 0.0f;
            float x1 = float(SHADOW_MAP_SIZE);
            float y1 = float(SHADOW_MAP_SIZE);
            ZeVector2 c{x1 * 0.5f, y1 * 0.5f};
            ZeVector2 scale{1.0f, 1.0f};
            ZeEnv* env = EnvMgr_GetEnv(ShadowEnvId(i, j));
            if (ZeScreen* screen = env != nullptr ? env->GetScreen() : nullptr) {
                screen->GetViewport(&x0, &y0, &x1, &y1);
                screen->GetCenter(&c);
                screen->GetOrthoScale(&scale);
            }
            // Subtracting the centre turns window coordinates into bounds around the light's axis:
            // a viewport from 0 to 64 with centre 32 and scale 1 gives -32 to 32. Near and far
            // match those just given to the camera.
            kxMakeOrthoMatrix(light.projection.m, (x0 - c.x) * scale.x, (x1 - c.x) * scale.x,
                              (y0 - c.y) * scale.y, (y1 - c.y) * scale.y, light.near_, light.far_);
            const ZeMatrix* gameView = game->GetViewMatrix();
            ZeMatrix identity;
            ZeMatrixIdentity(&identity);
            ShadowTextureMatrix(&light.texMatrix[j], gameView != nullptr ? gameView : &identity, &light.view,
                                &light.projection, nullptr);
        }
    }
    // Runs after both lights are finished, so the records receive this frame's matrices.
    ShadowMgr_Publish();
}

// Counts the enabled lights, while `i` alone selects whose bits are stored. With light 0 enabled
// and two sub-maps, i = 0 gives 0x20000 | 0x80000 = 0xA0000. While the manager is disabled, or
// with no light enabled, count and bits stay 0.
void CShadowMgr::UpdateReceiverBits(int32_t i) {
    lightCount = 0;
    receiverBits = 0;
    if (disabled) {
        return;
    }
    for (int32_t k = 0; k < 2; ++k) {
        if (!lights[k].enabled) {
            continue;
        }
        ++lightCount;
        // The bits describe the light switched last, not the union.
        if (i == 0) {
            receiverBits = lights[0].subMapCount >= 2 ? SHADOW_RECEIVE_LIGHT0 | SHADOW_RECEIVE_LIGHT0_SUB1
                                                      : SHADOW_RECEIVE_LIGHT0;
        } else if (i == 1) {
            receiverBits = lights[1].subMapCount >= 2 ? SHADOW_RECEIVE_LIGHT1 | SHADOW_RECEIVE_LIGHT1_SUB1
                                                      : SHADOW_RECEIVE_LIGHT1;
        }
    }
}

// `j` is not range-checked: (0, 2) would give 3, which is the id of light 1's sub-map 0. Callers
// taking outside indices therefore validate them first.
int32_t ShadowEnvId(int32_t i, int32_t j) {
    if (i == 0) {
        return j + 1;
    }
    if (i == 1) {
        return j + 3;
    }
    return 1;
}

// Type, colour, direction and clip distances are kept, as is the manager's `disabled` flag.
int ShadowMgr_ResetLight(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    ShadowLight& light = g_CShadowMgr->lights[i];
    ZeMatrixIdentity(&light.view);
    ZeMatrixIdentity(&light.projection);
    ZeMatrixIdentity(&light.texMatrix[0]);
    ZeMatrixIdentity(&light.texMatrix[1]);
    light.enabled = 0;
    light.subMapCount = 1;
    g_CShadowMgr->UpdateReceiverBits(i);
    return 1;
}

int ShadowMgr_EnableLight(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    ShadowLight& light = g_CShadowMgr->lights[i];
    light.enabled = 1;
    light.subMapCount = 1;
    // Must be cleared before the bits are recomputed, because UpdateReceiverBits stops at zero
    // while the manager is disabled.
    g_CShadowMgr->disabled = 0;
    g_CShadowMgr->UpdateReceiverBits(i);
    return 1;
}

int ShadowMgr_IsLightEnabled(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    return g_CShadowMgr->lights[i].enabled;
}

int ShadowMgr_GetSubMapCount(int32_t i) {
    if (!g_CShadowMgr || !ValidLight(i)) {
        return 0;
    }
    return g_CShadowMgr->lights[i].subMapCount;
}

ZeEnv* ShadowMgr_GetShadowEnv(int32_t i, int32_t j) {
    if (!g_CShadowMgr || !ValidLight(i) || j < 0 || j > 1) {
        return nullptr;
    }
    return EnvMgr_GetEnv(ShadowEnvId(i, j));
}

int ShadowMgr_ApplyReceiverBits(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    if (ShadowMgr_IsShadowOn()) {
        // The mask drops all four receiver bits before the new ones go in, so bits from an earlier
        // light do not accumulate. While shadows are off, the flags keep whatever they held.
        ModifyEnvFlags(env, SHADOW_RECEIVE_KEEP, g_CShadowMgr->receiverBits);
    }
    return 1;
}

int ShadowMgr_ClearReceiverBits(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    // Unlike applying, clearing also works while shadows are off, so an environment can shed bits
    // it received earlier.
    ModifyEnvFlags(env, SHADOW_RECEIVE_KEEP, 0);
    return 1;
}

int ShadowMgr_BeginCaster(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    // The full mask leaves the other flags, receiver bits included, untouched. The bit stays on
    // the attribute until ShadowMgr_EndCaster, so the two calls belong in pairs around the
    // caster's drawing.
    ModifyEnvFlags(env, 0xFFFFFFFFu, SHADOW_CASTER_BIT);
    return 1;
}

int ShadowMgr_EndCaster(ZeEnv* env) {
    if (!g_CShadowMgr) {
        return 0;
    }
    ModifyEnvFlags(env, ~SHADOW_CASTER_BIT, 0);
    return 1;
}

bool ShadowMgr_IsShadowOn() {
    return g_CShadowMgr && g_CShadowMgr->disabled == 0;
}

uint32_t ShadowMgr_GetReceiverBits() {
    return g_CShadowMgr ? g_CShadowMgr->receiverBits : 0;
}

int32_t ShadowCameraId(int32_t i, int32_t j) {
    return ShadowEnvId(i, j);
}

ZeTextureSurface* ShadowMgr_GetDepthSurface(int32_t i, int32_t j) {
    if (!g_CShadowMgr || !ValidLight(i) || !ValidSubMap(j)) {
        return nullptr;
    }
    return EnvMgr_GetEnvDepth(ShadowEnvId(i, j));
}

// Points into the manager's own storage: the contents change with each placement, and the pointer
// must not outlive the manager.
ZeMatrix* ShadowMgr_GetTextureMatrix(int32_t i, int32_t j) {
    if (!g_CShadowMgr || !ValidLight(i) || !ValidSubMap(j)) {
        return nullptr;
    }
    return &g_CShadowMgr->lights[i].texMatrix[j];
}

// Only stores the colour; it reaches the projected-texture records at the next ShadowMgr_Publish.
void ShadowMgr_SetColor(float r, float g, float b) {
    if (!g_CShadowMgr) {
        return;
    }
    for (ShadowLight& light : g_CShadowMgr->lights) {
        light.colour[0] = r;
        light.colour[1] = g;
        light.colour[2] = b;
    }
}

// The new size and distance take effect at the next update, which reads the screen again.
// eyeDistance is unchanged, so the depth range stays the same however wide the map becomes.
int ShadowMgr_SetSubMap(float side, float centreDistance, int32_t j) {
    if (!g_CShadowMgr || !ValidSubMap(j)) {
        return 0;
    }
    g_CShadowMgr->subMaps[j].side = side;
    g_CShadowMgr->subMaps[j].centreDistance = centreDistance;
    SetSubMapScreen(0, j, side);
    SetSubMapScreen(1, j, side);
    return 1;
}

// Does not enable the light or publish anything; both are left to other calls. Every refusal
// happens before the first write, so a result of 0 leaves the light as it was.
int ShadowMgr_SetLight(const ShadowLightParams* params, int32_t i) {
    if (!g_CShadowMgr || params == nullptr || !ValidLight(i)) {
        return 0;
    }
    ZeCamera* camera = CameraTableGetCamera(ShadowCameraId(i, 0));
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    if (camera == nullptr || game == nullptr) {
        return 0;
    }
    ShadowLight& light = g_CShadowMgr->lights[i];
    const ZeVector& position = params->position;
    const ZeVector& direction = params->direction;
    const ZeVector target = Vec(position.x + direction.x, position.y + direction.y, position.z + direction.z);
    const ZeVector side = Normalised(Cross(position, direction));
    light.type = params->type;
    // Just under 45 degrees: 8191 / 65536 of a turn is about 44.99 degrees. Only a spot replaces
    // it with the record's own angle.
    int32_t fovy = 8191;
    float near_ = params->near_;
    float far_ = params->far_;
    if (params->type == 1) {
        fovy = params->fovy;
        camera->SetAspect(1.0f);
        camera->SetPosition(position.x, position.y, position.z);
        camera->SetTarget(target.x, target.y, target.z);
        camera->SetUpVector(side.x, side.y, side.z);
        camera->SetFovy(fovy);
        camera->SetNear(near_);
        camera->SetFar(far_);
    } else {
        light.far_ = params->far_;
        light.near_ = params->near_;
        // Stored as given, without normalising. The fixed 150-unit step back below is exact only
        // for a unit vector; a direction of length 2 would place the eye 300 units away.
        light.direction = direction;
        const ZeVector* p = game->GetPosition();
        const ZeVector* t = game->GetTarget();
        const ZeVector gp = p != nullptr ? *p : Vec(0.0f, 0.0f, 0.0f);
        const ZeVector gt = t != nullptr ? *t : Vec(0.0f, 0.0f, 1.0f);
        const ZeVector forward = Normalised(Vec(gt.x - gp.x, gt.y - gp.y, gt.z - gp.z));
        const float distance = g_CShadowMgr->subMaps[0].centreDistance;
        const ZeVector centre =
            Vec(gp.x + forward.x * distance, gp.y + forward.y * distance, gp.z + forward.z * distance);
        const ZeVector eye =
            Vec(centre.x - direction.x * 150.0f, centre.y - direction.y * 150.0f, centre.z - direction.z * 150.0f);
        const ZeVector up = Normalised(Cross(eye, direction));
        camera->SetAspect(1.0f);
        camera->SetPosition(eye.x, eye.y, eye.z);
        camera->SetTarget(centre.x, centre.y, centre.z);
        camera->SetUpVector(up.x, up.y, up.z);
        camera->SetFovy(fovy);
        camera->SetNear(light.near_);
        camera->SetFar(light.far_);
        near_ = light.near_;
        far_ = light.far_;
    }
    // The camera is rebuilt from the values just set before its view matrix is copied into the
    // light.
    camera->RebuildKxCamera();
    if (const ZeMatrix* view = camera->GetViewMatrix()) {
        light.view = *view;
    }
    // Aspect 1 matches the square map. For a spot the near and far values come straight from the
    // record, since that branch does not store them in the light.
    kxMakePerspectiveMatrix(light.projection.m, fovy, 1.0f, near_, far_);
    const ZeMatrix* gameView = game->GetViewMatrix();
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    ShadowTextureMatrix(&light.texMatrix[0], gameView != nullptr ? gameView : &identity, &light.view,
                        &light.projection, nullptr);
    light.colour[0] = params->r;
    light.colour[1] = params->g;
    light.colour[2] = params->b;
    return 1;
}

int ShadowMgr_ClearMaps() {
    if (!g_CShadowMgr) {
        return 0;
    }
    // The loop makes each shadow environment current in turn, so the caller's choice is remembered
    // and restored at the end. A negative id means there is nothing to restore.
    const int32_t previous = EnvMgr_GetCurrentEnvId();
    for (int32_t i = 0; i < 2; ++i) {
        for (int32_t j = 0; j < 2; ++j) {
            const int32_t id = ShadowEnvId(i, j);
            // The target is created before its environment becomes current, so the clearing quad
            // below is queued against an environment that already has one.
            EnvMgr_CreateRenderTarget(id, SHADOW_MAP_SIZE, SHADOW_MAP_SIZE);
            ZeEnv* env = EnvMgr_SetCurrentEnv(id);
            if (env == nullptr) {
                continue;
            }
            if (ZeRenderAttr* attr = env->DetachAttr()) {
                // The manager's clear value travels in the attribute's first colour component, and
                // the second is set to zero.
                attr->colour_r = g_CShadowMgr->clearValue;
                attr->colour_g = 0.0f;
            }
            env->SetClearColor(1.0f, 1.0f, 1.0f, 1.0f);
            env->SetOwnClearColor(1);
            env->m_iSwitchB = 1;
            int32_t w = 0;
            int32_t h = 0;
            if (ZeScreen* screen = env->GetScreen()) {
                w = int32_t(screen->GetWidth());
                h = int32_t(screen->GetHeight());
            } else {
                GetScreenSize(&w, &h);
            }
            ZeCamera* camera = CameraTableGetCamera(ShadowCameraId(i, j));
            // Places the quad one unit past the near plane, on the negative z side, so that it is
            // not clipped: near = 1 gives z = -2. A missing camera is treated as having near = 1.
            const float z = -(camera != nullptr ? camera->GetNear() : 1.0f) - 1.0f;
            const float fw = float(w);
            const float fh = float(h);
            const ZePrimVertexC quad[4] = {
                {0.0f, 0.0f, z, 0u}, {fw, 0.0f, z, 0u}, {0.0f, fh, z, 0u}, {fw, fh, z, 0u}};
            ZeMatrix identity;
            ZeMatrixIdentity(&identity);
            // Each environment gets its own begin and end pair, because the pass has to be queued
            // while that environment is current.
            ZeShaderPassBegin();
            ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_COLOURED, 0);
            ZeShaderPassAddColorPrims(quad, 4, 4, &identity);
            ZeShaderPassEnd();
        }
    }
    if (previous >= 0) {
        EnvMgr_SetCurrentEnv(previous);
    }
    return 1;
}

int ShadowMgr_Publish() {
    if (!g_CShadowMgr) {
        return 0;
    }
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    if (game == nullptr) {
        return 0;
    }
    for (int32_t a = 0; a < 2; ++a) {
        const ShadowLight& light = g_CShadowMgr->lights[a];
        // The second test keeps j inside texMatrix whatever the count says. Records of sub-maps
        // beyond the count are not touched and keep their earlier contents.
        for (int32_t j = 0; j < light.subMapCount && j < 2; ++j) {
            // The index interleaves the lights: (a, j) = (0, 0), (1, 0), (0, 1), (1, 1) go to
            // records 0, 1, 2, 3. The surface is stored as a pointer, which is why the destructor
            // clears the records before releasing the targets.
            ZeProjTexture* record = game->GetProjTexture(a + 2 * j);
            record->surface = EnvMgr_GetEnvDepth(ShadowEnvId(a, j));
            record->matrix = light.texMatrix[j];
            record->r = light.enabled ? light.colour[0] : 1.0f;
            record->g = light.enabled ? light.colour[1] : 1.0f;
            record->b = light.enabled ? light.colour[2] : 1.0f;
        }
    }
    return 1;
}

int ShadowMgr_DrawDebugView(int32_t i, int32_t j, int32_t column, int32_t row) {
    ZeTextureSurface* depth = ShadowMgr_GetDepthSurface(i, j);
    if (depth == nullptr) {
        return 0;
    }
    CShaderSet& set = g_CShadowMgr->debugShaders[1];
    // Both display shaders are made on first use, with the second one's pixel shader as the
    // marker. If its creation fails, the next call tries again.
    if (set.pixel_shader == nullptr) {
        ShaderSet_CreateDisplayShader(&g_CShadowMgr->debugShaders[0], SHADER_DISPLAY_TEX_DEPTH);
        ShaderSet_CreateDisplayShader(&set, SHADER_DISPLAY_TEX_PCF);
    }
    const int32_t previous = EnvMgr_GetCurrentEnvId();
    ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_DebugEnv);
    if (env == nullptr) {
        return 0;
    }
    int32_t w = 0;
    int32_t h = 0;
    GetScreenSize(&w, &h);
    if (ZeScreen* screen = env->GetScreen()) {
        h = int32_t(screen->GetHeight());
    }
    // Cells are 257 pixels apart, leaving a one-pixel gap between the 256-pixel quads. With h =
    // 720, row 0 starts at y = 464 and row 1 at y = 207, so rows stack upwards.
    const float x = 257.0f * float(column);
    const float y = float(h) - 256.0f - 257.0f * float(row);
    const ZePrimVertexTC quad[4] = {{x, y, -1.0f, 0.0f, 0.0f, 0xFFFFFFFFu},
                                    {x + 256.0f, y, -1.0f, 1.0f, 0.0f, 0xFFFFFFFFu},
                                    {x, y + 256.0f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFFu},
                                    {x + 256.0f, y + 256.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu}};
    ZeShaderPassBegin();
    ZeShaderPassSetShaderBlock(&set);
    ZeShaderPassSetSurface(depth);
    ZeShaderPassSetMode(ZE_PASS_MODE_SHADER, 0);
    ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
    ZeShaderPassEnd();
    if (previous >= 0) {
        EnvMgr_SetCurrentEnv(previous);
    }
    return 1;
}

// Builds the chain in the order a point passes through it: out of the Game camera's view space to
// world space, into the light's view, through its projection, then into texture coordinates.
void ShadowTextureMatrix(ZeMatrix* out, const ZeMatrix* cameraView, const ZeMatrix* lightView,
                         const ZeMatrix* lightProjection, const ZeMatrix* extra) {
    ZeMatrix inverse;
    // Gives `inverse` defined contents before the inversion is attempted.
    ZeMatrixIdentity(&inverse);
    kxInvertMatrix(inverse.m, cameraView->m);
    ZeMatrix chain;
    Then(&chain, inverse, *lightView);
    Then(&chain, chain, *lightProjection);
    if (extra != nullptr) {
        Then(&chain, chain, *extra);
    }
    ZeMatrix scale;
    // Clip coordinates from -1 to 1 become texture coordinates from 0 to 1, with v running
    // downwards: x = -1 gives u = 0, y = 1 gives v = -0.5 + 0.5 = 0, and y = -1 gives v = 1.
    kxMakeScaling(scale.m, 0.5f, -0.5f, 1.0f);
    Then(&chain, chain, scale);
    ZeMatrix shift;
    // The bias has to be added after the projection, in depth units. It lowers the compared depth
    // slightly, from 0.5 to 0.49975 for example, so that a lit surface does not shadow itself
    // through rounding.
    kxMakeTranslation(shift.m, 0.5f, 0.5f, SHADOW_DEPTH_BIAS);
    Then(out, chain, shift);
}
