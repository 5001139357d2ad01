// The draw of a sorted spangle: draw parameter, manager and pass reach the spangle's draw inside
// the device layer's bracket; a failed spangle is not drawn but the bracket still runs.
#include "kernel/lwk_draw_spangle.h"

#include "lwk_server_testing.h"

#include "common/lwk_device.h"
#include "kx/kx_state.h"

#include <gtest/gtest.h>

namespace {

using kdtest::BatchSpangle;
using kdtest::DrawFixture;
using kdtest::RecordingSortManager;

class DrawSpangleTest : public DrawFixture {};

struct Probe : BatchSpangle {
    using BatchSpangle::BatchSpangle;
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override {
        ++draws;
        parentSeen = parent;
        sortSeen = sort;
        passSeen = LwkPassFromArg(arg);
        suspended = LwkGetDevice()->IsEffectSuspended();
        plat::GfxDevice* device = LwkGetDevice()->GetGfxDevice();
        device->GetRenderState(plat::kRsCullMode, &cullSeen);
        device->GetRenderState(plat::kRsLighting, &lightingSeen);
        device->GetRenderState(plat::kRsDiffuseMaterialSource, &diffuseSourceSeen);
    }
    LwkSpangle* parentSeen = nullptr;
    LwkSpangleSortManager* sortSeen = nullptr;
    int passSeen = -1;
    uint32_t suspended = 0;
    uint32_t cullSeen = 0xFFFFFFFF;
    uint32_t lightingSeen = 0xFFFFFFFF;
    uint32_t diffuseSourceSeen = 0xFFFFFFFF;
};

TEST_F(DrawSpangleTest, HandsParameterManagerAndPassToTheDraw) {
    struct Effect : plat::GfxEffect {
        uint32_t AddRef() override { return 2; }
        uint32_t Release() override { return 1; }
        plat::GfxResult Begin(uint32_t* passes, uint32_t) override {
            *passes = 1;
            return plat::kGfxOk;
        }
        plat::GfxResult BeginPass(uint32_t) override { return plat::kGfxOk; }
        plat::GfxResult EndPass() override { return plat::kGfxOk; }
        plat::GfxResult End() override { return plat::kGfxOk; }
    } effect;

    LoadNodes(2);
    Probe parent(nullptr, data, Node(0), 3);
    Probe s(nullptr, data, Node(1), 3);
    RecordingSortManager sort;
    ASSERT_EQ(LwkGetDevice()->BeginEffect(&effect), 1);
    for (int pass : {0, 1, 2, 3}) {
        EXPECT_EQ(LwkDrawSpangle(&s, &parent, &sort, pass), 1) << "the effect is begun again";
        EXPECT_EQ(s.passSeen, pass);
        EXPECT_EQ(s.parentSeen, &parent);
        EXPECT_EQ(s.sortSeen, &sort);
        EXPECT_EQ(s.suspended, 1u);
        EXPECT_EQ(LwkGetDevice()->IsEffectSuspended(), 0u);
    }
    EXPECT_EQ(s.draws, 4);
    EXPECT_EQ(LwkGetDevice()->EndEffect(), 1);

    // Without a running effect the draw still happens, with a null parent and manager.
    LwkDrawSpangle(&s, nullptr, nullptr, 1);
    EXPECT_EQ(s.draws, 5);
    EXPECT_EQ(s.parentSeen, nullptr);
    EXPECT_EQ(s.sortSeen, nullptr);
    // A failed spangle is not drawn; a null one does nothing.
    s.SetFailed();
    LwkDrawSpangle(&s, nullptr, &sort, 1);
    EXPECT_EQ(s.draws, 5);
    EXPECT_EQ(LwkDrawSpangle(nullptr, nullptr, &sort, 1), 0);
}

// A spangle played by another library's pass finds the layer's defaults, whatever that library
// left behind, and not only when an earlier spangle's draw has put them back.
TEST_F(DrawSpangleTest, DrawStartsFromTheLayersDefaults) {
    LoadNodes(1);
    Probe s(nullptr, data, Node(0), 3);
    RecordingSortManager sort;
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        kxSetRenderState(plat::kRsCullMode, plat::kGfxCullCcw);
        kxSetRenderState(plat::kRsLighting, 1);
        kxSetRenderState(plat::kRsDiffuseMaterialSource, plat::kGfxMcsMaterial);
        LwkDrawSpangle(&s, nullptr, &sort, 1);
        EXPECT_EQ(s.cullSeen, plat::kGfxCullNone);
        EXPECT_EQ(s.lightingSeen, 0u);
        EXPECT_EQ(s.diffuseSourceSeen, plat::kGfxMcsColor1);
    }
    EXPECT_EQ(s.draws, 2);
}

} // namespace
