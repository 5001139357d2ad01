/*
 * Advances one wave time and derives two repeating 0-to-1 ramps and a sine level from it, which
 * the static getter hands out through the global pointer.
 */
#include "track/wave_mgr.h"

#include "app/frame_timer.h"
#include "app/pause_mgr.h"

#include <cmath>
#include <new>

WaveMgr* g_pWaveMgr = nullptr;

WaveMgr* WaveMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) WaveMgr(parent);
}

WaveMgr::WaveMgr(RvTask* parent) : RvTask(parent) {
    g_pWaveMgr = this;
}

WaveMgr::~WaveMgr() {
    // A later instance may have taken over the pointer; clearing it then would cut callers off
    // from the newer task.
    if (g_pWaveMgr == this) {
        g_pWaveMgr = nullptr;
    }
}

void WaveMgr::Update() {
    if (!PauseMgr_IsLevelBelow(1)) {
        return;
    }
    m_time += GetFrameDeltaGS() / 1200.0f;
    const double t = m_time;
    m_waveY = static_cast<float>(0.75 + 0.25 * std::sin(30.0 * t));
    m_waveX = static_cast<float>(7.0 * t - std::floor(7.0 * t));
    m_waveZ = static_cast<float>(5.0 * t - std::floor(5.0 * t));
}

ZeVector WaveMgr::GetWave() {
    if (g_pWaveMgr == nullptr) {
        return ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    }
    return ZeVector{g_pWaveMgr->m_waveX, g_pWaveMgr->m_waveY, g_pWaveMgr->m_waveZ, g_pWaveMgr->m_waveW};
}
