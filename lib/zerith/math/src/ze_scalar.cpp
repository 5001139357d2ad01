/*
 * Evaluates scalar functions in double precision and narrows the result to float. Functions taking
 * a ZeAngle turn its integer units into radians first, either here or by calling their F twin,
 * which takes plain radians. The inverse functions run the other way: the F form yields radians
 * and the plain form passes them to ZeRadToAngle. Nothing is range checked, so arguments outside a
 * function's domain come back as NaN or infinity from the F forms.
 */
#include "zerith/ze_scalar.h"

#include "kx/kx_math.h"

#include <cmath>

namespace {

// An angle as radians, for evaluation in double precision.
double Radians(ZeAngle angle) {
    // A quarter turn is 16384 units, so that input gives about 1.5708. The widening to double
    // comes after the multiplication.
    return double(float(angle) * ZE_ANGLE_TO_RAD);
}

} // namespace

ZeAngle ZeRadToAngle(float radians) {
    return kxRadiansToAngle(radians);
}

float ZeSin(ZeAngle angle) {
    return float(std::sin(Radians(angle)));
}
float ZeCos(ZeAngle angle) {
    return float(std::cos(Radians(angle)));
}
float ZeTan(ZeAngle angle) {
    return float(std::tan(Radians(angle)));
}
void ZeSinCos(ZeAngle angle, float* sine, float* cosine) {
    // Converting once keeps both results on the same radian value. The pointers must be distinct,
    // or the cosine overwrites the sine.
    double r = Radians(angle);
    *sine = float(std::sin(r));
    *cosine = float(std::cos(r));
}
float ZeCot(ZeAngle angle) {
    double r = Radians(angle);
    // At angle 0 the sine is 0 and the quotient is infinite.
    return float(std::cos(r) / std::sin(r));
}
float ZeSec(ZeAngle angle) {
    return ZeSecF(float(Radians(angle)));
}
float ZeCsc(ZeAngle angle) {
    return ZeCscF(float(Radians(angle)));
}
float ZeSinh(ZeAngle angle) {
    return ZeSinhF(float(Radians(angle)));
}
float ZeCosh(ZeAngle angle) {
    return ZeCoshF(float(Radians(angle)));
}
float ZeTanh(ZeAngle angle) {
    return ZeTanhF(float(Radians(angle)));
}
float ZeCoth(ZeAngle angle) {
    return ZeCothF(float(Radians(angle)));
}
float ZeSech(ZeAngle angle) {
    return ZeSechF(float(Radians(angle)));
}
float ZeCsch(ZeAngle angle) {
    return ZeCschF(float(Radians(angle)));
}

float ZeSinF(float x) {
    return float(std::sin(double(x)));
}
float ZeCosF(float x) {
    return float(std::cos(double(x)));
}
float ZeTanF(float x) {
    return float(std::tan(double(x)));
}
float ZeSecF(float x) {
    return float(1.0 / std::cos(double(x)));
}
float ZeCscF(float x) {
    return float(1.0 / std::sin(double(x)));
}
float ZeSinhF(float x) {
    return float(std::sinh(double(x)));
}
float ZeCoshF(float x) {
    return float(std::cosh(double(x)));
}
float ZeTanhF(float x) {
    return float(std::tanh(double(x)));
}
float ZeCothF(float x) {
    return float(1.0 / std::tanh(double(x)));
}
float ZeSechF(float x) {
    return float(1.0 / std::cosh(double(x)));
}
float ZeCschF(float x) {
    return float(1.0 / std::sinh(double(x)));
}

float ZeAsinF(float x) {
    return float(std::asin(double(x)));
}
float ZeAcosF(float x) {
    return float(std::acos(double(x)));
}
float ZeAtanF(float x) {
    return float(std::atan(double(x)));
}
float ZeAtan2F(float y, float x) {
    return float(std::atan2(double(y), double(x)));
}
float ZeAcscF(float x) {
    // Needs |x| of at least 1. A smaller x has a reciprocal outside -1 to 1, which gives NaN.
    return float(std::asin(1.0 / double(x)));
}
float ZeAsecF(float x) {
    return float(std::acos(1.0 / double(x)));
}
float ZeAcotF(float x) {
    // Negative x gives a negative result, so -1 yields -pi/4 and not 3pi/4.
    return float(std::atan(1.0 / double(x)));
}
float ZeAsinhF(float x) {
    double d = x;
    // Squaring in double leaves room for the largest float, whose square is about 1.2e77.
    return float(std::log(d + std::sqrt(d * d + 1.0)));
}
float ZeAcoshF(float x) {
    double d = x;
    // At x = 1 the root is 0 and the result is 0. Between -1 and 1 the root is NaN.
    return float(std::log(d + std::sqrt(d * d - 1.0)));
}
float ZeAcothF(float x) {
    double d = x;
    // Valid for |x| above 1: x = 2 gives half of ln 3, about 0.549.
    return float(0.5 * std::log((d + 1.0) / (d - 1.0)));
}

ZeAngle ZeAsin(float x) {
    return ZeRadToAngle(ZeAsinF(x));
}
ZeAngle ZeAcos(float x) {
    return ZeRadToAngle(ZeAcosF(x));
}
ZeAngle ZeAtan(float x) {
    return ZeRadToAngle(ZeAtanF(x));
}
ZeAngle ZeAtan2(float y, float x) {
    return ZeRadToAngle(ZeAtan2F(y, x));
}
ZeAngle ZeAcsc(float x) {
    return ZeRadToAngle(ZeAcscF(x));
}
ZeAngle ZeAsec(float x) {
    return ZeRadToAngle(ZeAsecF(x));
}
ZeAngle ZeAcot(float x) {
    return ZeRadToAngle(ZeAcotF(x));
}
ZeAngle ZeAsinh(float x) {
    // Treats the hyperbolic result as radians, mirroring how ZeSinh reads its argument: x = 1
    // gives about 0.8814, or roughly 9193 units.
    return ZeRadToAngle(ZeAsinhF(x));
}
ZeAngle ZeAcosh(float x) {
    return ZeRadToAngle(ZeAcoshF(x));
}
ZeAngle ZeAcoth(float x) {
    return ZeRadToAngle(ZeAcothF(x));
}

float ZeSqrt(float x) {
    return float(std::sqrt(double(x)));
}
float ZeRsqrt(float x) {
    return float(1.0 / std::sqrt(double(x)));
}
float ZeExp(float x) {
    return float(std::exp(double(x)));
}
float ZeLn(float x) {
    return float(std::log(double(x)));
}
float ZeLog10(float x) {
    return float(std::log10(double(x)));
}
float ZeLog2(float x) {
    // Narrowing to float absorbs the rounding of the quotient, so 8 gives 3.
    return float(std::log(double(x)) / std::log(2.0));
}
float ZePow(float x, float y) {
    return float(std::pow(double(x), double(y)));
}
float ZeFmod(float x, float y) {
    return float(std::fmod(double(x), double(y)));
}
float ZeHypot(float x, float y) {
    return float(std::hypot(double(x), double(y)));
}
double ZeHypot(double x, double y) {
    return std::hypot(x, y);
}
float ZeAbs(float x) {
    return std::fabs(x);
}
float ZeFloor(float x) {
    return std::floor(x);
}
float ZeCeil(float x) {
    return std::ceil(x);
}
float ZeTrunc(float x) {
    // Flooring the magnitude rounds toward zero: -2.7 becomes -2.
    return x < 0.0f ? -std::floor(-x) : std::floor(x);
}
float ZeRoundAway(float x) {
    // Rounds outward: 2.1 becomes 3 and -2.1 becomes -3, while whole numbers stay.
    return x < 0.0f ? -std::ceil(-x) : std::ceil(x);
}
float ZeFrac(float x) {
    // The fraction keeps the sign of x: -2.75 minus -2 leaves -0.75.
    return x - (x < 0.0f ? std::ceil(x) : std::floor(x));
}
float ZeIntToFloat(int32_t value) {
    return float(value);
}
