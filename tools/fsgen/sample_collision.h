// The sample collision meshes of the data folder ("collision/"), written with the game's
// collision mesh writer.
#pragma once

#include <string>

class ColMeshWriter;

namespace fsgen {

// A three-lane track strip running from z = 0 towards -z: a banked stretch, a gap across all
// three lanes, and a wall on each side. Road triangles are in a group flagged 0x8000, wall
// triangles in a group flagged 0x800000.
constexpr const char* kSampleTrackCollision = "sample_track.col";
void BuildSampleTrack(ColMeshWriter* writer);
// Writes the sample meshes into `folder` (created when missing); answers false and prints the
// reason when a file cannot be written.
bool WriteSampleCollision(const std::string& folder);

}  // namespace fsgen
