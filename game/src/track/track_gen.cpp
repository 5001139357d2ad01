#include "track/track_gen.h"

#include "app/diff_mgr.h"

#include <cmath>

int32_t TrackOwnerTagCounter = 1;

namespace {

float g_totalLength = 0.0f;
int32_t g_syncedDifficulty = 0;

} // namespace

float TrackGetTotalLength() { return g_totalLength; }

void TrackSetTotalLength(float length) { g_totalLength = std::isfinite(length) ? length : 0.0f; }

int TrackGetPieceCount() { return 0; }

TrackPiece* TrackGetPiece(int) { return nullptr; }

void TrackSyncDifficulty() { g_syncedDifficulty = DiffMgr_GetDiffLevel(); }

int32_t TrackGetSyncedDifficulty() { return g_syncedDifficulty; }

void TrackResetOwnerTagCounter() { TrackOwnerTagCounter = 1; }
