/*
 * Runs two screens as tasks under the mode controller: one that advances the start-up work and one
 * that shows an I/O-board error. CJvsCon feeds its step number back into BootProgressStep each
 * frame and asks for the next mode when the result is negative. CJvsErr requests its bank on
 * construction; its PreUpdate waits for the bank, builds the scene and sets a task flag, without
 * which Update and Draw do nothing.
 */
#include "cabinet/jvs_con.h"

#include "app/boot_screen.h"
#include "app/mode_ctrl.h"
#include "app/data_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "render/data_container.h"
#include "render/env_mgr.h"
#include "sound/sound_mgr.h"
#include "ui/tessaly.h"
#include "zerith/ze_math.h"

#include <new>

CJvsCon::CJvsCon(RvTask* parent) : RvTask(parent) {
    SoundMgr_StopAll(1);
}

CJvsCon::~CJvsCon() = default;

void CJvsCon::PreUpdate() {
    m_iStep = BootProgressStep(m_iStep);
    if (m_iStep < 0) {
        ModeCtrl_GoNextMode();
    }
    ++m_iFrames;
}

namespace {

constexpr int kErrorBank = 53;
constexpr int32_t kErrorDepth = 5000;
constexpr int32_t kErrorEnv = 51;

} // namespace

int32_t JvsErr_FrameOfBoardState(int32_t state) {
    switch (state) {
    case 1:
        return 1;
    case 2:
        return 6;
    case 4:
        return 5;
    case 5:
        return 3;
    case 6:
        return 4;
    default:
        return 0;
    }
}

// If the player cannot be allocated, PreUpdate returns early every frame and the set-up flag stays
// clear, so Update and Draw do not touch the null pointer.
CJvsErr::CJvsErr(RvTask* parent) : RvTask(parent), m_pPlayer(new (std::nothrow) CTsPlayer()) {
    DataMgr_RequestLoad(kErrorBank, 0);
    SoundMgr_StopAll(1);
}

// The player was started on the scene and the crops, and those were built from the bank's files,
// so the bank is freed last.
CJvsErr::~CJvsErr() {
    delete m_pPlayer;
    delete m_pScene;
    delete m_pCrops;
    DataMgr_RequestFree(kErrorBank, 0);
}

void CJvsErr::PreUpdate() {
    if ((GetTaskFlags() & kJvsErrSetUpFlag) != 0 || m_pPlayer == nullptr || !DataMgr_IsBankLoaded(kErrorBank)) {
        return;
    }
    m_pScene = TsCreateScene(DataMgr_GetBankFile(kErrorBank, 0));
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kErrorBank, 1));
    if (m_pScene == nullptr || m_pCrops == nullptr) {
        return;
    }
    m_pCrops->SetTexture(DataMgr_GetBankFile(kErrorBank, 2));
    m_pPlayer->Start(m_pCrops, m_pScene, false, 1.0f, kErrorDepth);
    m_pPlayer->SetMotion(0);
    // The frame is chosen once: a later board state leaves the screen as it is.
    m_pPlayer->SetFrame(float(JvsErr_FrameOfBoardState(JvsMgr_GetBoardState())));
    SetTaskFlags(GetTaskFlags() | kJvsErrSetUpFlag);
}

void CJvsErr::Update() {
    if ((GetTaskFlags() & kJvsErrSetUpFlag) != 0) {
        m_pPlayer->Evaluate(false);
    }
}

void CJvsErr::Draw() {
    if (!(GetTaskFlags() & kJvsErrSetUpFlag) != 0) {
        return;
    }
    EnvMgr_SetCurrentEnv(kErrorEnv);
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    m_pPlayer->Draw(&identity);
}

void CJvsCon_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CJvsCon(g_CModeCtrl));
}

void CJvsErr_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CJvsErr(g_CModeCtrl));
}
