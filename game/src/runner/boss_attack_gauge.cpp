/*
 * Plays the boss attack gauge as a set of motions on one sprite scene loaded from a data bank.
 * Start poses the first frames of a state, Update moves that state on by one step per call, and
 * Draw shows the result. State 0 is the intro, 1 to 3 fill the gauge from one stop to the next, 4
 * is the outro that ends by hiding it, and -1 is idle.
 */
#include "runner/boss_attack_gauge.h"

#include "app/data_mgr.h"
#include "render/env_mgr.h"
#include "zerith/ze_math.h"
#include "zerith/ze_scalar.h"

#include <new>

namespace {

constexpr int kCommonSpriteBank = 45;
constexpr int kCropsEntry = 81;
constexpr int kTextureEntry = 93;
constexpr int kSceneEntry = 1;
constexpr int kSpriteLayer = 52;
constexpr float kFlashFrames = 30.0f;
constexpr float kGlowFrames = 30.0f;

}  // namespace

BossAttackGauge::BossAttackGauge() {
    m_stops[1] = 40 + static_cast<int32_t>(ZeRandFloat(11.0f));
    m_stops[2] = 70 + static_cast<int32_t>(ZeRandFloat(11.0f));
    if (!DataMgr_IsBankLoaded(kCommonSpriteBank)) return;
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kCommonSpriteBank, kCropsEntry));
    m_pScene = TsCreateScene(DataMgr_GetBankFile(kCommonSpriteBank, kSceneEntry));
    if (m_pCrops == nullptr || m_pScene == nullptr) {
        delete m_pCrops;
        delete m_pScene;
        m_pCrops = nullptr;
        m_pScene = nullptr;
        return;
    }
    m_pCrops->SetTexture(DataMgr_GetBankFile(kCommonSpriteBank, kTextureEntry));
    m_player.Start(m_pCrops, m_pScene, false, 1.0f, 5000);
    Select(MOTION_INTRO, 0.0f);
}

BossAttackGauge::~BossAttackGauge() {
    delete m_pScene;
    delete m_pCrops;
}

float BossAttackGauge::GetPosedFrame(int32_t motion) const {
    return motion >= 0 && motion < MOTION_COUNT ? m_posed[motion] : -1.0f;
}

// motion indexes m_posed unchecked, so it must be a valid motion number. The player stays on the
// motion selected last.
void BossAttackGauge::Select(int32_t motion, float frame) {
    m_player.SetMotion(motion);
    m_player.SetFrame(frame);
    m_player.Evaluate(true);
    m_posed[motion] = frame;
}

void BossAttackGauge::Start(int32_t state) {
    m_state = state;
    if (state == 0) {
        Select(MOTION_FLASH, 0.0f);
        Select(MOTION_TRAIL, 0.0f);
        // Selected last because PlayToEnd advances whichever motion the player is on.
        Select(MOTION_INTRO, 0.0f);
    } else if (state == 4) {
        Select(MOTION_FLASH, 0.0f);
        Select(MOTION_OUTRO, 0.0f);
    } else if (state >= 1 && state <= 3) {
        const float from = static_cast<float>(m_stops[state - 1]);
        Select(MOTION_FLASH, 0.0f);
        Select(MOTION_FILL, from);
        Select(MOTION_TRAIL, from);
        m_flashFrame = 0.0f;
        m_fillFrame = from;
        m_trailFrame = from;
        m_fillAccel = -0.4f;
        m_fillSpeed = 6.0f;
        if (state == 2) {
            Select(MOTION_GLOW, 0.0f);
            m_glowFrame = 0.0f;
        }
    }
}

bool BossAttackGauge::PlayToEnd() {
    if (m_player.GetFrame() < static_cast<float>(m_player.GetFrameCount())) {
        m_player.Update(1.0f);
        return false;
    }
    return true;
}

void BossAttackGauge::Update() {
    if (!m_visible) return;
    if (m_state == 0) {
        if (PlayToEnd()) m_state = -1;
    } else if (m_state == 4) {
        if (PlayToEnd()) {
            m_state = -1;
            m_visible = 0;
        }
    } else if (m_state >= 1 && m_state <= 3) {
        const float goal = static_cast<float>(m_stops[m_state]);
        bool done = true;
        // From 47 to 72 the fill is posed at 47, 53, 58.6, 63.8 and 68.6 while the speed falls by
        // 0.4 a step, never below 1. The next value, 73, is past the goal, so 71 is posed instead.
        if (m_fillFrame < goal) {
            Select(MOTION_FILL, m_fillFrame);
            m_fillFrame += m_fillSpeed;
            if (m_fillFrame >= goal) Select(MOTION_FILL, goal - 1.0f);
            m_fillSpeed += m_fillAccel;
            if (m_fillSpeed < 1.0f) m_fillSpeed = 1.0f;
            done = false;
        } else {
            // The trail starts only after the fill has arrived, then follows by one frame per
            // update.
            if (goal > m_trailFrame) {
                Select(MOTION_TRAIL, m_trailFrame);
                done = false;
            }
            m_trailFrame += 1.0f;
        }
        if (m_flashFrame < kFlashFrames) {
            Select(MOTION_FLASH, m_flashFrame);
            // Frames 0 to 28 take fifteen updates, and the state cannot end before them even if
            // fill and trail are done.
            m_flashFrame += 2.0f;
        } else if (done) {
            m_state = -1;
        }
    }
    // Runs outside the states: once state 2 has started the glow, it loops through frames 0 to 28
    // in later states and while idle.
    if (m_visible && m_glowFrame >= 0.0f) {
        Select(MOTION_GLOW, m_glowFrame);
        m_glowFrame += 2.0f;
        if (m_glowFrame >= kGlowFrames) m_glowFrame = 0.0f;
    }
}

void BossAttackGauge::Draw() {
    if (!m_visible || m_pScene == nullptr) return;
    EnvMgr_SetCurrentEnv(kSpriteLayer);
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m_player.Draw(&m);
}
