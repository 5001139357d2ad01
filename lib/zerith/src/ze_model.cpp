// Models and motions: the two simplest containers.
#include "kx/kx_file.h"
#include "kx/kx_motion.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object.h"
#include "zerith/ze_env.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_container.h"
#include "zerith/ze_system.h"

#include <new>

namespace {

// Runs last in each model constructor, because the node count comes from the object that the
// instance has just received. An instance without an object counts 0 nodes.
void MarkLoaded(ZeModel* model) {
    model->m_iLoadState = ZE_LOAD_STATE_LOADED;
    model->m_iLoaded = 1;
    model->m_iKeepAlive = 1;
    model->m_iNodeCount = model->GetInstance()->object ? model->GetInstance()->object->node_count : 0;
    model->AddFlags(ZE_CONTAINER_READY);
}

// Hooks the new instance into the model before it is filled and marks it as owned, so the
// destructor will delete it. If memory runs out, the model is flagged as failed and keeps no
// instance.
ZeModelInstance* NewInstance(ZeModel* model) {
    ZeModelInstance* instance = new (std::nothrow) ZeModelInstance{};
    if (!instance) {
        model->AddFlags(ZE_CONTAINER_FAILED);
        return nullptr;
    }
    model->m_pImpl = instance;
    model->m_bImplOwned = 1;
    model->m_bInstanceOwned = 1;
    return instance;
}

// Undoes NewInstance when filling the instance failed. The pointer must become null, or the
// destructor would release and delete the same instance again.
void DropInstance(ZeModel* model) {
    delete model->GetInstance();
    model->m_pImpl = nullptr;
    model->m_bImplOwned = 0;
    model->m_bInstanceOwned = 0;
    model->AddFlags(ZE_CONTAINER_FAILED);
}

} // namespace

// ---- models ----------------------------------------------------------------------------------

ZeModel::ZeModel(ZeModel* other) : ZeContainer(), m_bInstanceOwned(0), m_iLoaded(0), m_iNodeCount(0) {
    SetTag(OX_TAG('Z', 'M', 'D', 'L'));
    if (IsFailed() || !other || !other->GetObject()) {
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    ZeModelInstance* instance = NewInstance(this);
    if (!instance) {
        return;
    }
    if (!ZeModelInstanceCopy(instance, other->GetObject(), other->GetInstance()->tex_list_data)) {
        DropInstance(this);
        return;
    }
    MarkLoaded(this);
}

// Same steps as the copy above, but the instance is built together with a material motion.
ZeModel::ZeModel(ZeModel* other, const kxMotion* material_motion)
    : ZeContainer(), m_bInstanceOwned(0), m_iLoaded(0), m_iNodeCount(0) {
    SetTag(OX_TAG('Z', 'M', 'D', 'L'));
    if (IsFailed() || !other || !other->GetObject()) {
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    ZeModelInstance* instance = NewInstance(this);
    if (!instance) {
        return;
    }
    if (!ZeModelInstanceWithMaterials(instance, other->GetObject(), material_motion)) {
        DropInstance(this);
        return;
    }
    MarkLoaded(this);
}

ZeModel::ZeModel(const void* chunk_file, size_t size, int prepare)
    : ZeContainer(chunk_file, size), m_bInstanceOwned(0), m_iLoaded(0), m_iNodeCount(0) {
    SetTag(OX_TAG('Z', 'M', 'D', 'L'));
    if (IsFailed() || !m_pData) {
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    ZeModelInstance* instance = NewInstance(this);
    if (!instance) {
        return;
    }
    // Reads the container's m_pData, not the chunk_file argument. The instance holds addresses
    // inside that data, which is why OnRelocated has to rebase it.
    if (!ZeModelInstanceFromData(instance, m_pData, m_uDataSize, prepare)) {
        DropInstance(this);
        return;
    }
    MarkLoaded(this);
}

ZeModel::~ZeModel() {
    if (ZeModelInstance* instance = GetInstance()) {
        // The contents are released before the instance that lists them is deleted. An instance
        // that is not owned is still released, but not deleted.
        ZeModelInstanceRelease(instance);
        if (m_bInstanceOwned) {
            delete instance;
        }
        m_pImpl = nullptr;
    }
}

void ZeModel::CanRelocate(void*, void*) {
    // In-place device buffers belong to the records where they were made: they go before the move.
    ZeModelInstance* instance = GetInstance();
    if (instance && instance->buffers_in_place && instance->object) {
        kxReleaseObjectBuffers(instance->object);
    }
}

void ZeModel::OnRelocated(void* old_data, void* new_data) {
    ZeModelInstance* instance = GetInstance();
    if (!instance) {
        return;
    }
    // The rebase comes first, because instance->object may itself lie in the moved data and must
    // hold its new address before it is used below. The copy of the object onto itself is the
    // counterpart of the buffer release in CanRelocate.
    ZeModelInstanceRebase(instance, old_data, new_data, m_uDataSize);
    if (instance->buffers_in_place && instance->object) {
        kxCopyObject(instance->object, instance->object, 0);
    }
}

kxObject* ZeModel::GetObject() const {
    const ZeModelInstance* instance = GetInstance();
    return instance ? instance->object : nullptr;
}

int ZeModel::ApplyMaterialMotion(const kxMotion* motion, float frame) {
    ZeModelInstance* instance = GetInstance();
    return instance ? ZeModelInstanceApplyMaterialMotion(instance, motion, frame) : 0;
}

int32_t ZeModel::GetIndexCount() {
    const ZeModelInstance* instance = GetInstance();
    return instance ? instance->stats.counters[4] : 0;
}

// ---- motions ---------------------------------------------------------------------------------

ZeMotion::ZeMotion(const kxMotion* motion) : ZeContainer(), m_Record{motion} {
    SetTag(OX_TAG('Z', 'M', 'O', 'T'));
    m_pImpl = &m_Record;
    if (IsFailed() || !motion) {
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    m_iLoadState = ZE_LOAD_STATE_LOADED;
    AddFlags(ZE_CONTAINER_READY);
}

ZeMotion::ZeMotion(const void* chunk_file, size_t size) : ZeContainer(chunk_file, size), m_Record{nullptr} {
    SetTag(OX_TAG('Z', 'M', 'O', 'T'));
    m_pImpl = &m_Record;
    if (IsFailed() || !m_pData) {
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    kxChunkArea area{};
    // The order matters: the chunk file is relocated, then validated, then read, and the first
    // step that fails stops the rest. The record receives the motion only after all three succeed,
    // so a failed load leaves it null.
    const kxMotion* motion = nullptr;
    if (kxRelocateChunkFile(m_pData, m_uDataSize, &area) != 1 || kxValidateChunkFile(&area) != 1 ||
        kxReadMotion(&area, &motion) != 1 || !motion) {
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_MOTION_CHUNK);
        AddFlags(ZE_CONTAINER_FAILED);
        return;
    }
    m_Record.motion = motion;
    m_iLoadState = ZE_LOAD_STATE_LOADED;
    AddFlags(ZE_CONTAINER_READY);
}

// m_pImpl points at the member m_Record, not at a heap block, so it is cleared before the base
// class destructor runs.
ZeMotion::~ZeMotion() {
    m_pImpl = nullptr;
}

void ZeMotion::OnRelocated(void* old_data, void* new_data) {
    const unsigned char* old_start = static_cast<const unsigned char*>(old_data);
    const unsigned char* p = reinterpret_cast<const unsigned char*>(m_Record.motion);
    // Only a motion inside the moved block is shifted, keeping its offset: one at old_data + 64
    // ends up at new_data + 64. A motion given by pointer lies elsewhere and stays. The old block
    // is used for its address alone and never read.
    if (p && p >= old_start && p < old_start + m_uDataSize) {
        m_Record.motion =
            reinterpret_cast<const kxMotion*>(static_cast<unsigned char*>(new_data) + (p - old_start));
    }
}

// Gives null until loading has succeeded, so the frame getters below return 0 for a failed motion.
const kxMotion* ZeMotion::GetMotion() const {
    return m_iLoadState == ZE_LOAD_STATE_LOADED ? m_Record.motion : nullptr;
}

float ZeMotion::GetStartFrame() const {
    const kxMotion* motion = GetMotion();
    return motion ? motion->start_frame : 0.0f;
}

float ZeMotion::GetEndFrame() const {
    const kxMotion* motion = GetMotion();
    return motion ? motion->end_frame : 0.0f;
}

// Returns 0 and leaves out untouched if there is no model object or the node is outside 0 to
// node_count - 1.
int ZeMotion::EvalNodeMatrix(float* out, ZeModel* model, float frame, int32_t node) {
    kxObject* object = model ? model->GetObject() : nullptr;
    if (!object || node < 0 || node >= object->node_count) {
        return 0;
    }
    kxCalcNodeMotionMatrix(out, object, node, GetMotion(), frame, nullptr);
    return 1;
}
