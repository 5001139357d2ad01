/*
 * Plays key tracks into fields of other essences' records, then turns the work record into a
 * transform and a colour for the spangle. The constructor resolves the bindings and saves the
 * values they will drive; the destructor writes those back. The first Apply also runs Prepare.
 * Each Apply steps the bindings, reads the work record and then releases bindings, in that order.
 * The bindings hold the addresses of the ready members, so an instance must stay where it was
 * made.
 */
#include "behaviour/mom_shot_frame.h"

#include "behaviour/mom_transform.h"
#include "common/esc_material.h"
#include "common/esc_matrix.h"
#include "common/esc_record.h"
#include "common/lwk_math.h"
#include "common/lwk_record.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

MomShotFrame::MomShotFrame(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                           int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pShotFrame(nullptr),
      m_pWork(nullptr), m_pMaterial(nullptr), m_pMatrix(nullptr), m_pTarget(nullptr), m_pTransition(nullptr),
      m_pBound(nullptr), m_count(0), m_prepared(0), m_readyInt(0), m_readyFloat(0.0f) {
    SetTag(LWK_TAG('M', 'S', 'F', 'R'));
    const auto* p = static_cast<const MomShotFrameParams*>(CheckParams(sizeof(MomShotFrameParams)));
    if (p == nullptr) {
        return;
    }
    // One index picks the instance of each essence type. Only the shot frame is required; the
    // others may be null, and later code tests for that.
    const int32_t index = GetEssenceIndex();
    m_pShotFrame = spangle->FindEssence(ESC_SHOT_FRAME_TYPE_ID, index);
    const MomShotBinding* bindings = p->bindings.get();
    if (m_pShotFrame == nullptr || m_pShotFrame->IsFailed() || p->bindingCount < 0 ||
        !ContainsArray(bindings, p->bindingCount, sizeof(MomShotBinding))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_pWork = static_cast<EscSglWork*>(spangle->FindEssence(ESC_SGL_WORK_TYPE_ID, index));
    m_pMaterial = spangle->FindEssence(ESC_MATERIAL_TYPE_ID, index);
    LwkEssence* matrix = spangle->FindEssence(ESC_MATRIX_TYPE_ID, index);
    m_pMatrix = matrix != nullptr ? static_cast<EscMatrix*>(matrix)->GetMatrix() : nullptr;
    m_pTransition = static_cast<EscTransition*>(spangle->FindEssence(ESC_TRANSITION_TYPE_ID, index));
    if (m_pWork != nullptr) {
        m_pWork->SetTargets(m_pMaterial, m_pMatrix);
    }
    if (p->bindingCount == 0) {
        return;
    }
    m_pBound = LwkNewArray<Bound>(size_t(p->bindingCount));
    if (m_pBound == nullptr) {
        SetFailed();
        return;
    }
    // Set only once the array exists, since the destructor indexes m_pBound up to m_count. Each
    // entry is initialised before any continue below, so idle bindings can be freed too.
    m_count = p->bindingCount;
    LwkTrackSource source;
    source.data = spangle->GetData();
    for (int32_t i = 0; i < m_count; ++i) {
        Bound& b = m_pBound[i];
        LwkTrackInitBinding(&b.binding);
        b.record = &bindings[i];
        b.target = nullptr;
        b.base = 0;
        const uint32_t sourceRef[2] = {bindings[i].source, uint32_t(bindings[i].sourceIndex)};
        const auto* item =
            static_cast<const MomShotSource*>(LwkResolveEssenceRef(sourceRef, spangle, spangle));
        if (item == nullptr || !ContainsArray(item, 1, sizeof(MomShotSource))) {
            continue;
        }
        const uint32_t targetRef[2] = {bindings[i].target, uint32_t(bindings[i].targetIndex)};
        void* targetItem = const_cast<void*>(LwkResolveEssenceRef(targetRef, spangle, spangle));
        auto* value = static_cast<uint32_t*>(
            targetItem != nullptr ? LwkRecordFieldAddress(targetItem, item->member) : nullptr);
        const LwkTrackRecord* track = item->track.get();
        // The header's kind must agree with the track's own layout because it decides the key
        // size: 24-byte keys walked as 28 would drift further off with each key. A mismatch leaves
        // the binding idle and does not fail the behaviour.
        if (value == nullptr || track == nullptr || !ContainsArray(track, 1, sizeof(LwkTrackRecord)) ||
            LwkShotFrameKeyKind(item->header) != int32_t(track->layout)) {
            continue;
        }
        const bool isFloat = (bindings[i].kind & 0xFFu) == 2;
        // Both members hold 0 until the first Apply ends and 1 from then on.
        const void* step =
            isFloat ? static_cast<const void*>(&m_readyFloat) : static_cast<const void*>(&m_readyInt);
        // Nonzero means the setup worked. Only then is target set, which lets the binding step and
        // lets the destructor write base back.
        if (LwkTrackSetupBinding(&b.binding, track, value, step, spangle, source) != 0) {
            b.target = value;
            b.base = b.binding.base;
        }
    }
}

// The work essence is used here to drop the pointers given to it in the constructor, so it has to
// outlive this behaviour.
MomShotFrame::~MomShotFrame() {
    for (int32_t i = 0; m_pBound != nullptr && i < m_count; ++i) {
        Bound& b = m_pBound[i];
        if (b.target != nullptr) {
            *b.target = b.base;
        }
        LwkTrackFreeBinding(&b.binding);
    }
    LwkDeleteArray(m_pBound);
    if (m_pWork != nullptr) {
        m_pWork->SetTargets(nullptr, nullptr);
    }
}

LwkMomentum* MomShotFrame::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                  int32_t essenceCount) {
    return new MomShotFrame(spangle, record, essences, essenceCount);
}

const LwkTrackBinding* MomShotFrame::GetBinding(int32_t i) const {
    return i >= 0 && i < m_count ? &m_pBound[i].binding : nullptr;
}

// Idle bindings and kinds above 9 are passed over but keep their place in the array, so the
// numbers handed to the transition essence stay array positions.
void MomShotFrame::Prepare() {
    for (int32_t i = 0; i < m_count; ++i) {
        Bound& b = m_pBound[i];
        if (b.target != nullptr && (b.record->kind & 0xFFu) <= 9) {
            LwkTrackSetRange(&b.binding);
            LwkTrackSelectStep(&b.binding);
        }
    }
    m_prepared = 1;
    if (m_pTransition != nullptr) {
        LinkTransitions();
    }
}

// Compares the address words but not the index fields, so of bindings that differ only in index
// the first is found. Idle bindings match too.
int32_t MomShotFrame::FindBinding(uint32_t target, uint32_t source) const {
    for (int32_t i = 0; i < m_count; ++i) {
        if (m_pBound[i].record->target == target && m_pBound[i].record->source == source) {
            return i;
        }
    }
    return -1;
}

void MomShotFrame::LinkTransitions() {
    const int32_t count = int32_t(m_pTransition->GetCount());
    for (int32_t t = 0; t < count; ++t) {
        const EscTransitionRecord* record = m_pTransition->GetTransition(t);
        for (int32_t s = 0; record != nullptr && s < record->stepCount; ++s) {
            const EscTransitionStep& step = record->steps.get()[s];
            if (step.kind == 9) {
                // No match gives -1 + 1 = 0, while binding 0 is stored as 1 and binding 4 as 5.
                m_pTransition->SetStepValue(t, s, uint32_t(FindBinding(step.target, step.source) + 1));
            }
            for (int32_t i = 0; i < step.itemCount; ++i) {
                const EscTransitionItem& item = step.items.get()[i];
                if (item.kind == 2) {
                    m_pTransition->SetItemValue(t, s, i, uint32_t(FindBinding(item.target, item.source) + 1));
                }
            }
        }
    }
}

void MomShotFrame::ApplyWork(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    const auto* work = static_cast<const uint8_t*>(m_pWork->GetParamBlock(0x340000, 0));
    // The last field read starts at byte 48 and takes 12 bytes, hence 60.
    if (work == nullptr || !ContainsArray(work, 1, 60)) {
        return;
    }
    if (m_pTarget == nullptr) {
        m_pTarget = m_pMatrix != nullptr ? m_pMatrix : spangle->GetWorldMatrix();
    }
    uint32_t colour;
    std::memcpy(&colour, work + 12, sizeof(colour));
    float translation[3], scale[3], rotation[3];
    std::memcpy(translation, work + 16, sizeof(translation));
    std::memcpy(scale, work + 32, sizeof(scale));
    std::memcpy(rotation, work + 48, sizeof(rotation));
    // These three steps do not commute, so another order would place the spangle differently once
    // rotation or scale is not neutral.
    LwkMatrixPreTranslate(accumulator, translation);
    MomPreRotateDegrees(accumulator, rotation);
    LwkMatrixPreScale(accumulator, scale);
    if (m_pTarget != nullptr) {
        LwkMatrixPreMultiply(m_pTarget, accumulator);
    }
    *changed = 1;
    if (m_pMaterial != nullptr) {
        static_cast<EscMaterial*>(m_pMaterial)->SetColor(colour);
        spangle->SetSortFlag(0);
    }
}

void MomShotFrame::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    if (m_prepared == 0) {
        Prepare();
    }
    // Stepping comes first so that ApplyWork reads this frame's values and not the last frame's.
    for (int32_t i = 0; i < m_count; ++i) {
        Bound& b = m_pBound[i];
        if (b.target != nullptr) {
            LwkTrackStep(&b.binding, nullptr);
        }
    }
    if (m_pWork != nullptr) {
        ApplyWork(spangle, accumulator, changed);
    }
    // Releasing waits until the work record has been read. A binding that is stopped but not held
    // is left alone.
    for (int32_t i = 0; i < m_count; ++i) {
        LwkTrackBinding& b = m_pBound[i].binding;
        if ((b.flags & LWK_BINDING_STOPPED) != 0 && (b.flags & LWK_BINDING_HELD) != 0) {
            LwkTrackRelease(&b);
        }
    }
    m_readyInt = 1;
    m_readyFloat = 1.0f;
}
