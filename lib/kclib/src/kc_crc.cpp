/*
 * Forwards to the kcyCrc functions and returns the CRC directly; a refused calculation gives 0,
 * which callers cannot tell from a real CRC of 0.
 */
#include "kclib/kc_crc.h"

int32_t kcCrc16MakeTable(uint16_t* table) {
    return kcyCrc16MakeTable(table);
}

uint32_t kcCrc16Calc(const uint16_t* table, int32_t length, const void* data, uint16_t initial) {
    uint16_t crc = 0;
    return kcyCrc16Calc(table, length, data, initial, &crc) ? crc : 0;
}

int32_t kcCrc32MakeTable(uint32_t* table) {
    return kcyCrc32MakeTable(table);
}

uint32_t kcCrc32Calc(const uint32_t* table, int32_t length, const void* data, uint32_t initial) {
    uint32_t crc = 0;
    return kcyCrc32Calc(table, length, data, initial, &crc) ? crc : 0;
}
