#include "track/track_mgrs.h"

#include <new>

ObstacleMgr* g_pObstacleMgr = nullptr;
PowerupMgr* g_pPowerupMgr = nullptr;
RingMgr* g_pRingMgr = nullptr;
ObjMgr* g_pObjMgr = nullptr;
GamePlayTemplateAnalyzer* g_pGamePlayTemplateAnalyzer = nullptr;

namespace {

template <typename T> T* MakeChild(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) T(parent);
}

template <typename T> void Unpublish(T*& global, T* self) {
    if (global == self) {
        global = nullptr;
    }
}

} // namespace

ObstacleMgr* ObstacleMgr::Create(RvTask* parent) { return MakeChild<ObstacleMgr>(parent); }
ObstacleMgr::ObstacleMgr(RvTask* parent) : RvTask(parent) { g_pObstacleMgr = this; }
ObstacleMgr::~ObstacleMgr() { Unpublish(g_pObstacleMgr, this); }

PowerupMgr* PowerupMgr::Create(RvTask* parent) { return MakeChild<PowerupMgr>(parent); }
PowerupMgr::PowerupMgr(RvTask* parent) : RvTask(parent) { g_pPowerupMgr = this; }
PowerupMgr::~PowerupMgr() { Unpublish(g_pPowerupMgr, this); }

RingMgr* RingMgr::Create(RvTask* parent) { return MakeChild<RingMgr>(parent); }
RingMgr::RingMgr(RvTask* parent) : RvTask(parent) { g_pRingMgr = this; }
RingMgr::~RingMgr() { Unpublish(g_pRingMgr, this); }

ObjMgr* ObjMgr::Create(RvTask* parent) { return MakeChild<ObjMgr>(parent); }
ObjMgr::ObjMgr(RvTask* parent) : RvTask(parent) { g_pObjMgr = this; }
ObjMgr::~ObjMgr() { Unpublish(g_pObjMgr, this); }

GamePlayTemplateAnalyzer* GamePlayTemplateAnalyzer::Create(RvTask* parent) {
    if (g_pGamePlayTemplateAnalyzer != nullptr) {
        return g_pGamePlayTemplateAnalyzer;
    }
    return MakeChild<GamePlayTemplateAnalyzer>(parent);
}
GamePlayTemplateAnalyzer::GamePlayTemplateAnalyzer(RvTask* parent) : RvTask(parent) {
    g_pGamePlayTemplateAnalyzer = this;
}
GamePlayTemplateAnalyzer::~GamePlayTemplateAnalyzer() { Unpublish(g_pGamePlayTemplateAnalyzer, this); }

void PowerupMgrSetMode(int32_t mode) {
    if (g_pPowerupMgr != nullptr) {
        g_pPowerupMgr->m_mode = mode;
    }
}

int RingMgr_ScatterRings() { return 0; }

void GamePlayTemplateAnalyzerSetGate(int32_t) {}

int32_t GamePlayTemplateAnalyzerGetGate() { return 0; }
