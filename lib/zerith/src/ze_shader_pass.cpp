/*
 * Records shader passes for later drawing and replays them when the environment calls back.
 * ZeShaderPassBegin hangs a pass on a new env entry, the setters change its settings, the append
 * calls copy vertices into a list of nodes, and ZeShaderPassEnd marks it complete so that
 * ZeShaderPassDrawCallback will draw it. A node takes the settings as they stand at its append, so
 * setters have to come before the vertices they should affect. One global holds the open pass, so
 * passes cannot nest. The last part queues foresters through records linked both ways with their
 * forester.
 */
#include "zerith/ze_shader_pass.h"

#include "kernel/fzk_play_forester.h"
#include "kernel/lwk_server.h"
#include "kx/kx_dynvb.h"
#include "kx/kx_math.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_light.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// The open-pass state.
struct OpenPass {
    int open;
    ZeShaderPass* pass;
    ZeLwkEnvEntry* entry;
    // Tail of the pass's node list; null until the first append makes a node.
    ZeShaderPassNode* node;
};
OpenPass g_open = {0, nullptr, nullptr, nullptr};

// This frame's forester records, newest first.
ZeForesterRecord* g_pending = nullptr;

// Attribute flags that keep every node in group 0, and the one that moves it to group 1.
constexpr uint32_t kGroupBlockFlags = 0x0A000000u;
constexpr uint32_t kGroupFlag = ZE_ATTR_ALPHA_MULTIPLY;
// Set on an entry, this makes the draw callback switch colour writes off for the whole entry.
constexpr uint32_t kNoColourWrites = ZE_ATTR_MATERIAL_HIGH_BIT;

// Pre-transformed vertices of the dynamic buffer (colours 0xAARRGGBB).
struct ScreenVertex {
    // Positions are in pixels, and the fills in this code write rhw as 1.0.
    float x, y, z, rhw;
    uint32_t colour;
};
struct ScreenTexVertex {
    float x, y, z, rhw;
    uint32_t colour;
    float u, v;
};
// sizeof is passed as the stream stride and used to size the lock, so padding or an added field
// would shift what the device reads.
static_assert(sizeof(ScreenVertex) == 20 && sizeof(ScreenTexVertex) == 28, "device layouts");

// Turns 0xAARRGGBB into 0xRRGGBBAA, the form kept in the nodes: 0x80FF4020 becomes 0xFF402080. The
// append calls apply it and the draw functions undo it with RotateRight8, so the two have to stay
// exact inverses.
uint32_t RotateLeft8(uint32_t colour) {
    return (colour << 8) | (colour >> 24);
}

uint32_t RotateRight8(uint32_t colour) {
    return (colour >> 8) | (colour << 24);
}

// 104 and 0 without an open pass.
bool RequireOpen() {
    if (!g_open.open || g_open.pass == nullptr) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_PASS_NOT_OPEN);
        return false;
    }
    return true;
}

// Null when no entry is open or it has no attributes; the setters then update the pass settings
// alone.
ZeRenderAttr* EntryAttr() {
    return g_open.entry != nullptr ? g_open.entry->GetAttr() : nullptr;
}

// The node the next append fills: the current one while it is empty, else a new one linked
// after it. Null when no node can be had.
ZeShaderPassNode* AppendNode() {
    ZeShaderPassNode* node = g_open.node;
    // A node whose last append stored nothing still has null vertices and is filled again, so
    // failed or empty appends do not lengthen the list.
    if (node == nullptr || node->vertices != nullptr) {
        auto* made = static_cast<ZeShaderPassNode*>(ZeWorkAlloc(sizeof(ZeShaderPassNode)));
        if (made == nullptr) {
            return nullptr;
        }
        std::memset(static_cast<void*>(made), 0, sizeof *made);
        // The first node becomes the head that the draw callback starts from; later ones are
        // linked behind the tail.
        if (node != nullptr) {
            node->next = made;
        } else {
            g_open.pass->first_node = made;
        }
        g_open.node = made;
        node = made;
    }
    node->vertices = nullptr;
    node->count = 0;
    // Settings and shader block are copied by value, so a setter called after this append leaves
    // the node as it is and affects the following ones.
    node->settings = g_open.pass->settings;
    node->block = g_open.pass->block;
    return node;
}

// Shared body of the two append calls: `convert` turns one source vertex into its stored form.
// Returns 1 when vertices were stored, and 0 without an open pass, without memory, or for null or
// empty input.
template <class Source, class Stored, class Convert>
int Append(const Source* vertices, int32_t count, int32_t per_primitive, const ZeMatrix* matrix, Convert convert) {
    if (!RequireOpen()) {
        return 0;
    }
    ZeShaderPassNode* node = AppendNode();
    if (node == nullptr) {
        return 0;
    }
    // Stored unchecked; DrawNode skips a node whose value is zero, negative or larger than its
    // vertex count.
    node->per_primitive = per_primitive;
    if (matrix != nullptr) {
        ZeMatrixCopy(&node->matrix, matrix);
    } else {
        ZeMatrixIdentity(&node->matrix);
    }
    if (vertices == nullptr || count <= 0) {
        return 0;
    }
    const size_t bytes = size_t(count) * sizeof(Stored);
    auto* out = static_cast<Stored*>(ZePrimWorkBegin(bytes));
    if (out == nullptr) {
        return 0;
    }
    for (int32_t i = 0; i < count; ++i) {
        convert(vertices[i], &out[i]);
    }
    // The end call gets the address just past the last vertex written, which closes the block
    // opened by ZePrimWorkBegin.
    ZePrimWorkEnd(reinterpret_cast<uint8_t*>(out) + bytes);
    // Set after the copy is finished: null vertices mean an empty node both to AppendNode and to
    // DrawNode.
    node->vertices = out;
    node->count = count;
    return 1;
}

// ---- drawing --------------------------------------------------------------------------------

// Calls draw(first, n) over a strip of `count` vertices in batches of at most `capacity`
// vertices; every batch after the first repeats the two vertices before it and starts on an
// even vertex, so the winding holds. Nothing when not even one triangle fits.
template <class Draw> void ForEachStripBatch(uint32_t count, uint32_t capacity, Draw draw) {
    // Rounding down to even keeps each batch start even, because a full batch moves on by n - 2.
    // With 10 vertices and room for 7, the capacity becomes 6 and the batches are (0, 6) and (4,
    // 6), giving 4 + 4 = 8 triangles, the same as one strip of 10.
    capacity &= ~1u;
    if (count < 3 || capacity < 4) {
        return;
    }
    uint32_t first = 0;
    for (;;) {
        const uint32_t n = std::min(capacity, count - first);
        draw(first, n);
        if (first + n >= count) {
            return;
        }
        // A capacity of at least 4 makes this step at least 2, so the loop ends. At least three
        // vertices remain here, enough for a triangle in the last batch.
        first += n - 2;
    }
}

// Writes `n` pre-transformed vertices through `fill(index, out)` into the dynamic buffer and draws
// them as a strip of n - 2 triangles from stream 0. Nothing when the buffer refuses the lock.
template <class Vertex, class Fill> void DrawDynamicStrip(uint32_t n, Fill fill) {
    if (n < 3) {
        return;
    }
    plat::GfxDevice* device = kxGetDevice();
    void* locked = nullptr;
    kxLockDynamicBuffer(&locked, uint32_t(n * sizeof(Vertex)));
    if (locked == nullptr || device == nullptr) {
        return;
    }
    auto* out = static_cast<Vertex*>(locked);
    for (uint32_t i = 0; i < n; ++i) {
        fill(i, &out[i]);
    }
    kxUnlockDynamicBuffer();
    device->SetStreamSource(0, kxGetDynamicBuffer(), kxGetDynamicBufferOffset(), sizeof(Vertex));
    device->DrawPrimitive(plat::kGfxPtTriangleStrip, 0, n - 2);
    // Stream 0 is released again, so the dynamic buffer does not stay bound after the draw.
    device->SetStreamSource(0, nullptr, 0, 0);
}

// A strip of any length, in batches that fit the dynamic buffer.
template <class Vertex, class Fill> void DrawLongStrip(uint32_t count, Fill fill) {
    // Capacity in whole vertices, so it differs between the two vertex types. The inner lambda
    // adds `first`, which lets `fill` work with indices into the whole strip rather than the
    // batch.
    const uint32_t capacity = kxGetDynamicBufferCapacity() / uint32_t(sizeof(Vertex));
    ForEachStripBatch(count, capacity, [&](uint32_t first, uint32_t n) {
        DrawDynamicStrip<Vertex>(n, [&](uint32_t i, Vertex* out) { fill(first + i, out); });
    });
}

// One quad of half-width 0.5 pixel from (x0, y0, z0) to (x1, y1, z1); nothing for a segment of
// zero screen length.
void DrawSegmentQuad(float x0, float y0, float z0, float x1, float y1, float z1, uint32_t colour) {
    const float dx = x1 - x0;
    const float dy = y1 - y0;
    const float length = std::sqrt(dx * dx + dy * dy);
    // Written as a negated comparison so that NaN is rejected too; with infinity also out, the
    // divisions below are well defined.
    if (!(length > 0.0f) || !std::isfinite(length)) {
        return;
    }
    // (-nx, ny) is perpendicular to the segment and half a pixel long. From (10, 20) to (30, 20)
    // it is (0, 0.5), so the quad spans y 19.5 to 20.5 and is one pixel thick.
    const float nx = dy * 0.5f / length;
    const float ny = dx * 0.5f / length;
    const ScreenVertex quad[4] = {{x0 - nx, y0 + ny, z0, 1.0f, colour},
                                  {x0 + nx, y0 - ny, z0, 1.0f, colour},
                                  {x1 - nx, y1 + ny, z1, 1.0f, colour},
                                  {x1 + nx, y1 - ny, z1, 1.0f, colour}};
    DrawDynamicStrip<ScreenVertex>(4, [&](uint32_t i, ScreenVertex* out) { *out = quad[i]; });
}

struct ScreenPoint {
    float x, y, depth;
};

// A 3D segment in clip space (x, y, z, w; depth 0..w in front of the near plane) to its screen
// ends: false when nothing of it lies in front of the near plane and before depth 1.0.
bool ClipSegment(const float* a, const float* b, float half_width, float half_height, ScreenPoint* p0,
                 ScreenPoint* p1) {
    // Cutting overwrites an end point, so it works on copies; DrawLineMode reuses the second end
    // as the start of its next segment.
    float c0[4];
    float c1[4];
    std::memcpy(c0, a, sizeof c0);
    std::memcpy(c1, b, sizeof c1);
    // The near plane first: both ends behind it draw nothing, one behind is cut where it crosses.
    if (c0[2] < 0.0f && c1[2] < 0.0f) {
        return false;
    }
    if (c0[2] < 0.0f || c1[2] < 0.0f) {
        float* behind = c0[2] < 0.0f ? c0 : c1;
        const float* front = c0[2] < 0.0f ? c1 : c0;
        // Fraction of the way from the front end to the hidden one where z reaches 0. With front z
        // 3 and hidden z -1, t is 3 / 4, and 3 + (-1 - 3) * 0.75 = 0. All four components are cut
        // alike, before the divide by w.
        const float t = front[2] / (front[2] - behind[2]);
        for (int k = 0; k < 4; ++k) {
            behind[k] = front[k] + (behind[k] - front[k]) * t;
        }
        // Removes the rounding error of the interpolation, so the cut end lies exactly on the
        // plane.
        behind[2] = 0.0f;
    }
    // The projection below divides by w, so both ends need a positive one; the negated test also
    // drops NaN.
    if (!(c0[3] > 0.0f) || !(c1[3] > 0.0f)) {
        return false;
    }
    ScreenPoint s[2];
    const float* c[2] = {c0, c1};
    for (int e = 0; e < 2; ++e) {
        // Maps -1..1 to pixels with y pointing down. For half sizes 320 and 240, the point (0.5,
        // 0.5) lands at x 480 and y 120.
        s[e].x = (c[e][0] / c[e][3] + 1.0f) * half_width;
        s[e].y = (1.0f - c[e][1] / c[e][3]) * half_height;
        s[e].depth = c[e][2] / c[e][3];
    }
    // Then the far end of the depth range.
    if (s[0].depth > 1.0f && s[1].depth > 1.0f) {
        return false;
    }
    if (s[0].depth > 1.0f || s[1].depth > 1.0f) {
        ScreenPoint& beyond = s[0].depth > 1.0f ? s[0] : s[1];
        const ScreenPoint& inside = s[0].depth > 1.0f ? s[1] : s[0];
        // This cut can be done in screen space because z / w is linear along the projected
        // segment. With inside depth 0.5 and beyond depth 1.5, t is 0.5 and the segment ends at
        // its midpoint.
        const float t = (1.0f - inside.depth) / (beyond.depth - inside.depth);
        beyond.x = inside.x + (beyond.x - inside.x) * t;
        beyond.y = inside.y + (beyond.y - inside.y) * t;
        beyond.depth = 1.0f;
    }
    *p0 = s[0];
    *p1 = s[1];
    return true;
}

// Multiplies (x, y, z, 1) by a matrix with its translation in elements 12 to 14, leaving out[3] as
// the w that ClipSegment divides by.
void TransformPoint(const float* m, float x, float y, float z, float* out) {
    for (int k = 0; k < 4; ++k) {
        out[k] = x * m[k] + y * m[4 + k] + z * m[8 + k] + m[12 + k];
    }
}

// The depth of a screen-space primitive whose first vertex has view-space z.
float ScreenDepth(float z, const ZeEnv* env) {
    const ZeCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
    // The view looks along negative z, so min keeps a point from coming nearer than the near
    // plane: with near 10, z -5 becomes -10 while -50 stays. Without an env or a camera, -1 is the
    // limit.
    const float nearest = camera != nullptr ? -camera->GetNear() : -1.0f;
    return kxProjectDepth(std::min(z, nearest));
}

std::vector<uint8_t>& Scratch() {
    // One buffer shared by the array draws, so its capacity is reused. Its contents last until the
    // next DrawArrayMode call overwrites them.
    static std::vector<uint8_t> scratch;
    return scratch;
}

void DrawArrayMode(const ZeShaderPassNode* node, const ZeMatrix* model_view, bool textured) {
    // Vertex arrays take 0xAARRGGBB colours: a copy with the stored colours turned back.
    const uint32_t stride = textured ? 24 : 16;
    // The stride has to match the stored vertex: 12 bytes of position and 4 of colour make 16, and
    // u and v add 8 for 24. The node's own vertices stay unchanged.
    std::vector<uint8_t>& copy = Scratch();
    copy.resize(size_t(node->count) * stride);
    std::memcpy(copy.data(), node->vertices, copy.size());
    for (int32_t i = 0; i < node->count; ++i) {
        uint32_t colour;
        // The colour follows three floats, hence offset 12. It goes through memcpy because the
        // buffer is plain bytes.
        std::memcpy(&colour, copy.data() + size_t(i) * stride + 12, 4);
        colour = RotateRight8(colour);
        std::memcpy(copy.data() + size_t(i) * stride + 12, &colour, 4);
    }
    ZeMatrix world_view;
    // The operands are in the same order as projection and world_view in DrawLineMode: the node's
    // own matrix comes last.
    kxMultiplyMatrix(world_view.m, model_view->m, node->matrix.m);
    kxSetPrimitiveMatrix(world_view.m);
    float saved_diffuse[4];
    float saved_ambient[4];
    float saved_specular = 0.0f;
    // The primitive material is shared state, so it is saved here and put back after the draw; the
    // node is drawn with the fixed material below.
    kxGetPrimitiveMaterial(saved_diffuse, saved_ambient, &saved_specular);
    static const float kDiffuse[4] = {1.0f, 1.0f, 1.0f, 0.7f};
    static const float kAmbient[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    kxSetPrimitiveMaterial(kDiffuse, kAmbient, 0.5f);
    kxBeginVertexArray(textured ? 4 : 2, 1, 0, 0);
    const int32_t per = node->per_primitive;
    // Integer division drops an incomplete last strip: 10 vertices at 4 per primitive draw two
    // strips and ignore the last two vertices.
    const int32_t primitives = node->count / per;
    for (int32_t p = 0; p < primitives; ++p) {
        kxDrawVertexArray(KX_PRIM_TRIANGLE_STRIP, copy.data() + size_t(p) * per * stride, uint32_t(per));
    }
    kxEndVertexArray();
    kxSetPrimitiveMaterial(saved_diffuse, saved_ambient, saved_specular);
}

void DrawScreenMode(const ZeShaderPassNode* node, const ZeEnv* env, int32_t mode) {
    const int32_t per = node->per_primitive;
    const int32_t primitives = node->count / per;
    plat::GfxDevice* device = kxGetDevice();
    const bool textured = mode != ZE_PASS_MODE_SCREEN_COLOURED;
    const ZeShaderBlock& block = node->block;
    const ZeShaderPassSettings& settings = node->settings;
    kxBeginPrimitive(textured ? KX_PRIM_2D_TEX : KX_PRIM_2D, 1);
    if (mode == ZE_PASS_MODE_SHADER && device != nullptr) {
        device->SetVertexShader(block.vertex_shader);
        device->SetPixelShader(block.pixel_shader);
        for (int32_t n = 0; n <= settings.highest_stage && n < kZeShaderPassStages; ++n) {
            // Stage n goes to texture slot n + 1, so slot 0 is not touched here. A stage without a
            // unit gets null, which clears whatever was in its slot.
            ZeTextureUnit* unit = settings.stage_textures[n];
            kxSetTexture(uint32_t(n + 1), unit != nullptr ? unit->GetTexture() : nullptr);
        }
        for (int k = 0; k < kZeShaderBlockConstants; ++k) {
            // A constant is uploaded when both its table and its handle exist, so a block may fill
            // just some of its slots.
            if (block.vertex_constants != nullptr && block.vertex_handles[k] != nullptr) {
                block.vertex_constants->SetFloat(device, block.vertex_handles[k], block.vertex_values[k]);
            }
            if (block.pixel_constants != nullptr && block.pixel_handles[k] != nullptr) {
                block.pixel_constants->SetFloat(device, block.pixel_handles[k], block.pixel_values[k]);
            }
        }
    }
    for (int32_t p = 0; p < primitives; ++p) {
        const size_t first = size_t(p) * size_t(per);
        if (textured) {
            const auto* in = static_cast<const ZeShaderPassTexturedVertex*>(node->vertices) + first;
            // The first vertex's depth serves for the whole strip, so a screen strip lies flat
            // whatever z its other vertices carry.
            const float depth = ScreenDepth(in[0].z, env);
            // Textured positions move by half a pixel, 100 becoming 99.5, while the coloured
            // strips below use theirs unshifted.
            DrawLongStrip<ScreenTexVertex>(uint32_t(per), [&](uint32_t i, ScreenTexVertex* out) {
                *out = {in[i].x - 0.5f, in[i].y - 0.5f, depth, 1.0f, RotateRight8(in[i].colour), in[i].u, in[i].v};
            });
        } else {
            const auto* in = static_cast<const ZeShaderPassColourVertex*>(node->vertices) + first;
            const float depth = ScreenDepth(in[0].z, env);
            // A coloured strip is drawn in its first vertex's colour; the colours of the others
            // are not read.
            const uint32_t colour = RotateRight8(in[0].colour);
            DrawLongStrip<ScreenVertex>(uint32_t(per), [&](uint32_t i, ScreenVertex* out) {
                *out = {in[i].x, in[i].y, depth, 1.0f, colour};
            });
        }
    }
    if (mode == ZE_PASS_MODE_SHADER) {
        // Same bounds as the binding loop, so the slots filled there are emptied and no stage
        // texture stays bound after the node.
        for (int32_t n = 0; n <= settings.highest_stage && n < kZeShaderPassStages; ++n) {
            kxSetTexture(uint32_t(n + 1), nullptr);
        }
    }
    kxEndPrimitive();
}

void DrawLineMode(const ZeShaderPassNode* node, const ZeEnv* env, const ZeMatrix* model_view, int32_t mode) {
    const int32_t per = node->per_primitive;
    const int32_t strips = node->count / per;
    const auto* vertices = static_cast<const ZeShaderPassColourVertex*>(node->vertices);
    kxBeginPrimitive(KX_PRIM_2D, 1);
    if (mode == ZE_PASS_MODE_LINES_3D) {
        ZeMatrix world_view;
        kxMultiplyMatrix(world_view.m, model_view->m, node->matrix.m);
        ZeMatrix wvp;
        const float* projection = kxGetProjectionMatrix();
        // Without a projection the world-view result is taken as clip space directly.
        if (projection != nullptr) {
            kxMultiplyMatrix(wvp.m, projection, world_view.m);
        } else {
            ZeMatrixCopy(&wvp, &world_view);
        }
        const float half_width = ZeGetDisplayWidth() * 0.5f;
        const float half_height = ZeGetDisplayHeight() * 0.5f;
        for (int32_t s = 0; s < strips; ++s) {
            const ZeShaderPassColourVertex* strip = vertices + size_t(s) * size_t(per);
            const uint32_t colour = RotateRight8(strip[0].colour);
            float previous[4];
            // A strip of `per` points gives per - 1 segments. The transformed end is carried over
            // as the next start, so a point is transformed once even where two segments share it.
            TransformPoint(wvp.m, strip[0].x, strip[0].y, strip[0].z, previous);
            for (int32_t j = 1; j < per; ++j) {
                float current[4];
                TransformPoint(wvp.m, strip[j].x, strip[j].y, strip[j].z, current);
                ScreenPoint a;
                ScreenPoint b;
                if (ClipSegment(previous, current, half_width, half_height, &a, &b)) {
                    DrawSegmentQuad(a.x, a.y, a.depth, b.x, b.y, b.depth, colour);
                }
                std::memcpy(previous, current, sizeof previous);
            }
        }
    } else {
        // Unlike DrawScreenMode, which takes a depth per strip, this uses the z of the node's
        // first vertex for all its strips.
        const float depth = ScreenDepth(vertices[0].z, env);
        for (int32_t s = 0; s < strips; ++s) {
            const ZeShaderPassColourVertex* strip = vertices + size_t(s) * size_t(per);
            const uint32_t colour = RotateRight8(strip[0].colour);
            for (int32_t j = 1; j < per; ++j) {
                DrawSegmentQuad(strip[j - 1].x, strip[j - 1].y, depth, strip[j].x, strip[j].y, depth, colour);
            }
        }
    }
    kxEndPrimitive();
}

void DrawNode(const ZeShaderPassNode* node, ZeEnv* env, const ZeMatrix* model_view) {
    if (node->vertices == nullptr) {
        return;
    }
    const ZeShaderPassSettings& settings = node->settings;
    const int32_t mode = settings.draw_mode;
    // A mode outside this list is reported and draws nothing, so a new mode has to be added here
    // as well as to the switch below.
    const bool known = mode == 1 || mode == 2 || mode == 3 || mode == 4 || mode == 6 || mode == 8 || mode == 21;
    if (!known) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        return;
    }
    // The draw functions divide by per_primitive and read the first vertex without checking; this
    // test ensures a positive divisor and at least one whole primitive.
    if (node->per_primitive <= 0 || node->count < node->per_primitive) {
        return;
    }
    // 1. The render-state block and the light slots.
    ZeRenderStateApply();
    ZeLightSlotsUpload();
    // 2. The main texture for the odd modes.
    ZeTextureUnit* texture = settings.main_texture;
    const bool bind_texture = (mode & 1) != 0 && texture != nullptr && texture->GetInfo() != nullptr;
    // The list lives in this stack frame, so the primitive texture has to be cleared again before
    // the function returns.
    kxTexList unit_list = {1, bind_texture ? const_cast<kxTextureRecord*>(texture->GetInfo()) : nullptr};
    kxSetPrimitiveTexture(bind_texture ? &unit_list : nullptr, 0);
    // 5. Node attributes.
    int saved_mode[4] = {0, 0, 0, 0};
    // Modes 1 to 4 and 21 carry node attributes; 6 and 8 skip both this setup and the restore
    // after the draw.
    const bool attributes = mode <= 4 || mode == 21;
    if (attributes) {
        kxGetPrimitiveTextureMode(saved_mode);
        // Bit 1 of the address mode feeds the third argument and bit 0 the fourth, so address mode
        // 2 passes (0, 0, 1, 0).
        kxSetPrimitiveTextureMode(0, 0, (settings.address_mode & 2) ? 1 : 0, (settings.address_mode & 1) ? 1 : 0);
        if (env != nullptr) {
            // Built from the defaults plus four of the node's settings, so other changes in the
            // entry's attributes do not reach this call.
            ZeRenderAttr defaults;
            defaults.SetDefaults();
            // The node's own sampler settings stay: its address and filter bits and its stages.
            defaults.shading_mode = uint8_t(settings.shading_mode);
            ZeRenderAttrSetAddressMode(&defaults, settings.address_mode);
            ZeRenderAttrSetFilterMode(&defaults, settings.filter_mode);
            // The highest stage is an index, so the count is one more; the initial -1 gives a
            // count of 0.
            ZeRenderAttrSetStageCount(&defaults, settings.highest_stage + 1);
            env->InvalidateAttr();
            env->ApplyAttr(&defaults);
            env->InvalidateAttr();
        }
        // The setter keeps three bits, so values 5 to 7 can arrive here; they leave the texture's
        // stage mode as it is.
        if (texture != nullptr && settings.filter_mode >= 0 && settings.filter_mode <= 4) {
            texture->SetStageMode(0, settings.filter_mode);
        }
    }
    kxSetPrimitiveBlend(settings.shading_mode == 4 ? 0 : 1);
    switch (mode) {
    case ZE_PASS_MODE_TEXTURED:
    case ZE_PASS_MODE_COLOURED:
        DrawArrayMode(node, model_view, mode == ZE_PASS_MODE_TEXTURED);
        break;
    case ZE_PASS_MODE_SCREEN_TEXTURED:
    case ZE_PASS_MODE_SCREEN_COLOURED:
    case ZE_PASS_MODE_SHADER:
        DrawScreenMode(node, env, mode);
        break;
    // The mode check above leaves just the line modes for this branch; DrawLineMode tells 3D from
    // screen lines itself.
    default:
        DrawLineMode(node, env, model_view, mode);
        break;
    }
    if (attributes) {
        kxSetPrimitiveTextureMode(saved_mode[0], saved_mode[1], saved_mode[2], saved_mode[3]);
    }
    // The primitive texture holds a pointer to the unit's record: dropped after the draw so that
    // nothing keeps it past the unit's life.
    kxSetPrimitiveTexture(nullptr, 0);
}

// Cuts the link in both directions. The forester must not keep a pointer to a record of the
// finished frame, and an entry that still holds the record finds a null forester, which
// ZeForesterDraw treats as nothing to draw.
void ClearPendingForesters() {
    for (ZeForesterRecord* record = g_pending; record != nullptr; record = record->next_pending) {
        if (record->forester != nullptr) {
            record->forester->SetDrawRecord(nullptr);
            record->forester = nullptr;
        }
    }
    g_pending = nullptr;
}

} // namespace

// ---- passes ---------------------------------------------------------------------------------

int ZeShaderPassBegin() {
    // A second Begin fails and leaves the pass that is already open untouched.
    if (g_open.open) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_PASS_REENTERED);
        return 0;
    }
    ZeEnv* env = ZeGetCurrentEnv();
    if (env == nullptr) {
        return 0;
    }
    ZeLwkEnvEntry* entry = env->AddPrimitiveEntry();
    if (entry == nullptr) {
        return 0;
    }
    ZeRenderAttr* current = entry->GetAttr();
    auto* pass = static_cast<ZeShaderPass*>(ZeWorkAlloc(sizeof(ZeShaderPass)));
    auto* attr = static_cast<ZeRenderAttr*>(ZeWorkAlloc(sizeof(ZeRenderAttr)));
    if (pass == nullptr || attr == nullptr || current == nullptr) {
        return 0;
    }
    // The entry draws with a copy of its own, which the pass setters change.
    *attr = *current;
    entry->SetCaptured(attr, entry->GetLightSet(), entry->GetShaderConsts());
    env->m_iAttrCaptured = 1;

    std::memset(static_cast<void*>(pass), 0, sizeof *pass);
    // Stays 0 until ZeShaderPassEnd, and the draw callback skips a pass in that state, so a
    // half-built list is not drawn.
    pass->complete = 0;
    pass->first_node = nullptr;
    pass->settings.main_texture = nullptr;
    for (ZeTextureUnit*& stage : pass->settings.stage_textures) {
        stage = nullptr;
    }
    // An index of -1 means no stages, so the texture loops in DrawScreenMode run zero times.
    pass->settings.highest_stage = -1;
    pass->settings.draw_mode = ZE_PASS_MODE_NONE;
    pass->settings.flag = 0;
    // The byte is read as signed, so a stored 0xFF gives -1 instead of 255.
    pass->settings.shading_mode = int32_t(int8_t(attr->shading_mode));
    pass->settings.address_mode = ZeRenderAttrGetAddressMode(attr);
    pass->settings.filter_mode = ZeRenderAttrGetFilterMode(attr);
    pass->block.Clear();

    // Callback and user data are set once the pass is fully initialised, because the callback
    // reads the pass through the user data.
    entry->SetCallback(ZeShaderPassDrawCallback);
    entry->SetUserData(pass);
    g_open = {1, pass, entry, nullptr};
    return 1;
}

int ZeShaderPassEnd() {
    if (!RequireOpen()) {
        return 0;
    }
    g_open.pass->complete = 1;
    // The global lets go of the pass, but the entry still points to it as its user data, which is
    // how the callback finds it.
    g_open = {0, nullptr, nullptr, nullptr};
    return 1;
}

// Writes to two places with different reach: the pass settings are copied by nodes appended later,
// while the entry's attributes are shared by the whole entry, so the last value set wins there.
// The address, filter and stage setters work the same way.
int ZeShaderPassSetShadeMode(int32_t mode) {
    if (!RequireOpen()) {
        return 0;
    }
    g_open.pass->settings.shading_mode = mode;
    if (ZeRenderAttr* attr = EntryAttr()) {
        attr->shading_mode = uint8_t(mode);
    }
    return 1;
}

int ZeShaderPassSetAddressMode(int32_t mode) {
    if (!RequireOpen()) {
        return 0;
    }
    // Three bits are kept, as in the packed attribute field, so 9 is stored as 1 in both places.
    g_open.pass->settings.address_mode = mode & 7;
    if (ZeRenderAttr* attr = EntryAttr()) {
        ZeRenderAttrSetAddressMode(attr, mode);
    }
    return 1;
}

int ZeShaderPassSetFilterMode(int32_t mode) {
    if (!RequireOpen()) {
        return 0;
    }
    g_open.pass->settings.filter_mode = mode & 7;
    if (ZeRenderAttr* attr = EntryAttr()) {
        ZeRenderAttrSetFilterMode(attr, mode);
    }
    return 1;
}

int ZeShaderPassSetMaxStage(int32_t n) {
    if (!RequireOpen()) {
        return 0;
    }
    g_open.pass->settings.highest_stage = n < kZeShaderPassStages ? n : 0;
    if (ZeRenderAttr* attr = EntryAttr()) {
        ZeRenderAttrSetStageCount(attr, n + 1);
    }
    return 1;
}

int ZeShaderPassSetShaderBlock(const ZeShaderBlock* block) {
    if (!RequireOpen()) {
        return 0;
    }
    if (block != nullptr) {
        g_open.pass->block = *block;
    } else {
        g_open.pass->block.Clear();
    }
    return 1;
}

int ZeShaderPassSetTextureList(ZeTexture* list, int32_t index) {
    if (!RequireOpen()) {
        return 0;
    }
    // The pass keeps a bare pointer that is used when the node is drawn, so the unit has to live
    // until then. A null list clears the texture.
    g_open.pass->settings.main_texture = list != nullptr ? list->GetUnit(index) : nullptr;
    return 1;
}

int ZeShaderPassSetSurface(ZeTextureSurface* surface) {
    if (!RequireOpen()) {
        return 0;
    }
    // Fills the same slot as ZeShaderPassSetTextureList, so whichever of the two is called last
    // before an append decides the texture.
    g_open.pass->settings.main_texture = surface != nullptr ? surface->GetUnit() : nullptr;
    return 1;
}

int ZeShaderPassSetTexture(ZeTextureSurface* surface, int32_t stage) {
    if (!RequireOpen()) {
        return 0;
    }
    // A stage out of range is ignored, yet the call returns 1. Storing a texture does not raise
    // the highest stage; ZeShaderPassSetMaxStage has to do that before the texture is bound.
    if (stage >= 0 && stage < kZeShaderPassStages) {
        g_open.pass->settings.stage_textures[stage] = surface != nullptr ? surface->GetUnit() : nullptr;
    }
    return 1;
}

int ZeShaderPassSetMode(int32_t mode, int32_t flag) {
    if (!RequireOpen()) {
        return 0;
    }
    g_open.pass->settings.draw_mode = mode;
    // A nonzero flag asks for group 1, which the callback leaves out when called with pass 1.
    g_open.pass->settings.flag = flag;
    return 1;
}

// The vertices are converted and copied during the call, so the caller may reuse its array
// afterwards. A null matrix stands for identity.
int ZeShaderPassAddColorPrims(const ZePrimVertexC* vertices, int32_t count, int32_t per_primitive,
                              const ZeMatrix* matrix) {
    return Append<ZePrimVertexC, ZeShaderPassColourVertex>(
        vertices, count, per_primitive, matrix, [](const ZePrimVertexC& in, ZeShaderPassColourVertex* out) {
            *out = {in.x, in.y, in.z, RotateLeft8(in.colour)};
        });
}

int ZeShaderPassAddTexturedPrims(const ZePrimVertexTC* vertices, int32_t count, int32_t per_primitive,
                                 const ZeMatrix* matrix) {
    return Append<ZePrimVertexTC, ZeShaderPassTexturedVertex>(
        vertices, count, per_primitive, matrix, [](const ZePrimVertexTC& in, ZeShaderPassTexturedVertex* out) {
            *out = {in.x, in.y, in.z, RotateLeft8(in.colour), in.u, in.v};
        });
}

// Drops an open pass without completing it, so its entry draws nothing, and unlinks the foresters
// still queued.
void ZeShaderPassReset() {
    g_open = {0, nullptr, nullptr, nullptr};
    ClearPendingForesters();
}

ZeShaderPass* ZeShaderPassGetOpen() {
    return g_open.open ? g_open.pass : nullptr;
}

// May return a node without vertices, left by an append that stored nothing, or null before the
// first append.
ZeShaderPassNode* ZeShaderPassGetCurrentNode() {
    return g_open.open ? g_open.node : nullptr;
}

void ZeShaderPassEndFrame() {
    g_open = {0, nullptr, nullptr, nullptr};
    ClearPendingForesters();
}

// Replays the nodes in the order they were appended. Pass 1 draws group 0, pass 2 draws group 1,
// and another value draws both. Returns 1 in all cases, also when there is nothing to draw.
int ZeShaderPassDrawCallback(ZeLwkEnvEntry* entry, ZeEnv* env, int pass) {
    auto* record = entry != nullptr ? static_cast<ZeShaderPass*>(entry->GetUserData()) : nullptr;
    if (record == nullptr || !record->complete) {
        return 1;
    }
    const ZeRenderAttr* attr = entry->GetAttr();
    const uint32_t flags = attr != nullptr ? attr->flags : 0;
    const bool no_colour = (flags & kNoColourWrites) != 0;
    kxSetRenderState(plat::kRsColorWriteEnable, no_colour ? 0u : 15u);
    ZeMatrix identity;
    const ZeMatrix* model_view = entry->GetModelViewMatrix();
    if (model_view == nullptr) {
        ZeMatrixIdentity(&identity);
        model_view = &identity;
    }
    const ZeTextureUnit* bound = nullptr;
    for (const ZeShaderPassNode* node = record->first_node; node != nullptr; node = node->next) {
        // Either the node's flag or the entry's attribute flag asks for group 1, but a blocking
        // flag on the entry overrules both, and the nodes then draw in pass 1.
        const bool group1 =
            (node->settings.flag != 0 || (flags & kGroupFlag) != 0) && (flags & kGroupBlockFlags) == 0;
        if ((pass == 1 && group1) || (pass == 2 && !group1)) {
            continue;
        }
        // Neighbouring nodes with the same texture bind it once. A change to null is remembered
        // without a bind call, so returning to the earlier texture binds it again.
        if (node->settings.main_texture != bound) {
            bound = node->settings.main_texture;
            if (bound != nullptr) {
                node->settings.main_texture->Bind();
            }
        }
        DrawNode(node, env, model_view);
    }
    // The write mask is device state that outlasts this entry, so all four channels are enabled
    // again for what is drawn next.
    if (no_colour) {
        kxSetRenderState(plat::kRsColorWriteEnable, 15u);
    }
    return 1;
}

// ---- render-attribute accessors -------------------------------------------------------------

int32_t ZeRenderAttrGetAddressMode(const ZeRenderAttr* attr) {
    // The filter mode sits in bits 0 to 2 of texture_mode and the address mode in bits 3 to 5:
    // filter 2 with address 5 is 0x2A. The setters change their own three bits and keep the rest,
    // including the top two.
    return int32_t((attr->texture_mode >> 3) & 7u);
}

void ZeRenderAttrSetAddressMode(ZeRenderAttr* attr, int32_t mode) {
    attr->texture_mode = uint8_t((attr->texture_mode & ~0x38u) | ((uint32_t(mode) & 7u) << 3));
}

int32_t ZeRenderAttrGetFilterMode(const ZeRenderAttr* attr) {
    return int32_t(attr->texture_mode & 7u);
}

void ZeRenderAttrSetFilterMode(ZeRenderAttr* attr, int32_t mode) {
    attr->texture_mode = uint8_t((attr->texture_mode & ~0x07u) | (uint32_t(mode) & 7u));
}

void ZeRenderAttrSetStageCount(ZeRenderAttr* attr, int32_t count) {
    attr->stage_count = uint8_t(count);
}

// ---- forester entries -----------------------------------------------------------------------

ZeForesterRecord* ZeForesterQueue(FzkPlayForester* forester) {
    if (forester == nullptr) {
        return nullptr;
    }
    // A draw still queued for this forester is dropped: each forester is drawn once per queue.
    ZeForesterDetach(forester);
    ZeEnv* env = ZeGetCurrentEnv();
    if (env == nullptr) {
        return nullptr;
    }
    ZeLwkEnvEntry* entry = env->AddForesterEntry();
    if (entry == nullptr) {
        return nullptr;
    }
    auto* record = static_cast<ZeForesterRecord*>(ZeWorkAlloc(sizeof(ZeForesterRecord)));
    if (record == nullptr) {
        return nullptr;
    }
    // Record and forester point at each other. Whoever ends the link has to clear both sides, as
    // ZeForesterDetach and ClearPendingForesters do.
    record->forester = forester;
    record->next_pending = g_pending;
    g_pending = record;
    entry->SetUserData(record);
    forester->SetDrawRecord(record);
    return record;
}

int ZeForesterDraw(ZeLwkEnvEntry* entry) {
    ZeForesterRecord* record = ZeForesterGetRecord(entry);
    if (record == nullptr || record->forester == nullptr) {
        return 1;
    }
    FzkPlayForester* forester = record->forester;
    // Cleared before drawing, so a second call for this entry finds nothing left to draw.
    record->forester = nullptr;
    LwkSpangleServer* server = LwkGetSpangleServer();
    forester->Draw(server != nullptr ? server->GetSortManager() : nullptr);
    // Draw may have changed the forester's record, for instance by queueing it again; a newer
    // record must not be wiped here.
    if (forester->GetDrawRecord() == record) {
        forester->SetDrawRecord(nullptr);
    }
    return 1;
}

// A forester that goes away while queued has to be detached first, because the record holds a bare
// pointer to it. The record stays in the pending list with a null forester, which the draw and the
// frame end both skip.
void ZeForesterDetach(FzkPlayForester* forester) {
    if (forester == nullptr) {
        return;
    }
    auto* record = static_cast<ZeForesterRecord*>(forester->GetDrawRecord());
    if (record == nullptr) {
        return;
    }
    if (record->forester == forester) {
        record->forester = nullptr;
    }
    forester->SetDrawRecord(nullptr);
}

// The user data is cast without a check, so this is meant for forester entries; an entry of a
// shader pass keeps a ZeShaderPass there.
ZeForesterRecord* ZeForesterGetRecord(const ZeLwkEnvEntry* entry) {
    return entry != nullptr ? static_cast<ZeForesterRecord*>(entry->GetUserData()) : nullptr;
}
