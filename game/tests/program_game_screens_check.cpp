// The screens of a game in the running program, from the select to the attract loop. velotrek
// plays by itself (automatic play switched on in a program folder of the test's own), headless on
// the fixed time step and the small portrait display row, over a state folder whose operator
// settings were provisioned before the start. Two games run side by side:
// - arcade play with name entry on and a ranking table a game's score enters: the character and
//   zone select (Return picks both), the stage, the result tally with the section bar and the
//   banner, the name entry, the ranking board with the new place, the game over and the logo;
// - redemption play (the records' defaults): the roulette, the stage, the payout panel beside the
//   banner and the section bar, and the logo.
// The frames are read back every few frames of the game mode; a probe's flat colours tell which
// sample pictures show, and the game manager's logged states tell which screen it belongs to.
#include "program_folder.h"
#include "program_records.h"
#include "sample_endgame.h"
#include "sample_game_screens.h"
#include "sample_screens.h"

#include "cabinet/backup_mgr.h"

#include <gtest/gtest.h>

#include <sys/wait.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <map>
#include <set>
#include <string>
#include <thread>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kModeLogo = 2;
constexpr int kModeGame = 9;
// The read-back frame of display row 27 and the step of the probe grid over it.
constexpr int kWidth = 450;
constexpr int kHeight = 800;
constexpr int kGridStep = 15;
// Game-mode frames between probes, and the last probed frame (a game ends well before).
constexpr int kProbeEvery = 10;
constexpr int kLastProbe = 2800;
// Program frames of each run: the logo after the game comes at about 1400 in the arcade game and
// 1100 in the redemption game (its runner dashes off the line on the full gauge and gets further
// before its one life is lost); the runs end soon after, before the attract loop's demo play.
constexpr int kArcadeFrames = 1500;
constexpr int kRedemptionFrames = 1300;

using programrecords::EditRecord;
using programrecords::kSettings;
static_assert(kSettings.size == kBackupSettingsRecordSize, "the settings record's size");
constexpr programrecords::RecordFile kRanking = {"sram.bin", 0x4800, 0x4C00, kBackupRankingRecordSize};
// Settings: the game mode (0 redemption, 1 arcade) and the name-entry switch.
constexpr int kSettingGameMode = 16;
constexpr int kSettingNameEntry = 24;
// Ranking: three difficulty tables of ten entries (letters[3], score, character).
constexpr int kRankingTables = 76;
constexpr int kRankingEntrySize = 20;
constexpr int kRankingScore = 12;

std::string Environment(const fs::path& state, int frames) {
    return "VELOTREK_WINDOW=headless SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0 VELOTREK_FIXED_STEP=1 "
           "VELOTREK_DISPLAY_ROW=27 VELOTREK_STATE_DIR='" +
           state.string() + "' VELOTREK_RUNTIME_DIR='" + (state / "run").string() +
           "' VELOTREK_FRAMES=" + std::to_string(frames) + " ";
}

// A fresh state folder whose records the program has written once (their defaults).
void WriteDefaultRecords(const std::string& program, const fs::path& state) {
    fs::remove_all(state);
    const std::string command = "cd '" + fs::path(program).parent_path().string() + "' && " +
                                Environment(state, 30) + "./velotrek >/dev/null 2>&1";
    ASSERT_EQ(std::system(command.c_str()), 0) << command;
    ASSERT_TRUE(fs::exists(state / kSettings.file)) << command;
}

struct Rgb {
    int r, g, b;
};

// A sample picture: its strip's table and its number there.
enum class Strip { kGameScreens, kEndGame, kScreens };
using Picture = std::pair<Strip, int>;

// The colour of every sample picture of the three strips a game's screens draw from.
const std::vector<std::pair<Rgb, Picture>>& PictureColours() {
    static const std::vector<std::pair<Rgb, Picture>> colours = [] {
        std::vector<std::pair<Rgb, Picture>> list;
        auto add = [&](Strip strip, int count, uint32_t (*colour)(int32_t)) {
            for (int p = 0; p < count; ++p) {
                const uint32_t c = colour(p);
                list.push_back(
                    {Rgb{int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF}, Picture{strip, p}});
            }
        };
        add(Strip::kGameScreens, fsgen::kGsPictureCount, fsgen::GameScreenPictureColor);
        add(Strip::kEndGame, fsgen::kEgPictureCount, fsgen::EndGamePictureColor);
        add(Strip::kScreens, fsgen::kScrPictureCount, fsgen::ScreenPictureColor);
        return list;
    }();
    return colours;
}

// The sample track's two lane tile colours (lit, so near rather than equal).
bool IsTrack(Rgb c) {
    for (Rgb t : {Rgb{0x86, 0x4D, 0x1D}, Rgb{0x1D, 0x43, 0x7D}}) {
        if (std::abs(c.r - t.r) <= 12 && std::abs(c.g - t.g) <= 12 && std::abs(c.b - t.b) <= 12)
            return true;
    }
    return false;
}

// The smallest rectangle holding the probed points that showed a picture.
struct Box {
    int left = 1 << 20, top = 1 << 20, right = -1, bottom = -1;
    void Add(int x, int y) {
        left = std::min(left, x);
        top = std::min(top, y);
        right = std::max(right, x);
        bottom = std::max(bottom, y);
    }
    void Add(const Box& other) {
        if (other.right < 0)
            return;
        Add(other.left, other.top);
        Add(other.right, other.bottom);
    }
};

void AddPicturesOf(Rgb c, int x, int y, std::map<Picture, Box>* seen) {
    for (const auto& [colour, picture] : PictureColours()) {
        if (std::abs(colour.r - c.r) <= 2 && std::abs(colour.g - c.g) <= 2 && std::abs(colour.b - c.b) <= 2) {
            (*seen)[picture].Add(x, y);
        }
    }
}

struct Probe {
    int mode = 0;
    int modeFrame = 0;
    int points = 0;
    int trackPoints = 0;             // points showing the sample track's lane tiles
    std::map<Picture, Box> pictures; // the sample pictures some probed point shows, and where
};

struct StateChange {
    int from = 0;
    int to = 0;
    int modeFrame = 0;
};

struct GameRun {
    std::string log;
    int exitCode = -1;
    std::vector<Probe> probes;
    std::vector<StateChange> states; // of the first game
    bool logoAfterGame = false;      // the logo's first frame came after the game mode
    int logoFrame = -1;              // the program frame of that

    // The game manager's state at a probe of the first game (-1 outside it).
    int StateAt(const Probe& probe) const {
        int state = -1;
        for (const StateChange& change : states) {
            if (change.modeFrame <= probe.modeFrame)
                state = change.to;
        }
        return state;
    }
    // The pictures seen in the game mode's probes while the manager was in `state`, and how many
    // probes those were.
    std::set<Picture> PicturesIn(int state, int* probed = nullptr) const {
        std::set<Picture> seen;
        for (const auto& [picture, box] : PlacesIn(state, probed))
            seen.insert(picture);
        return seen;
    }
    // The same with where on the frame each picture showed.
    std::map<Picture, Box> PlacesIn(int state, int* probed = nullptr) const {
        std::map<Picture, Box> seen;
        int count = 0;
        for (const Probe& probe : probes) {
            if (probe.mode != kModeGame || StateAt(probe) != state)
                continue;
            ++count;
            for (const auto& [picture, box] : probe.pictures)
                seen[picture].Add(box);
        }
        if (probed)
            *probed = count;
        return seen;
    }
    std::vector<int> StateOrder() const {
        std::vector<int> order;
        for (const StateChange& change : states)
            order.push_back(change.to);
        return order;
    }
    // Which pictures showed in which state, for a person reading the test's output.
    void PrintSummary(const char* game) const {
        std::set<int> seenStates;
        for (const StateChange& change : states)
            seenStates.insert(change.to);
        for (int state : seenStates) {
            int probed = 0;
            std::string text;
            for (const auto& [p, box] : PlacesIn(state, &probed)) {
                text += (p.first == Strip::kGameScreens ? " gs"
                         : p.first == Strip::kEndGame   ? " eg"
                                                        : " scr") +
                        std::to_string(p.second) + "@" + std::to_string(box.left) + "," +
                        std::to_string(box.top) + "-" + std::to_string(box.right) + "," +
                        std::to_string(box.bottom);
            }
            std::printf("%s game, state %d: %d probes;%s\n", game, state, probed, text.c_str());
        }
        std::printf("%s game: the logo after the game at program frame %d\n", game, logoFrame);
    }
    std::string Tail() const { return log.substr(log.size() > 3000 ? log.size() - 3000 : 0); }
};

std::string Points() {
    std::string points;
    for (int y = kGridStep / 2; y < kHeight; y += kGridStep) {
        for (int x = kGridStep / 2; x < kWidth; x += kGridStep) {
            points += std::to_string(x) + "," + std::to_string(y) + " ";
        }
    }
    return points;
}

// Runs one game from a provisioned state folder: `frames` program frames, Return at `keys`.
GameRun RunGame(const std::string& program, const fs::path& state, int frames, const std::string& keys) {
    GameRun run;
    std::string at = "2:1";
    for (int f = kProbeEvery; f <= kLastProbe; f += kProbeEvery)
        at += ",9:" + std::to_string(f);
    const std::string command = "cd '" + fs::path(program).parent_path().string() + "' && " +
                                Environment(state, frames) + "VELOTREK_KEYS='" + keys +
                                "' VELOTREK_PIXELS='" + Points() + "' VELOTREK_PIXELS_AT='" + at +
                                "' exec ./velotrek 2>&1";
    FILE* output = popen(command.c_str(), "r");
    if (output == nullptr) {
        ADD_FAILURE() << "cannot start " << program;
        return run;
    }
    char line[512];
    Probe* current = nullptr;
    int games = 0;
    while (std::fgets(line, sizeof line, output)) {
        int frame = 0, mode = 0, modeFrame = 0, x = 0, y = 0, from = 0, to = 0;
        unsigned word = 0;
        if (std::sscanf(line, "velotrek: frame %d pixel %d,%d = %x", &frame, &x, &y, &word) == 4) {
            if (current) {
                const Rgb c{int(word >> 16) & 0xFF, int(word >> 8) & 0xFF, int(word) & 0xFF};
                ++current->points;
                current->trackPoints += IsTrack(c) ? 1 : 0;
                AddPicturesOf(c, x, y, &current->pictures);
            }
            continue;
        }
        run.log += line;
        if (std::sscanf(line, "velotrek: frame %d mode %d at %d", &frame, &mode, &modeFrame) == 3) {
            if (mode == kModeGame && modeFrame == kProbeEvery)
                ++games;
            if (mode == kModeLogo && games == 1 && !run.logoAfterGame) {
                run.logoAfterGame = true;
                run.logoFrame = frame;
            }
            run.probes.push_back(Probe{mode, modeFrame, 0, 0, {}});
            current = games == 1 ? &run.probes.back() : nullptr;
            if (!current)
                run.probes.pop_back();
        } else if (std::sscanf(line, "GameMgr: state %d -> %d at mode frame %d", &from, &to, &modeFrame) ==
                       3 &&
                   games <= 1 && !run.logoAfterGame) {
            run.states.push_back(StateChange{from, to, modeFrame});
        }
    }
    const int status = pclose(output);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// Program frames of the arcade game's presses: the game mode starts at about frame 42, the select
// takes Return at 200 and 300; the name entry comes up at about 960 and takes input once its
// letters are in, so Return is pressed every 40 frames from 1000 to 1560: three letters, the end,
// then the ranking board's introduction and hold (each cut short by a press, never shorter than
// the 40 frames between presses).
std::string ArcadeKeys() {
    std::string keys = "200:Return:5 300:Return:5";
    for (int frame = 1000; frame <= 1560; frame += 40)
        keys += " " + std::to_string(frame) + ":Return:3";
    return keys;
}

struct Runs {
    GameRun arcade;
    GameRun redemption;
};

// Both games, laid out, provisioned and run side by side once for all the checks.
const Runs& TheRuns() {
    static const Runs runs = [] {
        Runs result;
        const fs::path here = fs::current_path();
        const std::string arcadeProgram = LayOutAutoplayProgram(here / "arcade" / "program");
        const std::string redemptionProgram = LayOutAutoplayProgram(here / "redemption" / "program");
        const fs::path arcadeState = here / "arcade" / "state";
        const fs::path redemptionState = here / "redemption" / "state";
        WriteDefaultRecords(arcadeProgram, arcadeState);
        WriteDefaultRecords(redemptionProgram, redemptionState);
        EditRecord(arcadeState, kSettings, [](uint8_t* record) {
            programrecords::PutWord(record + kSettingGameMode, 1);
            programrecords::PutWord(record + kSettingNameEntry, 1);
        });
        // Every table's scores lowered to 90 .. 0, so that any score of the game takes a place.
        EditRecord(arcadeState, kRanking, [](uint8_t* record) {
            for (int table = 0; table < 3; ++table) {
                for (int place = 0; place < kRankingPlaces; ++place) {
                    programrecords::PutWord(record + kRankingTables + (table * kRankingPlaces + place) * kRankingEntrySize +
                              kRankingScore,
                          uint32_t(10 * (kRankingPlaces - 1 - place)));
                }
            }
        });
        // Return picks the character, then the zone, and later enters three letters and ends the
        // name; automatic play does the rest.
        std::thread arcade(
            [&] { result.arcade = RunGame(arcadeProgram, arcadeState, kArcadeFrames, ArcadeKeys()); });
        std::thread redemption(
            [&] { result.redemption = RunGame(redemptionProgram, redemptionState, kRedemptionFrames, ""); });
        arcade.join();
        redemption.join();
        return result;
    }();
    return runs;
}

bool Contains(const std::vector<int>& order, const std::vector<int>& wanted) {
    size_t at = 0;
    for (int state : order) {
        if (at < wanted.size() && state == wanted[at])
            ++at;
    }
    return at == wanted.size();
}

bool SeesAny(const std::set<Picture>& seen, Strip strip, int first, int count) {
    for (int p = first; p < first + count; ++p) {
        if (seen.count(Picture{strip, p}))
            return true;
    }
    return false;
}

// Where the sample data put a picture (or any of a run of pictures): its design centre and size
// in screen-sprite units, which are the frame's pixels (the layout is the cabinet's 1080 x 1920
// one; the small display row shows its top left 450 x 800).
struct DesignPlace {
    const char* what;
    Strip strip;
    int first;
    int count;
    float x, y;
    int width, height;
};

// Every point that showed the picture lies inside its design rectangle (give or take a pixel).
void ExpectShownAt(const std::map<Picture, Box>& seen, const DesignPlace& place) {
    Box box;
    for (int p = place.first; p < place.first + place.count; ++p) {
        const auto at = seen.find(Picture{place.strip, p});
        if (at != seen.end())
            box.Add(at->second);
    }
    ASSERT_GE(box.right, 0) << place.what << " does not show";
    const float left = place.x - place.width / 2.0f - 1.0f;
    const float right = place.x + place.width / 2.0f + 1.0f;
    const float top = place.y - place.height / 2.0f - 1.0f;
    const float bottom = place.y + place.height / 2.0f + 1.0f;
    EXPECT_TRUE(box.left >= left && box.right <= right && box.top >= top && box.bottom <= bottom)
        << place.what << " shows at " << box.left << "," << box.top << " - " << box.right << "," << box.bottom
        << ", its place is " << left << "," << top << " - " << right << "," << bottom;
}

// A full-screen picture shows from the first to the last probed row and column.
void ExpectFillsTheFrame(const std::map<Picture, Box>& seen, Picture picture, const char* what) {
    const auto at = seen.find(picture);
    ASSERT_NE(at, seen.end()) << what << " does not show";
    EXPECT_LE(at->second.left, kGridStep) << what;
    EXPECT_LE(at->second.top, kGridStep) << what;
    EXPECT_GE(at->second.right, kWidth - kGridStep) << what;
    EXPECT_GE(at->second.bottom, kHeight - kGridStep) << what;
}

// Game manager states: 3 the select, 5 the stage, 19 the results, 21 the payout, 23 the name
// entry, 25 the ranking board, 11 the game over.
constexpr int kSelect = 3;
constexpr int kStage = 5;
constexpr int kResults = 19;
constexpr int kPayout = 21;
constexpr int kNameEntry = 23;
constexpr int kRankingBoard = 25;
constexpr int kGameOver = 11;

std::string Listed(const std::vector<int>& order) {
    std::string text;
    for (int s : order)
        text += std::to_string(s) + " ";
    return text;
}

TEST(VelotrekGameScreens, ArcadeGameRunsThroughEveryScreenBackToTheLogo) {
    const GameRun& run = TheRuns().arcade;
    run.PrintSummary("arcade");
    ASSERT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_EQ(run.log.find("[ScriptMgr]Error"), std::string::npos) << run.Tail();
    EXPECT_TRUE(Contains(run.StateOrder(), {kSelect, kStage, kResults, kNameEntry, kRankingBoard, kGameOver}))
        << Listed(run.StateOrder()) << run.Tail();
    EXPECT_TRUE(run.logoAfterGame)
        << "no logo after the game within the run's frames (kArcadeFrames, kRedemptionFrames)\n"
        << run.Tail();
    for (const Probe& probe : run.probes)
        ASSERT_GT(probe.points, 0) << "mode " << probe.mode << " at " << probe.modeFrame;

    using fsgen::GameScreenPicture;
    int probed = 0;
    // The select: its background, the character cells and the decided effect.
    const std::set<Picture> select = run.PicturesIn(kSelect, &probed);
    ASSERT_GT(probed, 0);
    EXPECT_TRUE(select.count({Strip::kGameScreens, fsgen::kGsSelectBack}));
    EXPECT_TRUE(SeesAny(select, Strip::kGameScreens, fsgen::kGsCharacter0, 9));
    EXPECT_TRUE(select.count({Strip::kGameScreens, fsgen::kGsDecided}));
    const std::map<Picture, Box> selectPlaces = run.PlacesIn(kSelect);
    ExpectFillsTheFrame(selectPlaces, {Strip::kGameScreens, fsgen::kGsSelectBack}, "the select's background");
    ExpectShownAt(selectPlaces,
                  {"the decided effect", Strip::kGameScreens, fsgen::kGsDecided, 1, 540, 650, 300, 40});
    // The stage is on screen after the select's fade-out: most of its probes show the track.
    int stageProbes = 0;
    int trackProbes = 0;
    for (const Probe& probe : run.probes) {
        if (probe.mode != kModeGame || run.StateAt(probe) != kStage)
            continue;
        ++stageProbes;
        trackProbes += probe.trackPoints * 10 >= probe.points ? 1 : 0;
    }
    ASSERT_GT(stageProbes, 0);
    EXPECT_GE(trackProbes * 2, stageProbes)
        << trackProbes << " of " << stageProbes << " stage probes show the track";
    // The results: the tally's panel with the zone, the section bar's fill and the runner's face,
    // the banner's verdict and then its place picture.
    const std::set<Picture> results = run.PicturesIn(kResults, &probed);
    ASSERT_GT(probed, 0);
    EXPECT_TRUE(results.count({Strip::kEndGame, fsgen::kEgTallyPanel}));
    EXPECT_TRUE(SeesAny(results, Strip::kEndGame, fsgen::kEgZone0, 6));
    EXPECT_TRUE(SeesAny(results, Strip::kEndGame, fsgen::kEgBarFill0, 11));
    EXPECT_TRUE(SeesAny(results, Strip::kEndGame, fsgen::kEgFace0, 10));
    EXPECT_TRUE(SeesAny(results, Strip::kEndGame, fsgen::kEgVerdict0, 9));
    EXPECT_TRUE(results.count({Strip::kEndGame, fsgen::kEgVerdict0 + 9}));
    const std::map<Picture, Box> resultPlaces = run.PlacesIn(kResults);
    for (const DesignPlace& place : {
             DesignPlace{"the tally's panel", Strip::kEndGame, fsgen::kEgTallyPanel, 1, 540, 760, 960, 760},
             DesignPlace{"the tally's zone", Strip::kEndGame, fsgen::kEgZone0, 6, 300, 520, 240, 160},
             DesignPlace{"the banner", Strip::kEndGame, fsgen::kEgVerdict0, 10, 540, 300, 840, 180},
             DesignPlace{"the section bar", Strip::kEndGame, fsgen::kEgBarFill0, 11, 540, 320, 925, 40},
         }) {
        ExpectShownAt(resultPlaces, place);
    }
    // The name entry: its background, the letter glyphs, the buttons and the slot marker.
    const std::set<Picture> entry = run.PicturesIn(kNameEntry, &probed);
    ASSERT_GT(probed, 0);
    EXPECT_TRUE(entry.count({Strip::kGameScreens, fsgen::kGsEntryBack}));
    EXPECT_TRUE(SeesAny(entry, Strip::kGameScreens, fsgen::kGsLetterA, 26));
    EXPECT_TRUE(SeesAny(entry, Strip::kGameScreens, fsgen::kGsButtonRun, 2));
    EXPECT_TRUE(entry.count({Strip::kGameScreens, fsgen::kGsSlotMarker}));
    const std::map<Picture, Box> entryPlaces = run.PlacesIn(kNameEntry);
    ExpectFillsTheFrame(entryPlaces, {Strip::kGameScreens, fsgen::kGsEntryBack},
                        "the name entry's background");
    ExpectShownAt(entryPlaces, {"the first slot's marker", Strip::kGameScreens, fsgen::kGsSlotMarker, 1,
                                fsgen::kGsEntered0.x, fsgen::kGsEntered0.y + 80.0f, 100, 16});
    // The ranking board's frame.
    const std::set<Picture> board = run.PicturesIn(kRankingBoard, &probed);
    ASSERT_GT(probed, 0);
    EXPECT_TRUE(board.count({Strip::kScreens, fsgen::kScrRankFrame}));
    ExpectFillsTheFrame(run.PlacesIn(kRankingBoard), {Strip::kScreens, fsgen::kScrRankFrame},
                        "the board's frame");
    // The game over's banner.
    const std::set<Picture> over = run.PicturesIn(kGameOver, &probed);
    ASSERT_GT(probed, 0);
    EXPECT_TRUE(SeesAny(over, Strip::kScreens, fsgen::kScrGameOverEnter, 3));
    const fsgen::ScreenPlace banner = fsgen::ScreenPicturePlace(fsgen::kScrGameOverEnter);
    ExpectShownAt(run.PlacesIn(kGameOver), {"the game over", Strip::kScreens, fsgen::kScrGameOverEnter, 3,
                                            banner.x, banner.y, banner.width, banner.height});
    // No payout panel in arcade play.
    for (int state : {kResults, kNameEntry, kRankingBoard}) {
        EXPECT_FALSE(run.PicturesIn(state).count({Strip::kEndGame, fsgen::kEgPayFrame})) << state;
    }
}

TEST(VelotrekGameScreens, RedemptionGameShowsTheRouletteAndThePayoutBackToTheLogo) {
    const GameRun& run = TheRuns().redemption;
    run.PrintSummary("redemption");
    ASSERT_EQ(run.exitCode, 0) << run.Tail();
    EXPECT_EQ(run.log.find("[ScriptMgr]Error"), std::string::npos) << run.Tail();
    EXPECT_TRUE(Contains(run.StateOrder(), {kSelect, kStage, kPayout}))
        << Listed(run.StateOrder()) << run.Tail();
    EXPECT_TRUE(run.logoAfterGame)
        << "no logo after the game within the run's frames (kArcadeFrames, kRedemptionFrames)\n"
        << run.Tail();
    const std::vector<int> order = run.StateOrder();
    for (int state : {kNameEntry, kRankingBoard}) {
        EXPECT_EQ(std::count(order.begin(), order.end(), state), 0) << state;
    }
    int probed = 0;
    const std::set<Picture> roulette = run.PicturesIn(kSelect, &probed);
    ASSERT_GT(probed, 0);
    EXPECT_TRUE(roulette.count({Strip::kGameScreens, fsgen::kGsSelectBack}));
    EXPECT_TRUE(SeesAny(roulette, Strip::kGameScreens, fsgen::kGsCharacter0, 9));
    ExpectFillsTheFrame(run.PlacesIn(kSelect), {Strip::kGameScreens, fsgen::kGsSelectBack},
                        "the roulette's background");
    // The payout panel: its frame and title, beside the banner and the section bar.
    const std::set<Picture> payout = run.PicturesIn(kPayout, &probed);
    ASSERT_GT(probed, 0);
    EXPECT_TRUE(payout.count({Strip::kEndGame, fsgen::kEgPayFrame}));
    EXPECT_TRUE(payout.count({Strip::kEndGame, fsgen::kEgPayTitle}));
    EXPECT_TRUE(SeesAny(payout, Strip::kEndGame, fsgen::kEgVerdict0, 10));
    EXPECT_TRUE(SeesAny(payout, Strip::kEndGame, fsgen::kEgBarFill0, 11));
    const std::map<Picture, Box> payoutPlaces = run.PlacesIn(kPayout);
    for (const DesignPlace& place : {
             DesignPlace{"the payout's frame", Strip::kEndGame, fsgen::kEgPayFrame, 1, 540, 1000, 960, 560},
             DesignPlace{"the payout's title", Strip::kEndGame, fsgen::kEgPayTitle, 1, 540, 780, 600, 80},
             DesignPlace{"the banner", Strip::kEndGame, fsgen::kEgVerdict0, 10, 540, 300, 840, 180},
             DesignPlace{"the section bar", Strip::kEndGame, fsgen::kEgBarFill0, 11, 540, 320, 925, 40},
         }) {
        ExpectShownAt(payoutPlaces, place);
    }
    // No result tally in redemption play.
    EXPECT_FALSE(payout.count({Strip::kEndGame, fsgen::kEgTallyPanel}));
}

} // namespace
