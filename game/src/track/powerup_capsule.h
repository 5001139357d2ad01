// Power-up capsules and the power-up manager. A capsule is a bobbing body (Capsule_Body) with a
// sphere collision and an effect of its own, and a glow (Capsule_Glow) on a child node that turns
// about its vertical axis towards the camera. The body's collision kind tells the runner which
// power-up it gives. The manager places capsules only while the current stage phase's allowance
// lasts. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "track/enemy_mgr.h"
#include "track/gt_entity.h"
#include "zerith/ze_math.h"

#include <cstdint>

class FizmoticForester;

enum : int32_t {
    POWERUP_TYPE_MAGNET = 1,  // the mixed power-up outside arcade play
    POWERUP_TYPE_SHIELD = 2,
    POWERUP_TYPE_MIXED = 4,
};

class Capsule_Body : public GTEntity {
public:
    // Bob speed from the script number "POWERUP_FLY_SPEED"; plays effect file 0 of bank 42.
    explicit Capsule_Body(ZeObject3D* model);
    // Unloads the effect entries and deletes the forester.
    ~Capsule_Body() override;

    void Prepare() override;
    // Bobs 0.2 along the base matrix's Y axis (a frame's pause where the angle wraps at 360),
    // steps the forester at the node, then the entity's play.
    void Play() override;
    void Draw() override;
    void LateUpdate() override;
    // Nothing while collision is inactive or the runner stumbles; else collected: collision off,
    // removed, node dead (the glow goes with it).
    void OnHit(int hitter) override;
    // A static sphere of the shape radius; category bit 27.
    void CreateCollision() override;

    // Box centre and radius, rotation zero, and the node's current local matrix as base.
    void SetUpCollision(const ZeVector& centre, float radius);
    void SetCollisionKind(int32_t kind) { collisionKind = kind; }

    FizmoticForester* GetForester() const { return forester; }

    ZeMatrix baseMatrix;
    float bobAngle = 0.0f;
    float bobSpeed;
    FizmoticForester* forester;
};

class Capsule_Glow : public GTEntity {
public:
    explicit Capsule_Glow(ZeObject3D* model);

    // Turns about the parent's Y axis towards the camera, then the entity's play.
    void Play() override;
    void OnHit(int hitter) override;
};

class PowerupMgr : public RvTask {
public:
    static PowerupMgr* Create(RvTask* parent);
    explicit PowerupMgr(RvTask* parent);
    ~PowerupMgr() override;

    // Places one capsule and uses up one of the allowance; nothing without allowance, for an
    // unknown type or on a piece without its part node.
    void PlacePowerup(const EnemyRequest& request, int32_t type, const ZeMatrix* matrix);

    int32_t word = 0;
    int32_t allowance = 0;  // capsules that may still be placed
};

extern PowerupMgr* g_pPowerupMgr;

// Sets the allowance; nothing without a manager.
void PowerupMgrSetMode(int32_t n);
// A null request does nothing.
void PowerupMgr_PlacePowerup(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix);
// The body collision kind and track kind of a capsule type (arcade play or not); false for a type
// that is not used.
bool PowerupKinds(int32_t type, bool arcade, int32_t* collisionKind, int32_t* trackKind);
