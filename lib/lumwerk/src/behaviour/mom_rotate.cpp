/*
 * Implements four behaviours that turn or scale a spangle's matrix on each Apply, changing the
 * accumulator alongside it. The pattern behaviour is the most stateful: Apply advances the running
 * pattern, writes its angles into both matrices and only then reads the request in parameter 0, so
 * a newly started pattern shows on the following call. Patterns hand over by writing their next
 * index into that same request. The scale behaviour draws its factors once at construction, the
 * camera one keeps only its parameters, and the direction one compares the current position with a
 * stored one.
 */
#include "behaviour/mom_rotate.h"

#include "behaviour/mom_matrix.h"
#include "behaviour/mom_transform.h"
#include "common/lw_variant.h"
#include "common/lwk_math.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

namespace {

// Works in place. A zero vector is left as it is, which avoids a division by zero, so callers can
// get a zero vector back.
void Normalise(float* v) {
    const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (sq != 0.0f && sq != 1.0f) {
        const float inv = 1.0f / LwkSqrtF(sq);
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// The mask wraps the angle into 16 bits, 65536 to a full turn, so -16384, a quarter turn back,
// becomes 49152.
void PreRotateAxis(float* m, int axis, int32_t angle) {
    const int32_t a = angle & 0xFFFF;
    if (axis == 0) {
        LwkMatrixPreRotateX(m, a);
    } else if (axis == 1) {
        LwkMatrixPreRotateY(m, a);
    } else {
        LwkMatrixPreRotateZ(m, a);
    }
}

// A has reached or passed T going the direction's way.
bool Reached(float a, float t, float direction) {
    return direction > 0.0f ? a >= t : a <= t;
}

// The phase crossed `mark` going from `from` to `to` (degrees in [0, 360), wrapping once).
bool Crossed(float from, float to, float mark) {
    // The start is excluded and the end included, so a mark hit exactly counts once. When `to` is
    // below `from` the phase has wrapped: 350 to 100 crosses 90 but not 270.
    return from <= to ? (from < mark && mark <= to) : (from < mark || mark <= to);
}

} // namespace

// ---- rotation patterns -----------------------------------------------------------------------

MomChangeRotate::MomChangeRotate(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                 int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pPatterns(nullptr),
      m_pParamArray(nullptr), m_angles{0, 0, 0, 0}, m_speeds{0, 0, 0, 0},
      m_time(0.0f), m_previousAngles{0, 0, 0, 0}, m_previousSpeeds{0, 0, 0, 0}, m_state(0), m_direction(0),
      m_swing(0.0f), m_swingStep(0.0f), m_lastPhase(0.0f), m_stamp(0.0f), m_halfSwings(0),
      m_swingDuration(0.0f), m_deceleration(0.0f), m_dt(0.0f), m_current(-1), m_last(-1) {
    SetTag(LWK_TAG('M', 'C', 'R', 'T'));
    std::memset(&m_previousPattern, 0, sizeof(m_previousPattern));
    m_previousPattern.mode = -1;
    const auto* p = static_cast<const MomChangeRotateParams*>(CheckParams(sizeof(MomChangeRotateParams)));
    if (p == nullptr) {
        return;
    }
    const MomChangeRotatePattern* patterns = p->patterns.get();
    if (!ContainsArray(patterns, p->patternCount, sizeof(MomChangeRotatePattern))) {
        SetFailed();
        return;
    }
    m_pParamArray = LwkNewArray<LwVariant>(1);
    if (m_pParamArray == nullptr) {
        SetFailed();
        return;
    }
    // The base class gets a pointer to the array, but this class still owns it; the destructor
    // clears that pointer before deleting the array.
    SetParams(m_pParamArray, 1);
    m_pParams = p;
    // With no patterns the pointer stays null, and InRange then refuses every index, so it is
    // never followed.
    m_pPatterns = p->patternCount > 0 ? patterns : nullptr;
    m_pParamArray[0].SetInt(p->first);
    if (InRange(p->first)) {
        StartPattern();
    }
}

MomChangeRotate::~MomChangeRotate() {
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pParamArray);
}

LwkMomentum* MomChangeRotate::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                     LwkEssence** essences, int32_t essenceCount) {
    return new MomChangeRotate(spangle, record, essences, essenceCount);
}

int32_t MomChangeRotate::GetRequest() const {
    return m_pParamArray != nullptr ? m_pParamArray[0].GetInt() : -1;
}

void MomChangeRotate::SetRequest(int32_t value) {
    m_pParamArray[0].SetInt(value);
}

// Starts the pattern named by the request, which the caller must have checked with InRange, and
// then clears the request to -1. It does not reset m_time: Apply does so right after the call, and
// in the constructor the time is still zero.
void MomChangeRotate::StartPattern() {
    if (m_current >= 0 && InRange(m_current)) {
        m_previousPattern = m_pPatterns[m_current];
    }
    bool chained = false;
    int32_t k;
    for (;;) {
        // Saved before the code below overwrites them, because EaseSpeed blends from these earlier
        // speeds.
        std::memcpy(m_previousAngles, m_angles, sizeof(m_angles));
        std::memcpy(m_previousSpeeds, m_speeds, sizeof(m_speeds));
        k = GetRequest();
        const MomChangeRotatePattern& p = m_pPatterns[k];
        if (p.mode == 0) {
            for (int i = 0; i < 3; ++i) {
                m_angles[i] = LwkRandomRangeF(p.angleLow[i], p.angleHigh[i]);
                m_speeds[i] = LwkRandomRangeF(p.speedLow[i], p.speedHigh[i]);
            }
            // A spin of zero duration only sets angles and speeds, then passes straight on to its
            // next pattern. The flag allows one such hop per call, so two zero-length patterns
            // that name each other cannot loop here for ever.
            if (p.duration >= 0.0f && p.duration < 1e-7f && !chained) {
                SetRequest(p.next);
                // A next outside the patterns ends the chain.
                if (InRange(p.next)) {
                    chained = true;
                    continue;
                }
            }
        } else if (p.mode == 1) {
            for (int i = 0; i < 3; ++i) {
                m_speeds[i] = LwkRandomRangeF(p.speedLow[i], p.speedHigh[i]);
            }
        } else if (p.mode == 2 && p.axis >= 0 && p.axis <= 2) {
            m_state = 0;
            m_deceleration = 0.0f;
            const int a = p.axis;
            const float t = p.angleHigh[a];
            // Brings the angle within one turn, then takes whichever of it and its equal a turn
            // away lies nearer the target. From 350 to a target of 10 the other value is -10, 20
            // away against 340, so the axis turns forward by 20.
            float angle = LwkFmodF(m_angles[a], 360.0f);
            const float other = angle < 0.0f ? angle + 360.0f : angle - 360.0f;
            if (LwkFabs(other - t) < LwkFabs(angle - t)) {
                angle = other;
            }
            m_angles[a] = angle;
            // speedHigh is a floor on the magnitude, so a faster current speed is kept, and the
            // sign is then pointed at the target. With -5 now, 3 in speedHigh and the target
            // ahead, the axis runs at +5.
            float v = m_speeds[a];
            if (LwkFabs(v) < LwkFabs(p.speedHigh[a])) {
                v = p.speedHigh[a];
            }
            if (t >= angle) {
                m_speeds[a] = LwkFabs(v);
                m_direction = 1;
            } else {
                m_speeds[a] = -LwkFabs(v);
                m_direction = -1;
            }
        }
        break;
    }
    m_current = k;
    SetRequest(-1);
    const MomChangeRotatePattern& p = m_pPatterns[k];
    if (p.mode == 2 && (p.axis < 0 || p.axis > 2)) {
        End(p); // an axis outside 0 to 2 turns nothing
    }
}

void MomChangeRotate::End(const MomChangeRotatePattern& p) {
    SetRequest(p.next);
    m_last = m_current;
    m_current = -1;
}

// Snaps to the exact target, dropping the overshoot of the last step. p.axis is a valid index
// because StartPattern ends a pattern with any other axis before it can run.
void MomChangeRotate::Arrive(const MomChangeRotatePattern& p) {
    m_angles[p.axis] = p.angleHigh[p.axis];
    m_speeds[p.axis] = 0.0f;
    End(p);
}

// m_time is still the time before this step, as Apply adds the time step last. With a duration of
// 2 and a step of 1 the pattern moves at times 0, 1 and 2 and ends on the third call.
void MomChangeRotate::Spin(const MomChangeRotatePattern& p) {
    for (int i = 0; i < 3; ++i) {
        m_angles[i] += m_speeds[i] * m_dt;
    }
    if (p.duration >= 0.0f && p.duration <= m_time) {
        std::memset(m_speeds, 0, sizeof(m_speeds));
        End(p);
    }
}

// Blends linearly from the earlier speeds: with d 10, t 5, an earlier speed of 2 and a new one of
// 4, the axis moves at 3. Nothing here calls End, so the pattern lasts until a request replaces
// it.
void MomChangeRotate::EaseSpeed(const MomChangeRotatePattern& p) {
    const float t = m_time;
    const float d = p.duration;
    for (int i = 0; i < 3; ++i) {
        const float v =
            t < d && d > 1e-7f ? m_speeds[i] * (t / d) + m_previousSpeeds[i] * (1.0f - t / d) : m_speeds[i];
        m_angles[i] += v * m_dt;
    }
}

// m_state 0 is the approach, driven by speed; 1 is the swing, where the angle comes from a sine of
// m_time. The pattern's duration is not a time here: sub-mode 1 reads it as a distance in degrees
// and sub-mode 2 as a share of the speed.
void MomChangeRotate::TurnToAngle(const MomChangeRotatePattern& p) {
    const int a = p.axis;
    const float t = p.angleHigh[a];
    // Moves all three axes, so speeds left on the other two by an earlier pattern carry on during
    // the turn.
    auto move = [&]() {
        for (int i = 0; i < 3; ++i) {
            m_angles[i] += m_speeds[i] * m_dt;
        }
    };
    // An axis with almost no speed counts as arrived, since moving would never bring it to the
    // target.
    auto arriving = [&]() { return LwkFabs(m_speeds[a]) <= 1e-7f || Reached(m_angles[a], t, m_speeds[a]); };
    switch (p.subMode) {
    case 0:
        move();
        if (arriving()) {
            Arrive(p);
        }
        return;
    case 1:
        if (m_state == 0) {
            if (LwkFabs(m_angles[a] - t) > p.duration) {
                move();
                if (arriving()) {
                    Arrive(p);
                }
                return;
            }
            // The remaining distance keeps its sign. The cycle is four swing periods long because
            // the sine climbs from 0 to 1 in a quarter of it.
            m_swing = m_angles[a] - t;
            m_swingDuration = 4.0f * p.swingPeriod;
            m_time = m_dt;
            m_state = 1;
            return;
        }
        // The negated test also catches a NaN, which a plain "less than" would let through to the
        // division.
        if (!(m_swingDuration >= 1e-7f)) {
            Arrive(p);
            return;
        }
        // With a target of 90 and a swing of -18, phase 0 gives 72, phase 30 gives 81 and phase 90
        // gives 90.
        m_angles[a] = t + m_swing * (1.0f - LwkSin16(MomAngle(m_time / m_swingDuration * 360.0f)));
        if (arriving()) {
            Arrive(p);
        }
        return;
    case 2:
        if (m_state == 0) {
            // Clearing m_direction makes the braking start only once; the stamp times the
            // overshoot from this step.
            if (m_direction != 0 && Reached(m_angles[a], t, float(m_direction))) {
                m_stamp = m_time;
                m_deceleration = -(m_speeds[a] * p.duration);
                m_direction = 0;
            }
            // The brake acts per call and is not scaled by the time step. Speed 8 with a duration
            // of 0.25 brakes by 2, giving 6, 4, 2, 0 and then -2; only at -2 is the product
            // positive, and the overshoot is then at its peak.
            m_speeds[a] += m_deceleration;
            if (m_speeds[a] * m_deceleration < 1e-7f) {
                move();
                return;
            }
            m_swing = m_angles[a] - t;
            // From target to peak is a quarter of a cycle, hence the 4. The braking from speed 8
            // above takes 4 steps of 1, so its cycle is 16.
            m_swingDuration = (m_time - m_stamp) * 4.0f;
            m_time = m_dt;
            m_swingStep = p.swingCount > 0 ? m_swing / float(p.swingCount) : 0.0f;
            m_halfSwings = 0;
            m_lastPhase = 90.0f;
            m_state = 1;
        }
        if (!(m_swingDuration >= 1e-7f) || p.swingCount <= 0) {
            Arrive(p);
            return;
        }
        // Keeps the phase below 360, since Crossed allows for a single wrap.
        m_time = LwkFmodF(m_time, m_swingDuration);
        {
            const float phase = m_time / m_swingDuration * 360.0f;
            // The sine of phase + 90 is zero at these two marks, where the angle passes the
            // target. Each mark takes one step off the swing: 12 with a swingCount of 3 loses 4 a
            // time.
            for (float mark : {90.0f, 270.0f}) {
                if (Crossed(m_lastPhase, phase, mark)) {
                    ++m_halfSwings;
                    m_swing -= m_swingStep;
                }
            }
            m_lastPhase = phase;
            if (m_halfSwings < p.swingCount) {
                m_angles[a] = t + m_swing * LwkSin16(MomAngle(phase + 90.0f));
            } else {
                Arrive(p);
            }
        }
        return;
    default:
        move();
        return;
    }
}

void MomChangeRotate::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(GetEssenceIndex());
    if (target == nullptr || m_current >= m_pParams->patternCount) {
        return;
    }
    m_dt = spangle->GetTimeStep();
    if (m_current >= 0) {
        const MomChangeRotatePattern& p = m_pPatterns[m_current];
        switch (p.mode) {
        case 0:
            Spin(p);
            break;
        case 1:
            EaseSpeed(p);
            break;
        case 2:
            TurnToAngle(p);
            break;
        default:
            break;
        }
    }
    // Runs with no pattern active too, so the final angles are held after a pattern ends.
    MomPreRotateDegrees(target, m_angles);
    MomPreRotateDegrees(accumulator, m_angles);
    *changed = 1;
    const int32_t r = GetRequest();
    // A request for the running pattern, or for the last one while none runs, starts nothing.
    // After a start the time is set to 0 instead of advanced, so the new pattern's first step sees
    // no elapsed time.
    if (InRange(r) && r != (m_current >= 0 ? m_current : m_last)) {
        StartPattern();
        m_time = 0.0f;
    } else {
        m_time += m_dt;
    }
}

// ---- proportional scale ----------------------------------------------------------------------

MomScaleProportional::MomScaleProportional(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                           LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_factors{1, 1, 1} {
    SetTag(LWK_TAG('M', 'S', 'P', 'P'));
    const auto* p =
        static_cast<const MomScaleProportionalParams*>(CheckParams(sizeof(MomScaleProportionalParams)));
    if (p == nullptr) {
        return;
    }
    // In a tied mode the base value is a ratio, not a lower bound. Mode 0 with base {1, 2, 0.5}
    // and a drawn x of 2 gives y 4 and z 1.
    const float x = LwkRandomRangeF(p->base[0], p->high[0]);
    const float y = p->mode == 0 || p->mode == 1 ? p->base[1] * x : LwkRandomRangeF(p->base[1], p->high[1]);
    const float z = p->mode == 0 || p->mode == 2 ? p->base[2] * x
                    : p->mode == 3               ? p->base[2] * y
                                                 : LwkRandomRangeF(p->base[2], p->high[2]);
    m_factors[0] = x;
    m_factors[1] = y;
    m_factors[2] = z;
}

LwkMomentum* MomScaleProportional::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                          LwkEssence** essences, int32_t essenceCount) {
    return new MomScaleProportional(spangle, record, essences, essenceCount);
}

void MomScaleProportional::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    LwkMatrixPreScale(target, m_factors);
    LwkMatrixPreScale(accumulator, m_factors);
    *changed = 1;
}

// ---- camera turn -----------------------------------------------------------------------------

MomTurnCamera::MomTurnCamera(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                             int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr) {
    SetTag(LWK_TAG('M', 'T', 'C', 'M'));
    m_pParams = static_cast<const MomTurnCameraParams*>(CheckParams(sizeof(MomTurnCameraParams)));
}

LwkMomentum* MomTurnCamera::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount) {
    return new MomTurnCamera(spangle, record, essences, essenceCount);
}

void MomTurnCamera::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    const int32_t mode = m_pParams->mode;
    const float distance = m_pParams->distance;
    switch (mode) {
    case 0:
        MomMatrix::FaceCamera(target, distance, accumulator);
        break;
    case 1:
        MomMatrix::ScreenAlign(target, distance, accumulator);
        break;
    case 2:
    case 3:
    case 4:
        // Maps modes 2, 3 and 4 to the operation codes 102, 103 and 104.
        MomMatrix::TurnAxisToCamera(target, 100 + mode, distance, accumulator);
        break;
    default:
        return;
    }
    *changed = 1;
}

// ---- direction turn --------------------------------------------------------------------------

MomTurnDirection::MomTurnDirection(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_lastPosition{0, 0, 0, 0}, m_pParams(nullptr),
      m_flip(0), m_firstFrame(1) {
    SetTag(LWK_TAG('M', 'T', 'D', 'R'));
    LwkMatrixIdentity(m_lastOrientation);
    const auto* p = static_cast<const MomTurnDirectionParams*>(CheckParams(sizeof(MomTurnDirectionParams)));
    if (p == nullptr) {
        return;
    }
    // Apply indexes a table of six axes with this value, so m_pParams is set only once it has
    // passed.
    if (p->forward < 0 || p->forward > 5) {
        SetFailed();
        return;
    }
    m_pParams = p;
}

LwkMomentum* MomTurnDirection::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                      LwkEssence** essences, int32_t essenceCount) {
    return new MomTurnDirection(spangle, record, essences, essenceCount);
}

// Turns the matrix about one axis to bring `from` toward `to`, and returns the signed angle so
// that the caller can repeat the turn elsewhere. `to` is normalised in place, so pass a copy. The
// arccosine has no sign; the cross product's component on the axis supplies it: with no flip, +X
// to +Y about z is a positive quarter turn and +X to -Y a negative one.
int32_t MomTurnDirection::AxisTurn(float* matrix, const float* from, float* to, int axis) {
    Normalise(to);
    const float d = Dot3(from, to);
    int32_t angle = LwkAcos16(d);
    if (m_flip != 0) {
        angle = -angle;
    }
    const float cross = axis == 0   ? from[1] * to[2] - from[2] * to[1]
                        : axis == 1 ? from[2] * to[0] - from[0] * to[2]
                                    : from[0] * to[1] - from[1] * to[0];
    if (cross < 0.0f) {
        angle = -angle;
    }
    PreRotateAxis(matrix, axis, angle);
    // Directions more than a quarter turn apart reverse the sign of the next call's angle; Apply
    // clears the flag before each pair of turns.
    if (d < 0.0f) {
        m_flip = 1;
    }
    return angle;
}

void MomTurnDirection::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    static const float kAxes[6][3] = {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}, {-1, 0, 0}, {0, -1, 0}, {0, 0, -1}};
    const float* f = kAxes[m_pParams->forward];
    // Saves the incoming rows before the loop below resets them in target to identity. The
    // translation in elements 12 to 14 stays in target.
    std::memcpy(accumulator, target, 12 * sizeof(float));
    *changed = 1;
    float d[3] = {target[12] - m_lastPosition[0], target[13] - m_lastPosition[1],
                  target[14] - m_lastPosition[2]};
    const float length = LwkSqrtF(Dot3(d, d));
    Normalise(d);
    for (int i = 0; i < 12; ++i) {
        target[i] = (i % 5) == 0 ? 1.0f : 0.0f;
    }
    if (m_firstFrame != 0) {
        if (length > 1e-7f) {
            m_firstFrame = 0;
        }
        return;
    }
    m_flip = 0;
    if ((m_pParams->flags & 1u) != 0 && length < 1e-7f) {
        float last[16];
        std::memcpy(last, m_lastOrientation, sizeof(last));
        last[12] = last[13] = last[14] = 0.0f;
        last[15] = 1.0f;
        LwkMatrixPreMultiply(target, last);
        LwkMatrixPreMultiply(accumulator, last);
        return;
    }
    const int32_t mode = m_pParams->turnMode;
    if (mode == 0) {
        float r[16];
        if (MomMatrix::ArcRotation(r, f, d, 1e-7f) == 0) {
            LwkMatrixIdentity(r);
            r[0] = -1.0f; // a half turn about Z
            r[5] = -1.0f;
        }
        LwkMatrixPreMultiply(target, r);
        LwkMatrixPreMultiply(accumulator, r);
    } else if (mode >= 1 && mode <= 6) {
        // Row mode - 1 holds the two axes in turning order: mode 3 turns about z first, then about
        // x.
        static const int kPairs[6][2] = {{1, 2}, {2, 1}, {2, 0}, {0, 2}, {0, 1}, {1, 0}};
        const int first = kPairs[mode - 1][0];
        const int second = kPairs[mode - 1][1];
        float v1[3] = {d[0], d[1], d[2]};
        v1[first] = 0.0f;
        const int32_t a1 = AxisTurn(accumulator, f, v1, first);
        float turn[16];
        LwkMatrixIdentity(turn);
        PreRotateAxis(turn, first, a1);
        float f2[3];
        for (int j = 0; j < 3; ++j) {
            // Carries the forward axis through the first turn alone, so the second angle is
            // measured from where that turn left it.
            f2[j] = f[0] * turn[j] + f[1] * turn[4 + j] + f[2] * turn[8 + j];
        }
        float v2[3] = {d[0], d[1], d[2]};
        const int32_t a2 = AxisTurn(accumulator, f2, v2, second);
        if (mode == 6) {
            LwkMatrixPreMultiply(target, accumulator);
        }
        PreRotateAxis(target, first, a1);
        PreRotateAxis(target, second, a2);
    }
    // Kept for the next call: the position gives the next direction, the orientation is what flag
    // bit 0 holds while still. The holding path returns earlier and changes neither.
    std::memcpy(m_lastPosition, target + 12, 3 * sizeof(float));
    std::memcpy(m_lastOrientation, target, 12 * sizeof(float));
}
