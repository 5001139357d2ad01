// Automatic play in the running program: velotrek runs headless on the fixed time step from a
// program folder of the test's own whose configuration script switches automatic play on, on the
// small portrait display row, with the default operator settings. Game after game starts from the
// attract loop, ends and returns to the logo; the log carries no script error and no slow-frame
// warning; the resident memory after the third game is within 5 % of that after the first.
#include <gtest/gtest.h>

#include "program_folder.h"
#include "program_records.h"

#include <sys/wait.h>
#include <unistd.h>

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

constexpr int kModeLogo = 2;
constexpr int kModeGame = 9;
// With the default settings (the lives switch on) an automatic game ends when its lives are
// lost, after 700 to 1,500 frames on the sample stage; three games and the attract frames
// between fit in this many.
constexpr int kFrames = 6000;
constexpr int kGames = 3;

struct Game {
    int startFrame = 0;
    int endFrame = 0; // the logo's first frame after it
    long residentAfter = -1;
};

struct AutoplayResult {
    std::string log;
    int exitCode = -1;
    std::vector<Game> games; // the games that ended, in order
    int bossBattles = 0;
    long gameCount = -1; // the bookkeeping's game count in the state folder after the run
};

const AutoplayResult& AutoplayRun() {
    static const AutoplayResult run = [] {
        AutoplayResult result;
        const std::string program = LayOutAutoplayProgram(fs::current_path() / "autoplay");
        const std::string state = (fs::current_path() / "state").string();
        fs::remove_all(state);
        fs::create_directories(state);
        const std::string command =
            "echo pid $$; cd '" + fs::path(program).parent_path().string() +
            "' && VELOTREK_WINDOW=headless SDL_AUDIODRIVER=dummy VELOTREK_FIXED_STEP=1 VELOTREK_DISPLAY_ROW=27 "
            "VELOTREK_STATE_DIR='" + state + "' VELOTREK_FRAMES=" + std::to_string(kFrames) +
            " VELOTREK_PIXELS='10,10' VELOTREK_PIXELS_AT='2:1,9:1' exec ./velotrek 2>&1";
        FILE* output = popen(command.c_str(), "r");
        if (output == nullptr) {
            ADD_FAILURE() << "cannot start " << program;
            return result;
        }
        int pid = -1;
        bool inGame = false;
        Game game;
        char line[512];
        while (std::fgets(line, sizeof line, output)) {
            result.log += line;
            int frame = 0, mode = 0, at = 0;
            if (pid < 0 && std::sscanf(line, "pid %d", &pid) == 1) continue;
            if (std::string(line).find("BossBattleSystem::Enable()") != std::string::npos && inGame) {
                ++result.bossBattles;
            }
            if (std::sscanf(line, "velotrek: frame %d mode %d at %d", &frame, &mode, &at) != 3) continue;
            if (at != 1) continue;
            if (mode == kModeGame) {
                inGame = true;
                game = Game();
                game.startFrame = frame;
            } else if (mode == kModeLogo && inGame) {
                inGame = false;
                game.endFrame = frame;
                game.residentAfter = programrecords::ResidentKiB(pid);
                result.games.push_back(game);
            }
        }
        const int status = pclose(output);
        result.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
        result.gameCount = programrecords::GameCount(state);
        return result;
    }();
    return run;
}

TEST(VelotrekAutoplay, GameAfterGameEndsAndReturnsToTheLogo) {
    const AutoplayResult& run = AutoplayRun();
    EXPECT_EQ(run.exitCode, 0) << run.log.substr(run.log.size() > 4000 ? run.log.size() - 4000 : 0);
    ASSERT_GE(int(run.games.size()), kGames) << run.log.substr(run.log.size() > 4000 ? run.log.size() - 4000 : 0);
    for (size_t i = 0; i < run.games.size(); ++i) {
        const Game& g = run.games[i];
        EXPECT_GT(g.endFrame - g.startFrame, 300) << "game " << i << " runs its stage";
        EXPECT_LT(g.endFrame - g.startFrame, 3000) << "game " << i << " ends within the sample stage's bound";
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

} // namespace
