// Track objects: springs, set-piece markers and the decorations the object manager adds around
// springs and stage-phase gates by the kind of stage, two of which are half-transparent objects
// that fade out when the runner touches them. All are bank 42 models. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "track/enemy_mgr.h"
#include "track/gt_entity.h"
#include "zerith/ze_math.h"

#include <cstdint>


enum : int32_t {
    OBJ_TYPE_SPRING = 1,
    OBJ_TYPE_MARKER = 2,
    OBJ_TYPE_DEMO_DECORATION = 4,
    OBJ_TYPE_GATE_DECORATION = 8,
    OBJ_TYPE_APPROACH_DECORATION = 16,
    OBJ_TYPE_FADING_A = 32,
    OBJ_TYPE_FADING_B = 64,
};

class Obj : public GTEntity {
public:
    explicit Obj(ZeObject3D* model);
    ~Obj() override;

    // The fade step while fading, then the entity's play.
    void Play() override;
    // Once per body: collision off; a spring plays cue 0x20005, a marker 0x6001F (both at 0.4),
    // a fading object starts fading. The object stays.
    void OnHit(int hitter) override;
    // At most once in the object's life, and only for a non-zero collision kind: a static box
    // body (category bit 31) on a binder at the box centre and rotation.
    void CreateCollision() override;

    void SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation);
    void SetCollisionKind(int32_t kind) { collisionKind = kind; }

    float fadeValue = 128.0f;  // 0..255
    int32_t fading = 0;
};

class ObjMgr : public RvTask {
public:
    static ObjMgr* Create(RvTask* parent);
    explicit ObjMgr(RvTask* parent);
    ~ObjMgr() override;

    // Places one object of the type (and, for springs, gates and approach decorations, their
    // follow-ups by the stage kind) at the placement in the run piece's space. A piece without
    // its part node gets nothing; an unknown type nothing.
    void PlaceObject(EnemyRequest request, int32_t type, ZeMatrix placement);
};

extern ObjMgr* g_pObjMgr;

// Nothing without the manager or with a null request; a null matrix is the identity.
void ObjMgr_PlaceObject(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix);
bool ObjMgr_Exists();
// The lane offset's x: -2.0 for lane 0, 0.0 for lane 1, 2.0 for any other lane.
float ObjLaneOffset(int32_t lane);
// The matrix with its translation moved d along its own normalised Z row.
ZeMatrix MatMoveForward(const ZeMatrix& m, float d);
