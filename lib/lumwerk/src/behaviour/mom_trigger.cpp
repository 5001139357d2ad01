/*
 * Picks the current entry of an essence, scales a spangle's time step, or runs a command list
 * while a condition holds. MomEssenceSet makes its choice in the constructor and returns to it in
 * Apply only for distance rows. MomTimeRate and MomChangeState copy record values into a variant
 * array, which they register with the base class, read again when needed and free in the
 * destructor. Both finish by setting LWK_MOMENTUM_DONE, which their Apply tests first.
 */
#include "behaviour/mom_trigger.h"

#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "common/lwk_math.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_srpa.h"
#include "utility/script/qnd_kernel.h"

void MomRunCommands(LwkSpangle* spangle, LwkSpangleCommand* commands, int32_t count) {
    // A null list runs nothing, whatever the count says.
    for (int32_t i = 0; commands != nullptr && i < count; ++i) {
        LwkExecuteSpangleCommand(spangle, &commands[i], -1);
    }
}

// ---- essence selection -----------------------------------------------------------------------

MomEssenceSet::MomEssenceSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                             int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pRows(nullptr),
      m_pEssence(nullptr) {
    SetTag(LWK_TAG('M', 'T', 'R', 'A'));
    const auto* p = static_cast<const MomEssenceSetParams*>(CheckParams(sizeof(MomEssenceSetParams)));
    if (p == nullptr) {
        return;
    }
    m_pEssence = FindEssenceByType(p->essenceType);
    if (m_pEssence == nullptr) {
        SetFailed();
        return;
    }
    // Set before the switch, because SelectByDistance reads the row count through m_pParams.
    m_pParams = p;
    const uint32_t count = m_pEssence->GetCount();
    switch (p->mode) {
    case 0:
        if (p->value == -1) {
            // With no entries, count - 1 would wrap round to 4294967295.
            if (count == 0) {
                SetFailed();
                return;
            }
            m_pEssence->SetCurrent(uint32_t(LwkRandomI(count - 1)), 0);
        } else {
            m_pEssence->SetCurrent(uint32_t(p->value), 0);
        }
        break;
    case 1: {
        const int32_t v = spangle->GetParamE();
        const int32_t k = p->value;
        // Each k steps of the parameter move on by one entry, and a quotient above the count is
        // folded back: with k = 2 and 3 entries, 5 gives entry 2, while 9 gives 4, which becomes
        // (9 % 6) / 2 = 1. The product is taken in 64 bits so that count * k cannot overflow. A
        // zero k or count would mean dividing by zero, so the parameter then serves as the entry
        // itself.
        if (v != 0 && k != 0 && count != 0) {
            int64_t e = int64_t(v) / k;
            if (e > int64_t(count)) {
                e = (int64_t(v) % (int64_t(count) * k)) / k;
            }
            m_pEssence->SetCurrent(uint32_t(e), 0);
        } else {
            m_pEssence->SetCurrent(uint32_t(v), 0);
        }
        break;
    }
    case 2:
        if (p->rowCount > 0) {
            m_pRows = p->rows.get();
            // Checked once here; Apply then walks the rows each frame without another test.
            if (!ContainsArray(m_pRows, p->rowCount, sizeof(MomDistanceRow))) {
                SetFailed();
                return;
            }
        }
        // Entry 0 is the fallback when no row matches the first distance.
        m_pEssence->SetCurrent(0, 0);
        SelectByDistance(spangle);
        break;
    default:
        break;
    }
}

LwkMomentum* MomEssenceSet::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                   int32_t essenceCount) {
    return new MomEssenceSet(spangle, record, essences, essenceCount);
}

void MomEssenceSet::SelectByDistance(LwkSpangle* spangle) {
    LwkEnv* env = LwkGetEnv();
    const float sq = spangle->GetCameraDistanceSq(env != nullptr ? env->GetCamera() : nullptr);
    // The rows hold plain distances, hence the root.
    const float d = LwkSqrtF(sq);
    for (int32_t i = 0; m_pRows != nullptr && i < m_pParams->rowCount; ++i) {
        const MomDistanceRow& r = m_pRows[i];
        // The first matching row wins. The near limit is included and the far one is not, so rows
        // of 0 to 10 and 10 to 20 meet without gap or overlap: a distance of 10 takes the second.
        // A far limit of -1 means no end. If no row matches, the entry chosen last stays.
        if (d >= r.nearDistance && (r.farDistance == -1.0f || d < r.farDistance)) {
            m_pEssence->SetCurrent(r.entry, 0);
            return;
        }
    }
}

void MomEssenceSet::Apply(LwkSpangle* spangle, float*, int32_t*) {
    if (m_pParams->mode == 2) {
        SelectByDistance(spangle);
    }
}

// ---- time rate -------------------------------------------------------------------------------

MomTimeRate::MomTimeRate(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                         int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParamArray(nullptr), m_frames(0) {
    SetTag(LWK_TAG('M', 'T', 'M', 'R'));
    const auto* p = static_cast<const MomTimeRateParams*>(CheckParams(sizeof(MomTimeRateParams)));
    if (p == nullptr) {
        return;
    }
    m_pParamArray = LwkNewArray<LwVariant>(2);
    if (m_pParamArray == nullptr) {
        SetFailed();
        return;
    }
    m_pParamArray[0].SetFloat(p->rate);
    m_pParamArray[1].SetInt(p->frames);
    SetParams(m_pParamArray, 2);
}

MomTimeRate::~MomTimeRate() {
    // The base class is given an empty list before the array is freed, so the order of these two
    // calls matters.
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pParamArray);
}

LwkMomentum* MomTimeRate::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                 int32_t essenceCount) {
    return new MomTimeRate(spangle, record, essences, essenceCount);
}

void MomTimeRate::Apply(LwkSpangle* spangle, float*, int32_t*) {
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        return;
    }
    // The rate multiplies whatever step the spangle has now instead of replacing it. Rate and
    // limit are read from the variant array, so a value changed there takes effect at the next
    // Apply.
    spangle->SetTimeStep(spangle->GetTimeStep() * m_pParamArray[0].GetFloat());
    const int32_t limit = m_pParamArray[1].GetInt();
    // Frames are counted only with a limit above 0. A limit of 3 scales three frames, the third
    // setting the flag; 0 or less goes on without end.
    if (limit > 0 && ++m_frames >= limit) {
        AddFlags(LWK_MOMENTUM_DONE);
    }
}

// ---- state triggers --------------------------------------------------------------------------

MomChangeState::MomChangeState(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pCommands(nullptr),
      m_pParamArray(nullptr), m_elapsed(0.0f), m_firings(0), m_seen(0) {
    SetTag(LWK_TAG('M', 'C', 'G', 'S'));
    const auto* p = static_cast<const MomChangeStateParams*>(CheckParams(sizeof(MomChangeStateParams)));
    if (p == nullptr) {
        return;
    }
    LwkSpangleCommand* commands = p->commands.get();
    if (p->commandCount > 0 && !ContainsArray(commands, p->commandCount, sizeof(LwkSpangleCommand))) {
        SetFailed();
        return;
    }
    m_pParamArray = LwkNewArray<LwVariant>(1);
    if (m_pParamArray == nullptr) {
        SetFailed();
        return;
    }
    // Only the time condition reads this copy; the other conditions that use the argument take it
    // straight from the record.
    m_pParamArray[0].SetInt(int32_t(p->argument));
    SetParams(m_pParamArray, 1);
    m_pParams = p;
    // An empty list is kept as null, so MomRunCommands does not see a pointer that skipped the
    // range check.
    m_pCommands = p->commandCount > 0 ? commands : nullptr;
}

MomChangeState::~MomChangeState() {
    SetParams(nullptr, 0);
    LwkDeleteArray(m_pParamArray);
}

LwkMomentum* MomChangeState::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                    int32_t essenceCount) {
    return new MomChangeState(spangle, record, essences, essenceCount);
}

// Tests the condition for one frame. It must not be called twice in a frame, because the time
// condition adds to m_elapsed and the vanished condition updates m_seen.
bool MomChangeState::Holds(LwkSpangle* spangle) {
    const MomChangeStateParams& p = *m_pParams;
    switch (p.condition) {
    case MOM_TRIGGER_TIME: {
        const int32_t wait = m_pParamArray[0].GetInt();
        // Compared before the step is added, so a wait of 0 holds on the first frame, and a wait
        // of 2 with a step of 1 on the third. Nothing resets m_elapsed, so with forward steps the
        // condition goes on holding from then on. A negative wait does not hold at all.
        const bool holds = wait >= 0 && m_elapsed >= float(wait);
        m_elapsed += spangle->GetTimeStep();
        return holds;
    }
    case MOM_TRIGGER_ENDED:
        return (spangle->GetFlags() & LWK_SPANGLE_FINISHED) != 0;
    case MOM_TRIGGER_PAD: {
        auto* pad = dynamic_cast<LwkPad*>(LwkGetInputDevice(p.value));
        return pad != nullptr && pad->IsPressOrHold(int32_t(p.argument)) != 0;
    }
    case MOM_TRIGGER_MOUSE: {
        LwkMouse* mouse = LwkGetMouse();
        if (mouse == nullptr || p.argument > 5) {
            return false;
        }
        // The argument packs button and event: even numbers ask IsRepeat, odd ones IsRelease, so 4
        // and 5 are the two tests of button 2.
        const int32_t button = int32_t(p.argument / 2);
        return (p.argument % 2 == 0 ? mouse->IsRepeat(button) : mouse->IsRelease(button)) != 0;
    }
    case MOM_TRIGGER_KEY: {
        LwkKeyboard* keyboard = LwkGetKeyboard();
        return keyboard != nullptr && keyboard->IsTrigger(int32_t(p.argument)) != 0;
    }
    case MOM_TRIGGER_SCRIPT: {
        QndKernel* kernel = LwkGetScriptKernel();
        const LwVariant* g = kernel != nullptr ? kernel->GetGlobal(int32_t(p.argument & 0xFFFF)) : nullptr;
        return g != nullptr && g->GetInt() == p.value;
    }
    case MOM_TRIGGER_VANISHED: {
        // The node must have been found once, so one that has not appeared yet is not taken for
        // one that has gone. m_seen stays set, so the condition holds on each frame the node is
        // missing, even after it has come back and gone again.
        const bool found = spangle->FindByNodeId(int32_t(p.argument)) != nullptr;
        if (found) {
            m_seen = 1;
        }
        return !found && m_seen != 0;
    }
    case MOM_TRIGGER_RECEIVED: {
        LwkSpangle* root = spangle->GetRoot();
        int32_t first = 0;
        // The type is tested before the cast, since static_cast checks nothing at run time.
        return root != nullptr && root->GetTypeId() == LWK_SPANGLE_TYPE_ROOT &&
               static_cast<SglRoot*>(root)->GetReceivedParam(int32_t(p.argument), &first, nullptr, nullptr) !=
                   0 &&
               first == p.value;
    }
    case MOM_TRIGGER_TABLE: {
        LwkSrpa* srpa = LwkGetSrpa();
        return srpa != nullptr && srpa->GetInt(int32_t(p.argument), p.value, 0) == p.compared;
    }
    default:
        return false;
    }
}

void MomChangeState::Apply(LwkSpangle* spangle, float*, int32_t*) {
    // The flag is tested first, so a finished trigger no longer changes m_elapsed or m_seen.
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0 || !Holds(spangle)) {
        return;
    }
    // The commands run on each frame the condition holds, not just on the one where it begins to
    // hold.
    MomRunCommands(spangle, m_pCommands, m_pParams->commandCount);
    // Firings are counted only with a maximum above 0: 1 makes the trigger fire once, 0 or less
    // sets no limit.
    if (m_pParams->maximum > 0 && ++m_firings >= m_pParams->maximum) {
        AddFlags(LWK_MOMENTUM_DONE);
    }
}
