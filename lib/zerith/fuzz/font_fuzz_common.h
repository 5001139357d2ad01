// Shared by the font fuzz targets: the library up on a recording device, inputs split into two
// sources, and the checks every font must pass whatever its data.
//
// Two-source inputs are a 32-bit little-endian byte count of the first source, the first source,
// then the second (a count past the input gives an empty first source).
#pragma once

#include "kx/kx_state.h"
#include "oxmere/ox_heap.h"
#include "platform/gfx.h"
#include "platform/window.h"
#include "zerith/ze_container.h"
#include "zerith/ze_font.h"
#include "zerith/ze_system.h"
#include "zerith/ze_texture.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

namespace fontfuzz {

inline void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

inline intptr_t QuietProc(plat::Window* window, uint32_t message, uintptr_t wparam, intptr_t lparam) {
    return plat::DefWindowProc(window, message, wparam, lparam);
}

struct Library {
    Library() {
        plat::SetWindowBackend(plat::WindowBackend::kHeadless);
        plat::WindowClass window_class{"ZeFontFuzz", QuietProc, nullptr};
        plat::RegisterWindowClass(&window_class);
        window =
            plat::CreateWindowEx(0, "ZeFontFuzz", "ze", 0, 0, 0, 64, 32, nullptr, nullptr, nullptr, nullptr);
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
    }
    plat::Window* window = nullptr;
    plat::GfxSystem* system = nullptr;
    plat::GfxDevice* device = nullptr;
    ZeSystemConfig config{};
    void* work = nullptr;
};

// A copy of `size` bytes in a block of exactly that size (null for 0), so that a read past the
// source is caught.
class Source {
public:
    Source(const uint8_t* data, size_t size) : m_size(size) {
        if (size) {
            m_data.reset(new uint8_t[size]);
            std::memcpy(m_data.get(), data, size);
        }
    }
    const uint8_t* data() const { return m_data.get(); }
    size_t size() const { return m_size; }

private:
    size_t m_size;
    std::unique_ptr<uint8_t[]> m_data;
};

struct Split {
    Split(const uint8_t* input, size_t size)
        : first(input + 4, Count(input, size)), second(input + 4 + Count(input, size), Rest(input, size)) {}
    static size_t Count(const uint8_t* input, size_t size) {
        if (size < 4) {
            return 0;
        }
        const size_t count =
            size_t(input[0]) | size_t(input[1]) << 8 | size_t(input[2]) << 16 | size_t(input[3]) << 24;
        return count <= size - 4 ? count : 0;
    }
    static size_t Rest(const uint8_t* input, size_t size) {
        return size < 4 ? 0 : size - 4 - Count(input, size);
    }
    Source first;
    Source second;
};

// Caches `code` with `key`, checking the cell bookkeeping; a cached glyph has pixels in its
// sources (the sanitizers watch the reads).
inline void Cache(ZeFont* font, uint16_t code, uint16_t key) {
    const int32_t cell = key == ZE_FONT_KEY_HASHED ? font->CacheHashedGlyph(code) : font->CacheGlyph(code);
    Require(cell >= -1 && cell < ZE_FONT_CELL_COUNT);
    if (cell >= 0) {
        Require(font->Find(code, key) == cell);
        // Unused cells hold (0, 0) from the start: code 0 of the double-byte key is found there
        // without a glyph.
        Require(font->FindGlyphData(code, key) != nullptr || (code == 0 && key == ZE_FONT_KEY_DOUBLE));
    }
}

// The codes worth trying: the ends of every lookup range and a spread over all 16-bit codes.
inline void CacheCodes(ZeFont* font, uint16_t key) {
    static const uint16_t kEnds[] = {0x0000, 0x0001, 0x8140, 0x839F, 0x83A0, 0x8890, 0x8FFF,
                                     0x9000, 0x9040, 0x987F, 0x9880, 0x3000, 0x3042, 0xFFFF};
    for (uint16_t code : kEnds) {
        Cache(font, code, key);
    }
    for (uint32_t code = 0; code < 0x10000; code += 251) {
        Cache(font, uint16_t(code), key);
    }
    Require(font->CountCells() == ZE_FONT_CELL_COUNT);
    font->UploadGlyphs();
    font->NextFrame();
    Require(!font->HasChanged());
}

// Runs the manager's frame ends until the surfaces a destroyed font released are deleted.
inline void Settle() {
    for (int i = 0; i < 8 && ZeObjectManagerCountReleased() > 0; ++i) {
        ZeObjectManagerEndFrame();
    }
    Require(ZeObjectManagerCountReleased() == 0);
}

} // namespace fontfuzz
