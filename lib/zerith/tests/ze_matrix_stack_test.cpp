// The environment's matrix block and the projected-texture record.
#include "ze_texture_testing.h"

#include "kx/kx_draw_settings.h"
#include "oxmere/ox_heap.h"
#include "oxmere_testing/capture.h"
#include "zerith/ze_matrix_stack.h"
#include "zerith/ze_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// In a 4 x 4 matrix the diagonal elements are 0, 5, 10 and 15, the multiples of 5. The comparison
// is exact.
bool IsIdentity(const ZeMatrix& m) {
    for (int i = 0; i < 16; ++i)
        if (m.m[i] != (i % 5 == 0 ? 1.0f : 0.0f))
            return false;
    return true;
}

TEST(ZeMatrixStack, TakesItsBlockFromTheHeapAndGivesItBack) {
    // 16384 bytes hold the 64 matrices of the first stack, 64 * 64 = 4096 bytes, but not the 1024
    // of the second, which need 65536.
    alignas(64) static unsigned char area[16384];
    OxHeap heap(area, sizeof area, 64);
    ASSERT_TRUE(heap.IsReady());
    OxHeapStatistics before{}, during{}, after{};
    heap.GetStatistics(&before);
    {
        ZeMatrixStack stack(64, &heap);
        ASSERT_NE(stack.m_pBase, nullptr);
        EXPECT_EQ(stack.m_pHeap, &heap);
        EXPECT_EQ(stack.m_pTop, stack.m_pBase);
        EXPECT_EQ(stack.m_iCapacity, 64);
        EXPECT_EQ(stack.m_iDepth, 0);
        EXPECT_TRUE(IsIdentity(*stack.m_pTop));
        heap.GetStatistics(&during);
        // A lower bound, because the heap may use more than the 4096 bytes asked for.
        EXPECT_GE(during.used_bytes, before.used_bytes + 64 * 64);
        stack.m_pBase[63].m[15] = 2.0f; // the whole block is the stack's
    }
    // Read after the inner scope has closed, so the stack's destructor has already run.
    heap.GetStatistics(&after);
    EXPECT_EQ(after.used_bytes, before.used_bytes);

    // A block the heap cannot give leaves an empty stack whose destructor frees nothing.
    {
        ZeMatrixStack stack(1024, &heap);
        EXPECT_EQ(stack.m_pBase, nullptr);
        EXPECT_EQ(stack.m_pTop, nullptr);
        // The heap pointer is cleared too, although a heap was passed in.
        EXPECT_EQ(stack.m_pHeap, nullptr);
        EXPECT_EQ(stack.m_iCapacity, 0);
    }
    heap.GetStatistics(&after);
    EXPECT_EQ(after.used_bytes, before.used_bytes);

    // A null heap is allowed and still yields a block, whereas a capacity of 0 yields none.
    ZeMatrixStack global(4, nullptr);
    ASSERT_NE(global.m_pBase, nullptr);
    EXPECT_TRUE(IsIdentity(global.m_pBase[0]));
    ZeMatrixStack none(0, nullptr);
    EXPECT_EQ(none.m_pBase, nullptr);
}

TEST(ZeProjTexture, ApplyNeedsSlotZeroOrOneAndASurface) {
    oxtest::DebugCapture capture;
    zetest::ZeLibrary lib;
    ASSERT_EQ(lib.init_result, 1);
    ZeProjTexture record;
    // Fills the record with non-zero bytes so that Clear has to write every field checked below.
    std::memset(&record, 0x7F, sizeof record);
    record.Clear();
    EXPECT_EQ(record.surface, nullptr);
    EXPECT_TRUE(IsIdentity(record.matrix));
    EXPECT_EQ(record.r, 0.0f);
    EXPECT_EQ(record.b, 0.0f);
    EXPECT_EQ(record.Apply(0), 0) << "no surface";
    ZeTextureSurface surface(16, 16, ZE_TEXTYPE_RENDER);
    // The record keeps a plain pointer, so the surface has to live as long as the record is
    // applied.
    record.surface = &surface;
    // The surface is set by now, so these two refusals come from the slot number alone.
    EXPECT_EQ(record.Apply(2), 0);
    EXPECT_EQ(record.Apply(-1), 0);
    EXPECT_EQ(record.Apply(0), 1);
    EXPECT_EQ(record.Apply(1), 1);
}

TEST(ZeProjTexture, ApplyFillsTheModelLibrarysProjectedSlot) {
    oxtest::DebugCapture capture;
    zetest::ZeLibrary lib;
    ASSERT_EQ(lib.init_result, 1);
    ZeTextureSurface surface(16, 16, ZE_TEXTYPE_RENDER);
    ZeProjTexture record;
    record.Clear();
    record.surface = &surface;
    // One element off the identity is enough to tell that the record's matrix reached the slot.
    record.matrix.m[12] = 3.0f;
    record.r = 0.25f;
    record.g = 0.5f;
    record.b = 0.75f;
    ASSERT_EQ(record.Apply(1), 1);
    kxProjTexParam slot{};
    kxGetProjTexParam(1, &slot);
    EXPECT_EQ(slot.texture, surface.GetTexList()->records);
    EXPECT_EQ(slot.matrix[12], 3.0f);
    EXPECT_EQ(slot.colour[0], 0.25f);
    EXPECT_EQ(slot.colour[1], 0.5f);
    EXPECT_EQ(slot.colour[2], 0.75f);
    // Border addressing with a white border, filtered both ways.
    EXPECT_EQ(slot.sampler.address_u, 4u);
    EXPECT_EQ(slot.sampler.border_colour, 0xFFFFFFFFu);
    EXPECT_EQ(slot.sampler.mag_filter, 2u);
    EXPECT_EQ(slot.sampler.min_filter, 2u);
    // The slot points at the surface's texture records, so it is reset while the surface still
    // exists.
    kxResetProjTextures();
}

} // namespace
