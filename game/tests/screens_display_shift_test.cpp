// The display shift: environment 54's scissor walks a 4-pixel square around its view rectangle,
// one corner per mode change, and the count goes on without a view.
#include "cabinet/display_shift.h"

#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"

#include "oxmere_testing/capture.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

#include <gtest/gtest.h>

namespace {

struct Rect {
    float x0, y0, x1, y1;
};

Rect ViewOf(const ZeScreen* screen) {
    Rect r{};
    screen->GetViewport(&r.x0, &r.y0, &r.x1, &r.y1);
    return r;
}

Rect ScissorOf(const ZeScreen* screen) {
    Rect r{};
    screen->GetScissor(&r.x0, &r.y0, &r.x1, &r.y1);
    return r;
}

class DisplayShiftTest : public ::testing::Test {
protected:
    void SetUp() override {
        DisplayShiftResetForTest();
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
    }
    void TearDown() override {
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        DisplayShiftResetForTest();
    }

    oxtest::DebugCapture capture_;
    rendertest::RecordingDevice device_{640, 480};
    rendertest::Library library_;
};

TEST_F(DisplayShiftTest, FourStepsVisitTheSquaresCornersAndComeBack) {
    ZeScreen* screen = new ZeScreen;
    screen->SetViewport(10.0f, 20.0f, 110.0f, 220.0f);
    ZeScreen* other = new ZeScreen;
    other->SetViewport(1.0f, 2.0f, 3.0f, 4.0f);
    EnvMgr_GetEnv(ENV_ID_UIEnv)->SetScreen(screen);
    EnvMgr_GetEnv(ENV_ID_Credit)->SetScreen(other);

    const Rect otherScissor = ScissorOf(other);
    // Offsets from the start after each call: (0, 4), (4, 4), (4, 0), (0, 0), then again.
    const float offsets[][2] = {{0, 4}, {4, 4}, {4, 0}, {0, 0}, {0, 4}, {4, 4}, {4, 0}, {0, 0}};
    int32_t calls = 0;
    for (const auto& o : offsets) {
        DisplayShiftStep();
        ++calls;
        SCOPED_TRACE(calls);
        const Rect r = ScissorOf(screen);
        EXPECT_NEAR(r.x0, 10.0f + o[0], 1e-4f);
        EXPECT_NEAR(r.x1, 110.0f + o[0], 1e-4f);
        EXPECT_NEAR(r.y0, 20.0f + o[1], 1e-4f);
        EXPECT_NEAR(r.y1, 220.0f + o[1], 1e-4f);
        EXPECT_EQ(DisplayShiftGetCount(), calls);
        // The view rectangle itself stays where it was.
        const Rect view = ViewOf(screen);
        EXPECT_FLOAT_EQ(view.x0, 10.0f);
        EXPECT_FLOAT_EQ(view.y1, 220.0f);
    }
    // Only environment 54's scissor moves.
    const Rect untouched = ScissorOf(other);
    EXPECT_FLOAT_EQ(untouched.x0, otherScissor.x0);
    EXPECT_FLOAT_EQ(untouched.y1, otherScissor.y1);
    EXPECT_FLOAT_EQ(ViewOf(other).x0, 1.0f);

    EnvMgr_GetEnv(ENV_ID_UIEnv)->SetScreen(nullptr);
    EnvMgr_GetEnv(ENV_ID_Credit)->SetScreen(nullptr);
    for (ZeContainer* c : {static_cast<ZeContainer*>(screen), static_cast<ZeContainer*>(other)}) {
        if (ZeContainer* unmanaged = c->Release()) {
            delete unmanaged;
        }
    }
}

// Without a view (or without the table) the step moves nothing but still counts, so the walk
// keeps its phase.
TEST_F(DisplayShiftTest, WithoutAViewOnlyTheCountAdvances) {
    ASSERT_EQ(EnvMgr_GetEnv(ENV_ID_UIEnv)->GetScreen(), nullptr);
    DisplayShiftStep();
    EXPECT_EQ(EnvMgr_OffsetUIScissor(4.0f, 4.0f), 0);
    EnvMgr_Destroy();
    DisplayShiftStep();
    EXPECT_EQ(EnvMgr_OffsetUIScissor(4.0f, 4.0f), 0);
    EXPECT_EQ(DisplayShiftGetCount(), 2);
    EnvMgr_Create();
}

} // namespace
