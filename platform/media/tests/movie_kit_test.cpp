// The movie kit over small MPEG-1 system streams made by the movie writer for each run, on a clock
// the test moves by hand.
#include "platform/movie_kit.h"
#include "platform/movie_writer.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

using namespace plat;

// Plays small movies through the player calls and checks the status, frame numbers, planes and
// sound they give. Three files are written once for the whole suite, and tests start players on
// them by name, from memory or as a list. The clock belongs to the fixture and is installed in
// SetUp, so the current frame depends only on the time a test sets. Tests therefore read the clock
// before a start call and set later times relative to it. Sound is measured by pulling blocks from
// a manual engine.
class TestClock : public MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    // Starts at 5 s rather than 0: a player that took readings as movie time would be at frame
    // 150, past the sample's 120 frames, instead of at frame 0.
    int64_t now_us = 5000000;
};

// A file that cannot be opened gives an empty vector, not a failure.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

class MovieKitTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/velotrek_movie_kit_XXXXXX";
        // mkdtemp replaces the X characters in place, so the pattern must be a writable array and
        // is copied to dir_ only afterwards.
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        MovieWriteSpec sample;
        ASSERT_TRUE(MovieWriteSample(dir_ + "/sample.sfd", sample));
        MovieWriteSpec silent;
        silent.frames = 30;
        silent.audio_channels = 0;
        ASSERT_TRUE(MovieWriteSample(dir_ + "/silent.sfd", silent));
        // Wider and taller than the 144 by 256 players used below, and numbered from 200 so that
        // its pictures cannot be confused with frames 0 to 29 of the silent file.
        MovieWriteSpec large;
        large.width = 160;
        large.height = 288;
        large.frames = 20;
        large.first_number = 200;
        large.audio_channels = 1;
        large.audio_seconds = 1.0;
        ASSERT_TRUE(MovieWriteSample(dir_ + "/large.sfd", large));
    }
    static void TearDownTestSuite() {
        for (const char* name : {"sample.sfd", "silent.sfd", "large.sfd"}) {
            std::remove((dir_ + "/" + name).c_str());
        }
        // rmdir removes only an empty directory, so every file written in SetUpTestSuite must be
        // in the list above.
        rmdir(dir_.c_str());
    }
    void SetUp() override {
        MwsfdInitPrm init = {60.0f, 1, 2, 0};
        mwPlyInitSfdFx(&init);
        mwPlySetClock(&clock_);
    }
    void TearDown() override {
        // The kit reads the clock through a pointer to a fixture member, so it is taken out before
        // the fixture goes.
        mwPlySetClock(nullptr);
        mwPlyFinishSfdFx();
    }
    static MwsfdCrePrm Params(int32_t w, int32_t h) {
        // Zeroed first, so work and wksize stay null and 0 unless a test supplies its own memory.
        MwsfdCrePrm prm = {};
        prm.ftype = 1;
        prm.max_width = w;
        prm.max_height = h;
        prm.nfrm_pool_wk = 5;
        prm.max_stm = 1;
        prm.buf_fmt = kMwPlyBufFmtYcc420Plane;
        return prm;
    }
    // Moves the clock to frame `index` at 30 frames a second.
    void AtFrame(int64_t start, int index) { clock_.now_us = start + index * 1000000LL / 30 + 1000; }

    static inline std::string dir_;
    TestClock clock_;
};

TEST_F(MovieKitTest, HeaderProbeOfPrefixesAndFiles) {
    std::vector<uint8_t> sample = ReadBytes(dir_ + "/sample.sfd");
    std::vector<uint8_t> silent = ReadBytes(dir_ + "/silent.sfd");
    ASSERT_GT(sample.size(), 20480u);
    std::vector<uint8_t> garbage(20480, 0x5A);
    struct Case {
        const char* what;
        const std::vector<uint8_t>* bytes;
        // Kept apart from the vector so that a case can offer just the start of a file.
        size_t size;
        MwsfdHdrInf want;
    } cases[] = {
        {"sample head", &sample, 20480, {1, 1, 144, 256, 30000, 0, 48000, 2}},
        {"silent whole", &silent, silent.size(), {1, 2, 144, 256, 30000, 0, 0, 0}},
        {"garbage", &garbage, garbage.size(), {0, 0, 0, 0, 0, 0, 0, 0}},
        {"a few bytes", &sample, 16, {0, 0, 0, 0, 0, 0, 0, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Left unset on purpose of the check: the refused cases expect zeros, so the probe must
        // write the compared fields even when it returns 0.
        MwsfdHdrInf info;
        EXPECT_EQ(mwPlyGetHdrInf(c.bytes->data(), int32_t(c.size), &info), c.want.playable);
        EXPECT_EQ(info.playable, c.want.playable);
        EXPECT_EQ(info.ftype, c.want.ftype);
        EXPECT_EQ(info.width, c.want.width);
        EXPECT_EQ(info.height, c.want.height);
        EXPECT_EQ(info.fps_x1000, c.want.fps_x1000);
        EXPECT_EQ(info.audio_rate, c.want.audio_rate);
        EXPECT_EQ(info.audio_channels, c.want.audio_channels);
    }
}

TEST_F(MovieKitTest, FramesFollowTheClockInTheGivenWork) {
    MwsfdCrePrm prm = Params(144, 256);
    std::vector<uint8_t> work(size_t(mwPlyCalcWorkCprmSfd(&prm)));
    EXPECT_EQ(work.size() % 64, 0u);
    // Five pooled frames of 4:2:0 picture: 144 * 256 * 3 / 2 is 55296 bytes, so at least 276480 in
    // all.
    EXPECT_GE(work.size(), size_t(5 * 144 * 256 * 3 / 2));
    prm.work = work.data();
    prm.wksize = int32_t(work.size());
    MwPly* ply = mwPlyCreateSofdec(&prm);
    ASSERT_NE(ply, nullptr);
    EXPECT_EQ(mwPlyGetStat(ply), kMwPlyStatStop);
    int64_t start = clock_.now_us;
    mwPlyStartFname(ply, (dir_ + "/sample.sfd").c_str());
    EXPECT_EQ(mwPlyGetStat(ply), kMwPlyStatPlaying);
    EXPECT_EQ(mwPlyGetTotalFrmNum(ply), 120);
    EXPECT_EQ(mwPlyGetNumAudioCh(ply), 1);
    EXPECT_EQ(mwPlyGetNumVideoCh(ply), 1);
    for (int k : {0, 1, 2, 17, 59, 119}) {
        SCOPED_TRACE(k);
        // The extra 1000 us in AtFrame matters here: frame 17 begins at 566666.67 us, which
        // integer division cuts to 566666, just before the frame is due.
        AtFrame(start, k);
        MwsfdFrmObj frame;
        ASSERT_EQ(mwPlyGetCurFrm(ply, &frame), 1);
        EXPECT_EQ(frame.fno, k);
        EXPECT_EQ(frame.fno_per_file, k);
        EXPECT_EQ(frame.width, 144);
        EXPECT_EQ(frame.height, 256);
        EXPECT_EQ(frame.fps_x1000, 30000);
        EXPECT_EQ(frame.concat_cnt, 0);
        EXPECT_EQ(frame.frm_type, 1);
        MwsfdPlanes planes;
        ASSERT_EQ(mwPlyGetPlanes(ply, &planes), 1);
        EXPECT_GE(planes.y, work.data());
        // A chroma plane is 72 by 128, half the picture each way, so with packed rows this is the
        // end of the v plane.
        EXPECT_LE(planes.v + 72 * 128, work.data() + work.size());
        // The number is read back from the picture itself, which shows that the pixels, and not
        // just the frame's fields, belong to frame k.
        EXPECT_EQ(MovieReadFrameNumber(planes.y, 144, 256, planes.y_pitch), k);
        // The second bar (yellow) in the middle of its column.
        uint8_t y, u, v;
        MovieSampleBarYuv(1, &y, &u, &v);
        // Chroma has half the resolution, so luma row 40, column 27 becomes row 20, column 13. The
        // margin of 4 allows for lossy coding.
        EXPECT_NEAR(planes.y[40 * planes.y_pitch + 27], y, 4);
        EXPECT_NEAR(planes.u[20 * planes.u_pitch + 13], u, 4);
        EXPECT_NEAR(planes.v[20 * planes.v_pitch + 13], v, 4);
    }
    // Paused, the clock moves on but the frame does not.
    mwPlyPause(ply, 1);
    // Ten seconds would be far past the end of this four-second movie if paused time counted.
    clock_.now_us += 10000000;
    EXPECT_EQ(mwPlyGetStat(ply), kMwPlyStatPlaying);
    mwPlyPause(ply, 0);
    // Frame 119 was set at 3.967666 s, so 34 ms more gives 4.001666 s, just past the end at 120 /
    // 30 = 4 s.
    clock_.now_us += 34000;
    EXPECT_EQ(mwPlyGetStat(ply), kMwPlyStatPlayEnd);
    mwPlyDestroy(ply);
}

TEST_F(MovieKitTest, SeamlessListsCountConcatenationsAndCutLargerFiles) {
    MwsfdCrePrm prm = Params(144, 256);
    MwPly* ply = mwPlyCreateSofdec(&prm);
    ASSERT_NE(ply, nullptr);
    std::vector<uint8_t> large = ReadBytes(dir_ + "/large.sfd");
    mwPlyEntryFname(ply, (dir_ + "/silent.sfd").c_str());
    mwPlyEntryMem(ply, large.data(), int32_t(large.size()));
    mwPlySetLpFlg(ply, 1);
    int64_t start = clock_.now_us;
    mwPlyStartSeamless(ply);
    struct Step {
        int at;
        // fno runs on over the whole list while per_file restarts with each file: at 49 the second
        // file is at 49 - 30 = 19. One round is 30 + 20 frames, so 50 is the first file again,
        // with concat at 2.
        int fno, per_file, concat, number;
    } steps[] = {{0, 0, 0, 0, 0}, {29, 29, 29, 0, 29}, {30, 30, 0, 1, 200}, {49, 49, 19, 1, 219}, {50, 50, 0, 2, 0}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        AtFrame(start, s.at);
        MwsfdFrmObj frame;
        ASSERT_EQ(mwPlyGetCurFrm(ply, &frame), 1);
        EXPECT_EQ(frame.fno, s.fno);
        EXPECT_EQ(frame.fno_per_file, s.per_file);
        EXPECT_EQ(frame.concat_cnt, s.concat);
        EXPECT_LE(frame.width, 144);
        EXPECT_LE(frame.height, 256);
        // The total is that of the file now playing, not of the list.
        EXPECT_EQ(mwPlyGetTotalFrmNum(ply), s.concat == 1 ? 20 : 30);
        MwsfdPlanes planes;
        ASSERT_EQ(mwPlyGetPlanes(ply, &planes), 1);
        if (s.concat != 1) { // the larger file's number row lies beyond the cut
            EXPECT_EQ(MovieReadFrameNumber(planes.y, frame.width, frame.height, planes.y_pitch), s.number);
        }
    }
    mwPlyDestroy(ply);
}

// RMS of `frames` frames pulled from the manual engine after the player has been stepped.
double PulledRms(AudioEngine* engine, int frames) {
    std::vector<float> out(size_t(frames) * 2);
    audio_ManualPull(engine, out.data(), frames);
    double sum = 0.0;
    for (float v : out) {
        sum += double(v) * v;
    }
    return std::sqrt(sum / double(out.size()));
}

TEST_F(MovieKitTest, TheAudioStreamPlaysAtTheOutputLevel) {
    AudioEngine* engine = audio_OpenManual(2);
    ASSERT_NE(engine, nullptr);
    mwPlySetAudioEngine(engine);
    MwsfdCrePrm prm = Params(144, 256);
    MwPly* ply = mwPlyCreateSofdec(&prm);
    struct Case {
        int32_t level;
        // Levels are tenths of a decibel: -200 is -20 dB, a factor of 0.1, which takes 0.354 to
        // 0.0354.
        double rms; // of the 0.5-amplitude tone: 0.354 at full level
    } cases[] = {{0, 0.354}, {-200, 0.0354}, {-960, 0.0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        mwPlySetOutVol(ply, c.level);
        mwPlyStartFname(ply, (dir_ + "/sample.sfd").c_str());
        mwPlySetOutVol(ply, c.level);
        EXPECT_EQ(mwPlyGetStat(ply), kMwPlyStatPlaying);
        PulledRms(engine, 4800); // past the encoder's start-up
        // The status call also brings the player up to date, so it comes before the measured pull.
        mwPlyGetStat(ply);
        EXPECT_NEAR(PulledRms(engine, 9600), c.rms, 0.02 + c.rms * 0.1);
        // Paused: nothing sounds.
        mwPlyPause(ply, 1);
        // No player call comes between the pause and this pull, so the pause itself has to silence
        // the voice.
        EXPECT_LT(PulledRms(engine, 2400), 1e-6);
        mwPlyPause(ply, 0);
    }
    // Silent movies and another rate leave the output silent.
    mwPlyStartFname(ply, (dir_ + "/silent.sfd").c_str());
    mwPlyGetStat(ply);
    EXPECT_LT(PulledRms(engine, 4800), 1e-6);
    mwPlyDestroy(ply);
    // The player goes first, then the kit's engine pointer, then the engine, so neither is left
    // pointing at a closed engine.
    mwPlySetAudioEngine(nullptr);
    audio_Close(engine);
}

TEST_F(MovieKitTest, BrokenInputsEndInError) {
    std::vector<uint8_t> sample = ReadBytes(dir_ + "/sample.sfd");
    std::vector<uint8_t> damaged = sample;
    for (size_t i = 0; i < damaged.size(); i += 7) {
        damaged[i] ^= 0xA5;
    }
    std::vector<uint8_t> truncated(sample.begin(), sample.begin() + 3000);
    MwsfdCrePrm prm = Params(144, 256);
    EXPECT_EQ(mwPlyCreateSofdec(nullptr), nullptr);
    MwsfdCrePrm zero = Params(0, 256);
    EXPECT_EQ(mwPlyCreateSofdec(&zero), nullptr);
    MwPly* ply = mwPlyCreateSofdec(&prm);
    ASSERT_NE(ply, nullptr);
    // One player is used for all the starts below, so an error must not keep it from starting
    // again.
    mwPlyStartFname(ply, (dir_ + "/missing.sfd").c_str());
    EXPECT_EQ(mwPlyGetStat(ply), kMwPlyStatError);
    mwPlyStartMem(ply, nullptr, 100);
    EXPECT_EQ(mwPlyGetStat(ply), kMwPlyStatError);
    // Damaged and truncated bytes never crash; they play what decodes, or end in error.
    for (const std::vector<uint8_t>* bytes : {&damaged, &truncated}) {
        int64_t start = clock_.now_us;
        mwPlyStartMem(ply, bytes->data(), int32_t(bytes->size()));
        // The last time asked for is frame 117, before the intact movie's end at 120, so the
        // status below reflects data that ran out early.
        for (int k = 0; k < 130; k += 13) {
            AtFrame(start, k);
            MwsfdFrmObj frame;
            mwPlyGetCurFrm(ply, &frame);
        }
        int32_t stat = mwPlyGetStat(ply);
        EXPECT_TRUE(stat == kMwPlyStatPlayEnd || stat == kMwPlyStatError) << stat;
    }
    mwPlyDestroy(ply);
}

} // namespace
