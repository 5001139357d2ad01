/*
 * Queues strips of triangles and lines as environment entries and draws them later from a
 * callback. ZeDrawPrim checks the kind, converts the caller's vertices to the device layout and
 * stores them with the current attributes, depth and texture in a ZePrimRecord. When the entry is
 * drawn, ZePrimDrawCallback reads that record, sets blend, matrix, material and texture, and picks
 * the kx calls by kind. Half the kind number selects the vertex layout, and the odd kind of a pair
 * means one single strip. The primitive texture must be set before queueing, because the record
 * takes it then.
 */
#include "zerith/ze_prim.h"

#include "kx/kx_lines.h"
#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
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

namespace {

// Shared by all textured kinds. ZeDrawPrim copies the pointer into each record, so a later
// ZeSetPrimTexture affects only primitives queued after it. It is not released here.
ZeTextureUnit* g_texture = nullptr;

// Source and device bytes per vertex by kind pair (kind / 2); 0 where the pair has no layout.
struct KindLayout {
    int32_t source;
    int32_t device;
};
// A device size of 0 is what makes a kind unsupported: ZePrimIsSupported tests nothing else. A new
// layout needs its sizes here, a word map in ConvertVertex and a case in ZePrimDrawCallback.
const KindLayout kLayouts[ZE_PRIM_KIND_COUNT / 2] = {
    {16, 16}, // 0/1 x, y, z, colour
    {24, 24}, // 2/3 x, y, z, u, v, colour -> x, y, z, colour, u, v
    {0, 0},   // 4/5
    {16, 12}, // 6/7 -> x, y, colour
    {24, 20}, // 8/9 -> x, y, colour, u, v
    {16, 12}, // 10/11 -> x, y, z
    {16, 16}, // 12/13 -> x, y, z, colour
    {0, 0},   // 14/15 textured 3D lines
    {16, 8},  // 16/17 -> x, y
    {16, 12}, // 18/19 -> x, y, colour
    {0, 0},   // 20/21 textured 2D lines
    {28, 24}, // 22/23 first six words
    {36, 32}, // 24/25 first eight words
    {0, 0},   // 26/27
    {0, 0},   // 28/29
    {0, 0},   // 30/31 wide 3D lines
    {0, 0},   // 32/33
    {0, 0},   // 34/35
    {16, 8},  // 36/37 -> x, y
    {16, 12}, // 38/39 -> x, y, colour
    {0, 0},   // 40/41 textured wide 2D lines
};

// Kinds 4/5 and 26-29 have no entry point.
bool ValidKind(int32_t kind) {
    // The sign is tested first because -1 / 2 is 0 in C++ and would pass for the first pair.
    return kind >= 0 && kind < ZE_PRIM_KIND_COUNT && kind / 2 != 2 && (kind < 26 || kind > 29);
}

// Decides the smallest strip ZeDrawPrim accepts: two vertices for lines, three for triangles.
bool IsLineKind(int32_t kind) {
    return (kind >= 10 && kind <= 21) || (kind >= 30 && kind <= 41);
}

bool IsTexturedKind(int32_t kind) {
    switch (kind / 2) {
    case 1:  // 2/3
    case 4:  // 8/9
    case 7:  // 14/15
    case 10: // 20/21
    case 12: // 24/25
    case 17: // 34/35
    case 20: // 40/41
        return true;
    default:
        return false;
    }
}

bool IsLitKind(int32_t kind) {
    return kind >= 22 && kind <= 25;
}

// Turns 0xAARRGGBB into 0xRRGGBBAA: 0x80FF4020 becomes 0xFF402080.
uint32_t RotateLeft8(uint32_t colour) {
    return (colour << 8) | (colour >> 24);
}

// Copies the bytes instead of casting the pointer, so the vertex data needs no particular
// alignment or type.
uint32_t ReadWord(const uint8_t* at) {
    uint32_t word;
    std::memcpy(&word, at, 4);
    return word;
}

void WriteWord(uint8_t* at, uint32_t word) {
    std::memcpy(at, &word, 4);
}

// One vertex: the device words as indices of source words.
void ConvertVertex(int32_t pair, const uint8_t* in, uint8_t* out) {
    // Word maps by kind pair; colour words marked with 0x80 are rotated into the 0xRRGGBBAA order
    // of the 2D layer. The 3D vertex arrays take their colour words as 0xAARRGGBB, byte for byte,
    // so the 3D kinds keep the caller's word.
    static const uint8_t kXyzC[] = {0, 1, 2, 3};
    // Entry w names the source word that goes to device word w. Here the colour, source word 5,
    // moves ahead of u and v, words 3 and 4.
    static const uint8_t kXyzCuv[] = {0, 1, 2, 5, 3, 4};
    static const uint8_t kXyC[] = {0, 1, 0x83};
    // 0x85 is source word 5 with the rotate mark. Source word 2, the z, is dropped: 2D kinds carry
    // one depth for the whole primitive in the record.
    static const uint8_t kXyCuv[] = {0, 1, 0x85, 3, 4};
    static const uint8_t kXyz[] = {0, 1, 2};
    static const uint8_t kXy[] = {0, 1};
    static const uint8_t kSix[] = {0, 1, 2, 3, 4, 5};
    static const uint8_t kEight[] = {0, 1, 2, 3, 4, 5, 6, 7};
    // The length of the chosen map times 4 must equal the pair's device size in kLayouts, since
    // ZePrimConvert reserves and steps by that size. Pair 4 has 5 words and 20 bytes.
    const uint8_t* map = nullptr;
    size_t words = 0;
    switch (pair) {
    case 0:
    case 6:
        map = kXyzC, words = sizeof kXyzC;
        break;
    case 1:
        map = kXyzCuv, words = sizeof kXyzCuv;
        break;
    case 3:
    case 9:
    case 19:
        map = kXyC, words = sizeof kXyC;
        break;
    case 4:
        map = kXyCuv, words = sizeof kXyCuv;
        break;
    case 5:
        map = kXyz, words = sizeof kXyz;
        break;
    case 8:
    case 18:
        map = kXy, words = sizeof kXy;
        break;
    case 11:
        map = kSix, words = sizeof kSix;
        break;
    case 12:
        map = kEight, words = sizeof kEight;
        break;
    // Not reached from ZePrimConvert, which turns away the pairs without a layout before it
    // converts anything.
    default:
        return;
    }
    for (size_t w = 0; w < words; ++w) {
        const uint32_t word = ReadWord(in + (map[w] & 0x7F) * 4);
        WriteWord(out + w * 4, (map[w] & 0x80) ? RotateLeft8(word) : word);
    }
}

// Red, green, blue, alpha floats of a 0xAARRGGBB word.
ZeColor ColourOf(uint32_t word) {
    // The result is in the range 0 to 1: 0xFF804000 gives red 128 / 255 = 0.502, green 64 / 255 =
    // 0.251, blue 0 and alpha 1.
    return ZeColor{float((word >> 16) & 0xFF) / 255.0f, float((word >> 8) & 0xFF) / 255.0f,
                   float(word & 0xFF) / 255.0f, float(word >> 24) / 255.0f};
}

// Draws the wide-line quads of one strip of kind-1 2D vertices (x, y, device colour; 12 bytes).
void DrawWideStrip(const uint8_t* vertices, int32_t count, int32_t stride, bool one_colour, uint32_t colour,
                   float half, float depth) {
    // Each segment becomes its own quad, so count vertices give at most count - 1 quads, and
    // nothing fills the wedge where two segments meet at an angle.
    for (int32_t j = 1; j < count; ++j) {
        const uint8_t* a = vertices + size_t(j - 1) * stride;
        const uint8_t* b = vertices + size_t(j) * stride;
        float x0, y0, x1, y1;
        std::memcpy(&x0, a, 4);
        std::memcpy(&y0, a + 4, 4);
        std::memcpy(&x1, b, 4);
        std::memcpy(&y1, b + 4, 4);
        // Kinds 36 and 37 have 8-byte vertices without a colour, so the word at offset 8 may be
        // read only when one_colour is false.
        const uint32_t c0 = one_colour ? colour : ReadWord(a + 8);
        const uint32_t c1 = one_colour ? colour : ReadWord(b + 8);
        const float dx = x1 - x0;
        const float dy = y1 - y0;
        const float length = std::sqrt(dx * dx + dy * dy);
        // Written as a negated test so that a NaN length is skipped as well as zero.
        if (!(length > 0.0f)) {
            continue; // a segment of zero length has no direction: nothing to draw
        }
        // (-dy, dx) is perpendicular to the segment and as long as it, so this factor scales it to
        // half the line width. From (0, 0) to (10, 0) with half 2, s is 0.2 and the corners are
        // (0, 2), (0, -2), (10, 2), (10, -2).
        const float s = half / length;
        struct Quad {
            float x, y;
            uint32_t colour;
        } quad[4] = {{x0 - s * dy, y0 + s * dx, c0},
                     {x0 + s * dy, y0 - s * dx, c0},
                     {x1 - s * dy, y1 + s * dx, c1},
                     {x1 + s * dy, y1 - s * dx, c1}};
        kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, quad, 4, depth);
    }
}

} // namespace

// ---- conversion -----------------------------------------------------------------------------

int32_t ZePrimSourceStride(int32_t kind) {
    return ValidKind(kind) ? kLayouts[kind / 2].source : 0;
}

// 0 covers both an invalid kind and a valid one without a layout.
int32_t ZePrimDeviceStride(int32_t kind) {
    return ValidKind(kind) ? kLayouts[kind / 2].device : 0;
}

int ZePrimIsSupported(int32_t kind) {
    return ZePrimDeviceStride(kind) != 0 ? 1 : 0;
}

int ZePrimIs2D(int32_t kind) {
    return (kind >= 6 && kind <= 9) || (kind >= 16 && kind <= 21) || (kind >= 36 && kind <= 41) ? 1 : 0;
}

// Returns a converted copy in work memory and leaves the caller's vertices untouched, so they need
// not outlive the call. Null means an unsupported kind, which is also reported, a negative count,
// or no work memory.
void* ZePrimConvert(const void* vertices, int32_t count, int32_t kind) {
    const int32_t stride = ZePrimDeviceStride(kind);
    if (stride == 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        return nullptr;
    }
    if (count < 0) {
        return nullptr;
    }
    const size_t bytes = size_t(count) * size_t(stride);
    uint8_t* out = static_cast<uint8_t*>(ZePrimWorkBegin(bytes));
    if (out == nullptr) {
        return nullptr;
    }
    const uint8_t* in = static_cast<const uint8_t*>(vertices);
    const int32_t source = ZePrimSourceStride(kind);
    for (int32_t i = 0; i < count; ++i) {
        ConvertVertex(kind / 2, in + size_t(i) * source, out + size_t(i) * stride);
    }
    // Closes the block opened by ZePrimWorkBegin, passing the address just past the last converted
    // vertex.
    ZePrimWorkEnd(out + bytes);
    return out;
}

// Transforms x and y in place and returns the transformed z of the first vertex, or z itself when
// count is 0. The matrix is stored by columns, with the translation in m[12] to m[14]. As the
// vertices are overwritten, a second call on them would apply the matrix twice.
float ZePrim2DPlace(const ZeMatrix* matrix, int32_t count, int32_t stride, void* vertices, float z) {
    const float* m = matrix->m;
    uint8_t* at = static_cast<uint8_t*>(vertices);
    float first_z = z;
    for (int32_t i = 0; i < count; ++i, at += stride) {
        float xy[2];
        std::memcpy(xy, at, sizeof xy);
        // Uses the x and y copied out before the vertex is overwritten below.
        if (i == 0) {
            first_z = m[2] * xy[0] + m[6] * xy[1] + m[10] * z + m[14];
        }
        const float placed[2] = {m[0] * xy[0] + m[4] * xy[1] + m[8] * z + m[12],
                                 m[1] * xy[0] + m[5] * xy[1] + m[9] * z + m[13]};
        std::memcpy(at, placed, sizeof placed);
    }
    return first_z;
}

void ZeSetPrimTexture(ZeTextureUnit* unit) {
    g_texture = unit;
}

ZeTextureUnit* ZeGetPrimTexture() {
    return g_texture;
}

// ---- queueing -------------------------------------------------------------------------------

int ZeDrawPrim(int32_t kind, const void* vertices, int32_t total, int32_t strip_length, int translucent) {
    if (!ValidKind(kind) || vertices == nullptr) {
        return 0;
    }
    // Rejecting short strips also keeps strip_length from being 0, by which the callback divides.
    const int32_t minimum = IsLineKind(kind) ? 2 : 3;
    if (total < minimum || strip_length < minimum) {
        return 0;
    }
    ZeEnv* env = ZeGetCurrentEnv();
    if (env == nullptr) {
        return 0;
    }
    const bool supported = ZePrimIsSupported(kind) != 0;
    // An unsupported kind is reported but still queued, with null vertices; the callback then
    // reports it again and draws nothing.
    if (!supported) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    }
    auto* record = static_cast<ZePrimRecord*>(ZeWorkAlloc(sizeof(ZePrimRecord)));
    if (record == nullptr) {
        return 0;
    }
    record->vertices = nullptr;
    if (supported) {
        record->vertices = ZePrimConvert(vertices, total, kind);
    } else if (kind / 2 == 10 || kind / 2 == 20) {
        ZePrimConvert(vertices, total, kind); // reports again; converts nothing
    }
    ZeRenderAttr* attr = env->GetAttr();
    // Colour and blend mode are copied now, so later attribute changes do not alter them. Without
    // attributes the colour is opaque white and the mode is 3, which turns blending on.
    record->colour = attr != nullptr ? attr->wire_colour : 0xFFFFFFFFu;
    float z0;
    // The third float of the first source vertex is its z. Conversion drops it for 2D kinds, so it
    // is saved here as the depth of the whole primitive.
    std::memcpy(&z0, static_cast<const uint8_t*>(vertices) + 8, sizeof z0);
    record->depth = ZePrimIs2D(kind) ? z0 : 0.0f;
    record->blend_mode = attr != nullptr ? int32_t(int8_t(attr->shading_mode)) : 3;
    record->attr = attr;
    // The record keeps the attribute pointer, not a copy, and the callback reads the wide-line
    // width through it later. The flag marks the block as held by a queued record.
    env->m_iAttrCaptured = 1;
    if (IsLitKind(kind)) {
        env->m_iLightCaptured = 1;
        env->m_iConstsCaptured = 1;
    }
    record->texture = IsTexturedKind(kind) ? g_texture : nullptr;
    record->kind = kind;
    record->strip_length = strip_length;
    record->total = total;
    record->translucent = translucent;

    ZeLwkEnvEntry* entry = env->AddPrimitiveEntry();
    if (entry == nullptr) {
        return 0;
    }
    entry->SetCallback(ZePrimDrawCallback);
    entry->SetUserData(record);
    if (ZePrimIs2D(kind)) {
        // Added to the flags already set on the entry rather than replacing them.
        entry->SetEntryFlags(entry->GetEntryFlags() | ZE_ENTRY_SCREEN);
    }
    return 1;
}

// Defines two entry points per pair. The first passes its strip length on; the second uses the odd
// kind and gives count as both total and strip length, which makes exactly one strip.
#define ZE_PRIM_ENTRY_PAIR(many, one, kind)                                                                  \
    int many(const void* vertices, int32_t total, int32_t strip_length, int translucent) {                   \
        return ZeDrawPrim(kind, vertices, total, strip_length, translucent);                                 \
    }                                                                                                        \
    int one(const void* vertices, int32_t count, int translucent) {                                          \
        return ZeDrawPrim(kind + 1, vertices, count, count, translucent);                                    \
    }
// The number is the even kind of each pair; 4, 26 and 28 do not occur, matching ValidKind.
ZE_PRIM_ENTRY_PAIR(ZeDrawTriStripsC3, ZeDrawTriStripC3, 0)
ZE_PRIM_ENTRY_PAIR(ZeDrawTriStripsTC3, ZeDrawTriStripTC3, 2)
ZE_PRIM_ENTRY_PAIR(ZeDrawTriStripsC2, ZeDrawTriStripC2, 6)
ZE_PRIM_ENTRY_PAIR(ZeDrawTriStripsTC2, ZeDrawTriStripTC2, 8)
ZE_PRIM_ENTRY_PAIR(ZeDrawLineStrips3, ZeDrawLineStrip3, 10)
ZE_PRIM_ENTRY_PAIR(ZeDrawLineStripsC3, ZeDrawLineStripC3, 12)
ZE_PRIM_ENTRY_PAIR(ZeDrawLineStripsT3, ZeDrawLineStripT3, 14)
ZE_PRIM_ENTRY_PAIR(ZeDrawLineStrips2, ZeDrawLineStrip2, 16)
ZE_PRIM_ENTRY_PAIR(ZeDrawLineStripsC2, ZeDrawLineStripC2, 18)
ZE_PRIM_ENTRY_PAIR(ZeDrawLineStripsT2, ZeDrawLineStripT2, 20)
ZE_PRIM_ENTRY_PAIR(ZeDrawTriStripsN3, ZeDrawTriStripN3, 22)
ZE_PRIM_ENTRY_PAIR(ZeDrawTriStripsNT3, ZeDrawTriStripNT3, 24)
ZE_PRIM_ENTRY_PAIR(ZeDrawWideLineStrips3, ZeDrawWideLineStrip3, 30)
ZE_PRIM_ENTRY_PAIR(ZeDrawWideLineStripsC3, ZeDrawWideLineStripC3, 32)
ZE_PRIM_ENTRY_PAIR(ZeDrawWideLineStripsT3, ZeDrawWideLineStripT3, 34)
ZE_PRIM_ENTRY_PAIR(ZeDrawWideLineStrips2, ZeDrawWideLineStrip2, 36)
ZE_PRIM_ENTRY_PAIR(ZeDrawWideLineStripsC2, ZeDrawWideLineStripC2, 38)
ZE_PRIM_ENTRY_PAIR(ZeDrawWideLineStripsT2, ZeDrawWideLineStripT2, 40)
#undef ZE_PRIM_ENTRY_PAIR

// ---- drawing --------------------------------------------------------------------------------

int ZePrimDrawCallback(ZeLwkEnvEntry* entry, ZeEnv* env, int pass) {
    // Both calls come before the record is looked at, so they run even for an entry this pass then
    // skips.
    ZeRenderStateApply();
    ZeLightSlotsUpload();
    auto* record = static_cast<ZePrimRecord*>(entry->GetUserData());
    if (record == nullptr) {
        return 0;
    }
    // Pass 1 leaves out translucent primitives and pass 2 opaque ones; any other pass number draws
    // both. This return must keep record->vertices, which the matching pass still needs.
    if ((record->translucent != 0 && pass == 1) || (record->translucent == 0 && pass == 2)) {
        return 0;
    }
    const int32_t kind = record->kind;
    if (ZePrimIsSupported(kind) == 0) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        record->vertices = nullptr;
        return 1;
    }
    uint8_t* vertices = static_cast<uint8_t*>(record->vertices);
    // Either the conversion got no memory or the record has been drawn already.
    if (vertices == nullptr) {
        return 1;
    }
    if (record->texture != nullptr) {
        record->texture->Bind();
    }
    if (record->blend_mode == 3) {
        kxSetPrimitiveBlend(1);
    } else if (record->blend_mode == 4) {
        kxSetPrimitiveBlend(0);
    } else {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        kxSetPrimitiveBlend(1);
    }
    const ZeMatrix* matrix = entry->GetModelViewMatrix();
    ZeMatrix identity;
    if (matrix == nullptr) {
        ZeMatrixIdentity(&identity);
        matrix = &identity;
    }
    kxSetPrimitiveMatrix(matrix->m);
    static const float kDiffuse[4] = {0.8f, 0.8f, 0.8f, 1.0f};
    static const float kAmbient[4] = {0.2f, 0.2f, 0.2f, 0.0f};
    float ignored[4];
    float specular = 0.0f;
    // Only the specular value is wanted: it is handed back unchanged while diffuse and ambient are
    // replaced.
    kxGetPrimitiveMaterial(ignored, ignored, &specular);
    kxSetPrimitiveMaterial(kDiffuse, kAmbient, specular);
    // The primitive texture holds a pointer to the unit's record, dropped again after the draw so
    // that nothing keeps it past the unit's life.
    const bool bind_texture =
        record->texture != nullptr && IsTexturedKind(kind) && record->texture->GetInfo() != nullptr;
    // The list is a local of this call, so the texture must be unset before returning; no return
    // may be added between here and the end of the draw.
    kxTexList unit_list = {1,
                           bind_texture ? const_cast<kxTextureRecord*>(record->texture->GetInfo()) : nullptr};
    if (bind_texture) {
        kxSetPrimitiveTexture(&unit_list, 0);
    }

    const int32_t length = record->strip_length;
    // Vertices that do not fill a strip are not drawn: 10 vertices in strips of 4 give 2 strips
    // and leave 2 over. A strip length above the total gives none.
    const uint32_t strips = uint32_t(record->total) / uint32_t(length);
    const int32_t stride = ZePrimDeviceStride(kind);
    const size_t strip_bytes = size_t(length) * size_t(stride);
    const int blend = record->translucent != 0 ? 1 : 0;

    // The drawing depth of 2D kinds: never nearer than the camera's near plane.
    auto place = [&]() {
        // Moves the vertices of all strips at once, so each case calls it once, before its strip
        // loop.
        const float z = ZePrim2DPlace(matrix, record->total, stride, vertices, record->depth);
        const ZeCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
        const float nearest = camera != nullptr ? -camera->GetNear() : -1.0f;
        // Depth runs negative away from the camera, so the smaller value is the farther one. With
        // a near distance of 1, a z of -0.5 becomes -1 and a z of -10 stays.
        return std::min(z, nearest);
    };

    switch (kind) {
    case 0:
    case 1:
    case 2:
    case 3:
    case 22:
    case 23:
    case 24:
    case 25: {
        static const uint32_t kFormat[4] = {2, 4, 1, 3};
        // Packs kinds 0 to 3 and 22 to 25 into indices 0 to 3: kind 2 gives 1 and format 4, kind
        // 24 gives 2 + 1 = 3 and format 3.
        const int pair = kind < 4 ? kind / 2 : 2 + (kind - 22) / 2;
        kxBeginVertexArray(kFormat[pair], blend, IsLitKind(kind) ? 1 : 0, 0);
        for (uint32_t s = 0; s < strips; ++s) {
            kxDrawVertexArray(KX_PRIM_TRIANGLE_STRIP, vertices + s * strip_bytes, uint32_t(length));
        }
        kxEndVertexArray();
        break;
    }
    case 6:
    case 7:
    case 8:
    case 9: {
        const bool textured = kind >= 8;
        kxBeginPrimitive(textured ? KX_PRIM_2D_TEX : KX_PRIM_2D, blend);
        int saved_mode[4] = {0, 0, 0, 0};
        if (textured) {
            // The texture mode outlives this draw, so it is saved here and put back after the
            // strips.
            kxGetPrimitiveTextureMode(saved_mode);
            kxSetPrimitiveTextureMode(0, 0, 0, 0);
        }
        const float depth = place();
        for (uint32_t s = 0; s < strips; ++s) {
            kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, vertices + s * strip_bytes, uint32_t(length), depth);
        }
        if (textured) {
            kxSetPrimitiveTextureMode(saved_mode[0], saved_mode[1], saved_mode[2], saved_mode[3]);
        }
        kxEndPrimitive();
        break;
    }
    case 10:
    case 11: {
        const ZeColor colour = ColourOf(record->colour);
        // The line calls take one colour as four floats, passed by the address of the first member
        // of ZeColor.
        kxBeginLines(&colour.r, blend);
        for (uint32_t s = 0; s < strips; ++s) {
            kxDrawLines(KX_LINE_STRIP, reinterpret_cast<const float*>(vertices + s * strip_bytes),
                        uint32_t(length));
        }
        kxEndLines();
        break;
    }
    case 12:
    case 13:
        // Same x, y, z, colour vertices as kinds 0 and 1, hence the same format 2, drawn as line
        // strips.
        kxBeginVertexArray(2, blend, 0, 0);
        for (uint32_t s = 0; s < strips; ++s) {
            kxDrawVertexArray(KX_PRIM_LINE_STRIP, vertices + s * strip_bytes, uint32_t(length));
        }
        kxEndVertexArray();
        break;
    case 16:
    case 17: {
        const ZeColor colour = ColourOf(record->colour);
        kxBegin2DLines(&colour.r, blend);
        const float depth = place();
        for (uint32_t s = 0; s < strips; ++s) {
            kxDraw2DLines(KX_LINE_STRIP, reinterpret_cast<const float*>(vertices + s * strip_bytes),
                          uint32_t(length), depth);
        }
        kxEnd2DLines();
        break;
    }
    case 18:
    case 19: {
        // These vertices have the x, y, colour layout of kinds 6 and 7, so they go through the
        // same 2D primitive path.
        kxBeginPrimitive(KX_PRIM_2D, blend);
        const float depth = place();
        for (uint32_t s = 0; s < strips; ++s) {
            kxDrawPrimitive(KX_PRIM_LINE_STRIP, vertices + s * strip_bytes, uint32_t(length), depth);
        }
        kxEndPrimitive();
        break;
    }
    case 36:
    case 37:
    case 38:
    case 39: {
        kxBeginPrimitive(KX_PRIM_2D, blend);
        const float depth = place();
        // The width is read at draw time through the attribute pointer. Without attributes it is
        // 0, and the quads collapse to no area.
        const float width = record->attr != nullptr ? record->attr->stored_value : 0.0f;
        const float half = width * 0.5f;
        const bool one_colour = kind <= 37;
        // The per-vertex colours of kinds 38 and 39 were rotated during conversion; the record's
        // colour was not, so it is rotated here for the 2D layer.
        const uint32_t colour = RotateLeft8(record->colour);
        for (uint32_t s = 0; s < strips; ++s) {
            DrawWideStrip(vertices + s * strip_bytes, length, stride, one_colour, colour, half, depth);
        }
        kxEndPrimitive();
        break;
    }
    default:
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
        break;
    }
    if (bind_texture) {
        kxSetPrimitiveTexture(nullptr, 0);
    }
    // A record is drawn once. The 2D kinds have had their vertices transformed in place, so a
    // repeated call must find null and stop early.
    record->vertices = nullptr;
    return 1;
}
