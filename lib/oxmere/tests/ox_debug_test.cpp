/*
 * Exercises the debug printing of oxmere along with the object tags, random numbers, stopwatch and
 * error trap that sit beside it. The printing tests share a fixture whose capture holds what
 * reached the debugger route, while text sent to a user callback is gathered piece by piece in a
 * global vector. Log level, output flags and callback are set through free functions, so each test
 * sets those it depends on before it prints. Expected strings are compared whole, which pins down
 * prefixes, newlines and order as well as the message text.
 */
#include "oxmere/ox_base.h"
#include "oxmere/ox_debug.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cstddef>
#include <cstring>
#include <string>
#include <vector>

namespace {

std::vector<std::string> g_callback_pieces;
// The return value is distinctive so that a test can recognise it when OxDebugOutput hands it
// back.
int RecordingCallback(const char* text) {
    g_callback_pieces.emplace_back(text);
    return 7;
}

class DebugOutputTest : public ::testing::Test {
protected:
    // The vector outlives each test, so pieces left by an earlier one would otherwise show up in
    // the next comparison.
    void SetUp() override { g_callback_pieces.clear(); }
    oxtest::DebugCapture capture;
};

// Levels are cumulative, and plain OxPrint ignores them. At level 2 the text is
// "00000000/E\n00000000/W\nP": the info line is gone, and P comes without prefix or newline.
TEST_F(DebugOutputTest, LogLevelsGateEachPrint) {
    struct Case {
        int level;
        bool error, warning, info;
    } cases[] = {{0, false, false, false}, {1, true, false, false}, {2, true, true, false}, {3, true, true, true}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        capture.Clear();
        OxSetLogLevel(c.level);
        OxPrintError("E");
        OxPrintWarning("W");
        OxPrintInfo("I");
        OxPrint("P");
        std::string expected;
        if (c.error) expected += "00000000/E\n";
        if (c.warning) expected += "00000000/W\n";
        if (c.info) expected += "I\n";
        expected += "P";
        EXPECT_EQ(capture.Text(), expected);
    }
}

TEST_F(DebugOutputTest, PrintsBeforeInitReachNothing) {
    OxSetLogLevel(0);
    // OxPrint is not gated by the level, so it is the empty route mask that keeps its text from
    // the capture.
    OxSetOutputFlags(0);
    OxPrint("hidden");
    OxPrintError("hidden");
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(DebugOutputTest, CallbackRouteSkipsTheDebugger) {
    OxSetOutputFlags(OX_OUTPUT_CALLBACK | OX_OUTPUT_STDOUT);
    OxSetOutputCallback(RecordingCallback);
    testing::internal::CaptureStdout();
    OxPrintWarning("w%d", 1);
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_EQ(out, "00000000/w1\n");
    // One warning reaches the callback as three calls, so a callback must not take each call for a
    // full line.
    EXPECT_EQ(g_callback_pieces, (std::vector<std::string>{"00000000/", "w1", "\n"}));
    EXPECT_EQ(capture.Text(), "");
    EXPECT_EQ(OxDebugOutput("x"), 7);
}

TEST_F(DebugOutputTest, ErrorFeedsCallbackOnlyMessageAndNewline) {
    OxSetOutputFlags(OX_OUTPUT_DEBUGGER | OX_OUTPUT_ERROR_CALLBACK);
    OxSetOutputCallback(RecordingCallback);
    OxPrintError("bad %s", "thing");
    EXPECT_EQ(capture.Text(), "00000000/bad thing\n");
    // The error callback route leaves out the "00000000/" prefix, though the debugger gets it for
    // the same print.
    EXPECT_EQ(g_callback_pieces, (std::vector<std::string>{"bad thing", "\n"}));
}

TEST_F(DebugOutputTest, LongMessagesAreCutAtTheBuffer) {
    std::string huge(5000, 'x');
    OxPrint("%s%s", huge.c_str(), huge.c_str());
    ASSERT_EQ(capture.Pieces().size(), 1u);
    // The 10000 characters are cut to leave one byte for the terminator.
    EXPECT_EQ(capture.Pieces()[0].size(), size_t(OX_PRINT_BUFFER_SIZE - 1));
    OxPrintWarning("%s", huge.c_str());
    // Piece 0 is the earlier OxPrint and piece 1 the warning's prefix, so piece 2 is the message.
    // The prefix takes no room from the message's limit.
    EXPECT_EQ(capture.Pieces()[2].size(), size_t(OX_PRINT_BUFFER_SIZE - 1));
}

TEST_F(DebugOutputTest, CodeTextsAndTaggedLines) {
    char text[32];
    const struct {
        int code;
        const char* text;
    } codes[] = {{1, "Memory Allocation: "}, {2, "File Open: "}, {3, "File Read: "}, {4, "File Write: "},
                 {0, "Code 0: "},           {5, "Code 5: "},   {-3, "Code -3: "}};
    // Codes 1 to 4 have names; others, zero and negatives included, fall back to their decimal
    // number.
    for (const auto& c : codes) {
        OxErrorCodeText(text, c.code);
        EXPECT_STREQ(text, c.text);
    }

    OxBase object;
    object.SetTag(OX_TAG('T', 'A', 'S', 'K'));
    EXPECT_EQ(OxTagValue(&object), OX_TAG('T', 'A', 'S', 'K'));
    OxTagText(text, OxTagValue(&object));
    // The tag text brings its own closing ")/", so a tagged line only needs "(" put before it.
    EXPECT_STREQ(text, "TASK)/");

    OxSetLogLevel(0);  // tagged lines print whatever the level
    OxPrintWithCaller(&object, "m%d", 1);
    OxPrintTaggedCode(&object, 2, "m");
    OxPrintTaggedShort(&object, "s");
    EXPECT_EQ(capture.Text(), "00000000(TASK)/m1\n00000000(TASK)/File Open: m\n(TASK)/s\n");
}

TEST_F(DebugOutputTest, NamedValueAndWarningCode) {
    OxPrintNamedValue("lives", 3);
    OxPrintWarningCode(3, "at %d", 9);
    EXPECT_EQ(capture.Text(), "lives = 3\n00000000/File Read: at 9\n");
}

TEST(OxBaseTest, TagsFlagsAndDeath) {
    // Raw storage lets the test end the object's life by hand and still read the bytes it
    // occupied.
    alignas(OxBase) unsigned char storage[sizeof(OxBase)];
    OxBase* object = new (storage) OxBase;
    // Comparing bytes in memory order checks that the tag reads as text in a memory dump.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&object->m_uTag), 4), "BASE");
    EXPECT_EQ(object->GetFlags(), 0u);
    EXPECT_EQ(object->m_uWork0, 0u);
    EXPECT_EQ(object->m_uWork1, 0u);
    object->SetTag(OX_TAG('H', 'E', 'A', 'P'));
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&object->m_uTag), 4), "HEAP");
    // The storage's own bytes, not the object that is gone.
    const size_t tag = size_t(reinterpret_cast<unsigned char*>(&object->m_uTag) - storage);
    object->~OxBase();
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(storage) + tag, 4), "DEAD");
}

TEST(OxRandomTest, SequenceFromZero) {
    OxRandomSetState(0);
    EXPECT_EQ(OxRandom(), 0u);
    EXPECT_EQ(OxRandom(), 0x5851F42Du);
    for (int i = 0; i < 1000; ++i) {
        // Results fit in 31 bits, so they stay non-negative when stored in a 32-bit signed
        // integer.
        EXPECT_LE(OxRandom(), 0x7FFFFFFFu);
    }
}

TEST(OxStopwatchTest, ChannelsAndConversions) {
    oxtest::DebugCapture capture;
    EXPECT_EQ(OxStopwatchInit(0), 1);
    EXPECT_EQ(OxStopwatchInit(1), 1);
    EXPECT_EQ(OxStopwatchInit(2), 0);
    EXPECT_EQ(OxStopwatchElapsed(2), 0u);
    // An invalid channel answers 1 rather than 0, so dividing by the frequency remains defined.
    EXPECT_EQ(OxStopwatchGetFrequency(2), 1u);
    uint64_t f = OxStopwatchGetFrequency(0);
    EXPECT_EQ(OxStopwatchToMilliseconds0(f * 3), 3000u);
    // This holds only when f is a multiple of 1000, since both the division here and the
    // conversion round down.
    EXPECT_EQ(OxStopwatchToMicroseconds1(f / 1000), 1000u);
    EXPECT_EQ(OxStopwatchFromMilliseconds(0, 250), f / 4);
    EXPECT_EQ(OxStopwatchFromMicroseconds1(2000000), f * 2);
    EXPECT_EQ(OxStopwatchDifference(10, 25), 15u);
    OxStopwatchStart(0);
    uint64_t a = OxStopwatchElapsed0();
    uint64_t b = OxStopwatchElapsed0();
    EXPECT_LE(a, b);
    OxStopwatchStart(7);
    EXPECT_TRUE(capture.Contains("invalid ch"));
}

// Long spans convert exactly in both directions: the frame schedule compares these values with
// its frame count for as long as the program runs.
TEST(OxStopwatchTest, LongSpansConvertExactly) {
    ASSERT_EQ(OxStopwatchInit(0), 1);
    ASSERT_EQ(OxStopwatchInit(1), 1);
    const uint64_t f = OxStopwatchGetFrequency(0);
    ASSERT_EQ(OxStopwatchGetFrequency(1), f);
    // The rounding checks below need a tick no longer than a microsecond. At 1000 ticks per
    // second, one tick less would lose 1000 microseconds, not 1.
    ASSERT_GE(f, 1000000u);
    struct Span {
        const char* name;
        uint64_t seconds;
    };
    const Span spans[] = {
        {"6 hours", 6ull * 3600},
        {"a day", 86400ull},
        {"a year", 365ull * 86400},
    };
    for (const Span& span : spans) {
        SCOPED_TRACE(span.name);
        // At 10 MHz a year is about 3.15e14 ticks; multiplying that by 1000000 before dividing
        // would overflow 64 bits.
        const uint64_t ticks = span.seconds * f;
        const uint64_t us = span.seconds * 1000000ull;
        const uint64_t ms = span.seconds * 1000ull;
        EXPECT_EQ(OxStopwatchToMicroseconds(0, ticks), us);
        EXPECT_EQ(OxStopwatchToMicroseconds0(ticks), us);
        EXPECT_EQ(OxStopwatchToMicroseconds1(ticks), us);
        EXPECT_EQ(OxStopwatchToMilliseconds(1, ticks), ms);
        EXPECT_EQ(OxStopwatchToMilliseconds0(ticks), ms);
        EXPECT_EQ(OxStopwatchToMilliseconds1(ticks), ms);
        EXPECT_EQ(OxStopwatchFromMicroseconds(0, us), ticks);
        EXPECT_EQ(OxStopwatchFromMicroseconds0(us), ticks);
        EXPECT_EQ(OxStopwatchFromMicroseconds1(us), ticks);
        EXPECT_EQ(OxStopwatchFromMilliseconds(1, ms), ticks);
        EXPECT_EQ(OxStopwatchFromMilliseconds0(ms), ticks);
        EXPECT_EQ(OxStopwatchFromMilliseconds1(ms), ticks);
        // Part of a unit still rounds down, as a short span does.
        EXPECT_EQ(OxStopwatchToMicroseconds0(ticks - 1), us - 1);
        EXPECT_EQ(OxStopwatchToMilliseconds0(ticks - 1), ms - 1);
    }
}

TEST(OxErrorTrapTest, HandlerSeesCodeAndContext) {
    oxtest::DebugCapture capture;
    // The catcher turns the trap into an exception, so the test can inspect it and carry on.
    oxtest::TrapCatcher catcher;
    try {
        OxErrorTrap(2);
        FAIL() << "the trap returned";
    } catch (const oxtest::TrapException& e) {
        EXPECT_EQ(e.code, 2);
        EXPECT_EQ(e.context, -8);
    }
}

TEST(OxErrorTrapDeathTest, StopsTheProcess) {
    // The statement runs in a child process, so stopping there leaves the test program running.
    // The pattern is matched against the child's stderr.
    EXPECT_DEATH(
        {
            OxDebugInit();
            OxErrorTrap(0);
        },
        "OxErrorTrap: Stop\\.");
}

}  // namespace
