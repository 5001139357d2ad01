// Debug text outlets.
#include "common/lwk_debug_output.h"

#include "common/lw_variant.h"
#include "common/lwk_basic_font.h"
#include "common/lwk_font.h"
#include "common/lwk_texture_list.h"
#include "common/lwk_env.h"
#include "common/lwk_pontivo.h"

#include "platform/os.h"

#include <cstdarg>

// Formats debug text into a fixed stack buffer, then either sends it over the environment's tool
// link or draws it with the basic font. LwkInitDebugFont renders a character chart to an image,
// loads the image as a texture sheet and hands the sheet to the basic font, so it has to succeed
// before LwkDebugPrint can show anything. The font and its sheet stay in two file globals until
// LwkExitDebugFont.
void LwkPontivoPrint(const char* format, ...) {
    LwkEnv* env = LwkGetEnv();
    LwkPontivo* link = env != nullptr ? env->GetLink() : nullptr;
    if (link == nullptr || format == nullptr) {
        return;
    }
    char text[LWK_DEBUG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    // A text that does not fit is kept cut and terminated.
    plat::VsnPrintf(text, sizeof(text), format, args);
    va_end(args);
    const LwVariant empty;
    link->Send(LWK_PONTIVO_DEBUG_TEXT, LwVariant(text), empty, empty, empty, empty);
}

namespace {

// The character layout of the debug sheet: 16 cells a row, "_" where a cell holds no character.
constexpr const char kChart[] =
    " !'#$__'()*+,-._//0123456789:;<=>?//@ABCDEFGHIJKLMNO//PQRSTUVWXYZ[']_// abcdefghijklmno//"
    "pqrstuvwxyz{|}~ //________________//________________//________________//________________//"
    "________________//________________//________________//________________//";

// Set together at the end of a successful LwkInitDebugFont and cleared together, so either one
// being set blocks a second init.
LwkFont* g_debugFont = nullptr;
LwTextureList* g_debugSheet = nullptr;

} // namespace

void LwkDebugPrint(int32_t column, int32_t row, const char* format, ...) {
    if (format == nullptr) {
        return;
    }
    char text[LWK_DEBUG_TEXT_SIZE];
    va_list args;
    va_start(args, format);
    plat::VsnPrintf(text, sizeof(text), format, args);
    va_end(args);
    LwkBasicFontPrint(float(column), float(row), -1.0f, "%s", text);
}

void LwkSetDebugFontSize(float width, float height) {
    LwkBasicFontSetSize(width * 2.0f, height);
}

int LwkInitDebugFont() {
    if (g_debugFont != nullptr || g_debugSheet != nullptr) {
        return 0;
    }
    auto* font = new LwkFont(0);
    if (font == nullptr || font->GetImpl() == nullptr) {
        delete font;
        return 0;
    }
    font->GetImpl()->SetPitch(1);
    font->GetImpl()->SetHeight(32);
    // The sheet is only made once the chart was rendered, because Load below reads the font's
    // image.
    auto* sheet = font->SetText(kChart) != 0 ? new LwTextureList() : nullptr;
    if (sheet == nullptr ||
        sheet->Load(font->GetImpl()->GetImage(), size_t(font->GetImpl()->GetImageSize()), nullptr) == 0 ||
        LwkCreateBasicFont(sheet, nullptr, nullptr, nullptr, nullptr) == 0) {
        delete sheet;
        delete font;
        return 0;
    }
    // Stored only after every step worked, so a failed init leaves both null and can be tried
    // again.
    g_debugFont = font;
    g_debugSheet = sheet;
    LwkBasicFontSetSize(16.0f, 12.0f);
    return 1;
}

void LwkExitDebugFont() {
    // The basic font goes first because it was created on the sheet deleted next.
    LwkDestroyBasicFont();
    delete g_debugSheet;
    delete g_debugFont;
    g_debugSheet = nullptr;
    g_debugFont = nullptr;
}
