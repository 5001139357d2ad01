/*
 * Turns obstacle requests into wall, spike pit and mine entities hung under a track piece's node,
 * and bursts an obstacle's node into an effect with three physics fragments. For a wall, the
 * request's width, jump and roll flags become a shape name, the name a table row, and the row the
 * models and collision box. Placement settles every reason to refuse before it takes an owner tag
 * or allocates anything. The free functions at the end forward to the instance in g_pObstacleMgr,
 * which the constructor publishes and the destructor clears, so calls outside its lifetime do
 * nothing.
 */
#include "track/obstacle_mgr.h"

#include "app/data_mgr.h"
#include "app/game_math.h"
#include "runner/character.h"
#include "scene/fizmo_effect.h"
#include "scene/obstacle_fragment.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/obstacle.h"
#include "track/spline_tracker.h"
#include "track/track_info.h"
#include "app/stage_mgr.h"
#include "zerith/ze_scalar.h"

#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

// Not an owning pointer: the constructor sets it and the destructor clears it.
ObstacleMgr* g_pObstacleMgr = nullptr;

namespace {

// A shape name without variant number, and how many numbered rows kWallModels holds for it. A
// count of 1 means the row carries the bare name, with no "_01".
struct WallShape {
    const char* name;
    int32_t variants;
};

// Must stay in step with kWallModels: a count above 1 needs rows "_01" up to that number, since a
// missing one makes the lookup fail and the wall is silently not placed.
const WallShape kWallShapes[] = {
    {"zn_x1any_dodge", 3},      {"b_x1any_dodge", 2},      {"t_x1any_dodge", 2},
    {"zn_x1any_jump", 2},       {"b_x1any_jump", 1},       {"t_x1any_jump", 1},
    {"zn_x1any_jump_roll", 1},  {"b_x1any_jump_roll", 1},  {"t_x1any_jump_roll", 1},
    {"zn_x1any_roll", 1},       {"b_x1any_roll", 1},       {"t_x1any_roll", 1},
    {"zn_x3full_jump", 2},      {"b_x3full_jump", 2},      {"t_x3full_jump", 2},
    {"zn_x3full_jump_roll", 3}, {"b_x3full_jump_roll", 2}, {"t_x3full_jump_roll", 3},
    {"zn_x3full_roll", 1},      {"b_x3full_roll", 1},      {"t_x3full_roll", 1},
};

// Fills the fourth component of centre and half extents with 1.0, so the rows list only x, y and
// z.
#define ROW(name, bank, model, far, cx, cy, cz, hx, hy, hz) \
    {name, bank, model, far, {cx, cy, cz, 1.0f}, {hx, hy, hz, 1.0f}}

// The box heights decide how a wall can be passed. A jump wall such as zn_x1any_jump_01 spans y 0
// to 2 (centre 1.0, half 1.0); zn_x1any_roll spans 1.0 to 4.0 and leaves room below;
// zn_x1any_jump_roll spans only 0.875 to 1.425, open above and below.
const WallModelRow kWallModels[] = {
    ROW("zn_x1any_dodge_01", 34, 0, 1, 0.0f, 2.0051f, 0.0f, 1.0f, 2.0f, 1.0f),
    ROW("zn_x1any_dodge_02", 34, 2, -1, 0.0f, 2.0051f, 0.0f, 1.0f, 2.0f, 1.0f),
    ROW("zn_x1any_dodge_03", 34, 3, -1, 0.0f, 2.0051f, 0.0f, 1.0f, 2.0f, 1.0f),
    ROW("zn_x1any_jump_01", 34, 4, 5, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f),
    ROW("zn_x1any_jump_02", 34, 6, 7, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f),
    ROW("zn_x1any_jump_roll", 34, 8, 9, 0.0f, 1.15f, 0.0f, 1.0f, 0.275f, 1.0f),
    ROW("zn_x1any_roll", 34, 10, 11, 0.0f, 2.5f, 0.0f, 1.0f, 1.5f, 1.0f),
    ROW("zn_x3full_jump_01", 34, 12, 13, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 1.0f),
    ROW("zn_x3full_jump_02", 34, 14, -1, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 1.0f),
    ROW("zn_x3full_jump_roll_01", 34, 15, 16, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("zn_x3full_jump_roll_02", 34, 17, 18, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("zn_x3full_jump_roll_03", 34, 19, 20, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("zn_x3full_roll", 34, 21, 22, 0.0f, 2.5f, 0.0f, 5.5f, 1.5f, 1.0f),
    ROW("b_x1any_dodge_01", 35, 0, -1, 0.0f, 2.0051f, 0.0f, 1.0f, 2.0f, 1.0f),
    ROW("b_x1any_dodge_02", 35, 1, -1, 0.0f, 2.0051f, 0.0f, 1.0f, 2.0f, 1.0f),
    ROW("b_x1any_jump", 35, 2, -1, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f),
    ROW("b_x1any_jump_roll", 35, 3, -1, 0.0f, 1.15f, 0.0f, 1.0f, 0.275f, 1.0f),
    ROW("b_x1any_roll", 35, 4, -1, 0.0f, 2.5f, 0.0f, 1.0f, 1.5f, 1.0f),
    ROW("b_x3full_jump_01", 35, 5, -1, 0.0f, 0.9f, 0.0f, 3.0f, 0.95f, 0.9f),
    ROW("b_x3full_jump_02", 35, 6, -1, 0.0f, 0.9f, 0.0f, 3.0f, 0.95f, 0.9f),
    ROW("b_x3full_jump_roll_01", 35, 7, -1, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("b_x3full_jump_roll_02", 35, 8, -1, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("b_x3full_roll", 35, 9, -1, 0.0f, 2.5f, 0.0f, 5.5f, 1.5f, 1.0f),
    ROW("t_x1any_dodge_01", 36, 0, -1, 0.0f, 2.0f, 0.0f, 1.0f, 2.0f, 1.0f),
    ROW("t_x1any_dodge_02", 36, 1, -1, 0.0f, 2.0f, 0.0f, 1.0f, 2.0f, 1.0f),
    ROW("t_x1any_jump", 36, 2, -1, 0.0f, 1.0f, 0.0f, 1.0f, 1.0f, 1.0f),
    ROW("t_x1any_jump_roll", 36, 3, -1, 0.0f, 1.4f, 0.0f, 1.0625f, 0.5625f, 1.0625f),
    ROW("t_x1any_roll", 36, 4, 5, 0.0f, 2.425f, 0.0f, 1.0625f, 1.575f, 1.0625f),
    ROW("t_x3full_jump_01", 36, 6, 7, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 1.0f),
    ROW("t_x3full_jump_02", 36, 8, 9, 0.0f, 1.0f, 0.0f, 3.0f, 1.0f, 1.0f),
    ROW("t_x3full_jump_roll_01", 36, 10, 11, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("t_x3full_jump_roll_02", 36, 12, 13, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("t_x3full_jump_roll_03", 36, 14, 15, 0.0f, 1.2f, 0.0f, 3.7f, 0.25f, 0.75f),
    ROW("t_x3full_roll", 36, 16, 17, 0.0f, 2.425f, 0.0f, 5.25f, 1.5625f, 1.0f),
};

#undef ROW

// The fixed obstacles: bank 37 models and boxes.
constexpr int kObstacleBank = 37;
constexpr int kExplosionEffect = 0;
// The range handed over with each far model; walls whose farModel is -1 get no second model.
constexpr float kFarNear = 1000.0f;
constexpr float kFarFar = 100000.0f;

// Three fragments: model index, offset and size at the same position belong together. Sizes are
// full edge lengths, halved before they reach the physics; lift raises all three starting points
// along the node's Y axis.
struct DebrisSet {
    int bank;
    int models[3];
    float lift;
    ZeVector3 offsets[3];
    ZeVector3 sizes[3];
};

const DebrisSet kTrackMineDebris = {
    37, {0, 1, 2}, 0.6f,
    {{0.2f, -0.15f, 0.5f}, {-0.2f, 0.35f, 0.5f}, {-0.4f, -0.5f, 0.0f}},
    {{0.73f, 0.48f, 0.8f}, {0.62f, 0.42f, 0.49f}, {0.63f, 1.21f, 0.82f}}};
const DebrisSet kBossMineDebris = {
    43, {2, 3, 4}, 0.8f,
    {{-0.2f, 0.0f, 0.22f}, {-0.1f, 0.17f, -0.4f}, {0.15f, 0.1f, 0.15f}},
    {{0.3f, 0.8f, 0.4f}, {0.4f, 0.5f, 0.4f}, {0.3f, 0.7f, 0.4f}}};

// Angles count 65536 units to a full turn, so this is one unit short of 90 degrees.
constexpr ZeAngle kQuarterTurn = 16383;
// 65536 / 360: angle units per degree.
constexpr float kDegToAngle = 182.04443f;

// The z row of the runner's tracker transform in world space; (0, 0, 0, 1) without a runner.
ZeVector RunnerForward() {
    // The zero direction stays when there is no tracker, so velocities scaled from it come out as
    // zero.
    ZeVector forward = {0.0f, 0.0f, 0.0f, 1.0f};
    const std::unique_ptr<SplineTracker> tracker(CharacterCreateTracker(1));  // ours to delete
    if (tracker != nullptr) {
        MatGetRowZ(&forward, &tracker->GetCurrentTransform());
    }
    return forward;
}

// Leaves w as it is; only the direction part is scaled.
ZeVector Scaled(const ZeVector& v, float s) { return ZeVector{v.x * s, v.y * s, v.z * s, v.w}; }

} // namespace

// Joins theme prefix, width and action, then checks the result against kWallShapes. Theme 1 with
// width 3, jump and roll both set gives "b_x3full_jump_roll" with 2 variants. Any width other than
// 1 counts as the three-lane form, and a theme outside 0 to 2 falls back to "zn".
std::string ObstacleBuildName(int32_t width, int32_t jump, int32_t roll, int32_t* variants) {
    static const char* const kPrefixes[] = {"zn", "b", "t"};
    int theme = BackgroundGetTheme();
    if (theme < 0 || theme > 2) {
        theme = 0;
    }
    std::string widthPart = width == 1 ? "_x1any" : "_x3full";
    std::string suffix;
    if (jump != 0) {
        suffix = roll != 0 ? "_jump_roll" : "_jump";
    } else if (roll != 0) {
        suffix = "_roll";
    } else {
        suffix = "_dodge";
        widthPart = "_x1any";  // there is no three-lane dodge wall
    }
    const std::string name = kPrefixes[theme] + widthPart + suffix;
    for (const WallShape& shape : kWallShapes) {
        if (name == shape.name) {
            if (variants != nullptr) *variants = shape.variants;
            return name;
        }
    }
    // Each name that can be built above has an entry in the table, so this is reached only if
    // prefixes, suffixes and table get out of step.
    if (variants != nullptr) *variants = 0;
    return std::string();
}

// The returned row points into the static table: it stays valid and must not be freed.
const WallModelRow* ObstacleLookupModel(const std::string& shapeName, int32_t variants) {
    std::string name = shapeName;
    if (variants > 1) {
        char number[16];
        // Truncation plus one turns the draw into a number from 1: with 3 variants, a draw of 1.7
        // gives "_02". The fixed "0" in the format suits counts up to 9 only.
        std::snprintf(number, sizeof number, "_0%d", int(ZeRandFloat(float(variants))) + 1);
        name += number;
    }
    for (const WallModelRow& row : kWallModels) {
        if (name == row.name) {
            return &row;
        }
    }
    return nullptr;
}

// Gives one separate bit per kind, as the result goes into a kind mask. Width matters only for
// walls that can be jumped: jump alone gives 8 or 16, jump with roll 32 or 64, roll alone 128,
// neither 256.
int32_t ObstacleWallKind(int32_t jump, int32_t roll, int32_t width) {
    if (jump == 0) {
        return roll == 0 ? 256 : 128;
    }
    if (roll != 0) {
        return width == 1 ? 32 : 64;
    }
    return width == 1 ? 8 : 16;
}

ObstacleMgr* ObstacleMgr::Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) ObstacleMgr(parent);
}

ObstacleMgr::ObstacleMgr(RvTask* parent) : RvTask(parent) { g_pObstacleMgr = this; }

ObstacleMgr::~ObstacleMgr() {
    // Clears the pointer only if it is still this instance, so destroying an older manager doesn't
    // unpublish a newer one.
    if (g_pObstacleMgr == this) {
        g_pObstacleMgr = nullptr;
    }
}

void ObstacleMgr::PlaceObstacle(const ObstacleRequest& request) {
    int32_t modelId = 0;
    SceneNode* partNode = BackgroundGetTrackerPartNode(request.tracker, &modelId);
    if (partNode == nullptr) {
        return;  // a piece without its part gets no entities
    }
    const WallModelRow* row = nullptr;
    if (request.type == OBSTACLE_TYPE_WALL) {
        int32_t variants = 0;
        const std::string shape = ObstacleBuildName(request.width, request.jump, request.roll, &variants);
        row = shape.empty() ? nullptr : ObstacleLookupModel(shape, variants);
        if (row == nullptr) {
            return;
        }
    } else if (request.type != OBSTACLE_TYPE_SPIKE_PIT && request.type != OBSTACLE_TYPE_MINE) {
        return;
    }

    // One tag per placed obstacle, taken only after the checks above, so refused requests use none
    // up.
    TrackOwnerTagCounter += 1;
    TrackObjectEntry entry;
    entry.lane = request.lane;
    entry.ownerTag = TrackOwnerTagCounter;
    TrackInfo* info = StageMgr_GetTrackInfo();
    const float distance = request.tracker.GetRunDistance();

    Obstacle* obstacle = nullptr;
    ZeVector centre;
    ZeVector half;
    int32_t kind = 0;
    if (request.type == OBSTACLE_TYPE_SPIKE_PIT) {
        obstacle = new SpikePit(DataMgr_CreateBankObject(kObstacleBank, 5));
        obstacle->AddModelVariant(DataMgr_CreateBankObject(kObstacleBank, 6), kFarNear, kFarFar);
        centre = ZeVector{0.0f, 0.5f, 0.0f, 1.0f};
        half = ZeVector{1.0f, 0.5f, 1.0f, 1.0f};
        kind = TRACK_KIND_SPIKE_PIT;
    } else if (request.type == OBSTACLE_TYPE_MINE) {
        obstacle = new Mine(DataMgr_CreateBankObject(kObstacleBank, 3));
        obstacle->AddModelVariant(DataMgr_CreateBankObject(kObstacleBank, 4), kFarNear, kFarFar);
        centre = ZeVector{0.0f, 1.0f, 0.0f, 1.0f};
        half = ZeVector{0.75f, 0.75f, 0.75f, 1.0f};
        kind = TRACK_KIND_MINE;
    } else {
        // row can't be null here: a wall request without a row has already returned.
        obstacle = new Wall(DataMgr_CreateBankObject(row->bank, row->model));
        if (row->farModel >= 0) {
            obstacle->AddModelVariant(DataMgr_CreateBankObject(row->bank, row->farModel), kFarNear, kFarFar);
        }
        centre = row->centre;
        half = row->halfExtents;
        kind = ObstacleWallKind(request.jump, request.roll, request.width);
    }
    entry.kindMask = kind;
    // Without track info the obstacle is still built and shown, just not registered.
    if (info != nullptr) {
        // A wall requested wider than one lane is entered once for each of lanes 0, 1 and 2,
        // replacing the requested lane; the three entries share owner tag, kind and distance.
        if (request.type == OBSTACLE_TYPE_WALL && request.width != 1) {
            for (int32_t lane = 0; lane < 3; ++lane) {
                entry.lane = lane;
                info->AddObject(entry, distance);
            }
        } else {
            info->AddObject(entry, distance);
        }
    }

    ZeMatrix local;
    MatIdentity(&local);
    // Without a matrix the obstacle sits at the origin of the part node.
    if (request.matrix != nullptr) {
        local = *request.matrix;
    }
    auto* node = new SceneNode();
    node->InitWithMatrix(partNode, &local);
    node->AttachObject(obstacle);
    node->Release();

    obstacle->SetCollisionBox(centre, half, ZeVector3i{0, 0, 0});
    obstacle->SetPieceModelId(modelId);
    obstacle->SetTrackKind(kind);
    // Gives up this function's own reference, and so comes after the last use of the pointer.
    obstacle->Release();
}

void ObstacleMgr::Explode(int32_t flags, SceneNode* node) {
    if (node == nullptr) {
        return;
    }
    ZeVector effectVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    ZeVector debrisVelocity = {0.0f, 0.0f, 0.0f, 1.0f};
    // Moving is tested first and wins if both motion flags are set. With neither, nothing happens,
    // not even the effect.
    if ((flags & OBSTACLE_EXPLODE_MOVING) != 0) {
        const ZeVector forward = RunnerForward();
        const float speed = CharacterGetSpeed();
        effectVelocity = Scaled(forward, speed * effectSpeedFactor);
        // With the default scale of 7 the factor is (7 + 1) * 0.1 = 0.8, so at speed 35 the debris
        // gets 28 along the runner's direction.
        debrisVelocity = Scaled(forward, speed * (debrisSpeedScale + 1.0f) * 0.1f);
    } else if ((flags & OBSTACLE_EXPLODE_AT_REST) == 0) {
        return;
    }
    SceneNode* parent = node->GetParent();
    ZeMatrix parentWorld;
    MatIdentity(&parentWorld);
    node->GetParentWorldMatrix(&parentWorld);
    ZeMatrix parentInverse;
    MatIdentity(&parentInverse);
    MatInverse(&parentInverse, &parentWorld);

    // The explosion effect, 1.0 up the node's own Y axis.
    FizmoEffect_StartAboveNode(node, parentInverse, kObstacleBank, kExplosionEffect, effectVelocity);

    // What remains without the motion bits must equal one debris set exactly; 2 and 4 together
    // match neither and give the effect alone.
    const int32_t set = flags & ~(OBSTACLE_EXPLODE_MOVING | OBSTACLE_EXPLODE_AT_REST);
    const DebrisSet* debris = set == OBSTACLE_DEBRIS_TRACK_MINE  ? &kTrackMineDebris
                              : set == OBSTACLE_DEBRIS_BOSS_MINE ? &kBossMineDebris
                                                                 : nullptr;
    if (debris == nullptr || parent == nullptr) {
        return;
    }
    ZeMatrix quarter;
    MatIdentity(&quarter);
    ZeMatrixRotateZYX(&quarter, &quarter, kQuarterTurn, 0, 0);
    for (int i = 0; i < 3; ++i) {
        // A fresh copy for each piece, since the lift and offset below change it.
        ZeMatrix m = node->GetWorldMatrix();
        MatTranslateAlongY(&m, debris->lift);
        // w is 0, so the parent matrix only turns the offset and doesn't add its translation.
        const ZeVector offset = {debris->offsets[i].x, debris->offsets[i].y, debris->offsets[i].z, 0.0f};
        ZeVector turned;
        ZeMatrixTransformVector(&turned, &parentWorld, &offset);
        ZeVector turned2;
        ZeMatrixTransformVector(&turned2, &quarter, &turned);
        m.m[12] += turned2.x;
        m.m[13] += turned2.y;
        m.m[14] += turned2.z;

        // The fragment gets its world placement and half extents before the impulse; the local
        // reference is released at the end of each pass.
        auto* piece = new ObstacleFragment(DataMgr_CreateBankObject(debris->bank, debris->models[i]));
        ZeQuaternion q;
        MatToQuat(&q, &m);
        const ZeVector3 halfExtents = {debris->sizes[i].x * 0.5f, debris->sizes[i].y * 0.5f, debris->sizes[i].z * 0.5f};
        piece->CreatePhysics(parent, q, m, halfExtents);

        // Maps the draw to -30 to 30 degrees: 0.75 becomes 0.5, then 15 degrees, about 2730 units.
        // Each piece draws its own pair, so the three fly apart.
        const ZeAngle ax = ZeAngle((ZeRandFloat(1.0f) * 2.0f - 1.0f) * 30.0f * kDegToAngle);
        const ZeAngle az = ZeAngle((ZeRandFloat(1.0f) * 2.0f - 1.0f) * 30.0f * kDegToAngle);
        ZeMatrix tilt;
        MatIdentity(&tilt);
        ZeMatrixRotateZYX(&tilt, &tilt, ax, 0, az);
        // The tilt turns this upward speed but keeps its length: with both angles at 30 degrees,
        // 8.4 still leaves about 6.3 upward.
        const ZeVector up = {0.0f, debrisUpSpeed, 0.0f, 0.0f};
        ZeVector v;
        ZeMatrixTransformVector(&v, &tilt, &up);
        piece->ApplyImpulse(ZeVector3{v.x + debrisVelocity.x, v.y + debrisVelocity.y, v.z + debrisVelocity.z});
        piece->Release();
    }
}

void ObstacleMgr_PlaceObstacle(const ObstacleRequest& request) {
    if (g_pObstacleMgr != nullptr) {
        g_pObstacleMgr->PlaceObstacle(request);
    }
}

// A mine's flags show the split: 10 is 8 + 2, moving with the track mine debris, and 18 is 16 + 2,
// the same debris starting at rest.
void ObstacleMgr_Explode(int32_t flags, SceneNode* node) {
    if (g_pObstacleMgr != nullptr) {
        g_pObstacleMgr->Explode(flags, node);
    }
}

bool ObstacleMgr_Exists() { return g_pObstacleMgr != nullptr; }
