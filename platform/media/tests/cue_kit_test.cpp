// Cue sheets: the writer against the reader and its refusals; the renderer's voices, players and
// both outputs.
#include "platform/cue_kit.h"

#include "platform/adx_codec.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <cstring>
#include <thread>

namespace {

using namespace plat;

// Makes a waveform whose samples hold one constant level per channel, stored as interleaved 16-bit
// little-endian PCM. The values vector must have an entry for each channel. With the default
// rounding, 0.5 gives 16383.5 and so 16384, and -0.25 gives -8192; over 32768 these are exactly
// 0.5 and -0.25 again, which suits the tight 1e-3 bounds of the render tests.
CueWaveSpec Pcm(int channels, uint32_t frames, const std::vector<float>& values) {
    CueWaveSpec w;
    w.channels = channels;
    w.samples = frames;
    for (uint32_t f = 0; f < frames; ++f) {
        for (int c = 0; c < channels; ++c) {
            const int16_t s = int16_t(std::lrint(values[size_t(c)] * 32767.0f));
            w.data.push_back(uint8_t(s));
            // Going through uint16_t keeps the sign out of the shift: -8192 is 0xE000 and is
            // stored as 00, then E0.
            w.data.push_back(uint8_t(uint16_t(s) >> 8));
        }
    }
    return w;
}

// One renderer, object, player and attached sheet for a test. The member initialisers run in the
// order declared, so the object must stay below the renderer it is made from, and the player below
// the object.
struct Rig {
    CueRenderer* renderer = cue_CreateRenderer(kCueRate, kCueBlockFrames, kCueMaxVoices, 2);
    CueObject* object = cue_CreateObject(renderer, "Object000");
    CuePlayer* player = cue_CreatePlayer(object);
    CueSheet* sheet = nullptr;
    // A constructor cannot hold a fatal assertion, so a refused sheet is only recorded here and
    // the body runs on with a null sheet. A test that depends on the sheet has to assert on it.
    explicit Rig(const std::vector<uint8_t>& bytes) {
        std::string message;
        sheet = cue_ReadSheet(bytes.data(), bytes.size(), &message);
        EXPECT_NE(sheet, nullptr) << message;
        cue_AttachSheet(object, sheet);
    }
    // Releases in the reverse of the order of use: the object that has the sheet attached goes
    // before the sheet, and the renderer goes last.
    ~Rig() {
        cue_DestroyObject(object);
        cue_DestroySheet(sheet);
        cue_DestroyRenderer(renderer);
    }
    // Returns interleaved frames, so channel c of frame f is at f * kCueOutputChannels + c. A
    // later call carries on where the last one stopped, since the renderer keeps its state.
    std::vector<float> Render(int frames) {
        std::vector<float> out(size_t(frames) * kCueOutputChannels);
        cue_Render(renderer, out.data(), frames);
        return out;
    }
};

// Two waveforms of 1000 frames and three cues. Cue 0 plays the mono one at half volume, cue 1 the
// stereo one at full volume, and cue 2 the mono one looped with both loop bounds 0. The refusal
// cases depend on these counts for their offsets.
std::vector<uint8_t> TwoCueSheet() {
    CueWaveSpec mono = Pcm(1, 1000, {0.5f});
    CueWaveSpec stereo = Pcm(2, 1000, {0.5f, -0.25f});
    return cue_WriteSheet({mono, stereo},
                          {{0, 0.5f, false, 0, 0}, {1, 1.0f, false, 0, 0}, {0, 1.0f, true, 0, 0}});
}

// The cues name the waveforms crosswise, so cue 0 plays waveform 1, the ADX one. A reader that
// matched cue and waveform by position would play the ten-frame PCM waveform, which is long over
// at frame 500.
TEST(CueSheet, ReadsWhatTheWriterWritesWithPcmAndAdxWaveforms) {
    std::vector<int16_t> pcm(640, 12000);
    CueWaveSpec adx;
    adx.encoding = 1;
    adx.channels = 1;
    adx.samples = 640;
    adx.data = adx_Encode(pcm.data(), 640, 1, kCueRate);
    const std::vector<uint8_t> bytes =
        cue_WriteSheet({Pcm(1, 10, {0.1f}), adx}, {{1, 1.0f, false, 0, 0}, {0, 1.0f, false, 0, 0}});
    Rig rig(bytes);
    ASSERT_NE(rig.sheet, nullptr);
    EXPECT_EQ(cue_SheetCueCount(rig.sheet), 2);
    ASSERT_EQ(cue_SetCueAttached(rig.player, 0), 1);
    ASSERT_EQ(cue_Start(rig.player), 1);
    const std::vector<float> out = rig.Render(600);
    // Frame 500 lies within the 640 encoded samples. The wide bound of 0.02 around 0.366 leaves
    // room for ADX being lossy.
    EXPECT_NEAR(out[500 * kCueOutputChannels], 12000.0f / 32768.0f, 0.02f);
}

// Each case damages a fresh copy of a good sheet in one place and wants a null sheet plus some
// message; the wording is left open. The offsets follow from the layout: a header of 24 bytes,
// three cue records of 20 bytes, then the waveform table at 24 + 3 * 20 = 84.
TEST(CueSheet, RefusesMalformedSheetsWithAMessage) {
    const std::vector<uint8_t> good = TwoCueSheet();
    auto word = [](std::vector<uint8_t>& b, size_t at, uint32_t v) { std::memcpy(&b[at], &v, 4); };
    // Only a lambda without captures converts to a plain function pointer, so the word writer is
    // handed to each edit as an argument instead of being captured.
    struct Case {
        const char* name;
        void (*edit)(std::vector<uint8_t>&, void (*)(std::vector<uint8_t>&, size_t, uint32_t));
    };
    using W = void (*)(std::vector<uint8_t>&, size_t, uint32_t);
    // The values sit just outside what the sheet holds where that matters: cue 0 names waveform 2
    // when there are 0 and 1, and the loop of cue 2 ends at 2000 in a waveform of 1000 samples.
    const Case cases[] = {
        {"truncated header", [](std::vector<uint8_t>& b, W) { b.resize(20); }},
        {"no mark", [](std::vector<uint8_t>& b, W) { b[0] = 'X'; }},
        {"size past the end", [](std::vector<uint8_t>& b, W w) { w(b, 4, uint32_t(b.size() + 1)); }},
        {"truncated data", [](std::vector<uint8_t>& b, W) { b.resize(b.size() - 10); }},
        {"cue count too large", [](std::vector<uint8_t>& b, W w) { w(b, 8, 0x10000000); }},
        {"cue table past the end", [](std::vector<uint8_t>& b, W w) { w(b, 12, uint32_t(b.size() - 8)); }},
        {"waveform count too large", [](std::vector<uint8_t>& b, W w) { w(b, 16, 200); }},
        {"waveform table past the end", [](std::vector<uint8_t>& b, W w) { w(b, 20, 0xFFFFFFF0u); }},
        {"waveform data past the end",
         [](std::vector<uint8_t>& b, W w) { w(b, 24 + 3 * 20 + 8, 0x7FFFFFF0u); }},
        {"waveform counts more samples than it holds",
         [](std::vector<uint8_t>& b, W w) { w(b, 24 + 3 * 20 + 16, 5000); }},
        {"unknown encoding", [](std::vector<uint8_t>& b, W) { b[24 + 3 * 20] = 7; }},
        {"three channels", [](std::vector<uint8_t>& b, W) { b[24 + 3 * 20 + 1] = 3; }},
        {"cue names no waveform", [](std::vector<uint8_t>& b, W w) { w(b, 24, 2); }},
        {"loop past the waveform", [](std::vector<uint8_t>& b, W w) { w(b, 24 + 2 * 20 + 16, 2000); }},
        {"ADX waveform that is not ADX", [](std::vector<uint8_t>& b, W) { b[24 + 3 * 20] = 1; }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        c.edit(bytes, word);
        std::string message;
        CueSheet* sheet = cue_ReadSheet(bytes.data(), bytes.size(), &message);
        EXPECT_EQ(sheet, nullptr);
        EXPECT_FALSE(message.empty());
        // Reached with null after a proper refusal, and with a real sheet when one was wrongly
        // accepted, which is then released.
        cue_DestroySheet(sheet);
    }
}

// The cases share one rig, so each must leave no voice behind or it would be mixed into the next.
// After them the same player fills the renderer's voices to reach the limit.
TEST(CueRenderer, VoicesFollowTheirCuePlayerAndPitch) {
    Rig rig(TwoCueSheet());
    struct Case {
        const char* name;
        int32_t cue;
        float volume;
        float cents;
        float left, right;
        int frames_until_end; // -1: loops on
    };
    // Expected levels are sample times cue volume times player volume: cue 0 gives 0.5 * 0.5 =
    // 0.25, and 0.125 at player volume 0.5. 1200 cents doubles the speed, so 1000 source frames
    // last 500.
    const Case cases[] = {
        {"mono on both fronts at cue volume", 0, 1.0f, 0.0f, 0.25f, 0.25f, 1000},
        {"player volume", 0, 0.5f, 0.0f, 0.125f, 0.125f, 1000},
        {"stereo", 1, 1.0f, 0.0f, 0.5f, -0.25f, 1000},
        {"an octave up ends in half the time", 1, 1.0f, 1200.0f, 0.5f, -0.25f, 500},
        {"looped cue plays on", 2, 1.0f, 0.0f, 0.5f, 0.5f, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ASSERT_EQ(cue_SetCue(rig.player, rig.sheet, c.cue), 1);
        cue_SetVolume(rig.player, c.volume);
        cue_SetPitch(rig.player, c.cents);
        ASSERT_EQ(cue_Start(rig.player), 1);
        EXPECT_EQ(cue_Status(rig.player), kCueStatPlaying);
        const std::vector<float> out = rig.Render(1280);
        EXPECT_NEAR(out[100 * kCueOutputChannels], c.left, 1e-3f);
        EXPECT_NEAR(out[100 * kCueOutputChannels + 1], c.right, 1e-3f);
        for (int ch = 2; ch < kCueOutputChannels; ++ch)
            EXPECT_EQ(out[100 * kCueOutputChannels + ch], 0.0f);
        // Looks 10 frames before the end and 130 after it: frames 990 and 1130 at normal speed,
        // 490 and 630 an octave up, within the 1280 rendered.
        if (c.frames_until_end > 0) {
            EXPECT_NE(out[size_t(c.frames_until_end - 10) * kCueOutputChannels], 0.0f);
            EXPECT_EQ(out[size_t(c.frames_until_end + 130) * kCueOutputChannels], 0.0f);
            EXPECT_EQ(cue_Status(rig.player), kCueStatPlayEnd);
        } else {
            // Frame 1200 is past the 1000 frames of the waveform, so sound there means that the
            // loop wrapped. The voice has no end of its own and must be stopped before the count
            // below.
            EXPECT_NE(out[1200 * kCueOutputChannels], 0.0f);
            EXPECT_EQ(cue_Status(rig.player), kCueStatPlaying);
            cue_Stop(rig.player);
        }
        EXPECT_EQ(cue_ActiveVoices(rig.renderer), 0);
    }
    // Cue, pitch and volume stay set on the player from the last case, so they are put back first.
    // Nothing is rendered between the starts, so no voice can end and free its place.
    cue_SetCue(rig.player, rig.sheet, 0);
    cue_SetPitch(rig.player, 0.0f);
    cue_SetVolume(rig.player, 1.0f);
    for (int i = 0; i < kCueMaxVoices; ++i)
        ASSERT_EQ(cue_Start(rig.player), 1) << "a start adds a voice";
    EXPECT_EQ(cue_Start(rig.player), 0) << "all voices busy";
    EXPECT_EQ(cue_ActiveVoices(rig.renderer), kCueMaxVoices);
    // Detaching leaves the sheet itself to the rig, which still destroys it. With no sheet
    // attached, a cue can no longer be found by index alone.
    cue_DetachSheet(rig.object, rig.sheet);
    EXPECT_EQ(cue_ActiveVoices(rig.renderer), 0) << "detaching stops the sheet's voices";
    EXPECT_EQ(cue_SetCueAttached(rig.player, 0), 0);
}

// 4800 cents is four octaves, a step of 16 samples. Taking off the loop length once is not enough:
// 60 + 16 - 4 = 72 is still beyond the 64 samples, so the position has to be wrapped by as many
// whole loops as it passed.
TEST(CueRenderer, AHighPitchOnAShortLoopStaysInsideItsWaveform) {
    CueWaveSpec mono = Pcm(1, 64, {0.5f});
    Rig rig(cue_WriteSheet({mono}, {{0, 1.0f, true, 60, 64}}));
    ASSERT_EQ(cue_SetCue(rig.player, rig.sheet, 0), 1);
    cue_SetPitch(rig.player, 4800.0f); // 16 samples a frame across a 4-sample loop
    ASSERT_EQ(cue_Start(rig.player), 1);
    const std::vector<float> out = rig.Render(512);
    EXPECT_NEAR(out[400 * kCueOutputChannels], 0.5f, 1e-3f);
    EXPECT_EQ(cue_Status(rig.player), kCueStatPlaying);
}

// Stereo cue 1 must come out the same on both devices, whichever path is used. The output is
// destroyed before the engine and the renderer it was created from.
TEST(CueOutput, VoiceOutputGetsTheDownmixOnlyOnTwoChannelDevices) {
    for (int device : {2, 6}) {
        SCOPED_TRACE(device);
        AudioEngine* engine = audio_OpenManual(device);
        Rig rig(TwoCueSheet());
        CueOutput* output = cue_CreateVoiceOutput(engine, rig.renderer);
        ASSERT_NE(output, nullptr);
        EXPECT_EQ(cue_OutputHasVoice(output), 1);
        EXPECT_EQ(cue_OutputHasMatrix(output), device == 2 ? 1 : 0);
        cue_OutputStart(output);
        cue_SetCue(rig.player, rig.sheet, 1);
        cue_Start(rig.player);
        // The pulled buffer is interleaved by the device's channel count, not by
        // kCueOutputChannels, so frame 100 starts at sample 200 on two channels and at 600 on six.
        std::vector<float> out(size_t(200) * size_t(device));
        audio_ManualPull(engine, out.data(), 200);
        EXPECT_NEAR(out[size_t(100 * device)], 0.5f, 1e-3f) << "left source channel on the left";
        EXPECT_NEAR(out[size_t(100 * device + 1)], -0.25f, 1e-3f) << "right source channel on the right";
        cue_DestroyOutput(output);
        audio_Close(engine);
    }
}

// Nothing here renders or pulls, so the cue can reach its end only if the started output drives
// the renderer by itself.
TEST(CueOutput, SilentOutputPullsSoVoicesStillEnd) {
    Rig rig(TwoCueSheet());
    CueOutput* output = cue_CreateSilentOutput(rig.renderer);
    EXPECT_EQ(cue_OutputHasVoice(output), 0);
    cue_OutputStart(output);
    cue_SetCue(rig.player, rig.sheet, 0);
    cue_Start(rig.player);
    // Waits for at most about 500 * 5 ms = 2.5 s, so an output that does not pull fails the check
    // below instead of hanging the run.
    for (int i = 0; i < 500 && cue_Status(rig.player) == kCueStatPlaying; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(cue_Status(rig.player), kCueStatPlayEnd);
    EXPECT_GT(cue_OutputBlocks(output), 0);
    cue_DestroyOutput(output);
}

// A work area one byte short is refused, and that refusal must leave the part down, or the next
// call with the full size would return 0 as well.
TEST(CueKit, FileSystemPartAndAllocatorSwitch) {
    const int32_t config[9] = {};
    const int32_t size = cue_FsWorkSize(config);
    EXPECT_GT(size, 0);
    std::vector<uint8_t> work(static_cast<size_t>(size), 0);
    EXPECT_EQ(cue_FsInit(config, work.data(), size - 1), 0);
    EXPECT_EQ(cue_FsInit(config, work.data(), size), 1);
    EXPECT_EQ(cue_FsInit(config, work.data(), size), 0) << "already up";
    cue_FsExecuteMain();
    cue_FsFinalize();
    EXPECT_EQ(cue_FsIsInitialized(), 0);

    // Static, so that the two lambdas can count without capturing it. One allocation and one
    // release make the 2 expected below.
    static int calls = 0;
    cue_SetAllocator(
        [](void*, size_t n) {
            ++calls;
            return std::malloc(n);
        },
        [](void*, void* p) {
            ++calls;
            std::free(p);
        },
        nullptr);
    EXPECT_EQ(cue_UsesSystemAllocator(), 0);
    cue_Free(cue_Alloc(16));
    EXPECT_EQ(calls, 2);
    // Null functions bring the system allocator back, so later tests in this process do not run on
    // the counting one.
    cue_SetAllocator(nullptr, nullptr, nullptr);
    EXPECT_EQ(cue_UsesSystemAllocator(), 1);
}

} // namespace
