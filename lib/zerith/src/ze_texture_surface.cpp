/*
 * Wraps a single texture unit as a one-entry texture list and lets such surfaces serve as colour,
 * depth and resolve targets. A surface either makes its own unit or shares one from a texture, and
 * holds a counted reference in both cases. A frame buffer fetches level 0 of each surface's
 * texture when it is built; Bind points the device at those levels, Resolve copies colour to the
 * resolve level, and Unbind returns to the device's own targets. The current frame buffer and the
 * saved targets are shared by all frame buffers, so one at most is current.
 */
#include "ze_texture_internal.h"

#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "zerith/ze_system.h"

#include <cstring>
#include <new>

namespace {

constexpr uint32_t kTagSurface = OX_TAG('Z', 'T', 'S', 'F');

ZeFBOFrameBuffer* g_current = nullptr;
// The device's own targets, remembered by the bind that found no frame buffer current.
plat::GfxSurface* g_saved_target = nullptr;
plat::GfxSurface* g_saved_depth = nullptr;

// Gives up one reference and deletes the unit when none is left. A unit is built with a count of
// 0, so whoever keeps one must call AddRef first, as both surface paths do.
void Drop(ZeTextureUnit* unit) {
    if (unit && unit->Release() <= 0) {
        delete unit;
    }
}

} // namespace

// ---- surfaces -------------------------------------------------------------------------------

ZeTextureSurface::ZeTextureSurface(uint32_t width, uint32_t height, uint32_t type, const void* data,
                                   size_t size)
    : ZeContainer(), m_pUnit(nullptr) {
    SetTag(kTagSurface);
    MakeUnit(width, height, type, data, size);
}

ZeTextureSurface::ZeTextureSurface(const void* data, size_t size) : ZeContainer(), m_pUnit(nullptr) {
    SetTag(kTagSurface);
    MakeUnit(0, 0, 0, data, size);
}

ZeTextureSurface::ZeTextureSurface(ZeTexture* list, int32_t index) : ZeContainer(), m_pUnit(nullptr) {
    SetTag(kTagSurface);
    // The list is made empty but valid before the first check, so a surface that fails below still
    // has zeroed info and a count of 0.
    std::memset(&m_Info, 0, sizeof m_Info);
    m_List.count = 0;
    m_List.records = &m_Info;
    if (!list || index < 0 || index >= list->GetCount()) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_TEXTURE_INDEX);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    ZeTextureUnit* unit = list->GetUnit(index);
    if (!unit) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_EMPTY);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    // The reference keeps the unit alive for this surface. The record below is copied by value, so
    // a later change to the texture's own list entry does not reach m_Info.
    unit->AddRef();
    m_pUnit = unit;
    m_Info = list->GetTexList()->records[index];
    m_List.count = 1;
    AddFlags(ZE_CONTAINER_READY);
}

// Builds a unit that is handed m_Info to fill, then takes the first reference to it. On failure
// m_pUnit stays null, which is what Bind and the destructor test for.
void ZeTextureSurface::MakeUnit(uint32_t width, uint32_t height, uint32_t type, const void* data,
                                size_t size) {
    std::memset(&m_Info, 0, sizeof m_Info);
    m_List.count = 0;
    m_List.records = &m_Info;
    ZeTextureSystem* system = ZeTextureSystemInstance();
    if (!system) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NO_TEXTURE_SYSTEM);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    auto* unit = new (std::nothrow) ZeTextureUnit(system, &m_Info, width, height, type, data, size);
    // A failed unit was never referenced, so it is deleted directly and not through Drop; its
    // destructor takes it off the system's list. The delete also accepts the null of a failed
    // allocation.
    if (!unit || unit->IsFailed()) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_TEXTURE_SURFACE_CREATE);
        delete unit;
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    unit->AddRef();
    m_pUnit = unit;
    m_List.count = 1;
    AddFlags(ZE_CONTAINER_READY);
}

ZeTextureSurface::~ZeTextureSurface() {
    Drop(m_pUnit);
    m_pUnit = nullptr;
}

int ZeTextureSurface::Bind() {
    return m_pUnit ? m_pUnit->Bind() : 0;
}

// ---- frame buffers --------------------------------------------------------------------------

ZeFBOFrameBuffer::ZeFBOFrameBuffer(ZeTextureSurface* color, ZeTextureSurface* depth, int32_t value,
                                   ZeTextureSurface* resolve)
    : m_pSurface{color, depth, resolve}, m_iValue(value), m_pLevel{nullptr, nullptr, nullptr} {
    // Surfaces are kept as plain pointers without a reference, so one that is destroyed earlier
    // has to be taken out with DetachSlot first. The levels fetched here are owned, and released
    // by DetachSlot or the destructor.
    for (int32_t slot = 0; slot < 3; ++slot) {
        ZeTextureSurface* surface = m_pSurface[slot];
        if (!surface) {
            continue;
        }
        plat::GfxTexture* texture = surface->GetTexture();
        // Starts as an error so that a surface without a texture takes the failure path below. Its
        // level stays null, and Bind and Resolve test for that.
        plat::GfxResult result = plat::kGfxErrInvalidCall;
        if (texture) {
            result = texture->GetSurfaceLevel(0, &m_pLevel[slot]);
        }
        if (result == plat::kGfxOk) {
            continue;
        }
        m_pLevel[slot] = nullptr;
        if (slot == ZE_FBO_DEPTH_ATTACHMENT) {
            if (!texture) {
                OxPrint("m_pSurface[ZE_FBO_DEPTH_ATTACHMENT]->GetKxsTexlist()->pTexInfoList[0].xvrobj."
                        "xbTexHeader "
                        "= 0x%x\n",
                        0u);
            } else {
                OxPrint("GetSurfaceLevel() = 0x%x\n", uint32_t(result));
                OxPrint("GetSurfaceLevel is failed\n");
            }
        }
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
    }
}

ZeFBOFrameBuffer::~ZeFBOFrameBuffer() {
    // Unbind acts on whichever frame buffer is current, so it is called only if that is this one;
    // otherwise deleting an idle frame buffer would end another's binding. It runs before the
    // levels are released, while the device may still be drawing into them.
    if (g_current == this) {
        Unbind();
    }
    // The frame loop must not reach a frame buffer that is gone: it falls back to the back buffer.
    if (ZeGetFrameBuffer() == this) {
        ZeSetFrameBuffer(nullptr);
    }
    for (plat::GfxSurface*& level : m_pLevel) {
        if (level) {
            level->Release();
            level = nullptr;
        }
    }
}

int ZeFBOFrameBuffer::Bind() {
    plat::GfxDevice* device = kxGetDevice();
    if (!device) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
        return 0;
    }
    int ok = 1;
    // The targets are saved only when no frame buffer is current. After binding A and then B the
    // saved pair is still the device's own, so one Unbind goes straight back to it and not to A.
    if (!g_current) {
        if (device->GetRenderTarget(0, &g_saved_target) != plat::kGfxOk) {
            g_saved_target = nullptr;
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            ok = 0;
        }
        // A device without a depth-stencil surface has none to remember.
        const plat::GfxResult depth = device->GetDepthStencilSurface(&g_saved_depth);
        if (depth != plat::kGfxOk) {
            g_saved_depth = nullptr;
            if (depth != plat::kGfxErrNotFound) {
                ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
                ok = 0;
            }
        }
    }
    // A slot without a level leaves the device's present binding as it is.
    if (m_pLevel[ZE_FBO_COLOR_ATTACHMENT] &&
        device->SetRenderTarget(0, m_pLevel[ZE_FBO_COLOR_ATTACHMENT]) != plat::kGfxOk) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
        ok = 0;
    }
    if (m_pLevel[ZE_FBO_DEPTH_ATTACHMENT]) {
        if (device->SetDepthStencilSurface(m_pLevel[ZE_FBO_DEPTH_ATTACHMENT]) == plat::kGfxOk) {
            kxSetRenderState(plat::kRsColorWriteEnable1, 1);
        } else {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            ok = 0;
        }
    }
    // Set even if a step above failed, so that a later Unbind still restores and releases the
    // saved targets.
    g_current = this;
    return ok;
}

int ZeFBOFrameBuffer::Unbind() {
    if (!g_current) {
        return 0;
    }
    plat::GfxDevice* device = kxGetDevice();
    int ok = 1;
    // Without a saved colour target nothing is put back, depth included, but the saved references
    // are still dropped below and no frame buffer stays current.
    if (device && g_saved_target) {
        if (device->SetRenderTarget(0, g_saved_target) != plat::kGfxOk) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            ok = 0;
        }
        // The saved depth is null when the device had no depth-stencil surface; passing null then
        // detaches the one the frame buffer had set.
        if (device->SetDepthStencilSurface(g_saved_depth) != plat::kGfxOk) {
            ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
            ok = 0;
        }
    }
    if (g_saved_target) {
        g_saved_target->Release();
        g_saved_target = nullptr;
    }
    if (g_saved_depth) {
        g_saved_depth->Release();
        g_saved_depth = nullptr;
    }
    g_current = nullptr;
    return ok;
}

int ZeFBOFrameBuffer::Resolve() {
    ZeTextureSurface* color = m_pSurface[ZE_FBO_COLOR_ATTACHMENT];
    ZeTextureSurface* resolve = m_pSurface[ZE_FBO_RESOLVE_ATTACHMENT];
    plat::GfxSurface* from = m_pLevel[ZE_FBO_COLOR_ATTACHMENT];
    plat::GfxSurface* to = m_pLevel[ZE_FBO_RESOLVE_ATTACHMENT];
    plat::GfxDevice* device = kxGetDevice();
    // A missing attachment returns 0 without a report, while a missing device or a failed copy
    // also raises an error.
    if (!color || !resolve || !from || !to || !resolve->GetUnit()) {
        return 0;
    }
    // One rectangle is both source and destination, so nothing is scaled: a 640 by 360 resolve
    // surface receives the top-left 640 by 360 pixels of the colour surface.
    const plat::GfxRect rect{0, 0, int32_t(resolve->GetUnit()->GetWidth()),
                             int32_t(resolve->GetUnit()->GetHeight())};
    if (!device || device->StretchRect(from, &rect, to, &rect, plat::kGfxTexfPoint) != plat::kGfxOk) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_UNEXPECTED);
        return 0;
    }
    return 1;
}

// Releases the level and forgets the surface without deleting it; GetSurface then returns null for
// the slot. A second call for the same slot does nothing.
void ZeFBOFrameBuffer::DetachSlot(int32_t index) {
    if (index < 0 || index > 2 || !m_pSurface[index]) {
        return;
    }
    if (m_pLevel[index]) {
        m_pLevel[index]->Release();
        m_pLevel[index] = nullptr;
    }
    m_pSurface[index] = nullptr;
}

ZeTextureSurface* ZeFBOFrameBuffer::GetSurface(int32_t index) const {
    return index >= 0 && index <= 2 ? m_pSurface[index] : nullptr;
}

ZeFBOFrameBuffer* ZeFBOGetCurrent() {
    return g_current;
}

int ZeFrameBufferBind(ZeFBOFrameBuffer* frame_buffer) {
    return frame_buffer ? frame_buffer->Bind() : 0;
}

void ZeFrameBufferRestoreDefault(ZeFBOFrameBuffer* frame_buffer) {
    if (frame_buffer) {
        frame_buffer->Unbind();
    }
}

// Both size pointers must be valid. They are zeroed before any check, so a null result always
// comes with a size of 0 by 0.
const kxTexList* ZeFrameBufferColorTexList(ZeFBOFrameBuffer* frame_buffer, uint32_t* width,
                                           uint32_t* height) {
    *width = 0;
    *height = 0;
    ZeTextureSurface* color = frame_buffer ? frame_buffer->GetSurface(ZE_FBO_COLOR_ATTACHMENT) : nullptr;
    if (!color || !color->GetUnit() || !color->GetTexture()) {
        return nullptr;
    }
    *width = color->GetUnit()->GetWidth();
    *height = color->GetUnit()->GetHeight();
    return color->GetTexList();
}

void ZeOffscreenFrameHook() {}

// ---- pixel buffers --------------------------------------------------------------------------

ZePBuffer::ZePBuffer() {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
}

ZePBuffer::~ZePBuffer() {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
}

ZePBuffer* ZePBufferGetCurrent() {
    return nullptr;
}

int ZePBufferBind(ZePBuffer*) {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    return 0;
}

int ZePBufferUnbind(ZePBuffer*) {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    return 0;
}
