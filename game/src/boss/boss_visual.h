// The boss's visual controller: the boss's ten effect-tool effects (launch flashes, hit bursts
// and the like from the boss effect bank 60), placed on the boss every frame and drawn into the
// game's main render environment, and the damage blink that alternates the boss between its two
// body instances.
//
// Each effect has a play state: 0 idle, 1 start requested, 2 playing, 3 done. A request sets 1;
// the next update replays the effect from its start and sets 2, so a request while an effect
// plays restarts it. Only playing effects are placed and drawn. Effects do nothing while the
// pause level is 3 or more; the blink runs on unscaled time and goes on while paused.
//
// Needs the boss task reachable through GetBoss for placement and the blink. A missing effect
// file leaves its effect empty (it ends at once). Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>

class BossMissileChase;
class FizmoticForester;

constexpr int kBossEffectCount = 10;
// The boss effect bank.
constexpr int kBossEffectBank = 60;

class BossVisualController : public RvTask {
public:
    // Builds the ten players and loads their effects (played, loop mode off).
    explicit BossVisualController(RvTask* parent);
    // Unloads every entry and deletes the players.
    ~BossVisualController() override;

    // Pass A: every player's pre-update (pause level below 3).
    void PreUpdate() override;
    // Pass B: starts the requested effects, places and advances the playing ones.
    void Update() override;
    // Pass B, after the children: the damage blink.
    void UpdateAfterChildren() override { UpdateBlink(); }
    // Pass C: the playing effects into ENV_ID_Game with draw key 127.
    void Draw() override;
    // Pass D: every player's post-update (pause level below 3).
    void LateUpdate() override { PostUpdate(); }

    // Takes the boss's missile chase; show request off, last show request on, blink reset.
    void Start();
    // Disabling resets all ten play states to 0.
    void SetEnabled(bool enabled);
    bool IsEnabled() const { return m_enabled != 0; }
    // 1 while the boss's effects are to be shown (written by the boss at each phase start).
    void SetShowRequest(bool show) { m_showRequest = show ? 1 : 0; }
    bool GetShowRequest() const { return m_showRequest != 0; }

    // The missile chase's launch side picks the flash: side 1 effect 0, side 0 effect 1.
    void LaunchFlash();
    // Hit i (0..2): effect 2 + i, and effect 5 + i at the body node's matrix saved now.
    void TriggerHit(int i);
    void StartEffect8();
    // Plays entries 8 and 9 into their players and marks both done: this controller neither
    // places nor draws them.
    void BuildEffects8And9();
    // A half-second blink (a running one restarts).
    void StartBlink();
    // Copies the show request and runs one blink step on unscaled time.
    void UpdateBlink();
    void PostUpdate();

    // State for the owners and tests.
    int32_t GetPlayState(int i) const { return i >= 0 && i < kBossEffectCount ? m_states[i] : -1; }
    FizmoticForester* GetPlayer(int i) const { return i >= 0 && i < kBossEffectCount ? m_players[i] : nullptr; }
    int32_t GetEntryId(int i) const { return i >= 0 && i < kBossEffectCount ? m_entryIds[i] : -1; }
    int32_t GetNodeIndex(int i) const { return i >= 0 && i < kBossEffectCount ? m_nodeIndices[i] : -1; }
    const ZeMatrix& GetSavedMatrix() const { return m_savedMatrix; }
    float GetBlinkTimer() const { return m_blinkTimer; }
    int32_t GetBlinkMode() const { return m_blinkMode; }
    bool GetLastShowRequest() const { return m_lastShowRequest != 0; }

private:
    void Request(int i);
    // The boss's world matrix moved to effect i's place.
    void Place(int i, ZeMatrix* out) const;

    uint8_t m_enabled = 0;
    uint8_t m_showRequest = 0;
    BossMissileChase* m_missileChase = nullptr;  // not owned
    uint8_t m_lastShowRequest = 0;
    float m_blinkTimer = 0.0f;  // seconds
    int32_t m_blinkMode = 2;
    float m_blinkRate = 8.0f;
    float m_blinkTime = 0.5f;
    RvTask* m_parentTask = nullptr;  // the boss
    FizmoticForester* m_players[kBossEffectCount] = {};
    int32_t m_states[kBossEffectCount] = {};
    int32_t m_nodeIndices[kBossEffectCount] = {};
    int32_t m_entryIds[kBossEffectCount] = {};
    ZeMatrix m_savedMatrix;
};
