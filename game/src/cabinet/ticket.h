// The ticket payout queue and the ticket manager. The ticket manager collects what the current
// game has won and hands it to the queue in whole dispenser units (the ticket unit, 1 or 2
// tickets a unit); the queue drives the dispenser through the I/O board's output word, counts a
// unit down for each ticket the sensor reports, detects an empty or failing dispenser and saves
// the owed count into the bookkeeping record after every change. Both are updated once a frame,
// queue first. Main thread only.
#pragma once

#include <cstdint>

class TicketQueue {
public:
    int32_t spare = 0;
    int32_t empty_fault = 0;     // no ticket for more than 300 updates while paying
    int32_t error_fault = 0;     // the dispenser's error input while paying
    int32_t no_ticket_timer = 0; // updates since the last ticket
    int32_t delay = 0;           // always 0
    int32_t state = 0;           // 0 idle, 1 held, 2 paying
    int32_t left_count = 0;      // units owed
    int32_t paid_count = 0;      // units paid since the last reset
    int32_t limit_requested = 0;
    int32_t limit_stop = 0;
    int32_t hold = 0;
    int32_t platform = 0; // platform data this update
    int32_t ticket_sensor = 0;
    int32_t error_input = 0;
    int32_t drive = 0;
    // Beyond the device-free layout: the units still to pay before the requested limit stop.
    int32_t limit_units = 0;
};

class TicketMgr {
public:
    int32_t spare = 0;
    uint8_t reserved_mark = 0;
    uint32_t counter_a = 0;   // game tickets, saturating at 999,999,999
    uint32_t counter_b = 0;   // never set
    uint32_t handed_over = 0; // game tickets already handed to the queue
    uint32_t counter_c = 0;   // jackpot tickets of the game
    uint8_t game_mark = 0;
    int32_t owed_at_start = 0;
    int32_t resuming = 0;
    int32_t limit_hold = 0;
};

// Null before their creates and after their destroys.
extern TicketQueue* g_pTicketQueue;
extern TicketMgr* g_pTicketMgr;

constexpr int32_t kTicketQueueMaxOwed = 999999998;
constexpr int32_t kTicketEmptyFaultUpdates = 300;

// --- The queue: each call does nothing (answers 0) without it.
// Creates the zeroed queue when there is none.
void TicketQueue_Create();
void TicketQueue_Destroy();
// Once a frame: fault reset, inputs, paying, outputs.
void TicketQueue_Update();
// Adds n units when n > 0 and the sum stays within 1 .. 999,999,998 (otherwise nothing) and saves
// the owed count.
void TicketQueue_AddOwed(int32_t n);
int32_t TicketQueue_GetLeftCount();
int32_t TicketQueue_GetPaidCount();
void TicketQueue_SetHold(int32_t flag);
// Stop after the units owed now (at once when none are owed): each counted ticket lowers that
// count and the stop comes when it reaches 0; units added later wait, drive off, until the
// release (TicketQueue_Flush) books them as paid out.
void TicketQueue_RequestLimitStop();
int32_t TicketQueue_IsLimitRequested();
int32_t TicketQueue_IsLimitStop();
// Owed, paid and the limit flags to 0; the saved owed count is kept.
void TicketQueue_Reset();
// Books the owed units as paid out, clears the queue and saves the owed count 0.
void TicketQueue_Flush();
int32_t TicketQueue_HasFault();
int32_t TicketQueue_IsEmptyFault();
int32_t TicketQueue_IsErrorFault();
// Clears both faults and the no-ticket timer.
void TicketQueue_ClearFault();

// --- The ticket manager: each call does nothing (answers 0) without it.
// Creates the zeroed manager when there is none.
void TicketMgr_Create();
void TicketMgr_Destroy();
// Once a frame after the queue: the limit release of resumed tickets.
void TicketMgr_Update();
// Start-up resume of tickets still owed, in redemption play when payout is permitted: the units
// the bookkeeping record still owes go into the queue on hold and resuming is set (the limit hold
// too when they reach the ticket limit). 1 when something was resumed, else 0.
int TicketMgr_ResumeOwed();
// A game starts: queue reset, the game's counts and marks to 0, the jackpot grows by its increase.
void TicketMgr_StartGame();
// Adds n tickets to the game (saturating); with flat tickets off and pay-during-game on, hands
// the new whole units to the queue.
void TicketMgr_AddTickets(uint32_t n);
// When payout is permitted: hands the game's tickets not yet handed over to the queue in whole
// units, requesting the limit stop when they reach the ticket limit.
void TicketMgr_PayWon();
// Redemption mode, and either not free play or the tickets-with-free-play switch set.
int TicketMgr_CanPay();
// With the jackpot switch on: the jackpot value becomes the game's jackpot tickets (and, unless
// flat tickets are set, joins the game tickets, not handed over yet).
void TicketMgr_AwardJackpot();
void TicketMgr_ResetJackpot();
void TicketMgr_AddJackpotTicketsOut(uint32_t n);
// The game-end ticket bookkeeping.
void TicketMgr_EndGame();
void TicketMgr_SetMark();
// The limit release: books the owed units as paid out and empties the queue.
void TicketMgr_FlushQueue();
uint32_t TicketMgr_GetCounterA();
uint32_t TicketMgr_GetCounterB();
uint32_t TicketMgr_GetCounterC();
int32_t TicketMgr_GetOwedAtStart();
int32_t TicketMgr_IsResuming();
int32_t TicketMgr_IsLimitHold();
// The dispenser reset input.
int TicketMgr_QueryDevice();
// Nothing: the game manager calls them when it first shows a fault and when it is cleared.
void TicketMgr_OnFault();
void TicketMgr_OnFaultCleared();
