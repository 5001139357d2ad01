// Automatic play in the running program: velotrek runs headless on the fixed time step from a
// program folder of the test's own whose configuration script switches automatic play on, on the
// small portrait display row, its operator settings' lives switch off (an automatic player of the
// slowest reaction falls at track ends now and then; without lives it runs on). Game after game
// starts from the attract loop, runs its stage to the boss spring, fights the boss to the battle's
// end and returns to the logo; the log carries no script error and no slow-frame warning; the
// bookkeeping counts every game; the resident memory after the third game is within 5 % of that
// after the first. The first game's frames are read back on the select screen, over the HUD while
// the runner runs and on the closing screen.
#include <gtest/gtest.h>

#include "sample_screens.h"
#include "sample_sprites.h"

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kModeLogo = 2;
constexpr int kModeGame = 9;
// An automatic game on the sample stage takes about 2,700 frames from the select screen through
// the stage (a fall or a hit costs a respawn), the boss run, the attack and the closing screens;
// three games and the attract frames between them fit in this many.
constexpr int kFrames = 8700;
constexpr int kGames = 3;
constexpr int kGameBound = 3200;

// Probes of the first game, in game-mode frames: the select screen, the run with the HUD, and two
// frames of the game over after the boss battle (the first game ends about 2,730 frames in).
constexpr int kSelectProbe = 100;
constexpr int kRunProbe = 300;
constexpr int kClosingProbes[] = {2650, 2700};

constexpr int kWidth = 450;
constexpr int kHeight = 800;

struct Rgb {
    int r, g, b;
};

int Distance(Rgb a, Rgb b) {
    return std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
}

Rgb FromWord(uint32_t c) { return Rgb{int(c >> 16) & 0xFF, int(c >> 8) & 0xFF, int(c) & 0xFF}; }

// The sample select screen's background (picture 63 of the game screens' strip) and its
// characters (pictures 48 to 56); on the small row the current character's cell covers 140 to 340
// across and 400 to 600 down.
constexpr Rgb kSelectBackground = {0xCB, 0x6A, 0x7D};
const Rgb kCharacterColours[] = {{86, 141, 222}, {145, 224, 79}, {204, 51, 192}, {7, 134, 49},  {66, 217, 162},
                                 {125, 44, 19},  {184, 127, 132}, {243, 210, 245}, {46, 37, 102}};
constexpr std::pair<int, int> kCharacterPoint = {240, 500};
// The sample background's sky and the track's two lane tile colours.
constexpr Rgb kSkyColour = {0x59, 0x99, 0xE6};
const Rgb kTrackColours[] = {{0x86, 0x4D, 0x1D}, {0x1D, 0x43, 0x7D}};
// The dash gauge at the top left: its fill of no tenths while nothing fills it.
constexpr std::pair<int, int> kGaugePoint = {45, 10};

bool IsTrack(Rgb c) {
    for (Rgb t : kTrackColours) {
        if (Distance(c, t) <= 12) return true;
    }
    return false;
}

// A grid over the small portrait frame.
std::string GridPoints() {
    std::string points;
    for (int y = 10; y < kHeight; y += 40) {
        for (int x = 15; x < kWidth; x += 30) points += std::to_string(x) + "," + std::to_string(y) + " ";
    }
    return points;
}

// A program folder of the test's own: the binary hard-linked (or copied) into bin/, the data
// folder's entries linked but for the scripts, which are copied with automatic play switched on.
std::string LayOutProgram() {
    const fs::path root = fs::current_path() / "autoplay";
    fs::remove_all(root);
    fs::create_directories(root / "bin");
    fs::create_directories(root / "fs");
    const fs::path program = VELOTREK_PROGRAM;
    std::error_code error;
    fs::create_hard_link(program, root / "bin" / "velotrek", error);
    if (error) {
        fs::copy_file(program, root / "bin" / "velotrek");
    }
    const fs::path data = program.parent_path().parent_path() / "fs";
    for (const fs::directory_entry& entry : fs::directory_iterator(data)) {
        const fs::path name = entry.path().filename();
        if (name == "script") {
            fs::copy(entry.path(), root / "fs" / name, fs::copy_options::recursive);
        } else {
            fs::create_symlink(entry.path(), root / "fs" / name);
        }
    }
    const fs::path config = root / "fs" / "script" / "config.lua";
    std::ifstream in(config);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::string off = "AUTOPLAY_ENABLE = false";
    const size_t at = text.find(off);
    EXPECT_NE(at, std::string::npos) << "the configuration script names the switch";
    if (at != std::string::npos) {
        text.replace(at, off.size(), "AUTOPLAY_ENABLE = true");
    }
    std::ofstream(config) << text;
    return (root / "bin" / "velotrek").string();
}

// CRC-32 (reflected, polynomial 0xEDB88320, initial value 0) as the backup records keep it.
uint32_t Crc32(const uint8_t* data, size_t size) {
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc ^= data[i];
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1u)));
    }
    return ~crc;
}

uint32_t Word(const std::vector<uint8_t>& b, size_t at) {
    return uint32_t(b[at]) | uint32_t(b[at + 1]) << 8 | uint32_t(b[at + 2]) << 16 | uint32_t(b[at + 3]) << 24;
}

// The bookkeeping record's game count (512 bytes at SRAM 0x4000, the count at offset 24), or -1
// when the state folder's SRAM holds no valid record there.
long GameCount(const std::string& state) {
    std::ifstream in(state + "/sram.bin", std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    constexpr size_t kAt = 0x4000, kRecord = 512;
    if (bytes.size() < kAt + kRecord || Word(bytes, kAt) != Crc32(&bytes[kAt + 4], kRecord - 4)) return -1;
    return long(Word(bytes, kAt + 24));
}

// Resident memory of the process in KiB, or -1.
long ResidentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        long kib = 0;
        if (std::sscanf(line.c_str(), "VmRSS: %ld kB", &kib) == 1) return kib;
    }
    return -1;
}

void PutWord(std::vector<uint8_t>& b, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i) b[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// A short first run writes the default operator settings into the state folder's EEPROM; both
// copies of the settings record (104 bytes at 0x1000 and 0x1100, a CRC-32 of bytes 4 on in front)
// then get the lives switch (offset 20) off. False when the record is not where it belongs.
bool SettingsWithoutLives(const std::string& program, const std::string& state) {
    const std::string command = "cd '" + fs::path(program).parent_path().string() +
                                "' && VELOTREK_WINDOW=headless SDL_AUDIODRIVER=dummy VELOTREK_FIXED_STEP=1 "
                                "VELOTREK_DISPLAY_ROW=27 VELOTREK_STATE_DIR='" + state +
                                "' VELOTREK_FRAMES=20 ./velotrek >/dev/null 2>&1";
    if (std::system(command.c_str()) != 0) return false;
    const std::string path = state + "/eeprom.bin";
    std::ifstream in(path, std::ios::binary);
    std::vector<uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    constexpr size_t kRecord = 104;
    for (size_t copy : {size_t(0x1000), size_t(0x1100)}) {
        if (bytes.size() < copy + kRecord || Word(bytes, copy) != Crc32(&bytes[copy + 4], kRecord - 4)) return false;
        PutWord(bytes, copy + 20, 0);
        PutWord(bytes, copy, Crc32(&bytes[copy + 4], kRecord - 4));
    }
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    return true;
}

using Pixels = std::map<std::pair<int, int>, Rgb>;

struct Game {
    int startFrame = 0;
    int endFrame = 0; // the logo's first frame after it
    long residentAfter = -1;
    bool bossBattle = false;  // the battle began
    bool bossEnded = false;   // its attack came to an end, won or lost
    bool spring = false;      // the runner reached the boss spring
    std::map<int, Pixels> probes; // by game-mode frame
};

struct AutoplayResult {
    std::string log;
    int exitCode = -1;
    std::vector<Game> games; // the games that ended, in order
    long gameCount = -1; // the bookkeeping's game count in the state folder after the run
};

bool Has(const char* line, const char* text) { return std::strstr(line, text) != nullptr; }

const AutoplayResult& AutoplayRun() {
    static const AutoplayResult run = [] {
        AutoplayResult result;
        const std::string program = LayOutProgram();
        const std::string state = (fs::current_path() / "state").string();
        fs::remove_all(state);
        fs::create_directories(state);
        if (!SettingsWithoutLives(program, state)) {
            ADD_FAILURE() << "no settings record in " << state << "/eeprom.bin after a first run";
            return result;
        }
        const std::string probes = "2:1,9:1,9:" + std::to_string(kSelectProbe) + ",9:" + std::to_string(kRunProbe) +
                                   ",9:" + std::to_string(kClosingProbes[0]) + ",9:" + std::to_string(kClosingProbes[1]);
        const std::string command =
            "echo pid $$; cd '" + fs::path(program).parent_path().string() +
            "' && VELOTREK_WINDOW=headless SDL_AUDIODRIVER=dummy VELOTREK_FIXED_STEP=1 VELOTREK_DISPLAY_ROW=27 "
            "VELOTREK_STATE_DIR='" + state + "' VELOTREK_FRAMES=" + std::to_string(kFrames) +
            " VELOTREK_PIXELS='" + GridPoints() + "' VELOTREK_PIXELS_AT='" + probes + "' exec ./velotrek 2>&1";
        FILE* output = popen(command.c_str(), "r");
        if (output == nullptr) {
            ADD_FAILURE() << "cannot start " << program;
            return result;
        }
        int pid = -1;
        bool inGame = false;
        Game game;
        Pixels* probe = nullptr;
        int probeFrame = -1;
        char line[512];
        while (std::fgets(line, sizeof line, output)) {
            result.log += line;
            int frame = 0, mode = 0, at = 0, x = 0, y = 0;
            unsigned word = 0;
            if (pid < 0 && std::sscanf(line, "pid %d", &pid) == 1) continue;
            if (inGame) {
                game.bossBattle = game.bossBattle || Has(line, "BossBattleSystem::Enable()");
                game.bossEnded = game.bossEnded || Has(line, "Boss end success!!") || Has(line, "Boss end fail!!");
                game.spring = game.spring || Has(line, "SpringStart::ScriptMgr_SendSignal(E_SCRIPT_SIGNAL_CREATE_NEXT_TRACK)");
            }
            if (probe != nullptr && std::sscanf(line, "velotrek: frame %d pixel %d,%d = %x", &frame, &x, &y, &word) == 4 &&
                frame == probeFrame) {
                (*probe)[{x, y}] = FromWord(word);
                continue;
            }
            if (std::sscanf(line, "velotrek: frame %d mode %d at %d", &frame, &mode, &at) != 3) continue;
            probe = nullptr;
            if (mode == kModeGame && at == 1) {
                inGame = true;
                game = Game();
                game.startFrame = frame;
            } else if (mode == kModeLogo && at == 1 && inGame) {
                inGame = false;
                game.endFrame = frame;
                game.residentAfter = ResidentKiB(pid);
                result.games.push_back(game);
            }
            if (mode == kModeGame && inGame) {
                probe = &game.probes[at];
                probeFrame = frame;
            }
        }
        const int status = pclose(output);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.gameCount = GameCount(state);
        return result;
    }();
    return run;
}

std::string Tail(const std::string& log) { return log.substr(log.size() > 4000 ? log.size() - 4000 : 0); }

TEST(VelotrekAutoplay, GameAfterGameRunsToTheBossFightsItAndReturnsToTheLogo) {
    const AutoplayResult& run = AutoplayRun();
    EXPECT_EQ(run.exitCode, 0) << Tail(run.log);
    ASSERT_GE(int(run.games.size()), kGames) << Tail(run.log);
    for (size_t i = 0; i < run.games.size(); ++i) {
        SCOPED_TRACE(testing::Message() << "game " << i << " from frame " << run.games[i].startFrame);
        const Game& g = run.games[i];
        EXPECT_TRUE(g.spring) << "the runner reaches the boss spring";
        EXPECT_TRUE(g.bossBattle) << "the boss battle begins";
        EXPECT_TRUE(g.bossEnded) << "the boss battle ends";
        EXPECT_GT(g.endFrame - g.startFrame, 300) << "the game runs its stage";
        EXPECT_LT(g.endFrame - g.startFrame, kGameBound) << "the game ends within the sample stage's bound";
    }
    EXPECT_EQ(run.log.find("[ScriptMgr]Error"), std::string::npos);
    EXPECT_EQ(run.log.find("LONG TIME CONSUMING WARNING"), std::string::npos);
}

TEST(VelotrekAutoplay, TheBookkeepingCountsEveryGame) {
    const AutoplayResult& run = AutoplayRun();
    ASSERT_GE(int(run.games.size()), kGames);
    EXPECT_EQ(run.gameCount, long(run.games.size())) << "one count for each game that ended";
}

TEST(VelotrekAutoplay, ResidentMemoryDoesNotGrowFromGameToGame) {
    const AutoplayResult& run = AutoplayRun();
    ASSERT_GE(int(run.games.size()), kGames);
    const long first = run.games[0].residentAfter;
    const long third = run.games[kGames - 1].residentAfter;
    ASSERT_GT(first, 0);
    ASSERT_GT(third, 0);
    EXPECT_LE(double(third), double(first) * 1.05) << first << " KiB after the first game, " << third
                                                     << " after the third";
}

// The first game read back where the sample data draws: the select screen's background and the
// chosen character's cell; the run under the sky with the track below and the dash gauge at the
// top left; the game over's banner after the boss battle.
TEST(VelotrekAutoplay, TheFirstGamesScreensShowTheSampleData) {
    const AutoplayResult& run = AutoplayRun();
    ASSERT_GE(int(run.games.size()), 1) << Tail(run.log);
    const Game& g = run.games[0];
    for (int at : {kSelectProbe, kRunProbe, kClosingProbes[0], kClosingProbes[1]}) {
        ASSERT_EQ(g.probes.count(at), 1u) << "game frame " << at << " is probed";
        ASSERT_FALSE(g.probes.at(at).empty()) << "game frame " << at;
    }
    {
        SCOPED_TRACE("select screen");
        const Pixels& p = g.probes.at(kSelectProbe);
        int background = 0, track = 0;
        for (const auto& [at, colour] : p) {
            background += Distance(colour, kSelectBackground) <= 3 ? 1 : 0;
            track += IsTrack(colour) ? 1 : 0;
        }
        EXPECT_GE(background * 2, int(p.size()));
        EXPECT_EQ(track, 0);
        ASSERT_EQ(p.count(kCharacterPoint), 1u);
        int which = -1;
        for (size_t i = 0; i < std::size(kCharacterColours); ++i) {
            if (Distance(p.at(kCharacterPoint), kCharacterColours[i]) <= 3) which = int(i);
        }
        EXPECT_GE(which, 0) << "a character's picture in the current cell";
    }
    {
        SCOPED_TRACE("the run");
        const Pixels& p = g.probes.at(kRunProbe);
        int sky = 0, top = 0, track = 0;
        for (const auto& [at, colour] : p) {
            if (at.second < kHeight / 5) {
                ++top;
                sky += Distance(colour, kSkyColour) <= 12 ? 1 : 0;
            } else if (at.second > kHeight / 2) {
                track += IsTrack(colour) ? 1 : 0;
            }
        }
        EXPECT_GE(sky * 4, top * 3) << sky << " of " << top << " points above the horizon";
        EXPECT_GE(track, 30) << "the track fills much of the lower half";
        ASSERT_EQ(p.count(kGaugePoint), 1u);
        EXPECT_LE(Distance(p.at(kGaugePoint), FromWord(fsgen::SpritePictureColor(fsgen::kPicGaugeFill0))), 3);
    }
    {
        SCOPED_TRACE("game over");
        // The banner's pictures as it enters, holds and leaves; it lies across the frame.
        int banner = 0;
        for (int at : kClosingProbes) {
            for (const auto& [point, colour] : g.probes.at(at)) {
                for (int32_t picture : {fsgen::kScrGameOverEnter, fsgen::kScrGameOverHold, fsgen::kScrGameOverLeave}) {
                    banner += Distance(colour, FromWord(fsgen::ScreenPictureColor(picture))) <= 3 ? 1 : 0;
                }
            }
        }
        EXPECT_GE(banner, 3) << "points of the game over's banner";
    }
}

} // namespace
