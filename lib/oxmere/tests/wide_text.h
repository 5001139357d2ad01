// Test helpers for 16-bit text.
#pragma once

#include "oxmere/ox_cstring.h"

#include <string>
#include <vector>

namespace oxtest {

// 16-bit text from a literal, terminator included.
inline std::vector<OxWChar> W(const char16_t* text) {
    std::vector<OxWChar> units;
    do {
        units.push_back(OxWChar(*text));
    } while (*text++);
    return units;
}

// The units of a terminated 16-bit text, for comparisons with u"" literals.
inline std::u16string U(const OxWChar* text) {
    std::u16string s;
    while (*text) {
        s.push_back(char16_t(*text++));
    }
    return s;
}

}  // namespace oxtest
