// Feeds arbitrary bytes to the texture lists of a running library on a recording device: texture
// file images (deferred or immediate creation, with or without copies, chosen by the size's low
// bits) and "ZTTB" tables over a fixed three-image source list. Checks: a ready list has a unit in
// every entry, every unit is created once the FIFO is drained, a table list shares only units of
// its source, and every list and unit is gone afterwards.
#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"
#include "platform/gfx_image.h"
#include "platform/window.h"
#include "zerith/ze_renderstate.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"
#include "zerith/ze_texture_file.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

intptr_t QuietProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return plat::DefWindowProc(window, message, wparam, lparam);
}

std::vector<uint8_t> Solid(uint32_t width, uint32_t height) {
    plat::GfxImagePixelFormat pixel{};
    plat::GfxImagePixelFormatOf(plat::kGfxImageFmtA8R8G8B8, &pixel);
    std::vector<uint32_t> texels(size_t(width) * height, 0xFF808080u);
    std::vector<uint8_t> out;
    plat::GfxDdsWrite(width, height, 1, pixel, texels.data(), texels.size() * 4, &out, nullptr);
    return out;
}

struct Library {
    Library() {
        plat::SetWindowBackend(plat::WindowBackend::kHeadless);
        plat::WindowClass window_class{"ZeFuzz", QuietProc, nullptr};
        plat::RegisterWindowClass(&window_class);
        window = plat::CreateWindowEx(0, "ZeFuzz", "ze", 0, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
        system = plat::GfxCreateWithBackend(plat::kGfxSdkVersion, plat::GfxBackend::kRecording);
        plat::GfxPresentParams params{};
        params.windowed = 1;
        params.swap_effect = plat::kGfxSwapEffectDiscard;
        system->CreateDevice(0, plat::kGfxDevTypeHal, window, plat::kGfxCreateHardwareVertexProcessing,
                             &params, &device);
        Require(device != nullptr);
        plat::GfxEnableCallLog(device, false);
        kxInitDevice(device, &params, 4, 4);
        config.frame_rate = 60.0f;
        config.texture_heap_size = 1 << 20;
        config.entry_work_size = 4096;
        work = OxHeapAllocAligned(ZeGetWorkAreaSize(&config), 64);
        Require(ZeInit(nullptr, window, nullptr, &config, work) == 1);
        images = {Solid(4, 4), Solid(2, 8), Solid(1, 1)};
        ZeTextureImageRef refs[3];
        for (int i = 0; i < 3; ++i) {
            refs[i] = ZeTextureImageRef{images[i].data(), images[i].size()};
        }
        ddm = ZeWriteDdmContainer(refs, nullptr, 3);
    }
    plat::Window* window = nullptr;
    plat::GfxSystem* system = nullptr;
    plat::GfxDevice* device = nullptr;
    ZeSystemConfig config{};
    void* work = nullptr;
    std::vector<std::vector<uint8_t>> images;
    std::vector<unsigned char> ddm;
};

void CheckReady(ZeTexture* list) {
    if (!list->IsReady()) {
        return;
    }
    Require(list->GetCount() >= 1 && list->GetCount() <= 0xFFFF);
    for (int32_t i = 0; i < list->GetCount(); ++i) {
        Require(list->GetUnit(i) != nullptr);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* input, size_t size) {
    static Library library;
    // The bytes in a buffer of exactly their size: units may write their image headers.
    std::unique_ptr<unsigned char[]> data(new unsigned char[size ? size : 1]);
    if (size) {
        std::memcpy(data.get(), input, size);
    }
    const int32_t units_before = ZeTextureSystemCount();
    if (size >= 4 && std::memcmp(input, "ZTTB", 4) == 0) {
        std::vector<unsigned char> source_bytes = library.ddm;
        ZeTexture source(source_bytes.data(), source_bytes.size());
        Require(source.IsReady() && source.GetCount() == 3);
        const int skip = 1;
        ZeTexture list(data.get(), size, &source, (size & 1) ? &skip : nullptr, 0);
        CheckReady(&list);
        for (int32_t i = 0; list.IsReady() && i < list.GetCount(); ++i) {
            ZeTextureUnit* unit = list.GetUnit(i);
            Require(unit == source.GetUnit(0) || unit == source.GetUnit(1) || unit == source.GetUnit(2));
        }
    } else {
        ZeTextureSystemSetDeferred(int(size & 1));
        ZeTextureSystemSetCopyData(int((size >> 1) & 1));
        {
            ZeTexture list(data.get(), size);
            CheckReady(&list);
            ZeTextureSystemCreateAll();
            Require(ZeTextureSystemHasPending() == 0);
            for (int32_t i = 0; list.IsReady() && i < list.GetCount(); ++i) {
                Require(!list.GetUnit(i)->IsPending());
            }
            if (list.GetCount() > 0) {
                Require(list.Apply() == 1);
            }
        }
        ZeTextureSystemSetDeferred(0);
        ZeTextureSystemSetCopyData(1);
    }
    Require(ZeTextureSystemCount() == units_before);
    return 0;
}
