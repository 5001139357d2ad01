/*
 * Drives values over time from record data: a float sent to spangles, momentums or essences, the
 * seed of the random generator, and the position of one vertex. The parameter sender plays
 * segments; each Step computes a value, limits it and sends it before it decides whether to end,
 * change segment or advance the clocks. StartValue prepares a segment's working state and must run
 * before Value uses that segment. The seeder works at construction and destruction. The vertex
 * player moves from the value it last evaluated to the key its clock falls in.
 */
#include "behaviour/mom_sender.h"

#include "behaviour/mom_transform.h"
#include "common/esc_vertex.h"
#include "common/lwk_essence.h"
#include "common/lwk_math.h"
#include "kernel/lwk_anchor.h"
#include "kernel/lwk_command.h"
#include "kernel/lwk_spangle.h"

namespace {

// At most this many steps in the first frame's run up to the start offset.
constexpr int32_t kMaxPreRun = 1 << 20;
// A field below this counts as not given: StartValue then keeps the running base, or takes the
// fixed target instead of a random one.
constexpr float kUnset = -100000.0f;

// The sine of degrees (above 360 reduced by whole turns).
float SineDegrees(float degrees) {
    return LwkSin16(MomAngle(degrees));
}

} // namespace

// ---- parameter sender ------------------------------------------------------------------------

MomSendParam::MomSendParam(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                           int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pSegments(nullptr),
      m_segmentClock(0.0f), m_totalClock(0.0f), m_base(0.0f), m_segmentValue(0.0f), m_random(0.0f),
      m_amplitude(0.0f), m_angularSpeed(0.0f), m_index(0), m_previous(0), m_keep(0), m_started(0),
      m_sourceTime(0.0f) {
    SetTag(LWK_TAG('M', 'S', 'D', 'P'));
    const auto* p = static_cast<const MomSendParamParams*>(CheckParams(sizeof(MomSendParamParams)));
    if (p == nullptr) {
        return;
    }
    const MomSendSegment* segments = p->segments.get();
    // The span of a wrapping range is the divisor in Step, so an empty one is refused. The negated
    // comparison refuses NaN bounds as well.
    if (p->segmentCount < 1 || !ContainsArray(segments, p->segmentCount, sizeof(MomSendSegment)) ||
        (p->range == 2 && !(p->maximum - p->minimum >= 1e-7f))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_pSegments = segments;
    m_previous = p->segmentCount - 1;
    // Orders 1 to 3 begin at a random segment, other orders at the first.
    m_index = p->order >= 1 && p->order <= 3 ? LwkRandomI(uint32_t(p->segmentCount - 1)) : 0;
    // The base comes from the last segment, so the first one starts as if the list had just come
    // round. These two calls must keep their order: StartValue also writes m_amplitude,
    // m_angularSpeed and m_random, and those have to end up belonging to m_index.
    m_base = StartValue(p->segmentCount - 1);
    m_segmentValue = StartValue(m_index);
    m_sourceTime = MomSourceTime(spangle, int32_t(p->timeSource));
}

LwkMomentum* MomSendParam::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                  int32_t essenceCount) {
    return new MomSendParam(spangle, record, essences, essenceCount);
}

// Returns the starting m_segmentValue of segment k and resets the working fields its kind uses.
// Several kinds return m_base, so the base must already hold the value the previous segment ended
// on.
float MomSendParam::StartValue(int32_t k) {
    const MomSendSegment& s = m_pSegments[k];
    switch (s.kind) {
    case 0:
        return s.a < kUnset ? m_base : s.a;
    case 1:
    case 2:
        return m_base;
    case 3: {
        // The wave swings between a and b, with a full turn of 65536 angle units every c of clock.
        // With a 10, b 4 and c 64 the centre is 7, the amplitude 3 and the speed 1024 units.
        const float centre = (s.a + s.b) / 2.0f;
        m_amplitude = s.a - centre;
        m_angularSpeed = s.c != 0.0f ? 65536.0f / s.c : 0.0f;
        return centre;
    }
    case 4:
    case 10:
    case 11:
        m_random = LwkRandomRangeF(s.b, s.a);
        // For the random kinds this field is the clock since the last draw, counted up by redraw
        // in Value.
        m_amplitude = 0.0f;
        return 0.0f;
    case 5:
    case 6:
    case 7:
    case 8:
    case 12:
    case 13:
        // The random target is drawn once, when the segment starts, and stays fixed while the
        // segment eases towards it.
        return s.b < kUnset ? s.a : LwkRandomRangeF(s.b, s.a);
    default:
        return 0.0f;
    }
}

// Evaluates the segment at m_segmentClock. g refers to m_segmentValue, so a kind that assigns it
// carries state into the next step, while the easing kinds only read it as their target. The
// argument a is this step's clock advance, used by the random kinds alone.
float MomSendParam::Value(LwkSpangle* spangle, const MomSendSegment& seg, float a) {
    const float s = m_segmentClock;
    const float b = m_base;
    float& g = m_segmentValue;
    const float d = seg.duration;
    auto eased = [&](float w) { return w > 1.0f ? g : LwkLerpF(b, g, w); };
    // The random kinds: a new draw when the clock has passed the interval.
    auto redraw = [&]() {
        // An interval c of -1 or less keeps the first draw for the whole segment; 0 draws again at
        // each step.
        const bool again = seg.c > -1.0f && !(seg.c > m_amplitude);
        if (again) {
            // Kind 11 restarts its parabola at each draw, so the distance covered so far moves
            // into the base first; without that the value would jump back.
            if (seg.kind == 11) {
                m_base += g;
                g = 0.0f;
            }
            m_random = LwkRandomRangeF(seg.b, seg.a);
            // Subtracting the interval instead of zeroing keeps the overshoot, so uneven time
            // steps do not make the draws drift.
            m_amplitude -= seg.c;
        }
        m_amplitude += a;
    };
    switch (seg.kind) {
    case 0:
        return g;
    case 1:
        g = seg.b * s;
        return b + g;
    case 2:
        g = seg.a / 2.0f * s * s + b;
        return g;
    case 3: {
        int32_t angle = MomAngle(seg.d);
        // A period too short to divide by leaves the wave standing at its phase d.
        if (seg.c >= 1e-7f) {
            angle += LwkFloatToInt(m_angularSpeed * s);
        }
        return LwkSin16(angle) * m_amplitude + g;
    }
    case 4:
        redraw();
        return m_random;
    case 5:
        return d > 0.0f && !(s / d > 1.0f) ? LwkLerpF(b, g, s / d) : g;
    case 6:
        // A quarter sine that starts fast and slows down: halfway through, the weight is 0.707.
        // Kind 7 uses the quarter before it, raised by 1, and starts slowly with 0.293 at the same
        // point.
        return d > 0.0f ? eased(SineDegrees(s * 90.0f / d)) : g;
    case 7:
        return d > 0.0f ? eased(SineDegrees(s * 90.0f / d + 270.0f) + 1.0f) : g;
    case 8:
    case 13:
        // The weight is a power of the elapsed share: with c of 2, halfway gives 0.25 here and
        // 0.707 in kind 12, which inverts the exponent.
        return d > 0.0f ? eased(LwkPowF(s / d, seg.c)) : g;
    case 12:
        return d > 0.0f ? eased(LwkPowF(s / d, 1.0f / seg.c)) : g;
    case 9: {
        const int32_t n = spangle->GetParamC();
        if (n > 1) {
            // Spreads n spangles evenly from b to a by their D parameter. With n 5, a 10 and b 2,
            // a D of 0 gives 2, 2 gives 6 and 4 gives 10. A count of 1 or less would divide by
            // zero or worse, so it takes the middle.
            return (seg.a - seg.b) * float(spangle->GetParamD()) / float(n - 1) + seg.b;
        }
        return (seg.a + seg.b) / 2.0f;
    }
    case 10:
        redraw();
        // The draw is a rate here: g accumulates it, so a new draw changes the slope without a
        // jump in the value.
        g += spangle->GetTimeStep() * m_random;
        return m_base + g;
    case 11:
        redraw();
        g = m_random / 2.0f * m_amplitude * m_amplitude;
        return m_base + g;
    default:
        return 0.0f;
    }
}

// The field `which` is a key to search by for a momentum but a position in the list for an
// essence. A receiver without a match drops the value silently.
void MomSendParam::SendTo(LwkSpangle* receiver, float v) {
    const MomSendParamParams& p = *m_pParams;
    switch (p.what) {
    case 0:
        receiver->SetParamFloat(int32_t(p.paramIndex), v);
        break;
    case 1:
        if (LwkMomentum* m = receiver->FindMomentumByKey(p.which)) {
            m->SetParamFloat(int32_t(p.paramIndex), v);
        }
        break;
    case 2:
        if (p.which >= 0 && p.which < receiver->GetEssenceCount()) {
            if (LwkEssence* e = receiver->GetEssence(p.which)) {
                e->SetParamFloat(p.paramIndex, v);
            }
        }
        break;
    default:
        break;
    }
}

// Forms 0 to 2 are passed on as command target forms, 3 is the spangle itself, 4 its parent if it
// has one, and 5 the spangle followed by the targets of form 0. Other numbers send nothing.
void MomSendParam::Send(LwkSpangle* spangle, float v) {
    const uint32_t r = m_pParams->receivers;
    if (r == 3 || r == 5) {
        SendTo(spangle, v);
    } else if (r == 4) {
        if (spangle->GetParent() != nullptr) {
            SendTo(spangle->GetParent(), v);
        }
    }
    if (r <= 2 || r == 5) {
        // The self of target form 5 is already served above.
        for (LwkSpangle* s :
             LwkCommandTargets(spangle, r == 5 ? 0 : int32_t(r), int32_t(m_pParams->nodeId))) {
            SendTo(s, v);
        }
    }
}

void MomSendParam::Step(LwkSpangle* spangle) {
    const MomSendParamParams& p = *m_pParams;
    // A held value is sent again at each step while the clocks stand still.
    if (m_keep != 0) {
        Send(spangle, m_base);
        return;
    }
    const float a = p.countFrames != 0 ? 1.0f : spangle->GetTimeStep();
    const MomSendSegment& seg = m_pSegments[m_index];
    float v = Value(spangle, seg, a);
    if (p.range == 1) {
        v = v > p.maximum ? p.maximum : (v < p.minimum ? p.minimum : v);
    } else if (p.range == 2) {
        // Wraps the overshoot round to the other bound: in a range of 0 to 360, 370 becomes 10 and
        // -10 becomes 350. A value equal to either bound stays as it is.
        const float span = p.maximum - p.minimum;
        if (v > p.maximum) {
            v = LwkFmodF(v - p.maximum, span) + p.minimum;
        } else if (v < p.minimum) {
            v = p.maximum - LwkFmodF(p.minimum - v, span);
        }
    }
    Send(spangle, v);
    // A negative end time switches this off. With no offset or source time and an end time of 30,
    // a total clock stepping by 1 first passes the limit of 29 at 30, after that step's value has
    // been sent.
    if (p.endTime >= 0.0f && m_totalClock > p.startOffset + m_sourceTime + p.endTime - 1.0f) {
        m_previous = m_index;
        m_base = v;
        if (p.keepLast != 0) {
            m_keep = 1;
        } else {
            AddFlags(LWK_MOMENTUM_DONE);
        }
        return;
    }
    // A duration of -1 or less never ends. The limited value just sent becomes the base of the
    // next segment, and the clock keeps the remainder: a duration of 10 reached at clock 10.5
    // leaves 0.5.
    if (seg.duration > -1.0f && !(seg.duration > m_segmentClock)) {
        m_previous = m_index;
        m_base = v;
        m_segmentClock -= seg.duration;
        int32_t next = m_index;
        // Order 3 picks at random, order 2 repeats the current segment, and the others, order 1
        // included, go on to the following one.
        if (p.order == 3) {
            next = LwkRandomI(uint32_t(p.segmentCount - 1));
        } else if (p.order != 2) {
            next = m_index + 1;
        }
        if (next < p.segmentCount) {
            m_index = next;
            m_segmentValue = StartValue(next);
        } else if (p.afterLast == 1) {
            m_keep = 1;
        } else if (p.afterLast == 2) {
            // Looping returns before the clocks advance, so the first segment begins at the
            // remainder alone; a change to another segment also adds this step's advance.
            m_index = 0;
            m_segmentValue = StartValue(0);
            return;
        } else {
            AddFlags(LWK_MOMENTUM_DONE);
            return;
        }
    }
    m_segmentClock += a;
    m_totalClock += a;
}

void MomSendParam::Apply(LwkSpangle* spangle, float*, int32_t*) {
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        return;
    }
    if (m_started == 0) {
        m_started = 1;
        // The run up to the start offset; skipped when the clocks would not advance.
        const float target = m_pParams->startOffset + m_sourceTime;
        // Plays the time before the start offset in one go, sending each value, so that clocks and
        // draws stand where steady play would have put them. Counting frames with an offset of 5
        // and no source time, steps run at clocks 0 to 4 and the ordinary step below plays 5. The
        // step limit ends the loop when the total clock stands still, as with a single looping
        // segment of duration 0.
        if (m_pParams->countFrames != 0 || spangle->GetTimeStep() > 0.0f) {
            for (int32_t n = 0; m_totalClock < target && m_keep == 0 &&
                                (GetFlags() & LWK_MOMENTUM_DONE) == 0 && n < kMaxPreRun;
                 ++n) {
                Step(spangle);
            }
        }
        if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
            return;
        }
    }
    Step(spangle);
}

// ---- random seed -----------------------------------------------------------------------------

MomRandomSeed::MomRandomSeed(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                             int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_saved(0), m_restore(0) {
    SetTag(LWK_TAG('M', 'R', 'D', 'S'));
    const auto* p = static_cast<const MomRandomSeedParams*>(CheckParams(sizeof(MomRandomSeedParams)));
    if (p == nullptr) {
        return;
    }
    m_restore = p->restore;
    switch (p->source) {
    case 0:
        m_saved = LwkSeedRandom(p->value);
        break;
    case 1:
        // This source leaves the seed alone and only notes it, so the destructor can put it back
        // after others have changed it.
        m_saved = LwkGetRandomSeed();
        break;
    case 2:
        m_saved = LwkSeedRandom(uint32_t(LwkSpangleGetMakeKey(spangle)));
        break;
    case 3:
        m_saved = LwkSeedRandom(uint32_t(LwkSpangleGetTimeKey(spangle)));
        break;
    default:
        m_saved = LwkSeedRandom(0);
        break;
    }
}

MomRandomSeed::~MomRandomSeed() {
    // A failed record never stored a seed, and restoring then would set the generator to 0.
    if (!IsFailed() && m_restore == 1) {
        LwkSeedRandom(m_saved);
    }
}

LwkMomentum* MomRandomSeed::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount) {
    return new MomRandomSeed(spangle, record, essences, essenceCount);
}

// ---- vertex keys -----------------------------------------------------------------------------

MomVertex::MomVertex(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                     int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pKeys(nullptr),
      m_pVertex(nullptr), m_clock(0.0f), m_total(0.01f),
      m_evaluated(-1), m_last{0, 0, 0, 0}, m_previous{0, 0, 0, 0} {
    SetTag(LWK_TAG('M', 'M', 'T', 'R'));
    const auto* p = static_cast<const MomVertexParams*>(CheckParams(sizeof(MomVertexParams)));
    if (p == nullptr) {
        return;
    }
    m_pVertex = static_cast<EscVertex*>(FindEssenceByType(ESC_VERTEX_TYPE_ID));
    const MomVertexKey* keys = p->keys.get();
    if (m_pVertex == nullptr || p->keyCount < 1 || !ContainsArray(keys, p->keyCount, sizeof(MomVertexKey))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_pKeys = keys;
    float total = 0.0f;
    for (int32_t i = 0; i < p->keyCount; ++i) {
        // Durations below 1e-7 count as 1e-7, and the total is kept at 0.01 or more because Apply
        // divides by it when looping.
        total += keys[i].duration < 1e-7f ? 1e-7f : keys[i].duration;
    }
    m_total = total < 0.01f ? 0.01f : total;
    // Sets the value the first blend starts from: the last key, so that a loop closes smoothly, or
    // key 0 itself when it has practically no length. Evaluate reads m_pKeys, which must be set by
    // now.
    const float* start = Evaluate(keys[0].duration < 0.01f ? 0 : p->keyCount - 1);
    for (int i = 0; i < 4; ++i) {
        m_previous[i] = start[i];
    }
}

LwkMomentum* MomVertex::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount) {
    return new MomVertex(spangle, record, essences, essenceCount);
}

// Returns m_last, which the next call overwrites, so a caller that needs the old value must copy
// it first. Kinds 1 to 3 are computed only when k differs from the key evaluated before and then
// stay put while that key plays.
const float* MomVertex::Evaluate(int32_t k) {
    const MomVertexKey& key = m_pKeys[k];
    const bool fresh = k != m_evaluated;
    switch (key.kind) {
    case 1:
    case 2:
        if (fresh) {
            // The seed depends only on the spangle's key and the axis, so coming back to this
            // vertex key in a later loop asks the table for the same position again.
            const int32_t seed =
                (key.kind == 1 ? LwkSpangleGetMakeKey(m_pSpangle) : LwkSpangleGetTimeKey(m_pSpangle)) & 0xFF;
            for (int n = 0; n < 3; ++n) {
                m_last[n] = LwkTableRandomRangeF(seed + n, key.position[n], key.high[n]);
            }
        }
        break;
    case 3:
    case 4:
        // Kind 3 draws once on entering the key; kind 4 draws again at each call and so jitters.
        if (fresh || key.kind == 4) {
            for (int n = 0; n < 3; ++n) {
                m_last[n] = LwkRandomRangeF(key.position[n], key.high[n]);
            }
        }
        break;
    default:
        for (int n = 0; n < 3; ++n) {
            m_last[n] = key.position[n];
        }
        m_last[3] = LwkBitsToFloat(key.fourth);
        break;
    }
    m_evaluated = k;
    return m_last;
}

void MomVertex::Apply(LwkSpangle*, float*, int32_t*) {
    const MomVertexParams& p = *m_pParams;
    const int32_t last = p.keyCount - 1;
    float pos[3];
    if (p.keyCount == 1) {
        const float* v = Evaluate(0);
        pos[0] = v[0];
        pos[1] = v[1];
        pos[2] = v[2];
    } else {
        const bool atEnd = !(m_clock < m_total);
        float t = m_clock;
        int32_t k = last;
        if (!atEnd) {
            k = 0;
            // Finds the key the clock falls in and leaves in t the time since it began. With
            // durations 10, 0 and 20, clock 12 passes the first key with t at 2, steps over the
            // empty one and stops at the last, 2 into its 20.
            while (k < last) {
                const float d = m_pKeys[k].duration < 1e-7f ? 1e-7f : m_pKeys[k].duration;
                if (d > 1e-7f && t < d) {
                    break;
                }
                t -= d > 1e-7f ? d : 0.0f;
                ++k;
            }
        }
        // On a change of key the old value becomes the start of the blend. This has to precede
        // Evaluate, which overwrites both m_last and m_evaluated.
        if (k != m_evaluated) {
            for (int i = 0; i < 4; ++i) {
                m_previous[i] = m_last[i];
            }
        }
        const float* v = Evaluate(k);
        const MomVertexKey& key = m_pKeys[k];
        for (int n = 0; n < 3; ++n) {
            // Blend 0 holds the previous value for the key's whole duration, 1 moves linearly from
            // it to the key, and higher numbers jump to the key at once. Past the end the last
            // key's value is used whatever its blend.
            if (atEnd || key.blend > 1) {
                pos[n] = v[n];
            } else if (key.blend == 0) {
                pos[n] = m_previous[n];
            } else {
                const float d = key.duration < 1e-7f ? 1e-7f : key.duration;
                float w = t / d;
                w = w > 1.0f ? 1.0f : w;
                pos[n] = LwkLerpF(m_previous[n], v[n], w);
            }
        }
        m_clock += 1.0f;
        if (!(m_clock < m_total)) {
            // The clock counts calls, not time. Without a loop it stays at the total, which keeps
            // the last key in place; with one it wraps, so 30 in a total of 30 becomes 0.
            m_clock = p.loop == 0 ? m_total : LwkFmodF(m_clock, m_total);
        }
    }
    m_pVertex->SetVertexPosition(int32_t(p.vertex), pos[0], pos[1], pos[2]);
}
