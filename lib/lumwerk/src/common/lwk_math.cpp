/*
 * Computes the effect framework's angles, random numbers, 20.12 fixed-point values, matrix steps,
 * memory fills and clock readings as free functions. The sine and cosine reduce an angle to an
 * offset of at most an eighth of a turn and evaluate a short polynomial there; the matrix
 * rotations use that pair. The seedable random functions all go through RandomStep and its one
 * global state, so an extra call anywhere shifts the sequence for every later caller. The table
 * functions leave that state alone and depend on an index or on one of two counters. The timer
 * frequency is fetched on first need and also serves seeding from the clock.
 */
#include "common/lwk_math.h"

#include "platform/os.h"

#include <cmath>
#include <cstring>

namespace {

// Polynomial terms of the sine and cosine (float bits 0xBE2AAAAB, 0xBC088889, 0x3D2AAAAB,
// 0x3AB60B61).
constexpr float kOdd3 = -0x1.555556p-3f;  // -0.16666667
constexpr float kOdd5 = -0x1.111112p-7f;  // -0.008333334, subtracted
constexpr float kEven4 = 0x1.555556p-5f;  // 0.041666668
constexpr float kEven6 = 0x1.6c16c2p-10f; // 0.0013888889

constexpr float kInv255 = 0x1.010102p-8f; // 1 / 255
constexpr float kInv2Pow31 = 0x1p-31f;

// Evaluates x - x^3/6 + x^5/120 in nested form. kOdd5 is stored negative and subtracted, so the
// x^5 term ends up positive. The few terms suffice because Reduce hands over offsets within pi/4
// of zero.
inline float Odd(float x) {
    float x2 = x * x;
    return ((kOdd3 - x2 * kOdd5) * x2 + 1.0f) * x;
}

// Evaluates 1 - x^2/2 + x^4/24 - x^6/720, valid over the same short range as Odd.
inline float Even(float x) {
    float x2 = x * x;
    return ((kEven4 - x2 * kEven6) * x2 - 0.5f) * x2 + 1.0f;
}

// The polynomial argument of an angle: the offset from the nearest quarter turn, in radians.
inline float Reduce(int32_t angle, int32_t quarter) {
    // Masking comes before the subtraction, so negative angles wrap into one turn: -1 becomes
    // 0xFFFF, and with a quarter of 0x10000 the offset is -1 again.
    return float(int32_t(uint32_t(angle) & 0xFFFFu) - quarter) * LWK_RAD_PER_ANGLE;
}

int32_t TruncToInt(double x) {
    // The bounds are the open interval whose truncation still fits: -2147483648.5 is accepted and
    // gives INT32_MIN. The test is written negated because a NaN fails both comparisons and must
    // land in this branch, as converting it would be undefined.
    if (!(x > -2147483649.0 && x < 2147483648.0)) {
        return INT32_MIN;
    }
    return int32_t(x);
}

const uint8_t kPermutation[256] = {
    6,   128, 80,  27,  174, 56,  0,   132, 28,  150, 163, 182, 148, 23,  60,  73,  //
    196, 53,  92,  160, 50,  91,  112, 185, 78,  238, 147, 33,  219, 223, 124, 133, //
    10,  129, 119, 225, 218, 213, 215, 76,  2,   61,  105, 211, 9,   101, 239, 127, //
    26,  116, 206, 170, 104, 79,  88,  86,  240, 237, 74,  151, 115, 4,   207, 44,  //
    146, 178, 126, 210, 35,  34,  172, 90,  183, 253, 252, 13,  103, 161, 110, 212, //
    43,  192, 15,  248, 5,   135, 106, 169, 95,  46,  66,  49,  195, 177, 131, 190, //
    140, 221, 227, 217, 68,  226, 173, 159, 154, 14,  77,  52,  38,  82,  245, 11,  //
    137, 62,  220, 166, 214, 45,  130, 156, 71,  93,  242, 58,  158, 254, 141, 100, //
    83,  21,  222, 108, 55,  181, 153, 16,  228, 18,  96,  201, 187, 189, 134, 144, //
    186, 57,  203, 29,  114, 123, 193, 37,  244, 122, 251, 109, 236, 30,  229, 8,   //
    117, 199, 145, 136, 209, 99,  247, 235, 22,  164, 20,  224, 138, 87,  249, 198, //
    69,  118, 149, 155, 102, 188, 39,  75,  31,  143, 12,  165, 51,  42,  67,  184, //
    7,   63,  113, 208, 204, 191, 233, 17,  205, 94,  3,   24,  142, 250, 36,  89,  //
    125, 41,  81,  255, 231, 241, 70,  64,  176, 84,  157, 167, 25,  139, 234, 65,  //
    59,  200, 1,   168, 120, 216, 48,  72,  243, 98,  54,  197, 111, 47,  179, 121, //
    246, 162, 202, 175, 152, 40,  180, 19,  230, 107, 85,  171, 194, 97,  232, 32,  //
};

// Generator state: all zero at load; the kernel's start seeds it with 0.
uint64_t g_random_state = 0;
uint32_t g_random_fixed = 0;
uint8_t g_table_counter_f = 0;
uint8_t g_table_counter_byte = 0;

uint64_t g_timer_frequency = 0;

// One generator step; answers 31 bits.
uint32_t RandomStep() {
    // The two low bits of the state choose how far the constant is shifted before it is mixed in.
    // This also gets the generator away from a zero state: seed 0 makes x = 0xAC897965 and the
    // first answer 0x445426AC.
    uint32_t lo = uint32_t(g_random_state);
    uint64_t x = g_random_state ^ uint64_t(uint32_t(0xAC897965u << (lo & 3)));
    g_random_state = x ^ (x << 2) ^ (x << 3) ^ (x >> 2) ^ (x >> 3);
    return uint32_t(g_random_state) & 0x7FFFFFFFu;
}

} // namespace

// ---- angles and trigonometry ----------------------------------------------------------------

float LwkSin16(int32_t angle) {
    // The top three of the 16 bits pick an eighth of a turn, and the two eighths around each
    // quarter turn share a case. Near 0 and a half turn the sine crosses zero and takes the odd
    // polynomial; near its peaks it takes the even one. For example, 0x3000 is -0x1000 from
    // 0x4000, and Even(-0.3927) gives 0.9239.
    switch (uint32_t(angle) & 0xE000u) {
    case 0x0000:
        return Odd(Reduce(angle, 0));
    case 0x2000:
    case 0x4000:
        return Even(Reduce(angle, 0x4000));
    case 0x6000:
    case 0x8000:
        return -Odd(Reduce(angle, 0x8000));
    case 0xA000:
    case 0xC000:
        return -Even(Reduce(angle, 0xC000));
    default: // 0xE000
        return Odd(Reduce(angle, 0x10000));
    }
}

float LwkCos16(int32_t angle) {
    // The sum is unsigned so that an angle near INT32_MAX wraps instead of overflowing.
    return LwkSin16(int32_t(uint32_t(angle) + 0x4000u));
}

void LwkSinCos16(float* sine, float* cosine, int32_t angle) {
    float s, c;
    // Uses the same cases as LwkSin16, with the cosine taken from the other polynomial, so both
    // results match LwkSin16 and LwkCos16. Around 0x4000 the cosine falls through zero, hence the
    // minus sign on Odd.
    switch (uint32_t(angle) & 0xE000u) {
    case 0x0000: {
        float x = Reduce(angle, 0);
        s = Odd(x);
        c = Even(x);
        break;
    }
    case 0x2000:
    case 0x4000: {
        float x = Reduce(angle, 0x4000);
        s = Even(x);
        c = -Odd(x);
        break;
    }
    case 0x6000:
    case 0x8000: {
        float x = Reduce(angle, 0x8000);
        s = -Odd(x);
        c = -Even(x);
        break;
    }
    case 0xA000:
    case 0xC000: {
        float x = Reduce(angle, 0xC000);
        s = -Even(x);
        c = Odd(x);
        break;
    }
    default: { // 0xE000
        float x = Reduce(angle, 0x10000);
        s = Odd(x);
        c = Even(x);
        break;
    }
    }
    *sine = s;
    *cosine = c;
}

float LwkTan16(int32_t angle) {
    // The whole angle is used without masking. At 0x4000 the rounded radian constant lands just
    // past the pole, so the result is a large finite number, about -2.29e7, and not infinity.
    return float(std::tan(double(angle) * double(LWK_RAD_PER_ANGLE)));
}

float LwkFoldAngle16(int32_t angle) {
    float u = float(uint32_t(angle) & 0xFFFFu) * LWK_RAD_PER_ANGLE;
    // The top two bits give the quadrant. The middle two are mirrored about the quarter turn:
    // 0x6000 is 2.356 radians and folds to 0.785. The last one moves down a full turn: 0xE000 is
    // 5.498 and becomes -0.785.
    switch ((uint32_t(angle) >> 14) & 3u) {
    case 0:
        return u;
    case 1:
    case 2:
        return LWK_PI - u;
    default:
        return u - 2.0f * LWK_PI;
    }
}

// The arc functions scale the float result, so that a quarter turn in radians gives exactly 0x4000.
int32_t LwkAcos16(float x) {
    // The product must stay in float, where it rounds up to 16384; in double it would fall just
    // short and truncate to 0x3FFF. An x outside [-1, 1] makes the arc cosine a NaN, which
    // TruncToInt turns into INT32_MIN.
    return TruncToInt(float(std::acos(double(x))) * LWK_ANGLE_PER_RAD);
}

int32_t LwkAtan16(float x) {
    return TruncToInt(float(std::atan(double(x))) * LWK_ANGLE_PER_RAD);
}

int32_t LwkAtan2To16(float y, float x) {
    return TruncToInt(float(std::atan2(double(y), double(x))) * LWK_ANGLE_PER_RAD);
}

float LwkAtan2F(float y, float x) {
    return float(std::atan2(double(y), double(x)));
}

float LwkTanF(float radians) {
    return float(std::tan(double(radians)));
}

// ---- scalar functions -----------------------------------------------------------------------

float LwkFabs(float x) {
    return float(std::fabs(double(x)));
}

int32_t LwkAbsI(int32_t x) {
    // Negating through unsigned keeps INT32_MIN defined, since its positive counterpart does not
    // fit.
    return x < 0 ? int32_t(0u - uint32_t(x)) : x;
}

float LwkFloorF(float x) {
    return float(std::floor(double(x)));
}

float LwkCeilF(float x) {
    return float(std::ceil(double(x)));
}

float LwkTruncF(float x) {
    // Negative values are mirrored, floored and mirrored back: -2.7 becomes 2.7, then 2, then -2.
    return x < 0.0f ? float(-std::floor(-double(x))) : float(std::floor(double(x)));
}

float LwkFractionF(float x) {
    return x < 0.0f ? float(double(x) - std::ceil(double(x))) : float(double(x) - std::floor(double(x)));
}

float LwkSqrtF(float x) {
    return float(std::sqrt(double(x)));
}

float LwkPowF(float x, float y) {
    return float(std::pow(double(x), double(y)));
}

float LwkFmodF(float x, float y) {
    return float(std::fmod(double(x), double(y)));
}

float LwkLerpF(float a, float b, float t) {
    // The two-product form gives exactly b at t = 1 for finite inputs, which a + (b - a) x t does
    // not guarantee after rounding.
    return (1.0f - t) * a + b * t;
}

int32_t LwkClampI(int32_t low, int32_t high, int32_t value) {
    // The upper bound is tested first, which decides the result when the bounds are reversed: low
    // 10 and high 5 turn 7 into 5, but 3 into 10.
    if (value > high) {
        return high;
    }
    if (value < low) {
        return low;
    }
    return value;
}

int32_t LwkFloatToInt(float x) {
    return TruncToInt(double(x));
}

float LwkIntToFloat(int32_t x) {
    return float(x);
}

// ---- fixed point ----------------------------------------------------------------------------

int32_t LwkFixMul(int32_t a, int32_t b) {
    // The operands are widened before multiplying so that the product keeps its high bits: 0x1800
    // x 0x2000 (1.5 x 2) shifts down to 0x3000. The shift rounds negative products down, not
    // toward zero.
    return int32_t(uint32_t(uint64_t((int64_t(a) * int64_t(b)) >> 12)));
}

int32_t LwkFixDivI(int32_t a, int32_t b) {
    // The quotient of the most negative number by -1 wraps as it does in 32 bits.
    int32_t q = (b == -1) ? int32_t(0u - uint32_t(a)) : a / b;
    // The fraction bits of a and b cancel in the division, so q is a plain integer and the shift
    // puts it back into 20.12. The fraction is lost: 0x7000 / 0x2000 (7 / 2) gives 0x3000.
    return int32_t(uint32_t(q) << 12);
}

int32_t LwkFixMod(int32_t a, int32_t b) {
    // The quotient's integer bits, as a 32-bit word.
    const uint32_t integer_mask = uint32_t(0x1FFFFFu << 12);
    int32_t q = int32_t(uint32_t(LwkFixDivI(a, b)) & integer_mask);
    // With a = 0x7000 and b = 0x2000, q is 0x3000, the product is 0x6000 and the remainder 0x1000.
    return int32_t(uint32_t(a) - uint32_t(LwkFixMul(b, q)));
}

// ---- random generator -----------------------------------------------------------------------

float LwkRandomF(float range) {
    return float(RandomStep()) * range * kInv2Pow31;
}

int32_t LwkRandomI(uint32_t max) {
    // The divisor is formed in 64 bits because max + 1 would wrap to 0 for 0xFFFFFFFF.
    return int32_t(uint64_t(RandomStep()) % (uint64_t(max) + 1));
}

float LwkRandomRangeF(float low, float high) {
    // Steps the generator even when both bounds are equal, unlike LwkRandomRangeI.
    return low + LwkRandomF(high - low);
}

int32_t LwkRandomRangeI(int32_t low, int32_t high) {
    if (low == high) {
        return low;
    }
    // Unsigned subtraction lets the range cross zero: -5 to 5 gives a span of 10 and adds 0 to 10.
    // Reversed bounds are not swapped; the span wraps to a huge value, so low must not exceed
    // high.
    uint32_t span = uint32_t(high) - uint32_t(low);
    return int32_t(uint32_t(low) + uint32_t(LwkRandomI(span)));
}

uint32_t LwkSeedRandom(uint32_t seed) {
    uint32_t previous = uint32_t(g_random_state);
    g_random_state = seed;
    return previous;
}

uint32_t LwkSeedRandomFixed(uint32_t seed) {
    g_random_fixed = 1;
    return LwkSeedRandom(seed);
}

void LwkSeedRandomFromClock() {
    g_random_fixed = 0;
    LwkSeedRandom(uint32_t(LwkGetTimeMicro()));
}

uint32_t LwkGetRandomSeed() {
    return uint32_t(g_random_state);
}

uint32_t LwkIsRandomFixed() {
    return g_random_fixed;
}

// ---- table random source --------------------------------------------------------------------

uint8_t LwkTableRandomByte(int32_t index) {
    // The unsigned mask makes negative indices usable: -1 reads entry 255.
    return kPermutation[uint32_t(index) & 255u];
}

float LwkTableRandomF(int32_t index) {
    return float(kPermutation[uint32_t(index) & 255u]) * kInv255;
}

float LwkTableRandomRangeF(int32_t index, float low, float high) {
    return LwkTableRandomF(index) * (high - low) + low;
}

uint8_t LwkTableRandomRangeByte(int32_t index, uint8_t low, uint8_t high) {
    // Computed in int so that the full byte range gives 256 and not 0. With low 10 and high 13 the
    // divisor is 4, and index 0 reads 6, giving 10 + 2 = 12.
    int divisor = int(high) - int(low) + 1;
    if (low == high || divisor == 0) {
        return low;
    }
    return uint8_t(int(low) + int(kPermutation[uint32_t(index) & 255u]) % divisor);
}

float LwkNextTableRandomF() {
    // The counter moves before the read, so the first call after loading uses entry 1, and entry 0
    // comes up once the byte wraps after 256 calls.
    g_table_counter_f = uint8_t(g_table_counter_f + 1);
    // Division and the kInv255 product in LwkTableRandomF can differ in the last bit, for instance
    // for entry 254, so swapping one for the other changes results.
    return float(kPermutation[g_table_counter_f]) / 255.0f;
}

uint8_t LwkNextTableRandomByte() {
    // A separate counter keeps float and byte callers from shifting each other's sequence.
    g_table_counter_byte = uint8_t(g_table_counter_byte + 1);
    return kPermutation[g_table_counter_byte];
}

// ---- matrices -------------------------------------------------------------------------------

const float LWK_IDENTITY_MATRIX[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

void LwkMatrixPreMultiply(float* m, const float* o) {
    // Built in a local copy because every result row needs the old rows of m, and o may point at
    // m.
    float r[16];
    for (int row = 0; row < 4; ++row) {
        for (int col = 0; col < 3; ++col) {
            float sum = o[row * 4 + 0] * m[0 * 4 + col] + o[row * 4 + 1] * m[1 * 4 + col] +
                        o[row * 4 + 2] * m[2 * 4 + col];
            // The last column of o is taken as 0, 0, 0, 1, so the old translation enters the last
            // row only.
            if (row == 3) {
                sum += m[12 + col];
            }
            r[row * 4 + col] = sum;
        }
        r[row * 4 + 3] = row == 3 ? 1.0f : 0.0f;
    }
    std::memcpy(m, r, sizeof(r));
}

void LwkMatrixPreScale(float* m, float sx, float sy, float sz) {
    const float s[16] = {sx, 0, 0, 0, 0, sy, 0, 0, 0, 0, sz, 0, 0, 0, 0, 1};
    LwkMatrixPreMultiply(m, s);
}

void LwkMatrixPreScale(float* m, const float* scale3) {
    LwkMatrixPreScale(m, scale3[0], scale3[1], scale3[2]);
}

void LwkMatrixPreTranslate(float* m, float x, float y, float z) {
    for (int col = 0; col < 3; ++col) {
        // The offset passes through the existing matrix: under a scale of 2, an x offset of 1
        // moves the translation by 2.
        m[12 + col] += x * m[col] + y * m[4 + col] + z * m[8 + col];
    }
    m[15] = 1.0f;
}

void LwkMatrixPreTranslate(float* m, const float* offset3) {
    LwkMatrixPreTranslate(m, offset3[0], offset3[1], offset3[2]);
}

namespace {

// Rows a and b become (c x a + s x b) and (c x b - s x a).
void RotateRows(float* m, int a, int b, int32_t angle) {
    float s, c;
    LwkSinCos16(&s, &c, angle);
    for (int col = 0; col < 3; ++col) {
        // Both old values are read before either row is written, since each new row needs both.
        float ra = m[a * 4 + col];
        float rb = m[b * 4 + col];
        m[a * 4 + col] = c * ra + s * rb;
        m[b * 4 + col] = c * rb - s * ra;
    }
}

} // namespace

void LwkMatrixPreRotateX(float* m, int32_t angle) {
    if (angle != 0) {
        RotateRows(m, 1, 2, angle);
    }
}

void LwkMatrixPreRotateY(float* m, int32_t angle) {
    if (angle == 0) {
        return;
    }
    float s, c;
    LwkSinCos16(&s, &c, angle);
    for (int col = 0; col < 3; ++col) {
        float r0 = m[col];
        float r2 = m[8 + col];
        // The signs are those of RotateRows with row 2 first and row 0 second.
        m[col] = c * r0 - s * r2;
        m[8 + col] = s * r0 + c * r2;
    }
}

void LwkMatrixPreRotateZ(float* m, int32_t angle) {
    if (angle != 0) {
        RotateRows(m, 0, 1, angle);
    }
}

void LwkMatrixPreRotateXYZ(float* m, int32_t x, int32_t y, int32_t z) {
    // Each step goes in front of the earlier ones, so the last call, X, is the first to act on a
    // point.
    LwkMatrixPreRotateZ(m, z);
    LwkMatrixPreRotateY(m, y);
    LwkMatrixPreRotateX(m, x);
}

void LwkMatrixIdentity(float* m) {
    std::memcpy(m, LWK_IDENTITY_MATRIX, sizeof(LWK_IDENTITY_MATRIX));
}

// ---- memory ---------------------------------------------------------------------------------

void LwkMemMove(void* destination, const void* source, size_t count) {
    // A zero count returns before the pointers are used, so they may be null then.
    if (count != 0 && destination != source) {
        std::memmove(destination, source, count);
    }
}

void LwkMemMove16(void* destination, const void* source, size_t count) {
    // An odd last byte is left out: 7 bytes move as 6.
    LwkMemMove(destination, source, count / 2 * 2);
}

void LwkMemSet(void* buffer, uint8_t value, size_t count) {
    if (count != 0) {
        std::memset(buffer, value, count);
    }
}

void LwkMemFill16(void* buffer, uint16_t value, size_t units) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < units; ++i) {
        // Copying bytewise lets the buffer have any alignment.
        std::memcpy(p + i * 2, &value, 2);
    }
}

void LwkMemFill32(void* buffer, uint32_t value, size_t words) {
    unsigned char* p = static_cast<unsigned char*>(buffer);
    for (size_t i = 0; i < words; ++i) {
        std::memcpy(p + i * 4, &value, 4);
    }
}

uint16_t LwkSwap16(uint16_t value) {
    return uint16_t((value >> 8) | (value << 8));
}

uint32_t LwkSwap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

// ---- timer ----------------------------------------------------------------------------------

int LwkInitTimer() {
    uint64_t frequency = 0;
    plat::QueryPerformanceFrequency(&frequency);
    g_timer_frequency = frequency;
    return 1;
}

uint64_t LwkGetTimeRaw() {
    uint64_t count = 0;
    plat::QueryPerformanceCounter(&count);
    return count;
}

uint64_t LwkGetTimeMicro() {
    if (g_timer_frequency == 0) {
        LwkInitTimer();
        // A frequency still 0 after the query would divide by zero; the answer is 0 and the next
        // call tries again.
        if (g_timer_frequency == 0) {
            return 0;
        }
    }
    // count x 1,000,000 / frequency without overflowing 64 bits for a nanosecond counter.
    uint64_t count = LwkGetTimeRaw();
    // Whole seconds and the remainder are scaled apart. At 1 GHz, count x 1,000,000 would overflow
    // after about five hours. With a frequency of 10,000,000, a count of 25,000,003 gives
    // 2,000,000 + 500,000.
    uint64_t whole = count / g_timer_frequency;
    uint64_t rest = count % g_timer_frequency;
    return whole * 1000000u + rest * 1000000u / g_timer_frequency;
}

// ---- degree conversion ----------------------------------------------------------------------

int32_t LwkDegreesToAngle16(float degrees) {
    // 450 drops one turn and gives 0x4000. Negative degrees skip this step: -90 gives -0x4000, the
    // same angle as 0xC000.
    if (degrees > 360.0f) {
        degrees -= 360.0f * LwkTruncF(degrees / 360.0f);
    }
    return LwkFloatToInt(degrees * 182.04445f);
}
