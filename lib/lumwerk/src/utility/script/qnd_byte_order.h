// Byte-order helpers kept beside the script code: a global mode word for readers of data written
// on the other byte order (1 = swap 16- and 32-bit fields, anything else = take them as stored)
// and in-place swaps of word arrays. Programs themselves are always read little-endian. Not thread
// safe: the mode is one plain global.
#pragma once

#include <cstddef>
#include <cstdint>

int32_t QndGetByteOrderMode();
void QndSetByteOrderMode(int32_t mode);

// Each swaps `count` words in place; null or a count of 0 does nothing.
void QndSwapU16Array(uint16_t* words, size_t count);
void QndSwapU32Array(uint32_t* words, size_t count);
// Each 32-bit half byte-swapped and the halves exchanged.
void QndSwapU64Array(uint64_t* words, size_t count);
// The byte-swapped 64-bit value of (high, low).
uint64_t QndSwapU64(uint32_t high, uint32_t low);
