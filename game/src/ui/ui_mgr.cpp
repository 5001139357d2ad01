/*
 * Owns the UI widgets and forwards to them the task passes, the boss and stage events, and the
 * calls of the free UIMgr functions. The fade and the counter panel are built once their data
 * banks are loaded and live as long as the manager; the game UI widgets come and go with
 * CreateGameUI and DestroyGameUI, and the number display has its own pair of calls. A widget slot
 * may be null at almost any time, so users test it first. The free functions reach the manager
 * through g_CUIMgr, which its constructor sets and its destructor clears.
 */
#include "ui/ui_mgr.h"

#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/pause_mgr.h"
#include "app/score.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_attack.h"
#include "boss/boss_demo.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/game_log.h"
#include "runner/character.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "track/rain_ring.h"
#include "ui/demo.h"
#include "ui/fireworks.h"
#include "ui/jackpot.h"
#include "ui/place_popup.h"
#include "ui/ring_result.h"
#include "ui/screens.h"
#include "ui/time_bonus.h"
#include "ui/tutorial.h"
#include "ui/ui_fade.h"
#include "ui/ui_info.h"
#include "ui/widgets.h"
#include "zerith/ze_debug_text.h"

#include <new>
#include <utility>

// Set by the constructor rather than by UIMgr_Create, so a manager built directly is also found by
// the free functions.
CUIMgr* g_CUIMgr = nullptr;

namespace {

constexpr int kPriority = 2;
constexpr int kSeIntro = 0x10000;
constexpr int kSeOutro = 0x10001;
// Handlers are bound by index, so the order must match the constructor. The last name is
// registered later, in OnStagePhaseChange, but the destructor removes all six.
const char* const kEvents[] = {"OnBossBattleIntroStart", "OnBossBattleIntroEnd", "OnBossBattleOutroStart",
                               "OnBossBattleOutroEnd",   "OnStagePhaseChange",   "OnSpringStart"};

// The old widget is deleted before the new one is built, so the two never exist together. A failed
// allocation leaves the slot null, which the users of the slot already handle.
template <typename T>
void Replace(T*& slot) {
    delete slot;
    slot = new (std::nothrow) T();
}

// Clearing the slot lets a removal be repeated, as when the destructor runs DestroyGameUI after
// the game UI is already gone.
template <typename T>
void Remove(T*& slot) {
    delete slot;
    slot = nullptr;
}

// The beaten flag of the current boss's attack; 0 without boss or attack.
int BossBeaten() {
    Boss* boss = GetBoss();
    BossAttack* attack = boss != nullptr ? boss->GetAttack() : nullptr;
    return attack != nullptr && attack->succeeding ? 1 : 0;
}

} // namespace

// Builds no widgets: the banks may not be loaded yet, so that is left to PreUpdate.
CUIMgr::CUIMgr(RvTask* parent) : RvTask(parent) {
    g_CUIMgr = this;
    EventDispatch::AddListener(kEvents[0], this, &CUIMgr::OnBossBattleIntroStart, kPriority);
    EventDispatch::AddListener(kEvents[1], this, &CUIMgr::OnBossBattleIntroEnd, kPriority);
    EventDispatch::AddListener(kEvents[2], this, &CUIMgr::OnBossBattleOutroStart, kPriority);
    EventDispatch::AddListener(kEvents[3], this, &CUIMgr::OnBossBattleOutroEnd, kPriority);
    EventDispatch::AddListener(kEvents[4], this, &CUIMgr::OnStagePhaseChange, kPriority);
}

CUIMgr::~CUIMgr() {
    // Listeners go first, so no event can reach a handler while the widgets are being deleted.
    for (const char* name : kEvents) {
        EventDispatch::RemoveListener(name, this);
    }
    DestroyGameUI();
    Remove(m_pNumberDisplay);
    Remove(m_pFade);
    Remove(m_pCounterPanel);
    // Clears the pointer only if it still names this manager; a later one may have taken it over.
    if (g_CUIMgr == this) {
        g_CUIMgr = nullptr;
    }
}

void CUIMgr::PreUpdate() {
    if (!PauseMgr_IsLevelBelow(1) || (GetTaskFlags() & UIMGR_BASE_BUILT) != 0) {
        return;
    }
    // Tried again on each pass until all four banks are in. CUIFade checks its banks only in its
    // constructor, so building it too early would leave it without a picture for good.
    for (int bank : {45, 46, 68, UIMGR_BASE_BANK}) {
        if (!DataMgr_IsBankLoaded(bank)) {
            return;
        }
    }
    CreateBaseWidgets();
}

// UIMGR_BASE_BUILT stops PreUpdate from replacing these two again, which would cut off a running
// fade.
void CUIMgr::CreateBaseWidgets() {
    Replace(m_pFade);
    Replace(m_pCounterPanel);
    SetTaskFlags(GetTaskFlags() | UIMGR_BASE_BUILT);
}

void CUIMgr::Update() {
    // Widgets keep moving at pause levels 1 and 2, whereas the first build in PreUpdate waits for
    // a level below 1.
    if (!PauseMgr_IsLevelBelow(3)) {
        return;
    }
    if (m_pFade) m_pFade->Update();
    if (m_pCounterPanel) m_pCounterPanel->Update();
    if (m_pNumberDisplay) m_pNumberDisplay->Update();
    if (m_pCharacterIntro) m_pCharacterIntro->Update();
    if (m_pDistancePrompt) m_pDistancePrompt->Update();
    if (m_pInfo) m_pInfo->Update();
    if (m_pResult) m_pResult->Update();
    if (m_pPayOut) m_pPayOut->Update();
    if (m_pTimeBonus) m_pTimeBonus->Update();
    if (m_pRingResult) m_pRingResult->Update();
    if (m_pJackpot) m_pJackpot->Update();
    if (m_pPlacePopup) m_pPlacePopup->Update();
    if (m_pRainRing) m_pRainRing->Update();
    if (m_pFireWork) m_pFireWork->Update();
    if (m_pSectionBar) m_pSectionBar->Update();
    if (m_pResultBanner) m_pResultBanner->Update();
}

void CUIMgr::Draw() {
    // Debug texts age only when they are drawn, so during a tutorial they are neither shown nor
    // used up. Draw has no pause test, so widgets stay visible while Update stands still.
    if (!Tutorial_IsActive()) {
        DrawDebugTexts();
    }
    if (m_pFade) m_pFade->Draw();
    if (m_pCounterPanel) m_pCounterPanel->Draw();
    if (m_pNumberDisplay) m_pNumberDisplay->Draw();
    if (m_pCharacterIntro) m_pCharacterIntro->Draw();
    if (m_pDistancePrompt) m_pDistancePrompt->Draw();
    if (m_pInfo) m_pInfo->Draw();
    if (m_pResult) m_pResult->Draw();
    if (m_pPayOut) m_pPayOut->Draw();
    if (m_pTimeBonus) m_pTimeBonus->Draw();
    if (m_pRingResult) m_pRingResult->Draw();
    if (m_pJackpot) m_pJackpot->Draw();
    if (m_pPlacePopup) m_pPlacePopup->Draw();
    if (m_pRainRing) m_pRainRing->Draw();
    if (m_pFireWork) m_pFireWork->Draw();
    if (m_pSectionBar) m_pSectionBar->Draw();
    if (m_pResultBanner) m_pResultBanner->Draw();
}

void CUIMgr::CreateRainRing() { Replace(m_pRainRing); }

// A null text is stored as an empty one. The entry is drawn at least once, even with frames at 0,
// because its age is checked after drawing.
void CUIMgr::AddDebugText(const char* text, int32_t x, int32_t y, int32_t size, uint32_t colour, float frames) {
    DebugTextEntry entry;
    entry.text = text != nullptr ? text : "";
    entry.x = x;
    entry.y = y;
    entry.size = size;
    entry.colour = colour;
    entry.framesLeft = frames;
    m_debugTexts.push_back(std::move(entry));
}

void CUIMgr::DrawDebugTexts() {
    for (auto it = m_debugTexts.begin(); it != m_debugTexts.end();) {
        const int pushed = ZeDebugPushState();
        ZeDebugSetCharWidth(it->size);
        // Above size 1 the characters are one unit taller than wide: size 8 gives width 8 and
        // height 9.
        ZeDebugSetCharHeight(it->size > 1 ? it->size + 1 : it->size);
        ZeDebugSetColor(it->colour);
        ZeDebugPrintf(it->x, it->y, "%s", it->text.c_str());
        // Pops only what was really pushed, so the debug text state stack stays balanced.
        if (pushed) {
            ZeDebugPopState();
        }
        // Life is counted in draws, not in game-speed frames: 2.5 is drawn three times, going 1.5,
        // 0.5, -0.5.
        it->framesLeft -= 1.0f;
        // erase returns the entry after the removed one, so the loop must not step forward again
        // in that case.
        it = it->framesLeft <= 0.0f ? m_debugTexts.erase(it) : it + 1;
    }
}

// Existing widgets are replaced, not reused, so their state is lost and pointers taken from the
// slots before this call become invalid.
void CUIMgr::CreateGameUI() {
    Replace(m_pCharacterIntro);
    Replace(m_pDistancePrompt);
    Replace(m_pInfo);
    Replace(m_pResult);
    Replace(m_pPayOut);
    Replace(m_pTimeBonus);
    Replace(m_pRingResult);
    Replace(m_pJackpot);
    CreateRainRing();
    Replace(m_pFireWork);
    Replace(m_pSectionBar);
    Replace(m_pResultBanner);
    Replace(m_pPlacePopup);
}

int CUIMgr::DestroyGameUI() {
    // Taken before the removals, since Remove clears the slots. The result is 1 if at least one
    // game widget existed; the fade, counter panel and number display neither count nor get
    // deleted.
    const int had = (m_pCharacterIntro || m_pDistancePrompt || m_pInfo || m_pResult || m_pPayOut || m_pTimeBonus ||
                     m_pRingResult || m_pJackpot || m_pRainRing || m_pFireWork || m_pSectionBar || m_pResultBanner ||
                     m_pPlacePopup)
                        ? 1
                        : 0;
    Remove(m_pCharacterIntro);
    Remove(m_pDistancePrompt);
    Remove(m_pInfo);
    Remove(m_pResult);
    Remove(m_pPayOut);
    Remove(m_pTimeBonus);
    Remove(m_pRingResult);
    Remove(m_pJackpot);
    Remove(m_pRainRing);
    Remove(m_pFireWork);
    Remove(m_pSectionBar);
    Remove(m_pResultBanner);
    Remove(m_pPlacePopup);
    return had;
}

// Pairs with OnBossBattleIntroEnd, which brings the score HUD back. The HUD and the sound react
// even when no game UI exists.
void CUIMgr::OnBossBattleIntroStart(void*) {
    if (m_pCharacterIntro) m_pCharacterIntro->IntroStart(1);
    Score_HudOut();
    SoundMgr_PlaySE(kSeIntro, 1.0f);
}

void CUIMgr::OnBossBattleIntroEnd(void*) {
    if (m_pCharacterIntro) m_pCharacterIntro->IntroEnd(1);
    Score_HudIn();
    SoundMgr_PlaySE(kSeOutro, 1.0f);
}

void CUIMgr::OnBossBattleOutroStart(void*) {
    const int beaten = BossBeaten();
    Score_HudOut();
    // During a boss demo the outro is neither shown nor sounded, but the score HUD still leaves
    // and the log entry below is still written.
    if (m_pCharacterIntro != nullptr && BossDemo_IsActive() != 1) {
        m_pCharacterIntro->OutroStart(beaten, Score_GetBossPoints());
        SoundMgr_PlaySE(kSeIntro, 1.0f);
    }
    // The code is 4 for a beaten boss and 5 otherwise, which includes the case where no boss or
    // attack exists.
    GameLog_AddEntry("CLEAR", "NG", CharacterGetPieceDistance(), CharacterGetCurrentSpeed(), beaten ? 4 : 5, 0, -1);
}

void CUIMgr::OnBossBattleOutroEnd(void*) {
    // The same test as in OnBossBattleOutroStart, so the closing sound goes with an outro panel.
    if (m_pCharacterIntro != nullptr && BossDemo_IsActive() != 1) {
        m_pCharacterIntro->OutroEnd();
        SoundMgr_PlaySE(kSeOutro, 1.0f);
    }
}

// Turns stage phases into steps of the distance prompt; the argument points to the phase as an
// int. Arcade play advances at phases 2, 5 and 6 and finishes at 7, while the other mode advances
// at 2, 3, 4 and 5 and finishes at 6.
void CUIMgr::OnStagePhaseChange(void* argument) {
    if (!BackgroundIsStageReady() || m_pDistancePrompt == nullptr || argument == nullptr) {
        return;
    }
    CUIDistancePrompt& prompt = *m_pDistancePrompt;
    const int phase = *static_cast<const int*>(argument);
    const bool arcade = BackupMgr_GetGameMode() != 0;
    // The phase's length, when the stage manager knows it; then the given segment start.
    auto length = [&prompt](bool setStart, float start) {
        float remaining = 0.0f;
        if (StageMgr_GetPhaseRemaining(&remaining)) {
            prompt.SetSegmentLength(remaining);
            if (setStart) {
                prompt.SetSegmentStart(start);
            }
        }
    };
    // Steps to the next segment before asking for the phase's length, so the length is set after
    // the step. The segment start is left alone.
    auto advance = [&]() {
        prompt.NextSegment();
        prompt.MarkAdvanced();
        length(false, 0.0f);
    };
    switch (phase) {
    case 1:
        // The first phase only measures the segment already current; nothing is advanced.
        length(true, 240.0f);
        break;
    case 2:
        advance();
        break;
    case 3:
        // Arcade play stays in the same segment through phase 3.
        if (!arcade) advance();
        break;
    case 4:
        if (arcade) {
            // Listening starts only here, so springs met before phase 4 do not fade the prompt
            // out, and outside arcade play it is never registered.
            EventDispatch::AddListener(kEvents[5], this, &CUIMgr::OnSpringStart, kPriority);
            length(true, 0.0f);
        } else {
            advance();
        }
        break;
    case 5:
        advance();
        break;
    case 6:
        if (arcade) {
            advance();
        } else {
            prompt.Finish();
        }
        break;
    case 7:
        if (arcade) prompt.Finish();
        break;
    default:
        break;
    }
}

void CUIMgr::OnSpringStart(void*) {
    // With fewer than four segments the spring leaves the prompt on screen.
    if (m_pDistancePrompt != nullptr && m_pDistancePrompt->GetSegmentCount() >= 4) {
        m_pDistancePrompt->FadeOut();
    }
}

// Returns the existing manager on a repeated call and then ignores `parent`. A null parent gives
// null even when a manager exists.
CUIMgr* UIMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CUIMgr == nullptr) {
        // The result is not stored, because the constructor puts the manager into g_CUIMgr; if the
        // allocation fails, null is returned below.
        new (std::nothrow) CUIMgr(parent);
    }
    return g_CUIMgr;
}

int UIMgr_ReleaseModeResources() {
    return 0;
}

int UIMgr_Exists() { return g_CUIMgr != nullptr ? 1 : 0; }

namespace {

// These lookups give null both without a manager and with an empty slot, so a single test in the
// callers covers both cases.
CUIResult* Result() { return g_CUIMgr ? g_CUIMgr->m_pResult : nullptr; }
CUIPayOut* PayOut() { return g_CUIMgr ? g_CUIMgr->m_pPayOut : nullptr; }
CUISectionBar* SectionBar() { return g_CUIMgr ? g_CUIMgr->m_pSectionBar : nullptr; }
CUIResultBanner* Banner() { return g_CUIMgr ? g_CUIMgr->m_pResultBanner : nullptr; }
CUICounterPanel* Panel() { return g_CUIMgr ? g_CUIMgr->m_pCounterPanel : nullptr; }
CUIFade* Fade() { return g_CUIMgr ? g_CUIMgr->m_pFade : nullptr; }
CUIInfo* Info() { return g_CUIMgr ? g_CUIMgr->m_pInfo : nullptr; }
CUICharacterIntro* Intro() { return g_CUIMgr ? g_CUIMgr->m_pCharacterIntro : nullptr; }
CUIDistancePrompt* Prompt() { return g_CUIMgr ? g_CUIMgr->m_pDistancePrompt : nullptr; }
CUINumberDisplay* Number() { return g_CUIMgr ? g_CUIMgr->m_pNumberDisplay : nullptr; }

} // namespace

// The log is part of the manager, so the pointer is valid only while that manager lives.
const UIMgrCallLog* UIMgr_GetCallLog() { return g_CUIMgr != nullptr ? &g_CUIMgr->m_calls : nullptr; }

void UIMgr_CreateGameUI() {
    if (g_CUIMgr != nullptr) {
        ++g_CUIMgr->m_calls.createGameUI;
        g_CUIMgr->CreateGameUI();
    }
}

// Returns whether game widgets were there to delete, and counts the call in the log.
int UIMgr_DestroyGameUI() {
    if (g_CUIMgr == nullptr) {
        return 0;
    }
    ++g_CUIMgr->m_calls.destroyGameUI;
    return g_CUIMgr->DestroyGameUI();
}

// Deletes the same widgets as UIMgr_DestroyGameUI, but is not counted and returns 1 whenever a
// manager exists, even if there was nothing to delete.
int UIMgr_FreeGameUI() {
    if (g_CUIMgr == nullptr) {
        return 0;
    }
    g_CUIMgr->DestroyGameUI();
    return 1;
}

void UIMgr_ShowScriptError() {}
void UIMgr_DebugDrawString() {}

int UIMgr_CreateNumberDisplay(int x) {
    if (g_CUIMgr == nullptr) {
        return 0;
    }
    // Replace cannot be used here, since it builds widgets without arguments. The display survives
    // DestroyGameUI and lasts until UIMgr_DestroyNumberDisplay, the next creation or the manager's
    // end.
    delete g_CUIMgr->m_pNumberDisplay;
    g_CUIMgr->m_pNumberDisplay = new (std::nothrow) CUINumberDisplay(x);
    return 1;
}
int UIMgr_DestroyNumberDisplay() {
    if (g_CUIMgr == nullptr) {
        return 0;
    }
    delete g_CUIMgr->m_pNumberDisplay;
    g_CUIMgr->m_pNumberDisplay = nullptr;
    return 1;
}
// A result of 0 can mean a value of 0 or no display; UIMgr_SetNumberDisplayValue tells the two
// apart by its return value.
float UIMgr_GetNumberDisplayValue() { return Number() ? Number()->GetValue() : 0.0f; }
int UIMgr_SetNumberDisplayValue(float f) {
    if (CUINumberDisplay* w = Number()) {
        w->SetValue(f);
        return 1;
    }
    return 0;
}

void UIMgr_SetInfoFadeIn(int id, int x) {
    if (g_CUIMgr == nullptr) return;
    // Logged before the widget is looked up, so a request counts even if there is no info widget
    // or it refuses the message.
    ++g_CUIMgr->m_calls.infoFadeIn;
    g_CUIMgr->m_calls.infoFadeInId = id;
    g_CUIMgr->m_calls.infoFadeInValue = x;
    if (CUIInfo* w = Info()) w->FadeIn(id, x);
}
void UIMgr_SetInfoFadeOut() {
    if (g_CUIMgr == nullptr) return;
    ++g_CUIMgr->m_calls.infoFadeOut;
    if (CUIInfo* w = Info()) w->FadeOut();
}
void UIMgr_SetFadeIn() {
    if (g_CUIMgr == nullptr) return;
    ++g_CUIMgr->m_calls.fadeIn;
    if (CUIFade* w = Fade()) w->FadeIn();
}
void UIMgr_SetFadeOut() {
    if (g_CUIMgr == nullptr) return;
    ++g_CUIMgr->m_calls.fadeOut;
    if (CUIFade* w = Fade()) w->FadeOut();
}
// Without a fade this reports finished, so code waiting for it does not hang before the base
// widgets are built.
int UIMgr_IsFadeFinished() { return Fade() ? Fade()->IsFinished() : 1; }
void UIMgr_SetFadeVisible(int flag) {
    // Changes visibility only: mode and frame are kept, so a fade hidden midway goes on from there
    // when shown again.
    if (CUIFade* w = Fade()) w->SetShown(flag);
}
void UIMgr_StartTimedFade(float seconds) {
    if (CUIFade* w = Fade()) w->StartTimed(seconds);
}
void UIMgr_SetFadeFlag(int flag) {
    // Switches the second picture, which does not depend on the main fade's state.
    if (CUIFade* w = Fade()) w->SetSecondShown(flag);
}
void UIMgr_SetCharacterIntroStart() {
    // Passes 0 where the boss event handler passes 1, and leaves the score HUD and the sound
    // alone.
    if (CUICharacterIntro* w = Intro()) w->IntroStart(0);
}
void UIMgr_SetCharacterIntroEnd() {
    if (CUICharacterIntro* w = Intro()) w->IntroEnd(0);
}
void UIMgr_SetCharacterBorderHide() {
    if (CUICharacterIntro* w = Intro()) w->HideBorder();
}

void UIMgr_SetDistancePromptFadeIn() {
    if (CUIDistancePrompt* w = Prompt()) w->FadeIn();
}
void UIMgr_SetDistancePromptFadeOut() {
    if (CUIDistancePrompt* w = Prompt()) w->FadeOut();
}
void UIMgr_DistancePromptNextSegment() {
    if (CUIDistancePrompt* w = Prompt()) {
        // The same two steps as on a phase change, but the segment length is not updated here.
        w->NextSegment();
        w->MarkAdvanced();
    }
}
void UIMgr_SetDistanceCharIconChange(int flag) {
    if (CUIDistancePrompt* w = Prompt()) w->SetCharIconChange(flag);
}
void UIMgr_SetDistanceProgressFrozen(int flag) {
    if (CUIDistancePrompt* w = Prompt()) w->SetProgressFrozen(flag);
}

void UIMgr_StartItemDisplay() {}
int UIMgr_IsItemDisplayBusy() { return 0; }

void UIMgr_ResultStart() {
    if (CUIResult* w = Result()) {
        w->Start();
    }
}
void UIMgr_ResultShow(int flag) {
    if (CUIResult* w = Result()) {
        w->Show(flag);
    }
}
void UIMgr_ResultSkip() {
    if (CUIResult* w = Result()) {
        w->Skip();
    }
}
// This and the next two queries answer 0 without a result widget, so a wait on them needs the game
// UI to exist.
int UIMgr_ResultIsComplete() { return Result() ? Result()->IsComplete() : 0; }
int UIMgr_ResultIsFinished() { return Result() ? Result()->IsFinished() : 0; }
int UIMgr_ResultIsRankShown() { return Result() ? Result()->IsRankShown() : 0; }

void UIMgr_SetFireWorkFadeIn() {
    if (g_CUIMgr == nullptr) return;
    ++g_CUIMgr->m_calls.fireWorkFadeIn;
    if (CUIFireWork* w = g_CUIMgr->m_pFireWork) w->Start();
}
void UIMgr_SetFireWorkFadeOut() {
    if (g_CUIMgr == nullptr) return;
    ++g_CUIMgr->m_calls.fireWorkFadeOut;
    if (CUIFireWork* w = g_CUIMgr->m_pFireWork) w->Stop();
}
void UIMgr_MuteFireWork() {
    // Unlike starting and stopping the fireworks, muting is not counted in the call log.
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pFireWork != nullptr) g_CUIMgr->m_pFireWork->Mute();
}

// In, Out and ShowCount each select a panel state. The panel is a base widget, so these calls work
// without the game UI.
int UIMgr_CounterPanelIn() { return Panel() ? Panel()->SetState(COUNTERPANEL_EMPTY, 0) : 0; }
int UIMgr_CounterPanelOut() { return Panel() ? Panel()->SetState(COUNTERPANEL_ERROR, 0) : 0; }
int UIMgr_CounterPanelShowCount(int withCount) {
    return Panel() ? Panel()->SetState(COUNTERPANEL_COUNT, withCount) : 0;
}
int UIMgr_CounterPanelReset() { return Panel() ? Panel()->Reset() : 0; }

void UIMgr_TimeBonusStart() {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pTimeBonus != nullptr) {
        g_CUIMgr->m_pTimeBonus->Start();
    }
}
void UIMgr_SetRingResultFadeIn() {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pRingResult != nullptr) {
        g_CUIMgr->m_pRingResult->FadeIn();
    }
}
void UIMgr_SetJackpotFadeIn() {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pJackpot != nullptr) g_CUIMgr->m_pJackpot->FadeIn();
}
void UIMgr_SetJackpotFadeOut() {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pJackpot != nullptr) g_CUIMgr->m_pJackpot->FadeOut();
}

// The return value tells whether a pay-out widget was there to take the request, not whether the
// fade has ended.
int UIMgr_PayOutFadeIn() {
    if (CUIPayOut* w = PayOut()) {
        w->FadeIn();
        return 1;
    }
    return 0;
}
int UIMgr_PayOutFadeOut() {
    if (CUIPayOut* w = PayOut()) {
        w->FadeOut();
        return 1;
    }
    return 0;
}
int UIMgr_PayOutIsDone() { return PayOut() ? PayOut()->IsDone() : 0; }
int UIMgr_PayOutSetCount(int count) {
    if (CUIPayOut* w = PayOut()) {
        w->SetCount(count);
        return 1;
    }
    return 0;
}
void UIMgr_PayOutSetFaultShown(int flag) {
    if (CUIPayOut* w = PayOut()) {
        w->SetFaultShown(flag);
    }
}
int UIMgr_PayOutIsFaultShown() { return PayOut() ? PayOut()->IsFaultShown() : 0; }

void UIMgr_PlacePopupSetPlace(int place) {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pPlacePopup != nullptr) {
        // The cast turns a negative place into a large unsigned number, -1 into 4294967295.
        g_CUIMgr->m_pPlacePopup->SetPlace(static_cast<uint32_t>(place));
    }
}

void UIMgr_SectionBarStart() {
    if (CUISectionBar* w = SectionBar()) {
        w->Start();
    }
}
void UIMgr_SectionBarFinish(int animated) {
    if (CUISectionBar* w = SectionBar()) {
        w->Finish(animated);
    }
}
void UIMgr_SectionBarSkipToEnd() {
    if (CUISectionBar* w = SectionBar()) {
        w->SkipToEnd();
    }
}

void UIMgr_ResultBannerStart() {
    if (CUIResultBanner* w = Banner()) {
        w->Start(0);
    }
}
void UIMgr_ResultBannerLeave(int, int animated) {
    if (CUIResultBanner* w = Banner()) {
        // The first parameter of this function is ignored and Leave is always given 1; only
        // `animated` is passed on.
        w->Leave(1, animated);
    }
}
void UIMgr_ResultBannerShowPlaceNow() {
    if (CUIResultBanner* w = Banner()) {
        w->ShowPlaceNow();
    }
}
void UIMgr_ResultBannerSetDashFlag() {
    if (CUIResultBanner* w = Banner()) {
        w->SetDashFlag();
    }
}
void UIMgr_ResultBannerSetRunnerFlag() {
    if (CUIResultBanner* w = Banner()) {
        w->SetRunnerFlag();
    }
}
void UIMgr_ResultBannerSetBossFlag() {
    if (CUIResultBanner* w = Banner()) {
        w->SetBossFlag();
    }
}
// The banner queries read 0 without a banner, the same as a flag that is not set.
int UIMgr_ResultBannerIsFanfarePlayed() { return Banner() ? Banner()->IsFanfarePlayed() : 0; }
int UIMgr_ResultBannerGetDashFlag() { return Banner() ? Banner()->GetDashFlag() : 0; }
int UIMgr_ResultBannerGetRunnerFlag() { return Banner() ? Banner()->GetRunnerFlag() : 0; }

void UIMgr_RainRingStart() {
    // The widget is made by CreateGameUI, so a start request before that is dropped, not
    // remembered.
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pRainRing != nullptr) {
        g_CUIMgr->m_pRainRing->Start();
    }
}

void UIMgr_RainRingStop() {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pRainRing != nullptr) {
        g_CUIMgr->m_pRainRing->Stop();
    }
}

void UIMgr_TicketCountStart() {}
void UIMgr_TicketCountClear() {}
