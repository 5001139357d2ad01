// The boss attack's gesture recogniser: for each hit it spins a highlight around the four arrows
// of the gesture HUD (the roulette), stops on the direction the player must answer and judges
// one direction trigger of device 0 (or, for the final hit and the new redemption attack, one
// start-button trigger after a cooldown), raising "OnGestureInput" with 0 (right) or 1 (wrong).
// It also turns "AttackBossRankSet" records into a rank 0 (best) to 4 shown after
// "AttackBossRank", blinks the cabinet lamp pair while it waits, and relays the spring results
// as "OnBossAttackGestureEndSuccess" / "...Failure". A child task of the boss attack, which
// drives it; pass B updates, pass C draws. Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class BossAttack;
class CUIGesture;
class CUIGesturePrompt;

// Directions and the key codes the judge compares.
enum BossGestureDirection : int32_t { kGestureUp = 0, kGestureDown = 1, kGestureLeft = 2, kGestureRight = 3 };
constexpr int32_t kGestureCodeUp = 200;
constexpr int32_t kGestureCodeDown = 208;
constexpr int32_t kGestureCodeLeft = 203;
constexpr int32_t kGestureCodeRight = 205;

// The roulette's walk: up, right, down, left.
constexpr int32_t kRouletteSequence[4] = {kGestureUp, kGestureRight, kGestureDown, kGestureLeft};

// The rank of an "AttackBossRankSet" record: 0 (score at least 0.9) to 4 (no score). The score is
// the accuracy (0 on a miss; 1 - 0.5 |value - target| / range inside a non-zero range, else 0.5)
// times the base of the bounce count (1.0 for 0 and 1, 0.8, 0.7, then 1 - 0.1 count, not below 0).
struct BossGestureRankScore {
    float base;
    float accuracy;
    float score;
    int32_t rank;
};
struct AttackBossRankRecord;
BossGestureRankScore BossGestureRankOf(const AttackBossRankRecord& record);

class BossBattleGestrue : public RvTask {
public:
    // Under the attack: shuffles the order of the four directions (ZeRandInt), picks the first
    // roulette direction, creates the HUD and the prompt and listens (priority 2) to
    // "BossSpringGestureSuccess", "BossSpringGestureFailure", "AttackBossRankSet" and
    // "AttackBossRank".
    explicit BossBattleGestrue(BossAttack* attack);
    // Deletes the HUD and the prompt and removes the listeners.
    ~BossBattleGestrue() override;

    // Starts a roulette gesture on the next direction of the order (a fifth and later gesture
    // wraps round the four).
    void BeginGesture();
    // Waits for the start button without a roulette: shows the prompt, sets the cooldown (40
    // frames at the first hit and 50 at the others in redemption play, 50 at the final hit in
    // arcade play) and switches the LED panel to kind 22.
    void StartInput();
    // HUD opening or roulette running.
    bool IsPreparing() const { return m_state == 1 || m_state == 2; }
    // The HUD's input window has run out.
    bool IsHudFinished() const;
    // The prompt off at once.
    void HidePrompt();

    void Update() override;
    void Draw() override;

    // The direction `code` judged against the target: input taken; 1 when wrong.
    int CheckDirection(int32_t code);

    int32_t GetState() const { return m_state; }
    int32_t GetGestureIndex() const { return m_gestureIndex; }
    // The target direction of the current gesture; -1 before the first.
    int32_t GetTarget() const;
    int32_t GetOrder(int i) const { return (i >= 0 && i < 4) ? m_order[i] : -1; }
    int32_t GetArrowSlot() const { return m_arrowSlot; }
    int32_t GetArrowStep() const { return m_arrowStep; }
    float GetRouletteLeft() const { return m_rouletteLeft; }
    float GetArrowFrames() const { return m_arrowFrames; }
    float GetTapCooldown() const { return m_tapCooldown; }
    int32_t GetRank() const { return m_rank; }
    int32_t GetRankState() const { return m_rankState; }
    float GetRankDelay() const { return m_rankDelay; }
    int32_t IsInputTaken() const { return m_inputTaken; }
    CUIGesture* GetHud() const { return m_hud; }
    CUIGesturePrompt* GetPrompt() const { return m_prompt; }

private:
    void OnSpringSuccess(void* arg);
    void OnSpringFailure(void* arg);
    void OnRankSet(void* arg);
    void OnRank(void* arg);
    void StepRoulette();
    // One poll of the input while the window is open; raises the answer.
    void PollInput();
    void UpdateRank();

    BossAttack* m_attack;  // the parent, which the boss owns
    int32_t m_inputTaken = 0;
    int32_t m_order[4] = {0, 1, 2, 3};
    int32_t m_gestureIndex = -1;
    int32_t m_arrowFrame = 0;
    int32_t m_arrowSlot = -1;
    int32_t m_arrowStep = 1;
    int32_t m_autoPlayDelay = 0;
    float m_tapCooldown = 0.0f;
    int32_t m_state = 0;      // 0 idle, 1 HUD opening, 2 roulette, 3 waiting for input, 4 done
    int32_t m_rankState = 0;  // 0 idle, 1 record taken, 2 delay, 3 show, 4 hold, 5 clear
    CUIGesture* m_hud = nullptr;
    CUIGesturePrompt* m_prompt = nullptr;
    float m_rouletteLeft = 0.0f;
    float m_arrowFrames = 0.0f;
    float m_rankDelay = 0.0f;
    float m_rankHold = 0.0f;
    int32_t m_rank = 4;
};
