// The boss demo (mode 6): the attract-mode task that plays the boss battle by itself between
// games. It builds the game's tasks under itself, runs the stage script "StageBossDemo", shows an
// overlay of cell animations with the current redemption bonus value, ends after a fixed counted
// time with a fade and asks the mode controller for the next mode. One instance at a time,
// published through a global pointer; BossDemo_IsActive answers 1 while one exists.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

// The counted frames the demo plays before its closing fade, and the frames of that fade.
constexpr float kBossDemoPlayFrames = 1560.0f;
constexpr float kBossDemoFadeFrames = 72.0f;
// The overlay's sprite bank.
constexpr int kBossDemoBank = 69;

class BossDemo : public RvTask {
public:
    static constexpr int kPlayerCount = 5;
    static constexpr int kDigitCount = 4;
    // The private task-flag bit that marks the demo initialised.
    static constexpr uint32_t kInitialisedFlag = 0x20000000u;

    // The demo under `parent` (the mode controller): publishes itself and the active flag, stops
    // movie slot 0, sets the credit display's attract mode, creates the game's tasks under
    // itself and the in-game HUD, resets slots 0 and 1 of light scene 0, prepares the players,
    // switches fog off, sets the environment colours and, without a dispenser fault, LED panel
    // kind 2.
    explicit BossDemo(RvTask* parent);
    // A root task of `system` that only marks the demo active: no game tasks, no HUD, no overlay
    // and no script; its passes do nothing and its destruction only clears the active flag. For
    // parts that are exercised on their own under BossDemo_IsActive.
    explicit BossDemo(RvTaskSystem* system);
    // Clears the global pointer and the active flag; for a full demo also stops movie slot 0,
    // resets the scene, removes its signal listener, resets the script state, stops the
    // fireworks, resets the HUD's mode flag with 0, deletes the in-game HUD and the overlay.
    ~BossDemo() override;

    // Pass A: Initialise until it has run once.
    void PreUpdate() override;
    // Pass B: dispenser faults, the end timer, the counter and the overlay players; only when
    // initialised and the pause level is below 3.
    void Update() override;
    // Pass C: the overlay into ENV_ID_UISpr2, restoring the current environment; nothing before
    // the initialisation or while the dispenser reports a fault. Player 0 when any display bit is
    // set; in redemption play without option 48 also the players the display set selects and,
    // with 0x100, the digits laid from right to left.
    void Draw() override;

    // Waits for an empty bank request queue and bank 69; then builds the overlay and its bonus
    // digits, registers the script signal listener, runs "StageBossDemo", fades in and shows
    // display 0x106. Answers whether the demo is initialised.
    bool Initialise();
    bool IsInitialised() const { return (m_uTaskFlags & kInitialisedFlag) != 0; }
    // Acts on the overlay for each bit of `flags`, then ORs them into the display set: 0x02
    // restarts player 3; 0x04 player 4; 0x08 stops player 3 and the digits, clears 0x02, 0x04
    // and 0x100 and restarts player 4 in its second motion; 0x10 restarts player 1, plays cue
    // 0xB0000 and starts the fireworks; 0x20 restarts player 2; 0x40 player 2 in its second
    // motion; 0x80 player 0; 0x100 shows and restarts the digits.
    void SetDisplay(uint32_t flags);
    // Signal 5 (the scene has started): the camera's fixed near plane becomes 0.1.
    void OnScriptSignal(int signal);

    // The number of bonus digits shown for `value`: the i in 0..3, counted from 0 upwards while
    // value / 10^i >= 1.
    static int32_t CountDigits(uint32_t value);
    // The decimal digit i (0 = ones) of `value`.
    static int32_t DigitOf(uint32_t value, int32_t i);

    float m_fCounter = 0.0f; // counted frames; restarted for the closing fade
    int32_t m_reserved[4] = {};
    CTsTextureCrops* m_pCrops = nullptr;           // bank 69 entries 6 and 7
    Tessaly::CScene* m_pScenes[kPlayerCount] = {}; // bank 69 entries 2, 4, 0, 5, 1
    CTsPlayer m_players[kPlayerCount];
    Tessaly::CScene* m_pDigitScenes[kDigitCount] = {}; // bank 69 entry 3 each
    CTsPlayer m_digitPlayers[kDigitCount];
    int32_t m_digitCount = 0;
    uint32_t m_displayFlags = 0;
    bool m_bEnded = false; // the closing fade runs

    // The bonus value the digits show (taken by the initialisation), the players the last Draw
    // submitted (kept for the tests) and whether this demo owns a game (false for the marker form).
    uint32_t m_bonusValue = 0;
    int32_t m_drawnPlayers = 0;
    bool m_bFull = false;

private:
    // Whether the display set selects overlay player 0..4: it then advances and, in redemption
    // play without option 48, is drawn.
    bool IsSelected(int player) const;
    void RestartPlayer(CTsPlayer& player, int32_t motion);
    void RestartDigits();
    void DrawPlayer(CTsPlayer& player, float x);
};

// Mode creator: the demo under the mode controller, handed to ModeCtrl_SetModeTask; nothing
// without a controller.
void BossDemo_Create();
// 1 while a boss demo task exists, else 0.
int BossDemo_IsActive();
// The running demo, or null.
BossDemo* BossDemo_Get();
// BossDemo::SetDisplay on the running demo; nothing without one. The runner passes 8 at its
// spring and 0x1B0 when it reaches the boss.
void BossDemo_SetDisplay(int flags);
