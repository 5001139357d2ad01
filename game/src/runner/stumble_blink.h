// The runner's one-second blink after a stumble. Owned by its Character (created when a stumble
// begins, deleted when done); main thread only.
#pragma once

class Character;

class StumbleBlink {
public:
    // Starts the blink at time 0: a running runner outside a set piece takes its stumbling run,
    // the held rings fly off and are cleared, the stumble cue sounds and the joint trails stop.
    // A null runner only starts the clock.
    explicit StumbleBlink(Character* runner);

    // Advances the blink by the game-speed frame delta; before 60 frames the body node is shown
    // on frames 0..12 of each 24-frame period and hidden on 13..23. From 60 on the flag is left
    // as the last update before it set it.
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
