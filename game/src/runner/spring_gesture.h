// The swipe game during a stage-one spring flight: three times the gesture HUD spins a highlight
// around its arrows, stops on one and opens an input window; a quick swipe in that direction
// earns a better grade, and the three grades make a rank that pays rings. Owned by its Character
// (created at the top of the flight, deleted once done); main thread only.
#pragma once

#include <cstdint>

class Character;
class CUIGesture;

class SpringGestureSequence {
public:
    // Opens the widget and prepares the first gesture. The runner may be null (no motions, no
    // effects).
    explicit SpringGestureSequence(Character* runner);
    ~SpringGestureSequence();
    SpringGestureSequence(const SpringGestureSequence&) = delete;
    SpringGestureSequence& operator=(const SpringGestureSequence&) = delete;

    // One frame of the game.
    void Update();
    // Draws the widget; 0 without one.
    int Draw();
    // 1 once the third gesture has been judged and its pause has run out.
    int IsFinished() const { return finished; }
    // 1 once the results have been shown; the runner then deletes the sequence.
    int IsDone() const { return done; }

    Character* GetRunner() const { return runner; }
    CUIGesture* GetWidget() const { return widget; }

    // Direction kinds; also the widget's arrow indices.
    enum : int32_t { kUp = 0, kDown = 1, kLeft = 2, kRight = 3 };
    // Judgement results.
    enum : int32_t { kResultNone = 0, kResultSuccess = 2, kResultFailure = 3 };

    Character* runner;
    float timeline = 0.0f;
    float previousTimeline = 0.0f;
    int32_t finished = 0;
    int32_t resultsEnded = 0;
    int32_t done = 0;
    int32_t gesturesCompleted = 0;
    float timeLeft = 0.0f;
    float windowLength = 0.0f;
    float pause = 0.0f;
    int32_t judged = 0;
    int32_t introDone = 0;
    int32_t kind = -1;
    int32_t gestureIndex = 0;
    float prepareCountdown = 0.0f;
    int32_t cursorPosition = 0;
    int32_t stepCounter = 0;
    int32_t spinDirection = 0;
    int32_t cursorStopped = 0;
    float stepPeriod = 0.0f;
    int32_t successes = 0;
    int32_t result = kResultNone;
    int32_t grades[3] = {0, 0, 0};
    int32_t gradeSum = 0;
    int32_t rank = 0;
    int32_t trickOrder[4] = {0, 0, 0, 0};
    CUIGesture* widget = nullptr;
    float autoPlayDelay = 0.0f;

private:
    void SetupGesture();
    void UpdateHintSpin();
    void JudgeInput();
    void UpdateRunnerMotion();
    void AwardGrade();
    void ComputeRank();
    void PayRankBonus();
};
