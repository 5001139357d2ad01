// A render area: the rectangle projection maps onto (the view rectangle), the rectangle that
// clips drawing (the scissor rectangle, also the device viewport), the projection centre and the
// orthographic scale. Main thread only.
#pragma once

#include "zerith/ze_container.h"
#include "zerith/ze_math.h"

class ZeScreen : public ZeContainer {
public:
    // Both rectangles cover the display (the library's configured width and height), the centre
    // is its middle, the orthographic scale 1. Ready unless the container failed.
    ZeScreen();
    ~ZeScreen() override;

    void CanRelocate(void* old_data, void* new_data) override;
    void OnRelocated(void* old_data, void* new_data) override;

    // The view rectangle with its width and height; the centre stays where it is.
    void SetViewport(float x0, float y0, float x1, float y1);
    void SetViewport(const ZeVector2* corner0, const ZeVector2* corner1);
    // Adds the offsets to the view rectangle's corners.
    void MoveViewport(float dx0, float dy0, float dx1, float dy1);
    void MoveViewport(const ZeVector2* delta0, const ZeVector2* delta1);
    void SetScissor(float x0, float y0, float x1, float y1);
    void SetScissor(const ZeVector2* corner0, const ZeVector2* corner1);
    // Both rectangles.
    void SetRect(float x0, float y0, float x1, float y1);
    void SetRect(const ZeVector2* corner0, const ZeVector2* corner1);
    void SetCenter(float x, float y);
    void SetOrthoScale(float sx, float sy);

    void GetViewport(float* x0, float* y0, float* x1, float* y1) const;
    void GetViewportCorners(ZeVector2* corner0, ZeVector2* corner1) const;
    void GetScissor(float* x0, float* y0, float* x1, float* y1) const;
    void GetCenter(ZeVector2* out) const;
    void GetSize(ZeVector2* out) const;
    float GetWidth() const { return m_fWidth; }
    float GetHeight() const { return m_fHeight; }
    void GetOrthoScale(ZeVector2* out) const;
    void ClearReady();

    // Makes the screen current for drawing: the model library takes its size, centre and view
    // rectangle; the device viewport (depth 0 to 1) and scissor rectangle take the scissor
    // rectangle, truncated to integers. Does nothing to the device without one.
    void Apply() const;

    float m_fViewX0, m_fViewY0, m_fViewX1, m_fViewY1;
    float m_fScissorX0, m_fScissorY0, m_fScissorX1, m_fScissorY1;
    float m_fCenterX, m_fCenterY;
    float m_fWidth, m_fHeight;
    float m_fOrthoScaleX, m_fOrthoScaleY;
};
