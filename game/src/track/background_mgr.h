// The stage background manager: the parts around the track (ground models, the run pieces' among
// them, skies, scenery with motions, shadow casters, reflection objects), the stage's collision
// meshes, the reef of rocks around the runner and the track generator that builds each stage's
// run. A stage is ready on the first update pass after its run is complete. Every function does
// nothing and answers 0 (or the value said) without a manager. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include "scene/collision_obj.h"
#include "scene/entity_obj.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

class SceneNode;
class SplineTracker;
class RigidBody;
class SceneObj;
class TrackGenerator;

// Background stage types (the script constants of the same names carry the same numbers).
enum : int32_t {
    BG_STAGE_1 = 0,
    BG_STAGE_2 = 1,
    BG_STAGE_BOSS = 2,
    BG_STAGE_TUTORIAL = 3,
    BG_STAGE_DEMO0 = 4,
    BG_STAGE_DEMO1 = 5,
    BG_STAGE_DEMO2 = 6,
    BG_STAGE_BOSSDEMO = 7,
    BG_STAGE_REDEMPTION = 8,
};

// One background part: an entity over a bank model, with the id its creator gave. Several parts
// may share an id. Drawn with priority 124 and render value -1.0 unless changed; drawn only while
// the manager exists and its background draw flag is set.
class CBackground : public EntityObj {
public:
    CBackground(int32_t id, ZeObject3D* model, bool ownsModel);
    // The entity update; with follow bit 0 model node 0 is moved under the active camera in X and
    // Z, keeping its height.
    void Play() override;
    void Draw() override;
    int32_t m_id;
    uint32_t m_followFlags = 0;  // bit 0: follow the camera in X and Z
};

// A ground part: light scene 4, per-material draw callbacks on, draw priority 128.
class CGround : public CBackground {
public:
    CGround(int32_t id, ZeObject3D* model);
};

// A sky part: light scene 5; drawn only while the manager's sky draw flag is set. Drawn into
// ENV_ID_GamePre when a compositor exists at its creation, else into ENV_ID_Game.
class CSky : public CBackground {
public:
    CSky(int32_t id, ZeObject3D* model);
    void Draw() override;
};

// A static collision mesh of the stage. Its body's contacts are ignored.
class BackgroundCollision : public CollisionObj {
public:
    // Grabs the body (node-driven, static).
    BackgroundCollision(int32_t id, RigidBody* body);
    int32_t m_id;
};

// One reef cell as the reef draw places it.
struct BackgroundReefCell {
    int32_t cell;      // 0..48: column cell mod 7, row cell div 7
    int32_t model;     // reef model 0..2
    ZeVector position; // world position (w = 1)
    int32_t angle;     // turn about Y (ZeAngle)
    float fade;        // alpha, in (0, 1]
};

class CBackgroundMgr : public RvTask {
public:
    // A child task of the parent (the scene manager's task); null when allocation fails.
    static CBackgroundMgr* Create(RvTask* parent);

    explicit CBackgroundMgr(RvTask* parent);
    // DestroyStage's work, then detaches and releases every part and collision object and
    // forgets the reef.
    ~CBackgroundMgr() override;

    // Ready check: the first pass after the generator completes the run sets the ready flag,
    // counts the phases' objects and starts the first phase and, for BG_STAGE_1, raises the
    // stage-create script signal (13). The stage phases poll the flag.
    void Update() override;
    // Draws the reef around the first character while reef models are set.
    void Draw() override;

    // Starts a stage: rebuilds the stage manager's stage (a new track object tree), clears the ready flag, stores type
    // and value, then by type sets the game's stage kind, the theme and the difficulty stage
    // (the boss stage also prepares the battle and ends the intro run; the redemption stage
    // raises signal 13 at once). A type outside 0..8 changes nothing after the store.
    void CreateStage(int32_t type, int32_t value);
    // Frees the templates and pieces, resets the generator's run and clears the ready flag; the
    // parts stay.
    void DestroyStage();
    // DestroyStage, then releases every part and collision object and forgets the reef.
    void ClearParts();

    struct Part {
        CBackground* part;  // one reference
        SceneNode* node;    // one reference
    };
    struct Collision {
        BackgroundCollision* collision;  // one reference
        SceneNode* node;                 // one reference
    };
    std::vector<Part> m_parts;
    std::vector<Collision> m_collisions;
    ZeObject3D* m_reef[3] = {nullptr, nullptr, nullptr};  // shared bank 24 objects; none when off
    int32_t m_drawBackground = 1;
    int32_t m_drawSky = 1;
    int32_t m_stageValue = 0;
    int32_t m_stageType = 0;
    int32_t m_ready = 0;
    TrackGenerator* m_generator = nullptr;  // owned child task
    int32_t m_theme = 0;
    int32_t m_pending = 0;  // a created stage awaits its ready check
};

// Set by the constructor, cleared by the destructor.
extern CBackgroundMgr* g_pBackgroundMgr;

// CBackgroundMgr::CreateStage; nothing without a manager.
void BackgroundCreateStage(int32_t type, int32_t value);
// The ready flag; 0 without a manager.
int BackgroundIsStageReady();
// CBackgroundMgr::ClearParts; nothing without a manager.
void BackgroundClearParts();
// Same as BackgroundClearParts.
void BackgroundMgr_ClearStage();
// The theme (0..2); 0 without a manager.
int BackgroundGetTheme();
// The water height of the selected cabinet zone (zones 0 and 2: -9.1, zone 1: -2.1, others 0.0);
// 0.0 without a manager.
float BackgroundGetWaterHeight();

// CBackgroundMgr::DestroyStage; nothing without a manager.
void BackgroundDestroyStage();
// The stored stage type; -1 without a manager.
int BackgroundGetStageType();
// Stores the theme number (used modulo 3); nothing without a manager.
void BackgroundSetTheme(int theme);
// The manager's generator; null without a manager.
TrackGenerator* BackgroundGetTrackGenerator();
// Ground parts over the shared bank object (nothing when it is not loaded): on a new node under
// the scene root with the matrix; under the first part with the parent id (the identity matrix);
// drawn into the render-texture target. In game stage kinds 1 and 2 the nodes are hidden.
void BackgroundAddGround(int32_t id, int32_t bank, int32_t object, const ZeMatrix& matrix);
void BackgroundAddGroundUnder(int32_t parentId, int32_t id, int32_t bank, int32_t object);
void BackgroundAddGroundToRenderTex(int32_t parentId, int32_t id, int32_t bank, int32_t object, const ZeMatrix& matrix);
// Detaches and releases every part with the id.
void BackgroundRemoveParts(int32_t id);
// The scripts' BackgroundRemove: BackgroundRemoveParts, or the checker's entity removal while the
// stage-script checker runs.
void BackgroundRemove(int32_t id);
// Hangs the object on a new binder node on model node 0 of the first part with the id, offset by
// the matrix; nothing when no part has the id.
void BackgroundAttachToPart(int32_t id, SceneObj* object, const ZeMatrix& matrix);
// The node of the first part with the id; null when none or without a manager.
SceneNode* BackgroundGetPartNode(int32_t id);
// The part node (as above) for the model of the tracker's run piece; `modelId` gets that model id
// (0 without a run piece).
SceneNode* BackgroundGetTrackerPartNode(const SplineTracker& tracker, int32_t* modelId);
// Parts with the id (any id for -1); 0 without a manager.
int BackgroundCountParts(int32_t id);
// Places the sky camera (camera GamePre) from the game camera: same camera description, eye
// (0, game eye y, 0) looking along the game camera's direction, far plane the float maximum, and
// the camera control manager's offset motion applied when it has one. Nothing without either
// camera. Works without a background manager.
void BackgroundUpdateSkyCamera();

// ---- stage script functions ----
// Positions are world units; rotations are degrees about x, y and z (turned into ZeAngle units by
// truncating degrees x 182.04443). A bank object that is not loaded adds nothing. Functions on an
// id that no part carries do nothing; queries answer 0 (false). While the stage-script checker
// runs, the functions from BackgroundSetMotion to BackgroundRemoveCollision change nothing and
// feed the checker's entity records instead (queries answer 0, false).
// A part over the shared bank object on a new node under the scene root.
void BackgroundAdd(int32_t id, int32_t bank, int32_t object, const ZeVector& position, const ZeVector& degrees);
// The same over a new instance of the bank object (owned by the part).
void BackgroundAddObj(int32_t id, int32_t bank, int32_t object, const ZeVector& position, const ZeVector& degrees);
// As BackgroundAdd, invisible and marked as a shadow caster.
void BackgroundAddShadowCaster(int32_t id, int32_t bank, int32_t object, const ZeVector& position,
                               const ZeVector& degrees);
// A sky over the shared bank object.
void BackgroundAddSky(int32_t id, int32_t bank, int32_t object, const ZeVector& position, const ZeVector& degrees);
// As BackgroundAddObj, drawn into the environment.
void BackgroundAddReflectObject(int32_t id, int32_t bank, int32_t object, int32_t envId, const ZeVector& position,
                                const ZeVector& degrees);
// As BackgroundAddObj with alpha 0.6, priority 126, the render value off and a U scroll of 0.0005
// per frame; its texture `texture` shows the colour target of the environment (when it has one).
void BackgroundAddChangeTexObject(int32_t id, int32_t bank, int32_t object, int32_t envId, int32_t texture,
                                  const ZeVector& position, const ZeVector& degrees);
// Motion of bank file `index` on every part with the id, looping or once; a blend of `blend`
// frames when above 0.
void BackgroundSetMotion(int32_t id, int32_t bank, int32_t index, bool loop, float blend);
void BackgroundSetMatMotionLoop(int32_t id, int32_t bank, int32_t index);
void BackgroundSetMotionFrame(int32_t id, float frame);
float BackgroundGetMotionFrame(int32_t id);
float BackgroundGetMaxMotionFrame(int32_t id);
bool BackgroundIsMotionEnd(int32_t id);
void BackgroundSetMotionSpeed(int32_t id, float speed);
void BackgroundSetEnableDraw(int32_t id, bool enable);
void BackgroundSetSortGroup(int32_t id, int32_t priority);
void BackgroundSetScl(int32_t id, float x, float y, float z);
void BackgroundSetCameraPosXZEnable(int32_t id, bool enable);
void BackgroundSetIgnoreLightEnable(int32_t id, bool enable);
// A static collision body from the shape registered under the name, else from the file
// "../fs/collision/<name>". A name that is empty, holds a path separator or ".." adds nothing
// and logs one line. Answers 1 when a collision object was added.
int BackgroundAddCollision(int32_t id, const char* name);
// Detaches and releases every collision object with the id.
void BackgroundRemoveCollision(int32_t id);
// Collision objects with the id (any id for -1).
int BackgroundCountCollisions(int32_t id);
// The first collision object with the id; null when none.
BackgroundCollision* BackgroundGetCollision(int32_t id);
// The first part with the id; null when none.
CBackground* BackgroundGetPart(int32_t id);
// Takes objects 0, 1, 2 of data bank 24 as the reef models (when no reef is set); 1 when a reef
// is set afterwards. Cells whose model is missing are not drawn.
int BackgroundAddReef();
void BackgroundRemoveReef();
// 1 while the reef is set (its first model is known).
int BackgroundHasReef();
// The background and sky draw flags (1 at creation).
void BackgroundSetDrawFlags(bool background, bool sky);
// The reef cells drawn around a character whose model node 0 is at `character`: writes up to 49
// cells and answers how many. Cells 210 units or more away horizontally are left out.
int BackgroundComputeReef(const ZeVector& character, BackgroundReefCell* cells);
