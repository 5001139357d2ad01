// The sound script functions through the binding table: their defaults, results and argument
// checks.
#include "app/script_mgr.h"
#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"

#include "script_test_support.h"
#include "sound_support.h"

#include <gtest/gtest.h>

namespace {

// Runs short Lua lines through the script manager and checks what they leave in the sound layer:
// ports, fades, filters and volume. Return values come back through a Lua table that the script
// fills and Global reads. The sound system is started after the script state and taken down before
// it.
class SoundBindingsTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        SoundTest_Init();
    }
    void TearDown() override {
        SoundTest_Exit();
        ScriptTest::TearDown();
    }
    // Pushes the table and its entry, then pops both so the stack is as it was. A missing entry
    // reads as 0, which matches neither a handle from 1 to 10 nor the -1 for none free.
    int32_t Global(const char* table, int index) {
        lua_getglobal(L, table);
        lua_rawgeti(L, -1, index);
        const int32_t value = int32_t(lua_tonumber(L, -1));
        lua_pop(L, 2);
        return value;
    }
};

TEST_F(SoundBindingsTest, HandlesDefaultsAndChecks) {
    ASSERT_TRUE(
        ScriptMgr_RunString("h = {} for i = 1, 11 do h[i] = SoundPlaySEWithGetPlayHandle(0x50001) end"));
    for (int i = 1; i <= 10; ++i)
        EXPECT_EQ(Global("h", i), i);
    EXPECT_EQ(Global("h", 11), -1) << "no handle free: -1, and nothing plays";
    EXPECT_EQ(QeSePackage_Received().size(), 10u);

    ASSERT_TRUE(ScriptMgr_RunString("SoundPlayBGM(0)"));
    const int32_t port = SoundMgr_GetCurrentBGM();
    EXPECT_EQ(SoundMgr_GetReservedBGM(), 0);
    EXPECT_EQ(QeAdxPortIsFading(port), 0) << "fade values -1 by default";
    ASSERT_TRUE(ScriptMgr_RunString("SoundStopBGM()"));
    EXPECT_EQ(QeAdxPortIsFading(port), 0) << "the default 1.0 stops at once";
    EXPECT_EQ(SoundMgr_GetReservedBGM(), -1);

    ASSERT_TRUE(ScriptMgr_RunString("SoundPlayJingle(1) SoundStopJingle(30)"));
    EXPECT_EQ(QeAdxPortIsFadingToStop(2), 1);
    EXPECT_EQ(QeSystemGetPort(2)->m_uFadeLength, 30u);

    ASSERT_TRUE(ScriptMgr_RunString("SoundSetSoundFilter(0x50001, 2, 5000) SoundSetEntireVolume(0.5)"));
    EXPECT_EQ(g_pSoundMgr->m_Filters.count(0x50001), 1u);
    EXPECT_FLOAT_EQ(g_pSoundMgr->m_fEntireRequested, 0.5f);
    ASSERT_TRUE(ScriptMgr_RunString("SoundClearSoundFilter(0x50001)"));
    EXPECT_EQ(g_pSoundMgr->m_Filters.count(0x50001), 0u);

    // The calls pass no argument, a string that is no number, one argument and two; each has to
    // fail the script instead of running with a default.
    for (const char* bad :
         {"SoundPlaySE()", "SoundPlayBGM('x')", "SoundSetSEBankVolume(1)", "SoundStopSE(1, 2)"}) {
        EXPECT_FALSE(ScriptMgr_RunString(bad)) << bad;
    }
}

} // namespace
