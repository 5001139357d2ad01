// The motion set behaviour (type 600, "MMTS"): plays a list of motion entries on one of the
// spangle's animation essences (a model motion, a camera, a morph or a material motion), each
// with a speed, a frame range, loops, waits at the loop point and at the end, cross-fading from
// the previous motion, spangle commands run when it ends, and constraints on an attachment
// matrix of the spangle that turns it. The list plays in order (with repeats) or picks entries at
// random. Five exposed parameters override the motion, its second value, the speed (read every
// frame) and the frame range.
//
// The record, its entries and their command lists are checked against the node table at
// construction; no entries fail the behaviour. A missing essence of the chosen kind leaves the
// motion alone while the timing runs. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "kernel/lwk_command.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class EscCamera;
class EscMotion;

constexpr uint32_t MOM_MOTION_SET_TYPE_ID = 600;

struct MomMotionEntry {
    int32_t motion; // -1 at random
    int32_t second; // handed to the essence with the motion
    float speed;    // frames per frame step; negative plays backwards
    float start;    // -1: forwards at random, backwards the length
    float end;      // negative: the length (forwards) or 0 (backwards)
    int32_t loops;  // negative for ever
    uint32_t spare;
    uint32_t catchUp;
    float loopWait;
    float endWait;
    uint32_t naturalLoop;        // loops back to 0 (forwards) or the length (backwards)
    uint32_t positionConstraint; // 0 xyz, 1 x, 2 y, 3 z, 4 xy, 5 xz, 6 yz, other values none
    float position[3];
    uint32_t orientationConstraint; // 0-6; 0 with position constraint 0: no constraint at all
    float pitch;                    // degrees
    float yaw;
    float roll;
    uint32_t fadeSource; // handed to the model motion when the next entry fades in
    uint32_t runCommands;
    Rel32<LwkSpangleCommand> commands;
    int32_t commandCount;
};
static_assert(sizeof(MomMotionEntry) == 92, "motion entries are 92 bytes");

struct MomMotionSetParams {
    uint32_t essenceKind; // 0 model motion, 1 camera, 2 morph motion, 3 material motion
    int32_t order;        // 0 in sequence, 1 random each time, 2 one random entry once
    int32_t repeats;      // list passes after the first; negative for ever
    int32_t randomSource; // 0 table at the make key, 1 at the time key, 2 the generator
    uint32_t crossFade;
    int32_t fadeLength;  // frames
    int32_t attachIndex; // of the orientation matrix; negative none
    int32_t entryCount;
    Rel32<MomMotionEntry> entries;
};
static_assert(sizeof(MomMotionSetParams) == 36, "motion-set parameters are 36 bytes");

class MomMotionSet : public LwkMomentum {
public:
    MomMotionSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                 int32_t essenceCount);
    ~MomMotionSet() override;
    uint32_t GetTypeId() override { return MOM_MOTION_SET_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    int32_t GetEntry() const { return m_index; }
    float GetFrame() const { return m_current; }
    int32_t GetLoopsLeft() const { return m_loops; }
    float GetFadeWeight() const { return m_weight; }
    const float* GetOrientation() const { return m_orientation; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MOTION_SET_TYPE_ID); }

private:
    void StartEntry(LwkSpangle* spangle);
    int32_t RandomEntry(LwkSpangle* spangle) const;
    void Rebuild(LwkSpangle* spangle, float* m) const;
    float Length() const;
    void SetFrame(float frame);
    float Param(int32_t i) const;

    const MomMotionSetParams* m_pParams;
    const MomMotionEntry* m_pEntries;
    const MomMotionEntry* m_pEntry;
    EscMotion* m_pMotion;
    EscCamera* m_pCamera;
    EscMotion* m_pMorph;
    EscMotion* m_pMaterialMotion;
    LwVariant* m_pParamArray;
    int32_t m_index;
    int32_t m_repeats;
    float m_current;
    float m_loopStart;
    float m_end;
    int32_t m_loops;
    int32_t m_fading;
    float m_weight;
    float m_fadeStep;
    float m_fadeSource;
    float m_loopWait;
    float m_endWait;
    int32_t m_started;
    float m_orientation[16];
};
