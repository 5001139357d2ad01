// One automatic game to the boss and back in the running program: velotrek runs headless on the
// fixed time step from a program folder of the test's own with automatic play switched on and the
// operator settings' lives switch off (an automatic player of the slowest reaction misses a jump
// now and then, which with one life would end the game before the boss). The game starts at the
// logo without a coin, the boss battle begins on the boss run, the runner reaches the spring at its
// end, the attack ends, the game ends and the logo follows. Frames of the game are read back every
// few frames: the select screen, the run under its HUD (the runner's introduction, the distance
// prompt, the track events), the boss attack with its reticule, the battle's end and the game
// over's banner.
#include "sample_game_screens.h"
#include "sample_screens.h"
#include "sample_sprites.h"

#include <gtest/gtest.h>

#include "mode_probe_lines.h"
#include "program_folder.h"
#include "program_records.h"

#include <sys/wait.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <utility>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kModeLogo = 2;
constexpr int kModeGame = 9;
// An automatic game on the test folder's stage takes about 1,880 frames from the select screen
// through the stage, the boss run, the attack and the closing screens (about 2,730 on the sample
// stage); it starts about 40 frames in, and bank loads take their own time.
constexpr int kFrames = 2050;
constexpr int kGameBound = 2000;
// The small portrait display row and the probes over it: a grid, read every few game frames.
constexpr int kWidth = 450;
constexpr int kHeight = 800;
constexpr int kSpacing = 30;
constexpr int kProbeEvery = 10;
// The software rasteriser draws with this many threads of its own, which keeps the run within a
// few minutes of the test command.
constexpr int kRasterThreads = 4;
// Besides the grid: a point inside the select screen's current character cell, and two rows
// through the boss attack reticule, whose target stands at the middle of the frame in the attack:
// its markers' pieces are 16 pixels across, a dozen above and below the target's row.
constexpr const char* kExtraPoints = "255,490";
constexpr int kReticuleRows[] = {388, 412};
constexpr int kReticuleStep = 4;

std::string ExtraPoints() {
    std::string points = kExtraPoints;
    for (int y : kReticuleRows) {
        for (int x = kReticuleStep / 2; x < kWidth; x += kReticuleStep) {
            points += " " + std::to_string(x) + "," + std::to_string(y);
        }
    }
    return points;
}
// The probed game frames of the select screen (before the run starts at about 135) and of the run.
constexpr int kSelectProbe = 100;
constexpr int kRunProbe = 300;
// The sample background's sky and the track's two lane tile colours, lit, so near rather than equal.
constexpr uint32_t kSkyColour = 0x5999E6;
constexpr uint32_t kTrackColours[] = {0x864D1D, 0x1D437D};

using modeprobe::Near;
using modeprobe::PointsOf;
using modeprobe::Probe;

// What the program printed, tied to the game frame of the last probe before it.
struct Event {
    int gameFrame = 0;
    std::string text;
};

struct BossRun {
    std::string log;
    int exitCode = -1;
    std::vector<Probe> probes;
    std::vector<Event> events;
    long gameCount = -1;
};

// The game-mode probes: every kProbeEvery frames up to the bound, and the logo's first frame.
std::string ProbeFrames() {
    std::string at = "2:1";
    for (int f = kProbeEvery; f < kGameBound; f += kProbeEvery) at += ",9:" + std::to_string(f);
    return at;
}

// The test folder's stage is shorter than the sample's: the redemption stage's last four phases
// take 100 units each instead of 300 (the boss run follows at 760 instead of 1,560), so that the
// game reaches the boss in fewer frames. Every phase kind still comes, in its order.
void ShortenRedemptionStage(const fs::path& script) {
    std::ifstream in(script);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    in.close();
    const std::pair<const char*, const char*> phases[] = {
        {"\"2_360_300_\"", "\"2_360_100_\""},
        {"\"3_660_300_\"", "\"3_460_100_\""},
        {"\"4_960_300_\"", "\"4_560_100_\""},
        {"\"5_1260_300_\"", "\"5_660_100_\""},
    };
    for (const auto& [from, to] : phases) {
        const size_t at = text.find(from);
        ASSERT_NE(at, std::string::npos) << "the difficulty script's redemption row holds " << from;
        text.replace(at, std::strlen(from), to);
    }
    std::ofstream(script) << text;
}

const char* const kWatched[] = {
    "SpringStart::ScriptMgr_SendSignal(E_SCRIPT_SIGNAL_CREATE_NEXT_TRACK)",
    "BossBattleSystem::Enable()",
    "Boss end success!!",
    "Boss end fail!!",
};

const BossRun& RunToTheBoss() {
    static const BossRun run = [] {
        BossRun result;
        const std::string program = LayOutAutoplayProgram(fs::current_path() / "autoplay");
        ShortenRedemptionStage(fs::current_path() / "autoplay" / "fs" / "script" / "difficulty.lua");
        const fs::path state = fs::current_path() / "state";
        fs::remove_all(state);
        fs::create_directories(state);
        const std::string environment = "cd '" + fs::path(program).parent_path().string() +
                                        "' && VELOTREK_WINDOW=headless SDL_AUDIODRIVER=dummy LP_NUM_THREADS=" +
                                        std::to_string(kRasterThreads) + " "
                                        "VELOTREK_FIXED_STEP=1 VELOTREK_DISPLAY_ROW=27 VELOTREK_STATE_DIR='" +
                                        state.string() + "' ";
        // A first short run writes the default records; then the lives switch goes off.
        if (std::system((environment + "VELOTREK_FRAMES=20 ./velotrek >/dev/null 2>&1").c_str()) != 0) {
            ADD_FAILURE() << "the first run of " << program << " failed";
            return result;
        }
        programrecords::EditRecord(state, programrecords::kSettings,
                                   [](uint8_t* record) { programrecords::PutWord(record + programrecords::kSettingLives, 0); });
        const std::string command = environment + "VELOTREK_FRAMES=" + std::to_string(kFrames) + " VELOTREK_PIXELS='" +
                                    modeprobe::Grid(kSpacing, kWidth, kHeight) + ExtraPoints() + "' VELOTREK_PIXELS_AT='" +
                                    ProbeFrames() + "' ./velotrek 2>&1";
        FILE* output = popen(command.c_str(), "r");
        if (output == nullptr) {
            ADD_FAILURE() << "cannot start " << program;
            return result;
        }
        char line[512];
        while (std::fgets(line, sizeof line, output)) {
            const std::string text = line;
            if (text.rfind("velotrek: frame ", 0) != 0) result.log += text;
            modeprobe::ReadLine(text, result.probes);
            for (const char* watched : kWatched) {
                if (text.find(watched) != std::string::npos) {
                    const int at = result.probes.empty() || result.probes.back().mode != kModeGame
                                       ? 0
                                       : result.probes.back().modeFrame;
                    result.events.push_back({at, watched});
                }
            }
        }
        const int status = pclose(output);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.gameCount = programrecords::GameCount(state);
        // The program's own lines stay in the test's folder for a person to look at.
        if (FILE* kept = std::fopen("boss_run.log", "w")) {
            std::fputs(result.log.c_str(), kept);
            std::fclose(kept);
        }
        return result;
    }();
    return run;
}

std::string Tail(const std::string& log) { return log.substr(log.size() > 4000 ? log.size() - 4000 : 0); }

// The game frame of the first event `text`, or -1.
int FirstFrameOf(const BossRun& run, const std::string& text) {
    for (const Event& e : run.events) {
        if (e.text == text) return e.gameFrame;
    }
    return -1;
}

// The game frames of the battle's start, the spring at the boss run's end and the attack's end
// (won or lost); -1 for one that did not come.
struct Moments {
    int battle = -1;
    int spring = -1;
    int ended = -1;
};

Moments MomentsOf(const BossRun& run) {
    Moments m;
    m.battle = FirstFrameOf(run, kWatched[1]);
    m.spring = FirstFrameOf(run, kWatched[0]);
    m.ended = FirstFrameOf(run, kWatched[2]);
    if (m.ended < 0) m.ended = FirstFrameOf(run, kWatched[3]);
    return m;
}

// The game's probes, in frame order; those of a next game that automatic play starts from the
// logo before the run's last frame are left out.
std::vector<const Probe*> GameProbes(const BossRun& run) {
    std::vector<const Probe*> found;
    for (const Probe& p : run.probes) {
        if (p.mode != kModeGame) continue;
        if (!found.empty() && p.modeFrame < found.back()->modeFrame) break;
        found.push_back(&p);
    }
    return found;
}

TEST(VelotrekBossRun, TheGameReachesTheBossSpringFightsTheBossAndReturnsToTheLogo) {
    const BossRun& run = RunToTheBoss();
    EXPECT_EQ(run.exitCode, 0) << Tail(run.log);
    EXPECT_NE(run.log.find("velotrek: " + std::to_string(kFrames) + " frames done"), std::string::npos);
    const int spring = FirstFrameOf(run, kWatched[0]);
    const int battle = FirstFrameOf(run, kWatched[1]);
    const int won = FirstFrameOf(run, kWatched[2]);
    const int lost = FirstFrameOf(run, kWatched[3]);
    const int ended = won >= 0 ? won : lost;
    // The battle is enabled as the boss run begins; the spring at its end starts the attack.
    EXPECT_GT(battle, 0) << "the boss battle begins\n" << Tail(run.log);
    EXPECT_GE(spring, battle) << "the runner reaches the spring";
    EXPECT_GT(ended, spring) << "the boss battle ends, won or lost";
    // The logo's first frame after the game, within the sample stage's bound.
    const std::vector<const Probe*> game = GameProbes(run);
    int logo = -1;
    for (const Probe& p : run.probes) {
        if (logo < 0 && p.mode == kModeLogo && p.modeFrame == 1 && !game.empty() && p.frame > game.front()->frame) {
            logo = p.frame;
        }
    }
    EXPECT_GT(logo, 0) << "the logo follows the game\n" << Tail(run.log);
    EXPECT_EQ(run.gameCount, 1) << "the bookkeeping counts the game";
    EXPECT_EQ(run.log.find("[ScriptMgr]Error"), std::string::npos) << Tail(run.log);
    EXPECT_EQ(run.log.find("LONG TIME CONSUMING WARNING"), std::string::npos);
}

const Probe* GameProbeAt(const BossRun& run, int gameFrame) {
    for (const Probe* p : GameProbes(run)) {
        if (p->modeFrame == gameFrame) return p;
    }
    return nullptr;
}

// The game read back where the sample data draws: the roulette's background and a character in
// its cell; the run under the sky with the track below and the dash gauge at the top left; the
// game over's banner after the boss battle.
TEST(VelotrekBossRun, TheSelectTheRunAndTheGameOverShowTheSampleData) {
    const BossRun& run = RunToTheBoss();
    {
        SCOPED_TRACE("select screen");
        const Probe* p = GameProbeAt(run, kSelectProbe);
        ASSERT_NE(p, nullptr);
        ASSERT_FALSE(p->pixels.empty());
        const size_t background = PointsOf(*p, fsgen::GameScreenPictureColor(fsgen::kGsSelectBack)).size();
        EXPECT_GE(background * 2, p->pixels.size()) << "the background covers the frame";
        ASSERT_EQ(p->pixels.count({255, 490}), 1u);
        int character = -1;
        for (int k = 0; k < 9; ++k) {
            if (Near(p->pixels.at({255, 490}), fsgen::GameScreenPictureColor(fsgen::kGsCharacter0 + k) & 0xFFFFFFu, 3)) {
                character = k;
            }
        }
        EXPECT_GE(character, 0) << "a character's picture in the current cell";
    }
    {
        SCOPED_TRACE("the run");
        const Probe* p = GameProbeAt(run, kRunProbe);
        ASSERT_NE(p, nullptr);
        int sky = 0, top = 0, track = 0;
        for (const auto& [at, colour] : p->pixels) {
            if (at.second < kHeight / 5 && at.first > 100) {
                ++top;
                sky += Near(colour, kSkyColour, 12) ? 1 : 0;
            } else if (at.second > kHeight / 2) {
                for (uint32_t t : kTrackColours) track += Near(colour, t, 12) ? 1 : 0;
            }
        }
        EXPECT_GE(sky * 4, top * 3) << sky << " of " << top << " points above the horizon";
        EXPECT_GE(track, 20) << "the track fills much of the lower half";
    }
    {
        SCOPED_TRACE("game over");
        // The banner's pictures as it enters, holds and leaves, in the probes after the battle.
        int after = FirstFrameOf(run, kWatched[2]);
        if (after < 0) after = FirstFrameOf(run, kWatched[3]);
        ASSERT_GT(after, 0);
        size_t banner = 0;
        for (const Probe* p : GameProbes(run)) {
            if (p->modeFrame <= after) continue;
            for (int32_t picture : {fsgen::kScrGameOverEnter, fsgen::kScrGameOverHold, fsgen::kScrGameOverLeave}) {
                banner += PointsOf(*p, fsgen::ScreenPictureColor(picture)).size();
            }
        }
        EXPECT_GE(banner, 3u) << "points of the game over's banner";
    }
}

// How many of the game's probes from game frame `from` to `to` show any of `pictures` (sprite
// pictures of the in-play HUD) at two grid points or more.
int ProbesShowing(const BossRun& run, int from, int to, const std::vector<int32_t>& pictures) {
    int shown = 0;
    for (const Probe* p : GameProbes(run)) {
        if (p->modeFrame < from || p->modeFrame > to) continue;
        size_t points = 0;
        for (int32_t picture : pictures) points += PointsOf(*p, fsgen::SpritePictureColor(picture)).size();
        shown += points >= 2 ? 1 : 0;
    }
    return shown;
}

std::vector<int32_t> PictureRun(int32_t first, int32_t count) {
    std::vector<int32_t> pictures;
    for (int32_t k = 0; k < count; ++k) pictures.push_back(first + k);
    return pictures;
}

// The HUD over the running character: the track's signs and the direction prompts at its events,
// dark and then lit, with the halo; in the boss attack the call-out's two pictures and the swipe
// prompt, dark and lit.
TEST(VelotrekBossRun, TheHudShowsTrackEventsAndTheBossAttack) {
    const BossRun& run = RunToTheBoss();
    const auto [battle, spring, ended] = MomentsOf(run);
    ASSERT_GT(battle, kSelectProbe);
    ASSERT_GT(ended, spring);
    {
        SCOPED_TRACE("the run");
        EXPECT_GE(ProbesShowing(run, kSelectProbe, battle, PictureRun(fsgen::kPicSign0, 6)), 2) << "track signs";
        EXPECT_GE(ProbesShowing(run, kSelectProbe, battle, PictureRun(fsgen::kPicPromptDark0, 4)), 1) << "dark prompts";
        EXPECT_GE(ProbesShowing(run, kSelectProbe, battle, PictureRun(fsgen::kPicPromptLit0, 4)), 1) << "lit prompts";
        EXPECT_GE(ProbesShowing(run, kSelectProbe, battle, {fsgen::kPicHalo}), 1) << "the prompt's halo";
    }
    {
        SCOPED_TRACE("the boss attack");
        EXPECT_GE(ProbesShowing(run, spring, ended, {fsgen::kPicCallFirst}), 1) << "the call-out";
        EXPECT_GE(ProbesShowing(run, spring, ended, {fsgen::kPicCallSecond}), 1) << "the call-out's second picture";
        EXPECT_GE(ProbesShowing(run, spring, ended, {fsgen::kPicSwipeDark}), 1) << "the swipe prompt";
        EXPECT_GE(ProbesShowing(run, spring, ended, {fsgen::kPicSwipeLit}), 1) << "the swipe prompt lit";
    }
    // What each probe of the game showed of the in-play HUD's pictures, for a person to read.
    if (FILE* kept = std::fopen("boss_run_pictures.txt", "w")) {
        for (const Probe* p : GameProbes(run)) {
            std::fprintf(kept, "game frame %d:", p->modeFrame);
            for (int32_t picture = 0; picture < fsgen::kPicCount; ++picture) {
                const auto points = PointsOf(*p, fsgen::SpritePictureColor(picture));
                if (!points.empty()) {
                    std::fprintf(kept, " sprite %d x%zu (%d,%d)", picture, points.size(), points[0].first,
                                 points[0].second);
                }
            }
            for (int32_t picture = 0; picture < fsgen::kHudPictureCount; ++picture) {
                const auto points = PointsOf(*p, fsgen::HudPictureColor(picture));
                if (!points.empty()) {
                    std::fprintf(kept, " hud %d x%zu (%d,%d)", picture, points.size(), points[0].first,
                                 points[0].second);
                }
            }
            std::fprintf(kept, "\n");
        }
        std::fclose(kept);
    }
}

// Grid points of a probe (the reticule's rows left out) showing sprite picture `picture`.
size_t GridPointsOf(const Probe& p, int32_t picture) {
    size_t n = 0;
    for (const auto& [x, y] : PointsOf(p, fsgen::SpritePictureColor(picture))) {
        n += x % kSpacing == kSpacing / 2 && y % kSpacing == kSpacing / 2 ? 1 : 0;
    }
    return n;
}

// The most grid points any one of `count` pictures from `first` shows in a probe, and which.
std::pair<size_t, int32_t> MostShown(const Probe& p, int32_t first, int32_t count) {
    std::pair<size_t, int32_t> most = {0, -1};
    for (int32_t k = 0; k < count; ++k) {
        const size_t n = GridPointsOf(p, first + k);
        if (n > most.first) most = {n, k};
    }
    return most;
}

// A picture that is up covers this many grid points or more; a stray match of the scene's shading
// is one or two.
constexpr size_t kShown = 5;

// The runner's introduction as the run starts: the border with the runner's name, then the name
// leaving before the border. The distance prompt beside the run: its bar fills phase by phase and
// never empties, the character icon climbs the bar and the boxes of the stages passed leave. At
// the boss battle's end, in redemption play, the introduction's border comes back alone.
TEST(VelotrekBossRun, TheRunnersIntroductionTheDistancePromptAndTheBattlesEnd) {
    const BossRun& run = RunToTheBoss();
    const auto [battle, spring, ended] = MomentsOf(run);
    ASSERT_GT(battle, kSelectProbe);
    ASSERT_GT(ended, spring);
    std::vector<const Probe*> running;
    for (const Probe* p : GameProbes(run)) {
        if (p->modeFrame > kSelectProbe && p->modeFrame < battle) running.push_back(p);
    }
    ASSERT_FALSE(running.empty());
    {
        SCOPED_TRACE("the runner's introduction");
        int both = -1, borderAlone = -1, gone = -1;
        for (const Probe* p : running) {
            const bool border = GridPointsOf(*p, fsgen::kPicIntroBorder) >= kShown;
            const bool name = MostShown(*p, fsgen::kPicIntroName0, 9).first >= kShown;
            SCOPED_TRACE(testing::Message() << "game frame " << p->modeFrame);
            if (border && name) {
                if (both < 0) both = p->modeFrame;
                EXPECT_LT(borderAlone, 0) << "the name comes back";
            } else if (border) {
                EXPECT_GE(both, 0) << "the border without the name first";
                if (borderAlone < 0) borderAlone = p->modeFrame;
            } else {
                EXPECT_FALSE(name) << "the name without the border";
                if (both >= 0 && gone < 0) gone = p->modeFrame;
            }
            if (gone >= 0) {
                EXPECT_FALSE(border || name) << "the introduction comes back";
            }
        }
        EXPECT_GE(both, 0) << "the border and the runner's name";
        EXPECT_LE(both, kSelectProbe + 100) << "as the run starts";
        EXPECT_GT(borderAlone, both) << "the name leaves first";
        EXPECT_GT(gone, borderAlone) << "then the border";
    }
    {
        SCOPED_TRACE("the distance prompt");
        int firstTenth = -1, lastTenth = -1, firstIcon = -1, lastIcon = -1;
        size_t firstBoxes = 0, lastBoxes = 0;
        for (const Probe* p : running) {
            SCOPED_TRACE(testing::Message() << "game frame " << p->modeFrame);
            const auto [points, tenth] = MostShown(*p, fsgen::kPicPromptBar0, 11);
            const size_t boxes = GridPointsOf(*p, fsgen::kPicPromptBox);
            if (points >= kShown) {
                EXPECT_GE(tenth, lastTenth) << "the bar never empties";
                if (firstTenth < 0) {
                    firstTenth = tenth;
                    firstBoxes = boxes;
                }
                lastTenth = tenth;
                lastBoxes = boxes;
            }
            // The icon rides the bar's column; its highest point there.
            int icon = -1;
            for (const auto& [x, y] : PointsOf(*p, fsgen::SpritePictureColor(fsgen::kPicPromptIcon))) {
                if (x == kSpacing * 3 + kSpacing / 2 && (icon < 0 || y < icon)) icon = y;
            }
            if (icon >= 0) {
                if (lastIcon >= 0) {
                    EXPECT_LE(icon, lastIcon) << "the icon climbs";
                }
                if (firstIcon < 0) firstIcon = icon;
                lastIcon = icon;
            }
        }
        EXPECT_EQ(firstTenth, 0) << "the bar starts empty";
        EXPECT_GE(lastTenth, 6) << "and fills phase by phase";
        EXPECT_GE(firstIcon - lastIcon, 200) << "the icon climbs the bar";
        EXPECT_GE(firstBoxes, kShown) << "the stages' boxes";
        EXPECT_LT(lastBoxes, firstBoxes) << "the passed stages' boxes leave";
    }
    {
        SCOPED_TRACE("the boss battle's end");
        int border = 0;
        for (const Probe* p : GameProbes(run)) {
            if (p->modeFrame <= spring || p->modeFrame > ended) continue;
            if (GridPointsOf(*p, fsgen::kPicIntroBorder) < kShown) continue;
            ++border;
            EXPECT_LT(MostShown(*p, fsgen::kPicResultBeaten, 2).first, kShown) << "no result picture in redemption play";
            EXPECT_LT(MostShown(*p, fsgen::kPicIntroName0, 10).first, kShown) << "no name";
        }
        EXPECT_GE(border, 1) << "the border at the battle's end";
    }
}

// The boss attack's reticule on its rows: the markers' pieces in the live colour (red through
// green as the attack's progress grows, yellow inside the zone) while the window is open, then,
// automatic play's swipe coming after the window, grey after the miss.
TEST(VelotrekBossRun, TheReticuleTimesTheAttackAndGreysAfterTheMiss) {
    const BossRun& run = RunToTheBoss();
    const auto [battle, spring, ended] = MomentsOf(run);
    ASSERT_GT(battle, 0);
    ASSERT_GT(ended, spring);
    const auto rowPoints = [](const Probe& p, auto&& wanted) {
        int n = 0;
        for (int y : kReticuleRows) {
            for (int x = kReticuleStep / 2; x < kWidth; x += kReticuleStep) {
                const auto at = p.pixels.find({x, y});
                n += at != p.pixels.end() && wanted(at->second) ? 1 : 0;
            }
        }
        return n;
    };
    const auto live = [](uint32_t c) {
        const int r = int(c >> 16 & 0xFF), g = int(c >> 8 & 0xFF), b = int(c & 0xFF);
        return b <= 8 && (std::abs(r + g - 255) <= 8 || (r >= 247 && g >= 247));
    };
    const auto grey = [](uint32_t c) { return Near(c, 0x262626u); };
    int firstLive = -1, greyAfter = -1;
    for (const Probe* p : GameProbes(run)) {
        if (p->modeFrame <= spring || p->modeFrame > ended) continue;
        if (firstLive < 0 && rowPoints(*p, live) >= 4) firstLive = p->modeFrame;
        if (firstLive >= 0 && greyAfter < 0 && p->modeFrame > firstLive && rowPoints(*p, grey) >= 4) greyAfter = p->modeFrame;
    }
    EXPECT_GT(firstLive, spring) << "the markers in the live colour";
    EXPECT_GT(greyAfter, firstLive) << "grey after the miss";
}

} // namespace
