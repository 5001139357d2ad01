// The movie layer over small movies made by the movie writer for each run: the server, the work
// memory, the header analysis and the control on a clock the test moves by hand, and the manager's
// slot. Files are reached through the file server ("movie+") and the ADX file layer.
#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "oxmere_testing/capture.h"
#include "platform/movie_kit.h"
#include "platform/movie_writer.h"
#include "sound/movie_mgr.h"
#include "sound/sfd_display.h"
#include "sound/sfd_server.h"
#include "sound/sound_output.h"
#include "platform/audio.h"
#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "rovane/rv_task.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "zerith/ze_env.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_texture.h"
#include "zerith/ze_debug_text.h"
#include "kx/kx_debug_print.h"
#include "sound_support.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <string>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace {

// Plays small generated movies while the test sets the time, so a given frame can be reached
// without waiting. A movie is opened by name through the file server, analysed over a few server
// steps and started; the next server step then takes the frame that is due at the clock's time
// into the textures. The manager tests put the game's single movie slot on top of that path. The
// servers and the player's clock are global, so the fixtures set them up before a movie is made
// and take them down in reverse order.
class ManualClock : public plat::MovieClock {
public:
    int64_t NowMicroseconds() override { return now_us; }
    int64_t now_us = 1000000;
};

// A file that cannot be opened gives an empty vector, not an error.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
}

// ---- server --------------------------------------------------------------------------------

TEST(SfdServerTest, RegistersSixteenAndNeverReusesIds) {
    oxtest::DebugCapture capture;
    ASSERT_EQ(RvSfdServerCreate(60.0f, 1), 1);
    EXPECT_TRUE(capture.Contains("\tV-Sync Hz       ... 60.000"));
    EXPECT_TRUE(capture.Contains("\ttimer channel   ... 0"));
    std::vector<RvSfdBase*> objects;
    for (int i = 0; i < 16; ++i) {
        objects.push_back(new RvSfdBase());
        EXPECT_FALSE(objects.back()->IsError());
        EXPECT_EQ(objects.back()->m_iId, i);
    }
    capture.Clear();
    // The seventeenth object finds no place. Its failure uses up no number either: the next object
    // that does register below gets 16.
    auto* extra = new RvSfdBase();
    EXPECT_TRUE(extra->IsError());
    EXPECT_EQ(extra->m_iId, -1);
    EXPECT_TRUE(capture.Contains("[rvsfd]err: cannot registe.\n"));
    // Set before a direct delete because the default of 0 still counts as running, as the <0> in
    // the warning for objects[5] shows.
    extra->SetTtl(-1);
    delete extra;

    // Killed with time-to-live 0: gone at the next step, silently; the next object gets a new id.
    objects[3]->Kill();
    // Kill only marks the object; it stays registered until the server's next step deletes it.
    EXPECT_EQ(RvSfdServerIsAlive(3), 1);
    capture.Clear();
    RvSfdServerExecute();
    EXPECT_EQ(RvSfdServerIsAlive(3), 0);
    EXPECT_FALSE(capture.Contains("TTL"));
    auto* later = new RvSfdBase();
    EXPECT_EQ(later->m_iId, 16);
    // The server has already deleted the old object 3, so its pointer is replaced before the loop
    // below calls Kill through the list.
    objects[3] = later;

    // Deleted while its time-to-live is still running: a warning.
    capture.Clear();
    delete objects[5];
    objects[5] = nullptr;
    EXPECT_TRUE(capture.Contains("[rvsfd]war: TTL doesn't pass.<0>\n"));
    EXPECT_EQ(RvSfdServerIsAlive(5), 0);

    // Destruction deletes killed objects, in error or not; an object never killed is reported.
    objects[0]->AddFlags(RVSFD_BASE_ERROR);
    // Five steps of life are still to run, yet destruction must delete the object without waiting
    // for them.
    objects[0]->SetTtl(5);
    for (size_t i = 0; i < objects.size(); ++i) {
        // Object 7 is left unkilled on purpose. The server reports it and does not delete it, so
        // the test still owns it after the server is gone and deletes it itself.
        if (objects[i] != nullptr && i != 7) {
            objects[i]->Kill();
        }
    }
    capture.Clear();
    RvSfdServerDestroy();
    EXPECT_EQ(g_pRvSfdServer, nullptr);
    EXPECT_TRUE(capture.Contains("[rvsfd]err: RvSfdBase has not been deleted.\n"));
    objects[7]->SetTtl(-1);
    delete objects[7];
}

// ---- work ----------------------------------------------------------------------------------

TEST(SfdWorkTest, AreasHeapsAndTheBaseHeap) {
    oxtest::DebugCapture capture;
    RvSfdWork work;
    std::vector<uint8_t> big(0x2000000);
    std::vector<uint8_t> small(65536);
    // After the address and size come the largest and the smallest request the area accepts, then
    // its priority, where a lower number is tried first.
    ASSERT_EQ(work.RegistMemory(big.data(), uint32_t(big.size()), uint32_t(big.size()), 4096, 127), 1);
    struct Case {
        const char* what;
        uint32_t size, alignment;
        int32_t kind;
    } cases[] = {
        {"below the area's minimum", 4095, 64, RVSFD_WORK_SYSTEM_HEAP},
        {"at the minimum", 4096, 64, RVSFD_WORK_USER_AREA},
        {"aligned after it", 5000, 256, RVSFD_WORK_USER_AREA},
    };
    std::vector<void*> out;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        void* p = work.AllocWork(c.size, c.alignment);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(p) % c.alignment, 0u);
        // The newest work is at the head of the list, so m_pWorks describes the allocation just
        // made.
        EXPECT_EQ(work.m_pWorks->kind, c.kind);
        out.push_back(p);
    }
    EXPECT_EQ(out[1], big.data()); // the area is 64-byte aligned storage at its start
    // An area's use runs up to the end of its last work, so alignment gaps count. If the area
    // began 64 bytes past a 256-byte boundary, the third work would need a gap of 192, and the use
    // would be 4096 + 192 + 5000 = 9288. The total on the next line adds up the requested sizes
    // alone, including the one from the system heap.
    EXPECT_EQ(work.m_pAreas->in_use, uint32_t(static_cast<uint8_t*>(out[2]) - big.data()) + 5000);
    EXPECT_EQ(work.GetWorkTotal(), 4095u + 4096u + 5000u);

    // A second area at priority 10 is tried first.
    ASSERT_EQ(work.RegistMemory(small.data(), uint32_t(small.size()), 65536, 0, 10), 1);
    EXPECT_EQ(work.m_pAreas->priority, 10);
    void* first = work.AllocWork(1000, 64);
    EXPECT_GE(static_cast<uint8_t*>(first), small.data());
    EXPECT_LT(static_cast<uint8_t*>(first), small.data() + small.size());

    // Unregistering an area with a work out fails.
    capture.Clear();
    EXPECT_EQ(work.UnregistMemory(small.data()), 0);
    EXPECT_TRUE(capture.Contains("[rvsfd]err: UnregistMemory fail.\n"));
    // The answer changes one byte past the big area's size. Part of that area is already taken, so
    // the check goes by the registered limits and not by the space left.
    EXPECT_EQ(work.WorkCheck(0x2000000), 0);
    EXPECT_EQ(work.WorkCheck(0x2000001), 1);

    // Heap: the request rounded to the heap's alignment, plus the larger alignment asked.
    // (A request above the small area's largest goes on to the heap.)
    std::vector<uint8_t> heap_area(1 << 20);
    OxHeap heap(heap_area.data(), heap_area.size(), 16);
    ASSERT_EQ(work.RegistHeap(&heap, 1 << 20, 1 << 20, 0, 0), 1);
    // Registering the same address again succeeds while `first` is still out of it. The largest
    // request is now 64, so the 100 bytes below do not fit.
    ASSERT_EQ(work.RegistMemory(small.data(), uint32_t(small.size()), 64, 0, 10), 1);
    void* from_heap = work.AllocWork(100, 64);
    EXPECT_EQ(work.m_pWorks->kind, RVSFD_WORK_USER_HEAP);
    // 100 rounds up to 112 in a heap of 16-byte alignment. The 64 asked for is larger than 16, so
    // 64 more bytes are taken, which leaves room to move the returned pointer up to a 64-byte
    // boundary.
    EXPECT_EQ(work.m_pWorks->raw_size, 112u + 64u);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(from_heap) % 64, 0u);
    EXPECT_EQ(work.m_pHeaps->in_use, 176u);

    // Freed in reverse order, every counter returns to 0.
    work.FreeWork(from_heap);
    work.FreeWork(first);
    // The same call frees works of different kinds: two of these came from the big area and out[0]
    // from the system heap.
    for (auto it = out.rbegin(); it != out.rend(); ++it) {
        work.FreeWork(*it);
    }
    EXPECT_EQ(work.m_pHeaps->in_use, 0u);
    for (const RvSfdAreaEntry* area = work.m_pAreas; area != nullptr; area = area->next) {
        EXPECT_EQ(area->in_use, 0u);
    }
    EXPECT_EQ(work.m_pWorks, nullptr);
    // The same call failed above while `first` was out; with its works freed the area can go.
    EXPECT_EQ(work.UnregistMemory(small.data()), 1);
    EXPECT_EQ(work.UnregistHeap(&heap), 1);
}

TEST(SfdWorkDeathTest, AnUnknownPointerStops) {
    // The block runs in a child process, so the debug set-up and the stop inside it leave this
    // process alone. The text is matched against what the child writes to its error output.
    EXPECT_DEATH(
        {
            OxDebugInit();
            RvSfdWork work;
            int local = 0;
            work.FreeWork(&local);
        },
        "is not exist");
}

// ---- analysis and control -----------------------------------------------------------------

class SfdMovieTest : public ::testing::Test {
protected:
    // Runs once per suite. The manager's fixture inherits it, so that suite writes its own set of
    // files into a new directory and dir_ then names that one.
    static void SetUpTestSuite() {
        // mkdtemp writes the final name over the X characters, so this has to be a writable array.
        char pattern[] = "/tmp/velotrek_sfd_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        plat::MovieWriteSpec sample;
        ASSERT_TRUE(plat::MovieWriteSample(dir_ + "/sample.sfd", sample));
        plat::MovieWriteSpec mono;
        mono.frames = 20;
        mono.audio_channels = 1;
        mono.audio_seconds = 1.0;
        ASSERT_TRUE(plat::MovieWriteSample(dir_ + "/mono.sfd", mono));
        plat::MovieWriteSpec tiny;
        tiny.width = 32;
        tiny.height = 32;
        tiny.frames = 3;
        tiny.audio_channels = 0;
        ASSERT_TRUE(plat::MovieWriteSample(dir_ + "/short.sfd", tiny));
        // Two checks rest on this size: the file can be analysed although it is shorter than 20480
        // bytes, and the same bytes are refused as a memory movie.
        ASSERT_LT(ReadBytes(dir_ + "/short.sfd").size(), 20480u);
        plat::MovieWriteSpec second;
        second.frames = 10;
        second.first_number = 100;
        second.audio_channels = 0;
        ASSERT_TRUE(plat::MovieWriteSample(dir_ + "/second.sfd", second));
        plat::MovieWriteSpec alpha;
        alpha.width = 64;
        // Twice the displayed height: an alpha-full movie keeps its picture in the upper 64 rows
        // and its alpha in the lower 64.
        alpha.height = 128;
        alpha.frames = 5;
        alpha.audio_channels = 0;
        ASSERT_TRUE(plat::MovieWriteSample(dir_ + "/alpha.sfd", alpha));
        plat::MovieWriteSpec larger;
        // Wider and higher than the 144 by 256 of second.sfd, so that it has to be cut when it
        // follows that file in a seamless run.
        larger.width = 176;
        larger.height = 288;
        larger.frames = 5;
        larger.audio_channels = 0;
        ASSERT_TRUE(plat::MovieWriteSample(dir_ + "/larger.sfd", larger));
        // Two rows high: played alpha-full it shows one row.
        plat::MovieWriteSpec flat = alpha;
        flat.width = 32;
        flat.height = 2;
        ASSERT_TRUE(plat::MovieWriteSample(dir_ + "/flat.sfd", flat));
    }
    static void TearDownTestSuite() {
        // rmdir removes only an empty directory, so a new sample file has to be added to this list
        // as well.
        for (const char* name : {"sample.sfd", "mono.sfd", "short.sfd", "second.sfd", "alpha.sfd", "larger.sfd", "flat.sfd"}) {
            std::remove((dir_ + "/" + name).c_str());
        }
        rmdir(dir_.c_str());
    }
    void SetUp() override {
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("movie+", OXFS_DEVICE_HOST, (dir_ + "/").c_str(), OXFS_MODE_WIN32);
        OxAdxConfig adx{};
        adx.max_files = 7;
        OxAdxSystemInit(&adx, 0, 15);
        ASSERT_EQ(RvSfdServerCreate(60.0f, 1), 1);
        // The player keeps a pointer to a member of this fixture, so TearDown resets it to null
        // before the fixture goes away.
        plat::mwPlySetClock(&clock_);
    }
    void TearDown() override {
        plat::mwPlySetClock(nullptr);
        RvSfdServerDestroy();
        OxAdxSystemFinish();
        OxFileServerDestroy();
    }
    // Steps the server until the analysis has finished (at most 20 steps).
    static void Analyse(RvSfdSimple* movie) {
        // A movie under analysis counts as started, and the bit drops when the result is there. An
        // error ends the loop as well, so a missing file does not use up the 20 steps.
        for (int i = 0; i < 20 && movie->IsStarted() && !movie->IsControlError(); ++i) {
            OxAdxSystemTick();
            RvSfdServerExecute();
        }
    }
    // The extra millisecond puts the clock just inside the frame. Frame 1 begins at 33333.3
    // microseconds, and the integer division alone would give 33333, a little too early; with the
    // margin it is 34333.
    void AtFrame(int64_t start, int index) { clock_.now_us = start + index * 1000000LL / 30 + 1000; }
    static RvSfdStartParam Param(int32_t buf_fmt, int32_t compo = RVSFD_COMPO_OPAQUE) {
        return {0x1E00000, 5, 1, compo, buf_fmt, RVSFD_SOUND_ADX, 0, 0, 0, 0};
    }

    static inline std::string dir_;
    ManualClock clock_;
    oxtest::DebugCapture capture_;
    rendertest::RecordingDevice device_;
    rendertest::Library library_;
};

TEST_F(SfdMovieTest, TheAnalysisReadsTheHeadOfEachFile) {
    struct Case {
        const char* name;
        bool error;
        RvSfdAnalyzeResult want;
    } cases[] = {
        {"sample.sfd", false, {1, 1, 144, 256, 30000, 0, 48000, 2}},
        {"mono.sfd", false, {1, 1, 144, 256, 30000, 0, 48000, 1}},
        {"short.sfd", false, {1, 2, 32, 32, 30000, 0, 0, 0}}, // read up to its size
        {"missing.sfd", true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The server deletes the movie: the test only calls Kill and then runs one server step, so
        // the pointer must not be used after that step.
        auto* movie = new RvSfdSimple("movie+", c.name);
        ASSERT_FALSE(movie->IsControlError());
        movie->OpenAnalyze();
        Analyse(movie);
        EXPECT_EQ(movie->IsControlError(), c.error);
        EXPECT_FALSE(movie->IsStarted());
        // A failed analysis is checked by its error bit alone; the result is read just for the
        // files that could be analysed.
        if (!c.error) {
            const RvSfdAnalyzeResult* r = movie->m_pAnalyze->GetResult();
            ASSERT_NE(r, nullptr);
            EXPECT_EQ(r->playable, c.want.playable);
            EXPECT_EQ(r->ftype, c.want.ftype);
            EXPECT_EQ(r->width, c.want.width);
            EXPECT_EQ(r->height, c.want.height);
            EXPECT_EQ(r->fps_x1000, c.want.fps_x1000);
            EXPECT_EQ(r->audio_rate, c.want.audio_rate);
            EXPECT_EQ(r->audio_channels, c.want.audio_channels);
        }
        movie->Kill();
        RvSfdServerExecute();
    }
    // A name that does not resolve: the error bit, with result 1.
    auto* unresolved = new RvSfdSimple("nodevice+", "x.sfd");
    EXPECT_TRUE(unresolved->IsControlError());
    unresolved->Kill();
    // A memory movie under 20480 bytes is refused at construction.
    std::vector<uint8_t> bytes = ReadBytes(dir_ + "/short.sfd");
    auto* memory = new RvSfdSimple(bytes.data(), uint32_t(bytes.size()));
    EXPECT_TRUE(memory->IsControlError());
    memory->Kill();
    // One step removes both killed movies, and the check after it shows that no object of this
    // test is left behind.
    RvSfdServerExecute();
    EXPECT_EQ(RvSfdServerIsAnyAlive(), 0);
}

TEST_F(SfdMovieTest, StartRunsTheBitsToThePlayEnd) {
    auto* movie = new RvSfdSimple("movie+", "sample.sfd");
    movie->SetKeycode("secret-key");
    movie->OpenAnalyze();
    Analyse(movie);
    movie->SetPlaneFlag(1);
    RvSfdStartParam param = Param(plat::kMwPlyBufFmtYcc420Plane);
    int64_t start = clock_.now_us;
    ASSERT_EQ(movie->Start(&param, 0), 1);
    EXPECT_TRUE(movie->IsStarted());
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_FALSE(movie->IsFirstFrameShown());
    EXPECT_EQ(movie->Start(&param, 0), 0); // playing already
    // The player's work comes from the base heap here (no area registered).
    EXPECT_NE(movie->m_CrePrm.work, nullptr);
    EXPECT_EQ(movie->m_pWorks->kind, RVSFD_WORK_SYSTEM_HEAP);

    AtFrame(start, 0);
    RvSfdServerExecute();
    // Two bits cover different spans. Started lasts from Start to the first frame shown, while
    // playing is set by Start too but holds until the end of the movie.
    EXPECT_FALSE(movie->IsStarted());
    EXPECT_TRUE(movie->IsFirstFrameShown());
    EXPECT_TRUE(movie->IsPlaying());
    EXPECT_EQ(movie->m_Frame.fno, 0);
    EXPECT_EQ(plat::mwPlyGetTotalFrmNum(movie->m_pPlayer), 120);

    AtFrame(start, 60);
    RvSfdServerExecute();
    EXPECT_EQ(movie->m_Frame.fno, 60);
    // The second channel of a movie with one audio stream is refused after the first frame.
    EXPECT_EQ(movie->SetAudioCh(0), 1);
    EXPECT_EQ(movie->SetAudioCh(1), 0);

    // The 120 frames are numbered 0 to 119, so 121 lies past the last one.
    AtFrame(start, 121);
    RvSfdServerExecute();
    EXPECT_FALSE(movie->IsPlaying());
    EXPECT_TRUE(movie->IsPlayEnded());

    capture_.Clear();
    movie->Dump();
    EXPECT_TRUE(capture_.Contains("\tcipher keycode ... set\n"));
    // The dump may say that a key is set but must not print the key itself.
    EXPECT_FALSE(capture_.Contains("secret-key"));
    // The start parameters hold no 144, so this limit was filled in from the analysis.
    EXPECT_TRUE(capture_.Contains("\t\tmax width  ... 144\n"));
    movie->Kill();
    RvSfdServerExecute();
    EXPECT_EQ(RvSfdServerIsAnyAlive(), 0);
}

// The debug printer's queued characters as lines, by their row's pixel y.
std::map<int, std::string> PrintedLines() {
    // Ordered by y, so walking the map gives the page from top to bottom. Within a row the
    // characters keep the order in which they were queued.
    std::map<int, std::string> lines;
    kxDebugPrintCell cell;
    for (int32_t i = 0; kxGetDebugPrintCell(i, &cell); ++i) {
        lines[int(cell.y)] += char(cell.code);
    }
    return lines;
}

// The two on-screen pages: the player's state page (the running lines only while playing) and the
// frame record, one line a step from the given position, in the given colour, which is then put
// back.
TEST_F(SfdMovieTest, TheStatusPagesShowThePlayerAndTheFrame) {
    // A printer queue large enough for a whole page.
    std::vector<uint8_t> chars(kxCalcDebugPrintBufferSize(1024));
    std::vector<uint8_t> format(1024);
    ZeDebugTextSetup(chars.data(), format.data(), int32_t(chars.size()), int32_t(format.size()), 1024);
    ASSERT_EQ(ZeDebugIsEnabled(), 1);
    ZeDebugSetCharSize(12);
    ZeDebugSetColor(0xFFFFFFFFu);
    auto* movie = new RvSfdSimple("movie+", "sample.sfd");
    movie->OpenAnalyze();
    Analyse(movie);
    // Drops whatever is queued so far, so that the lines read next belong to this page alone.
    kxDebugFlush();
    movie->DrawStatus(24, 48, 12, 0xFF00FF00u);
    std::map<int, std::string> lines = PrintedLines();
    ASSERT_FALSE(lines.empty());
    EXPECT_EQ(lines.begin()->second, "STAT      STOP");
    EXPECT_EQ(ZeDebugGetColor(), 0xFFFFFFFFu) << "the printer's colour is put back";
    kxDebugPrintCell first{};
    ASSERT_EQ(kxGetDebugPrintCell(0, &first), 1);
    EXPECT_EQ(first.colour, 0xFF00FF00u);
    // Kept to compare with the playing page, which must have three more lines.
    size_t stopped = lines.size();
    kxDebugFlush();

    movie->SetPlaneFlag(1);
    RvSfdStartParam param = Param(plat::kMwPlyBufFmtYcc420Plane);
    const int64_t start = clock_.now_us;
    ASSERT_EQ(movie->Start(&param, 0), 1);
    AtFrame(start, 0);
    RvSfdServerExecute();
    // The first step shows frame 0 and ends the started state; this one jumps ahead so that the
    // frame page has a number other than 0 to print.
    AtFrame(start, 42);
    RvSfdServerExecute();
    ASSERT_EQ(movie->m_Frame.fno, 42);
    movie->DrawStatus(24, 48, 12, 0xFF00FF00u);
    lines = PrintedLines();
    EXPECT_EQ(lines.size(), stopped + 3) << "audio, video and total while playing";
    std::vector<std::string> page;
    for (const auto& [y, text] : lines) {
        page.push_back(text);
    }
    ASSERT_GE(page.size(), 15u);
    EXPECT_EQ(page[0], "STAT      PLAYING");
    EXPECT_EQ(page[4], "SYNC MODE V-SYNC");
    EXPECT_EQ(page[6], "PAUSE     OFF");
    EXPECT_EQ(page[13], "TOTAL FRM 120");
    EXPECT_EQ(page[14], "COMPO     OPAQ");
    EXPECT_EQ(lines.begin()->first, 48) << "row 4 of 12-pixel cells";
    EXPECT_EQ(std::next(lines.begin())->first, 60);
    kxDebugFlush();

    movie->DrawFrameStatus(24, 48, 12, 0xFFFFFF00u);
    page.clear();
    for (const auto& [y, text] : PrintedLines()) {
        page.push_back(text);
    }
    ASSERT_EQ(page.size(), 19u);
    EXPECT_EQ(page[1], "BUFFMT        YCC420 PLN");
    EXPECT_EQ(page[2], "WIDTH         144");
    EXPECT_EQ(page[3], "HEIGHT        256");
    EXPECT_EQ(page[7], "FPS           30.00");
    EXPECT_EQ(page[8], "FRM NO        42");
    kxDebugFlush();
    movie->Kill();
    RvSfdServerExecute();
    // The printer was given the two local buffers, so it is shut down while they still exist.
    ZeDebugTextShutdown();
}

TEST_F(SfdMovieTest, BlockFormatOneNeverShowsAFrame) {
    auto* movie = new RvSfdSimple("movie+", "mono.sfd");
    RvSfdStartParam param = Param(plat::kMwPlyBufFmtYcc420Block);
    // This movie starts without an analysis, so the test gives the type and size itself. They are
    // the values that the analysis test reads from the same file: 1, 144 and 256.
    param.ftype = 1;
    param.max_width = 144;
    param.max_height = 256;
    int64_t start = clock_.now_us;
    ASSERT_EQ(movie->Start(&param, 0), 1);
    // The steps run to frame 24, and the movie has 20 frames, so the last two steps lie past its
    // end. Playback therefore finishes although no picture was ever shown.
    for (int k = 0; k < 25; k += 3) {
        AtFrame(start, k);
        RvSfdServerExecute();
        EXPECT_FALSE(movie->IsFirstFrameShown());
    }
    EXPECT_TRUE(movie->IsPlayEnded());
    movie->Kill();
    RvSfdServerExecute();
}

TEST_F(SfdMovieTest, SeamlessFilesCountTheirConcatenations) {
    auto* movie = new RvSfdSimple("movie+", "second.sfd");
    movie->AddFile("movie+", "mono.sfd");
    movie->OpenAnalyze();
    Analyse(movie);
    RvSfdStartParam param = Param(plat::kMwPlyBufFmtRgb32Block);
    int64_t start = clock_.now_us;
    ASSERT_EQ(movie->Start(&param, 0), 1);
    // The first file has 10 frames and the second 20. Frame 10 of the run is thus frame 0 of the
    // second file, and frame 29 is its frame 29 - 10 = 19.
    struct Step {
        int at, concat, per_file;
    } steps[] = {{0, 0, 0}, {9, 0, 9}, {10, 1, 0}, {29, 1, 19}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.at);
        AtFrame(start, s.at);
        RvSfdServerExecute();
        EXPECT_EQ(movie->m_Frame.concat_cnt, s.concat);
        EXPECT_EQ(movie->m_Frame.fno_per_file, s.per_file);
    }
    // The two files hold 30 frames together, so 31 is past the end of the run.
    AtFrame(start, 31);
    RvSfdServerExecute();
    EXPECT_TRUE(movie->IsPlayEnded());
    movie->Kill();
    RvSfdServerExecute();
}

// ---- display -------------------------------------------------------------------------------

struct Texels {
    uint32_t width = 0, height = 0;
    std::vector<uint8_t> bytes; // rows of width x bpp
};

// A missing texture gives an empty result of size 0. A failed lock keeps the size but returns no
// bytes.
Texels ReadTexture(ZeTextureSurface* surface, uint32_t bpp) {
    Texels out;
    plat::GfxTexture* texture = surface != nullptr ? surface->GetTexture() : nullptr;
    if (texture == nullptr) {
        return out;
    }
    plat::GfxSurfaceDesc desc{};
    texture->GetLevelDesc(0, &desc);
    out.width = desc.width;
    out.height = desc.height;
    plat::GfxLockedRect locked{};
    if (plat::GfxFailed(texture->LockRect(0, &locked, nullptr, plat::kGfxLockReadOnly))) {
        return out;
    }
    // Copied row by row because the pitch of a locked texture can be larger than its width in
    // bytes. The result is packed, so callers can index it by width alone.
    for (uint32_t row = 0; row < desc.height; ++row) {
        const uint8_t* src = static_cast<const uint8_t*>(locked.bits) + size_t(row) * size_t(locked.pitch);
        out.bytes.insert(out.bytes.end(), src, src + desc.width * bpp);
    }
    texture->UnlockRect(0);
    return out;
}

TEST_F(SfdMovieTest, PlaneTexturesTakeTheFrames) {
    struct Case {
        const char* name;
        int32_t compo;
        uint32_t width, height; // display
        bool alpha;
    } cases[] = {
        {"sample.sfd", RVSFD_COMPO_OPAQUE, 144, 256, false},
        {"alpha.sfd", RVSFD_COMPO_ALPHA_FULL, 64, 64, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        auto* movie = new RvSfdSimple("movie+", c.name);
        movie->OpenAnalyze();
        Analyse(movie);
        movie->SetPlaneFlag(1);
        RvSfdStartParam param = Param(plat::kMwPlyBufFmtYcc420Plane, c.compo);
        int64_t start = clock_.now_us;
        ASSERT_EQ(movie->Start(&param, 0), 1);
        EXPECT_EQ(movie->DisplayWidth(), int32_t(c.width));
        EXPECT_EQ(movie->DisplayHeight(), int32_t(c.height));
        // The textures already exist after Start, before any frame has been shown, so their sizes
        // can be checked here.
        Texels y = ReadTexture(movie->m_pMain, 1);
        Texels u = ReadTexture(movie->m_pU, 1);
        EXPECT_EQ(y.width, c.width);
        EXPECT_EQ(y.height, c.height);
        // Chroma has half the resolution in both directions: 72 by 128 for the 144 by 256 sample,
        // and 32 by 32 for the alpha movie.
        EXPECT_EQ(u.width, c.width / 2);
        EXPECT_EQ(u.height, c.height / 2);
        // An alpha texture is made just for the alpha-full movie; an opaque one leaves the pointer
        // null.
        EXPECT_EQ(movie->m_pAlpha != nullptr, c.alpha);
        AtFrame(start, 3);
        RvSfdServerExecute();
        ASSERT_TRUE(movie->IsFirstFrameShown());
        y = ReadTexture(movie->m_pMain, 1);
        if (!c.alpha) {
            // The number is read out of the picture itself, so this proves that the texture holds
            // frame 3 and not merely that some frame arrived.
            EXPECT_EQ(plat::MovieReadFrameNumber(y.bytes.data(), int(y.width), int(y.height), int(y.width)), 3);
            uint8_t by, bu, bv;
            plat::MovieSampleBarYuv(2, &by, &bu, &bv);
            u = ReadTexture(movie->m_pU, 1);
            // Luminance pixel (45, 40) and chroma pixel (22, 20) are the same spot, since chroma
            // has half the size. The tolerance of 4 allows for coding loss.
            EXPECT_NEAR(y.bytes[40 * y.width + 45], by, 4);
            EXPECT_NEAR(u.bytes[20 * u.width + 22], bu, 4);
        } else {
            // The alpha plane is the lower half of the luminance, the Y texture its upper half.
            Texels a = ReadTexture(movie->m_pAlpha, 1);
            plat::MwsfdPlanes planes;
            ASSERT_EQ(plat::mwPlyGetPlanes(movie->m_pPlayer, &planes), 1);
            ASSERT_EQ(a.width, 64u);
            ASSERT_EQ(a.height, 64u);
            for (uint32_t row : {0u, 31u, 63u}) {
                // Texture rows are compared with the player's own plane: alpha row 31, for
                // example, is plane row 64 + 31 = 95. The plane has its own pitch, so the offset
                // uses that and not the width of 64.
                EXPECT_EQ(0, std::memcmp(&a.bytes[row * 64], planes.y + (64 + row) * planes.y_pitch, 64)) << row;
                EXPECT_EQ(0, std::memcmp(&y.bytes[row * 64], planes.y + row * planes.y_pitch, 64)) << row;
            }
        }
        movie->Kill();
        RvSfdServerExecute();
    }
}

// An alpha-full movie two rows high shows one row: its chroma planes have no rows, so their
// textures are never made. The frames still play (the error is reported), and the luminance and
// alpha rows take each frame.
TEST_F(SfdMovieTest, ARowlessPlaneTextureIsReportedAndTheMoviePlaysOn) {
    auto* movie = new RvSfdSimple("movie+", "flat.sfd");
    movie->OpenAnalyze();
    Analyse(movie);
    movie->SetPlaneFlag(1);
    RvSfdStartParam param = Param(plat::kMwPlyBufFmtYcc420Plane, RVSFD_COMPO_ALPHA_FULL);
    const int64_t start = clock_.now_us;
    ASSERT_EQ(movie->Start(&param, 0), 1);
    // Half of the two rows. Half of this single row rounds down to 0, which is why the chroma
    // planes have no rows.
    EXPECT_EQ(movie->DisplayHeight(), 1);
    // Cleared after Start, so the message looked for below must come from the playing frames.
    capture_.Clear();
    for (int frame = 1; frame <= 3; ++frame) {
        AtFrame(start, frame);
        RvSfdServerExecute();
    }
    EXPECT_TRUE(movie->IsFirstFrameShown());
    EXPECT_TRUE(capture_.Contains("[rvsfd]err: texture lock fail.\n"));
    const Texels y = ReadTexture(movie->m_pMain, 1);
    plat::MwsfdPlanes planes;
    ASSERT_EQ(plat::mwPlyGetPlanes(movie->m_pPlayer, &planes), 1);
    ASSERT_EQ(y.width, 32u);
    EXPECT_EQ(0, std::memcmp(y.bytes.data(), planes.y, 32));
    movie->Kill();
    RvSfdServerExecute();
}

TEST_F(SfdMovieTest, ALargerSeamlessFileIsCutAndColourRowsAreWhole) {
    // Colour path: every pixel of each row is written (alpha 0xFF), not three quarters of them.
    auto* movie = new RvSfdSimple("movie+", "second.sfd");
    movie->AddFile("movie+", "larger.sfd");
    movie->OpenAnalyze();
    Analyse(movie);
    // Without the plane flag the player's planes are turned into one colour texture of four bytes
    // per pixel, held in m_pMain.
    RvSfdStartParam param = Param(plat::kMwPlyBufFmtYcc420Plane); // without the plane flag
    int64_t start = clock_.now_us;
    ASSERT_EQ(movie->Start(&param, 0), 1);
    // Frame 0 belongs to the first file, which has 10 frames; 11 and 13 belong to the larger one.
    // The texture must keep the first file's size throughout.
    for (int k : {0, 11, 13}) {
        SCOPED_TRACE(k);
        AtFrame(start, k);
        RvSfdServerExecute();
        Texels colour = ReadTexture(movie->m_pMain, 4);
        ASSERT_EQ(colour.width, 144u);
        ASSERT_EQ(colour.height, 256u);
        for (uint32_t row : {0u, 100u, 255u}) {
            // The last pixel of the row is the telling one: a copy that stopped at three quarters
            // would end after pixel 108 of 144. Its alpha byte is at (row * 144 + 143) * 4 + 3,
            // which is 575 for row 0.
            EXPECT_EQ(colour.bytes[(row * 144 + 143) * 4 + 3], 0xFF) << row;
        }
    }
    EXPECT_EQ(movie->m_Frame.concat_cnt, 1);
    // The file itself is 176 wide, so this shows that the frame was cut to the limit fixed at
    // Start.
    EXPECT_LE(movie->m_Frame.width, 144);
    movie->Kill();
    RvSfdServerExecute();
}

// ---- manager -------------------------------------------------------------------------------

class SofdecMgrTest : public SfdMovieTest {
protected:
    void SetUp() override {
        SfdMovieTest::SetUp();
        std::string fsys = dir_ + "/fsys";
        mkdir(fsys.c_str(), 0755);
        mkdir((fsys + "/sfd").c_str(), 0755);
        std::vector<uint8_t> bytes = ReadBytes(dir_ + "/sample.sfd");
        // A copy of sample.sfd under the name the manager opens, so the manager tests can count on
        // 120 frames of 144 by 256.
        std::ofstream(fsys + "/sfd/vt_Op_Movie.sfd", std::ios::binary)
            .write(reinterpret_cast<const char*>(bytes.data()), std::streamsize(bytes.size()));
        OxFileServerAssign("fsys+", OXFS_DEVICE_HOST, (fsys + "/").c_str(), OXFS_MODE_WIN32);
        SoundTest_Init();
        PauseMgr_Reset();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        root_ = new RvTask(&system_);
        mgr_ = SofdecMgr_Create(root_);
        ASSERT_NE(mgr_, nullptr);
    }
    // The update after the kill lets the task system finish the manager while the environments,
    // the sound and the movie server still exist. Queued draw passes are dropped before their
    // environments are destroyed, and the base fixture takes down the servers last.
    void TearDown() override {
        SofdecMgr_Kill();
        system_.RunUpdate();
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        FrameTimer_Exit();
        PauseMgr_Reset();
        SoundTest_Exit();
        // Removed from the inside out, since rmdir fails on a directory that still holds
        // something. The base fixture can then remove dir_ itself.
        std::remove((dir_ + "/fsys/sfd/vt_Op_Movie.sfd").c_str());
        rmdir((dir_ + "/fsys/sfd").c_str());
        rmdir((dir_ + "/fsys").c_str());
        SfdMovieTest::TearDown();
    }
    // One frame of the game: the server step, then the manager's update.
    void Frame() {
        OxAdxSystemTick();
        RvSfdServerExecute();
        mgr_->Update();
    }

    RvTaskSystem system_;
    RvTask* root_ = nullptr;
    CSofdecMgr* mgr_ = nullptr;
};

TEST_F(SofdecMgrTest, SlotStatesPauseAndTheEnd) {
    EXPECT_EQ(SofdecMgr_IsPlaying(), 0);
    SofdecMgr_OpenOpeningMovie();
    // The slot goes from 1, open requested, to 2, ready but paused, and to 3, playing. IsPlaying
    // already answers 1 in the first two states.
    EXPECT_EQ(mgr_->m_Slot.state, 1);
    EXPECT_EQ(SofdecMgr_IsPlaying(), 1);
    int64_t start = clock_.now_us;
    Frame(); // the analysis finishes in the server step; the slot starts paused
    for (int i = 0; i < 5 && mgr_->m_Slot.state == 1; ++i) {
        Frame();
    }
    ASSERT_EQ(mgr_->m_Slot.state, 2);
    EXPECT_EQ(mgr_->m_Slot.movie->IsPause(), 1);
    EXPECT_EQ(mgr_->m_Slot.movie->m_CrePrm.max_width, 144);
    EXPECT_EQ(mgr_->m_Slot.movie->m_pWorks->kind, RVSFD_WORK_USER_AREA); // the manager's area
    EXPECT_EQ(SofdecMgr_IsPlaying(), 1);
    SofdecMgr_Play();
    Frame();
    EXPECT_EQ(mgr_->m_Slot.state, 3);
    // The base time is taken again because play has only just begun; frame 10 is counted from here
    // and not from the opening.
    start = clock_.now_us;
    AtFrame(start, 10);
    Frame();
    Frame();
    EXPECT_EQ(mgr_->m_Slot.movie->m_Frame.fno, 10);

    // Pause level 1: the frames stop, and resume where they were.
    PauseMgr_SetTopLevel(1);
    Frame();
    // Two seconds are 60 frames at 30 fps. The frame number must stay at 10 through the pause.
    clock_.now_us += 2000000;
    Frame();
    Frame();
    EXPECT_EQ(mgr_->m_Slot.movie->m_Frame.fno, 10);
    PauseMgr_SetTopLevel(0);
    Frame();
    // One frame's time after the pause gives frame 11. The two paused seconds are therefore not
    // counted, or the number would have jumped by about 60.
    clock_.now_us += 1000000 / 30;
    Frame();
    Frame();
    EXPECT_EQ(mgr_->m_Slot.movie->m_Frame.fno, 11);

    // The end: frame T - 1 of the last file.
    clock_.now_us += 4 * 1000000;
    Frame();
    Frame();
    // The end alone does not empty the slot: the state reads as not playing, and the movie pointer
    // becomes null with the Stop below.
    EXPECT_EQ(SofdecMgr_IsPlaying(), 0);
    SofdecMgr_Stop();
    EXPECT_EQ(mgr_->m_Slot.movie, nullptr);
    EXPECT_EQ(SofdecMgr_IsPlaying(), 0);
}

// The settings and vertices of the passes the draw queued in environment 51, newest last.
std::vector<const ZeShaderPass*> MoviePasses() {
    // The entries' user data is taken to be shader passes, so nothing else may be queued in this
    // environment. The tests read the pointers before ZeEnvEndFrameAll, which empties the queue
    // for the next draw. Without an environment the list is empty.
    std::vector<const ZeShaderPass*> passes;
    ZeEnv* env = EnvMgr_GetEnv(51);
    for (int32_t i = 0; env != nullptr && i < env->GetEntryCount(); ++i) {
        passes.push_back(static_cast<const ZeShaderPass*>(env->GetEntry(i)->GetUserData()));
    }
    return passes;
}

TEST_F(SofdecMgrTest, DrawsABlackQuadThenThePlanesThroughTheComposeSet) {
    SofdecMgr_OpenOpeningMovie();
    SofdecMgr_Play();
    mgr_->Draw(); // open requested with a play request: the black background only
    std::vector<const ZeShaderPass*> passes = MoviePasses();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]->first_node->settings.draw_mode, ZE_PASS_MODE_SCREEN_COLOURED);
    ZeEnvEndFrameAll();
    for (int i = 0; i < 5 && mgr_->m_Slot.state != 3; ++i) {
        Frame();
    }
    ASSERT_EQ(mgr_->m_Slot.state, 3);
    // Reaching state 3 does not yet mean that a picture is there; one more frame lets the server
    // step show the first one.
    Frame();
    ASSERT_TRUE(mgr_->m_Slot.movie->IsFirstFrameShown());
    mgr_->Draw();
    passes = MoviePasses();
    ASSERT_EQ(passes.size(), 2u);
    const ZeShaderPassNode* node = passes[1]->first_node;
    ASSERT_NE(node, nullptr);
    RvSfdSimple* movie = mgr_->m_Slot.movie;
    EXPECT_EQ(node->settings.draw_mode, ZE_PASS_MODE_SHADER);
    EXPECT_EQ(node->settings.flag, 0); // no fade, no blend
    EXPECT_EQ(node->settings.address_mode, 3);
    // The luminance texture is stage 0, and stage_textures begins at stage 1, so three planes make
    // 2 the highest.
    EXPECT_EQ(node->settings.highest_stage, 2);
    EXPECT_EQ(node->settings.main_texture, movie->m_pMain->GetUnit());
    EXPECT_EQ(node->settings.stage_textures[0], movie->m_pU->GetUnit());
    EXPECT_EQ(node->settings.stage_textures[1], movie->m_pV->GetUnit());
    EXPECT_EQ(node->count, 4);
    int32_t width = 0, height = 0;
    GetOutputScreenSize(&width, &height);
    const auto* v = static_cast<const ZeShaderPassTexturedVertex*>(node->vertices);
    EXPECT_FLOAT_EQ(v[3].u, 1.0f);
    EXPECT_FLOAT_EQ(v[3].v, 1.0f);
    EXPECT_FLOAT_EQ(v[3].x, float(width)); // the quad covers the output screen
    EXPECT_FLOAT_EQ(v[3].y, float(height));
    ZeEnvEndFrameAll();
    // A fade sets the pass flag and drops the black background.
    SofdecMgr_SetFade(0, 2, 0.0f, 60.0f);
    mgr_->Draw();
    passes = MoviePasses();
    ASSERT_EQ(passes.size(), 1u);
    EXPECT_EQ(passes[0]->first_node->settings.flag, 1);
    EXPECT_EQ(passes[0]->first_node->settings.shading_mode, 3);
    ZeEnvEndFrameAll();
}

TEST_F(SofdecMgrTest, TheAttractLevelSetsTheMovieLevelAndItsSoundFollows) {
    ASSERT_EQ(QeSoundOutputGetEngine(), nullptr); // the sound tests run without an engine
    // This engine makes sound only when the test pulls it, so the output can be measured without a
    // device or real time.
    plat::AudioEngine* engine = plat::audio_OpenManual(2);
    ASSERT_NE(engine, nullptr);
    plat::mwPlySetAudioEngine(engine);
    uint8_t saved[kBackupSettingsRecordSize];
    // The settings record outlives the test, so its bytes are kept here and put back at the end.
    std::memcpy(saved, BackupMgr_GetSettingsRecord(), sizeof saved);
    BackupMgr_Create(1080, 1920);
    std::vector<float> out(4800 * 2);
    // Steps the game once, pulls 4800 stereo frames and returns their root mean square over both
    // channels. Calling it therefore moves playback on, and two calls measure different stretches
    // of sound.
    auto rms = [&] {
        Frame();
        plat::audio_ManualPull(engine, out.data(), 4800);
        double sum = 0.0;
        for (float v : out) {
            sum += double(v) * v;
        }
        return std::sqrt(sum / double(out.size()));
    };
    // The movie's level is taken from the attract volume setting when the movie starts; the sound
    // heard follows the level law, 10^(level / 200), and level 0 is silent.
    struct Case {
        int32_t attract_volume;
        int32_t level;
    } cases[] = {{4, 0}, {3, -60}, {2, -144}, {1, -288}, {0, -960}};
    double full = 0.0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.attract_volume);
        // Written before the movie is opened, because the level is read from the setting when the
        // movie starts. A later change would not reach this movie.
        std::memcpy(BackupMgr_GetSettingsRecord() + 28, &c.attract_volume, sizeof c.attract_volume);
        SofdecMgr_OpenOpeningMovie();
        // Play is asked for while the slot is still opening; the request is kept, and the slot
        // goes on to state 3 by itself.
        SofdecMgr_Play();
        for (int i = 0; i < 6 && mgr_->m_Slot.state != 3; ++i) {
            Frame();
        }
        ASSERT_EQ(mgr_->m_Slot.state, 3);
        EXPECT_EQ(SofdecMgr_GetVolumeLevel(0), c.level);
        rms(); // past the encoder's start-up
        const double measured = (rms() + rms()) / 2.0;
        // The loudest case has to stay first in the table, as its measurement is the base for the
        // ratios of the cases after it.
        if (c.level == 0) {
            full = measured;
            EXPECT_GT(full, 0.3);
        } else if (c.level > -960) {
            // For level -60 the expected ratio is 10^(-0.3), about 0.50; for -144 it is about 0.19
            // and for -288 about 0.036.
            EXPECT_NEAR(measured / full, std::pow(10.0, c.level / 200.0), 0.02);
        } else {
            EXPECT_LT(measured, 1e-9);
        }
        SofdecMgr_Stop();
        system_.RunUpdate(); // the killed movie goes, and its voice with it
    }
    EXPECT_LT(rms(), 1e-9);
    BackupMgr_Destroy();
    std::memcpy(BackupMgr_GetSettingsRecord(), saved, sizeof saved);
    // Detached before the engine is closed, so the player is not left with a pointer to it.
    plat::mwPlySetAudioEngine(nullptr);
    plat::audio_Close(engine);
}

TEST_F(SofdecMgrTest, IsPlayingByFrameElapsedAndConcatenation) {
    SofdecMgr_OpenOpeningMovie();
    for (int i = 0; i < 5 && mgr_->m_Slot.state != 2; ++i) {
        Frame();
    }
    SofdecMgr_Play();
    Frame();
    ASSERT_EQ(mgr_->m_Slot.state, 3);
    // References into the live slot and frame record: the cases below force the values directly,
    // and no frame is run in between that could overwrite them.
    SofdecSlot& slot = mgr_->m_Slot;
    plat::MwsfdFrmObj& frame = slot.movie->m_Frame;
    const float T = 120.0f;
    // One file ends at frame 119, the last of 120, or once the elapsed time reaches 120 + 30 =
    // 150. With two files, frame 119 of the first is not the end, and the time limit is wider: at
    // 420 without a change of file playback counts as over, but a concatenation count that differs
    // from last_concat keeps it going. Frame 119 ends the run when the last file is the one
    // playing.
    struct Case {
        int files, fno, concat, last_concat;
        float elapsed;
        int want;
    } cases[] = {
        {1, 118, 0, 0, 0.0f, 1},     {1, 119, 0, 0, 0.0f, 0},      {1, 10, 0, 0, T + 29.0f, 1},
        {1, 10, 0, 0, T + 30.0f, 0}, {2, 119, 0, 0, T + 30.0f, 1}, {2, 10, 0, 0, T + 300.0f, 0},
        {2, 10, 1, 0, T + 300.0f, 1}, {2, 119, 1, 1, 0.0f, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.files << " " << c.fno << " " << c.concat << " " << c.elapsed);
        slot.file_count = c.files;
        frame.fno_per_file = c.fno;
        frame.concat_cnt = c.concat;
        slot.last_concat = c.last_concat;
        slot.elapsed = c.elapsed;
        EXPECT_EQ(mgr_->IsPlaying(), c.want);
    }
}

TEST_F(SofdecMgrTest, FadeInAndAttractLevels) {
    SofdecMgr_OpenOpeningMovie();
    for (int i = 0; i < 5 && mgr_->m_Slot.state != 2; ++i) {
        Frame();
    }
    SofdecMgr_Play();
    Frame();
    SofdecMgr_SetFade(0, 1, 30.0f, 90.0f);
    SofdecSlot& slot = mgr_->m_Slot;
    EXPECT_FLOAT_EQ(slot.fade_alpha, 0.0f);
    // The fade runs from 30 to 90, a span of 60, so an update inside it adds 1/60. Nothing happens
    // at 29.9, the update at 30 already takes the first step, and at 90 the alpha is set to 1 even
    // though just two steps were made.
    struct Case {
        float elapsed, before, after;
    } cases[] = {{0.0f, 0.0f, 0.0f}, {29.9f, 0.0f, 0.0f}, {30.0f, 0.0f, 1.0f / 60.0f},
                 {31.0f, 1.0f / 60.0f, 2.0f / 60.0f}, {90.0f, 2.0f / 60.0f, 1.0f}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.elapsed);
        EXPECT_NEAR(slot.fade_alpha, c.before, 1e-6);
        // Set by hand before the update, so the case decides where in the fade the slot is,
        // whatever time earlier updates added.
        slot.elapsed = c.elapsed;
        mgr_->Update();
        EXPECT_NEAR(slot.fade_alpha, c.after, 1e-6);
        slot.elapsed = c.elapsed; // the step is per update, not per unit of time
    }
    const int32_t want[5] = {-960, -288, -144, -60, 0};
    for (int level = 0; level < 5; ++level) {
        EXPECT_EQ(SofdecMgr_AttractLevel(level), want[level]) << level;
    }
    SofdecMgr_SetVolumeLevel(0, -144);
    EXPECT_EQ(SofdecMgr_GetVolumeLevel(0), -144);
    // Levels below -960, the level that the attract setting 0 gives, are raised to it.
    SofdecMgr_SetVolumeLevel(0, -5000);
    EXPECT_EQ(SofdecMgr_GetVolumeLevel(0), -960);
}

} // namespace
