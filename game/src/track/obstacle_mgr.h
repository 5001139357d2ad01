// The obstacle manager: turns the template analyser's obstacle requests into walls, spike pits
// and mines on the track (each registered in the stage's track object tree under its track
// kind), and makes obstacles burst into an effect and debris. One instance, published while it
// exists; every free function does nothing (or answers false) without it. Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "track/gt_entity.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <string>

class SceneNode;

// Request types and explosion flags.
enum : int32_t {
    OBSTACLE_TYPE_SPIKE_PIT = 1,
    OBSTACLE_TYPE_MINE = 2,
    OBSTACLE_TYPE_WALL = 4,
};
enum : int32_t {
    OBSTACLE_DEBRIS_TRACK_MINE = 2,  // bank 37 objects 0-2
    OBSTACLE_DEBRIS_BOSS_MINE = 4,   // bank 43 objects 2-4
    OBSTACLE_EXPLODE_MOVING = 8,     // effect and debris move along with the runner
    OBSTACLE_EXPLODE_AT_REST = 16,   // both start at rest
};

// One row of the wall model table.
struct WallModelRow {
    const char* name;
    int32_t bank;
    int32_t model;
    int32_t farModel;  // -1: none
    ZeVector centre;
    ZeVector halfExtents;
};

class ObstacleMgr : public RvTask {
public:
    // A child task of the parent; null for a null parent or when allocation fails.
    static ObstacleMgr* Create(RvTask* parent);
    explicit ObstacleMgr(RvTask* parent);
    ~ObstacleMgr() override;

    void PlaceObstacle(const ObstacleRequest& request);
    void Explode(int32_t flags, SceneNode* node);

    float effectSpeedFactor = 0.8f;
    float debrisSpeedScale = 7.0f;
    float debrisUpSpeed = 8.4f;
};

extern ObstacleMgr* g_pObstacleMgr;

// ObstacleRequest: see the entity base. A piece without its part node gets no obstacle.
void ObstacleMgr_PlaceObstacle(const ObstacleRequest& request);
// Flags 8 or 16 are required (else nothing): the bank 37 effect on a node under the node's
// parent, then the debris set named by the rest of the flags (2 or 4; other values: none). A null
// node does nothing.
void ObstacleMgr_Explode(int32_t flags, SceneNode* node);
bool ObstacleMgr_Exists();

// The wall shape for the stage theme: its name and variant count; an empty name (count 0) when
// the table has no such shape.
std::string ObstacleBuildName(int32_t width, int32_t jump, int32_t roll, int32_t* variants);
// The model row of the shape, a random variant ("_01".."_0n") when it has several; null when the
// table has no such row.
const WallModelRow* ObstacleLookupModel(const std::string& name, int32_t variants);
int32_t ObstacleWallKind(int32_t jump, int32_t roll, int32_t width);
