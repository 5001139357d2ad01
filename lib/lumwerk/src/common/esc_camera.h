// The camera essence (type 600): the camera motions of a spangle's camera entries, each loaded
// once by the data control into an LwCameraMotion, and the frame that camera players advance.
// Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

class LwCameraMotion;

constexpr uint32_t ESC_CAMERA_TYPE_ID = 600;

// Tag "ECAM"; frame 0.
class EscCamera : public LwkEssence {
public:
    EscCamera(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscCamera() override;

    uint32_t GetTypeId() override { return ESC_CAMERA_TYPE_ID; }
    // The current entry's camera motion; null when it has none.
    virtual LwCameraMotion* GetCameraMotion();
    // Its end frame; 0 without one.
    virtual float GetCurrentEndFrame();
    virtual float GetFrame();
    void SetFrame(float frame) { m_frame = frame; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_CAMERA_TYPE_ID; }
    // Loader of camera files ("NZIF" or "NMDM" images): the wrapper, or null.
    static void* Load(void* data, uint32_t size, const char* path);
    static void Release(void* loaded, void* data, uint32_t size, const char* path);

private:
    float m_frame;
};
