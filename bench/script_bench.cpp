// The script interface's costs in one run: a stage script's frame (the resume of a coroutine
// that yields once) against a protected call of an empty function, and bound calls from Lua
// (Lane, GameGetTime) against a plain C function doing the same work and against a Lua function.
#include "app/diff_mgr.h"
#include "app/game_tasks.h"
#include "bench_ratio.h"
#include "script/script_bindings.h"

#include <lua.hpp>

#include <benchmark/benchmark.h>

#include <cstdio>

namespace {

// A state with the standard libraries and the script interface, as the game builds it.
class ScriptState {
public:
    ScriptState() : L(luaL_newstate()) {
        luaL_openlibs(L);
        ScriptBindings_Open(L);
        lua_register(L, "PlainLane", PlainLane);
        lua_register(L, "PlainGameGetTime", PlainGameGetTime);
        luaL_dostring(L,
                      "function LuaLane(a, b, c) local m = 0 "
                      "if a == 1 then m = m + 2 end if b == 1 then m = m + 4 end if c == 1 then m = m + 8 end "
                      "return m end "
                      "function HundredLane(f) for i = 1, 100 do f(1, 0, 1) end end "
                      "function HundredTime(f) for i = 1, 100 do f() end end "
                      "function Empty() end "
                      "function Frame() while true do coroutine.yield() end end");
    }
    ~ScriptState() { lua_close(L); }
    ScriptState(const ScriptState&) = delete;
    ScriptState& operator=(const ScriptState&) = delete;

    // Calls the Lua loop `loop` (HundredLane or HundredTime) over the global `name` once.
    void HundredCalls(const char* loop, const char* name) {
        lua_getglobal(L, loop);
        lua_getglobal(L, name);
        if (lua_pcall(L, 1, 0, 0) != 0) {
            std::fprintf(stderr, "script_bench: %s\n", lua_tostring(L, -1));
            lua_pop(L, 1);
        }
    }

    lua_State* L;

private:
    // The same checks and work as the generated Lane, written out by hand.
    static int PlainLane(lua_State* L) {
        if (!lua_isnumber(L, 1) || !lua_isnumber(L, 2) || !lua_isnumber(L, 3) || !lua_isnone(L, 4)) {
            return luaL_error(L, "PlainLane: three numbers expected");
        }
        lua_pushnumber(L, LaneMask(static_cast<int>(lua_tonumber(L, 1)), static_cast<int>(lua_tonumber(L, 2)),
                                   static_cast<int>(lua_tonumber(L, 3))));
        return 1;
    }
    static int PlainGameGetTime(lua_State* L) {
        lua_pushnumber(L, GameGetTime());
        return 1;
    }
};

void BM_StageFrame_Resume(benchmark::State& state) {
    ScriptState script;
    lua_State* co = lua_newthread(script.L);
    lua_getglobal(co, "Frame");
    for (auto _ : state) {
        benchmark::DoNotOptimize(lua_resume(co, 0));
    }
}

void BM_EmptyFunction_Pcall(benchmark::State& state) {
    ScriptState script;
    for (auto _ : state) {
        lua_getglobal(script.L, "Empty");
        benchmark::DoNotOptimize(lua_pcall(script.L, 0, 0, 0));
    }
}

// A hundred calls of the global `name` from the Lua loop `loop` per iteration.
void HundredCalls(benchmark::State& state, const char* loop, const char* name) {
    ScriptState script;
    for (auto _ : state) {
        script.HundredCalls(loop, name);
    }
}

void BM_HundredCalls_BoundLane(benchmark::State& state) { HundredCalls(state, "HundredLane", "Lane"); }
void BM_HundredCalls_PlainLane(benchmark::State& state) { HundredCalls(state, "HundredLane", "PlainLane"); }
void BM_HundredCalls_LuaLane(benchmark::State& state) { HundredCalls(state, "HundredLane", "LuaLane"); }
void BM_HundredCalls_BoundGameGetTime(benchmark::State& state) { HundredCalls(state, "HundredTime", "GameGetTime"); }
void BM_HundredCalls_PlainGameGetTime(benchmark::State& state) { HundredCalls(state, "HundredTime", "PlainGameGetTime"); }

BENCHMARK(BM_StageFrame_Resume);
BENCHMARK(BM_EmptyFunction_Pcall);
BENCHMARK(BM_HundredCalls_BoundLane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredCalls_PlainLane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredCalls_LuaLane)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredCalls_BoundGameGetTime)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_HundredCalls_PlainGameGetTime)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("stage frame", "BM_StageFrame_Resume", "BM_EmptyFunction_Pcall");
        reporter.PrintRatio("Lane, plain C", "BM_HundredCalls_BoundLane", "BM_HundredCalls_PlainLane");
        reporter.PrintRatio("Lane, Lua", "BM_HundredCalls_BoundLane", "BM_HundredCalls_LuaLane");
        reporter.PrintRatio("GameGetTime, plain C", "BM_HundredCalls_BoundGameGetTime",
                            "BM_HundredCalls_PlainGameGetTime");
        // Context against a frame, never a timed test.
        const char* names[] = {"BM_StageFrame_Resume", "BM_HundredCalls_BoundLane", "BM_HundredCalls_BoundGameGetTime"};
        for (const char* name : names) {
            double seconds = 0.0;
            if (reporter.Seconds(name, &seconds)) {
                std::printf("%s%s %.4f ms (%.4f%% of the 16.683 ms frame at 59.94 Hz)\n", reporter.BriefMark(), name,
                            seconds * 1e3, seconds * 1e3 / 16.683 * 100.0);
            }
        }
    });
}
