/*
 * Draws immediate 2D primitives and vertex arrays by copying the caller's vertices through the
 * shared dynamic buffer in batches. The setters record values in one state object, and a begin
 * call pushes them to the device, so a blend or depth change made after a begin waits until the
 * state is applied again. The draw calls then go by the kind or array format left in that object.
 * Declarations and pixel shaders live there too, which is why the resources must be created before
 * the first begin. The begins that save render states pair with the end calls, which restore them.
 */
#include "kx/kx_prim.h"

#include "kx/kx_dynvb.h"
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_prim_internal.h"
#include "kx_prim_shaders.h"

#include <algorithm>
#include <cstring>

namespace {

using plat::GfxVertexElement;

constexpr uint8_t kFloat2 = plat::kDeclTypeFloat2;
constexpr uint8_t kFloat3 = plat::kDeclTypeFloat3;
constexpr uint8_t kFloat4 = plat::kDeclTypeFloat4;
constexpr uint8_t kColor = plat::kDeclTypeColor;

// The leading 0 puts every element in stream 0, the one stream kxDrawDynamicRange binds, so each
// format is a single interleaved vertex.
constexpr GfxVertexElement Element(uint16_t offset, uint8_t type, uint8_t usage, uint8_t index = 0) {
    return GfxVertexElement{0, offset, type, plat::kDeclMethodDefault, usage, index};
}

// A pre-transformed position takes four floats, so the next element starts at byte 16; a plain
// position takes three, so it starts at byte 12.
constexpr GfxVertexElement kPositionT = Element(0, kFloat4, plat::kDeclUsagePositionT);
constexpr GfxVertexElement kPosition = Element(0, kFloat3, plat::kDeclUsagePosition);
constexpr GfxVertexElement kEnd = plat::kGfxDeclEnd;

constexpr GfxVertexElement Color(uint16_t offset) {
    return Element(offset, kColor, plat::kDeclUsageColor);
}
constexpr GfxVertexElement Normal(uint16_t offset) {
    return Element(offset, kFloat3, plat::kDeclUsageNormal);
}
constexpr GfxVertexElement Tex(uint16_t offset, uint8_t set) {
    return Element(offset, kFloat2, plat::kDeclUsageTexCoord, set);
}

// The user formats, each ended by the end marker.
const GfxVertexElement kFormat0[] = {kPositionT, Color(16), kEnd};
// Offsets are running byte sums: 16 for the position and 4 for the colour put the coordinates at
// 20, and their 8 bytes make the 28-byte stride of kxDrawPrimitive.
const GfxVertexElement kFormat1[] = {kPositionT, Color(16), Tex(20, 0), kEnd};
const GfxVertexElement kFormat2[] = {kPosition, kEnd};
const GfxVertexElement kFormat3[] = {kPosition, Color(12), kEnd};
const GfxVertexElement kFormat4[] = {kPosition, Color(12), Tex(16, 0), kEnd};
const GfxVertexElement kFormat5[] = {kPosition, Normal(12), kEnd};
const GfxVertexElement kFormat6[] = {kPosition, Normal(12), Tex(24, 0), kEnd};
const GfxVertexElement kFormat7[] = {kPosition, Tex(12, 0), kEnd};
const GfxVertexElement kFormat8[] = {kPosition, Tex(12, 0), Tex(20, 1), kEnd};
const GfxVertexElement kFormat9[] = {kPosition, Color(12), Tex(16, 0), Tex(24, 1), kEnd};
const GfxVertexElement kFormat10[] = {kPosition, Normal(12), Tex(24, 0), Tex(32, 1), kEnd};
// 12 + 12 + 4 + 8 bytes give 36, the stride kArrayFormats lists for this format.
const GfxVertexElement kFormat11[] = {kPosition, Normal(12), Color(24), Tex(28, 0), kEnd};

// The position in this table is the user format number, and g.declarations is filled in the same
// order, so entries can't be moved without changing the numbers.
const GfxVertexElement* const kUserFormats[KX_USER_FORMAT_COUNT] = {kFormat0, kFormat1, kFormat2,  kFormat3,
                                                                    kFormat4, kFormat5, kFormat6,  kFormat7,
                                                                    kFormat8, kFormat9, kFormat10, kFormat11};

// The values index both the entry names below and g.pixel_shaders; the names must also match the
// functions in kxPrimitiveShaderSource.
enum PixelShader { kPrim2D, kPrim2DTexMul, kPrim2DTexRep, kPixelShaderCount };
const char* const kPixelShaderEntries[kPixelShaderCount] = {"Prim2DPS", "Prim2DTexMulPS", "Prim2DTexRepPS"};

// Alpha, depth and blend settings of one drawing path. The 2D primitives and the vertex arrays
// each have their own, so changing one leaves the other alone.
struct StateBlock {
    uint32_t alpha_test;
    uint32_t alpha_function;
    uint32_t alpha_reference;
    uint32_t depth_test;
    uint32_t depth_function;
    uint32_t depth_write;
    uint32_t blend_source;
    uint32_t blend_destination;
    uint32_t blend_equation;
    // While this is false the three blend fields are ignored and g.blend_mode decides.
    bool custom_blend;
};

constexpr StateBlock kDefaultBlock = {1, 0x0204, 0, 1, 0x0203, 1, 0x0302, 0x0303, 0x8006, false};

struct PrimitiveState {
    plat::GfxVertexDeclaration* declarations[KX_USER_FORMAT_COUNT];
    plat::GfxPixelShader* pixel_shaders[kPixelShaderCount];

    int blend_mode;
    float matrix[16];
    // Points into the caller's list and is not a copy, so the list's records must outlive its use
    // here.
    const kxTextureRecord* texture;
    // 0 multiplies the texture by the vertex colour, 1 shows the texture alone.
    int shader_choice;
    int coordinate_mode;
    int clamp_u;
    int clamp_v;
    StateBlock block_2d;
    StateBlock block_array;
    int fog_off;
    // Written by the 2D begin and tested by kxDrawPrimitive.
    uint32_t kind;
    uint32_t array_format;
};

// Zero-filling first leaves all declarations and shaders null, which lets the release at the start
// of kxCreatePrimitiveResources run on a fresh state.
PrimitiveState MakeInitialState() {
    PrimitiveState s = {};
    s.blend_mode = 1;
    kxMakeIdentity(s.matrix);
    s.block_2d = kDefaultBlock;
    s.block_array = kDefaultBlock;
    return s;
}

// Blend mode, texture and clamping are shared by the 2D path and the vertex arrays; the two state
// blocks are separate.
PrimitiveState g = MakeInitialState();

// Takes the pointer by reference and nulls it, so a second release of the same slot does nothing.
template <class T> void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Blending is on for a flag of exactly 1. A custom function then wins over the blend mode, mode 0
// comes next, and any other mode takes the last branch.
void ApplyBlend(const StateBlock& block, int blend) {
    if (blend != 1) {
        kxSetBlend(0, 0x0302, 0x0303, 0x8006);
    } else if (block.custom_blend) {
        kxSetBlend(1, block.blend_source, block.blend_destination, block.blend_equation);
    } else if (g.blend_mode == 0) {
        // Differs from the default case below in the destination factor alone, which is 1 here.
        kxSetBlend(1, 0x0302, 1, 0x8006);
    } else {
        kxSetBlend(1, 0x0302, 0x0303, 0x8006);
    }
}

// Clears the units from `first` up to the device's limit. Callers pass 0 to drop all textures, or
// 1 to spare unit 0 for the primitive texture.
void UnbindUnits(uint32_t first) {
    const uint32_t count = kxGetDeviceCaps()->max_simultaneous_textures;
    for (uint32_t unit = first; unit < count; ++unit) {
        kxSetTexture(unit, nullptr);
    }
}

// Addressing of unit 0 from the texture mode, then the primitive texture without its filters.
void BindPrimitiveTexture() {
    // A clamp setting of exactly 1 clamps; any other value wraps.
    kxSetSamplerState(0, plat::kSampAddressU,
                      g.clamp_u == 1 ? plat::kGfxTaddressClamp : plat::kGfxTaddressWrap);
    kxSetSamplerState(0, plat::kSampAddressV,
                      g.clamp_v == 1 ? plat::kGfxTaddressClamp : plat::kGfxTaddressWrap);
    // The filter lock is held for the bind and then put back to its earlier value, so a lock set
    // by the caller survives.
    const int lock = kxGetTextureFilterLock();
    kxSetTextureFilterLock(1);
    kxBindTextureRecord(0, g.texture);
    kxSetTextureFilterLock(lock);
}

} // namespace

// The vertices must already be written, because the buffer is unlocked here before it is bound.
void kxDrawDynamicRange(uint32_t device_type, uint32_t primitives, uint32_t stride) {
    plat::GfxDevice* device = kxGetDevice();
    kxUnlockDynamicBuffer();
    // The reservation's byte offset goes into the stream binding, so the draw can start at vertex
    // 0.
    device->SetStreamSource(0, kxGetDynamicBuffer(), kxGetDynamicBufferOffset(), stride);
    device->DrawPrimitive(device_type, 0, primitives);
    device->SetStreamSource(0, nullptr, 0, 0);
}

void kxApplyPrimitive2DState(int blend, bool textured) {
    const StateBlock& block = g.block_2d;
    kxSetCullMode(plat::kGfxCullNone);
    kxSetAlphaTest(block.alpha_test, block.alpha_function, block.alpha_reference);
    kxSetDepthTest(block.depth_test, block.depth_function, block.depth_write);
    ApplyBlend(block, blend);

    plat::GfxDevice* device = kxGetDevice();
    if (!textured) {
        UnbindUnits(0);
        kxSetPrimitiveDeclaration(KX_USER_FORMAT_SCREEN);
        device->SetVertexShader(nullptr);
        device->SetPixelShader(g.pixel_shaders[kPrim2D]);
        return;
    }
    // Unit 0 is left out because the next call binds the primitive texture there.
    UnbindUnits(1);
    BindPrimitiveTexture();
    kxSetPrimitiveDeclaration(KX_USER_FORMAT_SCREEN_TEX);
    device->SetVertexShader(nullptr);
    // A choice other than 0 or 1 leaves the previously set pixel shader in place.
    if (g.shader_choice == 0) {
        device->SetPixelShader(g.pixel_shaders[kPrim2DTexMul]);
    } else if (g.shader_choice == 1) {
        device->SetPixelShader(g.pixel_shaders[kPrim2DTexRep]);
    }
}

namespace {

// Calls draw(first vertex, vertex count) for each batch of a primitive of `type` with `count`
// vertices when at most `capacity` vertices fit in one batch.
template <class Draw> void ForEachBatch(uint32_t type, uint32_t count, uint32_t capacity, Draw draw) {
    // A type that matches none of the three branches draws nothing, so the final else of
    // DrawReserved is reached by line strips alone.
    if (type == KX_PRIM_TRIANGLE_LIST) {
        kxForEachListBatch(count, capacity, 3, draw);
    } else if (type == KX_PRIM_TRIANGLE_STRIP) {
        // Batches start on even vertices so that every one keeps the strip's winding.
        kxForEachStripBatch(count, capacity, 2, 3, true, draw);
    } else if (type == KX_PRIM_LINE_STRIP) {
        // Batches share one vertex so the line has no gap. With 250 vertices and room for 100,
        // they start at 0, 98 and 197 and hold 99, 100 and 53 vertices.
        kxForEachStripBatch(count, capacity, 1, 2, false, draw);
    }
}

// Draws `count` vertices already written to the dynamic buffer's last reservation.
void DrawReserved(uint32_t type, uint32_t count, uint32_t stride) {
    // Turns vertices into primitives: 12 vertices make 4 list triangles, 10 strip triangles or 11
    // line segments. The unsigned subtractions can't wrap, because the strip batching hands over
    // at least 3 vertices for triangles and 2 for lines.
    if (type == KX_PRIM_TRIANGLE_LIST) {
        kxDrawDynamicRange(plat::kGfxPtTriangleList, count / 3, stride);
    } else if (type == KX_PRIM_TRIANGLE_STRIP) {
        kxDrawDynamicRange(plat::kGfxPtTriangleStrip, count - 2, stride);
    } else {
        kxDrawDynamicRange(plat::kGfxPtLineStrip, count - 1, stride);
    }
}

// Moves the lowest byte to the top, turning RGBA order into the ARGB order of the colour element:
// 0x11223344 becomes 0x44112233.
uint32_t RotateColour(uint32_t rgba) {
    return (rgba >> 8) | (rgba << 24);
}

} // namespace

// ---- resources ----------------------------------------------------------------------------

int kxCreatePrimitiveResources() {
    // Releasing first lets this be called again without leaking. After a failure, whatever was
    // already created stays until the next release or create; the result tells the step: -1
    // declaration, -2 compilation, -3 shader creation.
    kxReleasePrimitiveResources();
    plat::GfxDevice* device = kxGetDevice();
    for (uint32_t i = 0; i < KX_USER_FORMAT_COUNT; ++i) {
        if (plat::GfxFailed(device->CreateVertexDeclaration(kUserFormats[i], &g.declarations[i]))) {
            g.declarations[i] = nullptr;
            return -1;
        }
    }
    for (int i = 0; i < kPixelShaderCount; ++i) {
        plat::GfxBlob* code = nullptr;
        plat::GfxBlob* errors = nullptr;
        const plat::GfxResult compiled = plat::GfxCompileShader(
            kxPrimitiveShaderSource, kxPrimitiveShaderSourceLength, nullptr, nullptr, kPixelShaderEntries[i],
            kxGetPixelShaderProfile(), 0, &code, &errors, nullptr);
        // The error text is dropped before the result is tested, so no return path leaks it.
        ReleaseAndClear(errors);
        if (plat::GfxFailed(compiled) || !code) {
            ReleaseAndClear(code);
            return -2;
        }
        const plat::GfxResult created =
            device->CreatePixelShader(code->GetBufferPointer(), &g.pixel_shaders[i]);
        // The compiled code is needed only for the creation call, so it goes before the result is
        // examined.
        code->Release();
        if (plat::GfxFailed(created)) {
            g.pixel_shaders[i] = nullptr;
            return -3;
        }
    }
    return 0;
}

// Null slots are skipped, so this also works after a partly failed creation or when nothing was
// created.
void kxReleasePrimitiveResources() {
    for (plat::GfxPixelShader*& shader : g.pixel_shaders) {
        ReleaseAndClear(shader);
    }
    for (plat::GfxVertexDeclaration*& declaration : g.declarations) {
        ReleaseAndClear(declaration);
    }
    // A released declaration's address may come back for a new one.
    kxForgetVertexDeclaration();
}

void kxSetPrimitiveDeclaration(uint32_t user_format) {
    // An out-of-range format is ignored and the current declaration stays.
    if (user_format < KX_USER_FORMAT_COUNT) {
        kxSetVertexDeclaration(g.declarations[user_format]);
    }
}

// ---- state setters ------------------------------------------------------------------------

void kxSetPrimitiveBlend(int mode) {
    // Choosing a mode cancels custom blend functions on both paths, so a custom function has to be
    // set after this call to count.
    g.blend_mode = mode;
    g.block_2d.custom_blend = false;
    g.block_array.custom_blend = false;
}

void kxSetPrimitiveMatrix(const float* matrix) {
    // The matrix is used by vertex arrays when their state is applied; the 2D primitives don't
    // read it.
    kxCopyMatrix(g.matrix, matrix);
}

void kxSetPrimitiveTexture(const kxTexList* list, int n) {
    // The sign is tested before the cast, as a negative index would turn into a huge unsigned one.
    // A bad list or index clears the texture, which makes later vertex arrays untextured.
    if (!list || n < 0 || uint32_t(n) >= list->count || !list->records) {
        g.texture = nullptr;
        return;
    }
    g.texture = &list->records[n];
}

// The shader choice matters to textured 2D primitives, the coordinate mode to vertex arrays, and
// the clamps to both. Values are stored unchecked.
void kxSetPrimitiveTextureMode(int shader_choice, int coordinate_mode, int clamp_u, int clamp_v) {
    g.shader_choice = shader_choice;
    g.coordinate_mode = coordinate_mode;
    g.clamp_u = clamp_u;
    g.clamp_v = clamp_v;
}

// Writes four ints in the setter's parameter order, so a caller can save the mode and hand it
// back.
void kxGetPrimitiveTextureMode(int* mode4) {
    mode4[0] = g.shader_choice;
    mode4[1] = g.coordinate_mode;
    mode4[2] = g.clamp_u;
    mode4[3] = g.clamp_v;
}

// The flag reaches the shader through kxBeginShaderPrimitive; kxBeginVertexArray goes by the
// library's fog switch instead.
void kxDisablePrimitiveFog() {
    g.fog_off = 1;
}

void kxEnablePrimitiveFog() {
    g.fog_off = 0;
}

namespace {

void SetAlphaFunc(StateBlock& block, uint32_t function, uint32_t reference) {
    block.alpha_function = function;
    block.alpha_reference = reference;
}

void SetBlendFunc(StateBlock& block, uint32_t source, uint32_t destination, uint32_t equation) {
    block.blend_source = source;
    block.blend_destination = destination;
    block.blend_equation = equation;
    // Makes ApplyBlend prefer these factors over the blend mode until kxSetPrimitiveBlend clears
    // the flag.
    block.custom_blend = true;
}

} // namespace

// This and the next five setters change the 2D block alone.
void kxSetPrimitiveAlphaTest(uint32_t enable) {
    g.block_2d.alpha_test = enable;
}
void kxSetPrimitiveAlphaFunc(uint32_t function, uint32_t reference) {
    SetAlphaFunc(g.block_2d, function, reference);
}
void kxSetPrimitiveDepthTest(uint32_t enable) {
    g.block_2d.depth_test = enable;
}
void kxSetPrimitiveDepthFunc(uint32_t function) {
    g.block_2d.depth_function = function;
}
void kxSetPrimitiveDepthWrite(uint32_t enable) {
    g.block_2d.depth_write = enable;
}
void kxSetPrimitiveBlendFunc(uint32_t source, uint32_t destination, uint32_t equation) {
    SetBlendFunc(g.block_2d, source, destination, equation);
}

// This and the next five setters change the vertex-array block alone.
void kxSetVertexArrayAlphaTest(uint32_t enable) {
    g.block_array.alpha_test = enable;
}
void kxSetVertexArrayAlphaFunc(uint32_t function, uint32_t reference) {
    SetAlphaFunc(g.block_array, function, reference);
}
void kxSetVertexArrayDepthTest(uint32_t enable) {
    g.block_array.depth_test = enable;
}
void kxSetVertexArrayDepthFunc(uint32_t function) {
    g.block_array.depth_function = function;
}
void kxSetVertexArrayDepthWrite(uint32_t enable) {
    g.block_array.depth_write = enable;
}
void kxSetVertexArrayBlendFunc(uint32_t source, uint32_t destination, uint32_t equation) {
    SetBlendFunc(g.block_array, source, destination, equation);
}

// ---- 2D drawing ---------------------------------------------------------------------------

void kxBeginPrimitive(uint32_t kind, int blend) {
    // The save has to come before the begin changes anything, so that kxEndPrimitive brings back
    // the caller's states.
    kxSaveRenderStates();
    kxBeginPrimitiveNoSave(kind, blend);
}

void kxBeginPrimitiveNoSave(uint32_t kind, int blend) {
    kxSetRenderState(plat::kRsFillMode, plat::kGfxFillSolid);
    kxApplyPrimitive2DState(blend, kind == KX_PRIM_2D_TEX);
    // Kept even for an unknown kind, which sets up untextured state but makes kxDrawPrimitive
    // return at once.
    g.kind = kind;
}

void kxDrawPrimitive(uint32_t type, const void* vertices, uint32_t count, float z) {
    if (g.kind != KX_PRIM_2D && g.kind != KX_PRIM_2D_TEX) {
        return;
    }
    const bool textured = g.kind == KX_PRIM_2D_TEX;
    // Source vertices are packed as x, y and colour (12 bytes), plus two coordinates when textured
    // (20). The device format needs a four-float position, so each vertex grows by 8 bytes.
    const uint32_t source_stride = textured ? 20 : 12;
    const uint32_t stride = textured ? 28 : 20;
    // One depth serves all vertices of the call, so it is projected once.
    const float depth = kxProjectDepth(z);
    const uint8_t* source = static_cast<const uint8_t*>(vertices);

    // The capacity is in bytes and is divided into whole vertices: 1000 bytes would hold 35
    // textured ones of 28 bytes.
    ForEachBatch(type, count, kxGetDynamicBufferCapacity() / stride, [&](uint32_t first, uint32_t n) {
        void* locked = nullptr;
        kxLockDynamicBuffer(&locked, n * stride);
        // A failed lock skips this batch; the remaining ones are still tried.
        if (!locked) {
            return;
        }
        uint8_t* out = static_cast<uint8_t*>(locked);
        const uint8_t* in = source + size_t(first) * source_stride;
        for (uint32_t i = 0; i < n; ++i, in += source_stride, out += stride) {
            float xy[2];
            uint32_t colour;
            // Copying bytes avoids any alignment demand on the caller's vertices.
            std::memcpy(xy, in, sizeof(xy));
            std::memcpy(&colour, in + 8, sizeof(colour));
            // Takes half a pixel off x and y, so 10 becomes 9.5, as is usual where pixel centres
            // lie on whole coordinates.
            const float position[4] = {xy[0] - 0.5f, xy[1] - 0.5f, depth, 1.0f};
            colour = RotateColour(colour);
            std::memcpy(out, position, sizeof(position));
            std::memcpy(out + 16, &colour, sizeof(colour));
            if (textured) {
                // The coordinates move from byte 12 of the source to byte 20, behind the wider
                // position and the colour.
                std::memcpy(out + 20, in + 12, 8);
            }
        }
        DrawReserved(type, n, stride);
    });
}

void kxEndPrimitive() {
    kxRestoreRenderStates();
    plat::GfxDevice* device = kxGetDevice();
    device->SetVertexShader(nullptr);
    device->SetPixelShader(nullptr);
}

// ---- vertex arrays and shader primitives --------------------------------------------------

namespace {

// Ties a vertex-array format to its user format and says whether its vertices carry a normal or a
// colour, which the standard shader needs to know.
struct ArrayFormat {
    uint32_t user_format;
    uint32_t stride;
    int normal;
    int colour;
};

// Indexed by array format. Each stride must equal the size of the declaration it names: array
// format 3 uses user format 6, 12 + 12 + 8 = 32 bytes.
const ArrayFormat kArrayFormats[7] = {{2, 12, 0, 0}, {5, 24, 1, 0},  {3, 16, 0, 1}, {6, 32, 1, 0},
                                      {4, 24, 0, 1}, {11, 36, 1, 1}, {7, 20, 0, 0}};

// Whether a vertex-array begin of `format` draws with the primitive texture.
bool ArrayTextured(uint32_t format) {
    if (g.texture == nullptr) {
        return false;
    }
    // Format 1 has no coordinates in its vertices, so it is textured in coordinate mode 1 alone;
    // formats 3 and 4 bring their own.
    return (format == 1 && g.coordinate_mode == 1) || format == 3 || format == 4;
}

} // namespace

void kxApplyVertexArrayState(uint32_t format, int blend, int lighting, int cull) {
    if (format > 6) {
        return;
    }
    const bool textured = ArrayTextured(format);
    const StateBlock& block = g.block_array;
    static const uint32_t kCull[3] = {plat::kGfxCullNone, plat::kGfxCullCw, plat::kGfxCullCcw};
    // A cull value outside 0 to 2 keeps the current cull mode.
    if (cull >= 0 && cull <= 2) {
        kxSetCullMode(kCull[cull]);
    }
    kxSetAlphaTest(block.alpha_test, block.alpha_function, block.alpha_reference);
    kxSetDepthTest(block.depth_test, block.depth_function, block.depth_write);
    ApplyBlend(block, blend);
    int coordinate_mode = 0;
    if (!textured) {
        UnbindUnits(0);
    } else {
        UnbindUnits(1);
        BindPrimitiveTexture();
        coordinate_mode = g.coordinate_mode;
    }
    // The primitive matrix is the whole model-view transform of vertex arrays.
    kxSetViewForShaders(nullptr);
    kxSetModelMatrices(g.matrix, 0);
    const ArrayFormat& f = kArrayFormats[format];
    kxSetPrimitiveDeclaration(f.user_format);
    kxBindUserFormatShader(lighting, f.normal, f.colour, textured ? 1 : 0, coordinate_mode);
}

void kxBeginVertexArray(uint32_t format, int blend, int lighting, int cull) {
    // The states are saved even if the format is then rejected, so kxEndVertexArray is due in
    // either case.
    kxSaveRenderStates();
    kxBeginVertexArrayNoSave(format, blend, lighting, cull);
}

void kxBeginVertexArrayNoSave(uint32_t format, int blend, int lighting, int cull) {
    // Begins accept formats 0 to 4 and otherwise leave the old format in force. Formats 5 and 6
    // are reached through kxSetVertexArrayFormat together with kxApplyVertexArrayState or
    // kxBeginShaderPrimitive.
    if (format > 4) {
        return;
    }
    kxSetRenderState(plat::kRsFillMode, plat::kGfxFillSolid);
    g.array_format = format;
    kxApplyVertexArrayState(format, blend, lighting, cull);
}

void kxDrawVertexArray(uint32_t type, const void* vertices, uint32_t count) {
    // Format 0, the start-up value, draws nothing here, so a draw before any begin has no effect.
    if (g.array_format < 1 || g.array_format > 6) {
        return;
    }
    const uint32_t stride = kArrayFormats[g.array_format].stride;
    const uint8_t* source = static_cast<const uint8_t*>(vertices);
    ForEachBatch(type, count, kxGetDynamicBufferCapacity() / stride, [&](uint32_t first, uint32_t n) {
        void* locked = nullptr;
        kxLockDynamicBuffer(&locked, n * stride);
        if (!locked) {
            return;
        }
        // The bytes are copied as they are, so the caller's layout must match the declaration
        // exactly; colours are not rotated as they are for 2D primitives.
        std::memcpy(locked, source + size_t(first) * stride, size_t(n) * stride);
        DrawReserved(type, n, stride);
    });
}

void kxEndVertexArray() {
    // Unlike kxEndPrimitive, this makes no call to unset the shaders.
    kxRestoreRenderStates();
}

void kxBeginShaderPrimitive(uint32_t format, int textured, int lighting, int coordinate_mode,
                            int user_texture) {
    if (format > 6) {
        return;
    }
    // Sets the declaration and shader but does not record the format, so kxDrawVertexArray takes
    // its stride from whatever kxSetVertexArrayFormat or a begin stored.
    const ArrayFormat& f = kArrayFormats[format];
    kxSetPrimitiveDeclaration(f.user_format);
    kxBindPrimitiveShader(lighting, f.normal, f.colour, textured, coordinate_mode, user_texture, g.fog_off);
}

int kxRegisterUserFormatShader(int lighting, int vertex_normal, int vertex_colour, int textured,
                               int coordinate_mode) {
    // Builds the options with the same helper as kxBindUserFormatShader, so equal arguments name
    // the same shader in both.
    kxStdShaderOptions options;
    kxMakeUserFormatShaderOptions(&options, lighting, vertex_normal, vertex_colour, textured,
                                  coordinate_mode);
    return kxRegisterStdShaderOptions(&options);
}

void kxSetVertexArrayFormat(uint32_t format) {
    // Stored unchecked; kxDrawVertexArray tests the range.
    g.array_format = format;
}

void kxApplyVertexArrayAlphaTest() {
    const StateBlock& block = g.block_array;
    kxSetAlphaTest(block.alpha_test, block.alpha_function, block.alpha_reference);
}

// Projects a view-space z to the depth after the divide by w, from the z and w terms of the
// projection. With p[10], p[11] and p[14] all -1, z = -2 gives w = 2 and depth (2 - 1) / 2 = 0.5.
float kxProjectDepth(float z) {
    const float* p = kxGetProjectionMatrix();
    const float w = p[11] * z;
    // Avoids dividing by zero, for z = 0 or a projection whose p[11] is 0, by answering depth 1.
    if (w == 0.0f) {
        return 1.0f;
    }
    return (p[10] * z + p[14]) / w;
}
