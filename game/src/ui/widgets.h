// The in-game widgets of the UI manager and the score task's gauge, sparkle and pop-up widgets.
// The end-of-game widgets have headers of their own, included here for the manager's users.
// Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

#include "ui/payout.h"
#include "ui/result_banner.h"
#include "ui/result_tally.h"
#include "ui/section_bar.h"

class CTsTextureCrops;
class CTsPlayer;
namespace Tessaly {
class CScene;
}

// The stage progress bar with the runner's icon and, in redemption play, the ticket boxes and the
// bonus figure. Fed by the UI manager's stage-phase handler; draws into environment 52.
class CUIDistancePrompt {
public:
    static constexpr int kPlayers = 40;
    enum : int {
        kBoxFigures = 0,
        kBoxPlain = 4,
        kBoxDigits = 8,
        kBonusPanel = 24,
        kBonus1 = 25,
        kBonus2 = 26,
        kBonus3 = 28,
        kBonus4 = 31,
        kBarFrame = 35,
        kDecoFront = 36,
        kDecoBack = 37,
        kBar = 38,
        kIcon = 39,
    };
    // Bar frames one segment fills: floor(160 x 100 / 810).
    static constexpr float kSegmentFrames = 19.0f;

    CUIDistancePrompt();
    ~CUIDistancePrompt();
    CUIDistancePrompt(const CUIDistancePrompt&) = delete;
    CUIDistancePrompt& operator=(const CUIDistancePrompt&) = delete;

    void Update();
    void Draw();
    void FadeIn();
    void FadeOut();
    void SetSegmentLength(float end) {
        m_segmentStart = m_segmentEnd;
        m_segmentEnd = end;
    }
    void SetSegmentStart(float start) { m_segmentStart = start; }
    void NextSegment();
    void MarkAdvanced() { m_advanced = 1; }
    void Finish();
    void SetCharIconChange(int flag) { m_iconChange = flag; }
    void SetProgressFrozen(int flag) { m_frozen = flag; }
    int32_t GetSegmentCount() const { return m_segmentCount; }
    // The progress through the current segment for a run distance (a segment of no length reads
    // 1.0 once reached, else 0).
    float ProgressAt(float distance) const;
    // The icon's height for the current progress and count.
    float IconY() const { return 1172.0f - (160.0f * m_progress + 160.0f * static_cast<float>(m_segmentCount)); }
    CTsPlayer* GetPlayer(int i) const { return i >= 0 && i < kPlayers ? m_pPlayers[i] : nullptr; }

    int32_t m_shown = 0;
    int32_t m_boxKind[4] = {};
    float m_progress = 0.0f;
    float m_bounceTimer = 8.0f;
    float m_bounceScale = 0.1875f;
    float m_bounceLift = 25.0f;
    int32_t m_iconChange = 0;
    int32_t m_segmentCount = 0;
    float m_segmentEnd = 0.0f;
    float m_segmentStart = 235.0f;
    int32_t m_boxValue[4] = {};
    int32_t m_boxShown[4] = {1, 1, 1, 1};
    int32_t m_boxLeaving[4] = {};
    int32_t m_advanced = 0;
    int32_t m_iconShown = 0;
    int32_t m_finished = 0;
    int32_t m_frozen = 0;
    int32_t m_remembered[2] = {};
    int32_t m_bonusGroup = -1;  // 0..3 for a bonus of 1..4 digits
    float m_lastIconY = 0.0f;   // where the last Draw put the icon, for tests

private:
    void AnimateBoxes();
    void PlayBox(int i, int32_t motion);
    bool Redemption() const;

    CTsTextureCrops* m_pCrops[2] = {};
    Tessaly::CScene* m_pScenes[kPlayers] = {};
    CTsPlayer* m_pPlayers[kPlayers] = {};
};

class CTsTextureCrops;
class CTsPlayer;
namespace Tessaly {
class CScene;
}

// The framed panel introducing the runner or the boss and showing the boss battle's result with
// its points (arcade play). Builds its pictures only when bank 46 is loaded; draws into
// environment 52.
class CUICharacterIntro {
public:
    static constexpr uint32_t kMaxPoints = 999999;

    CUICharacterIntro();
    ~CUICharacterIntro();
    CUICharacterIntro(const CUICharacterIntro&) = delete;
    CUICharacterIntro& operator=(const CUICharacterIntro&) = delete;

    void Update();
    void Draw();
    // Ignored while shown.
    void IntroStart(int boss);
    void IntroEnd(int boss);
    void HideBorder();
    // Ignored while shown.
    void OutroStart(int beaten, uint32_t points);
    void OutroEnd();

    int32_t m_shown = 0;
    int32_t m_digitCount = 0;
    float m_digitFrame = 0.0f;
    int32_t m_digitMotion = 0;
    uint32_t m_points = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pBorderScene = nullptr;
    CTsPlayer* m_pBorder = nullptr;
    Tessaly::CScene* m_pNameScene = nullptr;
    CTsPlayer* m_pName = nullptr;
    Tessaly::CScene* m_pResultScene = nullptr;
    CTsPlayer* m_pResult = nullptr;
    Tessaly::CScene* m_pDigitScene = nullptr;
    Tessaly::CScene* m_pSeparatorScene = nullptr;
    CTsPlayer* m_pDigits[2] = {};
    // Where the last Draw put each figure (highest first) and the separator, for tests.
    float m_figureX[6] = {};
    float m_separatorX = -1.0f;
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

// A positive, finite game parameter read by name; 1.0 (with one message) for anything else.
float UI_GetPositiveParameter(const char* name);

class CTsTextureCrops;
class CTsPlayer;
namespace Tessaly {
class CScene;
}

// The score task's dash gauge: rings fill it, a full gauge invites a dash (hints, blinking lamps
// in the game mode) and a dash burns it down over DASH_BURN_DOWN_TIME seconds with the events
// "OnDashStarted", "OnDashFinishingSoon" and "OnDashFinished". Draws nothing until Load.
class CUIDashGauge {
public:
    enum StateBits : uint32_t { kDashing = 1, kStarted = 2, kPaused = 4, kPausedSoon = 8 };

    CUIDashGauge();
    // Deletes scenes and crops and turns the dash lamps off.
    ~CUIDashGauge();
    CUIDashGauge(const CUIDashGauge&) = delete;
    CUIDashGauge& operator=(const CUIDashGauge&) = delete;

    // Builds the pictures from bank 45 (crops 82 on texture 94, scenes 2 and 3).
    void Load();
    void Update();
    void Draw(int flag);
    int IsFull() const { return m_level >= 1.0f ? 1 : 0; }
    int IsUsable() const { return m_level >= 1.0f && (m_state & (kDashing | kPausedSoon)) == 0 && m_hold == 0; }
    void StartDash();
    void Fill();
    void AddToTarget(float x);
    void TutorialRefill();
    void Pause();
    void Resume();
    void CutShort();
    void Flash(int motion, int hold);
    void RequestHold() { m_hold = 1; }
    int IsHoldDone() const { return m_hold == 2 && (m_state & (kDashing | kStarted)) == 0 ? 1 : 0; }
    void Reset();
    void SetVisible(int flag) { m_visible = flag; }
    // The rule "GetPerRingPickUpValue" for `dashCount`; 0 when it is missing or fails.
    static float PerRingValue(int dashCount);

    float GetLevel() const { return m_level; }
    float GetTarget() const { return m_target; }
    float GetBurnRate() const { return m_burnRate; }
    uint32_t GetState() const { return m_state; }
    int GetDashCount() const { return m_dashCount; }
    int GetHintCount() const { return m_hintCount; }
    int GetHintState() const { return m_hintState; }
    float GetPulseTimer() const { return m_pulseTimer; }
    CTsPlayer* GetGauge() const { return m_pGauge; }
    CTsPlayer* GetHint() const { return m_pHint; }

private:
    void UpdateHint();
    void UpdateLevel();
    static bool InGameMode();

    uint32_t m_lastRings = 0;
    float m_target = 0.0f;
    float m_level = 0.0f;
    float m_burnRate = 1.0f;
    int32_t m_finishingSoon = 0;
    float m_flashTimer = -1.0f;
    int32_t m_flashMotion = 0;
    int32_t m_fullLatch = 0;
    float m_pulseTimer = -1.0f;
    int32_t m_visible = 1;
    int32_t m_dashCount = 1;
    int32_t m_hold = 0;
    uint32_t m_state = 0;
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pGaugeScene = nullptr;
    CTsPlayer* m_pGauge = nullptr;
    Tessaly::CScene* m_pHintScene = nullptr;
    CTsPlayer* m_pHint = nullptr;
    float m_hintClock = 0.0f;
    int32_t m_hintCount = 0;
    int32_t m_hintState = 0;

    static float s_burnTime;
};

class KeyframeCurve;

// The score task's ring sparkles: sparkles fly from the runner to the ring counter, along an arc,
// whenever rings are collected. Draws nothing until Load.
class CUIRingSparkle {
public:
    static constexpr int kSparkles = 20;
    struct Sparkle {
        int32_t idle = 1;
        float age = 0.0f;
        float a[2] = {};  // scatter point
        float t[2] = {};  // target
        float c[2] = {};  // current position
        int32_t source = 0;
        float d[2] = {};  // burst point
        int32_t phase = 0;
        float m[2] = {};  // arc centre
        float r = 0.0f;   // arc radius (negative)
        float w = 0.0f;   // arc width
        float u[2] = {};  // direction
        float span = 0.0f;
    };

    CUIRingSparkle() = default;
    ~CUIRingSparkle();
    CUIRingSparkle(const CUIRingSparkle&) = delete;
    CUIRingSparkle& operator=(const CUIRingSparkle&) = delete;

    // Builds the pictures from bank 45 (crops 85 on texture 97, scenes 27 and 29).
    void Load();
    void Update();
    void Draw();
    void AddRings(int count, int flag);
    void Burst();
    void Reset();
    int LiveCount() const;
    // Where sparkles fly to in the current play kind.
    static void Target(float* x, float* y);

    uint32_t m_pending = 0;
    Sparkle m_sparkles[kSparkles];
    int32_t m_last = kSparkles - 1;
    float m_left[3] = {};
    uint32_t m_rate[3] = {};
    CTsTextureCrops* m_pCrops = nullptr;
    Tessaly::CScene* m_pScenes[2] = {};
    CTsPlayer* m_pPlayers[2] = {};

private:
    void Emit(int source, int count, uint32_t rate);
    void StartSparkle(int source, int index, int count);
};

// The score task's plus-points pop-ups: up to seven numbers floating up from above the runner,
// with a bonus badge and a combo count. Draws nothing until Load.
class CUIScorePopup {
public:
    static constexpr int kSlots = 7;
    static constexpr uint32_t kMaxPoints = 99999;
    struct Slot {
        int32_t idle = 1;
        float age = 0.0f;
        float rise = 0.0f;
        float stack = 0.0f;
        uint32_t points = 0;
        float anchor[4] = {};
        float position[4] = {};
        int32_t kind = 0;
        int32_t combo = 0;
    };
    enum Frame : int32_t { kThreeDigits, kFourDigits, kFiveDigits };

    CUIScorePopup();
    ~CUIScorePopup();
    CUIScorePopup(const CUIScorePopup&) = delete;
    CUIScorePopup& operator=(const CUIScorePopup&) = delete;

    // Builds the pictures from bank 45 (crops 86 on texture 98, scenes 30 to 48).
    void Load();
    void Update();
    void UpdateAnchor();
    void Draw();
    void Add(int points, int kind);
    void Reset();
    // The frame a number of points is shown in.
    static Frame FrameOf(uint32_t points) {
        return points < 1000 ? kThreeDigits : points < 10000 ? kFourDigits : kFiveDigits;
    }
    int LiveCount() const;

    Slot m_slots[kSlots];
    int32_t m_lastSlot = 0;
    KeyframeCurve* m_pRise = nullptr;
    uint64_t m_lastMs = 0;
    int32_t m_hasLast = 0;
    float m_anchor[4] = {0.0f, 0.0f, 0.0f, 1.0f};
    CTsTextureCrops* m_pCrops = nullptr;
    // Frames (3), digits 3 + 4 + 5, badge, combo single / units / tens.
    static constexpr int kScenes = 3 + 12 + 1 + 3;
    Tessaly::CScene* m_pScenes[kScenes] = {};
    CTsPlayer* m_pPlayers[kScenes] = {};
    // The number of players drawn in the last Draw (for tests).
    int32_t m_drawn = 0;

private:
    void DrawPlayer(int index, const float* at, int32_t depth, int32_t figureMotion, float figure, float frame);
};
