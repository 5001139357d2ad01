// The in-game widgets of the UI manager and the score task's gauge, sparkle and pop-up widgets.
// This build draws nothing: each widget keeps what it is told, and the timed ones report their
// end (complete, finished, done, fanfare played) from the first update after their start.
// Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

// Counts the updates since a start; Ended is true from the first update after Start.
class CUITimedWidget {
public:
    virtual ~CUITimedWidget() = default;
    void Update() {
        if (m_started && m_updates < 1000000) {
            m_updates += 1;
        }
    }
    bool IsStarted() const { return m_started != 0; }

protected:
    void Begin() {
        m_started = 1;
        m_updates = 0;
    }
    bool Ended() const { return m_started != 0 && m_updates >= 1; }

    int32_t m_started = 0;
    int32_t m_updates = 0;
};

// Stage result tally.
class CUIResult : public CUITimedWidget {
public:
    void Start();
    void Show(int flag) { m_shown = flag; }
    void Skip() { m_skipped = 1; }
    int IsComplete() const { return Ended() ? 1 : 0; }
    int IsFinished() const { return Ended() ? 1 : 0; }
    int IsRankShown() const { return Ended() ? 1 : 0; }

    int32_t m_shown = 0;
    int32_t m_skipped = 0;
};

// Redemption payout panel.
class CUIPayOut : public CUITimedWidget {
public:
    void FadeIn();
    void FadeOut() { m_shown = 0; }
    int IsDone() const { return Ended() ? 1 : 0; }
    void SetCount(int count) { m_count = count; }
    void SetFaultShown(int flag) { m_faultShown = flag; }
    int IsFaultShown() const { return m_faultShown; }

    int32_t m_shown = 0;
    int32_t m_count = 0;
    int32_t m_faultShown = 0;
};

// Section progress bar.
class CUISectionBar : public CUITimedWidget {
public:
    void Start();
    void Finish(int animated);
    void SkipToEnd() { m_skipped = 1; }
    int IsFinished() const { return Ended() ? 1 : 0; }

    int32_t m_closed = 0;
    int32_t m_animated = 0;
    int32_t m_skipped = 0;
};

// Result banner.
class CUIResultBanner : public CUITimedWidget {
public:
    void Start(int argument);
    void Leave(int first, int animated);
    void ShowPlaceNow() { m_placeShown = 1; }
    void SetDashFlag() { m_dashFlag = 1; }
    void SetRunnerFlag() { m_runnerFlag = 1; }
    void SetBossFlag() { m_bossFlag = 1; }
    int IsFanfarePlayed() const { return Ended() ? 1 : 0; }
    int GetDashFlag() const { return m_dashFlag; }
    int GetRunnerFlag() const { return m_runnerFlag; }

    int32_t m_left = 0;
    int32_t m_animated = 0;
    int32_t m_placeShown = 0;
    int32_t m_dashFlag = 0;
    int32_t m_runnerFlag = 0;
    int32_t m_bossFlag = 0;
};

// The distance prompt: this build keeps its segment state and draws nothing.
class CUIDistancePrompt {
public:
    void Update() {}
    void Draw() {}
    void FadeIn() { m_fadedOut = 0; }
    void FadeOut() { m_fadedOut = 1; }
    void SetSegmentLength(float length) { m_segmentLength = length; }
    void SetSegmentStart(float start) { m_segmentStart = start; }
    void NextSegment() { ++m_segmentCount; }
    void MarkAdvanced() { m_advanced = 1; }
    void Finish() { m_finished = 1; }
    void SetCharIconChange(int flag) { m_charIconChange = flag; }
    void SetProgressFrozen(int flag) { m_progressFrozen = flag; }
    int32_t GetSegmentCount() const { return m_segmentCount; }

    float m_segmentLength = 0.0f;
    float m_segmentStart = 0.0f;
    int32_t m_segmentCount = 0;
    int32_t m_advanced = 0;
    int32_t m_finished = 0;
    int32_t m_fadedOut = 0;
    int32_t m_charIconChange = 0;
    int32_t m_progressFrozen = 0;
};

// The character intro panel: this build keeps its last intro or outro call and draws nothing.
class CUICharacterIntro {
public:
    enum Call : int32_t { NONE, INTRO_START, INTRO_END, OUTRO_START, OUTRO_END, HIDE_BORDER };
    void Update() {}
    void Draw() {}
    void IntroStart(int variant) { Record(INTRO_START, variant, 0); }
    void IntroEnd(int variant) { Record(INTRO_END, variant, 0); }
    void OutroStart(int beaten, int32_t points) { Record(OUTRO_START, beaten, points); }
    void OutroEnd() { Record(OUTRO_END, 0, 0); }
    void HideBorder() { Record(HIDE_BORDER, 0, 0); }

    int32_t m_lastCall = NONE;
    int32_t m_lastArg0 = 0;
    int32_t m_lastArg1 = 0;
    int32_t m_calls = 0;

private:
    void Record(int32_t call, int32_t a, int32_t b) {
        m_lastCall = call;
        m_lastArg0 = a;
        m_lastArg1 = b;
        ++m_calls;
    }
};

// The countdown number display: turns a running time value into a figure 9 down to 0 (one step
// every 120 units above 35, 0 from 1115 on) with its tens and units. It holds no pictures: its
// draw only asks for the UI environment and shows nothing.
class CUINumberDisplay {
public:
    static constexpr int32_t kStartFigure = 9;
    static constexpr float kLimit = 2435.0f;

    explicit CUINumberDisplay(int owner);
    // Keeps `value`; up to the limit recomputes the figure, and above 35 its digits too.
    void SetValue(float value);
    float GetValue() const { return m_value; }
    // Visible while both display switches are on.
    void Update();
    void Draw();

    int32_t GetFigure() const { return m_figure; }
    int32_t GetTens() const { return m_tens; }
    int32_t GetUnits() const { return m_units; }
    int32_t IsVisible() const { return m_visible; }

    int32_t m_startFigure = kStartFigure;
    float m_limit = kLimit;
    float m_value = 0.0f;
    int32_t m_figure = kStartFigure;
    int32_t m_tens = 0;
    int32_t m_units = 0;
    int32_t m_owner;
    float m_layout[13] = {15, 15, 10, 95, 20, 20, 80, 120, 15, 15, 60, 30, 90};
    int32_t m_visible = 1;
};

// The number display's two switches, both on at start: the game's and the debug one (refused
// while the stage-script checker runs). Nothing in this build calls them.
void NumberDisplay_SetGameSwitch(int on);
void NumberDisplay_SetDebugSwitch(int on);

// Counter panel pictures.
enum : int32_t {
    COUNTERPANEL_ERROR = 0,
    COUNTERPANEL_EMPTY = 1,
    COUNTERPANEL_COUNT = 2,
};

// The dispenser fault panel: an error picture, an empty picture or the counting notice with the
// tickets paid so far, on the pictures of data bank 82. Once shown it accepts only a switch to the
// counting notice until Reset.
class CUICounterPanel {
public:
    static constexpr int kBank = 82;
    static constexpr int kDigits = 4;

    // Loads its pictures when bank 82 is loaded (the UI manager builds it only then).
    CUICounterPanel();
    ~CUICounterPanel();
    CUICounterPanel(const CUICounterPanel&) = delete;
    CUICounterPanel& operator=(const CUICounterPanel&) = delete;

    // Shows `picture` when not shown; when shown, only a first switch to the counting notice
    // acts. With `withCount` and the counting notice the figure is prepared. 1 when the call
    // changed the panel (shown from hidden, or the switch to the counting notice), else 0.
    int SetState(int32_t picture, int32_t withCount);
    // 1 when the panel was shown (it is hidden now), else 0.
    int Reset();
    // While shown, the message players play (they loop).
    void Update();
    // While shown: in play (mode 9, state 5) only the message, at (815, 288) or (760, 288) for
    // the counting notice; elsewhere the backdrop, the label and digits with the counting notice,
    // and the message with its second layer at (540, 1430).
    void Draw();

    int32_t IsShown() const { return m_shown; }
    int32_t GetPicture() const { return m_picture; }
    // The prepared figure (low four digits) and its digit count (1..4).
    uint32_t GetFigure() const { return m_figure; }
    uint32_t GetDigitCount() const { return m_digitCount; }

    // Where the last draw put the message (x, y), whether it drew the backdrop, and the x of
    // each digit it drew, for the tests.
    float m_messageAt[2] = {};
    int32_t m_drawnBackdrop = 0;
    int32_t m_drawnDigits = 0;
    float m_drawnDigitX[kDigits] = {};

    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[3] = {}; // message, second layer, backdrop
    CTsPlayer m_players[3];
    Tessaly::CScene* m_pLabelScene = nullptr;
    CTsPlayer m_label;
    Tessaly::CScene* m_pDigitScene = nullptr;
    CTsPlayer m_digits[kDigits]; // units first

private:
    void Load();
    void PrepareFigure();
    void ShowPicture(int32_t picture);

    int32_t m_shown = 0;
    int32_t m_picture = 0;
    uint32_t m_figure = 0;
    uint32_t m_digitCount = 1;
};

// The score task's dash gauge. This build takes every call and does nothing; it is never full.
class CUIDashGauge {
public:
    CUIDashGauge() = default;
    void Build() {}
    void Update() {}
    void Draw(int /*flag*/) {}
    int IsFull() const { return 0; }
    void StartDash() {}
    void Fill() {}
    void AddTutorialFill() {}
    void Pause() {}
    void Resume() {}
    void CutShort() {}
    // Asks the gauge to close; IsClosed answers 1 afterwards.
    void Close() { m_closed = 1; }
    void StartInOut(int /*direction*/, int close) {
        if (close) {
            m_closed = 1;
        }
    }
    int IsClosed() const { return m_closed; }
    void Reset() {}
    void SetVisible(int /*flag*/) {}

private:
    int32_t m_closed = 0;
};

// The score task's ring pick-up sparkle. This build takes every call and does nothing.
class CUIRingSparkle {
public:
    CUIRingSparkle() = default;
    void Build() {}
    void Update() {}
    void Draw() {}
    void Add(int /*rings*/, int /*burst*/) {}
    void PhaseBurst() {}
    void Reset() {}
};

// The score task's plus-points pop-ups. This build takes every call and does nothing.
class CUIScorePopup {
public:
    CUIScorePopup() = default;
    void Build() {}
    void Update() {}
    void LateUpdate() {}
    void Draw() {}
    void Show(int /*points*/, int /*kind*/) {}
    void Reset() {}
};
