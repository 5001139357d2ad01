// Test helpers of the render services: a headless window with a recording device handed to the
// model library, and the rendering library up over a work area of its own.
#pragma once

#include "app/game_config.h"
#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "zerith/ze_system.h"

#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

namespace rendertest {

inline intptr_t QuietProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return plat::DefWindowProc(window, message, wparam, lparam);
}

// A headless window, a recording device on it (calls logged) and the model library on that
// device, for the object's lifetime.
class RecordingDevice {
public:
    explicit RecordingDevice(uint32_t width = 64, uint32_t height = 32) {
        using namespace plat;
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        ShutdownWindowSystem();
        SetWindowBackend(WindowBackend::kHeadless);
        WindowClass window_class{"RenderTest", QuietProc, nullptr};
        RegisterWindowClass(&window_class);
        window = CreateWindowEx(0, "RenderTest", "render", 0, 0, 0, int(width), int(height), nullptr, nullptr,
                                nullptr, nullptr);
        system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kRecording);
        params.windowed = 1;
        params.swap_effect = kGfxSwapEffectDiscard;
        params.enable_auto_depth_stencil = 1;
        params.auto_depth_stencil_format = kGfxFmtD24S8;
        created = system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params,
                                       &device);
        if (GfxFailed(created)) {
            device = nullptr;
            return;
        }
        GfxEnableCallLog(device, true);
        kxInitDevice(device, &params, 4, 4);
        GfxClearCallLog(device);
    }
    ~RecordingDevice() {
        if (device != nullptr) {
            kxShutdownDevice();
            device->Release();
        }
        system->Release();
        plat::ShutdownWindowSystem();
    }
    RecordingDevice(const RecordingDevice&) = delete;
    RecordingDevice& operator=(const RecordingDevice&) = delete;

    void ClearLog() { plat::GfxClearCallLog(device); }
    // The logged calls that begin with the prefix, in order.
    std::vector<std::string> Calls(const std::string& prefix) const {
        std::vector<std::string> calls;
        for (const plat::GfxLogEntry& entry : *plat::GfxCallLog(device)) {
            if (entry.call.compare(0, prefix.size(), prefix) == 0) {
                calls.push_back(entry.call);
            }
        }
        return calls;
    }

    plat::Window* window = nullptr;
    plat::GfxSystem* system = nullptr;
    plat::GfxDevice* device = nullptr;
    plat::GfxPresentParams params{};
    plat::GfxResult created = 0;
};

// The rendering library up with the game's configuration (small work regions) for the object's
// lifetime.
class Library {
public:
    Library() : Library(65536, 4096) {}
    // With per-frame entry and primitive work regions of the given sizes.
    Library(int32_t entryWork, int32_t primWork) : config(VelotrekSystemConfig(640, 480)) {
        config.entry_work_size = entryWork;
        config.prim_work_size = primWork;
        config.debug_char_capacity = 64;
        config.debug_format_size = 64;
        size = ZeGetWorkAreaSize(&config);
        work = OxHeapAllocAligned(size, 64);
        result = ZeInit(nullptr, nullptr, nullptr, &config, work);
    }
    ~Library() {
        ZeShutdown();
        OxHeapFree(work);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    ZeSystemConfig config;
    size_t size = 0;
    void* work = nullptr;
    int result = 0;
};

} // namespace rendertest
