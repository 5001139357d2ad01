/*
 * Plays a list of motion entries on a motion, camera, morph or material motion essence, in
 * sequence or at random. Apply advances the current frame, handles loops and waits, and calls
 * StartEntry when an entry runs out; StartEntry picks the next one and sets its frame range. Five
 * exposed parameters can override an entry's motion, second motion, speed, start and end. With an
 * attach index, Rebuild captures that coordinate in m_orientation at each entry change and forward
 * loop, and Apply multiplies it into the matrices each frame.
 */
#include "behaviour/mom_motion_set.h"

#include "behaviour/mom_trigger.h"
#include "common/esc_camera.h"
#include "common/esc_motion.h"
#include "common/lw_variant.h"
#include "common/lwk_math.h"
#include "kernel/lwk_anchor.h"
#include "kernel/lwk_spangle.h"

#include <cstring>

namespace {

// Fixed angles of the constraints: degrees times 182.
int32_t FixedAngle(float degrees) {
    return LwkFloatToInt(degrees * 182.0f);
}

} // namespace

MomMotionSet::MomMotionSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                           int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pEntries(nullptr),
      m_pEntry(nullptr), m_pMotion(nullptr), m_pCamera(nullptr), m_pMorph(nullptr),
      m_pMaterialMotion(nullptr), m_pParamArray(nullptr), m_index(0), m_repeats(0), m_current(0.0f),
      m_loopStart(0.0f), m_end(0.0f), m_loops(0), m_fading(0), m_weight(0.0f), m_fadeStep(1.0f),
      m_fadeSource(-1.0f), m_loopWait(0.0f), m_endWait(0.0f), m_started(0) {
    SetTag(LWK_TAG('M', 'M', 'T', 'S'));
    LwkMatrixIdentity(m_orientation);
    const auto* p = static_cast<const MomMotionSetParams*>(CheckParams(sizeof(MomMotionSetParams)));
    if (p == nullptr) {
        return;
    }
    const MomMotionEntry* entries = p->entries.get();
    if (p->entryCount < 1 || !ContainsArray(entries, p->entryCount, sizeof(MomMotionEntry))) {
        SetFailed();
        return;
    }
    for (int32_t i = 0; i < p->entryCount; ++i) {
        // Every entry's commands are checked here because StartEntry runs them with no check of
        // its own.
        if (entries[i].commandCount > 0 &&
            !ContainsArray(entries[i].commands.get(), entries[i].commandCount, sizeof(LwkSpangleCommand))) {
            SetFailed();
            return;
        }
    }
    m_pParamArray = LwkNewArray<LwVariant>(5);
    if (m_pParamArray == nullptr) {
        SetFailed();
        return;
    }
    // -1 marks a slot as not overridden. Slots 0 to 4 are motion, second motion, speed, start and
    // end.
    for (int i = 0; i < 5; ++i) {
        m_pParamArray[i].SetInt(-1);
    }
    SetParams(m_pParamArray, 5);
    m_pParams = p;
    m_pEntries = entries;
    m_pEntry = &entries[0];
    m_repeats = p->repeats;
    // Weight gained per time unit: a fade length of 10 gives 0.1. A length of 0 or less gives 1.
    m_fadeStep = p->fadeLength > 0 ? 1.0f / float(p->fadeLength) : 1.0f;
    m_pMotion = static_cast<EscMotion*>(FindEssenceByType(ESC_MOTION_TYPE_ID));
    m_pCamera = static_cast<EscCamera*>(FindEssenceByType(ESC_CAMERA_TYPE_ID));
    m_pMorph = static_cast<EscMotion*>(FindEssenceByType(ESC_MORPH_MOTION_TYPE_ID));
    m_pMaterialMotion = static_cast<EscMotion*>(FindEssenceByType(ESC_MATERIAL_MOTION_TYPE_ID));
}

MomMotionSet::~MomMotionSet() {
    // m_pParams is set only after all the constructor's checks, so it also shows that m_pEntry is
    // valid for Rebuild. The attached coordinate is then folded into the world matrix, which
    // outlives this behaviour.
    if (m_pParams != nullptr && m_pParams->attachIndex >= 0 && m_pSpangle != nullptr &&
        m_pSpangle->GetWorldMatrix() != nullptr) {
        float fresh[16];
        LwkMatrixIdentity(fresh);
        Rebuild(m_pSpangle, fresh);
        LwkMatrixPreMultiply(m_pSpangle->GetWorldMatrix(), fresh);
    }
    // Withdraws the array from the base class before it is freed, so no pointer to it is left
    // there.
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pParamArray);
}

LwkMomentum* MomMotionSet::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                  int32_t essenceCount) {
    return new MomMotionSet(spangle, record, essences, essenceCount);
}

float MomMotionSet::Param(int32_t i) const {
    return m_pParamArray[i].GetFloat();
}

float MomMotionSet::Length() const {
    switch (m_pParams->essenceKind) {
    case 0:
        return m_pMotion != nullptr ? m_pMotion->GetCurrentEndFrame() : 0.0f;
    case 1:
        return m_pCamera != nullptr ? m_pCamera->GetCurrentEndFrame() : 0.0f;
    case 2:
        return m_pMorph != nullptr ? m_pMorph->GetCurrentEndFrame() : 0.0f;
    case 3:
        return m_pMaterialMotion != nullptr ? m_pMaterialMotion->GetCurrentEndFrame() : 0.0f;
    default:
        return 0.0f;
    }
}

void MomMotionSet::SetFrame(float frame) {
    switch (m_pParams->essenceKind) {
    case 0:
        if (m_pMotion != nullptr) {
            m_pMotion->SetFrame(frame);
        }
        break;
    case 1:
        if (m_pCamera != nullptr) {
            m_pCamera->SetFrame(frame);
        }
        break;
    case 2:
        if (m_pMorph != nullptr) {
            m_pMorph->SetFrame(frame);
        }
        break;
    case 3:
        if (m_pMaterialMotion != nullptr) {
            m_pMaterialMotion->SetFrame(frame);
        }
        break;
    default:
        break;
    }
}

int32_t MomMotionSet::RandomEntry(LwkSpangle* spangle) const {
    const int32_t count = m_pParams->entryCount;
    switch (m_pParams->randomSource) {
    case 0:
        return int32_t(LwkTableRandomByte(LwkSpangleGetMakeKey(spangle))) % count;
    case 1:
        return int32_t(LwkTableRandomByte(LwkSpangleGetTimeKey(spangle))) % count;
    default:
        return LwkRandomI(uint32_t(count - 1));
    }
}

// Fetches the attached coordinate into m, then applies the current entry's constraints. Yaw and
// pitch are measured from m's Z row: a row of (1, 0, 0) gives a yaw of a quarter turn and a pitch
// of 0. The factor 100 cancels out in the angles.
void MomMotionSet::Rebuild(LwkSpangle* spangle, float* m) const {
    spangle->GetCoordinateByIndex(m, m, m_pParams->attachIndex);
    const MomMotionEntry& e = *m_pEntry;
    if (e.positionConstraint == 0 && e.orientationConstraint == 0) {
        return;
    }
    const float zx = m[8] * 100.0f;
    const float zy = m[9] * 100.0f;
    const float zz = m[10] * 100.0f;
    const int32_t yaw = LwkFloatToInt(LwkAtan2F(zx, zz) * LWK_ANGLE_PER_RAD);
    const int32_t pitch = LwkFloatToInt(LwkAtan2F(zy, LwkSqrtF(zx * zx + zz * zz)) * -LWK_ANGLE_PER_RAD);
    int32_t r = 0, y = 0, x = 0;
    // Each case mixes measured angles with fixed ones from the entry; roll is never measured and
    // stays 0 unless the case fixes it.
    switch (e.orientationConstraint) {
    case 1:
        y = yaw, x = FixedAngle(e.pitch);
        break;
    case 2:
        y = FixedAngle(e.yaw), x = pitch;
        break;
    case 3:
        r = FixedAngle(e.roll), y = yaw, x = pitch;
        break;
    case 4:
        y = FixedAngle(e.yaw), x = FixedAngle(e.pitch);
        break;
    case 5:
        r = FixedAngle(e.roll), y = yaw, x = FixedAngle(e.pitch);
        break;
    case 6:
        r = FixedAngle(e.roll), y = FixedAngle(e.yaw), x = pitch;
        break;
    default:
        break;
    }
    LwkMatrixPreRotateXYZ(m, x, y, r);
    static const uint8_t kAxes[7] = {7, 1, 2, 4, 3, 5, 6};
    if (e.positionConstraint < 7) {
        // Bit i of the mask selects axis i, so a mask of 5 sets X and Z. Position constraint 0
        // gets here only with an orientation constraint, and then sets all three axes.
        for (int i = 0; i < 3; ++i) {
            if ((kAxes[e.positionConstraint] & (1u << i)) != 0) {
                m[12 + i] = e.position[i];
            }
        }
    }
}

// Moves to the next entry. Until m_pEntry is reassigned it still names the outgoing entry, whose
// commands, constraints and fade source are used first, so that order matters.
void MomMotionSet::StartEntry(LwkSpangle* spangle) {
    const MomMotionSetParams& p = *m_pParams;
    if (m_started != 0 && m_pEntry->runCommands != 0) {
        MomRunCommands(spangle, m_pEntry->commands.get(), m_pEntry->commandCount);
    }
    int32_t index = m_index;
    if (p.order == 1 || (p.order == 2 && m_started == 0)) {
        index = RandomEntry(spangle);
    } else if (m_started != 0) {
        if (m_index >= p.entryCount - 1) {
            // Repeats count extra passes: 2 plays the list three times, and a negative count never
            // ends. At 0 the behaviour and its essences are marked done and the entry stays as it
            // is.
            if (m_repeats == 0) {
                AddFlags(LWK_MOMENTUM_DONE);
                for (LwkEssence* e :
                     {static_cast<LwkEssence*>(m_pMotion), static_cast<LwkEssence*>(m_pCamera),
                      static_cast<LwkEssence*>(m_pMorph), static_cast<LwkEssence*>(m_pMaterialMotion)}) {
                    if (e != nullptr) {
                        e->AddFlags(LWK_MOMENTUM_DONE);
                    }
                }
                return;
            }
            if (m_repeats > 0) {
                --m_repeats;
            }
            index = 0;
        } else {
            ++index;
        }
    }
    if (p.attachIndex >= 0 && m_started != 0) {
        LwkMatrixIdentity(m_orientation);
        Rebuild(spangle, m_orientation);
    }
    m_fadeSource = float(m_pEntry->fadeSource);
    m_index = index;
    m_pEntry = &m_pEntries[index];
    const MomMotionEntry& e = *m_pEntry;

    int32_t motion = Param(0) != -1.0f ? m_pParamArray[0].GetInt() : e.motion;
    const int32_t second = Param(1) != -1.0f ? m_pParamArray[1].GetInt() : e.second;
    LwkEssence* chosen = p.essenceKind == 0   ? static_cast<LwkEssence*>(m_pMotion)
                         : p.essenceKind == 1 ? static_cast<LwkEssence*>(m_pCamera)
                         : p.essenceKind == 2 ? static_cast<LwkEssence*>(m_pMorph)
                                              : nullptr;
    // Still -1 after the override means a random motion; with no essence or no motions it falls
    // back to 0.
    if (motion == -1) {
        const uint32_t n = chosen != nullptr ? chosen->GetCount() : 0;
        motion = n > 0 ? LwkRandomI(n - 1) : 0;
    }
    if (p.essenceKind == 0 && m_pMotion != nullptr) {
        m_pMotion->SelectMotion(motion, second);
    } else if (p.essenceKind == 2 && m_pMorph != nullptr) {
        m_pMorph->SelectMotion(motion, -1);
    } else if (p.essenceKind == 1 && m_pCamera != nullptr) {
        m_pCamera->SetCurrent(uint32_t(motion), 0);
    }

    // Written at each start, so a speed set from outside lasts only until the next entry begins.
    m_pParamArray[2].SetFloat(e.speed);
    const float length = Length();
    const float start = Param(3) != -1.0f ? Param(3) : e.start;
    const float end = Param(4) != -1.0f ? Param(4) : e.end;
    if (e.speed >= 0.0f) {
        // Start -1 picks a random frame; other negative starts become 0, and a negative end means
        // the full length. For length 60, start 20 and end -1 it plays 20 to 60, then loops from
        // 20, or from 0 with naturalLoop. Backward play mirrors this, with the length as default
        // start and 0 as default end.
        m_current = start == -1.0f && Param(3) == -1.0f ? LwkRandomF(length) : start;
        m_current = m_current < 0.0f ? 0.0f : m_current;
        m_loopStart = e.naturalLoop != 0 ? 0.0f : m_current;
        m_end = end < 0.0f ? length : end;
    } else {
        m_current = start < 0.0f ? length : start;
        m_loopStart = e.naturalLoop != 0 ? length : m_current;
        m_end = end < 0.0f ? 0.0f : end;
    }
    m_loops = e.loops;
    m_loopWait = e.loopWait;
    m_endWait = e.endWait;
    m_weight = 0.0f;
    m_fading = p.crossFade != 0 ? 1 : 0;
    // An endless entry whose loop start is not 0 loses its loops here and begins at frame 0.
    if (e.catchUp != 0 && m_loops < 0 && m_loopStart != 0.0f) {
        m_loops = 0;
        m_current = 0.0f;
    }
}

void MomMotionSet::Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) {
    const float a = spangle->GetTimeStep();
    bool finished = false;
    // The first call only starts the entry, so its start frame is shown before any time is added.
    if (m_started == 0) {
        StartEntry(spangle);
        m_started = 1;
    } else if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        finished = true;
    } else {
        m_current += Param(2) * a;
    }
    if (!finished && (GetFlags() & LWK_MOMENTUM_DONE) == 0) {
        const bool forwards = !(Param(2) < 0.0f);
        if (m_loops != 0) {
            const bool past = forwards ? m_end < m_current : m_end > m_current;
            if (past) {
                // Holds the end frame while the wait runs down; the wrap comes in a later frame
                // and rearms the wait.
                if (m_loopWait > 0.0f) {
                    m_current = m_end;
                    m_loopWait -= a;
                } else {
                    if (forwards && m_pParams->attachIndex >= 0) {
                        LwkMatrixIdentity(m_orientation);
                        Rebuild(spangle, m_orientation);
                    }
                    const float span = LwkFabs(m_end - m_loopStart);
                    // Shifting by the span keeps the overshoot: with loop start 10 and end 30,
                    // frame 31.5 becomes 11.5. Two loops give three passes, and a negative count
                    // never runs out.
                    m_current += forwards ? -span : span;
                    if (m_loops > 0) {
                        --m_loops;
                    }
                    m_loopWait = m_pEntry->loopWait;
                }
            }
        } else if ((forwards && (m_end < m_current || m_end == m_loopStart)) ||
                   (!forwards && m_end > m_current)) {
            m_current = m_end;
            if (m_endWait > 0.0f) {
                m_endWait -= a;
            } else if (m_pParams->order != 2) {
                StartEntry(spangle);
            }
        }
        // Tested again because StartEntry above may just have set the done flag.
        if ((GetFlags() & LWK_MOMENTUM_DONE) == 0) {
            SetFrame(m_current);
        }
    }
    if (float* world = spangle->GetWorldMatrix()) {
        LwkMatrixPreMultiply(world, m_orientation);
    }
    LwkMatrixPreMultiply(accumulator, m_orientation);
    // The weight is passed on before it grows, so a fade begins at 0. Once it exceeds 1, the call
    // with 0 is made once and the fade stops. Only the motion essence takes part.
    if (m_fading != 0 && m_pMotion != nullptr) {
        m_pMotion->SetBlend(1, m_fadeSource, m_weight);
        m_weight += m_fadeStep * a;
        if (m_weight > 1.0f) {
            m_pMotion->SetBlend(0, m_fadeSource, m_weight);
            m_fading = 0;
        }
    }
    *changed = 1;
}
