// Pieces of the immediate primitives shared with the line routines (kx_lines.cpp): the state
// blocks' application, the batching rules and the draw from the dynamic buffer.
#pragma once

#include <cstdint>

// The 2D state block with the blend flag: cull none, alpha and depth test, blend, then either the
// untextured set-up (all units unbound, user format 0, no vertex shader, the vertex-colour pixel
// shader) or the textured one (user format 1, the primitive texture on unit 0).
void kxApplyPrimitive2DState(int blend, bool textured);
// The vertex-array state block for vertex-array format 0-6 (kx_prim.h): cull, alpha and depth
// test, blend, textures, the primitive matrix as the whole model-view transform, the format's
// declaration and its standard shader.
void kxApplyVertexArrayState(uint32_t format, int blend, int lighting, int cull);
// Unlocks the dynamic buffer and draws `primitives` primitives of the device type from its last
// reservation with `stride`, then unsets stream 0.
void kxDrawDynamicRange(uint32_t device_type, uint32_t primitives, uint32_t stride);

// Calls draw(first vertex, vertex count) for each batch of a strip of `count` vertices when at
// most `capacity` vertices fit in one batch. Every batch after the first starts `overlap` vertices
// before the end of the one before, so that the batches join; `even` keeps every batch start on
// an even vertex (the winding of triangle strips). Nothing is drawn when fewer than `minimum`
// vertices fit, and no batch has fewer than `minimum` vertices.
template <class Draw>
void kxForEachStripBatch(uint32_t count, uint32_t capacity, uint32_t overlap, uint32_t minimum, bool even,
                         Draw draw) {
    if (capacity < minimum) {
        return;
    }
    if (count <= capacity) {
        if (count >= minimum) {
            draw(0u, count);
        }
        return;
    }
    const uint32_t batch = even ? capacity & ~1u : capacity;
    if (batch < minimum || batch <= overlap) {
        return;
    }
    const uint32_t step = batch - overlap;
    const uint32_t whole = count / step;
    if (step >= minimum) {
        draw(0u, step);
    }
    for (uint32_t i = 1; i < whole; ++i) {
        draw(i * step - overlap, batch);
    }
    const uint32_t rest = count - whole * step;
    if (rest > 0) {
        draw(whole * step - overlap, rest + overlap);
    }
}

// Calls draw(first vertex, vertex count) for each batch of a list of `count` vertices, `group`
// vertices a primitive: batches of whole primitives of at most `capacity` vertices in order; a
// count that is not a multiple of `group` drops the rest. Nothing when no primitive fits.
template <class Draw> void kxForEachListBatch(uint32_t count, uint32_t capacity, uint32_t group, Draw draw) {
    const uint32_t batch = capacity / group * group;
    if (batch == 0) {
        return;
    }
    count -= count % group;
    for (uint32_t first = 0; first < count; first += batch) {
        draw(first, count - first < batch ? count - first : batch);
    }
}
