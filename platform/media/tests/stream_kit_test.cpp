// Stream players on the manual audio backend: what they hand out against the codec's own decode,
// loops, levels and pan, statuses, file reads through the file kit and seamless lists.
#include "platform/stream_kit.h"

#include "platform/adx_codec.h"
#include "platform/aix_format.h"
#include "platform/file_kit.h"

#include "adx_reference_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace {

using namespace plat;

// Compares what stream players hand out with the codec's own decode of the same bytes, not with
// the source samples, because the coding is lossy. A test encodes PCM, starts a player on the
// bytes, a file or a list, and pulls blocks from a manual engine. That engine is set before
// players are made and closed after they are destroyed. File tests also need server steps, which
// complete reads and pass them to the players. The last test has no engine, and there the server
// steps alone move time on.
std::vector<int16_t> Tone(int channels, int frames, double hz, double amplitude = 0.5) {
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            // Channel c carries (c + 1) times the frequency, so at 440 Hz the left is 440 and the
            // right 880, and swapped or mixed channels cannot match.
            pcm[size_t(f * channels + c)] = int16_t(
                std::lrint(amplitude * 32767.0 * std::sin(2.0 * M_PI * hz * (c + 1) * f / kAudioRate)));
        }
    }
    return pcm;
}

class StreamKit : public ::testing::Test {
protected:
    void SetUp() override {
        engine = audio_OpenManual(2);
        ASSERT_NE(engine, nullptr);
        adxt_SetEngine(engine);
        // The log outlives a test, and a later test expects exactly one entry in it.
        adxt_ClearStartLog();
    }
    void TearDown() override {
        // Players are destroyed while the engine they play on is still open.
        for (AdxtPlayer* p : players)
            adxt_Destroy(p);
        adxt_SetEngine(nullptr);
        audio_Close(engine);
    }
    // The fixture destroys every player listed here, so a test that destroys one itself must also
    // take it off the list.
    AdxtPlayer* Make(int channels = 2) {
        AdxtPlayer* p = adxt_Create(channels);
        players.push_back(p);
        return p;
    }
    std::vector<float> Pull(int frames) {
        std::vector<float> out(size_t(frames) * 2);
        audio_ManualPull(engine, out.data(), frames);
        return out;
    }
    AudioEngine* engine = nullptr;
    std::vector<AdxtPlayer*> players;
};

TEST_F(StreamKit, HandsOutTheDecodedStreamThenEnds) {
    for (int channels : {1, 2}) {
        SCOPED_TRACE(channels);
        const std::vector<int16_t> pcm = Tone(channels, 3000, 440.0);
        const std::vector<uint8_t> adx = adx_Encode(pcm.data(), 3000, channels, kAudioRate);
        std::vector<int16_t> decoded;
        ASSERT_TRUE(adx_DecodeAll(adx.data(), adx.size(), nullptr, &decoded, nullptr));
        AdxtPlayer* p = Make();
        ASSERT_EQ(adxt_StartMem(p, adx.data(), int32_t(adx.size()), 0), 1);
        EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlaying);
        // 200 frames more than the stream holds: frame 3100 falls in the silent tail, and the time
        // checked below stays at 3000.
        const std::vector<float> out = Pull(3200);
        for (int f = 0; f < 3000; f += 7) {
            const float left = decoded[size_t(f * channels)] / 32768.0f;
            // For mono this is the same sample as the left, index f, since one channel is heard on
            // both sides; for stereo it is index 2f + 1.
            const float right = decoded[size_t(f * channels + channels - 1)] / 32768.0f;
            ASSERT_NEAR(out[size_t(f * 2)], left, 1e-6f) << f;
            ASSERT_NEAR(out[size_t(f * 2 + 1)], right, 1e-6f) << f;
        }
        EXPECT_EQ(out[3100 * 2], 0.0f);
        EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlayEnd);
        EXPECT_EQ(adxt_GetTime(p), 3000);
        // A stream that has run out stays at PlayEnd until it is stopped.
        adxt_Stop(p);
        EXPECT_EQ(adxt_GetStat(p), kAdxtStatStop);
    }
}

TEST_F(StreamKit, LoopsOnHeaderPointsOrWholeFileInLoopMode) {
    const std::vector<int16_t> pcm = Tone(1, 4800, 300.0);
    struct Case {
        const char* name;
        uint32_t loop_start, loop_end;
        int loop_mode;
        int loop_switch;
        bool loops;
    };
    const Case cases[] = {
        {"header loop", 1000, 4000, 0, 1, true},
        {"header loop, switch off", 1000, 4000, 0, 0, false},
        {"loop mode, no points", 0, 0, 1, 1, true},
        {"no loop", 0, 0, 0, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::vector<uint8_t> adx =
            adx_Encode(pcm.data(), 4800, 1, kAudioRate, c.loop_start, c.loop_end);
        std::vector<int16_t> decoded;
        ASSERT_TRUE(adx_DecodeAll(adx.data(), adx.size(), nullptr, &decoded, nullptr));
        AdxtPlayer* p = Make();
        adxt_SetLpFlg(p, c.loop_switch);
        adxt_StartMem(p, adx.data(), int32_t(adx.size()), c.loop_mode);
        const std::vector<float> out = Pull(12000);
        // Header points count only when the switch is on and the end lies after the start;
        // otherwise the stream runs over all 4800 frames.
        const bool on_points = c.loop_end > c.loop_start && c.loop_switch != 0;
        const uint32_t start = on_points ? c.loop_start : 0;
        const uint32_t end = on_points ? c.loop_end : 4800;
        for (uint32_t f = 0; f < 12000; f += 5) {
            float expected = 0.0f;
            if (f < end) {
                expected = decoded[f] / 32768.0f;
            } else if (c.loops) {
                // The loop end is exclusive. With points 1000 and 4000, frame 3999 is followed by
                // sample 1000, and frame 4500 is 1000 + 500 % 3000 = 1500. The 12000 frames pulled
                // wrap more than once in either looping case.
                expected = decoded[start + (f - end) % (end - start)] / 32768.0f;
            }
            ASSERT_NEAR(out[f * 2], expected, 1e-6f) << "frame " << f;
        }
        EXPECT_EQ(adxt_GetStat(p), c.loops ? kAdxtStatPlaying : kAdxtStatPlayEnd);
        EXPECT_EQ(adxt_GetLpCnt(p) > 0, c.loops);
        adxt_Stop(p);
    }
}

TEST_F(StreamKit, LevelAndPanScaleTheOutput) {
    const std::vector<int16_t> pcm(4800, 16384); // a constant half scale
    const std::vector<uint8_t> adx = adx_Encode(pcm.data(), 4800, 1, kAudioRate);
    std::vector<int16_t> decoded;
    ASSERT_TRUE(adx_DecodeAll(adx.data(), adx.size(), nullptr, &decoded, nullptr));
    // The reference is the decoded value, as coding may shift the constant a little; being
    // constant, it makes the gain the only thing that varies between cases.
    const float full = decoded[4000] / 32768.0f;
    struct Case {
        int32_t level;
        int32_t pan;
        float left, right;
    };
    // Levels are in tenths of a decibel, so -240 is -24 dB, about 0.063.
    const double quiet = std::pow(10.0, -240.0 / 200.0);
    // The default pan leaves both sides at full level, unlike pan 0, which puts 0.707 on each; -15
    // and 15 are fully left and right.
    const Case cases[] = {
        {0, kAdxtPanDefault, 1.0f, 1.0f},
        {-240, kAdxtPanDefault, float(quiet), float(quiet)},
        {-960, kAdxtPanDefault, 0.0f, 0.0f},
        {0, -15, 1.0f, 0.0f},
        {0, 15, 0.0f, 1.0f},
        {0, 0, float(M_SQRT1_2), float(M_SQRT1_2)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "level " << c.level << " pan " << c.pan);
        AdxtPlayer* p = Make(1);
        adxt_SetOutVol(p, c.level);
        adxt_SetOutPan(p, 0, c.pan);
        adxt_StartMem(p, adx.data(), int32_t(adx.size()), 0);
        const std::vector<float> out = Pull(4001);
        EXPECT_NEAR(out[4000 * 2], full * c.left, 1e-5f);
        EXPECT_NEAR(out[4000 * 2 + 1], full * c.right, 1e-5f);
        adxt_Destroy(p);
        // The player just destroyed is the last one made, so this removes it before TearDown could
        // destroy it twice.
        players.pop_back();
    }
}

TEST_F(StreamKit, AixTracksPlayTogetherAtTheirOwnLevelsAndLoopOnTheirValues) {
    const std::vector<int16_t> a(4800, 8000);
    const std::vector<int16_t> b(4800 * 2, 4000);
    const std::vector<uint8_t> aix =
        aix_Write({adx_Encode(a.data(), 4800, 1, kAudioRate), adx_Encode(b.data(), 4800, 2, kAudioRate)});
    ASSERT_FALSE(aix.empty());
    // The tracks are read back out of the container, so the expected samples come from the bytes
    // that the player is given.
    std::vector<std::vector<uint8_t>> tracks;
    ASSERT_TRUE(aix_Read(aix.data(), aix.size(), &tracks));
    std::vector<int16_t> da, db;
    adx_DecodeAll(tracks[0].data(), tracks[0].size(), nullptr, &da, nullptr);
    adx_DecodeAll(tracks[1].data(), tracks[1].size(), nullptr, &db, nullptr);
    AdxtPlayer* p = Make();
    ASSERT_EQ(adxt_StartMem(p, aix.data(), int32_t(aix.size()), 0), 1);
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlaying);
    EXPECT_EQ(adxt_GetNumTracks(p), 2);
    std::vector<float> out = Pull(4000);
    // Frame 3000 is index 3000 in the mono track but 6000 in the interleaved stereo one; the sum
    // is near (8000 + 4000) / 32768 = 0.37.
    EXPECT_NEAR(out[3000 * 2], (da[3000] + db[6000]) / 32768.0f, 1e-5f) << "both tracks";
    adxt_SetTrackVol(p, 1, kAdxtLevelSilent);
    out = Pull(1000);
    // The first pull used 4000 frames, so frame 100 here is stream frame 4100. Only 800 frames
    // were left, so this pull of 1000 also reaches the end.
    EXPECT_NEAR(out[100 * 2 + 1], da[4100] / 32768.0f, 1e-5f) << "the second track silenced";
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlayEnd);

    adxt_SetAixLoop(p, 1000, 4000);
    adxt_StartMem(p, aix.data(), int32_t(aix.size()), 1);
    out = Pull(8000);
    // Frame 5000 is 1000 past the loop end, so it plays sample 2000. The second track is still
    // absent: its level holds over the new start.
    EXPECT_NEAR(out[5000 * 2], da[1000 + (5000 - 4000)] / 32768.0f, 1e-5f) << "looped from its start value";
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlaying);
    EXPECT_GT(adxt_GetLpCnt(p), 0);
}

TEST_F(StreamKit, RefusesStreamsItDoesNotPlay) {
    const std::vector<int16_t> pcm = Tone(2, 640, 440.0);
    struct Case {
        const char* name;
        int rate;
        int player_channels;
        // The byte to overwrite. The rate and channel rows write 0x80 over the mark's own first
        // byte, which changes nothing, so their refusal comes from the rate or the channel count.
        size_t at;
        uint8_t value;
    };
    const Case cases[] = {
        {"AHX", kAudioRate, 2, 4, 0x11},
        {"44100 Hz", 44100, 2, 0, 0x80},
        {"stereo on a mono player", kAudioRate, 1, 0, 0x80},
        {"no mark", kAudioRate, 2, 0, 0x00},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> adx = adx_Encode(pcm.data(), 640, 2, c.rate);
        adx[c.at] = c.value;
        AdxtPlayer* p = Make(c.player_channels);
        adxt_StartMem(p, adx.data(), int32_t(adx.size()), 0);
        EXPECT_EQ(adxt_GetStat(p), kAdxtStatError);
        // The code sets a refused stream apart from a file that cannot be opened, which gives -1.
        EXPECT_EQ(adxt_GetErrCode(p), -2);
        EXPECT_EQ(Pull(100), std::vector<float>(200, 0.0f));
    }
}

class StreamKitFiles : public StreamKit {
protected:
    void SetUp() override {
        StreamKit::SetUp();
        adxf_Setup(nullptr, 1);
        adxf_Initialize();
        adxf_Start(-1);
    }
    void TearDown() override {
        // Players go before the file kit they read through is shut down, and the files are deleted
        // last.
        StreamKit::TearDown();
        adxf_Shutdown();
        for (const std::string& path : paths)
            std::remove(path.c_str());
    }
    std::string Write(const std::string& name, const std::vector<uint8_t>& bytes) {
        const std::string path = adxref::TempPath(name);
        adxref::WriteFile(path, bytes);
        paths.push_back(path);
        return path;
    }
    void Frame() {
        // The file server runs first, so that reads it completes are there for the players in the
        // same step.
        adxf_RunServer();
        adxt_ExecServer();
    }
    std::vector<std::string> paths;
};

TEST_F(StreamKitFiles, ReadsFilesThroughTheServerStepAndCountsThemOpen) {
    const std::vector<int16_t> pcm = Tone(2, 96000, 500.0); // two seconds: more than one read
    const std::vector<uint8_t> adx = adx_Encode(pcm.data(), 96000, 2, kAudioRate);
    const std::string path = Write("two.adx", adx);
    AdxtPlayer* p = Make();
    adxt_SetTag(p, 3);
    ASSERT_EQ(adxt_StartFname(p, path.c_str(), 0), 1);
    // Starting by name only asks for the file; nothing can play until server steps have brought in
    // the header.
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatDecInfo);
    EXPECT_EQ(adxt_GetOpenCount(), 1);
    int frames = 0;
    // The limit turns a read that never completes into a failed check below rather than an endless
    // loop.
    while (adxt_GetStat(p) != kAdxtStatPlaying && frames < 100) {
        Frame();
        ++frames;
    }
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlaying);
    EXPECT_EQ(adxt_GetNumSmpl(p), 96000);
    // 200 pulls of 800 are 160000 frames; the 96000 in the file need 120, so the end is well
    // inside the loop.
    for (int i = 0; i < 200; ++i) {
        Frame();
        Pull(800);
    }
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlayEnd);
    EXPECT_EQ(adxt_GetTime(p), 96000) << "every sample handed out, none lost between reads";
    EXPECT_EQ(adxt_GetOpenCount(), 0);
    ASSERT_EQ(adxt_StartLog().size(), 1u);
    EXPECT_EQ(adxt_StartLog()[0].tag, 3);
    EXPECT_EQ(adxt_StartLog()[0].path, path);

    // The start is accepted even for a missing file; the failure shows in the status after one
    // server step.
    ASSERT_EQ(adxt_StartFname(p, "/nonexistent/velotrek.adx", 0), 1);
    Frame();
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatError);
    EXPECT_EQ(adxt_GetErrCode(p), -1);
}

TEST_F(StreamKitFiles, SeamlessListPlaysFilesBackToBack) {
    const std::vector<int16_t> a(3200, 8000);
    const std::vector<int16_t> b(3200, -8000);
    const std::string pa = Write("a.adx", adx_Encode(a.data(), 3200, 1, kAudioRate));
    const std::string pb = Write("b.adx", adx_Encode(b.data(), 3200, 1, kAudioRate));
    AdxtPlayer* p = Make(1);
    adxt_EntryFname(p, pa.c_str());
    adxt_EntryFname(p, pb.c_str());
    EXPECT_EQ(adxt_GetNumEntry(p), 2);
    ASSERT_EQ(adxt_StartSeamless(p, 0), 1);
    for (int i = 0; i < 3; ++i)
        Frame();
    ASSERT_EQ(adxt_GetStat(p), kAdxtStatPlaying);
    // No server step runs during this pull, so both files must already be loaded for the join to
    // have no gap.
    const std::vector<float> out = Pull(8000);
    EXPECT_GT(out[3000 * 2], 0.2f);
    // The first file ends at 3200, so frame 3300 is 100 frames into the second, near -8000 / 32768
    // = -0.24. Both are over by 6400, which leaves frame 7000 silent.
    EXPECT_LT(out[3300 * 2], -0.2f) << "the second file follows the first at once";
    EXPECT_EQ(out[7000 * 2], 0.0f);
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlayEnd);
    adxt_ResetEntry(p);
    EXPECT_EQ(adxt_GetNumEntry(p), 0);
}

TEST(StreamKitSilent, PlayersWithoutAnEngineAdvanceEachServerStep) {
    // The engine setting is shared by all players, so it is cleared here rather than assumed to be
    // unset.
    adxt_SetEngine(nullptr);
    const std::vector<int16_t> pcm(2000, 1000);
    const std::vector<uint8_t> adx = adx_Encode(pcm.data(), 2000, 1, kAudioRate);
    AdxtPlayer* p = adxt_Create(2);
    adxt_StartMem(p, adx.data(), int32_t(adx.size()), 0);
    adxt_ExecServer();
    EXPECT_EQ(adxt_GetTime(p), kAdxtSilentFrames);
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlaying);
    adxt_ExecServer();
    adxt_ExecServer();
    // With 2000 frames, still playing after one step and ended after three holds for a step size
    // from 667 to 1999 frames.
    EXPECT_EQ(adxt_GetStat(p), kAdxtStatPlayEnd);
    adxt_Destroy(p);
}

} // namespace
