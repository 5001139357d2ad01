/*
 * Turns tickets won in a game into dispenser units and pays them out one sensor signal at a time.
 * Wins build up in the manager's counter_a; PayWon converts the part not yet handed over into
 * units and adds them to the queue's left_count, which TicketQueue_Update counts down while it
 * sets the output bits. Units left in the backup record re-enter through ResumeOwed, on hold.
 * left_count and paid_count are in units, while the manager's counters and the bookkeeping totals
 * are in tickets, so each crossing multiplies or divides by TicketUnit. The manager's update
 * relies on the queue's having run first in the frame.
 */
#include "cabinet/ticket.h"

#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_mgr.h"
#include "runner/auto_play.h"
#include "ui/credit_mgr.h"

#include <cstdio>

TicketQueue* g_pTicketQueue = nullptr;
TicketMgr* g_pTicketMgr = nullptr;

namespace {

constexpr int32_t kStateIdle = 0;
constexpr int32_t kStateHeld = 1;
constexpr int32_t kStatePaying = 2;
constexpr int kGameStateResultA = 20;
constexpr int kGameStateResultB = 21;
constexpr uint32_t kSwitchesDriveOff = 0x81;

int32_t TicketUnit() {
    // The result is at least 1, which lets TicketMgr_PayWon divide by it without a check.
    const int32_t unit = BackupMgr_GetTicketTableValue();
    return unit > 0 ? unit : 1; // no settings yet: one ticket a unit
}

bool FreePlay() {
    return CreditMgr_IsFreePlay() == 1;
}

void SaveOwed(const TicketQueue& queue) {
    // The record holds units, not tickets; TicketMgr_ResumeOwed reads the same number back at
    // start-up.
    BackupMgr_SetTicketsOwed(static_cast<uint32_t>(queue.left_count));
    std::printf("Save Left Que:%d\n", queue.left_count);
}

// The fault reset is refused in the owed-tickets mode and while the game shows its payout (states 20, 21).
bool FaultResetAllowed() {
    const int mode = ModeCtrl_GetMode();
    if (mode == MODE_LEFT_TICKET) {
        return false;
    }
    if (mode == MODE_GAME) {
        const int state = GmMgr_GetState();
        if (state == kGameStateResultA || state == kGameStateResultB) {
            return false;
        }
    }
    return true;
}

uint32_t SaturatingAdd(uint32_t a, uint32_t b) {
    // The sum is formed in 64 bits so that it cannot wrap before the comparison: 999,999,990 + 20
    // gives 1,000,000,010 and is cut to 999,999,999.
    const uint64_t sum = static_cast<uint64_t>(a) + b;
    return sum > kBookkeepingCounterMax ? kBookkeepingCounterMax : static_cast<uint32_t>(sum);
}

} // namespace

void TicketQueue_Create() {
    if (g_pTicketQueue == nullptr) {
        g_pTicketQueue = new TicketQueue();
    }
}

void TicketQueue_Destroy() {
    // Nothing is booked or saved here; the record keeps the count last written by SaveOwed.
    delete g_pTicketQueue;
    g_pTicketQueue = nullptr;
}

void TicketQueue_Update() {
    TicketQueue* q = g_pTicketQueue;
    if (q == nullptr) {
        return;
    }
    // 1. Fault reset.
    if (TicketQueue_HasFault() && InputMgr_GetAux1() != 0 && FaultResetAllowed()) {
        q->empty_fault = 0;
        q->error_fault = 0;
    }
    // 2. Inputs.
    if (ArcadeMgr_GetSystemData() != nullptr) {
        q->platform = 1;
        // Auto play stands in for the sensor with a constant 1, so one unit is counted in each
        // update that pays.
        q->ticket_sensor = AutoPlayIsEnabled() != 0 ? 1 : InputMgr_GetAux3();
        if (!FreePlay() || BackupMgr_GetRedemptionOption64() != 0) {
            q->error_input = InputMgr_GetAux2();
        }
    } else {
        q->platform = 0;
        q->ticket_sensor = 0;
        q->error_input = 0;
    }
    // 3 to 6. Paying.
    q->drive = 0;
    if (q->platform != 0 && !TicketQueue_HasFault() && BackupMgr_IsRedemption() != 0) {
        if (q->error_input != 0) {
            // The fault latches even if the input drops again. This update still runs its paying
            // step; from the next one the check above skips it until the fault is cleared.
            q->error_fault = 1;
        }
        switch (q->state) {
        case kStateIdle:
            q->no_ticket_timer = 0;
            if (q->left_count > 0) {
                // Only the state changes here, so drive first goes to 1 in the following update.
                q->state = kStatePaying;
            }
            break;
        case kStateHeld:
            q->no_ticket_timer = 0;
            break;
        case kStatePaying:
            // Reached after the last unit was paid, and also when TicketQueue_Reset emptied the
            // count without touching the state.
            if (q->left_count <= 0) {
                q->state = kStateIdle;
                SetOutputBit20(0);
                break;
            }
            q->drive = 1;
            // While held or stopped the sensor is not evaluated, so no unit is counted, and the
            // timer is kept down so that waiting is not taken for an empty dispenser. Drive stays
            // 1, but the output step masks it with the same two flags.
            if (q->limit_stop != 0 || q->hold != 0) {
                q->no_ticket_timer = 0;
            } else {
                // Bit 20 goes down first and comes up again only if a ticket is counted in this
                // update.
                SetOutputBit20(0);
                if (q->ticket_sensor != 0) {
                    q->no_ticket_timer = 0;
                    --q->left_count;
                    // Saving after each single ticket means a power loss in mid-payout leaves the
                    // record with just the units still to pay.
                    SaveOwed(*q);
                    ++q->paid_count;
                    SetOutputBit20(1);
                    // The bookkeeping total counts tickets, so one unit adds 2 when the ticket
                    // unit is 2.
                    BackupMgr_AddTicketsOut(static_cast<uint32_t>(TicketUnit()));
                    // limit_units goes down only once a stop was requested. With 5 units owed at
                    // the request, the fifth counted ticket sets limit_stop, and units added since
                    // then stay in left_count.
                    if (q->limit_requested != 0 && --q->limit_units <= 0) {
                        q->limit_stop = 1;
                    }
                }
                if (q->left_count <= 0) {
                    // Drops the drive in the same update as the last ticket, without waiting for
                    // the state to return to idle.
                    q->drive = 0;
                    q->no_ticket_timer = 0;
                }
            }
            break;
        default:
            break;
        }
        // Runs in all states, but idle and held have just set the timer to 0 and so end at 1. A
        // counted ticket also leaves it at 1; 300 further updates without one bring it to 301 and
        // raise the fault.
        ++q->no_ticket_timer;
        if (q->no_ticket_timer > kTicketEmptyFaultUpdates) {
            q->empty_fault = 1;
        }
    }
    // 7. Outputs.
    if ((GetSwitchWord1() & kSwitchesDriveOff) != 0) {
        SetOutputBit40(0);
    } else if (q->platform != 0) {
        SetOutputBit40(q->drive != 0 && q->limit_stop == 0 && q->hold == 0 ? 1 : 0);
    }
}

void TicketQueue_AddOwed(int32_t n) {
    TicketQueue* q = g_pTicketQueue;
    if (q == nullptr || n <= 0) {
        return;
    }
    // Added in 64 bits because two large int32 values could overflow. A sum beyond the maximum
    // drops the whole addition instead of clamping it: 999,999,990 + 10 leaves 999,999,990 owed.
    const int64_t sum = static_cast<int64_t>(q->left_count) + n;
    if (sum < 1 || sum > kTicketQueueMaxOwed) {
        return;
    }
    q->left_count = static_cast<int32_t>(sum);
    SaveOwed(*q);
}

int32_t TicketQueue_GetLeftCount() {
    return g_pTicketQueue != nullptr ? g_pTicketQueue->left_count : 0;
}

int32_t TicketQueue_GetPaidCount() {
    return g_pTicketQueue != nullptr ? g_pTicketQueue->paid_count : 0;
}

void TicketQueue_SetHold(int32_t flag) {
    if (g_pTicketQueue != nullptr) {
        g_pTicketQueue->hold = flag;
    }
}

void TicketQueue_RequestLimitStop() {
    TicketQueue* q = g_pTicketQueue;
    if (q == nullptr) {
        return;
    }
    // A repeated request must not take a new count, or units added after the first one would be
    // paid before the stop.
    if (q->limit_requested != 0) {
        return;
    }
    q->limit_requested = 1;
    q->limit_units = q->left_count;
    if (q->left_count <= 0) {
        q->limit_stop = 1;
    }
}

int32_t TicketQueue_IsLimitRequested() {
    return g_pTicketQueue != nullptr ? g_pTicketQueue->limit_requested : 0;
}

int32_t TicketQueue_IsLimitStop() {
    return g_pTicketQueue != nullptr ? g_pTicketQueue->limit_stop : 0;
}

void TicketQueue_Reset() {
    TicketQueue* q = g_pTicketQueue;
    if (q == nullptr) {
        return;
    }
    // Hold, state, timer and faults are kept. A queue that was paying finds left_count at 0 in its
    // next update and goes idle by itself.
    q->left_count = 0;
    q->paid_count = 0;
    q->limit_requested = 0;
    q->limit_stop = 0;
    q->limit_units = 0;
}

void TicketQueue_Flush() {
    TicketQueue* q = g_pTicketQueue;
    if (q == nullptr) {
        return;
    }
    if (q->left_count > 0) {
        // Units become tickets in 64 bits: 999,999,998 units of 2 tickets make 1,999,999,996,
        // which is then cut to the counter's maximum.
        const uint64_t tickets = static_cast<uint64_t>(TicketUnit()) * static_cast<uint64_t>(q->left_count);
        BackupMgr_AddTicketsOut(tickets > kBookkeepingCounterMax ? kBookkeepingCounterMax
                                                                 : static_cast<uint32_t>(tickets));
    }
    q->limit_requested = 0;
    q->limit_stop = 0;
    q->limit_units = 0;
    q->drive = 0;
    q->state = kStateIdle;
    q->no_ticket_timer = 0;
    q->left_count = 0;
    q->paid_count = 0;
    // Writes 0 to the record; otherwise the next start would resume units already booked as paid
    // out. Hold and faults are not changed by a flush.
    SaveOwed(*q);
}

int32_t TicketQueue_HasFault() {
    const TicketQueue* q = g_pTicketQueue;
    return q != nullptr && (q->empty_fault != 0 || q->error_fault != 0) ? 1 : 0;
}

int32_t TicketQueue_IsEmptyFault() {
    return g_pTicketQueue != nullptr ? g_pTicketQueue->empty_fault : 0;
}

int32_t TicketQueue_IsErrorFault() {
    return g_pTicketQueue != nullptr ? g_pTicketQueue->error_fault : 0;
}

void TicketQueue_ClearFault() {
    TicketQueue* q = g_pTicketQueue;
    if (q == nullptr) {
        return;
    }
    q->empty_fault = 0;
    q->error_fault = 0;
    // With the timer back at 0, a paying queue gets its full waiting time before the empty fault
    // can come again.
    q->no_ticket_timer = 0;
}

void TicketMgr_Create() {
    if (g_pTicketMgr == nullptr) {
        g_pTicketMgr = new TicketMgr();
    }
}

void TicketMgr_Destroy() {
    delete g_pTicketMgr;
    g_pTicketMgr = nullptr;
}

void TicketMgr_Update() {
    TicketMgr* m = g_pTicketMgr;
    if (m == nullptr || m->resuming == 0) {
        return;
    }
    // The release needs a working I/O board as well as the reset input. It lifts the hold and then
    // flushes, so the held units are booked as paid out without being dispensed.
    if (m->limit_hold != 0 && JvsMgr_IsBoardError() == 0 && InputMgr_GetAux1() != 0) {
        m->limit_hold = 0;
        TicketQueue_SetHold(0);
        TicketQueue_Flush();
        m->counter_b = 0;
        m->handed_over = 0;
    }
    // Ends the resume both right after the flush above and when the last resumed unit was paid
    // normally.
    if (TicketQueue_GetLeftCount() == 0) {
        m->resuming = 0;
    }
}

int TicketMgr_ResumeOwed() {
    TicketMgr* m = g_pTicketMgr;
    if (m == nullptr) {
        return 0;
    }
    // Cleared before the checks, so a refused resume reports 0 and not an older count.
    m->owed_at_start = 0;
    if (BackupMgr_IsRedemption() == 0 || TicketMgr_CanPay() == 0) {
        return 0;
    }
    const uint32_t owed = BackupMgr_GetTicketsOwed();
    if (owed == 0) {
        return 0;
    }
    // Clamped while still unsigned, so a huge record value cannot turn negative and an empty queue
    // accepts the whole amount.
    m->owed_at_start =
        static_cast<int32_t>(owed > uint32_t(kTicketQueueMaxOwed) ? kTicketQueueMaxOwed : owed);
    // With the hold set, the resumed units are neither dispensed nor counted until
    // TicketQueue_SetHold(0) is called.
    TicketQueue_SetHold(1);
    TicketQueue_AddOwed(m->owed_at_start);
    m->resuming = 1;
    const int64_t limit = BackupMgr_GetTicketLimit();
    // Compared in tickets: 60 units of 2 are 120, which reaches a limit of 100 and sets the hold.
    // A limit of 0 or less means no limit.
    if (limit > 0 && int64_t(BackupMgr_GetTicketTableValue()) * m->owed_at_start >= limit) {
        m->limit_hold = 1;
    }
    return 1;
}

void TicketMgr_StartGame() {
    TicketMgr* m = g_pTicketMgr;
    if (m == nullptr) {
        return;
    }
    TicketQueue_Reset();
    m->spare = 0;
    m->reserved_mark = 0;
    m->counter_a = 0;
    m->counter_b = 0;
    // Must go to 0 together with counter_a, since PayWon pays the difference of the two; an old 50
    // here would swallow a new game's first 20 tickets.
    m->handed_over = 0;
    m->counter_c = 0;
    m->game_mark = 0;
    BackupMgr_AddJackpotIncrease();
}

void TicketMgr_AddTickets(uint32_t n) {
    TicketMgr* m = g_pTicketMgr;
    if (m == nullptr || n == 0) {
        return;
    }
    m->counter_a = SaturatingAdd(m->counter_a, n);
    // When this is not met the tickets just stay in counter_a, and a later PayWon hands them over
    // together.
    if (BackupMgr_GetRedemptionOption48() == 0 && BackupMgr_GetPayDuringGame() != 0) {
        TicketMgr_PayWon();
    }
}

void TicketMgr_PayWon() {
    TicketMgr* m = g_pTicketMgr;
    if (m == nullptr || TicketMgr_CanPay() == 0) {
        return;
    }
    const uint32_t unit = static_cast<uint32_t>(TicketUnit());
    const uint32_t won = m->counter_a;
    const uint32_t before = m->handed_over;
    // Stores the full total, remainder included, and compares whole quotients, so odd tickets are
    // not lost. With a unit of 2, a total of 3 hands over 1 unit; when it grows to 4, 4/2 - 3/2 =
    // 2 - 1 hands over the next.
    m->handed_over = won;
    // Whole units not yet handed over; a total that went down hands over nothing.
    const int64_t units = static_cast<int64_t>(won / unit) - static_cast<int64_t>(before / unit);
    if (units <= 0) {
        return;
    }
    const int32_t limit = BackupMgr_GetTicketLimit();
    // The stop is requested before the new units are added, so only those already queued are still
    // paid. With unit 2, limit 100, 40 queued and 10 new, (10 + 40) x 2 reaches 100: the 40 are
    // paid and the 10 wait for a flush.
    if (TicketQueue_IsLimitRequested() == 0 && limit > 0 &&
        (units + TicketQueue_GetLeftCount()) * static_cast<int64_t>(unit) >= limit) {
        TicketQueue_RequestLimitStop();
    }
    TicketQueue_AddOwed(static_cast<int32_t>(units));
}

int TicketMgr_CanPay() {
    return BackupMgr_IsRedemption() != 0 && (!FreePlay() || BackupMgr_GetRedemptionOption64() != 0) ? 1 : 0;
}

void TicketMgr_AwardJackpot() {
    TicketMgr* m = g_pTicketMgr;
    if (m == nullptr || BackupMgr_GetRedemptionOption68() == 0) {
        return;
    }
    const uint32_t jackpot = BackupMgr_GetBonusValue();
    if (jackpot == 0) {
        return;
    }
    // A nonzero counter_c is also what makes TicketMgr_EndGame count a jackpot win.
    m->counter_c = jackpot;
    if (BackupMgr_GetRedemptionOption48() == 0) {
        m->counter_a = SaturatingAdd(m->counter_a, jackpot);
    }
}

void TicketMgr_ResetJackpot() {
    if (g_pTicketMgr != nullptr) {
        BackupMgr_ResetJackpot();
    }
}

void TicketMgr_AddJackpotTicketsOut(uint32_t n) {
    if (g_pTicketMgr != nullptr) {
        BackupMgr_AddJackpotTicketsOut(n);
    }
}

void TicketMgr_EndGame() {
    TicketMgr* m = g_pTicketMgr;
    if (m == nullptr) {
        return;
    }
    const bool free_play = FreePlay();
    const int32_t flat = BackupMgr_GetRedemptionOption48();
    if (m->reserved_mark != 0) {
        BackupMgr_CountReserved();
    }
    if (m->game_mark != 0) {
        BackupMgr_CountMarkedGame();
    }
    if (TicketMgr_CanPay() != 0) {
        // Free play is tested before flat tickets, so a game with both is booked as free play
        // only; with neither, no won tickets are added here.
        if (free_play) {
            BackupMgr_AddFreePlayWonTickets(m->counter_a);
        } else if (flat > 0) {
            BackupMgr_AddFlatWonTickets(m->counter_a);
        }
        if (m->counter_c != 0) {
            BackupMgr_CountJackpotWon();
        }
    }
    if (BackupMgr_GetGameMode() == 0) {
        if (free_play) {
            BackupMgr_CountFreePlayGame();
        } else if (flat > 0) {
            BackupMgr_CountFlatGame();
        }
    } else {
        BackupMgr_CountNoTicketGame();
    }
    BackupMgr_UpdateAverageTickets();
    BackupMgr_UpdatePayoutRatio();
}

void TicketMgr_SetMark() {
    if (g_pTicketMgr != nullptr) {
        // Stays set until the next TicketMgr_StartGame, so EndGame counts the game once however
        // often it was marked.
        g_pTicketMgr->game_mark = 1;
    }
}

void TicketMgr_FlushQueue() {
    if (g_pTicketMgr != nullptr) {
        // counter_a and handed_over are kept, so a later PayWon does not hand over the flushed
        // tickets again.
        TicketQueue_Flush();
    }
}

uint32_t TicketMgr_GetCounterA() {
    return g_pTicketMgr != nullptr ? g_pTicketMgr->counter_a : 0;
}

uint32_t TicketMgr_GetCounterB() {
    return g_pTicketMgr != nullptr ? g_pTicketMgr->counter_b : 0;
}

uint32_t TicketMgr_GetCounterC() {
    return g_pTicketMgr != nullptr ? g_pTicketMgr->counter_c : 0;
}

int32_t TicketMgr_GetOwedAtStart() {
    return g_pTicketMgr != nullptr ? g_pTicketMgr->owed_at_start : 0;
}

int32_t TicketMgr_IsResuming() {
    return g_pTicketMgr != nullptr ? g_pTicketMgr->resuming : 0;
}

int32_t TicketMgr_IsLimitHold() {
    return g_pTicketMgr != nullptr ? g_pTicketMgr->limit_hold : 0;
}

int TicketMgr_QueryDevice() {
    // The same input resets a queue fault and releases the limit hold.
    return g_pTicketMgr != nullptr ? InputMgr_GetAux1() : 0;
}

void TicketMgr_OnFault() {}

void TicketMgr_OnFaultCleared() {}
