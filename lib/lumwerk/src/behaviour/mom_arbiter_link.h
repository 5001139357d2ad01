// The arbiter link behaviour (type 1200, "MTAL") of a cut: preloads the cut it links to, watches
// its conditions (a mouse field clicked, a frame count, a signal, a mouse button, a key released,
// all items ended, a custom test) and, when one holds, runs its actions (state requests of this
// cut, item commands of the preloaded cut, state requests to the cuts, the overlap) and jumps to
// the linked cut, at once or after a delay. A cut played again restarts its links.
//
// The record and its arrays are checked against the node table at construction; a record outside
// it, or a spangle that is not a cut, fails the behaviour. Input numbers reach the devices
// unchecked. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class LwkKeyboard;
class SglArbiterCut;

constexpr uint32_t MOM_ARBITER_LINK_TYPE_ID = 1200;

// Condition kinds: 0 mouse button 0 released over the field of the argument, 1 the frame count,
// 2 a signal (cut request) received, 3 a mouse button event (0 / 1 press or release of button 0,
// 2 / 3 of button 1, 4 / 5 of button 2), 4 a key released, 5 every item ended (the argument is
// the delay), MOM_LINK_CUSTOM the custom test (the delay is the running countdown).
constexpr int32_t MOM_LINK_CUSTOM = 100000;

struct MomLinkCondition {
    int32_t kind;
    int32_t argument;
    int32_t delay; // frames, when the condition links
    uint32_t spare;
};
static_assert(sizeof(MomLinkCondition) == 16, "link conditions are 16 bytes");

// Kind 1: target 0 a state request of this cut (value node id, second value state id), 1 an item
// command of the preloaded cut, 2 a state request to the cuts; kind 2: the overlap is the value.
struct MomLinkAction {
    int32_t kind;
    int32_t value;
    int32_t second;
    int32_t target;
};
static_assert(sizeof(MomLinkAction) == 16, "link actions are 16 bytes");

struct MomArbiterLinkParams {
    uint32_t spare;
    int32_t linkedCut; // node id
    int32_t conditionCount;
    Rel32<MomLinkCondition> conditions;
    int32_t actionCount;
    Rel32<MomLinkAction> actions;
};
static_assert(sizeof(MomArbiterLinkParams) == 24, "arbiter-link parameters are 24 bytes");

class MomArbiterLink : public LwkMomentum {
public:
    MomArbiterLink(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                   int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_ARBITER_LINK_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    // The custom condition; 0 here.
    virtual int TestCustom(LwkKeyboard* keyboard, const MomLinkCondition* condition);

    // Sets the delay countdown unless failed.
    void SetDelay(int32_t frames);
    // The cut, unless failed.
    SglArbiterCut* GetLinkedCut() const;
    // Counter, countdown, overlap and preloaded cut back to 0: the cut plays again.
    void Restart();

    int32_t GetCounter() const { return m_counter; }
    int32_t GetCountdown() const { return m_countdown; }
    int32_t GetOverlap() const { return m_overlap; }
    // The preloaded cut while it lives; null otherwise.
    SglArbiterCut* GetPreloaded() const;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_ARBITER_LINK_TYPE_ID); }

private:
    bool Holds(SglArbiterCut* cut, const MomLinkCondition& c, int32_t* delay);
    void Link(SglArbiterCut* cut, int32_t delay);
    void Jump(SglArbiterCut* cut);
    void Preload(SglArbiterCut* cut);
    // The spangle as a cut (it is one once fully made); null when failed.
    SglArbiterCut* Cut() const;

    const MomArbiterLinkParams* m_pParams;
    SglArbiterCut* m_pPreloaded;
    uint64_t m_preloadedSerial;
    int32_t m_counter;
    int32_t m_countdown;
    int32_t m_overlap;
};
