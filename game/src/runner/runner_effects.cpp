/*
 * Shows the runner's visual effects from one effect bank, in two ways. Lasting effects sit in
 * numbered slots: StartSlot empties the slot, hangs a new effect on a binder that follows a node
 * of an entity and keeps one reference, and StopSlot takes the effect out of the scene and gives
 * that reference back. One-shots are spawned, released at once and remove themselves; they either
 * follow an entity or stay where they appeared. Update watches only the joint bursts. Without a
 * model, a bank entry or memory an effect is simply not shown.
 */
#include "runner/runner_effects.h"

#include "runner/character.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"
#include "scene/node_binder.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/background_mgr.h"

#include <new>

namespace {

constexpr int kEffectBank = 52;
constexpr int32_t kEffectLayer = 9;
constexpr int32_t kJointNodeA = 45;
constexpr int32_t kJointNodeB = 49;
constexpr float kJointTrailDelay = 25.0f;

// By character number 1 to 8; index 0 is the default.
constexpr int32_t kSpeedAuraEntry[9] = {7, 16, 12, 9, 14, 10, 15, 13, 11};
// Added to the level's first entry below, so each level covers nine entries: 50 to 58, 59 to 67
// and 68 to 76. Character 2 at level 1 gets 59 + 4 = 63.
constexpr int32_t kRollLevelOffset[9] = {0, 8, 4, 1, 6, 2, 7, 5, 3};
constexpr int32_t kRollLevelEntry[3] = {50, 59, 68};
constexpr int32_t kLandingEntry[9] = {39, 47, 43, 40, 45, 41, 46, 44, 42};
constexpr int kGestureRankCue[4] = {0x60020, 0x60021, 0x60022, 0x60023};

// Keeps the table lookups in range: no runner, or a type outside 1 to 8 such as -1, gives the
// default index 0.
int CharacterIndex(const Character* runner) {
    const int32_t type = runner != nullptr ? runner->GetCharacterType() : 0;
    return type >= 1 && type <= 8 ? type : 0;
}

ZeMatrix Identity() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    return m;
}

ZeMatrix Translated(float x, float y, float z) {
    ZeMatrix m = Identity();
    const ZeVector3 t{x, y, z};
    ZeMatrixSetTranslation(&m, &t);
    return m;
}

// Rotation about one axis (0 x, 1 y, 2 z), then the translation.
ZeMatrix Rotated(int axis, ZeAngle angle, float x, float y, float z) {
    ZeMatrix m = Identity();
    // The rotation reads from a copy, so its source is not the matrix it is writing.
    const ZeMatrix base = m;
    if (axis == 0) ZeMatrixRotateX(&m, &base, angle);
    if (axis == 1) ZeMatrixRotateY(&m, &base, angle);
    if (axis == 2) ZeMatrixRotateZ(&m, &base, angle);
    const ZeVector3 t{x, y, z};
    ZeMatrixSetTranslation(&m, &t);
    return m;
}

// A binder on `entity` following `node`; null without an entity node or memory. The entity's
// node holds it.
EntityNodeBinder* MakeBinder(EntityObj* entity, int32_t node, const ZeMatrix& local) {
    if (entity == nullptr || entity->GetNode() == nullptr) return nullptr;
    auto* binder = new (std::nothrow) EntityNodeBinder;
    if (binder == nullptr) return nullptr;
    binder->InitWithMatrix(entity, node, &local);
    return binder;
}

// A self-removing effect of bank entry `entry` on `parent`; answers it with one reference for
// the caller, or null (nothing shown) without the entry or the parent.
FizmoEffect* SpawnOneShot(int32_t entry, SceneNode* parent) {
    size_t size = 0;
    const void* data = FizmoEffect_GetBankEffect(kEffectBank, entry, &size);
    if (data == nullptr || parent == nullptr) return nullptr;
    // Unit scale and no start delay: a one-shot begins at its bank size as soon as it is spawned.
    const float scale[3] = {1.0f, 1.0f, 1.0f};
    FizmoEffectRequest request{data, size, parent, scale, 0.0f};
    FizmoEffect* effect = nullptr;
    SpawnFizmoEffect(request, &effect, nullptr);
    return effect;
}

void OneShotOnBinder(int32_t entry, EntityObj* entity, const ZeMatrix& local, bool priority130 = false) {
    EntityNodeBinder* binder = MakeBinder(entity, 0, local);
    if (binder == nullptr) return;
    // The reference is needed only for the priority calls. After the two releases the scene alone
    // keeps the effect and its binder.
    if (FizmoEffect* effect = SpawnOneShot(entry, binder)) {
        if (priority130) {
            effect->SetPriorityOverride();
            effect->SetPriority130();
        }
        effect->Release();
    }
    binder->Release();
}

// A one-shot on a new node under the scene root, at `position` with the runner's orientation:
// it stays where it was spawned while the runner runs on.
void OneShotAt(const Character* runner, int32_t entry, const ZeVector& position) {
    SceneNode* root = SceneGetRootNode();
    if (root == nullptr || runner == nullptr) return;
    // The runner's matrix supplies the orientation; only its translation is replaced, so the
    // effect faces the way the runner did at that moment.
    ZeMatrix m = runner->GetModelMatrix();
    ZeMatrixSetTranslation(&m, &position);
    auto* node = new (std::nothrow) SceneNode;
    if (node == nullptr) return;
    node->InitWithMatrix(root, &m);
    if (FizmoEffect* effect = SpawnOneShot(entry, node)) effect->Release();
    node->Release();
}

// Elements 12 to 14 of the matrix are its translation, and dy raises the point above it. The
// runner is not tested here, so callers must rule out null first.
ZeVector RunnerPosition(const Character* runner, float dy) {
    const ZeMatrix m = runner->GetModelMatrix();
    return ZeVector{m.m[12], m.m[13] + dy, m.m[14], 1.0f};
}

} // namespace

RunnerEffects::RunnerEffects(Character* runner) : m_runner(runner) {}

EntityObj* RunnerEffects::Body() const {
    return m_runner != nullptr ? m_runner->model : nullptr;
}

// Lends the pointer without adding a reference; it is good only until the slot is stopped or
// refilled.
FizmoEffect* RunnerEffects::GetSlot(int32_t slot) const {
    return slot >= 0 && slot < kSlotCount ? m_slots[slot] : nullptr;
}

// The slot is emptied first, and its reference is given back last, so the effect stays alive
// through the stop and the detach. Unlike GetSlot this does not check the range, so the slot
// number must be a valid one.
void RunnerEffects::StopSlot(int32_t slot) {
    FizmoEffect* effect = m_slots[slot];
    if (effect == nullptr) return;
    m_slots[slot] = nullptr;
    effect->Stop();
    effect->DetachFromScene();
    effect->Release();
}

void RunnerEffects::StartSlot(int32_t slot, int32_t entry, EntityObj* entity, int32_t node, const ZeMatrix& local,
                              float scale, float startDelay) {
    // The old effect goes before anything can fail, so a missing bank entry or binder leaves the
    // slot empty rather than still showing the previous effect.
    StopSlot(slot);
    size_t size = 0;
    const void* data = FizmoEffect_GetBankEffect(kEffectBank, entry, &size);
    if (data == nullptr) return;
    EntityNodeBinder* binder = MakeBinder(entity, node, local);
    if (binder == nullptr) return;
    FizmoEffect* effect = nullptr;
    if (startDelay > 0.0f) {
        // Started by a timer under the binder after the delay of unscaled time.
        const float scales[3] = {scale, scale, scale};
        FizmoEffectRequest request{data, size, binder, scales, startDelay};
        SpawnFizmoEffect(request, &effect, nullptr);
        // Slot effects must not remove themselves: the slot decides when they go, through
        // StopSlot. The undelayed branch below sets the same.
        if (effect != nullptr) effect->SetAutoRemove(0);
    } else {
        effect = new (std::nothrow) FizmoEffect(nullptr, data, size);
        if (effect != nullptr) {
            effect->SetDrawLayer(kEffectLayer);
            effect->SetScale(scale, scale, scale);
            effect->Start();
            effect->SetAutoRemove(0);
            binder->AttachObject(effect);
        }
    }
    // The entity's node keeps the binder from here on. The effect's own reference moves into the
    // slot, which stays empty if the effect could not be made.
    binder->Release();
    m_slots[slot] = effect;
}

void RunnerEffects::StartShield() {
    StartSlot(kSlotShield, 35, Body(), 0, Translated(0.0f, 0.46f, 0.0f));
}

void RunnerEffects::StopShield() {
    StopSlot(kSlotShield);
}

int RunnerEffects::BreakShield(EntityObj* entity) {
    // Answers 0 and shows nothing without a running shield effect. That lets the caller repeat the
    // call every frame and still get a single break effect.
    if (m_slots[kSlotShield] == nullptr) return 0;
    StopSlot(kSlotShield);
    OneShotOnBinder(36, entity, Translated(0.0f, 0.46f, 0.0f));
    return 1;
}

void RunnerEffects::StartMagnet() {
    StartSlot(kSlotMagnet, 18, Body(), 0, Translated(0.0f, 0.46f, 0.0f));
    // The slot is empty when the start failed, so it is read back and tested before the priority
    // is set.
    if (FizmoEffect* effect = m_slots[kSlotMagnet]) {
        effect->SetPriorityOverride();
        effect->SetPriority130();
    }
}

void RunnerEffects::StopMagnet() {
    StopSlot(kSlotMagnet);
}

void RunnerEffects::StartBossEffect() {
    // A full turn is 65536 angle units, so -16383 is a turn of about -90 degrees around x.
    StartSlot(kSlotBoss, 78, Body(), 0, Rotated(0, ZeAngle(-16383), 0.0f, 0.46f, 0.0f));
}

void RunnerEffects::StopBossEffect() {
    StopSlot(kSlotBoss);
}

void RunnerEffects::StartSpeedAura() {
    StartSlot(kSlotSpeedAura, kSpeedAuraEntry[CharacterIndex(m_runner)], Body(), 0, Translated(0.0f, 0.46f, 0.0f));
}

void RunnerEffects::StopSpeedAura() {
    StopSlot(kSlotSpeedAura);
}

void RunnerEffects::StartPlacedEffect() {
    StartSlot(kSlotPlaced, 0, Body(), 0, Identity());
}

void RunnerEffects::StartPlacedEffect(EntityObj* entity, const float* position, const float* anglesDegrees) {
    // This is 65536 / 360, the angle units in one degree: 90 degrees gives about 16384.
    constexpr float kDegreesToAngle = 182.04443f;
    ZeMatrix m = Identity();
    if (anglesDegrees != nullptr) {
        ZeMatrixRotateYXZSelf(&m, ZeAngle(anglesDegrees[0] * kDegreesToAngle), ZeAngle(anglesDegrees[1] * kDegreesToAngle),
                              ZeAngle(anglesDegrees[2] * kDegreesToAngle));
    }
    // Null angles leave the effect unrotated and a null position leaves it at the node's origin.
    // Both overloads use the same slot, so starting one replaces the other.
    if (position != nullptr) {
        const ZeVector3 t{position[0], position[1], position[2]};
        ZeMatrixSetTranslation(&m, &t);
    }
    StartSlot(kSlotPlaced, 0, entity, 0, m);
}

void RunnerEffects::StopPlacedEffect() {
    StopSlot(kSlotPlaced);
}

void RunnerEffects::StartStateEffect() {
    StartSlot(kSlotState, 49, Body(), 0, Rotated(1, ZeAngle(16383), 0.0f, 0.0f, 0.0f));
}

void RunnerEffects::StopStateEffect() {
    StopSlot(kSlotState);
}

void RunnerEffects::SetRollLevel(EntityObj* entity, int32_t level) {
    // A level outside 0 to 2, such as -1, matches no slot here and therefore stops all three.
    for (int32_t l = 0; l < 3; ++l) {
        if (l != level) StopSlot(kSlotRoll0 + l);
    }
    // A level that is already running is left alone, so calling this every frame with the same
    // level does not restart its effect.
    if (level < 0 || level > 2 || m_slots[kSlotRoll0 + level] != nullptr) return;
    StartSlot(kSlotRoll0 + level, kRollLevelEntry[level] + kRollLevelOffset[CharacterIndex(m_runner)], entity, 0,
              Identity());
}

void RunnerEffects::StopRollLevels() {
    for (int32_t l = 0; l < 3; ++l) StopSlot(kSlotRoll0 + l);
}

void RunnerEffects::StartJointTrails() {
    // The first trail slot stands for the pair: while it is filled, further calls leave both
    // trails running.
    if (m_slots[kSlotTrail0] != nullptr) return;
    const ZeMatrix local = Rotated(2, ZeAngle(-16384), -5.0f, -5.0f, 0.0f);
    StartSlot(kSlotTrail0, 33, Body(), kJointNodeA, local, 100.0f, kJointTrailDelay);
    StartSlot(kSlotTrail1, 33, Body(), kJointNodeB, local, 100.0f, kJointTrailDelay);
}

void RunnerEffects::StopJointTrails() {
    if (m_slots[kSlotTrail0] == nullptr) return;
    StopSlot(kSlotTrail0);
    StopSlot(kSlotTrail1);
}

void RunnerEffects::StartJointBursts() {
    // The flag blocks a restart until Update has seen both bursts finish or StopJointBursts clears
    // it. If neither effect could be made, the next Update finds both slots empty and clears it
    // too.
    if (m_jointBursts != 0) return;
    const ZeMatrix local = Rotated(0, ZeAngle(-16384), -5.0f, -5.0f, 0.0f);
    StartSlot(kSlotBurst0, 34, Body(), kJointNodeA, local, 100.0f);
    StartSlot(kSlotBurst1, 34, Body(), kJointNodeB, local, 100.0f);
    m_jointBursts = 1;
}

void RunnerEffects::StopJointBursts() {
    StopSlot(kSlotBurst0);
    StopSlot(kSlotBurst1);
    m_jointBursts = 0;
}

void RunnerEffects::PlayRollBurst(EntityObj* entity) {
    OneShotOnBinder(8, entity, Identity());
}

void RunnerEffects::PlayLanding(EntityObj* entity) {
    OneShotOnBinder(kLandingEntry[CharacterIndex(m_runner)], entity, Identity());
}

void RunnerEffects::PlayRingBonus(EntityObj* entity, int32_t count) {
    // Entry 0 is a real bank entry, so -1 marks a count without an effect. Counts 3 and 5 show one
    // only while the runner's smallBonusFlag is set, and counts not listed show nothing.
    int32_t entry = -1;
    switch (count) {
    case 10: entry = 21; break;
    case 20: entry = 25; break;
    case 50: entry = 30; break;
    case 100: entry = 22; break;
    case 3: entry = m_runner != nullptr && m_runner->smallBonusFlag ? 27 : -1; break;
    case 5: entry = m_runner != nullptr && m_runner->smallBonusFlag ? 29 : -1; break;
    default: break;
    }
    if (entry >= 0) OneShotOnBinder(entry, entity, Identity(), true);
}

void RunnerEffects::PlayGestureRank(EntityObj* entity, int32_t rank) {
    if (rank < 1 || rank > 4) return;
    // Rank 1 uses entry 3 and the first cue, rank 4 entry 6 and the last. The sound plays even
    // when the effect cannot be shown.
    OneShotOnBinder(2 + rank, entity, Translated(0.0f, 0.5f, 0.0f));
    SoundMgr_PlaySE(kGestureRankCue[rank - 1], 1.0f);
}

void RunnerEffects::PlayBurstPair(EntityObj* entity) {
    // The first effect moves with the entity; the second stays at the runner's position of this
    // moment, at the same height of 0.7.
    OneShotOnBinder(2, entity, Translated(0.0f, 0.7f, 0.0f));
    if (m_runner != nullptr) OneShotAt(m_runner, 1, RunnerPosition(m_runner, 0.7f));
}

void RunnerEffects::PlayDeathSplat() {
    if (m_runner != nullptr) OneShotAt(m_runner, 17, RunnerPosition(m_runner, 0.5f));
}

void RunnerEffects::PlayFallSplash() {
    if (m_runner == nullptr) return;
    ZeVector p = RunnerPosition(m_runner, 0.0f);
    // The splash keeps the runner's x and z but sits 0.1 above the water, however far the runner
    // has fallen.
    p.y = BackgroundGetWaterHeight() + 0.1f;
    OneShotAt(m_runner, 77, p);
}

void RunnerEffects::PlayRespawn() {
    if (m_runner != nullptr) OneShotAt(m_runner, 19, RunnerPosition(m_runner, 0.5f));
}

void RunnerEffects::Update() {
    if (m_jointBursts == 0) return;
    for (int32_t slot : {kSlotBurst0, kSlotBurst1}) {
        // Slot effects do not remove themselves, so a finished burst is taken out here. The two
        // may end on different frames, and the flag falls only when both slots are empty.
        if (m_slots[slot] != nullptr && m_slots[slot]->IsFinished()) StopSlot(slot);
    }
    if (m_slots[kSlotBurst0] == nullptr && m_slots[kSlotBurst1] == nullptr) m_jointBursts = 0;
}

void RunnerEffects::ReleaseAll() {
    // The roll bursts are let go without a stop: their binders keep them until the runner's
    // nodes go.
    for (int32_t l = 0; l < 3; ++l) {
        if (FizmoEffect* effect = m_slots[kSlotRoll0 + l]) {
            m_slots[kSlotRoll0 + l] = nullptr;
            effect->Release();
        }
    }
    // The loop above must come first: it has emptied these slots, so this call finds nothing left
    // to stop.
    StopRollLevels();
    StopShield();
    StopMagnet();
    StopBossEffect();
    StopSpeedAura();
    StopPlacedEffect();
    StopStateEffect();
    StopJointTrails();
    // Also clears the burst flag, so a later StartJointBursts is not blocked.
    StopJointBursts();
}
