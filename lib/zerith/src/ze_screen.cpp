/*
 * Keeps a viewport rectangle, a scissor rectangle, a centre point and an ortho scale, and hands
 * them to the renderer on request. The setters just store floats, so a change shows after the next
 * Apply, which pushes the stored size, centre and rectangles to the kx layer and then to the
 * device. The pointer and delta overloads funnel into the four-float versions, which keeps width
 * and height in step with the viewport. The ortho scale is stored and read back here, but Apply
 * does not send it.
 */
#include "zerith/ze_screen.h"

#include "kx/kx_cull.h"
#include "kx/kx_state.h"
#include "zerith/ze_system.h"

namespace {

constexpr uint32_t kTagScreen = OX_TAG('Z', 'S', 'C', 'R');

} // namespace

ZeScreen::ZeScreen() : ZeContainer() {
    SetTag(kTagScreen);
    const float width = ZeGetDisplayWidth();
    const float height = ZeGetDisplayHeight();
    m_fViewX0 = m_fViewY0 = 0.0f;
    m_fViewX1 = width;
    m_fViewY1 = height;
    m_fScissorX0 = m_fScissorY0 = 0.0f;
    m_fScissorX1 = width;
    m_fScissorY1 = height;
    // The centre is independent state: it starts in the middle of the display and stays there when
    // the viewport moves, until SetCenter changes it.
    m_fCenterX = width / 2.0f;
    m_fCenterY = height / 2.0f;
    m_fWidth = width;
    m_fHeight = height;
    m_fOrthoScaleX = m_fOrthoScaleY = 1.0f;
    // A failed base construction leaves the object without the ready flag.
    if (!IsFailed()) {
        AddFlags(OX_BASE_READY);
    }
}

ZeScreen::~ZeScreen() = default;

void ZeScreen::CanRelocate(void*, void*) {}

void ZeScreen::OnRelocated(void*, void*) {}

void ZeScreen::SetViewport(float x0, float y0, float x1, float y1) {
    m_fViewX0 = x0;
    m_fViewY0 = y0;
    m_fViewX1 = x1;
    m_fViewY1 = y1;
    m_fWidth = x1 - x0;
    m_fHeight = y1 - y0;
}

void ZeScreen::SetViewport(const ZeVector2* corner0, const ZeVector2* corner1) {
    SetViewport(corner0->x, corner0->y, corner1->x, corner1->y);
}

// Equal deltas for both corners shift the viewport, different ones resize it. Adding (10, 0, 10,
// 0) to a viewport from 0 to 640 gives 10 to 650, still 640 wide.
void ZeScreen::MoveViewport(float dx0, float dy0, float dx1, float dy1) {
    SetViewport(m_fViewX0 + dx0, m_fViewY0 + dy0, m_fViewX1 + dx1, m_fViewY1 + dy1);
}

void ZeScreen::MoveViewport(const ZeVector2* delta0, const ZeVector2* delta1) {
    MoveViewport(delta0->x, delta0->y, delta1->x, delta1->y);
}

void ZeScreen::SetScissor(float x0, float y0, float x1, float y1) {
    m_fScissorX0 = x0;
    m_fScissorY0 = y0;
    m_fScissorX1 = x1;
    m_fScissorY1 = y1;
}

void ZeScreen::SetScissor(const ZeVector2* corner0, const ZeVector2* corner1) {
    SetScissor(corner0->x, corner0->y, corner1->x, corner1->y);
}

void ZeScreen::SetRect(float x0, float y0, float x1, float y1) {
    SetViewport(x0, y0, x1, y1);
    SetScissor(x0, y0, x1, y1);
}

void ZeScreen::SetRect(const ZeVector2* corner0, const ZeVector2* corner1) {
    SetRect(corner0->x, corner0->y, corner1->x, corner1->y);
}

void ZeScreen::SetCenter(float x, float y) {
    m_fCenterX = x;
    m_fCenterY = y;
}

void ZeScreen::SetOrthoScale(float sx, float sy) {
    m_fOrthoScaleX = sx;
    m_fOrthoScaleY = sy;
}

void ZeScreen::GetViewport(float* x0, float* y0, float* x1, float* y1) const {
    *x0 = m_fViewX0;
    *y0 = m_fViewY0;
    *x1 = m_fViewX1;
    *y1 = m_fViewY1;
}

void ZeScreen::GetViewportCorners(ZeVector2* corner0, ZeVector2* corner1) const {
    corner0->Set(m_fViewX0, m_fViewY0);
    corner1->Set(m_fViewX1, m_fViewY1);
}

void ZeScreen::GetScissor(float* x0, float* y0, float* x1, float* y1) const {
    *x0 = m_fScissorX0;
    *y0 = m_fScissorY0;
    *x1 = m_fScissorX1;
    *y1 = m_fScissorY1;
}

void ZeScreen::GetCenter(ZeVector2* out) const {
    out->Set(m_fCenterX, m_fCenterY);
}

void ZeScreen::GetSize(ZeVector2* out) const {
    out->Set(m_fWidth, m_fHeight);
}

void ZeScreen::GetOrthoScale(ZeVector2* out) const {
    out->Set(m_fOrthoScaleX, m_fOrthoScaleY);
}

void ZeScreen::ClearReady() {
    ClearFlags(OX_BASE_READY);
}

void ZeScreen::Apply() const {
    kxScreenParams* params = kxGetScreenParams();
    params->width = m_fWidth;
    params->height = m_fHeight;
    params->centre_x = m_fCenterX;
    params->centre_y = m_fCenterY;
    kxSetViewRect(m_fViewX0, m_fViewY0, m_fViewX1, m_fViewY1);

    // The kx parameters and view rectangle are set by now even without a device; only the device
    // calls below are skipped.
    plat::GfxDevice* device = kxGetDevice();
    if (device == nullptr) {
        return;
    }
    const int32_t left = int32_t(m_fScissorX0);
    const int32_t top = int32_t(m_fScissorY0);
    const int32_t right = int32_t(m_fScissorX1);
    const int32_t bottom = int32_t(m_fScissorY1);
    // The device viewport is built from the scissor rectangle, not from the view rectangle, which
    // went to kxSetViewRect above.
    plat::GfxViewport viewport;
    viewport.x = uint32_t(left);
    viewport.y = uint32_t(top);
    // The float difference is truncated, not the two edges: a scissor from 0.5 to 10.25 gives left
    // 0, right 10 and width 9.
    viewport.width = uint32_t(int32_t(m_fScissorX1 - m_fScissorX0));
    viewport.height = uint32_t(int32_t(m_fScissorY1 - m_fScissorY0));
    viewport.min_z = 0.0f;
    viewport.max_z = 1.0f;
    device->SetViewport(&viewport);
    const plat::GfxRect scissor = {left, top, right, bottom};
    device->SetScissorRect(&scissor);
}
