/*
 * Moves, turns or scales a spangle's matrix frame by frame: along an eased run to a goal, by pad,
 * mouse and keyboard input, or by dragging a mouse field. Each Apply fetches the matrix, updates a
 * value kept in the object since the last frame, and makes the change on both the target and the
 * accumulator. The goal run is driven by m_counter: at 0 Begin fixes the length, goal and
 * velocities, and Ease and Value then give the frame's value from the counter. The drag depends on
 * a field and a callback registered with the framework, which its destructor takes back.
 */
#include "behaviour/mom_translate.h"

#include "behaviour/mom_transform.h"
#include "common/lwk_debug_draw.h"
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

// Gives the share of the way covered at frame k, from 0 at the start to 1 at m_frames for a
// positive exponent. With 4 frames and exponent 2, frame 1 gives (1/4)^2 = 0.0625 easing in and 1
// - (3/4)^2 = 0.4375 easing out. A run of 0 frames counts as finished, which also avoids dividing
// by zero.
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

// Blends from m_start to m_end. Placement above 1 blends toward 0 instead, so the goal itself then
// shows only when Apply copies it in at the end of the run.
void MomTranslateGoal::Value(float a, float* out) const {
    const bool toOrigin = m_pParams->placement > 1;
    for (int i = 0; i < 4; ++i) {
        out[i] = (1.0f - a) * m_start[i] + a * (toOrigin ? 0.0f : m_end[i]);
    }
}

// Prepares one run: length, start, velocities and end point. Apply calls it whenever m_counter is
// 0, so each loop draws its random length and goal afresh and starts without leftover offset.
void MomTranslateGoal::Begin(const float* target) {
    const MomTranslateGoalParams& p = *m_pParams;
    // 64 bits keep framesMin plus the random part from overflowing before the clamp below.
    int64_t n = p.frames;
    if (p.randomFrames != 0) {
        n = p.framesMin;
        if (p.framesMax != p.framesMin) {
            n += int64_t(LwkRandomI(uint32_t(p.framesMax - p.framesMin)));
        }
    }
    // Fewer than 0 frames count as 0: the goal at once.
    m_frames = n < 0 ? 0 : int32_t(n > INT32_MAX ? INT32_MAX : n);
    // The run starts wherever the value stands, so a looping run leaves from the goal the previous
    // one ended on.
    std::memcpy(m_start, m_current, sizeof(m_start));
    std::memcpy(m_lastPosition, target + 12, sizeof(m_lastPosition));
    m_pitch = m_yaw = m_roll = 0;
    // Gravity contributes 1, 2, ... n steps of velocity over n frames, so its total offset is
    // gravityStep times n(n + 1) / 2; for 4 frames that is 10 steps.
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
        // The arc's push lies in the Y-Z plane: angle 0 points it along +z, 90 degrees along +y.
        float w[3] = {0.0f, s * p.arcHeight, c * p.arcHeight};
        if (p.placement == 1) {
            const float v[3] = {w[0], w[1], w[2]};
            for (int j = 0; j < 3; ++j) {
                w[j] = v[0] * target[j] + v[1] * target[4 + j] + v[2] * target[8 + j] + target[12 + j];
            }
        }
        for (int i = 0; i < 3; ++i) {
            // This equals 2w / (n + 1), which makes the arc's offsets add up to nothing by the
            // last frame. With 3 frames it is w / 2: the velocities become w / 2, 0 and -w / 2,
            // and the offsets w / 2, w / 2 and 0.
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
        // Takes gravity's total back out of the end point, so that the blended value plus m_offset
        // reaches m_goal at the last frame. A goal of 0 with a total fall of -10 gives an end of
        // 10. The arc needs no such correction, since its offsets cancel out.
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
    // Noted before the counter moves on, since the facing code below must know that this run has
    // no previous position yet.
    const bool firstOfRun = m_counter == 0;
    bool moving = true;
    if (m_counter == 0) {
        // With a position placement the first run starts from where the spangle stands. The
        // capture happens once; later runs start from the value reached. Placement 0 starts from
        // zero.
        if (p.placement != 0 && m_captured == 0) {
            std::memcpy(m_current, target + 12, 3 * sizeof(float));
            m_captured = 1;
        }
        Begin(target);
        // A run of no frames leaves m_counter at 0, so Begin is called again next frame and a
        // random goal is drawn anew.
        if (m_frames == 0) {
            std::memcpy(m_current, m_goal, sizeof(m_current));
            moving = false;
        }
    }
    if (moving) {
        if (p.easing <= 2) {
            // The value is taken before the offset below is advanced, so frame k carries exactly k
            // velocity steps, as the sums in Begin expect. Frame 0 thus shows the start itself.
            Value(Ease(m_counter), m_current);
            if (p.gravity != 0 || p.arc != 0) {
                for (int i = 0; i < 3; ++i) {
                    m_current[i] += m_offset[i];
                }
            }
        }
        for (int i = 0; i < 3; ++i) {
            // The velocity changes before it is added to the offset. The other order would give
            // n(n - 1) / 2 gravity steps instead of n(n + 1) / 2, and the run would miss its goal.
            if (p.gravity != 0) {
                m_velocity[i] += p.gravityStep[i];
            }
            if (p.arc != 0) {
                m_velocity[i] -= m_deceleration[i];
            }
            m_offset[i] += m_velocity[i];
        }
        // A run of n frames shows n + 1 values, for counters 0 to n: with 2 frames and linear
        // easing the start, the middle, then the goal. Copying the goal removes rounding error and
        // also ends runs with easing above 2, whose value stood still until then. Without loop the
        // counter stays at m_frames, so later frames come back here and hold the goal.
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
                // The accumulator gets the distance moved, so it must be worked out before the
                // target's position is overwritten.
                accumulator[12 + j] = m_current[j] - target[12 + j];
                target[12 + j] = m_current[j];
            }
            target[15] = accumulator[15] = 1.0f;
        }
        *changed = 1;
        // The counter has already been advanced here: a run of 4 frames without loop turns the
        // spangle in frames 0 to 2 and leaves its rotation alone from frame 3 on.
        if (p.faceDirection != 0 && m_counter < m_frames) {
            float d[3];
            if (firstOfRun) {
                float next[4];
                // On a run's first frame there is no earlier position to compare with, so the
                // direction comes from looking one frame ahead. m_offset already holds that
                // frame's step.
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
            // The factor is 65536 / (2 pi), from radians to 16-bit angles. Movement along +x gives
            // a yaw of about 16384, a quarter turn; movement straight up gives a pitch of about
            // -16384, which the mask below turns into about 49152.
            m_yaw = LwkFloatToInt(LwkAtan2F(d[0], d[2]) * 10430.378f);
            m_pitch = LwkFloatToInt(LwkAtan2F(d[1], LwkSqrtF(d[0] * d[0] + d[2] * d[2])) * -10430.378f);
            m_roll = 0;
            for (int i = 0; i < 12; ++i) {
                // Resets the three axis rows and keeps the position, so the target's earlier
                // rotation and scale are dropped and only the facing remains. The accumulator is
                // not reset and takes the facing on top of what it holds.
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
    // Other operations leave both matrices and `changed` alone, though the run has still advanced.
    default:
        break;
    }
}

// ---- input translation -----------------------------------------------------------------------

namespace {

// Moves the offset's second axis "up" by `amount` through the mapping, with the y or z step.
void SecondAxis(float* offset, int32_t mapping, float amount, const float* step) {
    // Down is the same call with a negative amount; an unknown mapping leaves the second axis
    // still.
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
        // Modes above 0 work in x and y alone. A z scale left in would lengthen the step that mode
        // 2 compares with the distance to the cursor.
        m_mouseZScale = m_pParams->mouseMode > 0 ? 0.0f : m_pParams->mouseScale[2];
    }
}

LwkMomentum* MomTranslateInput::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                       LwkEssence** essences, int32_t essenceCount) {
    return new MomTranslateInput(spangle, record, essences, essenceCount);
}

void MomTranslateInput::Pad() {
    const MomTranslateInputParams& p = *m_pParams;
    if (p.padEnabled == 0 || p.padSlot < 0 || p.padSlot >= LWK_INPUT_SLOT_MOUSE) {
        return;
    }
    // The cast yields null when the device is not a pad, and the slot is then ignored.
    auto* pad = dynamic_cast<LwkPad*>(LwkGetInputDevice(p.padSlot));
    if (pad == nullptr) {
        return;
    }
    const float* step = p.padStep;
    if (p.padMode == 0) {
        // Bits 0 to 3: the point of view's up, right, down and left.
        auto button = [&](int32_t bit) {
            return p.padRepeat != 0 ? pad->IsPressOrHold(bit) != 0 : pad->IsDownIn(bit, 0) != 0;
        };
        const bool up = button(0), right = button(1), down = button(2), left = button(3);
        // Opposite buttons are both applied, so they cancel out.
        if (left) {
            m_offset[0] -= step[0];
        }
        if (right) {
            m_offset[0] += step[0];
        }
        if (up) {
            SecondAxis(m_offset, p.padMapping, 1.0f, step);
        }
        if (down) {
            SecondAxis(m_offset, p.padMapping, -1.0f, step);
        }
        return;
    }
    // Axes 0 and 1 are the first stick, 2 and 3 the second. The axis value multiplies the step, so
    // half the value gives half the move.
    const int32_t first = p.padMode == 1 ? 0 : 2;
    m_offset[0] += float(pad->GetAxis(first)) * step[0];
    SecondAxis(m_offset, p.padMapping, float(pad->GetAxis(first + 1)), step);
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
        // The cursor position replaces the offset, wiping what Pad added this frame and what the
        // keys added before. The scales act only as switches here: one below 1e-7 holds its axis
        // at 0, a larger one does not scale.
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
        // Beyond one step's reach the offset moves along the unit direction to the cursor; within
        // it the offset snaps onto the cursor, which keeps it from stepping back and forth across
        // it. With scales of 5 and 5 and the cursor 30 and 40 away, 2500 is above 50, the
        // direction is 0.6 and 0.8, and the offset moves by 3 and 4.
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
        // In the block layout one key can serve both axes: 17, the keypad's 7, moves left and up
        // at once. Left wins over right and up over down, whereas in the other layouts opposite
        // keys cancel out.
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

// Lets each device change the offset, then moves by the whole offset gathered so far, not by this
// frame's part. The order matters: mouse mode 1 overwrites the offset, so Keyboard has to run
// after Mouse for its step to show.
void MomTranslateInput::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    Pad();
    Mouse();
    Keyboard();
    LwkMatrixPreTranslate(target, m_offset);
    LwkMatrixPreTranslate(accumulator, m_offset);
    *changed = 1;
}

MomMouseDrag::MomMouseDrag(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                           int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_dragOffset{0, 0, 0, 0}, m_movement{0, 0, 0, 0},
      m_fieldId(-1), m_drawTicket(-1), m_fieldSerial(0), m_dragging(0), m_pParams(nullptr) {
    SetTag(LWK_TAG('M', 'D', 'R', 'G'));
    m_pParams = static_cast<const MomMouseDragParams*>(CheckParams(sizeof(MomMouseDragParams)));
    LwkMouse* mouse = LwkGetMouse();
    // On this path m_fieldSerial stays 0, which tells the destructor that there is no field to
    // remove.
    if (m_pParams == nullptr || mouse == nullptr) {
        SetFailed();
        return;
    }
    m_fieldId = m_pParams->fieldId >= 0 ? m_pParams->fieldId : mouse->NextFreeFieldId(m_pParams->baseId, 1000000);
    if (m_fieldId >= 0) {
        // The field starts at 0, 0; Apply places it beside the spangle before the first hit test.
        m_fieldSerial = mouse->AddRect(m_fieldId, 0.0f, 0.0f, m_pParams->width, m_pParams->height, 1);
    }
    // Serial 0 covers both failures: no usable id, and a rectangle that could not be added.
    if (m_fieldSerial == 0) {
        SetFailed();
    }
}

MomMouseDrag::~MomMouseDrag() {
    // The pending callback holds a pointer to this object, so it must not outlive it.
    if (m_drawTicket >= 0) {
        LwkStdCallbackRemove(3, m_drawTicket);
    }
    LwkMouse* mouse = LwkGetMouse();
    if (mouse != nullptr && m_fieldSerial != 0) {
        mouse->RemoveFieldBySerial(m_fieldSerial);
    }
}

LwkMomentum* MomMouseDrag::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                  int32_t essenceCount) {
    return new MomMouseDrag(spangle, record, essences, essenceCount);
}

// Looks the field up by id on each call instead of keeping a pointer, so a field removed elsewhere
// shows up as null, as does one that is not a rectangle.
LwkMouseRect* MomMouseDrag::Field() const {
    LwkMouse* mouse = LwkGetMouse();
    return mouse != nullptr ? dynamic_cast<LwkMouseRect*>(mouse->FindField(m_fieldId)) : nullptr;
}

int MomMouseDrag::DrawField(void* data, void*, int32_t, int32_t, int32_t) {
    auto* self = static_cast<MomMouseDrag*>(data);
    // Cleared first, because the ticket is spent once the callback runs: the destructor must not
    // cancel it, and Apply may now ask for the next outline.
    self->m_drawTicket = -1;
    if (LwkMouseRect* field = self->Field()) {
        float x, y, width, height;
        field->GetRect(&x, &y, &width, &height);
        LwkDrawQuad2D(x, y, width, height, 0x80FF0000u, nullptr);
    }
    return 0;
}

void MomMouseDrag::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    if (IsFailed()) {
        return;
    }
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    LwkMouse* mouse = LwkGetMouse();
    LwkMouseRect* field = Field();
    if (mouse == nullptr || field == nullptr) {
        SetFailed();
        return;
    }
    const MomMouseDragParams& p = *m_pParams;
    const float* d = m_dragOffset;
    // Where the spangle's origin lands with the drag offset of the last frame. The target does not
    // carry that offset yet, as the translation comes at the end, so the hit test below sees the
    // field without this frame's movement.
    const float px = d[0] * target[0] + d[1] * target[4] + d[2] * target[8] + target[12];
    const float py = d[0] * target[1] + d[1] * target[5] + d[2] * target[9] + target[13];
    field->SetRect(p.x + px, p.y + py, -1.0f, -1.0f);
    // The ticket test keeps at most one outline pending.
    if ((spangle->GetNodeFlags() & 0x80000000u) != 0 && m_drawTicket < 0) {
        m_drawTicket = LwkStdCallbackAdd(&MomMouseDrag::DrawField, 3, 0, this, spangle, 0, 0);
    }
    if (p.button < 0 || p.button > 2) {
        return;
    }
    // Starting a drag needs a hit on the field, but going on needs only the button, so the cursor
    // may leave the field in mid-drag without dropping the spangle.
    if (m_dragging != 0) {
        m_dragging = mouse->IsDownIn(p.button, 0) != 0 ? 1 : 0;
    } else {
        m_dragging = mouse->IsFieldHit(m_fieldId) > 0 && mouse->IsRepeat(p.button) != 0 ? 1 : 0;
    }
    if (m_dragging != 0) {
        mouse->GetDelta(m_movement);
        if (p.lockX != 0) {
            m_movement[0] = 0.0f;
        }
        if (p.lockY != 0) {
            m_movement[1] = 0.0f;
        }
        m_movement[2] = 0.0f;
    }
    for (int i = 0; i < 3; ++i) {
        // Clearing the movement once it is added keeps a frame without a drag from adding the last
        // step again; the offset itself stays, so a released spangle remains where it was dropped.
        m_dragOffset[i] += m_movement[i];
        m_movement[i] = 0.0f;
    }
    LwkMatrixPreTranslate(target, m_dragOffset);
    LwkMatrixPreTranslate(accumulator, m_dragOffset);
    *changed = 1;
}
