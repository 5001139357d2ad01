// The player's attack on the boss in the vulnerable phase (phase kind 8). After the runner's
// spring (BeginAttack) it brings the boss down in front of the runner along the approach curve,
// runs one hit per attack step of the phase through the gesture recogniser (arcade play: hits 0
// and 1 as direction gestures, hit 2 as a tap; redemption play: only hit 2, or three taps with the
// new redemption attack), slows the game around every hit along the hit's speed curve, scores the
// hits, pays the jackpot on the final hit and ends in the success or the failure sequence, which
// ends the phase. Attack timers run on game-speed seconds x timeScale (1.2). A child task of the
// boss, which switches it on at the start of phase kind 8 and off otherwise; switching it off
// returns it to idle and the game speed to 1.0 at once. Pass B updates, pass C draws.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <memory>
#include <string>

class BossMovementController;
class BossAnimationController;
class BossVisualController;
class BossBattleGestrue;
class BossAttackGauge;
class CUIBossAttackRank;
class CUIBossAttackCall;
class KeyframeCurve;
struct BossBattlePhase;

// One hit of the attack (or a miss of it): the boss body joint struck, the slow-motion timing and
// curve, the score points, and the joint's world matrix taken by Bind.
struct BossHitPoint {
    std::string name;
    int32_t node = 0;
    float lead = 0.0f;    // seconds before the curve's end part
    float length = 0.0f;  // rest of the curve, seconds
    int32_t points = 0;
    std::unique_ptr<KeyframeCurve> speedCurve;
    ZeMatrix matrix;

    BossHitPoint();
    ~BossHitPoint();
};

// The speed curves of the hits, built fresh: curve H (hits 0 and 1), curve F (hit 2; its two
// lowest keys 0.8 with `demo`), curve M (the miss of hits 0 and 1) and the approach blend.
std::unique_ptr<KeyframeCurve> BossAttackCurveH();
std::unique_ptr<KeyframeCurve> BossAttackCurveF(bool demo);
std::unique_ptr<KeyframeCurve> BossAttackCurveM();
std::unique_ptr<KeyframeCurve> BossAttackApproachCurve();

class BossAttack : public RvTask {
public:
    // The hit records and curves (hit points from "BOSS_HIT_POINTS_1" and "_2", the final miss
    // from the rules "GetBossHitMissTimes" and "GetBossHitMissCure"), the recogniser (child task),
    // the rank widget (started in state 0), the call-out and the hint gauge.
    explicit BossAttack(RvTask* parent);
    // Deletes the records, curves and widgets and removes the listeners.
    ~BossAttack() override;

    // Takes the boss's movement, animation and visual controllers and the hit joints' world
    // matrices (hit 2's moved by (0, -1, 1)).
    void Bind();
    // On: listens (priority 2) to "OnBossBattleOutroStart", "OnBossBattleOutroEnd",
    // "OnGestureInput" and "OnGestureDirectionConfirm". Off: removes them, attack state -1, game
    // speed 1.0.
    void SetActive(bool active);
    bool IsActive() const { return m_active; }
    // Starts the attack (state 0). Redemption play also restarts the current camera and begins
    // before hit 0 with the new redemption attack, else before hit 2; arcade play before hit 0.
    void BeginAttack();

    // The input window is open: start delay over, window left, and the phase has a current hit.
    bool IsGestureOpen() const;
    // The current hit record's matrix; identity (and false) outside hits 0..2.
    bool GetHitPointMatrix(ZeMatrix* out) const;
    // The hit's result is being shown (hit state 7).
    bool IsShowingResult() const { return m_hitState == 7; }
    // The reticule's marker is in its zone.
    bool IsReticleOnTarget() const;
    // The final hit may pay the jackpot: always, except in redemption play outside the boss demo
    // with the jackpot draw switch (settings word 84) set, where the payout controller decides.
    bool CanAwardBossBonus() const;

    void Update() override;
    void Draw() override;

    // For the recogniser.
    int32_t GetHitIndex() const { return m_hitIndex; }
    float GetWindow() const { return m_window; }
    void SetStartDelay(float seconds) { m_startDelay = seconds; }

    // State for the camera, the runner and the tests.
    int32_t GetAttackState() const { return m_attackState; }
    int32_t GetApproachState() const { return m_approachState; }
    int32_t GetHitState() const { return m_hitState; }
    int32_t GetSuccessState() const { return m_successState; }
    int32_t GetFailState() const { return m_failState; }
    int32_t GetOutroEndState() const { return m_outroEndState; }
    float GetCurrentSpeed() const { return m_currentSpeed; }
    float GetApproachTime() const { return m_approachTime; }
    const BossHitPoint* GetHitPoint(int i) const;
    const BossHitPoint* GetMissPoint(int i) const { return i == 2 ? m_missPoint3.get() : m_missPoint12.get(); }
    BossBattleGestrue* GetGesture() const { return m_gesture; }
    CUIBossAttackRank* GetRankWidget() const { return m_rankWidget.get(); }
    CUIBossAttackCall* GetRedemptionPrompt() const { return m_redemptionPrompt.get(); }
    BossAttackGauge* GetHint() const { return m_hint.get(); }
    // The last hint stage started (-1 none yet).
    int32_t GetHintStage() const { return m_hintStage; }
    // The fail animation of the current hit: 17, 18, 19 for hits 0, 1, 2; 0 otherwise.
    int GetFailAnimation() const;

    static constexpr float kTimeScale = 1.2f;

    // The Parts' names, read by the boss spring camera and the runner.
    bool succeeding = true;
    float slowLead = 0.0f;    // seconds before the slow-motion curve's end part
    float slowLength = 0.0f;  // rest of the slow-motion curve
    float slowTotal = 0.0f;   // slowLead + slowLength at the hit's start

private:
    void UpdateAttack();
    void UpdateApproach();
    void UpdateHits();
    void UpdateSuccessOutro();
    void UpdateFailOutro();
    void SwayRunner();
    void BeginHit();
    void OnHit();
    void OnMiss();
    void ApplyHit();
    void SetHintStage(int32_t stage);
    // x -= frame delta / 60 x timeScale (game-speed frames).
    void Tick(float* timer) const;

    void OnOutroStart(void* arg);
    void OnOutroEnd(void* arg);
    void OnGestureInput(void* arg);
    void OnDirectionConfirm(void* arg);

    bool m_active = false;
    BossMovementController* m_movement = nullptr;    // not owned
    BossAnimationController* m_animation = nullptr;  // not owned
    BossVisualController* m_visual = nullptr;        // not owned
    int32_t m_hitIndex = -1;
    float m_hitDelay = 0.0f;
    float m_window = 0.0f;
    float m_startDelay = 0.0f;
    float m_nextDelay = 0.0f;
    float m_fadeTimer = 0.0f;
    KeyframeCurve* m_speedCurve = nullptr;  // of a hit record
    bool m_inAttack = false;
    ZeVector3 m_swayPhase = {0.0f, 0.0f, 0.0f};
    float m_swayBlend = 0.0f;
    ZeVector m_savedRunnerPosition = {0.0f, 0.0f, 0.0f, 1.0f};
    float m_currentSpeed = 1.0f;
    ZeVector3 m_approachFrom = {0.0f, 20.0f, 6.0f};
    ZeVector3 m_approachTo = {0.0f, 1.5f, 6.0f};
    std::unique_ptr<KeyframeCurve> m_approachCurve;
    float m_approachCueTime = 1.0f;
    bool m_moveFlag = true;
    std::unique_ptr<BossHitPoint> m_hitPoints[3];
    ZeVector3 m_swayAmplitude = {0.12f, 0.2f, 0.0f};
    ZeVector3 m_swayRate = {4.0f, 5.0f, 0.0f};
    float m_swayBlendRate = 1.0f;
    int32_t m_attackState = -1;
    int32_t m_approachState = 0;
    float m_approachTime = 0.0f;
    float m_cueTime = 0.0f;
    bool m_cuePlayed = false;
    int32_t m_hitState = 0;
    int32_t m_successState = 0;
    int32_t m_failState = 0;
    float m_failPromptTime = 0.0f;
    BossBattleGestrue* m_gesture = nullptr;  // child task
    std::unique_ptr<CUIBossAttackRank> m_rankWidget;
    std::unique_ptr<CUIBossAttackCall> m_redemptionPrompt;
    std::unique_ptr<BossAttackGauge> m_hint;
    int32_t m_outroEndState = -1;
    float m_outroEndTimer = 0.0f;
    std::unique_ptr<BossHitPoint> m_missPoint12;
    std::unique_ptr<BossHitPoint> m_missPoint3;
    float m_resultFrames = 0.0f;
    BossHitPoint* m_shownHit = nullptr;  // the record pointer handed with "OnBossQTEShow"
    bool m_listening = false;
    int32_t m_hintStage = -1;
};
