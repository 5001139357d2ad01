// Behaviours that control a spangle without moving it. MomEssenceSet (type 700, "MTRA") makes an
// entry of one essence current: a fixed or random one, one by the spangle's creation number, or
// one by the camera's distance (level of detail). MomTimeRate (750, "MTMR") scales the spangle's
// frame step, which later behaviours and the children inherit, for ever or for a number of
// frames. MomChangeState (751, "MCGS") runs a list of spangle commands when its condition holds
// (time, the spangle ended, a pad button, a mouse button, a key, a script global, a watched node
// vanished, a received parameter, a value table), a limited or unlimited number of times.
//
// Records and arrays are checked against the node table at construction. Input numbers from the
// data go to the devices unchecked (they answer 0 outside their tables). Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "kernel/lwk_command.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class LwkEssence;

constexpr uint32_t MOM_ESSENCE_SET_TYPE_ID = 700;
constexpr uint32_t MOM_TIME_RATE_TYPE_ID = 750;
constexpr uint32_t MOM_CHANGE_STATE_TYPE_ID = 751;

struct MomDistanceRow {
    uint32_t entry;
    float nearDistance;
    float farDistance; // -1: no far limit
};
static_assert(sizeof(MomDistanceRow) == 12, "distance rows are 12 bytes");

struct MomEssenceSetParams {
    uint32_t essenceType;
    int32_t value; // mode 0: the entry (-1 random); mode 1: numbers per entry
    int32_t mode;  // 0 fixed or random, 1 by creation number, 2 by camera distance
    int32_t rowCount;
    Rel32<MomDistanceRow> rows;
};
static_assert(sizeof(MomEssenceSetParams) == 20, "essence-set parameters are 20 bytes");

struct MomTimeRateParams {
    float rate;
    int32_t frames; // 0 or less: for ever
};
static_assert(sizeof(MomTimeRateParams) == 8, "time-rate parameters are 8 bytes");

enum : uint32_t {
    MOM_TRIGGER_TIME = 0,
    MOM_TRIGGER_ENDED = 1,
    MOM_TRIGGER_PAD = 2,
    MOM_TRIGGER_MOUSE = 3,
    MOM_TRIGGER_KEY = 4,
    MOM_TRIGGER_SCRIPT = 5,
    MOM_TRIGGER_VANISHED = 6,
    MOM_TRIGGER_RECEIVED = 7,
    MOM_TRIGGER_TABLE = 8,
};

struct MomChangeStateParams {
    int32_t maximum; // firings; 0 or less unlimited
    uint32_t condition;
    uint32_t argument; // wait, button, mouse action, key, global, node id, parameter id, table
    int32_t value;     // pad number, compared value or element
    int32_t compared;  // compared value of the value table
    Rel32<LwkSpangleCommand> commands;
    int32_t commandCount;
};
static_assert(sizeof(MomChangeStateParams) == 28, "change-state parameters are 28 bytes");

// Runs the commands in order on behalf of the spangle.
void MomRunCommands(LwkSpangle* spangle, LwkSpangleCommand* commands, int32_t count);

class MomEssenceSet : public LwkMomentum {
public:
    MomEssenceSet(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                  int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_ESSENCE_SET_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_ESSENCE_SET_TYPE_ID); }

private:
    void SelectByDistance(LwkSpangle* spangle);

    const MomEssenceSetParams* m_pParams;
    const MomDistanceRow* m_pRows;
    LwkEssence* m_pEssence;
};

class MomTimeRate : public LwkMomentum {
public:
    MomTimeRate(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                int32_t essenceCount);
    ~MomTimeRate() override;
    uint32_t GetTypeId() override { return MOM_TIME_RATE_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    int32_t GetFrames() const { return m_frames; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_TIME_RATE_TYPE_ID); }

private:
    LwVariant* m_pParamArray;
    int32_t m_frames;
};

class MomChangeState : public LwkMomentum {
public:
    MomChangeState(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                   int32_t essenceCount);
    ~MomChangeState() override;
    uint32_t GetTypeId() override { return MOM_CHANGE_STATE_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    int32_t GetFirings() const { return m_firings; }
    float GetElapsed() const { return m_elapsed; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_CHANGE_STATE_TYPE_ID); }

private:
    bool Holds(LwkSpangle* spangle);

    const MomChangeStateParams* m_pParams;
    LwkSpangleCommand* m_pCommands;
    LwVariant* m_pParamArray;
    float m_elapsed;
    int32_t m_firings;
    int32_t m_seen;
};
