// The sound system for game tests: up without a device, its request logs on, and what the
// stream ports were asked to play.
#pragma once

#include <cstdint>
#include <vector>

// Brings the sound system up when it is not (VELOTREK_AUDIO=none: players advance on the
// system's steps), then sets the sound manager up; the package manager's logs are on and cleared,
// and so is the stream kit's start log.
void SoundTest_Init();
// The manager's exit, then the system's end.
void SoundTest_Exit();
// The stream ids (partition << 16 | file) started on `port` since the last clear, oldest first.
std::vector<int32_t> SoundTest_StreamStarts(int32_t port);
void SoundTest_ClearStreamStarts();
// Makes `port` play a looping tone from memory (status 3 after one system step), or stops it.
void SoundTest_HoldPlaying(int32_t port, bool playing);
// Removes every rate filter (the default ones included), for tests of a caller's cues rather than
// of the filters, whose game frame count does not move.
void SoundTest_ClearFilters();
