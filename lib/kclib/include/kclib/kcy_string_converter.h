// kcyStringConverter: 8-bit texts in the system code page (Shift_JIS) to UTF-16 and back.
//
// Contract
// - Converts the terminated text including its terminator into `output` of `output_size`
//   bytes: KCY_STATUS_ERR_INVALID_PARAM for null pointers or a size below 2, KCY_STATUS_ERR_SIZE
//   when the output is too small, KCY_STATUS_ERR_CHARACTER when a character cannot be converted.
//   On a failure the output holds an empty text when it has room for one.
// - Thread safe.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"

extern int32_t kcyStringConverterReportLevel;

KcyStatus kcyStringConverterMbstowcs(const char* text, char16_t* output, uint32_t output_size);
KcyStatus kcyStringConverterWcstombs(const char16_t* text, char* output, uint32_t output_size);
