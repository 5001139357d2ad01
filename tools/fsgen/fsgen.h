// The sample-data generator. Each file format's writer lives beside its reader in the libraries;
// the generator only decides which sample files exist and where they go.
#pragma once

#include <string>

namespace fsgen {

// Writes the whole sample data folder below `root` (created when missing). Answers false and
// prints the reason when a file cannot be written.
bool Generate(const std::string& root);

// The sample model (a textured cube) in `folder`: the model file and the DDS image its texture list
// names. Answers false and prints the reason when a file cannot be written.
constexpr const char* kSampleModelFile = "cube.kxm";
constexpr const char* kSampleModelImage = "cube_base.dds";
bool WriteSampleModel(const std::string& folder);

// The moving sample model in `folder`: a column skinned on the processor over three bones, and the
// node motion (repeat mode) that bends and turns it. Answers false and prints the reason when a
// file cannot be written.
constexpr const char* kSampleArmFile = "arm.kxm";
constexpr const char* kSampleArmMotion = "arm.kxmot";
bool WriteSampleArm(const std::string& folder);

// Creates `path` and its parents; answers false when that fails.
bool MakeFolders(const std::string& path);
// Writes `size` bytes to `path`, replacing it; answers false when that fails.
bool WriteFile(const std::string& path, const void* data, size_t size);

}  // namespace fsgen
