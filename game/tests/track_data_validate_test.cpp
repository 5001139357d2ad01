// The generated track data in ../fs/: the piece validator passes over the lists and piece files of
// the three themes, every listed piece loads, and the validator catches the faults it checks.
#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "track/track_piece.h"

// The validator lives with the sample generator (tools/fsgen).
#include "track_validate.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <iterator>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

// Checks the track data on disk, then the validator that guards it. The first three tests read the
// files under ../fs: one runs the validator over the whole folder, one loads theme after theme
// through the game's own loader and inspects the pieces it lists, and one compares the model
// tables with the bank files. The last test needs no files; it writes a valid piece to text and
// damages that text in one way per case. The paths are relative, so the tests depend on the
// working directory they start in.
const char* const kFolder = "../fs/track/track";

TEST(TrackDataValidate, GeneratedPiecesPassTheValidator) {
    std::vector<std::string> faults;
    EXPECT_TRUE(fsgen::ValidateTrackPieces(kFolder, &faults));
    for (const std::string& fault : faults) {
        ADD_FAILURE() << fault;
    }
}

TEST(TrackDataValidate, EveryListedPieceOfEachThemeLoads) {
    // Indexed by theme id, so the order here must follow the theme constants.
    const size_t rows[] = {37, 36, 36};
    for (int theme = 0; theme < TRACK_THEME_COUNT; ++theme) {
        // Cleared before the load, so the message compared below can only come from this theme's
        // load and not from an earlier one.
        TrackPieceClearMessage();
        TrackLoadPieceList(theme);
        EXPECT_EQ(TrackGetAllPieces().size(), rows[theme]) << theme;
        EXPECT_EQ(TrackPieceLastMessage(), "") << theme;
        int gaps = 0, setPieces = 0, cameras = 0, scenic = 0;
        for (const TrackPiece* piece : TrackGetAllPieces()) {
            EXPECT_EQ(piece->theme, theme) << piece->name;
            if ((piece->shape & TRACK_SHAPE_GAP_ANY) != 0) {
                ++gaps;
                ASSERT_NE(piece->volumes, nullptr) << piece->name;
                // The kinds are ORed together and compared for equality, so a gap piece needs both
                // a collision and a trigger volume, in whatever order, and a volume of a further
                // kind fails the check.
                int kinds = 0;
                for (int i = 0; i < piece->volumes->count; ++i) {
                    kinds |= piece->volumes->volumes[i].kind;
                }
                EXPECT_EQ(kinds, TRACK_VOLUME_COLLI | TRACK_VOLUME_TRIGGER) << piece->name;
            }
            if ((piece->shape & TRACK_SHAPE_SET_PIECE_ANY) != 0) {
                ++setPieces;
                ASSERT_NE(piece->volumes, nullptr) << piece->name;
                EXPECT_EQ(piece->volumes->volumes[0].kind, TRACK_VOLUME_SET_PIECE);
            }
            // Shape is compared whole here, not masked as above, so a piece with further shape
            // bits is left out.
            if (piece->shape == TRACK_SHAPE_STANDARD && piece->height == TRACK_HEIGHT_LOW) {
                EXPECT_EQ(piece->knotCount, 2) << piece->name;
                EXPECT_FLOAT_EQ(piece->lanes[1].distance, 16.0f) << piece->name;
            }
            // File x -2.0 (lane 0) is +2.0 in piece space.
            EXPECT_FLOAT_EQ(piece->lanes[0].knots[0].position.x - piece->lanes[1].knots[0].position.x, 2.0f);
            cameras += piece->cameras != nullptr;
            for (const std::string& name : piece->scenicNames) {
                // The name "empty" marks a slot without scenery and adds 0; other names add 1.
                scenic += name != "empty";
            }
        }
        // The counters start again at 0 for each theme, so every theme must have 12 gap pieces of
        // its own, not 12 in total.
        EXPECT_EQ(gaps, 12);
        EXPECT_GE(setPieces, 2);
        EXPECT_GT(cameras, 0);
        EXPECT_GT(scenic, 0);
        // The piece list is shared through TrackGetAllPieces, so this theme's pieces are released
        // before the next theme loads.
        TrackFreeAllPieces();
    }
}

// Each theme's bank holds a model sub-file at every model id of its piece and scenery tables.
TEST(TrackDataValidate, ThemeBanksHoldAModelAtEveryModelId) {
    for (int theme = 0; theme < TRACK_THEME_COUNT; ++theme) {
        const int bank = TrackGetThemeBankId(theme);
        std::ifstream in(std::string("../fs/bank/") + DataMgr_GetBankName(bank) + ".bnk", std::ios::binary);
        ASSERT_TRUE(in) << bank;
        const std::vector<char> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        int models = 0;
        // Tags are looked for at multiples of 4 bytes. The bound keeps the last read inside the
        // buffer: with 10 bytes it reads at 0 and 4 and ignores the last two.
        for (size_t at = 0; at + 4 <= bytes.size(); at += 4) {
            uint32_t word;
            std::memcpy(&word, bytes.data() + at, 4);
            models += word == DATABANK_TAG_ZMDL;
        }
        // Starting at -1 means that two empty tables would ask for 0 models.
        int32_t last = -1;
        for (const TrackModelRow& row : TrackGetPieceModelTable(theme)) {
            last = std::max(last, row.modelId);
        }
        for (const TrackModelRow& row : TrackGetSceneryModelTable(theme)) {
            last = std::max(last, row.modelId);
        }
        // Model ids count from 0, so a highest id of 121 needs at least 122 models. A bank may
        // hold more than the tables use.
        EXPECT_GE(models, last + 1) << DataMgr_GetBankName(bank);
    }
}

TEST(TrackDataValidate, ValidatorFaults) {
    std::string good;
    {
        // A straight 16-unit piece under a normal straight name is the base for the damaged texts.
        // The piece itself is freed at the end of the block; the text is all that is kept.
        std::unique_ptr<TrackPiece> piece(TrackPieceCreateEmptyAir(16.0f));
        TrackPieceSetName(piece.get(), "qdh_grass_straight_01");
        piece->scenicNames = {"qdh_grass_straight_01_scn01", "empty"};
        good = TrackPieceFileWrite(*piece);
    }
    std::vector<std::string> faults;
    // The undamaged text has to pass first. Otherwise the failures expected below would not show
    // that the change in each case caused them.
    ASSERT_TRUE(fsgen::ValidateTrackPieceText(TRACK_THEME_GRASS, "qdh_grass_straight_01", good, &faults));

    // Works on a copy and changes the first match only, so in the distance case one lane reads
    // 16.01 while the others keep 16. If the text is not found, the check reports it and replace
    // then throws on npos.
    auto replaced = [&](const std::string& from, const std::string& to) {
        std::string text = good;
        size_t at = text.find(from);
        EXPECT_NE(at, std::string::npos) << from;
        return text.replace(at, from.size(), to);
    };
    std::string crlf;
    for (char c : good) {
        crlf += c == '\n' ? std::string("\r\n") : std::string(1, c);
    }
    struct Case {
        const char* what;
        std::string text;
    } cases[] = {
        {"crlf", crlf},
        {"no last line end", good.substr(0, good.size() - 1)},
        {"a 600-character line", good + "Scenic\n" + std::string(600, 'e') + "\n"},
        {"distance off its chord sum", replaced("distance\n16\n", "distance\n16.01\n")},
        {"unknown scenic", replaced("qdh_grass_straight_01_scn01", "qdh_grass_straight_01_scn99")},
        {"unequal camera keys", good + "cam_brisko\n0,0,0\n0,0,0\n"},
        {"one-knot lanes", "Lane\n1\nKnot\n0,0,0\n0,0,0\ndistance\n0\n"},
    };
    for (const Case& c : cases) {
        // The vector is shared by the cases; left uncleared, a fault from an earlier case could
        // satisfy the non-empty check below.
        faults.clear();
        EXPECT_FALSE(fsgen::ValidateTrackPieceText(TRACK_THEME_GRASS, "qdh_grass_straight_01", c.text, &faults))
            << c.what;
        EXPECT_FALSE(faults.empty()) << c.what;
    }
    // A begin piece must end at its origin, where the piece after a gap starts.
    faults.clear();
    // This same text passed above as a straight piece. It ends 16 units ahead of its origin, so
    // the name alone turns it into a fault, and exactly one.
    EXPECT_FALSE(fsgen::ValidateTrackPieceText(TRACK_THEME_GRASS, "qdh_grass_begin_01", good, &faults));
    ASSERT_EQ(faults.size(), 1u);
    EXPECT_NE(faults[0].find("origin"), std::string::npos);
}

}  // namespace
