/*
 * Writes a bounce height or a pendulum swing into a target matrix and the accumulator, and raises
 * the changed flag. The constructors check the record and work out the starting state; after a
 * failed check m_pParams stays null, and Apply reads it unchecked, so a failed instance must not
 * be applied. Bounce advances its state and then writes the result, while the pendulum writes
 * first and advances afterwards, so its first frame shows the starting phase. When the target
 * matrix is missing, Apply returns before any time passes.
 */
#include "behaviour/mom_swing.h"

#include "common/lwk_math.h"
#include "kernel/lwk_command.h"
#include "kernel/lwk_spangle.h"

namespace {

// The comparison is strict, so a low bound of exactly -100000 still draws.
float Resolve(float value, float low) {
    return low < -100000.0f ? value : LwkRandomRangeF(low, value);
}

} // namespace

// ---- bounce ----------------------------------------------------------------------------------

MomMoveBound::MomMoveBound(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                           int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pCommands(nullptr),
      m_speed(0.0f), m_rebound(0.0f), m_height(0.0f), m_gravity(0.0f), m_restitution(0.0f) {
    SetTag(LWK_TAG('M', 'M', 'B', 'D'));
    const auto* p = static_cast<const MomMoveBoundParams*>(CheckParams(sizeof(MomMoveBoundParams)));
    if (p == nullptr) {
        return;
    }
    // The commands are only read when they run; the executor writes nothing back to them but the
    // create kind's count, which stays inside the record.
    LwkSpangleCommand* commands = p->commands.get();
    // A count of 0 or less skips this check and leaves m_pCommands null, so no command runs.
    if (p->commandCount > 0 && !ContainsArray(commands, p->commandCount, sizeof(LwkSpangleCommand))) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_pCommands = p->commandCount > 0 ? commands : nullptr;
    m_height = Resolve(p->height, p->heightLow);
    m_speed = Resolve(p->speed, p->speedLow);
    m_gravity = Resolve(p->gravity, p->gravityLow);
    m_restitution = Resolve(p->restitution, p->restitutionLow);
    // A start below the floor has no real first rebound: the bounce then ends at the first contact.
    const float radicand = m_speed * m_speed + (m_height - p->floor) * (-2.0f * m_gravity);
    // This is the speed at impact: from rest at height 10 with floor 0 and gravity -5 the radicand
    // is 100 and the rebound 10. With restitution 0.5 the first contact leaves at 5, the second at
    // 2.5.
    m_rebound = radicand > 0.0f ? LwkSqrtF(radicand) : 0.0f;
}

// A bad record is reported through SetFailed, not through the returned pointer.
LwkMomentum* MomMoveBound::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                  int32_t essenceCount) {
    return new MomMoveBound(spangle, record, essences, essenceCount);
}

void MomMoveBound::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(GetEssenceIndex());
    if (target == nullptr) {
        return;
    }
    const MomMoveBoundParams& p = *m_pParams;
    float offset;
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        offset = p.floor;
    } else {
        const float dt = spangle->GetTimeStep();
        // The height needs the speed from before this frame's gravity, so it is updated first.
        m_height += m_speed * dt + m_gravity * dt * dt / 2.0f;
        m_speed += m_gravity * dt;
        // Needing a downward speed keeps a target that starts on the floor and rises from counting
        // as a contact.
        if (m_height <= p.floor && m_speed < 0.0f) {
            // Scaling the stored rebound instead of m_speed keeps bounce heights independent of
            // how far a frame overshoots the floor.
            m_rebound *= m_restitution;
            m_speed = m_rebound;
            // The negated test also ends the bounce on NaN. The commands below still run for this
            // last contact.
            if (!(m_rebound >= 1e-7f)) {
                AddFlags(LWK_MOMENTUM_DONE);
            }
            m_height = p.floor;
            if (p.commandsOnBounce != 0) {
                for (int32_t i = 0; m_pCommands != nullptr && i < p.commandCount; ++i) {
                    LwkExecuteSpangleCommand(spangle, &m_pCommands[i], -1);
                }
            }
        }
        offset = m_height;
    }
    for (float* m : {target, accumulator}) {
        for (int j = 0; j < 3; ++j) {
            // Elements 4 to 6 are the local Y axis, used unnormalised, so a scaled matrix scales
            // the offset too. The whole height is added, not the change since the last frame.
            m[12 + j] += offset * m[4 + j];
        }
        m[15] = 1.0f;
    }
    *changed = 1;
}

// ---- pendulum --------------------------------------------------------------------------------

MomMovePendulum::MomMovePendulum(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                 int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_amplitude(0), m_step(0),
      m_halfPeriod(0.0f), m_halfTimer(0.0f), m_time(0.0f), m_angle(0) {
    SetTag(LWK_TAG('M', 'M', 'P', 'D'));
    const auto* p = static_cast<const MomMovePendulumParams*>(CheckParams(sizeof(MomMovePendulumParams)));
    if (p == nullptr) {
        return;
    }
    // Negated so that NaN fails too; Apply divides by the period.
    if (!(p->period > 1e-7f)) {
        SetFailed();
        return;
    }
    m_pParams = p;
    m_amplitude = p->swing;
    // Phase 90 with period 4 starts at time 1, the peak of the sine.
    m_time = p->phase / 360.0f * p->period;
    m_halfPeriod = p->period / 2.0f;
    m_halfTimer = m_time / 2.0f;
    if (p->damping == 1) {
        // Swing 8192, amount 10 and period 4 give 5 half periods and a step of 1638. The integer
        // division leaves 2 after five steps, which the sixth clears. With k at 0 the step stays 0
        // and the swing keeps its amplitude.
        const int32_t k = LwkFloatToInt(p->dampingAmount / m_halfPeriod);
        if (k > 0) {
            m_step = p->swing / k;
        }
    }
}

LwkMomentum* MomMovePendulum::Create(LwkSpangle* spangle, const LwkSglBehaviour* record,
                                     LwkEssence** essences, int32_t essenceCount) {
    return new MomMovePendulum(spangle, record, essences, essenceCount);
}

void MomMovePendulum::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    float* target = spangle->GetMatrix(GetEssenceIndex());
    if (target == nullptr) {
        return;
    }
    const MomMovePendulumParams& p = *m_pParams;
    const float s = LwkSin16(LwkFloatToInt(m_time / p.period * 65536.0f));
    // Adding as unsigned lets the sum wrap without signed overflow.
    m_angle = int32_t(uint32_t(LwkFloatToInt(s * float(m_amplitude))) + uint32_t(p.baseAngle));
    switch (p.mode) {
    case 0:
        LwkMatrixPreRotateZ(accumulator, m_angle & 0xFFFF);
        LwkMatrixPreTranslate(accumulator, 0.0f, -p.length, 0.0f);
        break;
    case 1:
        // Angle 0 puts the target straight below the pivot, and its orientation stays as it was.
        LwkMatrixPreTranslate(accumulator, LwkSin16(m_angle) * p.length, -LwkCos16(m_angle) * p.length, 0.0f);
        break;
    case 2:
        LwkMatrixPreRotateZ(accumulator, m_angle & 0xFFFF);
        break;
    default:
        break;
    }
    LwkMatrixPreMultiply(target, accumulator);
    *changed = 1;
    const float dt = spangle->GetTimeStep();
    m_time += dt;
    if (m_time >= p.period) {
        m_time -= p.period;
    }
    m_halfTimer += dt;
    // Past this many half periods in one frame the amplitude has long settled.
    int32_t guard = 0;
    // A long frame damps once for each half period it spans: with half period 2, a timer at 5
    // damps twice and keeps 1.
    while (m_halfTimer >= m_halfPeriod) {
        if (++guard > 65536) {
            m_halfTimer = LwkFmodF(m_halfTimer, m_halfPeriod);
            // Catches a NaN remainder, which would otherwise stay in the timer.
            if (!(m_halfTimer < m_halfPeriod)) {
                m_halfTimer = 0.0f;
            }
            break;
        }
        m_halfTimer -= m_halfPeriod;
        if (p.damping == 1 && p.dampingAmount > 1e-7f) {
            // The 64-bit difference cannot overflow, and the amplitude stops at 0 instead of
            // turning negative.
            const int64_t next = int64_t(m_amplitude) - int64_t(m_step);
            m_amplitude = next > 0 ? int32_t(next < INT32_MAX ? next : INT32_MAX) : 0;
        } else if (p.damping == 2) {
            m_amplitude = LwkFloatToInt(float(m_amplitude) * p.dampingAmount);
        }
    }
}
