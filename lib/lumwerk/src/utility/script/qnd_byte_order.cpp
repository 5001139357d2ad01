/*
 * Holds one process-wide mode word and swaps words in place; the swaps do not look at the mode, so
 * the choice to swap is the caller's.
 */
#include "utility/script/qnd_byte_order.h"

#include "common/lwk_math.h"

namespace {

int32_t g_byteOrderMode = 0;

} // namespace

int32_t QndGetByteOrderMode() {
    return g_byteOrderMode;
}

void QndSetByteOrderMode(int32_t mode) {
    g_byteOrderMode = mode;
}

void QndSwapU16Array(uint16_t* words, size_t count) {
    for (size_t i = 0; words != nullptr && i < count; ++i) {
        words[i] = LwkSwap16(words[i]);
    }
}

void QndSwapU32Array(uint32_t* words, size_t count) {
    for (size_t i = 0; words != nullptr && i < count; ++i) {
        words[i] = LwkSwap32(words[i]);
    }
}

// For high 0x01020304 and low 0x05060708 the swapped low half moves to the top, giving
// 0x0807060504030201.
uint64_t QndSwapU64(uint32_t high, uint32_t low) {
    return (uint64_t(LwkSwap32(low)) << 32) | LwkSwap32(high);
}

void QndSwapU64Array(uint64_t* words, size_t count) {
    for (size_t i = 0; words != nullptr && i < count; ++i) {
        words[i] = QndSwapU64(uint32_t(words[i] >> 32), uint32_t(words[i]));
    }
}
