// Runner camera types: behaviour objects that compute, each frame, an eye position, a look-at
// target, an up vector and a field of view from the runner and the track. The camera control
// manager owns one object per type id, switches between them with a timed cross-fade and writes
// the result to the game camera. Main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

// Camera type ids (the script constants carry the same numbers).
enum : int32_t {
    CAMTYPE_START = 0,
    CAMTYPE_FOLLOW = 0,
    CAMTYPE_PRERUN = 1,
    CAMTYPE_SPRING = 2,
    CAMTYPE_DEATH = 3,
    CAMTYPE_SIDE = 4,
    CAMTYPE_FRONT = 5,
    CAMTYPE_SETPIECE = 6,
    CAMTYPE_BOSSSPRING = 7,
    CAMTYPE_PRESHOW1 = 8,
    CAMTYPE_PRESHOW2 = 9,
    CAMTYPE_MAX = 10,
};

// The common base of the camera types. The manager reads the four outputs after Update.
class CCameraTypeBase {
public:
    CCameraTypeBase() = default;
    virtual ~CCameraTypeBase() = default;
    CCameraTypeBase(const CCameraTypeBase&) = delete;
    CCameraTypeBase& operator=(const CCameraTypeBase&) = delete;

    // Computes position, target, up and field of view for this frame. Base: nothing.
    virtual void Update() {}
    // Called when the type becomes current. Base: nothing.
    virtual void Start() {}
    // Takes over the camera's present state. Base: nothing.
    virtual void CaptureCamera() {}

    ZeVector m_position{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_target{0.0f, 0.0f, 0.0f, 0.0f};
    ZeVector m_up{0.0f, 1.0f, 0.0f, 0.0f};
    int32_t m_fov = 10922;  // ZeAngle units (60 degrees)
    // 1: the manager eases the camera toward the outputs; 0: it copies them.
    int32_t m_smoothed = 1;
};

// The camera type of the runner's death: looks at joint 0 from 10 units behind and above.
// Smoothed.
class CCameraTypeDeath : public CCameraTypeBase {
public:
    void Update() override;
    void Start() override;
};

// The front camera (variant 0, CAMTYPE_FRONT) and the first pre-show camera (variant 1).
class CCameraTypeFront : public CCameraTypeBase {
public:
    explicit CCameraTypeFront(int32_t variant);
    void Update() override;
    void Start() override;

    ZeVector m_targetVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_variant;
};

// The side camera (variant 0, CAMTYPE_SIDE) and the second pre-show camera (variant 1).
class CCameraTypeSide : public CCameraTypeBase {
public:
    explicit CCameraTypeSide(int32_t variant);
    void Update() override;
    void Start() override;

    ZeVector m_targetVelocity{0.0f, 0.0f, 0.0f, 0.0f};
    int32_t m_variant;
};

// The other types derive from CCameraTypeBase in their own files, constructed by the manager as:
//   0, 1: CCameraTypeFollow (float lookAhead) with 14.0 and 3.0   "runner/camera_follow.h"
//   2:    CCameraTypeSpring ()                                     "runner/camera_spring.h"
//   7:    CCameraTypeBossSpring ()                                 "runner/camera_spring.h"
//   6:    CCameraTypeSetPiece (), with bool IsFinished () const    "runner/camera_setpiece.h"
// Each constructor sets its own m_smoothed (0 for follow, spring and boss spring; 1 for the set
// piece).
