/*
 * Runs Lua scripts for the game in one state with a reduced library set, an optional memory limit
 * and a data folder that bounds the files scripts may open. Creating the manager also creates the
 * state and runs the registered state hooks; a reset repeats that, and a changed folder or limit
 * takes effect only then. A stage script runs as a coroutine on the main state itself, started by
 * one call and resumed by the frame step. Game code reads globals and calls rules through
 * protected calls, so a script error is printed and becomes a default value. Signals are one-shot
 * flags held beside the state.
 */
#include "script_mgr.h"

#include "oxmere/ox_debug.h"
#include "pause_mgr.h"
#include "script/script_bindings.h"

#include <lua.hpp>

#include <cfloat>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <climits>
#include <initializer_list>

// Null before ScriptMgr_Init and after ScriptMgr_Exit. The helpers below reach the state through
// this pointer, so they test it first.
ScriptMgr* g_ScriptMgr = nullptr;

namespace {

// Kept outside the manager so that it can be set before ScriptMgr_Init; CreateState resolves it
// into data_root.
std::string g_data_folder = "../fs";
// In bytes; 0 means no limit. CreateState copies it into the manager, so a running state keeps the
// limit it started with.
size_t g_memory_limit = 0;

// A function-local static is built on first use, so a hook can be registered before the manager
// exists, even during static initialisation. The set drops equal hooks and runs them in its sort
// order, not in order of registration.
std::set<K::UTILITY::Delegate0<void>>& StateHooks() {
    static std::set<K::UTILITY::Delegate0<void>> hooks;
    return hooks;
}

// ---- memory --------------------------------------------------------------------------------

void* Allocate(void* user, void* block, size_t old_size, size_t new_size) {
    // The manager handed to lua_newstate; its address must stay valid until lua_close has
    // returned.
    ScriptMgr* manager = static_cast<ScriptMgr*>(user);
    if (new_size == 0) {
        std::free(block);
        manager->memory_used -= old_size;
        return nullptr;
    }
    // Only growth can be refused, so Lua can still shrink and free at the limit. With a limit of
    // 1000 and 900 in use, growing a block from 100 to 200 gives exactly 1000 and passes; growing
    // it to 250 gives 1050 and is refused, which Lua raises as a memory error.
    if (manager->memory_limit && new_size > old_size &&
        manager->memory_used - old_size + new_size > manager->memory_limit) {
        return nullptr;
    }
    void* grown = std::realloc(block, new_size);
    // When realloc fails, the old block is still valid and owned by Lua, so the count must stay as
    // it was.
    if (grown) {
        manager->memory_used = manager->memory_used - old_size + new_size;
    }
    return grown;
}

// Lua calls this for an error raised outside any protected call. The type is tested first so that
// only a real string is printed.
int Panic(lua_State* state) {
    OxPrint("[ScriptMgr]Error(panic):%s\n", lua_type(state, -1) == LUA_TSTRING ? lua_tostring(state, -1) : "?");
    OxErrorTrap(0);
}

// ---- files ---------------------------------------------------------------------------------
//
// These helpers run inside Lua calls, where an error leaves by a long jump: they hold no C++
// objects with destructors.

// The path's resolved form in `out` (PATH_MAX bytes); false when it does not resolve.
bool ResolveInto(const char* path, char* out) { return path && realpath(path, out) != nullptr; }

// Both paths must already be resolved. The slash test stops a sibling with the same prefix: with
// root /a/fs, the path /a/fs2/x matches five characters but has '2' where the slash must be. The
// root itself does not count as inside, and an empty root admits nothing.
bool Inside(const char* resolved, const char* root) {
    size_t length = std::strlen(root);
    return length > 0 && std::strncmp(resolved, root, length) == 0 && resolved[length] == '/';
}

// Reads a text chunk: a first line starting with '#' is skipped (its newline kept); a
// precompiled chunk is refused. Pushes the function, or the message, and answers the status.
int LoadTextBuffer(lua_State* state, const char* data, size_t size, const char* chunk_name) {
    size_t start = 0;
    if (size > 0 && data[0] == '#') {
        // Stopping on the newline instead of after it keeps the line numbers in error messages
        // equal to those of the source.
        while (start < size && data[start] != '\n') {
            ++start;
        }
    }
    // Lua decides between text and bytecode by the first byte of the chunk, so testing that one
    // byte is enough.
    if (start < size && data[start] == LUA_SIGNATURE[0]) {
        lua_pushfstring(state, "%s: precompiled chunks are not accepted", chunk_name);
        return LUA_ERRSYNTAX;
    }
    return luaL_loadbuffer(state, data + start, size - start, chunk_name);
}

// State for one lua_load call: the open file, the flag that owes the chunk a newline, and the
// buffer whose contents Lua reads before it asks for the next piece.
struct FileReader {
    FILE* file;
    bool extra_line;
    char buffer[4096];
};

const char* ReadFilePiece(lua_State*, void* user, size_t* size) {
    FileReader* reader = static_cast<FileReader*>(user);
    // The newline of a skipped '#' line goes out first, as a piece of its own, so that later lines
    // keep their numbers.
    if (reader->extra_line) {
        reader->extra_line = false;
        *size = 1;
        return "\n";
    }
    *size = std::fread(reader->buffer, 1, sizeof reader->buffer, reader->file);
    // A null piece tells lua_load that the chunk has ended.
    return *size > 0 ? reader->buffer : nullptr;
}

// As LoadTextBuffer, from a file.
int LoadTextFile(lua_State* state, const char* path) {
    if (!path) {
        lua_pushliteral(state, "cannot open (null)");
        return LUA_ERRFILE;
    }
    // Pushed before the file is opened, because pushing can raise a memory error and the jump
    // would leave the file open. The string stays on the stack while lua_load uses it as the chunk
    // name; each way out removes it from under the function or message.
    lua_pushfstring(state, "@%s", path);
    int name_index = lua_gettop(state);
    FileReader reader;
    reader.file = std::fopen(path, "rb");
    reader.extra_line = false;
    if (!reader.file) {
        lua_pushfstring(state, "cannot open %s", path);
        lua_remove(state, name_index);
        return LUA_ERRFILE;
    }
    int c = std::getc(reader.file);
    if (c == '#') {
        reader.extra_line = true;
        while ((c = std::getc(reader.file)) != EOF && c != '\n') {
        }
        // Reads the first character after the skipped line, so that the signature test below also
        // covers a chunk that follows a '#' line.
        if (c == '\n') {
            c = std::getc(reader.file);
        }
    }
    if (c == LUA_SIGNATURE[0]) {
        // Closed before the message is pushed, since the push may leave by a long jump.
        std::fclose(reader.file);
        lua_pushfstring(state, "%s: precompiled chunks are not accepted", path);
        lua_remove(state, name_index);
        return LUA_ERRSYNTAX;
    }
    // Puts the probed character back, so that the reader delivers the file from there on.
    if (c != EOF) {
        std::ungetc(c, reader.file);
    }
    int status = lua_load(state, ReadFilePiece, &reader, lua_tostring(state, name_index));
    std::fclose(reader.file);
    lua_remove(state, name_index);
    return status;
}

// An empty root makes Inside refuse every path, so without a manager or a resolvable data folder
// no script file access passes.
const char* Root() { return g_ScriptMgr ? g_ScriptMgr->data_root.c_str() : ""; }

// The path's resolved form in `out` (PATH_MAX bytes) when it lies inside the data folder;
// raises a Lua error otherwise.
void CheckedPath(lua_State* state, const char* path, char* out) {
    // realpath follows links and removes ".." parts before the comparison, so a name cannot climb
    // out of the folder. Callers must open the resolved result, not the name they were given. On
    // failure luaL_error does not return.
    if (!ResolveInto(path, out) || !Inside(out, Root())) {
        luaL_error(state, "'%s' is outside the data folder or does not exist", path ? path : "(null)");
    }
}

// ---- safe library wrappers -----------------------------------------------------------------

int SafePrint(lua_State* state) {
    // Builds the whole line in one stack slot above the arguments and the tostring function, then
    // sends it out in a single call. For print(1, 2) the slot goes from "" to "1", then "1\t2",
    // then "1\t2\n".
    int count = lua_gettop(state);
    lua_getglobal(state, "tostring");
    lua_pushliteral(state, "");
    for (int i = 1; i <= count; ++i) {
        lua_pushvalue(state, count + 1);
        lua_pushvalue(state, i);
        lua_call(state, 1, 1);
        // lua_isstring also accepts numbers, which lua_concat converts.
        if (!lua_isstring(state, -1)) {
            return luaL_error(state, LUA_QL("tostring") " must return a string to " LUA_QL("print"));
        }
        if (i > 1) {
            lua_pushliteral(state, "\t");
            // Moves the tab below the new piece, so that the concat joins the text so far, the tab
            // and the piece in that order.
            lua_insert(state, -2);
        }
        lua_concat(state, i > 1 ? 3 : 2);
    }
    lua_pushliteral(state, "\n");
    lua_concat(state, 2);
    OxDebugOutput(lua_tostring(state, -1));
    return 0;
}

int SafeYield(lua_State* state) {
    // lua_pushthread answers 1 for the main thread. That thread may yield only while LoadCoroutine
    // or TraversalCoroutine is resuming it; in a plain RunFile or RunString call there is nothing
    // to yield to. Coroutines made by scripts are not affected.
    if (lua_pushthread(state) == 1 && g_ScriptMgr && !g_ScriptMgr->resuming) {
        return luaL_error(state, "attempt to yield from outside a coroutine");
    }
    lua_pop(state, 1);
    return lua_yield(state, lua_gettop(state));
}

// Follows Lua's convention for loaders: the function on success, or nil and the message. A bad
// path raises an error instead, through CheckedPath.
int SafeLoadFile(lua_State* state) {
    char resolved[PATH_MAX];
    CheckedPath(state, luaL_checkstring(state, 1), resolved);
    if (LoadTextFile(state, resolved) != 0) {
        lua_pushnil(state);
        lua_insert(state, -2);
        return 2;
    }
    return 1;
}

int SafeDoFile(lua_State* state) {
    char resolved[PATH_MAX];
    CheckedPath(state, luaL_checkstring(state, 1), resolved);
    // Leaves exactly the name at index 1, so that everything above it after the call is a result
    // of the chunk.
    lua_settop(state, 1);
    if (LoadTextFile(state, resolved) != 0) {
        return lua_error(state);
    }
    lua_call(state, 0, LUA_MULTRET);
    return lua_gettop(state) - 1;
}

// Unlike LoadTextBuffer, this does not skip a leading '#' line. Without a second argument the text
// serves as its own chunk name.
int SafeLoadString(lua_State* state) {
    size_t size = 0;
    const char* text = luaL_checklstring(state, 1, &size);
    const char* name = luaL_optstring(state, 2, text);
    if (size > 0 && text[0] == LUA_SIGNATURE[0]) {
        return luaL_error(state, "precompiled chunks are not accepted");
    }
    if (luaL_loadbuffer(state, text, size, name) != 0) {
        lua_pushnil(state);
        lua_insert(state, -2);
        return 2;
    }
    return 1;
}

int SafeLoad(lua_State* state) {
    luaL_checktype(state, 1, LUA_TFUNCTION);
    const char* name = luaL_optstring(state, 2, "=(load)");
    // Fixes the stack at two slots, so the reader stays at index 1 and the string behind the name
    // pointer stays referenced at index 2.
    lua_settop(state, 2);
    // Gather the pieces first, so that the first byte can be checked.
    luaL_Buffer buffer;
    luaL_buffinit(state, &buffer);
    for (;;) {
        // The buffer may keep pieces of its own on the stack, so each pass must leave the stack
        // balanced; luaL_addvalue is the one call that takes its value from the top.
        lua_pushvalue(state, 1);
        lua_call(state, 0, 1);
        if (lua_isnil(state, -1)) {
            lua_pop(state, 1);
            break;
        }
        if (!lua_isstring(state, -1)) {
            return luaL_error(state, "reader function must return a string");
        }
        // An empty piece ends the chunk just as nil does.
        if (lua_objlen(state, -1) == 0) {
            lua_pop(state, 1);
            break;
        }
        luaL_addvalue(&buffer);
    }
    luaL_pushresult(&buffer);
    size_t size = 0;
    const char* text = lua_tolstring(state, -1, &size);
    if (size > 0 && text[0] == LUA_SIGNATURE[0]) {
        return luaL_error(state, "precompiled chunks are not accepted");
    }
    if (luaL_loadbuffer(state, text, size, name) != 0) {
        lua_pushnil(state);
        lua_insert(state, -2);
        return 2;
    }
    return 1;
}

// require's only searcher beside the preload table: "<data>/script/<name>.lua".
int ScriptSearcher(lua_State* state) {
    // A returned string tells require that this searcher found nothing, and require adds it to its
    // final message. A file that exists but does not compile raises an error instead, which ends
    // the search.
    const char* name = luaL_checkstring(state, 1);
    char file[PATH_MAX];
    char folder[PATH_MAX];
    std::snprintf(folder, sizeof folder, "%s/script", Root());
    int length = std::snprintf(file, sizeof file, "%s/%s.lua", folder, name);
    if (length < 0 || static_cast<size_t>(length) >= sizeof file) {
        lua_pushliteral(state, "\n\tname too long");
        return 1;
    }
    // Turns the dots of a module name into folders but spares the extension: "ui.menu" becomes
    // ui/menu.lua. Starting after the folder part leaves dots in the data path alone.
    for (char* c = file + std::strlen(folder) + 1; *c; ++c) {
        if (*c == '.' && std::strcmp(c, ".lua") != 0) {
            *c = '/';
        }
    }
    char resolved[PATH_MAX];
    char resolved_folder[PATH_MAX];
    // Both sides are resolved before the prefix test. The bound here is the script folder,
    // narrower than the data folder that CheckedPath enforces.
    if (!ResolveInto(folder, resolved_folder) || !ResolveInto(file, resolved) || !Inside(resolved, resolved_folder)) {
        lua_pushfstring(state, "\n\tno file '%s'", file);
        return 1;
    }
    if (LoadTextFile(state, resolved) != 0) {
        return luaL_error(state, "error loading module " LUA_QS ":\n\t%s", name, lua_tostring(state, -1));
    }
    return 1;
}

// io.open, io.lines and io.input with a name: read-only, inside the data folder; the original
// is upvalue 1.
int SafeIoOpen(lua_State* state) {
    const char* path = luaL_checkstring(state, 1);
    const char* mode = luaL_optstring(state, 2, "r");
    // An exact match on the two read modes, so "r+", which also permits writing, is refused along
    // with "w" and "a".
    if (std::strcmp(mode, "r") != 0 && std::strcmp(mode, "rb") != 0) {
        return luaL_error(state, "files open for reading only");
    }
    char resolved[PATH_MAX];
    CheckedPath(state, path, resolved);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushstring(state, resolved);
    lua_pushstring(state, mode);
    lua_call(state, 2, 1);
    return 1;
}

// A file name is required here, so the form without arguments, which reads the default input, is
// not available.
int SafeIoLines(lua_State* state) {
    char resolved[PATH_MAX];
    CheckedPath(state, luaL_checkstring(state, 1), resolved);
    lua_pushvalue(state, lua_upvalueindex(1));
    lua_pushstring(state, resolved);
    lua_call(state, 1, 1);
    return 1;
}

int SafeIoInput(lua_State* state) {
    // Tests for the exact type, so a number, which Lua would convert to a name, is refused. An
    // open file passes through to the original, which checks the userdata itself.
    if (lua_type(state, 1) == LUA_TSTRING) {
        char resolved[PATH_MAX];
        CheckedPath(state, lua_tostring(state, 1), resolved);
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_pushstring(state, resolved);
    } else if (lua_type(state, 1) == LUA_TUSERDATA) {
        lua_pushvalue(state, lua_upvalueindex(1));
        lua_pushvalue(state, 1);
    } else {
        return luaL_error(state, "io.input takes a file name or a file");
    }
    lua_call(state, 1, 1);
    return 1;
}

// Lua 5.1 library openers must run through lua_call: some, such as those of io and package, work
// on the environment of their own running function.
void OpenLibrary(lua_State* state, lua_CFunction open, const char* name) {
    lua_pushcfunction(state, open);
    lua_pushstring(state, name);
    lua_call(state, 1, 0);
}

// Removes every field of the global table `name` whose key is not listed.
void KeepOnly(lua_State* state, const char* name, std::initializer_list<const char*> keep) {
    lua_getglobal(state, name);
    int table = lua_gettop(state);
    lua_pushnil(state);
    while (lua_next(state, table) != 0) {
        lua_pop(state, 1);
        bool kept = false;
        // The type is tested before lua_tostring, because converting a number key in place would
        // confuse lua_next. Keys that are not strings are therefore removed.
        if (lua_type(state, -1) == LUA_TSTRING) {
            const char* key = lua_tostring(state, -1);
            for (const char* k : keep) {
                kept = kept || std::strcmp(k, key) == 0;
            }
        }
        if (!kept) {
            // Clearing a field during the traversal is allowed.
            lua_pushvalue(state, -1);
            lua_pushnil(state);
            lua_rawset(state, table);
        }
    }
    lua_pop(state, 1);
}

// Replaces table.field by `function` with the old value as its upvalue.
void Wrap(lua_State* state, const char* table, const char* field, lua_CFunction function) {
    // The old value sits on top when the closure is made, so it moves into upvalue 1, where the io
    // wrappers look for it. The table is then next on the stack for lua_setfield.
    lua_getglobal(state, table);
    lua_getfield(state, -1, field);
    lua_pushcclosure(state, function, 1);
    lua_setfield(state, -2, field);
    lua_pop(state, 1);
}

void SetGlobalFunction(lua_State* state, const char* name, lua_CFunction function) {
    lua_pushcfunction(state, function);
    lua_setglobal(state, name);
}

int OpenSafeLibraries(lua_State* state) {
    OpenLibrary(state, luaopen_base, "");
    OpenLibrary(state, luaopen_table, LUA_TABLIBNAME);
    OpenLibrary(state, luaopen_string, LUA_STRLIBNAME);
    OpenLibrary(state, luaopen_math, LUA_MATHLIBNAME);
    OpenLibrary(state, luaopen_os, LUA_OSLIBNAME);
    OpenLibrary(state, luaopen_io, LUA_IOLIBNAME);
    OpenLibrary(state, luaopen_debug, LUA_DBLIBNAME);
    OpenLibrary(state, luaopen_package, LUA_LOADLIBNAME);

    // The replacements must come after the base library has opened, or it would put its own
    // versions back.
    SetGlobalFunction(state, "print", SafePrint);
    SetGlobalFunction(state, "dofile", SafeDoFile);
    SetGlobalFunction(state, "loadfile", SafeLoadFile);
    SetGlobalFunction(state, "loadstring", SafeLoadString);
    SetGlobalFunction(state, "load", SafeLoad);
    // In Lua 5.1 the coroutine table is created by luaopen_base, so it exists by now.
    lua_getglobal(state, LUA_COLIBNAME);
    lua_pushcfunction(state, SafeYield);
    lua_setfield(state, -2, "yield");
    lua_pop(state, 1);

    KeepOnly(state, LUA_OSLIBNAME, {"time", "clock", "date", "difftime"});
    // traceback has to stay: PrintTraceback calls it from a Lua chunk.
    KeepOnly(state, LUA_DBLIBNAME, {"traceback"});
    Wrap(state, LUA_IOLIBNAME, "open", SafeIoOpen);
    Wrap(state, LUA_IOLIBNAME, "lines", SafeIoLines);
    Wrap(state, LUA_IOLIBNAME, "input", SafeIoInput);
    KeepOnly(state, LUA_IOLIBNAME, {"open", "lines", "input", "write", "close", "type", "stdout", "stderr"});

    lua_getglobal(state, LUA_LOADLIBNAME);
    lua_pushnil(state);
    lua_setfield(state, -2, "loadlib");
    lua_pushliteral(state, "");
    lua_setfield(state, -2, "path");
    lua_pushliteral(state, "");
    lua_setfield(state, -2, "cpath");
    lua_getfield(state, -1, "loaders");
    // Builds a new loaders table that holds the old first entry and ScriptSearcher, which drops
    // the stock path and C library searchers. The insert puts the new table under the preload
    // searcher, so that lua_rawseti can store the searcher in slot 1.
    lua_rawgeti(state, -1, 1);  // the preload searcher
    lua_newtable(state);
    lua_insert(state, -2);
    lua_rawseti(state, -2, 1);
    lua_pushcfunction(state, ScriptSearcher);
    lua_rawseti(state, -2, 2);
    lua_setfield(state, -3, "loaders");
    lua_pop(state, 2);
    return 0;
}

// SIGNAL_NIL, NULL and FALSE are all the number 0, which Lua treats as true in a condition, so
// scripts have to compare against them. INFINITY is the largest finite float and so survives
// conversion to float.
int DefineConstants(lua_State* state) {
    static const struct {
        const char* name;
        double value;
    } kConstants[] = {
        {"SIGNAL_NIL", 0},
        {"SIGNAL_ABSOLUTE_FRAME", 1},
        {"SIGNAL_ABSOLUTE_TIME", 2},
        {"SIGNAL_GAME_TIME_GS", 3},
        {"SIGNAL_GAME_TIME_NOGS", 4},
        {"SIGNAL_SCENE_STARTED", 5},
        {"SIGNAL_SCENE_ENDED", 6},
        {"SIGNAL_AUTO_TEST_ENDED", 7},
        {"SIGNAL_CAM_MOT_ENDED", 8},
        {"SIGNAL_CAM_MOT_FRAME", 9},
        {"SIGNAL_CREATE_NEXT_TRACK", 10},
        {"SIGNAL_GAME_END", 11},
        {"SIGNAL_FINAL_RESULT", 12},
        {"SIGNAL_STAGE_CREATE", 13},
        {"SIGNAL_GOAL", 14},
        {"SIGNAL_CHARECTER_DISTANCE", 15},
        {"NULL", 0},
        {"INFINITY", static_cast<double>(FLT_MAX)},
        {"FALSE", 0},
        {"TRUE", 1},
    };
    for (const auto& constant : kConstants) {
        lua_pushnumber(state, constant.value);
        lua_setglobal(state, constant.name);
    }
    return 0;
}

// Traceback after an error; a failure here is dropped, not reported again.
void PrintTraceback(lua_State* state) {
    // The chunk uses the script-visible print and debug.traceback. Restoring the top keeps the
    // caller's error value where it was, ready to be popped.
    int top = lua_gettop(state);
    if (luaL_loadstring(state, "print(debug.traceback());") == 0) {
        lua_pcall(state, 0, 0, 0);
    }
    lua_settop(state, top);
}

// The value at `index` as text for an error report; null when it is not a string or a number.
const char* ErrorText(lua_State* state, int index, char* buffer, size_t size) {
    if (lua_type(state, index) == LUA_TSTRING) {
        return lua_tostring(state, index);
    }
    if (lua_type(state, index) == LUA_TNUMBER) {
        // Formats into the caller's buffer, because lua_tostring would turn the number on the
        // stack into a string.
        std::snprintf(buffer, size, "%.14g", lua_tonumber(state, index));
        return buffer;
    }
    return nullptr;
}

// Runs `body` protected on the main state; an error is reported. The stack is left as found.
bool Protected(lua_State* state, lua_CFunction body, void* request) {
    // The body starts on a fresh stack with the request as light userdata at index 1. The state
    // has to be the main one, since CheckStatus takes the error message from there.
    int top = lua_gettop(state);
    lua_checkstack(state, LUA_MINSTACK);
    int status = lua_cpcall(state, body, request);
    bool ok = status == 0 || ScriptMgr::CheckStatus(status);
    lua_settop(state, top);
    return ok;
}

// Plain values copied out of Lua, so nothing here refers to a Lua object after the call.
struct GlobalRead {
    const char* name;
    int type;
    int boolean;
    lua_Number number;
    lua_Integer integer;
};

int ReadGlobalBody(lua_State* state) {
    GlobalRead* read = static_cast<GlobalRead*>(lua_touserdata(state, 1));
    // This lookup can run a metamethod on the global table and raise an error, hence the protected
    // call. The conversions follow Lua's rules: a string "12" reads as the number 12 although its
    // type is string, and a table reads as 0.
    lua_getfield(state, LUA_GLOBALSINDEX, read->name);
    read->type = lua_type(state, -1);
    read->boolean = lua_toboolean(state, -1);
    read->number = lua_tonumber(state, -1);
    read->integer = lua_tointeger(state, -1);
    return 0;
}

bool ReadGlobal(const char* name, GlobalRead* read) {
    *read = GlobalRead{name, LUA_TNIL, 0, 0, 0};
    // The defaults are already set at this point, so callers can ignore the result: with no state
    // or after an error, the global reads as nil, false and 0.
    if (!g_ScriptMgr || !g_ScriptMgr->state || !name) {
        return false;
    }
    return Protected(g_ScriptMgr->state, ReadGlobalBody, read);
}

// One rule call and its result; argc must not exceed the two slots of argv.
struct RuleCall {
    const char* name;
    int argc;
    double argv[2];
    lua_Number number;
    lua_Integer integer;
};

int RuleCallBody(lua_State* state) {
    RuleCall* call = static_cast<RuleCall*>(lua_touserdata(state, 1));
    lua_pushcfunction(state, ScriptMgr::ErrorHandler);
    int handler = lua_gettop(state);
    lua_pushstring(state, call->name);
    lua_gettable(state, LUA_GLOBALSINDEX);
    // A global that is not a function is not called but read as the result itself, so a rule may
    // be a plain number. A missing one is nil and gives 0.
    if (lua_isfunction(state, -1)) {
        for (int i = 0; i < call->argc; ++i) {
            lua_pushnumber(state, call->argv[i]);
        }
        // The status is not needed: ErrorHandler has reported the error and returns nothing, so
        // Lua leaves nil as the error value, which converts to 0 below.
        lua_pcall(state, call->argc, 1, handler);
    }
    lua_remove(state, handler);
    call->number = lua_tonumber(state, -1);
    call->integer = lua_tointeger(state, -1);
    lua_pop(state, 1);
    return 0;
}

RuleCall CallRule(const char* name, int argc, double a, double b) {
    RuleCall call = {name, argc, {a, b}, 0, 0};
    if (g_ScriptMgr && g_ScriptMgr->state && name) {
        // Covers errors outside the inner lua_pcall, such as a failed allocation while pushing the
        // name.
        if (!Protected(g_ScriptMgr->state, RuleCallBody, &call)) {
            call.number = 0;
            call.integer = 0;
        }
    }
    return call;
}

// A non-null text is written as a string; otherwise the number is used.
struct GlobalWrite {
    const char* name;
    const char* text;
    lua_Number number;
};

int WriteGlobalBody(lua_State* state) {
    GlobalWrite* write = static_cast<GlobalWrite*>(lua_touserdata(state, 1));
    if (write->text) {
        lua_pushstring(state, write->text);
    } else {
        lua_pushnumber(state, write->number);
    }
    lua_setfield(state, LUA_GLOBALSINDEX, write->name);
    return 0;
}

// Runs under lua_cpcall, so running out of memory during setup is an ordinary failure and not a
// panic. The constants come last and overwrite globals of the same name.
int CreateStateBody(lua_State* state) {
    OpenSafeLibraries(state);
    ScriptBindings_Open(state);
    DefineConstants(state);
    return 0;
}

// Pops the value on top of the main state after converting it.
lua_State* MainState() { return g_ScriptMgr ? g_ScriptMgr->state : nullptr; }

}  // namespace

// ---- the manager -----------------------------------------------------------------------------

ScriptMgr::ScriptMgr()
    : state(nullptr),
      reserved(0),
      resuming(false),
      coroutine_base(0),
      memory_used(0),
      memory_limit(0) {}

ScriptMgr::~ScriptMgr() { CloseState(); }

bool ScriptMgr::CreateState() {
    // The old state must be closed before memory_used is reset, since lua_close still frees blocks
    // through Allocate and lowers the count. The limit and the count are set before lua_newstate,
    // which already allocates.
    CloseState();
    char root[PATH_MAX];
    data_root = ResolveInto(g_data_folder.c_str(), root) ? root : "";
    memory_limit = g_memory_limit;
    memory_used = 0;
    state = lua_newstate(Allocate, this);
    if (!state) {
        OxPrint("[ScriptMgr]Error(%d):%s\n", LUA_ERRMEM, "cannot create the script state");
        return false;
    }
    lua_atpanic(state, Panic);
    if (lua_cpcall(state, CreateStateBody, nullptr) != 0) {
        CheckStatus(LUA_ERRRUN);
        lua_close(state);
        state = nullptr;
        return false;
    }
    lua_settop(state, 0);
    // A hook may reset the manager: walk a copy.
    std::set<K::UTILITY::Delegate0<void>> hooks = StateHooks();
    for (const auto& hook : hooks) {
        hook();
    }
    // Signals sent by the hooks are dropped, so a new state starts with none raised.
    signals.clear();
    return true;
}

// May be called with no state open. Signals go with the state, but listeners stay registered
// across a reset.
void ScriptMgr::CloseState() {
    if (state) {
        lua_close(state);
        state = nullptr;
    }
    resuming = false;
    coroutine_base = 0;
    signals.clear();
}

// Expects the error value on top of the main state and pops it, even when it is neither string nor
// number and nothing is printed. A yield counts as success.
bool ScriptMgr::CheckStatus(int status) {
    if (status == 0 || status == LUA_YIELD) {
        return true;
    }
    lua_State* main = MainState();
    if (!main) {
        return false;
    }
    char number[32];
    if (const char* text = ErrorText(main, -1, number, sizeof number)) {
        OxPrint("[ScriptMgr]Error(%d):%s\n", status, text);
        PrintTraceback(main);
    }
    lua_pop(main, 1);
    return false;
}

// As the message handler of lua_pcall this runs before the stack unwinds, so the traceback still
// shows the failing call.
int ScriptMgr::ErrorHandler(lua_State* state) {
    char number[32];
    if (const char* text = ErrorText(state, -1, number, sizeof number)) {
        OxPrint("[ScriptMgr]Error:%s\n", text);
        PrintTraceback(state);
    }
    lua_pop(state, 1);
    return 0;
}

// One frame of script work: resumes the stage script once if it is suspended, then calls the
// script function TraversalCoroutine, whatever became of the stage script.
void ScriptMgr::TraversalCoroutine() {
    if (!state) {
        return;
    }
    lua_checkstack(state, LUA_MINSTACK);
    int status = lua_status(state);
    // After a failed resume lua_status keeps answering the error code, but the message is on the
    // stack only once. The flag makes sure it is reported and popped in that frame alone.
    bool resumed = false;
    if (status == LUA_YIELD) {
        resuming = true;
        status = lua_resume(state, 0);
        resuming = false;
        resumed = true;
        if (status == LUA_YIELD) {
            lua_settop(state, 0);  // the yielded values
        } else if (status == 0) {
            // Once the chunk has ended, indices count from the frame below it again, so this
            // restores the height that LoadCoroutine recorded.
            lua_settop(state, coroutine_base);  // the chunk's results
        }
    }
    if (resumed && status != 0 && status != LUA_YIELD) {
        CheckStatus(status);
    }
    ScriptMgr_RunString("TraversalCoroutine()");
}

bool ScriptMgr::PopBool() {
    lua_State* main = MainState();
    if (!main || lua_gettop(main) == 0) {
        return false;
    }
    // Lua truth applies: only nil and false give false, so a number 0 pops as true.
    bool value = lua_toboolean(main, -1) != 0;
    lua_pop(main, 1);
    return value;
}

float ScriptMgr::PopNumber() {
    // Takes the value from the main state, not from a coroutine that a script may be running. An
    // empty stack or a value that does not convert gives 0.
    lua_State* main = MainState();
    if (!main || lua_gettop(main) == 0) {
        return 0.0f;
    }
    float value = static_cast<float>(lua_tonumber(main, -1));
    lua_pop(main, 1);
    return value;
}

int ScriptMgr::PopInteger() {
    lua_State* main = MainState();
    if (!main || lua_gettop(main) == 0) {
        return 0;
    }
    int value = static_cast<int>(lua_tointeger(main, -1));
    lua_pop(main, 1);
    return value;
}

void ScriptMgr::PushNumber(uint32_t value) {
    if (lua_State* main = MainState()) {
        // Values pushed from C++ pile up until something pops them, so room is requested for each
        // one.
        lua_checkstack(main, 1);
        lua_pushnumber(main, static_cast<lua_Number>(value));
    }
}

void ScriptMgr::PushNumber(int32_t value) {
    if (lua_State* main = MainState()) {
        lua_checkstack(main, 1);
        lua_pushnumber(main, static_cast<lua_Number>(value));
    }
}

void ScriptMgr::PushNumber(float value) {
    if (lua_State* main = MainState()) {
        lua_checkstack(main, 1);
        lua_pushnumber(main, static_cast<lua_Number>(value));
    }
}

// ---- free functions --------------------------------------------------------------------------

void ScriptMgr_SetDataFolder(const char* path) { g_data_folder = path ? path : ""; }

void ScriptMgr_SetMemoryLimit(size_t bytes) { g_memory_limit = bytes; }

void ScriptMgr_Init() {
    if (g_ScriptMgr) {
        return;
    }
    // The pointer must be set before CreateState, because error reports, Root and the hooks reach
    // the manager through it. If the state cannot be created, the manager stays without one and
    // the functions below return their defaults.
    g_ScriptMgr = new ScriptMgr();
    g_ScriptMgr->CreateState();
}

void ScriptMgr_Exit() {
    delete g_ScriptMgr;
    g_ScriptMgr = nullptr;
}

// Must not be called from inside a running script, since it frees the state that script is
// executing on.
void ScriptMgr_Reset() {
    if (g_ScriptMgr) {
        g_ScriptMgr->CloseState();
        g_ScriptMgr->CreateState();
    }
}

lua_State* ScriptMgr_GetState() { return MainState(); }

// A hook added now first runs at the next CreateState; one meant for the first state must be added
// before ScriptMgr_Init.
void ScriptMgr_AddStateHook(const K::UTILITY::Delegate0<void>& hook) { StateHooks().insert(hook); }

void ScriptMgr_ClearStateHooks() { StateHooks().clear(); }

void ScriptMgr_StartupHook() {
    // The position is the number scripts see: CHARACTER_brisko is 0 and CHARACTER_meringo is 8.
    // Reordering the list changes the meaning of every stored number.
    static const char* const kCharacters[] = {"brisko", "quillet", "gruntor", "pemma", "noctrel",
                                              "flarix", "pallix",  "vermisa", "meringo"};
    ScriptMgr_SetGlobalNumber("CHARACTER_TYPE_NONE", -1);
    for (int i = 0; i < static_cast<int>(sizeof kCharacters / sizeof kCharacters[0]); ++i) {
        ScriptMgr_SetGlobalNumber((std::string("CHARACTER_") + kCharacters[i]).c_str(), i);
    }
    // The constants above are set first so that these files can use them. The order matters too:
    // each file sees the globals of those before it, and a failing file is reported without
    // stopping the rest.
    ScriptMgr_RunFile("../fs/script/config.lua");
    ScriptMgr_RunFile("../fs/script/common.lua");
    ScriptMgr_RunFile("../fs/script/difficulty.lua");
    ScriptMgr_RunFile("../fs/script/score.lua");
}

// Runs the script at once up to its first yield; later slices come from TraversalCoroutine. The
// result is true both when the script is waiting and when it has already finished.
bool ScriptMgr_LoadCoroutine(const char* path) {
    lua_State* state = MainState();
    if (!state) {
        return false;
    }
    lua_checkstack(state, LUA_MINSTACK);
    // The main state can hold only one suspended script, so a second one is refused until the
    // first ends or the state is reset.
    if (lua_status(state) == LUA_YIELD) {
        OxPrint("[ScriptMgr]Error(%d):%s\n", LUA_ERRRUN, "a stage script is still running");
        return false;
    }
    int top = lua_gettop(state);
    g_ScriptMgr->coroutine_base = top;
    int status = LoadTextFile(state, path);
    if (status != 0) {
        ScriptMgr::CheckStatus(status);
        lua_settop(state, top);
        return false;
    }
    // Allows SafeYield on the main thread for exactly the length of this resume.
    g_ScriptMgr->resuming = true;
    status = lua_resume(state, 0);
    g_ScriptMgr->resuming = false;
    if (status == LUA_YIELD) {
        lua_settop(state, 0);
        return true;
    }
    if (status == 0) {
        lua_settop(state, top);
        return true;
    }
    return ScriptMgr::CheckStatus(status);
}

namespace {

// Takes the status of a load that has just left a function or a message on top; either way an
// error value is on top when CheckStatus looks for it.
bool Run(lua_State* state, int load_status) {
    bool ok = true;
    if (load_status != 0) {
        ok = ScriptMgr::CheckStatus(load_status);
    } else {
        ok = ScriptMgr::CheckStatus(lua_pcall(state, 0, LUA_MULTRET, 0));
    }
    return ok;
}

}  // namespace

bool ScriptMgr_RunFile(const char* path) {
    lua_State* state = MainState();
    if (!state) {
        return false;
    }
    lua_checkstack(state, LUA_MINSTACK);
    int top = lua_gettop(state);
    // The path is opened as given, relative to the working directory. The data folder test applies
    // to calls made by scripts, not to this one.
    bool ok = Run(state, LoadTextFile(state, path));
    lua_settop(state, top);
    return ok;
}

bool ScriptMgr_RunString(const char* text) {
    lua_State* state = MainState();
    if (!state || !text) {
        return false;
    }
    lua_checkstack(state, LUA_MINSTACK);
    int top = lua_gettop(state);
    // The text is also the chunk name, so error messages quote the code that failed. It ends at
    // the first zero byte, for the std::string overload as well.
    bool ok = Run(state, LoadTextBuffer(state, text, std::strlen(text), text));
    lua_settop(state, top);
    return ok;
}

bool ScriptMgr_RunString(const std::string& text) { return ScriptMgr_RunString(text.c_str()); }

void ScriptMgr_FrameStep() {
    // When the pause check answers false, the whole step is skipped and a suspended stage script
    // keeps its place.
    if (g_ScriptMgr && PauseMgr_IsLevelBelow(1)) {
        g_ScriptMgr->TraversalCoroutine();
    }
}

void ScriptMgr_SendSignal(int signal) {
    if (g_ScriptMgr) {
        // Sets a flag and does not count: two sends before a check are seen as one. Listeners are
        // not called here.
        g_ScriptMgr->signals[signal] = 1;
    }
}

bool ScriptMgr_CheckSignal(int signal) {
    if (!g_ScriptMgr) {
        return false;
    }
    auto it = g_ScriptMgr->signals.find(signal);
    if (it == g_ScriptMgr->signals.end()) {
        return false;
    }
    bool raised = it->second != 0;
    // Checking consumes the signal, so with two readers only the first sees it.
    g_ScriptMgr->signals.erase(it);
    return raised;
}

void ScriptMgr_AddSignalListener(const K::UTILITY::Delegate1<int, void>& listener) {
    if (g_ScriptMgr) {
        g_ScriptMgr->listeners.insert(listener);
    }
}

void ScriptMgr_RemoveSignalListener(const K::UTILITY::Delegate1<int, void>& listener) {
    if (g_ScriptMgr) {
        g_ScriptMgr->listeners.erase(listener);
    }
}

// Calls the listeners at once and leaves the flags that ScriptMgr_CheckSignal reads untouched.
void ScriptMgr_RaiseScriptSignal(int signal) {
    if (!g_ScriptMgr) {
        return;
    }
    // A listener may add listeners: walk a copy.
    std::set<K::UTILITY::Delegate1<int, void>> listeners = g_ScriptMgr->listeners;
    for (const auto& listener : listeners) {
        // Because of the copy, a listener removed by an earlier one in this walk is still called,
        // so its target must outlive the walk.
        listener(signal);
    }
}

bool ScriptMgr_GetGlobalBool(const char* name) {
    GlobalRead read;
    ReadGlobal(name, &read);
    // A global holding the number 0 reads as true; only nil and false read as false.
    return read.boolean != 0;
}

float ScriptMgr_GetGlobalNumber(const char* name) {
    GlobalRead read;
    ReadGlobal(name, &read);
    return static_cast<float>(read.number);
}

int ScriptMgr_GetGlobalInt(const char* name) {
    GlobalRead read;
    ReadGlobal(name, &read);
    return static_cast<int>(read.integer);
}

bool ScriptMgr_IsGlobalNil(const char* name) {
    GlobalRead read;
    ReadGlobal(name, &read);
    // Also true when there is no state or the read failed, because the default type is nil.
    return read.type == LUA_TNIL || read.type == LUA_TNONE;
}

bool ScriptMgr_IsGlobalNumber(const char* name) {
    GlobalRead read;
    ReadGlobal(name, &read);
    return read.type == LUA_TNUMBER;
}

int ScriptMgr_GetExParamNum() {
    return ScriptMgr_IsGlobalNil("EX_PARAM_NUM") ? 0 : ScriptMgr_GetGlobalInt("EX_PARAM_NUM");
}

// A result of 0 can also mean that the rule is missing or failed. The zeros passed here only fill
// unused slots; argc decides how many arguments the script receives.
int ScriptMgr_CallRuleInt(const char* name) { return static_cast<int>(CallRule(name, 0, 0, 0).integer); }
int ScriptMgr_CallRuleInt(const char* name, double a) { return static_cast<int>(CallRule(name, 1, a, 0).integer); }
int ScriptMgr_CallRuleInt(const char* name, double a, double b) {
    return static_cast<int>(CallRule(name, 2, a, b).integer);
}
float ScriptMgr_CallRuleNumber(const char* name) { return static_cast<float>(CallRule(name, 0, 0, 0).number); }
float ScriptMgr_CallRuleNumber(const char* name, double a) {
    return static_cast<float>(CallRule(name, 1, a, 0).number);
}
float ScriptMgr_CallRuleNumber(const char* name, double a, double b) {
    return static_cast<float>(CallRule(name, 2, a, b).number);
}

void ScriptMgr_SetGlobalNumber(const char* name, int value) {
    lua_State* state = MainState();
    // Without a state the write is lost, not queued, so globals have to be set again after each
    // reset, for instance from a state hook.
    if (!state || !name) {
        return;
    }
    GlobalWrite write = {name, nullptr, static_cast<lua_Number>(value)};
    Protected(state, WriteGlobalBody, &write);
}

void ScriptMgr_SetGlobalString(const char* name, const char* text) {
    lua_State* state = MainState();
    // A null text must stop here, since WriteGlobalBody would take it to mean that the number is
    // to be written. Lua copies the string, so the caller's buffer may be temporary.
    if (!state || !name || !text) {
        return;
    }
    GlobalWrite write = {name, text, 0};
    Protected(state, WriteGlobalBody, &write);
}

// Only stage 0 has a name; callers must expect null for every other number.
const char* GetStageName(int stage) { return stage == 0 ? "0" : nullptr; }
