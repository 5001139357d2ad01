// The device layer: textures and surfaces, render targets, effects, vertex lists and their
// draws, debug text and screen capture.
#include "common/lwk_device.h"

#include "platform/gfx_image.h"
#include "platform/gfx_texture_io.h"

#include <cstdarg>
#include <cstdio>

using namespace plat;

// ---- textures and surfaces ----------------------------------------------------------------

int LwkDirectXDevice::CreateTextureFromMemory(GfxTexture** out, const void* data, uint32_t size) {
    if (!out) {
        return 0;
    }
    *out = nullptr;
    if (!data) {
        return 0;
    }
    GfxImageInfo info{};
    // The header is parsed first, so data that isn't a readable image is turned away before any
    // texture is created. The info it fills is then handed to the loader.
    if (!GfxImageGetInfo(data, size, &info, nullptr)) {
        return 0;
    }
    GfxTexture* texture = nullptr;
    if (GfxFailed(
            GfxCreateTextureFromFileInMemory(m_pDevice, data, size, 0, kGfxPoolManaged, &info, &texture)) ||
        !texture) {
        return 0;
    }
    *out = texture;
    return 1;
}

namespace {

// Shared by the three creators below, which differ only in usage and format. *out is nulled before
// the device is asked, so after a failure the caller holds null and not an old pointer. On success
// the caller owns the texture and gives it back through ReleaseTexture.
int CreateOneLevel(GfxDevice* device, GfxTexture** out, uint32_t width, uint32_t height, uint32_t usage,
                   uint32_t format) {
    if (!out) {
        return 0;
    }
    *out = nullptr;
    GfxTexture* texture = nullptr;
    if (GfxFailed(
            device->CreateTexture(width, height, 1, usage, format, kGfxPoolDefault, &texture, nullptr)) ||
        !texture) {
        return 0;
    }
    *out = texture;
    return 1;
}

} // namespace

int LwkDirectXDevice::CreateColorTarget(GfxTexture** out, uint32_t width, uint32_t height) {
    return CreateOneLevel(m_pDevice, out, width, height, kGfxUsageRenderTarget, kGfxFmtA8R8G8B8);
}

int LwkDirectXDevice::CreateFloatTarget(GfxTexture** out, uint32_t width, uint32_t height) {
    return CreateOneLevel(m_pDevice, out, width, height, kGfxUsageRenderTarget, kGfxFmtR32F);
}

int LwkDirectXDevice::CreateDynamicTexture(GfxTexture** out, uint32_t width, uint32_t height) {
    return CreateOneLevel(m_pDevice, out, width, height, kGfxUsageDynamic, kGfxFmtA8R8G8B8);
}

int LwkDirectXDevice::CreateDepthSurface(GfxSurface** out, uint32_t width, uint32_t height) {
    if (!out) {
        return 0;
    }
    *out = nullptr;
    GfxSurface* surface = nullptr;
    if (GfxFailed(m_pDevice->CreateDepthStencilSurface(width, height, kGfxFmtD16, kGfxMultisampleNone, 0, 1,
                                                       &surface, nullptr)) ||
        !surface) {
        return 0;
    }
    *out = surface;
    return 1;
}

int LwkDirectXDevice::FillTexture(GfxTexture* texture, uint32_t color, uint32_t width, uint32_t height) {
    if (!texture) {
        return 0;
    }
    GfxSurface* surface = nullptr;
    if (GfxFailed(texture->GetSurfaceLevel(0, &surface)) || !surface) {
        return 0;
    }
    const GfxRect rect{0, 0, int32_t(width), int32_t(height)};
    // The result is held until the surface reference is released, so a failed fill doesn't leak
    // the level taken above.
    const GfxResult filled = m_pDevice->ColorFill(surface, &rect, color);
    surface->Release();
    return GfxFailed(filled) ? 0 : 1;
}

int LwkDirectXDevice::ReleaseTexture(GfxBaseTexture* texture) {
    if (!texture) {
        return 0;
    }
    texture->Release();
    return 1;
}

int LwkDirectXDevice::ReleaseSurface(GfxSurface* surface) {
    if (!surface) {
        return 0;
    }
    surface->Release();
    return 1;
}

// ---- render targets -----------------------------------------------------------------------

int LwkDirectXDevice::BeginRenderTarget() {
    // Saves don't nest. A second Begin before EndRenderTarget would overwrite the two saved
    // pointers and lose the references they hold.
    if (m_renderTargetSaved) {
        return 0;
    }
    m_pSavedRenderTarget = nullptr;
    m_pSavedDepth = nullptr;
    if (GfxFailed(m_pDevice->GetRenderTarget(0, &m_pSavedRenderTarget))) {
        m_pSavedRenderTarget = nullptr;
    }
    if (GfxFailed(m_pDevice->GetDepthStencilSurface(&m_pSavedDepth))) {
        m_pSavedDepth = nullptr;
    }
    // Set even when one or both surfaces could not be had. The saved pointer is then null, which
    // EndRenderTarget handles, so Begin still returns 1.
    m_renderTargetSaved = 1;
    return 1;
}

namespace {

// Level 0 of the texture with one reference (null for a null texture); false when it cannot be had.
bool TakeLevel0(GfxTexture* texture, GfxSurface** surface) {
    *surface = nullptr;
    if (!texture) {
        return true;
    }
    if (GfxFailed(texture->GetSurfaceLevel(0, surface)) || !*surface) {
        *surface = nullptr;
        return false;
    }
    return true;
}

} // namespace

int LwkDirectXDevice::SetRenderTarget(GfxTexture* texture, GfxSurface* depth, uint32_t clearColor) {
    // Works only between BeginRenderTarget and EndRenderTarget, so that there is a saved target to
    // go back to.
    if (!m_renderTargetSaved) {
        return 0;
    }
    GfxSurface* surface = nullptr;
    // The surface is taken before any device call that changes state, so a failure leaves the
    // current target, depth and contents as they were.
    if (!TakeLevel0(texture, &surface)) {
        return 0;
    }
    m_pDevice->SetRenderTarget(0, surface);
    m_pDevice->SetDepthStencilSurface(depth);
    // The depth buffer is cleared only when there is one: the device refuses the whole clear
    // otherwise.
    const uint32_t flags = kGfxClearTarget | (depth ? kGfxClearZBuffer : 0);
    m_pDevice->Clear(0, nullptr, flags, clearColor, 1.0f, 0);
    // Drops the reference TakeLevel0 took. It is null when the texture was null.
    if (surface) {
        surface->Release();
    }
    return 1;
}

// Swaps only the colour target: the depth surface stays, nothing is cleared, and no
// BeginRenderTarget is needed. Any index but 0 is refused.
int LwkDirectXDevice::SetRenderTargetAt(uint32_t index, GfxTexture* texture) {
    if (index != 0) {
        return 0;
    }
    GfxSurface* surface = nullptr;
    if (!TakeLevel0(texture, &surface)) {
        return 0;
    }
    m_pDevice->SetRenderTarget(index, surface);
    if (surface) {
        surface->Release();
    }
    return 1;
}

int LwkDirectXDevice::EndRenderTarget() {
    if (!m_renderTargetSaved) {
        return 0;
    }
    // With no saved target the current one stays bound, since there is nothing to put back.
    if (m_pSavedRenderTarget) {
        m_pDevice->SetRenderTarget(0, m_pSavedRenderTarget);
        m_pSavedRenderTarget->Release();
        m_pSavedRenderTarget = nullptr;
    }
    // Set even when null, unlike the colour target: if there was no depth surface at Begin, the
    // one bound since must come off again.
    m_pDevice->SetDepthStencilSurface(m_pSavedDepth);
    if (m_pSavedDepth) {
        m_pSavedDepth->Release();
        m_pSavedDepth = nullptr;
    }
    m_renderTargetSaved = 0;
    return 1;
}

// ---- effects ------------------------------------------------------------------------------

int LwkDirectXDevice::BeginEffect(GfxEffect* effect) {
    if (!effect) {
        return 0;
    }
    // Remembered without taking a reference, so the effect must outlive the matching EndEffect.
    // EndEffect and SuspendEffect work on this pointer.
    m_pEffect = effect;
    uint32_t passes = 0;
    effect->Begin(&passes, 0);
    // Only pass 0 is run, whatever count Begin reports in passes.
    effect->BeginPass(0);
    return 1;
}

int LwkDirectXDevice::EndEffect() {
    if (!m_pEffect) {
        return 0;
    }
    m_pEffect->EndPass();
    m_pEffect->End();
    m_pEffect = nullptr;
    return 1;
}

// Closes the open effect so that other drawing can take place, and keeps it for ResumeEffect.
// Suspending with no effect open is valid too, which is why a flag and not the pointer records the
// state. A second suspend returns 0 and leaves the first one's saved effect in place.
int LwkDirectXDevice::SuspendEffect() {
    if (m_effectSuspended) {
        return 0;
    }
    m_pSuspendedEffect = m_pEffect;
    m_effectSuspended = 1;
    if (m_pEffect) {
        m_pEffect->EndPass();
        m_pEffect->End();
    }
    return 1;
}

int LwkDirectXDevice::ResumeEffect() {
    if (!m_effectSuspended) {
        return 0;
    }
    m_pEffect = m_pSuspendedEffect;
    m_pSuspendedEffect = nullptr;
    m_effectSuspended = 0;
    // The effect is opened afresh at pass 0, the same way BeginEffect opens it. Null means nothing
    // was open at the suspend, and the call still counts as done.
    if (m_pEffect) {
        uint32_t passes = 0;
        m_pEffect->Begin(&passes, 0);
        m_pEffect->BeginPass(0);
    }
    return 1;
}

// ---- vertex lists -------------------------------------------------------------------------

void* LwkDirectXDevice::AllocScratch(uint64_t size, uint32_t stride) {
    // Hands out the scratch block front to back by moving m_scratchUsed. No single allocation is
    // given back here. The stride must not be 0, as it is used as a divisor.
    if (!m_pScratch) {
        return nullptr;
    }
    // Rounds the offset up to a whole number of vertices: 100 bytes used with a stride of 24
    // leaves 4 over, so 20 are added and the block starts at 120, vertex 5.
    const uint32_t rem = m_scratchUsed % stride;
    if (rem != 0) {
        m_scratchUsed += stride - rem;
    }
    // The first test keeps the subtraction from wrapping when the rounding has gone past the end.
    // Since size must fit in what is left, the cast to 32 bits below loses nothing.
    if (m_scratchUsed > LWK_SCRATCH_BYTES || size > uint64_t(LWK_SCRATCH_BYTES - m_scratchUsed)) {
        return nullptr;
    }
    void* block = m_pScratch + m_scratchUsed;
    m_scratchUsed += uint32_t(size);
    return block;
}

int LwkDirectXDevice::FillList(LwkVertexList* list, uint32_t format, uint32_t count, bool fromScratch) {
    const LwkVertexFormatInfo* info = LwkGetVertexFormat(format);
    if (!list || !info) {
        return 0;
    }
    // Worked out in 64 bits so that a huge count fails the size checks instead of wrapping to a
    // small block: 0x10000000 vertices of 24 bytes are 6442450944 bytes.
    const uint64_t size = uint64_t(count) * info->strideBytes;
    void* data = nullptr;
    if (fromScratch) {
        data = AllocScratch(size, info->strideBytes);
    } else if (size <= UINT32_MAX) {
        data = LwkAllocObject(size_t(size), 32, nullptr, 0);
    }
    if (!data) {
        return 0;
    }
    // The list is written only once the memory is there, so a failed call leaves the caller's list
    // untouched.
    list->data = data;
    list->byteSize = uint32_t(size);
    list->capacity = count;
    list->first = 0;
    // The draw range starts as the full capacity. A caller that fills fewer vertices must lower
    // end before drawing, as LwkDynamicPrimitive::Draw does.
    list->end = count;
    list->strideWords = info->strideWords;
    list->strideBytes = info->strideBytes;
    list->fvf = info->fvf;
    list->reserved = 0;
    list->format = format;
    return 1;
}

// The two unnamed parameters are ignored. The data points into the shared scratch block, so the
// list does not own it and must not go to FreeList.
int LwkDirectXDevice::CreateScratchList(LwkVertexList* list, uint32_t format, uint32_t, uint32_t count,
                                        uint32_t) {
    return FillList(list, format, count, true);
}

int LwkDirectXDevice::CreateHeapList(LwkVertexList* list, uint32_t format, uint32_t, uint32_t count,
                                     uint32_t) {
    return FillList(list, format, count, false);
}

// For lists from CreateHeapList. The data pointer is nulled, so freeing the same list twice does
// nothing the second time. The result is 1 even for a null or empty list.
int LwkDirectXDevice::FreeList(LwkVertexList* list) {
    if (list && list->data) {
        LwkFreeObject(list->data, nullptr, 0);
        list->data = nullptr;
    }
    return 1;
}

int LwkDirectXDevice::Draw(const LwkVertexList* list, uint32_t kind) {
    if (!m_pDrawCallback || !list || !list->data || list->first >= list->end) {
        return 0;
    }
    // Never past the vertices the list holds.
    const uint32_t end = list->end < list->capacity ? list->end : list->capacity;
    if (list->first >= end) {
        return 0;
    }
    uint32_t type = 0;
    // Turns the vertex count into a primitive count and picks the device's type for the kind. A
    // count of 0 means there is nothing to draw, and device state is still untouched at this
    // point.
    const uint32_t count = LwkPrimitiveCount(kind, end - list->first, &type);
    if (count == 0) {
        return 0;
    }
    // Stays 0 when the format can't be read, which skips the restore after the draw.
    uint32_t previous = 0;
    if (GfxFailed(m_pDevice->GetFVF(&previous))) {
        previous = 0;
    }
    // The model library leaves its shaders bound after its own draws.
    m_pDevice->SetVertexShader(nullptr);
    m_pDevice->SetPixelShader(nullptr);
    m_pDevice->SetFVF(list->fvf);
    kxForgetVertexDeclaration();
    // The offset is computed in 64 bits: first 100 with a stride of 24 starts 2400 bytes in.
    const auto* first = static_cast<const uint8_t*>(list->data) + uint64_t(list->first) * list->strideBytes;
    m_pDrawCallback->DrawUser(type, count, first, list->strideBytes);
    // A declaration set before (vertex format 0) is set again by its owner at its next draw.
    if (previous != 0) {
        m_pDevice->SetFVF(previous);
    }
    return 1;
}

void LwkDirectXDevice::DrawList(const LwkVertexList* list, uint32_t kind, uint8_t) {
    Draw(list, kind);
}

int LwkDirectXDevice::DrawListRange(const LwkVertexList* list, uint32_t kind, uint8_t) {
    // The comparison guards an unsigned subtraction: first 5 and end 3 would otherwise give
    // 4294967294 vertices instead of none.
    if (!list || uint64_t(list->end > list->first ? list->end - list->first : 0) * list->strideBytes == 0) {
        return 0;
    }
    return Draw(list, kind);
}

// ---- debug and capture --------------------------------------------------------------------

void LwkDirectXDevice::DrawDebugText(int32_t x, int32_t y, const char* format, ...) {
    if (!format) {
        return;
    }
    char text[LWK_DEBUG_TEXT_BYTES];
    va_list args;
    va_start(args, format);
    // Longer text is cut to the buffer and still terminated, so only a negative result, a
    // formatting error, stops the draw.
    const int written = std::vsnprintf(text, sizeof(text), format, args);
    va_end(args);
    if (written < 0 || !m_pFont) {
        return;
    }
    GfxRect rect{x, y, 50, 50};
    m_pFont->DrawText(text, -1, &rect, LWK_DEBUG_TEXT_NOCLIP, 0xFFFFFFFFu);
}

void LwkDirectXDevice::SetFont(GfxTextFont* font) {
    // The new font is referenced before the old one is released. Setting the same font again could
    // otherwise destroy it in between. Null just drops the current font.
    if (font) {
        font->AddRef();
    }
    if (m_pFont) {
        m_pFont->Release();
    }
    m_pFont = font;
}

int LwkDirectXDevice::SaveScreen(const char* path) {
    GfxSurface* back = nullptr;
    if (GfxFailed(m_pDevice->GetBackBuffer(0, 0, kGfxBackBufferTypeMono, &back)) || !back) {
        return 0;
    }
    if (path) {
        GfxSaveSurfaceToFile(path, kGfxImageFileBmp, back, nullptr);
    }
    back->Release();
    // Reports that the back buffer was obtained. It is returned with a null path too, when no file
    // is written.
    return 1;
}
