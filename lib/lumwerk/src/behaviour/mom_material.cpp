/*
 * Colours a material from a timed key list or a measured quantity, and sets a texture's blend
 * state. In the key list, Evaluate gives a key's own colour, Advance blends toward it from the
 * colour the previous key ended on, and NextKey moves on. The ramp behaviour has Measure produce a
 * number and Lookup turn it into a colour. Both mix their colour with the one the material holds
 * at that moment, so what earlier behaviours wrote there counts. The blend setting is done
 * entirely in its constructor.
 */
#include "behaviour/mom_material.h"

#include "behaviour/mom_transform.h"
#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lw_variant.h"
#include "common/lwk_camera.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_geometry.h"
#include "common/lwk_math.h"
#include "kernel/lwk_anchor.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_texture_state.h"
#include "kernel/lwk_track.h"

namespace {

// At most this many key changes in the pre-run, so that keys of no duration cannot hang it.
constexpr int32_t kMaxPreRun = 1 << 20;

// The cast drops the higher bits: 0x80FF4020 shifted by 16 is 0x80FF, which leaves 0xFF for red.
uint8_t Channel(uint32_t color, int shift) {
    return uint8_t(color >> shift);
}

// Red, green, blue, alpha from the seeds S to S + 3, each between B's and A's channel.
uint32_t TableRandomColor(int32_t seed, uint32_t a, uint32_t b) {
    const int shifts[4] = {16, 8, 0, 24};
    uint32_t out = 0;
    for (int i = 0; i < 4; ++i) {
        // The sum is taken unsigned because it may wrap, and signed overflow is undefined in C++.
        const uint8_t v = LwkTableRandomRangeByte(int32_t(uint32_t(seed) + uint32_t(i)),
                                                  Channel(b, shifts[i]), Channel(a, shifts[i]));
        out |= uint32_t(v) << shifts[i];
    }
    return out;
}

// Takes from d the channels whose mask bit is set and keeps the rest of the material: bit 0 is
// red, 1 green, 2 blue, 3 alpha. With mask 8, material 0xFF102030 and d 0x80AABBCC give
// 0x80102030. Bits above the fourth have no effect.
uint32_t Masked(uint32_t material, uint32_t d, uint32_t mask) {
    if ((mask & 15u) == 15u) {
        return d;
    }
    uint32_t out = material;
    const int shifts[4] = {16, 8, 0, 24};
    for (int i = 0; i < 4; ++i) {
        if ((mask & (1u << i)) != 0) {
            out = (out & ~(0xFFu << shifts[i])) | (d & (0xFFu << shifts[i]));
        }
    }
    return out;
}

// An alpha below 255 raises the sort flag, and full alpha clears it again, so a material that
// fades back in returns to the opaque setting.
void SetTranslucent(LwkSpangle* spangle, uint32_t color) {
    spangle->SetSortFlag((color >> 24) != 0xFFu ? 1 : 0);
}

float Draw(float value, float low) {
    // A low bound of -1 or less means a fixed value; 0 is a real bound and gives a random draw.
    return low > -1.0f ? LwkRandomRangeF(low, value) : value;
}

// Normalises v unless its squared length is 0 or 1.
void Normalise(float* v) {
    const float sq = v[0] * v[0] + v[1] * v[1] + v[2] * v[2];
    if (sq != 0.0f && sq != 1.0f) {
        const float inv = 1.0f / LwkSqrtF(sq);
        v[0] *= inv;
        v[1] *= inv;
        v[2] *= inv;
    }
}

float AngleDegrees(const float* a, const float* b) {
    // Both vectors must have unit length for the dot product to be a cosine. The factor turns the
    // 16-bit angle into degrees: 16384 becomes 90.
    return float(LwkAcos16(a[0] * b[0] + a[1] * b[1] + a[2] * b[2])) * 0.005493164f;
}

} // namespace

// A negative id means the parent; other ids are searched from the root. Null comes back when there
// is no such spangle or it has no material, so callers must test the result.
EscMaterial* MomLinkedMaterial(LwkSpangle* spangle, int32_t linkedNode) {
    LwkSpangle* root = spangle->GetRoot();
    LwkSpangle* linked = linkedNode < 0 ? spangle->GetParent()
                         : root != nullptr ? root->FindByNodeId(linkedNode)
                                           : nullptr;
    return linked != nullptr ? static_cast<EscMaterial*>(linked->FindEssence(ESC_MATERIAL_TYPE_ID, 0)) : nullptr;
}

// ---- key sequence ----------------------------------------------------------------------------

MomMaterial::MomMaterial(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                         int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pKeys(nullptr),
      m_pMaterial(nullptr), m_pLinked(nullptr), m_elapsed(0.0f), m_duration(0.0f), m_kindTimer(0.0f),
      m_period(0.0f), m_keyIndex(0), m_evaluated(-1), m_cached(0xFFFFFFFFu), m_startColor(0xFFFFFFFFu),
      m_finished(0), m_stop(-1.0f) {
    SetTag(LWK_TAG('M', 'M', 'T', 'R'));
    m_pMaterial = static_cast<EscMaterial*>(FindEssenceByType(ESC_MATERIAL_TYPE_ID));
    const auto* p = static_cast<const MomMaterialParams*>(CheckParams(sizeof(MomMaterialParams)));
    if (p == nullptr || m_pMaterial == nullptr) {
        SetFailed();
        return;
    }
    const MomMaterialKey* keys = p->keys.get();
    // At least one key is required, since the code below reads keys[0] and indexes keyCount - 1.
    if (p->keyCount < 1 || !ContainsArray(keys, p->keyCount, sizeof(MomMaterialKey))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_pKeys = keys;
    m_stop = p->stopTime;
    const uint32_t kind0 = keys[0].kind;
    if (kind0 != 0 && kind0 != 5 && kind0 != 6) {
        Evaluate(0, 0);
    }
    // The first blend starts from the last key's colour, just as it does after a loop. A first key
    // of practically no duration has nothing to blend and starts from itself.
    m_startColor = Evaluate(keys[0].duration < 1e-7f ? 0 : p->keyCount - 1, 1);
    // Must come before the pre-run, which compares against the drawn m_duration.
    LoadKey();
    if (p->link != 0) {
        m_pLinked = MomLinkedMaterial(spangle, p->linkedNode);
    }
    // The pre-run; skipped at a time step of 0 or less, where it would never end.
    const float dt = spangle->GetTimeStep();
    // Plays the sequence forward to the start time in steps of dt, as frames would. m_elapsed
    // counts within one key, so t shrinks by each finished duration: with t = 25 and keys of 10 it
    // goes to 15, then 5, and the third key is entered 5 units in.
    float t = p->startOffset + Now();
    for (int32_t n = 0; dt > 0.0f && t > m_elapsed && m_finished == 0 && n < kMaxPreRun; ++n) {
        // Evaluated even though nothing is shown, because this moves the timers and gives NextKey
        // the colour to start from.
        const uint32_t c = Evaluate(m_keyIndex, 0);
        m_elapsed += dt;
        if (m_duration < m_elapsed) {
            const float finished = m_duration;
            NextKey(c);
            t -= finished;
        }
    }
}

LwkMomentum* MomMaterial::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                 int32_t essenceCount) {
    return new MomMaterial(spangle, record, essences, essenceCount);
}

float MomMaterial::Now() const {
    return MomSourceTime(m_pSpangle, int32_t(m_pParams->timeSource));
}

// Draws anew whenever a key is entered, so random periods and durations can differ from loop to
// loop.
void MomMaterial::LoadKey() {
    const MomMaterialKey& k = m_pKeys[m_keyIndex];
    m_period = Draw(k.period, k.periodLow);
    m_duration = Draw(k.duration, k.durationLow);
}

// Takes the finished key's colour as the start of the next blend. At the end of the list it either
// wraps to key 0 or stays on the last key and marks the sequence finished.
void MomMaterial::NextKey(uint32_t evaluated) {
    m_elapsed = m_pSpangle->GetTimeStep();
    // Remembering the old index makes Evaluate draw a fresh random colour for the new key. If the
    // list has finished, the index stays equal and the drawn colour is kept.
    m_evaluated = m_keyIndex;
    m_startColor = evaluated;
    ++m_keyIndex;
    if (m_keyIndex >= m_pParams->keyCount) {
        if (m_pParams->loop != 0) {
            m_keyIndex = 0;
            m_elapsed = 0.0f;
        } else {
            m_keyIndex = m_pParams->keyCount - 1;
            m_finished = 1;
        }
    }
    LoadKey();
}

// Gives key k's colour before any blending. Kinds 1 to 3 draw once per key and then return
// m_cached, with m_evaluated telling whether the present key has had its draw; without that they
// would flicker from call to call.
uint32_t MomMaterial::Evaluate(int32_t k, int32_t seedOffset) {
    const MomMaterialKey& key = m_pKeys[k];
    const float dt = m_pSpangle->GetTimeStep();
    switch (key.kind) {
    case 0:
        m_cached = key.colorA;
        return m_cached;
    case 1:
    case 2:
        if (m_evaluated != m_keyIndex) {
            // The colour follows from the spangle's key and the seed offset, so equal inputs lead
            // to the same table entries.
            const int32_t base =
                key.kind == 1 ? LwkSpangleGetMakeKey(m_pSpangle) : LwkSpangleGetTimeKey(m_pSpangle);
            m_cached =
                TableRandomColor(int32_t(uint32_t(base) + uint32_t(seedOffset)), key.colorA, key.colorB);
            m_evaluated = m_keyIndex;
        }
        return m_cached;
    case 3:
        if (m_evaluated != m_keyIndex) {
            m_cached = LwkColorRandom(key.colorB, key.colorA);
            m_evaluated = m_keyIndex;
        }
        return m_cached;
    case 4:
        // Holds a colour until the period is used up. With a period of 5 and dt = 1, a draw is
        // followed by five calls that return it, and the sixth draws again.
        if (m_kindTimer < m_period) {
            m_kindTimer += dt;
            return m_cached;
        }
        m_kindTimer = 0.0f;
        m_cached = LwkColorRandom(key.colorB, key.colorA);
        m_evaluated = m_keyIndex;
        return m_cached;
    case 5: {
        // The timer's share of the period becomes an angle: 2.5 of 10 is 90 degrees.
        m_cached = LwkColorWave(key.colorB, key.colorA, MomAngle(m_kindTimer / m_period * 360.0f));
        m_kindTimer += dt;
        // Wrapping keeps the timer within one period; a period near 0 has no usable remainder.
        if (m_period > 1e-7f) {
            m_kindTimer = LwkFmodF(m_kindTimer, m_period);
        }
        return m_cached;
    }
    case 6:
        // Read live from the material, so this key follows colours set elsewhere and leaves
        // m_cached alone.
        return m_pMaterial->GetColor();
    default:
        return 0xFFFFFFFFu;
    }
}

// Produces this frame's colour first and moves the time afterwards, so a key that ends now still
// shows its own last blend.
uint32_t MomMaterial::Advance() {
    const MomMaterialKey& key = m_pKeys[m_keyIndex];
    if (m_finished != 0) {
        // NextKey left the last key's colour in m_startColor, which is held from now on. Kind 4
        // alone goes on changing.
        return key.kind == 4 ? Evaluate(m_keyIndex, 0) : m_startColor;
    }
    const uint32_t g = Evaluate(m_keyIndex, 0);
    const LwkColorKey curve{int32_t(key.curve), key.exponent, key.duration};
    const uint32_t result = LwkColorCurveBlend(&curve, m_startColor, g, m_elapsed, m_duration);
    const float dt = m_pSpangle->GetTimeStep();
    // Past the stop time m_elapsed no longer grows, which freezes the blend where it is. A
    // negative stop lets the sequence run on.
    if (!(m_stop >= 0.0f && m_stop < m_pParams->startOffset + Now() + m_elapsed)) {
        m_elapsed += dt;
    }
    if (m_duration >= m_elapsed) {
        return result;
    }
    // The stop is compared with time inside the present key, so a finished key's duration is taken
    // off: a stop of 25 leaves 5 for the third key after two of 10.
    if (m_stop >= 0.0f) {
        m_stop -= m_duration;
    }
    // Hands over the key's full colour g, not the blended result, so the next blend starts exactly
    // at this key's colour.
    NextKey(g);
    return result;
}

void MomMaterial::Apply(LwkSpangle* spangle, float*, int32_t*) {
    // Saved first because Advance may move to the next key, while the blend mode must be that of
    // the key that made the colour.
    const int32_t i = m_keyIndex;
    const uint32_t material = m_pMaterial->GetColor();
    uint32_t c;
    // A single key has no neighbour to blend from, so its colour is used directly and durations
    // play no part.
    if (m_pParams->keyCount == 1) {
        c = Evaluate(0, 0);
        m_evaluated = 0;
    } else {
        c = Advance();
    }
    uint32_t d = LwkColorBlend(material, c, int32_t(m_pKeys[i].blend));
    if (m_pLinked != nullptr) {
        d = LwkColorBlend(m_pLinked->GetColor(), d, int32_t(m_pParams->linkBlend));
    }
    // Masked against the colour read at the start, so channels left out keep their value through
    // both blends.
    const uint32_t result = Masked(material, d, m_pParams->channelMask);
    if (m_pParams->target == 0) {
        m_pMaterial->SetColor(result);
        SetTranslucent(spangle, result);
    } else if (m_pParams->target == 10) {
        m_pMaterial->SetColor(result);
        if (LwkEnv* env = LwkGetEnv()) {
            env->SetFogColor(result);
        }
    }
}

// ---- colour ramp -----------------------------------------------------------------------------

MomMaterialInterlocked::MomMaterialInterlocked(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                               LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pPoints(nullptr),
      m_pMaterial(nullptr), m_pParamArray(nullptr) {
    SetTag(LWK_TAG('M', 'M', 'I', 'L'));
    // Holds the one outside value that quantity 5 reads. It is registered before the record is
    // checked, so it is in place even if the behaviour then fails.
    m_pParamArray = LwkNewArray<LwVariant>(1);
    if (m_pParamArray != nullptr) {
        SetParams(m_pParamArray, 1);
    }
    m_pMaterial = static_cast<EscMaterial*>(FindEssenceByType(ESC_MATERIAL_TYPE_ID));
    const auto* p =
        static_cast<const MomMaterialInterlockedParams*>(CheckParams(sizeof(MomMaterialInterlockedParams)));
    if (p == nullptr || m_pMaterial == nullptr || m_pParamArray == nullptr) {
        SetFailed();
        return;
    }
    const MomRampPoint* points = p->points.get();
    // Lookup reads the first and last point without a test, so an empty ramp has to fail here.
    if (p->pointCount < 1 || !ContainsArray(points, p->pointCount, sizeof(MomRampPoint))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_pPoints = points;
}

MomMaterialInterlocked::~MomMaterialInterlocked() {
    // The base class is told to let go of the array before it is freed, so it isn't left with a
    // dangling pointer.
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pParamArray);
}

LwkMomentum* MomMaterialInterlocked::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                            LwkEssence** essences, int32_t essenceCount) {
    return new MomMaterialInterlocked(spangle, record, essences, essenceCount);
}

// Relies on points sorted by rising position. Values outside the ramp take the colour of the
// nearest end.
uint32_t MomMaterialInterlocked::Lookup(float v) const {
    const int32_t n = m_pParams->pointCount;
    if (v <= m_pPoints[0].position) {
        return m_pPoints[0].color;
    }
    if (v >= m_pPoints[n - 1].position) {
        return m_pPoints[n - 1].color;
    }
    for (int32_t i = 1; i < n; ++i) {
        // The first point beyond v closes the segment. Between positions 0 and 10, v = 2.5 mixes
        // in a quarter of the second colour.
        if (m_pPoints[i].position > v) {
            const float span = m_pPoints[i].position - m_pPoints[i - 1].position;
            // Two points at practically the same position form a hard edge, and dividing by their
            // span must be avoided.
            if (LwkFabs(span) < 1e-7f) {
                return m_pPoints[i - 1].color;
            }
            return LwkColorLerp(m_pPoints[i - 1].color, m_pPoints[i].color,
                                (v - m_pPoints[i - 1].position) / span);
        }
    }
    return m_pPoints[n - 1].color; // a NaN value
}

// Writes the quantity that drives the ramp, or returns false when the matrix, camera or light it
// needs is missing, in which case value is not set.
bool MomMaterialInterlocked::Measure(LwkSpangle* spangle, float* value) const {
    const uint32_t q = m_pParams->quantity;
    // Handled first because it needs neither a matrix nor a camera.
    if (q == 5) {
        *value = m_pParamArray[0].GetFloat();
        return true;
    }
    const float* world = spangle->GetMatrix(-1);
    if (world == nullptr) {
        return false;
    }
    LwkEnv* env = LwkGetEnv();
    LwkCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
    float c[4] = {0, 0, 0, 0};
    // Without a camera c stays at the origin; the cases that use it test for the camera
    // themselves.
    if (camera != nullptr) {
        camera->GetPosition(c);
    }
    const float* p = world + 12;
    float toSpangle[3] = {p[0] - c[0], p[1] - c[1], p[2] - c[2]};
    switch (q) {
    case 0:
        if (camera == nullptr) {
            return false;
        }
        *value = LwkDistance3(c, p);
        return true;
    // The angle between the line of sight and the direction to the spangle: 0 when the camera
    // looks straight at it, 180 when it is directly behind.
    case 1: {
        if (camera == nullptr) {
            return false;
        }
        float target[4] = {0, 0, 0, 0};
        camera->GetTarget(target);
        float view[3] = {target[0] - c[0], target[1] - c[1], target[2] - c[2]};
        Normalise(view);
        Normalise(toSpangle);
        *value = AngleDegrees(view, toSpangle);
        return true;
    }
    case 2:
    case 3:
    case 4:
        *value = p[q - 2];
        return true;
    // Compares the direction from the camera with the matrix's third row, so the angle is 0 when
    // the spangle's z axis points straight away from the camera.
    case 6:
        if (camera == nullptr) {
            return false;
        }
        Normalise(toSpangle);
        *value = AngleDegrees(toSpangle, world + 8);
        return true;
    case 7: {
        LwkLightRecord* light = env != nullptr ? env->GetLight(int32_t(m_pParams->light)) : nullptr;
        if (light == nullptr) {
            return false;
        }
        *value = LwkDistance3(light->position, p);
        return true;
    }
    // An unknown quantity counts as 0, so the ramp is still applied with its colour for 0.
    default:
        *value = 0.0f;
        return true;
    }
}

void MomMaterialInterlocked::Apply(LwkSpangle* spangle, float*, int32_t*) {
    float v;
    // If nothing could be measured, v is unset, and both the material and its sort flag stay as
    // they are.
    if (!Measure(spangle, &v)) {
        return;
    }
    const uint32_t d = LwkColorBlend(m_pMaterial->GetColor(), Lookup(v), int32_t(m_pParams->blend));
    m_pMaterial->SetColor(d);
    SetTranslucent(spangle, d);
}

// ---- blend set -------------------------------------------------------------------------------

MomBlendSet::MomBlendSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                         int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount) {
    SetTag(LWK_TAG('M', 'B', 'S', 'T'));
    auto* texture = static_cast<EscTexture*>(FindEssenceByType(ESC_TEXTURE_TYPE_ID));
    const auto* p = static_cast<const MomBlendSetParams*>(CheckParams(sizeof(MomBlendSetParams)));
    if (p == nullptr || texture == nullptr) {
        SetFailed();
        return;
    }
    LwkTextureState* state = texture->GetTextureState();
    // Other modes, or a texture without a state, change nothing and don't count as a failure.
    if (p->mode == 0 && state != nullptr) {
        state->SetBlend(int32_t(p->value));
    }
}

LwkMomentum* MomBlendSet::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                 int32_t essenceCount) {
    return new MomBlendSet(spangle, record, essences, essenceCount);
}
