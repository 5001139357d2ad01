/*
 * Compiles shader sources and stores the resulting objects in a CShaderSet, which then owns one
 * reference to each shader and constant table. The two load functions share Load, which reads the
 * source file, compiles it, creates the device object and only then replaces what the set held. A
 * failure at any step therefore leaves the set as it was. ShaderSet_CreateDisplayShader follows
 * the same path with a source built into the program and reports the failing step by its code. The
 * compile profiles and the device come from the kx state, so the device must exist before a load
 * can succeed.
 */
#include "render/shader_set.h"

#include "kx/kx_state.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_heap.h"

#include <cstdio>
#include <cstring>

namespace {

constexpr const char* kShaderDevice = "shader+";

// Takes the pointer by reference and nulls it, so releasing the same variable again does nothing.
// The exit paths below rely on this to clean up without tracking what was created.
template <typename T> void ReleaseInto(T*& object) {
    if (object != nullptr) {
        object->Release();
        object = nullptr;
    }
}

// The whole file in a zero-filled heap block one byte longer than the file; null when the file
// does not open or cannot be read.
char* ReadSource(const char* file_name, uint32_t* size) {
    OxPrintWarning("SHADER_PATH %s", kShaderDevice);
    OxFile file(kShaderDevice, file_name);
    if (file.IsError() || !file.Open() || file.IsError()) {
        return nullptr;
    }
    const int32_t bytes = file.GetByteSize();
    if (bytes < 0) {
        return nullptr;
    }
    // The extra byte stays zero and ends the text. It also keeps the request above zero for an
    // empty file, which skips the read below and comes back as an empty string of size 0. The
    // caller frees the block with OxHeapFree.
    char* text = static_cast<char*>(OxHeapAlloc(size_t(bytes) + 1));
    if (text == nullptr) {
        return nullptr;
    }
    std::memset(text, 0, size_t(bytes) + 1);
    if (bytes > 0 && (!file.Read(text, 0, uint32_t(bytes)) || file.IsError())) {
        OxHeapFree(text);
        return nullptr;
    }
    OxPrintInfo("SHADER_SIZE %s:0x%x", file_name, unsigned(bytes));
    *size = uint32_t(bytes);
    return text;
}

// Consumes the blob: it is released and the caller's pointer nulled, even when it holds no text.
void PrintErrors(plat::GfxBlob*& errors) {
    if (errors != nullptr) {
        const char* text = static_cast<const char*>(errors->GetBufferPointer());
        if (text != nullptr) {
            OxPrintWarning("%s", text);
        }
        ReleaseInto(errors);
    }
}

int Load(CShaderSet* set, const char* base_name, const char* entry, const plat::GfxMacro* defines,
         bool pixel) {
    if (set == nullptr || base_name == nullptr || entry == nullptr) {
        return 0;
    }
    char file_name[SHADER_SET_MAX_FILE_NAME + 1];
    // snprintf answers the length the full name would have had, so a name cut off by the buffer
    // shows up as a length above SHADER_SET_MAX_FILE_NAME and is refused instead of opening a
    // wrong file.
    const int length = std::snprintf(file_name, sizeof file_name, pixel ? "%s.ps" : "%s.vs", base_name);
    if (length < 0 || length > SHADER_SET_MAX_FILE_NAME) {
        return 0;
    }
    uint32_t size = 0;
    char* source = ReadSource(file_name, &size);
    if (source == nullptr) {
        return 0;
    }
    plat::GfxBlob* code = nullptr;
    plat::GfxBlob* errors = nullptr;
    plat::GfxConstantTable* table = nullptr;
    const plat::GfxResult compiled = plat::GfxCompileShader(
        source, size, defines, nullptr, entry, pixel ? kxGetPixelShaderProfile() : kxGetVertexShaderProfile(),
        0, &code, &errors, &table);
    // Freed before the result is looked at, so none of the exits below has to do it.
    OxHeapFree(source);
    if (plat::GfxFailed(compiled) || code == nullptr) {
        PrintErrors(errors);
        OxPrintWarning(pixel ? "--Error PIXEL SHADER COMPILE ---" : "--Error VERTEX SHADER COMPILE ---");
        ReleaseInto(code);
        ReleaseInto(table);
        return 0;
    }
    // A successful compile can still leave messages; they are dropped without being printed.
    ReleaseInto(errors);
    plat::GfxDevice* device = kxGetDevice();
    int result = 0;
    if (pixel) {
        plat::GfxPixelShader* shader = nullptr;
        if (device != nullptr &&
            !plat::GfxFailed(device->CreatePixelShader(code->GetBufferPointer(), &shader))) {
            // The old shader and table go only after the new shader exists, so a failed reload
            // keeps the previous pair usable.
            ReleaseInto(set->pixel_shader);
            ReleaseInto(set->pixel_constants);
            set->pixel_shader = shader;
            set->pixel_constants = table;
            // The set has taken over the reference. Without this line the common release at the
            // end would drop the table that the set now points to. After a failed creation the
            // pointer is still set, and that release frees it.
            table = nullptr;
            result = 1;
        } else {
            OxPrintWarning("--Error PIXEL SHADER CREATION ---");
        }
    } else {
        plat::GfxVertexShader* shader = nullptr;
        if (device != nullptr &&
            !plat::GfxFailed(device->CreateVertexShader(code->GetBufferPointer(), &shader))) {
            ReleaseInto(set->vertex_shader);
            ReleaseInto(set->vertex_constants);
            set->vertex_shader = shader;
            set->vertex_constants = table;
            table = nullptr;
            result = 1;
        } else {
            OxPrintWarning("--Error VERTEX SHADER CREATION ---");
        }
    }
    ReleaseInto(code);
    ReleaseInto(table);
    return result;
}

// Inputs as the device's vertex stage hands them to pixel shaders of pre-transformed vertices:
// the first coordinate set at location 2; the texture on unit 0.
const char kDisplaySource[] = R"(
layout(location = 2) in vec4 v_TexCoord0;
layout(location = 0) out vec4 o_Color;
layout(binding = 0) uniform sampler2D s_Tex;

#ifdef dispTexDepthPS
void dispTexDepthPS() {
    float r = texture(s_Tex, v_TexCoord0.xy).r;
    o_Color = vec4(r, r, r, 1.0);
}
#endif

#ifdef dispTexPCF_PS
void dispTexPCF_PS() {
    float r = textureProj(s_Tex, vec4(v_TexCoord0.xy, 1.0, 1.0)).r;
    o_Color = vec4(r, r, r, 1.0);
}
#endif
)";

} // namespace

int ShaderSet_LoadVertexShader(CShaderSet* set, const char* base_name, const char* entry,
                               const plat::GfxMacro* defines) {
    return Load(set, base_name, entry, defines, false);
}

int ShaderSet_LoadPixelShader(CShaderSet* set, const char* base_name, const char* entry,
                              const plat::GfxMacro* defines) {
    return Load(set, base_name, entry, defines, true);
}

// After the four releases the pointers are null, so they must come before Clear, which then resets
// a set that no longer holds references.
void ShaderSet_Release(CShaderSet* set) {
    if (set == nullptr) {
        return;
    }
    ReleaseInto(set->vertex_shader);
    ReleaseInto(set->pixel_shader);
    ReleaseInto(set->vertex_constants);
    ReleaseInto(set->pixel_constants);
    set->Clear();
}

// Answers 0 on success, -1 for a null set or unknown kind, -2 when the compile fails and -3 when
// there is no device or it refuses the shader.
int ShaderSet_CreateDisplayShader(CShaderSet* set, int32_t kind) {
    if (set == nullptr || (kind != SHADER_DISPLAY_TEX_DEPTH && kind != SHADER_DISPLAY_TEX_PCF)) {
        return -1;
    }
    const char* entry = kind == SHADER_DISPLAY_TEX_DEPTH ? "dispTexDepthPS" : "dispTexPCF_PS";
    plat::GfxBlob* code = nullptr;
    plat::GfxBlob* errors = nullptr;
    // The size leaves out the terminating zero of the literal. No constant table is requested, as
    // the source declares nothing but a sampler as its uniform.
    const plat::GfxResult compiled =
        plat::GfxCompileShader(kDisplaySource, uint32_t(sizeof kDisplaySource - 1), nullptr, nullptr, entry,
                               kxGetPixelShaderProfile(), 0, &code, &errors, nullptr);
    ReleaseInto(errors);
    if (plat::GfxFailed(compiled) || code == nullptr) {
        ReleaseInto(code);
        return -2;
    }
    plat::GfxDevice* device = kxGetDevice();
    plat::GfxPixelShader* shader = nullptr;
    const bool made =
        device != nullptr && !plat::GfxFailed(device->CreatePixelShader(code->GetBufferPointer(), &shader));
    ReleaseInto(code);
    if (!made) {
        return -3;
    }
    // Reached only with a finished shader, so each failure above leaves the set's current pixel
    // shader in place.
    ReleaseInto(set->pixel_shader);
    set->pixel_shader = shader;
    return 0;
}
