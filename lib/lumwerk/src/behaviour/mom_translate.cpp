#include "behaviour/mom_translate.h"

#include "behaviour/mom_transform.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_math.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

MomTranslateGoal::MomTranslateGoal(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_captured(0), m_frames(0),
      m_counter(0), m_start{0, 0, 0, 0}, m_current{0, 0, 0, 0}, m_goal{0, 0, 0, 0}, m_end{0, 0, 0, 0},
      m_offset{0, 0, 0}, m_velocity{0, 0, 0}, m_deceleration{0, 0, 0}, m_lastPosition{0, 0, 0}, m_pitch(0),
      m_yaw(0), m_roll(0) {
    SetTag(LWK_TAG('M', 'T', 'R', 'G'));
    m_pParams = static_cast<const MomTranslateGoalParams*>(CheckParams(sizeof(MomTranslateGoalParams)));
}

LwkMomentum* MomTranslateGoal::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                      LwkEssence** essences, int32_t essenceCount) {
    return new MomTranslateGoal(spangle, record, essences, essenceCount);
}

float MomTranslateGoal::Ease(int32_t k) const {
    const MomTranslateGoalParams& p = *m_pParams;
    const float n = float(m_frames);
    const float t = m_frames > 0 ? float(k) / n : 1.0f;
    switch (p.easing) {
    case 0:
        return t;
    case 1:
        return p.easeIn != 0 ? 1.0f - LwkCos16(MomAngle(90.0f * t)) : LwkSin16(MomAngle(90.0f * t));
    default:
        if (p.easeIn != 0) {
            return LwkPowF(t, p.exponent);
        }
        return 1.0f - LwkPowF(m_frames > 0 ? (n - float(k)) / n : 0.0f, p.exponent);
    }
}

void MomTranslateGoal::Value(float a, float* out) const {
    const bool toOrigin = m_pParams->placement > 1;
    for (int i = 0; i < 4; ++i) {
        out[i] = (1.0f - a) * m_start[i] + a * (toOrigin ? 0.0f : m_end[i]);
    }
}

void MomTranslateGoal::Begin(const float* target) {
    const MomTranslateGoalParams& p = *m_pParams;
    int64_t n = p.frames;
    if (p.randomFrames != 0) {
        n = p.framesMin;
        if (p.framesMax != p.framesMin) {
            n += int64_t(LwkRandomI(uint32_t(p.framesMax - p.framesMin)));
        }
    }
    // Fewer than 0 frames count as 0: the goal at once.
    m_frames = n < 0 ? 0 : int32_t(n > INT32_MAX ? INT32_MAX : n);
    std::memcpy(m_start, m_current, sizeof(m_start));
    std::memcpy(m_lastPosition, target + 12, sizeof(m_lastPosition));
    m_pitch = m_yaw = m_roll = 0;
    const float sum = float(m_frames) * float(m_frames + 1) / 2.0f;
    float g[3] = {0, 0, 0};
    if (p.gravity != 0) {
        for (int i = 0; i < 3; ++i) {
            g[i] = p.gravityStep[i] * sum;
        }
    }
    std::memset(m_offset, 0, sizeof(m_offset));
    std::memset(m_velocity, 0, sizeof(m_velocity));
    std::memset(m_deceleration, 0, sizeof(m_deceleration));
    if (p.arc != 0) {
        float s, c;
        LwkSinCos16(&s, &c, MomAngle(p.arcAngle));
        float w[3] = {0.0f, s * p.arcHeight, c * p.arcHeight};
        if (p.placement == 1) {
            const float v[3] = {w[0], w[1], w[2]};
            for (int j = 0; j < 3; ++j) {
                w[j] = v[0] * target[j] + v[1] * target[4 + j] + v[2] * target[8 + j] + target[12 + j];
            }
        }
        for (int i = 0; i < 3; ++i) {
            m_deceleration[i] = sum > 0.0f ? float(m_frames) * w[i] / sum : 0.0f;
            m_velocity[i] = w[i];
        }
    }
    if (p.goalSource == 1) {
        for (int i = 0; i < 3; ++i) {
            m_goal[i] = LwkRandomRangeF(p.goalLow[i], p.goalHigh[i]);
        }
        m_goal[3] = 0.0f;
    } else {
        std::memcpy(m_goal, p.goal, sizeof(m_goal));
    }
    std::memcpy(m_end, m_goal, sizeof(m_end));
    if (p.gravity != 0 || p.arc != 0) {
        for (int i = 0; i < 3; ++i) {
            m_end[i] = m_goal[i] - g[i];
        }
    }
}

void MomTranslateGoal::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    const MomTranslateGoalParams& p = *m_pParams;
    const bool firstOfRun = m_counter == 0;
    bool moving = true;
    if (m_counter == 0) {
        if (p.placement != 0 && m_captured == 0) {
            std::memcpy(m_current, target + 12, 3 * sizeof(float));
            m_captured = 1;
        }
        Begin(target);
        if (m_frames == 0) {
            std::memcpy(m_current, m_goal, sizeof(m_current));
            moving = false;
        }
    }
    if (moving) {
        if (p.easing <= 2) {
            Value(Ease(m_counter), m_current);
            if (p.gravity != 0 || p.arc != 0) {
                for (int i = 0; i < 3; ++i) {
                    m_current[i] += m_offset[i];
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            if (p.gravity != 0) {
                m_velocity[i] += p.gravityStep[i];
            }
            if (p.arc != 0) {
                m_velocity[i] -= m_deceleration[i];
            }
            m_offset[i] += m_velocity[i];
        }
        if (m_counter < m_frames) {
            ++m_counter;
        } else {
            std::memcpy(m_current, m_goal, sizeof(m_current));
            if (p.loop != 0) {
                m_counter = 0;
            }
        }
    }
    switch (p.operation) {
    case 0: {
        if (p.placement == 0) {
            LwkMatrixPreTranslate(target, m_current);
            LwkMatrixPreTranslate(accumulator, m_current);
        } else {
            for (int j = 0; j < 3; ++j) {
                accumulator[12 + j] = m_current[j] - target[12 + j];
                target[12 + j] = m_current[j];
            }
            target[15] = accumulator[15] = 1.0f;
        }
        *changed = 1;
        if (p.faceDirection != 0 && m_counter < m_frames) {
            float d[3];
            if (firstOfRun) {
                float next[4];
                Value(Ease(1), next);
                for (int i = 0; i < 3; ++i) {
                    next[i] += m_offset[i];
                }
                float point[3] = {next[0], next[1], next[2]};
                if (p.placement == 0) {
                    // The target already carries this frame's offset: the point from its frame.
                    for (int j = 0; j < 3; ++j) {
                        point[j] = next[0] * target[j] + next[1] * target[4 + j] + next[2] * target[8 + j] +
                                   target[12 + j] -
                                   (m_current[0] * target[j] + m_current[1] * target[4 + j] +
                                    m_current[2] * target[8 + j]);
                    }
                }
                for (int j = 0; j < 3; ++j) {
                    d[j] = point[j] - target[12 + j];
                }
            } else {
                for (int j = 0; j < 3; ++j) {
                    d[j] = target[12 + j] - m_lastPosition[j];
                }
            }
            m_yaw = LwkFloatToInt(LwkAtan2F(d[0], d[2]) * 10430.378f);
            m_pitch = LwkFloatToInt(LwkAtan2F(d[1], LwkSqrtF(d[0] * d[0] + d[2] * d[2])) * -10430.378f);
            m_roll = 0;
            for (int i = 0; i < 12; ++i) {
                target[i] = (i % 5) == 0 ? 1.0f : 0.0f;
            }
            LwkMatrixPreRotateXYZ(target, m_pitch & 0xFFFF, m_yaw & 0xFFFF, m_roll);
            LwkMatrixPreRotateXYZ(accumulator, m_pitch & 0xFFFF, m_yaw & 0xFFFF, m_roll);
            std::memcpy(m_lastPosition, target + 12, sizeof(m_lastPosition));
        }
        break;
    }
    case 1:
        MomPreRotateDegrees(target, m_current);
        MomPreRotateDegrees(accumulator, m_current);
        *changed = 1;
        break;
    case 2:
        LwkMatrixPreScale(target, m_current);
        LwkMatrixPreScale(accumulator, m_current);
        *changed = 1;
        break;
    default:
        break;
    }
}

// ---- input translation -----------------------------------------------------------------------

namespace {

// Moves the offset's second axis "up" by `amount` through the mapping, with the y or z step.
void SecondAxis(float* offset, int32_t mapping, float amount, const float* step) {
    switch (mapping) {
    case 0:
        offset[1] += amount * step[1];
        break;
    case 1:
        offset[1] -= amount * step[1];
        break;
    case 2:
        offset[2] += amount * step[2];
        break;
    case 3:
        offset[2] -= amount * step[2];
        break;
    default:
        break;
    }
}

} // namespace

MomTranslateInput::MomTranslateInput(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                     LwkEssence** essences, int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_offset{0, 0, 0, 0}, m_pParams(nullptr),
      m_mouseZScale(0.0f) {
    SetTag(LWK_TAG('M', 'T', 'I', 'N'));
    m_pParams = static_cast<const MomTranslateInputParams*>(CheckParams(sizeof(MomTranslateInputParams)));
    if (m_pParams != nullptr) {
        m_mouseZScale = m_pParams->mouseMode > 0 ? 0.0f : m_pParams->mouseScale[2];
    }
}

LwkMomentum* MomTranslateInput::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                       LwkEssence** essences, int32_t essenceCount) {
    return new MomTranslateInput(spangle, record, essences, essenceCount);
}

void MomTranslateInput::Mouse() {
    const MomTranslateInputParams& p = *m_pParams;
    LwkMouse* mouse = LwkGetMouse();
    if (p.mouseEnabled == 0 || mouse == nullptr) {
        return;
    }
    if (p.mouseButton < 0 || p.mouseButton > 3 ||
        (p.mouseButton > 0 && mouse->IsDownIn(p.mouseButton - 1, 0) == 0)) {
        return;
    }
    const float* scale = p.mouseScale;
    const float scales[3] = {scale[0], scale[1], m_mouseZScale};
    switch (p.mouseMode) {
    case 0: {
        float d[4];
        mouse->GetDelta(d);
        m_offset[0] += scales[0] * d[0];
        SecondAxis(m_offset, p.mouseMapping, d[1], scales);
        if (p.mouseWheel != 0) {
            m_offset[2] -= scales[2] * d[2];
        }
        break;
    }
    case 1: {
        mouse->GetPosition(&m_offset[0], &m_offset[1], &m_offset[2]);
        if (scales[0] < 1e-7f) {
            m_offset[0] = 0.0f;
        }
        if (scales[1] < 1e-7f) {
            m_offset[1] = 0.0f;
        }
        m_offset[2] = 0.0f;
        break;
    }
    case 2: {
        float cx, cy, cz;
        mouse->GetPosition(&cx, &cy, &cz);
        float d[3] = {cx - m_offset[0], cy - m_offset[1], 0.0f};
        const float dd = d[0] * d[0] + d[1] * d[1];
        const float ss = scales[0] * scales[0] + scales[1] * scales[1] + scales[2] * scales[2];
        if (dd > ss) {
            if (dd != 0.0f && dd != 1.0f) {
                const float inv = 1.0f / LwkSqrtF(dd);
                d[0] *= inv;
                d[1] *= inv;
            }
            m_offset[0] += scales[0] * d[0];
            m_offset[1] += scales[1] * d[1];
        } else {
            m_offset[0] = cx;
            m_offset[1] = cy;
        }
        break;
    }
    default:
        break;
    }
}

void MomTranslateInput::Keyboard() {
    const MomTranslateInputParams& p = *m_pParams;
    LwkKeyboard* keys = LwkGetKeyboard();
    if (p.keyEnabled == 0 || keys == nullptr) {
        return;
    }
    auto key = [&](int32_t code) {
        return p.keyPresses != 0 ? keys->IsTrigger(code) != 0 : keys->GetKey(code, 0) != 0;
    };
    auto any = [&](int32_t a, int32_t b, int32_t c) { return key(a) || key(b) || key(c); };
    const float* step = p.keyStep;
    // Framework key numbers: 10 to 19 the keypad's 0 to 9; 57 to 60 up, down, left, right.
    bool left, right, up, down;
    if (p.keyLayout == 0) {
        left = key(59);
        right = key(60);
        up = key(57);
        down = key(58);
    } else if (p.keyLayout == 1) {
        left = key(14);
        right = key(16);
        up = key(18);
        down = key(12);
    } else {
        left = any(11, 14, 17);
        right = !left && any(13, 16, 19);
        up = any(17, 18, 19);
        down = !up && any(11, 12, 13);
    }
    if (left) {
        m_offset[0] -= step[0];
    }
    if (right) {
        m_offset[0] += step[0];
    }
    if (up) {
        SecondAxis(m_offset, p.keyMapping, 1.0f, step);
    }
    if (down) {
        SecondAxis(m_offset, p.keyMapping, -1.0f, step);
    }
}

void MomTranslateInput::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    // The pads' branch waits for the framework's pad devices.
    Mouse();
    Keyboard();
    LwkMatrixPreTranslate(target, m_offset);
    LwkMatrixPreTranslate(accumulator, m_offset);
    *changed = 1;
}
