// The shot frame behaviour (type 1005, "MSFR"): each binding of its record ties an animated
// track held by the shot-frame essence to a value inside another essence's record, so that one
// timeline drives many values; every frame the bindings step, then the spangle work record (a
// transform and a colour the bindings fill) is applied to the spangle's matrix and material.
// When the behaviour goes, every bound value gets its earlier value back.
//
// Each instance keeps its own track bindings: the loaded record is never written, so several
// instances of one effect keep their own targets. A source item (a 44-byte shot-frame record)
// holds its header word (record kind 8, 9 or 10, which gives the key layout), the number of the
// target's member and a self-relative offset of its track. The record and its bindings are
// checked against the node table; a binding whose items do not resolve stays idle. On the first
// frame the transition essence's kind-9 steps and kind-2 items are linked to the bindings their
// address words name, as the binding's number plus 1 in the essence's own values. Not thread
// safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "kernel/lwk_track.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class EscSglWork;
class EscTransition;

constexpr uint32_t MOM_SHOT_FRAME_TYPE_ID = 1005;

// A binding as it lies in the record (72 bytes). Words 4 to 55 are the authoring tool's room
// for resolved values; this behaviour keeps its own and reads only the kind, flags and addresses.
struct MomShotBinding {
    uint32_t kind; // low byte 0-9; kind 2 binds a float value
    uint32_t resolved[12];
    uint32_t flags;
    uint32_t target; // address word of the target item
    int32_t targetIndex;
    uint32_t source; // address word of the source item
    int32_t sourceIndex;
};
static_assert(sizeof(MomShotBinding) == 72, "shot-frame bindings are 72 bytes");

struct MomShotFrameParams {
    int32_t bindingCount;
    Rel32<MomShotBinding> bindings;
};
static_assert(sizeof(MomShotFrameParams) == 8, "shot-frame parameters are 8 bytes");

// The source item of a binding: a shot-frame record.
struct MomShotSource {
    uint32_t header; // record kind 8 (24-byte keys), 9 (28) or 10 (40) in bits 18 up
    uint32_t member; // the target member's number
    Rel32<LwkTrackRecord> track;
    uint32_t spare[8];
};
static_assert(sizeof(MomShotSource) == 44, "shot-frame records are 44 bytes");

class MomShotFrame : public LwkMomentum {
public:
    MomShotFrame(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                 int32_t essenceCount);
    ~MomShotFrame() override;
    uint32_t GetTypeId() override { return MOM_SHOT_FRAME_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    int32_t GetBindingCount() const { return m_count; }
    // Binding i of this instance; null outside the count.
    const LwkTrackBinding* GetBinding(int32_t i) const;
    bool IsPrepared() const { return m_prepared != 0; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_SHOT_FRAME_TYPE_ID); }

private:
    struct Bound {
        LwkTrackBinding binding;
        const MomShotBinding* record;
        uint32_t* target; // null: idle
        uint32_t base;
    };

    void Prepare();
    // Index of the first binding with these target and source address words, or -1.
    int32_t FindBinding(uint32_t target, uint32_t source) const;
    // Gives every kind-9 step and kind-2 item of the transition essence the number plus 1 of
    // the binding its address words name (0: none).
    void LinkTransitions();
    void ApplyWork(LwkSpangle* spangle, float* accumulator, int32_t* changed);

    const MomShotFrameParams* m_pParams;
    LwkEssence* m_pShotFrame;
    EscSglWork* m_pWork;
    LwkEssence* m_pMaterial;
    float* m_pMatrix;
    float* m_pTarget;
    EscTransition* m_pTransition;
    Bound* m_pBound;
    int32_t m_count;
    int32_t m_prepared;
    int32_t m_readyInt;
    float m_readyFloat;
};
