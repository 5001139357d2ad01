// The scripts' resource-id globals: bank numbers, bank entry indexes, sound ids, sound-package
// numbers, camera-control modes, light scenes, render environment and camera ids, and a string
// global for every bank and entry name holding that name. One table (resource_ids.txt, turned
// into kScriptResourceIds at build time) fixes names and values; the sample data's banks are laid
// out by the same table.
#pragma once

#include <cstdint>

enum : int {
    SCRIPT_BANK_COUNT = 103,  // bank numbers 0..102
};

// One store of the registration: a number, or (text) a string global holding its own name.
struct ScriptResourceId {
    const char* name;
    int32_t value;
    bool text;
};

enum ScriptEntryKind : int32_t {
    SCRIPT_ENTRY_MODEL = 0,
    SCRIPT_ENTRY_MOTION = 1,
};

// A named entry of a bank: bank number, entry index inside the bank, kind and name.
struct ScriptBankEntry {
    int32_t bank;
    int32_t index;
    ScriptEntryKind kind;
    const char* name;
};

// The stores in registration order, and every named bank entry in bank and index order.
extern const ScriptResourceId kScriptResourceIds[];
extern const int kScriptResourceIdCount;
extern const ScriptBankEntry kScriptBankEntries[];
extern const int kScriptBankEntryCount;

// Sets every resource-id global in the script manager's current state, overwriting what scripts
// stored there; nothing without a state. The scene manager's constructor and the stage-script
// checker call it.
void ScriptRegisterResourceIds();

// The bank names in bank-number order (0..102); null outside.
const char* ScriptGetResourceBankName(int bank);
