// The library system: work-area layout, start-up with the game's configuration, the linear work
// areas, the reporter's lines and the frame-period wait.
#include "zerith/ze_quat_reserved.h"
#include "zerith/ze_system.h"

#include "oxmere/ox_heap.h"
#include "oxmere_testing/capture.h"
#include "ze_testing.h"
#include "zerith/ze_container.h"

#include <gtest/gtest.h>

#include <chrono>
#include <cstring>
#include <string>

namespace {

using zetest::GameConfig;
using zetest::Library;
using zetest::SmallConfig;

// Brings the library up over a work area, drives one part of it and compares returned values,
// system info and captured output with exact figures. Tests that check output make their
// DebugCapture before the Library, so start-up lines are caught too, and clear it where those
// would mix with the lines under test. Library calls ZeInit when made, and ZeShutdown before it
// frees the memory. Both linear work areas hand out memory front to back until ZeEndFrame rewinds
// them, so the steps in those tests depend on the ones before. The helper here builds the exact
// text of one report.
std::string Line(const std::string& text) {
    return "00000000/" + text + "\n\n";
}

// Ten headers of 64 bytes make the 640, counted even where a region has size 0. The game's debug
// characters come to 91,392 = 1,428 x 64, so the first sum needs no rounding; the second one does.
TEST(ZeSystemTest, WorkAreaSizeSumsRoundedRegionsAndTenHeaders) {
    ZeSystemConfig game = GameConfig();
    // 4 MB entry work, 4,352 x 21 debug characters, 512 format bytes, 512 KB primitive work.
    EXPECT_EQ(ZeGetWorkAreaSize(&game), 640u + 4194304u + 91392u + 512u + 524288u);

    // Zero-initialised instead of taken from GameConfig, so only the fields set below can add to
    // the header bytes.
    ZeSystemConfig odd{};
    odd.region_a_size = 1;       // 64
    odd.graphics_heap_size = 65; // 128
    odd.debug_char_capacity = 1; // 21 -> 64
    odd.prim_work_size = -5;     // nothing
    EXPECT_EQ(ZeGetWorkAreaSize(&odd), 640u + 64u + 128u + 64u);
}

TEST(ZeSystemTest, GameConfigurationStartsWithoutOwnHeaps) {
    oxtest::DebugCapture capture;
    ZeSystemConfig config = GameConfig();
    config.shader_constant_count = 300;
    config.published_24 = 3000000000u; // published as an unsigned value
    Library library(config);
    ASSERT_EQ(library.result, 1);
    // The texture heap is made over its region of 0 bytes all the same; the heap says so.
    EXPECT_EQ(capture.Text(), "00000000/too small heap area @ 0\n");

    const ZeSystemInfo* info = ZeGetSystemInfo();
    EXPECT_FLOAT_EQ(info->frame_rate, 59.94f);
    EXPECT_EQ(info->info_value, 1);
    EXPECT_EQ(info->user_value, 0.0f);
    EXPECT_EQ(info->display_width, 1080.0f);
    EXPECT_EQ(info->display_height, 1920.0f);
    // 3,000,000,000 is above the signed 32-bit range, and a conversion through int would come out
    // negative. As a multiple of 256 it is held exactly by a float, so plain equality works.
    EXPECT_EQ(info->published_24, 3000000000.0f);
    EXPECT_EQ(info->window_mode, 1);
    EXPECT_EQ(info->fog_on, 0);
    EXPECT_EQ(info->shader_constant_count, 256);
    EXPECT_EQ(ZeGetReportLevel(), 3);

    // No graphics heap: graphics allocations are system blocks.
    EXPECT_EQ(ZeGetGraphicsHeap(), nullptr);
    OxHeapStatistics statistics{};
    EXPECT_EQ(ZeGetGraphicsHeapInfo(&statistics), 0);
    void* block = ZeGraphicsAlloc(100);
    ASSERT_NE(block, nullptr);
    EXPECT_EQ(OxHeapBlockKind(block), OX_HEAP_BLOCK_USED);
    // The block starts before the work area or at or past its end, so it cannot have come from one
    // of the regions.
    EXPECT_TRUE(block < library.work || block >= library.work + library.size);
    ZeGraphicsFree(block);

    // An object manager without a heap of its own.
    ASSERT_NE(ZeGetObjectManager(), nullptr);
    EXPECT_EQ(ZeObjectManagerGetHeap(), nullptr);
    EXPECT_EQ(ZeGetObjectManager()->GetTag(), OX_TAG('Z', 'O', 'M', 'N'));

    EXPECT_EQ(ZeWorkGetCapacity(), 4194304u);
    EXPECT_EQ(ZePrimWorkGetCapacity(), 524288u);
    const ZeColor* clear = ZeGetClearColor();
    EXPECT_FLOAT_EQ(clear->r, 0.1f);
    EXPECT_FLOAT_EQ(clear->b, 0.3f);
    EXPECT_EQ(clear->a, 1.0f);
}

TEST(ZeSystemTest, HeadersAfterRegionAAreStamped) {
    ZeSystemConfig config = SmallConfig();
    config.region_a_size = 64;
    const size_t size = ZeGetWorkAreaSize(&config);
    // ZeInit is called directly because the memory must be zeroed between allocation and start-up.
    // Region A's header is expected to stay unstamped, and only known bytes can show that.
    unsigned char* work = static_cast<unsigned char*>(OxHeapAllocAligned(size, 64));
    std::memset(work, 0, size);
    ASSERT_EQ(ZeInit(nullptr, nullptr, nullptr, &config, work), 1);
    EXPECT_EQ(std::memcmp(work, std::string(64, '\0').data(), 64), 0); // region A's header
    std::string stamp;
    // Sixteen times four characters fill one 64-byte header. The layout is A's header at 0, region
    // A at 64, B's header at 128 and region B from 192.
    for (int i = 0; i < 16; ++i) {
        stamp += "ZRTH";
    }
    EXPECT_EQ(std::memcmp(work + 128, stamp.data(), 64), 0); // region B's header, after 64 of A
    // The graphics heap lies right after its header.
    void* block = ZeGraphicsAlloc(16);
    EXPECT_TRUE(block > work + 192 && block < work + 192 + 65536);
    ZeGraphicsFree(block);
    // Shutdown comes before the free because the graphics heap and the other regions live in this
    // memory.
    ZeShutdown();
    OxHeapFree(work);
}

TEST(ZeSystemTest, WorkAllocTakes64ByteStepsAndRefusesPastCapacity) {
    oxtest::DebugCapture capture;
    ZeSystemConfig config = SmallConfig();
    config.entry_work_size = 256;
    Library library(config);

    unsigned char* first = static_cast<unsigned char*>(ZeWorkAlloc(1));
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(first) % 64, 0u);
    EXPECT_EQ(ZeWorkGetRemaining(), 192u);
    // A request of 0 returns the next free address and takes nothing, so the count below stays at
    // 192.
    EXPECT_EQ(ZeWorkAlloc(0), first + 64);
    EXPECT_EQ(ZeWorkGetRemaining(), 192u);

    // 193 rounds up to 256, more than the 192 left. The refusal leaves the position alone, which
    // is why the exact fit further down still succeeds at the same address.
    EXPECT_EQ(ZeWorkAlloc(193), nullptr);
    // The capture has not been cleared since start-up, so this also requires SmallConfig to start
    // without printing a line.
    EXPECT_EQ(capture.Text(), Line("Zerith error : Entry work allocation failed."));
    EXPECT_EQ(ZeWorkGetRemaining(), 192u);
    EXPECT_EQ(ZeWorkCheckOverrun(), 0);

    EXPECT_EQ(ZeWorkAlloc(192), first + 64);
    capture.Clear();
    // The check reports as soon as the area is exactly full: 64 + 192 = 256 leaves 0 bytes, though
    // no allocation went past the end.
    EXPECT_EQ(ZeWorkCheckOverrun(), 1);
    EXPECT_EQ(capture.Text(), Line("Zerith warning : System buffer overruns."));

    ZeEndFrame();
    EXPECT_EQ(ZeWorkGetRemaining(), 256u);
    EXPECT_EQ(ZeWorkAlloc(256), first);
}

TEST(ZeSystemTest, PrimitiveWorkOpensAndAdvancesByWhatWasWritten) {
    ZeSystemConfig config = SmallConfig();
    config.prim_work_size = 256;
    Library library(config);

    unsigned char* start = static_cast<unsigned char*>(ZePrimWorkBegin(0));
    ASSERT_NE(start, nullptr);
    // Begin only opens the work at the current position; End advances it by what lies between
    // there and the pointer passed, rounded up to 64. Ten bytes therefore cost 64 of the 256.
    ZePrimWorkEnd(start + 10);
    EXPECT_EQ(ZePrimWorkGetRemaining(), 192u);
    ZePrimWorkEnd(start + 200); // not open: nothing
    EXPECT_EQ(ZePrimWorkGetRemaining(), 192u);

    // A refused Begin does not stand in the way of the next one, which opens at the unchanged
    // position.
    EXPECT_EQ(ZePrimWorkBegin(193), nullptr);
    unsigned char* next = static_cast<unsigned char*>(ZePrimWorkBegin(192));
    EXPECT_EQ(next, start + 64);
    // 129 bytes round up to 192, which uses up the rest exactly.
    ZePrimWorkEnd(next + 129);
    EXPECT_EQ(ZePrimWorkGetRemaining(), 0u);
    // With nothing left, a request of 0 still opens, at the address one past the end. Ending at
    // that same pointer advances by nothing.
    EXPECT_EQ(ZePrimWorkBegin(0), start + 256);
    ZePrimWorkEnd(start + 256);

    ZeEndFrame();
    EXPECT_EQ(ZePrimWorkGetRemaining(), 256u);
}

TEST(ZeSystemTest, ReporterPrintsTextsOrBareCodes) {
    oxtest::DebugCapture capture;
    {
        // The inner scope shuts the library down while the capture is still alive, for the check
        // after it.
        Library library;
        capture.Clear();
        // The level picks the word before the colon; level 0 has none, hence the two blanks. Codes
        // 0 and 120 have no text and print as numbers, while 90 and 100 share one text.
        const struct {
            int level;
            int code;
            const char* line;
        } cases[] = {
            {3, 11, "Zerith error : Entry work allocation failed."},
            {4, 1, "Zerith fatal error : Graphics System Heap is not ready."},
            {1, 37, "Zerith note : Empty texture surface."},
            {0, 119, "Zerith  : Not implemented function."},
            {3, 0, "Zerith error : 0"},
            {3, 120, "Zerith error : 120"},
            {2, 100, "Zerith warning : Bad multi texture stage number."},
            {3, 90, "Zerith error : Bad multi texture stage number."},
            {3, 114, "Zerith error : Bad LOD Level."}, // shares its bucket with 18, 50 and 82
            {3, 18, "Zerith error : Object manager exists."},
        };
        for (const auto& c : cases) {
            capture.Clear();
            ZeReportError(c.level, c.code);
            EXPECT_EQ(capture.Text(), Line(c.line)) << c.code;
        }
    }
    // After shutdown the table is empty.
    capture.Clear();
    ZeReportError(3, 11);
    // Code 11 printed its text above; now the lookup finds nothing and falls back to the bare
    // number, as for 0 and 120.
    EXPECT_EQ(capture.Text(), Line("Zerith error : 11"));
}

TEST(ZeSystemTest, ReservedQuaternionEntryPointsReportNotImplemented) {
    oxtest::DebugCapture capture;
    Library library;
    const ZeQuaternion q = {0.0f, 0.0f, 0.0f, 1.0f};
    // Filled with distinct values so that a write by the reserved functions would show in the
    // first or last component.
    ZeQuaternion out = {5.0f, 6.0f, 7.0f, 8.0f};
    capture.Clear();
    EXPECT_EQ(ZeQuatReserved0(&out, &q), 0);
    EXPECT_EQ(capture.Text(), Line("Zerith error : Not implemented function."));
    capture.Clear();
    EXPECT_EQ(ZeQuatReserved1(&out, &q, &q), 0);
    EXPECT_EQ(capture.Text(), Line("Zerith error : Not implemented function."));
    EXPECT_EQ(out.x, 5.0f);
    EXPECT_EQ(out.w, 8.0f);
}

TEST(ZeSystemTest, ReportsAreSilentBelowLogLevelOne) {
    oxtest::DebugCapture capture;
    Library library;
    capture.Clear();
    OxSetLogLevel(0);
    ZeReportError(3, 11);
    // Raised again before Library's destructor runs, so that only the one report above is
    // silenced.
    OxSetLogLevel(4);
    EXPECT_EQ(capture.Text(), "");
}

TEST(ZeSystemTest, ClearColourAndWindowMode) {
    Library library;
    const ZeColor colour = {0.5f, 1.0f, 0.0f, 0.25f};
    ZeSetClearColor(&colour);
    // The 0.25 passed in is ignored and alpha reads 1; only the RGBA call below takes it over.
    EXPECT_EQ(ZeGetClearColor()->a, 1.0f);
    ZeSetClearColorRGBA(&colour);
    EXPECT_EQ(ZeGetClearColor()->a, 0.25f);

    EXPECT_EQ(ZeGetWindowMode(), 1);
    ZeToggleWindowMode();
    EXPECT_EQ(ZeGetWindowMode(), 0);
    ZeSetWindowMode(1);
    EXPECT_EQ(ZeGetSystemInfo()->window_mode, 1);
}

TEST(ZeSystemTest, WaitFramesReturnsAtOnceForZeroAndKeepsItsCadence) {
    Library library;
    const auto start = std::chrono::steady_clock::now();
    ZeWaitFrames();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::milliseconds(5));

    // Two waits of one frame period each take about two periods from the start.
    ZeSetWaitFrames(1);
    EXPECT_EQ(ZeGetWaitFrames(), 1);
    ZeWaitFrames();
    ZeWaitFrames();
    const auto two = std::chrono::steady_clock::now() - start;
    // At 59.94 frames a second a period is about 16,683 microseconds, so two take about 33,367.
    // The bound of 33,000 leaves a little slack.
    EXPECT_GE(two, std::chrono::microseconds(2 * 16500));

    // After an overrun of more than a whole span the next wait re-bases instead of catching up.
    while (std::chrono::steady_clock::now() - start < two + std::chrono::milliseconds(60)) {
    }
    // The loop above lets 60 ms pass, about three and a half periods. A wait that went on adding
    // periods to the old base would find its next deadlines already past, and the timed wait below
    // would return at once and miss its 10 ms bound.
    ZeWaitFrames(); // re-bases on the current counter
    const auto before = std::chrono::steady_clock::now();
    ZeWaitFrames();
    EXPECT_GE(std::chrono::steady_clock::now() - before, std::chrono::milliseconds(10));
    ZeSetWaitFrames(0);
}

} // namespace
