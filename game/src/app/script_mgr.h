// The script manager: owner of the program's one Lua 5.1 state. It builds the state in a safe
// form (below), registers the game's bindings and constants, runs the configuration scripts,
// runs a stage script as a coroutine on the main state resumed once a frame, passes signals
// between the game and the scripts, and reports script errors on the debug output. The game
// parameters on top of it read Lua globals by name and call Lua rule functions by name.
//
// What scripts may use: the base library (its file loaders only inside the data folder), table,
// string, math, coroutine, print (to the debug output), os.time/clock/date/difftime, io.open,
// io.lines and io.input read-only inside the data folder, io.write to standard output,
// debug.traceback, and require of Lua files under the data folder's "script/". Precompiled
// chunks are refused by every loader. Breaking a rule raises a Lua error.
//
// Every operation leaves the Lua stack as it found it, results included; readers and rule calls
// run protected, so a script error (or an erroring metamethod on the globals) is reported and
// reads as false or 0. Free functions answer false, 0 or nothing without a manager.
//
// Main thread only.
#pragma once

#include "delegate.h"

#include <cstddef>
#include <cstdint>
#include <map>
#include <set>
#include <string>

struct lua_State;

class ScriptMgr {
public:
    ScriptMgr();
    ~ScriptMgr();
    ScriptMgr(const ScriptMgr&) = delete;
    ScriptMgr& operator=(const ScriptMgr&) = delete;

    // New state: safe libraries, bindings, constants, then every state hook; the signal map is
    // cleared. False when the state cannot be made.
    bool CreateState();
    void CloseState();

    // Status 0 and 1 (success, yield) give true. Otherwise prints "[ScriptMgr]Error(%d):%s\n"
    // with the value on top (when it is text) and a traceback, pops that value and gives false.
    static bool CheckStatus(int status);
    // The message handler of protected rule calls: prints "[ScriptMgr]Error:%s\n" and a
    // traceback; the error value becomes nil.
    static int ErrorHandler(lua_State* state);

    // Resumes the stage coroutine when it is suspended, then runs "TraversalCoroutine()".
    void TraversalCoroutine();

    // Stack helpers for rule callers (main state): each pop converts the top and pops it.
    static bool PopBool();
    static float PopNumber();
    static int PopInteger();
    static void PushNumber(uint32_t value);
    static void PushNumber(int32_t value);
    static void PushNumber(float value);

    std::set<K::UTILITY::Delegate1<int, void>> listeners;
    lua_State* state;
    uint32_t reserved;
    std::map<int, uint8_t> signals;

    // Set while the main state runs inside a resume: only then may the main state yield.
    bool resuming;
    // Stack height below the stage script's chunk.
    int coroutine_base;
    // The data folder, resolved; empty when it does not exist (file access is then refused).
    std::string data_root;
    // Bytes the state holds, and the limit its allocations may not pass (0: none).
    size_t memory_used;
    size_t memory_limit;
};

extern ScriptMgr* g_ScriptMgr;

// The folder that script file access is limited to; "../fs" unless set. Takes effect at the
// next state creation.
void ScriptMgr_SetDataFolder(const char* path);
// A limit for the state's memory (0: none); takes effect at the next state creation.
void ScriptMgr_SetMemoryLimit(size_t bytes);

void ScriptMgr_Init();
void ScriptMgr_Exit();
// Closes the state and creates it anew (the state hooks run again).
void ScriptMgr_Reset();
// The main state, null without a manager.
lua_State* ScriptMgr_GetState();

// State hooks: run at every state creation, in set order. The set outlives the manager.
void ScriptMgr_AddStateHook(const K::UTILITY::Delegate0<void>& hook);
void ScriptMgr_ClearStateHooks();
// The start-up's hook: the character constants, then "config.lua", "common.lua",
// "difficulty.lua" and "score.lua" from "../fs/script/".
void ScriptMgr_StartupHook();

// Loads the file into the main state and resumes it until its first yield. False (reported)
// when it does not load, fails, or a stage script is still suspended.
bool ScriptMgr_LoadCoroutine(const char* path);
// Load and call; false (reported) on a failed load or call.
bool ScriptMgr_RunFile(const char* path);
bool ScriptMgr_RunString(const char* text);
bool ScriptMgr_RunString(const std::string& text);
// Once a frame: TraversalCoroutine while the pause level is below 1.
void ScriptMgr_FrameStep();

// Game to script: marks the signal raised.
void ScriptMgr_SendSignal(int signal);
// Script side: the signal's flag, consumed (a raised signal is seen once); false when absent.
bool ScriptMgr_CheckSignal(int signal);
void ScriptMgr_AddSignalListener(const K::UTILITY::Delegate1<int, void>& listener);
// Takes a listener out of the set; nothing when it is absent or there is no manager.
void ScriptMgr_RemoveSignalListener(const K::UTILITY::Delegate1<int, void>& listener);
// Script to game: calls every listener with the number, in set order.
void ScriptMgr_RaiseScriptSignal(int signal);

// Game parameters. A missing global reads as false, 0.0 or 0.
bool ScriptMgr_GetGlobalBool(const char* name);
float ScriptMgr_GetGlobalNumber(const char* name);
int ScriptMgr_GetGlobalInt(const char* name);
bool ScriptMgr_IsGlobalNil(const char* name);
// True when the global holds a number (a numeric string does not count).
bool ScriptMgr_IsGlobalNumber(const char* name);
int ScriptMgr_GetExParamNum();

// Rule calls by name with 0 to 2 number arguments. A missing rule reads as 0, a number global
// in place of a rule as that number, a rule that fails as 0 (reported through ErrorHandler).
int ScriptMgr_CallRuleInt(const char* name);
int ScriptMgr_CallRuleInt(const char* name, double a);
int ScriptMgr_CallRuleInt(const char* name, double a, double b);
float ScriptMgr_CallRuleNumber(const char* name);
float ScriptMgr_CallRuleNumber(const char* name, double a);
float ScriptMgr_CallRuleNumber(const char* name, double a, double b);

void ScriptMgr_SetGlobalNumber(const char* name, int value);
void ScriptMgr_SetGlobalString(const char* name, const char* text);

// The stage's name text: "0" for stage 0, null for any other index.
const char* GetStageName(int stage);
