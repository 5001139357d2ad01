// The sample background bank (24): the three reef rocks as objects 0 to 2, a light motion
// (file 3, kind 9) and a small node motion (file 4) for scenery parts, then two sea-floor slabs
// as objects 3 and 4.
#pragma once

#include <string>

namespace fsgen {

// Frames of the sample background light motion and node motion.
constexpr float kSampleBackgroundLightFrames = 60.0f;
constexpr float kSampleBackgroundMotionFrames = 40.0f;

// Writes "<bank 24 name>.bnk" into `folder`, replacing the file of that name. Answers false and
// prints the reason when it cannot be written.
bool WriteSampleBackground(const std::string& folder);
// Writes the water bank (44) into `folder`: objects 0 to 3 flat slabs and object 4 the staff
// roll's backdrop, a tall panel behind the strip. False (reported) when it cannot be written.
bool WriteSampleWater(const std::string& folder);

} // namespace fsgen
