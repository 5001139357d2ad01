/*
 * Keeps compiled standard shaders on disk and turns the library's pending shader requests into
 * device objects. The build loop takes one pending entry at a time, derives a file name from its
 * key, compiles into that file when needed, reads it back and hands the created objects to the
 * library's shader cache. The include callback searches a stored path list and gives out blocks
 * that its close operation frees. Device, window, directory prefix, compile function and include
 * list are file-level state without locking, so set them before the calls that use them.
 */
#include "kx/kx_g20/hxl_shader_cache.h"

#include "kx/kx_state.h"
#include "platform/gfx.h"

#include <sys/stat.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <new>

namespace {

plat::GfxDevice* g_pDevice = nullptr;
void* g_pWindow = nullptr;
// Put in front of a name as it stands, with no separator added, so a directory prefix has to end
// in its own slash.
char g_modelDir[HXL_PATH_MAX] = "";
HxlShaderCompileFunc g_compile = nullptr;

// The include path list: slots of HXL_PATH_MAX bytes.
struct IncludePaths {
    // `slots` counts the allocated blocks and `used` the leading ones that hold a non-empty path,
    // so `used` never exceeds `slots`. Freeing goes by `slots`, lookup by `used`.
    int32_t slots = 0;
    int32_t used = 0;
    char** paths = nullptr;
};
IncludePaths g_include;

// Text that is too long is cut to 259 characters without any report; null leaves an empty string.
void CopyPrefix(char* out, const char* text) {
    out[0] = '\0';
    if (text != nullptr) {
        std::snprintf(out, HXL_PATH_MAX, "%s", text);
    }
}

// Joins into `out` (HXL_PATH_MAX bytes); false when the result would not fit.
bool Join(char* out, const char* format, const char* a, const char* b) {
    const int n = b != nullptr ? std::snprintf(out, HXL_PATH_MAX, format, a, b)
                               : std::snprintf(out, HXL_PATH_MAX, format, a);
    // snprintf answers the length it wanted to write, so 260 or more means the text was cut. The
    // output is emptied so that a shortened path cannot name some other file.
    if (n < 0 || size_t(n) >= HXL_PATH_MAX) {
        out[0] = '\0';
        return false;
    }
    return true;
}

// Size of a regular file, or -1.
long OpenSize(const char* path, FILE** file) {
    *file = std::fopen(path, "rb");
    if (*file == nullptr) {
        return -1;
    }
    long size = -1;
    if (std::fseek(*file, 0, SEEK_END) == 0) {
        size = std::ftell(*file);
    }
    // The upper limit lets the callers narrow the size to 32 bits. Failure closes the file and
    // nulls the handle, so callers have nothing to close after -1.
    if (size < 0 || size > long(UINT32_MAX) || std::fseek(*file, 0, SEEK_SET) != 0) {
        std::fclose(*file);
        *file = nullptr;
        return -1;
    }
    // The file stays open, positioned at its first byte, and the caller has to close it.
    return size;
}

// An empty file and a missing one both give 0, which is why the callers can treat 0 as "not
// there".
uint32_t SizeOf(const char* path) {
    FILE* file;
    const long size = OpenSize(path, &file);
    if (size < 0) {
        return 0;
    }
    std::fclose(file);
    return uint32_t(size);
}

// The size is measured again on this opening, so a file that grew since the caller asked for its
// size is refused instead of overrunning the buffer. A short read also answers 0.
uint32_t ReadInto(const char* path, void* buffer, size_t capacity) {
    FILE* file;
    const long size = OpenSize(path, &file);
    if (size < 0) {
        return 0;
    }
    uint32_t read = 0;
    if (buffer != nullptr && size_t(size) <= capacity &&
        std::fread(buffer, 1, size_t(size), file) == size_t(size)) {
        read = uint32_t(size);
    }
    std::fclose(file);
    return read;
}

// Also works on a partly filled list: slots not yet allocated are null, and freeing null does
// nothing. The list is reset afterwards, so a second call is harmless.
void FreePaths(IncludePaths* list) {
    for (int32_t i = 0; i < list->slots; ++i) {
        HxlAlignedFree(list->paths[i]);
    }
    std::free(list->paths);
    *list = IncludePaths{};
}

bool IsBlank(char c) {
    return c == ' ' || c == '\t' || c == '\r' || c == '\n';
}

// Copies [begin, end) trimmed of blanks into `out` (HXL_PATH_MAX bytes, cut to fit).
void TrimCopy(char* out, const char* begin, const char* end) {
    while (begin < end && IsBlank(*begin)) {
        ++begin;
    }
    while (end > begin && IsBlank(end[-1])) {
        --end;
    }
    size_t length = size_t(end - begin);
    if (length > HXL_PATH_MAX - 1) {
        length = HXL_PATH_MAX - 1;
    }
    std::memcpy(out, begin, length);
    out[length] = '\0';
}

// The device given to HxlInitKxPlatform wins; the model library's own device is used only while
// none is set.
plat::GfxDevice* Device() {
    return g_pDevice != nullptr ? g_pDevice : kxGetDevice();
}

// Reads a cache file into the buffer, growing it when the file is larger. False when unreadable.
bool ReadCacheFile(const char* path, void** buffer, size_t* capacity, uint32_t* size) {
    FILE* file;
    const long length = OpenSize(path, &file);
    // A length of 0 comes with an open file that still needs closing, while -1 comes with a null
    // handle.
    if (length <= 0) {
        if (file != nullptr) {
            std::fclose(file);
        }
        return false;
    }
    // The old contents are not carried over because the read below replaces them. With the
    // starting capacity of 32768, a file of 33000 bytes gets a new block and the capacity becomes
    // 33000. The old block is freed only after the new one exists, so the caller's pointer stays
    // valid on failure.
    if (size_t(length) > *capacity) {
        void* larger = HxlAlignedAlloc(size_t(length));
        if (larger == nullptr) {
            std::fclose(file);
            return false;
        }
        HxlAlignedFree(*buffer);
        *buffer = larger;
        *capacity = size_t(length);
    }
    const bool ok = std::fread(*buffer, 1, size_t(length), file) == size_t(length);
    std::fclose(file);
    *size = uint32_t(length);
    return ok;
}

// Compiles when needed and reads one cache file: false when the shader cannot be had.
bool FetchShader(const char* path, const char* source, uint32_t length, int kind,
                 const kxStdShaderOptions* options, int rebuild, void** buffer, size_t* capacity) {
    // An empty path is how the path builders report a name that did not fit.
    if (path[0] == '\0') {
        return false;
    }
    uint32_t size = 0;
    // An empty cache file counts as missing and is compiled again. The compiled code is not used
    // directly: it goes to the file first and is read back, so both cases share the same path and
    // checks.
    if (rebuild != 0 || SizeOf(path) == 0) {
        if (HxlCompileStdShaderToFile(source, length, kind, options, path) != 0) {
            return false;
        }
    }
    // The code carries its own length; a file shorter than that is not usable code.
    return ReadCacheFile(path, buffer, capacity, &size) && plat::GfxShaderCodeSize(*buffer) != 0 &&
           plat::GfxShaderCodeSize(*buffer) <= size;
}

} // namespace

void HxlInitKxPlatform(plat::GfxDevice* device, void* window) {
    g_pDevice = device;
    g_pWindow = window;
}

plat::GfxDevice* HxlGetKxDevice() {
    return g_pDevice;
}

void* HxlGetKxWindow() {
    return g_pWindow;
}

void* HxlAlignedAlloc(size_t size) {
    // aligned_alloc wants a multiple of the alignment: 20 bytes become 32. A size within 15 of the
    // maximum wraps to a small value, which the comparison below catches. Zero still yields a
    // 16-byte block.
    const size_t rounded = (size + 15) / 16 * 16;
    if (rounded < size) {
        return nullptr;
    }
    return std::aligned_alloc(16, rounded == 0 ? 16 : rounded);
}

void HxlAlignedFree(void* block) {
    std::free(block);
}

void HxlSetModelDir(const char* text) {
    CopyPrefix(g_modelDir, text);
}

uint32_t HxlModelFileSize(const char* name) {
    char path[HXL_PATH_MAX];
    if (name == nullptr || !Join(path, "%s%s", g_modelDir, name)) {
        return 0;
    }
    return SizeOf(path);
}

uint32_t HxlReadModelFile(const char* name, void* buffer, size_t capacity) {
    char path[HXL_PATH_MAX];
    if (name == nullptr || !Join(path, "%s%s", g_modelDir, name)) {
        return 0;
    }
    return ReadInto(path, buffer, capacity);
}

uint32_t HxlFileSize(const char* path) {
    // The path is used as given, without the model prefix.
    return path != nullptr && std::strlen(path) < HXL_PATH_MAX ? SizeOf(path) : 0;
}

uint32_t HxlReadFile(const char* path, void* buffer, size_t capacity) {
    return path != nullptr && std::strlen(path) < HXL_PATH_MAX ? ReadInto(path, buffer, capacity) : 0;
}

int HxlSetShaderIncludePaths(const char* list) {
    if (list == nullptr || list[0] == '\0') {
        FreePaths(&g_include);
        return 0;
    }
    // One slot more than there are semicolons is enough for any list. For "a; ;b" that makes three
    // slots, of which two end up used.
    int32_t separators = 0;
    for (const char* p = list; *p != '\0'; ++p) {
        separators += *p == ';' ? 1 : 0;
    }
    IncludePaths fresh;
    fresh.slots = separators + 1;
    fresh.paths = static_cast<char**>(std::calloc(size_t(fresh.slots), sizeof(char*)));
    if (fresh.paths == nullptr) {
        return -1;
    }
    // All the memory is obtained before the old list is touched, which is what keeps that list
    // intact when an allocation fails.
    for (int32_t i = 0; i < fresh.slots; ++i) {
        fresh.paths[i] = static_cast<char*>(HxlAlignedAlloc(HXL_PATH_MAX));
        if (fresh.paths[i] == nullptr) {
            FreePaths(&fresh);
            return -1;
        }
    }
    // The old paths are gone from here on, so `list` must not point into a string obtained from
    // HxlGetShaderIncludePath.
    FreePaths(&g_include);
    const char* begin = list;
    for (;;) {
        const char* end = std::strchr(begin, ';');
        const char* stop = end != nullptr ? end : begin + std::strlen(begin);
        // Segments longer than 1,023 characters are cut there before trimming.
        const char* cut = stop - begin > 1023 ? begin + 1023 : stop;
        TrimCopy(fresh.paths[fresh.used], begin, cut);
        // A blank segment does not advance `used`, so the next segment overwrites the same slot
        // and the stored paths stay contiguous.
        if (fresh.paths[fresh.used][0] != '\0') {
            ++fresh.used;
        }
        if (end == nullptr) {
            break;
        }
        begin = end + 1;
    }
    if (fresh.used == 0) {
        FreePaths(&fresh);
        return 0;
    }
    // The struct copy hands the blocks over to the global list; `fresh` has no destructor and must
    // not be freed after this.
    g_include = fresh;
    return 1;
}

void HxlFreeShaderIncludePaths() {
    FreePaths(&g_include);
}

int32_t HxlGetShaderIncludePathCount() {
    return g_include.used;
}

const char* HxlGetShaderIncludePath(int32_t index) {
    return index >= 0 && index < g_include.used ? g_include.paths[index] : nullptr;
}

uint32_t HxlShaderInclude(int32_t operation, int32_t kind, HxlShaderIncludeArgs* args) {
    if (args == nullptr) {
        return HXL_E_FAIL;
    }
    if (operation == HXL_INCLUDE_OPEN && kind == HXL_INCLUDE_KIND_OPEN) {
        if (args->fileName == nullptr || args->outData == nullptr || args->outSize == nullptr) {
            return HXL_E_FAIL;
        }
        char path[HXL_PATH_MAX];
        uint32_t size = 0;
        // The loop stops as soon as a size is found, so `path` still holds the matching name when
        // the file is read below.
        for (int32_t i = 0; i < g_include.used && size == 0; ++i) {
            if (Join(path, "%s/%s", g_include.paths[i], args->fileName)) {
                size = SizeOf(path);
            }
        }
        if (size == 0 && Join(path, "%s", args->fileName, nullptr)) {
            size = SizeOf(path);
        }
        if (size == 0) {
            return HXL_E_FAIL;
        }
        void* data = HxlAlignedAlloc(size);
        if (data == nullptr) {
            return HXL_E_FAIL;
        }
        // The file is opened a second time here. If its size changed in between, the count differs
        // and the block is freed; the outputs are written only on full success.
        if (ReadInto(path, data, size) != size) {
            HxlAlignedFree(data);
            return HXL_E_FAIL;
        }
        *args->outData = data;
        *args->outSize = size;
        return 0;
    }
    if (operation == HXL_INCLUDE_CLOSE && kind == HXL_INCLUDE_KIND_CLOSE) {
        if (args->data == nullptr) {
            return HXL_E_FAIL;
        }
        HxlAlignedFree(args->data);
        return 0;
    }
    return HXL_E_FAIL;
}

int HxlStdShaderKeyPath(char* out, const char* directory, const kxStdShaderKey* key, int kind) {
    if (out == nullptr) {
        return 0;
    }
    out[0] = '\0';
    if (key == nullptr || (kind != 0 && kind != 1)) {
        return 0;
    }
    uint32_t words[4];
    static_assert(sizeof(kxStdShaderKey) == sizeof(words), "a standard-shader key is 128 bits");
    // Copies the key as raw words, so the file name depends on the byte order of the machine.
    // Words 1, 2, 3, 4 in memory give "kxstdshader_00000004000000030000000200000001".
    std::memcpy(words, key, sizeof words);
    const int n = std::snprintf(out, HXL_PATH_MAX, "%s/kxstdshader_%08x%08x%08x%08x.%s",
                                directory != nullptr ? directory : "", words[3], words[2], words[1], words[0],
                                kind == 0 ? "vs" : "ps");
    if (n < 0 || size_t(n) >= HXL_PATH_MAX) {
        out[0] = '\0';
        return 0;
    }
    return 1;
}

int HxlStdShaderPathVS(char* out, const char* directory, const kxStdShaderOptions* options) {
    if (out == nullptr || options == nullptr) {
        return 0;
    }
    // The key is derived from the options alone, so equal options lead to the same file, and the
    // two stages differ only in the extension.
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, options);
    return HxlStdShaderKeyPath(out, directory, &key, 0);
}

int HxlStdShaderPathPS(char* out, const char* directory, const kxStdShaderOptions* options) {
    if (out == nullptr || options == nullptr) {
        return 0;
    }
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, options);
    return HxlStdShaderKeyPath(out, directory, &key, 1);
}

void HxlSetShaderCompileFunc(HxlShaderCompileFunc func) {
    g_compile = func;
}

int HxlCompileStdShaderToFile(const char* source, uint32_t length, int kind, const kxStdShaderOptions* options,
                              const char* path) {
    plat::GfxBlob* code = nullptr;
    plat::GfxConstantTable* table = nullptr;
    const HxlShaderCompileFunc compile = g_compile != nullptr ? g_compile : kxCompileShader;
    const int compiled = compile(source, length, kind, options, &code, &table);
    // The constant table is not stored; the build loop gets one from the code it reads back.
    if (table != nullptr) {
        table->Release();
    }
    if (compiled < 0 || code == nullptr) {
        if (code != nullptr) {
            code->Release();
        }
        return -1;
    }
    // Opened only after a successful compile, so a compile error leaves an existing cache file as
    // it was. A null path ends in -2.
    FILE* file = path != nullptr ? std::fopen(path, "wb") : nullptr;
    if (file == nullptr) {
        code->Release();
        return -2;
    }
    const size_t size = code->GetBufferSize();
    const bool written = std::fwrite(code->GetBufferPointer(), 1, size, file) == size;
    // Buffered bytes may reach the disk only on closing, so a failed close counts as a failed
    // write.
    const bool closed = std::fclose(file) == 0;
    code->Release();
    return written && closed ? 0 : -2;
}

int HxlBuildStdShaders(const char* vertexSource, uint32_t vertexLength, const char* pixelSource,
                       uint32_t pixelLength, const char* directory, int rebuild) {
    if (directory == nullptr) {
        return -1;
    }
    // One buffer serves both stages of all entries. FetchShader may replace it with a larger one,
    // hence the pointers to buffer and capacity, and the final free takes whichever block is
    // current.
    size_t capacity = 32768;
    void* buffer = HxlAlignedAlloc(capacity);
    if (buffer == nullptr) {
        return -1;
    }
    // An existing directory is fine. Only the last path component is created, so its parent has to
    // exist.
    if (::mkdir(directory, 0777) != 0 && errno != EEXIST) {
        HxlAlignedFree(buffer);
        return -1;
    }
    plat::GfxDevice* device = Device();
    int result = 0;
    kxStdShaderOptions options;
    while (kxGetPendingStdShader(&options) > 0) {
        char path[HXL_PATH_MAX];
        // Zeroed so that the cleanup below can tell which objects were made before a failure.
        kxStdShaderCreation record{};
        record.created = 1;
        HxlStdShaderPathVS(path, directory, &options);
        // A missing device is an error only once an entry is pending; with nothing pending the
        // result is 0.
        if (device == nullptr ||
            !FetchShader(path, vertexSource, vertexLength, 0, &options, rebuild, &buffer, &capacity) ||
            device->CreateVertexShader(buffer, &record.vertex_shader) != plat::kGfxOk ||
            plat::GfxGetShaderConstantTable(buffer, &record.vertex_constants) != plat::kGfxOk) {
            result = -1;
        }
        if (result == 0) {
            HxlStdShaderPathPS(path, directory, &options);
            if (!FetchShader(path, pixelSource, pixelLength, 1, &options, rebuild, &buffer, &capacity) ||
                device->CreatePixelShader(buffer, &record.pixel_shader) != plat::kGfxOk ||
                plat::GfxGetShaderConstantTable(buffer, &record.pixel_constants) != plat::kGfxOk) {
                result = -1;
            }
        }
        // This entry's objects have not been handed over yet, so they are released here.
        if (result != 0) {
            plat::GfxUnknown* objects[4] = {record.vertex_shader, record.pixel_shader, record.vertex_constants,
                                            record.pixel_constants};
            for (plat::GfxUnknown* object : objects) {
                if (object != nullptr) {
                    object->Release();
                }
            }
            break;
        }
        // Passes the finished objects to the library's cache. The entry has to leave the pending
        // list here, or the loop would fetch the same one again.
        if (kxRequestStdShader(&record, &options) < 0) {
            // The cache released the objects; the entry cannot leave the pending list.
            result = -1;
            break;
        }
    }
    HxlAlignedFree(buffer);
    return result;
}

int HxlWriteShaderErrorLog(int kind, const char* message) {
    FILE* file = std::fopen("error.log", "w");
    if (file == nullptr) {
        return 0;
    }
    if (kind == 0) {
        std::fputs("Compile error in vertex shader.\n", file);
    } else if (kind == 1) {
        std::fputs("Compile error in pixel shader.\n", file);
    }
    // The message is written as it is, with no line break added.
    if (message != nullptr) {
        std::fputs(message, file);
    }
    return std::fclose(file) == 0 ? 1 : 0;
}
