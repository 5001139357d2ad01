// The rendering library's system: its configuration, the one work area it carves into regions,
// the sub-systems that live there, the frame steps, shutdown and the error reporter.
//
// Lifecycle: down -> ZeInit -> up -> repeated ZeBeginFrame ... drawing ... ZeEndFrame ->
// ZeShutdown -> down. Memory from ZeWorkAlloc and from the primitive work area lives until the
// next frame end. The work area belongs to the caller, which frees it after ZeShutdown.
//
// Every failure is reported through ZeReportError and answered as 0 or null; nothing here stops
// the program. Main thread only; all state is plain library-wide globals, nothing is locked.
#pragma once

#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>

class OxHeap;
struct OxHeapStatistics;
class ZeFBOFrameBuffer;

// The configuration record: 24 little-endian 32-bit words, copied whole by ZeInit. Sizes are in
// bytes.
struct ZeSystemConfig {
    float frame_rate;              // 0: published in ZeSystemInfo
    int32_t info_value;            // 4: published
    uint32_t display_width;        // 8: published as a float; default viewport width
    uint32_t display_height;       // 12: published as a float
    uint32_t second_width;         // 16: copied, not read
    uint32_t second_height;        // 20: copied, not read
    uint32_t published_24;         // 24: published as a float
    uint32_t published_28;         // 28: published as a float
    int32_t published_32;          // 32: published
    int32_t published_36;          // 36: published
    int32_t published_40;          // 40: published; getter and setter only
    int32_t window_mode;           // 44: published; flipped by the window-mode toggle
    int32_t reserved_48;           // 48: copied, not read
    int32_t shader_constant_count; // 52: 4-float constants per environment (at most 256 published)
    int32_t region_a_size;         // 56: reserved region, laid out and never used
    int32_t object_heap_size;      // 60: object-manager heap; 0 = no heap of its own
    int32_t texture_heap_size;     // 64: texture-system heap (always created)
    int32_t texture_value;         // 68: handed to the texture system's creation
    int32_t entry_work_size;       // 72: per-frame entry work area
    int32_t region_f_size;         // 76: reserved region, laid out and never used
    int32_t graphics_heap_size;    // 80: graphics heap; 0 = no graphics heap
    int32_t debug_char_capacity;   // 84: debug-text characters (21 bytes each)
    int32_t debug_format_size;     // 88: debug-text format buffer
    int32_t prim_work_size;        // 92: primitive work area
};
static_assert(sizeof(ZeSystemConfig) == 96, "the configuration record is 96 bytes");

// The values the library publishes (13 words in this order).
struct ZeSystemInfo {
    float frame_rate;
    int32_t info_value;
    float user_value; // starts at 0
    float display_width;
    float display_height;
    float published_24;
    float published_28;
    int32_t published_32;
    int32_t published_36;
    int32_t published_40;
    int32_t window_mode;
    int32_t fog_on; // written by the environment's attribute application
    int32_t shader_constant_count;
};
static_assert(sizeof(ZeSystemInfo) == 52, "13 words");

// Report levels.
enum : int {
    ZE_LEVEL_NONE = 0,
    ZE_LEVEL_NOTE = 1,
    ZE_LEVEL_WARNING = 2,
    ZE_LEVEL_ERROR = 3,
    ZE_LEVEL_FATAL = 4,
};

// Codes of the message table that the library's own code raises by name.
enum : int {
    ZE_ERR_GRAPHICS_HEAP = 1,
    ZE_ERR_OBJECT_MANAGER = 2,
    ZE_ERR_TEXTURE_SYSTEM = 3,
    ZE_ERR_ENV_SYSTEM = 5,
    ZE_ERR_LIGHT_SYSTEM = 6,
    ZE_ERR_DEBUG_PRINT = 7,
    ZE_ERR_WORK_OVERRUN = 9,
    ZE_ERR_WORK_ALLOC = 11,
    ZE_ERR_OBJECT_MANAGER_INIT = 16,
    ZE_ERR_OBJECT_MANAGER_REMAINS = 17,
    ZE_ERR_OBJECT_MANAGER_EXISTS = 18,
    ZE_ERR_NO_OBJECT_MANAGER = 19,
    ZE_ERR_CONTAINERS_REMAIN = 20,
    ZE_ERR_CONTAINER_ALLOC = 21,
    ZE_ERR_NO_TEXTURE_SYSTEM = 24,
    ZE_ERR_MORPH_DATA = 55,
    ZE_ERR_MORPH_MOTION_DATA = 56,
    ZE_ERR_BAD_MODEL_CHUNK = 62,
    ZE_ERR_BAD_MODEL_TYPE = 63,
    ZE_ERR_BAD_MOTION_CHUNK = 64,
    ZE_ERR_DEBUG_STACK_REMAINS = 86,
    ZE_ERR_FRAME_SETUP = 94,
    ZE_ERR_UNEXPECTED = 108,
    ZE_ERR_NOT_IMPLEMENTED = 119,
};

// Size of the work area for a configuration: the nine regions, each rounded up to 64 bytes,
// plus ten 64-byte headers.
size_t ZeGetWorkAreaSize(const ZeSystemConfig* config);
// Full start-up over `work` (ZeGetWorkAreaSize bytes, 64-byte aligned, the caller's). 1 when the
// graphics heap, the texture system and the object manager all came up, else 0 (the parts that
// came up keep running; ZeShutdown takes them down).
int ZeInit(void* reserved_a, void* window, void* reserved_b, const ZeSystemConfig* config, void* work);
int ZeBeginFrame();
int ZeEndFrame();
// Takes every sub-system that is up down; afterwards the reporter prints bare codes.
int ZeShutdown();

// Per-frame allocation from the entry work area, in 64-byte steps; null (error 11) when the
// request does not fit. A request of 0 answers the current position.
void* ZeWorkAlloc(size_t bytes);
size_t ZeWorkGetRemaining();
size_t ZeWorkGetCapacity();
// 1 (with warning 9) when the used offset has reached the capacity.
int ZeWorkCheckOverrun();

// The primitive work area: Begin answers the write position and opens it (null when `bytes`,
// unless 0, do not fit); End closes it and advances by (end - position) rounded up to 64.
void* ZePrimWorkBegin(size_t bytes);
void ZePrimWorkEnd(void* end);
size_t ZePrimWorkGetRemaining();
size_t ZePrimWorkGetCapacity();

// Long-lived buffers: the graphics heap when there is one, else the global allocation.
void* ZeGraphicsAlloc(size_t bytes);
void ZeGraphicsFree(void* pointer);
OxHeap* ZeGetGraphicsHeap();
// Fills the statistics; 0 without a graphics heap.
int ZeGetGraphicsHeapInfo(OxHeapStatistics* statistics);

// Prints "Zerith <level> : <message>" (or the bare code when the table has no text for it)
// through the base library's error print. Never stops the program.
void ZeReportError(int level, int code);
// The message text of a code, or null.
const char* ZeErrorMessage(int code);
// Links the message table (start-up) / empties it (shutdown).
void ZeErrorTableInit();
void ZeErrorTableClear();
int ZeGetReportLevel();
void ZeSetReportLevel(int level);

// The clear colour: the first setter forces alpha to 1.0, the second copies all four.
void ZeSetClearColor(const ZeColor* colour);
void ZeSetClearColorRGBA(const ZeColor* colour);
const ZeColor* ZeGetClearColor();

// The current frame buffer object; null draws to the back buffer.
void ZeSetFrameBuffer(ZeFBOFrameBuffer* frame_buffer);
ZeFBOFrameBuffer* ZeGetFrameBuffer();

ZeSystemInfo* ZeGetSystemInfo();
const ZeSystemConfig* ZeGetSystemConfig();
float ZeGetDisplayWidth();
float ZeGetDisplayHeight();
// The current environment's screen size, or the display size when no environment is current.
float ZeGetScreenWidth();
float ZeGetScreenHeight();
float ZeGetFrameRate();
float ZeGetUserValue();
void ZeSetDisplayWidth(float value);
void ZeSetDisplayHeight(float value);
void ZeSetFrameRate(float value);
void ZeSetUserValue(float value);
int32_t ZeGetSystemValue40();
void ZeSetSystemValue40(int32_t value);
void ZeSetFogOnFlag(int32_t on);
int32_t ZeGetShaderConstantCount();
void* ZeGetAppHandle();
void* ZeGetWindowHandle();

int32_t ZeGetWindowMode();
void ZeToggleWindowMode();
void ZeSetWindowMode(int32_t mode);

// Waits until N frame periods (at 60 Hz) have passed since the last wait; N = 0 returns at once.
// An overrun of a whole span re-bases on the current counter instead of catching up.
void ZeWaitFrames();
void ZeSetWaitFrames(int32_t frames);
int32_t ZeGetWaitFrames();

// Sub-system up flags, as ZeInit left them.
bool ZeIsTextureSystemUp();
bool ZeIsObjectManagerUp();
