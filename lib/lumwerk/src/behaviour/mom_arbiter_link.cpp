/*
 * Moves an arbiter cut on to its linked cut once a condition holds. Each Apply first sees that the
 * linked cut is preloaded, then runs down a pending delay, then tests the conditions with Holds. A
 * condition that holds goes to Link, which runs the actions and either calls Jump or starts the
 * countdown that calls it later. The done flag set by Link ends the testing, while the countdown
 * goes on. The parameters stay null after a failed construction, and Cut relies on this.
 */
#include "behaviour/mom_arbiter_link.h"

#include "common/lwk_input.h"
#include "common/lwk_input_devices.h"
#include "kernel/lwk_arbiter.h"

MomArbiterLink::MomArbiterLink(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount)
    : LwkMomentum(spangle, record, essences, essenceCount), m_pParams(nullptr), m_pPreloaded(nullptr),
      m_preloadedSerial(0), m_counter(0), m_countdown(0), m_overlap(0) {
    SetTag(LWK_TAG('M', 'T', 'A', 'L'));
    const auto* p = static_cast<const MomArbiterLinkParams*>(CheckParams(sizeof(MomArbiterLinkParams)));
    if (p == nullptr) {
        return;
    }
    // Made while the cut's base is built: the node record tells the kind.
    const LwkSpangleNodeData* node = spangle->GetNode();
    if (node == nullptr || node->typeId != LWK_SPANGLE_TYPE_ARBITER_CUT ||
        (p->conditionCount > 0 &&
         !ContainsArray(p->conditions.get(), p->conditionCount, sizeof(MomLinkCondition))) ||
        (p->actionCount > 0 && !ContainsArray(p->actions.get(), p->actionCount, sizeof(MomLinkAction)))) {
        SetFailed();
        return;
    }
    m_pParams = p;
}

SglArbiterCut* MomArbiterLink::Cut() const {
    LwkSpangle* s = m_pSpangle;
    return m_pParams != nullptr && s != nullptr && s->GetTypeId() == LWK_SPANGLE_TYPE_ARBITER_CUT
               ? static_cast<SglArbiterCut*>(s)
               : nullptr;
}

LwkMomentum* MomArbiterLink::Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                                    int32_t essenceCount) {
    return new MomArbiterLink(spangle, record, essences, essenceCount);
}

int MomArbiterLink::TestCustom(LwkKeyboard*, const MomLinkCondition*) {
    return 0;
}

// Apply lowers the count by one at a time and jumps on the step from 1 to 0, so a value of 3 jumps
// in the third Apply that reaches the countdown.
void MomArbiterLink::SetDelay(int32_t frames) {
    if (!IsFailed()) {
        m_countdown = frames;
    }
}

SglArbiterCut* MomArbiterLink::GetLinkedCut() const {
    return IsFailed() ? nullptr : Cut();
}

void MomArbiterLink::Restart() {
    m_counter = 0;
    m_countdown = 0;
    m_overlap = 0;
    m_pPreloaded = nullptr;
    m_preloadedSerial = 0;
}

// The stored pointer may outlive the cut it names, so the parent is asked on every call whether it
// still holds a spangle with this pointer and serial. Use this rather than the raw member.
SglArbiterCut* MomArbiterLink::GetPreloaded() const {
    LwkSpangle* root = m_pSpangle != nullptr ? m_pSpangle->GetParent() : nullptr;
    if (m_pPreloaded == nullptr || root == nullptr ||
        root->ContainsSpangle(m_pPreloaded, m_preloadedSerial) == 0) {
        return nullptr;
    }
    return m_pPreloaded;
}

void MomArbiterLink::Preload(SglArbiterCut* cut) {
    m_pPreloaded = cut->PreLoad(m_pParams->linkedCut);
    m_preloadedSerial = m_pPreloaded != nullptr ? m_pPreloaded->GetSerial() : 0;
}

void MomArbiterLink::Jump(SglArbiterCut* cut) {
    if (IsFailed()) {
        return;
    }
    // The overlap has to go out with the request before it is cleared below.
    cut->RequestJump(m_pParams->linkedCut, m_overlap);
    m_pPreloaded = nullptr;
    m_preloadedSerial = 0;
    m_counter = 0;
    m_countdown = 0;
    m_overlap = 0;
}

void MomArbiterLink::Link(SglArbiterCut* cut, int32_t delay) {
    // Reset first, so an overlap left by an earlier link does not carry into this one; with
    // several kind 2 actions the last one wins.
    m_overlap = 0;
    const MomLinkAction* actions = m_pParams->actions.get();
    for (int32_t i = 0; i < m_pParams->actionCount; ++i) {
        const MomLinkAction& a = actions[i];
        if (a.kind == 1) {
            if (a.target == 0) {
                cut->RequestState(cut, a.value, a.second, -1);
            } else if (a.target == 1) {
                if (SglArbiterCut* next = GetPreloaded()) {
                    next->AddItemCommand(1, a.value, a.second, 0);
                }
            } else if (a.target == 2) {
                cut->RequestStateInCuts(a.value, a.second);
            }
        } else if (a.kind == 2) {
            m_overlap = a.value;
        }
    }
    if (delay > 0) {
        m_countdown = delay;
    } else {
        Jump(cut);
    }
    AddFlags(LWK_MOMENTUM_DONE);
}

bool MomArbiterLink::Holds(SglArbiterCut* cut, const MomLinkCondition& c, int32_t* delay) {
    *delay = c.delay;
    switch (c.kind) {
    case 0: {
        LwkMouse* mouse = LwkGetMouse();
        return mouse != nullptr && mouse->IsRelease(0) != 0 && mouse->IsFieldHit(c.argument) > 0;
    }
    case 1:
        // The counter goes up after the tests, so 0 holds in the first Apply that gets here and 30
        // in the thirty-first.
        return m_counter == c.argument;
    case 2:
        return cut->IsCutRequested(c.argument) != 0;
    case 3: {
        LwkMouse* mouse = LwkGetMouse();
        if (mouse == nullptr || c.argument < 0 || c.argument > 5) {
            return false;
        }
        // Argument 3 gives button 1 and, being odd, its release; 4 gives button 2 and IsRepeat.
        const int32_t button = c.argument / 2;
        return (c.argument % 2 == 0 ? mouse->IsRepeat(button) : mouse->IsRelease(button)) != 0;
    }
    case 4: {
        LwkKeyboard* keyboard = LwkGetKeyboard();
        return keyboard != nullptr && keyboard->IsRelease(c.argument) != 0;
    }
    case 5:
        *delay = c.argument;
        return cut->AreItemsFinished() != 0;
    case MOM_LINK_CUSTOM:
        *delay = m_countdown;
        // A countdown started by SetDelay carries on when the test passes; with none running the
        // delay is 0 and the jump is immediate.
        return TestCustom(LwkGetKeyboard(), &c) != 0;
    default:
        return false;
    }
}

void MomArbiterLink::Apply(LwkSpangle* spangle, float*, int32_t*) {
    SglArbiterCut* cut = Cut();
    if (cut == nullptr || spangle != cut) {
        return;
    }
    const bool done = (GetFlags() & LWK_MOMENTUM_DONE) != 0;
    if (!done) {
        if (cut->IsPlaying()) {
            if (GetPreloaded() == nullptr) {
                Preload(cut);
            }
        } else if (cut->GetParent() != nullptr &&
                   cut->GetParent()->GetTypeId() == LWK_SPANGLE_TYPE_ARBITER_ROOT) {
            int32_t before = 0;
            // Counts the cuts before this one in the preload chain. With a preload depth of 2, a
            // cut with one preloader still preloads its own link and a cut with two does not. The
            // cap ends the walk should the chain loop.
            for (SglArbiterCut* c = cut->GetPreloader(); c != nullptr && before < 1 << 20;
                 c = c->GetPreloader()) {
                ++before;
            }
            if (GetPreloaded() == nullptr && before < cut->GetParent()->GetPreloadDepth()) {
                Preload(cut);
            }
            // A cut that is not playing yet only preloads; returning here holds back its counter
            // and conditions until it plays.
            return;
        }
    }
    if (m_countdown != 0) {
        const int32_t was = m_countdown--;
        if (was == 1) {
            Jump(cut);
        }
    }
    // After linking only the countdown above still matters; testing again would run the actions a
    // second time.
    if ((GetFlags() & LWK_MOMENTUM_DONE) != 0) {
        return;
    }
    const MomLinkCondition* conditions = m_pParams->conditions.get();
    for (int32_t i = 0; i < m_pParams->conditionCount; ++i) {
        int32_t delay = 0;
        if (Holds(cut, conditions[i], &delay)) {
            Link(cut, delay);
        }
    }
    ++m_counter;
}
