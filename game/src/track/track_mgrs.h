// The track world's entity managers that the game's task set creates. This build creates the
// tasks only: they place and update nothing. Each publishes its most recent instance, cleared by
// its destructor. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class ObstacleMgr : public RvTask {
public:
    static ObstacleMgr* Create(RvTask* parent);
    explicit ObstacleMgr(RvTask* parent);
    ~ObstacleMgr() override;
};

class PowerupMgr : public RvTask {
public:
    static PowerupMgr* Create(RvTask* parent);
    explicit PowerupMgr(RvTask* parent);
    ~PowerupMgr() override;

    int32_t m_mode = 0;
};

class RingMgr : public RvTask {
public:
    static RingMgr* Create(RvTask* parent);
    explicit RingMgr(RvTask* parent);
    ~RingMgr() override;
};

class ObjMgr : public RvTask {
public:
    static ObjMgr* Create(RvTask* parent);
    explicit ObjMgr(RvTask* parent);
    ~ObjMgr() override;
};

class GamePlayTemplateAnalyzer : public RvTask {
public:
    // Creates the analyser unless one exists (then that one); null for a null parent.
    static GamePlayTemplateAnalyzer* Create(RvTask* parent);
    explicit GamePlayTemplateAnalyzer(RvTask* parent);
    ~GamePlayTemplateAnalyzer() override;

    int32_t m_gate = 0;
};

extern ObstacleMgr* g_pObstacleMgr;
extern PowerupMgr* g_pPowerupMgr;
extern RingMgr* g_pRingMgr;
extern ObjMgr* g_pObjMgr;
extern GamePlayTemplateAnalyzer* g_pGamePlayTemplateAnalyzer;

// Stores the power-up manager's mode; nothing without a manager.
void PowerupMgrSetMode(int32_t mode);
// The scattered rings: 0, no ring is held in this build.
int RingMgr_ScatterRings();

// The analyser's gate flag: nothing and 0 without an analyser in this build.
void GamePlayTemplateAnalyzerSetGate(int32_t on);
int32_t GamePlayTemplateAnalyzerGetGate();
