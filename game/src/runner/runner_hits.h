// The runner's death sequences: a splat (the runner slides to rest, or is knocked backwards) and
// a fall (into a gap or off the track, under gravity until it splashes). One exists while the
// runner is dead; the runner owns and deletes it. Main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

class Character;

// Death kinds.
enum : int32_t {
    DEATH_GENERIC = 1,
    DEATH_SIDE_HIT = 2,
    DEATH_FRONT_HIT = 3,
    DEATH_GAP = 4,
    DEATH_OFF_TRACK = 5,
};

class CharacterDeath {
public:
    virtual ~CharacterDeath() = default;
    virtual void Update() = 0;
    virtual int IsFinished() const = 0;
    virtual int32_t GetKind() const = 0;
    virtual int HidesShadow() const = 0;

    // Written by the runner's contact handler when the runner touches a track surface.
    int32_t wallHitPending = 0;
    ZeVector3 wallHitPoint = {0.0f, 0.0f, 0.0f};
    ZeVector3 wallHitNormal = {0.0f, 0.0f, 0.0f};
};

class CharacterDeathSplat : public CharacterDeath {
public:
    // Kind 1 becomes 1 on a bend (the track turns by more than 0.5 rad within 2 units around the
    // runner) and 3 elsewhere; kind 3 reverses the tracker. Starts the dying motion and the slide.
    CharacterDeathSplat(Character* character, int32_t kind);
    void Update() override;
    // Once the motion's length plus 60 frames have passed.
    int IsFinished() const override;
    int32_t GetKind() const override { return kind; }
    int HidesShadow() const override { return 0; }

    Character* character;
    int32_t kind;
    float elapsed = 0.0f;
    float motionLength = 0.0f;
    float slideSpeed = 0.0f;
};

class CharacterDeathFall : public CharacterDeath {
public:
    // Falls from the body position with half the runner's velocity; from above height 20 with
    // doubled gravity. Kind 5 collides with the track surfaces at once.
    CharacterDeathFall(Character* character, int32_t kind);
    void Update() override;
    // 60 frames after the splash (or when the timer of 150 frames runs out first).
    int IsFinished() const override;
    int32_t GetKind() const override { return kind; }
    int HidesShadow() const override { return 1; }

    Character* character;
    ZeVector3 velocity = {0.0f, 0.0f, 0.0f};
    ZeVector gravity = {0.0f, -9.8f, 0.0f, 1.0f};
    int32_t landed = 0;
    float timer = 150.0f;
    ZeVector3 fallPosition = {0.0f, 0.0f, 0.0f};
    int32_t kind;
    int32_t collidesWithTrack = 0;

private:
    void Integrate();
};

class RigidBody;
struct Contact;

// The contact rules shared by the runner and its ball: `touched` is the body the runner met and
// `flags` its categories. With `ballRules` a Spike hurts only a runner that is not rolling and a
// Clawbit only one that is neither rolling, jumping nor dropping.
void RunnerContact(Character* runner, const Contact* contact, RigidBody* touched, uint32_t flags, bool ballRules);
