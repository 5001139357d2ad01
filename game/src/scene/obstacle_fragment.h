// Obstacle fragments: the box-shaped debris of a broken obstacle. Each tumbles under the physics
// for its lifetime of game-speed time and then drops out of the scene: the fragment hangs on a
// node under the scene root, its body's collision object on a second node under the broken
// obstacle's parent. Killing the fragment's node ends both. Main thread only.
#pragma once

#include "track/obstacle.h"

#include "zerith/ze_math.h"

class CollisionObj;
class SceneNode;

class ObstacleFragment : public Obstacle {
public:
    // Lifetime 1.3 s, nothing built yet. The model is borrowed.
    explicit ObstacleFragment(ZeObject3D* model);
    // Kills the collision object's node, detaches and releases the collision object (which
    // leaves the world); the body goes with the entity part.
    ~ObstacleFragment() override;

    // Copies the collision node's world matrix, ages the fragment and, once its lifetime has
    // passed, marks its own node dead.
    void Play() override;
    // Places the fragment's node at the body's origin.
    void PreDraw() override;
    // A fragment reacts to no hit.
    void OnHit(int hitter) override;

    // Builds the box body of mass 1.0 at the world matrix, its collision object (body-driven) on
    // a new node under the parent, and the fragment's own node under the scene root, both turned
    // by q. Does nothing once built (or with no scene root).
    void CreatePhysics(SceneNode* parent, const ZeQuaternion& q, const ZeMatrix& world, const ZeVector3& halfExtents);
    // The impulse, times the linear factor and the inverse mass, added to the linear velocity
    // without waking the body. Nothing without a body.
    void ApplyImpulse(const ZeVector3& impulse);
    // The inverse world inertia times the torque, times the angular factor, added to the angular
    // velocity. Nothing without a body.
    void ApplyTorqueImpulse(const ZeVector3& torque);

    float GetLifetime() const { return m_lifetime; }
    float GetElapsed() const { return m_elapsed; }
    CollisionObj* GetCollisionObj() const { return m_collisionObj; }

private:
    float m_lifetime;
    float m_elapsed;
    CollisionObj* m_collisionObj;
};
