// The cell frame on the GL driver (llvmpipe): units stand at their nodes' places with their crops'
// texels, and a gouraud unit shows its corner colours. The screen is 64 x 64 pixels.
#include "common/esc_cell.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer_cells.h"
#include "common/lwk_sgl_writer_records.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_registry.h"
#include "lw_kx_gpu_testing.h"
#include "lwk_primitive_gpu_testing.h"
#include "spangle/sgl_cell_frame.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using lwktest::GpuImage;
using lwktest::NearColor;

constexpr uint32_t kBackground = 0xFF000000u;

// Draws a cell frame over the sheet: flat units `flat` (list i on a node at (8 + 32 i, 8)) and
// gouraud units `shaded` (on a node at (8, 40)); answers the screen.
GpuImage DrawCells(lwktest::PrimitiveGpu& t, const std::vector<uint8_t>& sheet, const std::vector<LwkCellUnitSpec>& flat,
                   const LwkCellUnitSpec& shaded) {
    LwkSglWriter w;
    const uint32_t top = w.AddNode(2, 0, "tree");
    const uint32_t n = w.AddNode(SGL_CELL_FRAME_TYPE_ID, 1, "cells");
    w.AddChild(top, n);
    const std::vector<uint8_t> block = LwkBuildCellFrameData(-2.0f, 0);
    w.SetTypeData(n, block.data(), block.size());
    LwkAddDrawEssences(w, n, 0xFFFFFFFFu, w.AddEmbeddedResource(sheet.data(), sheet.size(), "sheet.dds", "sheet.dds"));
    const auto add = [&](uint32_t type, const std::vector<uint8_t>& b) { w.AddEssence(n, type, b.data(), b.size()); };
    add(ESC_CELL_CROP_TYPE_ID, LwkBuildCellCropBlock({{0.0f, 0.0f, 0.5f, 1.0f}, {0.5f, 0.0f, 1.0f, 1.0f}}));
    std::vector<std::vector<LwkCellUnitSpec>> lists;
    std::vector<LwkCellNodeSpec> nodes;
    for (size_t i = 0; i < flat.size(); ++i) {
        lists.push_back({flat[i]});
        LwkCellNodeSpec node;
        node.key = LwkCellKey(3), node.index = int32_t(i), node.pos[0] = 8.0f + 32.0f * float(i), node.pos[1] = 8.0f;
        nodes.push_back(node);
    }
    add(ESC_CELL_UNIT_FLAT_TYPE_ID, LwkBuildCellUnitListsBlock(false, lists));
    add(ESC_CELL_UNIT_GOURAUD_TYPE_ID, LwkBuildCellUnitListsBlock(true, {{shaded}}));
    LwkCellNodeSpec node;
    node.key = LwkCellKey(5), node.pos[0] = 8.0f, node.pos[1] = 40.0f;
    nodes.push_back(node);
    add(ESC_CELL_ARRANGE_TYPE_ID, LwkBuildCellFrameArrangeBlock(nodes));
    std::vector<uint8_t> bytes = w.Finish();
    auto* data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
    EXPECT_FALSE(data->IsFailed());
    auto* f = static_cast<SglCellFrame*>(SglCellFrame::Create(nullptr, data, data->GetNode(1), nullptr));
    EXPECT_FALSE(f->IsFailed());
    f->Update(nullptr);
    t.gpu.Clear(kBackground);
    f->Draw(nullptr, nullptr, nullptr);
    GpuImage image = t.gpu.ReadRenderTarget();
    LwkGetDevice()->EndFrame();
    delete f;
    delete data;
    return image;
}

TEST(CellFrameGpu, UnitsShowTheirCropsAndCornerColoursAtTheirPlaces) {
    lwktest::PrimitiveGpu t;
    ASSERT_TRUE(t.Ok());
    LwkEscDispatcherCreate();
    LwkRegisterStandardEssences();
    LwkCellUnitSpec red, blue, shaded;
    red.key = LwkCellKey(1), red.index = 0, red.colourBlend = 5;
    blue = red, blue.index = 1;
    shaded = red;
    shaded.colours[0] = 0xFFFF0000u, shaded.colours[1] = 0xFF00FF00u;
    shaded.colours[2] = 0xFF0000FFu, shaded.colours[3] = 0xFFFFFFFFu;
    {
        // Left half red, right half blue: each flat unit shows its crop's half.
        const GpuImage image = DrawCells(t, lwktest::HalvesImage(), {red, blue}, red);
        EXPECT_TRUE(NearColor(image.At(16, 16), lwktest::kRed, 8)) << std::hex << image.At(16, 16);
        EXPECT_TRUE(NearColor(image.At(48, 16), lwktest::kBlue, 8)) << std::hex << image.At(48, 16);
        EXPECT_TRUE(NearColor(image.At(32, 16), kBackground, 2)) << "between the units";
        EXPECT_TRUE(NearColor(image.At(4, 4), kBackground, 2)) << "before the first unit";
    }
    {
        // Over white texels the gouraud unit shows its corners: red left-top, green left-bottom,
        // blue right-top.
        std::vector<uint32_t> white(64, 0xFFFFFFFFu);
        const GpuImage image = DrawCells(t, lwktest::DdsOf(8, 8, white), {red}, shaded);
        const uint32_t lt = image.At(9, 41), lb = image.At(9, 54), rt = image.At(22, 41);
        EXPECT_GT((lt >> 16) & 0xFF, 0xA0u) << std::hex << lt;
        EXPECT_GT((lb >> 8) & 0xFF, 0xA0u) << std::hex << lb;
        EXPECT_GT(rt & 0xFF, 0xA0u) << std::hex << rt;
        EXPECT_LT(lt & 0xFF, 0x40u) << std::hex << lt;
    }
    LwkEscDispatcherDestroy();
}

} // namespace
