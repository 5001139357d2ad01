// The running program plays: velotrek runs headless on the fixed time step with injected key
// presses, and its frames are read back at chosen frames of the game mode (9). Return pressed in
// the attract loop starts one game, which begins on the roulette select screen and then shows
// its first stage's track in its two lane colours under the sky and moves on; without a press no
// game starts. The screenshots of the runs are kept in shots/ of the test's working folder for a
// person to look at. The opening guide's HUD pictures are read back at the first probe.
#include "sample_sprites.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <future>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <unistd.h>

namespace {

struct Rgb {
    int r, g, b;
};

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
constexpr int kModeGame = 9;
// Return goes down at program frame 60 (the attract loop) for five frames; the select screen is
// probed 100 frames into the game mode, and once its roulette has run (about 210 frames) the
// stage's frames 320 and 350.
constexpr const char* kKeys = "60:Return:5";
constexpr int kSelectProbe = 100;
constexpr int kFirstProbe = 320;
constexpr int kLaneProbe = 335;
constexpr int kSecondProbe = 350;
// A row of points across the runner's lanes.
constexpr int kRunnerRow = 1150;
constexpr int kFrames = 430;

// The sample select screen's background (picture 63 of the game screens' strip), the characters
// (pictures 48 to 56) and the zones (57 to 59), and where the current character and zone cells sit.
constexpr Rgb kSelectBackground = {0xCB, 0x6A, 0x7D};
const Rgb kCharacterColours[] = {{86, 141, 222}, {145, 224, 79}, {204, 51, 192}, {7, 134, 49},  {66, 217, 162},
                                 {125, 44, 19},  {184, 127, 132}, {243, 210, 245}, {46, 37, 102}};
const Rgb kZoneColours[] = {{105, 120, 215}, {164, 203, 72}, {223, 30, 185}};
constexpr std::pair<int, int> kCurrentCharacterPoint = {540, 520};
constexpr std::pair<int, int> kCurrentZonePoint = {540, 920};


int Distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

// Which of `colours` `c` is, or -1.
template <size_t N> int Which(const Rgb (&colours)[N], Rgb c) {
    for (size_t i = 0; i < N; ++i) {
        if (Distance(colours[i], c) <= 3) return int(i);
    }
    return -1;
}

// The sample track's two lane tile colours.
const Rgb kTrackColours[] = {{0x86, 0x4D, 0x1D}, {0x1D, 0x43, 0x7D}};

// The sample background's sky colour; the clear colour is black.
const Rgb kSkyColour = {0x59, 0x99, 0xE6};
const Rgb kClearColour = {0, 0, 0};

bool IsTrack(Rgb c) {
    for (Rgb t : kTrackColours) {
        if (Distance(c, t) <= 12) return true;
    }
    return false;
}

using Points = std::vector<std::pair<int, int>>;

Points Grid() {
    Points points;
    for (int y = 40; y < kHeight; y += 80) {
        for (int x = 60; x < kWidth; x += 120) points.push_back({x, y});
    }
    for (int x = 0; x < kWidth; x += 30) points.push_back({x, kRunnerRow});
    return points;
}

struct Probe {
    int frame = 0;
    int modeFrame = 0;
    int width = 0;
    int height = 0;
    std::map<std::pair<int, int>, Rgb> pixels;
};

struct ProgramRun {
    std::string log;
    int exitCode = -1;
    std::vector<Probe> probes; // the probes of mode 9, in order
};

ProgramRun RunProgram(const std::string& switches, const Points& probed = Grid()) {
    ProgramRun run;
    std::string points;
    for (auto at : probed) points += std::to_string(at.first) + "," + std::to_string(at.second) + " ";
    const std::string command = "VELOTREK_WINDOW=headless SDL_AUDIODRIVER=dummy LP_NUM_THREADS=0 VELOTREK_FIXED_STEP=1 "
                                "VELOTREK_FRAMES=" + std::to_string(kFrames) + " VELOTREK_PIXELS='" + points + "' " +
                                switches + " '" VELOTREK_PROGRAM "' 2>&1";
    FILE* output = popen(command.c_str(), "r");
    if (!output) {
        ADD_FAILURE() << "cannot start " << VELOTREK_PROGRAM;
        return run;
    }
    char line[512];
    Probe* current = nullptr;
    while (std::fgets(line, sizeof line, output)) {
        run.log += line;
        int frame = 0, mode = 0, at = 0, x = 0, y = 0;
        unsigned width = 0, height = 0, word = 0;
        if (std::sscanf(line, "velotrek: frame %d mode %d at %d", &frame, &mode, &at) == 3) {
            run.probes.push_back(Probe());
            current = mode == kModeGame ? &run.probes.back() : nullptr;
            if (current) {
                current->frame = frame;
                current->modeFrame = at;
            } else {
                run.probes.pop_back();
            }
        } else if (current && std::sscanf(line, "velotrek: frame %d size %ux%u", &frame, &width, &height) == 3 &&
                   frame == current->frame) {
            current->width = int(width);
            current->height = int(height);
        } else if (current && std::sscanf(line, "velotrek: frame %d pixel %d,%d = %x", &frame, &x, &y, &word) == 4 &&
                   frame == current->frame) {
            current->pixels[{x, y}] = Rgb{int(word >> 16) & 0xFF, int(word >> 8) & 0xFF, int(word) & 0xFF};
        }
    }
    const int status = pclose(output);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    return run;
}

// The screenshots' folder, under the test's working folder (the program changes its own).
std::string ShotFolder() {
    char here[4096];
    return std::string(getcwd(here, sizeof here) ? here : ".") + "/shots";
}

std::string GameSwitches() {
    return std::string("VELOTREK_KEYS='") + kKeys + "' VELOTREK_PIXELS_AT='9:" + std::to_string(kSelectProbe) +
           ",9:" + std::to_string(kFirstProbe) + ",9:" +
           std::to_string(kLaneProbe) + ",9:" + std::to_string(kSecondProbe) + "' VELOTREK_SHOTS='" + ShotFolder() + "'";
}

// One run with the start press, shared by the checks of the game.
const ProgramRun& GameRun() {
    static const ProgramRun run = RunProgram(GameSwitches());
    return run;
}

std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

TEST(VelotrekPlays, ReturnInTheAttractLoopStartsOneGameWhoseStageIsOnScreen) {
    const ProgramRun& run = GameRun();
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_EQ(run.log.find("[ScriptMgr]Error"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("LONG TIME CONSUMING WARNING"), std::string::npos) << run.log;
    // One game: each probed frame of the game mode is reached once.
    ASSERT_EQ(run.probes.size(), 4u) << run.log;
    EXPECT_EQ(run.probes[0].modeFrame, kSelectProbe);
    EXPECT_EQ(run.probes[1].modeFrame, kFirstProbe);
    EXPECT_EQ(run.probes[3].modeFrame, kSecondProbe);
    EXPECT_EQ(run.probes[3].frame - run.probes[1].frame, kSecondProbe - kFirstProbe);
    // The game begins on the select screen: its background fills most of the frame, no track.
    {
        int background = 0;
        int track = 0;
        for (const auto& [at, colour] : run.probes[0].pixels) {
            background += Distance(colour, kSelectBackground) <= 3 ? 1 : 0;
            track += IsTrack(colour) ? 1 : 0;
        }
        EXPECT_GE(background * 2, int(run.probes[0].pixels.size())) << run.log;
        EXPECT_EQ(track, 0);
        // The roulette has landed on a character and a zone.
        ASSERT_EQ(run.probes[0].pixels.count(kCurrentCharacterPoint), 1u);
        EXPECT_GE(Which(kCharacterColours, run.probes[0].pixels.at(kCurrentCharacterPoint)), 0);
        ASSERT_EQ(run.probes[0].pixels.count(kCurrentZonePoint), 1u);
        EXPECT_GE(Which(kZoneColours, run.probes[0].pixels.at(kCurrentZonePoint)), 0);
    }
    for (const Probe& probe : {run.probes[1], run.probes[3]}) {
        SCOPED_TRACE(testing::Message() << "game frame " << probe.modeFrame);
        EXPECT_EQ(probe.width, kWidth);
        EXPECT_EQ(probe.height, kHeight);
        ASSERT_EQ(probe.pixels.size(), Grid().size()) << run.log;
        // The track fills much of the lower half in its lane colours; nothing of it is above the
        // horizon's top fifth.
        int lower = 0;
        int upper = 0;
        for (const auto& [at, colour] : probe.pixels) {
            if (!IsTrack(colour)) continue;
            (at.second > kHeight / 2 ? lower : upper) += 1;
            EXPECT_GT(at.second, kHeight / 5) << at.first << "," << at.second;
        }
        // Further in, the track narrows towards the middle of the frame.
        EXPECT_GE(lower + upper, 4) << run.log;
        if (probe.modeFrame == kFirstProbe) {
            // The track runs from the bottom edge to the horizon.
            EXPECT_GE(lower, 30) << run.log;
        }
        // Above the horizon the sky shows in its own colour (the interface's boxes cover a few
        // points), the clear colour nowhere.
        int top = 0;
        int sky = 0;
        for (const auto& [at, colour] : probe.pixels) {
            if (at.second >= kHeight / 5) continue;
            top += 1;
            sky += Distance(colour, kSkyColour) <= 12 ? 1 : 0;
            EXPECT_GT(Distance(colour, kClearColour), 12) << at.first << "," << at.second;
        }
        EXPECT_GE(sky * 4, top * 3) << sky << " of " << top << " points above the horizon";
    }
    // The run moves on: the two frames differ along the track.
    int changed = 0;
    for (const auto& [at, colour] : run.probes[1].pixels) {
        changed += Distance(colour, run.probes[3].pixels.at(at)) > 12 ? 1 : 0;
    }
    EXPECT_GE(changed, 10);
}

TEST(VelotrekPlays, TheScreenshotsHoldTheProbedFrames) {
    const ProgramRun& run = GameRun();
    ASSERT_EQ(run.probes.size(), 4u) << run.log;
    for (const Probe& probe : run.probes) {
        const std::string path = ShotFolder() + "/frame-" + std::to_string(probe.frame) + ".bmp";
        const std::vector<uint8_t> bytes = ReadBytes(path);
        ASSERT_GE(bytes.size(), 54u + size_t(kWidth) * kHeight * 4) << path;
        ASSERT_EQ(bytes[0], 'B');
        ASSERT_EQ(bytes[1], 'M');
        const uint32_t offset = Word(bytes, 10);
        EXPECT_EQ(int32_t(Word(bytes, 18)), kWidth);
        EXPECT_EQ(std::abs(int32_t(Word(bytes, 22))), kHeight);
        const bool bottomUp = int32_t(Word(bytes, 22)) > 0;
        for (const auto& [at, colour] : probe.pixels) {
            const int row = bottomUp ? kHeight - 1 - at.second : at.second;
            const uint32_t pixel = Word(bytes, offset + (size_t(row) * kWidth + size_t(at.first)) * 4);
            const Rgb stored = {int(pixel >> 16) & 0xFF, int(pixel >> 8) & 0xFF, int(pixel) & 0xFF};
            EXPECT_EQ(Distance(stored, colour), 0) << path << " at " << at.first << "," << at.second;
        }
    }
}

TEST(VelotrekPlays, TwoRunsWithTheSameSwitchesProbeTheSameFrames) {
    const ProgramRun& first = GameRun();
    const ProgramRun second = RunProgram(GameSwitches());
    ASSERT_EQ(first.probes.size(), second.probes.size()) << second.log;
    for (size_t i = 0; i < first.probes.size(); ++i) {
        EXPECT_EQ(first.probes[i].frame, second.probes[i].frame);
        int differing = 0;
        for (const auto& [at, colour] : first.probes[i].pixels) {
            differing += Distance(colour, second.probes[i].pixels.count(at) ? second.probes[i].pixels.at(at) : Rgb{-99, -99, -99}) > 3 ? 1 : 0;
        }
        EXPECT_EQ(differing, 0) << "game frame " << first.probes[i].modeFrame;
    }
}

// The stage's opening guide is on screen at the first probe: one of its track signs (kinds 0 to 4,
// drawn in the design space from x 300 to 780 and y 990 to 1110; which one shows depends on how
// far the runner has got) and the gesture prompt's halo at its direction picture's top left
// corner, in their sample pictures' colours.
TEST(VelotrekPlays, TheOpeningGuidesSignAndPromptAreOnScreen) {
    const ProgramRun& run = GameRun();
    ASSERT_EQ(run.probes.size(), 4u) << run.log;
    const Probe& probe = run.probes[1]; // the stage's first probe, after the select screen
    const auto colour = [](int32_t picture) {
        const uint32_t c = fsgen::SpritePictureColor(picture);
        return Rgb{int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF};
    };
    const std::pair<int, int> signPoints[] = {{420, 1000}, {660, 1080}};
    int kind = -1;
    for (int k = 0; k < 5; ++k) {
        if (Distance(probe.pixels.at(signPoints[0]), colour(fsgen::kPicSign0 + k)) <= 3) kind = k;
    }
    ASSERT_GE(kind, 0) << "no track sign at " << signPoints[0].first << "," << signPoints[0].second;
    EXPECT_LE(Distance(probe.pixels.at(signPoints[1]), colour(fsgen::kPicSign0 + kind)), 3);
    const std::pair<int, int> halo = {420, 280};
    ASSERT_TRUE(probe.pixels.count(halo));
    EXPECT_LE(Distance(probe.pixels.at(halo), colour(fsgen::kPicHalo)), 3);
}

// The score HUD's dash gauge stands at the bottom of the screen at both stage probes, in one of
// its sample pictures (a run starts with it full, pulsing).
TEST(VelotrekPlays, TheDashGaugeIsOnScreen) {
    const ProgramRun& run = GameRun();
    ASSERT_EQ(run.probes.size(), 4u) << run.log;
    std::vector<int32_t> pictures = {fsgen::kPicGaugeEmpty, fsgen::kPicGaugeFull, fsgen::kPicGaugeFlash};
    for (int32_t k = 0; k <= 10; ++k) pictures.push_back(fsgen::kPicGaugeFill0 + k);
    const auto which = [&](Rgb c) {
        for (int32_t p : pictures) {
            const uint32_t v = fsgen::SpritePictureColor(p);
            if (Distance(c, Rgb{int(v >> 16) & 0xFF, int(v >> 8) & 0xFF, int(v) & 0xFF}) <= 3) return p;
        }
        return int32_t(-1);
    };
    for (const Probe* probe : {&run.probes[1], &run.probes[3]}) {
        SCOPED_TRACE(testing::Message() << "game frame " << probe->modeFrame);
        const fsgen::HudPlace gauge = fsgen::HudPicturePlace(45, 2);
        const std::pair<int, int> middle = {int(gauge.x), int(gauge.y)};
        ASSERT_TRUE(probe->pixels.count(middle));
        const int32_t shown = which(probe->pixels.at(middle));
        EXPECT_GE(shown, 0) << "no gauge picture at " << middle.first << "," << middle.second;
        for (int dx : {-120, 120}) {
            const std::pair<int, int> at = {middle.first + dx, middle.second};
            ASSERT_TRUE(probe->pixels.count(at));
            EXPECT_EQ(which(probe->pixels.at(at)), shown) << at.first;
        }
    }
}

TEST(VelotrekPlays, WithoutAPressNoGameStarts) {
    const ProgramRun run = RunProgram("VELOTREK_PIXELS_AT='9:1,9:" + std::to_string(kFirstProbe) + "'");
    ASSERT_EQ(run.exitCode, 0) << run.log;
    // No probe of mode 9 (the attract loop's tutorial and demo run stages of their own).
    EXPECT_TRUE(run.probes.empty()) << run.log;
}

// ---- a lane change on the small portrait display row ----
// The runner stands in the middle lane, a grey body of its own colour between the lane tiles;
// the follow camera keeps it near the middle of the frame. After the opening guide is skipped
// (Return again at program frame 200) a Left press at program frame 460 moves it one lane to the
// left on screen well within the lane change's time, and without a press it stays where it is.
// The press and its probes come on the straight before the first track end, whose jump the runner
// takes at about program frame 500 (the camera swings with it).
constexpr int kRowWidth = 450;
constexpr int kRowHeight = 800;
// Program frame = mode 9's frame + 61 for a start press at program frame 60.
constexpr int kGameModeOffset = 61;
constexpr int kLeftPress = 460;
// A row through the runner's body, above the obstacles' feet and the distance prompt's boxes.
constexpr int kBodyRow = 540;
constexpr int kBodyStep = 3;
// A lane measures about 80 pixels across on that row (the lane tiles' period).
constexpr int kLaneWidth = 80;
const Rgb kRunnerColour = {0x99, 0x99, 0x99};

Points BodyRow() {
    Points points;
    for (int x = 0; x < kRowWidth; x += kBodyStep) points.push_back({x, kBodyRow});
    return points;
}

// Where the runner's body ends on the right along the body row: the right end of the run of the
// runner's colour, at least 20 pixels wide, whose middle lies nearest the frame's middle; -1 when
// there is none. On this small row the HUD's distance prompt stands over the left lane, so the
// body's left side may lie behind it: its right edge is what shows where it is.
int RunnerRightEdge(const Probe& probe) {
    int best = -1;
    int bestCentre = -1;
    int start = -1;
    for (int x = 0; x <= kRowWidth; x += kBodyStep) {
        const auto at = probe.pixels.find({x, kBodyRow});
        const bool body = at != probe.pixels.end() && Distance(at->second, kRunnerColour) <= 6;
        if (body && start < 0) start = x;
        if (!body && start >= 0) {
            const int end = x - kBodyStep;
            const int centre = (start + end) / 2;
            if (end - start >= 20 &&
                (best < 0 || std::abs(centre - kRowWidth / 2) < std::abs(bestCentre - kRowWidth / 2))) {
                best = end;
                bestCentre = centre;
            }
            start = -1;
        }
    }
    return best;
}

ProgramRun LaneRun(const std::string& name, bool left) {
    const int frames[] = {kLeftPress, kLeftPress + 10, kLeftPress + 15, kLeftPress + 20};
    std::string at;
    for (int frame : frames) at += "9:" + std::to_string(frame - kGameModeOffset) + ",";
    std::string keys = "60:Return:5 200:Return:5";
    if (left) keys += " " + std::to_string(kLeftPress) + ":Left:3";
    const std::string state = ShotFolder() + "/../lane-state-" + name;
    return RunProgram("VELOTREK_DISPLAY_ROW=27 VELOTREK_FRAMES=" + std::to_string(kLeftPress + 21) +
                          " VELOTREK_STATE_DIR='" + state + "' VELOTREK_KEYS='" + keys + "' VELOTREK_PIXELS_AT='" + at +
                          "' VELOTREK_SHOTS='" + ShotFolder() + "/lane-" + name + "'",
                      BodyRow());
}

TEST(VelotrekChangesLanes, ALeftPressMovesTheRunnerOneLaneLeftAndNoPressLeavesItInPlace) {
    // The two runs are alike up to the press; each has a state folder of its own.
    std::future<ProgramRun> pressed = std::async(std::launch::async, LaneRun, "left", true);
    const ProgramRun still = LaneRun("still", false);
    const ProgramRun left = pressed.get();
    for (const ProgramRun* run : {&still, &left}) {
        ASSERT_EQ(run->exitCode, 0) << run->log;
        EXPECT_EQ(run->log.find("[ScriptMgr]Error"), std::string::npos) << run->log;
        ASSERT_EQ(run->probes.size(), 4u) << run->log;
        for (const Probe& probe : run->probes) {
            EXPECT_EQ(probe.width, kRowWidth);
            EXPECT_EQ(probe.height, kRowHeight);
        }
    }
    // Where the press comes the runner is in the middle of the frame in both runs (its body
    // about 70 pixels wide).
    const int edge = RunnerRightEdge(still.probes[0]);
    ASSERT_GE(edge, 0) << "no runner on row " << kBodyRow;
    EXPECT_LE(std::abs(edge - 35 - kRowWidth / 2), 12);
    EXPECT_EQ(RunnerRightEdge(left.probes[0]), edge);
    const int after[] = {0, 10, 15, 20};
    for (size_t i = 1; i < 4; ++i) {
        SCOPED_TRACE(testing::Message() << after[i] << " frames after the press");
        // No press: the runner keeps its place and its own colour.
        EXPECT_LE(std::abs(RunnerRightEdge(still.probes[i]) - edge), kBodyStep);
        const int moved = RunnerRightEdge(left.probes[i]);
        ASSERT_GE(moved, 0) << left.log;
        // The press: the body shows left of its old place by most of a lane, never by two.
        EXPECT_GE(edge - moved, kLaneWidth * 2 / 3);
        EXPECT_LE(edge - moved, kLaneWidth * 3 / 2);
        // Where the body stood, the lanes behind it show through.
        const Rgb uncovered = left.probes[i].pixels.at({edge - 15 - (edge - 15) % kBodyStep, kBodyRow});
        EXPECT_GT(Distance(uncovered, kRunnerColour), 6);
    }
}

} // namespace
