// The water-wave task and the wave vector that water materials hand to their shader. The task
// does not advance the wave yet, so the vector keeps its resting value. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

class WaveMgr : public RvTask {
public:
    // The task under `parent`; null for a null parent or when memory is short.
    static WaveMgr* Create(RvTask* parent);
    explicit WaveMgr(RvTask* parent);
    ~WaveMgr() override;

    // The current wave vector (x, y, z, w); (0, 0, 0, 1) while the wave does not move.
    static ZeVector GetWave();
};

// The task created last, null when there is none.
extern WaveMgr* g_pWaveMgr;
