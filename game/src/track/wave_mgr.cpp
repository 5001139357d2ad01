#include "track/wave_mgr.h"

#include <new>

WaveMgr* g_pWaveMgr = nullptr;

WaveMgr* WaveMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) WaveMgr(parent);
}

WaveMgr::WaveMgr(RvTask* parent) : RvTask(parent) { g_pWaveMgr = this; }

WaveMgr::~WaveMgr() {
    if (g_pWaveMgr == this) {
        g_pWaveMgr = nullptr;
    }
}

ZeVector WaveMgr::GetWave() { return ZeVector{0.0f, 0.0f, 0.0f, 1.0f}; }
