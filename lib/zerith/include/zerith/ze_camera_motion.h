// A camera animation resource: the first "NZCA" (camera data) and "NZMC" (its key channels)
// payloads of a model-library chunk file, plus a current frame the owner steps. The frame is
// not clamped here; wrapping or clamping is the caller's or the evaluator's. Main thread only.
#pragma once

#include "zerith/ze_container.h"

#include <cstddef>

struct ZeCameraPair {
    void* camera;                // "NZCA" payload (kind word and block) or null
    void* motion;                // "NZMC" payload (a motion header) or null
    float GetStartFrame() const; // the motion's start frame, 0.0 without one
    float GetEndFrame() const;
};

class ZeCameraMotion : public ZeContainer {
public:
    // Resolves the data through the object manager; ready unless that failed.
    ZeCameraMotion(const void* data, size_t size);
    ~ZeCameraMotion() override;

    void CanRelocate(void* old_data, void* new_data) override;
    void OnRelocated(void* old_data, void* new_data) override;

    void SetFrame(float frame) { m_fFrame = frame; }
    void AddFrame(float delta) { m_fFrame += delta; }
    float GetFrame() const { return m_fFrame; }
    // 0.0 when not ready.
    float GetStartFrame() const;
    float GetEndFrame() const;
    const ZeCameraPair* GetPair() const { return m_pData; }
    void* GetMotionData() const { return m_pData != nullptr ? m_pData->motion : nullptr; }

    ZeCameraPair* m_pData;
    float m_fFrame;
};
