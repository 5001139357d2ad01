/*
 * Runs a fixed table of ten boss effects and a timed blink. A request only writes a state; Update
 * turns it into a replay, places the effect from the boss's world matrix and a body node, and Draw
 * takes whatever is still marked playing. The table row, the player, the entry id and the state of
 * an effect share one index. Start must run before LaunchFlash can do anything, since it fetches
 * the missile chase. The blink has its own timer and does not touch the effect states.
 */
#include "boss/boss_visual.h"

#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/boss_missile_chase.h"
#include "boss/boss_object.h"
#include "render/env_mgr.h"
#include "render/fizmotic_forester.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"

#include "kx/kx_math.h"
#include "zerith/ze_env.h"

namespace {

// Pause levels from this one up stop the effects.
constexpr uint16_t kPauseLevel = 3;
constexpr int16_t kDrawKey = 127;
constexpr float kEffectScale = 2.0f;
// The turned placement of effects 8 and 9.
constexpr float kTurnedShiftX = 3.0f;
constexpr ZeAngle kTurnedY = 16384;
constexpr ZeAngle kTurnedX = 3640;

// kAtNode follows the live node. kAtSavedMatrix uses the translation stored by TriggerHit, which
// is in model space, so the effect still moves with the boss but no longer with the node's
// animation.
enum Placement { kAtNode, kAtSavedMatrix, kAtTurnedNode };

struct EffectRow {
    int32_t playerNode;  // the player's model-node index
    int32_t placeNode;   // the body node the effect is placed at
    int32_t file;        // of bank 60
    Placement placement;
};

// Row order matters: the methods address effects by number. Hit 1, for example, uses rows 3 and 6,
// which both name body node 40.
constexpr EffectRow kEffects[kBossEffectCount] = {
    {44, 44, 6, kAtNode},        {43, 43, 6, kAtNode},        {41, 41, 1, kAtNode},
    {40, 40, 2, kAtNode},        {42, 42, 3, kAtNode},        {-1, 41, 4, kAtSavedMatrix},
    {-1, 40, 4, kAtSavedMatrix}, {-1, 42, 4, kAtSavedMatrix}, {42, 42, 0, kAtTurnedNode},
    {42, 42, 0, kAtTurnedNode},
};

// Idle must stay 0 to match the zero-initialised m_states, and GetPlayState hands these numbers
// out as plain integers.
enum : int32_t { kIdle = 0, kRequested = 1, kPlaying = 2, kDone = 3 };

Drovik* BossObject() {
    Boss* boss = GetBoss();
    return boss != nullptr ? boss->GetDrovik() : nullptr;
}

// The body node's model-space matrix; the identity without a body.
ZeMatrix BodyNodeMatrix(int32_t node) {
    // Starting from the identity gives a zero translation without a body, which puts the effect at
    // the boss's own origin.
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    Drovik* object = BossObject();
    if (object != nullptr && object->GetBody() != nullptr) {
        object->GetBody()->GetNodeMatrix(&m, node);
    }
    return m;
}

ZeVector3 TranslationOf(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }

}  // namespace

BossVisualController::BossVisualController(RvTask* parent) : RvTask(parent), m_parentTask(parent) {
    ZeMatrixIdentity(&m_savedMatrix);
    for (int i = 0; i < kBossEffectCount; ++i) {
        m_nodeIndices[i] = kEffects[i].placeNode;
        // Stays -1 when the bank has no data for this effect.
        m_entryIds[i] = -1;
        m_players[i] = new FizmoticForester(kEffects[i].playerNode);
        if (m_players[i] == nullptr) {
            continue;
        }
        size_t size = 0;
        if (const void* data = FizmoEffect_GetBankEffect(kBossEffectBank, kEffects[i].file, &size)) {
            m_entryIds[i] = m_players[i]->Load(data, size, 1);
        }
        m_players[i]->SetLoop(0);
    }
}

BossVisualController::~BossVisualController() {
    // Taken by reference so that the null below lands in the array and not in a copy.
    for (FizmoticForester*& player : m_players) {
        if (player != nullptr) {
            player->Unload(-1);
            delete player;
            player = nullptr;
        }
    }
}

void BossVisualController::Start() {
    m_showRequest = 0;
    Boss* boss = GetBoss();
    m_missileChase = boss != nullptr ? boss->GetMissileChase() : nullptr;
    // Set opposite to m_showRequest, so the two differ until the first UpdateBlink copies one over
    // the other.
    m_lastShowRequest = 1;
    m_blinkTimer = 0.0f;
    m_blinkMode = 2;
    m_blinkRate = 8.0f;
    m_blinkTime = 0.5f;
}

void BossVisualController::SetEnabled(bool enabled) {
    m_enabled = enabled ? 1 : 0;
    if (!enabled) {
        // This also drops requests not yet started, so enabling again resumes nothing; each effect
        // needs a new request.
        for (int32_t& state : m_states) {
            state = kIdle;
        }
    }
}

void BossVisualController::Request(int i) {
    if (m_players[i] != nullptr) {
        m_states[i] = kRequested;
    }
}

void BossVisualController::LaunchFlash() {
    if (m_missileChase == nullptr) {
        return;
    }
    const int32_t side = m_missileChase->GetLaunchSide();
    // A side other than 0 or 1 starts no flash.
    if (side == 1) {
        Request(0);
    } else if (side == 0) {
        Request(1);
    }
}

void BossVisualController::TriggerHit(int i) {
    if (i < 0 || i > 2) {
        return;
    }
    Request(2 + i);
    Request(5 + i);
    // One matrix serves effects 5 to 7, so a new hit also moves an earlier one of them that is
    // still playing.
    m_savedMatrix = BodyNodeMatrix(m_nodeIndices[5 + i]);
}

void BossVisualController::StartEffect8() { Request(8); }

void BossVisualController::BuildEffects8And9() {
    for (int i : {8, 9}) {
        if (m_players[i] != nullptr) {
            m_players[i]->Play(m_entryIds[i]);
        }
        // Done keeps Update from replaying or placing them, while PreUpdate and PostUpdate still
        // reach their players because those ignore the state.
        m_states[i] = kDone;
    }
}

void BossVisualController::StartBlink() {
    m_blinkTimer = m_blinkTime;
    m_blinkMode = 0;
}

void BossVisualController::Place(int i, ZeMatrix* out) const {
    Boss* boss = GetBoss();
    if (boss != nullptr) {
        boss->GetWorldMatrix(out);
    } else {
        ZeMatrixIdentity(out);
    }
    const int32_t node = m_nodeIndices[i];
    if (node == -1) {
        return;
    }
    ZeMatrix moved;
    switch (kEffects[i].placement) {
    case kAtNode:
    case kAtSavedMatrix: {
        // Only the translation is taken; the node's own rotation is dropped and the effect keeps
        // the boss's orientation.
        const ZeVector3 shift =
            TranslationOf(kEffects[i].placement == kAtNode ? BodyNodeMatrix(node) : m_savedMatrix);
        ZeMatrixTranslate(&moved, out, &shift);
        kxScaleMatrix(out->m, moved.m, kEffectScale, kEffectScale, kEffectScale);
        break;
    }
    case kAtTurnedNode: {
        ZeVector3 shift = TranslationOf(BodyNodeMatrix(node));
        // This placement is not scaled; kEffectScale applies to the other two only.
        shift.x -= kTurnedShiftX;
        ZeMatrixTranslate(&moved, out, &shift);
        ZeMatrix turned;
        ZeMatrixRotateY(&turned, &moved, kTurnedY);
        ZeMatrixRotateX(out, &turned, kTurnedX);
        break;
    }
    }
}

void BossVisualController::PreUpdate() {
    if (!PauseMgr_IsLevelBelow(kPauseLevel)) {
        return;
    }
    for (FizmoticForester* player : m_players) {
        if (player != nullptr) {
            player->PreUpdate();
        }
    }
}

void BossVisualController::Update() {
    if (!PauseMgr_IsLevelBelow(kPauseLevel)) {
        return;
    }
    for (int i = 0; i < kBossEffectCount; ++i) {
        FizmoticForester* player = m_players[i];
        // Falls through to the playing branch, so a requested effect is already placed in the
        // frame it starts, before it is first drawn.
        if (m_states[i] == kRequested) {
            if (player != nullptr) {
                player->Replay(m_entryIds[i]);
            }
            m_states[i] = kPlaying;
        }
        if (m_states[i] != kPlaying || player == nullptr) {
            continue;
        }
        ZeMatrix place;
        Place(i, &place);
        player->SetMatrix(place.m);
        // Game-speed time, so the effects slow down with the game, unlike the blink.
        player->SetTimeStep(GetFrameDeltaGS());
        player->UpdateMatrix(nullptr);
        if (player->IsPlayEnd(m_entryIds[i]) != 0) {
            m_states[i] = kDone;
        }
    }
}

// There is no pause check here: a playing effect stays on screen during a pause, at the place its
// last Update gave it.
void BossVisualController::Draw() {
    if (ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_Game)) {
        if (ZeRenderAttr* attr = env->DetachAttr()) {
            attr->priority = kDrawKey;
        }
    }
    for (int i = 0; i < kBossEffectCount; ++i) {
        if (m_states[i] == kPlaying && m_players[i] != nullptr) {
            m_players[i]->Draw();
        }
    }
}

void BossVisualController::PostUpdate() {
    if (!PauseMgr_IsLevelBelow(kPauseLevel)) {
        return;
    }
    for (FizmoticForester* player : m_players) {
        if (player != nullptr) {
            player->PostUpdate();
        }
    }
}

void BossVisualController::UpdateBlink() {
    m_lastShowRequest = m_showRequest;
    // The timer keeps falling below 0 between blinks; StartBlink assigns it instead of adding, so
    // the leftover does not shorten the next one.
    m_blinkTimer -= GetFrameDelta() / 60.0f;
    if (m_blinkTimer > 0.0f) {
        // Each value of b lasts 1/16 second at rate 8. With 0.25 seconds left b is 4, even, and
        // passes true; with 0.2 left, 3.2 truncates to 3 and passes false.
        const int b = static_cast<int>(m_blinkRate * m_blinkTimer * 2.0f);
        Boss* boss = GetBoss();
        BossAnimationController* anim = boss != nullptr ? boss->GetAnimationController() : nullptr;
        if (anim != nullptr) {
            anim->ShowSecondBody(b % 2 == 0);
        }
    }
}
