// The swipe game during a spring flight. This build plays no game: a sequence is finished and
// done as soon as it exists. Owned by its Character; main thread only.
#pragma once

class Character;

class SpringGestureSequence {
public:
    explicit SpringGestureSequence(Character* runner) : m_runner(runner) {}

    void Update() {}
    void Draw() {}
    int IsFinished() const { return 1; }
    int IsDone() const { return 1; }

    Character* GetRunner() const { return m_runner; }

private:
    Character* m_runner;
};
