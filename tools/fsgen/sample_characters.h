// The runners' sample banks: every character bank holds its model, its ball and 30 motions at
// the bank's first motion file (Brisko's bank also the drop shadow before them, Quillet's its
// second ball model with its motion), and the common bank holds the invisible carrier model.
#pragma once

#include <string>

namespace fsgen {

// Frames of sample runner motion `id` (0..29).
float SampleCharacterMotionLength(int id);

// Writes the character banks 25 to 33 and the common bank (0) into `folder`, replacing the
// files of the same names. Answers false and prints the reason when a file cannot be written.
bool WriteSampleCharacters(const std::string& folder);

}  // namespace fsgen
