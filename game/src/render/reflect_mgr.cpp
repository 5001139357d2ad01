/*
 * Reflections are kept in a fixed table of slots, each tying a plane to an environment, a camera
 * and a render type. ReflectMgr_SetReflect fills a slot, lights its environment and prepares the
 * render target. Update then places each visible slot's camera at the mirrored game view, and Draw
 * puts the picture of the REF_REND_PRIM slots on the game screen. The slot functions reach the
 * table through the global manager pointer and return 0 without it.
 */
#include "render/reflect_mgr.h"

#include "app/display_mode.h"
#include "oxmere/ox_geometry.h"
#include "render/env_mgr.h"
#include "render/fog_mgr.h"
#include "render/light_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_texture.h"

#include <algorithm>
#include <cmath>
#include <new>

CReflectMgr* g_pReflectMgr = nullptr;

namespace {

bool ValidSlot(int32_t slot) {
    return slot >= 0 && slot < REF_REND_MAX;
}

ZeEnv* SlotEnv(int32_t envId) {
    // The id comes from the caller of ReflectMgr_SetReflect unchecked, so its range is tested here
    // before the lookup.
    return envId >= 0 && envId < ENV_ID_COUNT ? EnvMgr_GetEnv(envId) : nullptr;
}

float Dot3(const ZeVector& a, const ZeVector& b) {
    return a.x * b.x + a.y * b.y + a.z * b.z;
}

// x, y, z scaled to unit length; a zero vector stays zero. w is kept.
ZeVector Unit3(const ZeVector& v) {
    const float length = std::sqrt(Dot3(v, v));
    // Written as a negated test so that a NaN length also ends here and not in the division.
    if (!(length > 0.0f)) {
        return ZeVector{0.0f, 0.0f, 0.0f, v.w};
    }
    return ZeVector{v.x / length, v.y / length, v.z / length, v.w};
}

void CopyPlane(ReflectSlot& slot, const ReflectPlane& plane) {
    slot.planePoint = plane.point;
    // The reflection formulas hold only for a unit normal, so callers may pass any length and it
    // is scaled here.
    slot.planeNormal = Unit3(plane.normal);
}

// Size of ENV_ID_Game's screen, the display's without one.
void GameScreenSize(float* width, float* height) {
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    if (ZeScreen* screen = game != nullptr ? game->GetScreen() : nullptr) {
        *width = screen->GetWidth();
        *height = screen->GetHeight();
        return;
    }
    int32_t w = 0;
    int32_t h = 0;
    GetScreenSize(&w, &h);
    *width = float(w);
    *height = float(h);
}

// The slot's environment gets a screen and a target of the type's size: 1, or 0 (a type outside
// 0..5; an environment without a screen, which switches the slot off).
int PrepareTarget(ReflectSlot& slot) {
    int32_t w = 0;
    int32_t h = 0;
    if (!ReflectTargetSize(slot.renderType, &w, &h)) {
        return 0;
    }
    ZeEnv* env = SlotEnv(slot.envId);
    ZeScreen* screen = env != nullptr ? env->GetScreen() : nullptr;
    if (screen == nullptr) {
        // Nothing can be rendered without a screen, so Update and Draw are made to skip this slot.
        slot.enabled = 0;
        return 0;
    }
    screen->SetRect(0.0f, 0.0f, float(w), float(h));
    screen->SetCenter(float(w) * 0.5f, float(h) * 0.5f);
    // The -1 values mark an unknown size, which leads to a new target just as a missing one does.
    int32_t haveW = -1;
    int32_t haveH = -1;
    if (EnvMgr_GetEnvView(slot.envId) == nullptr || !EnvMgr_GetRenderTargetSize(slot.envId, &haveW, &haveH) ||
        haveW < 0 || haveH < 0) {
        EnvMgr_CreateRenderTarget(slot.envId, w, h);
    } else if (haveW < w || haveH < h) {
        // A target only grows, and each side on its own: one of 160 x 90 asked for 128 x 128
        // becomes 160 x 128. A target that is already large enough is reused.
        EnvMgr_CreateRenderTarget(slot.envId, std::max(haveW, w), std::max(haveH, h));
    }
    if (ZeCamera* camera = CameraTableGetCamera(slot.cameraId)) {
        int32_t dw = 0;
        int32_t dh = 0;
        GetScreenSize(&dw, &dh);
        // The aspect is the display's and not the target's, since the camera repeats the game's
        // view: a square 1024 target on a 1280 x 720 display still gets 1.78.
        camera->SetAspect(dh > 0 ? float(dw) / float(dh) : 1.0f);
    }
    return 1;
}

// The active camera's position, target and up vector; each falls back to the Game camera's own.
void GameView(ZeCamera* game, ZeVector* eye, ZeVector* target, ZeVector* up) {
    // The Game camera's values go in first, so they remain wherever one of the later calls
    // supplies nothing.
    game->CopyPosition(eye);
    game->CopyTarget(target);
    game->CopyUpVector(up);
    CameraGetPosition(eye);
    CameraGetTarget(target);
    CameraGetUpVector(up);
}

} // namespace

CReflectMgr* CReflectMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CReflectMgr(parent);
}

CReflectMgr::CReflectMgr(RvTask* parent) : RvTask(parent) {
    for (ReflectSlot& slot : slots) {
        slot = ReflectSlot{};
        // Gives an unused slot an upward unit normal, so its plane is valid before one is set.
        slot.planeNormal = ZeVector{0.0f, 1.0f, 0.0f, 0.0f};
    }
    g_pReflectMgr = this;
}

CReflectMgr::~CReflectMgr() {
    if (g_pReflectMgr == this) {
        // The slots are cleared while the global is still set, because ReflectMgr_ClearReflect
        // works through it and would do nothing afterwards. This also clears the lights of the
        // environments in use.
        for (int32_t slot = 0; slot < REF_REND_MAX; ++slot) {
            ReflectMgr_ClearReflect(slot);
        }
        g_pReflectMgr = nullptr;
    }
}

void CReflectMgr::Update() {
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    if (game == nullptr) {
        return;
    }
    for (ReflectSlot& slot : slots) {
        if (!slot.enabled || !slot.visible) {
            continue;
        }
        ZeCamera* camera = CameraTableGetCamera(slot.cameraId);
        if (camera == nullptr) {
            continue;
        }
        ZeVector eye{};
        ZeVector target{};
        ZeVector up{};
        // Fetched anew for each slot, because the steps below overwrite these vectors with the
        // mirrored view.
        GameView(game, &eye, &target, &up);
        ZeVector point = slot.planePoint;
        ZeVector normal = slot.planeNormal;
        // For a cylinder the slot's point and normal serve as its axis. A flat mirror plane is
        // made for this frame: it faces the eye, with the normal running from the nearest axis
        // point to the eye.
        if (slot.renderType == REF_REND_CYLINDER) {
            const OxGeomSegment axis{slot.planePoint, slot.planeNormal};
            ZeVector foot = slot.planePoint;
            OxGeomPointLineDistance(&eye, &axis, &foot);
            normal = Unit3(ZeVector{eye.x - foot.x, eye.y - foot.y, eye.z - foot.z, 0.0f});
            // Kept so that ReflectMgr_GetReflect can report the plane direction really used.
            slot.cylinderNormal = normal;
            // The plane lies 3 units from the axis point towards the eye. With the axis point at
            // the origin and normal (1, 0, 0), an eye at x = 10 is 7 in front of the plane at x =
            // 3 and is mirrored to x = -4.
            point = ZeVector{slot.planePoint.x + 3.0f * normal.x, slot.planePoint.y + 3.0f * normal.y,
                             slot.planePoint.z + 3.0f * normal.z, slot.planePoint.w};
        }
        // REF_REND_THROUGH keeps the unmirrored view. For the others the eye and target are
        // mirrored as points, but the up vector as a direction, which must not depend on where the
        // plane lies.
        if (slot.renderType != REF_REND_THROUGH) {
            eye = ReflectPoint(eye, point, normal);
            target = ReflectPoint(target, point, normal);
            up = ReflectDirection(up, normal);
        }
        camera->SetPosition(eye.x, eye.y, eye.z);
        camera->SetTarget(target.x, target.y, target.z);
        camera->SetUpVector(up.x, up.y, up.z);
        // Lens and clip distances follow the game camera on each update, so a zoom there carries
        // over to the reflection.
        camera->SetFovy(game->GetFovy());
        camera->SetNear(game->GetNear());
        camera->SetFar(game->GetFar());
    }
}

void CReflectMgr::Draw() {
    ZeCamera* gameCamera = CameraTableGetCamera(CAM_ID_Game);
    if (gameCamera == nullptr) {
        return;
    }
    for (const ReflectSlot& slot : slots) {
        // Only this type is drawn to the screen here; the other types just have their cameras kept
        // up to date by Update.
        if (!slot.enabled || !slot.visible || slot.renderType != REF_REND_PRIM) {
            continue;
        }
        ZeEnv* game = EnvMgr_SetCurrentEnv(ENV_ID_Game);
        if (game == nullptr) {
            return;
        }
        // Derived from the far distance: 10000 gives -9999. The same value goes into the matrix
        // and into the quad's vertices.
        const float z = 1.0f - gameCamera->GetFar();
        ZeMatrix matrix;
        ZeMatrixIdentity(&matrix);
        matrix.m[14] = z;
        game->LoadMatrix(&matrix);
        // The picture must not be fogged as a distant surface, so fog is off for this pass and the
        // earlier setting is put back afterwards.
        const int fog = FogMgr_GetFogEnable();
        FogMgr_SetFogEnable(0);
        float w = 0.0f;
        float h = 0.0f;
        GameScreenSize(&w, &h);
        ZePrimVertexTC quad[4];
        for (int k = 0; k < 4; ++k) {
            const bool right = (k & 1) != 0;
            const bool low = (k & 2) != 0;
            // Mirrored left to right: u runs from 1 at the left edge to 0 at the right.
            quad[k] = ZePrimVertexTC{right ? w : 0.0f, low ? h : 0.0f, z, right ? 0.0f : 1.0f, low ? 1.0f : 0.0f,
                                     0xFFFFFFFFu};
        }
        ZeShaderPassBegin();
        ZeShaderPassSetSurface(EnvMgr_GetEnvView(slot.envId));
        ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0);
        ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
        ZeShaderPassEnd();
        FogMgr_SetFogEnable(fog);
    }
}

int ReflectMgr_SetReflect(const ReflectPlane* plane, int32_t slotIndex, int32_t envId, int32_t cameraId,
                          int32_t renderType, int32_t kind) {
    if (g_pReflectMgr == nullptr || plane == nullptr || !ValidSlot(slotIndex)) {
        return 0;
    }
    ReflectSlot& slot = g_pReflectMgr->slots[slotIndex];
    // The old entry is cleared before its fields are overwritten, since clearing needs the old
    // envId to remove the lights from the right environment.
    if (slot.enabled) {
        ReflectMgr_ClearReflect(slotIndex);
    }
    slot.enabled = 1;
    slot.visible = 1;
    // The plane is copied, so the caller's object need not outlive the call.
    CopyPlane(slot, *plane);
    slot.renderType = renderType;
    slot.cameraId = cameraId;
    slot.envId = envId;
    slot.kind = kind;
    LightMgr_ApplyEnvLights(envId);
    return PrepareTarget(slot);
}

int ReflectMgr_ClearReflect(int32_t slotIndex) {
    if (g_pReflectMgr == nullptr || !ValidSlot(slotIndex)) {
        return 0;
    }
    ReflectSlot& slot = g_pReflectMgr->slots[slotIndex];
    // The lights are cleared only for a slot in use, so a second call has no further effect and
    // still returns 1. The render target is kept.
    if (slot.enabled) {
        slot.enabled = 0;
        LightMgr_ClearEnvLights(slot.envId);
    }
    return 1;
}

int ReflectMgr_SetVisible(int32_t slotIndex, int32_t visible) {
    if (g_pReflectMgr == nullptr || !ValidSlot(slotIndex) || !g_pReflectMgr->slots[slotIndex].enabled) {
        return 0;
    }
    // Hiding only makes Update and Draw pass over the slot; its plane, target and lights stay, so
    // it can be shown again without a new setup.
    g_pReflectMgr->slots[slotIndex].visible = visible;
    return 1;
}

int ReflectMgr_SetPlane(const ReflectPlane* plane, int32_t slotIndex) {
    if (g_pReflectMgr == nullptr || plane == nullptr || !ValidSlot(slotIndex) ||
        !g_pReflectMgr->slots[slotIndex].enabled) {
        return 0;
    }
    // The camera follows at the next Update. Render type, environment and lights stay as they are.
    CopyPlane(g_pReflectMgr->slots[slotIndex], *plane);
    return 1;
}

int ReflectMgr_GetReflect(int32_t* envId, int32_t* kind, ReflectPlane* plane) {
    if (g_pReflectMgr == nullptr) {
        return 0;
    }
    // Reports slot 0 only. Without an enabled and visible slot 0 the outputs are left untouched,
    // and each of them may be null.
    const ReflectSlot& slot = g_pReflectMgr->slots[0];
    if (!slot.enabled || !slot.visible) {
        return 0;
    }
    if (envId != nullptr) {
        *envId = slot.envId;
    }
    if (kind != nullptr) {
        *kind = slot.kind;
    }
    if (plane != nullptr) {
        plane->point = slot.planePoint;
        // A cylinder's stored normal is its axis, so the direction worked out in Update is
        // returned instead. The point is still the stored axis point, without the 3-unit offset.
        plane->normal = slot.renderType == REF_REND_CYLINDER ? slot.cylinderNormal : slot.planeNormal;
    }
    return 1;
}

bool ReflectTargetSize(int32_t renderType, int32_t* width, int32_t* height) {
    switch (renderType) {
    case REF_REND_PRIM: {
        // An eighth of the game screen on each side, cut to whole pixels: 1280 x 720 gives 160 x
        // 90.
        float w = 0.0f;
        float h = 0.0f;
        GameScreenSize(&w, &h);
        *width = int32_t(w * 0.125f);
        *height = int32_t(h * 0.125f);
        return true;
    }
    case REF_REND_OBJ:
        *width = 128;
        *height = 128;
        return true;
    case REF_REND_OBJ_HI:
    case REF_REND_CYLINDER:
    case REF_REND_THROUGH:
    case REF_REND_MIRROR:
        *width = 1024;
        *height = 1024;
        return true;
    default:
        return false;
    }
}

ZeVector ReflectPoint(const ZeVector& x, const ZeVector& point, const ZeVector& normal) {
    // d is the signed distance from the plane, true only for a unit normal. Going back twice that
    // far lands on the other side: a point at height 5 over a plane at height 0 has d = 5 and ends
    // at -5.
    const float d = (x.x - point.x) * normal.x + (x.y - point.y) * normal.y + (x.z - point.z) * normal.z;
    return ZeVector{x.x - 2.0f * d * normal.x, x.y - 2.0f * d * normal.y, x.z - 2.0f * d * normal.z, x.w};
}

ZeVector ReflectDirection(const ZeVector& u, const ZeVector& normal) {
    // No plane point is involved, because a direction has no position. Only the part along the
    // normal is reversed, so (1, 1, 0) against the normal (0, 1, 0) becomes (1, -1, 0).
    const float d = Dot3(u, normal);
    return ZeVector{u.x - 2.0f * d * normal.x, u.y - 2.0f * d * normal.y, u.z - 2.0f * d * normal.z, u.w};
}

int ReflectMgr_DrawDebugSurface(ZeTextureSurface* surface, int32_t column, int32_t row) {
    if (surface == nullptr) {
        return 0;
    }
    ZeEnv* game = EnvMgr_SetCurrentEnv(ENV_ID_Game);
    if (game == nullptr) {
        return 0;
    }
    float w = 0.0f;
    float h = 0.0f;
    GameScreenSize(&w, &h);
    // Tiles are 256 pixels wide and high with a gap of 1. Columns run to the right and rows
    // upwards from the bottom edge: on a screen 720 high, row 0 starts at y = 464 and row 1 at
    // 207.
    const float x = 257.0f * float(column);
    const float y = h - 256.0f - 257.0f * float(row);
    const ZePrimVertexTC quad[4] = {{x, y, -1.0f, 0.0f, 0.0f, 0xFFFFFFFFu},
                                    {x + 256.0f, y, -1.0f, 1.0f, 0.0f, 0xFFFFFFFFu},
                                    {x, y + 256.0f, -1.0f, 0.0f, 1.0f, 0xFFFFFFFFu},
                                    {x + 256.0f, y + 256.0f, -1.0f, 1.0f, 1.0f, 0xFFFFFFFFu}};
    ZeShaderPassBegin();
    ZeShaderPassSetSurface(surface);
    ZeShaderPassSetMode(ZE_PASS_MODE_SCREEN_TEXTURED, 0);
    ZeShaderPassAddTexturedPrims(quad, 4, 4, nullptr);
    ZeShaderPassEnd();
    return 1;
}
