// Test helpers of the texture lists: DDS images, "DDM " packs cut into chunks and put together
// again, and a device layer on a recording or OpenGL device over private framework heaps.
#pragma once

#include "common/lwk_device.h"
#include "kx_device_testing.h"
#include "lwk_test_heap.h"

#include "platform/gfx.h"
#include "platform/gfx_image.h"
#include "zerith/ze_texture_file.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <vector>

namespace lwktest {

using Bytes = std::vector<uint8_t>;

// A width x height A8R8G8B8 DDS image filled with `color` (0xAARRGGBB).
inline Bytes SolidDds(uint32_t width, uint32_t height, uint32_t color) {
    plat::GfxImagePixelFormat pixel{};
    EXPECT_TRUE(plat::GfxImagePixelFormatOf(plat::kGfxImageFmtA8R8G8B8, &pixel));
    std::vector<uint32_t> texels(size_t(width) * height, color);
    Bytes out;
    EXPECT_TRUE(plat::GfxDdsWrite(width, height, 1, pixel, texels.data(), texels.size() * 4, &out, nullptr));
    return out;
}

inline uint32_t Word(const Bytes& bytes, size_t at) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + at, 4);
    return value;
}

inline void PutWord(Bytes* bytes, size_t at, uint32_t value) {
    std::memcpy(bytes->data() + at, &value, 4);
}

// A pack as its header with the name block, and its chunks.
struct PackParts {
    Bytes head;
    std::vector<Bytes> chunks;

    explicit PackParts(const Bytes& pack) {
        size_t at = 8 + Word(pack, 4);
        head.assign(pack.begin(), pack.begin() + long(at));
        while (at + 8 <= pack.size()) {
            size_t end = at + 8 + Word(pack, at + 4);
            chunks.emplace_back(pack.begin() + long(at), pack.begin() + long(end));
            at = end;
        }
    }
    Bytes Join() const {
        Bytes out = head;
        for (const Bytes& chunk : chunks)
            out.insert(out.end(), chunk.begin(), chunk.end());
        return out;
    }
    // Offset of chunk `index` in Join().
    size_t ChunkAt(size_t index) const {
        size_t at = head.size();
        for (size_t i = 0; i < index; ++i)
            at += chunks[i].size();
        return at;
    }
};

// A chunk of another kind with `body_bytes` bytes of 0xEE.
inline Bytes OtherChunk(const char* tag, uint32_t body_bytes) {
    Bytes chunk(8 + body_bytes, 0xEE);
    std::memcpy(chunk.data(), tag, 4);
    PutWord(&chunk, 4, body_bytes);
    return chunk;
}

// Three solid images, red 4 x 4, green 8 x 2 and blue 2 x 2, named "red.dds", "maps\green.dds"
// and "maps/blue.dds", with a "DSFN" chunk before the second image and a "JUNK" chunk before
// the third.
inline Bytes ThreeImagePack() {
    Bytes images[3] = {SolidDds(4, 4, 0xFFFF0000u), SolidDds(8, 2, 0xFF00FF00u), SolidDds(2, 2, 0xFF0000FFu)};
    ZeTextureImageRef refs[3];
    for (int i = 0; i < 3; ++i)
        refs[i] = ZeTextureImageRef{images[i].data(), images[i].size()};
    const char* names[3] = {"red.dds", "maps\\green.dds", "maps/blue.dds"};
    PackParts parts(ZeWriteDdmContainer(refs, names, 3));
    EXPECT_EQ(parts.chunks.size(), 3u);
    parts.chunks.insert(parts.chunks.begin() + 2, OtherChunk("JUNK", 12));
    parts.chunks.insert(parts.chunks.begin() + 1, OtherChunk("DSFN", 20));
    return parts.Join();
}

// Private heaps, a device (recording unless told) with the model library on it, and the device
// layer over it for the fixture's lifetime.
struct DeviceLayer {
    explicit DeviceLayer(plat::GfxBackend backend = plat::GfxBackend::kRecording, uint32_t width = 64,
                         uint32_t height = 32)
        : heaps(32u << 20), kx(Options(backend, width, height)) {
        if (kx.device != nullptr)
            created = LwkCreateDevice(kx.device, width, height, 0);
    }
    ~DeviceLayer() { LwkDestroyDevice(); }
    DeviceLayer(const DeviceLayer&) = delete;
    DeviceLayer& operator=(const DeviceLayer&) = delete;

    static kxtest::DeviceOptions Options(plat::GfxBackend backend, uint32_t width, uint32_t height) {
        kxtest::DeviceOptions options;
        options.backend = backend;
        options.width = width;
        options.height = height;
        return options;
    }
    LwkDirectXDevice* layer() const { return LwkGetDevice(); }

    ScopedHeaps heaps;
    kxtest::KxDevice kx;
    int created = 0;
};

// Level 0 of a lockable texture as 32-bit words, rows from the top.
inline std::vector<uint32_t> ReadTexels(plat::GfxTexture* texture) {
    std::vector<uint32_t> texels;
    plat::GfxSurfaceDesc desc{};
    if (texture == nullptr || texture->GetLevelDesc(0, &desc) != plat::kGfxOk)
        return texels;
    plat::GfxLockedRect locked{};
    if (texture->LockRect(0, &locked, nullptr, 0) != plat::kGfxOk)
        return texels;
    for (uint32_t y = 0; y < desc.height; ++y) {
        const auto* row = static_cast<const uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
        for (uint32_t x = 0; x < desc.width; ++x) {
            uint32_t word;
            std::memcpy(&word, row + x * 4, 4);
            texels.push_back(word);
        }
    }
    texture->UnlockRect(0);
    return texels;
}

// Fills level 0 of a lockable texture with one word.
inline void FillTexels(plat::GfxTexture* texture, uint32_t word) {
    plat::GfxSurfaceDesc desc{};
    plat::GfxLockedRect locked{};
    ASSERT_EQ(texture->GetLevelDesc(0, &desc), plat::kGfxOk);
    ASSERT_EQ(texture->LockRect(0, &locked, nullptr, 0), plat::kGfxOk);
    for (uint32_t y = 0; y < desc.height; ++y) {
        auto* row = static_cast<uint8_t*>(locked.bits) + size_t(y) * size_t(locked.pitch);
        for (uint32_t x = 0; x < desc.width; ++x)
            std::memcpy(row + x * 4, &word, 4);
    }
    texture->UnlockRect(0);
}

inline uint32_t Width(plat::GfxTexture* texture) {
    plat::GfxSurfaceDesc desc{};
    return texture != nullptr && texture->GetLevelDesc(0, &desc) == plat::kGfxOk ? desc.width : 0;
}

inline uint32_t Height(plat::GfxTexture* texture) {
    plat::GfxSurfaceDesc desc{};
    return texture != nullptr && texture->GetLevelDesc(0, &desc) == plat::kGfxOk ? desc.height : 0;
}

} // namespace lwktest
