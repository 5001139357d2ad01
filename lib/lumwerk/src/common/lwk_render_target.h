// Render targets: a subtree drawn into a texture. LwkRenderTarget owns a colour texture (as a
// one-entry texture list) and a depth surface of the same size, registers the list with the
// external-texture manager under its identifier (external kind 2) so that other nodes can sample
// it, and switches the device's render target to it between Begin and End.
//
// Begin and End pair and do not nest: the device layer saves one target only. Needs the device
// layer (LwkGetDevice). Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

namespace plat {
class GfxSurface;
} // namespace plat

class LwTextureList;

class LwkRenderTargetBase : public LwkBase {
public:
    LwkRenderTargetBase();
    ~LwkRenderTargetBase() override;
    // Both answer 0 in the base.
    virtual int Begin();
    virtual int End();
};

class LwkRenderTarget : public LwkRenderTargetBase {
public:
    // Failed when the texture list cannot be made. A missing depth surface or manager is not a
    // failure: the target then draws without depth, or is not found by identifier.
    LwkRenderTarget(int32_t id, int width, int height);
    // Ends the target when it is current, unregisters it, deletes the list, releases the depth.
    ~LwkRenderTarget() override;
    LwkRenderTarget(const LwkRenderTarget&) = delete;
    LwkRenderTarget& operator=(const LwkRenderTarget&) = delete;

    // Makes the texture the device's render target, cleared to opaque black with depth 1.0.
    // 0 (nothing changed) when failed, without a device layer, or while any render target is
    // saved (a nested Begin).
    int Begin() override;
    // Restores the target saved by this target's Begin; 0 when failed or not begun.
    int End() override;

    int32_t GetIdentifier() const { return m_id; }
    int GetWidth() const { return m_width; }
    int GetHeight() const { return m_height; }
    // Null for a failed target.
    LwTextureList* GetTextureList() const { return m_pTextures; }
    plat::GfxSurface* GetDepthSurface() const { return m_pDepth; }
    bool IsActive() const { return m_bActive; }

private:
    int32_t m_id;
    int m_width;
    int m_height;
    LwTextureList* m_pTextures; // owned
    plat::GfxSurface* m_pDepth; // owned
    bool m_bActive;             // between a successful Begin and its End
};
