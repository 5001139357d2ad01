#include "ui/boss_widgets.h"

#include "app/data_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "cabinet/backup_mgr.h"
#include "render/env_mgr.h"
#include "scene/scene_layer.h"
#include "sound/sound_mgr.h"
#include "zerith/ze_scalar.h"

#include <new>

namespace {

constexpr int kCommonSpriteBank = 45;
constexpr int kCallCropEntry = 88;
constexpr int kCallTextureEntry = 100;
constexpr int kCallSecondCropEntry = 80;
constexpr int kCallSecondTextureEntry = 92;
constexpr int32_t kCallPictureDepths[2] = {4000, 3998};
constexpr int32_t kCallClosingDepth = 4990;
constexpr int32_t kMusicFadeFrames = 25;
constexpr float kMusicLowered = 0.7f;
constexpr int32_t kFrameCounterLimit = 117440511;

}  // namespace

// ---- call-out ----

CUIBossAttackCall::CUIBossAttackCall() {
    if (!DataMgr_IsBankLoaded(kCommonSpriteBank)) {
        return;
    }
    m_pCrops = TsCreateCrops(kCommonSpriteBank, kCallCropEntry, kCallTextureEntry);
    m_pSecondCrops = TsCreateCrops(kCommonSpriteBank, kCallSecondCropEntry, kCallSecondTextureEntry);
    m_pScenes[0] = TsCreateScene(DataMgr_GetBankFile(kCommonSpriteBank, 67));
    m_pScenes[1] = TsCreateScene(DataMgr_GetBankFile(kCommonSpriteBank, 68));
    m_pSecondScene = TsCreateScene(DataMgr_GetBankFile(kCommonSpriteBank, 0));
    for (int i = 0; i < 2; ++i) {
        m_pictures[i].Start(m_pCrops, m_pScenes[i], false, 0.5f, kCallPictureDepths[i]);
        m_pictures[i].SetMotion(0);
        m_pictures[i].SetFrame(0.0f);
        m_pictures[i].Evaluate(false);
    }
    m_closing.Start(m_pSecondCrops, m_pSecondScene, false, 1.0f, kCallClosingDepth);
    m_closing.SetMotion(1);
    m_closing.SetFrame(0.0f);
    m_closing.Evaluate(false);
}

void CUIBossAttackCall::Draw() {
    if (m_shown == 0) return;
    if (ZeEnv* env = EnvMgr_GetEnv(52)) SceneSetCurrentLayer(env);
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m_pictures[0].Draw(&m);
    m_pictures[1].Draw(&m);
    m_closing.Draw(&m);
}

CUIBossAttackCall::~CUIBossAttackCall() {
    delete m_pScenes[0];
    delete m_pScenes[1];
    delete m_pSecondScene;
    delete m_pCrops;
    delete m_pSecondCrops;
}

bool CUIBossAttackCall::MotionEnded(const CTsPlayer& player) {
    const int32_t count = player.GetFrameCount();
    return count <= 0 || player.GetFrame() >= static_cast<float>(count);
}

void CUIBossAttackCall::Play(CTsPlayer& player, int32_t motion) {
    player.SetMotion(motion);
    player.SetFrame(0.0f);
    player.SetLoop(false);
    player.Evaluate(true);
}

void CUIBossAttackCall::Advance(CTsPlayer& player) {
    player.Update(1.0f);
    player.Evaluate(true);
}

void CUIBossAttackCall::Open() {
    m_shown = 1;
    Play(m_pictures[0], 0);
    Play(m_pictures[1], 0);
    m_closing.SetMotion(1);
    m_closing.SetFrame(1.0f);
    m_closing.SetLoop(false);
    m_closing.Evaluate(false);
    m_state = 0;
    SoundMgr_PlaySE(0xA0005, 1.0f);
    m_soundPlayed = 0;
    SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames,
                                 kMusicLowered * SoundMgr_RefreshBGMVolume(), 0);
}

void CUIBossAttackCall::Close() {
    m_shown = 1;
    Play(m_pictures[0], 1);
    Play(m_pictures[1], 1);
    m_state = 1;
    SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, SoundMgr_RefreshBGMVolume(), 0);
}

void CUIBossAttackCall::Update() {
    if (m_shown == 0) {
        return;
    }
    switch (m_state) {
    case 0:
        if (MotionEnded(m_pictures[0])) {
            Play(m_pictures[0], 2);
            Play(m_pictures[1], 2);
            m_timer = 0.0f;
            m_state = 2;
            m_step = 0;
        } else {
            Advance(m_pictures[0]);
            Advance(m_pictures[1]);
        }
        break;
    case 1:
        if (MotionEnded(m_pictures[0])) {
            m_shown = 0;
            m_state = -1;
        }
        Advance(m_pictures[0]);
        Advance(m_pictures[1]);
        break;
    case 2:
        switch (m_step) {
        case 0:
            Advance(m_pictures[0]);
            if (m_soundPlayed == 0 &&
                m_pictures[0].GetFrame() >= static_cast<float>(m_pictures[0].GetFrameCount() - 14)) {
                m_soundPlayed = 1;
                SoundMgr_PlaySE(0x10002, 1.0f);
            }
            if (MotionEnded(m_pictures[0])) {
                m_step = 1;
                m_timer = 12.0f;
                m_soundPlayed = 0;
            }
            break;
        case 1:
            m_timer -= GetFrameDeltaGS();
            if (m_soundPlayed == 0 && m_timer <= 4.0f) {
                m_soundPlayed = 1;
                SoundMgr_PlaySE(0xC0002, 1.0f);
            }
            if (m_timer <= 0.0f) {
                Advance(m_pictures[1]);
                m_timer = 30.0f;
                m_step = 2;
            }
            break;
        case 2:
            if (!MotionEnded(m_pictures[1])) {
                Advance(m_pictures[1]);
            } else {
                m_timer -= GetFrameDeltaGS();
                if (m_timer <= 0.0f) {
                    m_timer = -1.0f;
                    m_step = 3;
                    Play(m_closing, 1);
                }
            }
            break;
        default:
            break;
        }
        break;
    default:
        break;
    }
}

// ---- reticule ----

CUIBossAttackRank::CUIBossAttackRank() {
    if (DataMgr_IsBankLoaded(kCommonSpriteBank)) {
        m_pCrops = new (std::nothrow) CTsTextureCrops();
    }
}

CUIBossAttackRank::~CUIBossAttackRank() { delete m_pCrops; }

void CUIBossAttackRank::Start(float speed, int32_t state) {
    m_running = state;
    if (state != 1) {
        m_closingState = 0;
        return;
    }
    m_speed = speed;
    m_frameCounter = 0;
    m_jitter = 1.5f - ZeRandFloat(1.0f);
    m_inZone = 0;
    m_outcome = -1;
    m_closingState = 1;
    m_shrinkTimer = m_shrinkLength;
}

void CUIBossAttackRank::OpenWindow(int32_t open) {
    m_windowOpen = open;
    m_markerPhase = 0;
    m_markerDistance = 0.0f;
}

void CUIBossAttackRank::SetOutcome(int32_t outcome) {
    m_outcome = outcome;
    if (outcome == 1) {
        m_missDelay = 5.0f;
    }
    if (BackupMgr_GetGameMode() != 0) {
        AttackBossRankRecord record{m_lastDistance, kBarLength, m_zoneWidth, m_bounceCount, outcome != 1 ? 1 : 0};
        EventDispatch::GenerateEvent("AttackBossRankSet", &record);
    }
}

void CUIBossAttackRank::BeginClose() {
    m_closingState = 3;
    m_closingTimer = 15.0f;
}

void CUIBossAttackRank::CloseTarget() { m_closingState = 2; }

void CUIBossAttackRank::Update() {
    if (m_running == 0) {
        return;
    }
    if (m_outcome != 0 && m_outcome != 1) {
        if (m_windowOpen == 0 || m_markerPhase == 0) {
            if (++m_frameCounter > kFrameCounterLimit) {
                m_frameCounter = 0;
            }
        }
        if (m_windowOpen != 0 && m_markerPhase == 0) {
            m_bounceCount = 0;
        }
    }
    const float dt = GetFrameDeltaGS();
    if (m_windowOpen == 0) {
        switch (m_closingState) {
        case 1:
            m_shrinkTimer -= dt;
            if (m_shrinkTimer < 0.0f) {
                m_shrinkTimer = 0.0f;
            }
            break;
        case 2:
        case 4:
            // The closing motions have no frames in this build: they end at once.
            m_running = 0;
            m_closingState = 0;
            break;
        case 3:
            m_closingTimer -= dt;
            if (m_closingTimer <= 0.0f) {
                m_closingState = 4;
            }
            break;
        default:
            break;
        }
        return;
    }
    if (m_outcome == 1) {
        if (m_missDelay > 0.0f) {
            m_missDelay -= 1.0f;
        }
    } else if (m_outcome == 0) {
        // The centre target's motions have no frames in this build.
        m_running = 0;
    }
}
