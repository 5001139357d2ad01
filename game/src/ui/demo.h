// The attract demo (mode 4): an unattended run between games. It builds the game's tasks under
// itself, runs one of three demo stage scripts, feeds the runner scripted actions at fixed run
// distances and lays an overlay on the run: three ranking boards one after the other in arcade
// play, the bonus panel with the current bonus value in redemption play. After 900 game-speed
// frames it fades out, silences the sound effects and asks for the next mode. The demo number
// (which script) and the demo cycle (which runner) move on with every demo made.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "ui/tessaly.h"

#include <cstdint>

class CUIRankingBoard;

class CDemo : public RvTask {
public:
    static constexpr int kBank = 69;
    static constexpr int kBoardCount = 3;
    static constexpr int kPanelCount = 3;
    static constexpr int kDigitCount = 4;
    static constexpr int kActionSteps = 6;
    static constexpr int kDemoCount = 3;
    static constexpr int kCycleLength = 4;
    static constexpr float kPlayFrames = 900.0f;
    static constexpr float kFadeFrames = 72.0f;
    // The private task-flag bit that marks the overlay built and the script running.
    static constexpr uint32_t kCreatedFlag = 0x20000000u;

    // The demo under `parent` (the mode controller): takes the current demo number, stops every
    // sound port, makes the game's drawing environment current, sets the credit display's
    // attract mode, creates the game's tasks and the in-game HUD, prepares the players, moves the
    // demo number and cycle on and, without a dispenser fault, sets LED panel kind 2.
    explicit CDemo(RvTask* parent);
    // A root task of `system` that only takes its turn in the rotation (number and cycle) and
    // marks the demo active: no game, no overlay and no script. For parts exercised on their own
    // under Demo_IsActive.
    explicit CDemo(RvTaskSystem* system);
    // Stops the movie, resets the scene, removes its signal listener, resets the script state and
    // deletes the in-game HUD and the overlay; the demo is no longer active.
    ~CDemo() override;

    // Pass A: builds the overlay (redemption play waits for bank 69), registers the listener and
    // runs the demo's script; once.
    void PreUpdate() override;
    // Pass B, once created and at pause level below 3: the scripted actions, the dispenser
    // notice, the timer and its states, the overlay's players.
    void Update() override;
    // Pass C into ENV_ID_UISpr2: the boards, or the bonus panel and its digits; nothing while
    // the dispenser reports a fault.
    void Draw() override;

    bool IsCreated() const { return (m_uTaskFlags & kCreatedFlag) != 0; }
    // Signal 5 (the scene has started): the camera's fixed near plane becomes 0.1.
    void OnScriptSignal(int signal);

    // The scripted action table's walk for demo `demo`: the action code that fires at run
    // distance `distance` (advancing *step and setting *lastDistance), or 0 when none does. At
    // most one step fires per call; a step whose distance is not above the last action's
    // distance never fires and blocks the steps after it.
    static int32_t NextAction(int32_t demo, int32_t* step, float* lastDistance, float distance);
    // The stage script of demo number `demo` ("StageDemo00" ...), or null outside 0..2.
    static const char* ScriptName(int32_t demo);

    float m_timer = 0.0f; // game-speed frames
    int32_t m_demoNumber = 0;
    CUIRankingBoard* m_pBoards[kBoardCount] = {};
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pPanelScenes[kPanelCount] = {}; // bank 69 entries 2, 4, 0
    CTsPlayer m_panels[kPanelCount];
    Tessaly::CScene* m_pDigitScenes[kDigitCount] = {}; // bank 69 entry 3 each
    CTsPlayer m_digits[kDigitCount];
    int32_t m_digitCount = 0;
    float m_lastActionDistance = 0.0f;
    int32_t m_actionStep = 0;
    int32_t m_state = 0;

    // The digits' x offsets and the players the last Draw submitted (kept for the tests), and
    // whether this demo owns a game (false for the marker form).
    float m_digitX[kDigitCount] = {};
    int32_t m_drawnPlayers = 0;
    bool m_bFull = false;
    bool m_bArcade = false; // the boards (arcade play) rather than the bonus panel

    // The bonus digits for `bonus`, units first (redemption play): digit i is posed at frame
    // (bonus / 10^i) mod 10 of motion 2, then set to motion 0 with motion 1 to follow. Replaces
    // digits built before.
    void BuildDigits(uint32_t bonus);

private:
    bool Create();
};

// The sound-effect bank that the attract runs leave audible at their end (the coin sounds).
constexpr int32_t kAttractKeptSEBank = 7;
// The end of an attract run: stops sound-effect handles 1 to 15 and sets the volume of banks 0 to
// 15 but the kept one to 0 (the next mode's start restores them).
void Attract_SilenceEffects();

// The game run of an attract mode under `owner`: the credit display's attract mode, the game's
// tasks under `owner`, the in-game HUD, slots 0 and 1 of light scene 0 reset, the players
// prepared, fog off, the environment colours of the attract runs and, without a dispenser fault,
// LED panel kind 2.
void Attract_BuildGameRun(RvTask* owner);

// Mode creator (row 4): the demo under the mode controller, handed to ModeCtrl_SetModeTask;
// nothing without a controller.
void Demo_CreateMode();
// 1 while a demo task exists, else 0.
int Demo_IsActive();
// The demo cycle 0..3: moves on by one with every demo made; the runner's type follows it.
int Demo_GetCycle();
// The running demo, or null.
CDemo* Demo_Get();
