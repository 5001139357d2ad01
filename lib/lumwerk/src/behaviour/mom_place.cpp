/*
 * Places each instance of a spangle by its index and count, or by a table entry, through three
 * behaviours with one pattern. The first Apply that can do so works out the placement and keeps
 * it, and later calls only multiply it in again; the table behaviour can also choose afresh on
 * every call. Apply reads the record without testing it, so it must run only on a behaviour whose
 * construction succeeded. Without a world matrix, Apply changes neither matrix and leaves the out
 * flag as it was.
 */
#include "behaviour/mom_place.h"

#include "behaviour/mom_transform.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_anchor.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

namespace {

// Moves the world matrix and the accumulator by the local offset.
void Offset(LwkSpangle* spangle, float* accumulator, int32_t* changed, const float* offset) {
    float* world = spangle->GetMatrix(-1);
    if (world == nullptr) {
        return;
    }
    // Both matrices take the same offset so that the accumulator stays in step with the world
    // matrix.
    LwkMatrixPreTranslate(world, offset);
    LwkMatrixPreTranslate(accumulator, offset);
    *changed = 1;
}

} // namespace

// ---- linear ----------------------------------------------------------------------------------

MomPlaceLinear::MomPlaceLinear(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_offset{0, 0, 0},
      m_computed(false) {
    SetTag(LWK_TAG('M', 'P', 'L', 'N'));
    m_pParams = static_cast<const MomPlaceLinearParams*>(CheckParams(sizeof(MomPlaceLinearParams)));
}

LwkMomentum* MomPlaceLinear::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                    int32_t essenceCount) {
    return new MomPlaceLinear(spangle, record, essences, essenceCount);
}

void MomPlaceLinear::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    // Tested before the computation, so the offset is not worked out and fixed until there is a
    // matrix to place.
    if (spangle->GetMatrix(-1) == nullptr) {
        return;
    }
    if (!m_computed) {
        const int32_t n = spangle->GetParamC();
        // Dividing by n - 1 puts the first instance on the start and the last on the end: index 1
        // of 5 gives 0.25, so a line from 0 to 8 places it at 2. A lone instance sits at the
        // midpoint, which also avoids dividing by zero.
        const float t = n > 1 ? float(spangle->GetParamD()) / float(n - 1) : 0.5f;
        for (int i = 0; i < 3; ++i) {
            m_offset[i] = m_pParams->start[i] * (1.0f - t) + m_pParams->end[i] * t;
        }
        m_computed = true;
    }
    Offset(spangle, accumulator, changed, m_offset);
}

// ---- fan -------------------------------------------------------------------------------------

MomPlaceFanShaped::MomPlaceFanShaped(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                     LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_angle(0), m_offset{0, 0, 0},
      m_computed(false) {
    SetTag(LWK_TAG('M', 'P', 'L', 'C'));
    m_pParams = static_cast<const MomPlaceFanParams*>(CheckParams(sizeof(MomPlaceFanParams)));
}

LwkMomentum* MomPlaceFanShaped::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                       LwkEssence** essences, int32_t essenceCount) {
    return new MomPlaceFanShaped(spangle, record, essences, essenceCount);
}

void MomPlaceFanShaped::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    const MomPlaceFanParams& p = *m_pParams;
    if (!m_computed) {
        const int32_t n = spangle->GetParamC();
        if (n > 1) {
            const float span = LwkFabs(p.endAngle - p.startAngle);
            // A full circle divides by n so that the last instance does not land on the first: 4
            // instances stand at 0, 90, 180 and 270 degrees. An open fan divides by n - 1 to fill
            // both ends: 0 to 90 with 4 instances steps by 30. A range written as 0 to 360 counts
            // as an open fan, so its two ends meet.
            const float step = span < 1e-7f ? 360.0f / float(n) : (p.endAngle - p.startAngle) / float(n - 1);
            m_angle = MomAngle(p.startAngle + float(spangle->GetParamD()) * step);
        } else {
            m_angle = 0;
        }
        float s, c;
        LwkSinCos16(&s, &c, m_angle);
        s *= p.radius;
        c *= p.radius;
        const float offsets[3][3] = {{0, s, c}, {s, 0, c}, {c, s, 0}};
        // Any other plane keeps the zero offset set at construction, so the instance is not moved.
        if (p.plane >= 0 && p.plane <= 2) {
            std::memcpy(m_offset, offsets[p.plane], sizeof(m_offset));
        }
        m_computed = true;
    }
    // Without turning, only the position on the arc is applied and the instance keeps its
    // orientation.
    if (p.turn == 0) {
        Offset(spangle, accumulator, changed, m_offset);
        return;
    }
    float* world = spangle->GetMatrix(-1);
    if (world == nullptr) {
        return;
    }
    // The rotation goes in before the translation, so the radius is measured along the axis
    // already turned. The other way round, the instance would spin on the spot at one shared
    // position.
    switch (p.plane) {
    case 0:
        LwkMatrixPreRotateX(accumulator, m_angle);
        LwkMatrixPreTranslate(accumulator, 0.0f, 0.0f, p.radius);
        break;
    case 1:
        LwkMatrixPreRotateY(accumulator, m_angle);
        LwkMatrixPreTranslate(accumulator, 0.0f, 0.0f, p.radius);
        break;
    case 2:
        LwkMatrixPreRotateZ(accumulator, m_angle);
        LwkMatrixPreTranslate(accumulator, p.radius, 0.0f, 0.0f);
        break;
    default:
        break;
    }
    LwkMatrixPreMultiply(world, accumulator);
    *changed = 1;
}

// ---- individual ------------------------------------------------------------------------------

MomPlaceIndividual::MomPlaceIndividual(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                       LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pEntries(nullptr),
      m_entryIndex(-1), m_computed(false) {
    SetTag(LWK_TAG('M', 'P', 'I', 'D'));
    LwkMatrixIdentity(m_placement);
    m_pParams = static_cast<const MomPlaceIndividualParams*>(CheckParams(sizeof(MomPlaceIndividualParams)));
    if (m_pParams == nullptr) {
        return;
    }
    const MomPlaceEntry* entries = m_pParams->entries.get();
    // Apply takes remainders by the entry count, so a count of zero has to fail here.
    if (m_pParams->entryCount < 1 || !ContainsArray(entries, m_pParams->entryCount, sizeof(MomPlaceEntry))) {
        m_pParams = nullptr;
        SetFailed();
        return;
    }
    m_pEntries = entries;
}

LwkMomentum* MomPlaceIndividual::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                        LwkEssence** essences, int32_t essenceCount) {
    return new MomPlaceIndividual(spangle, record, essences, essenceCount);
}

const MomPlaceEntry* MomPlaceIndividual::GetEntry(int32_t index) const {
    // A failed construction leaves m_pEntries null, and testing it first keeps the count from
    // being read through a null m_pParams.
    if (m_pEntries == nullptr || index < 0 || index >= m_pParams->entryCount) {
        return nullptr;
    }
    return &m_pEntries[index];
}

void MomPlaceIndividual::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    const int32_t count = m_pParams->entryCount;
    if (!m_computed) {
        int32_t index;
        // An unlisted selection draws at random just as 3 does; the two differ only in whether the
        // result is kept.
        switch (m_pParams->selection) {
        case 0:
            index = spangle->GetParamD();
            break;
        case 1:
            index = LwkTableRandomByte(LwkSpangleGetMakeKey(spangle)) % count;
            break;
        case 2:
            index = LwkTableRandomByte(LwkSpangleGetTimeKey(spangle)) % count;
            break;
        default:
            index = LwkRandomI(uint32_t(count - 1));
            break;
        }
        // Selections 0 to 3 fix the entry for good, while higher values leave the flag clear and
        // choose again on every call.
        m_computed = m_pParams->selection <= 3;
        // The remainder in place of repeated subtraction; a negative instance index counts as 0.
        m_entryIndex = index < 0 ? 0 : index % count;
        const MomPlaceEntry& e = m_pEntries[m_entryIndex];
        // Starting from identity matters when the entry is chosen on every call, as the rotation
        // and scale below would otherwise pile up on the last placement.
        LwkMatrixIdentity(m_placement);
        m_placement[12] = e.translation[0];
        m_placement[13] = e.translation[1];
        m_placement[14] = e.translation[2];
        // With the translation written first and the rotation and scale put in front of it, a
        // point is scaled, then rotated, then moved. The entry's translation is therefore neither
        // turned nor scaled by its own entry.
        MomPreRotateDegrees(m_placement, e.rotation);
        LwkMatrixPreScale(m_placement, e.scale);
    }
    // Tested after the choice, so an entry can be picked and kept before the spangle has a matrix.
    float* world = spangle->GetMatrix(-1);
    if (world == nullptr) {
        return;
    }
    LwkMatrixPreMultiply(world, m_placement);
    LwkMatrixPreMultiply(accumulator, m_placement);
    *changed = 1;
}
