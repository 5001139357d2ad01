// Contact behaviours. MomCollision (type 1000, "MCLS") moves a collision essence's shape to the
// spangle's world matrix each frame and, once every shape has moved, tests it against shapes of
// chosen groups (hit, distance, side of a plane) and runs spangle commands when the test passes.
// MomMouseCollision (1001, "MCLS") keeps a mouse field on the spangle and runs command lists when
// the pointer enters or leaves it or a mouse button acts inside it. MomCursorCollision (1002,
// "CCLS") keeps a 2D rectangle of its own in collision system 0 and runs command lists when a hit
// on it starts or ends, or an input is released while it is hit.
//
// The tests run in a one-shot callback on channel 1 of the callback registry, which the forest
// player runs after its updates; under the node's debug flag an outline is queued on channel 3.
// Hit marks are per frame: each behaviour clears its entry's hit flag and mask when it moves the
// shape. Records and arrays are checked against the node table at construction; destruction
// cancels pending callbacks. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"
#include "common/lwk_collision.h"
#include "common/lwk_geometry.h"
#include "kernel/lwk_command.h"
#include "oxmere/ox_rel32.h"

#include <cstdint>

class EscCollision;
class EscVertex;

constexpr uint32_t MOM_COLLISION_TYPE_ID = 1000;
constexpr uint32_t MOM_MOUSE_COLLISION_TYPE_ID = 1001;
constexpr uint32_t MOM_CURSOR_COLLISION_TYPE_ID = 1002;

// The shape kind of a sight line: the segment from the camera to the spangle.
constexpr uint32_t MOM_COLLISION_SIGHT_LINE = 11;

enum : int32_t {
    MOM_TEST_NEVER = -1,
    MOM_TEST_HIT = 0,
    MOM_TEST_NO_HIT = 1,
    MOM_TEST_NEARER = 2,
    MOM_TEST_NOT_NEARER = 3,
    MOM_TEST_IN_FRONT = 4,
    MOM_TEST_BEHIND = 5,
};

struct MomCollisionParams {
    Rel32<LwkSpangleCommand> commands;
    int32_t commandCount;
    int32_t test;    // MOM_TEST_*
    float distance;  // tests 2 and 3
    uint32_t repeat; // 0 each time the test starts to pass, 1 once, 2 once and unregister
    uint32_t mask;   // groups tested against
};
static_assert(sizeof(MomCollisionParams) == 24, "collision parameters are 24 bytes");

struct MomInputEntry {
    int32_t device; // mouse collisions: the button; cursor collisions: 0 pad 0, 1 mouse, 2 keyboard
    int32_t input;  // mouse collisions: 0 press or repeat, 1 release, 2 click; cursor: button or key
    LwkSpangleCommand command;
};
static_assert(sizeof(MomInputEntry) == 36, "input entries are 36 bytes");

struct MomMouseCollisionParams {
    Rel32<LwkSpangleCommand> enterCommands;
    Rel32<LwkSpangleCommand> leaveCommands;
    Rel32<MomInputEntry> buttons;
    int32_t enterCount;
    int32_t leaveCount;
    int32_t buttonCount;
    int32_t fieldId; // 0 or more that id, -1 the first free from the base, -2 the base plus the instance
    int32_t baseId;
    uint32_t rectSource; // 1 the vertex essence's bounds, else the offsets and size below
    float x;
    float y;
    float width;
    float height;
    uint32_t runEnter;
    uint32_t runLeave;
    uint32_t runButtons;
    int32_t initialised; // handed to the field at registration
};
static_assert(sizeof(MomMouseCollisionParams) == 68, "mouse-collision parameters are 68 bytes");

struct MomCursorCollisionParams {
    Rel32<LwkSpangleCommand> startCommands;
    Rel32<LwkSpangleCommand> endCommands;
    Rel32<MomInputEntry> inputs;
    int32_t startCount;
    int32_t endCount;
    int32_t inputCount;
    uint32_t spare;
    float x; // local corner
    float y;
    float width;
    float height;
    uint32_t mask;
    uint32_t runStart;
    uint32_t runEnd;
    uint32_t runInputs;
};
static_assert(sizeof(MomCursorCollisionParams) == 60, "cursor-collision parameters are 60 bytes");

class MomCollision : public LwkMomentum {
public:
    MomCollision(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                 int32_t essenceCount);
    ~MomCollision() override;
    uint32_t GetTypeId() override { return MOM_COLLISION_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    bool IsPassing() const { return m_passing != 0; }
    int32_t GetTestTicket() const { return m_testTicket; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_COLLISION_TYPE_ID); }

private:
    void Move(LwkSpangle* spangle);
    static int RunTest(void* data, void* spangle, int32_t, int32_t, int32_t);
    static int DrawOutline(void* data, void* spangle, int32_t, int32_t, int32_t);

    const MomCollisionParams* m_pParams;
    LwkSpangleCommand* m_pCommands;
    EscCollision* m_pEssence;
    void* m_pLocal;
    LwkCollisionEntry* m_pEntry;
    int32_t m_testTicket;
    int32_t m_outlineTicket;
    int32_t m_passing;
};

class MomMouseCollision : public LwkMomentum {
public:
    MomMouseCollision(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                      int32_t essenceCount);
    ~MomMouseCollision() override;
    uint32_t GetTypeId() override { return MOM_MOUSE_COLLISION_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    int32_t GetFieldId() const { return m_fieldId; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MOUSE_COLLISION_TYPE_ID); }

private:
    static int DrawOutline(void* data, void* spangle, int32_t, int32_t, int32_t);

    const MomMouseCollisionParams* m_pParams;
    int32_t m_fieldId;
    int32_t m_fieldSerial;
    int32_t m_outlineTicket;
    EscVertex* m_pVertex;
    int32_t* m_pArmed;
};

class MomCursorCollision : public LwkMomentum {
public:
    MomCursorCollision(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                       int32_t essenceCount);
    ~MomCursorCollision() override;
    uint32_t GetTypeId() override { return MOM_CURSOR_COLLISION_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    LwkCollisionEntry* GetEntry() { return &m_entry; }
    const LwkGeoRect& GetRect() const { return m_rect; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_CURSOR_COLLISION_TYPE_ID); }

private:
    static int RunTest(void* data, void* spangle, int32_t, int32_t, int32_t);
    static int DrawOutline(void* data, void* spangle, int32_t, int32_t, int32_t);

    const MomCursorCollisionParams* m_pParams;
    LwkGeoRect m_rect;
    LwkCollisionEntry m_entry;
    int32_t m_registered;
    int32_t m_testTicket;
    int32_t m_outlineTicket;
    uint32_t m_previousHit;
};
