// The runner's one-second blink after a stumble. Owned by its Character (created when a stumble
// begins, deleted when done); main thread only.
#pragma once

class Character;

class StumbleBlink {
public:
    // Starts the blink at time 0.
    explicit StumbleBlink(Character* runner) : m_runner(runner) {}

    // Advances the blink by the game-speed frame delta.
    void Update();
    // 1 once 60 frames have passed.
    int IsDone() const { return time >= 60.0f ? 1 : 0; }
    // Makes the runner's body node visible again (before the blink is deleted); nothing without
    // the runner, its holder entity or that entity's node.
    void ShowRunner();

    float time = 0.0f;  // frames since the stumble

private:
    Character* m_runner;
};
