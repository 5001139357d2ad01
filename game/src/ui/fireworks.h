// The fireworks: three repeating bursts, each at a random place in smoothly changing random
// colours, with a burst cue each time unless muted or the dispenser fault panel is up. Pictures
// from bank 88 (scenes 0 to 2, crops 3 on texture 4); without the bank it keeps its schedule and
// draws nothing. Draws into environment 52. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class CUIFireWork {
public:
    static constexpr int kBursts = 3;
    static constexpr int kLayers = 3;
    struct Colour {
        float r, g, b, a; // 0 to 255
    };
    static constexpr Colour kColours[4] = {
        {255, 230, 58, 1}, {255, 35, 35, 1}, {145, 252, 40, 1}, {85, 185, 255, 1}};

    CUIFireWork();
    ~CUIFireWork();
    CUIFireWork(const CUIFireWork&) = delete;
    CUIFireWork& operator=(const CUIFireWork&) = delete;

    // Runs and draws, carrying on where it stopped.
    void Start() { m_shown = 1; }
    // Freezes and hides.
    void Stop() { m_shown = 0; }
    // Silences the burst cues for the rest of the widget's life.
    void Mute() { m_soundOn = 0; }
    void Update();
    void Draw();

    // A colour channel `counter` frames into the change from `from` to `to`, as a player colour.
    static float Channel(float from, float to, float counter);

    int32_t m_shown = 0;
    float m_clock = 0.0f;
    int32_t m_burstsStarted = 0;
    float m_counter[kBursts] = {};
    float m_x[kBursts] = {};
    float m_y[kBursts] = {};
    int32_t m_burstActive[kBursts] = {};
    Colour m_colours[kBursts][3] = {};
    int32_t m_soundOn = 1;
    CTsPlayer m_players[kBursts][kLayers];

private:
    void PlayBurstSound(int cue);
    void PlaceBurst(int k);
    void PickColours(int k);
    void ColourBurst(int k);

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[kBursts][kLayers] = {};
};
