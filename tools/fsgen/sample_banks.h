// The sample data banks: one ".bnk" file for every row of the game's bank table.
#pragma once

#include <string>

namespace fsgen {

// The bank holding the sample models.
constexpr const char* kSampleModelBank = "primitive";

// Writes "<name>.bnk" for every bank-table row into `folder`: the sample-model bank holds the cube
// with its texture list, the skinned column with its node motion and a data container; the sprite
// banks their scenes, crop tables and picture strip (sample_sprites.h); the SE banks 7 to 22 their
// sound sub-file with the cue sheet of package bank - 7; a bank the resource-id table names
// entries of its table layout (sample_table_banks.h); every other bank one empty chunk. The
// track-theme banks hold a model for every id of the track tables and of the resource table. The models are read from `model_folder`, written there first when missing.
// Answers false and prints the reason when a file cannot be read or written.
bool WriteSampleBanks(const std::string& folder, const std::string& model_folder);

}  // namespace fsgen
