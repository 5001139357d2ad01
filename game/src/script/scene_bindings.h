// The scene script functions (banks, material palette, draw flags, effects placed in the scene and
// on the camera, entities) and the scripts' resource-id globals.
#pragma once

struct lua_State;

enum : int {
    SCRIPT_BANK_COUNT = 103,  // bank numbers 0..102
};

// Registers the scene script functions in the state (called by ScriptBindings_Open).
void SceneBindings_Register(lua_State* state);

// Sets the resource-id globals in the script manager's current state: BANK_<name> = number for
// the 103 banks, each followed by the global <name> holding "<name>". Overwrites what scripts
// stored there.
void ScriptRegisterResourceIds();

// The bank names in bank-number order (0..102); null outside.
const char* ScriptGetResourceBankName(int bank);
