/*
 * Brings the effect framework up and down in two halves that share one guard object, g_framework.
 * LwkGameFrameworkCreate builds the heap, kernel, servers and script system, and publishes the
 * guard only when Setup answers 1. LwkGameFrameworkStartDevice later adds the device layer, draw
 * manager and analyser to the same guard. The teardown stops the device half first and gives the
 * heap and its area back last, since framework objects live there.
 */
#include "render/game_framework.h"

#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_font_dds.h"
#include "common/lwk_font_server.h"
#include "common/lwk_heap.h"
#include "common/lwk_resource.h"
#include "common/lwk_startup.h"
#include "kernel/lwk_analyser.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_kernel.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_render_texture.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_server.h"
#include "kernel/lwk_srpa.h"
#include "kx/kx_g20/sgl_kx_object.h"

#include <cstdlib>
#include <new>

namespace {

// The guard: what the set-up made and the teardown frees.
struct GameFramework {
    // The malloc block under the heap; it must outlive the heap object that manages it.
    void* area = nullptr;
    uint32_t areaSize = 0;
    LwkHeapTrace* heap = nullptr;
    LwkResourceServer* resources = nullptr;
    LwkSpangleServer* spangles = nullptr;
    // The device half.
    bool device = false;
    LwkSpangleDrawManager* draw = nullptr;
    LwkPerformanceAnalyzer* analyser = nullptr;
};

GameFramework* g_framework = nullptr;

// Declared early because Setup calls it to undo a half-made framework.
int Teardown(GameFramework* f);

// 0 when the heap area cannot be had or the script system cannot be made: then nothing is made,
// or what was made is undone.
int Setup(GameFramework* f, uint32_t areaSize) {
    // A size of 0 takes the same path as a failed allocation, before anything is installed.
    f->area = areaSize != 0 ? std::malloc(areaSize) : nullptr;
    if (f->area == nullptr) {
        return 0;
    }
    f->areaSize = areaSize;
    f->heap = new (std::nothrow) LwkHeapTrace(f->area, areaSize, LWK_GAME_HEAP_ALIGNMENT);
    if (f->heap == nullptr) {
        std::free(f->area);
        f->area = nullptr;
        return 0;
    }
    // The object heap has to be in place before the kernel starts and the servers are made.
    LwkSetObjectHeap(f->heap);
    LwkKernelStart();
    f->resources = new LwkResourceServer();
    f->spangles = new LwkSpangleServer(LWK_GAME_SORT_CAPACITY);
    if (f->spangles != nullptr && LwkSetSpangleServer(f->spangles) == 0) {
        // Another server is already the global one; it stays, ours goes.
        delete f->spangles;
        f->spangles = nullptr;
    }
    // The shared script kernel of the effect programs, on the framework's heap.
    if (LwkCreateScriptSystem() == 0) {
        // g_framework is still null here, so the device stop inside Teardown returns at once. The
        // guard itself is deleted by LwkGameFrameworkCreate.
        Teardown(f);
        return 0;
    }
    return 1;
}

int Teardown(GameFramework* f) {
    // This works on g_framework and not on f, so it has an effect only when the teardown comes
    // from LwkGameFrameworkDestroy.
    LwkGameFrameworkStopDevice();
    // The pointer is null when Setup's server was refused; the global one then belongs to someone
    // else and must not be cleared.
    if (f->spangles != nullptr) {
        LwkClearSpangleServer();
        delete f->spangles;
        f->spangles = nullptr;
    }
    delete f->resources;
    f->resources = nullptr;
    // Both live on the framework's heap: gone before the kernel's stop empties its slots.
    LwkDestroyScriptSystem();
    LwkDestroySrpa();
    LwkKernelStop();
    // The kernel's stop empties the heap slots; the heap and its area go last.
    delete f->heap;
    f->heap = nullptr;
    std::free(f->area);
    f->area = nullptr;
    return 1;
}

} // namespace

int LwkGameFrameworkCreate(uint32_t areaSize) {
    if (g_framework != nullptr) {
        return 0;
    }
    auto* framework = new GameFramework;
    if (Setup(framework, areaSize) == 0) {
        delete framework;
        return 0;
    }
    g_framework = framework;
    return 1;
}

int LwkGameFrameworkDestroy() {
    if (g_framework == nullptr) {
        return 0;
    }
    // The global stays set during the teardown because the device stop reads it. Clearing it
    // earlier would leave the device layer, draw manager and analyser alive.
    int result = Teardown(g_framework);
    delete g_framework;
    g_framework = nullptr;
    return result;
}

bool LwkGameFrameworkExists() {
    return g_framework != nullptr;
}

LwkResourceServer* LwkGameResourceServer() {
    return g_framework != nullptr ? g_framework->resources : nullptr;
}

int LwkGameFrameworkRegisterFiles() {
    LwkEnv* env = g_framework != nullptr ? LwkGetOwnedEnv() : nullptr;
    LwkFileServer* files = env != nullptr ? env->GetFileServer() : nullptr;
    LwkFontServer* fonts = env != nullptr ? env->GetFontServer() : nullptr;
    if (files == nullptr || fonts == nullptr) {
        return 0;
    }
    // The &= operator does not short-circuit, so a failed registration does not keep the later
    // ones from running; a single 0 still makes the result 0.
    int ok = files->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch);
    ok &= files->AddProtocol(LwkFcpPontivoCreate, LwkFcpPontivoMatch);
    ok &= fonts->AddFont(LwkCreateFontDDS, 0, nullptr) != 0 ? 1 : 0;
    return ok;
}

int LwkGameFrameworkStartDevice(plat::GfxDevice* device, uint32_t width, uint32_t height) {
    if (g_framework == nullptr) {
        return 0;
    }
    GameFramework* f = g_framework;
    int made = LwkCreateDevice(device, width, height, 1);
    // Only a success sets the flag. A second start that fails leaves it as it was, so the stop
    // still destroys the layer made earlier.
    if (made != 0) {
        f->device = true;
    }
    // A repeated start keeps the existing draw manager, while the type registrations below run
    // again.
    if (f->draw == nullptr) {
        f->draw = new LwkSpangleDrawManager(LWK_GAME_DRAW_ENTRIES);
        LwkSetSpangleDrawManager(f->draw);
    }
    LwkRegisterSpangleType(SglKXObjectCreate, SglKXObjectTypeId);
    LwkRegisterSpangleType(SglRenderTexture::Create, SglRenderTexture::TypeId);
    LwkRegisterStandardEssences();
    LwkRegisterStandardMomentums();
    LwkRegisterStandardSpangles();
    if (f->analyser == nullptr) {
        f->analyser = new LwkPerformanceAnalyzer();
        LwkSetPerformanceAnalyzer(f->analyser);
    }
    return made;
}

void LwkGameFrameworkStopDevice() {
    if (g_framework == nullptr) {
        return;
    }
    GameFramework* f = g_framework;
    if (f->device) {
        LwkDestroyDevice();
        f->device = false;
    }
    if (f->draw != nullptr) {
        // The global is cleared only while it names this manager, so one installed by other code
        // stays in place.
        if (LwkGetSpangleDrawManager() == f->draw) {
            LwkSetSpangleDrawManager(nullptr);
        }
        delete f->draw;
        f->draw = nullptr;
    }
    if (f->analyser != nullptr) {
        f->analyser->Stop();
        if (LwkGetPerformanceAnalyzer() == f->analyser) {
            LwkSetPerformanceAnalyzer(nullptr);
        }
        delete f->analyser;
        f->analyser = nullptr;
    }
}

void DoNothing() {}
