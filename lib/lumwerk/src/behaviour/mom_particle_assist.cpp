/*
 * Animates a particle's colour, size and texture cell from its age, using key tables checked once
 * at construction. Assist is the entry point: it runs Colour, Size and Pattern in turn, each
 * behind its own mode. Two helpers turn an age into a key and the time left within it: Walk by the
 * keys' own durations, Spread by equal shares of the particle's life. Colour leaves the chosen key
 * in m_colorKey, which Assist reads straight afterwards for the blend mode. The pattern state
 * lives in the particle, so one behaviour object can serve many particles.
 */
#include "behaviour/mom_particle_assist.h"

#include "behaviour/mom_transform.h"
#include "common/lwk_device.h"
#include "common/lwk_math.h"
#include "kernel/lwk_track.h"
#include "spangle/sgl_particle_common.h"

namespace {

constexpr float kTiny = 1e-7f;

// Keeps a zero or negative duration from shrinking a total or becoming a zero divisor.
float Duration(float d) {
    return d < kTiny ? kTiny : d;
}

// The key a walk over the first `limit` keys stops at for the time *t (reduced by the keys
// passed; keys of no duration are passed over): `limit` when it passes them all.
template <typename Key> int32_t Walk(const Key* keys, int32_t limit, float* t) {
    // With durations 2 and 3 and a time of 4, the first key takes 2 off and the walk stops at key
    // 1 with 2 left. Keys clamped to kTiny take no time, so they are never stopped at, but the
    // walk can still end on `limit`.
    int32_t k = 0;
    while (k < limit) {
        const float d = Duration(keys[k].duration);
        if (d > kTiny && *t < d) {
            return k;
        }
        if (d > kTiny) {
            *t -= d;
        }
        ++k;
    }
    return k;
}

// The gap a life spread over `count` keys ends in: key k of the pair (k - 1, k), *t reduced.
int32_t Spread(int32_t count, float life, float* t) {
    // Needs at least two keys, since the gap divides by count - 1. With 5 keys, a life of 40 and
    // an age of 25 the gap is 10, so the result is key 3 with 5 left: halfway from key 2 to key 3.
    const float gap = life / float(count - 1);
    int32_t k = 1;
    while (!(gap > *t) && k < count - 1) {
        *t -= gap;
        ++k;
    }
    return k;
}

} // namespace

MomParticleAssist::MomParticleAssist(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                     LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pColors(nullptr),
      m_pSizes(nullptr), m_colorTotal(0.01f), m_sizeTotal(0.01f), m_cellWidth(1.0f), m_cellHeight(1.0f),
      m_colorKey(0) {
    SetTag(LWK_TAG('M', 'P', 'T', 'S'));
    const auto* p = static_cast<const MomParticleAssistParams*>(CheckParams(sizeof(MomParticleAssistParams)));
    if (p == nullptr) {
        return;
    }
    // m_pParams is assigned at the very end, so any early return below leaves it null and Assist
    // does nothing.
    if (p->colorMode > 0) {
        m_pColors = p->colorKeys.get();
        if (p->colorKeyCount < 1 || !ContainsArray(m_pColors, p->colorKeyCount, sizeof(MomMaterialKey))) {
            SetFailed();
            return;
        }
        float total = 0.0f;
        for (int32_t i = 0; i < p->colorKeyCount; ++i) {
            total += Duration(m_pColors[i].duration);
        }
        // The floor keeps the total usable as the divisor that wraps a looping age, even when
        // every key has no duration.
        m_colorTotal = total < 0.01f ? 0.01f : total;
    }
    if (p->sizeMode > 0) {
        m_pSizes = p->sizeKeys.get();
        if (p->sizeKeyCount < 1 || !ContainsArray(m_pSizes, p->sizeKeyCount, sizeof(MomSizeKey))) {
            SetFailed();
            return;
        }
        float total = 0.0f;
        for (int32_t i = 0; i < p->sizeKeyCount; ++i) {
            total += Duration(m_pSizes[i].duration);
        }
        m_sizeTotal = total < 0.01f ? 0.01f : total;
    }
    if (p->patternMode > 0) {
        if (p->columns < 1) {
            SetFailed();
            return;
        }
        // Cell sizes are fractions of the whole texture: 4 columns with rows at 0 give cells of
        // 0.25 by 0.25.
        m_cellWidth = 1.0f / float(p->columns);
        m_cellHeight = 1.0f / float(p->rows > 0 ? p->rows : p->columns);
    }
    m_pParams = p;
}

MomParticleAssist::~MomParticleAssist() = default;

LwkMomentum* MomParticleAssist::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                       LwkEssence** essences, int32_t essenceCount) {
    return new MomParticleAssist(spangle, record, essences, essenceCount);
}

uint32_t MomParticleAssist::KeyColour(int32_t k, float age, bool previous) const {
    const MomMaterialKey& key = m_pColors[k];
    // A key of kind 4 draws its random colour only as the key being left; as the key being
    // approached it gives colorA.
    if (key.kind == 4 && previous) {
        return LwkColorRandom(key.colorB, key.colorA);
    }
    if (key.kind == 5) {
        const float period = key.period < 0.0f ? 0.0f : key.period;
        const float angle = LwkFmodF(age, period) / period * 360.0f;
        return LwkColorWave(key.colorB, key.colorA, MomAngle(angle));
    }
    return key.colorA;
}

uint32_t MomParticleAssist::Colour(const SglParticleItem* p) {
    const MomParticleAssistParams& r = *m_pParams;
    const int32_t count = r.colorKeyCount;
    const int32_t last = count - 1;
    float t = p->age;
    // A single key has no neighbour to blend from, and Spread would divide by zero, so it is
    // answered here.
    if (count == 1) {
        m_colorKey = 0;
        const MomMaterialKey& key = m_pColors[0];
        if (key.kind == 4) {
            return LwkColorRandom(key.colorB, key.colorA);
        }
        return key.kind == 5 ? KeyColour(0, t, false) : key.colorA;
    }
    int32_t k;
    int32_t previous;
    if (r.colorMode == 3) {
        const float life = p->killValue;
        if (!(t < life)) {
            m_colorKey = last;
            return m_pColors[last].colorA;
        }
        k = Spread(count, life, &t);
        previous = k - 1;
    } else {
        if (!(t < m_colorTotal)) {
            if (r.colorMode != 2) {
                m_colorKey = last;
                return m_pColors[last].colorA;
            }
            // Drops the whole passes already played: a total of 10 and an age of 23 leave 3.
            t -= LwkFloorF(t / m_colorTotal) * m_colorTotal;
        }
        k = Walk(m_pColors, count, &t);
        // Walk returns `count` when it passes every key, which must not index the array.
        k = k > last ? last : k;
        // The first key blends from the last one, which closes the loop without a jump; playing
        // once starts the same way.
        previous = k == 0 ? last : k - 1;
    }
    m_colorKey = k;
    const MomMaterialKey& key = m_pColors[k];
    const LwkColorKey curve{int32_t(key.curve), key.exponent, key.duration};
    return LwkColorCurveBlend(&curve, KeyColour(previous, p->age, true), KeyColour(k, p->age, false), t,
                              key.duration);
}

void MomParticleAssist::Size(const SglParticleItem* p, float* scale) const {
    const MomParticleAssistParams& r = *m_pParams;
    const int32_t count = r.sizeKeyCount;
    const int32_t last = count - 1;
    // The last key's size is the default, kept once the age is past the life or past the total of
    // keys that do not loop.
    float fx = m_pSizes[last].x;
    float fy = m_pSizes[last].y;
    float t = p->age;
    if (count == 1) {
        fx = m_pSizes[0].x;
        fy = m_pSizes[0].y;
    } else if (r.sizeMode == 3) {
        const float life = p->killValue;
        if (t < life) {
            const int32_t k = Spread(count, life, &t);
            const float w = t / (life / float(count - 1));
            fx = LwkLerpF(m_pSizes[k - 1].x, m_pSizes[k].x, w);
            fy = LwkLerpF(m_pSizes[k - 1].y, m_pSizes[k].y, w);
        }
    } else {
        bool walk = t < m_sizeTotal;
        if (!walk && r.sizeMode == 2) {
            t -= LwkFloorF(t / m_sizeTotal) * m_sizeTotal;
            walk = true;
        }
        if (walk) {
            // The limit is the last key rather than the count, so k stays a valid index without a
            // clamp.
            const int32_t k = Walk(m_pSizes, last, &t);
            const int32_t previous = k == 0 ? last : k - 1;
            float w = t / Duration(m_pSizes[k].duration);
            // Time left at the last key may exceed its duration, and the clamp stops the size from
            // overshooting that key.
            w = w > 1.0f ? 1.0f : w;
            fx = LwkLerpF(m_pSizes[previous].x, m_pSizes[k].x, w);
            fy = LwkLerpF(m_pSizes[previous].y, m_pSizes[k].y, w);
        }
    }
    scale[0] *= fx;
    scale[1] *= fy;
}

bool MomParticleAssist::Pattern(SglParticleItem* p) const {
    const MomParticleAssistParams& r = *m_pParams;
    const int32_t lastCell = r.lastCell;
    // An index of -1 marks a particle that has no cell yet; this call only picks the first one and
    // does not step.
    if (p->patternIndex == -1) {
        const bool random = r.patternMode == 10 || r.randomFirstCell != 0;
        p->patternIndex = random && lastCell > 0 ? LwkRandomI(uint32_t(lastCell)) : 0;
        return true;
    }
    const int32_t next = p->patternIndex + 1;
    switch (r.patternMode) {
    case 1:
    case 2:
        if (!(p->patternTimer < r.interval)) {
            // Subtracting the interval instead of zeroing the timer carries the excess into the
            // next step. A call moves at most one cell, however far the timer has run.
            p->patternTimer -= r.interval;
            p->patternIndex = next > lastCell ? (r.patternMode == 1 ? lastCell : 0) : next;
        }
        return true;
    case 3: {
        const float life = p->killValue;
        if (!(p->age < life)) {
            p->patternIndex = lastCell;
        } else {
            // Gives each cell an equal share of the life: with a last cell of 7, a life of 40 and
            // an age of 25, 8 * 25 / 40 picks cell 5.
            p->patternIndex = LwkFloatToInt(LwkFloorF(float(lastCell + 1) * p->age / life));
        }
        return true;
    }
    case 10:
        if (!(p->patternTimer < r.interval)) {
            if (lastCell <= 0) {
                p->patternIndex = 0;
            } else {
                const int32_t c = LwkRandomI(uint32_t(lastCell - 1));
                // A draw at or above the current cell moves up by one, so the current cell is
                // stepped over: from cell 2, a draw of 1 gives 1 and a draw of 2 gives 3. Going
                // past the last cell falls back to 0.
                p->patternIndex = c < p->patternIndex ? c : (c + 1 > lastCell ? 0 : c + 1);
            }
            p->patternTimer -= r.interval;
        }
        return true;
    default:
        return false;
    }
}

void MomParticleAssist::Assist(SglParticleItem* particle, float* scale, float* window) {
    if (IsFailed() || m_pParams == nullptr || particle == nullptr) {
        return;
    }
    const MomParticleAssistParams& r = *m_pParams;
    if (r.colorMode > 0) {
        const uint32_t c = Colour(particle);
        // Must follow Colour, which has just set m_colorKey; before it, the blend mode would come
        // from the previous particle's key.
        particle->colour = LwkColorBlend(particle->colour, c, int32_t(m_pColors[m_colorKey].blend));
    }
    if (r.sizeMode > 0 && scale != nullptr) {
        Size(particle, scale);
    }
    // Pattern is tested before the window, so the particle's cell keeps advancing even when no
    // window is passed.
    if (r.patternMode > 0 && Pattern(particle) && window != nullptr) {
        const int32_t cell = particle->patternIndex < 0 ? 0 : particle->patternIndex;
        // Cells run along the rows: with 4 columns, cell 6 is column 2 of row 1.
        window[0] = float(cell % r.columns) * m_cellWidth;
        window[1] = float(cell / r.columns) * m_cellHeight;
        window[2] = window[0] + m_cellWidth;
        window[3] = window[1] + m_cellHeight;
    }
}
