// The debug shapes on the recording device: the vertices and colours of the line shapes as the
// device receives them (triangle strips go through the model library's own path), and the
// refusals.
#include "common/lwk_debug_draw.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kx_device_testing.h"
#include "lwk_capture_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using lwktest::VerticesOf;

// One captured draw call. Vertex v has its position at xyz[v * 3] to xyz[v * 3 + 2] and its colour
// at colours[v], so a single two-point segment shows up as six floats.
struct Draw {
    uint32_t type;
    std::vector<float> xyz; // x y z per vertex
    std::vector<uint32_t> colours;
};

class CaptureDevice : public kxtest::ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    // Copies the vertices before forwarding, because the caller's memory need not outlive the
    // call. It presumes a position of three floats with the colour word at byte 12; whatever else
    // the stride covers is skipped. memcpy keeps the reads independent of alignment.
    plat::GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertices,
                                    uint32_t stride) override {
        Draw d{type, {}, {}};
        const auto* bytes = static_cast<const uint8_t*>(vertices);
        for (uint32_t v = 0; v < VerticesOf(type, primitives); ++v) {
            float p[3];
            uint32_t colour;
            std::memcpy(p, bytes + v * stride, sizeof p);
            std::memcpy(&colour, bytes + v * stride + 12, 4);
            d.xyz.insert(d.xyz.end(), p, p + 3);
            d.colours.push_back(colour);
        }
        draws.push_back(d);
        return inner->DrawPrimitiveUP(type, primitives, vertices, stride);
    }
    std::vector<Draw> draws;
};

// user is the address of the fixture's capture pointer, so the tests can reach the wrapper that
// the device layer draws through.
plat::GfxDevice* WrapInCapture(plat::GfxDevice* device, void* user) {
    auto* capture = new CaptureDevice(device);
    *static_cast<CaptureDevice**>(user) = capture;
    return capture;
}

class DebugDrawTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            lwktest::StartOnRecordingDevice(WrapInCapture, &capture, kx, heaps, 8u << 20, env, 64, 32));
        // Taken with the device layer and environment already built, so only blocks left by the
        // shape calls raise the count above it.
        baseline = heaps->BytesInUse();
        capture->draws.clear();
    }
    void TearDown() override {
        // Must come before the device and environment go: their own blocks are part of the
        // baseline, and freeing them first would make the numbers differ.
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }
    CaptureDevice* capture = nullptr;
    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    size_t baseline = 0;
};

TEST_F(DebugDrawTest, ACircleOfFourSegmentsIsAClosedStripOfFivePoints) {
    ASSERT_EQ(LwkDebugDrawCircle(2.0f, 4, 0xFF123456u, -1.0f, -1.0f), 1);
    ASSERT_EQ(capture->draws.size(), 1u);
    const Draw& d = capture->draws[0];
    // Quarter turns at radius 2, from the top over (2, 0); the fifth point repeats the first,
    // which closes the line strip.
    const float expected[5][2] = {{0, 2}, {2, 0}, {0, -2}, {-2, 0}, {0, 2}};
    ASSERT_EQ(d.xyz.size(), 15u);
    for (int v = 0; v < 5; ++v) {
        EXPECT_NEAR(d.xyz[v * 3], expected[v][0], 1e-4f) << v;
        EXPECT_NEAR(d.xyz[v * 3 + 1], expected[v][1], 1e-4f) << v;
        EXPECT_EQ(d.colours[v], 0xFF123456u);
    }
}

TEST_F(DebugDrawTest, ArrowsAndAxesDrawTheirSegmentsAndHeadsInTheAxisColours) {
    env->SetDrawColor(0xFF808080u);
    const float a[3] = {0, 0, 0};
    const float b[3] = {0, 0, 5};
    ASSERT_EQ(LwkDebugDrawLine3D(a, b, 2.0f), 1);
    ASSERT_GE(capture->draws.size(), 1u);
    // One segment is two vertices of three floats, and xyz[5] below is the z of its end. Further
    // draws are allowed for the arrow head.
    EXPECT_EQ(capture->draws[0].xyz.size(), 6u) << "the segment";
    EXPECT_EQ(capture->draws[0].colours[0], 0xFF808080u);
    EXPECT_FLOAT_EQ(capture->draws[0].xyz[5], 5.0f);

    capture->draws.clear();
    float m[16];
    LwkMatrixIdentity(m);
    m[12] = 3.0f;
    ASSERT_EQ(LwkDebugDrawAxes(m, 10.0f), 1);
    std::vector<Draw> segments;
    for (const Draw& d : capture->draws) {
        // The axes also draw heads, in between or after; only a plain segment has exactly six
        // floats, so the size picks out the three shafts.
        if (d.xyz.size() == 6u) {
            segments.push_back(d);
        }
    }
    ASSERT_EQ(segments.size(), 3u);
    const uint32_t colours[3] = {0xFFFF0000u, 0xFF00FF00u, 0xFF0000FFu};
    for (int axis = 0; axis < 3; ++axis) {
        const Draw& segment = segments[size_t(axis)];
        EXPECT_EQ(segment.colours[0], colours[axis]);
        // From -length / 2 to +length / 2 along the axis, about the matrix origin.
        EXPECT_FLOAT_EQ(segment.xyz[0], 3.0f - (axis == 0 ? 5.0f : 0.0f));
        // With length 10 the half length is 5: the x axis ends at 3 + 5 = 8, while y and z end at
        // 0 + 5 because the origin is moved in x only.
        EXPECT_FLOAT_EQ(segment.xyz[3 + axis], axis == 0 ? 8.0f : 5.0f);
    }
    EXPECT_EQ(env->GetDrawColor(), 0xFF808080u) << "restored";
}

TEST_F(DebugDrawTest, Refusals) {
    // A shape that succeeds first, so the zeros below come from the arguments and not from a
    // device that cannot draw.
    EXPECT_EQ(LwkDebugDrawBox(2.0f, 4.0f, 6.0f), 1);
    capture->draws.clear();
    EXPECT_EQ(LwkDebugDrawAxes(nullptr, 10.0f), 0);
    EXPECT_EQ(LwkDebugDrawCircle(1.0f, 1, 0xFFFFFFFFu, -1.0f, -1.0f), 0);
    EXPECT_TRUE(capture->draws.empty());
    int32_t angles[3];
    const float up[3] = {0, 1, 0};
    LwkDirectionToAngles(angles, up);
    // 16384 is a quarter of the 65536 units in a full turn; the tolerance of 1 allows for rounding
    // to an integer.
    EXPECT_NEAR(angles[0], -16384, 1) << "straight up: a quarter turn of pitch";
    EXPECT_EQ(angles[2], 0);
}

} // namespace
