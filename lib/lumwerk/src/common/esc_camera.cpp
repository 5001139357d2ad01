/*
 * Wraps loaded camera files in LwCameraMotion objects and hands out the motion of the essence's
 * current entry. Load creates the objects and Release deletes them, while the essence itself only
 * borrows them from the data control.
 */
#include "common/esc_camera.h"

#include "common/lwk_sgl_data.h"
#include "kx/kx_g20/lw_motion.h"

EscCamera::EscCamera(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_frame(0.0f) {
    SetTag(LWK_TAG('E', 'C', 'A', 'M'));
}

EscCamera::~EscCamera() = default;

LwCameraMotion* EscCamera::GetCameraMotion() {
    if (m_pDataControl == nullptr || m_pRef == nullptr) {
        return nullptr;
    }
    // Load returns the motion as an LwkBase pointer, so the way back goes through LwkBase too; a
    // direct cast could give a wrong address if the base is not at the object's start.
    auto* object = static_cast<LwkBase*>(m_pDataControl->GetEntryObject(m_pRef, m_uCurrent));
    return static_cast<LwCameraMotion*>(object);
}

float EscCamera::GetCurrentEndFrame() {
    LwCameraMotion* motion = GetCameraMotion();
    return motion != nullptr ? motion->GetEndFrame() : 0.0f;
}

float EscCamera::GetFrame() {
    return m_frame;
}

LwkEssence* EscCamera::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscCamera(dataControl, ref);
}

void* EscCamera::Load(void* data, uint32_t size, const char*) {
    if (!LwIsCameraMotionImage(data, size)) {
        return nullptr;
    }
    auto* motion = new LwCameraMotion();
    if (motion == nullptr) {
        return nullptr;
    }
    if (motion->Load(data, size, LwkSglDataControl::LoadingFixedUpFlag(data)) != 1) {
        delete motion;
        return nullptr;
    }
    return static_cast<LwkBase*>(motion);
}

void EscCamera::Release(void* loaded, void* data, uint32_t size, const char*) {
    if (loaded != nullptr && LwIsCameraMotionImage(data, size)) {
        delete static_cast<LwCameraMotion*>(static_cast<LwkBase*>(loaded));
    }
}
