// The standard-shader feature table, the cache's sources and buffer, the rebuild and the
// compiled-shader files.
#include "zerith/ze_stdshader.h"

#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace {

// Marks the end of a feature table when both words of a pair hold it.
constexpr uint32_t kEnd = 0xFFFFFFFFu;
constexpr uint32_t kReadBufferSize = 32768;
// Three 32-bit words: the tag, the stage (0 vertex, 1 pixel) and the length of the text that
// follows.
constexpr uint32_t kCodeHeaderSize = 12;
constexpr uint32_t kCodeTag = 0x4C534C47u; // "GLSL" as a little-endian word

// Pairs (G | n << 16, 0) and (G | n << 16, 2) for each group and selector, then the two pairs of
// the combined features, then the terminator.
template <size_t N> struct FeatureTable { ZeStdShaderFeature pairs[N]; };

// N has to be 6 * S + 3: two pairs per selector in each of three groups, two combined pairs and
// the terminator. Six selectors need 39 and sixteen need 99. With a smaller N the constant tables
// below would not compile.
template <size_t N, size_t S> constexpr FeatureTable<N> BuildTable(const uint32_t (&selectors)[S]) {
    FeatureTable<N> table{};
    const uint32_t groups[3] = {0, 0x20000000u, 0x40000000u};
    size_t i = 0;
    for (uint32_t group : groups) {
        for (uint32_t n : selectors) {
            // Selector 4 in the second group gives 0x20000000 | 4 << 16 = 0x20040000.
            table.pairs[i++] = ZeStdShaderFeature{group | n << 16, 0};
            table.pairs[i++] = ZeStdShaderFeature{group | n << 16, 2};
        }
    }
    table.pairs[i++] = ZeStdShaderFeature{0x800004C0u, 0x03FDFC00u};
    table.pairs[i++] = ZeStdShaderFeature{0x800004C0u, 0x03FDFC02u};
    table.pairs[i++] = ZeStdShaderFeature{kEnd, kEnd};
    return table;
}

constexpr uint32_t kDefaultSelectors[] = {0, 1, 2, 4, 5, 6};
constexpr uint32_t kGameSelectors[] = {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15};
constexpr FeatureTable<39> kDefaultTable = BuildTable<39>(kDefaultSelectors);
constexpr FeatureTable<99> kGameTable = BuildTable<99>(kGameSelectors);

// The table and the path strings are borrowed pointers. The two source texts and the cache buffer
// are owned here and come from the Ox heap.
struct Settings {
    const ZeStdShaderFeature* table = kDefaultTable.pairs;
    const char* source_dir = "../shader";
    const char* compiled_dir = "../compiledshader";
    const char* base_name = "kxstdshader";
    const char* vertex_ext = ".vert";
    const char* pixel_ext = ".frag";
    int use_compiled = 0;
    int compile_missing = 0;
    char* vertex_source = nullptr;
    uint32_t vertex_size = 0;
    char* pixel_source = nullptr;
    uint32_t pixel_size = 0;
    void* cache = nullptr;
    uint32_t lighting_mode = 0;
};

Settings g;

bool IsEnd(const ZeStdShaderFeature& pair) {
    // The bitwise and is all ones just when both words are, so one comparison checks the pair.
    return (pair.flags & pair.extra_flags) == kEnd;
}

int32_t PendingCount() {
    return kxGetRegisteredStdShaderCount() - kxGetCreatedStdShaderCount();
}

// The copy ends with a zero byte that size does not count. Null comes back for null text and for a
// failed allocation.
char* CopyText(const char* text, uint32_t size) {
    if (!text) {
        return nullptr;
    }
    char* copy = static_cast<char*>(OxHeapAlloc(size + 1));
    if (copy) {
        std::memcpy(copy, text, size);
        copy[size] = '\0';
    }
    return copy;
}

// Nulls the caller's pointer through the reference, so a second call does nothing.
void FreeText(char*& text) {
    if (text) {
        OxHeapFree(text);
        text = nullptr;
    }
}

int CompileFromSources() {
    return kxCreatePendingStdShaders(g.vertex_source, g.vertex_size, g.pixel_source, g.pixel_size);
}

// Makes the compiled file of `kind` for the options: 1, or 0 when compiling or writing failed.
int MakeFile(const char* path, int kind, const kxStdShaderOptions* options) {
    const char* source = kind == 0 ? g.vertex_source : g.pixel_source;
    const uint32_t size = kind == 0 ? g.vertex_size : g.pixel_size;
    plat::GfxBlob* code = nullptr;
    plat::GfxConstantTable* table = nullptr;
    if (kxCompileShader(source, size, kind, options, &code, &table) != 0 || !code) {
        return 0;
    }
    const int written = ZeStdShaderWriteFile(path, code->GetBufferPointer());
    code->Release();
    // The table is not stored in the file; ZeStdShaderLoadFiles gets it again from the code.
    if (table) {
        table->Release();
    }
    return written;
}

// The compiled code of `kind` for the options in `*buffer`: its size, 0 when it is missing (and
// not made), -1 when making it failed.
int64_t ObtainCode(int kind, const kxStdShaderKey* key, const kxStdShaderOptions* options, int force,
                   void** buffer, uint32_t* capacity) {
    char path[1024];
    ZeStdShaderFileName(path, sizeof path, key, kind);
    uint32_t size = force ? 0 : ZeStdShaderReadFile(path, buffer, capacity);
    if (size != 0) {
        uint32_t stage;
        // The second header word is the stage. A file for the other stage is treated like a
        // missing one.
        std::memcpy(&stage, static_cast<unsigned char*>(*buffer) + 4, 4);
        if (stage == uint32_t(kind)) {
            return size;
        }
    }
    if (!g.compile_missing) {
        return 0;
    }
    if (!MakeFile(path, kind, options)) {
        return -1;
    }
    // Reads back the file just written, so that new code passes the same checks as existing code
    // and ends up in the caller's buffer.
    size = ZeStdShaderReadFile(path, buffer, capacity);
    return size != 0 ? int64_t(size) : -1;
}

} // namespace

const ZeStdShaderFeature* ZeStdShaderDefaultFeatureTable() {
    return kDefaultTable.pairs;
}

const ZeStdShaderFeature* ZeStdShaderGameFeatureTable() {
    return kGameTable.pairs;
}

// The terminator is not counted: 38 for the default table, 98 for the game table, 0 for null.
int32_t ZeStdShaderFeatureCount(const ZeStdShaderFeature* table) {
    int32_t n = 0;
    while (table && !IsEnd(table[n])) {
        ++n;
    }
    return n;
}

// The pointer is kept, so the table must stay alive, and it must end with the terminator pair,
// where the loop in ZeStdShaderPrepareModel stops.
int ZeStdShaderSetFeatureTable(const ZeStdShaderFeature* table) {
    if (!table) {
        return 0;
    }
    g.table = table;
    return 1;
}

const ZeStdShaderFeature* ZeStdShaderGetFeatureTable() {
    return g.table;
}

// The strings are not copied and must stay valid while this module uses them.
void ZeStdShaderSetPaths(const char* source_dir, const char* compiled_dir, const char* base_name,
                         const char* vertex_ext, const char* pixel_ext) {
    g.source_dir = source_dir;
    g.compiled_dir = compiled_dir;
    g.base_name = base_name;
    g.vertex_ext = vertex_ext;
    g.pixel_ext = pixel_ext;
}

const char* ZeStdShaderGetCompiledDir() {
    return g.compiled_dir;
}

const char* ZeStdShaderGetSourceDir() {
    return g.source_dir;
}

const char* ZeStdShaderGetBaseName() {
    return g.base_name;
}

// Selects where ZeStdShaderRebuild and ZeStdShaderCreatePending get shaders: compiled files when
// on, the source texts when off.
int ZeStdShaderSetUseCompiled(int on) {
    g.use_compiled = on;
    return 1;
}

int ZeStdShaderUseCompiled() {
    return g.use_compiled;
}

int ZeStdShaderSetCompileMissing(int on) {
    g.compile_missing = on;
    return 1;
}

int ZeStdShaderCompileMissing() {
    return g.compile_missing;
}

int ZeStdShaderEnable(int) {
    return 1;
}

// Packs the mode into the low 16 bits and the fallback into the high 16: mode 1 with fallback 2
// gives 0x00020001. The masks keep a negative mode from spilling into the fallback.
void ZeStdShaderSetDefaultLightingMode(int32_t mode, int32_t fallback) {
    g.lighting_mode = (uint32_t(mode) & 0xFFFFu) | (uint32_t(fallback) & 0xFFFFu) << 16;
}

uint32_t ZeStdShaderGetDefaultLightingMode() {
    return g.lighting_mode;
}

int ZeStdShaderSetSources(const char* vertex_text, uint32_t vertex_size, const char* pixel_text,
                          uint32_t pixel_size) {
    ZeStdShaderFreeSources();
    g.vertex_source = CopyText(vertex_text, vertex_size);
    // The size follows the outcome of the copy, so a null text is passed on with size 0.
    g.vertex_size = g.vertex_source ? vertex_size : 0;
    g.pixel_source = CopyText(pixel_text, pixel_size);
    g.pixel_size = g.pixel_source ? pixel_size : 0;
    kxSetStdShaderSources(1, g.vertex_source, g.vertex_size, g.pixel_source, g.pixel_size);
    return 0;
}

int ZeStdShaderFreeSources() {
    // The kx side has to let go of the texts before they are freed, or it would be left with
    // pointers to freed memory.
    kxSetStdShaderSources(0, nullptr, 0, nullptr, 0);
    FreeText(g.vertex_source);
    FreeText(g.pixel_source);
    g.vertex_size = 0;
    g.pixel_size = 0;
    return 0;
}

// An existing cache is replaced: its shaders are released and the kx side is detached from the
// buffer before the buffer is freed. If the new allocation fails, the result is -1 and no cache is
// left.
int ZeStdShaderInitCache(const kxStdShaderConfig* config, int32_t n) {
    if (g.cache) {
        kxReleaseStdShaders();
        kxInitStdShaderCache(config, nullptr, 0);
        OxHeapFree(g.cache);
        g.cache = nullptr;
    }
    g.cache = OxHeapAllocAligned(kxCalcStdShaderCacheSize(n), 16);
    if (!g.cache) {
        return -1;
    }
    kxInitStdShaderCache(config, g.cache, n);
    return 0;
}

int ZeStdShaderShutdown() {
    if (!g.cache) {
        return 0;
    }
    kxReleaseStdShaders();
    kxDiscardPendingStdShaders();
    // The current configuration is read back and passed in again, so detaching the buffer does not
    // change it.
    kxStdShaderConfig config;
    kxGetStdShaderConfig(&config);
    kxInitStdShaderCache(&config, nullptr, 0);
    OxHeapFree(g.cache);
    g.cache = nullptr;
    return 0;
}

int ZeStdShaderHasCache() {
    return g.cache != nullptr;
}

// Registers the shaders the object needs for the pairs of the feature table and rebuilds when that
// added new ones. The result is 1 in all cases, also when the rebuild fails.
int ZeStdShaderPrepareModel(const kxObject* object) {
    if (!object || !g.cache || !g.table) {
        return 1;
    }
    const int32_t before = kxGetRegisteredStdShaderCount();
    const bool keep_bit = (object->flags & KX_OBJECT_CPU_SKINNED) != 0;
    for (const ZeStdShaderFeature* pair = g.table; !IsEnd(*pair); ++pair) {
        // For objects without CPU skinning bit 2 is dropped, so the pairs with extra flags 0 and 2
        // turn into the same request.
        const uint32_t extra = keep_bit ? pair->extra_flags : pair->extra_flags & ~2u;
        kxPrepareObjectShaders(object, pair->flags, extra);
    }
    if (kxGetRegisteredStdShaderCount() != before) {
        ZeStdShaderRebuild();
    }
    return 1;
}

// Works through the pending shaders in one go. When compiling from the sources fails, the pending
// ones are discarded, so they are not tried again.
int ZeStdShaderRebuild() {
    if (g.use_compiled) {
        return ZeStdShaderLoadFiles(0, 1);
    }
    const int result = CompileFromSources();
    if (result < 0) {
        kxDiscardPendingStdShaders();
    }
    return result;
}

// With compiled files, at most one shader is loaded per call, unlike in ZeStdShaderRebuild.
int ZeStdShaderCreatePending() {
    if (PendingCount() <= 0) {
        return 0;
    }
    if (g.use_compiled) {
        return ZeStdShaderLoadFiles(0, 0);
    }
    return CompileFromSources();
}

// Returns -1 on an error, even if earlier shaders were created, and otherwise 0. With all set it
// goes on until nothing is pending or a file is missing.
int ZeStdShaderLoadFiles(int force, int all) {
    if (PendingCount() <= 0) {
        return 0;
    }
    plat::GfxDevice* device = kxGetDevice();
    uint32_t capacity = kReadBufferSize;
    void* buffer = OxHeapAlloc(capacity);
    if (!buffer || !device) {
        if (buffer) {
            OxHeapFree(buffer);
        }
        return -1;
    }
    if (g.compile_missing && g.compiled_dir) {
        mkdir(g.compiled_dir, 0777); // an existing directory is fine
    }
    int done = 0;
    int result = 0;
    while (PendingCount() > 0) {
        kxStdShaderOptions options;
        kxGetPendingStdShader(&options);
        kxStdShaderKey key;
        kxMakeStdShaderKey(&key, &options);
        kxStdShaderCreation record{1, nullptr, nullptr, nullptr, nullptr};

        int64_t size = ObtainCode(0, &key, &options, force, &buffer, &capacity);
        if (size <= 0) {
            result = size < 0 ? -1 : 0;
            break;
        }
        // The vertex objects are made before the pixel code is fetched, because that code
        // overwrites the same buffer.
        if (plat::GfxFailed(device->CreateVertexShader(buffer, &record.vertex_shader)) ||
            plat::GfxFailed(plat::GfxGetShaderConstantTable(buffer, &record.vertex_constants))) {
            if (record.vertex_shader) {
                record.vertex_shader->Release();
            }
            result = -1;
            break;
        }
        size = ObtainCode(1, &key, &options, force, &buffer, &capacity);
        const bool pixel_made =
            size > 0 && !plat::GfxFailed(device->CreatePixelShader(buffer, &record.pixel_shader)) &&
            !plat::GfxFailed(plat::GfxGetShaderConstantTable(buffer, &record.pixel_constants));
        // Releases the finished vertex half too, so a shader is handed over complete or not at
        // all. A size of 0 means a missing file, which is no error.
        if (!pixel_made) {
            if (record.pixel_shader) {
                record.pixel_shader->Release();
            }
            record.vertex_shader->Release();
            record.vertex_constants->Release();
            result = size == 0 ? 0 : -1;
            break;
        }
        kxRequestStdShader(&record, &options);
        ++done;
        if (!all) {
            break;
        }
    }
    OxHeapFree(buffer);
    if (result < 0) {
        return -1;
    }
    // No file was available for the first pending shader, so the source texts are used instead.
    if (done == 0) {
        CompileFromSources();
    }
    return 0;
}

// The key words appear from the last to the first: words 1, 2, 3, 4 give
// 00000004000000030000000200000001. A result of capacity or more means the name was cut short.
int ZeStdShaderFileName(char* out, size_t capacity, const kxStdShaderKey* key, int kind) {
    return std::snprintf(
        out, capacity,
        kind == 0 ? "%s/kxstdshader_%08x%08x%08x%08x.vs" : "%s/kxstdshader_%08x%08x%08x%08x.ps",
        g.compiled_dir ? g.compiled_dir : ".", key->words[3], key->words[2], key->words[1], key->words[0]);
}

int ZeStdShaderWriteFile(const char* path, const void* code) {
    const uint32_t size = plat::GfxShaderCodeSize(code);
    if (size == 0) {
        return 0;
    }
    // Written under a name of this process and renamed into place, so a reader (another process
    // sharing the folder) sees either no file or the whole of one.
    char temp[1024];
    const int n = std::snprintf(temp, sizeof temp, "%s.%ld.tmp", path, long(getpid()));
    // A name that was cut short is refused, since it could denote a different file.
    if (n <= 0 || size_t(n) >= sizeof temp) {
        return 0;
    }
    std::FILE* file = std::fopen(temp, "wb");
    if (!file) {
        return 0;
    }
    const bool written = std::fwrite(code, 1, size, file) == size;
    // Closing flushes buffered data and can fail on a full disk, so it counts as part of the
    // write.
    const bool closed = std::fclose(file) == 0;
    if (!written || !closed || std::rename(temp, path) != 0) {
        std::remove(temp);
        return 0;
    }
    return 1;
}

// Returns the size of the code, or 0 for a missing, damaged or unreadable file. The buffer must
// come from OxHeapAlloc, as it may be freed and replaced by a larger one; buffer and capacity
// change together.
uint32_t ZeStdShaderReadFile(const char* path, void** buffer, uint32_t* capacity) {
    std::FILE* file = std::fopen(path, "rb");
    if (!file) {
        return 0;
    }
    long length = -1;
    if (std::fseek(file, 0, SEEK_END) == 0) {
        length = std::ftell(file);
    }
    if (length < long(kCodeHeaderSize) || length > 0x7FFFFFFF || std::fseek(file, 0, SEEK_SET) != 0) {
        std::fclose(file);
        return 0;
    }
    const uint32_t size = uint32_t(length);
    if (size > *capacity || !*buffer) {
        // Allocated before the old buffer is freed, so on failure the caller keeps a usable one.
        void* grown = OxHeapAlloc(size);
        if (!grown) {
            std::fclose(file);
            return 0;
        }
        if (*buffer) {
            OxHeapFree(*buffer);
        }
        *buffer = grown;
        *capacity = size;
    }
    const bool read = std::fread(*buffer, 1, size, file) == size;
    std::fclose(file);
    if (!read) {
        return 0;
    }
    // Complete compiled code: its tag, a stage, and a text that ends inside the file.
    uint32_t header[3];
    std::memcpy(header, *buffer, sizeof header);
    // The text needs its length plus the 12 header bytes and one more: a length of 100 requires at
    // least 113 bytes. The sum is taken in 64 bits, so a huge length cannot wrap around.
    if (header[0] != kCodeTag || header[1] > 1 || uint64_t(header[2]) + kCodeHeaderSize + 1 > size) {
        return 0;
    }
    const uint32_t code_size = plat::GfxShaderCodeSize(*buffer);
    return code_size != 0 && code_size <= size ? code_size : 0;
}

// Returns the full length of the command even when it was cut short, so a result of capacity or
// more means it did not fit.
int ZeStdShaderVertexCommand(char* out, size_t capacity, const char* tool, const char* output,
                             const char* include_dir, const char* source) {
    int n = std::snprintf(out, capacity, "%s -oglsl -profile vs_3_0 -o %s ", tool, output);
    if (include_dir) {
        // Once n reaches the capacity, the position stays at the end and the size is 0, so nothing
        // more is written while the length keeps adding up.
        n += std::snprintf(out + (size_t(n) < capacity ? n : capacity),
                           size_t(n) < capacity ? capacity - n : 0, "-I%s ", include_dir);
    }
    n += std::snprintf(out + (size_t(n) < capacity ? n : capacity), size_t(n) < capacity ? capacity - n : 0,
                       "%s", source);
    return n;
}

// Differs from ZeStdShaderVertexCommand in the profile alone.
int ZeStdShaderPixelCommand(char* out, size_t capacity, const char* tool, const char* output,
                            const char* include_dir, const char* source) {
    int n = std::snprintf(out, capacity, "%s -oglsl -profile ps_3_0 -o %s ", tool, output);
    if (include_dir) {
        n += std::snprintf(out + (size_t(n) < capacity ? n : capacity),
                           size_t(n) < capacity ? capacity - n : 0, "-I%s ", include_dir);
    }
    n += std::snprintf(out + (size_t(n) < capacity ? n : capacity), size_t(n) < capacity ? capacity - n : 0,
                       "%s", source);
    return n;
}
