/*
 * Drives three on-screen widgets as small state machines that pose Tessaly players in their
 * updates and submit them in their draws. In the gesture HUD, Open() resets the state, an opening
 * animation leads to a settled phase where the arrow blink starts the countdown, and a verdict
 * starts the closing; the grade picture runs on its own timer beside this. The track sign moves
 * from one motion to the next, using the player's current motion as its state. The prompt keeps
 * one blink counter and timer for both of its pictures, with visibility deciding which one blinks.
 * Small helpers accept null players, so timers go on when an allocation failed.
 */
#include "ui/gesture_widgets.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "cabinet/backup_mgr.h"
#include "kx/kx_math.h"
#include "render/env_mgr.h"
#include "scene/scene_layer.h"
#include "ui/demo.h"
#include "ui/tutorial.h"
#include "ui/tessaly.h"
#include "sound/sound_mgr.h"

#include <new>

namespace {

constexpr float kOpenFrames = 20.0f;
constexpr float kCloseFrames = 30.0f;
// Also the rate of the closing. At a delta of 1 the opening ends on update 17 (20.4 against 20)
// and the closing takes about 25 updates.
constexpr float kOpenRate = 1.2f;
constexpr float kBlinkRingStart = 10.0f;
constexpr float kBlinkRepeatAt = 35.0f;
// The second blink pass starts here and not at 0, so the two passes last 35 + 30 = 65 frames.
constexpr float kBlinkRestart = 5.0f;
constexpr float kHitVerdictFrames = 30.0f;
constexpr float kMissVerdictFrames = 15.0f;
constexpr float kGradeFrames = 40.0f;
constexpr float kRingFrames = 96.0f;
// Turns 0 to 255 channels into player colours: 255 becomes 1.02 and 35 becomes 0.14, the red the
// ring ends on.
constexpr float kColourScale = 0.004f;
// The frame of a lit arrow once its blink has ended.
constexpr float kLitArrowFrame = 55.0f;

}  // namespace

namespace {

constexpr int kActionBank = 81;
constexpr int kActionCrops = 11;
constexpr int kActionTexture = 12;
// Scene entry and draw depth of each picture, in the order of CUIGesture::Part.
constexpr int kPartEntries[CUIGesture::kPartCount] = {4, 7, 9, 6, 10, 8, 5, 0, 2, 3, 1};
constexpr int32_t kPartDepths[CUIGesture::kPartCount] = {4992, 4998, 4996, 4994, 4994, 5000, 5000,
                                                         4990, 4990, 4990, 4990};

void Pose(CTsPlayer& p, int32_t motion, float frame) {
    p.SetMotion(motion);
    p.SetFrame(frame);
    p.Evaluate(false);
}

// Advances by the unscaled frame delta, back to frame 0 once the motion has ended.
void Loop(CTsPlayer& p) {
    p.Update(1.0f);
    const int32_t count = p.GetFrameCount();
    // A negative frame count skips the rewind, so the frame is not reset on each update.
    if (count >= 0 && p.GetFrame() >= static_cast<float>(count)) p.SetFrame(0.0f);
    p.Evaluate(false);
}

}  // namespace

CUIGesture::CUIGesture() {
    // Filled before the bank check, because the countdown plays its pulse cues without pictures
    // too.
    for (int i = 0; i < 8; ++i) {
        m_pulseCues[i] = 0xA0006u + static_cast<uint32_t>(i);
    }
    if (!DataMgr_IsBankLoaded(kActionBank)) return;
    m_pCrops = TsCreateCrops(kActionBank, kActionCrops, kActionTexture);
    for (int i = 0; i < kPartCount; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kActionBank, kPartEntries[i]));
        m_players[i].Start(m_pCrops, m_pScenes[i], false, 1.0f, kPartDepths[i]);
        m_players[i].Evaluate(false);
    }
    m_players[kGrade].SetVisible(0);
}

CUIGesture::~CUIGesture() {
    for (Tessaly::CScene* scene : m_pScenes) delete scene;
    delete m_pCrops;
}

void CUIGesture::Open() {
    // The HUD still counts as open during its closing animation, so a call made then is ignored as
    // well.
    if (m_open != 0) {
        return;
    }
    SoundMgr_PlaySE(0xA0005, 0.4f);
    m_blinkTimer = 0.0f;
    m_ringFrame = 0.0f;
    m_verdictTimer = 0.0f;
    m_pulseCount = 0;
    m_open = 1;
    m_timeUp = 0;
    m_countdownRunning = 0;
    m_blinking = 0;
    m_hitPending = 0;
    m_ringShown = 0;
    m_warningShown = 0;
    m_verdictDone = 0;
    m_closing = 0;
    // Zero or more means an opening or closing animation is running; -1 means settled. This starts
    // the opening.
    m_openTimer = 0.0f;
    m_players[kFrame].SetVisible(1);
    m_players[kBack].SetVisible(1);
    m_players[kWarning].SetVisible(0);
    m_players[kRing].SetVisible(0);
    m_players[kHit].SetVisible(0);
    // 2 stands for no verdict yet and keeps Update() out of the verdict step.
    m_verdict = 2;
    for (int i = 0; i < 4; ++i) {
        m_arrowStates[i] = 0;
        Pose(m_players[kArrow0 + i], 0, 0.0f);
        m_players[kArrow0 + i].SetVisible(1);
    }
}

// A nonzero state lights the arrow. The cue sounds even when the state does not change.
void CUIGesture::SetArrowState(int arrow, int state) {
    if (arrow >= 0 && arrow < 4) {
        SoundMgr_PlaySE(0xA0003, 0.4f);
        m_arrowStates[arrow] = state;
    }
}

void CUIGesture::StartCountdown(float length, int arrow) {
    SoundMgr_PlaySE(0xA000F, 0.4f);
    m_countdownLeft = length;
    m_blinking = 1;
    // Each countdown blinks twice, also on a reopened HUD.
    m_blinkRepeats = 0;
    if (arrow >= 0 && arrow < 4) {
        m_arrowStates[arrow] = 1;
    }
    // A window of no length ends on the countdown's first update, without a ring speed.
    m_ringSpeed = length > 0.0f ? kRingFrames / length : 0.0f;
    m_pulseInterval = length * 0.125f;
}

// Only records the verdict. Update() times it once the opening is over, then starts the closing,
// so a verdict given during the opening waits.
void CUIGesture::ShowInputResult(int verdict) {
    if (verdict == 1) {
        SoundMgr_PlaySE(0xA0000, 1.0f);
    }
    m_players[kWarning].SetVisible(0);
    m_verdict = verdict;
    // Also keeps UpdateArrows() from starting the ring when the input came before the countdown
    // did.
    m_hitPending = 1;
    m_warningShown = 0;
    m_countdownRunning = 0;
}

void CUIGesture::ShowGrade(int grade) {
    if (grade != 4) {
        SoundMgr_PlaySE(0xA0001, 0.8f);
    }
    // The grade doubles as the motion number of the grade picture.
    m_grade = grade;
    m_gradeShown = 1;
    m_players[kGrade].SetVisible(1);
    m_gradeTimer = 0.0f;
}

// Motion 5 is the leaving motion. The picture stays visible until Update() has run its 40 frames,
// so this does not hide it at once.
void CUIGesture::HideGrade() {
    m_grade = 5;
    m_gradeTimer = 0.0f;
}

void CUIGesture::BeginClosing() {
    m_closing = 1;
    m_warningShown = 0;
    // Sends Update() back to its animated branch, where the closing flag selects motion 2. The
    // open flag stays set until that animation ends.
    m_openTimer = 0.0f;
    m_players[kWarning].SetVisible(0);
    m_players[kRing].SetVisible(0);
    for (int i = 0; i < 4; ++i) {
        Pose(m_players[kArrow0 + i], 0, 0.0f);
        m_players[kArrow0 + i].SetVisible(0);
    }
}

void CUIGesture::UpdateCountdown(float dt) {
    CTsPlayer& ring = m_players[kRing];
    // A window of zero or negative length has speed 0 and would never pass frame 96, so it takes
    // the end state here: full ring, red colour, warning, cue and time-up flag.
    if (!(m_ringSpeed > 0.0f)) {
        m_countdownLeft = 0.0f;
        m_ringFrame = kRingFrames;
        m_warningShown = 1;
        m_players[kWarning].SetVisible(1);
        m_ringColour[0] = 1.02f;
        m_ringColour[1] = 0.14f;
        m_ringColour[2] = 0.14f;
        m_ringColour[3] = 1.0f;
        ring.SetColor(m_ringColour[0], m_ringColour[1], m_ringColour[2], m_ringColour[3]);
        Pose(ring, ring.GetMotion(), kRingFrames);
        SoundMgr_PlaySE(0xA000D, 0.4f);
        m_timeUp = 1;
        m_countdownRunning = 0;
        m_pulseTimer = 0.0f;
        m_pulseCount = 0;
        return;
    }
    m_countdownLeft -= dt;
    // The last step can overshoot, and the ring must pass frame 96 before time is up, so the
    // remaining time is held at 0.
    if (m_countdownLeft < 0.0f) {
        m_countdownLeft = 0.0f;
    }
    m_pulseTimer += dt;
    if (m_pulseTimer >= m_pulseInterval) {
        m_pulseTimer = 0.0f;
        // Counting before the lookup keeps the index within 0 to 6: the first pulse plays 0xA0006,
        // the seventh 0xA000C, and a later one repeats the seventh.
        if (m_pulseCount < 7) {
            ++m_pulseCount;
        }
        SoundMgr_PlaySE(static_cast<int>(m_pulseCues[m_pulseCount - 1]), 0.4f);
    }
    m_ringFrame += dt * m_ringSpeed;
    const float f = m_ringFrame;
    float r = 1.02f;
    float g = 0.14f;
    float b = 0.14f;
    // The colour runs through three stretches of 24 ring frames, then stays red. The first goes
    // from 85, 185, 255 to 145, 252, 40, where the second begins; halfway, at frame 12, red is (85
    // + 30) * 0.004 = 0.46.
    if (f < 24.0f) {
        r = (85.0f + 2.5f * f) * kColourScale;
        g = (185.0f + 2.7916667f * f) * kColourScale;
        b = (255.0f - 8.958333f * f) * kColourScale;
    } else if (f < 48.0f) {
        const float h = f - 24.0f;
        r = (145.0f + 4.4583335f * h) * kColourScale;
        g = (252.0f - 0.9166667f * h) * kColourScale;
        b = (40.0f + 0.75f * h) * kColourScale;
    } else if (f < 72.0f) {
        const float h = f - 48.0f;
        // Red keeps its preset 1.02 here. Green falls from 230 to 35 and blue from 58 to 35,
        // meeting the final 0.14 at frame 72.
        g = (230.0f - 8.125f * h) * kColourScale;
        b = (58.0f - 0.9583333f * h) * kColourScale;
    }
    if (f >= 72.0f) {
        m_warningShown = 1;
        m_players[kWarning].SetVisible(1);
    }
    m_ringColour[0] = r;
    m_ringColour[1] = g;
    m_ringColour[2] = b;
    m_ringColour[3] = 1.0f;
    ring.SetColor(r, g, b, 1.0f);
    // The picture is posed on whole frames only: ring frame 30.7 shows frame 30.
    Pose(ring, ring.GetMotion(), static_cast<float>(static_cast<int32_t>(f)));
    if (f > kRingFrames) {
        SoundMgr_PlaySE(0xA000D, 0.4f);
        // Time running out does not close the HUD. It stays open until ShowInputResult() delivers
        // a verdict, and the flag lasts until the next Open().
        m_timeUp = 1;
        m_countdownRunning = 0;
        m_pulseTimer = 0.0f;
        m_pulseCount = 0;
    }
}

void CUIGesture::UpdateArrows(float dt) {
    for (int i = 0; i < 4; ++i) {
        // The resting pose comes first, frame 1 for a lit arrow and 0 for a dark one. The blink
        // below replaces it for lit arrows.
        Pose(m_players[kArrow0 + i], 0, m_arrowStates[i] != 0 ? 1.0f : 0.0f);
    }
    if (m_blinking != 0) {
        m_blinkTimer += dt;
        for (int i = 0; i < 4; ++i) {
            if (m_arrowStates[i] != 0) Pose(m_players[kArrow0 + i], 1, m_blinkTimer * 1.8f);
        }
        // The first pass ends at 35, repeats the cue louder and restarts at 5; the second pass
        // ends the blinking.
        if (m_blinkTimer >= kBlinkRepeatAt) {
            ++m_blinkRepeats;
            m_blinkTimer = kBlinkRestart;
            if (m_blinkRepeats == 1) {
                SoundMgr_PlaySE(0xA000F, 0.7f);
            } else {
                m_blinking = 0;
            }
        }
        // The shown flag is cleared only by Open(), so the ring and countdown start at most once
        // per opening.
        if (m_ringShown == 0 && m_blinkTimer >= kBlinkRingStart && m_hitPending == 0) {
            m_players[kRing].SetVisible(1);
            m_ringShown = 1;
            m_countdownRunning = 1;
        }
    } else if (m_countdownRunning != 0) {
        // While the countdown outlasts the blink, lit arrows rest on the blink motion's closing
        // frame instead of the resting pose.
        for (int i = 0; i < 4; ++i) {
            if (m_arrowStates[i] != 0) Pose(m_players[kArrow0 + i], 1, kLitArrowFrame);
        }
    }
}

void CUIGesture::Update() {
    const float dt = GetFrameDelta();
    if (m_open != 0) {
        // Opening and closing share this branch, and nothing below it in the settled branch runs
        // meanwhile: no blink, verdict timing or countdown.
        if (m_openTimer >= 0.0f) {
            m_openTimer += dt * kOpenRate;
            const int32_t motion = m_closing != 0 ? 2 : 0;
            // When closing, the back picture runs 10 frames ahead of the frame and body.
            Pose(m_players[kBack], motion, m_openTimer + (m_closing != 0 ? 10.0f : 0.0f));
            Pose(m_players[kFrame], motion, m_openTimer);
            Pose(m_players[kBody], motion, m_openTimer);
            // The hit burst is posed from the closing timer. After a verdict other than 0 the
            // picture stays invisible but passes through the same frames, which clears the pending
            // flag.
            if (m_hitPending != 0) {
                CTsPlayer& hit = m_players[kHit];
                Pose(hit, hit.GetMotion(), m_openTimer);
                // Without frames the burst ends at once.
                if (hit.GetFrame() > static_cast<float>(hit.GetFrameCount())) {
                    hit.SetVisible(0);
                    m_hitPending = 0;
                }
            }
            if (m_openTimer >= (m_closing != 0 ? kCloseFrames : kOpenFrames)) {
                m_openTimer = -1.0f;
                if (m_closing != 0) {
                    // From here on only the grade is still updated and drawn.
                    m_open = 0;
                }
            }
        } else {
            Pose(m_players[kBack], 1, 0.0f);
            Pose(m_players[kFrame], 1, 0.0f);
            if (m_countdownRunning != 0) {
                Loop(m_players[kBody]);
            } else {
                Pose(m_players[kBody], 1, 0.0f);
            }
            // Must run before the verdict and countdown steps: the verdict overrides the arrow
            // poses set here, and a countdown started here takes its first step in this same
            // update.
            UpdateArrows(dt);
            if (m_verdict != 2 && m_verdictDone == 0) {
                m_verdictTimer += dt;
                if (m_verdict == 1) {
                    m_ringColour[0] = m_ringColour[1] = m_ringColour[2] = 0.4f;
                    m_ringColour[3] = 1.0f;
                    m_players[kRing].SetColor(0.4f, 0.4f, 0.4f, 1.0f);
                    m_players[kRing].Evaluate(false);
                }
                for (int i = 0; i < 4; ++i) {
                    if (m_arrowStates[i] != 0) Pose(m_players[kArrow0 + i], 1, kLitArrowFrame);
                }
                // Verdict 0 waits 30 frames, hides the frame and back and shows the burst. Any
                // other verdict waits 15, hides just the frame and plays a cue.
                if (m_verdict == 0 && m_verdictTimer >= kHitVerdictFrames) {
                    m_players[kFrame].SetVisible(0);
                    m_players[kBack].SetVisible(0);
                    // Rewound before it is made visible, so the burst does not flash up on an old
                    // frame.
                    Pose(m_players[kHit], 0, 0.0f);
                    m_players[kHit].SetVisible(1);
                    m_verdictDone = 1;
                    BeginClosing();
                } else if (m_verdict != 0 && m_verdictTimer >= kMissVerdictFrames) {
                    m_players[kFrame].SetVisible(0);
                    m_verdictDone = 1;
                    BeginClosing();
                    SoundMgr_PlaySE(0xA000E, 1.0f);
                }
            }
            if (m_countdownRunning != 0) {
                UpdateCountdown(dt);
            }
            if (m_players[kWarning].IsVisible()) Loop(m_players[kWarning]);
        }
    }
    // Independent of the open flag: a grade can outlive the HUD or appear without it.
    if (m_gradeShown != 0) {
        if (m_gradeTimer >= 0.0f) {
            m_gradeTimer += dt;
            if (m_gradeTimer >= kGradeFrames) {
                m_gradeTimer = -1.0f;
                // Only the leaving motion ends in hiding the picture. The other grades keep their
                // pose until HideGrade() or a new ShowGrade().
                if (m_grade == 5) {
                    m_gradeShown = 0;
                    m_players[kGrade].SetVisible(0);
                }
            }
        }
        Pose(m_players[kGrade], m_grade, m_gradeTimer >= 0.0f ? m_gradeTimer * 1.5f : kGradeFrames);
    }
}

void CUIGesture::Draw() {
    if (m_open == 0 && m_gradeShown == 0) return;
    if (ZeEnv* env = EnvMgr_GetEnv(52)) SceneSetCurrentLayer(env);
    ZeMatrix m;
    if (m_open != 0) {
        ZeMatrixIdentity(&m);
        const ZeVector3 up{0.0f, -300.0f, 0.0f};
        ZeMatrixTranslate(&m, &m, &up);
        for (int part : {int(kFrame), int(kBack), int(kBody), int(kRing), int(kHit), int(kWarning), kArrow0 + 0, kArrow0 + 1, kArrow0 + 2, kArrow0 + 3}) {
            m_players[part].Draw(&m);
        }
    }
    if (m_gradeShown != 0) {
        ZeMatrixIdentity(&m);
        const ZeVector3 at{550.0f, 1275.0f, 0.0f};
        ZeMatrixTranslate(&m, &m, &at);
        m_players[kGrade].Draw(&m);
    }
}

namespace {

// Advance by 1.0 (the player's speed makes it frames) and evaluate; true once the motion ended.
bool Step(CTsPlayer* p) {
    // A missing player counts as finished, so a caller waiting for the end of a motion moves on.
    if (p == nullptr) return true;
    p->Advance(1.0f);
    p->Evaluate(false);
    const int32_t count = p->GetFrameCount();
    return count < 0 || p->GetFrame() >= static_cast<float>(count);
}

void Enter(CTsPlayer* p, int32_t motion) {
    if (p == nullptr) return;
    p->SetMotion(motion);
    p->SetFrame(0.0f);
    p->SetSpeed(3.0f);
    p->Evaluate(false);
}

// The design space (1080 x 1920) moved by (x, y) and scaled to the display.
ZeMatrix DesignMatrix(float x, float y, bool moved) {
    // Preset to the design size, for which both scales are 1.
    int32_t w = 1080;
    int32_t h = 1920;
    BackupMgr_GetFirstPair(&w, &h);
    const float sx = static_cast<float>(w) / 1080.0f;
    const float sy = static_cast<float>(h) / 1920.0f;
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    if (moved) {
        // The offset is in design units, so it is scaled here. On a 540 x 960 display a y of 1050
        // becomes 525.
        ZeVector3 v{x * sx, y * sy, 0.0f};
        ZeMatrixTranslate(&m, &m, &v);
    }
    kxScaleMatrix(m.m, m.m, sx, sy, 1.0f);
    return m;
}

void MakeSpriteLayerCurrent() {
    if (ZeEnv* env = EnvMgr_GetEnv(52)) SceneSetCurrentLayer(env);
}

}  // namespace

CUITrackSign::CUITrackSign() {
    // Created before the bank check so that the sign and warning keep their motion state without
    // pictures.
    m_pSign = new (std::nothrow) CTsPlayer();
    m_pWarning = new (std::nothrow) CTsPlayer();
    if (!DataMgr_IsBankLoaded(46)) return;
    m_pCrops = TsCreateCrops(46, 82, 92);
    m_pScene = TsCreateScene(DataMgr_GetBankFile(46, 72));
    if (m_pSign != nullptr) {
        m_pSign->Start(m_pCrops, m_pScene, false, 1.0f, 4998);
        m_pSign->Evaluate(false);
    }
    if (m_pWarning != nullptr) {
        m_pWarning->Start(m_pCrops, m_pScene, false, 3.0f, 4998);
        m_pWarning->SetMotion(5);
        m_pWarning->SetFrame(0.0f);
        m_pWarning->Evaluate(false);
    }
}

CUITrackSign::~CUITrackSign() {
    // The players go before the scene and crops they were started with; both players share these.
    delete m_pSign;
    delete m_pWarning;
    delete m_pScene;
    delete m_pCrops;
}

void CUITrackSign::ShowSign(int kind, int duration) {
    // The kind is remembered after the sign has gone, so asking for the same kind again changes
    // the hold time but does not bring the sign back.
    if (kind != m_kind) {
        if (kind <= 4) {
            if (m_pSign != nullptr) {
                // Kinds up to 4 are evaluated in motion 2 at the frame of their number, so kind 3
                // uses frame 3. This must come before Enter(), which replaces both motion and
                // frame.
                m_pSign->SetMotion(2);
                m_pSign->SetFrame(static_cast<float>(kind));
                m_pSign->Evaluate(false);
            }
            Enter(m_pSign, 0);
        } else {
            // Higher kinds have their own motions, entering with 3 and then holding and leaving
            // with 4.
            Enter(m_pSign, 3);
        }
        SoundMgr_PlaySE(0xD0000, 1.0f);
        m_kind = kind;
        m_signShown = 1;
    }
    m_holdDuration = duration;
}

void CUITrackSign::SetWarning(int on) {
    // Draw() increments before use, so -1 makes the next pulse begin at 0.
    m_pulseCounter = -1;
    if (on != 0) {
        m_warningShown = 1;
        SoundMgr_PlaySE(0xD0000, 1.0f);
    } else {
        // Switching off only starts the leaving motion; Update() clears the shown flag when it has
        // ended.
        Enter(m_pWarning, 6);
    }
}

void CUITrackSign::Update() {
    if (m_warningShown) {
        // Without a player this reads as the leaving motion, so the shown flag clears on the next
        // update.
        const int32_t motion = m_pWarning != nullptr ? m_pWarning->GetMotion() : 6;
        if (motion == 5) {
            const int32_t count = m_pWarning->GetFrameCount();
            // The entering motion stops on its end frame, where the warning stays until
            // SetWarning(0).
            if (count >= 0 && m_pWarning->GetFrame() < static_cast<float>(count)) Step(m_pWarning);
        } else if (motion == 6) {
            if (Step(m_pWarning)) m_warningShown = 0;
        }
    }
    if (!m_signShown) return;
    // Without a player the sign goes straight to holding. This also keeps the entering branch,
    // which uses the pointer unchecked, from running on null.
    const int32_t motion = m_pSign != nullptr ? m_pSign->GetMotion() : 1;
    if (motion == 0 || motion == 3) {
        if (Step(m_pSign)) {
            m_pSign->SetMotion(motion == 0 ? 1 : 4);
            m_pSign->SetFrame(0.0f);
            m_pSign->Evaluate(false);
            m_holdTimer = 0;
        }
    } else if (motion == 1 || motion == 4) {
        m_holdTimer = static_cast<int32_t>(static_cast<float>(m_holdTimer) + GetFrameDeltaGS());
        // The holding motion stands on its first frame until the time is over, then the same
        // motion is played out as the exit. With a duration of 60 and a delta of 1 it starts
        // moving on update 61.
        if (m_holdTimer > m_holdDuration) {
            if (Step(m_pSign)) m_signShown = 0;
        }
    }
}

void CUITrackSign::Draw() {
    MakeSpriteLayerCurrent();
    if (m_signShown && m_pSign != nullptr) {
        const ZeMatrix m = DesignMatrix(0.0f, 1050.0f, true);
        m_pSign->Draw(&m);
    }
    if (m_warningShown && m_pWarning != nullptr) {
        // The pulse advances per draw, not per update, so drawing twice in a frame doubles its
        // speed.
        ++m_pulseCounter;
        const float c = static_cast<float>(m_pulseCounter);
        // Alpha climbs from 0 to 1 over 15 draws and falls back to 0 at 30: a count of 5 gives
        // 1/3, a count of 20 gives 2/3.
        m_pWarning->SetColorA(m_pulseCounter < 15 ? c / 15.0f : (30.0f - c) / 15.0f);
        const ZeMatrix m = DesignMatrix(0.0f, 100.0f, true);
        m_pWarning->Draw(&m);
        if (m_pulseCounter > 30) m_pulseCounter = -1;
    }
}

void CUITrackSign::DrawUnshifted() {
    MakeSpriteLayerCurrent();
    const ZeMatrix m = DesignMatrix(0.0f, 0.0f, false);
    // The pulse is not advanced here, so the warning keeps the alpha last set by Draw().
    if (m_warningShown && m_pWarning != nullptr) m_pWarning->Draw(&m);
    if (m_signShown && m_pSign != nullptr) m_pSign->Draw(&m);
}

namespace {

void SetShown(CTsPlayer* p, int32_t visible) {
    if (p != nullptr) p->SetVisible(visible);
}

void PoseAt(CTsPlayer* p, int32_t motion, float frame) {
    if (p == nullptr) return;
    p->SetMotion(motion);
    p->SetFrame(frame);
    p->Evaluate(false);
}

// Plays `motion` from frame 0 at `speed`.
void PlayAt(CTsPlayer* p, int32_t motion, float speed) {
    if (p == nullptr) return;
    // Does not evaluate; the caller or the next advance has to do it before the new motion shows
    // in the pose.
    p->SetMotion(motion);
    p->SetFrame(0.0f);
    p->SetSpeed(speed);
}

float LastFrame(CTsPlayer* p, int32_t motion) {
    if (p == nullptr) return 0.0f;
    // Leaves the player switched to this motion, so callers must set the motion they want
    // afterwards.
    p->SetMotion(motion);
    const int32_t count = p->GetFrameCount();
    return count > 0 ? static_cast<float>(count) : 0.0f;
}

// Advances by game-speed time and evaluates; true once the motion has ended.
bool AdvanceGS(CTsPlayer* p) {
    if (p == nullptr) return true;
    // Follows game speed, unlike Step(), which moves a fixed amount per update.
    p->Advance(GetFrameDeltaGS());
    p->Evaluate(false);
    const int32_t count = p->GetFrameCount();
    return count < 0 || p->GetFrame() >= static_cast<float>(count);
}

}  // namespace

CUIGesturePrompt::CUIGesturePrompt() {
    m_pDirection = new (std::nothrow) CTsPlayer();
    m_pGeneral = new (std::nothrow) CTsPlayer();
    m_pHalo = new (std::nothrow) CTsPlayer();
    for (CTsPlayer* p : {m_pDirection, m_pGeneral, m_pHalo}) SetShown(p, 0);
    if (!DataMgr_IsBankLoaded(46)) return;
    m_pCrops = TsCreateCrops(46, 82, 92);
    m_pDirectionScene = TsCreateScene(DataMgr_GetBankFile(46, 69));
    m_pGeneralScene = TsCreateScene(DataMgr_GetBankFile(46, 70));
    m_pHaloScene = TsCreateScene(DataMgr_GetBankFile(46, 71));
    if (m_pDirection) m_pDirection->Start(m_pCrops, m_pDirectionScene, false, 1.0f, 4998);
    if (m_pGeneral) m_pGeneral->Start(m_pCrops, m_pGeneralScene, false, 1.0f, 4998);
    if (m_pHalo) {
        m_pHalo->Start(m_pCrops, m_pHaloScene, false, 1.0f, 4996);
        m_pHalo->QueueEndMotion(1);
    }
    for (CTsPlayer* p : {m_pDirection, m_pGeneral, m_pHalo}) {
        if (p == nullptr) continue;
        p->Evaluate(false);
        SetShown(p, 0);
    }
}

CUIGesturePrompt::~CUIGesturePrompt() {
    delete m_pDirection;
    delete m_pGeneral;
    delete m_pHalo;
    delete m_pDirectionScene;
    delete m_pGeneralScene;
    delete m_pHaloScene;
    delete m_pCrops;
}

void CUIGesturePrompt::Show(int kind, int blinks) {
    if (kind >= 1) {
        // In the tutorial the direction picture enters with motion 4, and Update() changes to the
        // picture of the kind once that ends. Otherwise the entrance is skipped: the halo and
        // direction are evaluated at its last frame, then put straight into their running motions.
        if (Tutorial_IsActive()) {
            SetShown(m_pHalo, 1);
            PlayAt(m_pHalo, 0, 1.3f);
            if (m_pHalo) m_pHalo->QueueEndMotion(1);
            PoseAt(m_pDirection, 0, 0.0f);
            PlayAt(m_pDirection, 4, 1.3f);
        } else {
            SetShown(m_pHalo, 1);
            PoseAt(m_pHalo, 0, LastFrame(m_pHalo, 0));
            PlayAt(m_pHalo, 1, 1.0f);
            PoseAt(m_pDirection, 4, LastFrame(m_pDirection, 4));
            // Kinds 1 to 4 use motions 0 to 3. A kind of 5 would give motion 4, which Update()
            // takes for the entrance.
            PlayAt(m_pDirection, kind - 1, 1.0f);
        }
        if (m_pDirection) m_pDirection->Evaluate(false);
        SetShown(m_pDirection, 1);
        // The direction and general pictures must not be visible together, or Update() would call
        // Blink() twice and run the shared timer at double speed.
        SetShown(m_pGeneral, 0);
    } else {
        PlayAt(m_pGeneral, 0, 1.0f);
        SetShown(m_pGeneral, 1);
        SetShown(m_pDirection, 0);
        SetShown(m_pHalo, 0);
    }
    m_kind = kind;
    m_active = 1;
    m_blinks = blinks;
    m_blinkTimer = 0.0f;
    // Update() holds still for these 10 frames; UpdateCountUp() does not use the delay.
    m_delay = 10.0f;
    m_frame = 0;
}

void CUIGesturePrompt::Blink(CTsPlayer* p) {
    const float dt = GetFrameDeltaGS();
    if (m_frame == 0) {
        m_blinkTimer += dt;
        if (m_blinkTimer > 15.0f) {
            m_frame = 1;
            m_blinkTimer = 0.0f;
            // The prompt ends when it would light up with no blinks left. With 2 blinks it goes
            // dark, lit, dark, lit, dark and then off; at a delta of 1 each phase takes 16
            // updates, as the limit must be exceeded.
            if (m_blinks <= 0) m_active = 0;
        }
    } else {
        m_blinkTimer += dt;
        if (m_blinkTimer > 15.0f) {
            SoundMgr_PlaySE(0xC0002, 1.0f);
            m_frame = 0;
            // A blink is counted, with its cue, when the lit phase ends.
            m_blinks -= 1;
            m_blinkTimer = 0.0f;
        }
    }
    if (p != nullptr) {
        p->SetFrame(static_cast<float>(m_frame));
        p->Evaluate(false);
    }
}

void CUIGesturePrompt::Update() {
    if (m_active == 0) return;
    m_delay -= GetFrameDeltaGS();
    if (m_delay > 0.0f) return;
    if (m_pDirection != nullptr && m_pDirection->IsVisible()) {
        // No blink time passes during the entrance, so the first dark phase has its full length
        // after it.
        if (m_pDirection->GetMotion() == 4) {
            AdvanceGS(m_pHalo);
            if (AdvanceGS(m_pDirection)) {
                PlayAt(m_pDirection, m_kind - 1, 1.0f);
                m_pDirection->Evaluate(false);
                if (m_pHalo) m_pHalo->SetSpeed(1.0f);
            }
        } else {
            AdvanceGS(m_pHalo);
            Blink(m_pDirection);
        }
    }
    if (m_pGeneral != nullptr && m_pGeneral->IsVisible()) Blink(m_pGeneral);
}

// Shares the timer, frame and blink count with Update(), so an owner should drive a prompt with
// one of the two. This one has no cue and no end: the count grows from the value given to Show().
void CUIGesturePrompt::UpdateCountUp() {
    if (m_active == 0) return;
    m_blinkTimer += GetFrameDeltaGS();
    if (m_blinkTimer > 15.0f) {
        m_blinkTimer = 0.0f;
        if (m_frame == 0) {
            m_frame = 1;
        } else {
            m_frame = 0;
            m_blinks += 1;
        }
    }
    if (m_pGeneral != nullptr) {
        m_pGeneral->SetFrame(static_cast<float>(m_frame));
        m_pGeneral->Evaluate(false);
    }
}

void CUIGesturePrompt::DrawWith(float down, bool generalOnly) {
    if (m_active == 0) return;
    MakeSpriteLayerCurrent();
    const ZeMatrix m = DesignMatrix(0.0f, down, down != 0.0f);
    for (int i = 0; i < 16; ++i) m_lastMatrix[i] = m.m[i];
    if (generalOnly) {
        if (m_pGeneral) m_pGeneral->Draw(&m);
        return;
    }
    // All three are submitted; the visible flags set in Show() decide which appear.
    for (CTsPlayer* p : {m_pDirection, m_pGeneral, m_pHalo}) {
        if (p != nullptr) p->Draw(&m);
    }
}

void CUIGesturePrompt::Draw() { DrawWith(0.0f, false); }
void CUIGesturePrompt::DrawShifted() { DrawWith(1.0f, false); }
void CUIGesturePrompt::DrawGeneralLow() { DrawWith(300.0f, true); }
