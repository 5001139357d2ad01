// The water-wave vector that water materials hand to their shader. The task that advances it
// does not exist in this build, so the vector keeps its resting value. Main thread only.
#pragma once

#include "zerith/ze_math.h"

class WaveMgr {
public:
    // The current wave vector (x, y, z, w); (0, 0, 0, 1) while no wave task runs.
    static ZeVector GetWave();
};
