// The anchor of a spangle: the on-screen manipulator of a paused forest player. While a player
// is paused its anchor walk (LwkSpangle::ApplyAnchors) gives every spangle an anchor; anchors of
// nodes marked anchored (LWK_NODE_ANCHORED) are active: the mouse moves, turns and scales them
// (keys 6, 7 and 8 pick the mode), the walk places the spangle at the anchor matrix, and every
// finished edit is reported through the environment's tool link as four messages (1007 the
// node, 1002 the position, 1003 the rotation in degrees, 1004 the scale). Inactive anchors only
// hand their parent's matrix on and never change their spangle.
//
// Handles are picked in screen pixels against points projected with the environment's view and
// projection matrices and screen size. Only one anchor handles the mouse per frame: the first
// that reacts; drawing the anchors lets the next frame's first one react again.
//
// Without a mouse or keyboard (LwkGetMouse / LwkGetKeyboard null, as in the game) nothing reacts.
// Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;

// Anchor edit reports (word A of the tool-link messages).
enum : int32_t {
    LWK_ANCHOR_MSG_POSITION = 1002,
    LWK_ANCHOR_MSG_ROTATION = 1003,
    LWK_ANCHOR_MSG_SCALE = 1004,
    LWK_ANCHOR_MSG_NODE = 1007,
};

// The essence type of anchor entries: per entry nine floats, position x y z, rotation x y z in
// degrees, scale x y z.
constexpr uint32_t LWK_ANCHOR_ESSENCE_TYPE_ID = 202;

// Pick flags.
enum : uint32_t {
    LWK_ANCHOR_PICK_CENTRE = 0x1,
    LWK_ANCHOR_PICK_X = 0x2,
    LWK_ANCHOR_PICK_Y = 0x4,
    LWK_ANCHOR_PICK_Z = 0x8,
    LWK_ANCHOR_PICK_RING_X = 0x10,
    LWK_ANCHOR_PICK_RING_Y = 0x20,
    LWK_ANCHOR_PICK_RING_Z = 0x40,
};

// Base flag of an anchor while a drag changes it.
constexpr uint16_t LWK_ANCHOR_CHANGED = 0x1;

class LwkSpangleAnchor : public LwkBase {
public:
    enum Mode : int32_t { kTranslate = 0, kRotate = 1, kScale = 2 };

    // Tag "LWAN". The initial placement comes from the owner's anchor essence entry of its
    // paramD (none: origin, no rotation, scale 1). Ready, not changed.
    LwkSpangleAnchor(LwkSpangle* owner, int active);
    ~LwkSpangleAnchor() override;
    LwkSpangleAnchor(const LwkSpangleAnchor&) = delete;
    LwkSpangleAnchor& operator=(const LwkSpangleAnchor&) = delete;

    // One frame of an active anchor: mode keys, then the mouse (press picks, drag edits, release
    // reports). `treeName`, `nodeOffset` and `paramD` go into the node report.
    void Update(const char* treeName, int32_t nodeOffset, int32_t paramD, float handleSize);
    // Draws the handle of the current mode and the value panel; lets anchors handle the mouse
    // again.
    void Draw();
    // The anchor walk of the draw: draws the anchor.
    void Refresh() { Draw(); }

    int IsActive() const { return m_active; }
    void SetActive(int active) { m_active = active; }
    int32_t GetMode() const { return m_mode; }
    void SetMode(int32_t mode) { m_mode = mode; }
    uint32_t GetPicked() const { return m_picked; }
    int32_t GetPhase() const { return m_phase; }
    float* GetMatrix() { return m_matrix; }
    float* GetLocalMatrix() { return m_local; }
    const float* GetDeltaMatrix() const { return m_delta; }
    const float* GetPosition() const { return m_position; }
    const int32_t* GetRotation() const { return m_rotation; }
    const float* GetScale() const { return m_scale; }
    LwkSpangle* GetOwner() const { return m_pOwner; }

    // Whether an anchor handled the mouse since the anchors last drew (shared by all).
    static int IsMouseHandled();
    static void ResetMouseHandled();

private:
    void Pick(float px, float py);
    void Drag(float px, float py);
    void Release();
    void Rebuild();

    LwkSpangle* m_pOwner;
    float m_handleSize;
    int32_t m_active;
    int32_t m_mode;
    float m_startPosition[3];
    int32_t m_startRotation[3];
    float m_startScale[3];
    float m_startOffsets[3];
    float m_pressPointer[2];
    int32_t m_buttons;
    int32_t m_previousButtons;
    int32_t m_phase;
    float m_position[3];
    int32_t m_rotation[3];
    float m_scale[3];
    float m_offsets[3];
    uint32_t m_picked;
    float m_matrix[16];
    float m_initial[16];
    float m_delta[16];
    float m_local[16];
    const char* m_pTreeName;
    int32_t m_nodeOffset;
    int32_t m_paramD;
};

// Pattern keys of the particle types: paramD (index within its spawn), or paramA (time offset)
// truncated toward zero, plus the node's offset word; 0 without node data.
int32_t LwkSpangleGetMakeKey(const LwkSpangle* spangle);
int32_t LwkSpangleGetTimeKey(const LwkSpangle* spangle);
