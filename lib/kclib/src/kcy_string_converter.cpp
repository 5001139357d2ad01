/*
 * Converts null-terminated text between Shift-JIS and UTF-16, with one function for each
 * direction. Both check the arguments, clear the output, convert into a temporary string and copy
 * it out only if it fits with its terminator, so a text is never cut off.
 */
#include "kclib/kcy_string_converter.h"

#include <cstring>
#include <string>

#include "kclib/kc_debug.h"
#include "platform/os.h"

int32_t kcyStringConverterReportLevel = 0;

KcyStatus kcyStringConverterMbstowcs(const char* text, char16_t* output, uint32_t output_size) {
    if (!text || !output || output_size < 2) {
        KCY_REPORT(kcyStringConverterReportLevel, L"Error: invalid arg.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    // Failures from here on leave an empty string, while the argument failure above leaves the
    // output untouched.
    output[0] = 0;
    std::u16string wide;
    if (!plat::SjisToUtf16(text, std::strlen(text), &wide)) {
        KCY_REPORT(kcyStringConverterReportLevel, L"Error: unconvertible character.\n");
        return KCY_STATUS_ERR_CHARACTER;
    }
    // output_size counts bytes, not characters: "AB" needs (2 + 1) * 2 = 6.
    if ((wide.size() + 1) * sizeof(char16_t) > output_size) {
        KCY_REPORT(kcyStringConverterReportLevel, L"Error: buffer size not enough.\n");
        return KCY_STATUS_ERR_SIZE;
    }
    std::memcpy(output, wide.c_str(), (wide.size() + 1) * sizeof(char16_t));
    return KCY_STATUS_OK;
}

KcyStatus kcyStringConverterWcstombs(const char16_t* text, char* output, uint32_t output_size) {
    if (!text || !output || output_size < 2) {
        KCY_REPORT(kcyStringConverterReportLevel, L"Error: invalid arg.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    output[0] = 0;
    size_t length = 0;
    while (text[length])
        ++length;
    std::string narrow;
    if (!plat::Utf16ToSjis(text, length, &narrow)) {
        KCY_REPORT(kcyStringConverterReportLevel, L"Error: unconvertible character.\n");
        return KCY_STATUS_ERR_CHARACTER;
    }
    // Also bytes: one character that takes two bytes in Shift-JIS needs 3 with the terminator.
    if (narrow.size() + 1 > output_size) {
        KCY_REPORT(kcyStringConverterReportLevel, L"Error: buffer size not enough.\n");
        return KCY_STATUS_ERR_SIZE;
    }
    std::memcpy(output, narrow.c_str(), narrow.size() + 1);
    return KCY_STATUS_OK;
}
