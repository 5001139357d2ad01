#include "ui/ui_mgr.h"

#include "app/data_mgr.h"
#include "track/rain_ring.h"
#include "ui/widgets.h"

#include <new>

CUIMgr* g_CUIMgr = nullptr;

CUIMgr::CUIMgr(RvTask* parent) : RvTask(parent) {
    g_CUIMgr = this;
}

CUIMgr::~CUIMgr() {
    DestroyGameUI();
    delete m_pRainRing;
    m_pRainRing = nullptr;
    delete m_pCounterPanel;
    m_pCounterPanel = nullptr;
    if (g_CUIMgr == this) {
        g_CUIMgr = nullptr;
    }
}

void CUIMgr::Update() {
    if (m_pCounterPanel == nullptr && DataMgr_IsBankLoaded(UIMGR_BASE_BANK)) {
        CreateBaseWidgets();
    }
    if (m_pResult != nullptr) {
        m_pResult->Update();
    }
    if (m_pPayOut != nullptr) {
        m_pPayOut->Update();
    }
    if (m_pSectionBar != nullptr) {
        m_pSectionBar->Update();
    }
    if (m_pResultBanner != nullptr) {
        m_pResultBanner->Update();
    }
    if (m_pCounterPanel != nullptr) {
        m_pCounterPanel->Update();
    }
    if (m_pRainRing != nullptr) {
        m_pRainRing->Update();
    }
}

void CUIMgr::Draw() {
    if (m_pRainRing != nullptr) {
        m_pRainRing->Draw();
    }
}

void CUIMgr::CreateRainRing() {
    delete m_pRainRing;
    m_pRainRing = new (std::nothrow) RainRing();
}

void CUIMgr::CreateGameUI() {
    if (m_pResult == nullptr) {
        m_pResult = new (std::nothrow) CUIResult();
    }
    if (m_pPayOut == nullptr) {
        m_pPayOut = new (std::nothrow) CUIPayOut();
    }
    if (m_pSectionBar == nullptr) {
        m_pSectionBar = new (std::nothrow) CUISectionBar();
    }
    if (m_pResultBanner == nullptr) {
        m_pResultBanner = new (std::nothrow) CUIResultBanner();
    }
    CreateRainRing();
}

int CUIMgr::DestroyGameUI() {
    int had = (m_pResult || m_pPayOut || m_pSectionBar || m_pResultBanner) ? 1 : 0;
    delete m_pResult;
    delete m_pPayOut;
    delete m_pSectionBar;
    delete m_pResultBanner;
    m_pResult = nullptr;
    m_pPayOut = nullptr;
    m_pSectionBar = nullptr;
    m_pResultBanner = nullptr;
    m_gameUIVisible = 0;
    return had;
}

void CUIMgr::CreateBaseWidgets() {
    if (m_pCounterPanel == nullptr) {
        m_pCounterPanel = new (std::nothrow) CUICounterPanel();
    }
}

CUIMgr* UIMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CUIMgr == nullptr) {
        new (std::nothrow) CUIMgr(parent);
    }
    return g_CUIMgr;
}

int UIMgr_ReleaseModeResources() {
    return 0;
}

int UIMgr_Exists() { return g_CUIMgr != nullptr ? 1 : 0; }

namespace {

CUIResult* Result() { return g_CUIMgr ? g_CUIMgr->m_pResult : nullptr; }
CUIPayOut* PayOut() { return g_CUIMgr ? g_CUIMgr->m_pPayOut : nullptr; }
CUISectionBar* SectionBar() { return g_CUIMgr ? g_CUIMgr->m_pSectionBar : nullptr; }
CUIResultBanner* Banner() { return g_CUIMgr ? g_CUIMgr->m_pResultBanner : nullptr; }
CUICounterPanel* Panel() { return g_CUIMgr ? g_CUIMgr->m_pCounterPanel : nullptr; }

} // namespace

const UIMgrCallLog* UIMgr_GetCallLog() { return g_CUIMgr != nullptr ? &g_CUIMgr->m_calls : nullptr; }

void UIMgr_MarkSpringGestureSuccess() {
    if (g_CUIMgr != nullptr) {
        g_CUIMgr->m_calls.springGestureSuccess = 1;
    }
}

void UIMgr_ResetModeFlag(int value) {
    if (g_CUIMgr != nullptr) {
        ++g_CUIMgr->m_calls.modeFlagResets;
        g_CUIMgr->m_calls.modeFlag = value;
    }
}

void UIMgr_CreateGameUI() {
    if (g_CUIMgr != nullptr) {
        ++g_CUIMgr->m_calls.createGameUI;
        g_CUIMgr->CreateGameUI();
    }
}

int UIMgr_DestroyGameUI() {
    if (g_CUIMgr == nullptr) {
        return 0;
    }
    ++g_CUIMgr->m_calls.destroyGameUI;
    return g_CUIMgr->DestroyGameUI();
}

int UIMgr_FreeGameUI() {
    if (g_CUIMgr == nullptr) {
        return 0;
    }
    g_CUIMgr->DestroyGameUI();
    return 1;
}

void UIMgr_SetGameUIVisible() {
    if (g_CUIMgr != nullptr) {
        g_CUIMgr->m_gameUIVisible = 1;
    }
}

void UIMgr_ShowScriptError() {}
void UIMgr_DebugDrawString() {}

int UIMgr_CreateNumberDisplay(int) { return g_CUIMgr ? 1 : 0; }
int UIMgr_DestroyNumberDisplay() { return g_CUIMgr ? 1 : 0; }
float UIMgr_GetNumberDisplayValue() { return 0.0f; }
int UIMgr_SetNumberDisplayValue(float) { return 0; }

void UIMgr_SetInfoFadeIn(int id, int x) {
    if (g_CUIMgr != nullptr) {
        ++g_CUIMgr->m_calls.infoFadeIn;
        g_CUIMgr->m_calls.infoFadeInId = id;
        g_CUIMgr->m_calls.infoFadeInValue = x;
    }
}
void UIMgr_SetInfoFadeOut() {
    if (g_CUIMgr != nullptr) ++g_CUIMgr->m_calls.infoFadeOut;
}
void UIMgr_SetFadeIn() {
    if (g_CUIMgr != nullptr) ++g_CUIMgr->m_calls.fadeIn;
}
void UIMgr_SetFadeOut() {
    if (g_CUIMgr != nullptr) ++g_CUIMgr->m_calls.fadeOut;
}
int UIMgr_IsFadeFinished() { return 1; }
int UIMgr_IsFadeEnd() { return 1; }
void UIMgr_SetFadeVisible(int) {}
void UIMgr_StartTimedFade(float) {}
void UIMgr_SetFadeFlag(int) {}
void UIMgr_ScreenFlash(float) {}
void UIMgr_SetCharacterIntroStart() {}
void UIMgr_SetCharacterIntroEnd() {}
void UIMgr_SetCharacterBorderHide() {}

void UIMgr_SetDistancePromptFadeIn() {}
void UIMgr_SetDistancePromptFadeOut() {}
void UIMgr_DistancePromptNextSegment() {}
void UIMgr_SetDistanceCharIconChange(int) {}
void UIMgr_SetDistanceProgressFrozen(int) {}

void UIMgr_MainPanelIn() {}
void UIMgr_MainPanelOut() {}
void UIMgr_SetSpringMode(int flag) {
    if (g_CUIMgr != nullptr) {
        g_CUIMgr->m_springMode = flag;
    }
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
int UIMgr_ResultIsComplete() { return Result() ? Result()->IsComplete() : 0; }
int UIMgr_ResultIsFinished() { return Result() ? Result()->IsFinished() : 0; }
int UIMgr_ResultIsRankShown() { return Result() ? Result()->IsRankShown() : 0; }

void UIMgr_SetFireWorkFadeIn() {
    if (g_CUIMgr != nullptr) ++g_CUIMgr->m_calls.fireWorkFadeIn;
}
void UIMgr_SetFireWorkFadeOut() {
    if (g_CUIMgr != nullptr) ++g_CUIMgr->m_calls.fireWorkFadeOut;
}
void UIMgr_MuteFireWork() {}
void UIMgr_ClearFireWorkFlag() {}

int UIMgr_CounterPanelIn() { return Panel() ? Panel()->SetState(COUNTERPANEL_EMPTY, 0) : 0; }
int UIMgr_CounterPanelOut() { return Panel() ? Panel()->SetState(COUNTERPANEL_ERROR, 0) : 0; }
int UIMgr_CounterPanelShowCount(int withCount) {
    return Panel() ? Panel()->SetState(COUNTERPANEL_COUNT, withCount) : 0;
}
int UIMgr_CounterPanelReset() { return Panel() ? Panel()->Reset() : 0; }

void UIMgr_TimeBonusStart() {}
void UIMgr_SetRingResultFadeIn() {}
void UIMgr_SetJackpotFadeIn() {}
void UIMgr_SetJackpotFadeOut() {}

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

void UIMgr_PlacePopupSetPlace(int) {}

void UIMgr_SetRank(int rank) {
    if (g_CUIMgr != nullptr && rank >= 1 && rank <= 99) {
        g_CUIMgr->m_rank = rank;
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
int UIMgr_ResultBannerIsFanfarePlayed() { return Banner() ? Banner()->IsFanfarePlayed() : 0; }
int UIMgr_ResultBannerGetDashFlag() { return Banner() ? Banner()->GetDashFlag() : 0; }
int UIMgr_ResultBannerGetRunnerFlag() { return Banner() ? Banner()->GetRunnerFlag() : 0; }

void UIMgr_RainRingStart() {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pRainRing != nullptr) {
        g_CUIMgr->m_pRainRing->Start();
    }
}

void UIMgr_RainRingStop() {
    if (g_CUIMgr != nullptr && g_CUIMgr->m_pRainRing != nullptr) {
        g_CUIMgr->m_pRainRing->Stop();
    }
}

int UIMgr_IsPayoutSoundMuted() {
    return g_CUIMgr != nullptr && g_CUIMgr->m_pPayOut != nullptr ? g_CUIMgr->m_payoutSoundMuted : 0;
}

void UIMgr_TicketCountStart() {}
void UIMgr_TicketCountClear() {}
