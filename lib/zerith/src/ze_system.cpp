// The library's global system: configuration, work-area layout, sub-system start-up, frame steps
// and shutdown.
#include "zerith/ze_system.h"
#include "zerith/ze_dof.h"

#include "kx/kx_prim.h"
#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"
#include "platform/os.h"
#include "zerith/ze_env.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_container.h"
#include "zerith/ze_impl.h"
#include "zerith/ze_light.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_texture.h"

#include <cstring>
#include <new>

namespace {

constexpr size_t kHeaderSize = 64;
constexpr int kRegionCount = 10; // A, B, C, D, (none), E, F, G, H, I

// Rounds a byte count up to a multiple of 64: 1 gives 64, 64 stays 64 and 65 gives 128. A count of
// zero or less gives 0, an empty region.
size_t Round64(int64_t bytes) {
    if (bytes <= 0) {
        return 0;
    }
    return (size_t(bytes) + 63) & ~size_t(63);
}

// A linear per-frame area.
struct LinearArea {
    unsigned char* start;
    size_t capacity;
    size_t used;
    int open;
};

struct SystemState {
    ZeSystemConfig config;
    ZeSystemInfo info;
    ZeColor clear_colour;
    ZeFBOFrameBuffer* frame_buffer;
    void* handle_a;
    void* window;
    void* handle_b;
    unsigned char* regions[kRegionCount];
    size_t region_sizes[kRegionCount];
    // The heap objects come from new, but the memory they manage lies in the caller's work area,
    // so that area has to stay in place until ZeShutdown has deleted them.
    OxHeap* graphics_heap;
    OxHeap* texture_heap;
    OxHeap* object_heap;
    LinearArea work;
    LinearArea prim;
    uint64_t counter_frequency;
    uint64_t last_wait;
    int32_t wait_frames;
    bool texture_up;
    bool object_manager_up;
    bool env_up;
    bool lights_up;
    bool debug_up;
};

SystemState g;

enum Region { kA = 0, kB, kC, kD, kNone, kE, kF, kG, kH, kI };

// The region sizes of a configuration, in layout order.
void RegionSizes(const ZeSystemConfig* c, size_t* sizes) {
    sizes[kA] = Round64(c->region_a_size);
    sizes[kB] = Round64(c->graphics_heap_size);
    sizes[kC] = Round64(c->object_heap_size);
    sizes[kD] = Round64(c->texture_heap_size);
    sizes[kNone] = 0;
    sizes[kE] = Round64(c->entry_work_size);
    sizes[kF] = Round64(c->region_f_size);
    // The count is widened to 64 bits before the multiplication, so a large capacity does not
    // overflow int. 100 characters need 2100 bytes, which round up to 2112.
    sizes[kG] = Round64(int64_t(c->debug_char_capacity) * 21);
    sizes[kH] = Round64(c->debug_format_size);
    sizes[kI] = Round64(c->prim_work_size);
}

void StampHeader(unsigned char* header) {
    static const char kTag[4] = {'Z', 'R', 'T', 'H'};
    for (size_t i = 0; i < kHeaderSize; i += 4) {
        std::memcpy(header + i, kTag, 4);
    }
}

void DestroyHeap(OxHeap*& heap) {
    delete heap;
    heap = nullptr;
}

uint64_t ReadCounter() {
    uint64_t count = 0;
    plat::QueryPerformanceCounter(&count);
    return count;
}

// Draws the current frame buffer's colour texture over the back buffer.
void CopyFrameBufferToBackBuffer(ZeFBOFrameBuffer* frame_buffer) {
    uint32_t width = 0;
    uint32_t height = 0;
    const kxTexList* list = ZeFrameBufferColorTexList(frame_buffer, &width, &height);
    if (!list) {
        return;
    }
    struct TexturedVertex2D {
        float x, y;
        uint32_t colour;
        float u, v;
    };
    const float w = float(width);
    const float h = float(height);
    const TexturedVertex2D strip[4] = {{0.0f, 0.0f, 0xFFFFFFFFu, 0.0f, 0.0f},
                                       {w, 0.0f, 0xFFFFFFFFu, 1.0f, 0.0f},
                                       {0.0f, h, 0xFFFFFFFFu, 0.0f, 1.0f},
                                       {w, h, 0xFFFFFFFFu, 1.0f, 1.0f}};
    kxSetPrimitiveTexture(list, 0);
    kxDisablePrimitiveFog();
    kxSetPrimitiveTextureMode(1, 0, 1, 1);
    kxBeginPrimitive(KX_PRIM_2D_TEX, 0);
    kxSetRenderState(plat::kRsStencilEnable, 0);
    kxSetRenderState(plat::kRsZEnable, 0);
    kxSetRenderState(plat::kRsAlphaTestEnable, 0);
    kxDrawPrimitive(KX_PRIM_TRIANGLE_STRIP, strip, 4, -1.0f);
    kxEndPrimitive();
    kxSetPrimitiveTexture(nullptr, 0);
}

} // namespace

// Must be asked with the same configuration that ZeInit gets, because both take their sizes from
// RegionSizes. Each region costs its rounded size plus a 64-byte header, so a configuration with
// no sizes set still needs 640 bytes.
size_t ZeGetWorkAreaSize(const ZeSystemConfig* config) {
    size_t sizes[kRegionCount];
    RegionSizes(config, sizes);
    size_t total = kRegionCount * kHeaderSize;
    for (size_t size : sizes) {
        total += size;
    }
    return total;
}

int ZeInit(void* reserved_a, void* window, void* reserved_b, const ZeSystemConfig* config, void* work) {
    // 1. The message table, a clean state and the configuration.
    ZeErrorTableInit();
    // Clears the pointers without freeing what they held, so a running system must go through
    // ZeShutdown before ZeInit is called again. It also sets wait_frames to 0, which leaves
    // ZeWaitFrames idle until ZeSetWaitFrames.
    g = SystemState{};
    g.config = *config;

    // 2. Frame hooks, the render-state block and the draw state.
    ZeInitFrameHooks();
    ZeRenderStateReset();
    ZeDrawStateReset();

    // 3. Application values and the region layout.
    g.handle_a = reserved_a;
    g.window = window;
    g.handle_b = reserved_b;
    RegionSizes(&g.config, g.region_sizes);
    unsigned char* cursor = static_cast<unsigned char*>(work);
    // Each region follows its own header: region A starts at byte 64, and if A takes 128 bytes,
    // B's header lies at 192 and B at 256. Headers and sizes are multiples of 64, so the regions
    // are 64-byte aligned when work is.
    for (int i = 0; i < kRegionCount; ++i) {
        if (i != kA) {
            StampHeader(cursor);
        }
        cursor += kHeaderSize;
        g.regions[i] = cursor;
        cursor += g.region_sizes[i];
    }

    // 4. Published values.
    ZeSystemInfo& info = g.info;
    info.frame_rate = g.config.frame_rate;
    info.info_value = g.config.info_value;
    info.user_value = 0.0f;
    info.display_width = float(g.config.display_width);
    info.display_height = float(g.config.display_height);
    info.published_24 = float(g.config.published_24);
    info.published_28 = float(g.config.published_28);
    info.published_32 = g.config.published_32;
    info.published_36 = g.config.published_36;
    info.published_40 = g.config.published_40;
    info.window_mode = g.config.window_mode;
    info.fog_on = 0;
    info.shader_constant_count = g.config.shader_constant_count < 256 ? g.config.shader_constant_count : 256;

    // 5. Graphics heap and the linear areas.
    bool graphics_ok = true;
    // With no region B, g.graphics_heap stays null and ZeGraphicsAlloc uses the global allocation.
    // A heap that fails to start is dropped and start-up goes on, but ZeInit returns 0 in the end.
    if (g.region_sizes[kB] > 0) {
        g.graphics_heap = new (std::nothrow) OxHeap(g.regions[kB], g.region_sizes[kB], 64);
        if (!g.graphics_heap || !g.graphics_heap->IsReady()) {
            DestroyHeap(g.graphics_heap);
            ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_GRAPHICS_HEAP);
            graphics_ok = false;
        }
    }
    g.work = LinearArea{g.regions[kE], g.region_sizes[kE], 0, 0};
    g.prim = LinearArea{g.regions[kI], g.region_sizes[kI], 0, 0};

    // 6. Texture system. A region of 0 bytes makes a heap with no room; the system then allocates
    // from the global allocation.
    ZeTextureSystemReset();
    g.texture_heap = new (std::nothrow) OxHeap(g.regions[kD], g.region_sizes[kD], 64);
    OxHeap* texture_heap = g.texture_heap && g.texture_heap->IsReady() ? g.texture_heap : nullptr;
    if (ZeTextureSystemCreate(texture_heap)) {
        g.texture_up = true;
    } else {
        DestroyHeap(g.texture_heap);
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_TEXTURE_SYSTEM);
    }

    // 7. Object manager.
    if (g.region_sizes[kC] == 0) {
        g.object_manager_up = ZeObjectManagerCreate(nullptr) != 0;
    } else {
        g.object_heap = new (std::nothrow) OxHeap(g.regions[kC], g.region_sizes[kC], 64);
        g.object_manager_up =
            g.object_heap && g.object_heap->IsReady() && ZeObjectManagerCreate(g.object_heap) != 0;
    }
    if (!g.object_manager_up) {
        if (ZeGetObjectManager()) {
            ZeObjectManagerDestroy();
        }
        DestroyHeap(g.object_heap);
        ZeObjectManagerCheckEmpty();
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_OBJECT_MANAGER);
    }

    // 8. Environments; spangle servers made from here on get this library's sort manager.
    ZeSortInstallFactory();
    if (!ZeEnvReset()) {
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_ENV_SYSTEM);
        // Unlike the heap, texture and object manager failures above, this one ends start-up at
        // once. What is already up stays up, and the flags in g tell ZeShutdown what to take down.
        return 0;
    }
    g.env_up = true;

    // 9. Lights.
    if (!ZeLightsReset()) {
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_LIGHT_SYSTEM);
        return 0;
    }
    g.lights_up = true;

    // 10. Shader passes and the debug-text state.
    ZeShaderPassReset();
    if (!ZeDebugTextReset()) {
        ZeReportError(ZE_LEVEL_FATAL, ZE_ERR_DEBUG_PRINT);
        return 0;
    }

    // 11. Clear colour, no frame buffer.
    const ZeColor clear = {0.1f, 0.1f, 0.3f, 1.0f};
    ZeSetClearColor(&clear);
    g.frame_buffer = nullptr;

    // 12. Debug text over regions G and H.
    ZeDebugTextSetup(g.regions[kG], g.regions[kH], int32_t(g.region_sizes[kG]), int32_t(g.region_sizes[kH]),
                     g.config.debug_char_capacity);
    g.debug_up = true;

    // 13. The wait clock.
    plat::QueryPerformanceFrequency(&g.counter_frequency);
    g.last_wait = ReadCounter();

    return graphics_ok && g.texture_up && g.object_manager_up ? 1 : 0;
}

int ZeBeginFrame() {
    if (g.frame_buffer && ZeFrameBufferBind(g.frame_buffer)) {
        plat::GfxDevice* device = kxGetDevice();
        if (device) {
            // The copy in ZeEndFrame sets depth and stencil to 0, so a new frame can't count on
            // them. They are set back to 1 here, with all stencil bits writable, before the clear.
            kxSetRenderState(plat::kRsZEnable, 1);
            kxSetRenderState(plat::kRsZWriteEnable, 1);
            kxSetRenderState(plat::kRsStencilEnable, 1);
            kxSetRenderState(plat::kRsStencilWriteMask, 0xFFFFFFFFu);
            device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer | plat::kGfxClearStencil,
                          ZeColorToARGB(&g.clear_colour), 1.0f, 0);
        }
    }
    ZeDebugTextClearStack();
    return 1;
}

// The order matters. Debug text is flushed before the default target is restored, so that it is
// part of the picture that gets copied, and the target is restored before the copy so that the
// copy lands in the back buffer.
int ZeEndFrame() {
    ZeOffscreenFrameHook();
    if (ZeDebugTextStackInUse()) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_DEBUG_STACK_REMAINS);
    }
    ZeDebugTextFlush();
    if (g.frame_buffer) {
        ZeFrameBufferRestoreDefault(g.frame_buffer);
        CopyFrameBufferToBackBuffer(g.frame_buffer);
    }
    ZeShaderPassEndFrame();
    ZeEnvEndFrameAll();
    // Rewinding ends the life of this frame's work and primitive pointers, as the next frame hands
    // out the same bytes. A primitive span still open is abandoned, and a late ZePrimWorkEnd then
    // does nothing.
    g.work.used = 0;
    g.prim.used = 0;
    g.prim.open = 0;
    ZeObjectManagerEndFrame();
    return 1;
}

// Each flag is cleared as its part goes, so a second call skips the flagged parts, and a call
// after a partial ZeInit leaves out what never came up. The caller's work area is not freed.
int ZeShutdown() {
    if (g.debug_up) {
        ZeDebugTextShutdown();
        g.debug_up = false;
    }
    ZeShaderPassReset();
    if (g.lights_up) {
        ZeLightsShutdown();
        g.lights_up = false;
    }
    if (g.env_up) {
        ZeEnvReset();
        g.env_up = false;
    }
    // The filters' work textures go before the texture system that holds them.
    ZeDofReleaseTextures();
    ZeAuraReleaseTextures();
    if (g.object_manager_up) {
        // The manager must go before the heap it was created on, since it may still hold blocks
        // there; the texture system below follows the same order.
        ZeObjectManagerDestroy();
        DestroyHeap(g.object_heap);
        ZeObjectManagerCheckEmpty();
        g.object_manager_up = false;
    }
    if (g.texture_up) {
        ZeTextureSystemDestroy();
        DestroyHeap(g.texture_heap);
        g.texture_up = false;
    }
    DestroyHeap(g.graphics_heap);
    ZeFreeWorkMatrixStacks();
    ZeRenderStateInvalidate();
    ZeClearFrameHooks();
    ZeErrorTableClear();
    g.frame_buffer = nullptr;
    g.work = LinearArea{};
    g.prim = LinearArea{};
    return 1;
}

// Hands out the next block of the per-frame area: after a request for 100 bytes the next block
// starts 128 further on. The memory is not cleared, and blocks are not freed singly. A request for
// 0 bytes leaves the position alone, so it shares its address with the next block.
void* ZeWorkAlloc(size_t bytes) {
    const size_t rounded = Round64(int64_t(bytes));
    // The first test must stay: a huge size turns negative in Round64 and rounds to 0, and the sum
    // alone would let it pass.
    if (bytes > g.work.capacity || g.work.used + rounded > g.work.capacity) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_WORK_ALLOC);
        return nullptr;
    }
    void* pointer = g.work.start + g.work.used;
    g.work.used += rounded;
    return pointer;
}

size_t ZeWorkGetRemaining() {
    return g.work.capacity - g.work.used;
}

size_t ZeWorkGetCapacity() {
    return g.work.capacity;
}

// ZeWorkAlloc never moves used past capacity, so this reports an area that is exactly full. An
// area of 0 bytes counts as full too.
int ZeWorkCheckOverrun() {
    if (g.work.used >= g.work.capacity) {
        ZeReportError(ZE_LEVEL_WARNING, ZE_ERR_WORK_OVERRUN);
        return 1;
    }
    return 0;
}

// Opens a span without reserving it: the position moves in ZePrimWorkEnd, so a second call before
// that returns the same address. Passing 0 skips the room check, and the writer must then stay
// within ZePrimWorkGetRemaining. Lack of room gives null with no error report.
void* ZePrimWorkBegin(size_t bytes) {
    if (bytes != 0 && (bytes > g.prim.capacity || g.prim.used + bytes > g.prim.capacity)) {
        return nullptr;
    }
    g.prim.open = 1;
    return g.prim.start + g.prim.used;
}

// end is one past the last byte written. 100 bytes written advance the position by 128; an end at
// or before the start closes the span and uses nothing.
void ZePrimWorkEnd(void* end) {
    if (!g.prim.open) {
        return;
    }
    g.prim.open = 0;
    unsigned char* position = g.prim.start + g.prim.used;
    unsigned char* stop = static_cast<unsigned char*>(end);
    if (stop <= position) {
        return;
    }
    size_t advance = Round64(int64_t(stop - position));
    // A writer stays inside the capacity; a rounded step past it ends at the capacity.
    g.prim.used = advance > g.prim.capacity - g.prim.used ? g.prim.capacity : g.prim.used + advance;
}

size_t ZePrimWorkGetRemaining() {
    return g.prim.capacity - g.prim.used;
}

size_t ZePrimWorkGetCapacity() {
    return g.prim.capacity;
}

void* ZeGraphicsAlloc(size_t bytes) {
    return g.graphics_heap ? g.graphics_heap->Alloc(bytes) : OxHeapAlloc(bytes);
}

void ZeGraphicsFree(void* pointer) {
    if (!pointer) {
        return;
    }
    // The choice must match the one made in ZeGraphicsAlloc, so blocks have to be freed before
    // ZeShutdown clears the heap pointer; after that they would go to the global allocation
    // instead.
    if (g.graphics_heap) {
        g.graphics_heap->Free(pointer);
    } else {
        OxHeapFree(pointer);
    }
}

OxHeap* ZeGetGraphicsHeap() {
    return g.graphics_heap;
}

int ZeGetGraphicsHeapInfo(OxHeapStatistics* statistics) {
    if (!g.graphics_heap) {
        return 0;
    }
    g.graphics_heap->GetStatistics(statistics);
    return 1;
}

void ZeSetClearColor(const ZeColor* colour) {
    g.clear_colour = ZeColor{colour->r, colour->g, colour->b, 1.0f};
}

void ZeSetClearColorRGBA(const ZeColor* colour) {
    g.clear_colour = *colour;
}

const ZeColor* ZeGetClearColor() {
    return &g.clear_colour;
}

// Stores the pointer without taking ownership, so the frame buffer must outlive its use here.
// Change it between ZeEndFrame and ZeBeginFrame, since ZeEndFrame restores and copies whichever
// one is set at that moment.
void ZeSetFrameBuffer(ZeFBOFrameBuffer* frame_buffer) {
    g.frame_buffer = frame_buffer;
}

ZeFBOFrameBuffer* ZeGetFrameBuffer() {
    return g.frame_buffer;
}

ZeSystemInfo* ZeGetSystemInfo() {
    return &g.info;
}

const ZeSystemConfig* ZeGetSystemConfig() {
    return &g.config;
}

float ZeGetScreenWidth() {
    const ZeScreen* screen = ZeEnvCurrentScreen();
    return screen != nullptr ? screen->GetWidth() : ZeGetDisplayWidth();
}

float ZeGetScreenHeight() {
    const ZeScreen* screen = ZeEnvCurrentScreen();
    return screen != nullptr ? screen->GetHeight() : ZeGetDisplayHeight();
}

float ZeGetDisplayWidth() {
    return g.info.display_width;
}

float ZeGetDisplayHeight() {
    return g.info.display_height;
}

float ZeGetFrameRate() {
    return g.info.frame_rate;
}

float ZeGetUserValue() {
    return g.info.user_value;
}

void ZeSetDisplayWidth(float value) {
    g.info.display_width = value;
}

void ZeSetDisplayHeight(float value) {
    g.info.display_height = value;
}

void ZeSetFrameRate(float value) {
    g.info.frame_rate = value;
}

void ZeSetUserValue(float value) {
    g.info.user_value = value;
}

int32_t ZeGetSystemValue40() {
    return g.info.published_40;
}

void ZeSetSystemValue40(int32_t value) {
    g.info.published_40 = value;
}

void ZeSetFogOnFlag(int32_t on) {
    g.info.fog_on = on;
}

int32_t ZeGetShaderConstantCount() {
    return g.info.shader_constant_count;
}

void* ZeGetAppHandle() {
    return g.handle_a;
}

void* ZeGetWindowHandle() {
    return g.window;
}

int32_t ZeGetWindowMode() {
    return g.info.window_mode;
}

void ZeToggleWindowMode() {
    g.info.window_mode = g.info.window_mode ? 0 : 1;
}

void ZeSetWindowMode(int32_t mode) {
    g.info.window_mode = mode;
}

// Holds the caller until wait_frames sixtieths of a second have passed since the last wait,
// whatever g.info.frame_rate says. With a counter of 10,000,000 ticks per second a period is
// 166,666 ticks, and a wait of 2 frames spans 333,332.
void ZeWaitFrames() {
    if (g.wait_frames <= 0) {
        return;
    }
    const uint64_t period = uint64_t(float(g.counter_frequency) / 60.0f);
    const uint64_t span = uint64_t(g.wait_frames) * period;
    const uint64_t target = g.last_wait + span;
    uint64_t now = ReadCounter();
    while (now < target) {
        plat::Sleep(0);
        now = ReadCounter();
    }
    // Storing target rather than now keeps small delays from adding up. With last_wait at 0 and a
    // span of 333,332, returning at 340,000 stores 333,332. At 700,000, more than a whole span
    // past target, the clock restarts from 700,000, so missed waits are not made up in a rush.
    g.last_wait = now >= target + span ? now : target;
}

void ZeSetWaitFrames(int32_t frames) {
    g.wait_frames = frames;
}

int32_t ZeGetWaitFrames() {
    return g.wait_frames;
}

bool ZeIsTextureSystemUp() {
    return g.texture_up;
}

bool ZeIsObjectManagerUp() {
    return g.object_manager_up;
}
