// Reads arbitrary bytes as an image file held in memory: its information, its decoding and a
// texture made from it on a recording device. What the information says must hold for the
// decoded image and the texture, and every refusal must leave its outputs empty.
#include "platform/gfx.h"
#include "platform/gfx_image.h"
#include "platform/gfx_texture_io.h"
#include "platform/window.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

using namespace plat;

// Decoding a small file can make a large image (a JPEG of flat blocks); keep each run's work
// bounded.
constexpr uint64_t kMaxPixels = uint64_t(1) << 20;

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

intptr_t QuietProc(Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return DefWindowProc(window, message, wparam, lparam);
}

// A recording device on a headless window, kept for the whole run; null when it cannot be made.
GfxDevice* MakeRecordingDevice() {
    SetWindowBackend(WindowBackend::kHeadless);
    WindowClass window_class{"ImageFuzz", QuietProc, nullptr};
    RegisterWindowClass(&window_class);
    Window* window =
        CreateWindowEx(0, "ImageFuzz", "image", 0, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
    GfxSystem* system = GfxCreateWithBackend(kGfxSdkVersion, GfxBackend::kRecording);
    if (window == nullptr || system == nullptr) {
        return nullptr;
    }
    GfxPresentParams params{};
    params.windowed = 1;
    params.swap_effect = kGfxSwapEffectDiscard;
    GfxDevice* device = nullptr;
    if (GfxFailed(system->CreateDevice(0, kGfxDevTypeHal, window, kGfxCreateHardwareVertexProcessing, &params,
                                       &device))) {
        return nullptr;
    }
    return device;
}

bool SameInfo(const GfxImageInfo& a, const GfxImageInfo& b) {
    return std::memcmp(&a, &b, sizeof a) == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static GfxDevice* device = MakeRecordingDevice();
    Require(device != nullptr);
    GfxClearCallLog(device); // the log would otherwise grow over the whole run

    GfxImageInfo info{};
    const bool described = GfxImageGetInfo(data, size, &info, nullptr);
    if (!described) {
        Require(SameInfo(info, GfxImageInfo{}));
    } else {
        Require(info.width >= 1 && info.width <= kGfxImageMaxSide && info.height >= 1 &&
                info.height <= kGfxImageMaxSide && info.depth == 1 && info.mip_levels >= 1 &&
                info.mip_levels <= GfxImageMaxLevelCount(info.width, info.height) &&
                info.resource_type == kGfxImageResourceTexture && info.file_format <= kGfxImageFileDds);
        if (info.file_format != kGfxImageFileDds) {
            Require(info.mip_levels == 1 && info.format == kGfxImageFmtA8R8G8B8);
        }
        if (uint64_t(info.width) * info.height > kMaxPixels) {
            return 0;
        }
    }

    GfxRgbaImage image{};
    const bool decoded = GfxImageDecode(data, size, &image, nullptr);
    if (decoded) {
        Require(described && info.file_format != kGfxImageFileDds && image.width == info.width &&
                image.height == info.height && image.pixels.size() == size_t(image.width) * image.height * 4);
    } else {
        Require(image.width == 0 && image.height == 0 && image.pixels.empty());
    }

    GfxImageInfo made_info{};
    GfxTexture* texture = nullptr;
    const GfxResult result =
        GfxCreateTextureFromFileInMemory(device, data, size, 0, kGfxPoolManaged, &made_info, &texture);
    Require(SameInfo(made_info, info));
    Require(GfxFailed(result) == (texture == nullptr));
    // Decoded images become textures unless the device refuses their size.
    static GfxCaps caps{};
    static const bool have_caps = device->GetDeviceCaps(&caps) == kGfxOk;
    Require(have_caps);
    if (described && info.file_format != kGfxImageFileDds && info.width <= caps.max_texture_width &&
        info.height <= caps.max_texture_height) {
        Require(GfxFailed(result) != decoded);
    }
    if (!texture) {
        return 0;
    }
    Require(described && texture->GetLevelCount() == info.mip_levels);
    GfxSurfaceDesc desc{};
    Require(texture->GetLevelDesc(0, &desc) == kGfxOk && desc.width == info.width &&
            desc.height == info.height && desc.format == info.format);
    if (decoded) {
        // Level 0 holds the decoded pixels as little-endian 0xAARRGGBB words.
        GfxLockedRect locked{};
        Require(texture->LockRect(0, &locked, nullptr, kGfxLockReadOnly) == kGfxOk);
        for (uint32_t y = 0; y < image.height; ++y) {
            const uint8_t* row =
                static_cast<const uint8_t*>(locked.bits) + size_t(y) * uint32_t(locked.pitch);
            const uint8_t* rgba = image.pixels.data() + size_t(y) * image.width * 4;
            for (uint32_t x = 0; x < image.width; ++x) {
                const uint8_t* t = row + size_t(x) * 4;
                const uint8_t* p = rgba + size_t(x) * 4;
                Require(t[0] == p[2] && t[1] == p[1] && t[2] == p[0] && t[3] == p[3]);
            }
        }
        texture->UnlockRect(0);
    }
    Require(texture->Release() == 0);
    return 0;
}
