// Small steps the game's screens and widgets take on their cell-sprite players: poses, ticks,
// end tests and draws at an offset in the screen-sprite environment. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

class ZeEnv;

namespace sprite {

// Motion `motion` at `frame`, evaluated (hidden casts too when `force`).
inline void Pose(CTsPlayer& player, int32_t motion, float frame, bool force = false) {
    player.SetMotion(motion);
    player.SetFrame(frame);
    player.Evaluate(force);
}

// Picture `picture` of motion `pick` (evaluated), then motion `next` from `frame`.
inline void PoseThen(CTsPlayer& player, int32_t pick, int32_t picture, int32_t next, float frame = 0.0f) {
    Pose(player, pick, static_cast<float>(picture));
    Pose(player, next, frame);
}

// One frame of the player at `rate`, then evaluated.
inline void Tick(CTsPlayer& player, float rate = 1.0f) {
    player.Update(rate);
    player.Evaluate(false);
}

// The frame count of the current motion, 0 when there is none.
inline float LastFrame(const CTsPlayer& player) {
    const int32_t count = player.GetFrameCount();
    return count > 0 ? static_cast<float>(count) : 0.0f;
}

// The current motion has reached its end (a player without a scene or motion has always ended).
inline bool Ended(const CTsPlayer& player) {
    const int32_t count = player.GetFrameCount();
    return count < 0 || player.GetFrame() >= static_cast<float>(count);
}

// Digit k of `value`, units first.
inline int32_t Digit(uint64_t value, int k) {
    for (int i = 0; i < k; ++i) {
        value /= 10;
    }
    return static_cast<int32_t>(value % 10);
}

// Decimal digits of `value`: 1 for 0, at most `limit`.
inline int32_t DigitCount(uint64_t value, int32_t limit) {
    int32_t count = 1;
    for (uint64_t rest = value / 10; rest != 0 && count < limit; rest /= 10) {
        ++count;
    }
    return count;
}

// Draws the player moved by (x, y) into the current environment; the draw's result.
int DrawAt(CTsPlayer& player, float x, float y);

// Makes the screen-sprite environment current for the object's lifetime and puts the previous
// one back; Ready() is false (draw nothing) without that environment.
class ScreenEnv {
public:
    ScreenEnv();
    ~ScreenEnv();
    ScreenEnv(const ScreenEnv&) = delete;
    ScreenEnv& operator=(const ScreenEnv&) = delete;
    bool Ready() const { return m_ready; }

private:
    ZeEnv* m_previous = nullptr;
    bool m_ready = false;
};

} // namespace sprite
