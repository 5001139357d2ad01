// The stage background manager: the ground parts around the track (the run pieces' models among
// them) and the track generator that builds each stage's run. A stage is ready on the first update
// pass after its run is complete. Skies, scenery scripts, collision files and the reef are not in
// this build. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include "scene/entity_obj.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <vector>

class SceneNode;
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
// may share an id.
class CBackground : public EntityObj {
public:
    CBackground(int32_t id, ZeObject3D* model, bool ownsModel);
    int32_t m_id;
    uint32_t m_followFlags = 0;  // bit 0: follow the camera in X and Z
};

// A ground part: light scene 4, per-material draw callbacks on, draw priority 128.
class CGround : public CBackground {
public:
    CGround(int32_t id, ZeObject3D* model);
};

class CBackgroundMgr : public RvTask {
public:
    // A child task of the parent (the scene manager's task); null when allocation fails.
    static CBackgroundMgr* Create(RvTask* parent);

    explicit CBackgroundMgr(RvTask* parent);
    ~CBackgroundMgr() override;

    // Ready check: the first pass after the generator completes the run sets the ready flag,
    // counts the phases' objects and starts the first phase and, for BG_STAGE_1, raises the
    // stage-create script signal (13). The stage phases poll the flag.
    void Update() override;

    // Starts a stage: rebuilds the stage manager's stage (a new track object tree), clears the ready flag, stores type
    // and value, then by type sets the game's stage kind, the theme and the difficulty stage
    // (the boss stage also prepares the battle and ends the intro run; the redemption stage
    // raises signal 13 at once). A type outside 0..8 changes nothing after the store.
    void CreateStage(int32_t type, int32_t value);
    // Frees the templates and pieces, resets the generator's run and clears the ready flag; the
    // parts stay.
    void DestroyStage();
    // DestroyStage, then releases every part.
    void ClearParts();

    struct Part {
        CBackground* part;  // one reference
        SceneNode* node;    // one reference
    };
    std::vector<Part> m_parts;
    TrackGenerator* m_generator = nullptr;  // owned child task

    int32_t m_stageValue = 0;
    int32_t m_stageType = 0;
    int32_t m_ready = 0;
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
void BackgroundRemove(int32_t id);
// Hangs the object on a new binder node on model node 0 of the first part with the id, offset by
// the matrix; nothing when no part has the id.
void BackgroundAttachToPart(int32_t id, SceneObj* object, const ZeMatrix& matrix);
// The node of the first part with the id; null when none or without a manager.
SceneNode* BackgroundGetPartNode(int32_t id);
// Parts with the id (any id for -1); 0 without a manager.
int BackgroundCountParts(int32_t id);
// Places the sky camera (camera GamePre) from the game camera: same camera description, eye
// (0, game eye y, 0) looking along the game camera's direction, far plane the float maximum, and
// the camera control manager's offset motion applied when it has one. Nothing without either
// camera. Works without a background manager.
void BackgroundUpdateSkyCamera();
