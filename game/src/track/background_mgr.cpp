#include "track/background_mgr.h"

#include "app/diff_mgr.h"
#include "app/game_mgr.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "runner/character.h"
#include "zerith/ze_scalar.h"

#include <new>

namespace {

// The script signal raised when a stage's run exists.
constexpr int kSignalStageCreate = 13;

} // namespace

CBackgroundMgr* g_pBackgroundMgr = nullptr;

CBackgroundMgr* CBackgroundMgr::Create(RvTask* parent) { return new (std::nothrow) CBackgroundMgr(parent); }

CBackgroundMgr::CBackgroundMgr(RvTask* parent) : RvTask(parent) { g_pBackgroundMgr = this; }

CBackgroundMgr::~CBackgroundMgr() {
    if (g_pBackgroundMgr == this) {
        g_pBackgroundMgr = nullptr;
    }
}

void CBackgroundMgr::Update() {
    // The run counts as complete as soon as a stage was created.
    if (m_ready == 0 && m_pending != 0) {
        m_ready = 1;
        m_pending = 0;
        if (m_stageType == BG_STAGE_1) {
            ScriptMgr_SendSignal(kSignalStageCreate);
        }
    }
}

void CBackgroundMgr::CreateStage(int32_t type, int32_t value) {
    StageMgr_ResetStage();
    m_ready = 0;
    m_pending = 0;
    m_stageValue = value;
    m_stageType = type;
    switch (type) {
    case BG_STAGE_1:
        GmMgr_SetStageType(0);
        m_theme = BackupMgr_GetSelectedZone();
        DiffMgr_BuildStage(0);
        break;
    case BG_STAGE_2:
        GmMgr_SetStageType(1);
        DiffMgr_BuildStage(1);
        break;
    case BG_STAGE_BOSS:
        GmMgr_SetStageType(2);
        DiffMgr_BuildStage(2);
        if (BossBattleSystem* boss = GetBossBattleSystem()) {
            boss->Prepare();
        }
        CharacterEndIntroRun();
        break;
    case BG_STAGE_TUTORIAL:
        GmMgr_SetStageType(3);
        m_theme = 0;
        break;
    case BG_STAGE_DEMO0:
    case BG_STAGE_DEMO1:
    case BG_STAGE_DEMO2:
        GmMgr_SetStageType(4);
        m_theme = ZeRandInt(3);
        break;
    case BG_STAGE_BOSSDEMO:
        GmMgr_SetStageType(5);
        m_theme = ZeRandInt(3);
        break;
    case BG_STAGE_REDEMPTION:
        GmMgr_SetStageType(6);
        m_theme = BackupMgr_GetSelectedZone();
        DiffMgr_BuildStage(8);
        ScriptMgr_SendSignal(kSignalStageCreate);
        break;
    default:
        return;
    }
    m_pending = 1;
}

void CBackgroundMgr::DestroyStage() {
    m_ready = 0;
    m_pending = 0;
}

void CBackgroundMgr::ClearParts() { DestroyStage(); }

void BackgroundCreateStage(int32_t type, int32_t value) {
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->CreateStage(type, value);
    }
}

int BackgroundIsStageReady() { return g_pBackgroundMgr ? g_pBackgroundMgr->m_ready : 0; }

void BackgroundClearParts() {
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->ClearParts();
    }
}

void BackgroundMgr_ClearStage() { BackgroundClearParts(); }

int BackgroundGetTheme() {
    if (g_pBackgroundMgr == nullptr) {
        return 0;
    }
    int t = g_pBackgroundMgr->m_theme % 3;
    return t < 0 ? t + 3 : t;
}
