// Piece pools and picks: filters by shape and height, random and sequenced picks with length
// limits, the fixed cycle, length classes, the synthetic gap piece and the model tables.
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <memory>
#include <set>
#include <string>

namespace {

// Tests how pieces are filtered into pools, picked from them and measured, then the gap piece and
// the model tables. This helper builds the pieces for the pool tests without files: ParseName sets
// shape and height from the name, and the three lanes get the same length, so the average is that
// length. Pools hold plain pointers, while the tests own the pieces. Picks draw on a random state
// and a sequence counter that outlive a single call, so the tests set or reset them before they
// expect an exact piece.
std::unique_ptr<TrackPiece> Piece(const char* name, float length) {
    auto piece = std::make_unique<TrackPiece>();
    TrackPieceSetName(piece.get(), name);
    piece->ParseName();
    for (TrackPieceLane& lane : piece->lanes) {
        lane.distance = length;
    }
    return piece;
}

TEST(TrackPiecePool, FiltersKeepOrderAndMasksOfMinusOnePassAll) {
    auto a = Piece("qdh_grass_straight_01", 16), b = Piece("qdh_grass_bankl_01", 40),
         c = Piece("qdh_grass_high_straight_01", 16), d = Piece("qdh_grass_up_bankr_01", 30);
    TrackPiecePool all;
    all.pieces = {a.get(), b.get(), c.get(), d.get()};
    TrackPiecePool* standard = TrackPoolCreateByShape(TRACK_SHAPE_STANDARD, &all);
    EXPECT_EQ(standard->pieces, (std::vector<TrackPiece*>{a.get(), c.get()}));
    // A piece must match both masks, and bits within a mask are alternatives: b is a low left bank
    // and d a right bank going up. The two straights fail on shape.
    TrackPiecePool* banksLowOrUp =
        TrackPoolCreateFiltered(TRACK_SHAPE_LEFT | TRACK_SHAPE_RIGHT, TRACK_HEIGHT_LOW | TRACK_HEIGHT_RAMP_UP, &all);
    EXPECT_EQ(banksLowOrUp->pieces, (std::vector<TrackPiece*>{b.get(), d.get()}));
    TrackPiecePool* high = TrackPoolCreateByHeight(TRACK_HEIGHT_HIGH, &all);
    EXPECT_EQ(high->pieces, (std::vector<TrackPiece*>{c.get()}));
    // The pool already held c and receives all four pieces, c included, which makes 5. Duplicates
    // are kept.
    TrackPoolFilter(&all, -1, -1, high);  // appends
    EXPECT_EQ(high->GetCount(), 5);
    // Frees the pools created above. The pieces must survive this, since the unique_ptrs still
    // delete them.
    TrackFreeAllPools();
}

TEST(TrackPiecePool, PicksCountFromTheFirstAndHonourLengthLimits) {
    auto a = Piece("qdh_grass_straight_01", 16), b = Piece("qdh_grass_straight_02", 40),
         c = Piece("qdh_grass_bankl_01", 8);
    TrackPiecePool pool;
    pool.pieces = {a.get(), b.get(), c.get()};
    TrackPiecePool empty;
    EXPECT_EQ(empty.PickRandom(), nullptr);
    EXPECT_EQ(empty.PickSequencedWithin(5), nullptr);
    EXPECT_EQ(pool.PickRandomWithin(-1) != nullptr, true);
    // The limit is a length class, not a length, and -1 means no limit. The 16-unit piece is class
    // 1 and the 40-unit piece is above 0 too, so limit 0 leaves one candidate.
    EXPECT_EQ(pool.PickRandomWithin(0), c.get());  // class 0 only: the 8-unit piece
    // Both standard pieces are longer than class 0, so nothing is left to pick and the result is
    // null.
    EXPECT_EQ(TrackPoolSelect(TRACK_SHAPE_STANDARD, -1, &pool, 0), nullptr);

    // The same integer state picks the same piece: ZeRandInt (32767) mod count from the first.
    for (uint64_t state : {1ull, 77ull, 123456789ull}) {
        // A draw moves the random state on, so it is set again before every pick; the pick then
        // sees the value that was drawn here.
        ZeRandIntSetState(state);
        int32_t value = ZeRandInt(32767);
        ZeRandIntSetState(state);
        EXPECT_EQ(pool.PickRandom(), pool.pieces[size_t(value % 3)]);
        ZeRandIntSetState(state);
        // Shape drops c and the limit drops b, so a is the answer whatever value is drawn.
        EXPECT_EQ(TrackPoolSelect(TRACK_SHAPE_STANDARD, -1, &pool, 1), a.get());  // within class 1: a only
    }

    TrackResetSequence();
    // With three pieces, value 2 gives index 2, which is c, and the next value 3 wraps to index 0,
    // which is a.
    EXPECT_EQ(pool.PickSequenced(), pool.pieces[2 % 3]);  // the first value after a reset is 2
    EXPECT_EQ(pool.PickSequenced(), pool.pieces[3 % 3]);
    // The value 4 is taken modulo the two standard pieces, not the whole pool, and gives index 0.
    // Indexing pool.pieces works here because those two pieces stand first in it.
    EXPECT_EQ(TrackPoolSelectSequenced(TRACK_SHAPE_STANDARD, -1, &pool, -1), pool.pieces[4 % 2]);
}

TEST(TrackPiecePool, SequenceRunsOneToNinetyNineAndWraps) {
    TrackResetSequence();
    std::vector<int> values;
    // 200 draws cover the 99-value cycle twice. Draw i gives i + 2 up to 99 at index 97; then
    // comes 1, not 0, and 2 again at index 99.
    for (int i = 0; i < 200; ++i) {
        values.push_back(TrackNextSequenceValue());
    }
    EXPECT_EQ(values[0], 2);
    EXPECT_EQ(values[97], 99);
    EXPECT_EQ(values[98], 1);
    EXPECT_EQ(values[99], 2);
    EXPECT_EQ(std::set<int>(values.begin(), values.end()).size(), 99u);
    EXPECT_EQ(*std::min_element(values.begin(), values.end()), 1);
    // The counter is global, so it is put back for whatever test runs next.
    TrackResetSequence();
}

TEST(TrackPieceLength, AverageAndLengthClass) {
    // The finite cases agree with rounding the average and dividing by 16 without remainder: 31.4
    // becomes 31, class 1, and 31.5 becomes 32, class 2. Lanes of 16, 0 and 29 average 15, which
    // is class 0, although one lane alone is longer than 16.
    struct Case {
        float l0, l1, l2;
        int lengthClass;
    } cases[] = {{23.5f, 23.5f, 23.5f, 1}, {31.4f, 31.4f, 31.4f, 1}, {31.5f, 31.5f, 31.5f, 2},
                 {15.4f, 15.5f, 15.6f, 1}, {0, 0, 0, 0}, {16, 0, 29, 0},
                 // corrupt files: longer than any limit, never undefined
                 {INFINITY, 0, 0, INT32_MAX}, {NAN, 0, 0, INT32_MAX}, {3e38f, 3e38f, 0, INT32_MAX},
                 {-INFINITY, 0, 0, INT32_MIN}};
    for (const Case& c : cases) {
        TrackPiece piece;
        piece.lanes[0].distance = c.l0, piece.lanes[1].distance = c.l1, piece.lanes[2].distance = c.l2;
        // NaN never compares equal, so the average is not checked there. The 3e38 case does get
        // here: both sums overflow to infinity and match.
        if (std::isfinite(c.l0)) {
            EXPECT_FLOAT_EQ(piece.GetAverageLength(), (c.l0 + c.l1 + c.l2) / 3.0f);
        }
        EXPECT_EQ(piece.GetLengthClass(), c.lengthClass) << c.l0 << " " << c.l1 << " " << c.l2;
    }
}

TEST(TrackPieceEmptyAir, StraightGapPieceOfTheLength) {
    std::unique_ptr<TrackPiece> air(TrackPieceCreateEmptyAir(126.7376f));
    EXPECT_EQ(air->shape, TRACK_SHAPE_EMPTY_AIR);
    EXPECT_EQ(air->knotCount, 2);
    EXPECT_FLOAT_EQ(air->outPosition.z, 126.7376f);
    const float xs[3] = {2.0f, 0.0f, -2.0f};
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_FLOAT_EQ(air->lanes[lane].distance, 126.7376f);
        EXPECT_FLOAT_EQ(air->lanes[lane].knots[0].position.x, xs[lane]);
        EXPECT_FLOAT_EQ(air->lanes[lane].knots[1].position.x, xs[lane]);
        EXPECT_FLOAT_EQ(air->lanes[lane].knots[1].position.z, 126.7376f);
    }
    // The gap piece is not entered in the global list, so the caller owns it and must free it.
    EXPECT_TRUE(TrackGetAllPieces().empty());
}

TEST(TrackModelTables, RowsAndBanksOfEachTheme) {
    struct Case {
        int theme, bank;
        size_t pieces, scenery;
    } cases[] = {{TRACK_THEME_GRASS, 40, 37, 47}, {TRACK_THEME_BEACH, 39, 36, 30}, {TRACK_THEME_TEMPLE, 41, 36, 22}};
    for (const Case& c : cases) {
        EXPECT_EQ(TrackGetThemeBankId(c.theme), c.bank);
        EXPECT_EQ(TrackGetPieceModelTable(c.theme).size(), c.pieces);
        EXPECT_EQ(TrackGetSceneryModelTable(c.theme).size(), c.scenery);
        const std::string prefix = std::string("qdh_") + TrackGetThemeWord(c.theme) + "_";
        for (const TrackModelRow& row : TrackGetPieceModelTable(c.theme)) {
            // Searching backwards from position 0 can match only at the start, so this is a prefix
            // test.
            EXPECT_EQ(std::string(row.name).rfind(prefix, 0), 0u) << row.name;
            EXPECT_EQ(row.bankId, c.bank);
        }
        // high_straight_02 draws high_straight_01's model.
        EXPECT_EQ(TrackFindPieceModel(c.theme, (prefix + "high_straight_02").c_str())->modelId,
                  TrackFindPieceModel(c.theme, (prefix + "high_straight_01").c_str())->modelId);
    }
    EXPECT_EQ(TrackFindPieceModel(TRACK_THEME_GRASS, "qdh_grass_straight_02")->modelId, 121);
    EXPECT_EQ(TrackFindPieceModel(TRACK_THEME_TEMPLE, "qdh_temple_straight_02"), nullptr);
    EXPECT_EQ(TrackFindPieceModel(TRACK_THEME_BEACH, "qdh_beach_loopl_01"), nullptr);
    EXPECT_EQ(TrackFindSceneryModel(TRACK_THEME_GRASS, "qdh_grass_straight_01_scn18M")->modelId, 118);
    EXPECT_EQ(TrackFindSceneryModel(TRACK_THEME_BEACH, "qdh_beach_straight_scn_whale")->modelId, 69);
    // Theme ids outside the three give an empty table or bank -1 instead of reading past the
    // tables.
    EXPECT_TRUE(TrackGetPieceModelTable(3).empty());
    EXPECT_EQ(TrackGetThemeBankId(-1), -1);
}

}  // namespace
