// kcyCrc / kcCrc: the table-driven CRC-16 (reflected polynomial 0x8408, CRC-16/X-25 with an
// initial value of 0) and CRC-32 (reflected polynomial 0xEDB88320, the common CRC-32).
//
// Contract
// - The tables are the caller's storage (256 entries). Passing a previous result as the initial
//   value continues the checksum over more data; a length of 0 or less processes no byte and
//   answers the initial value.
// - The kcy functions answer 1, or 0 for a null table, data or output. The kc wrappers answer
//   the checksum itself, or 0 when the kcy call failed.
// - No state; thread safe over distinct outputs.
#pragma once

#include <cstdint>

int32_t kcyCrc16MakeTable(uint16_t* table);
int32_t kcyCrc16Calc(const uint16_t* table, int32_t length, const void* data, uint16_t initial,
                     uint16_t* output);
int32_t kcyCrc32MakeTable(uint32_t* table);
int32_t kcyCrc32Calc(const uint32_t* table, int32_t length, const void* data, uint32_t initial,
                     uint32_t* output);

int32_t kcCrc16MakeTable(uint16_t* table);
// The 16-bit CRC in the low half of the result.
uint32_t kcCrc16Calc(const uint16_t* table, int32_t length, const void* data, uint16_t initial);
int32_t kcCrc32MakeTable(uint32_t* table);
uint32_t kcCrc32Calc(const uint32_t* table, int32_t length, const void* data, uint32_t initial);
