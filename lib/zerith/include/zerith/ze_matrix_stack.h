// Storage that the render environment owns: the block of matrices behind its push and pop (the
// environment keeps the depth and reports overflow and underflow), and the projected-texture
// record that hands a render surface, a projection matrix and a colour to one of the model
// library's two projected-texture slots.
//
// Main thread only.
#pragma once

#include "oxmere/ox_base.h"
#include "zerith/ze_math.h"

#include <cstdint>

class OxHeap;
class ZeTextureSurface;

class ZeMatrixStack : public OxBase {
public:
    // `capacity` matrices from `heap` (null: the default allocator); the first is the identity.
    // When the block cannot be had, heap, base and top are null and the capacity 0.
    ZeMatrixStack(int32_t capacity, OxHeap* heap);
    // Frees the block through the heap it came from.
    ~ZeMatrixStack() override;
    ZeMatrixStack(const ZeMatrixStack&) = delete;
    ZeMatrixStack& operator=(const ZeMatrixStack&) = delete;

    OxHeap* m_pHeap;
    ZeMatrix* m_pBase;
    ZeMatrix* m_pTop;
    int32_t m_iCapacity;
    int32_t m_iDepth;
};

// The empty hook run when an environment is made and destroyed.
void ZeMatrixStackHook();

struct ZeProjTexture {
    ZeTextureSurface* surface; // null: none
    ZeMatrix matrix;
    float r, g, b;

    // No surface, the identity matrix, colour (0, 0, 0).
    void Clear();
    // Fills projected-texture slot 0 or 1 of the model library with the surface's texture, the
    // matrix, the colour and the projected-texture sampler settings: 1, or 0 for another slot or
    // without a surface (no slot changes).
    int Apply(int32_t slot) const;
};
