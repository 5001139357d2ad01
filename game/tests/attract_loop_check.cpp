// The program's attract loop end to end: velotrek runs headless on the fixed time step over the
// sample data from a fresh state folder, through the tickets-owed screen, the logo, the
// high-score table, the title, the tutorial, the title again and the attract demo back to the
// logo. Its frames are read back at chosen frames of each mode, and each screen shows its sample
// pictures where the sample data put them.
#include "sample_attract.h"
#include "sample_screens.h"
#include "sample_sprites.h"

#include <gtest/gtest.h>

#include "mode_probe_lines.h"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include <sys/wait.h>

namespace {

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;
// The loop comes back to the logo after the demo at about frame 1970 to 2100 and leaves it about
// 22 frames later (bank loads and the movie under the high-score table take their own time, so a
// faster frame means more frames of them); the run ends on the high-score table or the title that
// follows, before the next tutorial.
constexpr int kFrames = 2250;
// The software rasteriser draws with this many threads of its own, which keeps the run within a
// few minutes of the test command.
constexpr int kRasterThreads = 4;
constexpr int kSpacing = 60;

using modeprobe::PointsOf;
using modeprobe::Probe;

struct ProgramRun {
    std::string log;
    int exitCode = -1;
    std::vector<Probe> probes;
};

// The probes: the first frame of every mode (their order is the loop's), then frames of each
// screen at which its pictures show.
const char* const kProbes = "0:1,1:1,2:1,8:1,3:1,5:1,4:1,"
                            "2:15,8:40,3:100,5:40,5:60,5:80,5:100,5:120,5:140,5:200,4:60,4:150";

ProgramRun RunProgram() {
    ProgramRun run;
    const std::string command = "VELOTREK_WINDOW=headless SDL_AUDIODRIVER=dummy LP_NUM_THREADS=" +
                                std::to_string(kRasterThreads) + " VELOTREK_FIXED_STEP=1 VELOTREK_FRAMES=" +
                                std::to_string(kFrames) + " VELOTREK_PIXELS='" +
                                modeprobe::Grid(kSpacing, kWidth, kHeight) + "' VELOTREK_PIXELS_AT='" + kProbes +
                                "' '" VELOTREK_PROGRAM "' 2>&1";
    FILE* output = popen(command.c_str(), "r");
    if (!output) {
        ADD_FAILURE() << "cannot start " << VELOTREK_PROGRAM;
        return run;
    }
    char line[512];
    while (std::fgets(line, sizeof line, output)) {
        run.log += line;
        modeprobe::ReadLine(line, run.probes);
    }
    const int status = pclose(output);
    run.exitCode = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    // The program's output stays in the test's folder for a person to look at.
    if (FILE* kept = std::fopen("attract_loop.log", "w")) {
        std::fputs(run.log.c_str(), kept);
        std::fclose(kept);
    }
    return run;
}

const ProgramRun& LoopRun() {
    static const ProgramRun run = RunProgram();
    return run;
}

int LitPoints(const Probe& probe) {
    int lit = 0;
    for (const auto& entry : probe.pixels) lit += entry.second != 0 ? 1 : 0;
    return lit;
}

// The probes of `mode` at `modeFrame`, in frame order.
std::vector<const Probe*> ProbesAt(int mode, int modeFrame) {
    std::vector<const Probe*> found;
    for (const Probe& p : LoopRun().probes) {
        if (p.mode == mode && p.modeFrame == modeFrame) found.push_back(&p);
    }
    return found;
}

int CountOf(const std::string& text, const std::string& what) {
    int n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
    return n;
}

TEST(VelotrekAttractLoop, GoesThroughTheWholeLoopAndEndsCleanly) {
    const ProgramRun& run = LoopRun();
    ASSERT_EQ(run.exitCode, 0) << run.log;
    EXPECT_NE(run.log.find("velotrek: " + std::to_string(kFrames) + " frames done"), std::string::npos) << run.log;
    EXPECT_EQ(run.log.find("[ScriptMgr]Error"), std::string::npos) << run.log;
    std::vector<int> modes;
    for (const Probe& p : run.probes) {
        if (p.modeFrame == 1) modes.push_back(p.mode);
    }
    // Bank loads take their own time, so the loop's frames vary a little from run to run: the
    // next mode may have begun just before the end.
    const std::vector<int> loop = {0, 1, 2, 8, 3, 5, 2, 8, 3, 4, 2};
    ASSERT_GE(modes.size(), loop.size());
    EXPECT_EQ(std::vector<int>(modes.begin(), modes.begin() + long(loop.size())), loop);
    for (const Probe& p : run.probes) {
        if (p.modeFrame == 1) std::printf("mode %d from frame %d\n", p.mode, p.frame);
    }
    // One release per switch; the run may end between a switch's release and its next mode's
    // first frame, which leaves one release more than modes begun after the first.
    const int switches = int(modes.size()) - 1;
    const int releases = CountOf(run.log, "modecontrol: ReqFreeAllDataBank");
    EXPECT_TRUE(releases == switches || releases == switches + 1)
        << releases << " releases for " << switches << " switches";
    for (const Probe& p : run.probes) {
        EXPECT_EQ(p.pixels.size(), size_t((kWidth / kSpacing) * (kHeight / kSpacing))) << "frame " << p.frame;
    }
}

TEST(VelotrekAttractLoop, TheLogoTheHighScoresAndTheTitleShowTheirPictures) {
    const auto logos = ProbesAt(2, 15);
    ASSERT_EQ(logos.size(), 3u);
    for (const Probe* logo : logos) {
        // The logo's picture is centred on the screen-sprite origin, the top left corner.
        const auto points = PointsOf(*logo, fsgen::ScreenPictureColor(fsgen::kScrLogo));
        EXPECT_GE(points.size(), 4u) << "frame " << logo->frame;
        for (const auto& at : points) {
            EXPECT_LT(at.first, 256);
            EXPECT_LT(at.second, 128);
        }
    }
    const auto tables = ProbesAt(8, 40);
    ASSERT_GE(tables.size(), 2u);
    for (const Probe* table : tables) {
        EXPECT_GE(PointsOf(*table, fsgen::ScreenPictureColor(fsgen::kScrHsPage0)).size(), 4u) << table->frame;
    }
    const auto titles = ProbesAt(3, 100);
    ASSERT_GE(titles.size(), 2u);
    for (const Probe* title : titles) {
        for (int32_t layer : {fsgen::kScrTitleBack, fsgen::kScrTitleMiddle, fsgen::kScrTitleFront}) {
            EXPECT_GE(PointsOf(*title, fsgen::ScreenPictureColor(layer)).size(), 4u) << title->frame << " " << layer;
        }
    }
}

TEST(VelotrekAttractLoop, TheTutorialRunsWithItsSignAndPrompt) {
    const auto runs = ProbesAt(5, 200);
    ASSERT_EQ(runs.size(), 1u);
    EXPECT_GE(LitPoints(*runs[0]), 100) << "the run, not the clear colour";
    // The sign and the prompt of the first lesson show while the run is paused.
    std::vector<uint32_t> pictures;
    for (int32_t k = 0; k < 5; ++k) pictures.push_back(fsgen::SpritePictureColor(fsgen::kPicSign0 + k));
    pictures.push_back(fsgen::SpritePictureColor(fsgen::kPicSignOther));
    std::vector<uint32_t> prompts;
    for (int32_t d = 0; d < 4; ++d) {
        prompts.push_back(fsgen::SpritePictureColor(fsgen::kPicPromptDark0 + d));
        prompts.push_back(fsgen::SpritePictureColor(fsgen::kPicPromptLit0 + d));
    }
    for (int32_t picture : {fsgen::kPicPromptEnter, fsgen::kPicSwipeDark, fsgen::kPicSwipeLit, fsgen::kPicHalo}) {
        prompts.push_back(fsgen::SpritePictureColor(picture));
    }
    bool sign = false;
    bool prompt = false;
    // The first lesson comes at run distance 48, some 80 frames into the mode once its banks
    // have loaded, and holds the run for about 60 frames.
    for (int at : {40, 60, 80, 100, 120, 140}) {
        for (const Probe* p : ProbesAt(5, at)) {
            for (uint32_t c : pictures) sign = sign || !PointsOf(*p, c).empty();
            for (uint32_t c : prompts) prompt = prompt || !PointsOf(*p, c).empty();
        }
    }
    EXPECT_TRUE(sign);
    EXPECT_TRUE(prompt);
}

TEST(VelotrekAttractLoop, TheDemoRunsUnderItsBonusPanel) {
    const auto demos = ProbesAt(4, 150);
    ASSERT_EQ(demos.size(), 1u);
    EXPECT_GE(LitPoints(*demos[0]), 100) << "the run, not the clear colour";
    // A fresh cabinet is in redemption play: the bonus panel's backdrop where the sample put it.
    const auto panel = PointsOf(*demos[0], fsgen::AttractPictureColor(fsgen::kAtrPanelBack));
    EXPECT_GE(panel.size(), 20u);
    const fsgen::AttractPlace place = fsgen::AttractPicturePlace(fsgen::kAtrPanelBack);
    for (const auto& at : panel) {
        EXPECT_LE(std::abs(float(at.first) - place.x), float(place.width) / 2.0f + 1.0f);
        EXPECT_LE(std::abs(float(at.second) - place.y), float(place.height) / 2.0f + 1.0f);
    }
}

} // namespace
