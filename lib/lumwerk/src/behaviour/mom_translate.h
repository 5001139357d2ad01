// The input translation behaviour (type 103, "MTIN") moves the world matrix in its own frame by
// an offset that pad, mouse and keyboard input grow or shrink.
//
// The mouse drag behaviour (type 104, "MDRG") keeps a rectangular mouse field beside the spangle
// and drags the spangle by the mouse's movement while a button pressed over the field stays down.
// It fails without the framework's mouse or when its field cannot be made, and at any frame its
// field has gone.
//
// The goal translation behaviour (type 102, "MTRG"): carries a value from a start to a goal over
// a whole number of frames with easing, optional gravity and arc offsets and looping, and uses it
// as an offset or position of the world matrix (optionally facing the direction of travel), as
// Euler degrees or as scale factors.
//
// The record is checked against the node table at construction; a record outside it fails the
// behaviour. A frame count below 0 counts as 0. Not thread safe.
#pragma once

#include "behaviour/lwk_momentum.h"

#include <cstdint>

constexpr uint32_t MOM_TRANSLATE_GOAL_TYPE_ID = 102;
constexpr uint32_t MOM_TRANSLATE_INPUT_TYPE_ID = 103;
constexpr uint32_t MOM_MOUSE_DRAG_TYPE_ID = 104;

struct MomTranslateGoalParams {
    int32_t easing;    // 0 linear, 1 sine, 2 power; above 2 the value does not move
    int32_t placement; // 0 a local offset, 1 the position, above 1 the position blended toward the origin
    int32_t spare0;
    int32_t operation;  // 0 translate, 1 rotate (degrees), 2 scale
    int32_t goalSource; // 0 fixed, 1 random
    int32_t randomFrames;
    int32_t easeIn;
    int32_t frames;
    int32_t framesMin;
    int32_t framesMax;
    int32_t spare1;
    int32_t loop;
    int32_t gravity;
    int32_t arc;
    int32_t faceDirection;
    float exponent;
    float arcHeight;
    uint32_t spare2;
    float arcAngle; // degrees
    float goal[4];
    float goalHigh[4];
    float goalLow[4];
    float gravityStep[4]; // acceleration a frame
};
static_assert(sizeof(MomTranslateGoalParams) == 140, "goal translation parameters are 140 bytes");

class MomTranslateGoal : public LwkMomentum {
public:
    MomTranslateGoal(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                     int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_TRANSLATE_GOAL_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    const float* GetCurrent() const { return m_current; }
    const float* GetEnd() const { return m_end; }
    int32_t GetFrames() const { return m_frames; }
    int32_t GetCounter() const { return m_counter; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_TRANSLATE_GOAL_TYPE_ID); }

private:
    float Ease(int32_t k) const;
    void Begin(const float* target);
    void Value(float a, float* out) const;

    const MomTranslateGoalParams* m_pParams;
    int32_t m_captured;
    int32_t m_frames;
    int32_t m_counter;
    float m_start[4];
    float m_current[4];
    float m_goal[4];
    float m_end[4];
    float m_offset[3];
    float m_velocity[3];
    float m_deceleration[3];
    float m_lastPosition[3];
    int32_t m_pitch;
    int32_t m_yaw;
    int32_t m_roll;
};

// Second-axis mappings route "up": 0 +y, 1 -y, 2 +z, 3 -z.
struct MomTranslateInputParams {
    int32_t padEnabled;
    int32_t padSlot;
    int32_t padMode; // 0 direction buttons, 1 first stick, others second stick
    int32_t padMapping;
    int32_t padRepeat;
    int32_t mouseEnabled;
    int32_t mouseButton; // 0 none, 1 to 3 buttons 0 to 2 held
    int32_t mouseMapping;
    int32_t mouseMode; // 0 movement, 1 position, 2 follow the cursor
    int32_t mouseWheel;
    int32_t keyEnabled;
    int32_t keyLayout; // 0 arrows, 1 keypad 4 / 6 / 8 / 2, others the keypad's 3 x 3 block
    int32_t keyMapping;
    int32_t keyPresses; // non-zero: keys pressed this frame, else held
    float padStep[4];
    float mouseScale[4];
    float keyStep[4];
};
static_assert(sizeof(MomTranslateInputParams) == 104, "input translation parameters are 104 bytes");

class MomTranslateInput : public LwkMomentum {
public:
    MomTranslateInput(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                      int32_t essenceCount);
    uint32_t GetTypeId() override { return MOM_TRANSLATE_INPUT_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;
    const float* GetOffset() const { return m_offset; }
    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_TRANSLATE_INPUT_TYPE_ID); }

private:
    void Pad();
    void Mouse();
    void Keyboard();

    float m_offset[4];
    const MomTranslateInputParams* m_pParams;
    float m_mouseZScale;
};

struct MomMouseDragParams {
    int32_t button;  // 0 to 2; other values only move the field
    int32_t fieldId; // below 0: the first free id from baseId
    int32_t baseId;
    int32_t spare;
    float x; // the field's offset from the spangle, render-screen units
    float y;
    float width;
    float height;
    int32_t lockX;
    int32_t lockY;
};
static_assert(sizeof(MomMouseDragParams) == 40, "mouse drag parameters are 40 bytes");

class MomMouseDrag : public LwkMomentum {
public:
    MomMouseDrag(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences, int32_t essenceCount);
    // Cancels a pending outline and removes the field (while the mouse exists).
    ~MomMouseDrag() override;
    uint32_t GetTypeId() override { return MOM_MOUSE_DRAG_TYPE_ID; }
    void Apply(LwkSpangle* spangle, float* accumulator, int32_t* changed) override;

    const float* GetDragOffset() const { return m_dragOffset; }
    int32_t GetFieldId() const { return m_fieldId; }
    int32_t GetDrawTicket() const { return m_drawTicket; }
    int IsDragging() const { return m_dragging; }

    static LwkMomentum* Create(LwkSpangle* spangle, const LwkSglBehaviour* record, LwkEssence** essences,
                               int32_t essenceCount);
    static int32_t TypeId() { return int32_t(MOM_MOUSE_DRAG_TYPE_ID); }

private:
    // The one-shot outline of the field (callback channel 3); answers 0.
    static int DrawField(void* data, void* spangle, int32_t value1, int32_t value2, int32_t argument);
    class LwkMouseRect* Field() const;

    float m_dragOffset[4];
    float m_movement[4];
    int32_t m_fieldId;
    int32_t m_drawTicket;
    int32_t m_fieldSerial;
    int m_dragging;
    const MomMouseDragParams* m_pParams;
};
