/*
 * Plays three rounds of a gesture game and pays for the result. In each, a highlight spins and
 * stops on an arrow, an input or the expired countdown is judged, and the grade shows while a
 * pause runs out. SetupGesture resets a round; Update runs the spin, then the judging, and moves
 * on only when pause and timeLeft are both used up. previousTimeline serves twice: it holds the
 * last pause during the rounds and the last timeline value during the results.
 */
#include "runner/spring_gesture.h"

#include "app/diff_mgr.h"
#include "app/frame_timer.h"
#include "app/mt_random.h"
#include "app/score.h"
#include "app/script_mgr.h"
#include "cabinet/input_mgr.h"
#include "runner/auto_play.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_spring.h"
#include "runner/character.h"
#include "runner/runner_effects.h"
#include "ui/gesture_widgets.h"
#include "zerith/ze_scalar.h"

#include <algorithm>
#include <utility>

namespace {

constexpr int32_t kGestureCount = 3;
constexpr float kIntroEnd = 20.0f;
constexpr float kIntroRate = 1.2f;
// The pause counts down from here, so the grade appears after about 40 frames (65 left) and goes
// after about 90 (15 left).
constexpr float kJudgedPause = 105.0f;
constexpr float kGradeMark = 65.0f;
constexpr float kHideGradeMark = 15.0f;
constexpr float kMotionBlend = 10.0f;
constexpr int32_t kSpringCameraType = 2;

// Arrow shown at each circle position of the spin: up, right, down, left.
constexpr int32_t kCircleArrow[4] = {SpringGestureSequence::kUp, SpringGestureSequence::kRight,
                                     SpringGestureSequence::kDown, SpringGestureSequence::kLeft};
// Trick motion for trick type 0..3.
constexpr int32_t kTrickMotion[4] = {4, 6, 3, 5};
// Rings paid for rank 1..5.
constexpr int32_t kRankRings[6] = {0, 0, 3, 5, 10, 20};

const char* const kPhasePauseNames[kGestureCount] = {
    "PREPARE_GESTURE_PAUSE_FRAME_PHASE_1",
    "PREPARE_GESTURE_PAUSE_FRAME_PHASE_2",
    "PREPARE_GESTURE_PAUSE_FRAME_PHASE_3",
};

// Half-open, so a mark fires once: 9 to 10 crosses 10, 10 to 11 does not.
bool Crossed(float previous, float now, float mark) { return previous < mark && mark <= now; }

int DirectionTriggered(int32_t direction) {
    switch (direction) {
    case SpringGestureSequence::kUp: return InputMgr_IsUpTrigger(0);
    case SpringGestureSequence::kDown: return InputMgr_IsDownTrigger(0);
    case SpringGestureSequence::kLeft: return InputMgr_IsLeftTrigger(0);
    case SpringGestureSequence::kRight: return InputMgr_IsRightTrigger(0);
    default: return 0;
    }
}

}  // namespace

SpringGestureSequence::SpringGestureSequence(Character* owner) : runner(owner) {
    // SetupGesture flips this before each spin, so the first and third gestures turn against the
    // drawn direction and the second turns with it.
    spinDirection = MtRandom::RandomI(2) == 0 ? -1 : 1;
    widget = new CUIGesture();
    widget->Open();
    trickOrder[0] = 0;
    trickOrder[1] = 1;
    trickOrder[2] = 2;
    trickOrder[3] = 3;
    // Sattolo's shuffle: every entry leaves its place.
    for (uint32_t i = 3; i >= 1; --i) {
        const uint32_t j = MtRandom::RandomI(i);
        std::swap(trickOrder[i], trickOrder[j]);
    }
    SetupGesture();
}

SpringGestureSequence::~SpringGestureSequence() { delete widget; }

void SpringGestureSequence::SetupGesture() {
    kind = static_cast<int32_t>(MtRandom::RandomI(4));
    judged = 0;
    result = kResultNone;

    // The rule takes 1-based arguments and b 5 shares the level of 4: b 5 after one success asks
    // for GetGestureFrame(5, 2).
    const CDiffMgr::Range range = DiffMgr_GetRange(0);
    const int32_t level = range.b == 5 ? 4 : range.b;
    const int32_t s = (successes == 1 || successes == 2) ? successes : 0;
    windowLength = ScriptMgr_CallRule("GetGestureFrame", level + 1, s + 1);
    timeLeft = windowLength;

    pause = 0.0f;
    if (gestureIndex >= 0 && gestureIndex < kGestureCount) {
        stepPeriod = ScriptMgr_GetGlobalNumber(kPhasePauseNames[gestureIndex]);
    }
    // Starts past the period, so the first step after the intro wraps to 0 and lights an arrow at
    // once. The period is read anew for each gesture because the spin overwrites it with 1.
    stepCounter = static_cast<int32_t>(stepPeriod + 1.0f);
    prepareCountdown = ScriptMgr_GetGlobalNumber("PREPARE_GESTURE_FRAME");

    cursorPosition = 0;
    cursorStopped = 0;
    spinDirection = -spinDirection;
    introDone = 0;
    timeline = 0.0f;

    const std::pair<int, int> delay = AutoPlayGetParamRange(1);
    autoPlayDelay = static_cast<float>(delay.first) + ZeRandFloat(static_cast<float>(delay.second - delay.first));
}

void SpringGestureSequence::UpdateHintSpin() {
    if (introDone == 0 || cursorStopped != 0) {
        return;
    }
    if (static_cast<float>(stepCounter) > stepPeriod) {
        stepCounter = 0;
    }
    if (stepCounter == 0) {
        for (int i = 0; i < 4; ++i) {
            widget->SetArrowState(i, 0);
        }
        // The last step may have led to -1 or 4; -1 becomes 3 and 4 becomes 0.
        cursorPosition = ((cursorPosition % 4) + 4) % 4;
        const int32_t arrow = kCircleArrow[cursorPosition];
        widget->SetArrowState(arrow, 1);
        // The mark moves with the period. With a period of 8, the first step below 16 remaining
        // frames may stop on the wanted arrow; otherwise the period drops to 1, a step every
        // second update, and the mark to 4. Below 4 the highlight stops as soon as it reaches
        // `kind`.
        if (4.0f * std::max(stepPeriod * 0.5f, 1.0f) > prepareCountdown) {
            if (arrow == kind) {
                cursorStopped = 1;
            }
            stepPeriod = 1.0f;
        }
        cursorPosition += spinDirection;
    }
    if (cursorStopped != 0) {
        for (int i = 0; i < 4; ++i) {
            widget->SetArrowState(i, 0);
        }
        widget->StartCountdown(timeLeft, kind);
        stepCounter += 1;
        prepareCountdown = -1.0f;
    } else {
        prepareCountdown -= 1.0f;
        stepCounter += 1;
    }
}

void SpringGestureSequence::JudgeInput() {
    if (cursorStopped == 0 || finished != 0 || judged != 0 || timeLeft <= 0.0f || gesturesCompleted >= kGestureCount) {
        return;
    }
    if (AutoPlayIsEnabled()) {
        // The delay runs only once the highlight has stopped; until it is used up, the time-up
        // check below can still fail the gesture.
        if (autoPlayDelay <= 0.0f && gestureIndex >= 0 && gestureIndex < kGestureCount) {
            result = kResultSuccess;
        }
        autoPlayDelay -= GetFrameDeltaGS();
    } else if (DirectionTriggered(kind)) {
        result = kResultSuccess;
    } else {
        // Looked at only when the wanted direction was not triggered, so both in the same frame
        // count as a success.
        for (int32_t d = 0; d < 4; ++d) {
            if (d != kind && DirectionTriggered(d)) {
                result = kResultFailure;
                break;
            }
        }
    }
    // Only an undecided gesture fails here, so a right input in the frame the countdown expires
    // still counts.
    if (result == kResultNone && widget->IsTimeUp()) {
        result = kResultFailure;
    }

    if (result == kResultSuccess) {
        successes += 1;
        judged = 1;
        if (runner != nullptr) {
            const int32_t trick = trickOrder[gestureIndex & 3];
            runner->PlayMotion(runner->GetMotion(kTrickMotion[trick & 3]), kMotionBlend);
            if (runner->effects != nullptr) {
                runner->effects->PlayGestureRank(runner->model, gestureIndex + 1);
            }
        }
        // The grade follows the share of the window left: of 60 frames, 40 left earn 5, 30 earn 4,
        // 20 earn 3 and 10 earn 2.
        timeLeft = widget->GetCountdownLeft();
        int32_t grade = 2;
        if (timeLeft > 0.6f * windowLength) {
            grade = 5;
        } else if (timeLeft > 0.45f * windowLength) {
            grade = 4;
        } else if (timeLeft > 0.3f * windowLength) {
            grade = 3;
        }
        if (gestureIndex >= 0 && gestureIndex < kGestureCount) {
            grades[gestureIndex] = grade;
        }
        widget->ShowInputResult(0);
        timeLeft = 0.0f;
    } else if (result == kResultFailure) {
        judged = 1;
        timeLeft = 0.0f;
        if (CameraGetType() == kSpringCameraType) {
            if (auto* spring = dynamic_cast<CCameraTypeSpring*>(CameraGetTypeObject(kSpringCameraType))) {
                spring->RestartShake();
            }
        }
        if (gestureIndex >= 0 && gestureIndex < kGestureCount) {
            grades[gestureIndex] = 1;
        }
        widget->ShowInputResult(1);
    }
    if (judged != 0) {
        pause = kJudgedPause;
    }
}

// Waits for the current motion to end, so a trick plays out before the loop blends in.
void SpringGestureSequence::UpdateRunnerMotion() {
    if (runner == nullptr || !runner->IsMotionEnd()) {
        return;
    }
    runner->PlayMotionLoop(runner->GetMotion(runner->springVariantFlag != 0 ? 24 : 27), kMotionBlend);
}

void SpringGestureSequence::AwardGrade() {
    if (gestureIndex < 0 || gestureIndex >= kGestureCount) {
        return;
    }
    const int32_t grade = grades[gestureIndex];
    if (grade >= 2 && grade <= 5) {
        // The widget counts from the best grade: 5 becomes 0 and 2 becomes 3. A failure, grade 1,
        // shows nothing and adds no hit.
        widget->ShowGrade(5 - grade);
        Score_AddGestureHit(gestureIndex);
    }
}

// Runs once, at the third gesture's grade mark, when all three grades are set; a second call would
// add them again. Grades 5, 4 and 1 sum to 10 and give rank 3; only three 5s reach rank 5.
void SpringGestureSequence::ComputeRank() {
    gradeSum += grades[0] + grades[1] + grades[2];
    if (gradeSum > 14) {
        rank = 5;
    } else if (gradeSum > 10) {
        rank = 4;
    } else if (gradeSum > 7) {
        rank = 3;
    } else if (gradeSum > 4) {
        rank = 2;
    } else {
        rank = 1;
    }
    Score_AddGestureRank(rank);
}

void SpringGestureSequence::PayRankBonus() {
    if (rank < 2 || rank > 5) {
        return;
    }
    const int32_t rings = kRankRings[rank];
    Score_AddRings(rings, 0);
    if (runner != nullptr && runner->effects != nullptr) {
        runner->effects->PlayRingBonus(runner->model, rings);
    }
}

void SpringGestureSequence::Update() {
    if (introDone == 0) {
        timeline += kIntroRate * GetFrameDelta();
        if (timeline > kIntroEnd) {
            introDone = 1;
        }
    }
    UpdateHintSpin();
    JudgeInput();
    widget->Update();

    if (finished == 0) {
        UpdateRunnerMotion();
        pause -= GetFrameDeltaGS();
        if (pause <= 0.0f && timeLeft <= 0.0f) {
            gesturesCompleted += 1;
            gestureIndex += 1;
            if (gesturesCompleted >= kGestureCount) {
                finished = 1;
                timeline = 0.0f;
                previousTimeline = 0.0f;
                return;
            }
            SetupGesture();
            widget->Open();
            return;
        }
        if (pause < kGradeMark && kGradeMark <= previousTimeline) {
            AwardGrade();
            if (gestureIndex >= 0 && gestureIndex < kGestureCount && grades[gestureIndex] == 1) {
                // A failure has no grade to show, so the rest of its pause is cut: 64 frames left
                // become 16.
                pause *= 0.25f;
            }
            if (gestureIndex == 2) {
                ComputeRank();
            }
        } else if (pause < kHideGradeMark && kHideGradeMark <= previousTimeline) {
            widget->HideGrade();
        }
        previousTimeline = pause;
        return;
    }

    UpdateRunnerMotion();
    if (resultsEnded != 0) {
        return;
    }
    timeline += GetFrameDelta();
    // At most one mark fires per update, and a jump lands short of the next mark wanted. A failed
    // third gesture goes from 10 to 29, so the bonus at 30 is still reached. With rank 1 as well
    // it goes on to 115, past the mark at 40, and ends after about 26 frames instead of 130.
    if (Crossed(previousTimeline, timeline, 10.0f)) {
        if (grades[2] == 1) {
            timeline = 29.0f;
        }
    } else if (Crossed(previousTimeline, timeline, 30.0f)) {
        PayRankBonus();
        if (grades[2] == 1 && rank == 1) {
            timeline = 115.0f;
        }
    } else if (Crossed(previousTimeline, timeline, 40.0f)) {
        widget->HideGrade();
        if (rank == 1) {
            timeline = 115.0f;
        }
    } else if (Crossed(previousTimeline, timeline, 130.0f)) {
        resultsEnded = 1;
        done = 1;
        timeline = 0.0f;
    }
    previousTimeline = timeline;
}

int SpringGestureSequence::Draw() {
    if (widget == nullptr) {
        return 0;
    }
    widget->Draw();
    return 1;
}
