// Scalar math of the rendering library: trigonometry on integer angles and on float radians,
// rounding helpers and the library's random-number generators.
//
// Every function works in single precision at the interface; the elementary functions are
// evaluated in double precision and rounded to float once. Results outside a function's domain
// are the C library's (infinities and NaNs pass through): ZeCot (0) is +inf, ZeAsinF (2) is NaN.
//
// Not thread safe: the random generators keep library-wide state (main thread only).
#pragma once

#include <cstdint>

// 65,536 units per full turn; 16,384 is a right angle.
typedef int32_t ZeAngle;

// Radians per angle unit (2 pi / 65,536) and angle units per radian (65,536 / 2 pi), as floats.
constexpr float ZE_ANGLE_TO_RAD = 9.58738e-5f;
constexpr float ZE_RAD_TO_ANGLE = 10430.378f;

// Radians to angle units: the product with ZE_RAD_TO_ANGLE truncated toward zero (the model
// library's conversion). A product that no ZeAngle holds still gives a defined angle: NaN gives 0,
// values beyond the 32-bit range (infinities included) INT32_MIN or INT32_MAX. Every angle-result
// function below converts through this.
ZeAngle ZeRadToAngle(float radians);

// Functions of an angle: the angle is converted to float and multiplied by ZE_ANGLE_TO_RAD.
float ZeSin(ZeAngle angle);
float ZeCos(ZeAngle angle);
float ZeTan(ZeAngle angle);
void ZeSinCos(ZeAngle angle, float* sine, float* cosine);
float ZeCot(ZeAngle angle);
float ZeSec(ZeAngle angle);
float ZeCsc(ZeAngle angle);
float ZeSinh(ZeAngle angle);
float ZeCosh(ZeAngle angle);
float ZeTanh(ZeAngle angle);
float ZeCoth(ZeAngle angle);
float ZeSech(ZeAngle angle);
float ZeCsch(ZeAngle angle);

// The same on radians (or plain values for the hyperbolic forms).
float ZeSinF(float x);
float ZeCosF(float x);
float ZeTanF(float x);
float ZeSecF(float x);
float ZeCscF(float x);
float ZeSinhF(float x);
float ZeCoshF(float x);
float ZeTanhF(float x);
float ZeCothF(float x);
float ZeSechF(float x);
float ZeCschF(float x);

// Inverse functions: the F forms answer radians, the others the same result as a ZeAngle
// (through ZeRadToAngle of the float result).
ZeAngle ZeAsin(float x);
ZeAngle ZeAcos(float x);
ZeAngle ZeAtan(float x);
ZeAngle ZeAtan2(float y, float x);
ZeAngle ZeAcsc(float x);  // asin (1 / x)
ZeAngle ZeAsec(float x);  // acos (1 / x)
ZeAngle ZeAcot(float x);  // atan (1 / x)
ZeAngle ZeAsinh(float x); // ln (x + sqrt (x x + 1))
ZeAngle ZeAcosh(float x); // ln (x + sqrt (x x - 1))
ZeAngle ZeAcoth(float x); // 0.5 ln ((x + 1) / (x - 1))
float ZeAsinF(float x);
float ZeAcosF(float x);
float ZeAtanF(float x);
float ZeAtan2F(float y, float x);
float ZeAcscF(float x);
float ZeAsecF(float x);
float ZeAcotF(float x);
float ZeAsinhF(float x);
float ZeAcoshF(float x);
float ZeAcothF(float x);

float ZeSqrt(float x);
float ZeRsqrt(float x);
float ZeExp(float x);
float ZeLn(float x);
float ZeLog10(float x);
float ZeLog2(float x); // ln (x) / ln (2)
float ZePow(float x, float y);
float ZeFmod(float x, float y); // remainder with the sign of x, as the C library's fmod
float ZeHypot(float x, float y);
double ZeHypot(double x, double y);
float ZeAbs(float x);
float ZeFloor(float x);
float ZeCeil(float x);
float ZeTrunc(float x);     // toward zero: -1.5 gives -1.0
float ZeRoundAway(float x); // away from zero: -1.5 gives -2.0
float ZeFrac(float x);      // fraction with the sign of x: -1.25 gives -0.25
float ZeIntToFloat(int32_t value);

// The C library's generator: (rand () mod 30,000) x max / 30,000, so in [0, max) for max > 0.
float ZeRandCrt(float max);
// Seeds the C library's generator (srand) and records the seed.
void ZeRandSeed(uint32_t seed);

// Two 64-bit linear congruential generators with states of their own (A for floats, B for
// integers): state = state x 0x5851F42D4C957F2D + 1, and the output word is the new state's high
// 32 bits with bit 31 cleared.
//
// A float in [0, max) for max > 0: output x max x 2^-31, halved in the rare case where rounding
// makes it equal to max.
float ZeRandFloat(float max);
// Output word mod n: in [0, n) for n >= 1 (in [0, -n) for negative n, as the C remainder).
// n = 0 still advances state B and answers 0.
int32_t ZeRandInt(int32_t n);
// Replace state A / state B; each answers the previous state, so a saved state restores exactly.
uint64_t ZeRandFloatSetState(uint64_t state);
uint64_t ZeRandIntSetState(uint64_t state);
// ZeRandSeed (0) and both states 0, as at start-up.
void ZeRandReset();
