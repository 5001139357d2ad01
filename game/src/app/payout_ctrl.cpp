/*
 * Works out P, the tickets a game is expected to pay, from the operator's settings, and derives
 * the base tickets of the stage phases and the worth of a ring from it. Creation computes these
 * once. After that events drive it: a phase change hands the phase's base to the game manager, and
 * a boss battle start reads the settings again and draws the jackpot. The phase ratios stay 0
 * until SetPhaseObjectCount supplies the phase's object count.
 */
#include "app/payout_ctrl.h"

#include "app/event_dispatch.h"
#include "app/game_mgr.h"
#include "app/mt_random.h"
#include "app/script_mgr.h"
#include "app/stage_mgr.h"
#include "cabinet/backup_mgr.h"
#include "track/background_mgr.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <new>

PayoutCtrl* g_PayoutCtrl = nullptr;

namespace {

constexpr int kRandomRange = 32767;

bool IsRedemption() { return BackupMgr_GetGameMode() == 0; }

// Rounds up a base above its whole part by more than the tolerance; non-finite bases are 0.
int32_t RoundUpBase(double v) {
    const int32_t whole = GmMgr_TruncTickets(v);
    // The tolerance keeps float noise from adding a ticket: 2.0000005 stays 2, while 2.1 becomes
    // 3.
    if (std::isfinite(v) && v > static_cast<double>(whole) + 0.000001 && whole < 999999999) {
        return whole + 1;
    }
    return whole;
}

// Base tickets held at announcement n (1..6); 0 for others.
int32_t BaseOf(const PayoutCtrl& ctrl, int n) {
    if (n == 1) {
        return 1;
    }
    if (n >= 2 && n <= 6) {
        return ctrl.phaseBase[n - 2];
    }
    return 0;
}

} // namespace

void PayoutCtrl::Init(float play_price, float ticket_value, float payout_rate, int jackpot_increase,
                      float base_normal) {
    float p = 0.0f;
    if (ticket_value > 0.0f) {
        const float q = play_price / ticket_value;
        // The jackpot increase and a tenth of the quotient are taken off before the rate applies.
        // A price of 100, a ticket value of 10, an increase of 1 and a rate of 0.5 give q = 10 and
        // P = (10 - (1 + 1)) * 0.5 = 4. A large increase can make P negative, which counts as 0.
        p = (q - (static_cast<float>(jackpot_increase) + q * 0.1f)) * payout_rate;
        if (!std::isfinite(q) || !std::isfinite(p) || p < 0.0f) {
            p = 0.0f;
        }
    }
    expectedTickets = p;
    normalRatio = 0.0f;
    if (base_normal > 0.0f) {
        const float r = p / base_normal;
        normalRatio = std::isfinite(r) ? r : 0.0f;
    }
    static const float kDivisors[kPhases] = {12.0f, 6.0f, 4.0f, 2.0f, 1.0f};
    for (int i = 0; i < kPhases; ++i) {
        // The bases are growing shares of 1.6 * P, each rounded up. P = 4 gives 6.4 and so the
        // bases 1, 2, 2, 4 and 7.
        phaseBase[i] = RoundUpBase(p * 1.6f / kDivisors[i]);
        phaseRatio[i] = 0.0f;
        phaseRingCap[i] = 0;
    }
}

void PayoutCtrl::InitFromSettings() {
    const float base_normal =
        ScriptMgr_IsGlobalNil("PAYOUT_BASE_VALUE_NORMAL") ? 0.0f : ScriptMgr_GetGlobalNumber("PAYOUT_BASE_VALUE_NORMAL");
    Init(BackupMgr_GetCreditPrice(), BackupMgr_GetTicketValue(), BackupMgr_GetPayoutRate(), BackupMgr_GetJackpotIncrease(),
         base_normal);
}

int PayoutCtrl::ComputeLastBase(int rings, int delta_rings) {
    // The rings are clamped before the delta is added as well as after, so 10 rings with a delta
    // of 5 count as 45.
    float r = static_cast<float>(std::clamp(rings, 40, 100)) + static_cast<float>(delta_rings);
    r = std::clamp(r, 40.0f, 100.0f);
    const float t = std::clamp((r - 40.0f) / 60.0f, 0.0f, 1.0f);
    const float p = expectedTickets;
    // The factor on P runs from 1.2 at 40 rings to 1.6 at 100, where it meets Init's last base. P
    // = 4 with 70 rings gives 0.8 + 4.8 = 5.6, so 6. The result replaces the stored base, which a
    // later SetPhaseObjectCount for phase 5 then uses.
    phaseBase[kPhases - 1] = RoundUpBase(p * 0.4f * t + p * 1.2f);
    return phaseBase[kPhases - 1];
}

int PayoutCtrl::LastBase() {
    // The payoutRate field is filled by OnBossBattleStart and is 0 until the first one.
    const float reached = (payoutRate - BackupMgr_GetMeasuredPayout()) * 100.0f;
    const int delta = ScriptMgr_CallRuleInt("GetDeltaRings", std::isfinite(reached) ? reached : 0.0);
    return ComputeLastBase(GmMgr_GetRingCount(), delta);
}

void PayoutCtrl::SetPhaseObjectCount(int index, int count) {
    if (index < 1 || index > kPhases) {
        return;
    }
    const int cap = count + 20;
    const int delta = BaseOf(*this, index + 1) - BaseOf(*this, index);
    phaseRingCap[index - 1] = cap;
    // Collecting the full cap earns 95% of the step to the next base, so it stays just short of
    // it. With bases 2 and 4 and 30 objects, the cap is 50 and the ratio 2 * 0.95 / 50 = 0.038.
    phaseRatio[index - 1] = cap != 0 ? static_cast<float>(delta) * 0.95f / static_cast<float>(cap) : 0.0f;
}

void PayoutCtrl::OnStagePhaseChange(void* number) {
    if (number == nullptr || !BackgroundIsStageReady()) {
        return;
    }
    const int n = *static_cast<const int*>(number);
    if (n == 1) {
        GmMgr_SetBaseTickets(1);
    } else if (n >= 2 && n <= 5) {
        GmMgr_SetBaseTickets(phaseBase[n - 2]);
    } else if (n == 6) {
        GmMgr_SetBaseTickets(LastBase());
    }
}

int PayoutCtrl_JackpotChance(float payout_rate, float play_price, int jackpot_tickets, float ticket_value) {
    const double q = static_cast<double>(payout_rate * play_price * 0.3f /
                                         (static_cast<float>(jackpot_tickets) * ticket_value) * 32767.0f);
    // The bounds are those within which the cast to int is defined. Zero jackpot tickets or a zero
    // ticket value divide by zero and end here too.
    if (!std::isfinite(q) || q >= 2147483648.0 || q <= -2147483649.0) {
        return 1;
    }
    return std::max(1, static_cast<int>(q));
}

int PayoutCtrl_JackpotWins(int r, int d, int e) {
    if (d >= kRandomRange) {
        return 1;
    }
    d = std::max(d, 1);
    const int f = d + e;
    // The winning window starts at e, is d wide and wraps at 32767. With d = 491 and e = 32500, f
    // is 32991 and wrap 224, so r wins from 32500 to 32766 and from 0 to 223, 491 values in all.
    const int wrap = f > kRandomRange ? f % kRandomRange : 0;
    return ((e <= r && r < std::min(f, kRandomRange)) || r < wrap) ? 1 : 0;
}

void PayoutCtrl::OnBossBattleStart(void*) {
    const int r = static_cast<int>(MtRandom::RandomI(kRandomRange));
    jackpotTickets = BackupMgr_GetBonusRangeLow();
    playPrice = BackupMgr_GetCreditPrice();
    ticketValue = BackupMgr_GetTicketValue();
    payoutRate = BackupMgr_GetPayoutRate();
    const int d = PayoutCtrl_JackpotChance(payoutRate, playPrice, jackpotTickets, ticketValue);
    // These discarded draws are part of the random sequence: another count would change e and what
    // later users of the generator get.
    for (int i = 0; i < 100; ++i) {
        MtRandom::RandomI(kRandomRange);
    }
    const int e = static_cast<int>(MtRandom::RandomI(kRandomRange));
    jackpot = PayoutCtrl_JackpotWins(r, d, e);
}

void PayoutCtrl_Create() {
    if (g_PayoutCtrl != nullptr) {
        return;
    }
    g_PayoutCtrl = new (std::nothrow) PayoutCtrl;
    if (g_PayoutCtrl == nullptr) {
        return;
    }
    g_PayoutCtrl->InitFromSettings();
    if (IsRedemption()) {
        EventDispatch::AddListener("OnStagePhaseChange", g_PayoutCtrl, &PayoutCtrl::OnStagePhaseChange, 2);
    }
    EventDispatch::AddListener("OnBossBattleStart", g_PayoutCtrl, &PayoutCtrl::OnBossBattleStart, 2);
}

void PayoutCtrl_Destroy() {
    if (g_PayoutCtrl == nullptr) {
        return;
    }
    // The listeners hold this pointer, so they must go before the object does.
    EventDispatch::RemoveOwner(g_PayoutCtrl);
    delete g_PayoutCtrl;
    g_PayoutCtrl = nullptr;
}

float PayoutCtrl_GetRingRatio() {
    if (g_PayoutCtrl == nullptr) {
        return 0.0f;
    }
    if (!IsRedemption()) {
        return g_PayoutCtrl->normalRatio;
    }
    const int phase = StageMgr_GetPhaseIndex();
    return (phase >= 1 && phase <= PayoutCtrl::kPhases) ? g_PayoutCtrl->phaseRatio[phase - 1] : 0.0f;
}

int PayoutCtrl_GetRingCap() {
    if (g_PayoutCtrl == nullptr || !IsRedemption()) {
        return 0;
    }
    const int phase = StageMgr_GetPhaseIndex();
    return (phase >= 1 && phase <= PayoutCtrl::kPhases) ? g_PayoutCtrl->phaseRingCap[phase - 1] : 0;
}

void PayoutCtrl_SetPhaseObjectCount(int index, int count) {
    if (g_PayoutCtrl != nullptr && IsRedemption()) {
        g_PayoutCtrl->SetPhaseObjectCount(index, count);
    }
}

int PayoutCtrl_GetPhaseBaseTickets(int n) {
    if (g_PayoutCtrl == nullptr || !IsRedemption()) {
        return 0;
    }
    if (n == 6) {
        // This is more than a read: LastBase calls the script rule and overwrites the stored last
        // base.
        return g_PayoutCtrl->LastBase();
    }
    return (n >= 1 && n <= 5) ? BaseOf(*g_PayoutCtrl, n) : 0;
}

int PayoutCtrl_IsJackpot() { return g_PayoutCtrl != nullptr ? g_PayoutCtrl->jackpot : 0; }

int PayoutCtrl_GetExpectedTicketsCeil() {
    return g_PayoutCtrl != nullptr ? GmMgr_TruncTickets(std::ceil(static_cast<double>(g_PayoutCtrl->expectedTickets))) : 0;
}
