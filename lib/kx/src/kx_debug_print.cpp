/*
 * Queues characters as screen-space cells and draws them together as one textured triangle list.
 * kxInitDebugPrint takes the caller's queue buffer, allocates a vertex ring and makes the shader,
 * vertex declaration and, if needed, the font texture. The print calls then append one record and
 * one character code per visible character, and kxDebugFlush turns these into vertices, draws them
 * and empties the queue. Everything works on one file-level state object without locking. Colour
 * and cell size are copied into each record, so a change affects only text printed after it.
 */
#include "kx/kx_debug_print.h"

#include "kx/kx_state.h"
#include "kx_debug_font.h"
#include "kx_print_shaders.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx_texture_io.h"
#include "platform/os.h"

#include <cstdarg>
#include <cstring>

namespace {

constexpr uint32_t kRecordSize = 20; // x, y, width, height, colour
// The extra byte is the character code. A queue for 100 characters takes 2000 bytes of records
// followed by 100 bytes of codes.
constexpr uint32_t kQueueBytesPerChar = kRecordSize + 1;
constexpr uint32_t kVertexSize = 28; // x, y, z, rhw, colour, u, v
constexpr uint32_t kVerticesPerChar = 6;
constexpr uint32_t kRingBytesPerChar = kVertexSize * kVerticesPerChar;
// The sheet has 16 columns and 16 rows, so one cell spans a sixteenth of the texture in each
// direction.
constexpr float kCellStep = 1.0f / 16.0f;

constexpr float kStartCellSize = 16.0f;
constexpr uint32_t kStartColour = 0xFFC0C0C0u;

using plat::GfxVertexElement;

// The offsets 0, 16 and 20 must match what WriteVertex writes, and the elements together must fill
// kVertexSize. PositionT marks the positions as already in screen space.
const GfxVertexElement kPrintDeclaration[] = {
    {0, 0, plat::kDeclTypeFloat4, plat::kDeclMethodDefault, plat::kDeclUsagePositionT, 0},
    {0, 16, plat::kDeclTypeColor, plat::kDeclMethodDefault, plat::kDeclUsageColor, 0},
    {0, 20, plat::kDeclTypeFloat2, plat::kDeclMethodDefault, plat::kDeclUsageTexCoord, 0},
    plat::kGfxDeclEnd,
};

// The render states a flush sets, with their values, in the order they are saved and restored.
struct StateValue {
    uint32_t state;
    uint32_t value;
};
// saved_render is indexed by position in this table, so a state added here is also saved and
// restored. With depth and stencil tests off, the text is drawn over whatever is already there.
const StateValue kRenderStates[] = {
    {plat::kRsAlphaBlendEnable, 1},
    {plat::kRsSrcBlend, plat::kGfxBlendSrcAlpha},
    {plat::kRsDestBlend, plat::kGfxBlendInvSrcAlpha},
    {plat::kRsAlphaTestEnable, 0},
    {plat::kRsAlphaRef, 8},
    {plat::kRsAlphaFunc, plat::kGfxCmpGreaterEqual},
    {plat::kRsZEnable, 0},
    {plat::kRsStencilEnable, 0},
    {plat::kRsFillMode, plat::kGfxFillSolid},
    {plat::kRsCullMode, plat::kGfxCullCcw},
};
// Point filtering keeps neighbouring glyph cells from blending into the one being drawn.
const StateValue kSamplerStates[] = {
    {plat::kSampMinFilter, plat::kGfxTexfPoint},
    {plat::kSampMagFilter, plat::kGfxTexfPoint},
    {plat::kSampAddressU, plat::kGfxTaddressClamp},
    {plat::kSampAddressV, plat::kGfxTaddressClamp},
};
constexpr size_t kRenderStateCount = sizeof(kRenderStates) / sizeof(kRenderStates[0]);
constexpr size_t kSamplerStateCount = sizeof(kSamplerStates) / sizeof(kSamplerStates[0]);

struct PrintState {
    // Caller's memory, never freed here. A non-null value also marks the printer as set up.
    unsigned char* queue; // max records, then max codes
    int32_t max;
    int32_t count;
    float cell_width;
    float cell_height;
    uint32_t colour; // 0xAARRGGBB
    unsigned char* ring;
    uint32_t ring_size;
    // Byte position in the ring where the next flush tries to write.
    uint32_t ring_offset;
    plat::GfxTexture* font; // the sheet drawn from
    // Set only when the built-in sheet was created. Teardown releases this pointer and not font,
    // so a texture passed in by the caller is left alone.
    plat::GfxTexture* owned_font;
    plat::GfxPixelShader* pixel_shader;
    plat::GfxVertexDeclaration* declaration;
    uint32_t saved_render[kRenderStateCount];
    uint32_t saved_sampler[kSamplerStateCount];
};

PrintState MakeStartState() {
    PrintState s = {};
    s.cell_width = kStartCellSize;
    s.cell_height = kStartCellSize;
    s.colour = kStartColour;
    return s;
}

PrintState g = MakeStartState();

// Takes the pointer by reference and nulls it, so a second call on the same pointer does nothing.
template <class T> void ReleaseAndClear(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// Returns null if compiling or creating the shader fails; otherwise the caller owns the returned
// reference.
plat::GfxPixelShader* CompilePrintShader(plat::GfxDevice* device) {
    plat::GfxBlob* code = nullptr;
    plat::GfxBlob* errors = nullptr;
    const plat::GfxResult compiled =
        plat::GfxCompileShader(kxPrintShaderSource, kxPrintShaderSourceLength, nullptr, nullptr, "PrintPS",
                               kxGetPixelShaderProfile(), 0, &code, &errors, nullptr);
    // Tested apart from the result code, so messages that come with a successful compile are
    // printed too.
    if (errors) {
        OxPrintError("kxInitDebugPrint: %s", static_cast<const char*>(errors->GetBufferPointer()));
    }
    ReleaseAndClear(errors);
    if (plat::GfxFailed(compiled) || !code) {
        ReleaseAndClear(code);
        return nullptr;
    }
    plat::GfxPixelShader* shader = nullptr;
    if (plat::GfxFailed(device->CreatePixelShader(code->GetBufferPointer(), &shader))) {
        shader = nullptr;
    }
    code->Release();
    return shader;
}

// Fixes z at 0 and rhw at 1, so the cell is drawn flat and without perspective. The copies go
// through memcpy because out is a plain byte position in the ring.
void WriteVertex(unsigned char* out, float x, float y, uint32_t colour, float u, float v) {
    const float position[4] = {x, y, 0.0f, 1.0f};
    const float coordinates[2] = {u, v};
    std::memcpy(out, position, sizeof(position));
    std::memcpy(out + 16, &colour, sizeof(colour));
    std::memcpy(out + 20, coordinates, sizeof(coordinates));
}

bool IsSetUp() {
    return g.queue != nullptr;
}

} // namespace

// The product fits 32 bits for every max that kxInitDebugPrint accepts, because the limit there is
// set by the larger 168 ring bytes per character.
uint32_t kxCalcDebugPrintBufferSize(int32_t max) {
    return max > 0 ? uint32_t(max) * kQueueBytesPerChar : 0;
}

// Returns the ring's address on success and null on failure. The buffer must hold
// kxCalcDebugPrintBufferSize(max) bytes and stay valid until kxTermDebugPrint; its size is not
// passed in and so cannot be checked here.
void* kxInitDebugPrint(void* buffer, int32_t max, plat::GfxTexture* font) {
    // The previous setup ends even if this call then fails. Colour and cell size go back to their
    // start values, so set them after initialising.
    kxTermDebugPrint();
    plat::GfxDevice* device = kxGetDevice();
    // The 64-bit product keeps the ring size within 32 bits: at 168 bytes per character the
    // largest accepted max is 25565281.
    if (!buffer || max <= 0 || !device || uint64_t(max) * kRingBytesPerChar > 0xFFFFFFFFu) {
        return nullptr;
    }
    // Everything is built in a local copy, so the global state stays in its unset form until each
    // step has succeeded.
    PrintState s = MakeStartState();
    s.queue = static_cast<unsigned char*>(buffer);
    s.max = max;
    s.ring_size = uint32_t(max) * kRingBytesPerChar;
    s.ring = static_cast<unsigned char*>(OxHeapAlloc(s.ring_size));
    bool ok = s.ring != nullptr;
    if (ok && !font) {
        ok = !plat::GfxFailed(
                 plat::GfxCreateTextureFromFileInMemory(device, kxDebugFontImage, kxDebugFontImageSize, 0,
                                                        plat::kGfxPoolManaged, nullptr, &s.owned_font)) &&
             s.owned_font;
        font = s.owned_font;
    }
    s.font = font;
    if (ok) {
        s.pixel_shader = CompilePrintShader(device);
        ok = s.pixel_shader != nullptr;
    }
    if (ok && plat::GfxFailed(device->CreateVertexDeclaration(kPrintDeclaration, &s.declaration))) {
        s.declaration = nullptr;
        ok = false;
    }
    // Undoes whatever part was made. A font supplied by the caller is not among the objects
    // released.
    if (!ok) {
        ReleaseAndClear(s.declaration);
        ReleaseAndClear(s.pixel_shader);
        ReleaseAndClear(s.owned_font);
        if (s.ring) {
            OxHeapFree(s.ring);
        }
        return nullptr;
    }
    g = s;
    return g.ring;
}

// Can be called without a setup, since each release checks for null. Queued characters that were
// not flushed are lost, and the queue buffer stays with the caller.
void kxTermDebugPrint() {
    if (g.ring) {
        OxHeapFree(g.ring);
    }
    ReleaseAndClear(g.declaration);
    // A released declaration's address may come back for a new one.
    kxForgetVertexDeclaration();
    ReleaseAndClear(g.pixel_shader);
    ReleaseAndClear(g.owned_font);
    g = MakeStartState();
}

// Moves alpha from the lowest byte to the highest: 0x11223344 becomes 0x44112233.
void kxDebugSetColour(uint32_t rgba) {
    g.colour = (rgba >> 8) | (rgba << 24);
}

void kxDebugSetCellSize(float width, float height) {
    g.cell_width = width;
    g.cell_height = height;
}

// Each byte takes one cell, with no special handling of line breaks. Once the queue is full the
// rest of the text is dropped.
void kxDebugTextPrint(int32_t column, int32_t row, const char* text) {
    if (!IsSetUp() || !text || row < 0) {
        return;
    }
    for (int64_t i = 0; text[i] != '\0'; ++i) {
        const int64_t at = int64_t(column) + i;
        // Characters left of column 0 are skipped but still use up their column: "abcd" at column
        // -2 shows "c" at column 0.
        if (at < 0) {
            continue;
        }
        if (g.count >= g.max) {
            return;
        }
        // Positions are in multiples of the current cell size: column 3, row 2 with 16 by 16 cells
        // gives x 48, y 32.
        const float record[4] = {float(at) * g.cell_width, float(row) * g.cell_height, g.cell_width,
                                 g.cell_height};
        unsigned char* out = g.queue + size_t(g.count) * kRecordSize;
        std::memcpy(out, record, sizeof(record));
        std::memcpy(out + 16, &g.colour, sizeof(g.colour));
        // Codes lie behind the space for all max records, so with max 100 the fifth code is at
        // byte 2004. The cast keeps codes above 127 positive.
        g.queue[size_t(g.max) * kRecordSize + size_t(g.count)] = static_cast<unsigned char>(text[i]);
        ++g.count;
    }
}

// The text passes through a 128-byte buffer with its terminator, so one call queues at most 127
// characters.
void kxDebugTextPrintf(int32_t column, int32_t row, const char* format, ...) {
    char buffer[128];
    va_list args;
    va_start(args, format);
    plat::VsnPrintf(buffer, sizeof(buffer), format, args);
    va_end(args);
    kxDebugTextPrint(column, row, buffer);
}

void kxDebugFlush() {
    if (!IsSetUp() || g.count == 0) {
        return;
    }
    const uint32_t bytes = uint32_t(g.count) * kRingBytesPerChar;
    // A batch must be contiguous, so it starts over at 0 when the tail is too short. With a ring
    // of 16800 bytes, two batches of 10080 both start at 0, as only 6720 remain after the first. A
    // batch always fits from 0 because count never exceeds max.
    if (g.ring_size - g.ring_offset < bytes) {
        g.ring_offset = 0;
    }
    unsigned char* out = g.ring + g.ring_offset;
    for (int32_t i = 0; i < g.count; ++i) {
        float cell[4];
        uint32_t colour;
        const unsigned char* record = g.queue + size_t(i) * kRecordSize;
        std::memcpy(cell, record, sizeof(cell));
        std::memcpy(&colour, record + 16, sizeof(colour));
        const unsigned code = g.queue[size_t(g.max) * kRecordSize + size_t(i)];
        // Code 65 is column 1, row 4 of the sheet, which gives u 0.0625 and v 0.25.
        const float u = float(code % 16) * kCellStep;
        const float v = float(code / 16) * kCellStep;
        // The half-pixel shift lines texels up with pixels where pixel centres lie on whole
        // coordinates.
        const float x0 = cell[0] - 0.5f, y0 = cell[1] - 0.5f;
        const float x1 = x0 + cell[2], y1 = y0 + cell[3];
        // Both triangles run clockwise on screen, which the counter-clockwise cull mode set below
        // lets through.
        WriteVertex(out + 0 * kVertexSize, x0, y0, colour, u, v);
        WriteVertex(out + 1 * kVertexSize, x1, y1, colour, u + kCellStep, v + kCellStep);
        WriteVertex(out + 2 * kVertexSize, x0, y1, colour, u, v + kCellStep);
        WriteVertex(out + 3 * kVertexSize, x0, y0, colour, u, v);
        WriteVertex(out + 4 * kVertexSize, x1, y0, colour, u + kCellStep, v);
        WriteVertex(out + 5 * kVertexSize, x1, y1, colour, u + kCellStep, v + kCellStep);
        out += kRingBytesPerChar;
    }

    plat::GfxDevice* device = kxGetDevice();
    if (device) {
        for (size_t i = 0; i < kRenderStateCount; ++i) {
            uint32_t value = 0;
            // If the device cannot report a state, the flush value stands in for the saved one, so
            // the restore leaves that state as the flush set it.
            if (plat::GfxFailed(device->GetRenderState(kRenderStates[i].state, &value))) {
                value = kRenderStates[i].value;
            }
            g.saved_render[i] = value;
            kxSetRenderState(kRenderStates[i].state, kRenderStates[i].value);
        }
        for (size_t i = 0; i < kSamplerStateCount; ++i) {
            uint32_t value = 0;
            if (plat::GfxFailed(device->GetSamplerState(0, kSamplerStates[i].state, &value))) {
                value = kSamplerStates[i].value;
            }
            g.saved_sampler[i] = value;
            kxSetSamplerState(0, kSamplerStates[i].state, kSamplerStates[i].value);
        }
        device->SetVertexShader(nullptr);
        device->SetPixelShader(g.pixel_shader);
        kxSetVertexDeclaration(g.declaration);
        kxSetTexture(0, g.font);

        device->DrawPrimitiveUP(plat::kGfxPtTriangleList, uint32_t(g.count) * 2, g.ring + g.ring_offset,
                                kVertexSize);

        for (size_t i = 0; i < kRenderStateCount; ++i) {
            kxSetRenderState(kRenderStates[i].state, g.saved_render[i]);
        }
        for (size_t i = 0; i < kSamplerStateCount; ++i) {
            kxSetSamplerState(0, kSamplerStates[i].state, g.saved_sampler[i]);
        }
        // Shaders and texture 0 are set to null rather than to their former values, and the print
        // declaration stays set, so later drawing has to set its own.
        device->SetVertexShader(nullptr);
        device->SetPixelShader(nullptr);
        kxSetTexture(0, nullptr);
    }
    // Runs without a device too, so the queue still empties. The offset may land exactly on the
    // ring's end; the next flush then starts at 0.
    g.ring_offset += bytes;
    g.count = 0;
}

// ---- queries ------------------------------------------------------------------------------

int32_t kxGetDebugPrintCount() {
    return g.count;
}

// Reads the queue, so it sees only characters printed since the last flush. On a bad index or null
// cell it returns 0 and writes nothing.
int kxGetDebugPrintCell(int32_t index, kxDebugPrintCell* cell) {
    if (!cell || index < 0 || index >= g.count) {
        return 0;
    }
    const unsigned char* record = g.queue + size_t(index) * kRecordSize;
    float box[4];
    std::memcpy(box, record, sizeof(box));
    cell->x = box[0];
    cell->y = box[1];
    cell->width = box[2];
    cell->height = box[3];
    std::memcpy(&cell->colour, record + 16, sizeof(cell->colour));
    cell->code = g.queue[size_t(g.max) * kRecordSize + size_t(index)];
    return 1;
}

// Gives the stored 0xAARRGGBB form, not the byte order kxDebugSetColour takes.
uint32_t kxDebugGetColour() {
    return g.colour;
}

void kxDebugGetCellSize(float* width, float* height) {
    if (width) {
        *width = g.cell_width;
    }
    if (height) {
        *height = g.cell_height;
    }
}

// After a flush this is the end of the vertices just written, not their start.
uint32_t kxGetDebugPrintRingOffset() {
    return g.ring_offset;
}

uint32_t kxGetDebugPrintRingSize() {
    return g.ring_size;
}

const unsigned char* kxGetDebugFontImage() {
    return kxDebugFontImage;
}

uint32_t kxGetDebugFontImageSize() {
    return kxDebugFontImageSize;
}
