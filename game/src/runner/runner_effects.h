// The runner's effect attachments: the shield bubble, magnet aura, speed aura, roll bursts,
// landing puffs, ring bonuses, death and respawn effects and joint trails. This build shows no
// effect: every operation does nothing. Owned by its Character; main thread only.
#pragma once

#include <cstdint>

class Character;
class EntityObj;

class RunnerEffects {
public:
    explicit RunnerEffects(Character* runner) : m_runner(runner) {}

    void StartShield() {}
    void StopShield() {}
    // Stops the shield bubble and plays its break: 1 when a bubble was shown, 0 (always in this
    // build) otherwise.
    int BreakShield(EntityObj*) { return 0; }
    void StartMagnet() {}
    void StopMagnet() {}
    void StartBossEffect() {}
    void StopBossEffect() {}
    void StartSpeedAura() {}
    void StopSpeedAura() {}
    // With no arguments: the effect at the body node without offset or rotation.
    void StartPlacedEffect() {}
    void StartPlacedEffect(EntityObj*, const float* /*position*/, const float* /*anglesDegrees*/) {}
    void StopPlacedEffect() {}
    void StartStateEffect() {}
    void StopStateEffect() {}
    void SetRollLevel(EntityObj*, int32_t) {}
    void StopRollLevels() {}
    void StartJointTrails() {}
    void StopJointTrails() {}
    void StartJointBursts() {}
    void StopJointBursts() {}
    void PlayRollBurst(EntityObj*) {}
    void PlayLanding(EntityObj*) {}
    void PlayRingBonus(EntityObj*, int32_t) {}
    void PlayGestureRank(EntityObj*, int32_t) {}
    void PlayBurstPair(EntityObj*) {}
    void PlayDeathSplat() {}
    void PlayFallSplash() {}
    void PlayRespawn() {}
    void Update() {}
    void ReleaseAll() {}

    Character* GetRunner() const { return m_runner; }

private:
    Character* m_runner;
};
