// Movies through the FFmpeg backend, on small files the ffmpeg command encodes for each run (MPEG-4
// part 2 in AVI), driven by a clock the test moves by hand.
#include "platform/movie.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <initializer_list>
#include <iterator>
#include <random>
#include <string>
#include <vector>

namespace {

using plat::kMovieUnitsPerSecond;
using plat::Movie;
using plat::MovieBackend;
using plat::MovieClock;
using plat::MovieOpen;

constexpr int64_t kMs = kMovieUnitsPerSecond / 1000; // units per millisecond

// Colours after the encoder's 4:2:0 round trip stay within this of the source, per channel, away
// from edges between colours.
constexpr int kColourTolerance = 10;

// A clock that stands still until the test moves it, so positions can be compared exactly. It
// counts microseconds, while movie positions are in kMovieUnitsPerSecond.
class TestClock : public MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    void AdvanceMs(int64_t ms) { now_us += ms * 1000; }
    int64_t now_us = 123456789; // any start: the movie counts from Run
};

// Channels in the order in which a stored pixel has them. They are ints so that expected and
// decoded values can be compared with a tolerance.
struct Bgr {
    int b, g, r;
};

// Gives an empty vector if the file cannot be opened; callers notice through the size or a tag
// they search for.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

void WriteBytes(const std::string& path, const std::vector<uint8_t>& bytes) {
    std::ofstream out(path, std::ios::binary);
    out.write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
}

// The movies are encoded once for the whole suite into a shared folder, as running ffmpeg for each
// test would be slow. The clock belongs to the single test. Tests that add files to the folder
// must use names that no other test depends on.
class MovieFfmpegTest : public ::testing::Test {
protected:
    // A fatal check inside Encode leaves only Encode, so a failed encoding is recorded and the
    // remaining files are still tried.
    static void SetUpTestSuite() {
        char pattern[] = "/tmp/velotrek_movie_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // One colour, 1 s at 10 frames a second.
        Encode("one.avi", "color=c=0x3366cc:s=64x48:d=1:r=10");
        // Top half red, bottom half blue.
        Encode("halves.avi", "color=c=0xff0000:s=64x24:d=1:r=10[a];color=c=0x0000ff:s=64x24:d=1:r=10[b];"
                             "[a][b]vstack");
        // Red for 1 s, then green for 1 s; key frames every 12 frames, so seeks decode forward.
        const char* two = "color=c=0xff0000:s=64x48:d=1:r=10[a];color=c=0x00ff00:s=64x48:d=1:r=10[b];"
                          "[a][b]concat=n=2:v=1:a=0";
        // At 10 frames a second the second key frame is frame 12, at 1.2 s, while green starts at
        // 1.0 s. Positions from 1.0 to 1.2 s can therefore be reached only by decoding on from the
        // first, red key frame.
        Encode("two.avi", two);
        // The same in the other containers movies come in: the program stream in small packets, so
        // that every frame carries its time stamp; the MPEG-4 one reorders frames.
        Encode("two.mpg", two, "-c:v mpeg1video -q:v 2 -r 25 -g 12 -packetsize 128");
        Encode("two.wmv", two, "-c:v wmv2 -q:v 2");
        Encode("two.mp4", two, "-c:v mpeg4 -q:v 2 -bf 2");
        // Sound only.
        Encode("tone.wav", "sine=frequency=440:duration=0.2", "");
        // A row of 30 pixels is 90 bytes, padded to 92.
        Encode("narrow.avi", "color=c=0x808080:s=30x20:d=0.5:r=10");
    }

    static void TearDownTestSuite() {
        std::string command = "rm -rf '" + dir_ + "'";
        ASSERT_EQ(std::system(command.c_str()), 0);
    }

    // Runs the ffmpeg command on a generated source. The graph is quoted because its semicolons
    // and brackets mean something to the shell. An empty codec text leaves the choice to ffmpeg,
    // from the file name. The command's own output is thrown away, so the failure message shows
    // the command line to repeat by hand.
    static void Encode(const std::string& name, const std::string& graph,
                       const std::string& codec = "-c:v mpeg4 -q:v 2") {
        std::string command = "ffmpeg -nostdin -loglevel error -y -f lavfi -i '" + graph + "' " + codec +
                              " '" + Path(name) + "' > /dev/null 2>&1";
        ASSERT_EQ(std::system(command.c_str()), 0) << "could not run: " << command;
    }

    static std::string Path(const std::string& name) { return dir_ + "/" + name; }

    // Opens a suite file on the test's clock; null when the backend refuses it.
    std::unique_ptr<Movie> Open(const std::string& name) {
        return MovieOpen(MovieBackend::kFfmpeg, Path(name).c_str(), &clock_);
    }

    // Pixel (x, y) counted from the top left of the picture, in a frame stored bottom-up.
    static Bgr PixelAt(const Movie& movie, const uint8_t* frame, uint32_t pitch, uint32_t x, uint32_t y) {
        // Turns the row round: in a picture of 48 rows, row 0 from the top is stored row 47. Rows
        // are pitch bytes apart, not width * 3, because they may be padded.
        const uint8_t* p = frame + size_t(movie.Height() - 1 - y) * pitch + size_t(x) * 3;
        return {p[0], p[1], p[2]};
    }

    // Every pixel of rows [top, bottom) near `expected`.
    static void ExpectRows(const Movie& movie, const uint8_t* frame, uint32_t pitch, uint32_t top,
                           uint32_t bottom, Bgr expected) {
        // The fatal checks stop at the first wrong pixel, which gives one message instead of
        // thousands. They leave only this helper, so the calling test goes on.
        for (uint32_t y = top; y < bottom; ++y) {
            for (uint32_t x = 0; x < movie.Width(); ++x) {
                Bgr got = PixelAt(movie, frame, pitch, x, y);
                ASSERT_NEAR(got.b, expected.b, kColourTolerance) << "blue at " << x << "," << y;
                ASSERT_NEAR(got.g, expected.g, kColourTolerance) << "green at " << x << "," << y;
                ASSERT_NEAR(got.r, expected.r, kColourTolerance) << "red at " << x << "," << y;
            }
        }
    }

    static std::string dir_;
    TestClock clock_;
};

std::string MovieFfmpegTest::dir_;

// The encoded colour 0x3366cc is written red first; here the same bytes stand blue first.
constexpr Bgr kBlueish = {0xcc, 0x66, 0x33};
constexpr Bgr kRed = {0, 0, 255};
constexpr Bgr kGreen = {0, 255, 0};
constexpr Bgr kBlue = {255, 0, 0};

// What can be asked of a movie just opened, before Run: sizes, length, position 0, and a first
// frame that is ready with a serial of at least 1.
TEST_F(MovieFfmpegTest, SizeDurationAndRowPitch) {
    struct Case {
        const char* name;
        uint32_t width, height, pitch;
        int64_t duration;
    };
    // Rows are padded to a multiple of four bytes. 64 pixels take 192 bytes and need no padding,
    // while 30 pixels take 90 and are padded to 92.
    const Case cases[] = {
        {"one.avi", 64, 48, 192, kMovieUnitsPerSecond},
        {"narrow.avi", 30, 20, 92, kMovieUnitsPerSecond / 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto movie = Open(c.name);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->Width(), c.width);
        EXPECT_EQ(movie->Height(), c.height);
        EXPECT_EQ(movie->Duration(), c.duration);
        EXPECT_FALSE(movie->IsPlaying());
        EXPECT_EQ(movie->Position(), 0);
        uint32_t pitch = 0;
        uint64_t serial = 0;
        const uint8_t* frame = movie->CurrentFrame(&pitch, &serial);
        ASSERT_NE(frame, nullptr);
        EXPECT_EQ(pitch, c.pitch);
        EXPECT_GE(serial, 1u);
        for (uint32_t y = 0; y < c.height; ++y) {
            // Does nothing for the 64-pixel movie; for the narrow one it checks that bytes 90 and
            // 91 of each row are zero.
            for (uint32_t pad = c.width * 3; pad < c.pitch; ++pad) {
                ASSERT_EQ(frame[size_t(y) * pitch + pad], 0) << "padding of row " << y;
            }
        }
    }
}

// Position is the time the clock has moved while playing, added to where play began. The test
// moves the clock in each state and checks that only the playing one counts it.
TEST_F(MovieFfmpegTest, ClockDrivesPositionThroughRunPauseAndStop) {
    auto movie = Open("two.avi");
    ASSERT_NE(movie, nullptr);
    clock_.AdvanceMs(300); // time before Run does not count
    EXPECT_EQ(movie->Position(), 0);
    ASSERT_TRUE(movie->Run());
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_EQ(movie->Position(), 0);
    clock_.AdvanceMs(500);
    EXPECT_EQ(movie->Position(), 500 * kMs);
    EXPECT_TRUE(movie->Run()); // running again changes nothing
    EXPECT_EQ(movie->Position(), 500 * kMs);

    ASSERT_TRUE(movie->Pause());
    EXPECT_FALSE(movie->IsPlaying());
    clock_.AdvanceMs(1000);
    EXPECT_EQ(movie->Position(), 500 * kMs);

    // The second that passed in the pause must not be added: 500 + 250 gives 750 ms, not 1750.
    ASSERT_TRUE(movie->Run());
    clock_.AdvanceMs(250);
    EXPECT_EQ(movie->Position(), 750 * kMs);

    // Stop goes back to the start, unlike Pause. The frame must follow, so the picture is checked
    // to be the red one of the first second.
    ASSERT_TRUE(movie->Stop());
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_EQ(movie->Position(), 0);
    clock_.AdvanceMs(400);
    EXPECT_EQ(movie->Position(), 0);
    uint32_t pitch = 0;
    const uint8_t* frame = movie->CurrentFrame(&pitch, nullptr);
    ASSERT_NE(frame, nullptr);
    ExpectRows(*movie, frame, pitch, 0, movie->Height(), kRed);
}

// The movie has 20 frames, 100 ms apart. The last is due at 1.9 s and stays up until the end at 2
// s, so the clock is first put at 1.95 s to note its serial.
TEST_F(MovieFfmpegTest, PlayingToTheEndStopsOnTheLastFrame) {
    auto movie = Open("two.avi");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Run());
    clock_.AdvanceMs(1950);
    EXPECT_TRUE(movie->IsPlaying());
    uint32_t pitch = 0;
    uint64_t before_end = 0;
    ASSERT_NE(movie->CurrentFrame(&pitch, &before_end), nullptr);

    clock_.AdvanceMs(5000);
    // Asked straight after the clock moved, with no call for a frame between, so IsPlaying has to
    // notice the end from the clock alone.
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_EQ(movie->Position(), movie->Duration());
    uint64_t serial = 0;
    const uint8_t* frame = movie->CurrentFrame(&pitch, &serial);
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(serial, before_end); // the frame at 1.9 s is the last one
    ExpectRows(*movie, frame, pitch, 0, movie->Height(), kGreen);

    // At the end Run plays nothing; after Stop it plays from the start again.
    ASSERT_TRUE(movie->Run());
    // Run reports success at the end although it plays nothing, so its result does not tell
    // whether the movie is moving. Stop has to rewind it first.
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_EQ(movie->Position(), movie->Duration());
    ASSERT_TRUE(movie->Stop());
    ASSERT_TRUE(movie->Run());
    clock_.AdvanceMs(100);
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_EQ(movie->Position(), 100 * kMs);
}

// The same pictures in four containers must behave alike: the right length, decoding forward,
// seeking back while playing, and running into the end.
TEST_F(MovieFfmpegTest, ContainersPlaySeekAndEnd) {
    for (const char* name : {"two.avi", "two.mpg", "two.wmv", "two.mp4"}) {
        SCOPED_TRACE(name);
        auto movie = Open(name);
        ASSERT_NE(movie, nullptr);
        EXPECT_EQ(movie->Width(), 64u);
        EXPECT_EQ(movie->Height(), 48u);
        EXPECT_EQ(movie->Duration(), 2 * kMovieUnitsPerSecond);
        uint32_t pitch = 0;
        const uint8_t* frame = movie->CurrentFrame(&pitch, nullptr);
        ASSERT_NE(frame, nullptr);
        ExpectRows(*movie, frame, pitch, 0, movie->Height(), kRed);

        ASSERT_TRUE(movie->Run());
        // 1.3 s is well past the change of colour at 1 s, so about a dozen frames are passed in
        // one call, with no picture asked for in between.
        clock_.AdvanceMs(1300);
        frame = movie->CurrentFrame(&pitch, nullptr);
        ASSERT_NE(frame, nullptr);
        ExpectRows(*movie, frame, pitch, 0, movie->Height(), kGreen);

        // A jump back across the change of colour while playing. Play goes on from the new place,
        // so 400 + 100 gives 500 ms, and the picture must be red again.
        ASSERT_TRUE(movie->SetPosition(400 * kMs));
        clock_.AdvanceMs(100);
        EXPECT_EQ(movie->Position(), 500 * kMs);
        frame = movie->CurrentFrame(&pitch, nullptr);
        ASSERT_NE(frame, nullptr);
        ExpectRows(*movie, frame, pitch, 0, movie->Height(), kRed);

        // Moves to 3.5 s, past the end. Here the frame is asked for before IsPlaying, the other
        // way round from the test of playing to the end, and both orders must give the same
        // result.
        clock_.AdvanceMs(3000);
        frame = movie->CurrentFrame(&pitch, nullptr);
        ASSERT_NE(frame, nullptr);
        ExpectRows(*movie, frame, pitch, 0, movie->Height(), kGreen);
        EXPECT_FALSE(movie->IsPlaying());
        EXPECT_EQ(movie->Position(), movie->Duration());
    }
}

// Compares the whole picture with a colour whose red and blue differ by 0xcc - 0x33 = 153.
// Exchanged channels would miss the tolerance of 10 by far.
TEST_F(MovieFfmpegTest, FrameHasTheMovieColour) {
    auto movie = Open("one.avi");
    ASSERT_NE(movie, nullptr);
    uint32_t pitch = 0;
    const uint8_t* frame = movie->CurrentFrame(&pitch, nullptr);
    ASSERT_NE(frame, nullptr);
    ExpectRows(*movie, frame, pitch, 0, movie->Height(), kBlueish);
}

// The halves meet at row 24, so a picture stored or read upside down would exchange the two
// colours.
TEST_F(MovieFfmpegTest, RowsAreStoredFromTheBottom) {
    auto movie = Open("halves.avi");
    ASSERT_NE(movie, nullptr);
    uint32_t pitch = 0;
    const uint8_t* frame = movie->CurrentFrame(&pitch, nullptr);
    ASSERT_NE(frame, nullptr);
    // Rows next to the edge between the halves carry the encoder's ringing; they are left out.
    ExpectRows(*movie, frame, pitch, 0, 16, kRed);
    // With rows 16 to 31 left out, eight rows on each side of the edge are not checked.
    ExpectRows(*movie, frame, pitch, 32, 48, kBlue);
    // The first stored row is the bottom one.
    EXPECT_NEAR(frame[0], 255, kColourTolerance);
    // Byte 0 of a pixel is its blue and byte 2 its red, so the pair shows the channel order as
    // well as the row order.
    EXPECT_NEAR(frame[2], 0, kColourTolerance);
}

// The clock stands still and the movie does not run, so each picture comes from the seek alone.
// The steps run on one movie, and each starts from the decoder state that the one before left.
TEST_F(MovieFfmpegTest, SetPositionShowsTheFrameDueThere) {
    auto movie = Open("two.avi");
    ASSERT_NE(movie, nullptr);
    // 1050 ms comes before the second key frame at 1.2 s, so it needs decoding from the start up
    // to frame 10. 900 ms then asks for a frame that the decoder has already passed. A position of
    // 60 s is cut to the 2 s length and shows the last frame.
    struct Step {
        int64_t position;
        int64_t expected_position;
        Bgr colour;
    };
    // Forward past the second key frame, back to the first, within a half, and clamped at both ends.
    const Step steps[] = {
        {1500 * kMs, 1500 * kMs, kGreen},
        {200 * kMs, 200 * kMs, kRed},
        {1050 * kMs, 1050 * kMs, kGreen},
        {900 * kMs, 900 * kMs, kRed},
        {-5 * kMovieUnitsPerSecond, 0, kRed},
        {60 * kMovieUnitsPerSecond, 2 * kMovieUnitsPerSecond, kGreen},
        {0, 0, kRed},
    };
    for (const Step& step : steps) {
        SCOPED_TRACE(step.position);
        ASSERT_TRUE(movie->SetPosition(step.position));
        // Setting a position does not start a movie that is standing still.
        EXPECT_FALSE(movie->IsPlaying());
        EXPECT_EQ(movie->Position(), step.expected_position);
        uint32_t pitch = 0;
        const uint8_t* frame = movie->CurrentFrame(&pitch, nullptr);
        ASSERT_NE(frame, nullptr);
        ExpectRows(*movie, frame, pitch, 0, movie->Height(), step.colour);
    }
}

// The 300 ms already played must not be added to the new place: 1000 + 200 gives 1200 ms, not
// 1500.
TEST_F(MovieFfmpegTest, SetPositionWhilePlayingKeepsPlayingFromThere) {
    auto movie = Open("two.avi");
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Run());
    clock_.AdvanceMs(300);
    ASSERT_TRUE(movie->SetPosition(1000 * kMs));
    EXPECT_TRUE(movie->IsPlaying());
    clock_.AdvanceMs(200);
    EXPECT_EQ(movie->Position(), 1200 * kMs);
    uint32_t pitch = 0;
    const uint8_t* frame = movie->CurrentFrame(&pitch, nullptr);
    ASSERT_NE(frame, nullptr);
    ExpectRows(*movie, frame, pitch, 0, movie->Height(), kGreen);
}

// A caller can use the serial to skip copying a picture it already has, so it must grow when the
// picture changes and hold still otherwise.
TEST_F(MovieFfmpegTest, SerialGrowsOnlyWhenANewFrameIsDue) {
    auto movie = Open("two.avi");
    ASSERT_NE(movie, nullptr);
    uint64_t serial = 0;
    ASSERT_NE(movie->CurrentFrame(nullptr, &serial), nullptr);
    const uint64_t first = serial;
    EXPECT_GE(first, 1u);
    ASSERT_TRUE(movie->Run());

    // Frames are 100 ms apart: (clock step in ms, whether a new frame is due after it).
    const std::pair<int64_t, bool> steps[] = {
        {0, false}, {50, false}, {49, false}, {1, true}, {0, false}, {99, false}, {1, true}, {350, true},
    };
    // The steps put the movie at 0, 50, 99, 100, 100, 199, 200 and 550 ms. A frame becomes due
    // exactly on its time: 99 ms still shows frame 0 and 100 ms shows frame 1.
    uint64_t last = first;
    for (const auto& step : steps) {
        clock_.AdvanceMs(step.first);
        SCOPED_TRACE(movie->Position());
        ASSERT_NE(movie->CurrentFrame(nullptr, &serial), nullptr);
        if (step.second) {
            // The last step goes from frame 2 to frame 5 at once. The serial only has to grow; by
            // how much is left open.
            EXPECT_GT(serial, last);
        } else {
            EXPECT_EQ(serial, last);
        }
        last = serial;
    }

    // Paused, nothing new becomes due; moving to the frame already shown is not a new frame either.
    ASSERT_TRUE(movie->Pause());
    const int64_t paused_at = movie->Position();
    clock_.AdvanceMs(1000);
    ASSERT_NE(movie->CurrentFrame(nullptr, &serial), nullptr);
    EXPECT_EQ(serial, last);
    // Paused at 550 ms, so this moves to 560 ms, still within frame 5, which is due from 500 to
    // 600 ms.
    ASSERT_TRUE(movie->SetPosition(paused_at + 10 * kMs));
    ASSERT_NE(movie->CurrentFrame(nullptr, &serial), nullptr);
    EXPECT_EQ(serial, last);
    // Frame 1 has been shown before, yet going back to it must raise the serial: it counts changes
    // of picture and is not a frame number.
    ASSERT_TRUE(movie->SetPosition(100 * kMs));
    ASSERT_NE(movie->CurrentFrame(nullptr, &serial), nullptr);
    EXPECT_GT(serial, last);
}

// Opening must return null for input that holds no picture it can decode, from a missing file to
// one with a good header. It therefore cannot stop at reading the header; a first frame has to
// come out as well.
TEST_F(MovieFfmpegTest, FilesThatAreNoMovieOpenAsNull) {
    const std::vector<uint8_t> good = ReadBytes(Path("two.avi"));
    ASSERT_GT(good.size(), 1000u);
    std::string text(good.begin(), good.end());
    // In an AVI file the tag movi stands directly before the frames. Cutting four bytes after its
    // start keeps the header and the tag but no frame.
    size_t movi = text.find("movi");
    ASSERT_NE(movi, std::string::npos);

    // A fixed seed gives the same noise on each run, so a failure can be repeated.
    std::mt19937 random(13);
    std::vector<uint8_t> garbage(8192);
    for (uint8_t& byte : garbage) {
        byte = uint8_t(random());
    }
    // The header of a good file followed by noise where the frames should be.
    std::vector<uint8_t> bad_frames(good.begin(), good.begin() + std::ptrdiff_t(movi + 4));
    bad_frames.insert(bad_frames.end(), garbage.begin(), garbage.end());

    WriteBytes(Path("empty.avi"), {});
    WriteBytes(Path("garbage.avi"), garbage);
    WriteBytes(Path("cut_in_header.avi"), std::vector<uint8_t>(good.begin(), good.begin() + 1000));
    WriteBytes(Path("cut_before_frames.avi"),
               std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t(movi + 4)));
    WriteBytes(Path("noise_frames.avi"), bad_frames);
    const std::string text_file = "this is not a movie\n";
    WriteBytes(Path("notes.mpg"), std::vector<uint8_t>(text_file.begin(), text_file.end()));
    // A folder has a name that exists but no contents to read as a movie.
    ASSERT_EQ(mkdir(Path("folder.avi").c_str(), 0700), 0);

    // The first name is a file that was not written. The last is a proper sound file, refused
    // because it has no picture.
    const char* names[] = {
        "missing.avi",      "empty.avi", "garbage.avi", "cut_in_header.avi", "cut_before_frames.avi",
        "noise_frames.avi", "notes.mpg", "folder.avi",  "tone.wav"};
    for (const char* name : names) {
        SCOPED_TRACE(name);
        EXPECT_EQ(Open(name), nullptr);
    }
    EXPECT_EQ(MovieOpen(MovieBackend::kFfmpeg, "", &clock_), nullptr);
    EXPECT_EQ(MovieOpen(MovieBackend::kFfmpeg, nullptr, &clock_), nullptr);
}

// A cut file, unlike the refused ones, still has whole frames after its header, so it must open
// and go on giving pictures even where its data has run out.
TEST_F(MovieFfmpegTest, FileCutAmongItsFramesPlaysWhatItHolds) {
    const std::vector<uint8_t> good = ReadBytes(Path("two.avi"));
    std::string text(good.begin(), good.end());
    // The tag idx1 begins the AVI index, which follows the frames. Half way between the two tags
    // is thus inside the frames, and seeking has to work without the index.
    size_t index = text.find("idx1");
    ASSERT_NE(index, std::string::npos);
    // Cut halfway into the frames; the index at the end goes with them.
    size_t movi = text.find("movi");
    WriteBytes(Path("cut_frames.avi"),
               std::vector<uint8_t>(good.begin(), good.begin() + std::ptrdiff_t((movi + index) / 2)));
    auto movie = Open("cut_frames.avi");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Width(), 64u);
    ASSERT_TRUE(movie->Run());
    uint64_t serial = 0, last = 0;
    // 30 steps of 100 ms make 3 s, more than the 2 s of the uncut movie, so play must be over
    // whatever length the backend reports. Where frames are missing the serial may stand still,
    // but it must not fall.
    for (int step = 0; step < 30; ++step) {
        clock_.AdvanceMs(100);
        ASSERT_NE(movie->CurrentFrame(nullptr, &serial), nullptr);
        EXPECT_GE(serial, last);
        last = serial;
    }
    EXPECT_FALSE(movie->IsPlaying());
    // 1500 and 1900 ms may lie beyond the frames that are left. The result of SetPosition is not
    // checked; what counts is that some picture can still be had.
    for (int64_t ms : {1500, 0, 700, 1900}) {
        movie->SetPosition(ms * kMs);
        EXPECT_NE(movie->CurrentFrame(nullptr, nullptr), nullptr);
    }
}

TEST_F(MovieFfmpegTest, NamesAreLocalFilesEvenWithAColon) {
    // "data:" and "pipe:" name other inputs to the demuxing library; here they are file names.
    char old_dir[PATH_MAX];
    ASSERT_NE(getcwd(old_dir, sizeof old_dir), nullptr);
    // The name has to begin with the text before the colon, so the test works from inside the
    // folder and not with a full path.
    ASSERT_EQ(chdir(dir_.c_str()), 0);
    WriteBytes("data:one.avi", ReadBytes("one.avi"));
    auto movie = MovieOpen(MovieBackend::kFfmpeg, "data:one.avi", &clock_);
    // No file of this name exists, so the result must be null; read as an input of the library it
    // would mean standard input.
    auto pipe = MovieOpen(MovieBackend::kFfmpeg, "pipe:0", &clock_);
    // The old folder is restored before the checks on the movies, because a fatal one would
    // otherwise leave the process in a folder that is deleted when the suite ends.
    ASSERT_EQ(chdir(old_dir), 0);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Width(), 64u);
    EXPECT_EQ(pipe, nullptr);
}

// SetVolume accepts values outside the range and reports success; the value kept is the nearest
// end, -10000 or 0.
TEST_F(MovieFfmpegTest, VolumeIsKeptWithinItsRange) {
    auto movie = Open("one.avi");
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Volume(), plat::kMovieVolumeFull);
    // 300 is cut to 0 and -20000 to -10000. INT32_MIN has no positive counterpart, so it would
    // catch an implementation that negates the value before limiting it.
    const std::pair<int32_t, int32_t> cases[] = {
        {-2500, -2500}, {0, 0}, {-10000, -10000}, {300, 0}, {-20000, -10000}, {INT32_MIN, -10000},
    };
    for (const auto& c : cases) {
        EXPECT_TRUE(movie->SetVolume(c.first));
        EXPECT_EQ(movie->Volume(), c.second) << c.first;
    }
}

// With a null clock the movie must move by itself. Only lower bounds are checked, as a sleep may
// last longer than asked.
TEST_F(MovieFfmpegTest, WithoutAClockTheSystemClockRuns) {
    plat::MovieClock* system = plat::MovieSystemClock();
    ASSERT_NE(system, nullptr);
    // Two calls must give the same clock, so times taken through either can be compared.
    EXPECT_EQ(system, plat::MovieSystemClock());
    const int64_t start = system->NowMicroseconds();
    auto movie = MovieOpen(MovieBackend::kFfmpeg, Path("one.avi").c_str(), nullptr);
    ASSERT_NE(movie, nullptr);
    ASSERT_TRUE(movie->Run());
    usleep(20000);
    EXPECT_GE(system->NowMicroseconds() - start, 20000);
    EXPECT_GT(movie->Position(), 0);
}

// The file opens with FFmpeg, which shows that the null result after it comes from the chosen
// backend and not from the file.
TEST_F(MovieFfmpegTest, NullBackendOpensNothing) {
    EXPECT_NE(Open("one.avi"), nullptr);
    EXPECT_EQ(MovieOpen(MovieBackend::kNull, Path("one.avi").c_str(), &clock_), nullptr);
    EXPECT_EQ(MovieOpen(MovieBackend::kNull, Path("missing.avi").c_str(), nullptr), nullptr);
}

// A movie of the test's own, handed out by an installed opener.
class FakeMovie : public Movie {
public:
    // A size of 7 by 5 that no encoded movie has, so the width alone tells which opener made the
    // movie.
    uint32_t Width() const override { return 7; }
    uint32_t Height() const override { return 5; }
    int64_t Duration() const override { return 0; }
    bool Run() override { return true; }
    bool Pause() override { return true; }
    bool Stop() override { return true; }
    bool SetPosition(int64_t) override { return true; }
    int64_t Position() override { return 0; }
    bool SetVolume(int32_t) override { return true; }
    int32_t Volume() const override { return 0; }
    const uint8_t* CurrentFrame(uint32_t*, uint64_t*) override { return nullptr; }
    bool IsPlaying() const override { return false; }
};

// What the fake opener was handed on its last call, and how often it was called.
struct OpenerCalls {
    int count = 0;
    std::string path;
    MovieClock* clock = nullptr;
};

// The user pointer must be the OpenerCalls given to MovieSetOpener, which has to live for as long
// as the opener is installed. The path is copied into a string, so it can be checked after the
// call.
std::unique_ptr<Movie> FakeOpener(const char* path, MovieClock* clock, void* user) {
    auto* calls = static_cast<OpenerCalls*>(user);
    ++calls->count;
    calls->path = path;
    calls->clock = clock;
    return std::make_unique<FakeMovie>();
}

// An installed opener comes first, then the default backend. The two are separate settings, and
// the test changes one while the other keeps its value.
TEST_F(MovieFfmpegTest, OpenerSwitchChoosesWhatOpenDefaultUses) {
    // Opener and default backend outlive the test, so they are put back in a destructor, which
    // also runs when a fatal check leaves the test early.
    struct Restore {
        ~Restore() {
            plat::MovieSetOpener(nullptr, nullptr);
            plat::MovieSetDefaultBackend(MovieBackend::kFfmpeg);
        }
    } restore;
    const std::string path = Path("one.avi");

    auto movie = plat::MovieOpenDefault(path.c_str(), &clock_);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Width(), 64u);

    plat::MovieSetDefaultBackend(MovieBackend::kNull);
    EXPECT_EQ(plat::MovieOpenDefault(path.c_str(), &clock_), nullptr);

    OpenerCalls calls;
    // The default backend is still kNull here, so a movie that comes back shows that the opener is
    // asked instead of it. The path names no file of the suite.
    plat::MovieSetOpener(FakeOpener, &calls);
    movie = plat::MovieOpenDefault("movies/any.avi", &clock_);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Width(), 7u);
    EXPECT_EQ(calls.count, 1);
    EXPECT_EQ(calls.path, "movies/any.avi");
    EXPECT_EQ(calls.clock, &clock_);
    // MovieOpen names its backend and never goes through the opener.
    EXPECT_NE(MovieOpen(MovieBackend::kFfmpeg, path.c_str(), &clock_), nullptr);
    EXPECT_EQ(calls.count, 1);

    // Removing the opener restores the default backend, which is kept apart from it.
    plat::MovieSetOpener(nullptr, &calls);
    // Null because kNull, set before the opener was installed, applies again. The call count at
    // the end confirms that the removed opener was not asked, although its user pointer was passed
    // along with the null function.
    EXPECT_EQ(plat::MovieOpenDefault(path.c_str(), &clock_), nullptr);
    plat::MovieSetDefaultBackend(MovieBackend::kFfmpeg);
    movie = plat::MovieOpenDefault(path.c_str(), &clock_);
    ASSERT_NE(movie, nullptr);
    EXPECT_EQ(movie->Width(), 64u);
    EXPECT_EQ(calls.count, 1);
}

} // namespace
