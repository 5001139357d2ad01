#include "ui/gesture_widgets.h"

#include "app/frame_timer.h"
#include "sound/sound_mgr.h"

namespace {

constexpr float kOpenFrames = 20.0f;
constexpr float kCloseFrames = 30.0f;
constexpr float kOpenRate = 1.2f;
constexpr float kBlinkRingStart = 10.0f;
constexpr float kBlinkRepeatAt = 35.0f;
constexpr float kBlinkRestart = 5.0f;
constexpr float kHitVerdictFrames = 30.0f;
constexpr float kMissVerdictFrames = 15.0f;
constexpr float kGradeFrames = 40.0f;
constexpr float kRingFrames = 96.0f;
constexpr float kColourScale = 0.004f;

}  // namespace

CUIGesture::CUIGesture() {
    for (int i = 0; i < 8; ++i) {
        m_pulseCues[i] = 0xA0006u + static_cast<uint32_t>(i);
    }
}

void CUIGesture::Open() {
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
    m_verdictDone = 0;
    m_closing = 0;
    m_openTimer = 0.0f;
    m_verdict = 2;
    for (int32_t& s : m_arrowStates) {
        s = 0;
    }
}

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
    m_ringSpeed = length > 0.0f ? kRingFrames / length : kRingFrames;
    m_pulseInterval = length * 0.125f;
}

void CUIGesture::ShowInputResult(int verdict) {
    if (verdict == 1) {
        SoundMgr_PlaySE(0xA0000, 1.0f);
    }
    m_verdict = verdict;
    m_hitPending = 1;
    m_countdownRunning = 0;
}

void CUIGesture::ShowGrade(int grade) {
    if (grade != 4) {
        SoundMgr_PlaySE(0xA0001, 0.8f);
    }
    m_grade = grade;
    m_gradeShown = 1;
    m_gradeTimer = 0.0f;
}

void CUIGesture::HideGrade() {
    m_grade = 5;
    m_gradeTimer = 0.0f;
}

void CUIGesture::BeginClosing() {
    m_closing = 1;
    m_openTimer = 0.0f;
}

void CUIGesture::UpdateCountdown(float dt) {
    m_countdownLeft -= dt;
    if (m_countdownLeft < 0.0f) {
        m_countdownLeft = 0.0f;
    }
    m_pulseTimer += dt;
    if (m_pulseTimer >= m_pulseInterval) {
        m_pulseTimer = 0.0f;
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
        g = (230.0f - 8.125f * h) * kColourScale;
        b = (58.0f - 0.9583333f * h) * kColourScale;
    }
    m_ringColour[0] = r;
    m_ringColour[1] = g;
    m_ringColour[2] = b;
    m_ringColour[3] = 1.0f;
    if (f > kRingFrames) {
        SoundMgr_PlaySE(0xA000D, 0.4f);
        m_timeUp = 1;
        m_countdownRunning = 0;
        m_pulseTimer = 0.0f;
        m_pulseCount = 0;
    }
}

void CUIGesture::Update() {
    const float dt = GetFrameDelta();
    if (m_open != 0) {
        if (m_openTimer >= 0.0f) {
            m_openTimer += dt * kOpenRate;
            // The hit burst has no frames in this build: it ends on the first animation frame.
            m_hitPending = 0;
            if (m_openTimer >= (m_closing != 0 ? kCloseFrames : kOpenFrames)) {
                m_openTimer = -1.0f;
                if (m_closing != 0) {
                    m_open = 0;
                }
            }
        } else {
            if (m_blinking != 0) {
                m_blinkTimer += dt;
                if (m_blinkTimer >= kBlinkRepeatAt) {
                    ++m_blinkRepeats;
                    m_blinkTimer = kBlinkRestart;
                    if (m_blinkRepeats == 1) {
                        SoundMgr_PlaySE(0xA000F, 0.7f);
                    } else {
                        m_blinking = 0;
                    }
                }
                if (m_ringShown == 0 && m_blinkTimer >= kBlinkRingStart && m_hitPending == 0) {
                    m_ringShown = 1;
                    m_countdownRunning = 1;
                }
            }
            if (m_verdict != 2 && m_verdictDone == 0) {
                m_verdictTimer += dt;
                if (m_verdict == 1) {
                    m_ringColour[0] = m_ringColour[1] = m_ringColour[2] = 0.4f;
                    m_ringColour[3] = 1.0f;
                }
                if (m_verdict == 0 && m_verdictTimer >= kHitVerdictFrames) {
                    m_verdictDone = 1;
                    BeginClosing();
                } else if (m_verdict != 0 && m_verdictTimer >= kMissVerdictFrames) {
                    m_verdictDone = 1;
                    BeginClosing();
                    SoundMgr_PlaySE(0xA000E, 1.0f);
                }
            }
            if (m_countdownRunning != 0) {
                UpdateCountdown(dt);
            }
        }
    }
    if (m_gradeShown != 0 && m_gradeTimer >= 0.0f) {
        m_gradeTimer += dt;
        if (m_gradeTimer >= kGradeFrames) {
            m_gradeTimer = -1.0f;
            if (m_grade == 5) {
                m_gradeShown = 0;
            }
        }
    }
}

void CUIGesture::Draw() {}

void CUIGesturePrompt::Show(int kind, int blinks) {
    m_kind = kind;
    m_active = 1;
    m_blinks = blinks;
    m_blinkTimer = 0.0f;
    m_delay = 10.0f;
    m_frame = 0;
}

void CUIGesturePrompt::Update() {
    if (m_active == 0) {
        return;
    }
    const float dt = GetFrameDeltaGS();
    m_delay -= dt;
    if (m_delay > 0.0f) {
        return;
    }
    m_blinkTimer += dt;
    if (m_blinkTimer <= 15.0f) {
        return;
    }
    m_blinkTimer = 0.0f;
    if (m_frame == 0) {
        m_frame = 1;
        if (m_blinks <= 0) {
            m_active = 0;
        }
    } else {
        m_frame = 0;
        m_blinks -= 1;
    }
}

void CUIGesturePrompt::UpdateCountUp() {
    if (m_active == 0) {
        return;
    }
    m_blinkTimer += GetFrameDeltaGS();
    if (m_blinkTimer <= 15.0f) {
        return;
    }
    m_blinkTimer = 0.0f;
    if (m_frame == 0) {
        m_frame = 1;
    } else {
        m_frame = 0;
        m_blinks += 1;
    }
}

void CUITrackSign::ShowSign(int kind, int duration) {
    if (kind != m_kind) {
        m_kind = kind;
        m_signShown = 1;
        m_phase = 1;
        m_holdTimer = 0;
    }
    m_holdDuration = duration;
}

void CUITrackSign::SetWarning(int on) {
    m_pulseCounter = -1;
    if (on != 0) {
        m_warningShown = 1;
    } else {
        m_warnLeaving = 1;
    }
}

void CUITrackSign::Update() {
    if (m_warningShown != 0 && m_warnLeaving != 0) {
        m_warningShown = 0;
        m_warnLeaving = 0;
    }
    if (m_signShown == 0) {
        return;
    }
    // Without motions the entering takes one update.
    if (m_phase == 1) {
        m_phase = 2;
        m_holdTimer = 0;
        return;
    }
    if (m_phase == 2) {
        m_holdTimer = static_cast<int32_t>(static_cast<float>(m_holdTimer) + GetFrameDeltaGS());
        if (m_holdTimer > m_holdDuration) {
            m_signShown = 0;
            m_phase = 0;
        }
    }
}
