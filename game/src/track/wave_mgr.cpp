#include "track/wave_mgr.h"

ZeVector WaveMgr::GetWave() { return ZeVector{0.0f, 0.0f, 0.0f, 1.0f}; }
