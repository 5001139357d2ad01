/*
 * Runs the staff roll: the credits scroll over a character on an endlessly recycled strip, then an
 * end picture plays, the roll fades and control passes on. PreUpdate waits for bank 102 and builds
 * everything once; after that Update moves the strip and steps m_state, while Draw places and
 * fades the players from m_state, m_rollPosition and m_endTimer. In game mode it ends by creating
 * the game over screen as its child and waiting for it; elsewhere it creates its own managers and
 * asks the mode controller for the next mode.
 */
#include "ui/staff_roll.h"

#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/mode_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "render/env_mgr.h"
#include "render/light_mgr.h"
#include "render/reflect_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"
#include "scene/node_binder.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/wave_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/game_over.h"
#include "ui/ui_mgr.h"

#include "zerith/ze_env.h"
#include "zerith/ze_math.h"
#include "zerith/ze_scalar.h"

#include <new>

namespace {

constexpr int kGameMode = 9;
// These two values ask for a random pick. The constructor replaces them, so m_character and
// m_stage hold the drawn index instead.
constexpr int32_t kRandomCharacter = 9;
constexpr int32_t kRandomStage = 3;
constexpr int32_t kTimeSpanPhaseRoll = 4;
constexpr int32_t kTimeSpanPhaseOver = 3;

// Bank 102: the roll, frame and end scenes, the crop table and its texture.
constexpr int kRollEntry = 0;
constexpr int kFrameEntry = 1;
constexpr int kEndEntry = 2;
constexpr int kCropsEntry = 3;
constexpr int kTextureEntry = 4;

constexpr int32_t kMusic = 3;
constexpr int32_t kMusicFadeFrames = 30;
constexpr float kMusicFadeFrom = 40.0f;
// The music fade starts at 40 and lasts 30 frames, so it is due to end at 70, when the next mode
// is requested. The roll itself is gone at 60.
constexpr float kNextModeAt = 70.0f;
constexpr float kRollFadeFrames = 60.0f;

constexpr int kPropBank = 24;
constexpr int kBackdropBank = 44;
constexpr int kBackdropObject = 4;
constexpr int kExtraBank = 32;
constexpr int kEffectBank = 52;
constexpr int kEffectEntry = 33;
constexpr int32_t kEffectNodes[CStaffRoll::kEffectCount] = {45, 49};
constexpr int32_t kEffectLayer = 9;
constexpr int32_t kEffectCharacter = 4;

// Draw settings: the strip in light group 4, the props in 5, the character in 2.
constexpr int32_t kStripGroup = 4;
constexpr int32_t kPropGroup = 5;
constexpr int32_t kCharacterGroup = 2;
constexpr int16_t kPropPriority = 124;
constexpr int16_t kBackdropPriority = 126;

constexpr float kLightFrames = 60.0f;

struct Directional {
    float colour[3];
    int32_t angles[3]; // 16-bit angles, 65,536 a turn; the low 16 bits count
};
constexpr float kAmbient[3] = {0.2827f, 0.3231f, 0.3507f};
constexpr Directional kDirectionals[3] = {
    {{1.36f, 1.292f, 1.1424f}, {44418, -61166, 1092}},
    {{0.6f, 0.414f, 0.174f}, {89929, -40413, 364}},
    {{0.243f, 0.54f, 0.9f}, {93206, -20388, 60802}},
};

// The mask wraps negative angles and those above one turn into 0 to 65,535: -61166 becomes 4370,
// about 24 degrees, and 44418 is about 244 degrees.
float AngleDegrees(int32_t angle) {
    return static_cast<float>(static_cast<uint32_t>(angle) & 0xFFFFu) * (360.0f / 65536.0f);
}

// Blacks out the directional lights of group 0 at once, then brings the strip's group 4 and the
// character's group 2 to the same ambient and three directionals over 60 frames. The props' group
// 5 is not set here.
void SetUpLights() {
    if (g_pLightMgr == nullptr) {
        return;
    }
    const float black[3] = {0.0f, 0.0f, 0.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    for (int32_t slot = 0; slot < 3; ++slot) {
        g_pLightMgr->SetDirectional(0, slot, black, down, 0.0f);
    }
    for (int32_t group : {4, 2}) {
        g_pLightMgr->SetAmbient(group, kAmbient, kLightFrames);
        for (int32_t slot = 0; slot < 3; ++slot) {
            const Directional& d = kDirectionals[slot];
            float direction[3] = {0.0f, -1.0f, 0.0f};
            LightMgr_DirectionFromAngles(0, AngleDegrees(d.angles[0]), AngleDegrees(d.angles[1]),
                                         AngleDegrees(d.angles[2]), direction);
            g_pLightMgr->SetDirectional(group, slot, d.colour, direction, kLightFrames);
        }
    }
}

// The object leaves the scene before its reference is dropped, and before the node it was attached
// to is released.
void Release(EntityObj*& object, SceneNode*& node) {
    if (object != nullptr) {
        object->DetachFromScene();
    }
    GrabableSafeRelease(object);
    GrabableSafeRelease(node);
}

} // namespace

CStaffRoll::CStaffRoll(RvTask* parent, int32_t character, int32_t stage)
    : RvTask(parent),
      m_character(character == kRandomCharacter ? ZeRandInt(9) : character),
      m_stage(stage == kRandomStage ? ZeRandInt(3) : stage),
      m_inGame(ModeCtrl_GetMode() == kGameMode ? 1 : 0) {
    // Outside game mode the managers are created with this task as parent. This has to come before
    // the camera and light calls below, as SetUpLights does nothing while g_pLightMgr is null.
    if (m_inGame) {
        BackupMgr_NoteTimeSpanA(kTimeSpanPhaseRoll);
    } else {
        SceneMgr::Create(this);
        CCamCtrlMgr::Create(this);
        CLightMgr::Create(this);
        WaveMgr::Create(this);
        CReflectMgr::Create(this);
        CreditMgr_SetAttractMode(0);
    }
    const ZeVector position = {0.0f, 1.0f, 6.0f, 1.0f};
    const ZeVector target = {0.0f, 1.5f, 0.0f, 1.0f};
    const ZeVector up = {0.0f, 1.0f, 0.0f, 0.0f};
    CameraSetDirect(&position, &target, &up, 8191);
    SetUpLights();
    // Music 3 that is already reserved is left running rather than started again from the top.
    if (SoundMgr_GetReservedBGM() != kMusic) {
        SoundMgr_PlayBGM(kMusic, -1.0f, -1.0f);
    }
}

// The effects go first because they are bound to nodes of the character, which is released among
// the props. The children are notified last: outside game mode they include the scene and
// reflection managers that the detaching and the reflection clearing work with.
CStaffRoll::~CStaffRoll() {
    for (int i = 0; i < kEffectCount; ++i) {
        if (m_pEffects[i] != nullptr) {
            m_pEffects[i]->DetachFromScene();
        }
        GrabableSafeRelease(m_pEffects[i]);
    }
    for (int i = 0; i < kPieceCount; ++i) {
        Release(m_pPieces[i], m_pPieceNodes[i]);
    }
    for (int i = 0; i < kPropCount; ++i) {
        Release(m_pProps[i], m_pPropNodes[i]);
    }
    for (Tessaly::CScene*& scene : m_pScenes) {
        delete scene;
        scene = nullptr;
    }
    delete m_pCrops;
    m_pCrops = nullptr;
    ReflectMgr_ClearReflect(0);
    NotifyChildrenBeforeDelete();
}

// Character 8 has no table entry; it and any value outside the table get bank 27.
int32_t CStaffRoll::CharacterBank(int32_t character) {
    constexpr int32_t kBanks[8] = {32, 33, 28, 25, 30, 26, 31, 29};
    return (character >= 0 && character < 8) ? kBanks[character] : 27;
}

int32_t CStaffRoll::RunMotionEntry(int32_t character) {
    return character == 0 ? 18 : character == 1 ? 19 : 17;
}

// A stage outside 0 to 2 falls back to stage 0, which is bank 40, object 48.
void CStaffRoll::StripObject(int32_t stage, int32_t* bank, int32_t* object) {
    constexpr int32_t kStrips[3][2] = {{40, 48}, {39, 42}, {41, 41}};
    const int32_t s = (stage >= 0 && stage < 3) ? stage : 0;
    *bank = kStrips[s][0];
    *object = kStrips[s][1];
}

// Hands over entity and node together, or null for both. The caller owns both references and gives
// them back through Release; if the node cannot be allocated, the entity is released here.
EntityObj* CStaffRoll::AddObject(int32_t bank, int32_t object, float x, float y, float z, SceneNode** node) {
    *node = nullptr;
    SceneNode* root = SceneGetRootNode();
    ZeObject3D* model = DataMgr_CreateBankObject(bank, object);
    if (root == nullptr || model == nullptr) {
        return nullptr;
    }
    auto* entity = new (std::nothrow) EntityObj(model, true, nullptr);
    if (entity == nullptr) {
        return nullptr;
    }
    auto* n = new (std::nothrow) SceneNode();
    if (n == nullptr) {
        entity->Release();
        return nullptr;
    }
    const ZeVector position = {x, y, z, 1.0f};
    n->InitWithPosRot(root, &position, nullptr);
    n->AttachObject(entity);
    *node = n;
    return entity;
}

void CStaffRoll::BuildBackdrop() {
    int32_t stripBank = 0;
    int32_t stripObject = 0;
    StripObject(m_stage, &stripBank, &stripObject);
    // The pieces all start at the origin; Update spaces them out along z on each frame. A piece
    // that could not be made leaves null pointers, which the later code checks for.
    for (int i = 0; i < kPieceCount; ++i) {
        m_pPieces[i] = AddObject(stripBank, stripObject, 0.0f, 0.0f, 0.0f, &m_pPieceNodes[i]);
        if (m_pPieces[i] != nullptr) {
            m_pPieces[i]->SetLightScene(kStripGroup);
        }
    }

    const struct {
        int32_t slot, bank, object;
        float y;
    } props[] = {
        {kPropA, kPropBank, 4, -9.1f},
        {kPropB, kPropBank, 3, -9.1f},
        {kBackdrop, kBackdropBank, kBackdropObject, 0.0f},
        {kPropC, kPropBank, 4, -17.0f},
        {kPropD, kPropBank, 3, -17.0f},
    };
    // The same two models are placed at two heights, -9.1 and -17.0. A prop that fails is skipped
    // with its slot left null, and the others are still built.
    for (const auto& p : props) {
        EntityObj* e = AddObject(p.bank, p.object, 0.0f, p.y, 0.0f, &m_pPropNodes[p.slot]);
        m_pProps[p.slot] = e;
        if (e == nullptr) {
            continue;
        }
        e->SetPriorityOverride(true);
        if (p.slot == kBackdrop) {
            e->SetPriorityValue(kBackdropPriority);
            e->SetTexture(0, EnvMgr_GetEnvView(0));
            e->SetMaterialColor(0.2f, 0.2f, 0.2f);
        } else {
            e->SetPriorityValue(kPropPriority);
            e->SetLightScene(kPropGroup);
        }
        // The mirror plane lies at the y of this prop, -9.1, so the two heights must change
        // together. If the prop could not be made, no reflection is set up.
        if (p.slot == kPropA) {
            // The water plane under the strip mirrors the scene.
            ReflectMgr_ClearReflect(0);
            const ReflectPlane plane = {{0.0f, -9.1f, 0.0f, 1.0f}, {0.0f, 1.0f, 0.0f, 0.0f}};
            ReflectMgr_SetReflect(&plane, 0, 0, 0, REF_REND_OBJ_HI, REF_KIND_ALL);
        }
    }

    const int32_t bank = CharacterBank(m_character);
    // Character 0 uses object 1 of bank 32, because object 0 of that bank is the extra prop added
    // below; the other characters use object 0 of their own bank.
    EntityObj* character = AddObject(bank, m_character == 0 ? 1 : 0, 0.0f, 0.0f, 0.0f, &m_pPropNodes[kCharacter]);
    m_pProps[kCharacter] = character;
    if (character != nullptr) {
        character->SetLightScene(kCharacterGroup);
        const int32_t entry = RunMotionEntry(m_character);
        // The kind is checked before the cast, so a bank entry that is not a motion leaves the
        // character without a loop instead of being read as one.
        if (DataMgr_GetBankFileKind(bank, entry) == DATABANK_KIND_MOTION) {
            character->SetMotionLoop(static_cast<ZeMotion*>(DataMgr_GetBankFile(bank, entry)));
        }
    }
    m_pProps[kExtra] = AddObject(kExtraBank, 0, 0.0f, 0.0f, 0.0f, &m_pPropNodes[kExtra]);
    if (m_pProps[kExtra] != nullptr) {
        m_pProps[kExtra]->SetScale(0.01f, 0.01f, 0.01f);
    }

    // Character 4 alone carries effects, one on each of nodes 45 and 49. If the bank has no effect
    // data, the loop ends before its first pass.
    if (m_character == kEffectCharacter && character != nullptr && character->GetNode() != nullptr) {
        size_t size = 0;
        const void* data = FizmoEffect_GetBankEffect(kEffectBank, kEffectEntry, &size);
        for (int i = 0; data != nullptr && i < kEffectCount; ++i) {
            auto* binder = new (std::nothrow) EntityNodeBinder();
            if (binder == nullptr) {
                break;
            }
            ZeMatrix local;
            ZeMatrixIdentity(&local);
            const ZeMatrix base = local;
            // Angles are 65,536 a turn, so -16384 is a quarter turn backwards about z. The source
            // is a separate copy because local is being written.
            ZeMatrixRotateZ(&local, &base, -16384);
            binder->InitWithMatrix(character, kEffectNodes[i], &local);
            const float scale[3] = {1.0f, 1.0f, 1.0f};
            const FizmoEffectRequest request{data, size, binder, scale, 0.0f};
            SpawnFizmoEffect(request, &m_pEffects[i], character);
            if (m_pEffects[i] != nullptr) {
                m_pEffects[i]->SetDrawLayer(kEffectLayer);
            }
            // Drops this function's own reference whether or not the effect was spawned; only the
            // effect pointer is kept, for the destructor.
            binder->Release();
        }
    }
}

// Called until the bank is loaded, then does its work once. The created flag is set last, so
// Update and Draw do nothing until the players and the backdrop exist, and the fade-in starts with
// the scene in place.
void CStaffRoll::PreUpdate() {
    if (IsCreated() || !DataMgr_IsBankLoaded(kBank)) {
        return;
    }
    m_pCrops = new (std::nothrow) CTsTextureCrops(DataMgr_GetBankFile(kBank, kCropsEntry));
    if (m_pCrops != nullptr) {
        m_pCrops->SetTexture(DataMgr_GetBankFile(kBank, kTextureEntry));
    }
    const struct {
        CTsPlayer* player;
        int entry;
        int32_t depth;
    } players[] = {{&m_frame, kFrameEntry, 5000}, {&m_roll, kRollEntry, 4996}, {&m_end, kEndEntry, 4998}};
    for (int i = 0; i < 3; ++i) {
        m_pScenes[i] = TsCreateScene(DataMgr_GetBankFile(kBank, players[i].entry));
        players[i].player->Start(m_pCrops, m_pScenes[i], false, 1.0f, players[i].depth);
        players[i].player->SetMotion(0);
        players[i].player->SetFrame(0.0f);
        // Forced, so that casts hidden on frame 0 are evaluated too.
        players[i].player->Evaluate(true);
    }
    BuildBackdrop();
    UIMgr_SetFadeIn();
    m_uTaskFlags |= kCreatedFlag;
}

// Closes the time span of the roll and opens the one of the game over, with the new screen created
// as a child in between. From kHandOver on, Draw leaves out the frame and the roll but still draws
// the end picture.
void CStaffRoll::GameEnding() {
    BackupMgr_NoteTimeSpanB(kTimeSpanPhaseRoll);
    GameOver_Create(this);
    UIMgr_SetFadeFlag(1);
    BackupMgr_NoteTimeSpanA(kTimeSpanPhaseOver);
    m_state = kHandOver;
}

void CStaffRoll::Update() {
    if (!IsCreated()) {
        return;
    }
    const float step = GetFrameDeltaGS();
    for (int i = 0; i < kPieceCount; ++i) {
        if (m_pPieceNodes[i] != nullptr) {
            const ZeVector p = {m_base[0], m_base[1], m_base[2] - 112.0f + kPieceLength * static_cast<float>(i),
                                m_base[3]};
            m_pPieceNodes[i]->SetPosition(p);
        }
    }
    // Speed is per second at 60 frames. Moving back by exactly one piece length is not visible,
    // because the pieces are all the same model. The single test is enough as long as one step is
    // shorter than a piece.
    m_base[2] -= step * kStripSpeed / 60.0f;
    if (m_base[2] <= -kPieceLength) {
        m_base[2] += kPieceLength;
    }

    switch (m_state) {
    case kRolling:
        m_rollPosition -= step * kRollSpeed;
        if (m_rollPosition < kRollEnd) {
            m_endTimer = kEndHold;
            m_state = kEndHoldState;
        }
        // Tested after the end check, so a press on the frame where the roll runs out still wins
        // and replaces the hold state. Presses in the later states are ignored.
        if (InputMgr_IsStartTrigger(0)) {
            if (m_inGame) {
                GameEnding();
            } else {
                SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, 0.0f, 0);
                UIMgr_SetFadeOut();
                m_state = kSkipped;
            }
        }
        break;
    case kEndHoldState:
        m_endTimer -= step;
        m_end.Update(1.0f);
        m_end.Evaluate(false);
        if (m_endTimer <= 0.0f) {
            // The timer counts down during the hold and up during the fade. A negative rest
            // carried over would make the first alpha of the roll larger than 1.
            m_endTimer = 0.0f;
            m_state = kEndFade;
        }
        break;
    case kEndFade:
        m_endTimer += step;
        // The fading test keeps the fade from being restarted on each frame between 40 and 70. In
        // game mode the music is left to play on into the game over.
        if (m_endTimer >= kMusicFadeFrom && !m_inGame && !SoundMgr_IsStreamFading(SoundMgr_GetCurrentBGM())) {
            SoundMgr_StreamAutoFadeStart(SoundMgr_GetCurrentBGM(), kMusicFadeFrames, 0.0f, 0);
        }
        if (m_endTimer >= kNextModeAt) {
            if (m_inGame) {
                GameEnding();
            } else {
                ModeCtrl_GoNextMode();
                // kDone has no case in the switch, so the next mode is requested just once.
                m_state = kDone;
            }
        }
        break;
    case kSkipped:
        if (UIMgr_IsFadeFinished()) {
            ModeCtrl_GoNextMode();
            m_state = kDone;
        }
        break;
    case kHandOver:
        // In game mode the constructor adds no managers, so the game over screen is the one child
        // this class creates. The roll stays alive as its parent until the flag bit appears on it,
        // then kills itself.
        if (m_pFirstChild != nullptr && (m_pFirstChild->GetTaskFlags() & 0x80000000u) != 0) {
            Kill();
            m_state = kDone;
        }
        break;
    default:
        break;
    }
}

void CStaffRoll::Draw() {
    // Ends up as 3 in a normal frame, 1 during the hand-over, and 0 before creation or without the
    // environment.
    m_drawnPlayers = 0;
    if (!IsCreated()) {
        return;
    }
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_UISpr2);
    if (env == nullptr) {
        return;
    }
    ZeEnv* previous = ZeGetCurrentEnv();
    ZeSetCurrentEnv(env);
    if (m_state != kHandOver) {
        m_frame.Draw();
        float alpha = 1.0f;
        // Depends on the order of the state values: kEndFade and those above it take their alpha
        // from m_endTimer. At 45 that is 1 - 45 / 60 = 0.25, and from 60 on it is held at 0.
        if (m_state >= kEndFade) {
            alpha = 1.0f - m_endTimer / kRollFadeFrames;
            if (alpha < 0.0f) alpha = 0.0f;
        }
        m_roll.SetColorA(alpha);
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        const ZeVector3 shift = {0.0f, m_rollPosition, 0.0f};
        ZeMatrixTranslateSelf(&m, &shift);
        m_roll.Draw(&m);
        m_drawnPlayers += 2;
    }
    m_end.Draw();
    ++m_drawnPlayers;
    // Puts back the environment that was current before, so that later draws do not land in the
    // sprite one.
    ZeSetCurrentEnv(previous);
}

// Makes the roll the task of the current mode, with character and stage picked at random.
// StaffRoll_Create puts it under a given parent instead, where 9 and 3 still mean a random pick.
void CStaffRoll_Create() {
    if (g_CModeCtrl == nullptr) {
        return;
    }
    ModeCtrl_SetModeTask(new (std::nothrow) CStaffRoll(static_cast<RvTask*>(g_CModeCtrl), kRandomCharacter,
                                                       kRandomStage));
}

CStaffRoll* StaffRoll_Create(RvTask* parent, int32_t character, int32_t stage) {
    if (parent == nullptr) {
        return nullptr;
    }
    return new (std::nothrow) CStaffRoll(parent, character, stage);
}
