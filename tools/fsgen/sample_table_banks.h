// Bank layouts from the scripts' resource-id table (game/src/script/resource_ids.txt): the models
// and motions it names for a bank, at the object and file numbers its ids give, so that the
// scripts' MDL_/OBJ_/MOT_ globals reach sample data of the right kind.
#pragma once

#include <string>
#include <vector>

class DataBankWriter;

namespace fsgen {

// The number of objects the table names for `bank`: its highest model index + 1, 0 without.
int TableObjectCount(int bank);

// Appends a sample box for each model the table names for `bank` at object `objects` or above
// (and below `end` when it is not negative), after what the writer holds (which must hold
// `objects` objects). Answers false when the writer refuses a file.
bool AddTableModels(DataBankWriter* writer, int bank, int objects, int end = -1);

// The image of `bank` as the table alone lays it out: entry n is file n, a box for a model and a
// node motion for a motion. Empty when the table names nothing for the bank, or puts a model
// after a motion (its object number would then differ from its entry number; printed).
std::vector<unsigned char> TableBankImage(int bank);

}  // namespace fsgen
