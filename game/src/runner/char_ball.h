// The runner's curled-up form: a separate model with its own sphere collision body that replaces
// the character model while the runner jumps, rolls, drops, rides a set piece or flies at the
// boss, spinning with the runner's speed. Created (hidden) by its Character; main thread only.
#pragma once

#include "scene/entity_obj.h"

#include <cstdint>

class Character;
class RigidBody;
class SceneNode;
class ZeObject3D;
struct Contact;

class CharacterBall : public EntityObj {
public:
    // The ball model (owned) on a new node under `parent`; the second node is not read. Builds
    // the sphere body (radius 0.35, group 0x2000000) and starts hidden.
    CharacterBall(Character* owner, SceneNode* parent, SceneNode* unused, ZeObject3D* model);
    ~CharacterBall() override;
    CharacterBall(const CharacterBall&) = delete;
    CharacterBall& operator=(const CharacterBall&) = delete;

    // The spin, then the motion.
    void Play() override;

    // Drawn, colliding (mask 0xFD808000) and active.
    void Show();
    // Not drawn, not colliding (mask 0), inactive, node back to identity.
    void Hide();
    // The second model (object 2 of bank 33 with motion file 3), shown and hidden with the ball;
    // for character type 1 only.
    void AddExtraModel();
    // Contacts while active: the runner's rules, except that a Spike hurts only a runner that is
    // not rolling and a Clawbit only one that is neither rolling, jumping nor dropping.
    void OnContact(const Contact* contact);

    int IsActive() const { return active; }
    RigidBody* GetBody() const { return ballBody; }
    EntityObj* GetExtraModel() const { return extraModel; }

    Character* owner;
    RigidBody* ballBody = nullptr;
    int32_t active = 0;
    EntityObj* extraModel = nullptr;

private:
    void UpdateSpin();
};
