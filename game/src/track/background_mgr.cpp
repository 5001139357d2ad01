/*
 * Builds and keeps the scenery around the track: models hung on scene nodes, collision bodies, the
 * sky camera and a reef laid out around the character. CreateStage picks stage type and theme,
 * loads data and starts the track generator; Update then polls the generator and raises m_ready
 * once per stage, which BackgroundIsStageReady reports. The free functions reach the manager
 * through g_pBackgroundMgr and find parts by id. Several parts may share an id: the setters act on
 * all of them, the getters on the first. The part and collision lists hold references to node and
 * object, which must be released before an entry is erased.
 */
#include "track/background_mgr.h"
#include "script/check_stage_script.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_camera_motion.h"

#include "app/diff_mgr.h"
#include "app/game_mgr.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "runner/auto_play.h"
#include "runner/character.h"
#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "zerith/ze_container.h"
#include "scene/node_binder.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/gameplay_template.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"
#include "zerith/ze_env.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_texture.h"

#include "kx/kx_math.h"
#include "oxmere/ox_debug.h"
#include "render/compositor.h"
#include "render/env_mgr.h"
#include "render/light_mgr.h"
#include "scene/collision_shape.h"
#include "scene/grabable_registry.h"
#include "scene/rigid_body.h"

#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <new>
#include <string>

namespace {

// The script signal raised when a stage's run exists.
constexpr int kSignalStageCreate = 13;
// The gap before the first piece of the second and boss stages.
constexpr float kStageStartGap = 126.7376f;

// Gives back the list's two references, node first and part second. The node lets go of its object
// and leaves its parent before its own release, so the scene tree keeps no link to it. The entry's
// pointers are not cleared, so the caller must erase the entry straight away.
void ReleasePart(CBackgroundMgr::Part& p) {
    if (p.node != nullptr) {
        p.node->DetachObject();
        p.node->Kill();
        if (SceneNode* parent = p.node->GetParent()) {
            parent->RemoveChild(p.node);
        }
        p.node->Release();
    }
    if (p.part != nullptr) {
        p.part->Release();
    }
}

void ReleaseCollision(CBackgroundMgr::Collision& c) {
    if (c.node != nullptr) {
        c.node->DetachObject();
        c.node->Kill();
        if (SceneNode* parent = c.node->GetParent()) {
            parent->RemoveChild(c.node);
        }
        c.node->Release();
    }
    if (c.collision != nullptr) {
        c.collision->Release();
    }
}

// Script degrees to ZeAngle units, truncated.
ZeVector3i DegreesToAngles(const ZeVector& degrees) {
    // 65536 units make a full turn. The constant lies a little under 65536 / 360, so with
    // truncation 90 degrees gives 16383, not 16384.
    constexpr float kUnitsPerDegree = 182.04443f;
    return ZeVector3i{static_cast<int32_t>(degrees.x * kUnitsPerDegree),
                      static_cast<int32_t>(degrees.y * kUnitsPerDegree),
                      static_cast<int32_t>(degrees.z * kUnitsPerDegree)};
}

// Hangs the part on a new node under the scene root and lists it; the part's reference passes to
// the list.
void AddPartAt(CBackground* part, const ZeVector& position, const ZeVector& degrees) {
    SceneNode* node = new SceneNode();
    // The w of the caller's position is ignored and 1 is used. The manager is not tested here, so
    // callers must have checked g_pBackgroundMgr first.
    const ZeVector pos{position.x, position.y, position.z, 1.0f};
    const ZeVector3i angles = DegreesToAngles(degrees);
    node->InitWithPosRot(SceneGetRootNode(), &pos, &angles);
    node->AttachObject(part);
    g_pBackgroundMgr->m_parts.push_back({part, node});
}

// A plain part over the shared (owned false) or a new (owned true) bank object; null when the
// manager or the object is missing.
CBackground* AddPlainPart(int32_t id, int32_t bank, int32_t object, bool owned, const ZeVector& position,
                          const ZeVector& degrees) {
    if (g_pBackgroundMgr == nullptr) {
        return nullptr;
    }
    // The same flag picks the model's source and tells the part whether it owns the model. The two
    // must agree: a shared bank object marked as owned would be treated by one part as its own.
    ZeObject3D* model = owned ? DataMgr_CreateBankObject(bank, object) : DataMgr_GetBankObject(bank, object);
    if (model == nullptr) {
        return nullptr;
    }
    CBackground* part = new CBackground(id, model, owned);
    AddPartAt(part, position, degrees);
    return part;
}

// Calls f for the parts with this id, in the order they were added. f must not add or remove
// parts, because the loop walks m_parts itself and a change to the list would invalidate its
// iterators.
template <typename F>
void ForEachPart(int32_t id, F f) {
    if (g_pBackgroundMgr == nullptr) {
        return;
    }
    for (CBackgroundMgr::Part& p : g_pBackgroundMgr->m_parts) {
        if (p.part->m_id == id) {
            f(p.part);
        }
    }
}

void IgnoreContact(const Contact*) {}

// The bank file as a motion of the kind; null when missing or of another kind.
ZeMotion* BankMotion(int32_t bank, int32_t index, int kind) {
    // The kind is tested before the cast because static_cast does no checking of its own: a file
    // of another kind would be used as a ZeMotion.
    if (DataMgr_GetBankFileKind(bank, index) != kind) {
        return nullptr;
    }
    return static_cast<ZeMotion*>(DataMgr_GetBankFile(bank, index));
}

// One rock of the reef. x and z are offsets inside the cell in steps of 3.6 world units (0.06 x
// 60), so 4.4 moves the rock 15.84; model picks one of the three m_reef objects, and degrees turns
// it about Y.
struct ReefEntry {
    float x, z;
    int32_t model;
    float degrees;
};

// The 12 reef arrangements; a cell's entry depends only on its world cell.
constexpr ReefEntry kReefTable[12] = {
    {-1.1f, -1.1f, 0, 0.0f},  {4.4f, 1.4f, 2, 90.0f},   {-1.3f, 3.5f, 1, 180.0f}, {2.4f, -0.4f, 0, 270.0f},
    {1.0f, 1.9f, 2, 180.0f},  {4.78f, 3.2f, 0, 90.0f},  {-1.2f, -0.9f, 2, 0.0f},  {-0.7f, 5.0f, 1, 90.0f},
    {-3.9f, 1.9f, 2, 180.0f}, {2.2f, -2.29f, 1, 270.0f}, {-3.1f, 1.59f, 0, 180.0f}, {1.2f, -2.39f, 1, 90.0f},
};

constexpr float kReefCell = 60.0f;
constexpr float kReefFadeRange2 = 44100.0f;  // 210 squared
constexpr int16_t kReefPriority = 125;

// v in units of 60, rounded half away from zero.
int32_t ReefCellNumber(float v) {
    // The cast cuts toward zero, so half a cell is added away from zero first: 29 gives 59 / 60,
    // cell 0; 30 gives cell 1; -30 gives cell -1.
    const float half = kReefCell * 0.5f;
    return static_cast<int32_t>((v > 0.0f ? v + half : v - half) / kReefCell);
}

// Common path of the three ground functions. The model is the shared bank object, and a null
// parent or matrix is handed on to the node as it is. Without the manager or the model nothing is
// added.
void AddGroundPart(int32_t id, int32_t bank, int32_t object, SceneNode* parent, const ZeMatrix* matrix,
                   bool materialCallbacks) {
    CBackgroundMgr* mgr = g_pBackgroundMgr;
    if (mgr == nullptr) {
        return;
    }
    ZeObject3D* model = DataMgr_GetBankObject(bank, object);
    if (model == nullptr) {
        return;
    }
    CGround* part = new CGround(id, model);
    // The CGround constructor has already switched the callbacks on, so this call matters when the
    // caller passes false.
    part->SetMaterialCallbacks(materialCallbacks);
    SceneNode* node = new SceneNode();
    node->InitWithMatrix(parent, matrix);
    node->AttachObject(part);
    const int kind = GmMgr_GetStageType();
    // Stage types 1 and 2 are the second and the boss stage, as CreateStage sets them. Ground
    // added there starts hidden through its node; BackgroundSetEnableDraw changes the part's own
    // flag and does not undo this.
    if (kind == 1 || kind == 2) {
        node->SetVisible(false);
    }
    mgr->m_parts.push_back({part, node});
}

// Linear search in list order. The pointer goes into m_parts itself, so it must be used before
// anything is added to or removed from the list.
CBackgroundMgr::Part* FirstPart(int32_t id) {
    if (g_pBackgroundMgr == nullptr) {
        return nullptr;
    }
    for (CBackgroundMgr::Part& p : g_pBackgroundMgr->m_parts) {
        if (p.part->m_id == id) {
            return &p;
        }
    }
    return nullptr;
}

} // namespace

CBackgroundMgr* g_pBackgroundMgr = nullptr;

CBackgroundMgr* CBackgroundMgr::Create(RvTask* parent) { return new (std::nothrow) CBackgroundMgr(parent); }

// Sets the priority to 124 as the default for scenery. Derived classes and some of the add
// functions replace it afterwards, for instance CGround with 128.
CBackground::CBackground(int32_t id, ZeObject3D* model, bool ownsModel)
    : EntityObj(model, ownsModel, ("BACKGROUND_" + std::to_string(id)).c_str()), m_id(id) {
    SetPriorityOverride(true);
    SetPriorityValue(124);
    SetAttrWordOverride(true, -1.0f);
}

// After the normal step, a part with follow bit 0 set is moved so that its model node 0 stands at
// the camera's x and z while keeping its own height. The result is stored as a matrix override on
// that node and worked out afresh on each call.
void CBackground::Play() {
    EntityObj::Play();
    if ((m_followFlags & 1u) == 0 || GetModel() == nullptr || GetNodeCount() <= 0) {
        return;
    }
    ZeVector camera;
    // With no camera position the function leaves early, and an override set by an earlier call
    // stays in force.
    if (CameraGetPosition(&camera) == 0) {
        return;
    }
    // The world matrix of model node 0 without the override, then the override that moves it
    // under the camera: O x world = world with translation (camera x, world y, camera z).
    ZeMatrix bind;
    GetModel()->GetNodeMatrix(&bind, 0);
    ZeMatrix parent;
    GetParentMatrix(&parent);
    ZeMatrix local;
    // Matrices multiply from the inside out: node, then model, then parent. The translation sits
    // in elements 12, 13 and 14, so replacing 12 and 14 below moves x and z and leaves rotation,
    // scale and height alone.
    ZeMatrixMultiplyAffine(&local, &bind, &GetModelMatrix());
    ZeMatrix world;
    ZeMatrixMultiplyAffine(&world, &local, &parent);
    ZeMatrix moved = world;
    moved.m[12] = camera.x;
    moved.m[14] = camera.z;
    // A singular world matrix (a part scaled to nothing) leaves the identity here.
    ZeMatrix inverse;
    ZeMatrixIdentity(&inverse);
    kxInvertMatrix(inverse.m, world.m);
    ZeMatrix override;
    // With no rotation, a world position of (10, 5, 20) and the camera at x 100, z 200, the
    // override becomes a shift of (90, 0, 180), which brings the node to (100, 5, 200).
    ZeMatrixMultiplyAffine(&override, &moved, &inverse);
    SetNodeMatrixOverride(0, &override, ENTITY_OVERRIDE_MULTIPLY);
}

void CBackground::Draw() {
    if (g_pBackgroundMgr != nullptr && g_pBackgroundMgr->m_drawBackground != 0) {
        EntityObj::Draw();
    }
}

CGround::CGround(int32_t id, ZeObject3D* model) : CBackground(id, model, false) {
    SetLightScene(LIGHTSCENE_ETC);
    SetMaterialCallbacks(true);
    SetPriorityValue(128);
}

// A sky part borrows its bank model and has its own light scene. It goes to the GamePre layer only
// when a compositor manager exists, so that manager has to be there before the part is made. Its
// Draw obeys m_drawSky instead of m_drawBackground.
CSky::CSky(int32_t id, ZeObject3D* model) : CBackground(id, model, false) {
    SetLightScene(LIGHTSCENE_SKY);
    if (GetCompositorManager() != nullptr) {
        SetLayer(ENV_ID_GamePre);
    }
}

void CSky::Draw() {
    if (g_pBackgroundMgr != nullptr && g_pBackgroundMgr->m_drawSky != 0) {
        EntityObj::Draw();
    }
}

BackgroundCollision::BackgroundCollision(int32_t id, RigidBody* body) : CollisionObj(body, true, false), m_id(id) {
    // The body may be null, and then no listener is set. Otherwise contacts go to a function that
    // does nothing.
    if (body != nullptr) {
        body->SetContactListener(ContactListener(&IgnoreContact));
    }
}

CBackgroundMgr::CBackgroundMgr(RvTask* parent) : RvTask(parent) {
    g_pBackgroundMgr = this;
    // The allocation may yield null, which is why the uses of m_generator in this class test it
    // first.
    m_generator = new (std::nothrow) TrackGenerator(this);
}

CBackgroundMgr::~CBackgroundMgr() {
    // The parts go while g_pBackgroundMgr still points here. The pointer is then cleared only if
    // it is still this manager's, so a newer manager that has taken it over is left in place.
    ClearParts();
    if (g_pBackgroundMgr == this) {
        g_pBackgroundMgr = nullptr;
    }
}

// Finishes a stage begun by CreateStage. The flags flip before the calls, so the block runs once
// per stage. Phase objects are counted before the first phase starts, and the signal is sent from
// here for BG_STAGE_1 only; the redemption stage sends it from CreateStage.
void CBackgroundMgr::Update() {
    if (m_ready == 0 && m_pending != 0 && m_generator != nullptr && m_generator->IsComplete()) {
        m_ready = 1;
        m_pending = 0;
        StageMgr_CountPhaseObjects();
        StageMgr_StartFirstPhase();
        if (m_stageType == BG_STAGE_1) {
            ScriptMgr_SendSignal(kSignalStageCreate);
        }
    }
}

// Starts building a stage and returns before it is ready; Update completes it. Both flags are
// cleared first, so a caller polling BackgroundIsStageReady cannot see the previous stage's
// answer. The values given to GmMgr_SetStageType are a numbering of their own, which AddGroundPart
// reads back.
void CBackgroundMgr::CreateStage(int32_t type, int32_t value) {
    StageMgr_ResetStage();
    m_ready = 0;
    m_pending = 0;
    m_stageValue = value;
    m_stageType = type;
    // Automatic play starts every stage in free run with the reaction parameters read afresh.
    AutoPlayRestart();
    GameplayTemplateSetMirrorSelection(ScriptMgr_GetGlobalBool("MIRRORMODE_ENABLE") ? 1 : 0);
    TrackGenerator* gen = m_generator;
    // Reads the theme at the moment it is called, so a case that changes m_theme must do so before
    // load(), or the piece list of the old theme is loaded.
    auto load = [this]() {
        GameplayTemplateReadAll();
        TrackLoadPieceList(BackgroundGetTheme());
    };
    switch (type) {
    case BG_STAGE_1:
        GmMgr_SetStageType(0);
        m_theme = BackupMgr_GetSelectedZone();
        DiffMgr_BuildStage(0);
        load();
        if (gen) gen->Start(DiffMgr_PickAllowedLevel(), 1345, BackgroundGetTheme(), 0.0f);
        break;
    // Neither sets m_theme nor calls load(): the second stage carries on with the theme, templates
    // and piece list of the stage before. A DestroyStage or ClearParts in between frees that data.
    case BG_STAGE_2:
        GmMgr_SetStageType(1);
        DiffMgr_BuildStage(1);
        if (gen) gen->Start(DiffMgr_PickAllowedLevel(), 810, BackgroundGetTheme(), kStageStartGap);
        break;
    // Keeps the current theme but loads its data again. The battle system, when there is one, is
    // prepared before the generator starts.
    case BG_STAGE_BOSS:
        GmMgr_SetStageType(2);
        DiffMgr_BuildStage(2);
        load();
        if (BossBattleSystem* boss = GetBossBattleSystem()) {
            boss->Prepare();
        }
        CharacterEndIntroRun();
        if (gen) gen->Start(DiffMgr_PickAllowedLevel(), 2000, BackgroundGetTheme(), kStageStartGap);
        break;
    case BG_STAGE_TUTORIAL:
        GmMgr_SetStageType(3);
        m_theme = 0;
        load();
        if (gen) gen->BuildTutorialRun(DiffMgr_PickAllowedLevel(), BackgroundGetTheme());
        break;
    case BG_STAGE_DEMO0:
    case BG_STAGE_DEMO1:
    case BG_STAGE_DEMO2:
        GmMgr_SetStageType(4);
        m_theme = ZeRandInt(3);
        load();
        // The type is passed on because the three demo stages share this case and the generator
        // has to tell them apart.
        if (gen) gen->BuildDemoRun(DiffMgr_PickAllowedLevel(), BackgroundGetTheme(), 0.0f, type);
        break;
    case BG_STAGE_BOSSDEMO:
        GmMgr_SetStageType(5);
        m_theme = ZeRandInt(3);
        load();
        if (gen) gen->BuildBossDemoRun(DiffMgr_PickAllowedLevel(), BackgroundGetTheme(), 0.0f);
        break;
    case BG_STAGE_REDEMPTION:
        GmMgr_SetStageType(6);
        m_theme = BackupMgr_GetSelectedZone();
        DiffMgr_BuildStage(8);
        load();
        if (gen) gen->BuildRedemptionRun(DiffMgr_PickAllowedLevel(), BackgroundGetTheme());
        // Sent at once, while m_pending is still 0, without waiting for the generator to finish as
        // the first stage does.
        ScriptMgr_SendSignal(kSignalStageCreate);
        break;
    default:
        // An unknown type leaves both flags at 0, so Update never reports it ready. The stage type
        // and value stored above stay changed.
        return;
    }
    m_pending = 1;
}

// Drops the run and the data it is built from, and puts the generator back to idle so that Update
// has nothing to wait for. Parts and collisions already in the scene stay; ClearParts removes
// those too.
void CBackgroundMgr::DestroyStage() {
    TrackGenResetRun();
    GameplayTemplateFreeAll();
    TrackFreeAllPieces();
    if (m_generator != nullptr) {
        m_generator->SetBuildState(TRACKGEN_IDLE);
    }
    m_ready = 0;
    m_pending = 0;
}

void CBackgroundMgr::ClearParts() {
    DestroyStage();
    for (Part& p : m_parts) {
        ReleasePart(p);
    }
    m_parts.clear();
    for (Collision& c : m_collisions) {
        ReleaseCollision(c);
    }
    m_collisions.clear();
    // The reef models come from the data bank without a reference being taken here, so they are
    // only forgotten, not released.
    for (ZeObject3D*& model : m_reef) {
        model = nullptr;
    }
}

// Draws the reef rocks directly, without scene nodes. m_reef[0] doubles as the switch: while it is
// null nothing is drawn, even if the other two models are set. The light scene and current
// environment chosen here stay selected on return, while the render attributes are put back.
void CBackgroundMgr::Draw() {
    if (m_reef[0] == nullptr) {
        return;
    }
    LightMgr_SetLightScene(LIGHTSCENE_ETC);
    ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_Game);
    ZeRenderAttr* attr = env != nullptr ? env->DetachAttr() : nullptr;
    if (attr == nullptr) {
        return;
    }
    const float saved[4] = {attr->colour_r, attr->colour_g, attr->colour_b, attr->alpha};
    const uint32_t savedFlags = attr->flags;
    attr->flags |= 8u;
    // Room for the full 7 x 7 grid. BackgroundComputeReef takes no size and may fill all 49
    // entries.
    BackgroundReefCell cells[49];
    const int count = BackgroundComputeReef(CharacterGetJointPosition(0), cells);
    for (int i = 0; i < count; ++i) {
        const BackgroundReefCell& cell = cells[i];
        ZeObject3D* model = m_reef[cell.model];
        if (model == nullptr) {
            continue;
        }
        // The attributes are fetched again here and after the draw instead of keeping one pointer
        // across model->Draw(). The rock's fade serves as its alpha.
        attr = env->DetachAttr();
        attr->alpha = cell.fade;
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        ZeMatrixSetTranslation(&m, &cell.position);
        ZeMatrixRotateY(&m, &m, cell.angle);
        env->LoadMatrix(&m);
        const int16_t priority = attr->priority;
        attr->priority = kReefPriority;
        model->Draw();
        env->DetachAttr()->priority = priority;
    }
    attr = env->DetachAttr();
    attr->flags = savedFlags;
    attr->colour_r = saved[0];
    attr->colour_g = saved[1];
    attr->colour_b = saved[2];
    attr->alpha = saved[3];
}

void BackgroundCreateStage(int32_t type, int32_t value) {
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->CreateStage(type, value);
    }
}

int BackgroundIsStageReady() { return g_pBackgroundMgr ? g_pBackgroundMgr->m_ready : 0; }

void BackgroundClearParts() {
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->ClearParts();
    }
}

void BackgroundMgr_ClearStage() { BackgroundClearParts(); }

int BackgroundGetTheme() {
    if (g_pBackgroundMgr == nullptr) {
        return 0;
    }
    // In C++ the remainder takes the sign of the left side, so negative themes need the
    // correction: -1 gives 2, and 4 gives 1. The result is always 0, 1 or 2.
    int t = g_pBackgroundMgr->m_theme % 3;
    return t < 0 ? t + 3 : t;
}

float BackgroundGetWaterHeight() {
    if (g_pBackgroundMgr == nullptr) {
        return 0.0f;
    }
    // Goes by the selected zone, not by BackgroundGetTheme. Zones 0 and 2 share a level.
    switch (BackupMgr_GetSelectedZone()) {
    case 0:
    case 2:
        return -9.1f;
    case 1:
        return -2.1f;
    default:
        return 0.0f;
    }
}

void BackgroundDestroyStage() {
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->DestroyStage();
    }
}

int BackgroundGetStageType() { return g_pBackgroundMgr ? g_pBackgroundMgr->m_stageType : -1; }

void BackgroundSetTheme(int theme) {
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->m_theme = theme;
    }
}

TrackGenerator* BackgroundGetTrackGenerator() { return g_pBackgroundMgr ? g_pBackgroundMgr->m_generator : nullptr; }

void BackgroundAddGround(int32_t id, int32_t bank, int32_t object, const ZeMatrix& matrix) {
    AddGroundPart(id, bank, object, SceneGetRootNode(), &matrix, true);
}

// Hangs the ground under the first part with parentId, with no matrix of its own. When no such
// part exists the ground is still added, with a null parent.
void BackgroundAddGroundUnder(int32_t parentId, int32_t id, int32_t bank, int32_t object) {
    CBackgroundMgr::Part* parent = FirstPart(parentId);
    AddGroundPart(id, bank, object, parent ? parent->node : nullptr, nullptr, true);
}

void BackgroundAddGroundToRenderTex(int32_t parentId, int32_t id, int32_t bank, int32_t object, const ZeMatrix& matrix) {
    CBackgroundMgr::Part* parent = FirstPart(parentId);
    AddGroundPart(id, bank, object, parent ? parent->node : nullptr, &matrix, false);
}

void BackgroundRemove(int32_t id) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_RemoveEntity(id);
        return;
    }
    // Outside the script checker the work is done by BackgroundRemoveParts, which callers can also
    // use directly to bypass the checker.
    BackgroundRemoveParts(id);
}

void BackgroundRemoveParts(int32_t id) {
    CBackgroundMgr* mgr = g_pBackgroundMgr;
    if (mgr == nullptr) {
        return;
    }
    auto& parts = mgr->m_parts;
    for (size_t i = 0; i < parts.size();) {
        if (parts[i].part->m_id == id) {
            ReleasePart(parts[i]);
            // Erasing moves the next entry into place i, so i advances only when nothing was
            // removed; otherwise two neighbours with the same id would leave one behind.
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

// Binds the object to model node 0 of the first part with this id, offset by the matrix. The final
// Release drops only the reference this function got from creating the binder.
void BackgroundAttachToPart(int32_t id, SceneObj* object, const ZeMatrix& matrix) {
    CBackgroundMgr::Part* p = FirstPart(id);
    if (p == nullptr || object == nullptr) {
        return;
    }
    EntityNodeBinder* binder = new EntityNodeBinder();
    binder->InitWithMatrix(p->part, 0, &matrix);
    binder->AttachObject(object);
    binder->Release();
}

SceneNode* BackgroundGetPartNode(int32_t id) {
    CBackgroundMgr::Part* p = FirstPart(id);
    return p ? p->node : nullptr;
}

// Run pieces are matched to parts through their model id. Without a run piece the id becomes 0 and
// part 0 is still looked up, so the answer may be a node. modelId must not be null, since it is
// written in either case.
SceneNode* BackgroundGetTrackerPartNode(const SplineTracker& tracker, int32_t* modelId) {
    TrackRunPiece* runPiece = tracker.GetRunPiece();
    *modelId = runPiece != nullptr ? runPiece->GetModelId() : 0;
    return BackgroundGetPartNode(*modelId);
}

int BackgroundCountParts(int32_t id) {
    if (g_pBackgroundMgr == nullptr) {
        return 0;
    }
    int n = 0;
    for (const CBackgroundMgr::Part& p : g_pBackgroundMgr->m_parts) {
        // An id of -1 counts the whole list.
        if (id == -1 || p.part->m_id == id) {
            ++n;
        }
    }
    return n;
}

// Makes the sky camera look the same way as the game camera from x and z 0, so the sky does not
// slide as the player travels. Eye (100, 5, 200) and target (110, 6, 230) become eye (0, 5, 0) and
// target (10, 6, 30). If both names gave the same camera, this would move the game view itself,
// hence the early return.
void BackgroundUpdateSkyCamera() {
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    ZeCamera* sky = CameraTableGetCamera(CAM_ID_GamePre);
    if (game == nullptr || sky == nullptr || game == sky) {
        return;
    }
    if (game->GetKxCamera() != nullptr) {
        sky->SetKxCamera(game->GetKxCameraKind(), game->GetKxCamera());
    }
    ZeVector eye;
    ZeVector target;
    game->CopyPosition(&eye);
    game->CopyTarget(&target);
    sky->SetPosition(0.0f, eye.y, 0.0f);
    sky->SetTarget(target.x - eye.x, eye.y + (target.y - eye.y), target.z - eye.z);
    // The largest float keeps distant sky models from being cut off at the far plane.
    sky->SetFar(std::numeric_limits<float>::max());
    if (ZeCameraMotion* motion = CameraGetOffsetMotion()) {
        sky->ApplyMotion(motion);
    }
}

// ---- stage script functions ----

void BackgroundAdd(int32_t id, int32_t bank, int32_t object, const ZeVector& position, const ZeVector& degrees) {
    AddPlainPart(id, bank, object, false, position, degrees);
}

void BackgroundAddObj(int32_t id, int32_t bank, int32_t object, const ZeVector& position, const ZeVector& degrees) {
    AddPlainPart(id, bank, object, true, position, degrees);
}

void BackgroundAddShadowCaster(int32_t id, int32_t bank, int32_t object, const ZeVector& position,
                               const ZeVector& degrees) {
    if (CBackground* part = AddPlainPart(id, bank, object, false, position, degrees)) {
        // The part itself is not shown and is marked as a hidden caster instead. A later
        // BackgroundSetEnableDraw with true would make the model visible.
        part->SetVisible(false);
        part->SetHiddenCaster(true);
    }
}

void BackgroundAddSky(int32_t id, int32_t bank, int32_t object, const ZeVector& position, const ZeVector& degrees) {
    if (g_pBackgroundMgr == nullptr) {
        return;
    }
    ZeObject3D* model = DataMgr_GetBankObject(bank, object);
    if (model == nullptr) {
        return;
    }
    // A CSky is needed here, so AddPlainPart cannot be used; the manager and model tests above
    // stand in for the ones it makes.
    AddPartAt(new CSky(id, model), position, degrees);
}

void BackgroundAddReflectObject(int32_t id, int32_t bank, int32_t object, int32_t envId, const ZeVector& position,
                                const ZeVector& degrees) {
    if (CBackground* part = AddPlainPart(id, bank, object, true, position, degrees)) {
        part->SetLayer(envId);
    }
}

void BackgroundAddChangeTexObject(int32_t id, int32_t bank, int32_t object, int32_t envId, int32_t texture,
                                  const ZeVector& position, const ZeVector& degrees) {
    CBackground* part = AddPlainPart(id, bank, object, true, position, degrees);
    if (part == nullptr) {
        return;
    }
    part->SetAlpha(0.6f);
    part->SetPriorityOverride(true);
    part->SetPriorityValue(126);
    part->SetAttrWordOverride(false, -1.0f);
    part->SetUVScroll(true, 0.0005f, 0.0f);
    // When the environment has no view the part is still added and keeps the model's own texture.
    if (ZeTextureSurface* view = EnvMgr_GetEnvView(envId)) {
        part->SetTexture(texture, view);
    }
}

void BackgroundSetMotion(int32_t id, int32_t bank, int32_t index, bool loop, float blend) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_SetEntityBank(id, bank, 1);
        return;
    }
    if (g_pBackgroundMgr == nullptr) {
        return;
    }
    // A missing file, or one of another kind, gives null, and that null is handed to the parts
    // like any motion. The blend time is set only when above 0; otherwise the part's present value
    // stays.
    ZeMotion* motion = BankMotion(bank, index, DATABANK_KIND_MOTION);
    ForEachPart(id, [&](CBackground* part) {
        if (loop) {
            part->SetMotionLoop(motion);
        } else {
            part->SetMotion(motion);
        }
        if (blend > 0.0f) {
            part->SetMotionBlendTime(blend);
        }
    });
}

void BackgroundSetMatMotionLoop(int32_t id, int32_t bank, int32_t index) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_SetEntityBank(id, bank, 3);
        return;
    }
    if (g_pBackgroundMgr == nullptr) {
        return;
    }
    ZeMotion* motion = BankMotion(bank, index, DATABANK_KIND_MATERIAL_MOTION);
    ForEachPart(id, [&](CBackground* part) { part->SetMaterialMotion(motion); });
}

void BackgroundSetMotionFrame(int32_t id, float frame) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return;
    }
    ForEachPart(id, [&](CBackground* part) { part->SetMotionFrame(frame); });
}

float BackgroundGetMotionFrame(int32_t id) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return 0.0f;
    }
    // Reads the first part only, although BackgroundSetMotionFrame writes to all parts with the
    // id. An unknown id answers 0.0, which looks the same as a motion at its start.
    CBackground* part = BackgroundGetPart(id);
    return part != nullptr ? part->GetMotionFrame() : 0.0f;
}

float BackgroundGetMaxMotionFrame(int32_t id) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return 0.0f;
    }
    CBackground* part = BackgroundGetPart(id);
    return part != nullptr ? part->GetMaxMotionFrame() : 0.0f;
}

bool BackgroundIsMotionEnd(int32_t id) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, true);
        return false;
    }
    CBackground* part = BackgroundGetPart(id);
    // An id without a part answers false, so a wait on this value does not end if the part is
    // removed meanwhile.
    return part != nullptr && part->IsMotionEnd();
}

void BackgroundSetMotionSpeed(int32_t id, float speed) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return;
    }
    ForEachPart(id, [&](CBackground* part) { part->SetMotionSpeed(speed); });
}

void BackgroundSetEnableDraw(int32_t id, bool enable) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return;
    }
    ForEachPart(id, [&](CBackground* part) { part->SetVisible(enable); });
}

void BackgroundSetSortGroup(int32_t id, int32_t priority) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return;
    }
    ForEachPart(id, [&](CBackground* part) {
        part->SetPriorityOverride(true);
        // Cut to 16 bits, so values must lie within -32768..32767; 70000 would become 4464.
        part->SetPriorityValue(static_cast<int16_t>(priority));
    });
}

void BackgroundSetScl(int32_t id, float x, float y, float z) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return;
    }
    ForEachPart(id, [&](CBackground* part) { part->SetScale(x, y, z); });
}

void BackgroundSetCameraPosXZEnable(int32_t id, bool enable) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return;
    }
    ForEachPart(id, [&](CBackground* part) {
        if (enable) {
            part->m_followFlags |= 1u;
        } else {
            part->m_followFlags &= ~1u;
            // The override must be removed here, because CBackground::Play returns early once the
            // bit is clear and would leave the part at its last camera position. Switching on
            // takes effect at the next Play.
            part->SetNodeMatrixOverride(0, nullptr, ENTITY_OVERRIDE_NONE);
        }
    });
}

void BackgroundSetIgnoreLightEnable(int32_t id, bool enable) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_FindEntity(id, false);
        return;
    }
    ForEachPart(id, [&](CBackground* part) { part->SetCameraLight(enable ? 1 : 0); });
}

// Adds a collision mesh under the scene root and answers 1, or 0 without the manager, for a
// refused name, or while the script checker runs, which only records the id. Ids may repeat;
// BackgroundRemoveCollision takes away all entries with the id.
int BackgroundAddCollision(int32_t id, const char* name) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_AddEntity(id, true);
        return 0;
    }
    CBackgroundMgr* mgr = g_pBackgroundMgr;
    if (mgr == nullptr) {
        return 0;
    }
    // The name is joined to the collision folder: it must stay a plain file name there.
    if (name == nullptr || name[0] == '\0' || std::strchr(name, '/') != nullptr || std::strchr(name, '\\') != nullptr ||
        std::strstr(name, "..") != nullptr) {
        OxPrintWarning("BackgroundAddCollision: refused collision file name \"%s\"", name != nullptr ? name : "");
        return 0;
    }
    constexpr uint32_t kCollisionFlags = 0x808000u;
    constexpr uint32_t kBodyFlags = 0x7000000u;
    SceneNode* node = new SceneNode();
    node->InitWithMatrix(SceneGetRootNode(), nullptr);
    CollisionShape* shape = nullptr;
    if (Grabable* found = GrabableRegistryFind(name)) {
        // The registry can hold other kinds of object, so a hit of the wrong type gives null and a
        // new shape is made below. Grab gives a found shape the same extra reference a new one
        // starts with, so the single Release at the end fits both cases.
        shape = dynamic_cast<CollisionShape*>(found);
        if (shape != nullptr) {
            shape->Grab();
        }
    }
    if (shape == nullptr) {
        shape = new PolygonsShape((std::string("../fs/collision/") + name).c_str(), kCollisionFlags);
    }
    const ZeVector3 zero{0.0f, 0.0f, 0.0f};
    RigidBody* body = new RigidBody(0.0f, shape, zero, zero);
    body->SetCollisionGroup(kCollisionFlags);
    body->SetCollisionMask(kBodyFlags);
    if (btRigidBody* physics = body->GetPhysicsBody()) {
        physics->setFriction(0.7f);
        physics->setRestitution(0.2f);
    }
    auto* collision = new BackgroundCollision(id, body);
    node->AttachObject(collision);
    mgr->m_collisions.push_back({collision, node});
    // Body and shape are let go only after the collision object has been built on them. The
    // collision's and the node's own references stay with m_collisions until ReleaseCollision.
    body->Release();
    shape->Release();
    return 1;
}

void BackgroundRemoveCollision(int32_t id) {
    if (IsCheckStageScriptEnabled()) {
        CheckStageScript_RemoveEntity(id);
        return;
    }
    CBackgroundMgr* mgr = g_pBackgroundMgr;
    if (mgr == nullptr) {
        return;
    }
    auto& list = mgr->m_collisions;
    for (size_t i = 0; i < list.size();) {
        if (list[i].collision->m_id == id) {
            ReleaseCollision(list[i]);
            list.erase(list.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

int BackgroundCountCollisions(int32_t id) {
    if (g_pBackgroundMgr == nullptr) {
        return 0;
    }
    int n = 0;
    for (const CBackgroundMgr::Collision& c : g_pBackgroundMgr->m_collisions) {
        if (id == -1 || c.collision->m_id == id) {
            ++n;
        }
    }
    return n;
}

BackgroundCollision* BackgroundGetCollision(int32_t id) {
    if (g_pBackgroundMgr == nullptr) {
        return nullptr;
    }
    for (const CBackgroundMgr::Collision& c : g_pBackgroundMgr->m_collisions) {
        if (c.collision->m_id == id) {
            return c.collision;
        }
    }
    return nullptr;
}

CBackground* BackgroundGetPart(int32_t id) {
    CBackgroundMgr::Part* p = FirstPart(id);
    return p != nullptr ? p->part : nullptr;
}

int BackgroundAddReef() {
    CBackgroundMgr* mgr = g_pBackgroundMgr;
    if (mgr == nullptr) {
        return 0;
    }
    constexpr int32_t kReefBank = 24;
    // A repeated call with the reef present does nothing and answers 1. If object 0 was missing,
    // the next call tries the bank again. Missing objects 1 or 2 do not fail the call; Draw skips
    // their rocks.
    if (mgr->m_reef[0] == nullptr) {
        for (int i = 0; i < 3; ++i) {
            mgr->m_reef[i] = DataMgr_GetBankObject(kReefBank, i);
        }
    }
    return mgr->m_reef[0] != nullptr ? 1 : 0;
}

void BackgroundRemoveReef() {
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->m_reef[0] = g_pBackgroundMgr->m_reef[1] = g_pBackgroundMgr->m_reef[2] = nullptr;
    }
}

int BackgroundHasReef() { return g_pBackgroundMgr != nullptr && g_pBackgroundMgr->m_reef[0] != nullptr ? 1 : 0; }

void BackgroundSetDrawFlags(bool background, bool sky) {
    // The flags are read by CBackground::Draw and CSky::Draw. The reef is drawn by the manager and
    // does not look at them.
    if (g_pBackgroundMgr != nullptr) {
        g_pBackgroundMgr->m_drawBackground = background ? 1 : 0;
        g_pBackgroundMgr->m_drawSky = sky ? 1 : 0;
    }
}

// Fills cells with the rocks near the character and answers how many were written. The grid is 7 x
// 7 cells of 60 units and moves with the character in whole cells, while a rock keeps its world
// position, so walking brings rocks in at the edge without shifting the others.
int BackgroundComputeReef(const ZeVector& character, BackgroundReefCell* cells) {
    // The grid is laid out from the negated position, as the rock placement was authored.
    const int32_t cx = ReefCellNumber(-character.x);
    const int32_t cz = ReefCellNumber(-character.z);
    int count = 0;
    for (int32_t c = 0; c < 49; ++c) {
        // For x = 130, cx is -2, dx runs from 2 to 8 and the cell origins from -60 to 300, with
        // the middle one at 120, the cell nearest the character.
        const int32_t dx = (c % 7) - cx;
        const int32_t dz = (c / 7) - cz;
        // The absolute values keep the index in 0..11 and make cells mirrored about 0 share an
        // entry. For dx 2 and dz 1 the index is 7, which puts the rock at x = 120 - 180 - 0.7 x
        // 3.6 = -62.52 and z = 60 - 180 + 18 = -102.
        const ReefEntry& entry = kReefTable[(std::abs(dz) + 3 * std::abs(dx)) % 12];
        const float scale = 0.06f * kReefCell;
        ZeVector position{kReefCell * static_cast<float>(dx) - 180.0f + entry.x * scale, -38.0f,
                          kReefCell * static_cast<float>(dz) - 180.0f + entry.z * scale, 1.0f};
        const float ex = position.x - character.x;
        const float ez = position.z - character.z;
        // Falls with the square of the distance: 105 units away gives 1 - 11025 / 44100 = 0.75,
        // and from 210 units on the rock is dropped. Height plays no part.
        float fade = 1.0f - (ex * ex + ez * ez) / kReefFadeRange2;
        if (fade <= 0.0f) {
            continue;
        }
        if (fade > 1.0f) {
            fade = 1.0f;
        }
        // This constant lies slightly above 65536 / 360, so the table's quarter turns survive
        // truncation: 90 degrees gives exactly 16384.
        cells[count++] = BackgroundReefCell{c, entry.model % 3, position,
                                            static_cast<int32_t>(entry.degrees * 182.04445f), fade};
    }
    return count;
}
