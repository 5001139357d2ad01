/*
 * Drives two boss-fight overlays from sprite motions: a call-out that plays its pictures in
 * sequence while the music is lowered, and a reticule whose marker swings towards a centre target
 * until an outcome is set. For the call-out, Open and Close choose a state and Update walks
 * through it. The reticule needs Start with state 1, then OpenWindow, which loads the movement
 * values of the current attack. Its Update counts frames and plays motions, but the marker moves
 * inside Draw. SetOutcome freezes the marker; with the window closed, m_closingState decides what
 * is played and drawn.
 */
#include "ui/boss_widgets.h"

#include "app/data_mgr.h"
#include "app/diff_mgr.h"
#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "cabinet/backup_mgr.h"
#include "kx/kx_math.h"
#include "render/env_mgr.h"
#include "runner/auto_play.h"
#include "runner/camera_table.h"
#include "scene/scene_layer.h"
#include "sound/sound_mgr.h"
#include "ui/widgets.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_scalar.h"

#include <algorithm>
#include <cmath>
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

// A count of zero or less reads as ended, so Update does not wait on an empty motion. A motion of
// 40 frames ends when the frame reaches 40, not 39.
bool CUIBossAttackCall::MotionEnded(const CTsPlayer& player) {
    const int32_t count = player.GetFrameCount();
    return count <= 0 || player.GetFrame() >= static_cast<float>(count);
}

// Looping has to be off, because Update leaves a state when the frame reaches the motion's end.
void CUIBossAttackCall::Play(CTsPlayer& player, int32_t motion) {
    player.SetMotion(motion);
    player.SetFrame(0.0f);
    player.SetLoop(false);
    player.Evaluate(true);
}

// The step is a fixed 1 per call, whereas the waits in Update count down by GetFrameDeltaGS.
void CUIBossAttackCall::Advance(CTsPlayer& player) {
    player.Update(1.0f);
    player.Evaluate(true);
}

void CUIBossAttackCall::Open() {
    m_shown = 1;
    Play(m_pictures[0], 0);
    Play(m_pictures[1], 0);
    // The closing picture is parked on frame 1 until step 3 of Update restarts it from frame 0.
    m_closing.SetMotion(1);
    m_closing.SetFrame(1.0f);
    m_closing.SetLoop(false);
    m_closing.Evaluate(false);
    m_state = 0;
    SoundMgr_PlaySE(0xA0005, 1.0f);
    // Without this reset, a call-out reopened after the step 1 sound would skip the step 0 sound.
    m_soundPlayed = 0;
    SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames,
                                 kMusicLowered * SoundMgr_RefreshBGMVolume(), 0);
}

// Sets the state directly, so it also interrupts an unfinished sequence, and fades the music back
// to the volume that Open lowered.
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
        // Picture 0 alone times the change. Both pictures go to motion 2 together, but picture 1
        // then rests on frame 0 until the wait in step 1 has run out.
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
            // Sounds 14 frames before the end, for example at frame 46 of 60. With 14 frames or
            // fewer the threshold is zero or below, so it sounds at the first check.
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
            // The wait starts at 12, so this sounds after 8 units, 4 before picture 1 starts to
            // move.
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
            // The 30 set in step 1 starts to run down after picture 1 has finished, so the
            // finished pictures stay on show for that long.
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

namespace {

constexpr int kRankCropEntry = 89;
constexpr int kRankTextureEntry = 101;
// Scene entries of the pieces 0 to 3, the centre target and the marker.
constexpr int kRankSceneEntries[CUIBossAttackRank::kPartCount] = {69, 74, 70, 71, 72, 73};
constexpr int32_t kRankDepth = 4998;
constexpr float kPi = 3.14159265f;
const float kGrey[4] = {0.15f, 0.15f, 0.15f, 1.0f};
const float kYellow[4] = {1.0f, 1.0f, 0.0f, 1.0f};
const float kGreen[4] = {0.0f, 1.0f, 0.0f, 1.0f};
const float kWhite[4] = {1.0f, 1.0f, 1.0f, 1.0f};

// Poses a part without advancing it, so repeated calls hold it on the same frame.
void PosePart(CTsPlayer& p, int32_t motion, float frame) {
    p.SetMotion(motion);
    p.SetFrame(frame);
    p.Evaluate(false);
}

bool Ended(const CTsPlayer& p) {
    const int32_t count = p.GetFrameCount();
    return count < 0 || p.GetFrame() >= static_cast<float>(count);
}

}  // namespace

CUIBossAttackRank::CUIBossAttackRank() {
    // Read ahead of the bank check so that it is set even when no pictures load. MoveMarker
    // divides by it, so it must stay above zero.
    m_appearFrames = UI_GetPositiveParameter("UITARGET_APPEAR_FRAME");
    if (!DataMgr_IsBankLoaded(kCommonSpriteBank)) return;
    m_pCrops = TsCreateCrops(kCommonSpriteBank, kRankCropEntry, kRankTextureEntry);
    for (int i = 0; i < kPartCount; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kCommonSpriteBank, kRankSceneEntries[i]));
        m_players[i].Start(m_pCrops, m_pScenes[i], false, 1.0f, kRankDepth);
        m_players[i].Evaluate(false);
        m_players[i].SetVisible(0);
    }
}

CUIBossAttackRank::~CUIBossAttackRank() {
    for (Tessaly::CScene* scene : m_pScenes) delete scene;
    delete m_pCrops;
}

// State 1 resets the reticule for a new attack and 0 stops it. Another value keeps it running
// without the reset; while the window is closed, Draw then shows piece 0 alone.
void CUIBossAttackRank::Start(float speed, int32_t state) {
    m_running = state;
    if (state != 1) {
        m_closingState = 0;
        return;
    }
    for (CTsPlayer& p : m_players) {
        PosePart(p, 0, 0.0f);
        p.SetVisible(1);
        p.SetSpeed(speed);
    }
    m_speed = speed;
    m_frameCounter = 0;
    m_jitter = 1.5f - ZeRandFloat(1.0f);
    m_inZone = 0;
    m_outcome = -1;
    m_closingState = 1;
    m_shrinkTimer = m_shrinkLength;
}

// The attack's type and movement values are read once here, so a change of attack needs another
// call. Without a boss, a default record supplies type and divisor. The marker is reset for an
// open value of 0 as well.
void CUIBossAttackRank::OpenWindow(int32_t open) {
    m_windowOpen = open;
    m_markerPhase = 0;
    const Boss* boss = GetBoss();
    const BossAttackRecord record = boss != nullptr ? boss->GetAttackRecord() : BossAttackRecord{};
    m_attackType = record.type;
    m_zoneWidth = static_cast<float>(DiffMgr_GetGestureParam(m_attackType));
    m_step = DiffMgr_GetGestureParam2(m_attackType);
    m_stepIncrease = DiffMgr_GetGestureParam3(m_attackType);
    m_stepDecrease = DiffMgr_GetGestureParam4(m_attackType);
    m_stepMaximum = DiffMgr_GetGestureParam5(m_attackType);
    m_stepMinimum = DiffMgr_GetGestureParam6(m_attackType);
    m_markerX = 0.0f;
    // Matches the outer turning points in MoveMarker: 50 for type 0, 0 for the others.
    m_markerDistance = m_attackType == 0 ? 50.0f : 0.0f;
    m_lastDistance = m_markerDistance;
    m_divisor = static_cast<float>(record.divisor);
    m_autoInputSent = 0;
    if (AutoPlayIsEnabled()) {
        m_autoDistance = ZeRandFloat(static_cast<float>(AutoPlayGetParamRange(4).second + 1)) * 0.5f;
    }
}

// Outcome 0 is shown as a hit and 1 as a miss; both freeze the marker. The target starts at frame
// 30 of motion 0, so Update plays just the rest of that motion.
void CUIBossAttackRank::SetOutcome(int32_t outcome) {
    m_outcome = outcome;
    if (outcome == 0 || outcome == 1) {
        m_hitTolerance = std::max(0.0f, ZeRandFloat(m_zoneWidth));
        PosePart(m_players[kTarget], 0, 30.0f);
    }
    if (outcome == 1) {
        for (int i = kPiece0; i <= kPiece3; ++i) PosePart(m_players[i], 1, 0.0f);
        m_missDelay = 5.0f;
    }
    if (BackupMgr_GetGameMode() != 0) {
        AttackBossRankRecord record{m_lastDistance, kBarLength, m_zoneWidth, m_bounceCount, outcome != 1 ? 1 : 0};
        EventDispatch::GenerateEvent("AttackBossRankSet", &record);
    }
}

// Takes effect with the window closed, since Update does not look at m_closingState while it is
// open. The same holds for CloseTarget.
void CUIBossAttackRank::BeginClose() {
    m_closingState = 3;
    m_closingTimer = 15.0f;
}

void CUIBossAttackRank::CloseTarget() {
    m_closingState = 2;
    PosePart(m_players[kTarget], 0, 30.0f);
}

bool CUIBossAttackRank::Play(int part, float frames) {
    CTsPlayer& p = m_players[part];
    p.Advance(frames);
    p.Evaluate(false);
    return Ended(p);
}

void CUIBossAttackRank::Update() {
    if (m_running == 0) {
        return;
    }
    if (m_outcome != 0 && m_outcome != 1) {
        // The counter also runs while the window is closed. In an open window it runs during phase
        // 0, where MoveMarker sizes the reticule by it and resets it on reaching m_appearFrames.
        if (m_windowOpen == 0 || m_markerPhase == 0) {
            if (++m_frameCounter > kFrameCounterLimit) {
                m_frameCounter = 0;
            }
        }
        if (m_windowOpen != 0 && m_markerPhase == 0) {
            m_bounceCount = 0;
        }
    }
    if (m_windowOpen == 0) {
        switch (m_closingState) {
        case 1:
            for (int i = kPiece0; i <= kPiece3; ++i) PosePart(m_players[i], 1, 0.0f);
            m_shrinkTimer -= GetFrameDeltaGS();
            if (m_shrinkTimer < 0.0f) m_shrinkTimer = 0.0f;
            break;
        case 2: {
            // The end of motion 0 leads to motion 1, and the end of motion 1 stops the reticule.
            const int32_t motion = m_players[kTarget].GetMotion();
            if (Play(kTarget, 1.0f)) {
                if (motion == 0) {
                    PosePart(m_players[kTarget], 1, 0.0f);
                } else {
                    m_running = 0;
                    m_closingState = 0;
                }
            }
            break;
        }
        case 3:
            m_closingTimer -= GetFrameDelta();
            if (m_closingTimer <= 0.0f) {
                m_closingState = 4;
                for (int i = kPiece0; i <= kPiece3; ++i) {
                    PosePart(m_players[i], 0, 0.0f);
                    m_players[i].SetSpeed(m_speed);
                }
            }
            break;
        case 4:
            // Each piece goes through motions 0, 1 and 2 in steps of 10. The first to finish
            // motion 2 stops the reticule for the others too.
            for (int i = kPiece0; i <= kPiece3; ++i) {
                const int32_t motion = m_players[i].GetMotion();
                if (!Play(i, 10.0f)) continue;
                if (motion < 2) {
                    PosePart(m_players[i], motion + 1, 0.0f);
                    m_players[i].SetSpeed(m_speed);
                } else {
                    m_running = 0;
                    m_closingState = 0;
                }
            }
            break;
        default:
            break;
        }
        return;
    }
    // A miss holds still for five updates, then runs the pieces through motions 1 and 2 and leaves
    // them at the end of 2. m_running stays set, so the reticule remains until a closing state
    // ends it or Start is called with 0.
    if (m_outcome == 1) {
        if (m_missDelay > 0.0f) {
            m_missDelay -= 1.0f;
            return;
        }
        for (int i = kPiece0; i <= kPiece3; ++i) {
            CTsPlayer& p = m_players[i];
            if (p.GetMotion() == 2 && Ended(p)) continue;
            if (p.GetMotion() == 1 && Ended(p)) {
                PosePart(p, 2, 0.0f);
                continue;
            }
            p.Update(4.0f);
            p.Evaluate(false);
        }
        if (!Ended(m_players[kMarker])) {
            m_players[kMarker].Update(1.0f);
            m_players[kMarker].Evaluate(false);
        }
    } else if (m_outcome == 0) {
        const int32_t motion = m_players[kTarget].GetMotion();
        if (Play(kTarget, 1.0f)) {
            if (motion == 0) {
                PosePart(m_players[kTarget], 1, 0.0f);
            } else {
                m_running = 0;
            }
        }
    } else {
        for (int i = kPiece0; i <= kPiece3; ++i) PosePart(m_players[i], 1, 0.0f);
    }
}

// Runs from Draw yet changes state: it steps the marker, plays sounds and may send the automatic
// input, so a second Draw in one frame would move the marker twice. m is the distance travelled
// inwards, in units of 1/450 of the display width, and reaches the centre at L; c turns units into
// pixels, 2.4 at width 1080. A true result makes Draw show the target in place of the pieces.
bool CUIBossAttackRank::MoveMarker(float c, float x0, float y0, float width, int32_t type, float zone) {
    const float L = 225.0f - m_margin;
    const float typeFactor = type == 0 ? 0.8f : (type == 1 ? 0.7f : 0.6f);
    const bool stopped = m_outcome == 0 || m_outcome == 1;
    bool bounce = false;
    bool towards = false;
    float& m = m_markerDistance;
    if (m_markerPhase == 0) {
        // Grows linearly to the size at which movement starts. At width 1080 with type 0, half of
        // m_appearFrames gives 0.5 x 0.5 x 2.4 x 0.8 = 0.48, and the end gives 0.96.
        m_reticuleScale = static_cast<float>(m_frameCounter) * 0.5f / m_appearFrames * c * typeFactor;
        if (static_cast<float>(m_frameCounter) >= m_appearFrames) {
            m_frameCounter = 0;
            // The meaning of a phase depends on the type: 1 is inwards and 2 outwards for types 0
            // and 1, the reverse for type 2. Type 1 therefore starts with an outward step from 0,
            // which turns it round at once.
            if (type == 0) {
                m_markerPhase = 1;
                m_side = 0;
            } else {
                m_markerPhase = 2;
            }
        }
    } else if (type != 2) {
        if (!stopped) {
            // The step follows a quarter sine, slow far out and at its maximum at the centre. For
            // L = 200 and m = 90 the angle is pi / 4, giving 0.71 of the maximum.
            m_step = std::sin((m + 20.0f) / (L + 20.0f) * (kPi / 2.0f)) * m_stepMaximum;
            m_step = std::min(std::max(m_step, m_stepMinimum), m_stepMaximum);
            if (m_markerPhase == 1) {
                m += m_step;
                towards = true;
                if (m > L) {
                    m_markerPhase = 2;
                    SoundMgr_PlaySE(0x10002, 1.0f);
                    // For type 0 the marker leaves on the opposite side, moves out to 50 and
                    // approaches again from there.
                    m_side ^= 1;
                    bounce = true;
                }
            } else {
                m -= m_step;
                if (m <= (type == 0 ? 50.0f : 0.0f)) m_markerPhase = 1;
            }
            m_lastDistance = m;
        }
        m_reticuleScale = c * 0.5f * typeFactor;
    } else {
        if (!stopped) {
            // Type 2 gains speed in the half near the centre and loses it in the outer half,
            // whichever way it is moving.
            if (m > L / 2.0f) {
                m_step = std::min(m_step + m_stepIncrease, m_stepMaximum);
            } else {
                m_step = std::max(m_step - m_stepDecrease, m_stepMinimum);
            }
            if (m_markerPhase == 2) {
                m += m_step;
                towards = true;
                if (m > L) {
                    ++m_bounceCount;
                    SoundMgr_PlaySE(0x10002, 1.0f);
                    m_markerPhase = 1;
                    m = L;
                    bounce = true;
                }
            } else {
                m -= m_step;
                if (m <= 0.0f) {
                    m_markerPhase = 2;
                    // Mirrors the overshoot: a step of 4 from 1.5 lands on -2.5 and becomes 2.5.
                    m = -m;
                }
            }
            m_lastDistance = m;
            // The next step would pass the centre.
            if (m_markerPhase == 2 && m_step > L - m) bounce = true;
        }
        // Both formulas give 0.3 c at m = L / 2, so the size does not jump there. At width 1080 it
        // then falls from 0.72 to 0.36 at the centre.
        m_reticuleScale = m <= L / 2.0f ? c * 0.5f * 0.6f : c * 0.6f * 0.25f * ((L - m) / (L / 2.0f) + 1.0f);
    }

    // The markers' points: type 0 one marker on its side, the others both mirrored.
    const float offset = -width / 2.0f + (m + m_margin) * c;
    // The offset is 0 at m = L, because L plus the margin is 225 units, half the width. For type 0
    // the side not in use stands at the centre.
    if (type == 0) {
        m_markerLeftX = m_side == 0 ? x0 + offset : x0;
        m_markerRightX = m_side == 0 ? x0 : x0 - offset;
    } else {
        m_markerLeftX = x0 + offset;
        m_markerRightX = x0 - offset;
    }
    // Type 2 travels a loop: the arc is flat at both ends and 100 units high halfway (240 pixels
    // at width 1080), with smaller y on the way in and larger y on the way back.
    m_arcHeight = type == 2 ? std::sin(m / L * kPi) * 100.0f * c : 0.0f;
    m_markerY = m_markerPhase == 2 ? y0 - m_arcHeight : y0 + m_arcHeight;
    m_markerX = (type == 0 && m_side != 0) ? m_markerRightX : m_markerLeftX;

    // Sent once per window and on the way in, when fewer than m_autoDistance units remain; c
    // stands on both sides and cancels out.
    if (m_markerPhase != 0 && towards && !stopped && m_autoInputSent == 0 && AutoPlayIsEnabled() &&
        (L - m) * c < m_autoDistance * c) {
        m_autoInputSent = 1;
        int32_t right = 0;
        EventDispatch::GenerateEvent("OnGestureInput", &right);
    }

    m_inZone = 0;
    // The edges are excluded: a zone of 10 reaches just under 24 pixels to either side at width
    // 1080.
    if (m_markerX > x0 - zone * c && m_markerX < x0 + zone * c) {
        if (m_outcome == 0) {
            m_markerLeftX = m_markerRightX = m_markerX = x0;
        } else if (m_outcome == 1) {
            // A miss that stopped in the zone is moved off the centre so that it does not look
            // like a hit. A tolerance of 4 gives (4 + 6) x 2.4 = 24 pixels at width 1080.
            const float away = (m_hitTolerance + 6.0f) * c;
            m_markerLeftX = x0 - away;
            m_markerRightX = x0 + away;
            m_markerX = (type == 0 && m_side != 0) ? m_markerRightX : m_markerLeftX;
        }
        m_inZone = 1;
    }
    return bounce;
}

// One player is drawn at several points per frame, so the colour is set anew for each draw.
void CUIBossAttackRank::DrawAt(int part, float x, float y, float scale, const float colour[4]) {
    CTsPlayer& p = m_players[part];
    p.SetColor(colour[0], colour[1], colour[2], colour[3]);
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    const ZeVector3 at{x, y, 0.0f};
    ZeMatrixTranslate(&m, &m, &at);
    kxScaleMatrix(m.m, m.m, scale, scale, 1.0f);
    p.Draw(&m);
}

void CUIBossAttackRank::Draw(const ZeVector& target) {
    m_bounceFrame = 0;
    if (m_running == 0) return;
    if (ZeEnv* env = EnvMgr_GetEnv(52)) SceneSetCurrentLayer(env);
    int32_t width = 1080;
    int32_t height = 1920;
    BackupMgr_GetFirstPair(&width, &height);
    const float w = static_cast<float>(width);
    const float c = w / 450.0f;
    // Without the game camera the target stands at the middle of the display.
    ZeVector3 s{w / 2.0f, static_cast<float>(height) / 2.0f, 0.0f};
    if (ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game)) {
        ZeVector at = target;
        camera->WorldToScreen(0, &at, &s, CameraTableGetView(CAM_ID_Game));
    }
    m_targetScreen[0] = s.x;
    m_targetScreen[1] = s.y;
    if (m_windowOpen != 0) {
        const bool bounce = MoveMarker(c, s.x, s.y, w, m_attackType, m_zoneWidth);
        m_bounceFrame = bounce ? 1 : 0;
        const Boss* boss = GetBoss();
        // Progress turns the colour from red to green: a quarter gives (0.75, 0.25, 0). A missing
        // boss or a zero divisor counts as no progress, which also avoids the division by zero.
        const float v = boss != nullptr && m_divisor != 0.0f ? boss->GetAttackRecord().progress / m_divisor : 0.0f;
        const float blend[4] = {1.0f - v, v, 0.0f, 1.0f};
        if (m_outcome == 1) {
            DrawAt(kMarker, m_markerLeftX, m_markerY, m_reticuleScale, kGrey);
            DrawAt(kMarker, m_markerRightX, m_markerY, m_reticuleScale, kGrey);
        }
        if (m_outcome != 0 && !bounce) {
            const float* colour = m_outcome == 1 ? kGrey : (m_inZone != 0 ? kYellow : blend);
            for (float x : {m_markerLeftX, m_markerRightX}) {
                for (int i = kPiece0; i <= kPiece3; ++i) DrawAt(i, x, m_markerY, m_reticuleScale, colour);
            }
            return;
        }
        DrawAt(kTarget, s.x, m_attackType == 2 ? s.y - 10.0f * c : s.y, m_reticuleScale, kWhite);
        return;
    }
    // Falls from 1.3 to 0.3 as the timer runs out; half the time left gives 0.8.
    const float shrink = m_shrinkTimer > 0.0f ? m_shrinkTimer / m_shrinkLength + 0.3f : 0.3f;
    switch (m_closingState) {
    case 0:
        DrawAt(kPiece0, s.x, s.y, m_reticuleScale, kWhite);
        break;
    case 1:
        for (int i = kPiece0; i <= kPiece3; ++i) {
            DrawAt(i, s.x, s.y, c * 0.5f * shrink, (i == kPiece1 || i == kPiece3) ? kGreen : kWhite);
        }
        break;
    case 2:
        DrawAt(kTarget, s.x, s.y, 0.5f * shrink, kWhite);
        break;
    default:
        // States 3 and 4 keep the size last set by MoveMarker, which does not run while the window
        // is closed.
        for (int i = kPiece0; i <= kPiece3; ++i) DrawAt(i, s.x, s.y, m_reticuleScale, kGrey);
        break;
    }
}
