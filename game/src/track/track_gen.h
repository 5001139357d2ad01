// The track generator's services for the game. This build generates no track: it has no pieces,
// and its total run length is whatever was last set (tests and the stage set-up set it).
// Main thread only.
#pragma once

#include <cstdint>

struct TrackPiece;

// The run's total length; 0 until set.
float TrackGetTotalLength();
void TrackSetTotalLength(float length);
// Number of pieces of the current run: 0 in this build.
int TrackGetPieceCount();
// Piece i of the current run: null in this build.
TrackPiece* TrackGetPiece(int index);
// Copies the current difficulty level into the generator; the level last copied.
void TrackSyncDifficulty();
int32_t TrackGetSyncedDifficulty();

// The track world's entity identifier counter: 1 at start; the stage reset sets it back.
extern int32_t TrackOwnerTagCounter;
// Sets TrackOwnerTagCounter back to 1.
void TrackResetOwnerTagCounter();
