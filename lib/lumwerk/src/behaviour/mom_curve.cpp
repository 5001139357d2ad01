/*
 * Builds animation curves from keyed records and plays them back into a matrix or a packed colour.
 * MomCurveSet does the shared work: both behaviours call Build in their constructor, and Apply
 * then evaluates each curve at m_clock and sorts the values by channel number. The clock advances
 * after evaluation, so the curves are first read at time 0, and an Apply that returns early leaves
 * it standing.
 */
#include "behaviour/mom_curve.h"

#include "behaviour/mom_material.h"
#include "behaviour/mom_transform.h"
#include "common/esc_material.h"
#include "common/lw_curve.h"
#include "common/lwk_device.h"
#include "common/lwk_math.h"
#include "kernel/lwk_spangle.h"

// ---- curve set -------------------------------------------------------------------------------

MomCurveSet::~MomCurveSet() {
    // Build sets m_count before making the curves, so those made before a failure are freed here
    // as well.
    for (int32_t i = 0; m_ppCurves != nullptr && i < m_count; ++i) {
        delete m_ppCurves[i];
    }
    LwkDeleteArray(m_ppCurves);
}

// Checks all definitions and key arrays before allocating anything. The definitions are kept by
// pointer, so the node table must outlive the set. Call it once per set, as a second call would
// replace the array without freeing the first.
bool MomCurveSet::Build(const MomCurveDef* defs, int32_t count,
                        const std::function<bool(const void*, int64_t, size_t)>& contains) {
    if (count < 0 || !contains(defs, count, sizeof(MomCurveDef))) {
        return false;
    }
    for (int32_t i = 0; i < count; ++i) {
        if (defs[i].keyCount < 1 || !contains(defs[i].keys.get(), defs[i].keyCount, sizeof(MomCurveKey))) {
            return false;
        }
    }
    // No curves is valid: GetCount stays 0 and the callers' loops do nothing.
    if (count == 0) {
        return true;
    }
    m_ppCurves = LwkNewArray<LwCurve*>(size_t(count));
    if (m_ppCurves == nullptr) {
        return false;
    }
    m_pDefs = defs;
    m_count = count;
    for (int32_t i = 0; i < count; ++i) {
        const MomCurveDef& d = defs[i];
        auto* curve = new LwCurve(d.keyCount);
        m_ppCurves[i] = curve;
        if (curve == nullptr || curve->IsFailed() || curve->GetKeyCount() != d.keyCount) {
            return false;
        }
        curve->SetTarget(d.channel);
        curve->SetInterpolation(d.interpolation);
        curve->SetExtrapolation(d.repeat);
        LwkController& c = curve->GetController();
        const MomCurveKey* keys = d.keys.get();
        for (int32_t k = 0; k < d.keyCount; ++k) {
            c.SetKeyTime(k, keys[k].time, 1);
            c.SetValue(k, &keys[k].value);
        }
        // Tangents go in a second pass, when every key already has its time and value.
        for (int32_t k = 0; k < d.keyCount; ++k) {
            curve->SetInTangentFromVector(k, keys[k].inTime, keys[k].inValue);
            curve->SetOutTangentFromVector(k, keys[k].outTime, keys[k].outValue);
        }
        c.Prepare(0.0f);
    }
    return true;
}

// The index is not checked and must lie between 0 and GetCount() - 1.
float MomCurveSet::Evaluate(int32_t i, float t) const {
    float v = 0.0f;
    m_ppCurves[i]->GetController().Evaluate(t, &v);
    return v;
}

// ---- transform curves ------------------------------------------------------------------------

MomCurve::MomCurve(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                   int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_clock(0.0f) {
    SetTag(LWK_TAG('M', 'C', 'U', 'V'));
    const auto* p = static_cast<const MomCurveParams*>(CheckParams(sizeof(MomCurveParams)));
    if (p == nullptr) {
        return;
    }
    // Lends the behaviour's own bounds check to the curve set, which has no access to the node
    // table.
    auto contains = [this](const void* first, int64_t count, size_t size) {
        return ContainsArray(first, count, size);
    };
    if (!m_curves.Build(p->curves.get(), p->curveCount, contains)) {
        SetFailed();
    }
}

LwkMomentum* MomCurve::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                              int32_t essenceCount) {
    return new MomCurve(spangle, record, essences, essenceCount);
}

void MomCurve::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    // The matrix essence comes first; without an index, or when it yields no matrix, the world
    // matrix is driven.
    const int32_t index = GetEssenceIndex();
    float* target = index >= 0 ? spangle->GetMatrix(index) : nullptr;
    if (target == nullptr) {
        target = spangle->GetWorldMatrix();
    }
    if (target == nullptr) {
        return;
    }
    // Channels without a curve keep neutral values, so a lone curve on channel 7 at 2.0 gives a
    // scale of (1, 2, 1). If two curves share a channel, the later one wins.
    float translate[3] = {0, 0, 0};
    float rotate[3] = {0, 0, 0};
    float scale[3] = {1, 1, 1};
    bool moved = false;
    bool turned = false;
    bool scaled = false;
    for (int32_t i = 0; i < m_curves.GetCount(); ++i) {
        const int32_t channel = m_curves.GetDef(i).channel;
        const float v = m_curves.Evaluate(i, m_clock);
        if (channel >= 0 && channel < 3) {
            translate[channel] = v;
            moved = true;
        } else if (channel >= 3 && channel < 6) {
            rotate[channel - 3] = v;
            turned = true;
        } else if (channel >= 6 && channel < 9) {
            scale[channel - 6] = v;
            scaled = true;
        }
    }
    // Matrix products do not commute, so the order of translation, rotation and scale is part of
    // the result.
    if (moved) {
        LwkMatrixPreTranslate(accumulator, translate);
        *changed = 1;
    }
    if (turned) {
        MomPreRotateDegrees(accumulator, rotate);
        *changed = 1;
    }
    if (scaled) {
        LwkMatrixPreScale(accumulator, scale);
        *changed = 1;
    }
    // `changed` is not cleared here, so a non-zero value passed in also multiplies the accumulator
    // into the target, even if no curve of this set moved anything.
    if (*changed != 0) {
        LwkMatrixPreMultiply(target, accumulator);
    }
    m_clock += spangle->GetTimeStep();
}

// ---- material curves -------------------------------------------------------------------------

MomMaterialCurve::MomMaterialCurve(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pMaterial(nullptr),
      m_pLinked(nullptr), m_startColor(0xFFFFFFFFu), m_clock(0.0f) {
    SetTag(LWK_TAG('M', 'M', 'C', 'V'));
    const auto* p = static_cast<const MomMaterialCurveParams*>(CheckParams(sizeof(MomMaterialCurveParams)));
    if (p == nullptr) {
        return;
    }
    auto contains = [this](const void* first, int64_t count, size_t size) {
        return ContainsArray(first, count, size);
    };
    if (!m_curves.Build(p->curves.get(), p->curveCount, contains)) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_pMaterial = static_cast<EscMaterial*>(FindEssenceByType(ESC_MATERIAL_TYPE_ID));
    if (p->link != 0) {
        m_pLinked = MomLinkedMaterial(spangle, p->linkedNode);
    }
    // Taken once, before Apply first overwrites the material's colour; reading it again each frame
    // would feed the result back into the base and the blend.
    if (m_pMaterial != nullptr) {
        m_startColor = m_pMaterial->GetColor();
    }
}

LwkMomentum* MomMaterialCurve::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                      LwkEssence** essences, int32_t essenceCount) {
    return new MomMaterialCurve(spangle, record, essences, essenceCount);
}

// Works in stages on a colour with alpha in the top byte: choose a base, overwrite the bytes that
// have curves, mix with the start colour as baseMode asks, blend with the linked material, store.
void MomMaterialCurve::Apply(LwkSpangle* spangle, float*, int32_t*) {
    if (m_pMaterial == nullptr) {
        return;
    }
    const int32_t base = m_pParams->baseMode;
    uint32_t c;
    if (base >= 0 && base <= 5) {
        c = 0;
    } else if (base == 1002) {
        c = 0xFF000000u;
    } else if (base == 1003) {
        c = 0xFFFFFFFFu;
    } else if (base == 1004 || base == 1005) {
        c = 0;
    } else {
        c = m_startColor;
    }
    for (int32_t i = 0; i < m_curves.GetCount(); ++i) {
        const MomCurveDef& d = m_curves.GetDef(i);
        float v = m_curves.Evaluate(i, m_clock);
        if (d.noClamp == 0) {
            if (v > d.maximum) {
                v = d.maximum;
            } else if (v < d.minimum) {
                v = d.minimum;
            }
        }
        const int shift = d.channel == 9    ? 24
                          : d.channel == 10 ? 16
                          : d.channel == 11 ? 8
                          : d.channel == 12 ? 0
                                            : -1;
        // Only the low byte is kept, so an unclamped 300 wraps to 44. On a base of 0xFF000000,
        // channel 10 at 128 gives 0xFF800000.
        if (shift >= 0) {
            const uint32_t byte = uint32_t(LwkFloatToInt(v)) & 0xFFu;
            c = (c & ~(0xFFu << shift)) | (byte << shift);
        }
    }
    // Here only the alpha curve counts: it scales the start colour and the result is opaque. Alpha
    // 128 turns a red of 255 into 255 * 128 >> 8 = 127. Without an alpha curve, alpha is 0 and the
    // result is black.
    if (base == 1004 || base == 1005) {
        const uint32_t alpha = c >> 24;
        uint32_t out = 0xFF000000u;
        for (int shift : {16, 8, 0}) {
            out |= ((((m_startColor >> shift) & 0xFFu) * alpha) >> 8) << shift;
        }
        c = out;
    } else if (base >= 0 && base <= 4) {
        // The base number doubles as the blend mode; 5 is left out, so its curve bytes go on
        // unmixed.
        c = LwkColorBlend(c, m_startColor, base);
    }
    if (m_pLinked != nullptr) {
        // The linked colour is read on each call and so follows changes to that material; only the
        // pointer was fixed at construction.
        c = LwkColorBlend(m_pLinked->GetColor(), c, int32_t(m_pParams->linkBlend));
    }
    m_pMaterial->SetColor(c);
    // Judged on the final alpha, after the blends: 0xFF gives 0, anything lower gives 1.
    spangle->SetSortFlag((c >> 24) == 0xFFu ? 0 : 1);
    m_clock += spangle->GetTimeStep();
}
