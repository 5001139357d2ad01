// The automatic-play driver: an always-present child of the mode controller. When the
// "AUTOPLAY_ENABLE" setting or system status bit 0 turns it on, it starts games without credit
// and steers the first runner with the player's move commands through its named move states.
// Main thread only.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "rovane/rv_task.h"

class MoveState;

class AutoPlay : public RvTask {
public:
    static constexpr int kLevelCount = 4;
    static constexpr int kParamCount = 5;

    // Publishes itself as g_AutoPlay; reads the settings and registers the twelve move states.
    explicit AutoPlay(RvTask* parent);
    // Removes its listener, clears g_AutoPlay when it names this driver and deletes the states.
    ~AutoPlay() override;

    void Update() override;

    // Switches to the named state (exit of the old, enter of the new); the enter result, 0 when
    // disabled or the name has no state.
    int SetState(const char* name);
    // Passes the distance to the current state; nothing without one.
    void SetTarget(float distance);
    // A random integer in [min, max) of the parameter's range at the current AI level.
    int RandomParam(int param);
    // Draws the six button cooldowns from the current AI level's intervals.
    void RestartCooldowns();
    void SetLastButton(int kind) { m_lastButton = kind; }
    // Whether the button (1 up, 2 down, 3 left, 4 right) is off cooldown; 0 for other kinds.
    int CanPress(int kind) const;
    // Restart at a stage: "SafeRun" current without enter, reaction parameters re-read.
    void Restart();
    void OnGameEnd();
    void OnBossPhaseStart(void* arg);
    // The registered state of that name; null when none.
    MoveState* FindState(const char* name) const;

    // Fields, in declaration order of the driver's model.
    int enabled = 0;
    int aiLevel = 0;
    int levelCount = kLevelCount;
    int gameCounter = 0;
    int autoRun = 0;
    int autoRunStep = 0;
    int autoRunCount = 0;
    int autoRunDiffMode = 0;
    int autoLevel = 0;
    int autoLevelCount = 0;
    MoveState* current = nullptr;
    int m_lastButton = 0;
    std::pair<int, int> ranges[kLevelCount * kParamCount] = {};
    std::pair<int, int> intervals[24] = {};
    int cooldowns[6] = {};
    std::vector<std::pair<std::string, MoveState*>> registry;
    int logoCount = 0;
};

extern AutoPlay* g_AutoPlay;

// The driver under `parent` when none exists (the existing one otherwise); null for a null parent.
AutoPlay* AutoPlay_Create(RvTask* parent);

// Free functions; each answers the value after the semicolon without a driver.
int AutoPlayIsEnabled();             // 0
int AutoPlayIsAutoRun();             // 0
int AutoPlayGetAutoRunStep();        // 0
int AutoPlayGetDiffMode();           // 0
int AutoPlayGetAILevel();            // 3
std::pair<int, int> AutoPlayGetParamRange(int param);  // (0, 0); also for a param outside 0..4
void AutoPlayRestart();              // nothing; only while enabled
int AutoPlaySetState(const char* name);  // 0
void AutoPlayOnGameEnd();            // nothing
void AutoPlayResetLogoCount();       // nothing
void AutoPlayCountLogo();            // nothing
int AutoPlayMayStartGame();          // 1
