// The opening movie drawn by the movie manager on the OpenGL device: the sample's frame k fills the
// screen through the compose shaders, its colour bars in the BT.601 colours of their Y, U and V and
// its number blocks reading k; in mode 8 the high-score table is drawn over it. The movie clock is
// moved by hand.
#include "post_pixels_support.h"

#include "../bank_folder_support.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "platform/movie_kit.h"
#include "platform/movie_writer.h"
#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "sound/movie_mgr.h"
#include "sound/sfd_display.h"
#include "sound/sfd_server.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdlib>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

class StepClock : public plat::MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    int64_t now_us = 1000000;
};

class MoviePixels : public postpixels::PostPixels {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(postpixels::PostPixels::SetUp());
        ASSERT_NO_FATAL_FAILURE(
            MountShaders({"YUVCompose.vs", "YUVCompose.ps", "YUVComposeAlphFull.ps", "YUVComposeLumiBlack.ps"}));
        fsys_ = folder_.Path() + "/fsys";
        mkdir(fsys_.c_str(), 0755);
        mkdir((fsys_ + "/sfd").c_str(), 0755);
        ASSERT_TRUE(plat::MovieWriteSample(fsys_ + "/sfd/vt_Op_Movie.sfd", spec_));
        ASSERT_EQ(OxFileServerAssign("fsys+", OXFS_DEVICE_HOST, (fsys_ + "/").c_str(), OXFS_MODE_WIN32), 1);
        ASSERT_EQ(RvSfdServerCreate(60.0f, 1), 1);
        plat::mwPlySetClock(&clock_);
        mgr_ = SofdecMgr_Create(root_);
        ASSERT_NE(mgr_, nullptr);
    }
    void TearDown() override {
        SofdecMgr_Kill();
        system_->RunUpdate();
        ZeEnvEndFrameAll();
        plat::mwPlySetClock(nullptr);
        RvSfdServerDestroy();
        OxFileServerUnassign("fsys+");
        std::remove((fsys_ + "/sfd/vt_Op_Movie.sfd").c_str());
        rmdir((fsys_ + "/sfd").c_str());
        rmdir(fsys_.c_str());
        postpixels::PostPixels::TearDown();
    }
    // One frame: the file layer, the movie server, the manager.
    void Step() {
        OxAdxSystemTick();
        RvSfdServerExecute();
        mgr_->Update();
    }

    plat::MovieWriteSpec spec_;
    std::string fsys_;
    StepClock clock_;
    CSofdecMgr* mgr_ = nullptr;
};

// Limited-range BT.601 to 0..255 RGB.
void Bt601(int y, int u, int v, int rgb[3]) {
    const double c = 1.164 * (y - 16);
    const double r = c + 1.596 * (v - 128);
    const double g = c - 0.813 * (v - 128) - 0.391 * (u - 128);
    const double b = c + 2.018 * (u - 128);
    const double out[3] = {r, g, b};
    for (int i = 0; i < 3; ++i) {
        rgb[i] = int(std::lround(std::clamp(out[i], 0.0, 255.0)));
    }
}

TEST_F(MoviePixels, FrameKFillsTheScreenWithItsBarsAndItsNumber) {
    SofdecMgr_OpenOpeningMovie();
    for (int i = 0; i < 10 && mgr_->m_Slot.state != 2; ++i) {
        Step();
    }
    ASSERT_EQ(mgr_->m_Slot.state, 2);
    SofdecMgr_Play();
    Step();
    ASSERT_EQ(mgr_->m_Slot.state, 3);
    const int64_t start = clock_.now_us;
    for (int k : {37, 90}) {
        SCOPED_TRACE(k);
        clock_.now_us = start + int64_t(k) * 1000000 / spec_.fps + 1000;
        Step();
        Step();
        RvSfdSimple* movie = mgr_->m_Slot.movie;
        ASSERT_NE(movie, nullptr);
        ASSERT_EQ(movie->m_Frame.fno, k);

        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF808080u, 1.0f, 0);
        mgr_->Draw();
        EnvMgr_Flush(ENV_ID_UISpr);
        const std::vector<uint32_t> screen = gl_.Pixels();
        EndFrame();
        ASSERT_EQ(screen.size(), size_t(kWidth) * kHeight);
        auto at = [&](double x, double y) { return screen[size_t(y) * kWidth + size_t(x)]; };
        const double sx = double(kWidth) / spec_.width;
        const double sy = double(kHeight) / spec_.height;

        // Each bar at its middle, a quarter of the way down.
        for (int bar = 0; bar < 8; ++bar) {
            uint8_t y = 0, u = 0, v = 0;
            plat::MovieSampleBarYuv(bar, &y, &u, &v);
            int want[3];
            Bt601(y, u, v, want);
            const uint32_t got = at((bar + 0.5) * spec_.width / 8 * sx, spec_.height / 4 * sy);
            EXPECT_NEAR(Channel(got, 16), want[0], 4) << "bar " << bar << std::hex << " " << got;
            EXPECT_NEAR(Channel(got, 8), want[1], 4) << "bar " << bar << std::hex << " " << got;
            EXPECT_NEAR(Channel(got, 0), want[2], 4) << "bar " << bar << std::hex << " " << got;
        }
        // The screen's luminance sampled back onto the movie's pixel grid reads the number.
        std::vector<uint8_t> luma(size_t(spec_.width) * spec_.height);
        for (int row = 0; row < spec_.height; ++row) {
            for (int col = 0; col < spec_.width; ++col) {
                const uint32_t p = at((col + 0.5) * sx, (row + 0.5) * sy);
                luma[size_t(row) * spec_.width + col] =
                    uint8_t(std::lround(0.299 * Channel(p, 16) + 0.587 * Channel(p, 8) + 0.114 * Channel(p, 0)));
            }
        }
        EXPECT_EQ(plat::MovieReadFrameNumber(luma.data(), spec_.width, spec_.height, spec_.width), k);
    }
}

// Mode 8 as its task draws it: the high-score table of bank 75 over the movie. Where the table
// draws nothing (found from the table drawn alone over black) the movie's frame shows, its bars
// in their colours; where it draws, the table's pixels are the ones on screen.
TEST_F(MoviePixels, InModeEightTheHighScoreTableDrawsOverTheMovie) {
    // The bank folder as "data+" on the file server the fixture runs.
    std::string banks = folder_.Path() + "/data";
    ASSERT_EQ(mkdir(banks.c_str(), 0755), 0);
    ASSERT_EQ(OxFileServerAssign("data+", OXFS_DEVICE_HOST, (banks + "/").c_str(), OXFS_MODE_WIN32), 1);
    JobMgr_Init();
    DataMgr_Init();
    struct Close {
        std::string& folder;
        ~Close() {
            DataMgr_FreeAllAndWait();
            DataMgr_Exit();
            JobMgr_Delete();
            OxFileServerUnassign("data+");
            std::error_code error;
            std::filesystem::remove_all(folder, error);
        }
    } close{banks};
    ASSERT_NO_FATAL_FAILURE(banktest::LoadGeneratedBanks(banks, {CMovie::kHighScoreBank}));

    auto* movie = new CMovie(root_); // opens the opening movie and asks it to play
    for (int i = 0; i < 20 && (mgr_->m_Slot.state != 3 || !movie->IsCreated()); ++i) {
        system_->RunPreUpdate();
        Step();
    }
    ASSERT_TRUE(movie->IsCreated()) << "the table is built once its bank is in";
    ASSERT_NE(movie->m_pHighScore, nullptr);
    ASSERT_EQ(mgr_->m_Slot.state, 3);
    const int64_t start = clock_.now_us;
    const int k = 45;
    clock_.now_us = start + int64_t(k) * 1000000 / spec_.fps + 1000;
    for (int i = 0; i < 40; ++i) { // the table's entering motions run on
        system_->RunPreUpdate();
        movie->Update();
        Step();
        ZeEnvEndFrameAll();
    }
    ASSERT_EQ(mgr_->m_Slot.movie->m_Frame.fno, k);

    auto draw = [&](bool withMovie, bool withTable) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        if (withMovie)
            mgr_->Draw();
        if (withTable)
            movie->Draw();
        EnvMgr_Flush(ENV_ID_UISpr);
        EnvMgr_Flush(ENV_ID_UISpr2);
        std::vector<uint32_t> screen = gl_.Pixels();
        EndFrame();
        return screen;
    };
    const std::vector<uint32_t> table = draw(false, true);
    const std::vector<uint32_t> alone = draw(true, false);
    const std::vector<uint32_t> both = draw(true, true);
    ASSERT_EQ(both.size(), size_t(kWidth) * kHeight);
    size_t tablePixels = 0;
    size_t movieDiffers = 0;
    size_t tableDiffers = 0;
    for (size_t i = 0; i < both.size(); ++i) {
        if ((table[i] & 0xFFFFFFu) != 0) {
            ++tablePixels;
            tableDiffers += (both[i] & 0xFFFFFFu) != (table[i] & 0xFFFFFFu) ? 1 : 0;
            continue;
        }
        for (int shift : {16, 8, 0}) {
            if (std::abs(Channel(both[i], shift) - Channel(alone[i], shift)) > 4) {
                ++movieDiffers;
                break;
            }
        }
    }
    ASSERT_GT(tablePixels, both.size() / 100) << "the table shows";
    ASSERT_LT(tablePixels, both.size() * 9 / 10) << "and leaves room for the movie";
    EXPECT_EQ(tableDiffers, 0u) << "the table's pixels are on top";
    EXPECT_EQ(movieDiffers, 0u) << "elsewhere the movie's frame";

    // The bars below the table in the BT.601 colours of their Y, U and V.
    const double sx = double(kWidth) / spec_.width;
    int barsSeen = 0;
    for (int bar = 0; bar < 8; ++bar) {
        uint8_t y = 0, u = 0, v = 0;
        plat::MovieSampleBarYuv(bar, &y, &u, &v);
        int want[3];
        Bt601(y, u, v, want);
        const size_t x = size_t((bar + 0.5) * spec_.width / 8 * sx);
        size_t row = 0;
        while (row < kHeight && (table[row * kWidth + x] & 0xFFFFFFu) != 0)
            ++row;
        const size_t at = (row + 4) * kWidth + x;
        ASSERT_LT(row + 4, size_t(kHeight)) << "bar " << bar << " is all under the table";
        ++barsSeen;
        EXPECT_NEAR(Channel(both[at], 16), want[0], 4) << "bar " << bar << " row " << row + 4;
        EXPECT_NEAR(Channel(both[at], 8), want[1], 4) << "bar " << bar << " row " << row + 4;
        EXPECT_NEAR(Channel(both[at], 0), want[2], 4) << "bar " << bar << " row " << row + 4;
    }
    EXPECT_EQ(barsSeen, 8);
    movie->Kill();
    system_->Sweep();
}

} // namespace
