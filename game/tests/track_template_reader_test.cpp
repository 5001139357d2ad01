// Gameplay template files: field reading, the cell grid and its ring spread, mirrored copies, the
// piece requests of each template kind, malformed files, the writer's round trip and selection.
#include "track/gameplay_template.h"
#include "track/track_piece.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The first line of a file is skipped as a header. It shows the column order: five fields (name,
// level, type, note, flag) and then one field per cell.
const char kHeader[] = "name,level,type,note,flag,cells,\n";

// A file of one template: the three lane lines given, a closing "," line.
std::string OneTemplate(const std::string& lane0, const std::string& lane1, const std::string& lane2) {
    // The lane lines are passed without newlines. The "," line after the third lane closes the
    // template.
    return std::string(kHeader) + lane0 + "\n" + lane1 + "\n" + lane2 + "\n,\n";
}

// `count` is the reader's return value and leaves out mirrored copies, while `set` holds them too,
// so the two can differ for a good file.
struct Read {
    GameplayTemplateSet set;
    std::vector<std::string> messages;
    int count = 0;
};

Read ReadText(const std::string& text) {
    Read r;
    r.count = GameplayTemplateReadBuffer(text.data(), text.size(), &r.set, &r.messages);
    return r;
}

// Gathers one lane over the slots, so that a test compares a whole lane at once and a failure
// prints all its cells.
std::vector<std::string> LaneCells(const GameplayTemplate& t, int lane) {
    std::vector<std::string> cells;
    for (int s = 0; s < t.GetSlotCount(); ++s) {
        cells.push_back(t.GetCell(s, lane));
    }
    return cells;
}

std::vector<std::string> Repeat(const std::string& cell, int n) {
    return std::vector<std::string>(static_cast<size_t>(n), cell);
}

// Builds a template without going through the reader. Levels of -1 set all 32 bits, and the three
// lanes must have the same number of cells.
GameplayTemplate Make(int32_t type, const std::vector<std::string>& l0, const std::vector<std::string>& l1,
                      const std::vector<std::string>& l2) {
    GameplayTemplate t;
    t.SetName("t");
    t.SetType(type);
    t.SetLevels(-1);
    EXPECT_TRUE(t.SetLanes(l0, l1, l2));
    return t;
}

TEST(TrackTemplateReader, HeaderFieldsAreReadAsTheFormatSays) {
    // Level n is bit n-1, so "3..5" sets bits 2, 3 and 4: 4 + 8 + 16 = 0x1C, and "11" sets bit 10,
    // 0x400. The type "4" is 1 << 4 = 0x10, the same bit as the word SetPiece. The flag counts
    // when it is exactly "d"; "dd" leaves it 0.
    struct Case {
        const char* level;
        const char* type;
        const char* flag;
        int32_t levels;
        int32_t typeBits;
        int32_t dFlag;
    } cases[] = {
        {"3..5", "Standard", "", 0x1C, 0x1, 0},
        {"*", "SetPiece", "d", -1, 0x10, 1},
        {"2", "4", "dd", 0x2, 0x10, 0},            // a one-digit type is a bit number
        {"32", "Corner1", "", INT32_MIN, 0, 0},    // level 32 is bit 31; an unknown word leaves type 0
        {"1..32", "EmptyStandard", "", -1, 0x1000, 0},
        {"5..3", "BossBattle", "", 0, 0x100, 0},   // an empty range selects nothing, without complaint
        {"11", "x", "", 0x400, 0x1, 0},            // a one-character non-digit reads as 0
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.level) + " / " + c.type);
        Read r = ReadText(OneTemplate(std::string("a,") + c.level + "," + c.type + ",note," + c.flag + ",_,",
                                      ",,,,,_,", ",,,,,_,"));
        ASSERT_EQ(r.count, 1);
        const GameplayTemplate& t = *r.set[0];
        EXPECT_STREQ(t.GetName(), "a");
        // The level text is kept as written next to the bits derived from it, even when the range
        // is empty.
        EXPECT_STREQ(t.GetLevelText(), c.level);
        EXPECT_EQ(t.GetLevels(), c.levels);
        EXPECT_EQ(t.GetType(), c.typeBits);
        EXPECT_EQ(t.GetDFlag(), c.dFlag);
        EXPECT_TRUE(r.messages.empty());
    }
}

TEST(TrackTemplateReader, LevelsOutsideOneToThirtyTwoLeaveTheTemplateUnselectable) {
    // A range with one end outside 1 to 32 is dropped whole and not clamped: "2..40" doesn't
    // become 2 to 32, and "0..3" doesn't become 1 to 3.
    for (const char* level : {"0", "40", "33", "2..40", "0..3", "-1", "abc"}) {
        SCOPED_TRACE(level);
        Read r = ReadText(OneTemplate(std::string("bad,") + level + ",Standard,,,_,_,", ",,,,,_,_,", ",,,,,_,_,"));
        // The template still counts as read and stays in the set; it has merely lost its levels.
        ASSERT_EQ(r.count, 1);
        EXPECT_EQ(r.set[0]->GetLevels(), 0);
        EXPECT_STREQ(r.set[0]->GetLevelText(), level);
        ASSERT_EQ(r.messages.size(), 1u);
        EXPECT_NE(r.messages[0].find("bad"), std::string::npos);
        // With no level bit set nothing can match, including the levels just outside the range
        // that wrap round to other bits.
        for (int l = -1; l <= 33; ++l) {
            EXPECT_FALSE(GameplayTemplateLevelMatches(r.set[0]->GetLevels(), l));
        }
    }
}

TEST(TrackTemplateReader, LevelTestUsesTheBitOfLevelMinusOneModuloThirtyTwo) {
    // Level 3 is bit 2, value 4, which 0x1C contains; level 6 in the next check is bit 5, 0x20,
    // which it doesn't.
    EXPECT_TRUE(GameplayTemplateLevelMatches(0x1C, 3));
    EXPECT_FALSE(GameplayTemplateLevelMatches(0x1C, 6));
    EXPECT_FALSE(GameplayTemplateLevelMatches(-1, 32));  // bit 31 is the sign
    EXPECT_TRUE(GameplayTemplateLevelMatches(-1, -1));   // bit 30
    // Level -1 gives -2, which is 30 modulo 32. 0x3FF holds bits 0 to 9, levels 1 to 10, so bit 30
    // is clear.
    EXPECT_FALSE(GameplayTemplateLevelMatches(0x3FF, -1));
    // 33 - 1 = 32 wraps to bit 0, so level 33 is tested like level 1.
    EXPECT_TRUE(GameplayTemplateLevelMatches(0x1, 33));
}

TEST(TrackTemplateReader, CellsFollowTheCommaAndSlashRules) {
    // The last field counts only when a comma follows it; "/" ends the lane; empty cells are "_";
    // the header fields may sit on any lane line, an empty one changing nothing.
    Read r = ReadText(OneTemplate("a,*,Standard,,,x,,o,", ",2,,,,x,,o,", ",,,,,x,y,o,/,q,"));
    ASSERT_EQ(r.count, 1);
    const GameplayTemplate& t = *r.set[0];
    // Lane 2 has "/" after its third cell, so the "q" behind it is ignored and the lanes agree on
    // three slots.
    ASSERT_EQ(t.GetSlotCount(), 3);
    EXPECT_EQ(LaneCells(t, 0), (std::vector<std::string>{"x", "_", "o"}));
    EXPECT_EQ(LaneCells(t, 1), (std::vector<std::string>{"x", "_", "o"}));
    EXPECT_EQ(LaneCells(t, 2), (std::vector<std::string>{"x", "y", "o"}));
    // Lane 0 said "*" and lane 1 says "2"; the later non-empty field wins and leaves bit 1. The
    // empty name field on the same line left "a" in place.
    EXPECT_EQ(t.GetLevels(), 0x2);  // the lane-1 line's level field
    EXPECT_STREQ(t.GetName(), "a");
    // Slots run from 0 to 2. Past the end the slot's cells are null, while GetCell in the next
    // check answers an outside slot with an empty cell, so its callers need no range check.
    EXPECT_EQ(t.GetSlotCells(3), nullptr);
    EXPECT_EQ(t.GetCell(-1, 0), "_");
    // A lane line ending in "o" without a comma loses that "o": the lanes then differ.
    Read dropped = ReadText(OneTemplate("a,*,Standard,,,x,,o,", ",,,,,x,,o", ",,,,,x,y,o,"));
    EXPECT_EQ(dropped.count, 0);
    ASSERT_EQ(dropped.messages.size(), 1u);
    // The message gives the cell count of each lane in order, which points to the short one.
    EXPECT_NE(dropped.messages[0].find("3, 2 and 3"), std::string::npos);
}

TEST(TrackTemplateReader, RingsReachIntoOneEmptyCellAfterThem) {
    Read r = ReadText(OneTemplate("a,*,Tutorial,,,r,_,_,*r,_,x,", ",,,,,_,r,_,_,_,_,", ",,,,,_,_,_,_,_,_,"));
    ASSERT_EQ(r.count, 1);
    // A ring fills one empty cell after it, and the filled cell doesn't spread further: slot 1
    // becomes "r" and slot 2 stays "_". "*r" spreads as a plain "r", and the "x" behind it is left
    // alone.
    EXPECT_EQ(LaneCells(*r.set[0], 0), (std::vector<std::string>{"r", "r", "_", "*r", "r", "x"}));
    EXPECT_EQ(LaneCells(*r.set[0], 1), (std::vector<std::string>{"_", "r", "r", "_", "_", "_"}));
    EXPECT_EQ(r.set.size(), 1u);  // a Tutorial has no mirrored copy
}

TEST(TrackTemplateReader, OrdinaryTemplatesGetMirroredCopiesAfterTheFile) {
    // The GameStart template stands between two ordinary ones, to show that it gets no copy and
    // that the copies of the others still keep file order.
    std::string text = std::string(kHeader) + "c,*,Corner,,,a,b,\n,,,,,m,n,\n,,,,,x,y,\n,\n" +
                       "g,*,GameStart,,,_,\n,,,,,_,\n,,,,,_,\n,\n" + "s,3..5,Standard,,d,p,\n,,,,,_,\n,,,,,n,\n,\n";
    Read r = ReadText(text);
    ASSERT_EQ(r.count, 3);
    // Three templates from the file plus copies of "c" and "s". The copies come after all the
    // originals, so indices 0 to 2 still follow the file.
    ASSERT_EQ(r.set.size(), 5u);
    EXPECT_STREQ(r.set[3]->GetName(), "c_Mirror");
    EXPECT_STREQ(r.set[4]->GetName(), "s_Mirror");
    EXPECT_EQ(r.set[3]->IsMirrored(), 1);
    EXPECT_EQ(r.set[0]->IsMirrored(), 0);
    // Mirroring swaps lanes 0 and 2 and keeps lane 1. The slots keep their order along the track:
    // "x,y" moves from lane 2 to lane 0 without being reversed.
    EXPECT_EQ(LaneCells(*r.set[3], 0), (std::vector<std::string>{"x", "y"}));
    EXPECT_EQ(LaneCells(*r.set[3], 1), (std::vector<std::string>{"m", "n"}));
    EXPECT_EQ(LaneCells(*r.set[3], 2), (std::vector<std::string>{"a", "b"}));
    // Level bits, level text and the flag pass to the copy unchanged.
    EXPECT_EQ(r.set[4]->GetLevels(), 0x1C);
    EXPECT_STREQ(r.set[4]->GetLevelText(), "3..5");
    EXPECT_EQ(r.set[4]->GetDFlag(), 1);
}

// Malformed files: each is handled alone, with a message, and the good template after (or before)
// it survives.
TEST(TrackTemplateReader, MalformedFilesLoseOnlyTheBadTemplate) {
    const std::string good = "good,*,Standard,,,_,_,\n,,,,,_,_,\n,,,,,_,_,\n,\n";
    const std::string longLine = "long,*,Standard,,," + std::string(600, 'x') + ",\n,,,,,_,\n,,,,,_,\n,\n";
    // Bad levels keep the template; unequal lanes or an end after two lanes drop it, and the good
    // one beside it stays. In the 600-character case good templates stand on both sides of the
    // long line, yet one is expected, so what follows an overlong line is not kept.
    struct Case {
        const char* what;
        std::string text;
        std::vector<std::string> names;  // templates kept, file order (copies left out)
        size_t messages;
    } cases[] = {
        {"level 0", std::string(kHeader) + "z,0,Standard,,,_,\n,,,,,_,\n,,,,,_,\n,\n" + good, {"z", "good"}, 1},
        {"level 40", std::string(kHeader) + good + "f,40,Standard,,,_,\n,,,,,_,\n,,,,,_,\n,\n", {"good", "f"}, 1},
        {"unequal lanes", std::string(kHeader) + "u,*,Standard,,,_,_,_,\n,,,,,_,_,\n,,,,,_,_,_,\n,\n" + good,
         {"good"}, 1},
        {"a 600-character line", std::string(kHeader) + good + longLine + good, {"good"}, 1},
        {"a 511-character line", std::string(kHeader) + "max,*,Standard,,," + std::string(511 - 19, 'y') +
                                     ",\n,,,,,_,\n,,,,,_,\n,\n" + good,
         {"max", "good"}, 0},
        {"the input ends inside a template", std::string(kHeader) + good + "cut,*,Standard,,,_,\n,,,,,_,\n",
         {"good"}, 1},
        {"no header only", std::string(kHeader), {}, 0},
        {"empty input", std::string(), {}, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Read r = ReadText(c.text);
        std::vector<std::string> names;
        for (const auto& t : r.set) {
            // Standard templates also bring a mirrored copy, which is left out so that the names
            // compare with what the file itself holds.
            if (!t->IsMirrored()) {
                names.push_back(t->GetName());
            }
        }
        EXPECT_EQ(names, c.names);
        EXPECT_EQ(r.count, static_cast<int>(c.names.size()));
        EXPECT_EQ(r.messages.size(), c.messages);
    }
}

TEST(TrackTemplateReader, LineEndsLoseOnlyTheNewlineAndACarriageReturnBeforeIt) {
    // With "\r\n" every line reads as with "\n". A last line without a newline keeps its last
    // character: here the lane-2 line's final "o," still ends in a comma, so "o" is a cell.
    Read crlf = ReadText("h,\r\na,*,Standard,,,_,o,\r\n,,,,,_,_,\r\n,,,,,_,o,\r\n,\r\n");
    // The carriage returns also end the header line and the closing "," line, so the template is
    // found and closed as in a file with plain newlines.
    ASSERT_EQ(crlf.count, 1);
    EXPECT_EQ(LaneCells(*crlf.set[0], 2), (std::vector<std::string>{"_", "o"}));
    EXPECT_TRUE(crlf.messages.empty());

    Read noEnd = ReadText("h,\na,*,Standard,,,_,o,\n,,,,,_,_,\n,,,,,_,o,");
    // This text also lacks the closing "," line. Once three lanes are read the end of the input
    // will do, unlike the input in the test above that stops after two.
    ASSERT_EQ(noEnd.count, 1);
    EXPECT_EQ(LaneCells(*noEnd.set[0], 2), (std::vector<std::string>{"_", "o"}));

    // The field before the unterminated end is read; a stray "\r" without "\n" stays part of it.
    Read stray = ReadText("h,\na,*,Standard\r,,,_,\n,,,,,_,\n,,,,,_,\n,\n");
    ASSERT_EQ(stray.count, 1);
    // "Standard\r" is no known type word, so the type is 0, as for any unknown word, and the
    // template is still kept.
    EXPECT_EQ(stray.set[0]->GetType(), 0);
}

TEST(TrackTemplateReader, FileReaderMatchesTheBufferReader) {
    const std::string text = OneTemplate("a,2,Corner,,,l,_,", ",,,,,_,r,", ",,,,,_,_,");
    const std::string path = ::testing::TempDir() + "track_template_reader.csv";
    // Binary mode keeps the bytes on disk the same as the text, with no newline translation.
    std::FILE* f = std::fopen(path.c_str(), "wb");
    ASSERT_NE(f, nullptr);
    std::fwrite(text.data(), 1, text.size(), f);
    std::fclose(f);
    GameplayTemplateSet set;
    EXPECT_EQ(GameplayTemplateReadFile(path, &set), 1);
    // The return value counts the one Corner in the file, while the set also has its mirrored
    // copy.
    ASSERT_EQ(set.size(), 2u);
    EXPECT_EQ(LaneCells(*set[0], 1), (std::vector<std::string>{"_", "r"}));
    std::remove(path.c_str());
    GameplayTemplateSet none;
    // A file that can't be opened gives -1, which sets it apart from a file with no templates,
    // where the count is 0.
    EXPECT_EQ(GameplayTemplateReadFile(path, &none), -1);
    EXPECT_TRUE(none.empty());
}

TEST(TrackTemplateReader, TrackLineSourceReadsAsTheBuffer) {
    const std::string text = "h,\r\na,2,Corner,,,l,o,\r\n,,,,,_,r,\r\n,,,,,_,_,\r\n,\r\nb,*,Standard,,," +
                             std::string(600, 'x') + ",\n,,,,,_,\n,,,,,_,\n,\n";
    TrackMemoryLineSource source(text.data(), text.size());
    GameplayTemplateSet viaTrack;
    std::vector<std::string> messages;
    // "a" is read, and "b" is lost to its 600-character line with the one message checked below.
    EXPECT_EQ(GameplayTemplateRead(source, &viaTrack, &messages), 1);
    EXPECT_EQ(messages.size(), 1u);
    Read viaBuffer = ReadText(text);
    // Sizes are compared first and with ASSERT, because the loop uses the same index into both
    // sets.
    ASSERT_EQ(viaTrack.size(), viaBuffer.set.size());
    for (size_t i = 0; i < viaTrack.size(); ++i) {
        EXPECT_STREQ(viaTrack[i]->GetName(), viaBuffer.set[i]->GetName());
        for (int lane = 0; lane < 3; ++lane) {
            EXPECT_EQ(LaneCells(*viaTrack[i], lane), LaneCells(*viaBuffer.set[i], lane));
        }
    }
}

TEST(TrackTemplateWriter, WrittenTemplatesReadBackAsTheyWere) {
    GameplayTemplate a = Make(GT_TYPE_BOSS_BATTLE, {"_", "l", "o"}, {"e8", "_", "r"}, {"w", "#n", "o"});
    a.SetName("boss");
    a.SetLevelText("3..5");
    a.SetLevels(0x1C);
    a.SetDFlag(1);
    // The level text is empty while bit 10 is set, so the writer has to make the text from the
    // bits: 10 + 1 gives the "11" expected below.
    GameplayTemplate b = Make(0, {"_"}, {"_"}, {"_"});  // no type: written as an empty field
    b.SetName("untyped");
    b.SetLevelText("");
    b.SetLevels(0x400);
    std::string text;
    ASSERT_TRUE(GameplayTemplateFileText({&a, &b}, &text));
    Read r = ReadText(text);
    ASSERT_EQ(r.count, 2);
    EXPECT_TRUE(r.messages.empty());
    const GameplayTemplate& ra = *r.set[0];
    EXPECT_STREQ(ra.GetName(), "boss");
    EXPECT_EQ(ra.GetLevels(), 0x1C);
    EXPECT_EQ(ra.GetType(), GT_TYPE_BOSS_BATTLE);
    EXPECT_EQ(ra.GetDFlag(), 1);
    // The reader's ring spread changes nothing here: the one ring stands in the last slot, with no
    // cell after it to fill.
    for (int lane = 0; lane < 3; ++lane) {
        EXPECT_EQ(LaneCells(ra, lane), LaneCells(a, lane));
    }
    EXPECT_EQ(r.set[1]->GetType(), 0);
    EXPECT_STREQ(r.set[1]->GetLevelText(), "11");

    // What the format cannot hold is refused.
    for (const char* bad : {"a,b", "", "/", "x\n"}) {
        GameplayTemplate c = Make(GT_TYPE_STANDARD, {bad}, {"_"}, {"_"});
        std::string out = "untouched";
        EXPECT_FALSE(GameplayTemplateFileText({&c}, &out)) << bad;
        // A refusal leaves the output string as it was, so a caller never holds half a file.
        EXPECT_EQ(out, "untouched");
    }
    // 300 cells of "_," make 600 characters, more than the reader takes in one line, so the writer
    // refuses the template up front.
    GameplayTemplate wide = Make(GT_TYPE_STANDARD, Repeat("_", 300), Repeat("_", 300), Repeat("_", 300));
    EXPECT_FALSE(GameplayTemplateFileText({&wide}, &text));
}

TEST(TrackTemplateRequests, RequestsFollowTheTemplateKindAndCells) {
    // `want` lists shape mask, first slot and slot count for each request. `pieces` is checked
    // apart from it, because it is not the length of that list: the Corner has one request and 3
    // pieces, the break six requests and 5 pieces.
    struct Case {
        const char* what;
        GameplayTemplate t;
        std::vector<TrackPieceRequest> want;
        int pieces;
    };
    const auto e20 = Repeat("_", 20);
    // The break runs from slot 8 to slot 12. Its requests cover 8 + 4 + 0 + 1 + 8 + 3 = 24 slots,
    // and the one of length 0 marks a place without using up track.
    std::vector<std::string> brk = Repeat("_", 24);
    brk[8] = "[";
    brk[12] = "]";
    std::vector<std::string> right = Repeat("_", 20);
    // The gap starts in slot 4, inside the first stretch of 8, so the Standard request before it
    // is cut to 4 slots. The 16 gap slots then split into a start of 8 and an end of 8.
    for (int s = 4; s < 20; ++s) {
        right[static_cast<size_t>(s)] = "o";
    }
    // A gap of a single cell still takes a whole start request over slots 8 to 15, with no end
    // request after it.
    std::vector<std::string> shortGap = Repeat("_", 16);
    shortGap[8] = "o";
    // Requests are at most 8 slots long for Standard templates, so 20 slots split into 8, 8 and 4.
    // A Corner gets one request over its full length instead, and neither it nor a GameStart
    // reacts to gap cells.
    Case cases[] = {
        {"Standard 20", Make(GT_TYPE_STANDARD, e20, e20, e20), {{0x1, 0, 8}, {0x1, 8, 8}, {0x1, 16, 4}}, 3},
        {"left gap run", Make(GT_TYPE_STANDARD, Repeat("o", 20), e20, e20), {{0x20, 0, 8}, {0x10, 8, 8}, {0x40, 16, 4}},
         3},
        {"right gap after a Standard", Make(GT_TYPE_STANDARD, e20, e20, right),
         {{0x1, 0, 4}, {0x100, 4, 8}, {0x200, 12, 8}}, 3},
        {"one-slot gap", Make(GT_TYPE_STANDARD, shortGap, Repeat("_", 16), Repeat("_", 16)),
         {{0x1, 0, 8}, {0x20, 8, 8}}, 2},
        {"break", Make(GT_TYPE_STANDARD, brk, Repeat("_", 24), Repeat("_", 24)),
         // the slot after "]" counts 0 again, so a Standard follows the TrackStart at once
         {{0x1, 0, 8}, {0x800, 8, 4}, {0x2000, 12, 0}, {0x1000, 12, 1}, {0x1, 13, 8}, {0x1, 21, 3}}, 5},
        {"lane 1 makes none", Make(GT_TYPE_STANDARD, Repeat("_", 8), Repeat("o", 8), Repeat("_", 8)), {{0x1, 0, 8}},
         1},
        {"Corner", Make(GT_TYPE_CORNER, e20, e20, Repeat("o", 20)), {{0xC, 0, 20}}, 3},
        {"GameStart", Make(GT_TYPE_GAME_START, Repeat("o", 8), Repeat("_", 8), Repeat("_", 8)), {{0x4000, 0, 8}}, 1},
    };
    for (Case& c : cases) {
        SCOPED_TRACE(c.what);
        TrackPieceRequestList got = c.t.BuildPieceRequestsForTheme(0);
        ASSERT_EQ(got.size(), c.want.size());
        for (size_t i = 0; i < got.size(); ++i) {
            EXPECT_EQ(got[i].shapeMask, c.want[i].shapeMask) << i;
            EXPECT_EQ(got[i].startSlot, c.want[i].startSlot) << i;
            EXPECT_EQ(got[i].slotCount, c.want[i].slotCount) << i;
        }
        EXPECT_EQ(c.t.GetPieceCount(), c.pieces);
    }
    GameplayTemplate set = Make(GT_TYPE_SET_PIECE, {"_"}, {"_"}, {"_"});
    // The mask of a set piece depends on the theme: 0x28000 is bits 15 and 17, and theme 2 in the
    // next check adds bit 16.
    EXPECT_EQ(set.BuildPieceRequestsForTheme(1).at(0).shapeMask, 0x28000);
    EXPECT_EQ(set.BuildPieceRequestsForTheme(2).at(0).shapeMask, 0x38000);
    // This form returns a list that the caller owns and hands back through
    // GameplayTemplateFreeRequests.
    TrackPieceRequestList* own = set.BuildPieceRequests();
    ASSERT_NE(own, nullptr);
    EXPECT_EQ(own->size(), 1u);
    GameplayTemplateFreeRequests(own);
}

// Lists over a small set: positions, random picks within a piece limit, filters.
TEST(TrackTemplateSelect, PicksStayWithinTheListAndTheLimit) {
    // "s1" has one slot and needs one piece; "s2" has nine slots, which is 8 + 1 and so two
    // pieces. A limit of 1 therefore separates them.
    const std::string text = std::string(kHeader) + "s1,*,Standard,,,_,\n,,,,,_,\n,,,,,_,\n,\n" +
                             "s2,3..5,Standard,,,_,_,_,_,_,_,_,_,_,\n,,,,,_,_,_,_,_,_,_,_,_,\n,,,,,_,_,_,_,_,_,_,_,_,\n,\n" +
                             "tut,2,Tutorial,,,_,\n,,,,,_,\n,,,,,_,\n,\n";
    Read r = ReadText(text);
    GameplayTemplateList all;
    for (const auto& t : r.set) {
        // The list is given plain pointers while the set in `r` keeps ownership, so `r` has to
        // outlive the lists.
        all.Append(t.get());
    }
    // An index past the end falls back to the first entry and gives null only when the list is
    // empty, as checked below.
    EXPECT_STREQ(all.Get(99)->GetName(), "s1");
    EXPECT_STREQ(all.Get(2)->GetName(), "tut");
    GameplayTemplateList empty;
    EXPECT_EQ(empty.Get(0), nullptr);
    EXPECT_EQ(empty.PickRandom(), nullptr);
    // Each template needs at least one piece, so nothing fits a limit of 0 and the result is null.
    EXPECT_EQ(GameplayTemplateSelect(GT_TYPE_STANDARD, &all, 0), nullptr);
    // The pick is random, so it is repeated to give a wrong candidate a chance to turn up.
    for (int i = 0; i < 20; ++i) {
        GameplayTemplate* one = GameplayTemplateSelect(GT_TYPE_STANDARD, &all, 1);
        ASSERT_NE(one, nullptr);
        EXPECT_EQ(one->GetPieceCount(), 1);
        // The search is for "s1" at position 0, a prefix test, because "s1_Mirror" fits the limit
        // as well.
        EXPECT_EQ(std::string(one->GetName()).rfind("s1", 0), 0u);
    }
    GameplayTemplateList tutorials;
    GameplayTemplateFilter(GT_TYPE_TUTORIAL, &all, &tutorials);
    ASSERT_EQ(tutorials.GetCount(), 1);
    // A limit of -1 doesn't shut the template out the way a limit of 0 does, and with one entry
    // the random pick is certain.
    EXPECT_EQ(tutorials.PickRandomWithin(-1), tutorials.Get(0));
}

// The global list over the generated sample file: level, mirror selection, type and name.
TEST(TrackTemplateSelect, GlobalListsFollowLevelMirrorTypeAndName) {
    // The template store is global and is read once, so whatever an earlier test left there is
    // dropped first.
    GameplayTemplateFreeAll();
    GameplayTemplateReadAll();
    ASSERT_FALSE(GameplayTemplateGetAll().empty());
    const size_t count = GameplayTemplateGetAll().size();
    GameplayTemplateReadAll();  // once only
    EXPECT_EQ(GameplayTemplateGetAll().size(), count);

    // Copies the names out as strings, so they stay valid when a later call asks for another list.
    auto names = [](const GameplayTemplateList* list) {
        std::vector<std::string> out;
        for (int i = 0; i < list->GetCount(); ++i) {
            out.push_back(list->Get(i)->GetName());
        }
        return out;
    };
    auto has = [](const std::vector<std::string>& v, const char* name) {
        return std::find(v.begin(), v.end(), name) != v.end();
    };
    // With the selection at 1 the mirrored copies of ordinary templates stand in for their
    // originals; at 0 it is the other way round.
    GameplayTemplateSetMirrorSelection(1);
    std::vector<std::string> level2 = names(GameplayTemplateListForLevelOf(2));
    EXPECT_TRUE(has(level2, "easy8_Mirror"));
    EXPECT_FALSE(has(level2, "easy8"));
    EXPECT_TRUE(has(level2, "empty"));  // special types take part whatever the selection
    EXPECT_FALSE(has(level2, "hard11_Mirror"));
    EXPECT_TRUE(has(names(GameplayTemplateListForLevelOf(11)), "hard11_Mirror"));
    GameplayTemplateSetMirrorSelection(0);
    std::vector<std::string> level2Plain = names(GameplayTemplateListForLevelOf(2));
    EXPECT_TRUE(has(level2Plain, "easy8"));
    EXPECT_FALSE(has(level2Plain, "easy8_Mirror"));
    EXPECT_TRUE(has(level2Plain, "empty"));
    // Level 32 tests bit 31, the sign bit, which the level test doesn't accept, so not even a
    // template for all levels appears.
    EXPECT_FALSE(has(names(GameplayTemplateListForLevelOf(32)), "empty"));
    GameplayTemplateSetMirrorSelection(1);

    // The selection is 1 here, yet the original is listed beside its copy: a list by type takes
    // both.
    EXPECT_EQ(names(GameplayTemplateListOfType(GT_TYPE_BOSS_BATTLE)),
              (std::vector<std::string>{"bossstraight1", "bossstraight1_Mirror"}));
    GameplayTemplate* corner = GameplayTemplateFindByName("Corner1");
    ASSERT_NE(corner, nullptr);
    EXPECT_EQ(corner->GetType(), GT_TYPE_CORNER);
    // The whole name has to match: "Corner" is the beginning of "Corner1" and still finds nothing.
    EXPECT_EQ(GameplayTemplateFindByName("Corner"), nullptr);
    // The lists hold pointers to templates, so they are freed before the templates themselves.
    GameplayTemplateFreeLists();
    GameplayTemplateFreeAll();
    EXPECT_TRUE(GameplayTemplateGetAll().empty());
}

}  // namespace
