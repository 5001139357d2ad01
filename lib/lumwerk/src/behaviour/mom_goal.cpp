/*
 * Drives a matrix through a list of translate, rotate and scale steps. The constructor checks the
 * record, allocates one mutable state per step and calls Restart, which draws durations and spends
 * any initial delay. The first Apply resolves the goals, since these may depend on the target and
 * the camera. While running, Apply rebuilds translation, rotation and scale from neutral values by
 * passing them through Advance in step order; what persists is time and phase, not the value
 * reached. The frame matrix is then multiplied into the target, and a finished cycle may become
 * the base of the next one.
 */
#include "behaviour/mom_goal.h"

#include "behaviour/mom_transform.h"
#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "common/lwk_math.h"
#include "kernel/lwk_affine.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

namespace {

// Maps the elapsed fraction t to the share of the way covered. At t = 0.5 case 1 gives sin 45° =
// 0.707, case 2 gives 1 + sin 315° = 0.293, and a power with exponent 2 gives 0.25. An unknown
// easing gives 0, so the value stays put until the duration ends and then jumps to the goal.
float Easing(int32_t easing, float t, float exponent) {
    switch (easing) {
    case 0:
        return t;
    case 1:
        return LwkSin16(MomAngle(90.0f * t));
    case 2:
        return 1.0f + LwkSin16(MomAngle(90.0f * t + 270.0f));
    case 3:
    case 5:
        return LwkPowF(t, exponent);
    case 4:
        return LwkPowF(t, 1.0f / exponent);
    default:
        return 0.0f;
    }
}

float Dot3(const float* a, const float* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

} // namespace

MomMatrixGoal::MomMatrixGoal(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                             int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pSteps(nullptr),
      m_pStates(nullptr), m_repeat(0), m_clock(0.0f), m_startOffset(0.0f), m_complete(1), m_delayed(0),
      m_resolved(0) {
    SetTag(LWK_TAG('M', 'M', 'T', 'G'));
    LwkMatrixIdentity(m_base);
    LwkMatrixIdentity(m_frame);
    const auto* p = static_cast<const MomMatrixGoalParams*>(CheckParams(sizeof(MomMatrixGoalParams)));
    if (p == nullptr) {
        return;
    }
    const MomMatrixGoalStep* steps = p->steps.get();
    // Tested before m_pParams and m_pSteps are set, so a record whose steps don't fit leaves both
    // null.
    if (!ContainsArray(steps, p->stepCount, sizeof(MomMatrixGoalStep))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_repeat = p->repeat;
    if (p->stepCount > 0) {
        m_pSteps = steps;
        m_pStates = LwkNewArray<StepState>(size_t(p->stepCount));
        if (m_pStates == nullptr) {
            SetFailed();
            return;
        }
        for (int32_t i = 0; i < p->stepCount; ++i) {
            std::memset(&m_pStates[i], 0, sizeof(StepState));
            // The start is copied because Restart may change it, while the record stays const.
            m_pStates[i].start = steps[i].start;
        }
    }
    Restart(spangle);
    LwkMatrixIdentity(m_base);
    LwkMatrixIdentity(m_frame);
}

// The states are the one array owned here; the steps belong to the record.
MomMatrixGoal::~MomMatrixGoal() {
    LwkDeleteArray(m_pStates);
}

LwkMomentum* MomMatrixGoal::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount) {
    return new MomMatrixGoal(spangle, record, essences, essenceCount);
}

const MomMatrixGoal::StepState* MomMatrixGoal::GetStepState(int32_t i) const {
    // States are allocated after m_pParams is set, so a non-null m_pStates also means that
    // m_pParams can be read.
    return m_pStates != nullptr && i >= 0 && i < m_pParams->stepCount ? &m_pStates[i] : nullptr;
}

// Without states the count is 0, which keeps the loops away from a null m_pSteps; p is not read in
// that case.
static int32_t StepCount(const MomMatrixGoalParams* p, const void* states) {
    return states != nullptr ? p->stepCount : 0;
}

float* MomMatrixGoal::Target(LwkSpangle* spangle) const {
    return spangle->GetMatrix(m_pParams->target < 0 ? -1 : m_pParams->target);
}

float MomMatrixGoal::DrawDuration(const MomMatrixGoalStep& step) const {
    // A negative durationLow turns the random draw off. For motion 1 the drawn number is a speed,
    // not a time.
    return step.durationLow >= 0.0f ? LwkRandomRangeF(step.durationLow, step.duration) : step.duration;
}

// Runs once, from the first Apply, so randomly drawn goals stay the same in later cycles. Steps
// are handled in order because a relative goal builds on the resolved goal of the step before it.
void MomMatrixGoal::ResolveGoals(LwkSpangle* spangle) {
    float previous[4] = {0, 0, 0, 0};
    for (int32_t i = 0; i < StepCount(m_pParams, m_pStates); ++i) {
        const MomMatrixGoalStep& step = m_pSteps[i];
        StepState& st = m_pStates[i];
        st.duration = DrawDuration(step);
        float* g = st.goal;
        std::memcpy(g, step.goal, sizeof(st.goal));
        if (step.random != 0) {
            const float* low = step.goalLow;
            const float* high = step.goal;
            g[0] = LwkRandomRangeF(low[0], high[0]);
            // One fraction drawn on x is reused for y and z, which keeps the point on the straight
            // line between the bounds. With low (0, 0, 0), high (10, 20, 40) and x drawn as 2.5,
            // the fraction is 0.25 and the goal (2.5, 5, 10).
            if (step.proportional != 0) {
                // Equal bounds have no fraction to carry: 0.
                const float range = high[0] - low[0];
                const float f = LwkFabs(range) > 1e-7f ? (g[0] - low[0]) / range : 0.0f;
                g[1] = LwkLerpF(low[1], high[1], f);
                g[2] = LwkLerpF(low[2], high[2], f);
            } else {
                g[1] = LwkRandomRangeF(low[1], high[1]);
                g[2] = LwkRandomRangeF(low[2], high[2]);
            }
            g[3] = 0.0f;
        }
        if (m_pParams->positionMode == 3 && step.operation == 0) {
            if (step.goalReference == 0) {
                for (int j = 0; j < 3; ++j) {
                    // Offsets add up: goals of (1, 0, 0) and (2, 0, 0) resolve to x = 1 and then x
                    // = 3.
                    g[j] += previous[j];
                }
            } else if (step.goalReference >= 1 && step.goalReference <= 4) {
                const float* target = Target(spangle);
                if (target != nullptr) {
                    if (step.goalReference == 1) {
                        // Multiplying by the inverse brings a world point into the target's own
                        // space, where Apply's translation is later applied. The copy is needed
                        // because the inversion works in place.
                        float inv[16];
                        std::memcpy(inv, target, sizeof(inv));
                        LwkInvertAffineMatrix(inv);
                        const float p[3] = {g[0], g[1], g[2]};
                        for (int j = 0; j < 3; ++j) {
                            g[j] = p[0] * inv[j] + p[1] * inv[4 + j] + p[2] * inv[8 + j] + inv[12 + j];
                        }
                    } else {
                        float w[3] = {g[0], g[1], g[2]};
                        if (step.goalReference == 3) {
                            MomCameraPoint(g, w);
                        } else if (step.goalReference == 4) {
                            MomCameraOffset(g, w);
                        }
                        LwkEnv* env = LwkGetEnv();
                        LwkCamera* camera = env != nullptr ? env->GetCamera() : nullptr;
                        // Turns x and y by the negated roll to cancel the camera's tilt. For a
                        // quarter turn s is -1 and c is 0, so (1, 0) becomes (0, -1).
                        if (camera != nullptr && camera->GetRoll() > 0) {
                            float s, c;
                            LwkSinCos16(&s, &c, -camera->GetRoll());
                            const float x = w[0], y = w[1];
                            w[0] = c * x - s * y;
                            w[1] = s * x + c * y;
                        }
                        for (int j = 0; j < 3; ++j) {
                            // Dotting with the target's rows expresses the vector along the
                            // target's own axes; for a pure rotation this equals the inverse
                            // rotation.
                            g[j] = Dot3(w, target + 4 * j);
                            // Reference 3 gives a place in itself, while 2 and 4 are offsets and
                            // build on the previous goal.
                            if (step.goalReference != 3) {
                                g[j] += previous[j];
                            }
                        }
                    }
                }
            }
        }
        // Saved for steps of all operations, so a translation after a rotation step sees that
        // step's goal as its predecessor.
        std::memcpy(previous, g, sizeof(previous));
    }
}

// Turns the goal, taken as an offset, into a position relative to a spangle found by id. If the
// search finds nothing, out stays at the origin and the step heads there. Just three components
// are written; the caller supplies the fourth.
void MomMatrixGoal::FollowGoal(LwkSpangle* spangle, const MomMatrixGoalStep& step, const float* goal,
                               float* out) const {
    out[0] = out[1] = out[2] = 0.0f;
    LwkSpangle* from = step.searchOrigin == 0   ? spangle
                       : step.searchOrigin == 1 ? spangle->GetParent()
                       : step.searchOrigin == 2 ? spangle->GetRoot()
                                                : nullptr;
    LwkSpangle* found = from != nullptr ? from->FindByNodeId(step.nodeId) : nullptr;
    if (found == nullptr) {
        return;
    }
    float temp[16];
    LwkMatrixIdentity(temp);
    temp[12] = goal[0];
    temp[13] = goal[1];
    temp[14] = goal[2];
    if (step.matrixIndex < 0) {
        const float* world = found->GetWorldMatrix();
        if (world != nullptr) {
            for (int j = 0; j < 3; ++j) {
                // Adds the followed position alone, so the offset does not turn with the followed
                // spangle.
                temp[12 + j] += world[12 + j];
            }
        }
    } else {
        float moved[16];
        // On a result of 0 temp is left as it was, and the plain goal comes out.
        if (found->GetCoordinateByIndex(temp, moved, step.matrixIndex) != 0) {
            std::memcpy(temp, moved, sizeof(temp));
        }
    }
    out[0] = temp[12];
    out[1] = temp[13];
    out[2] = temp[14];
}

// Durations and goals survive, so a repeat without loop replays the same timing.
void MomMatrixGoal::ResetSteps() {
    for (int32_t i = 0; i < StepCount(m_pParams, m_pStates); ++i) {
        m_pStates[i].elapsed = 0.0f;
        m_pStates[i].phase = 0;
    }
}

// Starts a cycle with b = delay + source time already used up, and spreads that time over the
// steps as if they had been running. A negative b leaves clock and steps untouched.
void MomMatrixGoal::Restart(LwkSpangle* spangle) {
    const float now = MomSourceTime(spangle, m_pParams->timeSource);
    m_startOffset = now > 0.0f ? now : 0.0f;
    const float b = m_pParams->delay + m_startOffset;
    if (b > 0.0f) {
        m_delayed = 1;
    }
    if (b < 0.0f) {
        return;
    }
    // Added, not assigned: Apply sets the clock to 0 before it restarts a loop.
    m_clock += b;
    float c = b;
    const bool first = (GetFlags() & SET_UP) == 0;
    for (int32_t i = 0; i < StepCount(m_pParams, m_pStates); ++i) {
        const MomMatrixGoalStep& step = m_pSteps[i];
        StepState& st = m_pStates[i];
        st.elapsed = 0.0f;
        st.phase = 0;
        st.duration = DrawDuration(step);
        if (m_delayed == 0) {
            continue;
        }
        // A chained step takes what its predecessors left over. With b = 3 and two chained steps
        // of duration 2, the first gets elapsed 2 and the second gets 1.
        if (step.start < 0.0f) {
            st.elapsed = c < st.duration ? c : st.duration;
            c -= st.elapsed;
        } else {
            // A step with its own start counts from there: b = 3 and start = 1 give an elapsed
            // time of 2, capped at the duration.
            if (b - step.start >= st.duration) {
                st.elapsed = st.duration;
            } else if (b >= step.start) {
                st.elapsed = b - step.start;
            } else if (first) {
                st.start = step.start - b;
            }
            // Time left after this step ends goes to a chained step behind it; a step still
            // running passes on 0.
            const float rest = b - step.start - st.duration;
            c = rest > 0.0f ? rest : 0.0f;
        }
        // Marks the step as running so that Apply keeps the elapsed time set here; it works out a
        // start time for phase 0 alone.
        st.phase = 1;
    }
    AddFlags(SET_UP);
}

// Moves v, which holds the result of earlier steps of the same operation, by this step's share and
// returns true once the step has ended. Finished steps are evaluated again in later frames, and
// that is how the next step finds its starting value in v.
bool MomMatrixGoal::Advance(const MomMatrixGoalStep& step, float* v, const float* goal, StepState& st) const {
    switch (step.motion) {
    case 0:
        if (st.elapsed >= st.duration) {
            std::memcpy(v, goal, 4 * sizeof(float));
            st.phase = 2;
            return true;
        }
        // Guards the division below. Halfway through a linear step from 2 to 10, v becomes 2 + 8 *
        // 0.5 = 6.
        if (st.duration > 1e-7f) {
            const float f = Easing(step.easing, st.elapsed / st.duration, step.exponent);
            for (int j = 0; j < 4; ++j) {
                v[j] += (goal[j] - v[j]) * f;
            }
        }
        return false;
    case 1: {
        float d[3] = {goal[0] - v[0], goal[1] - v[1], goal[2] - v[2]};
        float u[3] = {d[0], d[1], d[2]};
        const float sq = Dot3(u, u);
        // A zero length can't be divided by, and a length of 1 needs no scaling.
        if (sq != 0.0f && sq != 1.0f) {
            const float inv = 1.0f / LwkSqrtF(sq);
            for (float& x : u) {
                x *= inv;
            }
        }
        for (int j = 0; j < 3; ++j) {
            v[j] += u[j] * (st.elapsed * st.duration);
        }
        const float left[3] = {goal[0] - v[0], goal[1] - v[1], goal[2] - v[2]};
        // Once the goal is reached or passed, the remaining vector no longer points along the
        // original direction. Going from 0 to 10 at speed 3, elapsed 3 gives 9 and runs on;
        // elapsed 4 gives 12, the dot product is -20, and v snaps to 10. A goal equal to the start
        // ends at once.
        if (Dot3(left, d) < 1e-7f) {
            std::memcpy(v, goal, 4 * sizeof(float));
            st.phase = 2;
            return true;
        }
        return false;
    }
    case 2:
        // The goal is a velocity here: 2 per time unit over a duration of 3 adds 6, and the cap at
        // the duration holds that total afterwards.
        if (st.elapsed >= st.duration) {
            for (int j = 0; j < 4; ++j) {
                v[j] += goal[j] * st.duration;
            }
            st.phase = 2;
            return true;
        }
        for (int j = 0; j < 4; ++j) {
            v[j] += goal[j] * st.elapsed;
        }
        return false;
    // An unknown motion doesn't finish, so steps chained to it keep waiting and the cycle can end
    // through cycleLength alone.
    default:
        return false;
    }
}

void MomMatrixGoal::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    if (m_resolved == 0) {
        ResolveGoals(spangle);
        m_resolved = 1;
    }
    float* target = Target(spangle);
    if (target == nullptr) {
        SetFailed();
        return;
    }
    const MomMatrixGoalParams& p = *m_pParams;
    // After the end m_base holds the final matrix, so it is applied without running the steps.
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        // In this mode the target's translation went into t and so is part of m_base already;
        // leaving it in the target would count it twice.
        if (p.positionMode == 1) {
            target[12] = target[13] = target[14] = 0.0f;
            target[15] = 1.0f;
        }
        LwkMatrixPreMultiply(target, m_base);
        LwkMatrixPreMultiply(accumulator, m_base);
        *changed = 1;
        return;
    }
    float t[4] = {0, 0, 0, 0}, r[4] = {0, 0, 0, 0}, sc[4] = {1, 1, 1, 1};
    bool usedT = false, usedR = false, usedS = false;
    if (p.positionMode == 1) {
        t[0] = target[12];
        t[1] = target[13];
        t[2] = target[14];
        target[12] = target[13] = target[14] = 0.0f;
        target[15] = 1.0f;
        usedT = true;
    }
    std::memcpy(m_frame, m_base, sizeof(m_frame));
    // Assumed complete until a waiting or unfinished step clears it.
    m_complete = 1;
    const float dt = spangle->GetTimeStep();
    for (int32_t i = 0; i < StepCount(m_pParams, m_pStates); ++i) {
        const MomMatrixGoalStep& step = m_pSteps[i];
        StepState& st = m_pStates[i];
        if (st.start >= 0.0f) {
            if (st.start > m_clock) {
                m_complete = 0;
                continue;
            }
            if (st.phase == 0) {
                // Credits the time since the exact start, so a start of 1.25 met at clock 1.5
                // begins with 0.25 elapsed.
                st.elapsed = m_clock - st.start;
                st.phase = 1;
            }
        } else if (i > 0) {
            // The predecessor's phase was updated earlier in this same pass, so a chained step can
            // begin in the frame its predecessor ends.
            if (m_pStates[i - 1].phase != 2) {
                m_complete = 0;
                continue;
            }
            if (st.phase == 0) {
                // Carries over the part of the frame left when the predecessor ended. With dt = 1
                // and a duration of 2.25, it ended 0.75 before the current frame, and 1 - 0.25
                // gives that 0.75.
                const float f = LwkFractionF(m_pStates[i - 1].duration);
                if (f > 1e-7f) {
                    st.elapsed = dt - f;
                } else if (m_delayed == 0) {
                    st.elapsed = 0.0f;
                }
                st.phase = 1;
            }
        } else if (st.phase == 0) {
            st.phase = 1;
        }
        bool done = false;
        switch (step.operation) {
        case 0: {
            float followed[4] = {0, 0, 0, 0};
            const float* goal = st.goal;
            if (step.follow != 0) {
                // Looked up again in each frame, so the goal moves along with the followed
                // spangle.
                FollowGoal(spangle, step, st.goal, followed);
                goal = followed;
            }
            done = Advance(step, t, goal, st);
            usedT = true;
            break;
        }
        case 1:
            done = Advance(step, r, st.goal, st);
            usedR = true;
            break;
        case 2:
            done = Advance(step, sc, st.goal, st);
            usedS = true;
            break;
        default:
            break;
        }
        if (!done) {
            m_complete = 0;
        }
        // Advanced after the evaluation, so a fresh step first shows its starting value. Finished
        // steps go on counting, which keeps them past their duration.
        st.elapsed += dt;
    }
    // The order matters: each call multiplies in front, so a point is scaled first, then rotated,
    // then translated, and finally goes through the base.
    if (usedT) {
        if (p.positionMode == 2) {
            MomCameraPoint(t, t);
        }
        LwkMatrixPreTranslate(m_frame, t);
    }
    if (usedR) {
        MomPreRotateDegrees(m_frame, r);
    }
    if (usedS) {
        LwkMatrixPreScale(m_frame, sc);
    }
    LwkMatrixPreMultiply(target, m_frame);
    std::memcpy(accumulator, m_frame, sizeof(m_frame));
    *changed = 1;
    // The limit is measured from the start offset because the clock already contains it. Without
    // loop the behaviour ends here even if steps are unfinished; with loop the cycle counts as
    // complete.
    if (p.cycleLength >= 0.0f && m_clock >= m_startOffset + p.cycleLength) {
        if (p.loop == 0) {
            AddFlags(LWK_MOMENTUM_DONE);
            m_delayed = 0;
            std::memcpy(m_base, m_frame, sizeof(m_base));
            return;
        }
        m_complete = 1;
    }
    if (m_complete == 0) {
        m_clock += dt;
        return;
    }
    // Makes the next cycle start from this result: a move of 10 reaches 20 in the second cycle.
    // Without keep it starts from the old base again.
    if (p.keep != 0) {
        std::memcpy(m_base, m_frame, sizeof(m_base));
    }
    --m_repeat;
    // The counter drops once per completed cycle and ends below 0, so repeat = 2 plays three
    // cycles. A negative repeat goes on without end.
    if (p.repeat >= 0 && m_repeat < 0) {
        AddFlags(LWK_MOMENTUM_DONE);
        // Needed even without keep, because the finished branch above applies m_base.
        std::memcpy(m_base, m_frame, sizeof(m_base));
        return;
    }
    ResetSteps();
    m_clock = 0.0f;
    if (p.loop != 0) {
        Restart(spangle);
    }
}
