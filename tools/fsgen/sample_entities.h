// The track entities' sample banks: small box models, material motions and effects, so that every
// entity the analyser places has its model.
// - Bank 42 (rings and track objects): the effect at file 0, material motions at files 1 to 4,
//   then objects 0 to 9 and the cloud at object 10.
// - Banks 34, 35 and 36 (walls of the three themes): a box model at every index of the wall table.
// The other entity banks are written beside these by their own functions in this file.
#pragma once

#include <string>

namespace fsgen {

constexpr int kSampleEntityBank = 42;
constexpr int kSampleEntityObjects = 11;  // objects 0 to 9 and the cloud (object 10)
constexpr int kSampleEntityMaterialMotions = 4;
// Model counts of the wall banks 34, 35 and 36 (one past the highest index of the wall table).
constexpr int kSampleWallModels[3] = {23, 10, 18};
// The material motions (files 1 to 4) run from frame 0 to this end frame.
constexpr float kSampleEntityMaterialFrames = 30.0f;

// Writes bank 42 into `folder`; answers false and prints the reason when it cannot.
bool WriteSampleEntities(const std::string& folder);
// Writes the wall banks 34 to 36 into `folder`; answers false and prints the reason when it cannot.
bool WriteSampleWalls(const std::string& folder);

// The hazards' banks: bank 37 (obstacles) holds effects at files 0 and 1, then objects 0 to 6
// (three debris boxes, the mine and its far model, the spike pit and its far model); bank 38
// (enemies) an effect at file 0, objects 0 to 9 at files 1 to 10 (Clawbit debris, the Clawbit and
// its far model, Spike debris, the Spike and its far model) and the eight enemy motions at files
// 11 to 18, each of the length below.
constexpr int kSampleEnemyFirstMotion = 11;
constexpr int kSampleEnemyLastMotion = 18;
// Length (end frame minus start frame; every motion starts at 0) of the enemy motion at bank 38
// file `file`; 0 for any other file.
constexpr float SampleEnemyMotionLength(int file) {
    switch (file) {
    case 11: return 30.0f;  // Clawbit_Attack
    case 12: return 20.0f;  // Clawbit_Idle
    case 13: return 24.0f;  // Clawbit_StartWalk
    case 14: return 40.0f;  // Clawbit_Walk
    case 15: return 30.0f;  // Spikes_Attack
    case 16: return 60.0f;  // Spikes_Crawl
    case 17: return 20.0f;  // Spikes_TurnLeft90
    case 18: return 20.0f;  // Spikes_TurnRight90
    default: return 0.0f;
    }
}
// Writes banks 37 and 38 into `folder`; answers false and prints the reason when it cannot.
bool WriteSampleHazards(const std::string& folder);

}  // namespace fsgen
