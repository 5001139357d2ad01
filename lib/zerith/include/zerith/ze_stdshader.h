// The rendering library's side of the model library's standard-shader cache: the table of
// feature variants registered for every model, the rebuild that creates the device shaders of
// newly registered entries, the in-memory shader sources, and the optional on-disk store of
// compiled shaders (one vertex and one pixel shader file per key).
//
// Compiled-shader files are named "<dir>/kxstdshader_<key>.vs" and ".ps", the key as four 8-digit
// hexadecimal words from the most significant to the least; a file holds the compiled code exactly
// as the compiler produced it (ZeStdShaderWriteFile writes one, the loader reads it back).
//
// Process-wide settings; main thread only. Path strings are stored, not copied.
#pragma once

#include "kx/kx_shader.h"

#include <cstddef>
#include <cstdint>

// One pair of a feature table: flags and extra flags. A table ends with a pair whose bitwise AND
// is -1 (all bits set).
struct ZeStdShaderFeature {
    uint32_t flags;
    uint32_t extra_flags;
};

// The library's built-in table (38 pairs before the terminator) and the game's (98 pairs).
const ZeStdShaderFeature* ZeStdShaderDefaultFeatureTable();
const ZeStdShaderFeature* ZeStdShaderGameFeatureTable();
// Pairs before the terminator.
int32_t ZeStdShaderFeatureCount(const ZeStdShaderFeature* table);

// Installs a table (not copied): 1, or 0 for null.
int ZeStdShaderSetFeatureTable(const ZeStdShaderFeature* table);
const ZeStdShaderFeature* ZeStdShaderGetFeatureTable();

void ZeStdShaderSetPaths(const char* source_dir, const char* compiled_dir, const char* base_name,
                         const char* vertex_ext, const char* pixel_ext);
const char* ZeStdShaderGetCompiledDir();
const char* ZeStdShaderGetSourceDir();
const char* ZeStdShaderGetBaseName();
int ZeStdShaderSetUseCompiled(int on);
int ZeStdShaderUseCompiled();
int ZeStdShaderSetCompileMissing(int on);
int ZeStdShaderCompileMissing();
int ZeStdShaderEnable(int value);
// The default lighting-mode word: `mode` in the low half, `fallback` in the high half (0 until
// set). Kept for the standard shaders' set-up; nothing in this build reads it yet.
void ZeStdShaderSetDefaultLightingMode(int32_t mode, int32_t fallback);
uint32_t ZeStdShaderGetDefaultLightingMode();

// Copies both texts into the base library's default heap (earlier copies freed) and hands them
// to the model library. Answers 0.
int ZeStdShaderSetSources(const char* vertex_text, uint32_t vertex_size, const char* pixel_text,
                          uint32_t pixel_size);
int ZeStdShaderFreeSources();
// Allocates the model library's cache for n entries (an earlier buffer freed) and initialises it
// with the configuration. Answers 0, or -1 when the buffer cannot be had.
int ZeStdShaderInitCache(const kxStdShaderConfig* config, int32_t n);
// Releases all device shaders, drops the pending entries, frees the cache buffer. Answers 0.
int ZeStdShaderShutdown();
// 1 while a cache buffer is in place.
int ZeStdShaderHasCache();

// Registers the table's variants for a model's object; rebuilds when new entries appeared.
// Answers 1.
int ZeStdShaderPrepareModel(const kxObject* object);
// Creates the device shaders of every pending entry: from compiled files with use-compiled set,
// else from the in-memory sources (a failure drops the pending entries). 0, or negative.
int ZeStdShaderRebuild();
// As ZeStdShaderRebuild, but with compiled files only the oldest pending entry is done. 0 when
// nothing is pending.
int ZeStdShaderCreatePending();
// The compiled-file loader: 0, or -1 when making a compiled file failed.
int ZeStdShaderLoadFiles(int force, int all);

// The file name of a key's compiled shader of `kind` (0 vertex ".vs", 1 pixel ".ps") under the
// compiled-shader directory. Answers the length written (the text is cut at `capacity`).
int ZeStdShaderFileName(char* out, size_t capacity, const kxStdShaderKey* key, int kind);
// Writes compiled code (its own size, GfxShaderCodeSize) to `path`, replacing it at once (never a
// partly written file): 1, or 0.
int ZeStdShaderWriteFile(const char* path, const void* code);
// Reads a compiled file into `buffer` (grown as needed, *capacity updated; the caller frees it
// with OxHeapFree): the code's byte size, or 0 when the file is missing, unreadable or does not
// hold complete compiled code.
uint32_t ZeStdShaderReadFile(const char* path, void** buffer, uint32_t* capacity);

// Compiler command lines for the shader tools: "<tool> -oglsl -profile vs_3_0 -o <output> "
// (ps_3_0 for the pixel form), "-I<dir> " when an include directory is given, then the source.
// Answers the length written.
int ZeStdShaderVertexCommand(char* out, size_t capacity, const char* tool, const char* output,
                             const char* include_dir, const char* source);
int ZeStdShaderPixelCommand(char* out, size_t capacity, const char* tool, const char* output,
                            const char* include_dir, const char* source);
