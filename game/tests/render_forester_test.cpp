// The game's effect player handing its draw to the environment, and the shader set as the
// rendering library's shader block.
#include "render/fizmotic_forester.h"
#include "render/game_framework.h"
#include "render/shader_set.h"
#include "render_test_support.h"

#include "kernel/lwk_server.h"
#include "zerith/ze_env.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_sort.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>

namespace {

// A forester whose forest draw (slot 3) is watched.
class WatchedForester : public FizmoticForester {
public:
    WatchedForester() : FizmoticForester(-1) {}
    using FizmoticForester::Draw;
    // Overriding this overload hides the base class's Draw() without arguments, which the tests
    // call to queue; the using-declaration above keeps it reachable. The body only counts the call
    // and keeps the pointer, so queuing and drawing can be told apart.
    void Draw(LwkSpangleSortManager* sort) override {
        ++draws;
        drawn_with = sort;
    }
    int draws = 0;
    LwkSpangleSortManager* drawn_with = nullptr;
};

// The recording device, the library, the game's framework and one current environment.
class RenderForesterTest : public ::testing::Test {
protected:
    // A failed assertion here skips the test body, but gtest still calls TearDown.
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        env_ = std::make_unique<ZeEnv>(8);
        ASSERT_FALSE(env_->IsFailed());
        ZeSetCurrentEnv(env_.get());
    }
    void TearDown() override {
        // The current pointer is cleared before the environment is freed, so the library is not
        // left with a dangling one.
        ZeSetCurrentEnv(nullptr);
        env_.reset();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }

    // Members are destroyed in reverse order, so the library shuts down while its device still
    // exists.
    rendertest::RecordingDevice device_;
    rendertest::Library library_;
    std::unique_ptr<ZeEnv> env_;
};

TEST_F(RenderForesterTest, DrawQueuesTheForestWhichTheEnvironmentDrawsOnceWithItsSortManager) {
    WatchedForester forester;
    EXPECT_EQ(forester.GetResourceServer(), LwkGameResourceServer());
    ZeForesterRecord* record = forester.Draw();
    ASSERT_NE(record, nullptr);
    EXPECT_EQ(forester.GetDrawRecord(), record);
    EXPECT_EQ(forester.draws, 0) << "queued, not drawn";
    ASSERT_EQ(env_->GetEntryCount(), 1);

    EXPECT_EQ(env_->Draw(1), 1);
    EXPECT_EQ(forester.draws, 1);
    ASSERT_NE(LwkGetSpangleServer(), nullptr);
    EXPECT_EQ(forester.drawn_with, LwkGetSpangleServer()->GetSortManager());
    EXPECT_NE(forester.drawn_with, nullptr);
    EXPECT_EQ(forester.GetDrawRecord(), nullptr) << "the record is cleared after the draw";
    // The second pass still succeeds, but the count stays at 1 because the first pass used the
    // record up.
    EXPECT_EQ(env_->Draw(1), 1);
    EXPECT_EQ(forester.draws, 1);
    ZeEnvEndFrameAll();
}

TEST_F(RenderForesterTest, AForesterDestroyedBeforeTheDrawLeavesARecordThatDrawsNothing) {
    auto forester = std::make_unique<WatchedForester>();
    ZeForesterRecord* record = forester->Draw();
    ASSERT_NE(record, nullptr);
    forester.reset();
    // The queued record outlives the forester, so the destructor has to clear this back pointer
    // for the next draw to skip it.
    EXPECT_EQ(record->forester, nullptr);
    EXPECT_EQ(env_->Draw(1), 1); // would reach the destroyed forester otherwise
    ZeEnvEndFrameAll();

    // Without a current environment nothing is queued and no record is kept.
    ZeSetCurrentEnv(nullptr);
    WatchedForester alone;
    EXPECT_EQ(alone.Draw(), nullptr);
    EXPECT_EQ(alone.GetDrawRecord(), nullptr);
}

TEST(RenderShaderSet, IsConstructedClearedAndCopiedWhole) {
    CShaderSet set;
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(&set);
    // The check runs over raw bytes rather than fields, so a member added later without being
    // zeroed fails here too.
    for (size_t i = 0; i < sizeof set; ++i) {
        ASSERT_EQ(bytes[i], 0u) << "byte " << i;
    }
    set.pixel_values[31] = 2.5f;
    set.vertex_spare[3] = 7;
    CShaderSet copy;
    copy = set;
    EXPECT_EQ(copy.pixel_values[31], 2.5f);
    EXPECT_EQ(copy.vertex_spare[3], 7u);
    // Clearing must also work on a block that holds values, not just on a new one.
    copy.Clear();
    EXPECT_EQ(copy.pixel_values[31], 0.0f);
    EXPECT_EQ(copy.vertex_spare[3], 0u);
}

} // namespace
