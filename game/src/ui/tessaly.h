// Cell-sprite animation: scenes, the sprite player and the game's player and crop-table wrappers.
// This build loads no scene data: a scene holds no motions, players keep the motion and frame
// they are given and draw nothing. Main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

class ZeContainer;

namespace Tessaly {

// A cell-animation scene. This build builds none from data: it has no motions.
class CScene {
public:
    CScene() = default;
    virtual ~CScene() = default;
    // Number of motions; 0 in this build.
    int32_t GetMotionCount() const { return 0; }
};

// Plays one motion of a scene.
class CSpritePlayer {
public:
    CSpritePlayer() = default;
    virtual ~CSpritePlayer() = default;

    // Advances the frame by `delta` when a scene is set and the player is not stopped.
    virtual void Advance(float delta);
    // Builds the draw records of the current frame; nothing in this build.
    virtual void Evaluate(bool force);

    void SetScene(CScene* scene) { m_pScene = scene; }
    CScene* GetScene() const { return m_pScene; }
    void SetMotion(int32_t motion) { m_motion = motion; }
    int32_t GetMotion() const { return m_motion; }
    void SetFrame(float frame) { m_frame = frame; }
    float GetFrame() const { return m_frame; }
    void SetLoop(bool loop) { m_loop = loop; }
    bool GetLoop() const { return m_loop; }
    void SetSpeed(float speed) { m_speed = speed; }
    float GetSpeed() const { return m_speed; }
    // 1 when a scene is set (nothing else is prepared in this build).
    int Prepare();

protected:
    CScene* m_pScene = nullptr;
    int32_t m_motion = 0;
    float m_frame = 0.0f;
    float m_speed = 1.0f;
    bool m_loop = false;
};

} // namespace Tessaly

// A crop table together with the bank file whose textures its crop lists refer to. This build
// builds no table from data.
class CTsTextureCrops {
public:
    CTsTextureCrops() = default;
    // `image` is a crop-table data image; not read in this build.
    explicit CTsTextureCrops(const void* image);
    virtual ~CTsTextureCrops() = default;

    // The texture source; not owned, null until set.
    void SetTexture(ZeContainer* entry) { m_pTexture = entry; }
    ZeContainer* GetTexture() const { return m_pTexture; }

private:
    ZeContainer* m_pTexture = nullptr;
};

// The game's sprite player: colour, mirroring, draw depth, start delay and rate on top of the
// base player.
class CTsPlayer : public Tessaly::CSpritePlayer {
public:
    CTsPlayer() = default;
    ~CTsPlayer() override = default;

    // Remembers crops and scene, sets loop and speed and the draw depth; the base Prepare.
    int Start(CTsTextureCrops* crops, Tessaly::CScene* scene, bool loop, float speed, int32_t depth);
    // Advances by the frame delta times `rate`; nothing while inactive or delayed.
    void Update(float rate = 1.0f);
    // Draws nothing in this build; 0.
    int Draw(const ZeMatrix* matrix = nullptr);
    int Draw3D(const ZeMatrix* matrix = nullptr);
    // Frame count of the current motion; -1 without scene or motion (always so in this build).
    int32_t GetFrameCount() const;
    // Queues `motion` to follow the current one, which then plays once.
    void QueueEndMotion(int32_t motion);
    int32_t GetQueuedMotion() const { return m_queuedMotion; }
    void ClearQueuedMotion() { m_queuedMotion = -1; }
    // Switches to a queued motion first, then sets the frame to the frame count; that count.
    int32_t SkipToEnd();

    void SetVisible(int32_t visible) { m_visible = visible; }
    int32_t IsVisible() const { return m_visible; }
    void SetActive(int32_t active) { m_active = active; }
    int32_t IsActive() const { return m_active; }
    void SetDelay(float delay) { m_delay = delay; }
    void SetDepth(int32_t depth) { m_depth = depth; }
    int32_t GetDepth() const { return m_depth; }
    void SetColour(float r, float g, float b, float a);
    void SetMirror(int32_t x, int32_t y) { m_mirrorX = x; m_mirrorY = y; }
    CTsTextureCrops* GetTextureCrops() const { return m_pCrops; }

private:
    int32_t m_mirrorX = 0;
    int32_t m_mirrorY = 0;
    float m_colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    int32_t m_shadeMode = 2;
    int32_t m_drawOptions = 0;
    int32_t m_active = 1;
    int32_t m_visible = 1;
    float m_delay = 0.0f;
    int32_t m_depth = 5000;
    int32_t m_queuedMotion = -1;
    CTsTextureCrops* m_pCrops = nullptr;
};
