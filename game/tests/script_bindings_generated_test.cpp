// The generated script interface: every entry's argument list, the constants, the raised error
// text, and the conversions of the bindings' type file (on a test package generated with it).
#include "script/script_bindings.h"
#include "script_conversion_probe.h"

#include <lua.hpp>

#include <gtest/gtest.h>

#include <cctype>
#include <cmath>
#include <limits>
#include <map>
#include <set>
#include <string>

namespace {

// A bare state with the standard libraries and `open`'s registrations.
class BareState {
public:
    // The standard libraries go in before the registrations, so `open` works on a complete state
    // and may also take things out of it again. An opener that registers nothing leaves a plain
    // state to compare with.
    explicit BareState(int (*open)(lua_State*)) : L(luaL_newstate()) {
        luaL_openlibs(L);
        open(L);
    }
    // The state is owned here, and closing it frees everything its chunks created.
    ~BareState() { lua_close(L); }
    // A copy would hold the same L and close it a second time, so copying and assignment are
    // deleted.
    BareState(const BareState&) = delete;
    BareState& operator=(const BareState&) = delete;

    // Runs the code as its own chunk; answers "" on success, else the raised text.
    std::string Run(const std::string& code) {
        // A chunk that fails to load is not run, because the || stops at the first failure. Either
        // failure leaves exactly one value, the message, on the stack. luaL_loadstring also uses
        // the code as the chunk name, which is why raised texts begin with [string "..."].
        if (luaL_loadstring(L, code.c_str()) != 0 || lua_pcall(L, 0, 0, 0) != 0) {
            // lua_tostring answers null for an error value that is neither a string nor a number,
            // hence the "?". The text is copied into a std::string before the pop, since Lua's
            // pointer holds only while the value is on the stack.
            std::string message = lua_tostring(L, -1) != nullptr ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
            return message;
        }
        // The chunk was called for zero results, so success leaves nothing to pop.
        return "";
    }

    // Public because the test of the globals walks this stack directly. Whoever pushes here must
    // pop again before the next Run.
    lua_State* L;
};

// One entry: its name and argument list, one letter an argument: n number, b boolean, s string;
// upper case when it has a default. An overloaded name's errors are reported by its shorter form.
struct Entry {
    // The global's name, repeated in a second row when the function has two forms.
    const char* name;
    // One letter an argument, in call order: "nB" is a required number followed by a boolean that
    // may be left off, and "" takes nothing.
    const char* args;
};

// LightSetParallelLight, CameraCreateEffect and SceneCreateEffect have two rows each, one per
// overload, which is why 173 rows make 170 names. A new binding needs its row here and new totals
// in the two tests that count.
const Entry kEntries[] = {
    {"SendSignal", "n"}, {"CheckDebugFlag", ""}, {"CheckSignal", "n"}, {"CheckStageScriptIsEnabled", ""},
    {"BankReqLoad", "nB"}, {"BankIsLoaded", "n"}, {"BankReqUnload", "n"}, {"BankFlush", ""},
    {"GameSetSpeed", "n"}, {"GameGetSpeed", ""}, {"GameGetFrameCnt", ""}, {"GameGetTime", ""},
    {"GameGetTimeNOGS", ""}, {"GameSpeedAffectHurtDeadMotion", "b"}, {"GameGetStageNo", ""},
    {"GameSceneInit", "n"}, {"GameGetStartSceneNo", ""}, {"GameIsJenkinsTest", ""},
    {"GameGetRotBy2Vector", "nnnnnn"}, {"GameCameraSpaceToWorldSpace", "nnnN"},
    {"GameWorldSpaceToCameraSpace", "nnnN"}, {"GameIsRecordMovie", ""}, {"GameIsRecordDemo", ""},
    {"GameIsRecordAdvMovie", ""}, {"GameIsDebugMode", ""}, {"GameSetPlayerDelayEnterFlag", "b"},
    {"GameIsJackpot", ""}, {"GameSetGoal", ""}, {"GameSetBossBattleStart", ""}, {"GameIsGoal", ""},
    {"GameIsTimeUp", ""},
    {"FrameRateSetInvariableRate", "n"}, {"FrameRateReset", ""},
    {"LightInit", ""}, {"LightFinish", ""}, {"LightSetGlobalAmbient", "nnnn"},
    {"LightSetParallelLight", "nnnnnnnn"}, {"LightSetParallelLight", "nnnnnnnnn"},
    {"LightSetPointLight", "nnnnnnnnnn"}, {"LightOff", "nn"}, {"LightSetMotion", "nnnn"},
    {"LightResetMotion", "nn"}, {"LightGetMotionFrame", "nn"}, {"LightSetMotionFrame", "nnn"},
    {"LightGetMaxMotionFrame", "nn"}, {"LightAddEffect", "nnnnnnnn"},
    {"CameraSetControlMode", "n"}, {"CameraResetControlMode", ""}, {"CameraSetMotion", "nnBN"},
    {"CameraResetMotion", ""}, {"CameraGetMotionFrame", ""}, {"CameraSetMotionFrame", "n"},
    {"CameraGetMaxMotionFrame", ""}, {"CameraIsMotionEnd", ""}, {"CameraClearNextOffsetFrame", ""},
    {"CameraSetOffsetMotion", "nnNB"}, {"CameraResetOffsetMotion", ""}, {"CameraIsOffsetMotionEnd", ""},
    {"CameraSetShake", "nnnnnn"}, {"CameraShakeEnable", ""}, {"CameraShakeDisable", ""},
    {"CameraSetTraceParams", "bNNNN"}, {"CameraSetTraceParamsRaw", "bNNNN"}, {"CameraSetCameraPos", "nnn"},
    {"CameraSetTargetPos", "nnn"}, {"CameraSetUpVector", "nnn"}, {"CameraSetFixedNearPlane", "n"},
    {"CameraResetFixedNearPlane", ""}, {"CameraSetFixedFarPlane", "n"}, {"CameraResetFixedFarPlane", ""},
    {"CameraGetCameraPosX", ""}, {"CameraGetCameraPosY", ""}, {"CameraGetCameraPosZ", ""},
    {"CameraGetCameraTgtX", ""}, {"CameraGetCameraTgtY", ""}, {"CameraGetCameraTgtZ", ""},
    {"CameraSetMotionSpeed", "n"}, {"CameraGetMotionSpeed", ""}, {"CameraAddTarget", "nnn"},
    {"CameraCreateEffect", "nnnnnN"}, {"CameraCreateEffect", "nnnnnnnnN"}, {"CameraSetType", "nn"},
    {"RadialBlurSetParam", "nnnn"}, {"SepiaSetParam", "nnn"},
    {"SceneSetMaterialPalette", "nn"}, {"SceneSetDrawFlag", "nN"}, {"SceneCreateEffect", "nnnnnN"},
    {"SceneCreateEffect", "nnnnnnnnN"},
    {"CompositorEnable", "n"}, {"CompositorDisable", "n"}, {"CompositorSetConstant", "nsn"},
    {"CompositorSetGaussMultiplier", "n"}, {"CompositorSetGaussMean", "n"}, {"CompositorSetGaussStdDev", "n"},
    {"FogSetParam", "nnnnn"},
    {"BackgroundCreateStage", "nn"}, {"BackgroundDestroyStage", ""}, {"BackgroundAdd", "nnnNNNNNN"},
    {"BackgroundAddObj", "nnnNNNNNN"}, {"BackgroundAddShadowCaster", "nnnNNNNNN"},
    {"BackgroundAddSky", "nnnNNNNNN"}, {"BackgroundAddReflectObject", "nnnnNNNNNN"},
    {"BackgroundAddChangeTexObject", "nnnnnNNNNNN"}, {"BackgroundRemove", "n"},
    {"BackgroundSetMotion", "nnnBN"}, {"BackgroundSetMatMotionLoop", "nnn"},
    {"BackgroundSetMotionFrame", "nn"}, {"BackgroundGetMotionFrame", "n"},
    {"BackgroundGetMaxMotionFrame", "n"}, {"BackgroundSetMotionSpeed", "nn"}, {"BackgroundIsMotionEnd", "n"},
    {"BackgroundSetEnableDraw", "nb"}, {"BackgroundSetSortGroup", "nn"}, {"BackgroundSetScl", "nnnn"},
    {"BackgroundSetCameraPosXZEnable", "nB"}, {"BackgroundSetIgnoreLightEnable", "nB"},
    {"BackgroundAddCollision", "ns"}, {"BackgroundRemoveCollision", "n"}, {"BackgroundAddReef", ""},
    {"BackgroundRemoveReef", ""}, {"BackgroundGetWaterHeight", ""},
    {"SoundPlaySE", "nN"}, {"SoundPlaySEWithGetPlayHandle", "nN"}, {"SoundIsSEPortUsing", "n"},
    {"SoundStopSE", "n"}, {"SoundStopAllSE", ""}, {"SoundPlayBGM", "nNN"}, {"SoundStopBGM", "N"},
    {"SoundPlayVoice", "n"}, {"SoundPlayJingle", "n"}, {"SoundStopJingle", "N"},
    {"SoundSetSEBankVolume", "nn"}, {"SoundStreamAutoFadeStart", "nn"}, {"SoundSetEntireVolume", "n"},
    {"SoundSetSoundFilter", "nnn"}, {"SoundClearSoundFilter", "n"},
    {"UIDebugDrawString", "snnnN"}, {"UISetInfoFadeIn", "nN"}, {"UISetInfoFadeOut", ""},
    {"UISetGameUIVisible", ""}, {"UISetDistancePromptFadeIn", ""}, {"UISetDistancePromptFadeOut", ""},
    {"UISetDistanceCharIconChange", "b"}, {"UISetJackpotFadeIn", ""}, {"UISetJackpotFadeOut", ""},
    {"UISetFadeVisible", "b"}, {"UISetFadeIn", ""}, {"UISetCharacterIntroStart", ""},
    {"UISetCharacterIntroEnd", ""}, {"UISetCharacterBorderHide", ""}, {"UISetFireWorkFadeIn", ""},
    {"UISetFireWorkFadeOut", ""}, {"UISetRingResultFadeIn", ""},
    {"PlayerSetHoldMode", "B"}, {"PlayerResetHoldMode", ""}, {"PlayerCreateCharacter", "nN"},
    {"PlayerDestroyCharacter", "n"}, {"PlayerDistance", "n"},
    {"DifficultyRange", "nn"}, {"Lane", "nnn"},
    {"EntityGetMotionFrameNum", "nn"}, {"EntitySetMotion", "snnBN"}, {"EntityGetWorldPosX", "sn"},
    {"EntityGetWorldPosY", "sn"}, {"EntityGetWorldPosZ", "sn"}, {"EntitySetTexture", "snnn"},
    {"EntitySetAlpha", "sn"}, {"EntitySetScl", "snnn"},
    {"ReflectOn", "nnnnnnnnnnn"}, {"ReflectOff", "n"},
    {"MtRandomRandomI", "n"}, {"IsRedemptionMode", ""}, {"BossBattleSystem_Enable", ""},
};

// Gives Lua source text, not a value: a literal of the right type to paste into a call. Upper and
// lower case give the same literal, since a default does not change the type.
const char* Value(char type) {
    switch (type) {
        case 'b': case 'B': return "true";
        case 's': case 'S': return "'x'";
        default: return "1";
    }
}

// Gives the type name as the error text spells it after "expected", again ignoring the case of the
// letter.
const char* Expected(char type) {
    switch (type) {
        case 'b': case 'B': return "boolean";
        case 's': case 'S': return "string";
        default: return "number";
    }
}

// Works from refused calls only: each name is called with one argument too many and, where its
// first argument is required, with none. The reported index and type then show the length and the
// start of the list the binding checks.
TEST(GeneratedBindings, EveryEntryChecksItsArgumentList) {
    EXPECT_EQ(sizeof kEntries / sizeof kEntries[0], 173u);
    std::set<std::string> names;
    // The list that reports a name's errors: its shortest.
    std::map<std::string, std::string> reporting;
    // The longest list of a name is the one a surplus argument is added to, while the shortest
    // decides what the error says. For a name with a single row both are the same.
    std::map<std::string, std::string> longest;
    for (const Entry& e : kEntries) {
        std::string& l = longest[e.name];
        // operator[] has just made an empty string for a new name, so the first row always gets
        // in, even one with no arguments.
        if (std::string(e.args).size() >= l.size()) {
            l = e.args;
        }
        names.insert(e.name);
        auto it = reporting.find(e.name);
        if (it == reporting.end() || std::string(e.args).size() < it->second.size()) {
            reporting[e.name] = e.args;
        }
    }
    EXPECT_EQ(names.size(), 170u);

    // One state serves all rows, as each call made on it is expected to be refused.
    BareState state(ScriptBindings_Open);
    for (const Entry& e : kEntries) {
        SCOPED_TRACE(std::string(e.name) + " " + e.args);
        const std::string args = e.args;
        // For example, LightSetParallelLight with its eight numbers and one more would be a
        // correct call of the nine-number form and would not be refused.
        if (args != longest[e.name]) {
            continue;  // one more argument may be the longer form's own list
        }
        // One argument too many: refused at the index after the reporting list.
        std::string call = std::string(e.name) + "(";
        // Every argument brings its own comma, so the closing "1)" is the surplus one: "nb"
        // becomes Name(1, true, 1) and an empty list becomes Name(1).
        for (char type : args) {
            call += Value(type);
            call += ", ";
        }
        call += "1)";
        const std::string& shortest = reporting[e.name];
        // The index comes from the shortest list although the call was built from the longest.
        // LightSetParallelLight is called with ten numbers, but its eight-number form reports, so
        // argument #9 is named. The overloaded names take only numbers, so the value at that index
        // is a number there too.
        const std::string surplus = "argument #" + std::to_string(shortest.size() + 1) + " is 'number'; '[no object]' expected.";
        const std::string raised = state.Run(call);
        EXPECT_NE(raised.find(std::string("error in function '") + e.name + "'."), std::string::npos) << raised;
        EXPECT_NE(raised.find(surplus), std::string::npos) << raised;
        // No arguments at all: refused at argument 1 when the reporting list requires one.
        if (!shortest.empty() && std::islower(static_cast<unsigned char>(shortest[0]))) {
            // Skipped when the first letter is upper case: SoundStopBGM with "N" is a correct call
            // without arguments.
            const std::string none = state.Run(std::string(e.name) + "()");
            // The text is matched in two pieces around the type given for the absent argument, so
            // that type is left open and only the index and the expected type are fixed.
            EXPECT_NE(none.find(std::string("argument #1 is '") ), std::string::npos) << none;
            EXPECT_NE(none.find(std::string("'; '") + Expected(shortest[0]) + "' expected."), std::string::npos)
                << none;
        }
    }
}

// Counts what the opener adds to the globals by walking them and leaving out each name that a
// state with only the standard libraries has as well.
TEST(GeneratedBindings, ConstantsFunctionsAndNoBindingLibraryTable) {
    BareState plain([](lua_State*) { return 0; });
    BareState state(ScriptBindings_Open);
    // What the module adds to a state with only the standard libraries.
    int numbers = 0;
    int functions = 0;
    // lua_next takes the previous key from the top of the stack, and nil asks for the first pair.
    // Each round then has the key at -2 and the value at -1.
    lua_pushnil(state.L);
    while (lua_next(state.L, LUA_GLOBALSINDEX) != 0) {
        lua_pushvalue(state.L, -2);
        lua_rawget(plain.L == state.L ? state.L : state.L, LUA_GLOBALSINDEX);
        lua_pop(state.L, 1);
        // Global names are strings, so this reads the key without changing it. On a number key
        // lua_tostring would convert it in place and confuse the next lua_next.
        const char* name = lua_tostring(state.L, -2);
        lua_getfield(plain.L, LUA_GLOBALSINDEX, name);
        const bool standard = !lua_isnil(plain.L, -1);
        lua_pop(plain.L, 1);
        if (!standard) {
            // Each comparison adds 0 or 1. A global that is neither a number nor a C function
            // counts in neither total.
            numbers += lua_type(state.L, -1) == LUA_TNUMBER;
            functions += lua_iscfunction(state.L, -1);
        }
        // Only the value is dropped. The key has to stay for lua_next, which pops it itself, also
        // at the end of the walk.
        lua_pop(state.L, 1);
    }
    EXPECT_EQ(numbers, 91);
    // The same 170 as the different names in kEntries: the two forms of an overload share one
    // global.
    EXPECT_EQ(functions, 170);
    // Spot checks by value; an empty answer from Run means the assert held. CAMTYPE_FOLLOW and
    // CAMTYPE_START are two names for one number.
    EXPECT_EQ(state.Run("assert(UIINFO_ACTION == 2 and CAMTYPE_FOLLOW == CAMTYPE_START and REF_REND_MAX == 3)"), "");
    EXPECT_EQ(state.Run("assert(PID_Non == -1 and SCREEN_SIDE_UNKNOW == -1 and WHOLE_SCREEN == 2)"), "");
    EXPECT_EQ(state.Run("assert(SDS_MATERIAL_PALETTE_ID == 2 and SDF_MAX == 3 and SSF_SHADOWCASTER1 == 8)"), "");
    EXPECT_EQ(state.Run("assert(SSF_MAX == 9 and A_VERY_HARD == 4 and A_MAX == 5)"), "");
    EXPECT_EQ(state.Run("assert(HTP == 0 and A == 1 and H == 8 and MAX == 9 and BG_STAGE_REDEMPTION == 8)"), "");
    EXPECT_EQ(state.Run("assert(TN_MAX == 11 and REF_KIND_ALL == 31 and REF_REND_MIRROR == 5)"), "");
    // The binding library's table is gone, so its cast cannot reach a userdata.
    EXPECT_EQ(state.Run("assert(tolua == nil and package.loaded.tolua == nil)"), "");
    // Indexing the nil global raises an error, so any text at all is enough here.
    EXPECT_NE(state.Run("tolua.cast(newproxy(), 'int')"), "");
}

// Compares the whole message, with its line breaks and indentation, where the other tests search
// for a part of it.
TEST(GeneratedBindings, TheRaisedTextBeginsWithTheCallingLine) {
    BareState state(ScriptBindings_Open);
    // The first three arguments fit the list "snnn", so the fourth is the one named. The 1 after
    // the bracket is the line within the chunk.
    EXPECT_EQ(state.Run("EntitySetScl('a', 1, 2, 'x')"),
              "[string \"EntitySetScl('a', 1, 2, 'x')\"]:1: error in function 'EntitySetScl'.\n"
              "     argument #4 is 'string'; 'number' expected.\n");
    // The shorter form of an overload reports a string among nine numbers.
    EXPECT_EQ(state.Run("LightSetParallelLight(0, 0, 1, 1, 1, 'x', 0, 0, 0)"),
              "[string \"LightSetParallelLight(0, 0, 1, 1, 1, 'x', 0...\"]:1: error in function "
              "'LightSetParallelLight'.\n     argument #6 is 'string'; 'number' expected.\n");
}

class Conversions : public ::testing::Test {
protected:
    // The probe is a global that outlives each test, so it is cleared before every one; otherwise
    // a value left by an earlier test could satisfy a check.
    void SetUp() override { g_ConversionProbe = ConversionProbe{}; }
    // googletest builds a new fixture for each test, so each one also gets a new Lua state.
    BareState state{tolua_conversion_probe_open};
};

// Fractions are cut toward zero and whole numbers wrap at 2^32, while NaN, infinity and 1e300 give
// 0. So -2.9 becomes -2, which is 4294967296 - 2 = 4294967294 unsigned, and 2^32 + 5 becomes 5.
TEST_F(Conversions, NumbersConvertWithDefinedResults) {
    const struct {
        // Lua source pasted into the call: "'12'" is a string argument, and 2^31 or 0/0 is
        // computed by Lua as a double before it is converted.
        const char* argument;
        int32_t as_int;
        uint32_t as_uint;
    } integers[] = {
        {"2.9", 2, 2},
        {"-2.9", -2, 4294967294u},
        {"'12'", 12, 12},
        {"-1", -1, 4294967295u},
        {"2^32 + 5", 5, 5},
        {"2^31", INT32_MIN, 2147483648u},
        {"1e300", 0, 0},
        {"0/0", 0, 0},
        {"1/0", 0, 0},
    };
    for (const auto& c : integers) {
        SCOPED_TRACE(c.argument);
        // Both probes run in one chunk. ASSERT stops the test if either is refused, as the fields
        // would still hold the previous case's values.
        ASSERT_EQ(state.Run(std::string("ProbeInt(") + c.argument + ") ProbeUint(" + c.argument + ")"), "");
        EXPECT_EQ(g_ConversionProbe.int_value, c.as_int);
        EXPECT_EQ(g_ConversionProbe.uint_value, c.as_uint);
    }
    // A double beyond the range of float becomes an infinity of the same sign, not the largest
    // float.
    ASSERT_EQ(state.Run("ProbeFloat(1e300)"), "");
    EXPECT_EQ(g_ConversionProbe.float_value, std::numeric_limits<float>::infinity());
    ASSERT_EQ(state.Run("ProbeFloat(-1e300)"), "");
    EXPECT_EQ(g_ConversionProbe.float_value, -std::numeric_limits<float>::infinity());
    ASSERT_EQ(state.Run("ProbeFloat(0.1)"), "");
    EXPECT_EQ(g_ConversionProbe.float_value, 0.1f);
    ASSERT_EQ(state.Run("ProbeFloat(0/0)"), "");
    // NaN is unequal to itself, so EXPECT_EQ could not check it.
    EXPECT_TRUE(std::isnan(g_ConversionProbe.float_value));
}

TEST_F(Conversions, BooleansStringsAndDefaults) {
    ASSERT_EQ(state.Run("ProbeBool(true)"), "");
    EXPECT_TRUE(g_ConversionProbe.bool_value);
    // nil passes for false, but the number 1 is refused below although Lua counts it as true: the
    // check is on the type.
    ASSERT_EQ(state.Run("ProbeBool(nil)"), "");
    EXPECT_FALSE(g_ConversionProbe.bool_value);
    EXPECT_NE(state.Run("ProbeBool(1)").find("'boolean' expected"), std::string::npos);
    // The null pointer is seen through string_null, because string_value is empty both for null
    // and for an empty string.
    ASSERT_EQ(state.Run("ProbeString(nil)"), "");
    EXPECT_TRUE(g_ConversionProbe.string_null);
    // A number passes as a string, in the form Lua prints it.
    ASSERT_EQ(state.Run("ProbeString(12.5)"), "");
    EXPECT_EQ(g_ConversionProbe.string_value, "12.5");
    EXPECT_NE(state.Run("ProbeString({})").find("'string' expected"), std::string::npos);

    // Defaults fill from the end; nil is not a left-off argument.
    ASSERT_EQ(state.Run("ProbeDefaults(1)"), "");
    EXPECT_EQ(g_ConversionProbe.a, 1);
    EXPECT_EQ(g_ConversionProbe.b, 2.5f);
    EXPECT_EQ(g_ConversionProbe.c, 7);
    ASSERT_EQ(state.Run("ProbeDefaults(1, 4)"), "");
    EXPECT_EQ(g_ConversionProbe.b, 4.0f);
    EXPECT_EQ(g_ConversionProbe.c, 7);
    // A refused call must not reach the C++ function. The unchanged count shows that, whereas the
    // fields could keep their old values or be set to equal ones.
    const int calls = g_ConversionProbe.calls;
    EXPECT_NE(state.Run("ProbeDefaults(1, nil, 3)").find("argument #2 is 'nil'; 'number' expected."),
              std::string::npos);
    EXPECT_EQ(g_ConversionProbe.calls, calls);
}

TEST_F(Conversions, TheArgumentCountPicksTheOverload) {
    ASSERT_EQ(state.Run("ProbeOverload(1, 2, 3, 4, 5, 6, 7, 8)"), "");
    EXPECT_EQ(g_ConversionProbe.overload_arguments, 8);
    ASSERT_EQ(state.Run("ProbeOverload(1, 2, 3, 4, 5, 6, 7, 8, 9)"), "");
    EXPECT_EQ(g_ConversionProbe.overload_arguments, 9);
    // 9 is left from the call above, so it is cleared; a 0 after the refused call then shows that
    // neither form ran.
    g_ConversionProbe.overload_arguments = 0;
    // A string among nine numbers: the shorter form's check reports it.
    const std::string raised = state.Run("ProbeOverload(1, 2, 'x', 4, 5, 6, 7, 8, 9)");
    EXPECT_NE(raised.find("error in function 'ProbeOverload'.\n     argument #3 is 'string'; 'number' expected."),
              std::string::npos)
        << raised;
    EXPECT_EQ(g_ConversionProbe.overload_arguments, 0);
}

}  // namespace
