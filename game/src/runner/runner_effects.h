// The runner's effect attachments: the shield bubble, magnet aura, speed aura, roll bursts,
// landing puffs, ring bonuses, death and respawn effects and joint trails, all effects of the
// effect bank. Persistent effects hang on binders of the runner's body entity and stay until
// stopped; one-shots remove themselves when they end. Effects whose bank entry is missing are
// not shown. Owned by its Character; main thread only.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

class Character;
class EntityObj;
class FizmoEffect;

class RunnerEffects {
public:
    enum Slot : int32_t {
        kSlotRoll0 = 0,
        kSlotRoll1 = 1,
        kSlotRoll2 = 2,
        kSlotShield = 3,
        kSlotMagnet = 4,
        kSlotBoss = 5,
        kSlotSpeedAura = 6,
        kSlotPlaced = 7,
        kSlotState = 8,
        kSlotTrail0 = 9,
        kSlotTrail1 = 10,
        kSlotBurst0 = 11,
        kSlotBurst1 = 12,
        kSlotCount = 13,
    };

    explicit RunnerEffects(Character* runner);
    // Lets every slot go (ReleaseAll).
    ~RunnerEffects() { ReleaseAll(); }
    RunnerEffects(const RunnerEffects&) = delete;
    RunnerEffects& operator=(const RunnerEffects&) = delete;

    void StartShield();
    void StopShield();
    // Stops the shield bubble and plays its break on `entity`: 1 when a bubble was shown, 0 (and
    // nothing played) otherwise.
    int BreakShield(EntityObj* entity);
    void StartMagnet();
    void StopMagnet();
    void StartBossEffect();
    void StopBossEffect();
    void StartSpeedAura();
    void StopSpeedAura();
    // With no arguments: the effect at the body node without offset or rotation.
    void StartPlacedEffect();
    void StartPlacedEffect(EntityObj* entity, const float* position, const float* anglesDegrees);
    void StopPlacedEffect();
    void StartStateEffect();
    void StopStateEffect();
    // Shows the burst of roll level 0, 1 or 2 (kept when already shown) and stops the others.
    void SetRollLevel(EntityObj* entity, int32_t level);
    void StopRollLevels();
    // The trails show 25 frames of unscaled time after the call; nothing while they exist.
    void StartJointTrails();
    void StopJointTrails();
    // Nothing while the bursts exist; they go by themselves once finished (Update).
    void StartJointBursts();
    void StopJointBursts();
    void PlayRollBurst(EntityObj* entity);
    void PlayLanding(EntityObj* entity);
    // `count` is 10, 20, 50 or 100, or 3 or 5 with the runner's small-bonus flag; others show
    // nothing.
    void PlayRingBonus(EntityObj* entity, int32_t count);
    // `rank` 1 to 4; others show nothing.
    void PlayGestureRank(EntityObj* entity, int32_t rank);
    void PlayBurstPair(EntityObj* entity);
    void PlayDeathSplat();
    void PlayFallSplash();
    void PlayRespawn();
    void Update();
    // At the runner's end: every slot is let go.
    void ReleaseAll();

    Character* GetRunner() const { return m_runner; }
    // The effect of a slot, null when idle.
    FizmoEffect* GetSlot(int32_t slot) const;
    int32_t HasJointBursts() const { return m_jointBursts; }

private:
    void StopSlot(int32_t slot);
    // A persistent effect of bank entry `entry` on a binder of `entity` at `node`.
    void StartSlot(int32_t slot, int32_t entry, EntityObj* entity, int32_t node, const ZeMatrix& local,
                   float scale = 1.0f, float startDelay = 0.0f);
    EntityObj* Body() const;

    Character* m_runner;
    FizmoEffect* m_slots[kSlotCount] = {};
    int32_t m_jointBursts = 0;
};
