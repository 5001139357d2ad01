#include "common/lwk_font_dds.h"

LwkFontBase* LwkCreateFontDDS() {
    return nullptr;
}
