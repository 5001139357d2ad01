// The sample gameplay templates: "track/gameplay_templates.csv" below the data folder.
#pragma once

#include <string>

namespace fsgen {

constexpr const char* kSampleTemplateFile = "track/gameplay_templates.csv";

// Writes the template file below `root` (folder created when missing) and checks it with the
// template validator. Answers false and prints the reason when it cannot be written or fails.
bool WriteSampleTemplates(const std::string& root);

}  // namespace fsgen
