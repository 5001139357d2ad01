// Builders of the parameter records of the binding, motion, trigger, particle, sender, collision,
// link, curve and shot-frame behaviours, for the spangle-data writer's behaviour lists: every
// field is the caller's, arrays follow the head and the pointer words are linked to them.
#pragma once

#include "behaviour/mom_coordinate.h"
#include "behaviour/mom_writer.h"

#include <string>
#include <vector>

// Entries of a coordinate binding; names[i], when given and not empty, becomes entry i's
// attachment name (the entry's own name word otherwise stays as it is).
std::vector<uint8_t> MomBuildCoordinateParams(const std::vector<MomCoordinateEntry>& entries,
                                              const std::vector<std::string>& names = {});
// The 9 bytes of a dimension conversion.
std::vector<uint8_t> MomBuildDimensionConvertParams(uint32_t direction, float depth, uint8_t flags);

// Samples of the behaviours above for the sample effect, the tree fuzz seeds and the tests that
// run every type in a kernel tree (see MomSampleBehaviours).
std::vector<MomSample> MomSceneSampleBehaviours();
