// Colour operations on 32-bit colours.
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>

namespace {

// One row of the table. The operation has already run when the row is built, so the loop just
// compares two stored values.
struct ColourCase {
    const char* what;
    uint32_t expected;
    uint32_t actual;
};

TEST(LwkColor, OperationsTable) {
    // Worked channels: blend 3 gives (0x80 + 0x7F) / 2 = 0x7F, and blend 4 gives 0x80 * 0x80 / 255
    // = 0x40, where the divisor 255 is what lets white keep b. The wave uses (sin + 1) / 2 as its
    // weight, so angle 0 gives 255 * 0.5 = 127.5, cut to 0x7F. Lerp past 1 reaches 0x80 * 2 =
    // 0x100, whose low byte is 0.
    const ColourCase cases[] = {
        // blend: every mode, per channel A, R, G, B
        {"blend 0 takes b", 0x11223344u, LwkColorBlend(0xAABBCCDDu, 0x11223344u, 0)},
        {"blend 1 saturates", 0xFF30FF30u, LwkColorBlend(0x80108010u, 0x80208020u, 1)},
        {"blend 1 exact 255", 0xFFFFFFFFu, LwkColorBlend(0x7F7F7F7Fu, 0x80808080u, 1)},
        {"blend 2 floors at 0", 0x00100010u, LwkColorBlend(0x10201020u, 0x20102010u, 2)},
        {"blend 3 halves rounding down", 0x807F0001u, LwkColorBlend(0xFF800102u, 0x017F0000u, 3)},
        {"blend 4 multiplies", 0x80804000u, LwkColorBlend(0xFFFF8000u, 0x808080FFu, 4)},
        {"blend 4 of white keeps b", 0x12345678u, LwkColorBlend(0xFFFFFFFFu, 0x12345678u, 4)},
        {"blend 5 takes a", 0xAABBCCDDu, LwkColorBlend(0xAABBCCDDu, 0x11223344u, 5)},
        {"blend 6 alpha of b colour of a", 0x11BBCCDDu, LwkColorBlend(0xAABBCCDDu, 0x11223344u, 6)},
        {"blend 7 alpha of a colour of b", 0xAA223344u, LwkColorBlend(0xAABBCCDDu, 0x11223344u, 7)},
        {"blend 9 is white", 0xFFFFFFFFu, LwkColorBlend(0u, 0u, 9)},
        {"blend -1 is white", 0xFFFFFFFFu, LwkColorBlend(0x12345678u, 0u, -1)},
        // wave: sin 1 at a quarter turn, -1 at three quarters, 0 at 0
        {"wave at 0x4000 gives b", 0x80FF4020u, LwkColorWave(0x00000000u, 0x80FF4020u, 0x4000)},
        {"wave at 0xC000 gives a", 0x10203040u, LwkColorWave(0x10203040u, 0xF0E0D0C0u, 0xC000)},
        {"wave at 0 gives the midpoint", 0x7F7F7F7Fu, LwkColorWave(0x00000000u, 0xFFFFFFFFu, 0)},
        {"wave at a full turn gives the midpoint", 0x7F7F7F7Fu, LwkColorWave(0x00000000u, 0xFFFFFFFFu, 0x10000)},
        // lerp: truncated toward zero per channel
        {"lerp at 0", 0x10203040u, LwkColorLerp(0x10203040u, 0xF0E0D0C0u, 0.0f)},
        {"lerp at 1", 0xF0E0D0C0u, LwkColorLerp(0x10203040u, 0xF0E0D0C0u, 1.0f)},
        {"lerp halfway truncates", 0x7F7F7F7Fu, LwkColorLerp(0x00000000u, 0xFFFFFFFFu, 0.5f)},
        {"lerp past 1 keeps low bits", 0x00000000u, LwkColorLerp(0x00000000u, 0x80808080u, 2.0f)},
        {"lerp of NaN gives 0", 0x00000000u, LwkColorLerp(0x10101010u, 0x20202020u, std::nanf(""))},
        // to ARGB from floats
        {"argb red", 0xFFFF0000u, LwkColorToArgb(1.0f, 0.0f, 0.0f, 1.0f)},
        {"argb grey", 0xFF7F7F7Fu, LwkColorToArgb(0.5f, 0.5f, 0.5f, 1.0f)},
    };
    for (const ColourCase& c : cases)
        EXPECT_EQ(c.expected, c.actual) << c.what << ": 0x" << std::hex << c.actual;
}

TEST(LwkColor, RandomDrawsRedGreenBlueThenAlpha) {
    // Equal channels draw nothing; the draws that happen follow R, G, B, A.
    LwkSeedRandom(1234);
    int32_t r = LwkRandomRangeI(0x10, 0x20);
    int32_t g = LwkRandomRangeI(0x30, 0x70);
    // Third draw, not fourth: blue is 0x55 in both colours and takes none. If it did, alpha would
    // get a later value and the last check would fail.
    int32_t a = LwkRandomRangeI(0x00, 0xFF);
    LwkSeedRandom(1234);
    uint32_t c = LwkColorRandom(0x00103055u, 0xFF207055u);
    EXPECT_EQ(uint32_t(r), (c >> 16) & 0xFF);
    EXPECT_EQ(uint32_t(g), (c >> 8) & 0xFF);
    // With equal bounds the channel is passed through unchanged.
    EXPECT_EQ(0x55u, c & 0xFF);
    EXPECT_EQ(uint32_t(a), c >> 24);
}

} // namespace
