// The effect framework's own math and memory routines.
//
// Every node type, behaviour and script built-in computes angles, random numbers and matrix steps
// through these functions, so that an effect plays the same everywhere:
// - angles are signed 32-bit integers in 16-bit turn units (65,536 per turn, 0x4000 a quarter
//   turn); only the low 16 bits are significant for the sine and cosine;
// - the sine and cosine are the framework's own polynomials, not the C library's;
// - one program-wide shift/xor generator gives every random number, so a fixed seed reproduces an
//   effect; a 256-entry permutation gives random numbers that depend only on an index;
// - matrices are 16 floats, row-major, for row vectors (a point is transformed as v x M), the
//   translation in the last row; the matrix functions change the matrix in place and "pre" means
//   the new transform is applied before the existing one (M = T x M).
//
// Everything here runs on the framework's thread; nothing is locked. The generator and the two
// table counters are plain globals shared by every caller.
#pragma once

#include <cstddef>
#include <cstdint>

// ---- angles and trigonometry ----------------------------------------------------------------

constexpr float LWK_RAD_PER_ANGLE = 0x1.921fb6p-14f; // 9.58738e-5 radians per angle unit
constexpr float LWK_ANGLE_PER_RAD = 0x1.45f306p+13f; // 10430.378 angle units per radian
constexpr float LWK_PI = 0x1.921fb6p+1f;

float LwkSin16(int32_t angle);
float LwkCos16(int32_t angle); // LwkSin16 (angle + 0x4000)
// Writes both values of one reduction; angle 0 gives exactly 0 and 1.
void LwkSinCos16(float* sine, float* cosine, int32_t angle);
float LwkTan16(int32_t angle);
// The angle in radians, folded into [-pi/2, pi/2] with the same sine.
float LwkFoldAngle16(int32_t angle);
// The arc functions answer integer angles, truncated toward zero.
int32_t LwkAcos16(float x);
int32_t LwkAtan16(float x);
int32_t LwkAtan2To16(float y, float x);
float LwkAtan2F(float y, float x);
float LwkTanF(float radians);

// ---- scalar functions -----------------------------------------------------------------------

float LwkFabs(float x);
int32_t LwkAbsI(int32_t x); // the most negative integer stays itself
float LwkFloorF(float x);
float LwkCeilF(float x);
float LwkTruncF(float x);    // toward zero
float LwkFractionF(float x); // x minus its truncation: the fraction keeps the sign of x
float LwkSqrtF(float x);
float LwkPowF(float x, float y);
float LwkFmodF(float x, float y);
float LwkLerpF(float a, float b, float t); // (1 - t) x a + b x t
// high when value > high, else low when value < low, else value.
int32_t LwkClampI(int32_t low, int32_t high, int32_t value);

// The bit pattern of a float and back (no conversion).
inline uint32_t LwkFloatToBits(float f) {
    uint32_t u;
    __builtin_memcpy(&u, &f, 4);
    return u;
}
inline float LwkBitsToFloat(uint32_t u) {
    float f;
    __builtin_memcpy(&f, &u, 4);
    return f;
}

// Float to integer by truncation. A NaN or a value outside the 32-bit range answers INT32_MIN.
int32_t LwkFloatToInt(float x);
float LwkIntToFloat(int32_t x);

// ---- fixed point (20.12, signed 32-bit) -----------------------------------------------------

int32_t LwkFixMul(int32_t a, int32_t b);  // the 64-bit product shifted right by 12, low 32 bits
int32_t LwkFixDivI(int32_t a, int32_t b); // (a / b) << 12 in integer division; b must not be 0
int32_t LwkFixMod(int32_t a, int32_t b);  // a - b x (a / b); b must not be 0

// ---- random generator -----------------------------------------------------------------------

// Steps the generator; a float in [0, range).
float LwkRandomF(float range);
// Steps the generator; the generator's 31 bits modulo (max + 1), so [0, max]. LwkRandomI (0) is 0
// and LwkRandomI (0xFFFFFFFF) is the raw 31 bits.
int32_t LwkRandomI(uint32_t max);
float LwkRandomRangeF(float low, float high); // low + LwkRandomF (high - low)
// low when low = high (the generator is not stepped), else low + LwkRandomI (high - low).
int32_t LwkRandomRangeI(int32_t low, int32_t high);
// Sets the state to the seed (high word 0) and answers the previous low word; the fixed-seed flag
// stays as it is.
uint32_t LwkSeedRandom(uint32_t seed);
// Records that a fixed sequence was asked for, then seeds.
uint32_t LwkSeedRandomFixed(uint32_t seed);
// Clears the fixed-seed flag and seeds from the low 32 bits of the microsecond clock.
void LwkSeedRandomFromClock();
uint32_t LwkGetRandomSeed(); // the current low word, to restore the sequence later
uint32_t LwkIsRandomFixed();

// ---- table random source (only the low 8 bits of an index count) ---------------------------

uint8_t LwkTableRandomByte(int32_t index);
float LwkTableRandomF(int32_t index); // [0, 1]
float LwkTableRandomRangeF(int32_t index, float low, float high);
// low + table[index] mod (high - low + 1), as a byte; low when high = low, and also when
// high = low - 1, where that divisor would be 0.
uint8_t LwkTableRandomRangeByte(int32_t index, uint8_t low, uint8_t high);
float LwkNextTableRandomF();      // advances the first counter, then its entry / 255
uint8_t LwkNextTableRandomByte(); // advances the second counter, then its entry

// ---- matrices (16 floats each) --------------------------------------------------------------

// M = O x M as affine matrices; the last column of M becomes 0, 0, 0, 1. O may be M.
void LwkMatrixPreMultiply(float* m, const float* o);
void LwkMatrixPreScale(float* m, float sx, float sy, float sz);
void LwkMatrixPreScale(float* m, const float* scale3);
void LwkMatrixPreTranslate(float* m, float x, float y, float z);
void LwkMatrixPreTranslate(float* m, const float* offset3);
// The rotations change only the first three elements of the first three rows and do nothing for
// an angle of 0.
void LwkMatrixPreRotateX(float* m, int32_t angle);
void LwkMatrixPreRotateY(float* m, int32_t angle);
void LwkMatrixPreRotateZ(float* m, int32_t angle);
// M = Rx x Ry x Rz x M.
void LwkMatrixPreRotateXYZ(float* m, int32_t x, int32_t y, int32_t z);
void LwkMatrixIdentity(float* m);
extern const float LWK_IDENTITY_MATRIX[16];

// ---- memory ---------------------------------------------------------------------------------

// Overlap-safe moves; counts are in bytes (LwkMemMove16 moves count / 2 units of 16 bits).
void LwkMemMove(void* destination, const void* source, size_t count);
void LwkMemMove16(void* destination, const void* source, size_t count);
void LwkMemSet(void* buffer, uint8_t value, size_t count);
void LwkMemFill16(void* buffer, uint16_t value, size_t units);
void LwkMemFill32(void* buffer, uint32_t value, size_t words);
uint16_t LwkSwap16(uint16_t value);
uint32_t LwkSwap32(uint32_t value);

// ---- timer ----------------------------------------------------------------------------------

// Reads the performance-counter frequency; answers 1.
int LwkInitTimer();
uint64_t LwkGetTimeRaw();
// Microseconds of the performance counter; reads the frequency on first use.
uint64_t LwkGetTimeMicro();

// ---- degree conversion ----------------------------------------------------------------------

// Degrees to angle units (65,536 per turn): a value above 360 loses its whole turns first (in
// floating point), then the truncation of degrees x 65536 / 360. A NaN or a result outside the
// 32-bit range answers INT32_MIN, whose low 16 bits are angle 0.
int32_t LwkDegreesToAngle16(float degrees);
