/*
 * Builds an off-screen colour and depth target, publishes its texture list under the identifier,
 * and points the device at it between Begin and End. The constructor does all the allocation, so
 * Begin only fills the texture and switches the device. m_bActive records that the device still
 * holds a saved target, which End or the destructor must give back.
 */
#include "common/lwk_render_target.h"

#include "common/lwk_device.h"
#include "common/lwk_ext_texture.h"
#include "common/lwk_texture_list.h"

namespace {
constexpr int kExtKindRenderTarget = 2;
constexpr uint32_t kOpaqueBlack = 0xFF000000u;
} // namespace

LwkRenderTargetBase::LwkRenderTargetBase() = default;
LwkRenderTargetBase::~LwkRenderTargetBase() = default;
int LwkRenderTargetBase::Begin() {
    return 0;
}
int LwkRenderTargetBase::End() {
    return 0;
}

LwkRenderTarget::LwkRenderTarget(int32_t id, int width, int height)
    : m_id(id), m_width(width), m_height(height), m_pTextures(nullptr), m_pDepth(nullptr), m_bActive(false) {
    m_pTextures = new LwTextureList(LwTextureList::RT_COLOR_A, width, height);
    if (!m_pTextures || m_pTextures->IsFailed()) {
        delete m_pTextures;
        m_pTextures = nullptr;
        SetFailed();
        return;
    }
    LwkRegisterExtTexture(kExtKindRenderTarget, id, m_pTextures, width, height);
    if (LwkDirectXDevice* device = LwkGetDevice()) {
        if (!device->CreateDepthSurface(&m_pDepth, uint32_t(width), uint32_t(height))) {
            m_pDepth = nullptr;
        }
    }
}

LwkRenderTarget::~LwkRenderTarget() {
    // The device must stop drawing into the texture before the list and the depth surface are
    // freed below.
    if (m_bActive) {
        End();
    }
    if (m_pTextures) {
        LwkUnregisterExtTexture(kExtKindRenderTarget, m_id);
        delete m_pTextures;
        m_pTextures = nullptr;
    }
    if (m_pDepth) {
        m_pDepth->Release();
        m_pDepth = nullptr;
    }
}

int LwkRenderTarget::Begin() {
    LwkDirectXDevice* device = LwkGetDevice();
    if (IsFailed() || !device || device->IsRenderTargetSaved()) {
        return 0;
    }
    plat::GfxTexture* texture = m_pTextures->GetTexture(0);
    if (texture) {
        device->FillTexture(texture, 0, uint32_t(m_width), uint32_t(m_height));
    }
    if (!device->BeginRenderTarget()) {
        return 0;
    }
    if (!device->SetRenderTarget(texture, m_pDepth, kOpaqueBlack)) {
        // BeginRenderTarget has already saved the previous target, so it is given back here;
        // m_bActive is still false and End would refuse to do it.
        device->EndRenderTarget();
        return 0;
    }
    m_bActive = true;
    return 1;
}

int LwkRenderTarget::End() {
    LwkDirectXDevice* device = LwkGetDevice();
    if (IsFailed() || !m_bActive || !device) {
        return 0;
    }
    // Cleared first, so a second End answers 0 instead of restoring twice.
    m_bActive = false;
    device->EndRenderTarget();
    return 1;
}
