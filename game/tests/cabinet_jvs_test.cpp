// The I/O-board manager over the arcade glue: the bring-up stepped by the end-of-frame sends,
// readiness only for an initialised application, the output latch without a system-data block.
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"

#include "app/my_app.h"
#include "cabinet/input_mgr.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

class JvsMgrTest : public ::testing::Test {
protected:
    void SetUp() override {
        JvsMgr_SetReadySendCount(3);
        JvsMgr_Init();
    }
    void TearDown() override {
        JvsMgr_Exit();
        JvsMgr_SetReadySendCount(3);
    }

    // Sends until the glue reaches phase 3 (at most `limit` sends), recording the bring-up state
    // after each.
    std::vector<int32_t> SendUntilReady(int limit) {
        std::vector<int32_t> states;
        for (int i = 0; i < limit && OxArcadeServerGetPhase() != ARCADE_PHASE_READY; ++i) {
            JvsMgr_Send();
            states.push_back(OxArcadeServerGetInitState());
        }
        return states;
    }
};

TEST_F(JvsMgrTest, InitRunsThePreInitialisationToPhaseTwo) {
    ASSERT_NE(g_pJvsMgr, nullptr);
    EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_PREINIT_DONE);
    EXPECT_EQ(OxArcadeServerGetInitState(), 0);
    // Without the start the sends step nothing.
    for (int i = 0; i < 5; ++i) {
        JvsMgr_Send();
    }
    EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_PREINIT_DONE);
    EXPECT_EQ(OxArcadeServerGetInitState(), 0);
    EXPECT_EQ(g_pJvsMgr->send_count, 5u);
}

TEST_F(JvsMgrTest, BringUpStepsThroughItsStatesAndIsReadyAfterTheSetNumberOfSends) {
    struct Case {
        int32_t count;
        std::vector<int32_t> states; // after each send, the last one finishing the bring-up
    };
    const Case cases[] = {
        {3, {2, 3, 3}}, {5, {2, 2, 2, 3, 3}}, {1, {2, 3, 3}}, // fewer than one send per state counts as three
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.count);
        JvsMgr_Exit();
        JvsMgr_SetReadySendCount(c.count);
        JvsMgr_Init();
        JvsMgr_StartArcadeInit();
        EXPECT_EQ(OxArcadeServerGetInitState(), 1);
        EXPECT_EQ(SendUntilReady(20), c.states);
        EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_READY);
        // No platform module behind the glue: every flag stays clear.
        const ArcadeSystemData* block = OxArcadeServerGetSystemData();
        EXPECT_EQ(block->jvs_ok | block->eeprom_ok | block->hm_ok | block->backup_ok, 0u);
        EXPECT_EQ(block->node_count, 0);
        EXPECT_EQ(ArcadeMgr_GetSystemData(), nullptr);
    }
}

TEST_F(JvsMgrTest, ReadinessNeedsAnInitialisedApplication) {
    ASSERT_FALSE(IsAppInitialized());
    EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 0) << "not started";
    JvsMgr_StartArcadeInit();
    SendUntilReady(10);
    ASSERT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_READY);
    EXPECT_EQ(JvsMgr_IsArcadeInitDone(), 0);
    EXPECT_FALSE(IsPlatformReady());
}

TEST_F(JvsMgrTest, StaticInfoLeavesTheBoardStateAndExitShutsTheGlueDown) {
    JvsMgr_StartArcadeInit();
    SendUntilReady(10);
    JvsMgr_CheckStaticInfo();
    EXPECT_EQ(JvsMgr_GetBoardState(), -1);
    EXPECT_EQ(JvsMgr_IsBoardError(), 0);
    JvsMgr_InitCredit(0);
    JvsMgr_InitHardwareMonitor();
    EXPECT_EQ(g_pJvsMgr->monitor_enabled, 0u) << "no monitor module";
    EXPECT_EQ(g_pJvsMgr->caution_flag, 0u);

    JvsMgr_Exit();
    EXPECT_EQ(g_pJvsMgr, nullptr);
    EXPECT_EQ(OxArcadeServerGetPhase(), ARCADE_PHASE_NONE);
    EXPECT_EQ(OxArcadeServerGetNextProcess()->code, 2) << "the launcher starts the game again";
    JvsMgr_Exit(); // a second exit finds no manager
    JvsMgr_Init();
}

// Without the system-data block nothing reaches the board: the latched word stays 0 and the
// pulse bits stay set in the output word.
TEST_F(JvsMgrTest, OutputWordIsNotLatchedWithoutTheSystemData) {
    ArcadeMgr_SetOptionWord(0xC8);
    JvsMgr_Receive();
    EXPECT_EQ(JvsMgr_RequestOutput(), 0);
    JvsMgr_Send();
    EXPECT_EQ(g_pJvsMgr->latched_output_word, 0u);
    EXPECT_EQ(ArcadeMgr_GetOptionWord(), 0xC8u);
    EXPECT_EQ(g_pJvsMgr->receive_count, 1u);
    EXPECT_EQ(g_pJvsMgr->send_count, 1u);
}

TEST(InputMgrTest, NoGameInputExistsYet) {
    EXPECT_EQ(InputMgr_Exists(), 0);
}

} // namespace
