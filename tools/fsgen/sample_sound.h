// The sample sound data: the music archive (BGM 0 to 4: two seconds of a stereo chord apiece,
// looping from 0.5 s to the end), the four voice archives (thirteen short mono clips, a pitch per
// language) and the cue sheets of the SE banks (one short tone per cue, its pitch naming its
// package and cue).
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fsgen {

constexpr int kSampleSePackages = 16;

// Cues of SE package 0..15, in the script globals' order.
int SampleSeCueCount(int package);
// The tone of cue `cue` of package `package`, in Hz.
double SampleSeToneHz(int package, int cue);
// The root of BGM `index`'s chord, in Hz.
double SampleBgmRootHz(int index);
// The cue sheet of SE package `package`.
std::vector<uint8_t> SampleSeCueSheet(int package);

// Writes "bgm.afs" and "voice_en.afs", "voice_fr.afs", "voice_it.afs", "voice_es.afs" into
// `afs_folder`; false with the reason printed when a file cannot be written.
bool WriteSampleSound(const std::string& afs_folder);

} // namespace fsgen
