// A counter on the GL driver: "1,234" over a digit texture of 16 coloured cells shows each quad
// in its cell's colour.
#include "common/esc_material.h"
#include "common/lwk_device.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_essences.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "lwk_primitive_gpu_testing.h"
#include "spangle/sgl_counter.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lwktest::NearColor;

constexpr uint32_t kBackground = 0xFF202020u;

// Red rises and green falls by 16 per cell, blue rises by 8, so neighbouring cells stay well apart
// under the tolerance of 2 used below. Cells 0 to 15 keep each channel within a byte: cell 1 gives
// 0xFF10EF48.
uint32_t CellColour(uint32_t cell) {
    return 0xFF000000u | ((cell * 16u) << 16) | ((255u - cell * 16u) << 8) | (cell * 8u + 64u);
}

TEST(CounterGpu, EachDigitShowsItsCellColour) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    // The dispatcher and the standard essences have to be in place before the counter is built
    // from its node.
    LwkEscDispatcherCreate();
    LwkRegisterStandardEssences();
    std::vector<uint32_t> texels(16 * 16);
    for (uint32_t y = 0; y < 16; ++y) {
        for (uint32_t x = 0; x < 16; ++x) {
            // Cells are 4 x 4 texels, numbered along the rows: texel (9, 5) lies in cell 1 * 4 + 2
            // = 6.
            texels[y * 16 + x] = CellColour((y / 4) * 4 + x / 4);
        }
    }
    const std::vector<uint8_t> dds = lwktest::DdsOf(16, 16, texels);

    SglCounterData d = SglCounterDefaults();
    d.integerMode = 1;
    d.source = 1;
    d.startInt = 1234;
    d.minInt = -999999;
    d.maxInt = 999999;
    d.grouping = 1;
    d.space = 1;
    d.align = 1;
    d.digitWidth = 8.0f;
    d.digitHeight = 16.0f;
    LwkSglWriter w;
    // Nodes are fetched by index further down, so the order of adding matters: the tree is node 0,
    // the counter node 1.
    const uint32_t top = w.AddNode(2, 0, "tree");
    const uint32_t node = w.AddNode(SGL_COUNTER_TYPE_ID, 1);
    w.AddChild(top, node);
    const std::vector<uint8_t> block = SglBuildCounterBlock(d);
    w.SetTypeData(node, block.data(), block.size());
    const std::vector<uint8_t> white = LwkBuildMaterialColorBlock(0xFFFFFFFFu);
    w.AddEssence(node, ESC_MATERIAL_TYPE_ID, white.data(), white.size());
    w.AddEntry(w.AddEssence(node, 300), w.AddEmbeddedResource(dds.data(), dds.size(), nullptr, "digits.dds"), 1);
    std::vector<uint8_t> file = w.Finish();
    ASSERT_FALSE(file.empty());
    {
        LwkSglDataControl data(file.data(), nullptr, file.size());
        ASSERT_FALSE(data.IsFailed());
        SglRoot root(nullptr, &data, data.GetNode(0), nullptr);
        auto* counter = new SglCounter(&root, &data, data.GetNode(1), nullptr);
        ASSERT_FALSE(counter->IsFailed());
        counter->Update(nullptr);
        t.gpu.Clear(kBackground);
        counter->Draw(nullptr, nullptr, nullptr);
        LwkGetDevice()->EndFrame();
        const lwktest::GpuImage image = t.gpu.ReadRenderTarget();
        // Slots: two hidden zeros (8 wide each), the digit 1, the separator (4 wide), 2, 3, 4.
        const struct {
            uint32_t x;
            uint32_t cell;
        } probes[] = {{20, 1}, {30, 2}, {38, 3}, {46, 4}};
        // The digits 1 to 4 start at x 16, 28, 36 and 44, after 2 * 8 hidden pixels and the
        // separator at 24 to 28; each probe lies inside its digit's 8 pixels.
        for (const auto& p : probes) {
            EXPECT_TRUE(NearColor(image.At(p.x, 8), CellColour(p.cell), 2)) << "x " << p.x;
        }
        // A drawn zero would show cell 0's 0xFF00FF40 here, far from the grey background.
        EXPECT_TRUE(NearColor(image.At(4, 8), kBackground, 2)) << "the hidden leading zeros are not drawn";
        // The counter goes while the root and the data it was built on still exist; both end with
        // this scope, ahead of the dispatcher.
        delete counter;
    }
    LwkEscDispatcherDestroy();
}

} // namespace
