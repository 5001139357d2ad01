/*
 * Draws line lists and strips through the shared dynamic vertex buffer, as screen-space 2D points
 * or as plain 3D positions. A Begin call sets state and colour, Draw calls copy the points in
 * batches that fit the buffer, and an End call unbinds the shaders. The 2D path writes a packed
 * colour into each vertex, while the 3D path puts its colour in the primitive material and keeps
 * the former diffuse in g until End. A Begin that saves render states pairs with the End that
 * restores them, and NoSave pairs with NoRestore.
 */
#include "kx/kx_lines.h"

#include "kx/kx_dynvb.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_prim_internal.h"

#include <cmath>
#include <cstring>

namespace {

constexpr uint32_t kStride2D = 20; // x, y, z, rhw, colour
constexpr uint32_t kStride3D = 12; // x, y, z

struct LineState {
    uint32_t colour_2d;
    float saved_diffuse[4];
};

LineState g = {0, {0.8f, 0.8f, 0.8f, 1.0f}};

// trunc (c x 255) as an integer; values no 32-bit integer holds give 0.
uint32_t Channel(float c) {
    // Truncates, not rounds: 0.5 x 255 = 127.5 gives 127.
    const float scaled = c * 255.0f;
    // Written as a negated test so that NaN fails it too; the cast below is undefined for such
    // values.
    if (!(std::fabs(scaled) < 2147483648.0f)) {
        return 0;
    }
    // Going through int32_t lets a negative value wrap: -1.0 gives 0xFFFFFF01, which the caller
    // masks to 0x01.
    return uint32_t(int32_t(scaled));
}

// Calls draw(first point, point count) for each batch of a list or strip.
template <class Draw> void ForEachLineBatch(uint32_t kind, uint32_t count, uint32_t capacity, Draw draw) {
    if (kind == KX_LINE_LIST) {
        kxForEachListBatch(count, capacity, 2, draw);
    } else if (kind == KX_LINE_STRIP) {
        kxForEachStripBatch(count, capacity, 1, 2, false, draw);
    }
}

// Turns points into segments: 10 points make 5 in a list but 9 in a strip. A strip batch needs at
// least one point, as the subtraction is unsigned.
void DrawBatch(uint32_t kind, uint32_t count, uint32_t stride) {
    if (kind == KX_LINE_LIST) {
        kxDrawDynamicRange(plat::kGfxPtLineList, count / 2, stride);
    } else {
        kxDrawDynamicRange(plat::kGfxPtLineStrip, count - 1, stride);
    }
}

void UnbindShaders() {
    plat::GfxDevice* device = kxGetDevice();
    if (device) {
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
    }
}

// Reads the current ambient and specular first, so only the diffuse changes and later edits to the
// other two survive.
void PutDiffuseBack() {
    float diffuse[4];
    float ambient[4];
    float specular = 0.0f;
    kxGetPrimitiveMaterial(diffuse, ambient, &specular);
    kxSetPrimitiveMaterial(g.saved_diffuse, ambient, specular);
}

} // namespace

// ---- 2D -----------------------------------------------------------------------------------

void kxBegin2DLines(const float* colour, int blend) {
    kxSaveRenderStates();
    kxBegin2DLinesNoSave(colour, blend);
}

void kxBegin2DLinesNoSave(const float* colour, int blend) {
    kxApplyPrimitive2DState(blend, false);
    static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    const float* c = colour ? colour : kNone;
    // Packs alpha, red, green, blue from the top byte down: {1, 0.5, 0, 1} gives 0xFFFF7F00. Alpha
    // needs no mask because the shift drops its higher bits.
    g.colour_2d = (Channel(c[3]) << 24) | ((Channel(c[0]) & 0xFF) << 16) | ((Channel(c[1]) & 0xFF) << 8) |
                  (Channel(c[2]) & 0xFF);
}

void kxDraw2DLines(uint32_t kind, const float* points, uint32_t count, float z) {
    if (!points) {
        return;
    }
    const float depth = kxProjectDepth(z);
    ForEachLineBatch(kind, count, kxGetDynamicBufferCapacity() / kStride2D, [&](uint32_t first, uint32_t n) {
        void* locked = nullptr;
        kxLockDynamicBuffer(&locked, n * kStride2D);
        if (!locked) {
            // A failed lock drops this batch; the caller is not told.
            return;
        }
        uint8_t* out = static_cast<uint8_t*>(locked);
        const float* in = points + size_t(first) * 2;
        for (uint32_t i = 0; i < n; ++i, in += 2, out += kStride2D) {
            // The point (10, 20) is written as (9.5, 19.5), the half-pixel shift for rasterisers
            // with pixel centres on whole coordinates.
            const float position[4] = {in[0] - 0.5f, in[1] - 0.5f, depth, 1.0f};
            std::memcpy(out, position, sizeof(position));
            std::memcpy(out + 16, &g.colour_2d, sizeof(g.colour_2d));
        }
        DrawBatch(kind, n, kStride2D);
    });
}

void kxEnd2DLines() {
    kxRestoreRenderStates();
    UnbindShaders();
}

void kxEnd2DLinesNoRestore() {
    UnbindShaders();
}

uint32_t kxGet2DLineColour() {
    return g.colour_2d;
}

// ---- 3D -----------------------------------------------------------------------------------

void kxBeginLines(const float* colour, int blend) {
    kxSaveRenderStates();
    kxBeginLinesNoSave(colour, blend);
}

// Needs a matching End before the next 3D Begin; otherwise the line colour itself would be saved
// as the diffuse to put back.
void kxBeginLinesNoSave(const float* colour, int blend) {
    float ambient[4];
    float specular = 0.0f;
    kxGetPrimitiveMaterial(g.saved_diffuse, ambient, &specular);
    static const float kNone[4] = {0.0f, 0.0f, 0.0f, 0.0f};
    kxSetPrimitiveMaterial(colour ? colour : kNone, ambient, specular);
    // The shader binding uploads the primitive diffuse colour, so it is set first.
    kxApplyVertexArrayState(0, blend, 0, 0);
}

void kxDrawLines(uint32_t kind, const float* points, uint32_t count) {
    if (!points) {
        return;
    }
    ForEachLineBatch(kind, count, kxGetDynamicBufferCapacity() / kStride3D, [&](uint32_t first, uint32_t n) {
        void* locked = nullptr;
        kxLockDynamicBuffer(&locked, n * kStride3D);
        if (!locked) {
            return;
        }
        // Points are packed as three floats, the same as the 12-byte vertex, so a batch is one
        // copy.
        std::memcpy(locked, points + size_t(first) * 3, size_t(n) * kStride3D);
        DrawBatch(kind, n, kStride3D);
    });
}

void kxEndLines() {
    kxRestoreRenderStates();
    kxEndLinesNoRestore();
}

void kxEndLinesNoRestore() {
    PutDiffuseBack();
    UnbindShaders();
}
