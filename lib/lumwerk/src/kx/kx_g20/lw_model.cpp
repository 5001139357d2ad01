/*
 * Turns a model image into a drawable wrapper: a private object copy, a work record, node flags
 * and prepared shaders. LwCreateModel checks the image tag, runs Load and deletes the wrapper if
 * that fails. Release frees the copy, the work record and the flags, which the wrapper owns. The
 * texture names and the morph set are found in the callers' images and are not freed here, so
 * those images have to outlive the wrapper. SetMorphTargets needs a successful Load first.
 */
#include "kx/kx_g20/lw_model.h"

#include "common/lwk_data_transfer.h"
#include "common/lwk_heap.h"
#include "kx/kx_g20/hxl_kx_chunks.h"
#include "kx/kx_g20/lw_motion.h"
#include "kx/kx_morph.h"
#include "kx/kx_object.h"
#include "kx/kx_shader.h"
#include "kx/kx_skin.h"
#include "kx/kx_texture.h"

#include <cstring>

namespace {

const char kSource[] = "lw_model";

constexpr uint32_t kBufferAlign = 16;
static_assert(KX_WORK_RECORD_ALIGN <= kBufferAlign, "work records need no more than the buffers' alignment");

// Frees a data-heap block; nothing for null (the heaps refuse null).
void FreeData(void* p) {
    if (p != nullptr) {
        LwkFreeData(p, kSource, __LINE__);
    }
}

} // namespace

int LwModelBase::Load(void*, size_t, bool*) {
    return 0;
}

LwModelG20Base::LwModelG20Base()
    : m_shaderFlags(LW_MODEL_SHADER_FLAGS),
      m_shaderFlags2(0),
      m_object(nullptr),
      m_work(nullptr),
      m_textureNames(nullptr),
      m_nodeFlags(nullptr),
      m_morphTargets(nullptr) {}

LwModelG20Base::~LwModelG20Base() {
    Release();
}

// Device buffers are released while the records that refer to them still exist, and only then is
// the memory freed. The borrowed pointers are just dropped.
void LwModelG20Base::Release() {
    if (m_work != nullptr) {
        kxReleaseObjectWorkBuffers(m_work);
    }
    if (m_object != nullptr) {
        kxReleaseObjectBuffers(m_object);
    }
    FreeData(m_object);
    FreeData(m_work);
    FreeData(m_nodeFlags);
    m_object = nullptr;
    m_work = nullptr;
    m_nodeFlags = nullptr;
    m_textureNames = nullptr;
    m_morphTargets = nullptr;
}

int32_t LwModelG20Base::GetNodeCount() const {
    return m_object != nullptr ? m_object->node_count : 0;
}

int32_t LwModelG20Base::GetTextureCount() const {
    return m_textureNames != nullptr ? int32_t(m_textureNames->count) : 0;
}

int LwModelG20Base::Load(void* data, size_t size, bool* fixedUp) {
    // A repeated load is refused without setting the failed flag, so the model already held stays
    // usable.
    if (m_object != nullptr) {
        return 0;
    }
    kxObject* source = nullptr;
    kxTexListData* names = nullptr;
    if (!LwIsKxImage(data, size) || HxlKxFindModel(&source, &names, data, size, fixedUp) <= 0 ||
        source == nullptr) {
        SetFailed();
        return 0;
    }

    // A copy size of 0 leaves m_object null and so ends in the same failure path as a failed
    // allocation.
    const uint32_t copySize = kxCalcObjectCopySize(source, 0);
    if (copySize != 0) {
        m_object = static_cast<kxObject*>(LwkAllocData(copySize, kBufferAlign, kSource, __LINE__));
    }
    if (m_object == nullptr || kxCopyObject(m_object, source, 0) == 0) {
        // Freed and cleared at once, so the destructor does not later call kxReleaseObjectBuffers
        // on an object whose copy failed.
        FreeData(m_object);
        m_object = nullptr;
        SetFailed();
        return 0;
    }
    const uint32_t workSize = kxCalcObjectWorkSize(m_object, 0);
    m_work = static_cast<kxWorkRecord*>(LwkAllocData(workSize, kBufferAlign, kSource, __LINE__));
    const int32_t nodes = m_object->node_count > 0 ? m_object->node_count : 0;
    // At least one flag is allocated, so an object without nodes still gets a non-null pointer; 20
    // nodes take 80 bytes.
    m_nodeFlags = static_cast<uint32_t*>(LwkAllocData(sizeof(uint32_t) * size_t(nodes > 0 ? nodes : 1),
                                                      kBufferAlign, kSource, __LINE__));
    if (m_work == nullptr || m_nodeFlags == nullptr) {
        Release();
        SetFailed();
        return 0;
    }
    std::memset(m_work, 0, workSize);
    std::memset(m_nodeFlags, 0, sizeof(uint32_t) * size_t(nodes > 0 ? nodes : 1));
    kxSetUpObjectWork(m_work, m_object, 0);
    m_textureNames = names;

    // The flag words for the three forms are 0x10000 and 0 for plain drawing, 0x10880 and 4 for
    // shadows, and 0x20010000 and 0 for the projected texture. The work record is prepared for the
    // plain form only.
    kxPrepareObjectShaders(m_object, m_shaderFlags, m_shaderFlags2);
    kxPrepareObjectShaders(m_object, m_shaderFlags | LW_MODEL_SHADOW_FLAGS, m_shaderFlags2 | LW_MODEL_SHADOW_FLAGS_2);
    kxPrepareObjectShaders(m_object, m_shaderFlags | LW_MODEL_PROJECTED_FLAGS, m_shaderFlags2);
    kxPrepareWorkShaders(m_work, m_shaderFlags, m_shaderFlags2);

    const auto* sources =
        static_cast<const LwStdShaderData*>(LwkDataTransferFindNamed(LW_STD_SHADER_DATA_NAME, nullptr, nullptr));
    // Comes after all the preparation calls, so that one creation step covers what they left
    // pending. A missing source record does not fail the load.
    if (sources != nullptr) {
        kxCreatePendingStdShaders(sources->vertexSource, sources->vertexSize, sources->pixelSource,
                                  sources->pixelSize);
    }
    return 1;
}

// The loaded object is needed because the set is checked against it. A failure here does not mark
// the model as failed, so it can still be drawn without morphing, and another image may be tried.
int LwModelG20Base::SetMorphTargets(void* image, size_t size, bool* fixedUp) {
    if (m_morphTargets != nullptr || m_object == nullptr) {
        return 0;
    }
    kxMorphSet* targets = nullptr;
    if (HxlKxFindMorphTargets(&targets, image, size, fixedUp, m_object) <= 0 || targets == nullptr) {
        return 0;
    }
    m_morphTargets = targets;
    return 1;
}

LwModelG20Base* LwCreateModel(void* data, size_t size, bool* fixedUp) {
    // Tested before the wrapper is created, so data of another kind costs no allocation.
    if (!LwIsKxImage(data, size)) {
        return nullptr;
    }
    auto* model = new LwModelG20Base();
    if (model == nullptr) {
        return nullptr;
    }
    if (model->Load(data, size, fixedUp) != 1 || model->IsFailed()) {
        delete model;
        return nullptr;
    }
    return model;
}
