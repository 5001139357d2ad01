// The effect framework's set-up over heap areas of different sizes: a small area carries a
// playing forest, an area that cannot be had (or is too small for the script system) makes
// nothing, and the teardown leaves no resource server, script kernel or shared table behind.
#include "render/fizmotic_forester.h"
#include "render/game_framework.h"

#include "common/lwk_heap.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_server.h"
#include "kernel/lwk_srpa.h"
#include "kernel/lwk_spangle.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// One tree with one (root-typed) part living `lifetime` frames (negative: for ever).
std::vector<uint8_t> EffectFile(float lifetime) {
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "fx");
    std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, LWK_ROOT_END_NO_CHILDREN);
    w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
    LwkForesterParamsBlock p;
    p.coreTypeId = LWK_CORE_FORESTER;
    p.lifetime = lifetime;
    uint32_t part = w.AddNode(2, 1, "part");
    w.SetNodeWord(part, 8, LWK_NODE_AUTO_START);
    std::vector<uint8_t> block = LwkBuildForesterParams(p);
    w.SetCoreRecord(part, block.data(), block.size());
    w.AddChild(top, part);
    return w.Finish();
}

TEST(ForestSetup, ASmallAreaCarriesAPlayingForest) {
    ASSERT_EQ(LwkGameFrameworkCreate(4u << 20), 1);
    ASSERT_NE(LwkGetObjectHeap(), nullptr);
    ASSERT_NE(LwkGameResourceServer(), nullptr);
    LwkRegisterStandardSpangles();
    {
        FizmoticForester forester(-1);
        ASSERT_NE(forester.GetRoot(), nullptr);
        EXPECT_EQ(forester.GetResourceServer(), LwkGameResourceServer());
        const std::vector<uint8_t> file = EffectFile(-1.0f);
        const int32_t id = forester.Load(file.data(), file.size(), 1);
        ASSERT_GE(id, 0);
        EXPECT_EQ(forester.AreTreesAlive(id), 1);
        for (int frame = 0; frame < 3; ++frame) {
            forester.SetTimeStep(1.0f);
            forester.PreUpdate();
            forester.UpdateMatrix(nullptr);
            forester.PostUpdate();
        }
        EXPECT_EQ(forester.AreTreesAlive(id), 1);
        EXPECT_EQ(forester.Unload(id), 1);
        forester.PostUpdate();
        EXPECT_EQ(forester.GetReleasedCount(), 0);
    }
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    EXPECT_EQ(LwkGameResourceServer(), nullptr);
    EXPECT_EQ(LwkGetObjectHeap(), nullptr);
    FizmoticForester late(-1);
    EXPECT_EQ(late.GetResourceServer(), nullptr) << "no resource server after the teardown";
    EXPECT_EQ(late.GetRoot(), nullptr) << "no heap either";
}

TEST(ForestSetup, WithoutTheAreaNothingIsMadeAndTheSetUpAnswersZero) {
    // An area of 0 bytes cannot be had.
    EXPECT_EQ(LwkGameFrameworkCreate(0), 0);
    EXPECT_FALSE(LwkGameFrameworkExists());
    EXPECT_EQ(LwkGetObjectHeap(), nullptr) << "no heap installed over nothing";
    EXPECT_EQ(LwkGameResourceServer(), nullptr);
    EXPECT_EQ(LwkGetSpangleServer(), nullptr);
    EXPECT_EQ(LwkGetScriptKernel(), nullptr);
    EXPECT_EQ(LwkGameFrameworkDestroy(), 0);
    // A later set-up with an area works.
    ASSERT_EQ(LwkGameFrameworkCreate(1u << 20), 1);
    EXPECT_EQ(LwkGameFrameworkCreate(1u << 20), 0) << "already up";
    EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
}

TEST(ForestSetup, TheTeardownTakesTheScriptKernelAndTheSharedTableAlong) {
    std::vector<uint8_t> table = LwkWriteSrpaChunk({1}, {{7, 8}});
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round == 0 ? "first set-up" : "set-up after a teardown");
        ASSERT_EQ(LwkGameFrameworkCreate(1u << 20), 1);
        ASSERT_NE(LwkGetScriptSystem(), nullptr);
        QndKernel* kernel = LwkGetScriptKernel();
        ASSERT_NE(kernel, nullptr);
        EXPECT_EQ(kernel->GetGlobalCount(), 32) << "a kernel that lives on the framework's heap";
        if (round == 0) {
            ASSERT_EQ(LwkLoadSrpa(table.data()), 1);
            EXPECT_EQ(LwkGetSrpa()->GetInt(0, 1, 0), 8);
        }
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        EXPECT_EQ(LwkGetScriptSystem(), nullptr);
        EXPECT_EQ(LwkGetScriptKernel(), nullptr);
        EXPECT_EQ(LwkGetSrpa(), nullptr);
    }
}

TEST(ForestSetup, AnAreaTooSmallForTheScriptSystemUndoesTheSetUp) {
    // From areas too small for anything up to one that carries the whole set-up: every refusal
    // leaves nothing behind, and the first area that is taken has its script kernel.
    uint32_t taken = 0;
    for (uint32_t size = 64; size <= (1u << 20) && taken == 0; size += size / 8) {
        SCOPED_TRACE(size);
        if (LwkGameFrameworkCreate(size) == 1) {
            taken = size;
            EXPECT_NE(LwkGetScriptKernel(), nullptr);
            EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
            break;
        }
        EXPECT_FALSE(LwkGameFrameworkExists());
        EXPECT_EQ(LwkGetObjectHeap(), nullptr);
        EXPECT_EQ(LwkGameResourceServer(), nullptr);
        EXPECT_EQ(LwkGetSpangleServer(), nullptr);
        EXPECT_EQ(LwkGetScriptSystem(), nullptr);
    }
    EXPECT_GT(taken, 64u) << "some area was refused";
    EXPECT_NE(taken, 0u) << "some area was taken";
}

} // namespace
