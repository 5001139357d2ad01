// The UI manager: an always-present child of the mode controller. It builds the base widgets
// (the full-screen fade and the dispenser counter panel) on the first frame below pause level 1
// in which banks 45, 46, 68 and 82 are loaded, builds and deletes the game-UI widgets on request,
// updates (below pause level 3) and draws every widget it owns in a fixed order, and answers the
// boss battle's intro and outro events, stage phase changes and the spring start. Every
// UIMgr_ function does nothing and answers its "without manager" value (0 unless said) when the
// manager or the widget does not exist. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>
#include <string>
#include <vector>

class CUIResult;
class CUIPayOut;
class CUISectionBar;
class CUIResultBanner;
class CUICounterPanel;
class CUIFade;
class CUINumberDisplay;
class CUITimeBonus;
class CUIRingResult;
class CUICharacterIntro;
class CUIDistancePrompt;
class CUIInfo;
class CUIJackpot;
class CUIPlacePopup;
class CUIFireWork;
class RainRing;

// Counts of some calls since the manager was made, and the last info arguments, kept for the
// tests.
struct UIMgrCallLog {
    int32_t createGameUI = 0;
    int32_t destroyGameUI = 0;
    int32_t fadeIn = 0;
    int32_t fadeOut = 0;
    int32_t infoFadeIn = 0;
    int32_t infoFadeInId = -1;
    int32_t infoFadeInValue = 0;
    int32_t infoFadeOut = 0;
    int32_t fireWorkFadeIn = 0;
    int32_t fireWorkFadeOut = 0;
};

// A line of debug text the manager prints for a number of frames.
struct DebugTextEntry {
    std::string text;
    int32_t x = 0;      // text position
    int32_t y = 0;
    int32_t size = 0;   // character width; the height is size + 1 when size > 1
    uint32_t colour = 0; // 0xAARRGGBB
    float framesLeft = 0.0f;
};

// The resident bank the counter panel is built from.
constexpr int UIMGR_BASE_BANK = 82;
// Task flag: the base widgets have been built.
constexpr uint32_t UIMGR_BASE_BUILT = 0x20000000u;

class CUIMgr : public RvTask {
public:
    // Publishes itself as g_CUIMgr and listens to the boss-battle and stage-phase events.
    explicit CUIMgr(RvTask* parent);
    // Stops listening; deletes the game UI, the number display and the base widgets; clears
    // g_CUIMgr when it names this manager.
    ~CUIMgr() override;

    // Builds the base widgets once their banks are loaded (below pause level 1).
    void PreUpdate() override;
    // Below pause level 3: every widget's update in the manager's order.
    void Update() override;
    // Every widget's draw in the same order, whatever the pause level.
    void Draw() override;

    // Rebuilds the game-UI slots (later issues' slots stay null).
    void CreateGameUI();
    // Deletes the game-UI widgets; 1 when there were some. The base widgets and the number
    // display are spared.
    int DestroyGameUI();
    void CreateBaseWidgets();
    // Makes a new ring shower in place of the old one.
    void CreateRainRing();
    // Appends a line printed by the next draws until its frames run out.
    void AddDebugText(const char* text, int32_t x, int32_t y, int32_t size, uint32_t colour, float frames);
    // Prints every debug line in list order with its own size and colour (the debug-text state is
    // put back after each), then counts each down by one frame and drops those with none left.
    void DrawDebugTexts();
    const std::vector<DebugTextEntry>& GetDebugTexts() const { return m_debugTexts; }

    void OnBossBattleIntroStart(void*);
    void OnBossBattleIntroEnd(void*);
    void OnBossBattleOutroStart(void*);
    void OnBossBattleOutroEnd(void*);
    // The argument points at the new phase number (an int).
    void OnStagePhaseChange(void* phase);
    void OnSpringStart(void*);

    CUICounterPanel* m_pCounterPanel = nullptr;   // base widget (dispenser fault panel)
    CUIFade* m_pFade = nullptr;                   // base widget
    CUINumberDisplay* m_pNumberDisplay = nullptr; // on request
    CUITimeBonus* m_pTimeBonus = nullptr;
    CUIRingResult* m_pRingResult = nullptr;
    CUICharacterIntro* m_pCharacterIntro = nullptr;
    CUIDistancePrompt* m_pDistancePrompt = nullptr;
    CUIInfo* m_pInfo = nullptr;
    CUIJackpot* m_pJackpot = nullptr;
    CUIPlacePopup* m_pPlacePopup = nullptr;
    CUIResult* m_pResult = nullptr;
    CUIPayOut* m_pPayOut = nullptr;
    CUIFireWork* m_pFireWork = nullptr;
    CUISectionBar* m_pSectionBar = nullptr;
    CUIResultBanner* m_pResultBanner = nullptr;
    RainRing* m_pRainRing = nullptr;              // payout ring shower
    UIMgrCallLog m_calls;                         // kept for the tests

private:
    std::vector<DebugTextEntry> m_debugTexts;
};

extern CUIMgr* g_CUIMgr;

// The manager under `parent` when none exists (the existing one otherwise); null for a null
// parent.
CUIMgr* UIMgr_Create(RvTask* parent);
// Releases what the current mode's screens loaded; 0 (nothing is held in this build).
int UIMgr_ReleaseModeResources();
// 1 when the manager exists.
int UIMgr_Exists();

// The manager's call log; null without the manager.
const UIMgrCallLog* UIMgr_GetCallLog();

// Game UI lifetime.
void UIMgr_CreateGameUI();
int UIMgr_DestroyGameUI();
// UIMgr_DestroyGameUI, then 1; 0 without manager.
int UIMgr_FreeGameUI();
void UIMgr_ShowScriptError();
void UIMgr_DebugDrawString();

// Number display.
int UIMgr_CreateNumberDisplay(int x);
int UIMgr_DestroyNumberDisplay();
float UIMgr_GetNumberDisplayValue();
int UIMgr_SetNumberDisplayValue(float f);

// Info message, fade and character intro.
void UIMgr_SetInfoFadeIn(int id, int x);
void UIMgr_SetInfoFadeOut();
void UIMgr_SetFadeIn();
void UIMgr_SetFadeOut();
// The fade's IsFinished; 1 without manager or fade.
int UIMgr_IsFadeFinished();
void UIMgr_SetFadeVisible(int flag);
void UIMgr_StartTimedFade(float seconds);
void UIMgr_SetFadeFlag(int flag);
void UIMgr_SetCharacterIntroStart();
void UIMgr_SetCharacterIntroEnd();
void UIMgr_SetCharacterBorderHide();

// Distance prompt.
void UIMgr_SetDistancePromptFadeIn();
void UIMgr_SetDistancePromptFadeOut();
void UIMgr_DistancePromptNextSegment();
void UIMgr_SetDistanceCharIconChange(int flag);
void UIMgr_SetDistanceProgressFrozen(int flag);

// Item display.
void UIMgr_StartItemDisplay();
// 0: no item display plays in this build.
int UIMgr_IsItemDisplayBusy();

// Result tally (result widget 1).
void UIMgr_ResultStart();
void UIMgr_ResultShow(int flag);
void UIMgr_ResultSkip();
// Complete once the rank effect has played or the tally was skipped.
int UIMgr_ResultIsComplete();
// 3 s after the rank letter: the tally may be closed.
int UIMgr_ResultIsFinished();
int UIMgr_ResultIsRankShown();

// Fireworks: start, stop, and silence their burst cues for the rest of the game.
void UIMgr_SetFireWorkFadeIn();
void UIMgr_SetFireWorkFadeOut();
void UIMgr_MuteFireWork();

// Dispenser counter panel: picture 1 (empty), 0 (error), 2 with the count. Each answers 1 when
// the panel took the call (it always does once built), 0 without the panel. Reset answers 1 when
// the panel was shown.
int UIMgr_CounterPanelIn();
int UIMgr_CounterPanelOut();
int UIMgr_CounterPanelShowCount(int withCount);
int UIMgr_CounterPanelReset();

void UIMgr_TimeBonusStart();
void UIMgr_SetRingResultFadeIn();
void UIMgr_SetJackpotFadeIn();
void UIMgr_SetJackpotFadeOut();

// Payout panel.
int UIMgr_PayOutFadeIn();
int UIMgr_PayOutFadeOut();
// 1 once the count has settled.
int UIMgr_PayOutIsDone();
int UIMgr_PayOutSetCount(int count);
void UIMgr_PayOutSetFaultShown(int flag);
// The dispenser fault panel is up: the fireworks and the payout ring shower play no cues.
int UIMgr_PayOutIsFaultShown();

void UIMgr_PlacePopupSetPlace(int place);

// Section progress bar (result widget 2).
void UIMgr_SectionBarStart();
void UIMgr_SectionBarFinish(int animated);
void UIMgr_SectionBarSkipToEnd();

// Result banner (result widget 3).
void UIMgr_ResultBannerStart();
// The first argument is ignored.
void UIMgr_ResultBannerLeave(int ignored, int animated);
void UIMgr_ResultBannerShowPlaceNow();
void UIMgr_ResultBannerSetDashFlag();
void UIMgr_ResultBannerSetRunnerFlag();
void UIMgr_ResultBannerSetBossFlag();
int UIMgr_ResultBannerIsFanfarePlayed();
int UIMgr_ResultBannerGetDashFlag();
int UIMgr_ResultBannerGetRunnerFlag();

// Start and stop the payout ring shower when it exists.
void UIMgr_RainRingStart();
void UIMgr_RainRingStop();

// Ticket-count widget: none in this build; both do nothing.
void UIMgr_TicketCountStart();
void UIMgr_TicketCountClear();
