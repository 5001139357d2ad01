// The sample effect of the data folder: a spangle data file written with the framework's writer.
#pragma once

#include <cstdint>
#include <string>
#include <vector>

namespace fsgen {

// A root with a null node and a primitive below it. The primitive's matrix essence (type 100)
// has an embedded identity matrix; its texture essence (type 300) names the sample model's image
// "model/cube_base.dds" for loading. The null node carries a state with one behaviour. The file
// also embeds the cube model ("cube.kxm"), its texture ("cube_base.dds") and the skinned column's
// motion ("arm.kxmot") as resources.
constexpr const char* kSampleEffectFile = "sample_effect.sgl";
// The file's bytes; empty when the writer fails.
std::vector<uint8_t> SampleEffect();
// Writes the sample effect into `folder`; answers false and prints the reason when it cannot.
bool WriteSampleEffect(const std::string& folder);

} // namespace fsgen
