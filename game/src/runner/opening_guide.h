// The first runner's scripted opening at the start of a game: along a fixed time table the runner
// is steered by itself while a gesture prompt and a track sign show what happens; the start
// button skips to the end of the table behind a screen fade. Owned by its Character, made only
// in the game mode; main thread only.
#pragma once

#include <cstdint>

class Character;
class CUIGesturePrompt;
class CUITrackSign;

// One row of the opening's time table.
struct OpeningGuideRow {
    float time;    // the runner's total tracker distance at which the row fires
    int32_t kind;  // 0 sign, 1 gesture prompt, 2 runner command, 3 done, 4 finished
    int32_t value;
};

class OpeningGuide {
public:
    enum SkipState : int32_t { kSkipWaiting = -1, kSkipArmed = 0, kSkipFading = 1, kSkipped = 2 };

    explicit OpeningGuide(Character* runner);
    ~OpeningGuide();
    OpeningGuide(const OpeningGuide&) = delete;
    OpeningGuide& operator=(const OpeningGuide&) = delete;

    // Nothing while the pause stack holds level 3 or once finished.
    void Update();
    // Nothing once finished.
    void Draw();
    // 1: the runner may run by itself (the done row passed, or finished).
    int IsDone() const { return m_finished != 0 ? 1 : m_done; }
    int IsFinished() const { return m_finished; }

    Character* GetRunner() const { return m_runner; }
    int32_t GetNextRow() const { return m_nextRow; }
    int32_t GetSkipState() const { return m_skipState; }
    CUIGesturePrompt* GetPrompt() const { return m_prompt; }
    CUITrackSign* GetSign() const { return m_sign; }

    static const OpeningGuideRow kRows[];
    static const int32_t kRowCount;

private:
    void Fire(const OpeningGuideRow& row);

    Character* m_runner;
    float m_lastTime = 0.0f;
    int32_t m_nextRow = 0;
    CUIGesturePrompt* m_prompt;
    CUITrackSign* m_sign;
    int32_t m_done = 0;
    int32_t m_finished = 0;
    int32_t m_skipState = kSkipWaiting;
    int32_t m_skipFrames = 0;
};

// Whether the first runner's opening is running: 1 while the first runner has one that is not
// finished.
int OpeningGuideIsActive();
