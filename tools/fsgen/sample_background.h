// The sample background bank (24): the three reef rocks as objects 0 to 2, a light motion
// (file 3, kind 9), a small node motion (file 4) for scenery parts, then the resource table's
// further models: the distant scenics (object 3, file 5) and the sky dome (object 4, file 6), which
// the first stage's script hangs around the camera with its floor at kSampleSkyBase.
#pragma once

#include <string>

namespace fsgen {

// Frames of the sample background light motion and node motion.
constexpr float kSampleBackgroundLightFrames = 60.0f;
constexpr float kSampleBackgroundMotionFrames = 40.0f;
// The sky box: its size (well inside the game camera's far plane) and colour.
constexpr float kSampleSkyHalfWidth = 3000.0f;
constexpr float kSampleSkyHeight = 5000.0f;
constexpr float kSampleSkyBase = -2000.0f;
constexpr float kSampleSkyColour[4] = {0.35f, 0.6f, 0.9f, 1.0f};

// Writes "<bank 24 name>.bnk" into `folder`, replacing the file of that name. Answers false and
// prints the reason when it cannot be written.
bool WriteSampleBackground(const std::string& folder);

} // namespace fsgen
