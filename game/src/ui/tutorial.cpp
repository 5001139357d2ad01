/*
 * Runs the tutorial stage as a mode task, driven by a table of events keyed to the distance run.
 * PreUpdate starts the stage script once loading has finished; from then on Update carries out the
 * events that the runner has passed, such as pauses, signs, prompts and character actions. The end
 * event or the time limit starts a fade-out, after which the next mode is requested. A file-wide
 * flag tells other code whether a tutorial task exists.
 */
#include "ui/tutorial.h"

#include "app/data_mgr.h"
#include "app/delegate.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "app/pause_mgr.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/ticket.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "scene/scene_mgr.h"
#include "sound/movie_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/demo.h"
#include "ui/gesture_widgets.h"
#include "ui/logo_title.h"
#include "ui/ui_mgr.h"

#include "platform/os.h"
#include "platform/windows_path.h"

#include <cstdio>
#include <filesystem>
#include <new>
#include <string>

namespace {

int g_tutorialActive = 0;

constexpr int kSceneStartedSignal = 5;
constexpr float kSceneNearPlane = 0.1f;
constexpr int32_t kToggleWarning = 6;
constexpr int32_t kPromptBlinks = 2;

// Adding and removing the listener both build their delegate here, so the removal names the same
// object and method as the registration.
K::UTILITY::Delegate1<int, void> SignalListener(CTutorial* tutorial) {
    return K::UTILITY::Delegate1<int, void>(tutorial, &CTutorial::OnScriptSignal);
}

} // namespace

// Entries must stay in rising order of distance, because StepEvents stops at the first one it
// cannot carry. Entries with equal distances are carried in table order in the same update, so a
// pause, its sign and its prompt arrive together. The last entry is an end mark that StepEvents
// does not carry out.
const CTutorial::Event CTutorial::kEvents[CTutorial::kEventCount] = {
    {5, kSign, 6},      {40, kSign, 6},      {48, kPause, -1},   {48, kSign, 0},     {48, kPrompt, 3},
    {50, kAction, 3},   {140, kPause, -1},   {140, kSign, 2},    {140, kPrompt, 1},  {145, kAction, 1},
    {240, kPause, -1},  {240, kSign, 3},     {240, kPrompt, 2},  {242, kAction, 2},  {340, kPause, -1},
    {340, kSign, 4},    {340, kPrompt, 2},   {342, kAction, 2},  {500, kPause, -1},  {500, kSign, 5},
    {500, kPrompt, 0},  {520, kAction, 0},   {630, kEnd, -1},    {680, 5, -1},       {1000000000.0f, -1, -1},
};

CTutorial::CTutorial(RvTask* parent) : RvTask(parent), m_bFull(true) {
    g_tutorialActive = 1;
    SofdecMgr_Stop();
    Attract_BuildGameRun(this);
    m_pTrackSign = new (std::nothrow) CUITrackSign();
    m_pPrompt = new (std::nothrow) CUIGesturePrompt();
}

// Sets the active flag but builds no game run, sign or prompt, and its passes are disabled.
CTutorial::CTutorial(RvTaskSystem* system) : RvTask(system) {
    g_tutorialActive = 1;
    DisableAllPasses();
}

CTutorial::~CTutorial() {
    g_tutorialActive = 0;
    // The stage teardown applies just to a task that built the game run. The listener is removed
    // while this object is still whole.
    if (m_bFull) {
        SofdecMgr_Stop();
        if (SceneMgr_Get() != nullptr) {
            SceneReset();
        }
        ScriptMgr_RemoveSignalListener(SignalListener(this));
        ScriptMgr_Reset();
    }
    delete m_pTrackSign;
    m_pTrackSign = nullptr;
    delete m_pPrompt;
    m_pPrompt = nullptr;
    if (m_bFull) {
        UIMgr_SetFadeVisible(0);
        UIMgr_DestroyGameUI();
        NotifyChildrenBeforeDelete();
    }
}

void CTutorial::PreUpdate() {
    // Waits until no data is pending. The created flag set below makes the start happen once and
    // opens Update and Draw.
    if (IsCreated() || DataMgr_GetPendingCount() > 0) {
        return;
    }
    // Registered before the script call, so that a signal raised from it finds its listener.
    ScriptMgr_AddSignalListener(SignalListener(this));
    SceneLoaqscript("StageTutorial");
    UIMgr_SetFadeIn();
    m_uTaskFlags |= kCreatedFlag;
}

void CTutorial::Carry(const Event& event) {
    switch (event.kind) {
    case kPause:
        PauseMgr_SetTopLevel(1);
        break;
    case kSign:
        if (m_pTrackSign == nullptr) break;
        // This value is not a sign number but switches the warning over: the entry at 5 turns a
        // hidden warning on and the one at 40 turns it off again.
        if (event.value == kToggleWarning) {
            m_pTrackSign->SetWarning(m_pTrackSign->IsWarningShown() ? 0 : 1);
        } else {
            m_pTrackSign->ShowSign(event.value, kSignFrames);
        }
        break;
    case kPrompt:
        if (m_pPrompt != nullptr) m_pPrompt->Show(event.value, kPromptBlinks);
        break;
    case kAction:
        // Action 0 starts a dash through the score module; other values go to the character as
        // input commands.
        if (event.value == 0) {
            Score_StartDash();
        } else {
            CharacterInputCommand(event.value);
        }
        break;
    case kEnd:
        StartEnding();
        break;
    default:
        break;
    }
}

void CTutorial::StartEnding() {
    // Both the end event and the time limit lead here, and a second call must not start the fades
    // again.
    if (m_ended) {
        return;
    }
    UIMgr_SetFadeOut();
    Attract_SilenceEffects();
    SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, 0.0f, 0);
    m_ended = 1;
}

void CTutorial::StepEvents(float distance) {
    // Carries every event in the span from just above the last distance up to the present one.
    // Going from 47 to 49 carries the three entries at 48 and stops at 50. The index only moves
    // forward, so no event is repeated if the distance falls.
    while (m_eventIndex < kEventCount - 1 && kEvents[m_eventIndex].distance > m_lastDistance &&
           distance >= kEvents[m_eventIndex].distance) {
        Carry(kEvents[m_eventIndex]);
        ++m_eventIndex;
    }
    // Stored after the loop; updating it inside would shut out further events at the same
    // distance.
    m_lastDistance = distance;
}

void CTutorial::Update() {
    // A tutorial pause is level 1, so it passes this test and the code below can still lift it.
    if (!IsCreated() || !PauseMgr_IsLevelBelow(3)) {
        return;
    }
    // Lifts the pause once no sign is showing. It runs before StepEvents, so a pause set in this
    // update lasts at least until the next, by which time its sign has been requested. Without a
    // sign object the pause ends at the next update.
    if (!PauseMgr_IsLevelBelow(1) && (m_pTrackSign == nullptr || !m_pTrackSign->IsSignShown())) {
        PauseMgr_SetTopLevel(0);
    }
    StepEvents(CharacterGetRunDistance());

    if (m_pTrackSign != nullptr) m_pTrackSign->Update();
    if (m_pPrompt != nullptr) m_pPrompt->Update();
    Screen_UpdateTicketNotice();

    if (!m_ended) {
        // Tested before the time is added, so the limit takes effect on the update after it is
        // passed.
        if (m_timer > kTimeLimit) {
            StartEnding();
        }
        // Time stands still during a pause, so reading the signs does not use up the limit.
        if (PauseMgr_IsLevelBelow(1)) {
            m_timer += GetFrameDeltaGS();
        }
    } else if (UIMgr_IsFadeFinished()) {
        ModeCtrl_GoNextMode();
    }
}

void CTutorial::Draw() {
    m_drawnWidgets = 0;
    if (!IsCreated() || TicketQueue_HasFault()) {
        return;
    }
    if (m_pTrackSign != nullptr) {
        m_pTrackSign->DrawUnshifted();
        ++m_drawnWidgets;
    }
    if (m_pPrompt != nullptr) {
        m_pPrompt->Draw();
        ++m_drawnWidgets;
    }
}

void CTutorial::OnScriptSignal(int signal) {
    if (signal == kSceneStartedSignal) {
        CkcCtrlMgrSetNearPlane(kSceneNearPlane);
    }
}

bool CTutorial::WriteLog() const {
    plat::LocalTime now{};
    plat::GetLocalTime(&now);
    char month[32];
    char day[48];
    std::snprintf(month, sizeof month, "y:\\VTBX\\VT_Log\\%04d%02d\\", now.year, now.month);
    std::snprintf(day, sizeof day, "%s%02d\\", month, now.day);
    for (const char* folder : {"y:\\VTBX\\VT_Log\\", static_cast<const char*>(month), static_cast<const char*>(day)}) {
        std::string host;
        if (!plat::WindowsPathToHost(folder, &host)) {
            return false;
        }
        std::error_code error;
        std::filesystem::create_directories(host, error); // an existing folder is no error
    }
    char name[96];
    std::snprintf(name, sizeof name, "%sVT_TutorialLog_%04d%02d%02d.log", day, now.year, now.month, now.day);
    std::string path;
    if (!plat::WindowsPathToHost(name, &path)) {
        return false;
    }
    // Append mode keeps earlier lines, so runs on the same day share one log.
    FILE* file = std::fopen(path.c_str(), "a+");
    if (file == nullptr) {
        return false;
    }
    // m_eventIndex is the next event to carry, so the kind logged is that of the event still to
    // come, or -1 if the index is outside the table.
    const int32_t kind = (m_eventIndex >= 0 && m_eventIndex < kEventCount) ? kEvents[m_eventIndex].kind : -1;
    std::fprintf(file, "%04d:%02d:%02d:%02d:%02d,", now.year, now.month, now.day, now.hour, now.minute);
    std::fprintf(file, " m_fCounter:%f,", static_cast<double>(m_timer));
    std::fprintf(file, "CharacterGetRunDistanceAverage(0):%f,", static_cast<double>(CharacterGetRunDistance()));
    std::fprintf(file, "m_iEventIndex:%d,", m_eventIndex);
    std::fprintf(file, "m_fRunDistance:%f,", static_cast<double>(m_lastDistance));
    std::fprintf(file, "m_Event_Name:%d,\n", kind);
    std::fclose(file);
    return true;
}

void Tutorial_CreateMode() {
    // The mode controller is the parent of the new task, so without one nothing is created.
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CTutorial(static_cast<RvTask*>(g_CModeCtrl)));
}

int Tutorial_IsActive() {
    return g_tutorialActive;
}
