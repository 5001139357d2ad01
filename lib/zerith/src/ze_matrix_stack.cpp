/*
 * Allocates and frees the storage of a matrix stack, and hands a projected texture to one of two
 * kx slots. The two parts share no state.
 */
#include "zerith/ze_matrix_stack.h"

#include "kx/kx_draw_settings.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_texture.h"


// A zero capacity or failed allocation leaves a null base and capacity 0. Otherwise the first
// matrix starts as the identity.
ZeMatrixStack::ZeMatrixStack(int32_t capacity, OxHeap* heap)
    : m_pHeap(heap), m_pBase(nullptr), m_pTop(nullptr), m_iCapacity(0), m_iDepth(0) {
    const size_t bytes = capacity > 0 ? size_t(capacity) * sizeof(ZeMatrix) : 0;
    void* block = nullptr;
    if (bytes > 0) {
        block = heap ? heap->Alloc(bytes) : OxHeapAlloc(bytes);
    }
    if (!block) {
        m_pHeap = nullptr;
        return;
    }
    m_pBase = static_cast<ZeMatrix*>(block);
    m_pTop = m_pBase;
    m_iCapacity = capacity;
    ZeMatrixIdentity(m_pTop);
}

ZeMatrixStack::~ZeMatrixStack() {
    if (!m_pBase) {
        return;
    }
    // The block must return to the heap it came from; a null heap means the default one.
    if (m_pHeap) {
        m_pHeap->Free(m_pBase);
    } else {
        OxHeapFree(m_pBase);
    }
    m_pBase = nullptr;
    m_pTop = nullptr;
}

void ZeMatrixStackHook() {}

void ZeProjTexture::Clear() {
    surface = nullptr;
    ZeMatrixIdentity(&matrix);
    r = g = b = 0.0f;
}

// Returns 0 without touching the device for another slot or a missing surface.
int ZeProjTexture::Apply(int32_t slot) const {
    if ((slot != 0 && slot != 1) || !surface) {
        return 0;
    }
    kxSamplerParams params;
    kxInitProjTexParam(&params);
    // Linear magnification and minification.
    params.mag_filter = 2;
    params.min_filter = 2;
    kxSetProjTexture(slot, surface->GetTexList()->records, matrix.m, r, g, b, &params);
    return 1;
}
