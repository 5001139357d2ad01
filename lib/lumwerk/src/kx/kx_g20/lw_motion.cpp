/*
 * Finds motions and cameras in file images and keeps each with the end frame worked out for it.
 * Every Load first clears the previous result, then checks the tag and asks a chunk finder for its
 * kind of data, so a refused image leaves the wrapper empty. The wrappers keep pointers to what
 * the finder returned and free nothing, so the image has to stay in memory while they are used.
 * The camera wrapper also evaluates its data at a given frame and passes the result to an
 * LwkCamera.
 */
#include "kx/kx_g20/lw_motion.h"

#include "common/lwk_camera.h"
#include "common/lwk_heap.h"
#include "kx/kx_camera.h"
#include "kx/kx_g20/hxl_kx_chunks.h"
#include "kx/kx_motion.h"

#include <cstring>

namespace {

const char kSource[] = "lw_motion";

constexpr size_t kCameraWorkBytes = 64;
static_assert(KX_CAMERA_BUFFER_SIZE <= kCameraWorkBytes, "the camera work block holds an evaluated camera");

// Reads four bytes without a length check, so callers test for null and a size of at least 4
// first.
bool StartsWith(const void* image, const char* tag) {
    return std::memcmp(image, tag, 4) == 0;
}

} // namespace

// Looks at the tag only; a match does not mean the image holds the chunk a loader wants, which is
// why the loaders still check the finder's result.
int LwIsKxImage(const void* image, size_t size) {
    return image != nullptr && size >= 4 && StartsWith(image, "NZIF") ? 1 : 0;
}

int LwIsCameraMotionImage(const void* image, size_t size) {
    return image != nullptr && size >= 4 && (StartsWith(image, "NZIF") || StartsWith(image, "NMDM")) ? 1 : 0;
}

// Gives end_frame - 1 unless LW_MOTION_END_KEEP is set and both clamp flags are clear. An
// end_frame of 60 gives 60 with KEEP alone, but 59 with KEEP and a clamp flag, or with none of the
// three.
float LwMotionEndFrame(const kxMotion* motion) {
    if (motion == nullptr) {
        return 0.0f;
    }
    const uint32_t flags = motion->flags;
    if ((flags & (LW_MOTION_END_CLAMP_A | LW_MOTION_END_CLAMP_B)) != 0 || (flags & LW_MOTION_END_KEEP) == 0) {
        return motion->end_frame - 1.0f;
    }
    return motion->end_frame;
}

// ---- plain wrappers ------------------------------------------------------------------------------

LwMotion::LwMotion() = default;

// May be called again on the same wrapper; the new image replaces the old motion, even when it is
// refused.
int LwMotion::Load(void* image, size_t size, bool* fixedUp) {
    m_motion = nullptr;
    m_endFrame = 0.0f;
    if (!LwIsKxImage(image, size)) {
        return 0;
    }
    kxMotion* motion = nullptr;
    if (HxlKxFindMotion(&motion, image, size, fixedUp) <= 0 || motion == nullptr) {
        return 0;
    }
    m_motion = motion;
    m_endFrame = LwMotionEndFrame(motion);
    return 1;
}

LwMorphMotion::LwMorphMotion() = default;

int LwMorphMotion::Load(void* image, size_t size, bool* fixedUp) {
    m_motion = nullptr;
    m_endFrame = 0.0f;
    if (!LwIsKxImage(image, size)) {
        return 0;
    }
    kxMotion* motion = nullptr;
    // The finder is what sets this apart from LwMotion::Load: an image holding some other kind of
    // motion is refused.
    if (HxlKxFindMorphMotion(&motion, image, size, fixedUp) <= 0 || motion == nullptr) {
        return 0;
    }
    m_motion = motion;
    m_endFrame = LwMotionEndFrame(motion);
    return 1;
}

LwMaterialMotion::LwMaterialMotion() = default;

int LwMaterialMotion::Load(void* image, size_t size, bool* fixedUp) {
    m_motion = nullptr;
    m_endFrame = 0.0f;
    if (!LwIsKxImage(image, size)) {
        return 0;
    }
    kxMotion* motion = nullptr;
    // As with the morph loader, only the finder decides which motion is accepted.
    if (HxlKxFindMaterialMotion(&motion, image, size, fixedUp) <= 0 || motion == nullptr) {
        return 0;
    }
    m_motion = motion;
    m_endFrame = LwMotionEndFrame(motion);
    return 1;
}

// ---- camera --------------------------------------------------------------------------------------

int LwCameraMotionBase::Load(void*, size_t, bool*) {
    return 0;
}

float LwCameraMotionBase::GetEndFrame() {
    return 0.0f;
}

int LwCameraMotionBase::GetCamera(LwkCamera*, float) {
    return 0;
}

LwCameraMotion::LwCameraMotion() = default;

// Answers 1 for any image with an accepted tag, even when no motion or camera is found in it. A
// missing camera shows later, when GetCamera answers 0.
int LwCameraMotion::Load(void* image, size_t size, bool* fixedUp) {
    m_motion = nullptr;
    m_cameraData = nullptr;
    m_endFrame = 0.0f;
    if (!LwIsCameraMotionImage(image, size)) {
        return 0;
    }
    if (!StartsWith(image, "NZIF")) {
        return 1; // "NMDM": accepted, nothing in it is walked
    }
    const auto* bytes = static_cast<const uint8_t*>(image);
    // The tag at bytes 32 to 35 selects the layout, and reading it takes 36 bytes. "NZMO" there
    // means a motion without camera data, so GetCamera has nothing to evaluate; anything else is
    // searched for a camera and its motion.
    if (size >= 36 && std::memcmp(bytes + 32, "NZMO", 4) == 0) {
        kxMotion* motion = nullptr;
        if (HxlKxFindMotion(&motion, image, size, fixedUp) > 0) {
            m_motion = motion;
        }
    } else {
        kxCameraData* camera = nullptr;
        kxMotion* motion = nullptr;
        if (HxlKxFindCameraPair(&camera, &motion, image, size, fixedUp) > 0) {
            m_cameraData = camera;
            m_motion = motion;
        }
    }
    // Without a motion this gives 0.
    m_endFrame = LwMotionEndFrame(m_motion);
    return 1;
}

// Evaluates at the given frame without storing it, so the caller does the advancing and wrapping.
// The camera is left untouched whenever the answer is 0.
int LwCameraMotion::GetCamera(LwkCamera* camera, float frame) {
    if (m_cameraData == nullptr || camera == nullptr) {
        return 0;
    }
    void* work = LwkAllocData(kCameraWorkBytes, 16, kSource, __LINE__);
    if (work == nullptr) {
        return 0;
    }
    std::memset(work, 0, kCameraWorkBytes);
    kxEvalCameraMotion(work, m_cameraData, m_motion, frame);
    kxCameraLookAtUp record{};
    // The work block now holds the evaluated camera and is read as camera data to fill the local
    // record. The setters below use only that record, so the block can be freed before them.
    kxSetUpCamera(&record, static_cast<const kxCameraData*>(work));
    LwkFreeData(work, kSource, __LINE__);

    camera->SetPosition(record.common.eye);
    camera->SetTarget(record.target);
    camera->SetUp(record.up);
    camera->SetFov(record.common.fov);
    camera->SetAspect(record.common.aspect);
    camera->SetNearFar(record.common.near_z, record.common.far_z);
    // Marked after the field of view, aspect and depth range are set, so the projection is rebuilt
    // from the new values.
    camera->MarkProjectionDirty();
    camera->SetChanged(1);
    return 1;
}
