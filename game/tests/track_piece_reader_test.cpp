// Piece files and piece lists: the grammar and its coordinate flips, names, the writers read back,
// the refused and mended malformed files, the line ends, and the list loaded from a folder.
#include "track/track_piece.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>
#include <unistd.h>

namespace {

using PiecePtr = std::unique_ptr<TrackPiece>;

// The returned pointer owns the parsed piece and is null when the reader refuses the text, so a
// test checks for null before it reads a field. The size is passed along with the data, so where
// the input ends depends on the size and not on a terminator.
PiecePtr Read(const std::string& text, const char* name = "qdh_grass_straight_01") {
    return PiecePtr(TrackPieceReadMemory(text.data(), text.size(), name));
}

// One lane: "Lane" n, n knots along +z at x, then "distance".
std::string LaneText(int knots, float x, float distance, const char* laneKey = "Lane") {
    // The count line and the number of Knot blocks both come from `knots`, so this helper can't
    // build a lane whose count disagrees with its knots; tests that need one spell it out by hand.
    // Knots lie 5 apart in z: three of them give 0, 5 and 10.
    std::string out = std::string(laneKey) + "\n" + std::to_string(knots) + "\n";
    for (int k = 0; k < knots; ++k) {
        out += "Knot\n" + std::to_string(x) + ",0," + std::to_string(k * 5) + "\n10,90,5\n";
    }
    return out + "distance\n" + std::to_string(distance) + "\n";
}

// The lanes come in file order with x at -2, 0 and 2. Reading negates x, so lane 0 ends up at +2
// and lane 2 at -2.
std::string ThreeLanes(int knots = 3, float distance = 12.5f) {
    return LaneText(knots, -2.0f, distance) + LaneText(knots, 0.0f, distance) + LaneText(knots, 2.0f, distance);
}

// A count of 0 gives an empty string, which leaves the key out of the file altogether. The camera
// test uses this for its {2, 0} and {0, 2} cases.
std::string Camera(const char* key, int count) {
    std::string out;
    for (int i = 0; i < count; ++i) {
        out += std::string(key) + "\n1,2,3\n4,5,6\n";
    }
    return out;
}

TEST(TrackPieceGrammar, LanesKnotsAndFlipsAsRead) {
    std::string text = "in_3\n1,2,3\n0,30,0\nout_3\n-4,0,20\n0,200,0\n" + ThreeLanes();
    // Each volume key takes four lines: position, rotation, local offset and full size. The
    // numbers in the colli block differ from one another, so a swapped line or a missed sign shows
    // up in the checks below.
    text += "colli\n1,0,2\n0,45,10\n-1,0,0\n4,2,6\nSetPiece\n0,0,0\n0,0,0\n0,0,0\n2,2,2\ntrigger\n0,0,0\n0,0,0\n0,0,0\n1,1,1\n";
    text += "Scenic\nqdh_grass_straight_01_scn01\nScenic\nempty\n";
    PiecePtr piece = Read(text);
    ASSERT_NE(piece, nullptr);
    EXPECT_EQ(piece->knotCount, 3);
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_FLOAT_EQ(piece->lanes[lane].distance, 12.5f);
        for (int k = 0; k < 3; ++k) {
            EXPECT_FLOAT_EQ(piece->lanes[lane].knots[k].position.z, float(k * 5));
            EXPECT_FLOAT_EQ(piece->lanes[lane].knots[k].rotation.x, 10.0f);
            // Negating x turns yaw and roll the other way and leaves pitch alone: the file's
            // 10,90,5 becomes 10,-90,-5.
            EXPECT_FLOAT_EQ(piece->lanes[lane].knots[k].rotation.y, -90.0f);
            EXPECT_FLOAT_EQ(piece->lanes[lane].knots[k].rotation.z, -5.0f);
        }
    }
    // File x -2 is piece-space +2 for lane 0.
    EXPECT_FLOAT_EQ(piece->lanes[0].knots[0].position.x, 2.0f);
    EXPECT_FLOAT_EQ(piece->lanes[2].knots[0].position.x, -2.0f);
    EXPECT_FLOAT_EQ(piece->inPosition.x, -1.0f);
    EXPECT_FLOAT_EQ(piece->inRotation.x, 0.0f);
    // The in and out markers turn differently from the knots: their yaw becomes 180 minus the
    // file's value. Here 180 - 30 = 150, and for the out marker below 180 - 200 = -20, with no
    // wrap into 0 to 360.
    EXPECT_FLOAT_EQ(piece->inRotation.y, 150.0f);
    EXPECT_FLOAT_EQ(piece->outPosition.x, 4.0f);
    EXPECT_FLOAT_EQ(piece->outRotation.y, -20.0f);
    ASSERT_NE(piece->volumes, nullptr);
    // Colli, SetPiece and trigger blocks share one array in file order, told apart by their kind.
    ASSERT_EQ(piece->volumes->count, 3);
    const TrackVolume& colli = piece->volumes->volumes[0];
    EXPECT_EQ(colli.kind, TRACK_VOLUME_COLLI);
    EXPECT_FLOAT_EQ(colli.position.x, -1.0f);
    EXPECT_FLOAT_EQ(colli.rotation.y, -45.0f);
    EXPECT_FLOAT_EQ(colli.rotation.z, -10.0f);
    EXPECT_FLOAT_EQ(colli.localOffset.x, 1.0f);
    // The file holds full sizes and the piece holds halves, so the 6 in "4,2,6" is read as 3.
    // Sizes are not negated, unlike the x of the position and the offset.
    EXPECT_FLOAT_EQ(colli.halfExtents.z, 3.0f);
    EXPECT_EQ(piece->volumes->volumes[1].kind, TRACK_VOLUME_SET_PIECE);
    EXPECT_EQ(piece->volumes->volumes[2].kind, TRACK_VOLUME_TRIGGER);
    ASSERT_EQ(piece->scenicNames.size(), 2u);
    // "empty" is kept as an ordinary entry, so the names stay in step with the Scenic keys of the
    // file.
    EXPECT_EQ(piece->scenicNames[1], "empty");
    EXPECT_EQ(piece->cameras, nullptr);
}

TEST(TrackPieceGrammar, KeyTestsAndValueLinesTakenWhateverTheyHold) {
    // "distance " (trailing space) is no key; "Lane 9" begins with "Lane" (value from the next line);
    // a key in a value line's place is a value.
    std::string text = "distance \n99\nin_3\nout_3\n0,7,0\n" + LaneText(2, -2.0f, 8.0f, "Lane 9") +
                       LaneText(2, 0.0f, 8.0f) + LaneText(2, 2.0f, 8.0f);
    // Both in_3 value lines are used up before keys are looked for again: "out_3" fills the
    // position and "0,7,0" the rotation. No out marker is read from this text.
    PiecePtr piece = Read(text);
    ASSERT_NE(piece, nullptr);
    // The count comes from the line after "Lane 9", which says 2; the 9 in the key line plays no
    // part.
    EXPECT_EQ(piece->knotCount, 2);
    // Had "distance " with its space passed for a key, the 99 after it would have come before any
    // lane. The lane's own distance of 8 is what counts.
    EXPECT_FLOAT_EQ(piece->lanes[0].distance, 8.0f);
    EXPECT_FLOAT_EQ(piece->inPosition.x, 0.0f);  // "out_3" read as a vector line: 0
    // 180 - 7 = 173, which shows that the line after "out_3" was taken as the in marker's
    // rotation.
    EXPECT_FLOAT_EQ(piece->inRotation.y, 173.0f);
}

TEST(TrackPieceGrammar, CameraBlockNeedsEqualKeyCounts) {
    PiecePtr both = Read(ThreeLanes() + "end_frame\n240\n" + Camera("cam_brisko", 2) + Camera("cam_transform", 2));
    ASSERT_NE(both, nullptr);
    ASSERT_NE(both->cameras, nullptr);
    EXPECT_EQ(both->cameras->count, 2);
    EXPECT_EQ(both->cameras->endFrame, 240);
    // Camera keys take the same flips as knots: x 1 becomes -1 here, and a roll of 6 becomes -6 in
    // the next check.
    EXPECT_FLOAT_EQ(both->cameras->characterKeys[1].position.x, -1.0f);
    EXPECT_FLOAT_EQ(both->cameras->transformKeys[1].rotation.z, -6.0f);

    PiecePtr noEnd = Read(ThreeLanes() + Camera("cam_brisko", 1) + Camera("cam_transform", 1));
    ASSERT_NE(noEnd, nullptr);
    ASSERT_NE(noEnd->cameras, nullptr);
    // end_frame is optional: without it the camera block is still built, with an end frame of 0.
    EXPECT_EQ(noEnd->cameras->endFrame, 0);

    // One track may be longer, shorter or missing; a missing one counts as zero keys. Each
    // mismatch drops the whole camera block and keeps the piece.
    struct Case {
        int brisko, transform;
    } cases[] = {{2, 1}, {1, 3}, {2, 0}, {0, 2}};
    for (const Case& c : cases) {
        // The last message outlives a read, so it is cleared before each case; otherwise the
        // message of the case before could satisfy the search below.
        TrackPieceClearMessage();
        PiecePtr piece = Read(ThreeLanes() + Camera("cam_brisko", c.brisko) + Camera("cam_transform", c.transform));
        ASSERT_NE(piece, nullptr) << c.brisko << "/" << c.transform;
        EXPECT_EQ(piece->cameras, nullptr);
        EXPECT_NE(TrackPieceLastMessage().find("qdh_grass_straight_01"), std::string::npos);
        EXPECT_EQ(piece->knotCount, 3);  // nothing else lost
        EXPECT_FLOAT_EQ(piece->lanes[2].distance, 12.5f);
    }
}

TEST(TrackPieceGrammar, MalformedFilesAreRefusedWithAMessageNamingThem) {
    const std::string longLine(600, '1');
    // Each text breaks one rule. In "a one-knot lane" the three lanes agree with one another, so
    // the refusal must come from the knot count itself. "too many knots" announces 2 and gives 3,
    // while "fewer knots than the count" announces 3 and gives 1.
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"too many knots", "Lane\n2\nKnot\n0,0,0\n0,0,0\nKnot\n0,0,1\n0,0,0\nKnot\n0,0,2\n0,0,0\ndistance\n2\n" +
                               LaneText(2, 0, 2) + LaneText(2, 2, 2)},
        {"a fourth lane", ThreeLanes() + LaneText(3, 4.0f, 12.5f)},
        {"knot before lane", "Knot\n0,0,0\n0,0,0\n" + ThreeLanes()},
        {"knot between lanes", LaneText(2, -2, 2) + "Knot\n0,0,0\n0,0,0\n" + LaneText(2, 0, 2) + LaneText(2, 2, 2)},
        {"a one-knot lane", LaneText(1, -2, 1) + LaneText(1, 0, 1) + LaneText(1, 2, 1)},
        {"fewer knots than the count", "Lane\n3\nKnot\n0,0,0\n0,0,0\ndistance\n1\n" + LaneText(3, 0, 1) +
                                           LaneText(3, 2, 1)},
        {"unequal lanes", LaneText(2, -2, 2) + LaneText(3, 0, 2) + LaneText(2, 2, 2)},
        {"two lanes only", LaneText(2, -2, 2) + LaneText(2, 0, 2)},
        {"an empty file", ""},
        {"a 600-character line", ThreeLanes() + "Scenic\n" + longLine + "\n"},
    };
    for (const Case& c : cases) {
        TrackPieceClearMessage();
        // The name differs from the default of Read, so finding it in the message proves that the
        // message carries the caller's name.
        PiecePtr piece = Read(c.text, "qdh_beach_bankl_01");
        EXPECT_EQ(piece, nullptr) << c.what;
        EXPECT_NE(TrackPieceLastMessage().find("qdh_beach_bankl_01"), std::string::npos) << c.what;
    }
    // 511 characters is still a line.
    PiecePtr edge = Read(ThreeLanes() + "Scenic\n" + std::string(511, 'a') + "\n");
    ASSERT_NE(edge, nullptr);
    // The whole line arrives uncut at the limit, while the 600-character line above makes the
    // reader refuse the piece instead of shortening the name.
    EXPECT_EQ(edge->scenicNames[0].size(), 511u);
}

TEST(TrackPieceGrammar, LineEndsLoseTheNewlineAndACarriageReturnOnly) {
    std::string unix = ThreeLanes(2, 4.0f) + "Scenic\nname \n";
    std::string dos;
    // The second text is derived from the first, so the two differ in nothing but their line ends.
    for (char c : unix) {
        dos += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    PiecePtr fromDos = Read(dos);
    ASSERT_NE(fromDos, nullptr);
    // The carriage return before the newline goes, but the space before it belongs to the name and
    // stays.
    EXPECT_EQ(fromDos->scenicNames[0], "name ");
    EXPECT_FLOAT_EQ(fromDos->lanes[1].distance, 4.0f);

    // No last line end: the last character stays; a lone "\r" without "\n" stays too.
    PiecePtr noEnd = Read(ThreeLanes(2, 4.0f) + "Scenic\nlast");
    ASSERT_NE(noEnd, nullptr);
    EXPECT_EQ(noEnd->scenicNames[0], "last");
    PiecePtr lonelyCr = Read(ThreeLanes(2, 4.0f) + "Scenic\nlast\r");
    ASSERT_NE(lonelyCr, nullptr);
    EXPECT_EQ(lonelyCr->scenicNames[0], "last\r");

    // In a list each line is one name, taken as it stands: a blank line gives an empty name and is
    // not skipped, and a trailing space is kept.
    struct Case {
        std::string text;
        std::vector<std::string> names;
    } lists[] = {
        {"qdh_grass_straight_01\n", {"qdh_grass_straight_01"}},
        {"qdh_grass_straight_01\r\nqdh_grass_bankl_01\r\n", {"qdh_grass_straight_01", "qdh_grass_bankl_01"}},
        {"qdh_grass_straight_01\nqdh_grass_end_01", {"qdh_grass_straight_01", "qdh_grass_end_01"}},
        {"a \n\nb\n", {"a ", "", "b"}},
    };
    for (const Case& c : lists) {
        std::vector<std::string> names;
        ASSERT_TRUE(TrackPieceListReadMemory(c.text.data(), c.text.size(), "list", &names));
        EXPECT_EQ(names, c.names);
    }
    std::string tooLong = "a\n" + std::string(600, 'b') + "\nc\n";
    // The output starts with an old entry to show that a refused list leaves the vector empty:
    // neither "stale" nor the "a" before the overlong line is left in it.
    std::vector<std::string> names = {"stale"};
    TrackPieceClearMessage();
    EXPECT_FALSE(TrackPieceListReadMemory(tooLong.data(), tooLong.size(), "tracklistfile_grass", &names));
    EXPECT_TRUE(names.empty());
    EXPECT_NE(TrackPieceLastMessage().find("tracklistfile_grass"), std::string::npos);
}

TEST(TrackPieceName, ThemeHeightAndShapeFromTheName) {
    // The three parts are found independently. An unknown theme such as "snow" gives no theme but
    // still a height and a shape, and a part the name doesn't mention falls back to low or
    // standard. A begin or end after a gap word picks the gap's own start or end shape, while
    // alone it means the track's.
    struct Case {
        const char* name;
        int theme, height, shape;
    } cases[] = {
        {"qdh_grass_bankl_01", TRACK_THEME_GRASS, TRACK_HEIGHT_LOW, TRACK_SHAPE_LEFT},
        {"qdh_beach_high_gapr_end_01", TRACK_THEME_BEACH, TRACK_HEIGHT_HIGH, TRACK_SHAPE_GAP_RIGHT_END},
        {"qdh_temple_straight_01", TRACK_THEME_TEMPLE, TRACK_HEIGHT_LOW, TRACK_SHAPE_STANDARD},
        {"qdh_grass_gapl_begin_01", TRACK_THEME_GRASS, TRACK_HEIGHT_LOW, TRACK_SHAPE_GAP_LEFT_START},
        {"qdh_grass_high_straight_02", TRACK_THEME_GRASS, TRACK_HEIGHT_HIGH, TRACK_SHAPE_STANDARD},
        {"qdh_grass_gapl_01", TRACK_THEME_GRASS, TRACK_HEIGHT_LOW, TRACK_SHAPE_GAP_LEFT},
        {"qdh_grass_high_gapr_begin_01", TRACK_THEME_GRASS, TRACK_HEIGHT_HIGH, TRACK_SHAPE_GAP_RIGHT_START},
        {"qdh_grass_up_bankr_01", TRACK_THEME_GRASS, TRACK_HEIGHT_RAMP_UP, TRACK_SHAPE_RIGHT},
        {"qdh_grass_down_01", TRACK_THEME_GRASS, TRACK_HEIGHT_RAMP_DOWN, TRACK_SHAPE_STANDARD},
        {"qdh_temple_loopr_01", TRACK_THEME_TEMPLE, TRACK_HEIGHT_LOW, TRACK_SHAPE_SET_PIECE_LOOP},
        {"qdh_beach_corkscrewl_01", TRACK_THEME_BEACH, TRACK_HEIGHT_LOW, TRACK_SHAPE_SET_PIECE_CORKSCREW},
        {"qdh_beach_sbendr_01", TRACK_THEME_BEACH, TRACK_HEIGHT_LOW, TRACK_SHAPE_SET_PIECE_BEND},
        {"qdh_grass_start_01", TRACK_THEME_GRASS, TRACK_HEIGHT_LOW, TRACK_SHAPE_GAME_START},
        {"qdh_grass_high_begin_01", TRACK_THEME_GRASS, TRACK_HEIGHT_HIGH, TRACK_SHAPE_TRACK_START},
        {"qdh_grass_high_end_01", TRACK_THEME_GRASS, TRACK_HEIGHT_HIGH, TRACK_SHAPE_TRACK_END},
        {"qdh_snow_straight_01", TRACK_THEME_NONE, TRACK_HEIGHT_LOW, TRACK_SHAPE_STANDARD},
        {"qdh_grass_high", TRACK_THEME_GRASS, TRACK_HEIGHT_HIGH, TRACK_SHAPE_STANDARD},
        {"", TRACK_THEME_NONE, TRACK_HEIGHT_LOW, TRACK_SHAPE_STANDARD},
    };
    for (const Case& c : cases) {
        TrackPiece piece;
        TrackPieceSetName(&piece, c.name);
        // ParseName works on the name already stored in the piece, so TrackPieceSetName has to run
        // first.
        piece.ParseName();
        EXPECT_EQ(piece.theme, c.theme) << c.name;
        EXPECT_EQ(piece.height, c.height) << c.name;
        EXPECT_EQ(piece.shape, c.shape) << c.name;
    }
    TrackPiece longName;
    TrackPieceSetName(&longName, std::string(300, 'x').c_str());
    // An overlong name is cut, not refused. The limit counts characters without the terminator,
    // since the string read back is exactly that long.
    EXPECT_EQ(std::string(longName.name).size(), kTrackMaxPieceName);
}

TEST(TrackPieceWriter, WrittenPiecesAndListsReadBackTheSame) {
    std::string text = "in_3\n0,0,0\n0,180,0\nout_3\n0.25,1.5,16\n0,172.5,0\n" + ThreeLanes(4, 15.123456f) +
                       "end_frame\n12\n" + Camera("cam_brisko", 2) + Camera("cam_transform", 2) +
                       "colli\n1,0,2\n0,45,10\n-1,0.5,0\n4,2,6\nScenic\nempty\n";
    PiecePtr first = Read(text);
    ASSERT_NE(first, nullptr);
    std::string written = TrackPieceFileWrite(*first);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    EXPECT_EQ(written.back(), '\n');
    PiecePtr second = Read(written);
    ASSERT_NE(second, nullptr);
    // The second writing is compared with the first, not with the input text, because the writer
    // may format numbers differently from the hand-written lines. What it wrote once must come out
    // unchanged the second time.
    EXPECT_EQ(TrackPieceFileWrite(*second), written);
    EXPECT_EQ(second->knotCount, 4);
    // Reading negates x, so the writer has to negate it back. With that step left out, -0.25 would
    // be written as it is and read back as +0.25.
    EXPECT_FLOAT_EQ(second->outPosition.x, first->outPosition.x);
    EXPECT_FLOAT_EQ(second->outRotation.y, first->outRotation.y);
    EXPECT_FLOAT_EQ(second->lanes[2].knots[3].position.x, first->lanes[2].knots[3].position.x);
    EXPECT_FLOAT_EQ(second->lanes[2].knots[3].rotation.y, first->lanes[2].knots[3].rotation.y);
    // The writer has to double the half extents again: a 2 written as it stands would come back as
    // 1.
    EXPECT_FLOAT_EQ(second->volumes->volumes[0].halfExtents.x, 2.0f);
    EXPECT_FLOAT_EQ(second->volumes->volumes[0].localOffset.x, 1.0f);
    EXPECT_EQ(second->cameras->endFrame, 12);

    std::vector<std::string> names = {"qdh_grass_straight_01", "qdh_grass_bankl_01"}, back;
    std::string list = TrackPieceListWrite(names);
    ASSERT_TRUE(TrackPieceListReadMemory(list.data(), list.size(), "list", &back));
    EXPECT_EQ(back, names);
}

TEST(TrackPieceWriter, NamesEndingInACarriageReturnAreWrittenWithoutIt) {
    // "\r\r\n" reads as a name ending in one "\r", which no line of the format can hold: the
    // writer leaves it out, so writing what was read back changes nothing.
    std::string text = "in_3\n0,0,0\n0,180,0\nout_3\n0,0,16\n0,180,0\n" + ThreeLanes(2, 16.0f) + "Scenic\nempty\r\r\n";
    PiecePtr first = Read(text);
    ASSERT_NE(first, nullptr);
    // Of the two carriage returns, the one next to the newline goes with the line end and the
    // other stays in the name.
    ASSERT_EQ(first->scenicNames.back(), "empty\r");
    const std::string written = TrackPieceFileWrite(*first);
    EXPECT_EQ(written.find('\r'), std::string::npos);
    PiecePtr second = Read(written);
    ASSERT_NE(second, nullptr);
    // From here on the name is stable: the stray character is lost in the first writing, and the
    // second one matches it exactly.
    EXPECT_EQ(second->scenicNames.back(), "empty");
    EXPECT_EQ(TrackPieceFileWrite(*second), written);

    std::vector<std::string> back;
    const std::string list = TrackPieceListWrite({"qdh_grass_straight_01\r"});
    ASSERT_TRUE(TrackPieceListReadMemory(list.data(), list.size(), "list", &back));
    EXPECT_EQ(back, std::vector<std::string>{"qdh_grass_straight_01"});
}

TEST(TrackPieceList, LoadsOnceFromTheFolderSkippingMissingAndRefusedFiles) {
    // mkdtemp writes the final name over the X characters, so this must be a writable array and
    // not a pointer to a literal.
    char folder[] = "/tmp/track_piece_list_XXXXXX";
    ASSERT_NE(mkdtemp(folder), nullptr);
    const std::string dir = std::string(folder) + "/";
    const std::string good = ThreeLanes(2, 16.0f);
    ASSERT_TRUE(TrackTextFileWrite((dir + "qdh_grass_straight_01").c_str(), good));
    // This file exists but is refused because its knot comes before any lane, which makes it a
    // different case from the name in the list that has no file.
    ASSERT_TRUE(TrackTextFileWrite((dir + "qdh_grass_bankl_01").c_str(), "Knot\n0,0,0\n0,0,0\n"));
    ASSERT_TRUE(TrackTextFileWrite((dir + "qdh_beach_straight_01").c_str(), good));
    // The list in "\r\n" form, its last line without a line end: read from a file as from memory.
    ASSERT_TRUE(TrackTextFileWrite((dir + "tracklistfile_grass").c_str(),
                                   "qdh_grass_straight_01\r\nqdh_grass_missing_01\r\nqdh_grass_bankl_01\r\n"
                                   "qdh_beach_straight_01"));

    // The piece directory is global to the process, so the old value is kept and put back at the
    // end for the tests that follow.
    const std::string saved = TrackGetPieceDirectory();
    TrackSetPieceDirectory(folder);
    TrackLoadPieceList(TRACK_THEME_GRASS);
    EXPECT_TRUE(TrackPieceListIsLoaded());
    // Of the four names, one has no file and one is refused, which leaves two. The beach piece
    // comes last in the list, so its presence shows that loading goes on after both failures.
    ASSERT_EQ(TrackGetAllPieces().size(), 2u);
    EXPECT_STREQ(TrackGetAllPieces()[0]->name, "qdh_grass_straight_01");
    TrackLoadPieceList(TRACK_THEME_GRASS);  // a no-op while loaded
    EXPECT_EQ(TrackGetAllPieces().size(), 2u);

    TrackPiecePool* grass = TrackPoolCreateForTheme(TRACK_THEME_GRASS);
    // The grass list also brought in a beach piece. The pool takes pieces by their own theme, not
    // by the list they came from, so it holds one of the two.
    EXPECT_EQ(grass->GetCount(), 1);
    TrackFreeAllPools();
    TrackFreeAllPieces();
    // Freeing the pieces also clears the loaded flag. Without that, the temple load below would be
    // a no-op.
    EXPECT_FALSE(TrackPieceListIsLoaded());
    EXPECT_TRUE(TrackGetAllPieces().empty());

    // A missing list still sets the flag.
    TrackLoadPieceList(TRACK_THEME_TEMPLE);
    EXPECT_TRUE(TrackPieceListIsLoaded());
    EXPECT_TRUE(TrackGetAllPieces().empty());
    TrackFreeAllPieces();
    TrackSetPieceDirectory(saved.c_str());
    std::filesystem::remove_all(folder);
}

}  // namespace
