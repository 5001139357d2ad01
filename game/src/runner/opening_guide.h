// The first runner's scripted opening at the start of a game. This build has no opening: it is
// done from the start and never active. Owned by its Character; main thread only.
#pragma once

class Character;

class OpeningGuide {
public:
    explicit OpeningGuide(Character* runner) : m_runner(runner) {}

    void Update() {}
    void Draw() {}
    // 1: the opening is over.
    int IsDone() const { return 1; }

    Character* GetRunner() const { return m_runner; }

private:
    Character* m_runner;
};

// Whether the first runner's opening is running: 0 in this build.
int OpeningGuideIsActive();
