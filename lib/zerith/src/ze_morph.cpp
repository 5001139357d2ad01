// Morph resources.
#include "zerith/ze_morph.h"

#include "kx/kx_file.h"
#include "kx/kx_morph.h"
#include "kx/kx_skin.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_model_report.h"
#include "zerith/ze_system.h"

#include <cstring>

namespace {

// Holds morph target sets and morph motions read from file data, and binds a target to a model so
// that it can be drawn deformed. The resource constructors relocate and check their data, then
// keep a pointer into it, which is adjusted when the block moves. Binding needs the model to be
// set first; it creates a work object, a weight array and, where possible, a work record. Weights
// are then set by hand or by a motion, ready for the draw code to apply.
constexpr int kErrTargetFailed = 68;
constexpr int kErrMotionFailed = 69;
constexpr int kErrBindFailed = 70;
constexpr uint32_t kMorphMask = KX_MORPH_MASK_ALL;

// Relocates the container's copy of a morph file in place and checks it.
bool OpenArea(ZeContainer* container, kxChunkArea* area) {
    // The steps run in a fixed order and stop at the first failure: offsets are relocated, then
    // the file is validated, and only then is its tag compared.
    if (container->IsFailed() || !container->m_pData) {
        return false;
    }
    return kxRelocateChunkFile(container->m_pData, container->m_uDataSize, area) == 1 &&
           kxValidateChunkFile(area) == 1 && area->tag == KX_TAG_NLIF;
}

// Carries a pointer into a moved block over to the new block by keeping its offset: with the old
// block at 1000, a pointer at 1040 and the new block at 5000, the result is 5040. A null pointer
// or one outside the old block comes back unchanged.
template <typename T>
const T* Follow(const T* pointer, void* old_data, void* new_data, size_t size) {
    const unsigned char* old_start = static_cast<const unsigned char*>(old_data);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(pointer);
    if (p && p >= old_start && p < old_start + size) {
        return reinterpret_cast<const T*>(static_cast<unsigned char*>(new_data) + (p - old_start));
    }
    return pointer;
}

} // namespace

// ---- ZeMorphTarget ----------------------------------------------------------------------------

ZeMorphTarget::ZeMorphTarget(const void* data, size_t size)
    : ZeContainer(data, size), m_pSet(nullptr), m_bConstructed(0) {
    SetTag(ZE_TAG_ZMRT);
    kxChunkArea area{};
    const kxMorphSet* set = nullptr;
    // On failure the set stays null and the container is flagged as failed, which makes a later
    // SetTarget with this object fail too.
    if (!OpenArea(this, &area) || kxReadMorphSet(&area, &set) != 1 || !set) {
        ZeModelReport(ZE_LEVEL_ERROR, ZE_ERR_MORPH_DATA);
        ZeReportError(ZE_LEVEL_ERROR, kErrTargetFailed);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    m_pSet = set;
    m_bConstructed = 1;
    m_iLoadState = ZE_LOAD_STATE_LOADED;
    AddFlags(ZE_CONTAINER_READY);
}

ZeMorphTarget::~ZeMorphTarget() {
    // The set lies inside the container's data, so it is only forgotten here, not freed.
    m_pSet = nullptr;
}

void ZeMorphTarget::OnRelocated(void* old_data, void* new_data) {
    m_pSet = Follow(m_pSet, old_data, new_data, m_uDataSize);
}

// ---- binding ----------------------------------------------------------------------------------

ZeMorphBase::ZeMorphBase(const void* data, size_t size)
    : ZeContainer(data, size), m_pMorphWork(nullptr), m_pTargetData(nullptr), m_pWeights(nullptr), m_iCount(0),
      m_pModel(nullptr), m_pObjectWork(nullptr), m_bConstructed(0) {}

ZeMorphBase::~ZeMorphBase() {
    ReleaseBinding();
    m_pModel = nullptr;
}

// Frees what SetTarget allocated and returns to the unbound state. The buffers inside a record or
// work object go before the block that refers to them. The model is kept, so a new target can be
// bound, and a second call finds nothing left to free.
void ZeMorphBase::ReleaseBinding() {
    if (m_pObjectWork) {
        kxReleaseObjectWorkBuffers(static_cast<kxWorkRecord*>(m_pObjectWork));
        OxHeapFree(m_pObjectWork);
        m_pObjectWork = nullptr;
    }
    if (m_pWeights) {
        OxHeapFree(m_pWeights);
        m_pWeights = nullptr;
    }
    if (m_pMorphWork) {
        kxReleaseMorphWork(static_cast<kxObject*>(m_pMorphWork));
        OxHeapFree(m_pMorphWork);
        m_pMorphWork = nullptr;
    }
    m_pTargetData = nullptr;
    m_iCount = 0;
}

int ZeMorphBase::SetTarget(ZeMorphTarget* target) {
    // The old binding goes first, so a failed call leaves the morph unbound instead of keeping the
    // previous target.
    ReleaseBinding();
    const kxMorphSet* set = target ? target->GetSet() : nullptr;
    if (!set || !m_pModel) {
        ZeReportError(ZE_LEVEL_ERROR, kErrBindFailed);
        return 0;
    }
    // The work object: its size is the larger of a shared and a full copy, so the model's
    // distance from the block never decides whether it fits.
    const uint32_t work_size = kxCalcMorphWorkSize(m_pModel, set, kMorphMask);
    if (work_size == 0) {
        ZeReportError(ZE_LEVEL_ERROR, kErrBindFailed);
        return 0;
    }
    m_pMorphWork = OxHeapAllocAligned(work_size, 16);
    // Borrowed from the target, whose data must stay in place while this binding is used.
    m_pTargetData = set;
    m_iCount = set->target_count > 0 ? set->target_count : 0;
    // At least one float is requested, so a null result means a failed allocation even when the
    // set has no targets.
    m_pWeights = static_cast<float*>(OxHeapAlloc(sizeof(float) * size_t(m_iCount > 0 ? m_iCount : 1)));
    if (!m_pWeights || !m_pMorphWork) {
        ReleaseBinding();
        ZeReportError(ZE_LEVEL_ERROR, kErrBindFailed);
        return 0;
    }
    for (int32_t i = 0; i < m_iCount; ++i) {
        m_pWeights[i] = 0.0f;
    }
    if (kxSetUpMorphWork(m_pMorphWork, m_pModel, set, kMorphMask) == 0) {
        ReleaseBinding();
        ZeReportError(ZE_LEVEL_ERROR, kErrBindFailed);
        return 0;
    }
    kxObject* work = static_cast<kxObject*>(m_pMorphWork);
    // Sized from the work object rather than the model, since the deformed copy is what gets
    // drawn.
    const uint32_t object_work_size = kxCalcObjectWorkSize(work, 0);
    if (object_work_size != 0) {
        m_pObjectWork = OxHeapAllocAligned(object_work_size, uint32_t(KX_WORK_RECORD_ALIGN < 16 ? 16 : KX_WORK_RECORD_ALIGN));
        // The work record is optional: if it cannot be set up it is dropped, and the binding still
        // succeeds without it.
        if (m_pObjectWork && kxSetUpObjectWork(static_cast<kxWorkRecord*>(m_pObjectWork), work, 0) == 0) {
            OxHeapFree(m_pObjectWork);
            m_pObjectWork = nullptr;
        }
    }
    return 1;
}

int ZeMorphBase::SetWeight(int32_t index, float weight) {
    // An unbound morph has a count of 0, so every index is rejected. The weight itself is stored
    // without clamping.
    if (index < 0 || index >= m_iCount || !m_pWeights) {
        return 0;
    }
    m_pWeights[index] = weight;
    return 1;
}

// Returns 1 even when nothing is bound and no weight was changed.
int ZeMorphBase::SetAllWeights(float weight) {
    for (int32_t i = 0; m_pWeights && i < m_iCount; ++i) {
        m_pWeights[i] = weight;
    }
    return 1;
}

float ZeMorphBase::GetWeight(int32_t index) const {
    if (index < 0 || index >= m_iCount || !m_pWeights) {
        return 0.0f;
    }
    return m_pWeights[index];
}

int ZeMorphBase::Unsupported(intptr_t a, intptr_t b) {
    // Reports only when both arguments are non-zero and the object was constructed; the answer is
    // 0 in every case.
    if (a != 0 && b != 0 && m_bConstructed) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    }
    return 0;
}

// ---- ZeMorph / ZeMorphMotion --------------------------------------------------------------------

ZeMorph::ZeMorph() : ZeMorphBase(nullptr, 0) {
    SetTag(ZE_TAG_ZMRP);
    if (!IsFailed()) {
        m_bConstructed = 1;
        m_iLoadState = ZE_LOAD_STATE_LOADED;
        AddFlags(ZE_CONTAINER_READY);
    }
}

ZeMorph::~ZeMorph() = default;

ZeMorphMotion::ZeMorphMotion(const void* data, size_t size) : ZeMorphBase(data, size), m_pMotionData(nullptr) {
    SetTag(ZE_TAG_ZMMT);
    kxChunkArea area{};
    const kxMotion* motion = nullptr;
    // Success gives only the motion data; a target still has to be bound before there are weights
    // for it to drive.
    if (!OpenArea(this, &area) || kxReadMorphMotion(&area, &motion) != 1 || !motion) {
        ZeModelReport(ZE_LEVEL_ERROR, ZE_ERR_MORPH_MOTION_DATA);
        ZeReportError(ZE_LEVEL_ERROR, kErrMotionFailed);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    m_pMotionData = motion;
    m_bConstructed = 1;
    m_iLoadState = ZE_LOAD_STATE_LOADED;
    AddFlags(ZE_CONTAINER_READY);
}

ZeMorphMotion::~ZeMorphMotion() {
    m_pMotionData = nullptr;
}

float ZeMorphMotion::GetEndFrame() const {
    return m_bConstructed && m_pMotionData ? m_pMotionData->end_frame : 0.0f;
}

int ZeMorphUnsupportedA() {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    return 1;
}

int ZeMorphUnsupportedB() {
    ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_NOT_IMPLEMENTED);
    return 1;
}

void ZeMorphMotion::OnRelocated(void* old_data, void* new_data) {
    // Only the motion pointer refers to this container's data. The bound buffers are separate heap
    // blocks and need no adjusting.
    m_pMotionData = Follow(m_pMotionData, old_data, new_data, m_uDataSize);
}
