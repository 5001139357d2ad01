// A typed text message on the GL driver with a font of fixed metrics: what a two-line text with
// interval 2 shows after updates of step 1.
#include "common/lwk_device.h"
#include "common/lwk_font_server.h"
#include "kernel/lwk_text_message.h"
#include "lwk_kernel_draw_testing.h"
#include "lwk_primitive_gpu_testing.h"

#include <gtest/gtest.h>

namespace {

using lwktest::NearColor;

constexpr uint32_t kRed = 0xFFFF0000u;
constexpr uint32_t kBackground = 0xFF2040A0u;

// Pixels of the 64 x 64 screen to clip space (row vectors, y down).
const float kPixelsToClip[16] = {2.0f / 64, 0, 0, 0, 0, -2.0f / 64, 0, 0, 0, 0, 1, 0, -1, 1, 0, 1};

class TextMessageGpu : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(t.Ok());
        ASSERT_EQ(t.env->GetFontServer()->AddFont(drawtest::FixedFont::Make, 0, nullptr), 1);
    }

    // Draws the message on a cleared screen and answers whether each probe is red.
    std::vector<bool> Probe(LwkTextMessage& m, const std::vector<std::pair<int, int>>& points) {
        t.gpu.Clear(kBackground);
        m.Draw(kPixelsToClip);
        const lwktest::GpuImage screen = t.gpu.ReadRenderTarget();
        std::vector<bool> red;
        for (const auto& p : points) {
            const uint32_t c = screen.At(uint32_t(p.first), uint32_t(p.second));
            EXPECT_TRUE(NearColor(c, kRed, 2) || NearColor(c, kBackground, 0)) << p.first << "," << p.second;
            red.push_back(NearColor(c, kRed, 2));
        }
        LwkGetDevice()->EndFrame();
        return red;
    }

    lwktest::PrimitiveGpu t;
};

// Line one holds "ABC" (x 0-24, y 0-16), line two "DE" (y 16-32); every glyph is 8 pixels. The
// probes sit in the middle of the first and third glyph of line one and of the first glyph of
// line two.
TEST_F(TextMessageGpu, TwoLinesGainACharacterEverySecondUpdateAndLineTwoStartsAfterLineOne) {
    LwkTextMessage m(0, nullptr);
    ASSERT_FALSE(m.IsFailed());
    m.SetInterval(2.0f);
    m.SetColor(kRed);
    ASSERT_EQ(m.SetText("ABC//DE"), 1);
    const std::vector<std::pair<int, int>> probes = {{4, 8}, {20, 8}, {4, 24}};
    struct Expect {
        int updates;
        bool first, third, lineTwo;
    } expects[] = {
        {1, false, false, false},                        // nothing visible before the first update
        {2, true, false, false},                         // "A"
        {5, true, false, false},                         // "AB"
        {6, true, true, false},                          // "ABC": line one complete, line two not started
        {7, true, true, false},   {8, true, true, true}, // "D"
    };
    int done = 0;
    for (const Expect& e : expects) {
        for (; done < e.updates; ++done) {
            m.Update(1.0f);
        }
        SCOPED_TRACE(testing::Message() << "after " << e.updates << " updates");
        const std::vector<bool> red = Probe(m, probes);
        EXPECT_EQ(red[0], e.first);
        EXPECT_EQ(red[1], e.third);
        EXPECT_EQ(red[2], e.lineTwo);
    }
}

} // namespace
