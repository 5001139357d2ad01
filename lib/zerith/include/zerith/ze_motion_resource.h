// The one implementation of the camera and light motion resources (ZeCameraMotion,
// ZeLightMotion): a container over a model-library chunk file that takes its first data and
// motion payloads as a pair, and a current frame the owner steps. The frame is not clamped here;
// wrapping or clamping is the caller's or the evaluator's. Main thread only.
#pragma once

#include "zerith/ze_container.h"

#include <cstddef>
#include <cstdint>

// Pair is the payload pair: an aggregate of the data payload and the motion payload (both void*,
// in that order) with GetStartFrame and GetEndFrame.
template <typename Pair>
class ZeMotionResource : public ZeContainer {
public:
    ~ZeMotionResource() override;

    void CanRelocate(void* old_data, void* new_data) override;
    // The pair follows its payloads when the object manager moves the data.
    void OnRelocated(void* old_data, void* new_data) override;

    void SetFrame(float frame) { m_fFrame = frame; }
    void AddFrame(float delta) { m_fFrame += delta; }
    float GetFrame() const { return m_fFrame; }
    // 0.0 when not ready.
    float GetStartFrame() const;
    float GetEndFrame() const;
    const Pair* GetPair() const { return m_pData; }
    void* GetMotionData() const { return m_pData != nullptr ? m_pData->motion : nullptr; }

    Pair* m_pData;
    float m_fFrame;

protected:
    // Resolves the data through the object manager and reads the camera (light false) or light
    // payloads; tagged `tag`, ready unless the copy or the reading failed (error 62).
    ZeMotionResource(const void* data, size_t size, uint32_t tag, bool light);
};
