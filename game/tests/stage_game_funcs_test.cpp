// The game's task set, the script-facing game functions and their bindings: sibling order, the
// rotation between two vectors, the return globals with values that are not finite, the stage
// number's limits, and the argument checks of the script functions.
#include "app/diff_mgr.h"
#include "app/game_mgr.h"
#include "app/game_tasks.h"
#include "app/gm_hurt_dead.h"
#include "app/gm_mgr_speed.h"
#include "app/score.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "render/fog_reflect_mgr.h"
#include "render/light_mgr.h"
#include "render/shadow_mgr.h"
#include "rovane/rv_task.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/player_mgr.h"
#include "scene/dynamics_world.h"
#include "scene/scene_mgr.h"
#include "script_test_support.h"
#include "track/enemy_mgr.h"
#include "track/track_mgrs.h"
#include "track/wave_mgr.h"

#include <cmath>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

// Exercises task creation and the script-facing game functions from both sides: C++ calls them
// directly, while Lua chunks call their bindings and either assert on the result or leave it in
// the RETURN_VALUE globals. Tests that need a task tree build their own task system and root, and
// resetting the system tears that tree down. The game speed lives outside the tree and outlasts a
// test, so the tests that depend on it set it to 1 before they begin.
class GameRootTask : public RvTask {
public:
    explicit GameRootTask(RvTaskSystem* system) : RvTask(system) {}
};

// Turns a type into a plain predicate, so that one table can hold checks for unrelated task
// classes. The cast also accepts classes derived from T, and a null task answers false.
template <typename T>
bool Is(RvTask* task) {
    return dynamic_cast<T*>(task) != nullptr;
}

using GameFuncsTest = ScriptTest;

TEST_F(GameFuncsTest, CreateGameTasksBuildsTheSetInSiblingOrder) {
    auto system = std::make_unique<RvTaskSystem>();
    RvTask* root = new GameRootTask(system.get());
    CreateGameTasks(root);
    // The order of the rows is what is under test: each row is matched against the sibling at the
    // same position, so a task moved in CreateGameTasks needs its row moved here too.
    const std::vector<std::pair<const char*, std::function<bool(RvTask*)>>> expected = {
        {"CPlayerMgr", Is<CPlayerMgr>},
        {"SceneMgr", Is<SceneMgr>},
        {"BossBattleSystem", Is<BossBattleSystem>},
        {"CCamCtrlMgr", Is<CCamCtrlMgr>},
        {"DynamicsWorldProxy", Is<DynamicsWorldProxy>},
        {"CLightMgr", Is<CLightMgr>},
        {"CFogMgr", Is<CFogMgr>},
        {"CShadowMgr", Is<CShadowMgr>},
        {"CScore", Is<CScore>},
        {"ObstacleMgr", Is<ObstacleMgr>},
        {"EnemyMgr", Is<EnemyMgr>},
        {"PowerupMgr", Is<PowerupMgr>},
        {"RingMgr", Is<RingMgr>},
        {"ObjMgr", Is<ObjMgr>},
        {"WaveMgr", Is<WaveMgr>},
        {"GamePlayTemplateAnalyzer", Is<GamePlayTemplateAnalyzer>},
        {"StageMgr", Is<StageMgr>},
        {"CReflectMgr", Is<CReflectMgr>},
    };
    RvTask* child = root->m_pFirstChild;
    for (const auto& [name, matches] : expected) {
        // Stops the test when the chain is shorter than the table, because the next lines would
        // otherwise go on from a null child.
        ASSERT_NE(child, nullptr) << name;
        EXPECT_TRUE(matches(child)) << name;
        child = child->GetNext();
    }
    // A null after the last row shows that no further task follows the eighteen expected ones.
    EXPECT_EQ(child, nullptr);
    EXPECT_NE(g_pStageMgr, nullptr);
    // Destroying the system frees the tasks under the root, and the stage manager clears its
    // global pointer on the way out.
    system.reset();
    EXPECT_EQ(g_pStageMgr, nullptr);
}

// One case: the direction turned from, the direction turned to, and the x, y and z angles expected
// in RETURN_VALUE1 to RETURN_VALUE3.
struct Rotation {
    float a[3], b[3];
    float degrees[3];
};

TEST_F(GameFuncsTest, RotationBetweenTwoVectorsReachesTheScriptInDegrees) {
    const Rotation cases[] = {
        {{1, 0, 0}, {-1, 0, 0}, {0, 180, 0}},   // opposite: about (0, -1, 0) by pi
        {{0, 0, 1}, {0, 0, 1}, {0, 0, 0}},      // equal
        {{0, 0, 0}, {1, 0, 0}, {0, 0, 0}},      // zero vector: identity
        {{0, 0, 1}, {1, 0, 0}, {0, 90, 0}},     // a quarter turn about y
        {{0, 0, 1}, {0, -1, 0}, {90, 0, 0}},    // a quarter turn about x
        {{0, 0, 2}, {0, 0, 5}, {0, 0, 0}},      // lengths do not matter
    };
    for (const Rotation& c : cases) {
        char call[160];
        // The first case becomes "GameGetRotBy2Vector(1, 0, 0, -1, 0, 0)", which also serves as
        // the trace label when a check fails.
        std::snprintf(call, sizeof call, "GameGetRotBy2Vector(%g, %g, %g, %g, %g, %g)", c.a[0], c.a[1], c.a[2],
                      c.b[0], c.b[1], c.b[2]);
        SCOPED_TRACE(call);
        // Seeding with 7 matters for the cases that expect 0, 0, 0: a call that wrote nothing
        // would leave the 7s and fail.
        ASSERT_TRUE(ScriptMgr_RunString("RETURN_VALUE1, RETURN_VALUE2, RETURN_VALUE3 = 7, 7, 7"));
        // A Lua call without results compares equal to nil, so this checks that the call runs and
        // that the angles travel through the globals alone.
        ASSERT_TRUE(ScriptMgr_RunString(std::string("assert(") + call + " == nil)"));
        EXPECT_NEAR(ScriptMgr_GetGlobalNumber("RETURN_VALUE1"), c.degrees[0], 1e-3);
        EXPECT_NEAR(ScriptMgr_GetGlobalNumber("RETURN_VALUE2"), c.degrees[1], 1e-3);
        EXPECT_NEAR(ScriptMgr_GetGlobalNumber("RETURN_VALUE3"), c.degrees[2], 1e-3);
    }
    // The opposite case's axis: y -> -y... the matrix turns x into -x.
    GameMatrix33 m = RotationBetween({1, 0, 0}, {-1, 0, 0});
    // The diagonal -1, 1, -1 is a half turn about y. A half turn about z would also send x to -x,
    // but with -1 in the middle and 1 at the end.
    EXPECT_NEAR(m.m[0][0], -1.0f, 1e-6f);
    EXPECT_NEAR(m.m[1][1], 1.0f, 1e-6f);
    EXPECT_NEAR(m.m[2][2], -1.0f, 1e-6f);
}

TEST_F(GameFuncsTest, ValuesThatAreNotFiniteReachTheScriptAsZero) {
    const float nan = std::nanf("");
    // The rows mix finite and other values to show that replacement works per component: the first
    // row must arrive as 0, 1.5, 2 and the last as 1, 2, 0.
    const float cases[][3] = {{nan, 1.5f, 2.0f}, {-nan, -INFINITY, INFINITY}, {1.0f, 2.0f, -nan}};
    for (const auto& c : cases) {
        ASSERT_TRUE(ScriptMgr_RunString("RETURN_VALUE1, RETURN_VALUE2, RETURN_VALUE3 = 9, 9, 9"));
        EXPECT_TRUE(GameSetReturnValues(c[0], c[1], c[2]));
        for (int i = 0; i < 3; ++i) {
            const char* names[] = {"RETURN_VALUE1", "RETURN_VALUE2", "RETURN_VALUE3"};
            float expected = std::isfinite(c[i]) ? c[i] : 0.0f;
            // In Lua source the word nan is just an undefined global, so a NaN pasted into a chunk
            // would assign nil. The nil check tells that apart from a real zero.
            EXPECT_TRUE(ScriptMgr_IsGlobalNil(names[i]) == false) << names[i];
            EXPECT_EQ(ScriptMgr_GetGlobalNumber(names[i]), expected) << names[i];
        }
    }
    // The largest finite floats still fit the chunk's buffer.
    EXPECT_TRUE(GameSetReturnValues(-3.4e38f, -3.4e38f, -3.4e38f));
    // Written without an exponent, -3.4e38 takes a sign and 39 digits, and three such numbers go
    // out in one call.
    EXPECT_FLOAT_EQ(ScriptMgr_GetGlobalNumber("RETURN_VALUE3"), -3.4e38f);
    EXPECT_TRUE(capture.Text().empty()) << capture.Text();
}

// Leaving w off is accepted, whereas an explicit nil in its place is an argument error, as the
// bad-call table further down shows.
TEST_F(GameFuncsTest, SpaceConversionsDefaultWToOne) {
    // Without a camera the view is the identity, so the result is the input's first three
    // components either way; the point is that w may be left off.
    ASSERT_TRUE(ScriptMgr_RunString("GameWorldSpaceToCameraSpace(1, 2, 3)"));
    double x = ScriptMgr_GetGlobalNumber("RETURN_VALUE1");
    ASSERT_TRUE(ScriptMgr_RunString("GameWorldSpaceToCameraSpace(1, 2, 3, 1.0)"));
    EXPECT_EQ(ScriptMgr_GetGlobalNumber("RETURN_VALUE1"), x);
    // The opposite conversion is tested for accepting three numbers; its result is not read.
    ASSERT_TRUE(ScriptMgr_RunString("GameCameraSpaceToWorldSpace(1, 2, 3)"));
}

TEST_F(GameFuncsTest, StageNumberStaysInZeroAndOne) {
    // The first two checks need the state without a game manager: the raw getter then answers -1,
    // and the script-facing one turns that into stage 0.
    ASSERT_EQ(g_CGameMgr, nullptr);
    EXPECT_EQ(GmMgr_GetStageNo(), -1);
    EXPECT_EQ(GameGetStageNo(), 0);
    auto system = std::make_unique<RvTaskSystem>();
    RvTask* root = new GameRootTask(system.get());
    // The constructor publishes itself in g_CGameMgr and hangs the manager under the root, so the
    // task system frees it and no delete follows.
    CGameMgr* game = new CGameMgr(root);
    ASSERT_EQ(g_CGameMgr, game);
    const struct {
        int stored;
        int seen;
    } cases[] = {{-5, 0}, {0, 0}, {1, 1}, {2, 1}, {1000, 1}};
    // Stored numbers are clamped when read, not when written: -5 is seen as 0, and both 2 and 1000
    // are seen as 1.
    for (const auto& c : cases) {
        game->chapterNo = 0;
        game->stageNo[0] = c.stored;
        EXPECT_EQ(GameGetStageNo(), c.seen) << c.stored;
        EXPECT_TRUE(ScriptMgr_RunString("STAGE = GameGetStageNo()"));
        EXPECT_EQ(ScriptMgr_GetGlobalInt("STAGE"), c.seen) << c.stored;
    }
    system.reset();
}

TEST_F(GameFuncsTest, ScriptFunctionsReachTheGame) {
    GameSetSpeed(1.0f);
    EXPECT_TRUE(Succeeds("GameSetSpeed(0.5); assert(GameGetSpeed() == 0.5)"));
    EXPECT_EQ(GmMgr_GetSpeed(), 0.5f);
    EXPECT_TRUE(Succeeds("GameSpeedAffectHurtDeadMotion(true)"));
    EXPECT_TRUE(GmMgr_IsSpeedAffectsHurtDeadMotion());
    // An explicit nil counts as false here, while a call with no argument at all is refused.
    EXPECT_TRUE(Succeeds("GameSpeedAffectHurtDeadMotion(nil)"));
    EXPECT_FALSE(GmMgr_IsSpeedAffectsHurtDeadMotion());
    // Numbers given as numeric strings are converted, so '1' works as a lane argument where 'fast'
    // is rejected as a speed.
    EXPECT_TRUE(Succeeds("assert(Lane(1, 0, 1) == 10 and Lane('1', 1, 1) == 14)"));
    EXPECT_TRUE(Succeeds("assert(DifficultyRange(2, 4) == " + std::to_string(DifficultyRangeMask(2, 4)) + ")"));
    EXPECT_TRUE(Succeeds("assert(BG_STAGE_1 == 0 and BG_STAGE_BOSSDEMO == 7 and BG_STAGE_REDEMPTION == 8)"));
    // The type is checked rather than the value, since the answer depends on the cabinet's mode.
    EXPECT_TRUE(Succeeds("assert(type(IsRedemptionMode()) == 'boolean')"));
    EXPECT_TRUE(Succeeds("assert(GameIsRecordMovie() == false and GameIsDebugMode() == false and "
                         "GameIsJenkinsTest() == false and GameIsGoal() == false)"));
    EXPECT_TRUE(Succeeds("assert(type(GameGetFrameCnt()) == 'number' and GameGetStartSceneNo() == 0)"));
    // Puts the shared speed back so that the 0.5 set above does not leak into later tests.
    GameSetSpeed(1.0f);
}

// One faulty call, the function name its error must carry, and the wording of the complaint.
struct BadCall {
    const char* call;
    const char* function;
    const char* expected;
};

TEST_F(GameFuncsTest, ArgumentErrorsNameTheFunctionAndCallNothing) {
    GameSetSpeed(1.0f);
    // A missing argument and a wrong type both name the expected type; a surplus argument is
    // reported as '[no object]' expected.
    const BadCall cases[] = {
        {"GameSetSpeed()", "GameSetSpeed", "'number' expected"},
        {"GameSetSpeed(nil)", "GameSetSpeed", "'number' expected"},
        {"GameSetSpeed('fast')", "GameSetSpeed", "'number' expected"},
        {"GameSetSpeed(2, 3)", "GameSetSpeed", "'[no object]' expected"},
        {"GameGetSpeed(1)", "GameGetSpeed", "'[no object]' expected"},
        {"GameSpeedAffectHurtDeadMotion()", "GameSpeedAffectHurtDeadMotion", "'boolean' expected"},
        {"GameSpeedAffectHurtDeadMotion(1)", "GameSpeedAffectHurtDeadMotion", "'boolean' expected"},
        {"GameSceneInit()", "GameSceneInit", "'number' expected"},
        {"GameGetRotBy2Vector(1, 0, 0, 0, 1)", "GameGetRotBy2Vector", "'number' expected"},
        {"GameWorldSpaceToCameraSpace(1, 2, 3, nil)", "GameWorldSpaceToCameraSpace", "'number' expected"},
        {"GameCameraSpaceToWorldSpace(1, 2)", "GameCameraSpaceToWorldSpace", "'number' expected"},
        {"GameSetPlayerDelayEnterFlag()", "GameSetPlayerDelayEnterFlag", "'boolean' expected"},
        {"DifficultyRange(1)", "DifficultyRange", "'number' expected"},
        {"Lane(1, 0, {})", "Lane", "'number' expected"},
        {"BackgroundCreateStage(BG_STAGE_1)", "BackgroundCreateStage", "'number' expected"},
        {"UISetGameUIVisible(true)", "UISetGameUIVisible", "'[no object]' expected"},
        {"IsRedemptionMode(0)", "IsRedemptionMode", "'[no object]' expected"},
    };
    for (const BadCall& c : cases) {
        SCOPED_TRACE(c.call);
        // The trailing GameSetSpeed(7) is a tripwire: an argument error must abort the chunk
        // before reaching it.
        EXPECT_FALSE(Succeeds(std::string(c.call) + "; GameSetSpeed(7)"));
        const char* error = "";
        lua_getglobal(L, "TEST_ERROR");
        if (lua_isstring(L, -1)) {
            error = lua_tostring(L, -1);
        }
        // The text is copied before the pop, because the pointer from lua_tostring is valid only
        // while the value stays on the stack.
        std::string text = error;
        lua_pop(L, 1);
        EXPECT_NE(text.find(std::string("error in function '") + c.function + "'"), std::string::npos) << text;
        EXPECT_NE(text.find(c.expected), std::string::npos) << text;
        // Still 1 means that neither the tripwire ran nor the faulty call took effect, such as the
        // 2 in GameSetSpeed(2, 3).
        EXPECT_EQ(GmMgr_GetSpeed(), 1.0f);
    }
}

}  // namespace
