// Text messages on the recording device with a font of fixed metrics: the single quad of an
// untimed text, the typed lines of a timed one, and the strip they draw as.
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_font.h"
#include "common/lwk_font_server.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_dynamic.h"
#include "kernel/lwk_text_message.h"
#include "kx_device_testing.h"
#include "lwk_kernel_draw_testing.h"
#include "lwk_capture_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using drawtest::FixedFont;
using plat::GfxResult;

struct DrawRecord {
    uint32_t type;
    uint32_t primitives;
};

class CaptureDevice : public kxtest::ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertices,
                              uint32_t stride) override {
        draws.push_back({type, primitives});
        return inner->DrawPrimitiveUP(type, primitives, vertices, stride);
    }
    GfxResult DrawPrimitive(uint32_t type, uint32_t start, uint32_t primitives) override {
        draws.push_back({type, primitives});
        return inner->DrawPrimitive(type, start, primitives);
    }
    std::vector<DrawRecord> draws;
};

plat::GfxDevice* WrapInCapture(plat::GfxDevice* device, void* user) {
    auto* capture = new CaptureDevice(device);
    *static_cast<CaptureDevice**>(user) = capture;
    return capture;
}

float AsFloat(uint32_t w) {
    float f;
    std::memcpy(&f, &w, sizeof(f));
    return f;
}

class TextMessageTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            lwktest::StartOnRecordingDevice(WrapInCapture, &capture, kx, heaps, 16u << 20, env, 64, 64));
        ASSERT_EQ(env->GetFontServer()->AddFont(FixedFont::Make, 0, nullptr), 1);
        baseline = heaps->BytesInUse();
        capture->draws.clear();
    }
    void TearDown() override {
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }

    CaptureDevice* capture = nullptr;
    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    uint32_t baseline = 0;
};

// Quad j of the message: its four corners (top left, top right, bottom left, bottom right).
const LwkTextVertex* Quad(const LwkTextMessage& m, int j) {
    return m.GetVertices() + 4 * j;
}

TEST_F(TextMessageTest, TextWithoutIntervalShowsAtOnceAsOneQuad) {
    LwkTextMessage m(0, nullptr);
    ASSERT_FALSE(m.IsFailed());
    m.SetInterval(0.0f);
    m.SetColor(0x80FF0000u);
    m.SetPosition(5, 6, 0.5f);
    ASSERT_EQ(m.SetText("ABC//DE"), 1);
    EXPECT_EQ(m.GetMode(), LWK_TEXT_SINGLE);
    EXPECT_EQ(m.GetTextureWidth(), 24);
    EXPECT_EQ(m.GetTextureHeight(), 32);
    ASSERT_NE(m.GetTextureList(), nullptr);
    m.Update(1.0f);
    ASSERT_EQ(m.GetVertexCount(), 4);
    const LwkTextVertex* q = Quad(m, 0);
    const float xs[4] = {5, 29, 5, 29}, ys[4] = {6, 6, 38, 38}, us[4] = {0, 1, 0, 1}, vs[4] = {0, 0, 1, 1};
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(q[i].x, xs[i]);
        EXPECT_FLOAT_EQ(q[i].y, ys[i]);
        EXPECT_FLOAT_EQ(q[i].z, 0.5f);
        EXPECT_FLOAT_EQ(q[i].u, us[i]);
        EXPECT_FLOAT_EQ(q[i].v, vs[i]);
        EXPECT_EQ(q[i].colour, 0x80FF0000u);
    }
    m.Draw(nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].type, uint32_t(plat::kGfxPtTriangleStrip));
    EXPECT_EQ(capture->draws[0].primitives, 2u);
    LwkGetDevice()->EndFrame();
}

// Interval 2 and steps of 1: the timer restarts at the step when it reaches the interval, so a
// character is gained every second update; the quads laid out by an update show the characters
// visible before it, and line two appears only after line one is complete.
TEST_F(TextMessageTest, TimedTextTypesACharacterEverySecondUpdateLineByLine) {
    LwkTextMessage m(0, nullptr);
    m.SetInterval(2.0f);
    m.SetLineSpacing(4.0f);
    m.SetPosition(10, 20, 0);
    ASSERT_EQ(m.SetText("ABC//DE"), 1);
    EXPECT_EQ(m.GetMode(), LWK_TEXT_TYPED);
    EXPECT_EQ(m.GetCharacterCount(), 5);
    EXPECT_EQ(m.GetLineCount(), 2);
    EXPECT_FALSE(m.IsStarted());
    m.Update(0.0f); // below the smallest step: nothing
    EXPECT_FALSE(m.IsStarted());

    struct Step {
        int32_t visible;  // after the update
        int32_t vertices; // laid out by the update
        float right1;     // right edge of line one
        float right2;     // right edge of line two (when laid out)
    } steps[] = {
        {1, 0, 0, 0},  {1, 4, 18, 0},  {2, 4, 18, 0},  {2, 4, 26, 0},  {3, 4, 26, 0},  {3, 4, 34, 0},
        {4, 4, 34, 0}, {4, 8, 34, 18}, {5, 8, 34, 18}, {5, 8, 34, 26}, {5, 8, 34, 26},
    };
    for (size_t n = 0; n < sizeof(steps) / sizeof(steps[0]); ++n) {
        SCOPED_TRACE(testing::Message() << "update " << n + 1);
        m.Update(1.0f);
        const Step& s = steps[n];
        EXPECT_TRUE(m.IsStarted());
        EXPECT_EQ(m.GetVisibleCount(), s.visible);
        ASSERT_EQ(m.GetVertexCount(), s.vertices);
        if (s.vertices >= 4) {
            const LwkTextVertex* q = Quad(m, 0);
            EXPECT_FLOAT_EQ(q[0].x, 10);
            EXPECT_FLOAT_EQ(q[1].x, s.right1);
            EXPECT_FLOAT_EQ(q[0].y, 20);
            EXPECT_FLOAT_EQ(q[2].y, 36);
            EXPECT_FLOAT_EQ(q[1].u, (s.right1 - 10) / 24.0f);
            EXPECT_FLOAT_EQ(q[0].v, 0.0f);
            EXPECT_FLOAT_EQ(q[3].v, 0.5f);
        }
        if (s.vertices == 8) {
            const LwkTextVertex* q = Quad(m, 1);
            EXPECT_FLOAT_EQ(q[1].x, s.right2);
            EXPECT_FLOAT_EQ(q[0].y, 40); // (spacing + line height) x 1 + y
            EXPECT_FLOAT_EQ(q[3].y, 56);
            EXPECT_FLOAT_EQ(q[1].u, (s.right2 - 10) / 24.0f);
            EXPECT_FLOAT_EQ(q[0].v, 0.5f);
            EXPECT_FLOAT_EQ(q[3].v, 1.0f);
        }
    }
}

// The laid-out quads draw as one strip of format x y z colour u v.
TEST_F(TextMessageTest, DrawSendsTheLaidOutVerticesAsOneStripJoinedByDegenerateTriangles) {
    LwkTextMessage m(0, nullptr);
    m.SetInterval(1.0f);
    m.SetColor(0xFF112233u);
    m.SetLineSpacing(10.0f);
    ASSERT_EQ(m.SetText("AB//C"), 1);
    m.Draw(nullptr); // nothing laid out yet
    EXPECT_TRUE(capture->draws.empty());
    m.Complete();
    EXPECT_EQ(m.GetVisibleCount(), 3);
    ASSERT_EQ(m.GetVertexCount(), 8);
    EXPECT_FLOAT_EQ(Quad(m, 1)[1].x, 8);
    EXPECT_FLOAT_EQ(Quad(m, 1)[1].u, 0.5f);
    m.Draw(nullptr);
    ASSERT_EQ(capture->draws.size(), 1u);
    const DrawRecord& d = capture->draws[0];
    EXPECT_EQ(d.type, uint32_t(plat::kGfxPtTriangleStrip));
    EXPECT_EQ(d.primitives, 8u);
    const LwkDynamicPrimitive* batch = m.GetPrimitive()->GetPrimitive();
    ASSERT_EQ(batch->GetVertexCount(), 10u);
    ASSERT_EQ(batch->GetFormat(), 2u);
    const auto* words = static_cast<const uint32_t*>(batch->GetStart());
    // Quad 0, its last corner again, the first corner of quad 1, then quad 1.
    const int source[10] = {0, 1, 2, 3, 3, 4, 4, 5, 6, 7};
    for (int i = 0; i < 10; ++i) {
        SCOPED_TRACE(i);
        const LwkTextVertex& v = m.GetVertices()[source[i]];
        EXPECT_FLOAT_EQ(AsFloat(words[6 * i + 0]), v.x);
        EXPECT_FLOAT_EQ(AsFloat(words[6 * i + 1]), v.y);
        EXPECT_EQ(words[6 * i + 3], 0xFF112233u);
        EXPECT_FLOAT_EQ(AsFloat(words[6 * i + 4]), v.u);
        EXPECT_FLOAT_EQ(AsFloat(words[6 * i + 5]), v.v);
    }
    // No triangle of the strip with any area reaches into the 10 empty rows between the lines.
    const float gapTop = m.GetVertices()[2].y;
    const float gapBottom = m.GetVertices()[4].y;
    ASSERT_NEAR(gapBottom - gapTop, 10.0f, 1e-4f);
    for (int t = 0; t + 2 < 10; ++t) {
        float p[3][2];
        for (int k = 0; k < 3; ++k) {
            p[k][0] = AsFloat(words[6 * (t + k) + 0]);
            p[k][1] = AsFloat(words[6 * (t + k) + 1]);
        }
        const float area = (p[1][0] - p[0][0]) * (p[2][1] - p[0][1]) - (p[2][0] - p[0][0]) * (p[1][1] - p[0][1]);
        if (area != 0.0f) {
            const bool above = p[0][1] <= gapTop && p[1][1] <= gapTop && p[2][1] <= gapTop;
            const bool below = p[0][1] >= gapBottom && p[1][1] >= gapBottom && p[2][1] >= gapBottom;
            EXPECT_TRUE(above || below) << "triangle " << t;
        }
    }
    LwkGetDevice()->EndFrame();

    struct {
        int32_t n, visible;
    } counts[] = {{0, 0}, {2, 2}, {3, 3}, {4, 3}, {-1, 3}};
    for (const auto& c : counts) {
        m.SetVisibleCount(c.n);
        EXPECT_EQ(m.GetVisibleCount(), c.visible) << c.n;
    }
}

TEST_F(TextMessageTest, WithoutFontItIsFailedAndDoesNothing) {
    LwkTextMessage m(3, nullptr); // no font under id 3
    EXPECT_TRUE(m.IsFailed());
    EXPECT_EQ(m.SetText("ABC"), 0);
    m.Update(1.0f);
    m.Complete();
    m.Draw(nullptr);
    EXPECT_EQ(m.GetVertexCount(), 0);
    EXPECT_EQ(m.GetCharacterCount(), 0);
    EXPECT_TRUE(capture->draws.empty());

    // An empty text renders nothing and leaves nothing to draw.
    LwkTextMessage empty(0, nullptr);
    EXPECT_EQ(empty.SetText(""), 0);
    EXPECT_EQ(empty.GetMode(), LWK_TEXT_UNSET);
    empty.Update(1.0f);
    empty.Draw(nullptr);
    EXPECT_TRUE(capture->draws.empty());
}

} // namespace
