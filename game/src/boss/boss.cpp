/*
 * Holds the boss's scene object and switches its controller tasks according to the battle phase.
 * The battle system constructs the boss, then calls CreateControllers; from then on each
 * "OnBossBattlePhaseStart" event leads to OnPhaseStart, which looks the phase up in the battle
 * system and sets the switches. Shutdown turns the controllers off before the boss is deleted.
 * Pointers are tested before use because the allocations may fail, so a boss with missing parts
 * still runs.
 */
#include "boss/boss.h"

#include "app/event_dispatch.h"
#include "app/score.h"
#include "boss/battle_system.h"
#include "boss/boss_anim.h"
#include "boss/boss_attack.h"
#include "boss/boss_audio.h"
#include "boss/boss_flyby.h"
#include "boss/boss_mines.h"
#include "boss/boss_missile_chase.h"
#include "boss/boss_move.h"
#include "boss/boss_object.h"
#include "boss/boss_visual.h"
#include "cabinet/backup_mgr.h"
#include "runner/player_mgr.h"

#include <new>

namespace {

constexpr int kListenerPriority = 2;
// PlayerMgrApplyEvent kind that clears a player's lives.
constexpr int kPlayerEventClearLives = 6;

} // namespace

Boss::Boss(RvTask* parent) : RvTask(parent) {
    ZeMatrix zero = {};
    m_reserved = zero;
    EventDispatch::AddListener("OnBossBattlePhaseStart", this, &Boss::OnPhaseStart, kListenerPriority);
    const ZeVector origin{0.0f, 0.0f, 0.0f, 1.0f};
    const ZeVector3i noRotation{0, 0, 0};
    m_drovik = new (std::nothrow) Drovik(origin, noRotation);
}

Boss::~Boss() {
    // A tree destroyed from the leaves up deletes the boss before its battle system.
    if (BossBattleSystem* battle = GetBossBattleSystem(); battle != nullptr && battle->m_boss == this) {
        // Without this the battle system would keep a dangling pointer and delete the boss a
        // second time in its Reset. When DeleteBoss started the deletion, m_boss is already null
        // and the test above fails.
        battle->m_boss = nullptr;
    }
    EventDispatch::RemoveOwner(this);
    if (m_drovik != nullptr) {
        m_drovik->DetachFromScene();
        m_drovik->Release();
        m_drovik = nullptr;
    }
}

// All controllers are created before the first one is started or bound, and the switches are set
// last. They are children of this task, so nothing here deletes them. A second call would
// overwrite the pointers while the first set stayed in the tree.
void Boss::CreateControllers() {
    m_visual = new (std::nothrow) BossVisualController(this);
    m_audio = new (std::nothrow) BossAudioController(this);
    m_missileChase = new (std::nothrow) BossMissileChase(this);
    m_mineDeployment = new (std::nothrow) BossMineDeployment(this);
    m_flyBy = new (std::nothrow) BossFlyBy(this);
    m_flyOff = new (std::nothrow) BossFlyOff(this);
    m_attack = new (std::nothrow) BossAttack(this);
    m_movement = new (std::nothrow) BossMovementController(this);
    m_animation = new (std::nothrow) BossAnimationController(this);

    if (m_visual) m_visual->Start();
    if (m_animation) m_animation->Start();
    if (m_missileChase) m_missileChase->Start();
    if (m_flyBy) m_flyBy->Start();
    if (m_flyOff) m_flyOff->Start();
    if (m_attack) m_attack->Bind();
    if (m_movement) m_movement->Reset();

    // Chase, fly-by, fly-off and attack wait for a phase that needs them. Visual, movement,
    // animation and audio start switched on, and OnPhaseStart never switches movement or audio.
    if (m_missileChase) m_missileChase->SetEnabled(false);
    if (m_flyBy) m_flyBy->SetEnabled(false);
    if (m_flyOff) m_flyOff->SetEnabled(false);
    if (m_mineDeployment) m_mineDeployment->SetEnabled(true);
    if (m_attack) m_attack->SetActive(false);
    if (m_visual) m_visual->SetEnabled(true);
    if (m_movement) m_movement->SetEnabled(true);
    if (m_animation) m_animation->SetEnabled(true);
    if (m_audio) m_audio->SetEnabled(true);
    if (m_mineDeployment) m_mineDeployment->SetEnabled(true);
}

void Boss::Shutdown() {
    if (m_flyBy) m_flyBy->SetEnabled(false);
    if (m_flyOff) m_flyOff->SetEnabled(false);
    if (m_mineDeployment) m_mineDeployment->SetEnabled(false);
    if (m_attack) m_attack->SetActive(false);
    if (m_visual) m_visual->SetEnabled(false);
    if (m_movement) m_movement->SetEnabled(false);
    if (m_animation) m_animation->SetEnabled(false);
    if (m_audio) m_audio->SetEnabled(false);
    if (m_missileChase) m_missileChase->SetEnabled(false);
}

void Boss::OnPhaseStart(void* arg) {
    BossBattleSystem* battle = GetBossBattleSystem();
    if (arg == nullptr || battle == nullptr) {
        return;
    }
    // The record lies inside the battle system's vector and is used down to SetSteps below, so the
    // phase list must not change while this handler runs.
    const BossBattlePhase* phase = battle->GetPhase(*static_cast<const int32_t*>(arg));
    if (phase == nullptr) {
        return;
    }
    bool show = true;
    bool chase = false;
    bool flyBy = false;
    bool flyOff = false;
    bool mines = false;
    bool attack = false;
    // The arcade list with the kinds 0, 1, 4, 7, 8, 10 gives in turn: hidden, fly-by, missile
    // chase, fly-off, attack, hidden. A kind not listed shows the boss with all five switchable
    // controllers off.
    switch (phase->kind) {
    case 0:
    case 2:
    case 9:
        show = false;
        break;
    case 1:
        flyBy = true;
        Score_SetVisible(1);
        break;
    case 3:
    case 4:
        chase = true;
        break;
    case 5:
    case 6:
        mines = true;
        break;
    case 7:
        // The chase is switched off further down, but its missiles are removed here so that none
        // are left for the fly-off.
        if (m_missileChase) m_missileChase->RemoveMissiles();
        flyOff = true;
        break;
    case 8:
        attack = true;
        break;
    case 10:
        show = false;
        if (m_animation) m_animation->SetEnabled(false);
        // In this combination Prepare adds no "Vulnerable" phase, so the battle goes from the
        // transition straight to this one, and the player's lives are cleared here.
        if (BackupMgr_GetGameMode() == 0 && BackupMgr_GetRedemptionOption68() == 0) {
            PlayerMgrApplyEvent(0, kPlayerEventClearLives, 0);
        }
        break;
    default:
        break;
    }
    if (m_visual) m_visual->SetShowRequest(show);
    if (m_missileChase) {
        m_missileChase->SetEnabled(chase);
        if (chase) m_missileChase->SetSteps(phase->missileSteps);
    }
    if (m_mineDeployment) m_mineDeployment->SetEnabled(mines);
    if (m_flyBy) m_flyBy->SetEnabled(flyBy);
    if (m_attack) m_attack->SetActive(attack);
    if (m_flyOff) m_flyOff->SetEnabled(flyOff);
}

void Boss::SetPosition(const ZeVector& position) {
    if (m_drovik) m_drovik->SetPosition(position);
}

// A null target is ignored. Without the boss object the origin with w = 1 is written, so the
// caller's variable is set either way.
void Boss::GetPosition(ZeVector* position) const {
    if (position == nullptr) return;
    if (m_drovik) {
        m_drovik->GetPosition(position);
    } else {
        *position = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    }
}

void Boss::SetLocalMatrix(const ZeMatrix& matrix) {
    if (m_drovik) m_drovik->SetLocalMatrix(matrix);
}

void Boss::GetLocalMatrix(ZeMatrix* matrix) const {
    if (matrix == nullptr) return;
    if (m_drovik) {
        m_drovik->GetLocalMatrix(matrix);
    } else {
        ZeMatrixIdentity(matrix);
    }
}

void Boss::GetWorldMatrix(ZeMatrix* matrix) const {
    if (matrix == nullptr) return;
    if (m_drovik) {
        m_drovik->GetWorldMatrix(matrix);
    } else {
        ZeMatrixIdentity(matrix);
    }
}
