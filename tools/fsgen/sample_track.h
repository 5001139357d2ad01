// The sample track pieces: per theme "track/track/tracklistfile_<theme>" below the data folder
// and one piece file for every row of the theme's piece model table.
#pragma once

#include <string>

namespace fsgen {

constexpr const char* kSampleTrackFolder = "track/track";

// Writes the piece lists and piece files below `root` (folder created when missing) and checks
// them with the piece validator. Answers false and prints the reason when a file cannot be
// written or the check fails.
bool WriteSampleTrack(const std::string& root);

}  // namespace fsgen
