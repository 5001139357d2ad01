// Pieces shared by the model library's fuzz targets.
#pragma once

#include "kx/kx_file.h"
#include "kx/kx_state.h"
#include "platform/gfx.h"
#include "platform/window.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace kxfuzz {

// Ends the run at once when a promise is broken.
inline void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

// Copies the input into word-aligned storage and relocates it there as a chunk file. False when
// the relocation or the container validation refuses it.
inline bool LoadChunkFile(const uint8_t* data, size_t size, std::vector<uint32_t>* storage,
                          kxChunkArea* area) {
    storage->assign(size / 4 + 1, 0);
    std::memcpy(storage->data(), data, size);
    return kxRelocateChunkFile(storage->data(), size, area) == 1 && kxValidateChunkFile(area) == 1;
}

inline intptr_t QuietProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return plat::DefWindowProc(window, message, wparam, lparam);
}

// A recording device on a headless window, handed to the model library as the application does.
// The device lives for the whole run; null when it could not be made.
inline plat::GfxDevice* MakeRecordingDevice() {
    using namespace plat;
    SetWindowBackend(WindowBackend::kHeadless);
    WindowClass window_class{"KxFuzz", QuietProc, nullptr};
    RegisterWindowClass(&window_class);
    Window* window = CreateWindowEx(0, "KxFuzz", "kx", 0, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
    static GfxSystem* system = nullptr;
    system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kRecording);
    if (window == nullptr || system == nullptr) {
        return nullptr;
    }
    static GfxPresentParams params{};
    params.windowed = 1;
    params.swap_effect = kGfxSwapEffectDiscard;
    GfxDevice* device = nullptr;
    if (GfxFailed(system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params,
                                       &device))) {
        return nullptr;
    }
    kxInitDevice(device, &params, 4, 4);
    return device;
}

// Empties the call log of the device the model library draws on, so that nothing of one input is
// left for the next: the targets that draw call it at the start of each input.
inline void ForgetLastInput() {
    plat::GfxClearCallLog(kxGetDevice());
}

} // namespace kxfuzz
