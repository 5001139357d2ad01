/*
 * Computes 16-bit and 32-bit CRCs a byte at a time from 256-entry tables that the caller owns.
 * Fill a table once with the matching MakeTable function, then pass it to the Calc function of the
 * same width. The functions return 1 on success and 0 for a null pointer.
 */
#include "kclib/kc_crc.h"

int32_t kcyCrc16MakeTable(uint16_t* table) {
    if (!table)
        return 0;
    for (uint32_t i = 0; i < 256; ++i) {
        uint16_t reg = 0;
        uint32_t bits = i;
        // Feeds the index in lowest bit first, matching the right-shifting register in
        // kcyCrc16Calc.
        for (int b = 0; b < 8; ++b) {
            const bool feedback = ((reg ^ bits) & 1u) != 0;
            reg = uint16_t(reg >> 1);
            if (feedback)
                reg = uint16_t(reg ^ 0x8408u);
            bits >>= 1;
        }
        table[i] = reg;
    }
    return 1;
}

int32_t kcyCrc16Calc(const uint16_t* table, int32_t length, const void* data, uint16_t initial,
                     uint16_t* output) {
    if (!table || !data || !output)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    // Inverting on entry and exit lets a long buffer be split: pass one call's output as the next
    // call's initial, and 0 for the first.
    uint32_t reg = uint16_t(~initial);
    for (int32_t i = 0; i < length; ++i)
        reg = ((reg >> 8) & 0xFFu) ^ table[(bytes[i] ^ reg) & 0xFFu];
    *output = uint16_t(~reg);
    return 1;
}

int32_t kcyCrc32MakeTable(uint32_t* table) {
    if (!table)
        return 0;
    for (uint32_t i = 0; i < 256; ++i) {
        uint32_t reg = i;
        for (int b = 0; b < 8; ++b)
            reg = (reg & 1u) ? (reg >> 1) ^ 0xEDB88320u : reg >> 1;
        table[i] = reg;
    }
    return 1;
}

int32_t kcyCrc32Calc(const uint32_t* table, int32_t length, const void* data, uint32_t initial,
                     uint32_t* output) {
    if (!table || !data || !output)
        return 0;
    const auto* bytes = static_cast<const unsigned char*>(data);
    uint32_t reg = ~initial;
    // A zero or negative length skips the loop, so the output equals initial.
    for (int32_t i = 0; i < length; ++i)
        reg = (reg >> 8) ^ table[(bytes[i] ^ reg) & 0xFFu];
    *output = ~reg;
    return 1;
}
