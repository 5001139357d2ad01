/*
 * Turns a time into a value along a sorted list of keys. Evaluate finds the two keys around the
 * time, and CurveSegmentValue treats them as the ends of a cubic Bezier in both time and value:
 * CurveSolveTime finds the parameter that gives the time, and the value is read at that parameter.
 * The lookup needs keys in time order and further apart than the tolerance. InsertKey sees to
 * both, but writing a key's time through GetKey can break them.
 */
#include "track/keyframe_curve.h"

#include <algorithm>
#include <cmath>
#include <cstdarg>

namespace {

constexpr double kSolveTolerance = 1.292092832727576e-7;

bool InUnit(double t) { return t >= 0.0 && t <= 1.0; }

}  // namespace

double CurveSolveTime(double a3, double a2, double a1, double a0) {
    const double eps = kSolveTolerance;
    if (std::fabs(a0) <= eps) {
        return 0.0;
    }
    // The factor 0.001 widens the tolerance for the leading terms: a coefficient up to about
    // 0.000129 counts as zero. This keeps rounding noise out of the divisions by a2 and a3 further
    // down.
    if (std::fabs(a3 * 0.001) <= eps && std::fabs(a2 * 0.001) <= eps) {
        return std::fabs(a1) <= eps ? 0.0 : -a0 / a1;
    }
    if (std::fabs(a3 * 0.001) <= eps) {
        double disc = a1 * a1 - 4.0 * a2 * a0;
        if (disc < 0.0) {
            return -1.0;
        }
        if (disc == 0.0) {
            double t = -a1 / (2.0 * a2);
            return InUnit(t) ? t : -1.0;
        }
        double root = std::sqrt(disc);
        double t1 = (root - a1) / (2.0 * a2);
        if (InUnit(t1)) {
            return t1;
        }
        double t2 = (-a1 - root) / (2.0 * a2);
        return InUnit(t2) ? t2 : -1.0;
    }
    // Substituting t = y - shift removes the square term and leaves y^3 + p y + q = 0, and the
    // sign of d tells how many roots are real. For t^3 - 0.125, p is 0, q is -0.125 and d is
    // 0.00390625, so u is 0.5, v is 0 and the first root is 0.5.
    double p = (3.0 * a3 * a1 - a2 * a2) / (3.0 * a3 * a3);
    double q = (2.0 * a2 * a2 * a2 - 9.0 * a3 * a2 * a1 + 27.0 * a3 * a3 * a0) / (27.0 * a3 * a3 * a3);
    double d = (p / 3.0) * (p / 3.0) * (p / 3.0) + (q / 2.0) * (q / 2.0);
    double shift = a2 / (3.0 * a3);
    double re[3];
    double im[3];
    if (d >= 0.0) {
        double s = std::sqrt(d);
        double u = std::cbrt(-q / 2.0 + s);
        double v = std::cbrt(-q / 2.0 - s);
        re[0] = u + v - shift;
        im[0] = 0.0;
        re[1] = re[2] = -(u + v) / 2.0 - shift;
        im[1] = std::sqrt(3.0) / 2.0 * (u - v);
        im[2] = -im[1];
    } else {
        const double pi = 3.1415926;
        // A negative d implies a negative p, so the divisor is not zero and all three roots are
        // real.
        double phi = std::acos((-q / 2.0) / std::sqrt(std::fabs(p) * std::fabs(p) * std::fabs(p) / 27.0));
        double r = 2.0 * std::sqrt(std::fabs(p) / 3.0);
        re[0] = r * std::cos(phi / 3.0) - shift;
        re[1] = -r * std::cos((phi + pi) / 3.0) - shift;
        re[2] = -r * std::cos((phi - pi) / 3.0) - shift;
        im[0] = im[1] = im[2] = 0.0;
    }
    for (int i = 0; i < 3; ++i) {
        if (std::fabs(im[i]) <= eps && InUnit(re[i])) {
            return re[i];
        }
    }
    return -1.0;
}

// The inner control points sit a third of the way in from each key, which makes time linear in t
// apart from rounding: between keys at 2 and 4, time 3 gives a1 = 2, a0 = -1 and t = 0.5. With
// values 0 and 0, an out slope of 3 and an in slope of 0 over one time unit, the middle value is
// 0.375.
float CurveSegmentValue(const CurveKey& a, const CurveKey& b, float x) {
    const float third = 0.33333334f;
    float p0x = a.time, p0y = a.value;
    float p1x, p1y, p2x, p2y, p3x, p3y;
    if (a.OutMode() == CURVE_MODE_CONSTANT || b.InMode() == CURVE_MODE_CONSTANT) {
        // All four times collapse onto a.time, so every coefficient but a0 is 0, the solve answers
        // t = 0 and the segment holds a.value.
        p1x = p0x, p1y = p0y;
        p2x = p3x = a.time;
        p2y = p3y = b.value;
    } else {
        float dt = b.time - a.time;
        float sA = a.OutMode() == CURVE_MODE_LINEAR ? (b.value - a.value) / dt : a.outSlope;
        float sB = b.InMode() == CURVE_MODE_LINEAR ? (b.value - a.value) / (b.time - a.time) : b.inSlope;
        p1x = a.time + dt * third;
        p1y = a.value + sA * dt * third;
        p2x = b.time - dt * third;
        p2y = b.value - sB * dt * third;
        p3x = b.time, p3y = b.value;
    }
    double a3 = 3.0 * p1x - p0x - 3.0 * p2x + double(p3x);
    double a2 = 3.0 * p0x - 6.0 * p1x + 3.0 * p2x;
    double a1 = 3.0 * p1x - 3.0 * p0x;
    double a0 = double(p0x) - x;
    float t = float(CurveSolveTime(a3, a2, a1, a0));
    float s = 1.0f - t;
    return p0y * s * s * s + 3.0f * p1y * t * s * s + 3.0f * p2y * t * t * s + p3y * t * t * t;
}

KeyframeCurve::KeyframeCurve() = default;

KeyframeCurve::~KeyframeCurve() { DeleteKeys(); }

void KeyframeCurve::Build(KeyframeCurve* curve, int count, ...) {
    curve->DeleteKeys();
    curve->holdEnd = 1;
    curve->holdStart = 1;
    va_list args;
    va_start(args, count);
    for (int i = 0; i < count; ++i) {
        curve->InsertKey(va_arg(args, CurveKey*));
    }
    va_end(args);
}

void KeyframeCurve::DeleteKeys() {
    for (CurveKey* key : m_keys) {
        delete key;
    }
    m_keys.clear();
    m_keys.shrink_to_fit();
}

// Keys must come from new, as the curve deletes them. After a merge the passed pointer is dead,
// and the stored key keeps its own slopes and flags. Inserting time 2 among 0, 1, 3 answers index
// 2.
int KeyframeCurve::InsertKey(CurveKey* key) {
    if (key == nullptr) {
        return -1;
    }
    size_t i = 0;
    for (; i < m_keys.size(); ++i) {
        if (std::fabs(m_keys[i]->time - key->time) <= kCurveKeyTolerance) {
            m_keys[i]->value = key->value;
            delete key;
            return int(i);
        }
        if (m_keys[i]->time > key->time) {
            break;
        }
    }
    m_keys.insert(m_keys.begin() + std::ptrdiff_t(i), key);
    return int(i);
}

void KeyframeCurve::AddKey(float time, float value) { InsertKey(new CurveKey(0.0f, 0.0f, 0, time, value)); }

void KeyframeCurve::RemoveKey(unsigned index) {
    if (index >= m_keys.size()) {
        return;
    }
    delete m_keys[index];
    m_keys.erase(m_keys.begin() + std::ptrdiff_t(index));
}

// The new key lands where its time belongs, not necessarily at the index, and is inserted even
// when the index is out of range.
void KeyframeCurve::ReplaceKey(unsigned index, CurveKey* key) {
    RemoveKey(index);
    InsertKey(key);
}

CurveKey* KeyframeCurve::GetKey(int index) const {
    return index >= 0 && size_t(index) < m_keys.size() ? m_keys[size_t(index)] : nullptr;
}

float KeyframeCurve::Evaluate(float x) const {
    if (m_keys.empty()) {
        return 0.0f;
    }
    for (const CurveKey* key : m_keys) {
        if (std::fabs(key->time - x) <= kCurveKeyTolerance) {
            return key->value;
        }
    }
    const CurveKey* first = m_keys.front();
    const CurveKey* last = m_keys.back();
    if (x > last->time) {
        // Past the end both segment ends are the last key, held or not.
        return last->value;
    }
    if (x - first->time < 1.1920929e-7f && holdStart != 0) {
        return first->value;
    }
    size_t end = 0;
    // Stops at the first key later than x, which is the segment's right end. A NaN time fails each
    // comparison, runs to the end and answers the last value.
    while (end < m_keys.size() && !(m_keys[end]->time > x)) {
        ++end;
    }
    if (end == 0) {
        return first->value;
    }
    if (end == m_keys.size()) {
        return last->value;
    }
    return CurveSegmentValue(*m_keys[end - 1], *m_keys[end], x);
}

void KeyframeCurve::DebugDraw(LineFunc line, void* context) const {
    if (line == nullptr) {
        return;
    }
    float t0 = 0.0f, t1 = 1.0f, v0 = 0.0f, v1 = 1.0f;
    for (const CurveKey* key : m_keys) {
        t0 = std::min(t0, key->time), t1 = std::max(t1, key->time);
        v0 = std::min(v0, key->value), v1 = std::max(v1, key->value);
    }
    const float size = 500.0f;
    auto sx = [&](float t) { return (t - t0) / (t1 - t0) * size; };
    auto sy = [&](float v) { return (v - v0) / (v1 - v0) * size; };
    for (int i = 0; i <= 10; ++i) {
        float g = size * float(i) / 10.0f;
        line(g, 0.0f, g, size, context);
        line(0.0f, g, size, g, context);
    }
    for (size_t k = 0; k + 1 < m_keys.size(); ++k) {
        const CurveKey& a = *m_keys[k];
        const CurveKey& b = *m_keys[k + 1];
        const int steps = 16;
        float prevT = a.time, prevV = a.value;
        for (int s = 1; s <= steps; ++s) {
            float t = a.time + (b.time - a.time) * float(s) / float(steps);
            // The last stroke takes b.value directly because a constant segment still answers
            // a.value at b.time; this draws its step.
            float v = s == steps ? b.value : CurveSegmentValue(a, b, t);
            line(sx(prevT), sy(prevV), sx(t), sy(v), context);
            prevT = t, prevV = v;
        }
    }
}
