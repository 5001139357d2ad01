// Track entities: the common base of everything the entity managers put on the track (rings,
// obstacles, enemies, capsules, track objects and the debris pieces). An entity draws one of its
// model variants, plays motions registered by name, carries a collision box that becomes a static
// body only when the runner enters the entity's piece, and is known on the track by its owner
// tag, track kind and collision kind.
//
// Contract
// - A manager creates the entity, hangs it on a scene node under its piece's part node and
//   releases its reference; from then on the node owns it. An entity is removed by marking its
//   node dead, never by deleting it.
// - The entity listens to "OnClearTrackForRespawn" and "OnEnableTrackCollision" (priority 2)
//   until it is destroyed.
// - Main thread only.
#pragma once

#include "scene/entity_obj.h"
#include "track/spline_tracker.h"
#include "track/track_info.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <string>
#include <vector>

class CollisionShape;
class RigidBody;
class ZeMotion;
class ZeObject3D;

// The game-wide owner-tag counter (defined with the stage manager; reset to 1 with the tree).
extern int32_t TrackOwnerTagCounter;

// Track kinds: the kind word of an entity's entries in the track object tree (rings:
// TRACK_KIND_RING of the tree).
enum : int32_t {
    TRACK_KIND_SPIKE = 1,
    TRACK_KIND_CLAWBIT = 2,
    TRACK_KIND_MINE = 4,
    TRACK_KIND_WALL_JUMP_ONE = 8,
    TRACK_KIND_WALL_JUMP_ALL = 16,
    TRACK_KIND_WALL_JUMP_ROLL_ONE = 32,
    TRACK_KIND_WALL_JUMP_ROLL_ALL = 64,
    TRACK_KIND_WALL_ROLL = 128,
    TRACK_KIND_WALL_DODGE = 256,
    TRACK_KIND_SPIKE_PIT = 512,
};

// Collision kinds: what the runner's contact handler does with a touched entity.
enum : int32_t {
    COLLISION_KIND_SPIKE = 2,
    COLLISION_KIND_CLAWBIT = 4,
    COLLISION_KIND_MINE = 8,
    COLLISION_KIND_WALL = 16,
    COLLISION_KIND_SPIKE_PIT = 32,
    COLLISION_KIND_RING = 64,
    COLLISION_KIND_CAPSULE_0 = 128,
    COLLISION_KIND_CAPSULE_1 = 256,
    COLLISION_KIND_CAPSULE_2 = 512,
    COLLISION_KIND_SPRING = 1024,
    COLLISION_KIND_MARKER = 2048,
    COLLISION_KIND_FADING = 4096,
};

// Collision group bits of the entities' bodies, and the mask every one of them carries.
constexpr uint32_t kEntityGroupEnemy = 1u << 24;
constexpr uint32_t kEntityGroupObstacle = 1u << 26;
constexpr uint32_t kEntityGroupCapsule = 1u << 27;
constexpr uint32_t kEntityGroupRing = 1u << 29;
constexpr uint32_t kEntityGroupObject = 1u << 31;
constexpr uint32_t kEntityCollisionMask = 1u << 25;

class GTEntity : public EntityObj {
public:
    // A drawable model with the distance range [nearDist, farDist) in which it is drawn.
    struct ModelVariant {
        ZeObject3D* model; // one reference held
        float nearDist;
        float farDist;
    };
    struct NamedMotion {
        std::string name;
        ZeMotion* motion; // borrowed from its bank
        float endFrame;
        float startFrame;
    };

    // The model (borrowed by the entity part, one reference held as the first variant; may be
    // null) is registered as the variant (model, 0.0, 1000.0). Takes the owner-tag counter's
    // current value and subscribes to the two track events.
    explicit GTEntity(ZeObject3D* model);
    // Leaves every event, releases the variants from the last to the first, flushes the world's
    // pending removals before the body is released.
    ~GTEntity() override;

    // Pass 1: model variant selection (nothing unless more than one variant is registered).
    void Prepare() override;
    void Play() override;
    void Draw() override;

    // The runner's touch; the argument is always 0.
    virtual void OnHit(int hitter) = 0;
    // Writes the visible flag of the entity's node (nothing without a node).
    virtual void SetVisible(int visible);
    virtual void SetCollisionActive(int active);
    virtual int IsCollisionActive();
    virtual void SetPieceModelId(int id);
    virtual void SetOwnerTag(int tag);
    // Appends the variant and draws its model at once; more than one variant turns selection on.
    // A null model is ignored.
    virtual void AddModelVariant(ZeObject3D* model, float nearDist, float farDist);
    // Registers the motion under the name; a name already registered (or a null motion) keeps
    // the first registration.
    virtual void AddNamedMotion(ZeMotion* motion, const std::string& name);
    // Freezes the pose as blend source, starts the motion in slot 0 at the speed and frame and
    // remembers the name. An unknown name leaves the current motion running.
    virtual void PlayNamedMotion(const std::string& name, bool loop, float speed, float frame);
    // Turns the local matrix towards the camera in the parent's space, keeping the translation.
    // Nothing without a node.
    virtual void FaceCamera();
    // Builds the collision body; empty here.
    virtual void CreateCollision();

    // What the runner's contact handler does on contact (one bit); set by each concrete class.
    int32_t collisionKind = 0;

    // Track object kind (one bit), set by the manager; the runner passes it on with a hit.
    void SetTrackKind(int32_t kind) { m_trackKind = kind; }
    int32_t GetTrackKind() const { return m_trackKind; }
    int32_t GetOwnerTag() const { return m_ownerTag; }
    int32_t GetPieceModelId() const { return m_pieceModelId; }
    // True once the entity was cleared from the track or its scene node is dead.
    bool IsRemoved();
    // Marks the entity removed and its node dead (nothing written to a missing node).
    void MarkRemoved();

    // "OnClearTrackForRespawn": `entries` is a std::vector<TrackObjectEntry>*. At the first record
    // carrying this entity's owner tag, its entries leave the stage's tree, `removed` is set and
    // its node dies. A null argument does nothing.
    void OnClearTrackForRespawn(void* entries);
    // "OnEnableTrackCollision": `modelId` points at the model id of the piece being entered; when
    // it equals the piece model id and is not 0, CreateCollision runs. Null does nothing.
    void OnEnableTrackCollision(void* modelId);

    // Collision box, relative to the entity's model node.
    void SetBoxCentre(const ZeVector& centre) { m_boxCentre = centre; }
    void SetBoxHalfExtents(const ZeVector& halfExtents) { m_boxHalfExtents = halfExtents; }
    void SetBoxRotation(const ZeVector3i& rotation) { m_boxRotation = rotation; }
    void SetShapeRadius(float radius) { m_shapeRadius = radius; }
    const ZeVector& GetBoxCentre() const { return m_boxCentre; }
    const ZeVector& GetBoxHalfExtents() const { return m_boxHalfExtents; }
    const ZeVector3i& GetBoxRotation() const { return m_boxRotation; }
    float GetShapeRadius() const { return m_shapeRadius; }

    // The collision body (held: one reference), null until one is built.
    RigidBody* GetCollisionBody() const { return m_collisionBody; }
    // Takes over the caller's reference; a body already held is released first.
    void SetCollisionBody(RigidBody* body);

    const std::string& GetCurrentMotionName() const { return m_currentMotionName; }
    const std::vector<ModelVariant>& GetModelVariants() const { return m_modelVariants; }
    const std::vector<NamedMotion>& GetNamedMotions() const { return m_namedMotions; }
    // The record of that name; null when none is registered.
    const NamedMotion* FindNamedMotion(const std::string& name) const;

protected:
    // The body of the box-shaped entities: a static box of the half extents at the node's world
    // matrix with the group and the entity mask, in the world through a collision object on an
    // entity binder at the box centre and rotation, owned by this entity; collision active.
    // Nothing while collision is active or without a node.
    void CreateBoxCollision(uint32_t group);
    // The same with a caller's shape (the caller keeps its own reference).
    void CreateShapeCollision(CollisionShape* shape, uint32_t group);

private:
    RigidBody* m_collisionBody;
    std::string m_currentMotionName;
    ZeVector m_boxCentre;
    ZeVector m_boxHalfExtents;
    ZeVector3i m_boxRotation;
    float m_shapeRadius;
    int32_t m_ownerTag;
    int32_t m_removed;
    int32_t m_trackKind;
    int32_t m_hasVariants;
    int32_t m_pieceModelId;
    int32_t m_collisionActive;
    std::vector<ModelVariant> m_modelVariants;
    std::vector<NamedMotion> m_namedMotions;
};

// ---- placing requests of the entity managers ----
// One decoded template cell, and the request the enemy, capsule and object managers take: five
// words (the third the lane, the fifth the direction or behaviour) and the slot's tracker set to
// the cell's lane (its run distance is the entity's, its run piece names the piece model id).
struct TemplateCellItem {
    int32_t flags = 0;
    int32_t modifier = 0;  // 0x200, 0x400, 0x800, 0x1000 or 0
    int32_t lane = 0;
    int32_t fullWidth = 0;
    int32_t direction = 0;  // 1, 2, 4, 8 or 16 for enemies, else 0
    SplineTracker tracker;
};
using EnemyRequest = TemplateCellItem;

// Obstacle request, by value: type 1 spike pit, 2 mine, 4 wall; width 1 (one lane) or 3 (all
// lanes); `matrix` is the obstacle's local matrix in the run piece's space (borrowed for the call).
struct ObstacleRequest {
    int32_t lane = 0;
    SplineTracker tracker;
    int32_t type = 0;
    int32_t width = 1;
    int32_t jump = 0;
    int32_t roll = 0;
    const ZeMatrix* matrix = nullptr;
};

// The managers' placing calls (each defined with its manager; nothing without the manager).
// Enemy types 1 Clawbit, 2 Spike.
void EnemyMgr_PlaceEnemy(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix);
void ObstacleMgr_PlaceObstacle(const ObstacleRequest& request);
// Power-up kinds 1, 2, 4; places only while the phase's allowance lasts.
void PowerupMgr_PlacePowerup(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix);
// Track object types 1, 2, 8 (and 16 as a follow-up).
void ObjMgr_PlaceObject(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix);
