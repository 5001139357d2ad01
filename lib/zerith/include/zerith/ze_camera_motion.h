// A camera animation resource: the first "NZCA" (camera data) and "NZMC" (its key channels)
// payloads of a model-library chunk file, plus a current frame the owner steps. The frame is
// not clamped here; wrapping or clamping is the caller's or the evaluator's. Main thread only.
#pragma once

#include "zerith/ze_motion_resource.h"

#include <cstddef>

struct ZeCameraPair {
    void* camera;                // "NZCA" payload (kind word and block) or null
    void* motion;                // "NZMC" payload (a motion header) or null
    float GetStartFrame() const; // the motion's start frame, 0.0 without one
    float GetEndFrame() const;
};

// Over the first "NZCA" (camera data) and "NZMC" (its key channels) payloads.
class ZeCameraMotion : public ZeMotionResource<ZeCameraPair> {
public:
    // Resolves the data through the object manager; ready unless that failed.
    ZeCameraMotion(const void* data, size_t size);
};
