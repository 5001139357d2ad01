// The boss's sample bank (43): a node motion at file 0, the objects 0 to 6 at files 1 to 7 (the
// rocket, object 0; a grey box, object 1; objects 2 to 4 given by their writer, grey boxes
// otherwise; the body of 45 nodes, object 5; the ground shadow, object 6), then a node motion at
// every file from kSampleBossFirstMotion to kSampleBossLastMotion. The carrier is the common
// bank's object 0.
#pragma once

#include <string>
#include <vector>

namespace fsgen {

constexpr int kSampleBossObjectCount = 7;
constexpr int kSampleBossBodyNodes = 45;
constexpr int kSampleBossFirstObjectFile = 1;
constexpr int kSampleBossFirstMotion = kSampleBossFirstObjectFile + kSampleBossObjectCount;
constexpr int kSampleBossLastMotion = 39;
constexpr float kSampleBossMotionStart = 2.0f;
// Every motion moves node 3 along x from 0 to 1 and node 41 along z from 0 to 2, linearly from
// the start frame to the end frame.
constexpr int kSampleBossSwayNode = 3;
constexpr int kSampleBossReachNode = 41;

// End frame of the sample motion at bank file `file` (0, or the first to the last motion): 30 to
// 90 frames.
constexpr float SampleBossMotionEnd(int file) { return 30.0f + 10.0f * float(file % 7); }

// Writes the boss bank into `folder`, replacing the file of the same name. `objects2to4` are the
// model files ("NZOB" chunk files) of objects 2, 3 and 4 in that order; missing ones are grey
// boxes. Answers false and prints the reason when the file cannot be written.
bool WriteSampleBoss(const std::string& folder, const std::vector<std::vector<unsigned char>>& objects2to4 = {});

}  // namespace fsgen
