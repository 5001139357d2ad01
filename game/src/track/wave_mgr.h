// The water-wave task and the wave vector that water materials hand to their shader. The wave
// time advances by 1/1200 per 60 Hz frame at game speed and stands still while the game is paused
// (pause level 1 or above). Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

class WaveMgr : public RvTask {
public:
    // The task under `parent`; null for a null parent or when memory is short.
    static WaveMgr* Create(RvTask* parent);
    // Publishes itself as g_pWaveMgr; the wave time starts at 0.
    explicit WaveMgr(RvTask* parent);
    ~WaveMgr() override;

    // Advances the wave time and recomputes the wave.
    void Update() override;

    // The current wave vector (x, y, z, w) of the manager; (0, 0, 0, 1) without one. Water
    // materials use x, y and z.
    static ZeVector GetWave();

    float m_waveX = 0.0f; // fractional part of 7 t
    float m_waveY = 0.0f; // 0.75 + 0.25 sin(30 t)
    float m_waveZ = 0.0f; // fractional part of 5 t
    float m_waveW = 0.0f; // unused
    float m_time = 0.0f;  // t
};

// The task created last, null when there is none.
extern WaveMgr* g_pWaveMgr;
