/*
 * Loads camera and light animations from a chunk file held in a container. ZeReadMotionPair
 * relocates and validates the container's copy, then finds the payload chunk and the motion chunk
 * in it. The resource template keeps the two pointers as a pair, answers frame queries from it and
 * shifts the pointers when the heap moves the block.
 */
#include "zerith/ze_camera_motion.h"

#include "kx/kx_camera.h"
#include "kx/kx_file.h"
#include "kx/kx_motion.h"
#include "ze_motion_data.h"
#include "zerith/ze_light.h"
#include "zerith/ze_system.h"

#include <cstddef>
#include <cstring>

namespace {

constexpr uint32_t kTagCameraMotion = OX_TAG('Z', 'C', 'M', 'T');

// The data payload of a pair.
void*& PayloadOf(ZeCameraPair& pair) {
    return pair.camera;
}
// The overloads let the template reach the payload under either field name.
void*& PayloadOf(ZeLightPair& pair) {
    return pair.light;
}

} // namespace

// Keeps the offset into the block: a pointer 64 bytes past the old start ends up 64 bytes past the
// new one. Only addresses are used, so the old block is not read.
void ZeFollowMovedData(void** pointer, void* old_data, void* new_data) {
    if (*pointer != nullptr) {
        *pointer = static_cast<unsigned char*>(new_data) +
                   (static_cast<unsigned char*>(*pointer) - static_cast<unsigned char*>(old_data));
    }
}

bool ZeReadMotionPair(ZeContainer* container, bool light, void** data, void** motion) {
    *data = nullptr;
    *motion = nullptr;
    kxChunkArea area;
    std::memset(&area, 0, sizeof(area));
    void* image = container->GetData();
    // The order matters: relocation fills in the area that validation and the chunk search work
    // from.
    bool good = image != nullptr && kxRelocateChunkFile(image, container->GetDataSize(), &area) == 1 &&
                kxValidateChunkFile(&area) == 1;
    if (good) {
        const uint32_t tags[2] = {light ? KX_TAG_NZLI : KX_TAG_NZCA, light ? KX_TAG_NZML : KX_TAG_NZMC};
        void** const outputs[2] = {data, motion};
        good = kxFindChunks(&area, tags, outputs, 2) >= 0;
    }
    // A pointer left null skips its check, so success does not promise both parts; users test for
    // null.
    if (good && *data != nullptr) {
        good = light ? kxValidateLight(&area, static_cast<const kxLightData*>(*data)) == KX_CAMERA_VALID
                     : kxValidateCamera(&area, static_cast<const kxCameraData*>(*data)) == KX_CAMERA_VALID;
    }
    if (good && *motion != nullptr) {
        good = kxValidateMotion(&area, static_cast<const kxMotion*>(*motion)) == KX_MOTION_VALID;
    }
    // A failure in either part drops both pointers, so no half-checked pair is passed on.
    if (!good) {
        *data = nullptr;
        *motion = nullptr;
        ZeReportError(ZE_LEVEL_ERROR, ZE_ERR_BAD_MODEL_CHUNK);
        container->AddFlags(ZE_CONTAINER_FAILED);
    }
    return good;
}

float ZeMotionStartFrame(const void* motion) {
    return motion != nullptr ? static_cast<const kxMotion*>(motion)->start_frame : 0.0f;
}

float ZeMotionEndFrame(const void* motion) {
    return motion != nullptr ? static_cast<const kxMotion*>(motion)->end_frame : 0.0f;
}

float ZeCameraPair::GetStartFrame() const {
    return ZeMotionStartFrame(motion);
}

float ZeCameraPair::GetEndFrame() const {
    return ZeMotionEndFrame(motion);
}

// ---- the motion resources ------------------------------------------------------------------

template <typename Pair>
ZeMotionResource<Pair>::ZeMotionResource(const void* data, size_t size, uint32_t tag, bool light)
    : ZeContainer(data, size), m_pData(nullptr), m_fFrame(0.0f) {
    SetTag(tag);
    // The flag stays off until the pair exists, because the destructor and frame queries rely on
    // it.
    ClearFlags(OX_BASE_READY);
    if (IsFailed()) {
        return;
    }
    void* payload = nullptr;
    void* motion = nullptr;
    if (!ZeReadMotionPair(this, light, &payload, &motion)) {
        return;
    }
    // This member is the pair and hides the container's m_pData, the block. The pair owns nothing
    // it points to.
    m_pData = new Pair{payload, motion};
    AddFlags(OX_BASE_READY);
}

template <typename Pair> ZeMotionResource<Pair>::~ZeMotionResource() {
    if (IsReady()) {
        delete m_pData;
        m_pData = nullptr;
    }
}

template <typename Pair> void ZeMotionResource<Pair>::CanRelocate(void*, void*) {}

template <typename Pair> void ZeMotionResource<Pair>::OnRelocated(void* old_data, void* new_data) {
    // The pointers aim into the moved block, so both must shift with it.
    if (m_pData != nullptr) {
        ZeFollowMovedData(&PayloadOf(*m_pData), old_data, new_data);
        ZeFollowMovedData(&m_pData->motion, old_data, new_data);
    }
}

template <typename Pair> float ZeMotionResource<Pair>::GetStartFrame() const {
    return IsReady() && m_pData != nullptr ? m_pData->GetStartFrame() : 0.0f;
}

template <typename Pair> float ZeMotionResource<Pair>::GetEndFrame() const {
    return IsReady() && m_pData != nullptr ? m_pData->GetEndFrame() : 0.0f;
}

// The template's members are defined here, so another pair type needs its own line.
template class ZeMotionResource<ZeCameraPair>;
template class ZeMotionResource<ZeLightPair>;

ZeCameraMotion::ZeCameraMotion(const void* data, size_t size)
    : ZeMotionResource<ZeCameraPair>(data, size, kTagCameraMotion, false) {}
