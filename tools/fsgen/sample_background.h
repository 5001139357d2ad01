// The sample background bank (24): the three reef rocks as objects 0 to 2, a light motion
// (file 3, kind 9), a small node motion (file 4) for scenery parts, then the resource table's
// further models as objects 3 and 4 (files 5 and 6).
#pragma once

#include <string>

namespace fsgen {

// Frames of the sample background light motion and node motion.
constexpr float kSampleBackgroundLightFrames = 60.0f;
constexpr float kSampleBackgroundMotionFrames = 40.0f;

// Writes "<bank 24 name>.bnk" into `folder`, replacing the file of that name. Answers false and
// prints the reason when it cannot be written.
bool WriteSampleBackground(const std::string& folder);

} // namespace fsgen
