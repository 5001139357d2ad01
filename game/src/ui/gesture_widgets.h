// The swipe-gesture widgets: the gesture HUD (arrows, countdown, verdict, grade), the gesture
// prompt and the track-event signs. Each owner constructs, updates, draws and deletes its own
// instance; each builds its pictures when its data bank is loaded and keeps its states, timers
// and cues without them. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// Frames a swipe window: four arrows, a countdown, the verdict on the input and the grade.
// Pictures from bank 81; draws into environment 52.
class CUIGesture {
public:
    CUIGesture();
    ~CUIGesture();
    CUIGesture(const CUIGesture&) = delete;
    CUIGesture& operator=(const CUIGesture&) = delete;

    // Nothing when already open; else cue 0xA0005 and the opening animation (20 frames at 1.2).
    void Open();
    // Once a frame (unscaled frame delta): the opening or closing animation, the arrow blink that
    // starts the ring and the countdown, the verdict animation that starts the closing, the
    // countdown with its pulse cues, and the grade picture.
    void Update();
    void Draw();
    // Cue 0xA0003 and the state; indices outside 0..3 are ignored (no cue).
    void SetArrowState(int arrow, int state);
    // Length in frames. Cue 0xA000F; lights the arrow (when 0..3) and starts its blink; the ring
    // and the countdown start once the blink has run 10 frames with no hit pending.
    void StartCountdown(float length, int arrow);
    float GetCountdownLeft() const { return m_countdownLeft; }
    int IsTimeUp() const { return m_timeUp; }
    // 1 when not closing and no opening or closing animation runs.
    int IsSettled() const { return (m_closing == 0 && m_openTimer < 0.0f) ? 1 : 0; }
    // 0 hit, 1 miss (cue 0xA0000); stops the countdown and leaves a hit pending.
    void ShowInputResult(int verdict);
    // 0 best, then 1, 2 ...; 4 without a grade (no cue, else cue 0xA0001).
    void ShowGrade(int grade);
    void HideGrade();

    int GetArrowState(int arrow) const { return (arrow >= 0 && arrow < 4) ? m_arrowStates[arrow] : 0; }
    int GetVerdict() const { return m_verdict; }
    int GetGrade() const { return m_grade; }
    int IsOpen() const { return m_open; }
    int IsGradeShown() const { return m_gradeShown; }
    int IsCountdownRunning() const { return m_countdownRunning; }
    int IsBlinking() const { return m_blinking; }
    int IsRingShown() const { return m_ringShown; }
    // The warning shows from ring frame 72 until the verdict, the next opening or the closing.
    int IsWarningShown() const { return m_warningShown; }
    int IsClosing() const { return m_closing; }
    int IsHitPending() const { return m_hitPending; }
    int GetPulseCount() const { return m_pulseCount; }
    float GetRingFrame() const { return m_ringFrame; }
    // The ring's last colour (red, green, blue, alpha).
    const float* GetRingColour() const { return m_ringColour; }

    // The pictures: body, frame, ring, back, hit burst, warning, grade and arrows 0 to 3.
    enum Part { kBody, kFrame, kRing, kBack, kHit, kWarning, kGrade, kArrow0, kPartCount = kArrow0 + 4 };
    const CTsPlayer& GetPlayer(int part) const { return m_players[part]; }

private:
    // Closing starts: closing flag, open timer 0, ring and arrows hidden.
    void BeginClosing();
    void UpdateCountdown(float dt);
    void UpdateArrows(float dt);

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[kPartCount] = {};
    CTsPlayer m_players[kPartCount];
    int32_t m_open = 0;
    int32_t m_gradeShown = 0;
    int32_t m_hitPending = 0;
    int32_t m_verdictDone = 0;
    int32_t m_countdownRunning = 0;
    int32_t m_ringShown = 0;
    int32_t m_warningShown = 0;
    int32_t m_timeUp = 0;
    int32_t m_blinking = 0;
    int32_t m_arrowStates[4] = {0, 0, 0, 0};
    int32_t m_closing = 0;
    float m_openTimer = -1.0f;
    int32_t m_grade = 0;
    int32_t m_verdict = 2;
    float m_gradeTimer = -1.0f;
    float m_ringSpeed = 0.0f;
    float m_countdownLeft = 0.0f;
    float m_pulseTimer = 0.0f;
    float m_blinkTimer = 0.0f;
    float m_ringFrame = 0.0f;
    float m_verdictTimer = 0.0f;
    float m_pulseInterval = 0.0f;
    int32_t m_pulseCount = 0;
    uint32_t m_pulseCues[8] = {};
    int32_t m_blinkRepeats = 0;
    float m_ringColour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
};

// Which gesture to make: a direction picture (kinds 1 to 4, entering in the tutorial) or the
// general picture (kind 0), blinking with a beep per blink. Game-speed time. Builds its pictures
// when bank 46 is loaded; draws into environment 52 in the 1080 x 1920 design space.
class CUIGesturePrompt {
public:
    CUIGesturePrompt();
    ~CUIGesturePrompt();
    CUIGesturePrompt(const CUIGesturePrompt&) = delete;
    CUIGesturePrompt& operator=(const CUIGesturePrompt&) = delete;

    // Restarts the sequence with the new kind and blink count.
    void Show(int kind, int blinks);
    // Count-down mode: the prompt goes inactive after its last blink.
    void Update();
    // Count-up mode (the boss attack's tap prompt): while active the prompt alternates between
    // its dark and lit frame every 15 frames of game-speed time; each return to the dark frame
    // counts one blink.
    void UpdateCountUp();
    // Off at once.
    void Hide() { m_active = 0; }
    void Draw();
    // Moved down by one design unit.
    void DrawShifted();
    // The general prompt alone, 300 design units lower.
    void DrawGeneralLow();
    int GetFrame() const { return m_frame; }

    int IsActive() const { return m_active; }
    int GetKind() const { return m_kind; }
    int GetBlinks() const { return m_blinks; }
    CTsPlayer* GetDirectionPlayer() const { return m_pDirection; }
    CTsPlayer* GetGeneralPlayer() const { return m_pGeneral; }
    CTsPlayer* GetHaloPlayer() const { return m_pHalo; }
    // The matrix the last draw used (for tests).
    const float* GetLastMatrix() const { return m_lastMatrix; }

    int32_t m_active = 0;

private:
    void Blink(CTsPlayer* p);
    void DrawWith(float downDesignUnits, bool generalOnly);

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pDirectionScene = nullptr;
    Tessaly::CScene* m_pGeneralScene = nullptr;
    CTsPlayer* m_pDirection = nullptr;
    CTsPlayer* m_pGeneral = nullptr;
    Tessaly::CScene* m_pHaloScene = nullptr;
    CTsPlayer* m_pHalo = nullptr;
    int32_t m_kind = -1;
    float m_blinkTimer = 0.0f;
    int32_t m_blinks = 0;
    float m_delay = 0.0f;
    int32_t m_frame = 0;  // the lit (1) or dark (0) frame of the prompt
    float m_lastMatrix[16] = {};
};

// Signs of a scripted track sequence: an instruction sign by kind that enters, holds and leaves,
// and a pulsing warning. Motions advance a fixed step per update. Builds its pictures when bank 46
// is loaded; draws into environment 52.
class CUITrackSign {
public:
    CUITrackSign();
    ~CUITrackSign();
    CUITrackSign(const CUITrackSign&) = delete;
    CUITrackSign& operator=(const CUITrackSign&) = delete;

    // Repeating the kind shown only changes the hold duration.
    void ShowSign(int kind, int duration);
    void HideSign() { m_signShown = 0; }
    void SetWarning(int on);
    void Update();
    void Draw();
    void DrawUnshifted();

    int GetKind() const { return m_kind; }
    int IsSignShown() const { return m_signShown; }
    int IsWarningShown() const { return m_warningShown; }
    int GetHoldDuration() const { return m_holdDuration; }
    CTsPlayer* GetSignPlayer() const { return m_pSign; }
    CTsPlayer* GetWarningPlayer() const { return m_pWarning; }
    int GetPulseCounter() const { return m_pulseCounter; }

    int32_t m_signShown = 0;
    int32_t m_warningShown = 0;

private:
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScene = nullptr;
    CTsPlayer* m_pSign = nullptr;
    CTsPlayer* m_pWarning = nullptr;
    int32_t m_kind = -1;
    int32_t m_holdTimer = 0;
    int32_t m_holdDuration = 0;
    int32_t m_pulseCounter = -1;
};
