// Sound hooks: silent answers, and the handle cells of the sound essence on the data heap.
#include "common/lwk_heap.h"
#include "common/lwk_sound_hook.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

TEST(LwkSoundHook, HooksAnswerSilently) {
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(LwkSoundOpen(), -1);
    }
    EXPECT_EQ(LwkSoundQueryA(), 0);
    EXPECT_EQ(LwkSoundQueryB(), 0);
    // Playing, registering and releasing any handle, and the spare hooks, do nothing.
    LwkSoundRegister(-1, 1, 2);
    LwkSoundPlay(-1, 1);
    LwkSoundPlay(7, 0);
    LwkSoundRelease(-1);
    LwkSoundHookA();
    LwkSoundHookB();
    LwkSoundHookC();
}

TEST(LwkSoundHook, HandleCellsHoldTheOpenedHandleAndAreFreed) {
    lwktest::ScopedHeaps heaps;
    const uint32_t baseline = heaps.BytesInUse();
    std::vector<int32_t*> cells;
    for (uint32_t entry = 0; entry < 4; ++entry) {
        int32_t* cell = LwkSoundCellOpen(entry, entry * 10);
        ASSERT_NE(cell, nullptr);
        EXPECT_EQ(*cell, -1);
        cells.push_back(cell);
    }
    EXPECT_GT(heaps.BytesInUse(), baseline);
    for (int32_t* cell : cells) {
        LwkSoundCellClose(cell);
    }
    LwkSoundCellClose(nullptr);
    EXPECT_EQ(heaps.BytesInUse(), baseline);

    // Without a data heap there is no cell.
    LwkSetDataHeap(nullptr);
    EXPECT_EQ(LwkSoundCellOpen(0, 0), nullptr);
}

} // namespace
