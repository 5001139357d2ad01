// The game's cell-sprite wrappers: a crop table that knows the texture list its crop lists are
// drawn with, and a sprite player with colour, mirroring, draw depth, start delay, playback rate,
// a queued follow-up motion, texture overrides and the draw path that turns draw records into
// textured quads of shader passes. Widgets own their scenes and crop tables; players refer to them.
// Main thread only.
#pragma once

#include "utility/tessaly/ts_data.h"
#include "utility/tessaly/ts_player.h"
#include "zerith/ze_math.h"

#include <cstddef>
#include <cstdint>

class ZeContainer;
class ZeTextureSurface;

class CTsTextureCrops : public Tessaly::CTexCrops {
public:
    CTsTextureCrops() = default;
    // From a "TEXC" image of `size` bytes.
    CTsTextureCrops(const void* image, size_t size) : Tessaly::CTexCrops(image, size) {}
    // From the crop table held in a data-container entry (empty for any other entry or none).
    explicit CTsTextureCrops(const ZeContainer* entry);
    ~CTsTextureCrops() override = default;

    // The bank entry whose texture list supplies texture k for crop list k; not owned, null
    // until set.
    void SetTexture(ZeContainer* entry) { m_pTexture = entry; }
    ZeContainer* GetTexture() const { return m_pTexture; }

private:
    ZeContainer* m_pTexture = nullptr;
};

// A scene loaded from a data-container entry (empty for any other entry or none). Never null
// unless allocation fails; the caller owns it.
Tessaly::CScene* TsCreateScene(const ZeContainer* entry);
// A crop table from entry `cropEntry` of data bank `bank`, textured from entry `textureEntry`;
// empty for entries that hold none. Null only when allocation fails; the caller owns it.
CTsTextureCrops* TsCreateCrops(int bank, int cropEntry, int textureEntry);

class CTsPlayer : public Tessaly::CSpritePlayer {
public:
    static constexpr int kOverrideSlots = 4;
    static constexpr int32_t kDrawUseShadeMode = 0x1;

    CTsPlayer();
    ~CTsPlayer() override = default;

    // Sets crops and scene (not owned), loop, speed and the draw depth; the base Prepare's result.
    // Callers follow it with Evaluate(false) so the first frame has records.
    bool Start(CTsTextureCrops* crops, Tessaly::CScene* scene, bool loop, float speed, int32_t depth);
    // Advances by the unscaled frame delta times `rate`, after the start delay (a negative rate
    // plays backwards without it); switches to a queued motion once the current one has ended.
    // Nothing while inactive.
    void Update(float rate = 1.0f);
    // Draws the written, visible records with a crop list through one shader pass in the current
    // environment, `matrix` (or none) applied to each vertex; the pass's result, or 0 when not
    // visible or there is no current environment. The environment's matrix and attribute flags
    // are restored.
    int Draw(const ZeMatrix* matrix = nullptr);
    // The same in world space: 0.1 units per sprite unit, y up.
    int Draw3D(const ZeMatrix* matrix = nullptr);
    // Frame count of the current motion's bank; -1 without a scene or a bank for the motion.
    int32_t GetFrameCount() const;
    // The current motion plays once to its end, then `motion` starts looping.
    void QueueEndMotion(int32_t motion);
    int32_t GetQueuedMotion() const { return m_queuedMotion; }
    void ClearQueuedMotion() { m_queuedMotion = -1; }
    // Switches to a queued motion first, then sets the frame to the frame count; that count.
    int32_t SkipToEnd();

    void SetColor(float r, float g, float b, float a);
    void SetColorR(float v) { m_color[0] = v; }
    void SetColorG(float v) { m_color[1] = v; }
    void SetColorB(float v) { m_color[2] = v; }
    void SetColorA(float v) { m_color[3] = v; }
    float GetColorR() const { return m_color[0]; }
    float GetColorG() const { return m_color[1]; }
    float GetColorB() const { return m_color[2]; }
    float GetColorA() const { return m_color[3]; }
    void SetMirrorX(int32_t on) { m_mirrorX = on; }
    void SetMirrorY(int32_t on) { m_mirrorY = on; }
    int32_t GetMirrorX() const { return m_mirrorX; }
    int32_t GetMirrorY() const { return m_mirrorY; }
    void SetShadeMode(int32_t mode) { m_shadeMode = mode; }
    int32_t GetShadeMode() const { return m_shadeMode; }
    void SetDrawOption(int32_t bits) { m_drawOptions |= bits; }
    void ClearDrawOption(int32_t bits) { m_drawOptions &= ~bits; }
    int32_t GetDrawOptions() const { return m_drawOptions; }
    void SetActive(int32_t active) { m_active = active; }
    int32_t IsActive() const { return m_active; }
    void SetVisible(int32_t visible) { m_visible = visible; }
    int32_t IsVisible() const { return m_visible; }
    void SetDelay(float delay) { m_delay = delay; }
    float GetDelay() const { return m_delay; }
    void SetDepth(int32_t depth) { m_depth = depth; }
    int32_t GetDepth() const { return m_depth; }
    CTsTextureCrops* GetTsTextureCrops() const { return m_pTsCrops; }
    Tessaly::CScene* GetTsScene() const { return m_pTsScene; }

    // Draws record `record` with `surface` in place of its crop list's texture (slots 0 to 3; a
    // later matching slot wins). Refused outside the slots.
    void SetOverride(int slot, int32_t record, ZeTextureSurface* surface, int32_t mirrorV, int32_t mirrorH);
    void ClearOverride(int slot);

private:
    struct Override {
        int32_t record;
        ZeTextureSurface* surface;
        int32_t mirrorV;
        int32_t mirrorH;
    };
    int DrawRecords(const ZeMatrix* matrix, bool world);

    int32_t m_mirrorX = 0;
    int32_t m_mirrorY = 0;
    float m_color[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_shadeMode = 2;
    int32_t m_drawOptions = 0;
    int32_t m_active = 1;
    int32_t m_visible = 1;
    float m_delay = 0.0f;
    int32_t m_depth = 5000;
    int32_t m_queuedMotion = -1;
    CTsTextureCrops* m_pTsCrops = nullptr;
    Tessaly::CScene* m_pTsScene = nullptr;
    Override m_overrides[kOverrideSlots];
};

// The draw depth's z of a screen-space sprite.
inline float TsDepthZ(int32_t depth) { return -1.01f - static_cast<float>(depth) * 0.0001f; }
// The vertex colour of a record corner scaled by a player colour: each channel clamped to 0..255
// before truncation (NaN as 0), packed 0xAARRGGBB.
uint32_t TsPackColor(Tessaly::CColor corner, const float color[4]);
