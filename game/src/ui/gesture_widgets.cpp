#include "ui/gesture_widgets.h"

#include "app/frame_timer.h"

CUIGesture::CUIGesture() {
    for (int i = 0; i < 8; ++i) {
        m_pulseCues[i] = 0xA0006u + static_cast<uint32_t>(i);
    }
}

void CUIGesture::Open() {
    if (m_open != 0) {
        return;
    }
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
        m_arrowStates[arrow] = state;
    }
}

void CUIGesture::StartCountdown(float length, int arrow) {
    m_countdownLeft = length;
    m_blinking = 1;
    m_blinkRepeats = 0;
    if (arrow >= 0 && arrow < 4) {
        m_arrowStates[arrow] = 1;
    }
    m_ringSpeed = length > 0.0f ? 96.0f / length : 96.0f;
    m_pulseInterval = length * 0.125f;
    // This build has no blink animation: the countdown runs from its start.
    m_countdownRunning = 1;
    m_timeUp = 0;
    m_ringFrame = 0.0f;
}

void CUIGesture::ShowInputResult(int verdict) {
    m_verdict = verdict;
    m_hitPending = 1;
    m_countdownRunning = 0;
}

void CUIGesture::ShowGrade(int grade) {
    m_grade = grade;
    m_gradeShown = 1;
    m_gradeTimer = 0.0f;
}

void CUIGesture::HideGrade() {
    m_grade = 5;
    m_gradeTimer = 0.0f;
}

void CUIGesture::Update() {
    const float dt = GetFrameDelta();
    if (m_open != 0) {
        if (m_openTimer >= 0.0f) {
            m_openTimer += dt * 1.2f;
            if (m_openTimer >= (m_closing != 0 ? 30.0f : 20.0f)) {
                m_openTimer = -1.0f;
                if (m_closing != 0) {
                    m_closing = 0;
                    m_open = 0;
                    m_hitPending = 0;
                }
            }
        } else {
            if (m_verdict != 2 && m_verdictDone == 0) {
                m_verdictTimer += dt;
                if (m_verdictTimer >= (m_verdict == 0 ? 30.0f : 15.0f)) {
                    m_verdictDone = 1;
                    m_closing = 1;
                    m_openTimer = 0.0f;
                }
            }
            if (m_countdownRunning != 0) {
                m_countdownLeft -= dt;
                if (m_countdownLeft <= 0.0f) {
                    m_countdownLeft = 0.0f;
                }
                m_ringFrame += dt * m_ringSpeed;
                if (m_ringFrame > 96.0f || m_countdownLeft <= 0.0f) {
                    m_timeUp = 1;
                    m_countdownRunning = 0;
                    m_pulseTimer = 0.0f;
                    m_pulseCount = 0;
                }
            }
        }
    }
    if (m_gradeShown != 0 && m_gradeTimer >= 0.0f) {
        m_gradeTimer += dt;
        if (m_gradeTimer >= 40.0f) {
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
