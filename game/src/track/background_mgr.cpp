#include "track/background_mgr.h"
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
#include "runner/character.h"
#include "app/data_mgr.h"
#include "scene/node_binder.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/gameplay_template.h"
#include "track/track_gen.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include <limits>
#include <new>
#include <string>

namespace {

// The script signal raised when a stage's run exists.
constexpr int kSignalStageCreate = 13;
// The gap before the first piece of the second and boss stages.
constexpr float kStageStartGap = 126.7376f;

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
    part->SetMaterialCallbacks(materialCallbacks);
    SceneNode* node = new SceneNode();
    node->InitWithMatrix(parent, matrix);
    node->AttachObject(part);
    const int kind = GmMgr_GetStageType();
    if (kind == 1 || kind == 2) {
        node->SetVisible(false);
    }
    mgr->m_parts.push_back({part, node});
}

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

CBackground::CBackground(int32_t id, ZeObject3D* model, bool ownsModel)
    : EntityObj(model, ownsModel, ("BACKGROUND_" + std::to_string(id)).c_str()), m_id(id) {}

CGround::CGround(int32_t id, ZeObject3D* model) : CBackground(id, model, false) {
    SetLightScene(4);
    SetMaterialCallbacks(true);
}

CBackgroundMgr::CBackgroundMgr(RvTask* parent) : RvTask(parent) {
    g_pBackgroundMgr = this;
    m_generator = new (std::nothrow) TrackGenerator(this);
}

CBackgroundMgr::~CBackgroundMgr() {
    ClearParts();
    if (g_pBackgroundMgr == this) {
        g_pBackgroundMgr = nullptr;
    }
}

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

void CBackgroundMgr::CreateStage(int32_t type, int32_t value) {
    StageMgr_ResetStage();
    m_ready = 0;
    m_pending = 0;
    m_stageValue = value;
    m_stageType = type;
    GameplayTemplateSetMirrorSelection(ScriptMgr_GetGlobalBool("MIRRORMODE_ENABLE") ? 1 : 0);
    TrackGenerator* gen = m_generator;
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
    case BG_STAGE_2:
        GmMgr_SetStageType(1);
        DiffMgr_BuildStage(1);
        if (gen) gen->Start(DiffMgr_PickAllowedLevel(), 810, BackgroundGetTheme(), kStageStartGap);
        break;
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
        ScriptMgr_SendSignal(kSignalStageCreate);
        break;
    default:
        return;
    }
    m_pending = 1;
}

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
    int t = g_pBackgroundMgr->m_theme % 3;
    return t < 0 ? t + 3 : t;
}

float BackgroundGetWaterHeight() {
    if (g_pBackgroundMgr == nullptr) {
        return 0.0f;
    }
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

void BackgroundAddGroundUnder(int32_t parentId, int32_t id, int32_t bank, int32_t object) {
    CBackgroundMgr::Part* parent = FirstPart(parentId);
    AddGroundPart(id, bank, object, parent ? parent->node : nullptr, nullptr, true);
}

void BackgroundAddGroundToRenderTex(int32_t parentId, int32_t id, int32_t bank, int32_t object, const ZeMatrix& matrix) {
    CBackgroundMgr::Part* parent = FirstPart(parentId);
    AddGroundPart(id, bank, object, parent ? parent->node : nullptr, &matrix, false);
}

void BackgroundRemove(int32_t id) {
    CBackgroundMgr* mgr = g_pBackgroundMgr;
    if (mgr == nullptr) {
        return;
    }
    auto& parts = mgr->m_parts;
    for (size_t i = 0; i < parts.size();) {
        if (parts[i].part->m_id == id) {
            ReleasePart(parts[i]);
            parts.erase(parts.begin() + static_cast<std::ptrdiff_t>(i));
        } else {
            ++i;
        }
    }
}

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

int BackgroundCountParts(int32_t id) {
    if (g_pBackgroundMgr == nullptr) {
        return 0;
    }
    int n = 0;
    for (const CBackgroundMgr::Part& p : g_pBackgroundMgr->m_parts) {
        if (id == -1 || p.part->m_id == id) {
            ++n;
        }
    }
    return n;
}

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
    sky->SetFar(std::numeric_limits<float>::max());
    if (ZeCameraMotion* motion = CameraGetOffsetMotion()) {
        sky->ApplyMotion(motion);
    }
}
