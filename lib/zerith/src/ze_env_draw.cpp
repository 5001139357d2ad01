// Render environments: applying the captured records and drawing the frame's draw list through
// the spangle sort manager.
#include "zerith/ze_env.h"
#include "zerith/ze_dof.h"

#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_server.h"
#include "kx/kx_cull.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "platform/gfx.h"
#include "zerith/ze_env.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <cstring>

namespace {

// Turns captured records into device state and draws an environment's entries. DrawRoutine sets up
// camera, projection and screen, hands each entry with its records to the sort manager, sorts,
// clears, and then draws an opaque and a translucent pass over 32 layers. ApplyAttr, ApplyLightSet
// and ApplyShaderConsts skip a record that is still the last one applied, judged by its address,
// so ForgetApplied must run wherever that state no longer holds. The pass bits in the shared draw
// flags must be set before ApplyAttr, because ApplyDepth chooses its settings from them.
int g_prim_depth_test = 1;

// Material-flag bits the attribute drives (the rest of the low word is kept).
constexpr uint64_t kMaterialKeepLow = 0x0C00F31Full;
constexpr uint64_t kMaterialKeep = 0xFFFFFFFF00000000ull | kMaterialKeepLow;

// Chooses depth state by pass. In pass 2 bytes 2 and 5 decide, in pass 5 bytes 0 and 3, and
// elsewhere writing stays on with 0x203. With the default bytes 0, 0, 1, 1, 1, 1, pass 2 turns
// depth writing off and pass 5 leaves it on, both with 0x203.
void ApplyDepth(const ZeRenderAttr* attr) {
    const uint32_t pass = ZeGetDrawFlags() & 7u;
    const uint8_t* b = attr->switches; // bytes 1-6
    uint32_t write = 1;
    uint32_t func = 0x203;
    int prim_test = 1;
    int material_byte = b[0];
    if (pass == 2) {
        write = b[2] ? 0 : 1;
        if (b[5] == 0) {
            func = 0x207;
            prim_test = 0;
        }
        material_byte = b[2];
    } else if (pass == 5) {
        write = b[0] ? 0 : 1;
        if (b[3] == 0) {
            func = 0x207;
            prim_test = 0;
        }
    }
    kxSetDepthTest(1, func, write);
    // Kept for ZeEnvPrimDepthTest; it is 0 exactly when 0x207 was chosen above.
    g_prim_depth_test = prim_test;
    if (material_byte) {
        ZeModifyMaterialFlags(~uint64_t(0x10), 0x10);
    } else {
        ZeModifyMaterialFlags(~uint64_t(0x10), 0);
    }
}

// The low three bits of texture_mode pick the filter, 0x08 clamps V and 0x10 clamps U. For example
// 0x0B gives filter 3, which is linear with linear mipmaps, V clamped and U wrapped.
void ApplySamplers(const ZeRenderAttr* attr) {
    const uint32_t filter = attr->texture_mode & 7u;
    const uint32_t address_v = (attr->texture_mode & 0x08) ? plat::kGfxTaddressClamp : plat::kGfxTaddressWrap;
    const uint32_t address_u = (attr->texture_mode & 0x10) ? plat::kGfxTaddressClamp : plat::kGfxTaddressWrap;
    // A count of 0 is treated as one stage, and the loop stops at eight however large the count
    // is.
    const uint32_t stages = attr->stage_count > 0 ? attr->stage_count : 1;
    for (uint32_t stage = 0; stage < stages && stage < 8; ++stage) {
        switch (filter) {
        case 0:
            kxSetSamplerState(stage, plat::kSampMinFilter, plat::kGfxTexfPoint);
            kxSetSamplerState(stage, plat::kSampMagFilter, plat::kGfxTexfPoint);
            kxSetSamplerState(stage, plat::kSampMipFilter, plat::kGfxTexfNone);
            break;
        case 1:
            kxSetSamplerState(stage, plat::kSampMinFilter, plat::kGfxTexfLinear);
            kxSetSamplerState(stage, plat::kSampMagFilter, plat::kGfxTexfLinear);
            kxSetSamplerState(stage, plat::kSampMipFilter, plat::kGfxTexfNone);
            break;
        case 3:
        case 7:
            kxSetSamplerState(stage, plat::kSampMinFilter, plat::kGfxTexfLinear);
            kxSetSamplerState(stage, plat::kSampMagFilter, plat::kGfxTexfLinear);
            kxSetSamplerState(stage, plat::kSampMipFilter, plat::kGfxTexfLinear);
            break;
        // Filter values not listed leave the stage's filters as they were, while the address modes
        // are still set below.
        default:
            break;
        }
        kxSetSamplerState(stage, plat::kSampAddressU, address_u);
        kxSetSamplerState(stage, plat::kSampAddressV, address_v);
    }
}

// Programs the kx overrides and returns the matching material-flag bits for ApplyAttr to store.
// The overrides stay set between records, so each one not asked for is switched off explicitly;
// otherwise it would carry over from the previous record.
uint64_t ApplyOverrides(const ZeRenderAttr* attr) {
    const uint32_t f = attr->flags;
    uint64_t bits = 0;
    if (f & (ZE_ATTR_DIFFUSE_REPLACE | ZE_ATTR_DIFFUSE_ADD)) {
        // Replace wins if both flags are set.
        kxSetDiffuseOverride((f & ZE_ATTR_DIFFUSE_REPLACE) ? KX_OVERRIDE_REPLACE : KX_OVERRIDE_ADD, attr->colour_r,
                             attr->colour_g, attr->colour_b);
        bits |= 0x100000;
    } else {
        kxSetDiffuseOverride(0, 0.0f, 0.0f, 0.0f);
    }
    if (f & (ZE_ATTR_AMBIENT_REPLACE | ZE_ATTR_AMBIENT_ADD)) {
        kxSetAmbientOverride((f & ZE_ATTR_AMBIENT_REPLACE) ? KX_OVERRIDE_REPLACE : KX_OVERRIDE_ADD, attr->colour_r,
                             attr->colour_g, attr->colour_b);
        // The ambient override uses the same colour fields as the diffuse one, so a record cannot
        // give them different colours.
        bits |= 0x200000;
    } else if (f & ZE_ATTR_AMBIENT_FIXED) {
        kxSetAmbientOverride(KX_OVERRIDE_REPLACE, 0.0f, 0.0f, 0.0f);
        bits |= 0x200000;
    } else {
        kxSetAmbientOverride(0, 0.0f, 0.0f, 0.0f);
    }
    if (f & ZE_ATTR_BLEND_OVERRIDE) {
        // Shading mode 4 gives 1, mode 5 gives 2 and any other mode gives 0; the material bit is
        // set in all three cases.
        kxSetBlendOverride(attr->shading_mode == 4 ? 1 : (attr->shading_mode == 5 ? 2 : 0));
        bits |= 0x2000000;
    } else {
        kxSetBlendOverride(0);
    }
    if (f & ZE_ATTR_ALPHA_MULTIPLY) {
        kxSetAlphaOverride(KX_OVERRIDE_MULTIPLY, attr->alpha);
        bits |= 0x800000;
    } else {
        kxSetAlphaOverride(0, 0.0f);
    }
    if (f & ZE_ATTR_MATERIAL_80) {
        bits |= 0x80;
    }
    if (f & ZE_ATTR_MATERIAL_400) {
        bits |= 0x400;
    }
    if (f & ZE_ATTR_MATERIAL_20) {
        bits |= 0x20;
    }
    if (f & ZE_ATTR_MATERIAL_40) {
        bits |= 0x40;
    }
    if (!(f & ZE_ATTR_NO_DEFAULT_MATERIAL)) {
        bits |= ZeGetDefaultMaterialBits();
    }
    // Projected textures: the first two records of the drawing environment that accept.
    int programmed = 0;
    if (ZeEnv* drawing = ZeGetDrawingEnv()) {
        for (int k = 0; k < 4 && programmed < 2; ++k) {
            // programmed is both the count so far and the slot offered to the next record. If
            // records 0, 2 and 3 are flagged and 0 declines, record 2 takes slot 0 and record 3
            // takes slot 1. The shift needs the four flags to be consecutive bits.
            if ((f & (ZE_ATTR_PROJ_TEXTURE0 << k)) && drawing->GetProjTexture(k)->Apply(programmed)) {
                ++programmed;
            }
        }
    }
    // One texture sets bit 29 and two set bit 30 alone, so the two bits are never both added here.
    if (programmed == 1) {
        bits |= uint64_t(1) << 29;
    } else if (programmed == 2) {
        bits |= uint64_t(1) << 30;
    }
    if (f & ZE_ATTR_EXTRA_DRAW_BITS) {
        bits |= 0x800004C0ull | (uint64_t(0x3FDFC00) << 32);
    }
    if (f & ZE_ATTR_MATERIAL_HIGH_BIT) {
        bits |= 0x80000000ull;
    }
    ZeSetCulling((f & ZE_ATTR_NO_CULL) ? 0 : 1);
    return bits;
}

} // namespace

int ZeEnvPrimDepthTest() {
    return g_prim_depth_test;
}

// Writes the whole record to the device and library state. Only the address is compared, so a
// record changed in place after being applied is not noticed until ForgetApplied runs.
void ZeEnv::ApplyAttr(const ZeRenderAttr* attr) {
    if (attr == nullptr || attr == m_pLastAttr) {
        return;
    }
    m_pLastAttr = attr;
    const int fog = (attr->flags & ZE_ATTR_FOG) ? 1 : 0;
    if (fog) {
        ZeFogOn();
    } else {
        ZeFogOff();
    }
    ZeSetFogOnFlag(fog);
    ZeSetFogColorRGB(attr->fog_red, attr->fog_green, attr->fog_blue);
    ZeSetFogRange(attr->fog_a, attr->fog_b, attr->fog_value_a, attr->fog_value_b);
    // Reads the current pass bits, so the same record can need applying once per pass.
    ApplyDepth(attr);
    ZeSetStencilFunc(attr->stencil_func);
    ZeSetStencilOp(attr->stencil_op);
    ZeSetStencilRef(attr->stencil_ref);
    ZeSetStencilMask(attr->stencil_mask);
    ApplySamplers(attr);
    const uint64_t bits = ApplyOverrides(attr);
    // The keep mask drops the low-word bits that ApplyOverrides may return, such as 0x100000, so
    // they do not linger from the previous record. Bit 0x10 is kept because ApplyDepth has just
    // set it.
    ZeModifyMaterialFlags(kMaterialKeep | 0x10, bits);
    ZeSetMaterialCallback(attr->material_callback);
    ZeSetRejectedMeshCallback(attr->rejected_mesh_callback);
    ZeSetMipmapBias(attr->mipmap_bias);
    uint32_t low = attr->extra_low;
    uint32_t high = attr->extra_high;
    if (attr->flags & ZE_ATTR_EXTRA_DRAW_BITS) {
        low |= 0x4C0;
        high |= 0x3FDFC00;
    }
    ZeSetDrawFlagBits(low, high);
    ZeSetDrawFlagByte(attr->draw_flag_byte);
    ZeSetSwitches(attr->switches[0], attr->switches[1], attr->switches[2]);
    ZeSetSwitchesB(attr->switches[3], attr->switches[4], attr->switches[5]);
    kxSetRenderState(plat::kRsScissorTestEnable, attr->scissor_test ? 1u : 0u);
}

void ZeEnv::ApplyLightSet(ZeLightSet* set, uint32_t mask) {
    if (set == nullptr) {
        return;
    }
    // A new set is applied in full with the camera's view matrix, or the identity without one. The
    // same set with another mask only has its lights enabled anew, and the same set and mask cost
    // nothing.
    if (set != m_pLastLightSet) {
        ZeMatrix identity;
        ZeMatrixIdentity(&identity);
        const ZeMatrix* view = m_pCamera != nullptr ? m_pCamera->GetViewMatrix() : nullptr;
        set->Apply(view != nullptr ? view : &identity, mask);
        m_pLastLightSet = set;
        m_uLastLightMask = mask;
    } else if (mask != m_uLastLightMask) {
        set->Enable(mask);
        m_uLastLightMask = mask;
    }
}

void ZeEnv::ApplyShaderConsts(const ZeVector* consts) {
    if (consts == nullptr || consts == m_pLastConsts) {
        return;
    }
    m_pLastConsts = consts;
    // The array must hold m_iConstCount vectors, which is the size that DetachShaderConsts copies.
    for (int32_t i = 0; i < m_iConstCount; ++i) {
        kxSetShaderUserConstant(uint32_t(i), consts[i].x, consts[i].y, consts[i].z, consts[i].w);
    }
}

// ---- the framework camera ---------------------------------------------------------------------

int ZeEnv::UpdateLwkCamera() {
    // Builds a framework camera from the environment's camera and hands it over. A vector that the
    // camera does not supply keeps the framework camera's own default. Returns 1 on success, which
    // DrawRoutine stores to mark the first handover as done.
    if (m_pLwkEnv == nullptr || m_pCamera == nullptr) {
        return 0;
    }
    LwkCamera camera;
    const ZeVector* eye = m_pCamera->GetPosition();
    const ZeVector* target = m_pCamera->GetTarget();
    const ZeVector* up = m_pCamera->GetUpVector();
    if (eye != nullptr) {
        camera.SetPosition(eye->x, eye->y, eye->z);
    }
    if (target != nullptr) {
        camera.SetTarget(target->x, target->y, target->z);
    }
    if (up != nullptr) {
        camera.SetUp(up->x, up->y, up->z);
    }
    camera.SetFov(m_pCamera->GetFovy());
    camera.SetNearFar(m_pCamera->GetNear(), m_pCamera->GetFar());
    camera.SetAspect(m_pCamera->GetAspect());
    m_pLwkEnv->SetCamera(&camera);
    return 1;
}

// The opposite direction to UpdateLwkCamera: copies the framework camera back into the
// environment's camera, but only when it reports a change. Returns 0 when nothing was copied.
int ZeEnv::CameraFromLwk() {
    if (m_pLwkEnv == nullptr || m_pCamera == nullptr) {
        return 0;
    }
    LwkCamera* camera = m_pLwkEnv->GetCamera();
    if (camera == nullptr || !camera->TakeChanged()) {
        return 0;
    }
    float v[4];
    camera->GetPosition(v);
    m_pCamera->SetPosition(v[0], v[1], v[2]);
    camera->GetTarget(v);
    m_pCamera->SetTarget(v[0], v[1], v[2]);
    camera->GetUp(v);
    m_pCamera->SetUpVector(v[0], v[1], v[2]);
    m_pCamera->SetFovy(ZeAngle(camera->GetFov()));
    m_pCamera->SetNear(camera->GetNear());
    m_pCamera->SetFar(camera->GetFar());
    m_pCamera->SetAspect(camera->GetAspect());
    return 1;
}

int ZeEnv::QueueAura(const ZeAuraParams* params) {
    return ZeEnvQueueAura(this, params);
}

int ZeEnv::QueueDepthOfField(const ZeDofParams* params) {
    return ZeEnvQueueDepthOfField(this, params);
}

// ---- drawing ----------------------------------------------------------------------------------

int ZeEnv::Draw(int clear_depth) {
    if (IsFailed()) {
        return 0;
    }
    // The first empty frame is still drawn, so its clears take place, and further empty ones are
    // skipped. Entry counts of 3, 0, 0, 2 give draw, draw, skip, draw. Skipping counts as success.
    if (m_iEntryCount == 0) {
        if (m_iDrawnEmpty) {
            return 1;
        }
        m_iDrawnEmpty = 1;
    } else {
        m_iDrawnEmpty = 0;
    }
    // Must precede the drawing, since ApplyOverrides takes its projected textures from the drawing
    // environment.
    ZeEnvSetDrawing(this);
    return DrawRoutine(clear_depth, 0);
}

// Draws as Draw does, but into the given frame buffer, with the option of clearing the colour
// target. A null frame buffer draws to the default one. Whatever was bound before is bound again
// on both the success and the failure path.
int ZeEnv::DrawToFrameBuffer(ZeFBOFrameBuffer* frame_buffer, int clear_depth, int clear_target, int force) {
    if (IsFailed()) {
        return 0;
    }
    if (m_iEntryCount == 0) {
        // The empty mark is shared with Draw, so an empty frame drawn there is skipped here too
        // unless force is set.
        if (m_iDrawnEmpty && !force) {
            return 1;
        }
        m_iDrawnEmpty = 1;
    } else {
        m_iDrawnEmpty = 0;
    }
    ZeEnvSetDrawing(this);
    ZeFBOFrameBuffer* previous = ZeGetFrameBuffer();
    if (previous != nullptr) {
        ZeFrameBufferRestoreDefault(previous);
    }
    if (frame_buffer != nullptr && !ZeFrameBufferBind(frame_buffer)) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_FRAME_SETUP);
        if (previous != nullptr) {
            ZeFrameBufferBind(previous);
        }
        return 0;
    }
    const int result = DrawRoutine(clear_depth, clear_target);
    if (frame_buffer != nullptr) {
        ZeFrameBufferRestoreDefault(frame_buffer);
    }
    if (previous != nullptr) {
        ZeFrameBufferBind(previous);
    }
    return result;
}

// The steps depend on their order: the matrices and screen come before the entries, sorting before
// the passes, and the clears before the first drawing. Without a sort manager the entries and
// passes are skipped, but the setup, clears and restore still run.
int ZeEnv::DrawRoutine(int clear_depth, int clear_target) {
    plat::GfxDevice* device = kxGetDevice();
    ZeCamera* camera = m_pCamera;
    // 1. The framework environment.
    if (m_pLwkEnv != nullptr) {
        LwkSetEnv(m_pLwkEnv);
        if (m_pScreen != nullptr) {
            m_pLwkEnv->SetScreenSize(uint32_t(int32_t(m_pScreen->GetWidth())),
                                     uint32_t(int32_t(m_pScreen->GetHeight())));
        }
        // A framework camera starts unchanged, so the first draw with a camera hands it over too;
        // afterwards the handed camera keeps the changed flag that its setters raised.
        LwkCamera* current = m_pLwkEnv->GetCamera();
        if (camera != nullptr && current != nullptr && (current->TakeChanged() || !m_iLwkCameraGiven)) {
            m_iLwkCameraGiven = UpdateLwkCamera();
        }
    }
    // 2. Save the viewport and scissor rectangle.
    plat::GfxViewport saved_viewport = {};
    plat::GfxRect saved_scissor = {};
    if (device != nullptr) {
        device->GetViewport(&saved_viewport);
        device->GetScissorRect(&saved_scissor);
    }
    // 3. View and projection.
    float near_z = 0.0f;
    // These depth limits stay in use when there is no camera, and far_z and near_z are also handed
    // to the two passes further down.
    float far_z = 1000000.0f;
    if (camera != nullptr) {
        near_z = camera->GetNear();
        far_z = camera->GetFar();
        // If the camera gives no view matrix, m_View keeps the one it already had.
        if (const ZeMatrix* view = camera->GetViewMatrix()) {
            ZeMatrixCopy(&m_View, view);
        }
        kxSetNearFar(near_z, far_z);
        ZeMatrix projection;
        int32_t kind = 1;
        // The first source available wins: the environment's own projection matrix, a perspective
        // one if the field of view is not 0, an orthographic one from the screen, and last one
        // from the saved scissor rectangle. Only the perspective case passes kind 0.
        if (m_pProjection != nullptr) {
            ZeMatrixCopy(&projection, m_pProjection);
        } else if (camera->GetFovy() != 0) {
            kxMakePerspectiveMatrix(projection.m, camera->GetFovy(), camera->GetAspect(), near_z, far_z);
            kind = 0;
        } else if (m_pScreen != nullptr) {
            ZeVector2 centre;
            ZeVector2 scale;
            m_pScreen->GetCenter(&centre);
            m_pScreen->GetOrthoScale(&scale);
            float x0, y0, x1, y1;
            m_pScreen->GetViewport(&x0, &y0, &x1, &y1);
            // Edges are measured from the screen's centre. A 640 by 480 view from 0, 0 with centre
            // 320, 240 and scale 1 gives left -320, right 320, top 240 and bottom -240.
            const float left = (x0 - centre.x) * scale.x;
            const float right = (x1 - centre.x) * scale.x;
            // Screen y grows downward: the top edge of the view rectangle is the larger view y.
            const float top = (centre.y - y0) * scale.y;
            const float bottom = (centre.y - y1) * scale.y;
            kxMakeOrthoMatrix(projection.m, left, right, bottom, top, near_z, far_z);
        } else {
            float half_w = 0.0f;
            float half_h = 0.0f;
            if (device != nullptr) {
                // Without a screen the view is centred on the origin: a scissor 640 wide gives
                // -320 to 320.
                half_w = float(saved_scissor.right - saved_scissor.left) * 0.5f;
                half_h = float(saved_scissor.bottom - saved_scissor.top) * 0.5f;
            }
            kxMakeOrthoMatrix(projection.m, -half_w, half_w, -half_h, half_h, near_z, far_z);
        }
        kxSetProjectionMatrix(projection.m, kind);
        if (m_pLwkEnv != nullptr) {
            m_pLwkEnv->SetWorldMatrix(m_View.m);
            std::memcpy(m_pLwkEnv->GetProjectionMatrix(), projection.m, sizeof(float) * 16);
        }
    } else {
        kxSetNearFar(near_z, far_z);
    }
    // 4. The screen.
    if (m_pScreen != nullptr) {
        m_pScreen->Apply();
    }
    // 5. Hand the entries to the sort manager.
    LwkSpangleServer* server = LwkGetSpangleServer();
    // The cast is unchecked, so the sort manager installed in the framework server must be a
    // ZeSpangleSortManager.
    auto* sort = server != nullptr ? static_cast<ZeSpangleSortManager*>(server->GetSortManager()) : nullptr;
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    ZeSortSetContext(this);
    void* depth_param = m_pLwkEnv != nullptr ? static_cast<void*>(m_pLwkEnv->GetCamera()) : nullptr;
    for (int32_t i = 0; i < m_iEntryCount && sort != nullptr; ++i) {
        ZeLwkEnvEntry* entry = &m_pEntries[i];
        // Set anew for every entry and before it is added, so that what is queued next goes with
        // this entry's records and not with those of the one before.
        ZeSortSetState(entry->GetAttr(), entry->GetLightSet(), entry->GetShaderConsts());
        // Entries of this kind draw through ZeForesterDraw with state applying switched on, and
        // skip the matrix and sort setup used for the others.
        if (entry->GetKind() == ZE_ENTRY_FORESTER) {
            sort->UseExplicitPriority(1);
            sort->SetExplicitPriority(entry->GetPriority());
            ZeSortSetApplyState(1);
            ZeForesterDraw(entry);
            sort->UseExplicitPriority(0);
            continue;
        }
        // With no camera the identity stands in for the view, so m_View from an earlier frame has
        // no effect on the entry.
        entry->PrepareMatrix(camera != nullptr ? &m_View : &identity);
        entry->SetSortBits(ZE_SORT_BY_SELECTOR);
        entry->SetSortFlag(0);
        ZeSortSetApplyState(0);
        sort->UseExplicitPriority(1);
        sort->SetExplicitPriority(entry->GetPriority());
        sort->AddSpangle(entry, nullptr, depth_param);
        // Switched off after each entry so that its priority does not reach spangles added by
        // other code.
        sort->UseExplicitPriority(0);
    }
    // 6. Sort; forget what was applied; the camera matrix for the model library.
    if (sort != nullptr) {
        sort->Sort();
    }
    ForgetApplied();
    ZeRenderStateInvalidate();
    ZeMatrix inverse;
    // A view matrix that cannot be inverted falls back to the identity, so the camera matrix is
    // defined in either case.
    if (!kxInvertMatrix(inverse.m, m_View.m)) {
        ZeMatrixIdentity(&inverse);
    }
    kxSetCameraMatrix(inverse.m);
    if (m_pScreen != nullptr) {
        m_pScreen->Apply();
    }
    // 7. Clears.
    kxSetRenderState(plat::kRsZWriteEnable, 1);
    // Stencil stays enabled through the clear and both passes and is turned off at the very end.
    // Depth writing was switched on just before because ApplyDepth may have left it off.
    kxSetRenderState(plat::kRsStencilEnable, 1);
    if (device != nullptr) {
        // Stencil is cleared on every draw; depth and colour only when the caller asks.
        uint32_t flags = plat::kGfxClearStencil;
        if (clear_depth) {
            flags |= plat::kGfxClearZBuffer;
        }
        if (clear_target) {
            flags |= plat::kGfxClearTarget;
        }
        uint32_t colour;
        // The environment's own clear colour is used if it has been enabled, otherwise the
        // library-wide one.
        if (m_iOwnClear) {
            const ZeColor own = {m_fClearR, m_fClearG, m_fClearB, m_fClearA};
            colour = ZeColorToARGB(&own);
        } else {
            colour = ZeColorToARGB(ZeGetClearColor());
        }
        device->Clear(0, nullptr, flags, colour, 1.0f, 0);
    }
    // 8. Opaque pass.
    ZeSetOpaquePass(1);
    ZeModifyDrawFlags(~ZE_PASS_BITS_MASK, ZE_PASS_BITS_OPAQUE);
    // Layers are drawn in ascending order, and all opaque layers finish before the first
    // translucent one.
    for (int layer = 0; layer < 32 && sort != nullptr; ++layer) {
        sort->DrawOpaque(far_z, 1, layer);
    }
    // 9. Translucent pass.
    ZeSetOpaquePass(0);
    // Records last applied in the opaque pass must be applied again, since ApplyDepth can give a
    // different result for the new pass bits even when the record is the same.
    ForgetApplied();
    ZeRenderStateInvalidate();
    ZeModifyDrawFlags(~ZE_PASS_BITS_MASK, ZE_PASS_BITS_TRANSLUCENT);
    for (int layer = 0; layer < 32 && sort != nullptr; ++layer) {
        sort->DrawTranslucent(near_z, 0, layer);
    }
    // 10. The framework's own spangles, the layer lists, and the end of the sort manager's frame.
    if (LwkSpangleDrawManager* manager = LwkGetSpangleDrawManager()) {
        // Flushed before the reset so that what the framework's manager has queued is drawn in
        // this frame.
        manager->Flush();
        manager->Reset();
    }
    if (sort != nullptr) {
        for (int layer = 0; layer < 32; ++layer) {
            sort->DrawLayerList(layer);
        }
        // The manager is emptied last, after the passes and layer lists that read from it.
        sort->Clear();
    }
    // Spangles added before the next draw must not capture records of this environment, which
    // the frame end moves and which die with it.
    ZeSortSetState(nullptr, nullptr, nullptr);
    ZeSortSetApplyState(0);
    ZeSortSetContext(nullptr);
    // 11. Restore.
    if (m_pScreen != nullptr && device != nullptr) {
        // Put back only if there is a screen, the object whose Apply was called above; the saved
        // values were read at the start, before the first of those calls.
        device->SetScissorRect(&saved_scissor);
        device->SetViewport(&saved_viewport);
    }
    kxSetRenderState(plat::kRsStencilEnable, 0);
    return 1;
}
