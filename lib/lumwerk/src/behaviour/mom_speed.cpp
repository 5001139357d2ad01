/*
 * Moves a matrix by speeds built up from a sequence of steps; a second behaviour clears rotation
 * or position from a matrix. For the sequence, Apply catches up once with the start offset, then
 * calls Evaluate each frame, which gathers the steps' shares in m_speed, adds that to m_total and
 * applies the totals. Step states, clock and repeat count carry over between frames, and the done
 * flag turns Evaluate to reapplying the totals.
 */
#include "behaviour/mom_speed.h"

#include "behaviour/mom_transform.h"
#include "common/lwk_math.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

namespace {

constexpr int32_t kMaxPreRoll = 65536;

// Gives the share of a step's speed change reached at t, from 0 to 1. At t = 0.5, case 1 gives 1 +
// sin 315° = 0.29 and case 3 gives sin 45° = 0.71; with exponent 2, cases 2 and 4 give 0.25 and
// case 5 gives 0.71. Other numbers clear adds, so the step gives nothing until its duration is
// over, then its whole change at once.
float Easing(int32_t easing, float t, float exponent, bool* adds) {
    *adds = true;
    switch (easing) {
    case 0:
        return t;
    case 1:
        return 1.0f + LwkSin16(MomAngle(90.0f * t + 270.0f));
    case 2:
    case 4:
        return LwkPowF(t, exponent);
    case 3:
        return LwkSin16(MomAngle(90.0f * t));
    case 5:
        return LwkPowF(t, 1.0f / exponent);
    default:
        *adds = false;
        return 0.0f;
    }
}

} // namespace

// ---- speed sequence --------------------------------------------------------------------------

MomMatrixSpeed::MomMatrixSpeed(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pSteps(nullptr),
      m_pStates(nullptr), m_clock(0.0f), m_has{false, false, false}, m_preRolled(false), m_repeat(0) {
    SetTag(LWK_TAG('M', 'M', 'S', 'D'));
    std::memset(m_total, 0, sizeof(m_total));
    std::memset(m_speed, 0, sizeof(m_speed));
    const auto* p = static_cast<const MomMatrixSpeedParams*>(CheckParams(sizeof(MomMatrixSpeedParams)));
    if (p == nullptr) {
        return;
    }
    const MomMatrixSpeedStep* steps = p->steps.get();
    if (!ContainsArray(steps, p->stepCount, sizeof(MomMatrixSpeedStep))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_repeat = p->repeat;
    if (p->stepCount == 0) {
        return;
    }
    m_pSteps = steps;
    m_pStates = LwkNewArray<StepState>(size_t(p->stepCount));
    if (m_pStates == nullptr) {
        SetFailed();
        return;
    }
    ResetSteps();
}

MomMatrixSpeed::~MomMatrixSpeed() {
    LwkDeleteArray(m_pStates);
}

LwkMomentum* MomMatrixSpeed::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                    int32_t essenceCount) {
    return new MomMatrixSpeed(spangle, record, essences, essenceCount);
}

const MomMatrixSpeed::StepState* MomMatrixSpeed::GetStepState(int32_t i) const {
    return m_pStates != nullptr && i >= 0 && i < m_pParams->stepCount ? &m_pStates[i] : nullptr;
}

// Leaves m_total alone, so a repeat goes on from the position reached. Operations outside 0 to 2
// take up time but move nothing.
void MomMatrixSpeed::ResetSteps() {
    const int32_t count = m_pStates != nullptr ? m_pParams->stepCount : 0;
    for (int32_t i = 0; i < count; ++i) {
        std::memset(&m_pStates[i], 0, sizeof(StepState));
        const int32_t op = m_pSteps[i].operation;
        if (op >= 0 && op <= 2) {
            m_has[op] = true;
        }
    }
}

// An operation that no step uses must be left out: its total is still zero, and scaling by zero
// would flatten the matrix.
void MomMatrixSpeed::ApplyTotals(float* m) const {
    if (m_has[0]) {
        LwkMatrixPreTranslate(m, m_total[0]);
    }
    if (m_has[1]) {
        MomPreRotateDegrees(m, m_total[1]);
    }
    if (m_has[2]) {
        LwkMatrixPreScale(m, m_total[2]);
    }
}

void MomMatrixSpeed::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    if (!m_preRolled) {
        m_preRolled = true;
        const float dt = spangle->GetTimeStep();
        // With a limit of 3 and a time step of 1, Evaluate runs at clock 0, 1 and 2. These frames
        // advance the clock and the steps but add nothing to the totals.
        const float limit = m_pParams->startOffset + MomSourceTime(spangle, m_pParams->timeSource);
        // At most kMaxPreRoll frames, so that a tiny step cannot hang the frame.
        for (int32_t n = 0; dt > 0.0f && n < kMaxPreRoll && limit > m_clock && !IsFailed() &&
                            (GetFlags() & LWK_MOMENTUM_DONE) == 0;
             ++n) {
            Evaluate(spangle, accumulator, changed, false);
        }
        if (IsFailed()) {
            return;
        }
    }
    Evaluate(spangle, accumulator, changed, true);
}

void MomMatrixSpeed::Evaluate(LwkSpangle* spangle, float* accumulator, int32_t* changed, bool applying) {
    const MomMatrixSpeedParams& p = *m_pParams;
    float* target = spangle->GetMatrix(p.target < 0 ? -1 : p.target);
    if (target == nullptr) {
        SetFailed();
        return;
    }
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        if (!applying) {
            return;
        }
        // m_speed is cleared only below this branch, so it still holds the last running frame's
        // speed, and keepMoving coasts on at that speed.
        for (int op = 0; op < 3; ++op) {
            if (m_has[op] && p.keepMoving != 0) {
                for (int j = 0; j < 3; ++j) {
                    m_total[op][j] += m_speed[op][j];
                }
            }
        }
        ApplyTotals(target);
        ApplyTotals(accumulator);
        if (m_has[0] || m_has[1] || m_has[2]) {
            *changed = 1;
        }
        return;
    }
    const float dt = spangle->GetTimeStep();
    std::memset(m_speed, 0, sizeof(m_speed));
    bool complete = true;
    const int32_t count = m_pStates != nullptr ? p.stepCount : 0;
    for (int32_t i = 0; i < count; ++i) {
        const MomMatrixSpeedStep& step = m_pSteps[i];
        StepState& st = m_pStates[i];
        float* speed = step.operation >= 0 && step.operation <= 2 ? m_speed[step.operation] : nullptr;
        if (st.phase == 0) {
            const bool begins =
                step.start < 0.0f ? (i == 0 || m_pStates[i - 1].phase == 2) : step.start >= m_clock;
            if (!begins) {
                complete = false;
                continue;
            }
            if (speed != nullptr) {
                // Measured from what earlier steps have put into m_speed this frame: if they give
                // 2 and the target is 5, the change is 3, and halfway through a linear step the
                // speed is 2 + 1.5 = 3.5. The order of steps therefore matters.
                for (int j = 0; j < 4; ++j) {
                    st.change[j] = step.targetSpeed[j] - speed[j];
                }
            }
            st.phase = 1;
        }
        if (st.phase == 1) {
            // elapsed starts at 0, so a duration of 0 never reaches the division and the full
            // change applies in this same frame.
            if (st.elapsed < step.duration) {
                bool adds;
                const float f = Easing(step.easing, st.elapsed / step.duration, step.exponent, &adds);
                if (speed != nullptr && adds) {
                    for (int j = 0; j < 4; ++j) {
                        speed[j] += st.change[j] * f;
                    }
                }
                // Tested only while a step is running. The flag acts from the next Evaluate, so
                // this frame's speed still counts.
                if (p.endTime >= 0.0f && p.endTime <= m_clock) {
                    AddFlags(LWK_MOMENTUM_DONE);
                }
                st.elapsed += dt;
                complete = false;
                continue;
            }
            st.phase = 2;
            // From here on elapsed is no longer a time but the weight 1 used below, so a finished
            // step keeps giving its full change.
            st.elapsed = 1.0f;
        }
        if (speed != nullptr) {
            for (int j = 0; j < 4; ++j) {
                speed[j] += st.change[j] * st.elapsed;
            }
        }
    }
    if (applying) {
        // Speeds count per frame and are not scaled by the time step: 0.5 over four frames adds 2.
        for (int op = 0; op < 3; ++op) {
            if (m_has[op]) {
                for (int j = 0; j < 3; ++j) {
                    m_total[op][j] += m_speed[op][j];
                }
            }
        }
        ApplyTotals(accumulator);
        LwkMatrixPreMultiply(target, accumulator);
        *changed = 1;
    }
    m_clock += dt;
    // Reached when every step is in phase 2, or at once without steps. A repeat of 2 plays the
    // sequence three times in all.
    if (complete) {
        if (m_repeat > 0) {
            ResetSteps();
            m_clock = 0.0f;
            --m_repeat;
        } else {
            AddFlags(LWK_MOMENTUM_DONE);
        }
    }
}

// ---- erase -----------------------------------------------------------------------------------

MomMatrixErase::MomMatrixErase(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr) {
    SetTag(LWK_TAG('M', 'M', 'E', 'R'));
    m_pParams = static_cast<const MomMatrixEraseParams*>(CheckParams(sizeof(MomMatrixEraseParams)));
}

LwkMomentum* MomMatrixErase::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                    int32_t essenceCount) {
    return new MomMatrixErase(spangle, record, essences, essenceCount);
}

void MomMatrixErase::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(-1);
    if (target == nullptr) {
        return;
    }
    const MomMatrixEraseParams& p = *m_pParams;
    if (p.rotation != 0) {
        // The old rows must be saved before the loop overwrites them. Indices 0, 5 and 10 are the
        // diagonal, so i % 5 builds an identity.
        std::memcpy(accumulator, target, 12 * sizeof(float));
        *changed = 1;
        for (int i = 0; i < 12; ++i) {
            target[i] = (i % 5) == 0 ? 1.0f : 0.0f;
        }
        target[15] = 1.0f;
    }
    if (p.axis[0] == 0 && p.axis[1] == 0 && p.axis[2] == 0) {
        return;
    }
    // The accumulator receives the change in position: with 3, 4, 5 in the target and axes 0 and 2
    // set, the target becomes 0, 4, 0 and the accumulator -3, 0, -5.
    for (int j = 0; j < 3; ++j) {
        const float old = target[12 + j];
        if (p.axis[j] != 0) {
            target[12 + j] = 0.0f;
        }
        accumulator[12 + j] = target[12 + j] - old;
    }
    target[15] = 1.0f;
    accumulator[15] = 1.0f;
    *changed = 1;
}
