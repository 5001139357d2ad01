// Small helpers the end-of-game widgets share for posing, playing and drawing their cell-sprite
// players. Main thread only.
#pragma once

#include "ui/tessaly.h"

#include <cstdint>

namespace endgame {

// Motion and frame set and evaluated once.
void Pose(CTsPlayer& player, int32_t motion, float frame);
// Motion set at frame 0, not evaluated; `loop` as given.
void Play(CTsPlayer& player, int32_t motion, bool loop = false);
// Posed at the last frame of `motion`.
void PoseEnd(CTsPlayer& player, int32_t motion);
// True when the current motion is at or past its end, or the player has no scene.
bool Ended(const CTsPlayer& player);
// Advanced by `rate` and evaluated.
void Step(CTsPlayer& player, float rate);
// Started on `scene` at `depth` (not looping), posed at motion 0, frame 0.
void Prepare(CTsPlayer& player, CTsTextureCrops* crops, Tessaly::CScene* scene, int32_t depth);
// Makes environment 52 current; false when it does not exist.
bool BeginDraw();
// Draws the player from the identity moved by (x, y).
void DrawAt(CTsPlayer& player, float x, float y);
// Number of decimal digits of `n` (1 for 0).
int32_t DigitCount(uint64_t n);
// Digit k of `n`, units first.
int32_t DigitOf(uint64_t n, int32_t k);

} // namespace endgame
