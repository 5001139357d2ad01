// The tutorial (mode 5): an attract run that teaches the controls. Like the demo it builds the
// game's tasks under itself and lets the stage script "StageTutorial" drive the run; on top it
// walks a fixed table of events keyed by the run distance: it pauses the run, shows a track sign
// and a gesture prompt, then performs the taught move itself, until the last event fades the
// tutorial out. A safety limit of 3600 unpaused game-speed frames ends it as well.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CUITrackSign;
class CUIGesturePrompt;

class CTutorial : public RvTask {
public:
    static constexpr float kTimeLimit = 3600.0f;
    static constexpr int32_t kSignFrames = 120;
    static constexpr int32_t kMusicFadeFrames = 30;
    static constexpr uint32_t kCreatedFlag = 0x20000000u;

    enum EventKind : int32_t { kPause = 0, kSign = 1, kPrompt = 2, kAction = 3, kEnd = 4 };
    struct Event {
        float distance;
        int32_t kind;
        int32_t value;
    };
    static constexpr int kEventCount = 25;
    static const Event kEvents[kEventCount];

    // The tutorial under `parent` (the mode controller): marks it active, stops the movie, sets
    // the credit display's attract mode, creates the game's tasks, the in-game HUD, the track sign
    // and the gesture prompt, prepares the players and, without a dispenser fault, sets LED panel
    // kind 2.
    explicit CTutorial(RvTask* parent);
    // A root task of `system` that only marks the tutorial active; for parts exercised on their
    // own under Tutorial_IsActive.
    explicit CTutorial(RvTaskSystem* system);
    // Stops the movie, resets the scene, removes its listener, resets the script state, deletes
    // its widgets, hides the fade and deletes the in-game HUD.
    ~CTutorial() override;

    // Pass A: once no bank request is pending, registers the listener, runs "StageTutorial" and
    // fades in; once.
    void PreUpdate() override;
    // Pass B, once created and at pause level below 3: the event walk, the widgets, the dispenser
    // notice, the time limit and the ending.
    void Update() override;
    // Pass C: the sign, then the prompt; nothing while the dispenser reports a fault.
    void Draw() override;

    // The event walk at run distance `distance`: carries out, in table order, every row whose
    // distance lies above the last distance seen and has been reached, then keeps `distance` as
    // the last one. Each row fires once; the sentinel row is never passed.
    void StepEvents(float distance);

    bool IsCreated() const { return (m_uTaskFlags & kCreatedFlag) != 0; }
    void OnScriptSignal(int signal);
    // Appends one progress line to the dated operator log under "y:\VTBX\VT_Log\"; false when the
    // file cannot be opened.
    bool WriteLog() const;

    float m_timer = 0.0f; // game-speed frames at pause level 0
    float m_lastDistance = 0.0f;
    int32_t m_eventIndex = 0;
    int32_t m_ended = 0;
    CUITrackSign* m_pTrackSign = nullptr;
    CUIGesturePrompt* m_pPrompt = nullptr;
    bool m_bFull = false;
    int32_t m_drawnWidgets = 0; // the widgets the last Draw submitted (kept for the tests)

private:
    void Carry(const Event& event);
    void StartEnding();
};

// Mode creator (row 5): the tutorial under the mode controller, handed to ModeCtrl_SetModeTask;
// nothing without a controller.
void Tutorial_CreateMode();
// 1 while a tutorial task exists, else 0.
int Tutorial_IsActive();
