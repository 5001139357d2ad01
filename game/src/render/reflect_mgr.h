// The reflection manager: up to three planar reflections. Each slot names a render environment
// whose target receives the reflected scene and a camera-table entry that it turns, every frame,
// into the mirror image of the Game camera in the slot's plane (for the cylinder kind, the plane
// tangent to a cylinder of radius 3 about the slot's axis, facing the camera). What is drawn into
// the slot's environment is up to the code that draws there. The screen-space kind
// (REF_REND_PRIM) is composited by the manager itself: its target drawn over ENV_ID_Game,
// mirrored left to right, with fog off for that draw.
//
// Contract
// - One global instance, made by CReflectMgr::Create; every ReflectMgr_ function does nothing
//   and answers 0 without it. Slots 0..2; others (negative included) are refused.
// - A slot's kind mask is stored and reported, not used here. Only slot 0 is reported by
//   ReflectMgr_GetReflect.
// - Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>

class ZeTextureSurface;

// Render types.
enum : int32_t {
    REF_REND_PRIM = 0,
    REF_REND_OBJ = 1,
    REF_REND_OBJ_HI = 2,
    REF_REND_CYLINDER = 3,
    REF_REND_THROUGH = 4,
    REF_REND_MIRROR = 5,
    REF_REND_MAX = 3, // the number of slots
};

// Kind mask bits.
enum : int32_t {
    REF_KIND_CHARA = 1,
    REF_KIND_BG = 2,
    REF_KIND_ENEMY = 4,
    REF_KIND_FZM = 8,
    REF_KIND_BOSS = 16,
    REF_KIND_ALL = 31,
};

// A plane by a point and a normal (the cylinder kind: axis point and axis direction). Only x, y
// and z are used.
struct ReflectPlane {
    ZeVector point;
    ZeVector normal;
};

struct ReflectSlot {
    int32_t enabled;
    int32_t visible;
    int32_t renderType; // REF_REND_*
    int32_t envId;
    int32_t cameraId;
    ZeVector planePoint;
    ZeVector planeNormal; // unit length in x, y, z once set (a zero normal stays zero)
    ZeVector cylinderNormal; // the cylinder kind's plane normal of the last update
    int32_t kind; // REF_KIND_* mask
};

class CReflectMgr : public RvTask {
public:
    // A child task of `parent` published as g_pReflectMgr; null for a null parent or a failed
    // allocation.
    static CReflectMgr* Create(RvTask* parent);
    explicit CReflectMgr(RvTask* parent);
    // Clears the three slots (their environments lose their lights) and the global.
    ~CReflectMgr() override;

    // Each enabled, visible slot's camera becomes the Game camera mirrored in the slot's plane.
    void Update() override;
    // Each enabled, visible screen-space slot draws its target over ENV_ID_Game.
    void Draw() override;

    ReflectSlot slots[REF_REND_MAX];
};

extern CReflectMgr* g_pReflectMgr;

// Switches slot on (visible) with the plane, environment, camera, render type and kind; the
// environment gets the current lights and a target of the type's size (see ReflectTargetSize).
// A slot already on is cleared first. 1 when the target is ready; 0 without the manager, for a
// refused slot, a render type outside 0..5 (the slot stays on), or an environment without a
// screen (the slot is switched off again).
int ReflectMgr_SetReflect(const ReflectPlane* plane, int32_t slot, int32_t envId, int32_t cameraId,
                          int32_t renderType, int32_t kind);
// An enabled slot goes off and its environment's lights are removed. 1 (also for a slot already
// off); 0 without the manager or for a refused slot.
int ReflectMgr_ClearReflect(int32_t slot);
// Hides (0) or shows an enabled slot: 1, else 0.
int ReflectMgr_SetVisible(int32_t slot, int32_t visible);
// New plane for an enabled slot (normal normalised): 1, else 0.
int ReflectMgr_SetPlane(const ReflectPlane* plane, int32_t slot);
// About slot 0 only: when it is on and visible, writes its environment, kind and plane (for the
// cylinder kind the normal is the last computed one) into the outputs given and answers 1; else
// 0 with nothing written.
int ReflectMgr_GetReflect(int32_t* envId = nullptr, int32_t* kind = nullptr, ReflectPlane* plane = nullptr);
// Target size of a render type: REF_REND_PRIM an eighth of ENV_ID_Game's screen (the display
// without one), truncated; REF_REND_OBJ 128 x 128; the others 1024 x 1024. False for a type
// outside 0..5.
bool ReflectTargetSize(int32_t renderType, int32_t* width, int32_t* height);
// Reflects a point in the plane (point, unit normal): x - 2 ((x - point) . n) n.
ZeVector ReflectPoint(const ZeVector& x, const ZeVector& point, const ZeVector& normal);
// Reflects a direction: u - 2 (u . n) n.
ZeVector ReflectDirection(const ZeVector& u, const ZeVector& normal);
// Shows a surface as a 256 x 256 quad in ENV_ID_Game at grid cell (column, row) counted from the
// lower left. For inspection only; 0 when nothing was queued.
int ReflectMgr_DrawDebugSurface(ZeTextureSurface* surface, int32_t column, int32_t row);
