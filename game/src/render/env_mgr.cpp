/*
 * Owns the table of draw environments and their optional render targets, and turns the queued
 * entries into the frame's picture. EnvMgr_Create must come first, since the other functions work
 * on the one global table. EnvMgr_CreateRenderTarget fills the per-id surfaces and frame buffer,
 * and EnvMgr_Flush looks at those slots to decide where an environment draws. Ascending id order
 * matters: the copies made after a flush read pictures that lower ids have drawn earlier in the
 * same pass.
 */
#include "render/env_mgr.h"

#include "app/display_mode.h"
#include "common/lwk_env.h"
#include "common/lwk_startup.h"
#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "render/compositor.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

namespace {

// Scene and interface environments hold 2048 entries, full-screen pass environments 16, the
// interface and debug environments 1024.
constexpr int32_t kLarge = 2048;
constexpr int32_t kPass = 16;
constexpr int32_t kPanel = 1024;

// Indexed by environment id, so the entries must stay in enum order. If ENV_ID_COUNT grows without
// a new entry here, the missing one silently becomes 0. For example, id 44 gets 2048, id 45 gets
// 16 and id 54 gets 1024.
constexpr int32_t kCapacities[ENV_ID_COUNT] = {
    kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, kLarge, // 0-9
    kLarge, kLarge, kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  // 10-19
    kPass,  kPass,  kPass,  kPass,  kLarge, kPass,  kPass,  kPass,  kPass,  kPass,  // 20-29
    kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kPass,  kLarge, kPass,  // 30-39
    kPass,  kPass,  kPass,  kPass,  kLarge, kPass,  kPass,  kPass,  kPass,  kLarge, // 40-49
    kLarge, kLarge, kLarge, kLarge, kPanel, kPanel,                                 // 50-55
};

// Library error reported when a frame buffer cannot be bound for a copy.
constexpr int kErrFrameBufferBegin = 94;

// State of one id's target. A size of -1 x -1 means none is held, a nonzero created stops a second
// build, and a nonzero persistent blocks any release that is not forced.
struct TargetRecord {
    uint32_t persistent = 0;
    uint32_t created = 0;
    int32_t width = -1;
    int32_t height = -1;
};

// Parallel arrays with one slot per id. The table owns the environments, surfaces and frame
// buffers, and each frame buffer is built over the two surfaces in the same slot.
struct EnvTable {
    int32_t current = ENV_ID_Game;
    ZeEnv* envs[ENV_ID_COUNT] = {};
    ZeTextureSurface* colours[ENV_ID_COUNT] = {};
    ZeTextureSurface* depths[ENV_ID_COUNT] = {};
    ZeFBOFrameBuffer* frames[ENV_ID_COUNT] = {};
    // Nonzero makes ENV_ID_Game draw on the current target even when it has surfaces of its own.
    uint32_t gameDirect = 1;
    TargetRecord targets[ENV_ID_COUNT];
};

EnvTable* g_table = nullptr;

bool InRange(int32_t id) {
    return id >= 0 && id < ENV_ID_COUNT;
}

// Tells whether a framework environment belongs to one of the table's environments. It reads them
// all, so it has to run before they are deleted.
bool OwnsLwkEnv(const EnvTable* table, const LwkEnv* env) {
    if (env == nullptr) {
        return false;
    }
    for (const ZeEnv* e : table->envs) {
        if (e != nullptr && e->GetLwkEnv() == env) {
            return true;
        }
    }
    return false;
}

// Switches both libraries together so they do not work on different environments. An environment
// without a framework environment leaves the framework's current one as it was; env must not be
// null.
void MakeCurrent(ZeEnv* env) {
    ZeSetCurrentEnv(env);
    if (LwkEnv* lwk = env->GetLwkEnv()) {
        LwkSetEnv(lwk);
    }
}

// Takes the slot by reference so that it ends up null, which makes a second release do nothing.
void ReleaseSurface(ZeTextureSurface*& surface) {
    if (surface != nullptr) {
        // Without an object manager the container comes back to be freed here.
        if (ZeContainer* unmanaged = surface->Release()) {
            delete unmanaged;
        }
        surface = nullptr;
    }
}

// Drops the id's target; a persistent id keeps it unless forced.
void ReleaseTarget(EnvTable* table, int32_t id, bool force) {
    TargetRecord& record = table->targets[id];
    if (!force && record.persistent != 0) {
        return;
    }
    // The frame buffer refers to both surfaces, so it is deleted before they are released.
    delete table->frames[id];
    table->frames[id] = nullptr;
    ReleaseSurface(table->colours[id]);
    ReleaseSurface(table->depths[id]);
    record.created = 0;
    record.width = -1;
    record.height = -1;
}

// A surface object can exist although its creation failed, so a non-null pointer alone does not
// count as success.
bool SurfaceMade(const ZeTextureSurface* surface) {
    return surface != nullptr && !surface->IsFailed() && surface->GetTexture() != nullptr;
}

bool FrameBufferMade(const ZeFBOFrameBuffer* frame) {
    return frame != nullptr && !frame->IsFailed() && frame->m_pLevel[ZE_FBO_COLOR_ATTACHMENT] != nullptr &&
           frame->m_pLevel[ZE_FBO_DEPTH_ATTACHMENT] != nullptr;
}

// Relies on the four shadow ids being consecutive, 1 to 4.
bool IsShadowId(int32_t id) {
    return id >= ENV_ID_RenderShadow0_Sub0 && id <= ENV_ID_RenderShadow1_Sub1;
}

// Ids whose environment may be drawn more than once per frame.
bool MayRepeat(int32_t id) {
    return IsShadowId(id) || id == ENV_ID_GameFizmo || id == ENV_ID_Border;
}

// Draws the id's colour surface over the whole screen into the bound target; nothing when the
// environment queued no entry this frame or has no colour surface.
void BlitTarget(EnvTable* table, int32_t id) {
    ZeEnv* env = table->envs[id];
    ZeTextureSurface* colour = table->colours[id];
    if (env == nullptr || env->GetEntryCount() <= 0 || colour == nullptr) {
        return;
    }
    int32_t w = 0;
    int32_t h = 0;
    GetScreenSize(&w, &h);
    struct TexturedVertex2D {
        float x, y;
        uint32_t colour;
        float u, v;
    };
    const float fw = float(w);
    const float fh = float(h);
    // Positions are in screen pixels and texture coordinates run from 0 to 1, so the surface is
    // stretched to the screen whatever its own size. On a 1280 x 720 screen the last corner is
    // (1280, 720) with coordinates (1, 1). The corner order forms two triangles as a strip.
    const TexturedVertex2D strip[4] = {{0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                       {fw, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                       {0.0f, fh, 0xFFFFFFFFu, 0.0f, 1.0f},
                                       {fw, fh, 0xFFFFFFFFu, 1.0f, 1.0f}};
    kxSetPrimitiveTexture(colour->GetTexList(), 0);
    kxSetPrimitiveTextureMode(1, 0, 0, 0);
    kxSetPrimitiveBlend(1);
    // The interface picture is drawn without a depth test, which is switched on again after the
    // draw so later primitives keep it.
    if (id == ENV_ID_UIObject) {
        kxSetPrimitiveDepthTest(0);
    }
    kxBeginPrimitive(KX_PRIM_2D_TEX, id != ENV_ID_Game ? 1 : 0);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, strip, 4, -1.0f);
    kxEndPrimitive();
    if (id == ENV_ID_UIObject) {
        kxSetPrimitiveDepthTest(1);
    }
    // Leaves no reference to the surface in the primitive state after the copy.
    kxSetPrimitiveTexture(nullptr, 0);
}

// Copies id 8's picture into ENV_ID_Game's target over transparent black and cleared depth.
void CopyGamePre(EnvTable* table) {
    ZeFBOFrameBuffer* frame = table->frames[ENV_ID_Game];
    if (frame == nullptr) {
        return;
    }
    if (frame->Bind() == 0) {
        ZeReportError(3, kErrFrameBufferBegin);
        return;
    }
    // The clear happens even if id 8 queued nothing, because BlitTarget makes that check only
    // afterwards. An old picture therefore does not stay in the target.
    if (plat::GfxDevice* device = kxGetDevice()) {
        device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0u, 1.0f, 0);
    }
    BlitTarget(table, ENV_ID_GamePre);
    frame->Unbind();
}

} // namespace

int32_t EnvMgr_GetEnvCapacity(int32_t id) {
    return InRange(id) ? kCapacities[id] : 0;
}

void EnvMgr_Create() {
    // A repeated call keeps the existing table with its environments and targets.
    if (g_table != nullptr) {
        return;
    }
    g_table = new EnvTable;
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        g_table->envs[id] = new ZeEnv(kCapacities[id]);
    }
    g_table->current = ENV_ID_Game;
    MakeCurrent(g_table->envs[ENV_ID_Game]);
    g_table->gameDirect = 1;
    for (TargetRecord& record : g_table->targets) {
        record = TargetRecord{};
        // Every id becomes persistent, so only a forced release drops its target: a change of size
        // or the destruction of the table.
        record.persistent = 1;
    }
}

int EnvMgr_Destroy() {
    if (g_table == nullptr) {
        return 0;
    }
    // Both libraries must let go of the table's environments before the loop deletes them, or
    // their current pointers would dangle.
    ZeSetCurrentEnv(nullptr);
    // A framework environment that came from elsewhere stays current.
    if (OwnsLwkEnv(g_table, LwkGetEnv())) {
        LwkSetEnv(LwkGetOwnedEnv());
    }
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        delete g_table->envs[id];
        g_table->envs[id] = nullptr;
        ReleaseTarget(g_table, id, true);
    }
    delete g_table;
    g_table = nullptr;
    return 1;
}

bool EnvMgr_Exists() {
    return g_table != nullptr;
}

ZeEnv* EnvMgr_GetEnv(int32_t id) {
    // The upper bound is tested before the negative case: 56 gives null, while -1 gives the
    // library's current environment. Without a table, -1 also gives null.
    if (g_table == nullptr || id >= ENV_ID_COUNT) {
        return nullptr;
    }
    if (id < 0) {
        return ZeGetCurrentEnv();
    }
    return g_table->envs[id];
}

void EnvMgr_GetGameClipPlanes(double* n, double* f) {
    *n = 1.0;
    *f = 10000.0;
    const ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    if (const ZeCamera* camera = game != nullptr ? game->GetCamera() : nullptr) {
        *n = camera->GetNear();
        *f = camera->GetFar();
    }
}

ZeEnv* EnvMgr_SetCurrentEnv(int32_t id) {
    // Everything is checked before anything is switched, so a refused id leaves both libraries and
    // the stored id unchanged.
    if (g_table == nullptr || !InRange(id) || g_table->envs[id] == nullptr) {
        return nullptr;
    }
    ZeEnv* env = g_table->envs[id];
    MakeCurrent(env);
    g_table->current = id;
    return env;
}

int32_t EnvMgr_GetCurrentEnvId() {
    return g_table != nullptr ? g_table->current : -1;
}

int32_t EnvMgr_FindEnvId(const ZeEnv* env) {
    if (g_table == nullptr || env == nullptr) {
        return -1;
    }
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        if (g_table->envs[id] == env) {
            return id;
        }
    }
    return -1;
}

LwkEnv* EnvMgr_GetLwkEnv(int32_t id) {
    ZeEnv* env = EnvMgr_GetEnv(id);
    return env != nullptr ? env->GetLwkEnv() : nullptr;
}

bool EnvMgr_IsEnvReady(int32_t id) {
    // Unlike EnvMgr_GetEnv, a negative id is not read as the current environment here.
    if (g_table == nullptr || !InRange(id)) {
        return false;
    }
    const ZeEnv* env = g_table->envs[id];
    return env != nullptr && env->GetCamera() != nullptr && env->GetScreen() != nullptr;
}

void EnvMgr_SyncEffectCameras() {
    if (g_table == nullptr) {
        return;
    }
    for (ZeEnv* env : g_table->envs) {
        if (env != nullptr) {
            env->UpdateLwkCamera();
        }
    }
}

// Draws the id first, then performs the copies that depend on its picture. The order is fixed: the
// interface merge must come before the output copy, so that it shows when both fall on the same
// id.
void EnvMgr_Flush(int32_t id) {
    if (g_table == nullptr || !InRange(id)) {
        return;
    }
    EnvTable* table = g_table;
    if (EnvMgr_IsEnvReady(id)) {
        ZeEnv* env = table->envs[id];
        const bool direct = id == ENV_ID_Game && table->gameDirect != 0;
        // One surface is enough to choose the frame buffer path; ENV_ID_Game skips it while its
        // direct flag is set.
        if (direct || (table->colours[id] == nullptr && table->depths[id] == nullptr)) {
            env->Draw(env->m_iSwitchA);
        } else {
            env->DrawToFrameBuffer(table->frames[id], env->m_iSwitchA, env->m_iSwitchB,
                                   MayRepeat(id) ? 1 : 0);
        }
    }
    // Stands outside the ready test, so Game's target is cleared in each full flush even when id 8
    // could not draw.
    if (id == ENV_ID_GamePre) {
        CopyGamePre(table);
    }
    CompositorManager* compositor = GetCompositorManager();
    if (compositor == nullptr) {
        return;
    }
    // The interface objects join the anti-aliasing input: the output of the enabled technique
    // before SMAA, or the game picture.
    if (const CompositionTechnique* smaa = compositor->FindTechnique(TN_SMAA)) {
        const CompositionPass* last = smaa->previous != nullptr ? smaa->previous->GetLastPass() : nullptr;
        // If the previous technique's last pass uses id 15, the merge waits for id 15; without a
        // previous technique it happens at id 9. Id 6 has been drawn by then in both cases.
        const int32_t merge = last != nullptr ? last->envId : ENV_ID_Game;
        if (id == merge && table->frames[id] != nullptr) {
            if (table->frames[id]->Bind() == 0) {
                ZeReportError(3, kErrFrameBufferBegin);
            } else {
                BlitTarget(table, ENV_ID_UIObject);
                table->frames[id]->Unbind();
            }
        }
    }
    // The chain's final picture goes onto the current target (the game picture is already there).
    int32_t output = compositor->GetOutputEnvId();
    if (output < 0) {
        output = ENV_ID_Game;
    }
    // With output id 48, the copy happens right after id 48 is flushed, so ids 49 to 55 that have
    // no surfaces draw on top of it.
    if (id == output && !(id == ENV_ID_Game && table->gameDirect != 0)) {
        BlitTarget(table, output);
    }
}

void EnvMgr_FlushAll() {
    if (g_table == nullptr) {
        return;
    }
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        EnvMgr_Flush(id);
    }
}

int EnvMgr_OffsetUIScissor(float dx, float dy) {
    ZeEnv* env = g_table != nullptr ? g_table->envs[ENV_ID_UIEnv] : nullptr;
    ZeScreen* screen = env != nullptr ? env->GetScreen() : nullptr;
    if (screen == nullptr) {
        return 0;
    }
    float x0 = 0.0f;
    float y0 = 0.0f;
    float x1 = 0.0f;
    float y1 = 0.0f;
    screen->GetViewport(&x0, &y0, &x1, &y1);
    // Starts from the viewport and not from the last scissor, so repeated calls do not add up. A
    // viewport of (0, 0, 1280, 720) moved by (10, -5) gives (10, -5, 1290, 715).
    screen->SetScissor(x0 + dx, y0 + dy, x1 + dx, y1 + dy);
    return 1;
}

void EnvMgr_SetupDone() {}

int EnvMgr_CreateRenderTarget(int32_t id, int32_t width, int32_t height) {
    if (g_table == nullptr || !InRange(id)) {
        return 0;
    }
    EnvTable* table = g_table;
    TargetRecord& record = table->targets[id];
    // Either dimension differing forces the release, even for a persistent id. Pointers fetched
    // earlier through the accessors must then be fetched again.
    if (record.width != width || record.height != height) {
        ReleaseTarget(table, id, true);
    }
    if (record.persistent == 0) {
        return 1;
    }
    if (record.created == 0) {
        const uint32_t depthType = IsShadowId(id) ? ZE_TEXTYPE_SHADOW : ZE_TEXTYPE_DEPTH;
        // Zero and negative sizes reach the surfaces as 0, but the record keeps the requested
        // values, so the same request matches next time.
        const uint32_t w = width > 0 ? uint32_t(width) : 0u;
        const uint32_t h = height > 0 ? uint32_t(height) : 0u;
        table->colours[id] = new ZeTextureSurface(w, h, ZE_TEXTYPE_RENDER);
        table->depths[id] = new ZeTextureSurface(w, h, depthType);
        // Needs both surfaces, so it is built last.
        table->frames[id] = new ZeFBOFrameBuffer(table->colours[id], table->depths[id], 0, nullptr);
        record.width = width;
        record.height = height;
        // Set without looking at the outcome: after a failure, a request of the same size builds
        // nothing new and only repeats the checks below.
        record.created = 1;
    }
    return SurfaceMade(table->colours[id]) && SurfaceMade(table->depths[id]) &&
                   FrameBufferMade(table->frames[id])
               ? 1
               : 0;
}

int EnvMgr_ReleaseRenderTarget(int32_t id) {
    if (g_table == nullptr || !InRange(id)) {
        return 0;
    }
    // Not forced, so the persistent flag decides whether anything is dropped.
    ReleaseTarget(g_table, id, false);
    return 1;
}

ZeTextureSurface* EnvMgr_GetEnvView(int32_t id) {
    return g_table != nullptr && InRange(id) ? g_table->colours[id] : nullptr;
}

ZeTextureSurface* EnvMgr_GetEnvDepth(int32_t id) {
    return g_table != nullptr && InRange(id) ? g_table->depths[id] : nullptr;
}

ZeFBOFrameBuffer* EnvMgr_GetEnvFrameBuffer(int32_t id) {
    return g_table != nullptr && InRange(id) ? g_table->frames[id] : nullptr;
}

bool EnvMgr_GetRenderTargetSize(int32_t id, int32_t* width, int32_t* height) {
    if (g_table == nullptr || !InRange(id)) {
        return false;
    }
    // Either output pointer may be null when the caller needs just one dimension.
    if (width != nullptr) {
        *width = g_table->targets[id].width;
    }
    if (height != nullptr) {
        *height = g_table->targets[id].height;
    }
    return true;
}
