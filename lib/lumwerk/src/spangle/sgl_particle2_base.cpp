/*
 * Simulates the particles of an emitter for both the 2D and the 3D type: birth, per-step movement,
 * looks and death. Build checks the key arrays and allocates a fixed pool; it must succeed before
 * anything steps. After that no memory is allocated, and particles pass between a free and a live
 * list. Emit decides how many are due and EmitOne fills each one from the free list; MoveAll
 * advances the live ones and only flags the dead, which RemoveDead then returns to the free list.
 * Random values go through Keyed and KeyedI, so the shared m_key can make them repeatable. Start
 * positions, motion angles and children come from virtual methods.
 */
#include "spangle/sgl_particle2_base.h"

#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lw_variant.h"
#include "common/lwk_device.h"
#include "common/lwk_heap.h"
#include "common/lwk_math.h"
#include "kernel/lwk_anchor.h"
#include "spangle/sgl_particle_common.h"

#include <climits>
#include <cmath>

namespace {

// Salts of the keyed draws; the 2D type numbers some of them one lower.
struct Salts {
    // Base salt for sine phases; the force index, and for separate phases the axis too, is added.
    // The first 3D force draws its vector with 12, 13 and 14, so phases start at 15; 2D draws no z
    // and starts at 14.
    int32_t phase;
    int32_t angle;
    int32_t spin;
    int32_t drift; // of x; y and z follow
};
constexpr Salts k3DSalts{15, 18, 19, 20};
constexpr Salts k2DSalts{14, 17, 18, 19};

// The colour a key stands for at the end of a particle's keys (for the previous colour at
// emission).
uint32_t LastKeyColour(const SglParticle2ColorKey& key) {
    if (key.kind == 1) {
        return LwkColorRandom(key.colorB, key.colorA);
    }
    // A wave key has no single colour, so the midpoint of its two ends stands for it.
    if (key.kind == 4) {
        return LwkColorLerp(key.colorB, key.colorA, 0.5f);
    }
    return key.colorA;
}

// For a wave key the sine's -1 to 1 is mapped to 0 to 1 between the low and the full size: low
// width 1, width 3 and a sine of 0 give 2. The results are factors, which the callers multiply by
// the particle's own widthFactor and heightFactor.
void SizeFactors(const SglParticle2SizeKey& key, float timer, float* w, float* h) {
    if (key.kind == 4) {
        float s = (1.0f + LwkSin16(SglParticle2Base::WaveAngle(timer, key.period, key.phase))) / 2.0f;
        *w = key.lowWidth + (key.width - key.lowWidth) * s;
        *h = key.lowHeight + (key.height - key.lowHeight) * s;
    } else {
        *w = key.width;
        *h = key.height;
    }
}

} // namespace

SglParticle2Base::SglParticle2Base(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                                   const LwkSpangleCreateParams* params, bool twoD)
    : LwkSpangle(parent, data, node, params), m_twoD(twoD) {}

// Also cleans up after a Build that stopped halfway, since Build leaves what it has allocated in
// the members. The buffers inside the items go before the item array, and the base class lets go
// of the matrix and parameters before they are freed.
SglParticle2Base::~SglParticle2Base() {
    if (m_pItems != nullptr) {
        for (int32_t i = 0; i < m_poolCapacity; ++i) {
            SglFreeBlock(m_pItems[i].forces);
            SglFreeBlock(m_pItems[i].childOffsets);
        }
    }
    SglFreeBlock(m_pItems);
    SglFreeBlock(m_pDriftTable);
    SetWorldMatrixStorage(nullptr);
    SglFreeBlock(m_pWorld);
    SetParams(nullptr, 0);
    SglFreeParams(m_pParamValues, 2);
}

// Returns false at the first failure and leaves the cleanup to the destructor. The config is
// copied, but its array pointers still refer to the caller's data, which must therefore outlive
// the particle node.
bool SglParticle2Base::Build(const SglParticle2Config& c, int32_t poolCapacity) {
    m_config = c;
    m_pParamValues = SglMakeParams(2);
    if (m_pParamValues == nullptr) {
        return false;
    }
    SetParams(m_pParamValues, 2);
    m_pWorld = SglMakeWorldMatrix();
    if (m_pWorld == nullptr) {
        return false;
    }
    SetWorldMatrixStorage(m_pWorld);
    // The cast turns an essence of another type into null, so both cases end in the check below.
    // MoveAll and EmitOne use the material without testing it again.
    m_pMaterial = dynamic_cast<EscMaterial*>(FindEssence(ESC_MATERIAL_TYPE_ID, 0));
    m_pTexture = dynamic_cast<EscTexture*>(FindEssence(ESC_TEXTURE_TYPE_ID, 0));
    if (m_pMaterial == nullptr || m_pTexture == nullptr) {
        return false;
    }
    const LwkSglDataControl* data = GetData();
    // Counts the data needs at least once: without them the keys divide or index out of range.
    if (c.colorKeyCount < 1 || c.sizeKeyCount < 1 || c.speedKeyCount < 1 || c.maxCount < 0 || c.childCount < 0 ||
        !SglArrayInNodeTable(data, c.colorKeys, c.colorKeyCount, sizeof(SglParticle2ColorKey)) ||
        !SglArrayInNodeTable(data, c.sizeKeys, c.sizeKeyCount, sizeof(SglParticle2SizeKey)) ||
        !SglArrayInNodeTable(data, c.forces, c.forceCount, sizeof(SglParticle2Force)) ||
        !SglArrayInNodeTable(data, c.drifts, c.driftCount, sizeof(SglParticle2Drift)) ||
        !SglArrayInNodeTable(data, c.speedKeys, c.speedKeyCount, sizeof(SglParticle2SpeedKey)) ||
        (c.forceCount > 0 && c.forces == nullptr) || (c.driftCount > 0 && c.drifts == nullptr)) {
        return false;
    }
    m_key = CurrentKey();
    // Starts the clock one full interval in, so the first Emit need not wait: with a fixed
    // interval of 10 and a step of 1 it compares 11 > 10.
    m_sinceLast = c.emitInterval;
    m_pParamValues[0].SetUInt(c.emitSwitch);
    m_pParamValues[1].SetInt(-1);
    // A missing row count copies the column count, so 4 columns and 0 rows make a 4 by 4 grid
    // whose last cell is 15.
    m_patternColumns = c.patternColumns < 1 ? 1 : c.patternColumns;
    m_patternRows = c.patternRows < 1 ? m_patternColumns : c.patternRows;
    // The product is taken in 64 bits and then capped, because two large counts would overflow 32.
    const int64_t grid = int64_t(m_patternColumns) * m_patternRows;
    const int32_t cells = grid > INT32_MAX ? INT32_MAX : int32_t(grid);
    m_patternLast = (c.patternLast < 0 || c.patternLast > cells - 1) ? cells - 1 : c.patternLast;
    m_patternPeriod = c.patternPeriod;
    // A negative period spreads the cells evenly over killValue: under kill rule 1, where that is
    // an age, 60 with a last cell of 15 changes the cell every 4 units.
    if (m_patternPeriod < 0.0f) {
        m_patternPeriod = m_patternLast < 1 ? 0.0f : c.killValue / float(m_patternLast);
    }
    m_cellW = 1.0f / float(m_patternColumns);
    m_cellH = 1.0f / float(m_patternRows);
    m_interval = c.emitIntervalMin < 0.0f ? c.emitInterval : Keyed(c.emitIntervalMin, c.emitInterval, m_key, 0);

    // Room for at least one item is requested even for an empty pool, so null here means that
    // memory ran out.
    m_pItems = static_cast<SglParticle2Item*>(
        LwkAllocData(sizeof(SglParticle2Item) * size_t(poolCapacity > 0 ? poolCapacity : 1), 0, __FILE__, __LINE__));
    if (m_pItems == nullptr) {
        return false;
    }
    m_poolCapacity = poolCapacity;
    // All items get their default state before the first inner allocation. If one of those fails,
    // the destructor walks the whole pool and must not meet uninitialised pointers.
    for (int32_t i = 0; i < poolCapacity; ++i) {
        m_pItems[i] = SglParticle2Item{};
    }
    for (int32_t i = 0; i < poolCapacity; ++i) {
        SglParticle2Item& p = m_pItems[i];
        if (c.forceCount > 0) {
            p.forces = static_cast<SglParticle2ForceState*>(
                LwkAllocData(sizeof(SglParticle2ForceState) * size_t(c.forceCount), 0, __FILE__, __LINE__));
            if (p.forces == nullptr) {
                return false;
            }
            for (int32_t j = 0; j < c.forceCount; ++j) {
                // Only the period is final here; EmitOne draws the vector, and the phases of sine
                // forces, anew for each life of the item.
                p.forces[j] = SglParticle2ForceState{{0, 0, 0}, c.forces[j].period, {0, 0, 0}};
            }
        }
        if (c.childCount > 0) {
            p.childOffsets =
                static_cast<float*>(LwkAllocData(sizeof(float) * 3 * size_t(c.childCount), 0, __FILE__, __LINE__));
            if (p.childOffsets == nullptr) {
                return false;
            }
        }
        // Chains the pool into the free list; the inner buffers stay with their item through every
        // reuse.
        p.next = i + 1 < poolCapacity ? &m_pItems[i + 1] : nullptr;
    }
    m_pFree = poolCapacity > 0 ? &m_pItems[0] : nullptr;
    if (c.driftCount >= 1) {
        m_pDriftTable =
            static_cast<float*>(LwkAllocData(sizeof(float) * 3 * size_t(c.driftCount), 0, __FILE__, __LINE__));
        if (m_pDriftTable == nullptr) {
            return false;
        }
        // With several segments, a timer that is already full makes the first DrawDrift apply
        // segment 0 at its end value and move on to segment 1.
        m_driftTimer = c.drifts[0].duration;
        DrawSegment(0, m_key);
        for (int a = 0; a < 3; ++a) {
            m_prevDrift[a] = m_pDriftTable[a];
        }
    }
    return true;
}

// The key matters only in modes 1 and 2; in mode 0 the draws are plainly random and ignore it.
int32_t SglParticle2Base::CurrentKey() const {
    if (m_config.patternKeyMode == 1) {
        return LwkSpangleGetMakeKey(this);
    }
    if (m_config.patternKeyMode == 2) {
        return LwkSpangleGetTimeKey(this);
    }
    return 0;
}

// In modes 1 and 2 the same key and salt give the same value for the same range, which makes an
// effect repeatable. The sum wraps at 256, so key 250 with salt 12 reads entry 6. Keys and salts
// simply add up: particle k with salt 6 and particle k + 1 with salt 5 share an entry. Changing a
// salt therefore changes how existing effects look.
float SglParticle2Base::Keyed(float low, float high, int32_t key, int32_t salt) const {
    switch (m_config.patternKeyMode) {
    case 0:
        return LwkRandomRangeF(low, high);
    case 1:
    case 2:
        return LwkTableRandomRangeF(int32_t((uint32_t(key) + uint32_t(salt)) & 0xFFu), low, high);
    default:
        return 0.0f;
    }
}

int32_t SglParticle2Base::KeyedI(int32_t low, int32_t high, int32_t key, int32_t salt) const {
    switch (m_config.patternKeyMode) {
    case 0:
        return LwkRandomRangeI(low, high);
    case 1:
    case 2:
        // The table draw goes through float, which holds whole numbers exactly only up to 2^24.
        return LwkFloatToInt(LwkTableRandomRangeF(int32_t((uint32_t(key) + uint32_t(salt)) & 0xFFu), float(low), float(high)));
    default:
        return 0;
    }
}

// Returns the angle in units of 65536 to the turn, as LwkSin16 takes it. With t = 7, period 4 and
// phase 0, t wraps to 3, which is 270 degrees or about 49152. Without a usable period the wave
// stands still at its phase.
int32_t SglParticle2Base::WaveAngle(float t, float period, float phase) {
    float degrees = phase;
    if (period > kSglTiny) {
        // Taking the floor, not a truncation, brings a negative t into the period as well.
        t -= period * std::floor(t / period);
        degrees = t / period * 360.0f + phase;
    }
    if (degrees > 360.0f) {
        degrees -= 360.0f * std::trunc(degrees / 360.0f);
    }
    return LwkFloatToInt(degrees * 182.04445f);
}

// Emit reads the switch as 0 for off and 2 for "emit exactly this base count"; with other values
// the count comes from the config or the trail and the second parameter is ignored.
void SglParticle2Base::SetEmission(uint32_t on, int32_t count) {
    if (m_pParamValues == nullptr) {
        return;
    }
    m_pParamValues[0].SetUInt(on);
    m_pParamValues[1].SetInt(count);
}

// Only the pointer is kept, so the caller's table must stay alive while it is in use. For shapes
// other than 10 the call does nothing.
void SglParticle2Base::SetEmitPositions(const float* table, int32_t count) {
    if (m_config.emitShape == 10) {
        m_pEmitTable = table;
        m_emitTableCount = count;
    }
}

// The salts don't include the segment index, so in the table modes all segments drawn with one key
// read the same three entries, each scaled to its own range. In mode 0 the order z, y, x decides
// which random value each axis gets.
void SglParticle2Base::DrawSegment(int32_t index, int32_t key) {
    const Salts& salts = m_twoD ? k2DSalts : k3DSalts;
    const SglParticle2Drift& d = m_config.drifts[index];
    float* out = m_pDriftTable + 3 * index;
    out[2] = Keyed(d.low[2], d.high[2], key, salts.drift + 2);
    out[1] = Keyed(d.low[1], d.high[1], key, salts.drift + 1);
    out[0] = Keyed(d.low[0], d.high[0], key, salts.drift);
}

// Gives the drift movement of one step, shared by all live particles; MoveAll calls it once per
// step because each call advances the segment timer. A single segment is a constant velocity,
// while several are blended one into the next.
float SglParticle2Base::DrawDrift(float step, float* out) {
    const SglParticle2Config& c = m_config;
    if (c.driftCount == 1) {
        for (int a = 0; a < 3; ++a) {
            out[a] = m_pDriftTable[a] * step;
        }
        return 1.0f;
    }
    const SglParticle2Drift& seg = c.drifts[m_driftIndex];
    float now[3] = {0, 0, 0};
    // A pause leaves the drift at zero, and zero then becomes the start of the next blend: a
    // following segment of 8 over a duration of 4 gives 2 when its timer reads 1.
    if (seg.pause == 0) {
        float t = seg.duration > kSglTiny ? m_driftTimer / seg.duration : 1.0f;
        t = t > 1.0f ? 1.0f : t;
        for (int a = 0; a < 3; ++a) {
            now[a] = LwkLerpF(m_prevDrift[a], m_pDriftTable[3 * m_driftIndex + a], t);
        }
    }
    // The next blend starts from the velocity reached, so there is no jump between segments. The
    // timer restarts at zero, without the time run over.
    if (m_driftTimer >= seg.duration) {
        m_driftIndex = (m_driftIndex + 1) % c.driftCount;
        m_driftTimer = 0.0f;
        for (int a = 0; a < 3; ++a) {
            m_prevDrift[a] = now[a];
        }
        // Drawing on every entry gives a looping drift new random values each round in mode 0.
        DrawSegment(m_driftIndex, m_key);
    }
    for (int a = 0; a < 3; ++a) {
        out[a] = now[a] * step;
    }
    m_driftTimer += step;
    return 1.0f;
}

// Key 0 is only the starting value: speedIndex runs from 1 and the factor is blended from the key
// before it. With values 1 and 3, a duration of 10 and a timer of 5 the factor is 2.
float SglParticle2Base::SpeedFactor(SglParticle2Item* p) const {
    const SglParticle2Config& c = m_config;
    const SglParticle2SpeedKey* k = c.speedKeys;
    const int32_t n = c.speedKeyCount;
    if (n == 1) {
        return k[0].value;
    }
    // A long step may pass several keys at once, so the timer is used up key by key.
    while (p->speedTimer > k[p->speedIndex].duration) {
        p->speedTimer -= k[p->speedIndex].duration;
        ++p->speedIndex;
        if (p->speedIndex < n) {
            continue;
        }
        // Without looping the timer is pinned to the last key's end, so the final value holds from
        // then on.
        if (c.speedKeyLoop == 0) {
            p->speedIndex = n - 1;
            p->speedTimer = k[n - 1].duration;
            break;
        }
        // Whole rounds of keys 1 to the last come off at once; a round of no length keeps the
        // curve on its last key.
        float round = 0.0f;
        for (int32_t i = 1; i < n; ++i) {
            round += k[i].duration;
        }
        if (round <= kSglTiny) {
            p->speedIndex = n - 1;
            break;
        }
        // With a round of 10, a leftover time of 23 becomes 3, and the loop then finds the key for
        // it starting from key 1.
        p->speedTimer = std::fmod(p->speedTimer, round);
        p->speedIndex = 1;
    }
    const SglParticle2SpeedKey& at = k[p->speedIndex];
    float t = at.duration > kSglTiny ? p->speedTimer / at.duration : 0.0f;
    return LwkLerpF(k[p->speedIndex - 1].value, at.value, t);
}

// Moves on by at most one key per call and carries the time left over: a timer of 10.5 against a
// duration of 10 continues at 0.5. keyColour and prevColour stay free of the material colour,
// which is blended in only at the end, so it doesn't build up from step to step.
void SglParticle2Base::ColourStep(SglParticle2Item* p, uint32_t base) const {
    const SglParticle2Config& c = m_config;
    const auto evaluate = [p](const SglParticle2ColorKey& key) {
        if (key.kind == 1) {
            // The random colour is drawn once on entering the key and then held; drawing at every
            // step would make the particle flicker.
            if (p->flags & SGL_PARTICLE2_KEY_ENTERED) {
                p->keyColour = LwkColorRandom(key.colorB, key.colorA);
                p->flags &= ~SGL_PARTICLE2_KEY_ENTERED;
            }
        } else if (key.kind == 4) {
            p->keyColour = LwkColorWave(key.colorB, key.colorA,
                                        WaveAngle(p->colourTimer, key.period < 0.0f ? 0.0f : key.period, key.phase));
        } else {
            p->keyColour = key.colorA;
        }
    };
    uint32_t colour;
    if (c.colorKeyCount == 1) {
        evaluate(c.colorKeys[0]);
        colour = p->keyColour;
    } else {
        const float duration = c.colorKeys[p->colourIndex].duration;
        if (p->colourTimer >= duration) {
            if (p->colourIndex + 1 < c.colorKeyCount || c.colorKeyLoop != 0) {
                p->flags |= SGL_PARTICLE2_KEY_ENTERED;
                // Must be saved before the new key is evaluated, which overwrites keyColour.
                p->prevColour = p->keyColour;
                p->colourIndex = p->colourIndex + 1 < c.colorKeyCount ? p->colourIndex + 1 : 0;
                p->colourTimer -= duration;
            } else {
                // Pinning the timer keeps a blended last key at its full colour.
                p->colourTimer = duration;
            }
        }
        const SglParticle2ColorKey& key = c.colorKeys[p->colourIndex];
        evaluate(key);
        colour = p->keyColour;
        if (key.blend == 1) {
            if (key.duration > kSglTiny) {
                float t = p->colourTimer / key.duration;
                colour = t < 1.0f ? LwkColorLerp(p->prevColour, p->keyColour, t) : p->keyColour;
            } else {
                colour = p->prevColour;
            }
        }
    }
    p->colour = LwkColorBlend(base, colour, c.colorBlendMode);
}

// Follows the same key advance as ColourStep, but with several keys the size is always blended
// from the previous one. Previous factors 1 and current 2, halfway through, with a widthFactor of
// 20 give a width of 30.
void SglParticle2Base::SizeStep(SglParticle2Item* p, float sx, float sy) const {
    const SglParticle2Config& c = m_config;
    if (c.sizeKeyCount == 1) {
        SizeFactors(c.sizeKeys[0], p->sizeTimer, &p->sizeW, &p->sizeH);
        p->width = p->sizeW * p->widthFactor;
        p->height = p->sizeH * p->heightFactor;
    } else {
        const float duration = c.sizeKeys[p->sizeIndex].duration;
        if (p->sizeTimer >= duration) {
            if (p->sizeIndex + 1 < c.sizeKeyCount || c.sizeKeyLoop != 0) {
                p->prevSizeW = p->sizeW;
                p->prevSizeH = p->sizeH;
                p->sizeIndex = p->sizeIndex + 1 < c.sizeKeyCount ? p->sizeIndex + 1 : 0;
                p->sizeTimer -= duration;
            } else {
                p->sizeTimer = duration;
            }
        }
        const SglParticle2SizeKey& key = c.sizeKeys[p->sizeIndex];
        SizeFactors(key, p->sizeTimer, &p->sizeW, &p->sizeH);
        float t = key.duration > kSglTiny ? p->sizeTimer / key.duration : 0.0f;
        p->width = LwkLerpF(p->prevSizeW, p->sizeW, t) * p->widthFactor;
        p->height = LwkLerpF(p->prevSizeH, p->sizeH, t) * p->heightFactor;
    }
    // The width and height were computed afresh above, so the scale is applied once and doesn't
    // accumulate over steps.
    if (c.useEmitterScale != 0) {
        p->width *= sx;
        p->height *= sy;
    }
}

// Cells are numbered row by row: in a 4 by 4 grid index 6 is column 2, row 1, with the window from
// (0.5, 0.25) to (0.75, 0.5).
void SglParticle2Base::SetWindow(SglParticle2Item* p) const {
    float u0 = float(p->patternIndex % m_patternColumns) * m_cellW;
    float v0 = float(p->patternIndex / m_patternColumns) * m_cellH;
    p->window[0] = u0;
    p->window[1] = v0;
    p->window[2] = u0 + m_cellW;
    p->window[3] = v0 + m_cellH;
}

// Changes the cell at most once per call; the time over stays in the timer for the next one.
void SglParticle2Base::PatternStep(SglParticle2Item* p) const {
    const SglParticle2Config& c = m_config;
    if (p->patternTimer < m_patternPeriod) {
        return;
    }
    p->patternTimer -= m_patternPeriod;
    if (c.patternMode == 0 || c.patternMode == 1) {
        if (p->patternIndex < m_patternLast) {
            ++p->patternIndex;
        } else if (c.patternLoop != 0) {
            p->patternIndex = 0;
        }
    } else if (c.patternMode == 10 && (p->patternIndex > 0 || m_twoD)) {
        // Picks a cell other than the current one by leaving a gap at its index: on cell 3 a draw
        // of 2 stays 2 and a draw of 3 becomes 4.
        int32_t e = LwkRandomI(uint32_t(m_patternLast - 1));
        p->patternIndex = e < p->patternIndex ? e : e + 1;
    }
    SetWindow(p);
}

// Rule 1 tests the age, 4 to 9 one coordinate against a limit, 10 and 11 the distance from the
// origin. Squares are compared to avoid the root: with a value of 5, a particle at (3, 4, 0) has
// 25 >= 25 and dies under rule 10. Other rules never kill here.
bool SglParticle2Base::Kill(const SglParticle2Item& p) const {
    const float v = m_config.killValue;
    const float* x = p.position;
    switch (m_config.killRule) {
    case 1:
        return p.age >= v;
    case 4:
        return x[0] >= v;
    case 5:
        return x[0] <= v;
    case 6:
        return x[1] >= v;
    case 7:
        return x[1] <= v;
    case 8:
        return x[2] >= v;
    case 9:
        return x[2] <= v;
    case 10:
        return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] >= v * v;
    case 11:
        return x[0] * x[0] + x[1] * x[1] + x[2] * x[2] <= v * v;
    default:
        return false;
    }
}

void SglParticle2Base::RemoveDead() {
    SglParticle2Item* p = m_pLive;
    while (p != nullptr) {
        // Saved first, because a dead item's next is redirected to the free list below.
        SglParticle2Item* next = p->next;
        if (p->flags & SGL_PARTICLE2_DEAD) {
            if (p->prev != nullptr) {
                p->prev->next = next;
            } else {
                m_pLive = next;
            }
            if (next != nullptr) {
                next->prev = p->prev;
            }
            p->prev = nullptr;
            p->next = m_pFree;
            m_pFree = p;
            --m_liveCount;
        }
        p = next;
    }
}

// Advances all live particles by s. The position is rebuilt each time from the start point, the
// accumulated displacement and the current sine offsets. Keys, forces and the kill test use the
// timers as they stood before this step. Particles flagged dead stay in the live list until
// RemoveDead runs. pathMovement may be null; otherwise it holds three floats per path point.
void SglParticle2Base::MoveAll(float s, const float* pathMovement) {
    const SglParticle2Config& c = m_config;
    const uint32_t base = m_pMaterial->GetColor();
    float sx = 1.0f, sy = 1.0f;
    if (c.useEmitterScale != 0) {
        SglWorldScale(m_pWorld, &sx, &sy);
    }
    float drift[3] = {0, 0, 0};
    if (c.driftCount > 0) {
        DrawDrift(s, drift);
    }
    for (SglParticle2Item* p = m_pLive; p != nullptr; p = p->next) {
        float pos[3] = {0, 0, 0};
        float v[3] = {0, 0, 0};
        for (int32_t j = 0; j < c.forceCount; ++j) {
            const SglParticle2Force& f = c.forces[j];
            if (f.start > p->age) {
                continue;
            }
            const SglParticle2ForceState& st = p->forces[j];
            switch (f.kind) {
            case 0:
            case 2:
                for (int a = 0; a < 3; ++a) {
                    v[a] += st.vector[a] * s;
                }
                break;
            case 1:
                // The push grows with the time since the force began: a vector of 0.1 with start
                // 10 adds 0.5 at age 15.
                for (int a = 0; a < 3; ++a) {
                    v[a] += st.vector[a] * (p->age - f.start);
                }
                break;
            case 3:
                // The sine is an offset from the path, not a velocity, so it goes into pos: it is
                // neither accumulated nor scaled by the speed keys.
                for (int a = 0; a < 3; ++a) {
                    pos[a] += st.vector[a] * LwkSin16(WaveAngle(p->age - f.start, st.period, st.phase[a]));
                }
                break;
            default:
                break;
            }
        }
        for (int a = 0; a < 3; ++a) {
            pos[a] += p->start[a];
        }
        if (pathMovement != nullptr) {
            for (int a = 0; a < 3; ++a) {
                v[a] += pathMovement[3 * p->pathIndex + a];
            }
        }
        float u = SpeedFactor(p);
        for (int a = 0; a < 3; ++a) {
            // The speed factor applies to the forces and the path movement, but not to the drift.
            v[a] *= u;
            p->displacement[a] += v[a] + drift[a];
            p->position[a] = pos[a] + p->displacement[a];
        }
        ColourStep(p, base);
        SizeStep(p, sx, sy);
        // Patterns of one or two cells never animate, and the random choice in PatternStep can
        // count on a last cell of at least 2.
        if (m_patternLast >= 2) {
            PatternStep(p);
        }
        if (Kill(*p)) {
            p->flags |= SGL_PARTICLE2_DEAD;
        }
        int32_t angle = MotionAngle(p->position, v);
        // INT32_MIN means that the motion sets no angle; the particle then turns by its own spin.
        if (angle != INT32_MIN) {
            p->angle = angle;
        } else {
            p->angle = SglTurn(p->angle, p->spin, s);
        }
        p->age += s;
        p->colourTimer += s;
        p->sizeTimer += s;
        p->patternTimer += s;
        p->speedTimer += s;
    }
}

// Returns how many particles the distance travelled since the last trail point is worth, and
// records the new point. Zero means the emitter hasn't yet moved trailSpacing; the stored point
// then stays, so slow movement adds up over calls. EmitOne reads the trail and bulge set here, so
// this must run before it.
int32_t SglParticle2Base::TrailCount(int32_t usual) {
    const SglParticle2Config& c = m_config;
    const float here[3] = {m_pWorld[12], m_pWorld[13], m_pWorld[14]};
    const float dx = here[0] - m_trail[0][0], dy = here[1] - m_trail[0][1], dz = here[2] - m_trail[0][2];
    const float d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (!(c.trailSpacing < kSglTiny || d >= c.trailSpacing || m_trailCount == 0)) {
        return 0;
    }
    for (int a = 0; a < 3; ++a) {
        m_trail[2][a] = m_trail[1][a];
        m_trail[1][a] = m_trail[0][a];
        m_trail[0][a] = here[a];
    }
    m_trailCount = m_trailCount + 1 < 3 ? m_trailCount + 1 : 3;
    // A single point has no segment to spread particles along, so just one is emitted there.
    if (m_trailCount == 1) {
        return 1;
    }
    int32_t count = usual;
    if (c.trailSpacing > kSglTiny) {
        // A usual count of 2 with a spacing of 10 and a distance of 25 gives 5, which keeps the
        // density even at any speed.
        count = LwkFloatToInt(float(usual) * (d / c.trailSpacing));
    }
    float b[3] = {m_trail[1][0] - m_trail[2][0], m_trail[1][1] - m_trail[2][1], m_trail[1][2] - m_trail[2][2]};
    SglUnit3(b);
    const float ex = m_trail[0][0] - m_trail[1][0], ey = m_trail[0][1] - m_trail[1][1],
                ez = m_trail[0][2] - m_trail[1][2];
    // The bulge points along the previous segment and grows with the length of the new one, so the
    // trail bows out in the direction the emitter was heading.
    const float k = c.bulge * std::sqrt(ex * ex + ey * ey + ez * ez);
    for (int a = 0; a < 3; ++a) {
        m_bulgeVector[a] = b[a] * k;
    }
    return count;
}

// Emits one burst when the interval has run out. Time is counted even while emission is off or the
// pool is empty, so a burst may follow at once when that ends.
void SglParticle2Base::Emit(float s, bool halveStep) {
    const SglParticle2Config& c = m_config;
    m_sinceLast += s;
    if (m_pFree == nullptr || !(m_sinceLast > m_interval) || s < kSglTiny || m_pParamValues[0].GetUInt() == 0) {
        return;
    }
    if (c.emitLimitKind == 2 && !(m_age < c.emitLimit)) {
        SetEmission(0, -1);
        return;
    }
    int32_t usual = c.particlesPerEmitMin < 0 ? c.particlesPerEmit
                                              : KeyedI(c.particlesPerEmitMin, c.particlesPerEmit, m_key, 4);
    int32_t count;
    if (m_pParamValues[0].GetUInt() == 2) {
        count = m_pParamValues[1].GetInt();
    } else if (c.emitShape == 6) {
        count = TrailCount(usual);
    } else {
        count = usual;
    }
    // Halving affects only how many particles are emitted; EmitOne still receives the full step
    // for ages and timers.
    float step = s;
    if (step >= 1.0f && halveStep) {
        step *= 0.5f;
    }
    int32_t n = SglScaledCount(count, step, &m_accumulator);
    // Each particle gets its own key, m_key + i, added unsigned so that it may wrap. The loop ends
    // early when EmitOne finds the pool empty or reaches the emission limit.
    for (int32_t i = 0; i < n && EmitOne(int32_t(uint32_t(m_key) + uint32_t(i)), i, n, s); ++i) {
    }
    m_interval = c.emitIntervalMin < 0.0f ? c.emitInterval : Keyed(c.emitIntervalMin, c.emitInterval, m_key, 0);
    m_sinceLast = 0.0f;
}

// Fills the head of the free list and moves it to the live list. The result says whether the burst
// may go on: it is false for an empty pool, but also after the particle that reaches the limit.
bool SglParticle2Base::EmitOne(int32_t k, int32_t i, int32_t n, float s) {
    const SglParticle2Config& c = m_config;
    const Salts& salts = m_twoD ? k2DSalts : k3DSalts;
    SglParticle2Item* p = m_pFree;
    if (p == nullptr) {
        return false;
    }
    const float half = m_twoD ? 1.0f : 0.5f;
    p->widthFactor = c.widthMin < 0.0f ? c.widthMax * half : Keyed(c.widthMin * half, c.widthMax * half, k, 5);
    // A negative maximum height makes the particle take its width factor for both sides.
    p->heightFactor = c.heightMax < 0.0f   ? p->widthFactor
                      : c.heightMin < 0.0f ? c.heightMax * half
                                           : Keyed(c.heightMin * half, c.heightMax * half, k, 6);
    p->pathIndex = 0;
    // Comes before the forces, because the outward force takes its direction from the start point
    // while that is still local to the shape.
    StartPosition(p, k, i, n);
    float motion[3] = {0, 0, 0};
    for (int32_t j = 0; j < c.forceCount; ++j) {
        const SglParticle2Force& f = c.forces[j];
        SglParticle2ForceState& st = p->forces[j];
        // Salts overlap between forces: in the table modes y of force 0 and x of force 1 both use
        // 13.
        st.vector[0] = Keyed(f.low[0], f.high[0], k, 12 + j);
        st.vector[1] = Keyed(f.low[1], f.high[1], k, 13 + j);
        st.vector[2] = m_twoD ? 0.0f : Keyed(f.low[2], f.high[2], k, 14 + j);
        if (f.kind == 0 && f.option == 1) {
            float turned[3];
            SglRotateVector(m_pWorld, st.vector, turned);
            st.vector[0] = turned[0], st.vector[1] = turned[1], st.vector[2] = m_twoD ? 0.0f : turned[2];
        } else if (f.kind == 2) {
            // An outward force uses only the drawn x, as its speed: x = 2 at start (0, 3, 0) gives
            // (0, 2, 0).
            float dir[3] = {p->start[0], p->start[1], m_twoD ? 0.0f : p->start[2]};
            SglUnit3(dir);
            float x = st.vector[0];
            st.vector[0] = dir[0] * x, st.vector[1] = dir[1] * x, st.vector[2] = dir[2] * x;
        } else if (f.kind == 3) {
            st.phase[0] = st.phase[1] = st.phase[2] = 0.0f;
            // Option 1 gives the three axes one shared random phase, option 2 each its own;
            // otherwise all start at 0.
            if (f.option == 1) {
                st.phase[0] = st.phase[1] = st.phase[2] = Keyed(0.0f, 360.0f, k, salts.phase + j);
            } else if (f.option == 2) {
                for (int a = 0; a < 3; ++a) {
                    st.phase[a] = Keyed(0.0f, 360.0f, k, salts.phase + j + a);
                }
            }
        }
        if (f.kind == 0 || f.kind == 2) {
            for (int a = 0; a < 3; ++a) {
                motion[a] += st.vector[a] * s;
            }
        }
    }
    if (c.emitShape == 6) {
        if (m_trailCount == 1) {
            for (int a = 0; a < 3; ++a) {
                p->start[a] += m_trail[0][a];
            }
        } else {
            // Spreads the burst over the newest segment, ending exactly on the newest point: n = 4
            // gives f = 0.25, 0.5, 0.75, 1. The bulge weight g is then 0.1875, 0.25, 0.1875, 0, so
            // the curve meets that point.
            float f = float(i + 1) / float(n);
            float g = 0.25f - (f - 0.5f) * (f - 0.5f);
            for (int a = 0; a < 3; ++a) {
                p->start[a] += m_trail[0][a] * f + m_trail[1][a] * (1.0f - f);
                if (g > 0.0f) {
                    p->start[a] += m_bulgeVector[a] * g;
                }
            }
        }
    } else if (c.emitShape != 7 && c.space >= 2) {
        // The start is turned into world coordinates once, at birth; shape 6 has already added
        // world positions from the trail.
        float w[3];
        SglTransformPoint(m_pWorld, p->start, w);
        p->start[0] = w[0], p->start[1] = w[1], p->start[2] = w[2];
    }
    for (int a = 0; a < 3; ++a) {
        p->position[a] = p->start[a];
    }
    int32_t angle = MotionAngle(p->position, motion);
    if (angle != INT32_MIN) {
        p->angle = angle;
    } else {
        p->angle = KeyedI(c.angleMin, c.angleMax, k, salts.angle);
        p->spin = KeyedI(c.spinMin, c.spinMax, k, salts.spin);
    }
    p->displacement[0] = p->displacement[1] = p->displacement[2] = 0.0f;
    p->age = s;
    p->colourTimer = s;
    p->colourIndex = 0;
    p->sizeIndex = 0;
    p->patternTimer = s;
    p->speedTimer = 0.0f;
    // Starts at 1 because SpeedFactor blends from the key before the index.
    p->speedIndex = 1;
    // Assigned, not added, so the dead flag of the item's previous life is cleared too.
    p->flags = SGL_PARTICLE2_KEY_ENTERED;
    // Colour.
    const uint32_t material = m_pMaterial->GetColor();
    if (c.colorKeyCount == 1) {
        ColourStep(p, material);
    } else {
        // A blended first key fades in from the last key's colour, so a looping sequence starts as
        // it will later repeat.
        p->prevColour = LastKeyColour(c.colorKeys[c.colorKeyCount - 1]);
        const SglParticle2ColorKey& first = c.colorKeys[0];
        // The first key evaluated as the colour step does, without advancing.
        if (first.kind == 1) {
            p->keyColour = LwkColorRandom(first.colorB, first.colorA);
            // Cleared so that ColourStep keeps this random colour and doesn't draw another on the
            // first move.
            p->flags &= ~SGL_PARTICLE2_KEY_ENTERED;
        } else if (first.kind == 4) {
            p->keyColour = LwkColorWave(first.colorB, first.colorA,
                                        WaveAngle(p->colourTimer, first.period < 0.0f ? 0.0f : first.period, first.phase));
        } else {
            p->keyColour = first.colorA;
        }
        uint32_t colour = p->keyColour;
        if (first.blend == 1 && first.duration > kSglTiny) {
            colour = LwkColorLerp(p->prevColour, p->keyColour, p->colourTimer / first.duration);
        }
        p->colour = LwkColorBlend(material, colour, c.colorBlendMode);
    }
    // Size.
    if (c.sizeKeyCount == 1) {
        SizeFactors(c.sizeKeys[0], 0.0f, &p->sizeW, &p->sizeH);
        p->prevSizeW = p->sizeW;
        p->prevSizeH = p->sizeH;
        p->width = p->sizeW * p->widthFactor;
        p->height = p->sizeH * p->heightFactor;
    } else {
        const SglParticle2SizeKey& last = c.sizeKeys[c.sizeKeyCount - 1];
        // The last key is taken at its end time, the size from which the first key's blend starts.
        SizeFactors(last, last.duration, &p->prevSizeW, &p->prevSizeH);
        SizeFactors(c.sizeKeys[0], 0.0f, &p->sizeW, &p->sizeH);
        const bool timed = c.sizeKeys[0].duration > kSglTiny;
        p->width = (timed ? p->prevSizeW : p->sizeW) * p->widthFactor;
        p->height = (timed ? p->prevSizeH : p->sizeH) * p->heightFactor;
    }
    p->sizeTimer = s;
    // Pattern.
    p->patternIndex = 0;
    if (m_patternLast >= 2 && (c.patternMode == 1 || c.patternMode == 10)) {
        p->patternIndex = LwkRandomI(uint32_t(m_patternLast));
    }
    SetWindow(p);
    // Into the live list.
    m_pFree = p->next;
    // The free list has already moved on, so next can be reused for the live list. New particles
    // go to the front, so walks meet the newest first.
    p->prev = nullptr;
    p->next = m_pLive;
    if (m_pLive != nullptr) {
        m_pLive->prev = p;
    }
    m_pLive = p;
    ++m_liveCount;
    ++m_emitted;
    // Called last, when the particle is complete and already linked into the live list.
    EmitChildren(p);
    // The limit's fraction is dropped: 3.7 stops emission after the third particle.
    if (c.emitLimitKind == 1 && float(m_emitted) >= std::trunc(c.emitLimit)) {
        SetEmission(0, -1);
        return false;
    }
    return true;
}
