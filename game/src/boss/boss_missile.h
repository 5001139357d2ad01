// One boss rocket: a scene object that rides a track tracker of its own down a lane toward the
// runner, drifts from its launcher onto the lane, spins, grows from half size, casts a ground
// shadow, carries an effect-tool trail and registers itself in the stage's track object tree
// (kind 0x200000, the rocket as the entry's object), so that the runner's automatic play sees it.
// Any contact of its body stops it and breaks the runner's shield, makes the runner stumble (when
// the runner holds rings) or kills the runner.
//
// The rocket's tree entries carry its owner tag, drawn from the track entities' owner-tag counter
// when it fires; they go when the rocket is destroyed or stopped by a contact, so the tree never
// hands out a freed rocket. Nodes: missile node (under the given parent) holding the rocket;
// carrier node under it (the lane placement); rocket node under that (spin and growth); the
// shadow node under the scene root (kept and taken out with the rocket); a node following model
// node 0 of the rocket model holding the collision object. Missing models or effect data leave
// that part empty. Main thread only.
#pragma once


#include "scene/scene_obj.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <memory>

class CollisionObj;
class EntityObj;
class FizmoticForester;
class SceneNode;
class SplineTracker;
struct Contact;

// Track kind of a rocket's tree entries.
constexpr int32_t kBossMissileTrackKind = 0x200000;
// The rocket body's collision group and mask.
constexpr uint32_t kBossMissileCollisionGroup = 0x10000000;
constexpr uint32_t kBossMissileCollisionMask = 0x2000000;

class BossMissile : public SceneObj {
public:
    // Builds the nodes under `parent` (none without a parent or a scene root), the entities, the
    // trail effect and the collision body. The rocket waits for Fire.
    explicit BossMissile(SceneNode* parent);
    // A rocket without scene presence (no nodes, models, effect, body or tracker) that only
    // answers `speed`; for whoever needs a rocket's figures without a scene.
    explicit BossMissile(float speed);
    // Removes its tree entries, takes the shadow out of the scene, unbinds the contact listener
    // and releases what it holds.
    ~BossMissile() override;

    // The trail's pre-update.
    void Prepare() override;
    // Nothing once the runner's death sequence has finished; else Move, UpdateShadow and
    // UpdateEffect by the game-speed frame time.
    void Play() override;
    // The trail's draw.
    void Draw() override;

    // Sets off from `start` (world) on a world-space copy of `bossTracker` in `lane` at `speed`,
    // settling `rise` above the lane, spinning at `spinRate` degrees per second; draws its owner
    // tag from the owner-tag counter and registers its tree entry. Nothing without a tracker.
    void Fire(const ZeVector3& start, const SplineTracker& bossTracker, int lane, float rise, float speed,
              float spinRate);
    // One step of `dt` seconds: tracker, drift onto the lane, spin, growth, tree entry. A rocket
    // that runs off the run is hidden and moves no more (nor does its body or its entry).
    void Move(float dt);
    void UpdateShadow();
    void UpdateEffect();
    // The contact reaction (the body's listener).
    void OnContact(const Contact* contact);

    // Speed along the track, in the runner's units per second.
    float GetSpeed() const { return m_currentSpeed; }
    // Stops moving the tree entry (the automatic player, when it meets the rocket).
    void Unregister() { m_registered = 0; }

    // State for the owners and tests.
    const SplineTracker* GetTracker() const { return m_tracker.get(); }
    int32_t GetMissileId() const { return m_missileId; }
    bool IsRegistered() const { return m_registered != 0; }
    float GetSpinAngle() const { return m_spinAngle; }
    float GetElapsed() const { return m_elapsed; }
    const ZeMatrix& GetRocketMatrix() const { return m_rocketMatrix; }
    EntityObj* GetCarrier() const { return m_carrier; }
    EntityObj* GetRocket() const { return m_rocket; }
    EntityObj* GetShadow() const { return m_shadow; }
    CollisionObj* GetCollision() const { return m_collision; }
    FizmoticForester* GetEffectPlayer() const { return m_effect; }
    int32_t GetEffectEntry() const { return m_effectEntry; }
    SceneNode* GetMissileNode() const { return m_missileNode; }
    SceneNode* GetCarrierNode() const { return m_carrierNode; }
    SceneNode* GetRocketNode() const { return m_rocketNode; }
    SceneNode* GetShadowNode() const { return m_shadowNode; }

private:
    void CreateCollision();
    // Takes the rocket's entries out of the tree (once registered).
    void RemoveTrackEntries();

    float m_spinAngle = 0.0f;  // degrees
    float m_spinRate = 0.0f;   // degrees per second
    float m_currentSpeed = 0.0f;
    std::unique_ptr<SplineTracker> m_tracker;
    ZeVector3 m_endOffset{0.0f, 0.0f, 0.0f};
    ZeVector3 m_startOffset{0.0f, 0.0f, 0.0f};
    float m_elapsed = 0.0f;  // seconds
    float m_growTime = 0.5f;
    float m_settleTime = 0.5f;
    ZeMatrix m_rocketMatrix;
    EntityObj* m_carrier = nullptr;  // one reference held by each entity field
    EntityObj* m_rocket = nullptr;
    EntityObj* m_shadow = nullptr;
    CollisionObj* m_collision = nullptr;  // one reference held
    FizmoticForester* m_effect = nullptr;
    int32_t m_effectEntry = -1;
    int32_t m_missileId = 0;  // owner tag of the tree entries; 0 before Fire
    int32_t m_registered = 0;
    // Not grabbed (they live through their parents), except the shadow node.
    SceneNode* m_missileNode = nullptr;
    SceneNode* m_carrierNode = nullptr;
    SceneNode* m_rocketNode = nullptr;
    SceneNode* m_shadowNode = nullptr;
};
