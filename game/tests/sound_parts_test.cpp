// The sound system on the manual audio backend, frame by frame (frame services, then 800 pulled
// samples): music cross-fades and fade-ins, SE filtering and attract silence, levels and loops;
// the ports' curve and fades; the manager's music, handles and volumes; rate filters; the SE
// package manager; and the SE banks it refuses.
#include "app/data_mgr.h"
#include "app/game_mgr.h"
#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_afs.h"
#include "oxmere/ox_chunk.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "platform/adx_codec.h"
#include "platform/afs_archive.h"
#include "platform/aix_format.h"
#include "platform/audio.h"
#include "platform/cue_kit.h"
#include "platform/file_kit.h"
#include "platform/movie.h"
#include "platform/os.h"
#include "sound/qe_system.h"
#include "sound/se_bank.h"
#include "sound/se_package.h"
#include "sound/sound_filter.h"
#include "sound/sound_mgr.h"
#include "sound/sound_output.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace {

constexpr int kRate = 48000;
// A frame of 800 samples at 48000 Hz lasts a sixtieth of a second, so its bins lie 60 Hz apart:
// 480 Hz makes 8 whole cycles, 600 makes 10, 720 makes 12 and 900 makes 15. A new tone must also
// be a multiple of 60, or Amplitude would read part of it at the other tones' frequencies.
constexpr int kFrameSamples = 800;
constexpr double kMusicA = 480.0; // whole bins of an 800-sample frame
constexpr double kMusicB = 720.0;
constexpr double kPickupTone = 600.0;
constexpr double kCreditTone = 900.0;

// Interleaved 16-bit samples, the same value in every channel of a frame. The phase starts at 0,
// and an amplitude within 0..1 stays in the int16_t range: 0.5 peaks near 16384.
std::vector<int16_t> Sine(int channels, int frames, double hz, double amplitude) {
    std::vector<int16_t> pcm(size_t(frames) * size_t(channels));
    for (int f = 0; f < frames; ++f) {
        const int16_t s = int16_t(std::lrint(32767.0 * amplitude * std::sin(2.0 * M_PI * hz * f / kRate)));
        for (int c = 0; c < channels; ++c)
            pcm[size_t(f * channels + c)] = s;
    }
    return pcm;
}

// The amplitude of `hz` in one channel of interleaved stereo samples.
double Amplitude(const std::vector<float>& stereo, double hz) {
    // Only the left channel is measured, which is enough because Sine writes all channels alike.
    // The buffer must not be empty, since the sum is divided by n.
    const size_t n = stereo.size() / 2;
    const double w = 2.0 * M_PI * hz / kRate;
    // A single bin of a Fourier transform: correlating with both a cosine and a sine makes the
    // result independent of the phase at which the frame catches the tone.
    double re = 0.0, im = 0.0;
    for (size_t i = 0; i < n; ++i) {
        re += stereo[2 * i] * std::cos(w * double(i));
        im -= stereo[2 * i] * std::sin(w * double(i));
    }
    // Over whole cycles a sine of amplitude A correlates to A * n / 2, so the factor 2 / n gives A
    // back: a tone encoded at 0.5 and played at full volume reads 0.5.
    return 2.0 * std::sqrt(re * re + im * im) / double(n);
}

// Opening for output truncates the file, so a test can write one bank name again and again without
// bytes of a longer earlier image staying behind.
void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The wave is half a second long, 24000 samples or 30 frames. Both cues are made alike over this
// one wave, so cue 0 and cue 1 of a loaded bank sound the same; the sheet has no others.
std::vector<uint8_t> OneToneSheet(double hz, float amplitude) {
    plat::CueWaveSpec wave;
    wave.encoding = 1;
    wave.channels = 1;
    wave.samples = kRate / 2;
    const std::vector<int16_t> pcm = Sine(1, kRate / 2, hz, amplitude);
    wave.data = plat::adx_Encode(pcm.data(), pcm.size(), 1, kRate);
    return plat::cue_WriteSheet({wave},
                                {plat::CueSpec{0, 1.0f, false, 0, 0}, plat::CueSpec{0, 1.0f, false, 0, 0}});
}

void SetSetting(int offset, int32_t value) {
    // The offset counts bytes and need not be a multiple of four (kLanguage is 37), so the value
    // is copied in rather than stored through an int32_t pointer.
    std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
}

constexpr int kAttractVolume = 28;
constexpr int kLanguage = 37;

// The data banks whose SE slots the tests load: "se_pickups" (slot 5) and "se_system" (slot 7).
constexpr int kPickupsBank = 12;
// Both slots are the bank number less 7. A sound id holds the slot above its low 16 bits and the
// cue in them: 0x50001 is cue 1 of slot 5, 0x70001 is cue 1 of slot 7.
constexpr int kSystemBank = 14;

// Brings the sound system up for each test, with real files in a temporary folder, and takes it
// down again. Tests move time with Frame where they listen to the output, or with QeSystemExecute
// alone where only the state of the ports matters.
class SoundSystemTest : public ::testing::Test {
protected:
    void SetUp() override {
        // mkdtemp replaces the X characters in place, so the pattern has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/vt_sound_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        folder_ = pattern;
        // The backend's name has to be in the environment before the sound output is brought up
        // below.
        setenv("VELOTREK_AUDIO", "manual", 1);
        OxStopwatchInit0(); // game frames from the stopwatch, as the program counts them
        BackupMgr_Create(640, 480);
        SetSetting(kAttractVolume, 4);
        ASSERT_EQ(OxFileServerCreate(), 1);
        // Both device names lead to the test's own folder, so a bank file written there is the one
        // SoundMgr_LoadSEBank opens.
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (folder_ + "/").c_str(), OXFS_MODE_WIN32);
        OxFileServerAssign("afs+", OXFS_DEVICE_HOST, (folder_ + "/").c_str(), OXFS_MODE_WIN32);
        QeSystemConfig config{};
        // Five ports, numbered 0 to 4. The 256 in the package settings is the first cue sheet id
        // handed out.
        config.adx_port_count = 5;
        config.se_package = {16, 16, 256, {0, 0, 0}, 1, {}};
        ASSERT_EQ(QeSystemInitBegin(&config), 0);
        // The ADX system starts between the two halves of the Qe set-up. Its 7 files cover the 5
        // ports; with fewer files than ports the second half prints a warning.
        OxAdxConfig adx{};
        adx.max_files = 7;
        OxAdxSystemInit(&adx, 0, 15);
        ASSERT_EQ(QeSystemInitEnd(), 0);
        engine_ = QeSoundOutputGetEngine();
        ASSERT_NE(engine_, nullptr);
        SoundMgr_Init();
        SoundMgr_Update(); // the group volumes apply
        // The package manager gathers the requests it receives until it is told to clear them, so
        // each test starts counting from an empty list.
        QeSePackage_ClearReceived();
        WriteMusic();
    }
    // Roughly the reverse of SetUp: the manager goes before the ports it plays on, the ADX system
    // before the Qe system, and the folder last, when the file server is gone.
    void TearDown() override {
        SoundMgr_Exit();
        OxAdxSystemFinish();
        QeSystemEnd();
        OxFileServerDestroy();
        BackupMgr_Destroy();
        unsetenv("VELOTREK_AUDIO");
        std::filesystem::remove_all(folder_);
    }

    // Music archive in partitions 0 and 1: two three-second tones looping from 0.5 s, and a half
    // second looping from its second quarter.
    void WriteMusic() {
        // A file's place in this list is its number in the archive: 0 is the 480 Hz music, 1 the
        // 720 Hz music, 2 the short loop and 3 the two-track file.
        std::vector<std::vector<uint8_t>> files;
        for (double hz : {kMusicA, kMusicB}) {
            const std::vector<int16_t> pcm = Sine(2, 3 * kRate, hz, 0.5);
            // The last two arguments are the loop's start and end in samples, 24000 and 144000.
            // Both tones have whole cycles between them, so the jump back makes no break in the
            // wave.
            files.push_back(plat::adx_Encode(pcm.data(), 3 * kRate, 2, kRate, kRate / 2, 3 * kRate));
        }
        const std::vector<int16_t> short_pcm = Sine(2, kRate / 2, kMusicA, 0.5);
        // Loops from sample 6000 to 24000, which is 180 whole cycles of 480 Hz, so the tone keeps
        // its phase over the jump and its measured amplitude does not dip.
        files.push_back(plat::adx_Encode(short_pcm.data(), kRate / 2, 2, kRate, kRate / 8, kRate / 2));
        // File 3: an AIX file of two one-second tracks, 480 Hz mono and 720 Hz stereo.
        const std::vector<int16_t> mono = Sine(1, kRate, kMusicA, 0.25);
        const std::vector<int16_t> stereo = Sine(2, kRate, kMusicB, 0.25);
        files.push_back(plat::aix_Write({plat::adx_Encode(mono.data(), size_t(kRate), 1, kRate),
                                         plat::adx_Encode(stereo.data(), size_t(kRate), 2, kRate)}));
        // The members only point into `files`, so that vector must stay unchanged until AfsBuild
        // has made the image.
        std::vector<plat::AfsMember> members;
        for (const std::vector<uint8_t>& f : files)
            members.push_back({f.data(), f.size()});
        std::vector<uint8_t> image;
        ASSERT_TRUE(plat::AfsBuild(members.data(), members.size(), &image));
        WriteBytes(folder_ + "/bgm.afs", image);
        // The same archive goes into both partitions, so a file number means the same sound
        // whichever of the two a call reads from.
        for (int32_t partition : {0, 1}) {
            ASSERT_EQ(
                plat::adxf_StartPartitionLoad(partition, (folder_ + "/bgm.afs").c_str(), nullptr, work_), 1);
        }
        // The calls above only start the loads. The server has to run before a test plays a file
        // from either partition.
        plat::adxf_RunServer();
    }

    // One game frame: the frame services, then what the device takes in a frame.
    std::vector<float> Frame() {
        FrameServices();
        std::vector<float> out(size_t(kFrameSamples) * 2);
        // The manual backend renders when it is pulled. Running the services first means that a
        // volume they set is already heard in this frame's samples, and the fade tests count their
        // frames on that.
        plat::audio_ManualPull(engine_, out.data(), kFrameSamples);
        return out;
    }

    // An ASSERT in a helper leaves only the helper, so the calling test runs on after a failed
    // load and fails again at its own checks.
    void LoadBank(int bank, const std::vector<uint8_t>& sheet) {
        WriteBytes(folder_ + "/" + DataMgr_GetBankName(bank) + ".bnk", SeBankWrite(sheet));
        ASSERT_EQ(SoundMgr_LoadSEBank(bank), 1);
    }

    std::string folder_;
    // Borrowed from the sound output, which is brought up and released with the Qe system; the
    // fixture does not destroy it.
    plat::AudioEngine* engine_ = nullptr;
    uint8_t work_[4096] = {};
};

TEST_F(SoundSystemTest, MusicCrossFadesToTheOtherPortAndFadesIn) {
    // A fade length of -1 means none. The third argument is kept with the music being started and
    // is used when that music is replaced: these 90 frames shape the fade-out that the next
    // PlayBGM causes.
    SoundMgr_PlayBGM(0, -1.0f, 90.0f);
    EXPECT_NEAR(Amplitude(Frame(), kMusicA), 0.5, 0.01) << "at once at its start volume";
    SoundMgr_PlayBGM(1, -1.0f, -1.0f);
    // The reserved number is the music asked for, while the current number is the port that plays
    // it. Music 0 went to port 1, so music 1 takes port 0.
    EXPECT_EQ(SoundMgr_GetReservedBGM(), 1);
    EXPECT_EQ(SoundMgr_GetCurrentBGM(), 0);
    double previous = 1.0;
    for (int frame = 1; frame <= 90; ++frame) {
        const std::vector<float> out = Frame();
        const double a = Amplitude(out, kMusicA);
        ASSERT_NEAR(Amplitude(out, kMusicB), 0.5, 0.01) << "the new music at once, frame " << frame;
        // The old music may only get quieter. The slack of 0.001 allows for measuring and coding
        // error between neighbouring frames.
        ASSERT_LE(a, previous + 1e-3) << frame;
        previous = a;
        if (frame == 45) {
            // Halfway the volume is 0.5: level -240, 10^(-240/200) of full scale.
            EXPECT_NEAR(a, 0.5 * std::pow(10.0, -240.0 / 200.0), 0.003);
        }
    }
    EXPECT_LT(previous, 0.001);
    EXPECT_EQ(QeAdxPortGetStatus(1), 0) << "the old port stops with its fade";
    EXPECT_EQ(SoundMgr_IsBGMPlaying(), 1);

    SoundMgr_StopBGM();
    // One frame between the stop and the new start lets the stop take effect on the port.
    Frame();
    SoundMgr_PlayBGM(1, 60.0f, -1.0f);
    // Index 0 holds frame 1, so index 29 is frame 30, halfway through the fade-in of 60, and index
    // 59 is its last frame.
    std::vector<double> rise;
    for (int frame = 1; frame <= 60; ++frame)
        rise.push_back(Amplitude(Frame(), kMusicB));
    EXPECT_LT(rise[0], 0.001) << "from 0.0";
    EXPECT_NEAR(rise[29], 0.5 * std::pow(10.0, -240.0 / 200.0), 0.003);
    EXPECT_NEAR(rise[59], 0.5, 0.01) << "its target after 60 frames";
}

TEST_F(SoundSystemTest, LoopedMusicPlaysOnFromItsLoopStart) {
    SoundMgr_StartStream(2, 2); // half a second, looping from its second quarter
    double quietest = 1.0;
    // 100 frames are 80000 samples, while the file holds 24000 and its loop 18000. Playback turns
    // back at samples 24000, 42000, 60000 and 78000, which leaves room for the decoder to lag and
    // still count three loops.
    for (int frame = 0; frame < 100; ++frame) {
        const double a = Amplitude(Frame(), kMusicA);
        // The first three frames are left out so that the start of the stream does not count as a
        // gap.
        if (frame > 2)
            quietest = std::min(quietest, a);
    }
    EXPECT_GT(quietest, 0.45) << "no gap past its length";
    EXPECT_GE(QeAdxPortGetLoopCount(2), 3);
}

TEST_F(SoundSystemTest, EffectsAreFilteredAndSilencedByTheAttractLevelButTheCreditSounds) {
    LoadBank(kPickupsBank, OneToneSheet(kPickupTone, 0.4f));
    LoadBank(kSystemBank, OneToneSheet(kCreditTone, 0.4f));
    // Both the requested and the applied volume are set, so the effects play at 1.0 without
    // waiting for an update. With the start value of 1.8 the amplitudes below would not be the
    // sheet's own 0.4.
    g_pSoundMgr->m_fEntireApplied = g_pSoundMgr->m_fEntireRequested = 1.0f;
    SoundMgr_SetSEBankVolume(1.0f, 7);

    SoundMgr_PlaySE(0x50000, 1.0f);
    SoundMgr_PlaySE(0x50000, 1.0f);
    EXPECT_EQ(QeSePackage_Received().size(), 1u) << "the filter refuses the second in the frame";
    Frame(); // the renderer's blocks start the cue within this frame
    EXPECT_NEAR(Amplitude(Frame(), kPickupTone), 0.4, 0.02) << "one onset, not two";

    // The cue lasts 30 frames, so 40 leave nothing of it to be measured in the second half of the
    // test.
    for (int i = 0; i < 40; ++i)
        Frame(); // the pick-up ends
    SetSetting(kAttractVolume, 0);
    // Cue 1 has no rate limit by default, unlike 0x50000, so silence here can come only from the
    // attract level and not from a refused request.
    SoundMgr_PlaySE(0x50001, 1.0f);
    SoundMgr_PlaySE(0x70001, 1.0f);
    Frame();
    const std::vector<float> out = Frame();
    EXPECT_LT(Amplitude(out, kPickupTone), 0.001) << "silent at attract level 0";
    EXPECT_NEAR(Amplitude(out, kCreditTone), 0.4, 0.02) << "the credit sounds are not scaled";
}

TEST_F(SoundSystemTest, PortsCurveAndFades) {
    struct CurveCase {
        float volume;
        int32_t level;
    };
    // The last two rows lie outside 0..1 and take the level of the nearer end, so turning the
    // level back gives the clamped volume: 1.7 comes back as 1.0.
    const CurveCase curve[] = {{0.5f, -240}, {0.0f, -960}, {1.0f, 0}, {1.7f, 0}, {-0.5f, -960}};
    for (const CurveCase& c : curve) {
        EXPECT_EQ(QeAdxPortVolumeToLevel(2, c.volume), c.level) << c.volume;
        EXPECT_NEAR(QeAdxPortLevelToVolume(2, c.level), std::clamp(c.volume, 0.0f, 1.0f), 1e-6f) << c.level;
    }

    struct FadeCase {
        const char* name;
        int32_t frames;
        float target;
        int stop;
        int steps;
        float volume_after;
        int stopped;
        int fading;
    };
    // A fade advances once for each QeSystemExecute: from 1.0 to 0.0 over 60 frames it stands at
    // 0.5 after 30 steps. Lengths 1 and 0 have no running phase, so their target holds with no
    // step counted.
    const FadeCase fades[] = {
        {"60 frames with stop, halfway", 60, 0.0f, 1, 30, 0.5f, 0, 1},
        {"60 frames with stop, at the end", 60, 0.0f, 1, 60, 0.0f, 1, 0},
        {"60 frames without stop", 60, 0.0f, 0, 60, 0.0f, 0, 0},
        {"1 frame with stop stops", 1, 0.3f, 1, 0, 0.3f, 1, 0},
        {"0 frames without stop lands at once", 0, 0.3f, 0, 0, 0.3f, 0, 0},
    };
    const std::vector<int16_t> pcm = Sine(2, kRate, kMusicA, 0.5);
    // The tone loops over its whole second, so a port that reports status 0 was stopped by the
    // fade and did not run out of samples.
    const std::vector<uint8_t> tone =
        plat::adx_Encode(pcm.data(), size_t(kRate), 2, kRate, 0, uint32_t(kRate));
    for (const FadeCase& c : fades) {
        SCOPED_TRACE(c.name);
        // A pass may leave the port playing at volume 0, so each pass starts the tone again and
        // sets the volume back to 1.0 before it fades.
        ASSERT_EQ(QeAdxPortStartMem(2, tone.data(), int32_t(tone.size())), 1);
        QeAdxPortSetVolume(2, 1.0f);
        QeSystemExecute();
        ASSERT_EQ(QeAdxPortGetStatus(2), 3);
        QeAdxPortAutoFade(2, c.frames, c.target, c.stop);
        for (int i = 0; i < c.steps; ++i)
            QeSystemExecute();
        if (c.steps == 0)
            QeSystemExecute(); // the status of a port stopped by the call itself
        EXPECT_NEAR(QeAdxPortGetVolume(2), c.volume_after, 1e-3f);
        EXPECT_EQ(QeAdxPortGetStatus(2) == 0, c.stopped != 0);
        EXPECT_EQ(QeAdxPortIsFading(2), c.fading);
    }
    ASSERT_EQ(QeAdxPortStartMem(2, tone.data(), int32_t(tone.size())), 1);
    QeAdxPortAutoFade(2, 60, 0.0f, 1);
    ASSERT_EQ(QeAdxPortIsFading(2), 1);
    // The fade left running above would stop the port at its end. Without the cancel, the newly
    // started sound would be faded away and stopped too.
    QeAdxPortStartMem(2, tone.data(), int32_t(tone.size()));
    EXPECT_EQ(QeAdxPortIsFading(2), 0) << "a new start cancels the fade";
    EXPECT_EQ(QeAdxPortAutoFade(9, 10, 0.0f, 0), 9) << "a bad port answers its number";
    EXPECT_EQ(QeAdxPortSetup(16, 2, kRate, 0, nullptr, 0, 0), QE_PORT_BAD);
}

TEST_F(SoundSystemTest, AixPortsPlayTheirTracksWithTrackVolumesAndFades) {
    // The last argument, 2, makes this an AIX port with two tracks; the same call with 0 there
    // makes an ordinary ADX port.
    ASSERT_EQ(QeAdxPortSetup(4, 2, kRate, 0, nullptr, 0, 2), 0);
    EXPECT_EQ(QeAdxPortIsCreated(4), 0) << "an AIX port has no ADX player";
    ASSERT_EQ(QeAdxPortStartAfs(4, 0, 3, 1, 0, 0), 1);
    QeAdxPortSetVolume(4, 1.0f);
    std::vector<float> out;
    // Three frames give the stream time to open and fill before its level is measured.
    for (int i = 0; i < 3; ++i)
        out = Frame();
    ASSERT_EQ(QeAdxPortGetStatus(4), 3);
    EXPECT_EQ(OxAdxSystemGetOpenAixCount(), 1);
    EXPECT_NEAR(Amplitude(out, kMusicA), 0.25, 0.01);
    EXPECT_NEAR(Amplitude(out, kMusicB), 0.25, 0.01);
    // The last argument picks the track. Only track 1, the 720 Hz one, goes silent, which shows
    // that the tracks keep volumes of their own.
    QeAdxPortSetVolume(4, 0.0f, 1);
    EXPECT_NEAR(QeAdxPortGetVolume(4, 1), 0.0f, 1e-6f);
    out = Frame();
    EXPECT_LT(Amplitude(out, kMusicB), 0.001) << "track 1 silenced";
    EXPECT_NEAR(Amplitude(out, kMusicA), 0.25, 0.01);
    QeAdxPortAutoFade(4, 30, 0.0f, 0, 0);
    EXPECT_EQ(QeAdxPortIsFading(4, 0), 1);
    for (int i = 0; i < 30; ++i)
        out = Frame();
    EXPECT_EQ(QeAdxPortIsFading(4, 0), 0);
    EXPECT_LT(Amplitude(out, kMusicA), 0.001) << "track 0 faded out";
    // With the 34 frames already played this makes 94, well past the 60 frames that each
    // one-second track lasts.
    for (int i = 0; i < 60; ++i)
        Frame();
    EXPECT_EQ(QeAdxPortGetStatus(4), 3) << "loop mode loops the whole file";
    QeAdxPortStop(4);
    // The stop needs one execute before the open AIX file is counted as closed.
    QeSystemExecute();
    EXPECT_EQ(OxAdxSystemGetOpenAixCount(), 0);
}

// Stands outside the fixture because it needs fewer ADX files than ports, 4 against 5. The capture
// is made first so that it catches what the set-up prints.
TEST(SoundPortsTest, MorePortsThanOpenStreamsWarnAndAreStillMade) {
    oxtest::DebugCapture capture;
    setenv("VELOTREK_AUDIO", "none", 1);
    QeSystemConfig config{};
    config.adx_port_count = 5;
    config.se_package = {16, 16, 256, {0, 0, 0}, 1, {}};
    ASSERT_EQ(QeSystemInitBegin(&config), 0);
    OxAdxConfig adx{};
    adx.max_files = 4;
    OxAdxSystemInit(&adx, 0, 15);
    ASSERT_EQ(QeSystemInitEnd(), 0);
    EXPECT_TRUE(capture.Contains("[Qe] warning: ADX port number is over ADX max open file."));
    EXPECT_EQ(QeSystemGetPortCount(), 5);
    // Port 4 is the fifth, the one beyond the 4 open files, and it still gets its player.
    EXPECT_EQ(QeAdxPortSetup(4, 2, kRate, 0, nullptr, 0, 0), 0);
    EXPECT_EQ(QeAdxPortIsCreated(4), 1);
    OxAdxSystemFinish();
    EXPECT_EQ(QeAdxPortIsCreated(4), 0) << "the ADX system's end takes the ports";
    QeSystemEnd();
    unsetenv("VELOTREK_AUDIO");
}

// Each case starts from a fresh manager, does its calls and checks the ports before a frame runs,
// so the fade lengths read are those the calls have just set.
TEST_F(SoundSystemTest, MusicOperationsLeaveTheirPortsAsTheRulesSay) {
    struct Case {
        const char* name;
        void (*run)();
        // The port of the first music, which is port 1 after SoundMgr_Init in every case. The
        // expectations for the new port apply only where a second music moved to another port.
        int32_t old_port;
        uint32_t old_fade; // 0: none
        bool old_stops;    // fade with stop, or stopped at once when no fade
        uint32_t new_fade; // the new port's fade-in, 0: none
        float new_volume;  // right after the call
        int32_t reserved;
    };
    const Case cases[] = {
        {"stored fade-out",
         [] {
             SoundMgr_PlayBGM(0, -1.0f, 90.0f);
             SoundMgr_PlayBGM(1, -1.0f, -1.0f);
         },
         1, 90, true, 0, 1.0f, 1},
        {"no stored fade: stop",
         [] {
             SoundMgr_PlayBGM(0, -1.0f, -1.0f);
             SoundMgr_PlayBGM(1, 60.0f, -1.0f);
         },
         1, 0, true, 60, 0.0f, 1},
        {"fade-out 0 without a stored fade",
         [] {
             SoundMgr_PlayBGM(0, -1.0f, -1.0f);
             SoundMgr_FadeOutBGM(0.0f);
         },
         1, 0, true, 0, 1.0f, -1},
        {"fade-out 0 with a stored fade",
         [] {
             // The stored 50 takes the place of the 0 in the next call: the port fades over 50
             // frames and then stops, where the case before, with nothing stored, stops at once.
             SoundMgr_PlayBGM(0, -1.0f, 50.0f);
             SoundMgr_FadeOutBGM(0.0f);
         },
         1, 50, true, 0, 1.0f, -1},
        {"script stop, no argument",
         [] {
             SoundMgr_PlayBGM(0, -1.0f, -1.0f);
             SoundStopBGM(1.0f);
         },
         1, 0, true, 0, 1.0f, -1},
        {"script stop, 30",
         [] {
             SoundMgr_PlayBGM(0, -1.0f, -1.0f);
             SoundStopBGM(30.0f);
         },
         1, 30, true, 0, 1.0f, -1},
        {"script fade without stop",
         [] {
             // A fade to 0.25 without a stop is only a change of volume, so the music stays
             // reserved; the stops above leave -1 there.
             SoundMgr_PlayBGM(0, -1.0f, -1.0f);
             SoundStreamAutoFadeStart(20.0f, 0.25f);
         },
         1, 20, false, 0, 1.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starting the manager again puts the first music back on port 1 and drops the stored fade
        // of the case before.
        SoundMgr_Init();
        SoundMgr_Update();
        c.run();
        const QeAdxPort* old_port = QeSystemGetPort(c.old_port);
        const int32_t now = SoundMgr_GetCurrentBGM();
        // False for stops and fades, where the current port does not change and there is no new
        // port to look at.
        if (now != c.old_port) {
            EXPECT_EQ(QeAdxPortIsFading(now), c.new_fade != 0 ? 1 : 0);
            EXPECT_NEAR(QeAdxPortGetVolume(now), c.new_volume, 1e-3f);
            if (c.new_fade != 0) {
                EXPECT_EQ(QeSystemGetPort(now)->m_uFadeLength, c.new_fade);
                // The fade-in aims at the volume the manager works out for music now, not at a
                // fixed 1.0.
                EXPECT_FLOAT_EQ(QeSystemGetPort(now)->m_fFadeTarget, SoundMgr_RefreshBGMVolume());
            }
        }
        if (c.old_fade != 0) {
            EXPECT_EQ(QeAdxPortIsFading(c.old_port), 1);
            EXPECT_EQ(old_port->m_uFadeLength, c.old_fade);
            EXPECT_EQ(QeAdxPortIsFadingToStop(c.old_port), c.old_stops ? 1 : 0);
        } else {
            EXPECT_EQ(QeAdxPortIsFading(c.old_port), 0);
            // A stop shows in the port's status only after the next execute.
            QeSystemExecute();
            EXPECT_EQ(QeAdxPortGetStatus(c.old_port), 0) << "stopped at once";
        }
        EXPECT_EQ(SoundMgr_GetReservedBGM(), c.reserved);
    }
}

TEST_F(SoundSystemTest, ScriptStopWithTheDefaultOneFrameReallyStopsTheMusic) {
    SoundMgr_PlayBGM(0, -1.0f, -1.0f);
    for (int i = 0; i < 3; ++i)
        Frame();
    ASSERT_EQ(SoundMgr_IsBGMPlaying(), 1);
    SoundStopBGM(1.0f);
    Frame();
    EXPECT_EQ(SoundMgr_IsBGMPlaying(), 0);
    // 3.0e9 is above the largest int32_t, 2147483647, and a float outside an integer type's range
    // has no defined conversion. The same holds for the NaN given to the jingle below.
    SoundStopBGM(3.0e9f); // a script's huge fade time is taken within the frame counter's range
    SoundStopJingle(std::nanf(""));
    EXPECT_LT(Amplitude(Frame(), kMusicA), 0.001);

    struct Jingle {
        float frames;
        bool fading;
    };
    // Lengths 1 and 0 stop the jingle in the call with no fade. 30 fades it out, and the 31 frames
    // run below are one more than that fade needs.
    for (const Jingle& j : {Jingle{1.0f, false}, Jingle{0.0f, false}, Jingle{30.0f, true}}) {
        SCOPED_TRACE(j.frames);
        SoundPlayJingle(0x0);
        for (int i = 0; i < 3; ++i)
            Frame();
        ASSERT_EQ(QeAdxPortGetStatus(2), 3);
        SoundStopJingle(j.frames);
        EXPECT_EQ(QeAdxPortIsFadingToStop(2), j.fading ? 1 : 0);
        for (int i = 0; i < 31; ++i)
            Frame();
        EXPECT_EQ(QeAdxPortGetStatus(2), 0) << "stopped";
    }
}

TEST_F(SoundSystemTest, InterruptHoldsTheMusicAndResumeBringsItBack) {
    SoundMgr_PlayBGM(0, -1.0f, -1.0f);
    const int32_t held = SoundMgr_GetCurrentBGM();
    // The 30 is stored with the interrupting music and becomes its fade-out when ResumeBGM ends
    // it; the held music comes back over the 15 frames given there.
    SoundMgr_InterruptBGM(1, -1.0f, 30.0f, 20.0f);
    EXPECT_EQ(SoundMgr_GetBGMMode(), 2);
    const int32_t interrupting = SoundMgr_GetCurrentBGM();
    EXPECT_NE(interrupting, held);
    EXPECT_EQ(QeAdxPortIsFading(held), 1);
    // The held port must not stop, because ResumeBGM goes back to that same port and only raises
    // its volume again.
    EXPECT_EQ(QeAdxPortIsFadingToStop(held), 0) << "the held music runs on silently";
    SoundMgr_ResumeBGM(15.0f);
    EXPECT_EQ(SoundMgr_GetBGMMode(), 0);
    EXPECT_EQ(SoundMgr_GetCurrentBGM(), held);
    EXPECT_EQ(QeAdxPortIsFadingToStop(interrupting), 1);
    EXPECT_EQ(QeSystemGetPort(interrupting)->m_uFadeLength, 30u);
    EXPECT_EQ(QeSystemGetPort(held)->m_uFadeLength, 15u);
    EXPECT_FLOAT_EQ(QeSystemGetPort(held)->m_fFadeTarget, SoundMgr_RefreshBGMVolume());
}

TEST_F(SoundSystemTest, HandlesVolumesAndLanguages) {
    std::vector<int32_t> handles;
    for (int i = 0; i < 11; ++i)
        handles.push_back(SoundPlaySEWithGetPlayHandle(0x50001, 1.0f));
    // The pool gives handles 1 to 10 in order and answers -1 when all are taken. No frame runs in
    // between, so none is free again.
    EXPECT_EQ(handles, (std::vector<int32_t>{1, 2, 3, 4, 5, 6, 7, 8, 9, 10, -1}));
    EXPECT_EQ(QeSePackage_Received().size(), 10u) << "the eleventh plays nothing";
    QeSePackage_ClearReceived();
    SoundMgr_StopAll(0);
    // Of the 16 handles, 0 and 11 are left out of the stop-all, which makes the 14 stops counted
    // below.
    for (int32_t h : QeSePackage_StopsReceived()) {
        EXPECT_NE(h, 0);
        EXPECT_NE(h, 11);
    }
    EXPECT_EQ(QeSePackage_StopsReceived().size(), 14u);
    EXPECT_EQ(SoundMgr_CountFreeSEHandles(), 15);

    // Handles and slots outside 0..15 are refused; -1 stays automatic.
    SoundMgr_PlaySEOnHandle(16, 0x50001, 1.0f);
    SoundMgr_PlaySEOnHandle(-2, 0x50001, 1.0f);
    // 0x100001 names slot 16, one past the last slot.
    SoundMgr_PlaySE(0x100001, 1.0f);
    EXPECT_TRUE(QeSePackage_Received().empty());
    SoundMgr_PlaySEOnHandle(-1, 0x50001, 1.0f);
    ASSERT_EQ(QeSePackage_Received().size(), 1u);
    EXPECT_EQ(QeSePackage_Received()[0].handle, 13);

    // The entire volume: the ports at the next update, every later effect at once.
    QeSePackage_ClearReceived();
    // Only the requested volume changes here. SoundMgr_Update copies it to the applied one that
    // effects are scaled by, so an effect played before the update still goes out at 1.8.
    SoundSetEntireVolume(0.5f);
    EXPECT_NEAR(QeAdxPortGetVolume(3), 0.0f, 1e-3f) << "the stop-all's volume, without a mode controller";
    SoundMgr_PlaySE(0x50001, 1.0f);
    EXPECT_FLOAT_EQ(QeSePackage_Received().back().volume, 1.8f) << "applied by the update only";
    SoundMgr_Update();
    EXPECT_NEAR(QeAdxPortGetVolume(3), 0.5f, 1e-3f);
    SoundMgr_PlaySE(0x50001, 1.0f);
    EXPECT_FLOAT_EQ(QeSePackage_Received().back().volume, 0.5f);
    SoundSetEntireVolume(std::nanf(""));
    SoundMgr_Update();
    EXPECT_NEAR(QeAdxPortGetVolume(3), 0.0f, 1e-3f) << "a volume that is not finite counts as 0";
    SoundSetEntireVolume(1.8f);
    SoundMgr_Update();

    // Only 1 selects French; 0, 4 and 5 all give the English voices. Both archives use partition
    // 3, so loading the other language replaces the voices and does not add to them.
    for (int32_t language : {0, 4, 5, 1}) {
        SCOPED_TRACE(language);
        SetSetting(kLanguage, language);
        SoundMgr_LoadArchives();
        ASSERT_NE(g_pSoundMgr->m_pArchives[2], nullptr);
        EXPECT_STREQ(g_pSoundMgr->m_pArchives[2]->GetName(), language == 1 ? "voice_fr.afs" : "voice_en.afs");
        EXPECT_EQ(g_pSoundMgr->m_pArchives[2]->GetPartitionId(), 3);
    }
}

TEST_F(SoundSystemTest, SeBanksAreRefusedWhenTheyDoNotFitAndSlotsAreNotShared) {
    const std::vector<uint8_t> sheet = OneToneSheet(kPickupTone, 0.4f);
    const std::vector<unsigned char> good = SeBankWrite(sheet);
    ASSERT_FALSE(good.empty());
    // Where the sound item and its block lie in the writer's image.
    std::vector<unsigned char> probe = good;
    const uint8_t* block = nullptr;
    size_t block_size = 0;
    ASSERT_TRUE(SeBankFindBlock(probe.data(), probe.size(), &block, &block_size, nullptr));
    const size_t block_at = size_t(block - probe.data());
    const size_t item_at =
        size_t(static_cast<const uint8_t*>(OxChunkArrayGetItem(probe.data(), 0, 0)) - probe.data());
    // A case with `keep` set cuts the image to that many bytes. Otherwise it overwrites the four
    // bytes at `at` with `word`.
    struct Case {
        const char* name;
        size_t keep;
        size_t at;
        uint32_t word;
    };
    // 0x7FFFFFF0 lies just under the int32_t limit, so a bounds check that adds a size of 16 or
    // more in signed 32-bit arithmetic would overflow and could let the bad offset through.
    const Case cases[] = {
        {"truncated", good.size() / 2, 0, 0},
        {"not a chunk array", 0, 0, 0x12345678},
        {"block past the end", 0, item_at + 8, 0x7FFFFFF0u},
        {"cue sheet size past the end", 0, block_at + 4, uint32_t(good.size())},
        {"cue sheet offset past the end", 0, block_at + 8, 0x7FFFFFF0u},
        {"cue sheet counts too large", 0, block_at + kSeBankBlockHeader + 8, 0x10000000u},
        {"cue sheet mark", 0, block_at + kSeBankBlockHeader, 0},
    };
    oxtest::DebugCapture capture;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<unsigned char> bytes = good;
        if (c.keep != 0)
            bytes.resize(c.keep);
        if (c.keep == 0)
            std::memcpy(bytes.data() + c.at, &c.word, 4);
        WriteBytes(folder_ + "/se_pickups.bnk", bytes);
        capture.Clear();
        EXPECT_EQ(SoundMgr_LoadSEBank(kPickupsBank), 0);
        EXPECT_TRUE(capture.Contains("SE bank")) << capture.Text();
        EXPECT_EQ(g_pSoundMgr->m_SeBanks[5].cueSheetId, 0);
        // Zero after each case also shows that a bad bank is refused before its sheet is
        // registered and leaves nothing to undo.
        EXPECT_EQ(QeSePackage_RegisteredCount(), 0) << "nothing registered";
    }
    EXPECT_EQ(SoundMgr_LoadSEBank(kPickupsBank + 50), 0) << "no such file";

    // Slot 0 is shared by every bank outside 8..22: a second one is refused, not overwritten.
    WriteBytes(folder_ + "/se_boosters.bnk", good);
    WriteBytes(folder_ + "/se_test.bnk", good);
    // Banks 7 and 3 both fall to slot 0. The slot remembers which bank it holds, so only unloading
    // bank 7 empties it.
    ASSERT_EQ(SoundMgr_LoadSEBank(7), 1);
    const int32_t id = g_pSoundMgr->m_SeBanks[0].cueSheetId;
    EXPECT_EQ(SoundMgr_LoadSEBank(3), 0) << "se_test's slot holds se_boosters";
    EXPECT_EQ(SoundMgr_UnloadSEBank(3), 0);
    EXPECT_EQ(g_pSoundMgr->m_SeBanks[0].cueSheetId, id) << "unloading another bank leaves the slot";
    SoundMgr_UnloadSEBank(7);
    EXPECT_EQ(g_pSoundMgr->m_SeBanks[0].cueSheetId, 0);
    EXPECT_EQ(QeSePackage_RegisteredCount(), 0);
}

TEST(SoundFilterTest, RateFiltersAsATable) {
    // -1 stands for "never played". The plain difference 0 - (-1) = 1 is below the interval 2 and
    // would refuse the first sound, so that value needs its own rule.
    EXPECT_TRUE(SoundFilterAllows(-1, 0, 2)) << "a fresh filter passes at frame 0";
    // The last play at 100 lies after the present frame 5, which happens when the frame counter is
    // reset. Without this rule the sound would stay silent until the counter had passed 100 again.
    EXPECT_TRUE(SoundFilterAllows(100, 5, 2)) << "a counter that started again";
    struct Case {
        const char* name;
        int32_t frames;
        int32_t count;
        std::vector<int64_t> plays;
        std::vector<bool> allowed;
    };
    // A play passes once the play `count` places before it is at least `frames` old. With 3 per
    // 60, the play at 3 is refused because the one at 0 is 3 frames old, and the play at 60 passes
    // because it is exactly 60 old.
    const Case cases[] = {
        {"one per 2", 2, 1, {10, 11, 12}, {true, false, true}},
        {"3 per 60", 60, 3, {0, 1, 2, 3, 60}, {true, true, true, false, true}},
        {"count 0: no filter", 60, 0, {0, 0, 0}, {true, true, true}},
        {"count above 1024 is 1024", 5, 5000, {0, 0, 0}, {true, true, true}},
    };
    plat::TestClockSet(1000000000ull);
    // The stopwatch starts after the test clock is set, so the frame count follows the test clock
    // and not real time.
    OxStopwatchInit0();
    SoundMgr_Init();
    const uint64_t start = GmMgr_GetFrameCount();
    // Moves the clock on in small steps until the wanted frame is reached. A frame already reached
    // returns at once, so several plays can share one frame.
    auto go_to = [&](int64_t frame) {
        while (int64_t(GmMgr_GetFrameCount() - start) < frame)
            plat::TestClockAdvance(1000000);
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const int id = 0x30005;
        SoundMgr_SetSoundFilter(id, c.frames, c.count);
        // 200 frames is more than the widest window of 60, so plays of an earlier case cannot use
        // up the allowance of this one.
        const uint64_t base = GmMgr_GetFrameCount() - start + 200; // each case in frames of its own
        for (size_t i = 0; i < c.plays.size(); ++i) {
            go_to(int64_t(base) + c.plays[i]);
            QeSePackage_ClearReceived();
            SoundMgr_PlaySE(id, 1.0f);
            EXPECT_EQ(QeSePackage_Received().size() == 1, c.allowed[i]) << "play " << i;
        }
        if (c.count > 1024) {
            auto* ring = dynamic_cast<SoundFilter_AtMostMPerNFrame*>(g_pSoundMgr->m_Filters.at(id));
            ASSERT_NE(ring, nullptr);
            EXPECT_EQ(ring->m_count, 1024);
        }
        SoundMgr_ClearSoundFilter(id);
    }
    SoundMgr_SetSoundFilter(0x50000, 60, 0);
    EXPECT_EQ(g_pSoundMgr->m_Filters.count(0x50000), 0u) << "count 0 removes the default filter";
    SoundMgr_Reset();
    EXPECT_EQ(g_pSoundMgr->m_Filters.count(0x50000), 1u);
    plat::TestClockClear();
    SoundMgr_Exit();
}

TEST(SoundOutputTest, OneBringUpAndTheFactorysFallback) {
    setenv("VELOTREK_AUDIO", "manual", 1);
    ASSERT_EQ(QeSoundOutputSetup(nullptr), 1);
    EXPECT_EQ(QeSoundOutputSetup(nullptr), 0) << "a second bring-up";
    ASSERT_NE(QeSoundOutputGetEngine(), nullptr);
    EXPECT_EQ(plat::MovieGetAudioEngine(), QeSoundOutputGetEngine()) << "movies sound on the same output";
    plat::CueRenderer* renderer = plat::cue_CreateRenderer(kRate, plat::kCueBlockFrames, 8, 2);
    // An output gets a voice only while someone holds a shared reference. The count is still 0
    // here, so the factory falls back to the silent output.
    plat::CueOutput* silent = QeSoundOutputCreate(renderer);
    EXPECT_EQ(plat::cue_OutputHasVoice(silent), 0) << "no shared reference: the silent output";
    plat::cue_DestroyOutput(silent);
    QeSoundOutputTakeShared();
    plat::CueOutput* voiced = QeSoundOutputCreate(renderer);
    EXPECT_EQ(plat::cue_OutputHasVoice(voiced), 1);
    EXPECT_EQ(plat::cue_OutputHasMatrix(voiced), 1) << "the stereo downmix on a two-channel device";
    plat::cue_DestroyOutput(voiced);
    QeSoundOutputDropShared();
    // One more drop than takes. The count stays at 0, so the next take would still bring it to 1.
    QeSoundOutputDropShared(); // not below 0
    EXPECT_EQ(QeSoundOutputSharedCount(), 0);
    // The renderer goes after both outputs that were made on it, and before the engine is
    // released.
    plat::cue_DestroyRenderer(renderer);
    EXPECT_EQ(QeSoundOutputRelease(), 1);
    EXPECT_EQ(QeSoundOutputGetEngine(), nullptr);
    EXPECT_EQ(plat::MovieGetAudioEngine(), nullptr) << "movie voices go before the engine";
    unsetenv("VELOTREK_AUDIO");
}

TEST(SePackageTest, IdsHandlesAndFinalise) {
    setenv("VELOTREK_AUDIO", "none", 1);
    // The package starts without the rest of the sound system. These settings allow 16 cue sheets
    // and number them from 256.
    QeSePackageConfig config{16, 16, 256, {0, 0, 0}, 1, {}};
    ASSERT_NE(QeSePackageManagerCreate(), nullptr);
    EXPECT_EQ(QeSePackageManagerCreate(), nullptr) << "one instance";
    ASSERT_EQ(QeSePackage_Initialize(&config), 1);
    const std::vector<unsigned char> block = SeBankWritePayload(OneToneSheet(kPickupTone, 0.4f));
    std::vector<int32_t> ids;
    for (int i = 0; i < 17; ++i)
        ids.push_back(QeSePackage_RegisterCueSheet(block.data(), block.size()));
    EXPECT_EQ(ids[0], 256);
    EXPECT_EQ(ids[1], 257);
    EXPECT_EQ(ids[15], 271);
    EXPECT_EQ(ids[16], 0) << "the 17th is refused";
    EXPECT_EQ(QeSePackage_ReleaseCueSheet(ids[0]), 1);
    EXPECT_EQ(QeSePackage_ReleaseCueSheet(ids[0]), 0) << "unknown now";
    EXPECT_EQ(QeSePackage_RegisteredCount(), 15) << "the count follows the list";
    // The refused 17th sheet used up no number, so the next id follows 271. The released 256 stays
    // unused, and an old id cannot come to mean another sheet.
    EXPECT_EQ(QeSePackage_RegisterCueSheet(block.data(), block.size()), 272) << "never reused";

    struct Case {
        const char* name;
        int32_t handle;
        int32_t sheet;
        int32_t cue;
        int played;
    };
    // ids[1] is still registered, unlike ids[0]. Each later row spoils one part of the request,
    // and the rows that use handle 3 leave its first sound playing for the status check below.
    const Case cases[] = {
        {"plays", 3, ids[1], 0, 1},
        {"handle 16", 16, ids[1], 0, 0},
        {"handle -1", -1, ids[1], 0, 0},
        {"sheet id 0", 3, 0, 0, 0},
        {"a cue the sheet lacks", 3, ids[1], 5, 0},
    };
    for (const Case& c : cases) {
        SoundRequest request;
        request.handle = c.handle;
        request.cueSheetId = c.sheet;
        request.cueIndex = c.cue;
        request.volume = 1.0f;
        EXPECT_EQ(QeSePackage_Play(request), c.played) << c.name;
    }
    // Stop and status go by the handle alone; the request names no sheet or cue.
    SoundRequest three;
    three.handle = 3;
    EXPECT_EQ(QeSePackage_GetStatus(three), 2);
    EXPECT_EQ(QeSePackage_Stop(three), 1);
    EXPECT_EQ(QeSePackage_GetStatus(three), 0);
    EXPECT_EQ(QeSePackage_GetPlayer(16, 17), nullptr);
    EXPECT_NE(QeSePackage_GetPlayer(16, 15), nullptr);
    EXPECT_EQ(QeSePackage_Finalize(), 1);
    EXPECT_EQ(QeSePackage_Finalize(), 0) << "a second finalise";
    QeSePackageManagerDestroy();
    EXPECT_EQ(QeSePackage_Alloc(16), nullptr) << "nothing without the instance";
    // Freeing null must do nothing even when the manager no longer exists.
    QeSePackage_Free(nullptr);
    unsetenv("VELOTREK_AUDIO");
}

} // namespace
