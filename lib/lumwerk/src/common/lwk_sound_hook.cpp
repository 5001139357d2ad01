// Sound hooks: silent in this system.
#include "common/lwk_sound_hook.h"

#include "common/lwk_heap.h"

namespace {
// Passed with the line number to both heap calls, naming the place of the allocation and of the
// free.
const char kSource[] = "lwk_sound_hook";
}

int32_t LwkSoundOpen() {
    return -1;
}

void LwkSoundRegister(int32_t, uint32_t, uint32_t) {}

void LwkSoundPlay(int32_t, int32_t) {}

void LwkSoundRelease(int32_t) {}

int32_t LwkSoundQueryA() {
    return 0;
}

int32_t LwkSoundQueryB() {
    return 0;
}

void LwkSoundHookA() {}
void LwkSoundHookB() {}
void LwkSoundHookC() {}

int32_t* LwkSoundCellOpen(uint32_t first, uint32_t second) {
    auto* cell = static_cast<int32_t*>(LwkAllocData(sizeof(int32_t), 0, kSource, __LINE__));
    if (cell == nullptr) {
        return nullptr;
    }
    *cell = LwkSoundOpen();
    // Runs even for the handle -1, which nothing here tests, so registering and releasing must
    // both accept it.
    LwkSoundRegister(*cell, first, second);
    return cell;
}

void LwkSoundCellClose(int32_t* cell) {
    if (cell == nullptr) {
        return;
    }
    // The handle lives in the cell, so it has to be read before the cell is freed.
    LwkSoundRelease(*cell);
    LwkFreeData(cell, kSource, __LINE__);
}
