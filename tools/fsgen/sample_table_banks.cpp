/*
 * Lays out model and motion banks from the script resource table kScriptBankEntries, with one grey
 * box standing in for every model and one turning motion for every motion. TableBankImage builds a
 * whole bank from the table alone, while AddTableModels extends a bank that a caller has already
 * begun, up to the size TableObjectCount gives. Files are numbered by the order in which they are
 * added, so both depend on adding them without a gap.
 */
#include "sample_table_banks.h"

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "sample_box.h"
#include "script/resource_ids.h"

#include <algorithm>
#include <cstdio>

namespace fsgen {

namespace {

constexpr float kTableMotionFrames = 30.0f;

std::vector<unsigned char> TableModelFile() {
    static const float kGrey[4] = {0.6f, 0.6f, 0.6f, 1.0f};
    return SampleObjectFile(SampleBox(1.0f, 2.0f, kGrey));
}

} // namespace

int TableObjectCount(int bank) {
    int count = 0;
    for (int i = 0; i < kScriptBankEntryCount; ++i) {
        const ScriptBankEntry& entry = kScriptBankEntries[i];
        if (entry.bank == bank && entry.kind == SCRIPT_ENTRY_MODEL) {
            count = std::max(count, entry.index + 1);
        }
    }
    return count;
}

// Object numbers the table skips also get a box, because later models would otherwise move down.
// With models 0 and 5 named and one object held, boxes go in as objects 1 to 5; an `end` of 3
// stops after object 2.
bool AddTableModels(DataBankWriter* writer, int bank, int objects, int end) {
    const int count = end >= 0 && end < TableObjectCount(bank) ? end : TableObjectCount(bank);
    if (objects >= count) {
        return true;
    }
    const std::vector<unsigned char> model = TableModelFile();
    bool ok = !model.empty();
    for (int object = objects; ok && object < count; ++object) {
        ok = writer->AddFile(0, DATABANK_TAG_ZMDL, model) != 0;
    }
    return ok;
}

std::vector<unsigned char> TableBankImage(int bank) {
    const std::vector<unsigned char> model = TableModelFile();
    const std::vector<unsigned char> motion = SampleTurnMotionFile(kTableMotionFrames);
    DataBankWriter writer;
    int files = 0;
    bool motions = false;
    for (int i = 0; i < kScriptBankEntryCount; ++i) {
        const ScriptBankEntry& entry = kScriptBankEntries[i];
        if (entry.bank != bank) {
            continue;
        }
        const bool isModel = entry.kind == SCRIPT_ENTRY_MODEL;
        // Entries must come in table order as 0, 1, 2 and so on: a gap, a duplicate or a model
        // after a motion ends the build with no image.
        if (entry.index != files || (isModel && motions)) {
            std::fprintf(stderr, "fsgen: the resource table's entry %s of bank %d has no place of its own\n",
                         entry.name, bank);
            return {};
        }
        motions = motions || !isModel;
        const std::vector<unsigned char>& bytes = isModel ? model : motion;
        if (bytes.empty() || writer.AddFile(0, isModel ? DATABANK_TAG_ZMDL : DATABANK_TAG_ZMOT, bytes) == 0) {
            return {};
        }
        ++files;
    }
    return files > 0 ? writer.Write() : std::vector<unsigned char>{};
}

}  // namespace fsgen
