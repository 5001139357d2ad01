// The scripts' resource-id globals.
#pragma once

enum : int {
    SCRIPT_BANK_COUNT = 103,  // bank numbers 0..102
};

// Sets the resource-id globals in the script manager's current state: BANK_<name> = number for
// the 103 banks, each followed by the global <name> holding "<name>", the camera-control modes,
// light scenes, render environment and camera ids. Overwrites what scripts stored there.
void ScriptRegisterResourceIds();

// The bank names in bank-number order (0..102); null outside.
const char* ScriptGetResourceBankName(int bank);
