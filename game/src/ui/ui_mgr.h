// The UI manager: an always-present child of the mode controller. It owns the in-game widgets
// between UIMgr_CreateGameUI and UIMgr_DestroyGameUI and the dispenser counter panel, which it
// builds on its first update after the resident UI bank (82) is loaded and keeps in every mode.
// This build's widgets draw nothing: they keep what they are told and report their ends on the
// frame after their start. Every UIMgr_ function does nothing and answers its "without manager"
// value (0 unless said) when the manager or the widget does not exist. Main thread only.
#pragma once

#include "rovane/rv_task.h"

class CUIResult;
class CUIPayOut;
class CUISectionBar;
class CUIResultBanner;
class CUICounterPanel;
class RainRing;

// The calls that this build's stand-in widgets keep for the tests: counts since the manager was
// made, and the last arguments.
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
    int32_t springGestureSuccess = 0;  // the success flag UIMgr_MarkSpringGestureSuccess sets
    int32_t modeFlagResets = 0;
    int32_t modeFlag = -1;             // the last value handed to UIMgr_ResetModeFlag
};

// The resident bank the counter panel is built from.
constexpr int UIMGR_BASE_BANK = 82;

class CUIMgr : public RvTask {
public:
    // Publishes itself as g_CUIMgr.
    explicit CUIMgr(RvTask* parent);
    // Deletes the game widgets and the counter panel; clears g_CUIMgr when it names this manager.
    ~CUIMgr() override;

    // Builds the counter panel once UIMGR_BASE_BANK is loaded; then runs the widgets' frames.
    void Update() override;

    // Builds the in-game widgets (none when they exist already).
    void CreateGameUI();
    // Deletes the in-game widgets; 1 when there were some.
    int DestroyGameUI();
    // Builds the base widgets (the counter panel) when they do not exist; the update calls it
    // once the resident bank is loaded.
    void CreateBaseWidgets();
    // Draws the ring shower.
    void Draw() override;
    // Makes a new ring shower in place of the old one (CreateGameUI does this); the shower lives
    // until the manager is destroyed or replaced.
    void CreateRainRing();

    CUIResult* m_pResult = nullptr;            // result tally
    CUIPayOut* m_pPayOut = nullptr;            // payout panel
    CUISectionBar* m_pSectionBar = nullptr;    // section progress bar
    CUIResultBanner* m_pResultBanner = nullptr; // result banner
    CUICounterPanel* m_pCounterPanel = nullptr; // dispenser fault panel (base widget)
    int32_t m_rank = 0;                        // last rank handed to UIMgr_SetRank
    int32_t m_springMode = 0;
    int32_t m_gameUIVisible = 0;
    RainRing* m_pRainRing = nullptr;           // payout ring shower; owned
    int32_t m_payoutSoundMuted = 0;            // the payout panel's sound mute flag
    UIMgrCallLog m_calls;                      // kept for the tests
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
// Sets the spring-gesture success flag (the boss attack's end of a won fight).
void UIMgr_MarkSpringGestureSuccess();
// Stores the value as the HUD's mode flag (modes pass 0 when they end).
void UIMgr_ResetModeFlag(int value);

// Game UI lifetime.
void UIMgr_CreateGameUI();
int UIMgr_DestroyGameUI();
// UIMgr_DestroyGameUI, then 1; 0 without manager.
int UIMgr_FreeGameUI();
// Marks the game UI visible (the script's "UISetGameUIVisible").
void UIMgr_SetGameUIVisible();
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
// 1 (no fade runs in this build; also 1 without manager).
int UIMgr_IsFadeFinished();
// Same as UIMgr_IsFadeFinished.
int UIMgr_IsFadeEnd();
void UIMgr_SetFadeVisible(int flag);
void UIMgr_StartTimedFade(float seconds);
void UIMgr_SetFadeFlag(int flag);
void UIMgr_ScreenFlash(float duration);
void UIMgr_SetCharacterIntroStart();
void UIMgr_SetCharacterIntroEnd();
void UIMgr_SetCharacterBorderHide();

// Distance prompt.
void UIMgr_SetDistancePromptFadeIn();
void UIMgr_SetDistancePromptFadeOut();
void UIMgr_DistancePromptNextSegment();
void UIMgr_SetDistanceCharIconChange(int flag);
void UIMgr_SetDistanceProgressFrozen(int flag);

// Stage widget, item display, spring mode.
void UIMgr_MainPanelIn();
void UIMgr_MainPanelOut();
void UIMgr_SetSpringMode(int flag);
void UIMgr_StartItemDisplay();
// 0: no item display plays in this build.
int UIMgr_IsItemDisplayBusy();

// Result tally (result widget 1).
void UIMgr_ResultStart();
void UIMgr_ResultShow(int flag);
void UIMgr_ResultSkip();
// 1 from the frame after the start.
int UIMgr_ResultIsComplete();
// 1 from the frame after the start (the tally may be closed).
int UIMgr_ResultIsFinished();
int UIMgr_ResultIsRankShown();

// Fireworks.
void UIMgr_SetFireWorkFadeIn();
void UIMgr_SetFireWorkFadeOut();
void UIMgr_MuteFireWork();
void UIMgr_ClearFireWorkFlag();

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
// 1 from the frame after the fade-in.
int UIMgr_PayOutIsDone();
int UIMgr_PayOutSetCount(int count);
void UIMgr_PayOutSetFaultShown(int flag);
int UIMgr_PayOutIsFaultShown();

void UIMgr_PlacePopupSetPlace(int place);
// Stores the rank (1..99) for the rank display.
void UIMgr_SetRank(int rank);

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
// 1 from the frame after the start.
int UIMgr_ResultBannerIsFanfarePlayed();
int UIMgr_ResultBannerGetDashFlag();
int UIMgr_ResultBannerGetRunnerFlag();

// Start and stop the payout ring shower when it exists.
void UIMgr_RainRingStart();
void UIMgr_RainRingStop();
// The payout panel's sound mute flag; 0 without the manager or the panel.
int UIMgr_IsPayoutSoundMuted();

// Ticket-count widget: none in this build; both do nothing.
void UIMgr_TicketCountStart();
void UIMgr_TicketCountClear();
