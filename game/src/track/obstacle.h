// Obstacles: the static dangers of the track (walls, spike pits and mines) and the base of the
// debris pieces. The obstacle manager creates and places them; the runner's contact handler calls
// their OnHit, and each kind decides there what the touch means. Main thread only.
#pragma once

#include "track/gt_entity.h"

#include "zerith/ze_math.h"

class FizmoticForester;

class Obstacle : public GTEntity {
public:
    explicit Obstacle(ZeObject3D* model);
    ~Obstacle() override;

    // The collision box of the concrete kinds; empty here.
    virtual void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation);
};

// A wall to jump over, roll under or dodge. A touch kills the runner; the wall stays.
class Wall : public Obstacle {
public:
    explicit Wall(ZeObject3D* model);

    // Only while the collision is active: ends it and kills the runner with death kind 2 or 3
    // (WallDeathKind) and the wall's track kind.
    void OnHit(int hitter) override;
    void CreateCollision() override;
    void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) override;

    // The death kind a touch gives: with R the runner's body position in the wall node's space,
    // a jumping runner gets 2 when R.y lies above the box top less 0.3 or R.z is negative, a
    // lane-changing runner when |R.x| lies beyond the box's x half extent; everything else 3.
    int WallDeathKind();
};

// A spike pit: a touch only ends its collision (the runner reports the hit itself).
class SpikePit : public Obstacle {
public:
    explicit SpikePit(ZeObject3D* model);

    void OnHit(int hitter) override;
    void CreateCollision() override;
    void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) override;
};

// A mine playing its idle effect (effect file 1 of bank 37) on a forester of its own. A touch
// blows it up: debris and effect, and the runner stumbles or dies.
class Mine : public Obstacle {
public:
    // Loads the idle effect and plays it at once; without the effect the forester holds nothing.
    explicit Mine(ZeObject3D* model);
    // Unloads every effect entry, then deletes the forester.
    ~Mine() override;

    void Prepare() override;
    // Places the forester 1 up and 1 back (in the parent's axes) from the node, steps it by the
    // game-speed frame delta, then the entity's play.
    void Play() override;
    void Draw() override;
    void LateUpdate() override;

    // Only while the collision is active: ends it, removes the mine (cue 0x20006 at 0.4), then
    // explodes with flags 10 when the runner stumbles (nothing more) or holds rings (then the
    // runner stumbles), else with flags 18 and the runner dies (death kind 3, the track kind).
    void OnHit(int hitter) override;
    void CreateCollision() override;
    void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) override;

    // Null when the forester could not be made.
    FizmoticForester* GetForester() const { return m_forester; }

private:
    FizmoticForester* m_forester;
};

// Writes the three box fields of an entity.
void GTEntitySetBox(GTEntity* entity, const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation);
// Loads an effect file of a bank into a new forester (node index -1), playing at once; the
// forester is made even when the bank holds no such effect. Null when allocation fails.
FizmoticForester* TrackEntityLoadForester(int bank, int file);
// Unloads every entry of the forester and deletes it; null does nothing.
void TrackEntityDeleteForester(FizmoticForester* forester);
