// The post-effect shader set: compiling the pairs, the constant look-ups, releasing them.
#include "zerith/ze_post_shader.h"

#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"

#include <cstring>

using plat::GfxBlob;
using plat::GfxConstantTable;
using plat::GfxDevice;
using plat::GfxPixelShader;
using plat::GfxVertexShader;

namespace {

// Indexed by record number, not by load order. Each entry owns its two shaders and two constant
// tables until ClearRecord releases them; the entries no pair names stay zero.
ZePostShaderEntry g_records[kZePostShaderRecordCount];

// One pair of the loaded set: files, pixel entry, pixel constants by slot (null = empty slot).
struct PostPair {
    // Index into g_records, so the first pair of the list fills record 8, not record 0.
    int32_t record;
    const char* vertex_file;
    const char* pixel_file;
    const char* pixel_entry;
    // The position of a name is its slot in pixel_constants. Slots past the end of an initialiser
    // are null too, so "FocusDepthMin" of DoF.ps sits in slot 2 and slots 0 and 1 get no look-up.
    const char* constants[kZePostShaderSlotCount];
};

// In load order.
const PostPair kPairs[] = {
    {8, "MonoChrome.vs", "MonoChrome.ps", "main", {"Rate"}},
    {9, "MonoChrome.vs", "MonoChrome.ps", "Sepia", {"Rate"}},
    {0, "blur.vs", "blur.ps", "main", {"TexOffset"}},
    {3, "distortion.vs", "distortion.ps", "main", {"ScaleU", "ScaleV", "TransUV"}},
    {1, "focus2.vs", "focus2.ps", "main", {"AlphaOffset", "AlphaSlope", "BlueOffset", "BlueSlope"}},
    {2, "inverse_brightness.vs", "inverse_brightness.ps", "main", {"InvRatio"}},
    {5, "get_bright_pixel.vs", "get_bright_pixel.ps", "main", {"LumBias"}},
    {6, "get_dark_pixel.vs", "get_dark_pixel.ps", "main", {"LumBias"}},
    {7, "supersample_4tap.vs", "supersample_4tap.ps", "main", {"TexOffset", "GaussFactor"}},
    {12, "GaussH.vs", "GaussH.ps", "main", {"WIDTH", "HEIGHT", "WIDTH8", "HEIGHT8", "GaussFactor"}},
    {13, "GaussV.vs", "GaussV.ps", "main", {"WIDTH", "HEIGHT", "WIDTH8", "HEIGHT8", "GaussFactor"}},
    {20,
     "DoF.vs",
     "DoF.ps",
     "main",
     {nullptr, nullptr, "FocusDepthMin", "FocusDepthMax", "BlurRateNear", "BlurRateFar"}},
    {21, "Laplacian.vs", "Laplacian.ps", "main", {"WIDTH", "HEIGHT"}},
    {34, "get_depth.vs", "get_depth.ps", "main", {"DepthBorder"}},
    {35,
     "AuraCompose.vs",
     "AuraCompose.ps",
     "main",
     {nullptr, nullptr, nullptr, "Rate_cur", "Rate_old", "Aura_r", "Aura_g", "Aura_b"}},
};

// Takes the pointer by reference and nulls it, so a second release of the same field does nothing.
template <typename T> void ReleaseInto(T*& object) {
    if (object) {
        object->Release();
        object = nullptr;
    }
}

// The constant handles were obtained from the tables released here, so they are wiped in the same
// step, together with the stored values.
void ClearRecord(ZePostShaderEntry* record) {
    ReleaseInto(record->vertex_shader);
    ReleaseInto(record->vertex_table);
    ReleaseInto(record->pixel_shader);
    ReleaseInto(record->pixel_table);
    std::memset(record->vertex_constants, 0, sizeof(record->vertex_constants));
    std::memset(record->pixel_constants, 0, sizeof(record->pixel_constants));
}

// Reads a whole source file under the shader device into a zeroed heap block one byte longer
// than the file. Null when the file does not open or cannot be read.
char* ReadSource(const char* file_name, uint32_t* size) {
    OxPrint("SHADER_PATH %s\n", kZePostShaderDevice);
    OxFile file(kZePostShaderDevice, file_name);
    // The error state is tested on both sides of Open, as the file object can be in error before
    // it is opened.
    if (file.IsError() || !file.Open() || file.IsError())
        return nullptr;
    int32_t bytes = file.GetByteSize();
    if (bytes < 0)
        return nullptr;
    char* text = static_cast<char*>(OxHeapAlloc(size_t(bytes) + 1));
    if (!text)
        return nullptr;
    // The extra byte stays zero and ends the text: a file of 100 bytes gives a 101-byte block
    // whose last byte is 0.
    std::memset(text, 0, size_t(bytes) + 1);
    // An empty file skips the read and yields an empty string with size 0, not a failure.
    if (bytes > 0 && (!file.Read(text, 0, uint32_t(bytes)) || file.IsError())) {
        OxHeapFree(text);
        return nullptr;
    }
    OxPrint("SHADER_SIZE %s:0x%x\n", file_name, unsigned(bytes));
    *size = uint32_t(bytes);
    // The caller owns the block and frees it with OxHeapFree.
    return text;
}

// Compiles one stage; `pixel` selects the profile, the messages and the record slots.
int CompileStage(int32_t index, const char* file_name, const char* entry, bool pixel) {
    // Keeps index inside g_records, which is indexed without another check below.
    if (index < 0 || index >= kZePostShaderRecordCount || !file_name || !entry)
        return 0;
    uint32_t size = 0;
    char* source = ReadSource(file_name, &size);
    if (!source)
        return 0;
    GfxBlob* code = nullptr;
    GfxConstantTable* table = nullptr;
    plat::GfxResult result = plat::GfxCompileShader(source, size, nullptr, nullptr, entry,
                                                    pixel ? "ps_3_0" : "vs_3_0", 0, &code, nullptr, &table);
    // Only the compiler needs the source, so it is freed here, ahead of the branches, and no later
    // return has to do it.
    OxHeapFree(source);
    if (plat::GfxFailed(result) || !code) {
        OxPrint(pixel ? "--Error PIXEL SHADER COMPILE ---\n" : "--Error VERTEX SHADER COMPILE ---\n");
        // A failed compile may still have handed back one of the two objects, so both are released
        // if set.
        ReleaseInto(code);
        ReleaseInto(table);
        return 0;
    }
    GfxDevice* device = kxGetDevice();
    ZePostShaderEntry& record = g_records[index];
    int ok = 0;
    if (pixel) {
        GfxPixelShader* shader = nullptr;
        if (device && !plat::GfxFailed(device->CreatePixelShader(code->GetBufferPointer(), &shader))) {
            // The old shader and table go only after the new shader exists; a failed compile or
            // creation leaves the record's previous stage in place.
            ReleaseInto(record.pixel_shader);
            ReleaseInto(record.pixel_table);
            record.pixel_shader = shader;
            record.pixel_table = table;
            // The record owns the table from here on. Nulling the local keeps the common release
            // at the end from dropping it; when creation fails it is still set and is released
            // there.
            table = nullptr;
            ok = 1;
        } else {
            OxPrint("--Error PIXEL SHADER CREATION ---\n");
        }
    } else {
        GfxVertexShader* shader = nullptr;
        if (device && !plat::GfxFailed(device->CreateVertexShader(code->GetBufferPointer(), &shader))) {
            ReleaseInto(record.vertex_shader);
            ReleaseInto(record.vertex_table);
            record.vertex_shader = shader;
            record.vertex_table = table;
            table = nullptr;
            ok = 1;
        } else {
            OxPrint("--Error VERTEX SHADER CREATION ---\n");
        }
    }
    ReleaseInto(code);
    ReleaseInto(table);
    return ok;
}

// Width or height of the first back buffer in pixels, or 0.0 when there is no device or a query
// fails. ZePostShadersLoad tests for that 0 before it divides.
float BackBufferSize(GfxDevice* device, bool height) {
    plat::GfxSurface* back = nullptr;
    float value = 0.0f;
    if (device && !plat::GfxFailed(device->GetBackBuffer(0, 0, plat::kGfxBackBufferTypeMono, &back)) &&
        back) {
        plat::GfxSurfaceDesc desc{};
        if (!plat::GfxFailed(back->GetDesc(&desc)))
            value = float(height ? desc.height : desc.width);
        // GetBackBuffer added a reference to the surface, which must be given back whether or not
        // GetDesc worked.
        back->Release();
    }
    return value;
}

} // namespace

// Replaces one stage of a record and leaves the other alone. No constant handles are looked up
// here; ZePostShadersLoad does that after both stages compiled.
int ZeCompileVertexShader(int32_t record, const char* file_name, const char* entry) {
    return CompileStage(record, file_name, entry, false);
}

int ZeCompilePixelShader(int32_t record, const char* file_name, const char* entry) {
    return CompileStage(record, file_name, entry, true);
}

// Returns the number of pairs that compiled whole. The old set is dropped first, so a null
// directory just unloads and answers 0.
int32_t ZePostShadersLoad(const char* directory) {
    ZePostShadersUnload();
    if (!directory)
        return 0;
    // ReadSource opens its files through this device, so the directory must be assigned before the
    // first compile.
    OxFileServerAssign(kZePostShaderDevice, OXFS_DEVICE_HOST, directory, OXFS_MODE_ADX);
    GfxDevice* device = kxGetDevice();
    float w = BackBufferSize(device, false);
    float h = BackBufferSize(device, true);
    int32_t loaded = 0;
    for (const PostPair& pair : kPairs) {
        ZePostShaderEntry& record = g_records[pair.record];
        int vertex_ok = ZeCompileVertexShader(pair.record, pair.vertex_file, "main");
        // Runs even if the vertex stage failed, so one load prints the errors of both stages.
        int pixel_ok = ZeCompilePixelShader(pair.record, pair.pixel_file, pair.pixel_entry);
        // A pair that did not compile whole stays empty and gets no look-ups.
        if (!vertex_ok || !pixel_ok) {
            ClearRecord(&record);
            continue;
        }
        ++loaded;
        for (int32_t slot = 0; slot < kZePostShaderSlotCount; ++slot)
            if (pair.constants[slot])
                record.pixel_constants[slot].handle =
                    record.pixel_table->GetConstantByName(nullptr, pair.constants[slot]);
        // The two Gauss pairs also have WIDTH and HEIGHT in the vertex stage, which the pixel-only
        // name list cannot express.
        if (pair.record == kZePostGaussH || pair.record == kZePostGaussV) {
            record.vertex_constants[kZePostGaussVertexWidth].handle =
                record.vertex_table->GetConstantByName(nullptr, "WIDTH");
            record.vertex_constants[kZePostGaussVertexHeight].handle =
                record.vertex_table->GetConstantByName(nullptr, "HEIGHT");
            // With an unknown back buffer size the values stay at the 0 left by the unload above.
            // For 1280 x 720 the width values are 2 / 1280 = 0.0015625 and 16 / 1280 = 0.0125.
            if (w > 0.0f && h > 0.0f) {
                record.pixel_constants[kZePostGaussWidth].value = 2.0f / w;
                record.pixel_constants[kZePostGaussHeight].value = 2.0f / h;
                record.pixel_constants[kZePostGaussWidth8].value = 16.0f / w;
                record.pixel_constants[kZePostGaussHeight8].value = 16.0f / h;
                record.vertex_constants[kZePostGaussVertexWidth].value = 2.0f / w;
                record.vertex_constants[kZePostGaussVertexHeight].value = 2.0f / h;
            }
        }
    }
    return loaded;
}

// Can be called repeatedly, since ClearRecord leaves null pointers and zeros behind.
void ZePostShadersUnload() {
    for (ZePostShaderEntry& record : g_records)
        ClearRecord(&record);
}

// The index must lie from 0 to kZePostShaderRecordCount - 1. The address stays the same over a
// reload, but the shaders and handles behind it are replaced.
ZePostShaderEntry* ZePostShaderRecord(int32_t index) {
    return &g_records[index];
}

// Answers 1 only with both stages present; an index outside the table answers 0.
int ZePostShaderReady(int32_t index) {
    if (index < 0 || index >= kZePostShaderRecordCount)
        return 0;
    return g_records[index].vertex_shader && g_records[index].pixel_shader ? 1 : 0;
}
