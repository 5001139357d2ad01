// The sound-effect package manager's play operation as the sound manager reaches it. This build
// has no effect player: each play is kept, in order, for whoever asks what was played.
// Not thread safe.
#pragma once

#include <cstdint>
#include <vector>

// One play as the sound manager hands it on.
struct SoundRequest {
    int32_t handle = 0;
    int32_t cueSheetId = 0;  // of the SE's bank slot; 0 when the slot holds no bank
    int32_t cueIndex = 0;
    float volume = 0.0f;
    int32_t parameter = 0;  // playback parameter
    float angle1 = 0.0f;
    float angle2 = 0.0f;
    int32_t send = 0;
};

// Plays the request: 1 (kept in the received list).
int QeSePackage_Play(const SoundRequest& request);
// Stops the effect on `handle`; nothing to stop in this build.
void QeSePackage_Stop(int32_t handle);
// The requests received since the last clear, oldest first.
const std::vector<SoundRequest>& QeSePackage_Received();
void QeSePackage_ClearReceived();
