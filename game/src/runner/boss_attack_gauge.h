// The boss attack's three-step gauge: an intro, three fills to random stop points with an easing
// bar, a trailing bar and a flash, a looping glow from the second step on, and an outro. Owned
// by the boss attack, which starts its states and calls Update and Draw once a frame. Without
// the common sprite bank (45) at construction it has no scene and draws nothing. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class BossAttackGauge {
public:
    // Invisible and idle; stops 1 and 2 drawn at random (40..50, 70..80); loads from bank 45
    // when it is loaded.
    BossAttackGauge();
    ~BossAttackGauge();
    BossAttackGauge(const BossAttackGauge&) = delete;
    BossAttackGauge& operator=(const BossAttackGauge&) = delete;

    // 0 intro, 1..3 fill steps, 4 outro; any other value is stored and animates nothing.
    void Start(int32_t state);
    // Once per frame; nothing while invisible.
    void Update();
    // The gauge on the 2D sprite layer while visible and loaded.
    void Draw();

    void SetVisible(int32_t visible) { m_visible = visible; }
    int32_t IsVisible() const { return m_visible; }
    int32_t GetState() const { return m_state; }
    bool IsLoaded() const { return m_pScene != nullptr; }
    int32_t GetStop(int32_t i) const { return i >= 0 && i < 4 ? m_stops[i] : 0; }
    float GetFillFrame() const { return m_fillFrame; }
    float GetTrailFrame() const { return m_trailFrame; }
    float GetFlashFrame() const { return m_flashFrame; }
    float GetGlowFrame() const { return m_glowFrame; }
    float GetFillSpeed() const { return m_fillSpeed; }
    // The frame motion m was last posed at; -1 when it has not been posed since construction.
    float GetPosedFrame(int32_t motion) const;

    enum : int32_t {
        MOTION_INTRO = 0,
        MOTION_OUTRO = 1,
        MOTION_FILL = 2,
        MOTION_FLASH = 3,
        MOTION_TRAIL = 4,
        MOTION_GLOW = 5,
        MOTION_COUNT = 6,
    };

    // The gauge's sprite player.
    const CTsPlayer& GetPlayer() const { return m_player; }

private:
    void Select(int32_t motion, float frame);
    // Plays the current motion to its end; true once it has ended.
    bool PlayToEnd();

    int32_t m_visible = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScene = nullptr;
    CTsPlayer m_player;
    int32_t m_state = -1;
    float m_fillFrame = -1.0f;
    float m_trailFrame = -1.0f;
    float m_flashFrame = -1.0f;
    float m_glowFrame = -1.0f;
    int32_t m_stops[4] = {0, 40, 70, 100};
    float m_fillSpeed = 0.0f;
    float m_fillAccel = 0.0f;
    float m_posed[MOTION_COUNT] = {-1.0f, -1.0f, -1.0f, -1.0f, -1.0f, -1.0f};
};
