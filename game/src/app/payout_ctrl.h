// The redemption payout controller: turns the operator's payout settings into a game's ticket
// rules (base tickets of each stage phase, ring caps and ring-to-ticket ratios, the jackpot draw).
// One global instance from the staged start to the task-system teardown; not a task. Every free
// function answers 0 (or does nothing) without it. Main thread only.
#pragma once

#include <cstdint>

class PayoutCtrl {
public:
    static constexpr int kPhases = 5;

    // Expected tickets, the arcade ratio and the phase bases from the given settings; a ticket
    // value of 0 or less or a non-finite quotient gives P = 0, a global of 0 or less or a
    // non-finite quotient gives normalRatio = 0.
    void Init(float play_price, float ticket_value, float payout_rate, int jackpot_increase, float base_normal);
    // Init from the settings and the "PAYOUT_BASE_VALUE_NORMAL" global.
    void InitFromSettings();
    // The recomputed last base for the given ring count and script delta.
    int ComputeLastBase(int rings, int delta_rings);
    // The recomputed last base from the game's rings and the "GetDeltaRings" rule.
    int LastBase();
    void SetPhaseObjectCount(int index, int count);

    void OnStagePhaseChange(void* number);
    void OnBossBattleStart(void* unused);

    float playPrice = 0.0f;
    float ticketValue = 0.0f;
    float payoutRate = 0.0f;
    int32_t jackpotTickets = 0;
    float normalRatio = 0.0f;
    float expectedTickets = 0.0f;
    int32_t jackpot = 0;
    int32_t phaseBase[kPhases] = {};
    float phaseRatio[kPhases] = {};
    int32_t phaseRingCap[kPhases] = {};
};

extern PayoutCtrl* g_PayoutCtrl;

// The jackpot window test: r wins against chance d (of 32767) drawn at e. d of 32767 or more
// always wins; d below 1 counts as 1.
int PayoutCtrl_JackpotWins(int r, int d, int e);
// The jackpot chance from the settings: 1 for a non-finite quotient or one outside int.
int PayoutCtrl_JackpotChance(float payout_rate, float play_price, int jackpot_tickets, float ticket_value);

// Creates the controller when there is none and registers its listeners.
void PayoutCtrl_Create();
// Removes its listeners and deletes it; harmless without one.
void PayoutCtrl_Destroy();
// Arcade: the normal ratio; redemption: the current phase's (1..5) ratio, else 0.
float PayoutCtrl_GetRingRatio();
// Arcade: 0; redemption: the current phase's (1..5) ring cap, else 0.
int PayoutCtrl_GetRingCap();
// Redemption only; phase indexes outside 1..5 are ignored.
void PayoutCtrl_SetPhaseObjectCount(int index, int count);
// Arcade 0; 1 gives 1, 2..5 the phase base, 6 the recomputed last base, others 0.
int PayoutCtrl_GetPhaseBaseTickets(int n);
int PayoutCtrl_IsJackpot();
int PayoutCtrl_GetExpectedTicketsCeil();
