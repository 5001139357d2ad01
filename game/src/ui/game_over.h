// The screens that close a game, children of the game manager (or of the in-game staff roll):
// the game-over banner, which reports message 14 to the game manager 150 + 72 unscaled frames
// after its pictures are built, and the ending hold, which reports message 7 once it is told the
// ending is over. Each kills itself after reporting. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

class CGameOver : public RvTask {
public:
    static constexpr float kShowFrames = 150.0f;
    static constexpr float kLeaveFrames = 72.0f;
    static constexpr int32_t kMusicFadeFrames = 60;
    static constexpr int32_t kCue = 0xD0000;

    // Leaves the attract mode of the credit display and sets LED panel kind 12.
    explicit CGameOver(RvTask* parent);
    ~CGameOver() override;

    void PreUpdate() override; // builds the banner once bank 62 is loaded
    void Update() override;
    void Draw() override;

    bool IsCreated() const;

    CTsTextureCrops* m_pCrops = nullptr;
    CTsPlayer m_players[2];
    Tessaly::CScene* m_pScenes[2] = {};
    float m_timer = 0.0f; // unscaled frames in the current state
    int32_t m_state = 0;  // 0 showing, 1 leaving, 2 done
};

class CEndingScreen : public RvTask {
public:
    // Clears the finished flag, stops the music ports and turns the clear colour black.
    explicit CEndingScreen(RvTask* parent);
    void Update() override;
};

// The new screen under `parent`; null for a null parent or a failed allocation (the task system
// owns it).
CGameOver* GameOver_Create(RvTask* parent);
CEndingScreen* Ending_Create(RvTask* parent);
// Lets the ending screen report on its next update.
void Ending_SetFinished();
