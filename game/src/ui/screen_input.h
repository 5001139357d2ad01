// The held-direction repeat of the game's select and entry screens: a step on the first held
// frame, at 30 and 60 frames of holding, then every 15 frames. Main thread only.
#pragma once

namespace screen {

struct HoldRepeat {
    static constexpr float kSecond = 30.0f;
    static constexpr float kThird = 60.0f;
    static constexpr float kRepeat = 15.0f;

    float hold = 0.0f;    // frames held
    float repeat = -1.0f; // frames since the last repeated step; -1 until repeating

    // One frame of `step` frames with the direction `held`; true when the cursor steps.
    bool Step(bool held, float step) {
        if (!held) {
            hold = 0.0f;
            repeat = -1.0f;
            return false;
        }
        const float before = hold;
        hold += step;
        if (repeat >= 0.0f) {
            repeat += step;
        }
        const auto crosses = [&](float mark) { return before <= mark && mark < hold; };
        const bool moves = crosses(0.0f) || crosses(kSecond) || crosses(kThird) || repeat >= kRepeat;
        if (moves && hold >= kThird) {
            repeat = 0.0f;
        }
        return moves;
    }
};

} // namespace screen
