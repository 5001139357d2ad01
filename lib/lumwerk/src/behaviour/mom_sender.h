// Behaviours that do not transform their spangle. MomSendParam (type 900, "MSDP") generates a
// value over time from a list of curve segments and sends it every frame to an exposed parameter
// of spangles, behaviours or essences elsewhere in the tree. MomRandomSeed (901, "MRDS") seeds
// the framework's random generator when it is made and can restore the previous seed when it is
// destroyed. MomVertex (404, "MMTR") moves one vertex of a vertex essence through timed keys,
// counted in frames whatever the frame step.
//
// Records and arrays are checked against the node table at construction; fewer than one segment
// or key fails the behaviour. Receivers, behaviours, essences and parameter numbers that do not
// exist are skipped. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class EscVertex;

constexpr uint32_t MOM_SEND_PARAM_TYPE_ID = 900;
constexpr uint32_t MOM_RANDOM_SEED_TYPE_ID = 901;
constexpr uint32_t MOM_VERTEX_TYPE_ID = 404;

// Segment kinds: 0 constant, 1 linear speed, 2 acceleration, 3 sine, 4 random hold, 5 linear to,
// 6 ease out, 7 ease in, 8 power, 9 by instance, 10 random speed, 11 random acceleration,
// 12 root, 13 power (as 8).
struct MomSendSegment {
    uint32_t kind;
    float a;
    float b;
    float c;
    float d;
    float duration; // -1 or less: endless
};
static_assert(sizeof(MomSendSegment) == 24, "sender segments are 24 bytes");

struct MomSendParamParams {
    uint32_t timeSource; // 0 none, 1 core, 2 stamped core, 3 parent core time
    float startOffset;
    float endTime;     // negative: none
    uint32_t keepLast; // at the end time: 0 finish, else keep sending
    int32_t segmentCount;
    Rel32<MomSendSegment> segments;
    uint32_t receivers; // 0-2 collected from the first child / first sibling / root, 3 self, 4 parent, 5 self
                        // and from the first child
    uint32_t nodeId;
    int32_t what;  // 0 the spangle's parameter, 1 a behaviour's, 2 an essence's
    int32_t which; // the behaviour's id or the essence number
    uint32_t paramIndex;
    int32_t afterLast; // 1 keep sending, 2 start again, other values finish
    int32_t order;     // 0 and 1 in sequence, 2 repeat, 3 random (1-3 start at random)
    uint32_t countFrames;
    int32_t range; // 1 clamp, 2 wrap
    float maximum;
    float minimum;
};
static_assert(sizeof(MomSendParamParams) == 68, "sender parameters are 68 bytes");

struct MomRandomSeedParams {
    uint32_t source; // 0 the value, 1 keep the current seed, 2 make key, 3 time key
    uint32_t value;
    uint32_t restore;
};
static_assert(sizeof(MomRandomSeedParams) == 12, "random-seed parameters are 12 bytes");

struct MomVertexKey {
    float position[3]; // the low bounds of the random kinds
    uint32_t fourth;
    float high[3];
    uint32_t spare;
    uint32_t kind;  // 1 / 2 table random by make / time key, 3 random once, 4 random always
    uint32_t blend; // 0 hold the previous key's position, 1 interpolate, other values jump
    float duration; // frames
};
static_assert(sizeof(MomVertexKey) == 44, "vertex keys are 44 bytes");

struct MomVertexParams {
    int32_t keyCount;
    Rel32<MomVertexKey> keys;
    uint32_t vertex;
    uint32_t loop;
};
static_assert(sizeof(MomVertexParams) == 16, "vertex parameters are 16 bytes");

class MomSendParam : public LwkMomentum {
public:
    MomSendParam(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                 int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_SEND_PARAM_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    int32_t GetSegment() const { return m_index; }
    bool IsKeeping() const { return m_keep != 0; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_SEND_PARAM_TYPE_ID); }

private:
    float StartValue(int32_t k);
    void Step(LwkSpangle* spangle);
    float Value(LwkSpangle* spangle, const MomSendSegment& seg, float a);
    void Send(LwkSpangle* spangle, float v);
    void SendTo(LwkSpangle* receiver, float v);

    const MomSendParamParams* m_pParams;
    const MomSendSegment* m_pSegments;
    float m_segmentClock;
    float m_totalClock;
    float m_base;
    float m_segmentValue;
    float m_random;
    float m_amplitude; // sine amplitude; the random clock of the random kinds
    float m_angularSpeed;
    int32_t m_index;
    int32_t m_previous;
    int32_t m_keep;
    int32_t m_started;
    float m_sourceTime;
};

class MomRandomSeed : public LwkMomentum {
public:
    MomRandomSeed(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                  int32_t essenceCount);
    ~MomRandomSeed() override;
    uint32_t GetTypeId() override { return MOM_RANDOM_SEED_TYPE_ID; }
    uint32_t GetSavedSeed() const { return m_saved; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_RANDOM_SEED_TYPE_ID); }

private:
    uint32_t m_saved;
    uint32_t m_restore;
};

class MomVertex : public LwkMomentum {
public:
    MomVertex(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
              int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_VERTEX_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    float GetClock() const { return m_clock; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_VERTEX_TYPE_ID); }

private:
    const float* Evaluate(int32_t k);

    const MomVertexParams* m_pParams;
    const MomVertexKey* m_pKeys;
    EscVertex* m_pVertex;
    float m_clock;
    float m_total;
    int32_t m_evaluated;
    float m_last[4];
    float m_previous[4];
};
