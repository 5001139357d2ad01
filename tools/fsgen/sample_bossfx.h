// The boss effect bank's sample (60): seven effect files 0 to 6, each one tree with one
// auto-started part (a 3D-object spangle without a model). The part of file kSampleBossFxEndingFile lives kSampleBossFxEndFrames frames
// of its player's time, and its tree then ends; the parts of the other files live for ever.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fsgen {

constexpr int kSampleBossFxBank = 60;
constexpr int kSampleBossFxFiles = 7;
constexpr int kSampleBossFxEndingFile = 1;
constexpr float kSampleBossFxEndFrames = 20.0f;

// The bytes of effect file `file`; empty when the writer fails.
std::vector<uint8_t> SampleBossFxFile(int file);
// Writes the bank into `folder`, replacing the file of the same name. Answers false and prints
// the reason when the file cannot be written.
bool WriteSampleBossFx(const std::string& folder);

}  // namespace fsgen
