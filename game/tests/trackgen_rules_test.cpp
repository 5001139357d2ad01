// The generator's rules: phase budget, height machine, bank pairs, volume user codes, placement
// of a piece after a gap, and the run table's range.
#include "track/spline_tracker.h"
#include "track/track_gen.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

namespace {

class TrackGenRules : public ::testing::Test {
protected:
    // The generator state is shared by the whole process, so each test begins with a reset run.
    void SetUp() override { TrackGenResetRun(); }
    void TearDown() override {
        TrackGenShutdown();
        // Puts the mask back by hand after the shutdown, so a test that sets another one does not
        // pass it on.
        TrackGetState()->forbiddenHeights = 0x1;
    }
    static TrackGenState* TrackGetState() { return TrackGenGetState(); }
};

TEST_F(TrackGenRules, PhaseBudgetRoundsHalvesUp) {
    struct Case {
        float phaseLength, length;
        int budget;
    } cases[] = {{0.0f, 40.0f, 3}, {24.0f, 40.0f, 1}, {0.0f, 0.0f, 0}, {0.0f, 7.9f, 0}, {0.0f, 8.0f, 1}};
    for (const Case& c : cases) {
        TrackGetState()->phaseLength = c.phaseLength;
        EXPECT_EQ(TrackGenPhaseBudget(c.length), c.budget) << c.phaseLength << " " << c.length;
    }
}

TEST_F(TrackGenRules, HeightMachine) {
    TrackGenState* s = TrackGetState();
    // With bits 2 to 4 set, no draw may leave Low even though change is allowed. The 200 draws are
    // there to catch a rare escape.
    s->forbiddenHeights = 0x1C;
    for (int i = 0; i < 200; ++i) EXPECT_EQ(TrackGenNextHeight(true), TRACK_HEIGHT_LOW);
    s->forbiddenHeights = 0x1;
    // Ramps always lead on; without change Low and High stay.
    s->height = TRACK_HEIGHT_RAMP_UP;
    EXPECT_EQ(TrackGenNextHeight(true), TRACK_HEIGHT_HIGH);
    EXPECT_EQ(TrackGenNextHeight(false), TRACK_HEIGHT_HIGH);
    s->height = TRACK_HEIGHT_RAMP_DOWN;
    EXPECT_EQ(TrackGenNextHeight(false), TRACK_HEIGHT_LOW);
    // From High the random value's two low bits decide: not both 0 -> RampDown.
    int down = 0;
    // The height is put back to High before each draw. Three of the four two-bit patterns are not
    // 0, so about 300 of the 400 draws should go down; the limits of 240 and 360 leave room for
    // chance.
    for (int i = 0; i < 400; ++i) {
        s->height = TRACK_HEIGHT_HIGH;
        if (TrackGenNextHeight(true) == TRACK_HEIGHT_RAMP_DOWN) ++down;
    }
    EXPECT_GT(down, 240);
    EXPECT_LT(down, 360);
    s->height = TRACK_HEIGHT_RAMP_DOWN;
    // A ramp is taken back to the level it starts from: RampDown returns to High and RampUp to
    // Low.
    TrackGenFixHeight();
    EXPECT_EQ(s->height, TRACK_HEIGHT_HIGH);
    s->height = TRACK_HEIGHT_RAMP_UP;
    TrackGenFixHeight();
    EXPECT_EQ(s->height, TRACK_HEIGHT_LOW);
}

TEST_F(TrackGenRules, BanksComeInPairs) {
    for (uint64_t state : {3ull, 5ull, 99ull}) {
        ZeRandIntSetState(state);
        // The reset makes the first draw open a new pair. If it were the second half of an older
        // pair, a and b would belong to different pairs and could be equal.
        TrackGenResetRun();
        for (int i = 0; i < 20; ++i) {
            int a = TrackGenNextBankSide();
            int b = TrackGenNextBankSide();
            EXPECT_NE(a, b);
            EXPECT_TRUE(a == TRACK_SHAPE_LEFT || a == TRACK_SHAPE_RIGHT);
        }
    }
}

// The code depends on kind and shape together: TrackStart gives 0x808030 as a collision volume but
// 0x40000000 as a trigger. A plain Standard piece gives -1 for both of those kinds.
TEST_F(TrackGenRules, VolumeUserCodes) {
    struct Case {
        int kind, shape;
        int32_t code;
    } cases[] = {
        {TRACK_VOLUME_SET_PIECE, TRACK_SHAPE_STANDARD, 0x808000},
        {TRACK_VOLUME_COLLI, TRACK_SHAPE_GAP_LEFT, 0x808010},
        {TRACK_VOLUME_COLLI, TRACK_SHAPE_GAP_RIGHT_END, 0x808010},
        {TRACK_VOLUME_COLLI, TRACK_SHAPE_TRACK_START, 0x808030},
        {TRACK_VOLUME_TRIGGER, TRACK_SHAPE_GAP_LEFT_START, 0x808020},
        {TRACK_VOLUME_TRIGGER, TRACK_SHAPE_GAP_RIGHT_END, 0x40000000},
        {TRACK_VOLUME_TRIGGER, TRACK_SHAPE_TRACK_START, 0x40000000},
        {TRACK_VOLUME_TRIGGER, TRACK_SHAPE_STANDARD, -1},
        {TRACK_VOLUME_COLLI, TRACK_SHAPE_STANDARD, -1},
    };
    for (const Case& c : cases) EXPECT_EQ(TrackGenVolumeUserCode(c.kind, c.shape), c.code) << c.kind << " " << c.shape;
}

TEST_F(TrackGenRules, PlacedPiecesChainAndTheTableAnswersInRange) {
    TrackPiece* a = TrackPieceCreateEmptyAir(16.0f);
    TrackPiece* b = TrackPieceCreateEmptyAir(32.0f);
    EXPECT_EQ(TrackGetPiece(0), nullptr);
    TrackRunPiece* ra = TrackGenPlacePiece(a, 0.0f);
    ASSERT_NE(ra, nullptr);
    EXPECT_EQ(ra->startDistance, 0.0f);
    EXPECT_EQ(TrackGenPlacePiece(nullptr, 0.0f), nullptr);
    // The second argument is the gap ahead of the piece. With a covering 0 to 16, the gap takes 16
    // to 32 and b takes 32 to 64, so two placements make three table entries and a total of 64.
    TrackRunPiece* rb = TrackGenPlacePiece(b, 16.0f);
    // Nothing is visible before the table exists.
    EXPECT_EQ(TrackGetPieceCount(), 0);
    EXPECT_EQ(TrackGetPiece(0), nullptr);
    TrackGenBuildRunTable();
    ASSERT_EQ(TrackGetPieceCount(), 3);
    EXPECT_EQ(TrackGetPiece(0), ra);
    EXPECT_TRUE(TrackGetPiece(1)->IsEmptyAir());
    EXPECT_EQ(TrackGetPiece(2), rb);
    EXPECT_EQ(TrackGetPiece(3), nullptr);
    EXPECT_EQ(TrackGetPiece(-1), nullptr);
    EXPECT_FLOAT_EQ(TrackGetPiece(1)->startDistance, 16.0f);
    EXPECT_FLOAT_EQ(rb->startDistance, 32.0f);
    EXPECT_FLOAT_EQ(TrackGetTotalLength(), 64.0f);
    // The run is reset before the test deletes a and b, because the run pieces refer to them.
    TrackGenResetRun();
    EXPECT_EQ(TrackGetPieceCount(), 0);
    delete a;
    delete b;
}

} // namespace
