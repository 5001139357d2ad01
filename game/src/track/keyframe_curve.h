// Keyframe curves: time-to-value curves of cubic segments between keys, with per-side tangent
// modes. Built once from keys and evaluated every frame by their owners. Not thread safe.
#pragma once

#include <cstdint>
#include <vector>

// Tangent modes of a key side: 0 and 1 use the key's slope, 2 the straight line between the
// segment's two keys, 3 makes the segment constant at its first key's value.
enum : int32_t {
    CURVE_MODE_SLOPE = 0,
    CURVE_MODE_SLOPE_1 = 1,
    CURVE_MODE_LINEAR = 2,
    CURVE_MODE_CONSTANT = 3,
};

// The flags word of a key with these in and out modes.
constexpr int32_t CurveKeyFlags(int32_t inMode, int32_t outMode) { return ((inMode & 3) << 1) | ((outMode & 3) << 3); }

struct CurveKey {
    CurveKey(float inSlope_, float outSlope_, int32_t flags_, float time_, float value_)
        : inSlope(inSlope_), outSlope(outSlope_), flags(flags_), time(time_), value(value_) {}

    int32_t InMode() const { return (flags >> 1) & 3; }
    int32_t OutMode() const { return (flags >> 3) & 3; }

    float inSlope;
    float outSlope;
    int32_t flags;
    float time;
    float value;
};

// Keys closer in time than this are the same key.
constexpr float kCurveKeyTolerance = 1.2920928e-7f;

// Owns every key handed to it (by InsertKey, Build or ReplaceKey), including one merged into an
// existing key's time, which is deleted.
class KeyframeCurve {
public:
    KeyframeCurve();
    // DeleteKeys.
    ~KeyframeCurve();
    KeyframeCurve(const KeyframeCurve&) = delete;
    KeyframeCurve& operator=(const KeyframeCurve&) = delete;

    // Empties the curve (deleting its keys), sets both hold flags and inserts the `count` keys
    // (CurveKey*) in argument order.
    static void Build(KeyframeCurve* curve, int count, ...);
    // Deletes every key.
    void DeleteKeys();
    // Inserts the key in time order and answers its index. A key at an existing time (within the
    // tolerance) only sets that key's value and is deleted. A null key changes nothing (-1).
    int InsertKey(CurveKey* key);
    // A new key {0, 0, 0, time, value} inserted.
    void AddKey(float time, float value);
    // Deletes and removes that key; nothing for an index not below the count.
    void RemoveKey(unsigned index);
    // RemoveKey, then InsertKey.
    void ReplaceKey(unsigned index, CurveKey* key);
    // Null outside 0..count - 1.
    CurveKey* GetKey(int index) const;
    int GetKeyCount() const { return int(m_keys.size()); }

    float Evaluate(float time) const;

    // Draws the curve scaled to a 500-unit square (each range taken at least from 0 to 1): a grid
    // of eleven lines per axis, then short strokes sampled along time, through `line`.
    using LineFunc = void (*)(float x0, float y0, float x1, float y1, void* context);
    void DebugDraw(LineFunc line, void* context) const;

    int32_t holdEnd = 1;
    int32_t holdStart = 1;

private:
    std::vector<CurveKey*> m_keys;  // sorted by time
};

// The value of the segment from key a to key b at time x; exposed for tests.
float CurveSegmentValue(const CurveKey& a, const CurveKey& b, float x);
// The parameter t in [0, 1] at which the cubic a3 t^3 + a2 t^2 + a1 t + a0 is 0, by the curve's
// solve (-1 when none is found); exposed for tests.
double CurveSolveTime(double a3, double a2, double a1, double a0);
