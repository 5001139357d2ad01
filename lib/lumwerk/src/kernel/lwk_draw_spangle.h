// The draw of a sorted spangle: the steps of LwkSpangle::DrawNow around the spangle's draw
// (slot 6), with the sort manager that plays it and the pass it is told. The spangle's primitive
// binds its own textures and material.
//
// Main thread only; not thread safe.
#pragma once

#include <cstdint>

class LwkSpangle;
class LwkSpangleSortManager;

// The pass number as the third argument of a spangle's draw, and back.
inline void* LwkPassArg(int pass) {
    return reinterpret_cast<void*>(static_cast<intptr_t>(pass));
}
inline int LwkPassFromArg(void* arg) {
    return static_cast<int>(reinterpret_cast<intptr_t>(arg));
}

// Suspends the device's running effect, applies the node's fog choice, calls the spangle's draw
// with (drawParam as the parent, manager, LwkPassArg(pass)) unless the spangle is failed, reports
// the time to the performance analyser when it runs, then restores the device's draw state.
// Answers the result of resuming the device's effect (0 without a device or a null spangle).
int LwkDrawSpangle(LwkSpangle* spangle, void* drawParam, LwkSpangleSortManager* manager, int pass);
