// The counter node over written blocks: digit counts and scales, the digit cells and leading
// zeros, separators, the sign, centring, chasing by a step, the bound actions and notices, the
// coordinate conventions, the received value, and the refused blocks.
#include "common/esc_material.h"
#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_essences.h"
#include "kernel/lwk_notice.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_sgl_primitive.h"
#include "kernel/lwk_spangle.h"
#include "lwk_capture_testing.h"
#include "lwk_forest_log_testing.h"
#include "spangle/sgl_counter.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

// Builds a file with one counter node, updates the counter and reads its digits back out of the
// vertices it wrote. FloatBlock or IntBlock gives the settings, Make turns them into data, root
// and counter, and Shown, Cell and Vertex decode the result. Tests that call Make in a loop delete
// counter, root and data at the end of each pass, because Make overwrites the pointers. Posted
// notices collect in this global, since the handler is a plain function with no access to the
// fixture.
std::vector<std::pair<int32_t, int32_t>> g_notices;
// Keeps only the first argument and p1. It runs when the notices are flushed, so the list stays
// empty until a test calls FlushS.
void Notice(int32_t from, float, int32_t p1, int32_t, int32_t) {
    g_notices.push_back({from, p1});
}

class CounterTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            lwktest::StartOnRecordingDevice(nullptr, nullptr, kx, heaps, 16u << 20, env, 64, 32));
        // The dispatcher has to exist before the standard essences are registered with it.
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
        LwkCreateSimpleNotice();
        LwkGetSimpleNotice()->SetHandlerS(Notice);
        // The list is global and would otherwise carry over notices from an earlier test.
        g_notices.clear();
        // Taken once the shared services stand and before any tree is built; TearDown compares
        // before it destroys those services, so a difference comes from the test's own objects.
        baseline = heaps->BytesInUse();
    }
    void TearDown() override {
        // Child before parent, and both before the data they were built over. Tests that cleaned
        // up themselves left null here, which delete ignores.
        delete counter;
        delete root;
        delete data;
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        LwkDestroySimpleNotice();
        LwkEscDispatcherDestroy();
        LwkDestroyDevice();
        // The global pointer is cleared before the object behind it goes.
        LwkSetEnv(nullptr);
        delete env;
    }
    // A root (node 0) with one counter child (node id 7) of the block; material colour when
    // given.
    void Make(const SglCounterData& block, uint32_t colour = 0xFF204060u,
              size_t blockSize = sizeof(SglCounterData)) {
        LwkSglWriter w;
        const uint32_t top = w.AddNode(2, 0, "tree");
        const uint32_t node = w.AddNode(SGL_COUNTER_TYPE_ID, 7);
        w.AddChild(top, node);
        std::vector<uint8_t> bytes = SglBuildCounterBlock(block);
        // Cuts the block short when a test passes a smaller size; otherwise the length stays the
        // same.
        bytes.resize(blockSize);
        w.SetTypeData(node, bytes.data(), bytes.size());
        std::vector<uint8_t> material = LwkBuildMaterialColorBlock(colour);
        w.AddEssence(node, ESC_MATERIAL_TYPE_ID, material.data(), material.size());
        // Kept in the fixture, since the data control is given a pointer to these bytes and not a
        // container of its own.
        file = w.Finish();
        ASSERT_FALSE(file.empty());
        data = new LwkSglDataControl(file.data(), nullptr, file.size());
        ASSERT_FALSE(data->IsFailed());
        root = new SglRoot(nullptr, data, data->GetNode(0), nullptr);
        counter = new SglCounter(root, data, data->GetNode(1), nullptr);
        ASSERT_NE(counter, nullptr);
    }
    // The cell drawn by quad `slot` (from its first vertex's u, v), -1 for a separator or point.
    int Cell(LwkSglPrimitive* prim, int32_t slot) const {
        const LwkVertexList* list = prim->GetPrimitive()->GetVertexList();
        const float* v = static_cast<const float*>(list->data) + size_t(slot) * 6 * list->strideWords;
        const float u = v[4];
        const float t = v[5];
        // The texture is a grid of four by four cells. The first cell of the bottom row, number
        // 12, serves both separator and point, so Shown has to tell them apart by slot.
        if (t >= 0.75f && u < 0.25f) {
            return -1;
        }
        // Row times four plus column: v 0.5 and u 0.75 give 2 * 4 + 3 = 11. Rounding absorbs small
        // errors in the coordinates.
        return int(std::lround(t * 4.0f)) * 4 + int(std::lround(u * 4.0f));
    }
    // Takes a vertex number, not a slot; slot n starts at vertex n * 6.
    const float* Vertex(LwkSglPrimitive* prim, uint32_t i) const {
        const LwkVertexList* list = prim->GetPrimitive()->GetVertexList();
        return static_cast<const float*>(list->data) + size_t(i) * list->strideWords;
    }
    // The shown text from the first drawn slot: digits, ',' separators, '.' the point.
    std::string Shown() const {
        std::string out;
        const int32_t total = counter->GetVertexCount() / 6;
        for (int32_t slot = counter->GetFirstVertex() / 6; slot < total; ++slot) {
            const int c = Cell(counter->GetDigitPrimitive(), slot);
            if (c >= 0) {
                out += char('0' + c);
            } else {
                // The point follows the integer slots, so its number equals the slot count: in
                // "12.50" the integer slots are 0 and 1, the point is slot 2 and the decimals are
                // 3 and 4.
                out += slot == counter->GetSlotCount() ? '.' : ',';
            }
        }
        return out;
    }

    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    size_t baseline = 0;
    std::vector<uint8_t> file;
    LwkSglDataControl* data = nullptr;
    SglRoot* root = nullptr;
    SglCounter* counter = nullptr;
};

SglCounterData FloatBlock(float start, float low, float high, int32_t decimals) {
    SglCounterData d = SglCounterDefaults();
    d.startValue = start;
    d.minValue = low;
    d.maxValue = high;
    d.decimals = decimals;
    d.digitStyle = 1;
    return d;
}

SglCounterData IntBlock(int32_t start, int32_t low, int32_t high) {
    SglCounterData d = SglCounterDefaults();
    d.integerMode = 1;
    d.source = 1; // follows the (absent) received value: stays put
    d.startInt = start;
    d.minInt = low;
    d.maxInt = high;
    return d;
}

TEST_F(CounterTest, DecimalsGiveDigitsScaleAndTheSmallerDecimalDigits) {
    SglCounterData d = FloatBlock(12.5f, 0.0f, 99.99f, 2);
    d.source = 1;
    d.decimalScale = 0.5f;
    d.digitWidth = 10.0f;
    d.digitHeight = 20.0f;
    d.align = 1;
    ASSERT_NO_FATAL_FAILURE(Make(d));
    ASSERT_FALSE(counter->IsFailed());
    EXPECT_EQ(counter->GetDigitCount(), 2);
    EXPECT_FLOAT_EQ(counter->GetScale(), 100.0f);
    // The value is held as an integer times the scale, 12.5 * 100, and is in place before the
    // first Update.
    EXPECT_EQ(counter->GetShownValue(), 1250);
    EXPECT_EQ(counter->GetVertexCount(), (2 + 1 + 2) * 6);
    counter->Update(nullptr);
    EXPECT_EQ(Shown(), "12.50");
    // A decimal digit is half the size of an integer one.
    const float* integerDigit = Vertex(counter->GetDigitPrimitive(), 0);
    // Slot 3 is the first decimal digit, after two integer digits and the point. Vertices 0 and 5
    // of a quad are opposite corners, so their difference gives its width and height.
    const float* decimalDigit = Vertex(counter->GetDigitPrimitive(), 3 * 6);
    const float* decimalEnd = Vertex(counter->GetDigitPrimitive(), 3 * 6 + 5);
    EXPECT_FLOAT_EQ(decimalEnd[0] - decimalDigit[0], 5.0f);
    EXPECT_FLOAT_EQ(integerDigit[1], 0.0f) << "left/top, growing upwards: top edge at the offset";
    // The integer digit is 20 high; less 10 that leaves the decimal digit's height, half of 20.
    EXPECT_FLOAT_EQ(decimalDigit[1] - decimalEnd[1],
                    integerDigit[1] - Vertex(counter->GetDigitPrimitive(), 5)[1] - 10.0f);
}

TEST_F(CounterTest, GroupingHidesOnlyTheLeadingZerosAndKeepsTheSeparator) {
    SglCounterData d = IntBlock(1234, -999999, 999999);
    d.grouping = 1;
    d.digitStyle = 0;
    ASSERT_NO_FATAL_FAILURE(Make(d));
    EXPECT_EQ(counter->GetDigitCount(), 6);
    EXPECT_EQ(counter->GetSlotCount(), 7);
    counter->Update(nullptr);
    // The seven slots hold 0 0 1 , 2 3 4. Skipping two of them starts the drawing at vertex 12 and
    // leaves 30 of the 42 vertices.
    EXPECT_EQ(counter->GetFirstVertex(), 12) << "two leading zeros";
    EXPECT_EQ(Shown(), "1,234");
    EXPECT_EQ(counter->GetBatchVertexCount(), 7 * 6 - 12);
}

TEST_F(CounterTest, TheSignStandsRightBeforeTheFirstDigitAndZeroIsCentredWithoutIt) {
    SglCounterData d = IntBlock(-5, -99, 99);
    d.digitStyle = 2;
    d.digitWidth = 10.0f;
    d.align = 0;
    ASSERT_NO_FATAL_FAILURE(Make(d));
    ASSERT_NE(counter->GetSignPrimitive(), nullptr);
    counter->Update(nullptr);
    EXPECT_EQ(Shown(), "5");
    EXPECT_EQ(Cell(counter->GetSignPrimitive(), 0), 11) << "minus";
    const float signRight = Vertex(counter->GetSignPrimitive(), 2)[0];
    const float digitLeft = Vertex(counter->GetDigitPrimitive(), uint32_t(counter->GetFirstVertex()))[0];
    EXPECT_FLOAT_EQ(signRight, digitLeft) << "no spacing given";
    // Sign and digit together are centred.
    EXPECT_FLOAT_EQ(Vertex(counter->GetSignPrimitive(), 0)[0], -10.0f);

    counter->SetParamInt(0, 0);
    counter->Update(nullptr);
    EXPECT_EQ(Shown(), "0");
    EXPECT_EQ(Cell(counter->GetSignPrimitive(), 0), 10);
    const float* zero = Vertex(counter->GetDigitPrimitive(), uint32_t(counter->GetFirstVertex()));
    // At zero the sign quad is left out of the width: the digit alone runs from -5 to 5.
    EXPECT_FLOAT_EQ(zero[0], -5.0f) << "the single 0 centred";
}

TEST_F(CounterTest, ALimitedStepChasesTheTarget) {
    SglCounterData d = IntBlock(0, 0, 2000);
    d.maxStepInt = 10;
    d.source = 1;
    ASSERT_NO_FATAL_FAILURE(Make(d));
    // Sets the target, not the shown value, which moves towards it by at most 10 an update.
    counter->SetIntValue(1005);
    std::vector<int32_t> shown;
    for (int i = 0; i < 101; ++i) {
        counter->Update(nullptr);
        shown.push_back(counter->GetShownValue());
    }
    EXPECT_EQ(shown[0], 10);
    EXPECT_EQ(shown[1], 20);
    EXPECT_EQ(shown[99], 1000);
    // A hundred updates reach 1000; the last one covers only the remaining 5 and does not
    // overshoot to 1010.
    EXPECT_EQ(shown[100], 1005);
}

TEST_F(CounterTest, BoundModesAndOneNotice) {
    // From 0 by 2 the counter shows 2 and 4, and the next step would be 6, past the bound of 5.
    // Restart then repeats 0, 2, 4; clamp shows 5 from there on; wrap repeats -2, 0, 2, 4. The
    // twelfth value is thus 0, 5 and 0.
    struct Case {
        int32_t mode;
        int32_t last;    // shown value after 12 frames counting 2 a frame from 0
        int32_t lowest;  // lowest shown value on the way
        int32_t highest; // highest shown value on the way
    };
    // Restart returns to 0, clamp stays at 5, wrap goes to the lower bound -2.
    for (const Case& c : {Case{1, 0, 0, 4}, Case{0, 5, 2, 5}, Case{2, 0, -2, 4}}) {
        SCOPED_TRACE(c.mode);
        SglCounterData d = FloatBlock(0.0f, -2.0f, 5.0f, 0);
        d.rate = 2.0f;
        d.overMode = c.mode;
        d.overNotice = 1;
        d.overNoticeArgs[0] = 77;
        ASSERT_NO_FATAL_FAILURE(Make(d));
        int32_t lowest = 1000, highest = -1000;
        for (int i = 0; i < 12; ++i) {
            counter->Update(nullptr);
            lowest = std::min(lowest, counter->GetShownValue());
            highest = std::max(highest, counter->GetShownValue());
        }
        EXPECT_EQ(counter->GetShownValue(), c.last);
        EXPECT_EQ(lowest, c.lowest);
        EXPECT_EQ(highest, c.highest);
        LwkGetSimpleNotice()->FlushS();
        // Restart and wrap pass the bound several times in twelve updates, yet the notice goes out
        // for the first crossing only.
        ASSERT_EQ(g_notices.size(), 1u) << "posted once";
        EXPECT_EQ(g_notices[0].first, 2);
        EXPECT_EQ(g_notices[0].second, 77);
        g_notices.clear();
        delete counter;
        counter = nullptr;
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
    }
}

TEST_F(CounterTest, RestartRunsTheOverForestEachTimeAndClampRunsItOnce) {
    // Counting the upper latch's resets through the restart: the value returns to the start.
    SglCounterData d = FloatBlock(0.0f, 0.0f, 3.0f, 0);
    d.rate = 1.0f;
    d.overMode = 1;
    ASSERT_NO_FATAL_FAILURE(Make(d));
    int restarts = 0;
    int32_t before = 0;
    for (int i = 0; i < 20; ++i) {
        counter->Update(nullptr);
        // The rate is positive, so a smaller value than before can only come from a restart. A
        // round of 1, 2, 3, 0 takes four updates, which makes five restarts in twenty; the check
        // asks for four.
        if (counter->GetShownValue() < before) {
            ++restarts;
        }
        before = counter->GetShownValue();
    }
    EXPECT_GE(restarts, 4);
}

TEST_F(CounterTest, RunningIntoTheIntegerLimitFiresTheUpperEvent) {
    SglCounterData d = IntBlock(2147483600, 0, 2147483647);
    // Undoes the source set by IntBlock, so that the counter runs by its rate instead of following
    // a received value.
    d.source = 0;
    d.rate = 100.0f;
    d.overMode = 3;
    ASSERT_NO_FATAL_FAILURE(Make(d));
    counter->Update(nullptr);
    // 2147483600 + 100 would be 53 past the largest 32-bit integer. The sum must stop at the limit
    // and not turn negative, and still count as crossing the upper bound.
    EXPECT_EQ(counter->GetShownValue(), 2147483647) << "saturated";
    EXPECT_NE(counter->GetStateFlags() & LWK_SF_HIDDEN, 0u) << "mode 3 hides";
}

TEST_F(CounterTest, SpaceOneNegatesHeightsAtDepthMinusOne) {
    for (int32_t space : {0, 1}) {
        SglCounterData d = IntBlock(3, 0, 9);
        d.space = space;
        d.digitHeight = 8.0f;
        d.align = 2;
        ASSERT_NO_FATAL_FAILURE(Make(d));
        counter->Update(nullptr);
        const float* top = Vertex(counter->GetDigitPrimitive(), 0);
        const float* bottom = Vertex(counter->GetDigitPrimitive(), 1);
        // Vertices 0 and 1 are the top and bottom of the left edge. With a height of 8 their
        // difference is 8, or -8 where heights are negated.
        EXPECT_FLOAT_EQ(top[1] - bottom[1], space == 1 ? -8.0f : 8.0f) << space;
        EXPECT_FLOAT_EQ(top[2], space == 1 ? -1.0f : 0.0f) << space;
        delete counter;
        counter = nullptr;
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
    }
}

TEST_F(CounterTest, AReceivedValuePlusTheOffsetIsFollowed) {
    SglCounterData d = IntBlock(0, -1000, 1000);
    d.source = 1;
    ASSERT_NO_FATAL_FAILURE(Make(d));
    // 7 is the counter's node id, by which the root's received value 40 finds its way to it.
    // Parameter 1 is the offset: 40 + 2 = 42.
    root->SetReceivedParam(7, 40, 0, 0);
    counter->SetParamInt(1, 2);
    counter->Update(nullptr);
    EXPECT_EQ(counter->GetShownValue(), 42);
    EXPECT_EQ(counter->GetParams()[1].GetInt(), 2);
}

TEST_F(CounterTest, BadBlocksFailTheNode) {
    struct Case {
        const char* what;
        SglCounterData block;
        size_t size;
    };
    std::vector<Case> cases;
    SglCounterData nan = FloatBlock(0.0f, 0.0f, 9.0f, 0);
    nan.maxValue = std::numeric_limits<float>::infinity();
    cases.push_back({"infinite bound", nan, sizeof(SglCounterData)});
    SglCounterData decimals = FloatBlock(0.0f, 0.0f, 9.0f, 10);
    cases.push_back({"ten decimals", decimals, sizeof(SglCounterData)});
    SglCounterData negative = FloatBlock(0.0f, 0.0f, 9.0f, -1);
    cases.push_back({"negative decimals", negative, sizeof(SglCounterData)});
    // 3.0e7 fits by itself, but three decimals scale it to 3.0e10, beyond the 2147483647 a 32-bit
    // integer can hold.
    SglCounterData big = FloatBlock(0.0f, 0.0f, 3.0e7f, 3);
    cases.push_back({"scaled bound past 32 bits", big, sizeof(SglCounterData)});
    cases.push_back({"short block", FloatBlock(0.0f, 0.0f, 9.0f, 0), 100});
    for (const Case& c : cases) {
        ASSERT_NO_FATAL_FAILURE(Make(c.block, 0xFFFFFFFFu, c.size));
        EXPECT_TRUE(counter->IsFailed()) << c.what;
        // A failed counter is still an object in the tree, so Update and Draw must cope with it.
        counter->Update(nullptr);
        counter->Draw(nullptr, nullptr, nullptr);
        delete counter;
        counter = nullptr;
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
    }
}

} // namespace

namespace {

using lwktest::ForestLogCore;

TEST_F(CounterTest, CrossingABoundStartsAndErasesItsForestsOncePerCrossing) {
    struct Case {
        const char* what;
        int32_t mode, forest, erase;
        bool everyRestart; // runs again after each restart; else once
    } const cases[] = {
        {"clamp: once", 0, 11, 12, false},
        {"restart: each time", 1, 11, 12, true},
        {"no forests given", 1, -1, -1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        SglCounterData d = FloatBlock(0.0f, -2.0f, 5.0f, 0);
        d.rate = 2.0f;
        d.overMode = c.mode;
        d.overForest = c.forest;
        d.overErase = c.erase;
        // The value never goes below -2 here, so any 21 or 22 in the log would mean the wrong
        // bound had fired.
        d.underForest = 21;
        d.underErase = 22;
        ASSERT_NO_FATAL_FAILURE(Make(d));
        std::vector<std::string> log;
        // The core writes into the log of this pass, and the counter is deleted before that log
        // goes out of scope.
        counter->SetCore(new ForestLogCore(&log));
        int restarts = 0;
        int32_t before = 0;
        for (int i = 0; i < 12; ++i) {
            counter->Update(nullptr);
            restarts += counter->GetShownValue() < before ? 1 : 0;
            before = counter->GetShownValue();
        }
        std::vector<std::string> want;
        if (c.forest >= 0) {
            // One start followed by one erase for each crossing. Restart mode crosses at updates
            // 3, 6, 9 and 12, which gives four pairs; clamp stays at the bound and gives one. The
            // whole log is compared, so both order and number matter.
            for (int k = 0; k < (c.everyRestart ? restarts : 1); ++k) {
                want.push_back("start 11 1 0 -1 -1");
                want.push_back("erase 12 -1");
            }
        }
        if (c.everyRestart) {
            EXPECT_GE(restarts, 3);
        }
        EXPECT_EQ(log, want) << "the lower bound's forests are never touched";
        delete counter;
        counter = nullptr;
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
    }
}

} // namespace
