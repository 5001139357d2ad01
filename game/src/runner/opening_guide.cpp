/*
 * Plays a distance-driven table of signs, prompts and runner commands, and lets the start button
 * cut it short. Each Update first steps the skip state, then updates the two widgets, then fires
 * the table rows the runner has reached. A skip fades the screen out, moves m_nextRow near the end
 * of the table and transfers the runner before fading back in. The last row sets m_finished, which
 * stops both Update and Draw.
 */
#include "runner/opening_guide.h"

#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "cabinet/input_mgr.h"
#include "runner/character.h"
#include "ui/gesture_widgets.h"
#include "ui/ui_mgr.h"

#include <new>

namespace {

constexpr int32_t kRowSign = 0;
constexpr int32_t kRowPrompt = 1;
constexpr int32_t kRowCommand = 2;
constexpr int32_t kRowDone = 3;
constexpr int32_t kRowFinished = 4;
constexpr int32_t kToggleWarning = 6;
constexpr int kSignHold = 30;
// Index of the done row at 190 in kRows; it must be adjusted when rows are added or removed before
// that one.
constexpr int32_t kFirstRowAfterSkip = 12;
constexpr float kArmDistance = 40.0f;
constexpr float kTransferMargin = 20.0f;

} // namespace

// Rows must stay in rising distance, because Update stops at the first one not yet reached.
const OpeningGuideRow OpeningGuide::kRows[] = {
    {10.0f, kRowSign, kToggleWarning}, {50.0f, kRowSign, 0},     {50.0f, kRowPrompt, 3},
    {70.0f, kRowCommand, 3},           {90.0f, kRowSign, 3},     {90.0f, kRowPrompt, 2},
    {110.0f, kRowCommand, 2},          {140.0f, kRowSign, 2},    {140.0f, kRowPrompt, 1},
    {155.0f, kRowCommand, 1},          {160.0f, kRowSign, kToggleWarning},
    {180.0f, kRowCommand, 4},          {190.0f, kRowDone, -1},   {235.0f, kRowFinished, -1},
};
const int32_t OpeningGuide::kRowCount = int32_t(sizeof(kRows) / sizeof(kRows[0]));

OpeningGuide::OpeningGuide(Character* runner)
    : m_runner(runner), m_prompt(new CUIGesturePrompt), m_sign(new CUITrackSign) {}

OpeningGuide::~OpeningGuide() {
    delete m_prompt;
    delete m_sign;
}

void OpeningGuide::Fire(const OpeningGuideRow& row) {
    switch (row.kind) {
    case kRowSign:
        if (row.value == kToggleWarning) {
            m_sign->SetWarning(m_sign->IsWarningShown() != 0 ? 0 : 1);
        } else {
            m_sign->ShowSign(row.value, kSignHold);
        }
        break;
    case kRowPrompt: m_prompt->Show(row.value, 1); break;
    case kRowCommand: CharacterInputCommand(row.value); break;
    case kRowDone: m_done = 1; break;
    case kRowFinished: m_finished = 1; break;
    default: break;
    }
}

void OpeningGuide::Update() {
    if (!PauseMgr_IsLevelBelow(3) || m_finished != 0) return;
    const float runDistance = CharacterGetRunDistance();
    switch (m_skipState) {
    case kSkipWaiting:
        if (runDistance > kArmDistance) m_skipState = kSkipArmed;
        break;
    case kSkipArmed:
        // The start button counts only while more than 20 units remain before TRANSFER_LENGTH:
        // with a length of 200, below 180.
        if (OpeningGuideIsActive() &&
            runDistance < ScriptMgr_GetGlobalNumber("TRANSFER_LENGTH") - kTransferMargin &&
            InputMgr_IsStartTriggerPrimary()) {
            UIMgr_SetFadeOut();
            m_skipFrames = 0;
            m_skipState = kSkipFading;
        }
        break;
    case kSkipFading:
        ++m_skipFrames;
        // The table keeps running during the fade. The transfer waits for the fade to finish and
        // comes before the fade in, so the jump is hidden.
        if (UIMgr_IsFadeFinished()) {
            m_prompt->m_active = 0;
            m_nextRow = kFirstRowAfterSkip;
            m_sign->HideSign();
            CharacterTransfer();
            UIMgr_SetFadeIn();
            // The row at 160 that would toggle the warning off has been jumped over, so it is
            // switched off here.
            if (m_sign->IsWarningShown() != 0) m_sign->SetWarning(0);
            m_skipState = kSkipped;
        }
        break;
    default: break;
    }
    m_prompt->Update();
    m_sign->Update();
    const float t = CharacterGetTotalDistance();
    // Fires the rows lying after m_lastTime and up to t: going from 48 to 52, both rows at 50 fire
    // in one frame. A row at or before m_lastTime does not fire and holds back those after it.
    while (m_nextRow < kRowCount && kRows[m_nextRow].time > m_lastTime && t >= kRows[m_nextRow].time) {
        Fire(kRows[m_nextRow]);
        ++m_nextRow;
    }
    m_lastTime = t;
}

void OpeningGuide::Draw() {
    if (m_finished != 0) return;
    m_prompt->DrawShifted();
    m_sign->Draw();
}

int OpeningGuideIsActive() {
    const Character* c = g_pFirstCharacter;
    return (c != nullptr && c->openingGuide != nullptr && c->openingGuide->IsFinished() == 0) ? 1 : 0;
}
