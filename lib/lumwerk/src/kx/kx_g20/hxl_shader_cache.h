// The platform layer's disk cache of the model library's standard shaders, its include callback
// and its small file functions.
//
// Cache files are named "<directory>/kxstdshader_%08x%08x%08x%08x.vs" / ".ps" from the four words
// of the entry's key, the word at byte offset 12 first; each holds the compiled code as the
// compiler returned it. Paths built here hold at most HXL_PATH_MAX - 1 characters; a longer one
// counts as a missing file.
//
// Not thread safe: main thread (the include callback runs on the thread that compiles).
#pragma once

#include "kx/kx_shader.h"

#include <cstddef>
#include <cstdint>

namespace plat {
class GfxBlob;
class GfxConstantTable;
class GfxDevice;
}

constexpr size_t HXL_PATH_MAX = 260;
// The include callback's failure answer.
constexpr uint32_t HXL_E_FAIL = 0x80004005u;

// Takes the device and its window for the layer (the pad emulation's window).
void HxlInitKxPlatform(plat::GfxDevice* device, void* window);
plat::GfxDevice* HxlGetKxDevice();
void* HxlGetKxWindow();

// 16-byte aligned blocks; HxlAlignedFree takes null.
void* HxlAlignedAlloc(size_t size);
void HxlAlignedFree(void* block);

// ---- files with a directory prefix ----------------------------------------------------------------

// Copies the prefix (at most HXL_PATH_MAX - 1 characters are kept; null clears it).
void HxlSetModelDir(const char* text);
// Size of prefix + name, 0 when missing, unreadable or too long a path.
uint32_t HxlModelFileSize(const char* name);
// Reads prefix + name whole into `buffer` when it holds at most `capacity` bytes; answers the bytes
// read, 0 when missing or larger than the buffer (nothing is written then).
uint32_t HxlReadModelFile(const char* name, void* buffer, size_t capacity);
uint32_t HxlFileSize(const char* path);
uint32_t HxlReadFile(const char* path, void* buffer, size_t capacity);

// ---- include paths and the include callback --------------------------------------------------------

// Stores the non-blank entries of a semicolon-separated list (each trimmed of blanks, at most
// HXL_PATH_MAX - 1 characters): 1 when at least one was stored, 0 for none (null, empty or blanks
// only; the list is then empty), -1 out of memory (the old list stays).
int HxlSetShaderIncludePaths(const char* list);
void HxlFreeShaderIncludePaths();
int32_t HxlGetShaderIncludePathCount();
// Null when out of range.
const char* HxlGetShaderIncludePath(int32_t index);

// Argument record of HxlShaderInclude, in the compiler's order.
struct HxlShaderIncludeArgs {
    void* data;             // close: the data to free
    const char* fileName;   // open: the name asked for
    uint32_t unused;
    void** outData;         // open: receives the data (16-byte aligned, HxlAlignedFree)
    uint32_t* outSize;      // open: receives its size
};
enum : int32_t {
    HXL_INCLUDE_OPEN = 0,  // with kind HXL_INCLUDE_KIND_OPEN
    HXL_INCLUDE_CLOSE = 1, // with kind HXL_INCLUDE_KIND_CLOSE
    HXL_INCLUDE_KIND_OPEN = 5,
    HXL_INCLUDE_KIND_CLOSE = 1,
};
// Open: tries "<path>/<name>" for each stored path in order, then the bare name; the first file
// with a non-zero size is read whole. Close: frees the data. 0, or HXL_E_FAIL for a file not found,
// a null close or any other operation or kind.
uint32_t HxlShaderInclude(int32_t operation, int32_t kind, HxlShaderIncludeArgs* args);

// ---- the cache --------------------------------------------------------------------------------------

// The cache file name of a key: "<directory>/kxstdshader_<words 3, 2, 1, 0>.vs" for kind 0, ".ps"
// for kind 1. 1, or 0 when the path would not fit (`out` gets "" then). `out` holds HXL_PATH_MAX
// bytes.
int HxlStdShaderKeyPath(char* out, const char* directory, const kxStdShaderKey* key, int kind);
// The cache file names of an entry: 1, or 0 when the path would not fit (`out` gets "" then).
// `out` holds HXL_PATH_MAX bytes.
int HxlStdShaderPathVS(char* out, const char* directory, const kxStdShaderOptions* options);
int HxlStdShaderPathPS(char* out, const char* directory, const kxStdShaderOptions* options);

// Compiles one shader (kind 0 vertex, 1 pixel) and writes its code to `path`: 0 written, -1 compile
// failed (its text goes to the model library's error callback), -2 file not created.
int HxlCompileStdShaderToFile(const char* source, uint32_t length, int kind, const kxStdShaderOptions* options,
                              const char* path);

// The compile step of HxlCompileStdShaderToFile (kxCompileShader unless replaced; null restores it).
using HxlShaderCompileFunc = int (*)(const char* source, uint32_t length, int kind,
                                     const kxStdShaderOptions* options, plat::GfxBlob** code,
                                     plat::GfxConstantTable** table);
void HxlSetShaderCompileFunc(HxlShaderCompileFunc func);

// Creates every pending standard shader from the cache in `directory` (made when missing),
// compiling into it an entry whose files are missing or, with `rebuild` set, every entry. 0, or -1
// at the first shader that cannot be compiled, read or created (the entries before it stay
// created).
int HxlBuildStdShaders(const char* vertexSource, uint32_t vertexLength, const char* pixelSource,
                       uint32_t pixelLength, const char* directory, int rebuild);

// Replaces "error.log" in the current directory: a first line naming the shader kind (0 vertex, 1
// pixel; none for another kind), then the message. 1 written, 0 when the file cannot be created.
int HxlWriteShaderErrorLog(int kind, const char* message);
