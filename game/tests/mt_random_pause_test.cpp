/*
 * Checks a Mersenne Twister generator against std::mt19937 and published values, then a small
 * stack of pause levels. Both keep global state, so order matters: the generator's global test
 * needs g_MtRandom null on entry and destroys it again, while the pause fixture resets the stack
 * around each test. The pause tests drive the free functions and read the result back from
 * g_CPauseMgr.
 */
#include "app/mt_random.h"
#include "app/pause_mgr.h"

#include <gtest/gtest.h>

#include <random>

namespace {

TEST(MtRandom, MatchesTheReferenceSequences) {
    // The seeds include both ends of the 32-bit range. After the first block of 624 outputs, 2000
    // draws need three more, so the state regeneration is compared too, not just the seeding.
    for (uint32_t seed : {5489u, 0u, 1u, 0xFFFFFFFFu, 19650218u}) {
        SCOPED_TRACE(seed);
        MtRandom ours(seed);
        std::mt19937 reference(seed);
        for (int i = 0; i < 2000; ++i) {
            ASSERT_EQ(ours.GenInt32(), reference()) << i;
        }
    }
    MtRandom from_default(5489);
    uint32_t value = 0;
    for (int i = 0; i < 10000; ++i) {
        value = from_default.GenInt32();
    }
    EXPECT_EQ(value, 4123659995u);

    const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    MtRandom by_array(key, 4);
    for (uint32_t expected : {1067595299u, 955945823u, 477289528u, 4107218783u, 4228976476u}) {
        EXPECT_EQ(by_array.GenInt32(), expected);
    }
}

TEST(MtRandom, GlobalInstanceQueries) {
    ASSERT_EQ(g_MtRandom, nullptr);
    EXPECT_EQ(MtRandomGenInt32(), 0u);
    EXPECT_EQ(MtRandomGenReal1(), 0.0);
    EXPECT_EQ(MtRandomGenReal2(), 0.0);
    EXPECT_EQ(MtRandomGenReal3(), 0.0);
    EXPECT_EQ(MtRandom::RandomI(100), 0u);

    const uint32_t key[] = {0x123, 0x234, 0x345, 0x456};
    MtRandomInitByArray(key, 4);
    MtRandomInit(1);                // a second creation changes nothing
    MtRandomInitByArray(key + 1, 2);
    EXPECT_EQ(MtRandomGenInt32(), 1067595299u);
    // Continues the sequence of the four-word key, one draw per call. Dividing by 2^32 keeps the
    // result below 1, dividing by 2^32 - 1 lets it reach 1, and adding 0.5 first excludes both 0
    // and 1.
    EXPECT_DOUBLE_EQ(MtRandomGenReal2(), 955945823u / 4294967296.0);
    EXPECT_DOUBLE_EQ(MtRandomGenReal1(), 477289528u / 4294967295.0);
    EXPECT_DOUBLE_EQ(MtRandomGenReal3(), (4107218783u + 0.5) / 4294967296.0);
    for (int i = 0; i < 1000; ++i) {
        ASSERT_EQ(MtRandom::RandomI(1), 0u);
        ASSERT_EQ(MtRandom::RandomI(0), 0u);
        ASSERT_LT(MtRandom::RandomI(7), 7u);
    }
    MtRandomExit();
    EXPECT_EQ(g_MtRandom, nullptr);
    EXPECT_EQ(MtRandomGenInt32(), 0u);
}

class PauseTest : public ::testing::Test {
protected:
    void SetUp() override { PauseMgr_Init(); }
    void TearDown() override { PauseMgr_Init(); }
};

TEST_F(PauseTest, LevelsGateByThreshold) {
    // The comparison is strict: the initial level 0 is below 1, but level 1 is not.
    EXPECT_TRUE(PauseMgr_IsLevelBelow(1));
    PauseMgr_SetTopLevel(1);
    EXPECT_FALSE(PauseMgr_IsLevelBelow(1));
    EXPECT_TRUE(PauseMgr_IsLevelBelow(3));

    PauseMgr_SetTopLevel(2);
    PauseMgr_Push();
    EXPECT_EQ(g_CPauseMgr.GetTopLevel(), 3);
    EXPECT_FALSE(PauseMgr_IsLevelBelow(3));
    PauseMgr_SetTopLevel(0);  // changes the pushed entry, not the one below
    EXPECT_TRUE(PauseMgr_IsLevelBelow(1));
    PauseMgr_Pop();
    EXPECT_EQ(g_CPauseMgr.GetTopLevel(), 2);
    EXPECT_TRUE(PauseMgr_IsLevelBelow(3));
}

TEST_F(PauseTest, TheIndexStaysInsideTheFourEntries) {
    for (int i = 0; i < 10; ++i) {
        PauseMgr_Push();
        ASSERT_LT(g_CPauseMgr.GetTopIndex(), CPauseMgr::kDepth);
    }
    EXPECT_EQ(g_CPauseMgr.GetTopIndex(), 3);
    // Ten pushes stopped at index 3, so level 7 lands in the last entry. The pops must then
    // uncover entry 0 with its level 0 intact.
    PauseMgr_SetTopLevel(7);
    for (int i = 0; i < 10; ++i) {
        PauseMgr_Pop();
        ASSERT_GE(g_CPauseMgr.GetTopIndex(), 0);
    }
    EXPECT_EQ(g_CPauseMgr.GetTopIndex(), 0);
    EXPECT_EQ(g_CPauseMgr.GetTopLevel(), 0);
    PauseMgr_Push();
    EXPECT_EQ(g_CPauseMgr.GetTopLevel(), 3);  // a push writes level 3 over what was there
}

TEST_F(PauseTest, TheOperatorToggleNeverStartsByItself) {
    for (int frame = 0; frame < 10; ++frame) {
        PauseMgr_FrameStep();
    }
    EXPECT_EQ(g_CPauseMgr.countdown, 0);
    EXPECT_EQ(g_CPauseMgr.toggle_on, 0);
    EXPECT_TRUE(PauseMgr_IsLevelBelow(1));
    // A pending request pushes, the next one pops.
    g_CPauseMgr.toggle_request = 1;
    PauseMgr_FrameStep();
    EXPECT_EQ(g_CPauseMgr.toggle_on, 1);
    EXPECT_FALSE(PauseMgr_IsLevelBelow(3));
    g_CPauseMgr.toggle_request = 1;
    PauseMgr_FrameStep();
    EXPECT_EQ(g_CPauseMgr.toggle_on, 0);
    EXPECT_TRUE(PauseMgr_IsLevelBelow(1));
}

}  // namespace
