// Feeds arbitrary text to the outline-face font and to the basic bitmap font. The font's records
// must agree with its image (line heights summing to the image height, no line wider than the
// image, glyph counts adding up), and every heap byte comes back when the font is deleted; the
// basic font draws any bytes without reading past them.
#include "common/lwk_basic_font.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_font_dds.h"
#include "common/lwk_texture_list.h"
#include "lwk_fuzz_heaps.h"

#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

LwkHeapTrace* g_heap = nullptr;
LwTextureList* g_sheet = nullptr;

void Start() {
    g_heap = lwkfuzz::InstallHeaps(8u << 20);
    Require(g_heap != nullptr);
    auto* env = new LwkEnv(8, 0);
    LwkSetEnv(env);
    plat::GfxDevice* device = kxfuzz::MakeRecordingDevice();
    Require(device != nullptr);
    Require(LwkCreateDevice(device, 64, 32, 0) != 0);
    g_sheet = new LwTextureList();
    Require(LwkCreateBasicFont(g_sheet, g_sheet, g_sheet, g_sheet, nullptr) == 1);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_heap == nullptr) {
        Start();
    }
    // Long texts only make the image larger.
    if (size < 2 || size > 512) {
        return 0;
    }
    const int32_t pitch = data[0] % 3;
    const int32_t height = int32_t(data[1] % 48) - 4;
    std::vector<char> text(data + 2, data + size);
    text.push_back('\0');

    const uint32_t before = g_heap->GetBytesInUse();
    {
        auto* font = new LwkFontDDS();
        Require(font != nullptr);
        font->SetPitch(pitch);
        font->SetHeight(height);
        if (font->SetText(text.data()) != 0) {
            Require(font->IsReady());
            Require(font->GetImage() != nullptr);
            int64_t glyphs = 0;
            int64_t sumHeights = 0;
            for (int32_t i = 0; i < font->GetLineCount(); ++i) {
                const LwkFontLine* line = font->GetLine(i);
                Require(line != nullptr);
                Require(int32_t(line->width) <= font->GetImageWidth());
                glyphs += line->glyphCount;
                sumHeights += int64_t(line->height);
            }
            Require(glyphs == font->GetGlyphCount());
            Require(sumHeights == font->GetImageHeight());
            Require(font->GetImageSize() == font->GetImageWidth() * font->GetImageHeight() * 4 + 128);
        } else {
            Require(!font->IsReady());
            Require(font->GetImage() == nullptr);
        }
        delete font;
    }
    Require(g_heap->GetBytesInUse() == before);

    LwkBasicFontDraw(text.data(), 0.0f, 0.0f);
    LwkBasicFontPrintBox(0.0f, 0.0f, 0.0f, float(data[0]), float(data[1]), nullptr, "%s", text.data());
    LwkGetDevice()->EndFrame();
    Require(g_heap->GetBytesInUse() == before);
    return 0;
}
