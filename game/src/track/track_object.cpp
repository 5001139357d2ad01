/*
 * Places bank 42 models on run pieces from a fixed table of types and handles what happens when
 * they are hit. A request comes in through ObjMgr_PlaceObject, which passes it to the one manager
 * held in g_pObjMgr. PlaceObject looks up the type's row, reports springs and markers to the track
 * info, calls itself for the decorations that go with them and then hangs the new object on the
 * piece's part node. A later hit turns the object's collision off and either plays a cue or sets
 * the fading flag that Play works down frame by frame.
 */
#include "track/track_object.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "kx/kx_math.h"
#include "app/game_math.h"
#include "app/game_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss_demo.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"
#include "track/track_info.h"

#include <cmath>
#include <new>

ObjMgr* g_pObjMgr = nullptr;

namespace {

constexpr int kObjectBank = 42;
constexpr int kCueSpring = 0x20005;
constexpr int kCueMarker = 0x6001F;
constexpr float kCueVolume = 0.4f;

// The factor is 65536 / 360, so a full turn is 65536 units and 90 degrees comes to about 16384.
ZeAngle Degrees(float degrees) { return ZeAngle(degrees * 182.04443f); }

// yaw and laneOffset shape the node's matrix, while rotX and rotY turn only the collision box. An
// entryKind of 0 keeps the type out of the track info.
struct ObjType {
    int32_t type;
    int model;
    float yaw;
    bool laneOffset;
    int32_t collisionKind;
    int32_t entryKind;
    ZeVector centre;
    ZeVector halfExtents;
    float rotX;
    float rotY;
};

const ObjType kTypes[] = {
    {OBJ_TYPE_SPRING, 8, 180.0f, false, COLLISION_KIND_SPRING, 0x4000, {0.0f, 3.83f, -4.3f, 1.0f},
     {0.85f, 6.265f, 6.465f, 1.0f}, 324.0f, 180.0f},
    {OBJ_TYPE_MARKER, 3, 180.0f, false, COLLISION_KIND_MARKER, 0x8000, {-0.003639163f, 3.04f, -1.35f, 1.0f},
     {1.177776f, 3.33f, 2.0f, 1.0f}, 0.0f, 0.0f},
    {OBJ_TYPE_DEMO_DECORATION, 9, 180.0f, true, 0, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.0f, 0.0f},
    {OBJ_TYPE_GATE_DECORATION, 2, 0.0f, true, 0, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.0f, 0.0f},
    {OBJ_TYPE_APPROACH_DECORATION, 4, 0.0f, true, 0, 0, {0, 0, 0, 1}, {0, 0, 0, 1}, 0.0f, 0.0f},
    {OBJ_TYPE_FADING_A, 5, 0.0f, true, COLLISION_KIND_FADING, 0, {0.0f, 0.0f, 0.0f, 1.0f}, {5.0f, 5.0f, 5.5f, 1.0f},
     0.0f, 0.0f},
    {OBJ_TYPE_FADING_B, 6, 0.0f, true, COLLISION_KIND_FADING, 0, {0.0f, 0.0f, 0.0f, 1.0f}, {5.0f, 5.0f, 5.5f, 1.0f},
     0.0f, 0.0f},
};

const ObjType* FindType(int32_t type) {
    for (const ObjType& t : kTypes) {
        if (t.type == type) return &t;
    }
    return nullptr;
}

} // namespace

float ObjLaneOffset(int32_t lane) {
    if (lane == 0) return -2.0f;
    if (lane == 1) return 0.0f;
    return 2.0f;
}

// The matrix keeps its Z axis in elements 8 to 10 and its translation in 12 to 14. The axis is
// normalised on a copy, so d is a true distance even under a scaled matrix, and a negative d moves
// backwards.
ZeMatrix MatMoveForward(const ZeMatrix& m, float d) {
    ZeMatrix out = m;
    ZeVector3 z = {m.m[8], m.m[9], m.m[10]};
    VecNormalize(&z);
    out.m[12] += z.x * d;
    out.m[13] += z.y * d;
    out.m[14] += z.z * d;
    return out;
}

// ---- Obj ----

Obj::Obj(ZeObject3D* model) : GTEntity(model) {}

Obj::~Obj() = default;

void Obj::SetCollisionBox(const ZeVector& centre, const ZeVector& halfExtents, const ZeVector3i& rotation) {
    SetBoxCentre(centre);
    SetBoxHalfExtents(halfExtents);
    SetBoxRotation(rotation);
}

void Obj::CreateCollision() {
    // Kind 0 never gets a body, and an object that is active or already has one is left alone, so
    // repeated calls don't stack boxes.
    if (collisionKind == 0 || IsCollisionActive() == 1 || GetCollisionBody() != nullptr) {
        return;
    }
    CreateBoxCollision(kEntityGroupObject);
}

void Obj::OnHit(int) {
    // Collision is switched off below before the reaction, so further contacts with the same body
    // return here and the cue or fade starts once.
    if (IsCollisionActive() == 0) {
        return;
    }
    SetCollisionActive(0);
    if (collisionKind == COLLISION_KIND_SPRING) {
        SoundMgr_PlaySE(kCueSpring, kCueVolume);
    } else if (collisionKind == COLLISION_KIND_MARKER) {
        SoundMgr_PlaySE(kCueMarker, kCueVolume);
    } else if (collisionKind == COLLISION_KIND_FADING) {
        fading = 1;
    }
}

void Obj::Play() {
    if (fading == 1) {
        // The alpha is applied before the value drops, so the first fading frame shows 128 / 255 =
        // 0.502, next to the 0.5 set at placement, and the fade begins without a visible jump.
        SetAlpha(fadeValue / 255.0f);
        fadeValue -= GetFrameDeltaGS() * 20.0f;
        if (fadeValue <= 0.0f) {
            fadeValue = 0.0f;
            fading = 0;
        }
    }
    GTEntity::Play();
}

// ---- ObjMgr ----

ObjMgr* ObjMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) ObjMgr(parent);
}

ObjMgr::ObjMgr(RvTask* parent) : RvTask(parent) { g_pObjMgr = this; }

ObjMgr::~ObjMgr() {
    // A newer manager may have taken over the global in its constructor, and then it must stay
    // set.
    if (g_pObjMgr == this) {
        g_pObjMgr = nullptr;
    }
}

void ObjMgr::PlaceObject(EnemyRequest request, int32_t type, ZeMatrix placement) {
    const ObjType* t = FindType(type);
    if (t == nullptr) {
        return;
    }
    int32_t modelId = 0;
    // The node is fetched before the object is created, so a piece without one can be left with
    // nothing to undo.
    SceneNode* partNode = BackgroundGetTrackerPartNode(request.tracker, &modelId);
    if (partNode == nullptr) {
        return;
    }
    // Decorations use up a tag as well although they add no entry, so the tags in the track info
    // can have gaps.
    TrackOwnerTagCounter += 1;
    TrackObjectEntry entry;
    entry.lane = request.lane;
    entry.ownerTag = TrackOwnerTagCounter;

    auto* obj = new Obj(DataMgr_CreateBankObject(kObjectBank, t->model));
    if (type == OBJ_TYPE_FADING_A || type == OBJ_TYPE_FADING_B) {
        const int file = type == OBJ_TYPE_FADING_A ? 2 : 3;
        if (auto* motion = reinterpret_cast<ZeMotion*>(DataMgr_GetBankFile(kObjectBank, file))) {
            obj->SetMaterialMotion(motion);
            obj->SetMaterialMotionLoop(true);
            obj->SetMaterialMotionIntegerFrames(true);
        }
        obj->SetAlpha(0.5f);
    }
    const ZeVector3i rotation = {Degrees(t->rotX), Degrees(t->rotY), 0};
    if (t->entryKind != 0) {
        entry.kindMask = t->entryKind;
        if (TrackInfo* info = StageMgr_GetTrackInfo()) {
            info->AddObject(entry, request.tracker.GetRunDistance());
        }
    }

    // Follow-ups, before the object's own node is made.
    const int stage = GmMgr_GetStageType();
    // Only a lane 1 spring brings a gate or approach decoration, so springs side by side in three
    // lanes get one set. The chain runs from spring to gate to FADING_A, or from spring to
    // approach to FADING_B; the fading types have no follow-up, which ends the recursion.
    if (type == OBJ_TYPE_SPRING) {
        if (stage == 0 && request.lane == 1) {
            PlaceObject(request, OBJ_TYPE_GATE_DECORATION, MatMoveForward(placement, 2.0f));
        } else if (stage == 1 && request.lane == 1) {
            PlaceObject(request, OBJ_TYPE_APPROACH_DECORATION, MatMoveForward(placement, -30.0f));
        } else if (stage == 3 && request.lane == 1) {
            PlaceObject(request, OBJ_TYPE_GATE_DECORATION, placement);
        } else if (stage == 6 && request.lane == 1) {
            // Each approach piece pushes the decoration 16 units further back: with 2 pieces d is
            // -30 - 32 = -62.
            const float d = -30.0f - float(16 * BossApproachPieceCount());
            PlaceObject(request, OBJ_TYPE_APPROACH_DECORATION, MatMoveForward(placement, d));
        } else if ((stage == 4 || stage > 6) && BossDemo_IsActive() == 0) {
            PlaceObject(request, OBJ_TYPE_DEMO_DECORATION, placement);
        }
    } else if (type == OBJ_TYPE_GATE_DECORATION) {
        bool fade = false;
        if (stage == 0 && StageMgr_GetPhaseIndex() == 2) {
            float remaining = 0.0f;
            StageMgr_GetPhaseRemaining(&remaining);
            fade = remaining > request.tracker.GetRunDistance();
        } else if (stage == 1) {
            const int phase = StageMgr_GetPhaseIndex();
            fade = phase == 5 || phase == 6;
        } else if (stage == 6) {
            fade = true;
        }
        if (fade) {
            PlaceObject(request, OBJ_TYPE_FADING_A, placement);
        }
    } else if (type == OBJ_TYPE_APPROACH_DECORATION) {
        PlaceObject(request, OBJ_TYPE_FADING_B, placement);
    }

    // Own rotation and lane offset first, then the placement.
    ZeMatrix own;
    MatIdentity(&own);
    ZeMatrixRotateY(&own, &own, Degrees(t->yaw));
    const ZeVector offset = {t->laneOffset ? ObjLaneOffset(request.lane) : 0.0f, 0.0f, 0.0f, 1.0f};
    ZeMatrixTranslate(&own, &own, &offset);
    ZeMatrix local;
    kxMultiplyMatrix(local.m, placement.m, own.m);
    auto* node = new SceneNode();
    node->InitWithMatrix(partNode, &local);
    node->AttachObject(obj);
    node->Release();

    obj->SetCollisionKind(t->collisionKind);
    if (t->collisionKind == COLLISION_KIND_SPRING || t->collisionKind == COLLISION_KIND_MARKER) {
        obj->SetCollisionBox(t->centre, t->halfExtents, rotation);
        obj->SetPieceModelId(modelId);
    }
    // Springs and markers get only their box here, while the fading types build the body at once.
    // That has to come after SetCollisionKind, because CreateCollision returns early on kind 0.
    if (type == OBJ_TYPE_FADING_A || type == OBJ_TYPE_FADING_B) {
        obj->SetCollisionBox(t->centre, t->halfExtents, rotation);
        obj->CreateCollision();
    }
    obj->Release();
}

void ObjMgr_PlaceObject(const EnemyRequest* request, int32_t type, const ZeMatrix* matrix) {
    if (g_pObjMgr == nullptr || request == nullptr) {
        return;
    }
    ZeMatrix m;
    MatIdentity(&m);
    if (matrix != nullptr) {
        m = *matrix;
    }
    g_pObjMgr->PlaceObject(*request, type, m);
}

bool ObjMgr_Exists() { return g_pObjMgr != nullptr; }
