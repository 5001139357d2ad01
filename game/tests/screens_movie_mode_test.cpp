// Mode 8 over the sample movie under the mode controller: the opening movie of the program's file
// system ("fsys+/sfd") played on a clock the test moves by one 60 Hz frame per game frame, the
// movie server stepped after the tasks as the program steps it, the high-score table over it.
#include "screens47_support.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "platform/movie_kit.h"
#include "platform/movie_writer.h"
#include "sound/movie_mgr.h"
#include "sound/sfd_server.h"
#include "ui/high_score.h"
#include "zerith/ze_system.h"

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

class StepClock : public plat::MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    int64_t now_us = 1000000;
};

class MovieModeTest : public screens47::ScreenModeTest {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(screens47::ScreenModeTest::SetUp());
        const std::string fsys = m_folder + "/fsys";
        mkdir(fsys.c_str(), 0755);
        mkdir((fsys + "/sfd").c_str(), 0755);
        movie_ = fsys + "/sfd/vt_Op_Movie.sfd";
        ASSERT_EQ(OxFileServerAssign("fsys+", OXFS_DEVICE_HOST, (fsys + "/").c_str(), OXFS_MODE_WIN32), 1);
        OxAdxConfig adx{};
        adx.max_files = 7;
        OxAdxSystemInit(&adx, 0, 15);
        ASSERT_EQ(RvSfdServerCreate(60.0f, 1), 1);
        plat::mwPlySetClock(&clock_);
        SetSetting(16, 1); // arcade play: the table pages through its zones
    }
    void TearDown() override {
        SofdecMgr_Stop(0);
        plat::mwPlySetClock(nullptr);
        RvSfdServerDestroy();
        OxAdxSystemFinish();
        OxFileServerUnassign("fsys+");
        std::remove(movie_.c_str());
        rmdir((m_folder + "/fsys/sfd").c_str());
        rmdir((m_folder + "/fsys").c_str());
        screens47::ScreenModeTest::TearDown();
    }
    void WriteMovie(const std::vector<uint8_t>& bytes) {
        std::ofstream(movie_, std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
    }
    static std::vector<uint8_t> SampleBytes() {
        static const std::vector<uint8_t> bytes = [] {
            const std::string path = "/tmp/velotrek_movie_mode_" + std::to_string(getpid()) + ".sfd";
            EXPECT_TRUE(plat::MovieWriteSample(path, plat::MovieWriteSpec{}));
            std::ifstream in(path, std::ios::binary);
            std::vector<uint8_t> out((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
            std::remove(path.c_str());
            return out;
        }();
        return bytes;
    }
    // One game frame: 1/60 s on the movie clock, the task tree, then the movie server.
    void MovieFrame() {
        clock_.now_us += 1000000 / 60;
        Frame();
        RvSfdServerExecute();
    }
    // Frames of mode 8 until it asks for the next mode (at most `limit`), with the table's pages.
    int RunMovieMode(int limit, std::vector<int>* zones) {
        auto* movie = dynamic_cast<CMovie*>(ModeCtrl_GetModeTask());
        EXPECT_NE(movie, nullptr);
        if (movie == nullptr) return -1;
        int frames = 0;
        int lastStep = -1;
        for (; frames < limit && !NextModeAsked(); ++frames) {
            auto* table = dynamic_cast<CUIHighScoreArcade*>(movie->m_pHighScore);
            if (table != nullptr && table->m_step != lastStep) {
                lastStep = table->m_step;
                zones->push_back(table->GetZone() * 10 + table->m_page);
            }
            MovieFrame();
        }
        return frames;
    }

    StepClock clock_;
    std::string movie_;
};

TEST_F(MovieModeTest, TheModeEndsWithTheSampleMoviesLastFrame) {
    const std::vector<uint8_t> bytes = SampleBytes();
    ASSERT_GT(bytes.size(), 20480u);
    WriteMovie(bytes);
    const ZeColor black = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeSetClearColor(&black);
    ASSERT_TRUE(EnterMode(MODE_MOVIE));
    std::vector<int> zones;
    const int frames = RunMovieMode(8000, &zones);
    // 120 frames at 30 a second are 240 game frames, and a few for the analysis and the start.
    EXPECT_GE(frames, 236);
    EXPECT_LE(frames, 250);
    ASSERT_NE(g_CSofdecMgr->m_Slot.movie, nullptr);
    EXPECT_FALSE(g_CSofdecMgr->m_Slot.movie->IsControlError());
    EXPECT_GE(g_CSofdecMgr->m_Slot.movie->m_Frame.fno_per_file, 118);
    EXPECT_EQ(SofdecMgr_IsPlaying(), 0);
    EXPECT_EQ(dynamic_cast<CMovie*>(ModeCtrl_GetModeTask())->m_pageCount, 1) << "one page turn in 240 frames";
    EXPECT_EQ(ZeGetClearColor()->r, 1.0f) << "white behind the next screen";
}

// A movie in error keeps the mode for its whole limit, its table paging through every zone.
void ExpectTheLimit(int frames, const std::vector<int>& zones) {
    EXPECT_NEAR(frames, 7200, 3);
    ASSERT_NE(g_CSofdecMgr->m_Slot.movie, nullptr);
    EXPECT_TRUE(g_CSofdecMgr->m_Slot.movie->IsControlError());
    EXPECT_EQ(zones, (std::vector<int>{0, 1, 10, 11, 20, 21})) << "the pages go on";
}

TEST_F(MovieModeTest, AMissingMovieIsInErrorAndTheModeEndsOnItsLimit) {
    ASSERT_TRUE(EnterMode(MODE_MOVIE));
    std::vector<int> zones;
    const int frames = RunMovieMode(8000, &zones);
    ExpectTheLimit(frames, zones);
}

TEST_F(MovieModeTest, AFileThatIsNoMovieIsInErrorAndTheModeEndsOnItsLimit) {
    std::vector<uint8_t> noise(30000);
    for (size_t i = 0; i < noise.size(); ++i) {
        noise[i] = uint8_t(i * 37u + 11u);
    }
    WriteMovie(noise);
    ASSERT_TRUE(EnterMode(MODE_MOVIE));
    std::vector<int> zones;
    const int frames = RunMovieMode(8000, &zones);
    ExpectTheLimit(frames, zones);
}

} // namespace
