// Replayed sound requests and lip-sync weights, with the recordings and lip data their writers
// make, and the malformed ones their readers refuse.
#include "oxmere_testing/capture.h"
#include "sound/lip_sync.h"
#include "sound/play_rec_snd.h"
#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"

#include "sound_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Fills all four slots whatever the count, so a record is bad only through its count. With the
// default id the slots hold 0x50001 to 0x50004 and handles 12 to 15.
SERecFrame SeFrame(int8_t count, int32_t id = 0x50001) {
    SERecFrame f{};
    for (int i = 0; i < 4; ++i) {
        f.ids[i] = id + i;
        f.volumes[i] = 0.5f;
        f.handles[i] = int8_t(12 + i);
    }
    f.count = count;
    return f;
}

TEST(PlayRecSndTest, FramesReplayOnceInOrderAndBadCountsPlayNothing) {
    SoundTest_Init();
    oxtest::DebugCapture capture;
    CPlayRecSndList pair;
    // Must stop here on a mismatch, because entries 0 and 1 are indexed below: the first takes the
    // sound effect recording, the second the music one.
    ASSERT_EQ(pair.m_Entries.size(), 2u);
    CPlayRecSndBase* se = pair.m_Entries[0];
    // Five records give frames 0 to 4. Counts 5 and 9 exceed the four slots a record has, so
    // frames 2 and 3 must request nothing.
    const std::vector<uint8_t> image =
        PlayRecWriteSE({SeFrame(2, 0x70000), SeFrame(0), SeFrame(5), SeFrame(9), SeFrame(1)});
    ASSERT_EQ(se->SetImage(image.data(), image.size()), 1);
    EXPECT_EQ(se->m_iLastFrame, 4);
    struct Case {
        int32_t frame;
        size_t requests;
    };
    // Order matters, since one player keeps its last played frame across the cases: the second 0
    // is silent only because frame 0 was just played. Frames 5 and -1 lie outside the recording.
    const Case cases[] = {{0, 2}, {0, 0}, {1, 0}, {2, 0}, {3, 0}, {4, 1}, {5, 0}, {-1, 0}};
    for (const Case& c : cases) {
        QeSePackage_ClearReceived();
        se->PlayFrame(c.frame);
        EXPECT_EQ(QeSePackage_Received().size(), c.requests) << "frame " << c.frame;
    }
    EXPECT_EQ(se->m_iLastPlayed, 4) << "a frame past the last leaves it";
    // Frames 2 and 3 both have bad counts, yet only one captured piece may mention them.
    size_t reports = 0;
    for (const std::string& piece : capture.Pieces())
        reports += piece.find("counts") != std::string::npos ? 1 : 0;
    EXPECT_EQ(reports, 1u) << "a bad count is reported once";
    // A repeat is suppressed only against the last played frame. That is now 4, so frame 0 sounds
    // again.
    se->PlayFrame(0);
    ASSERT_EQ(QeSePackage_Received().size(), 2u);
    EXPECT_EQ(QeSePackage_Received()[0].handle, 12);
    EXPECT_EQ(QeSePackage_Received()[1].cueIndex, 1);
    EXPECT_FLOAT_EQ(QeSePackage_Received()[0].volume, 0.69f * 0.5f * 1.8f)
        << "the system bank's credit sounds";

    CPlayRecSndBase* music = pair.m_Entries[1];
    // Placed at frame 1 behind an empty record; it asks for cue 2 with a fade of 30.
    VoiceRecFrame start{{30, 0, 0, 0}, {2, 0, 0, 0}, 1};
    const std::vector<uint8_t> music_image = PlayRecWriteVoice({VoiceRecFrame{}, start});
    ASSERT_EQ(music->SetImage(music_image.data(), music_image.size()), 1);
    SoundTest_ClearStreamStarts();
    music->PlayFrame(1);
    EXPECT_EQ(SoundMgr_GetReservedBGM(), 2);
    EXPECT_EQ(SoundTest_StreamStarts(SoundMgr_GetCurrentBGM()), (std::vector<int32_t>{2}));
    EXPECT_EQ(QeAdxPortIsFading(SoundMgr_GetCurrentBGM()), 1) << "its fade-in of 30";
    SoundTest_Exit();
}

TEST(PlayRecSndTest, RecordingsWhoseRecordsDoNotFitAreNotLoaded) {
    const std::vector<uint8_t> good = PlayRecWriteSE({SeFrame(1), SeFrame(1)});
    struct Case {
        const char* name;
        size_t keep;
        size_t at;
        int32_t word;
    };
    // A nonzero keep cuts the image to that many bytes; otherwise word overwrites the four bytes
    // at offset at. With both zero, only the final byte is dropped. Two records make frame 1 the
    // last valid one, so a last frame of 2 is the smallest value that must be refused.
    const Case cases[] = {
        {"truncated header", 8, 0, 0},
        {"truncated records", 0, 0, 0},
        {"record offset past the end", 0, 4, 0x7FFFFFF0},
        {"negative record offset", 0, 4, -8},
        {"last frame past the records", 0, 8, 2},
        {"huge last frame", 0, 8, 0x7FFFFFFF},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.keep != 0) {
            bytes.resize(c.keep);
        } else if (c.word == 0) {
            bytes.resize(bytes.size() - 1);
        } else {
            std::memcpy(&bytes[c.at], &c.word, 4);
        }
        CSEPlayRecSnd player;
        EXPECT_EQ(player.SetImage(bytes.data(), bytes.size()), 0);
        EXPECT_EQ(player.m_pRecords, nullptr);
        QeSePackage_ClearReceived();
        // Playing after a refused image must be harmless and request nothing.
        player.PlayFrame(0);
        EXPECT_TRUE(QeSePackage_Received().empty());
    }
    CSEPlayRecSnd player;
    EXPECT_EQ(player.LoadSERecording("no_such_recording.bin"), 0);
}

TEST(LipSyncTest, WeightsBetweenKeys) {
    const std::vector<uint8_t> image = Qz2LipDataWrite(10, {{{0, 0.0f}, {10, 1.0f}}, {{3, 0.7f}}});
    Qz2LipData data(image.data(), image.size());
    ASSERT_TRUE(data.IsReady());
    struct Case {
        int32_t track;
        int32_t time;
        float weight;
    };
    // Weights are linear between keys: time 2 of 10 gives 0.2. Past the last key its weight holds,
    // so 12 gives 1.0. Track 1 yields 0 even at its only key's time, not that key's 0.7.
    const Case cases[] = {
        {0, 5, 0.5f},  {0, 10, 1.0f}, {0, 12, 1.0f}, {0, 0, 0.0f},
        {0, -4, 0.0f}, {0, 2, 0.2f},  {1, 3, 0.0f}, // one key: no pair
        {2, 5, 0.0f},                               // the index equal to the count
        {-1, 5, 0.0f},
    };
    for (const Case& c : cases) {
        EXPECT_FLOAT_EQ(data.GetWeight(c.track, c.time), c.weight) << c.track << " at " << c.time;
    }
    // The scale multiplies the interpolated weight: 0.5 * 2 = 1.
    data.m_fScale = 2.0f;
    EXPECT_FLOAT_EQ(data.GetWeight(0, 5), 1.0f);

    // The keys are 4,000,000,000 apart, more than a signed 32-bit integer can hold. Time 5 is
    // almost exactly midway, hence a weight near 0.5.
    const std::vector<uint8_t> wide =
        Qz2LipDataWrite(0x7FFFFFFF, {{{-2000000000, 0.0f}, {2000000000, 1.0f}}});
    Qz2LipData far(wide.data(), wide.size());
    EXPECT_NEAR(far.GetWeight(0, 5), 0.5f, 1e-6f) << "key times far apart do not overflow";
}

TEST(LipSyncTest, LipDataThatDoesNotFitIsInError) {
    const std::vector<uint8_t> good = Qz2LipDataWrite(10, {{{0, 0.0f}, {10, 1.0f}}});
    struct Case {
        const char* name;
        size_t keep;
        size_t at;
        int32_t word;
    };
    const Case cases[] = {
        {"shorter than its header", 20, 0, 0},    {"sizes past the end", 0, 8, 4096},
        {"track count too large", 0, 20, 100},    {"negative track count", 0, 20, -1},
        {"keys past the end", 0, 24, 0x7FFFFFF0}, {"key count too large", 0, 28, 1000},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.keep != 0) {
            bytes.resize(c.keep);
        } else {
            std::memcpy(&bytes[c.at], &c.word, 4);
        }
        Qz2LipData data(bytes.data(), bytes.size());
        EXPECT_TRUE(data.IsFailed());
        EXPECT_EQ(data.GetTrackCount(), 0);
        // The intact data would give 0.5 here, so zero shows that refused keys are not read.
        EXPECT_FLOAT_EQ(data.GetWeight(0, 5), 0.0f);
    }
}

TEST(LipSyncTest, AMorphObjectWithoutModelOrSourceIsInErrorAndDoesNothing) {
    // Six tracks, one more than the morph object has weights. Each would give 0.5 at time 5, so
    // the zeros below prove nothing was taken from them.
    const std::vector<uint8_t> image =
        Qz2LipDataWrite(10, std::vector<std::vector<std::pair<int32_t, float>>>(6, {{0, 0.0f}, {10, 1.0f}}));
    Qz2LipData data(image.data(), image.size());
    Qz2MorphObj morph(nullptr, nullptr);
    EXPECT_TRUE(morph.IsFailed());
    morph.SetLipData(&data);
    morph.SetWeightsFromLipData(5);
    for (float w : morph.m_fWeights)
        EXPECT_EQ(w, 0.0f);
    morph.SetWeight(5, 1.0f); // outside the five targets: ignored
    // Index 4 is the last valid target, and a direct set still stores its weight although the
    // object is in error.
    morph.SetWeight(4, 0.25f);
    EXPECT_EQ(morph.m_fWeights[4], 0.25f);
    // Nothing is checked afterwards; the call only has to return with no model to write to.
    morph.ApplyWeights();
}

} // namespace
