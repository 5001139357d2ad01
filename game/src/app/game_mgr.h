// The game manager (mode 9): runs one paid game from the game mode's start to its booking as a
// numbered state machine, keeps the game's clocks, turns rings into tickets and awards the
// end-of-game tickets. One instance at a time, published as g_CGameMgr; other subsystems reach
// it through the GmMgr_ functions below, which answer fixed defaults without it.
// Main thread only.
#pragma once

#include "rovane/rv_task.h"

#include <cstdint>

class CGameMgr : public RvTask {
public:
    // Hangs the manager under `parent` (the mode controller), publishes it as g_CGameMgr, runs the
    // rule scripts and resets the game data; state 0.
    explicit CGameMgr(RvTask* parent);
    // Stores the game-end mark, resets the script state and the game UI; clears g_CGameMgr when it
    // names this manager.
    ~CGameMgr() override;

    // One frame: clocks (unless paused) and the state machine (unless paused at level 3 or more).
    void Update() override;
    // Debug text only.
    void Draw() override;

    // The numbered requests of sub-screens, scripts and the player task; always 1.
    int OnMessage(int kind);
    // Listener of the stage scripts' signals.
    void OnScriptSignal(int signal);
    void ResetGameData();

    // Adds n rings and hands the tickets they earn to the ticket manager; the tickets handed over.
    int AddRings(int n);
    // The payout controller's base tickets of a stage phase.
    void SetBaseTickets(int tickets);
    // End-of-game tickets, once per game.
    void AwardEndTickets();
    int GetEarnedTickets() const;
    int GetRoundUpTicket() const;
    int GetTotalTickets() const;

    int32_t state = 0;
    int32_t subStep = 0;
    int32_t payoutPromptShown = 0;
    int32_t payoutHoldReason = 0;
    int32_t faultPromptStep = 0;
    int32_t stageNo[1] = {-1};
    int32_t chapterNo = 0;
    int32_t startSceneNo = 0;
    int32_t sceneNo = 0;
    int32_t entryClosed = 0;
    int32_t playerTimersOn = 0;
    int32_t playerTimerActive[2] = {};
    uint64_t playerTimer[2] = {};
    int32_t stageType = 0;
    float timer = 0.0f;
    int32_t continueUsed = 0;
    int32_t continueUsedThisPlay = 0;
    int32_t delayEnter = 0;
    int32_t rankIn = 0;
    int32_t playerEntered[2] = {};
    uint64_t frameCount = 0;
    uint64_t gameTimeGS = 0;
    double gameTimeGSFraction = 0.0;
    uint64_t gameTimeNOGS = 0;
    double gameTimeNOGSFraction = 0.0;
    int32_t goal = 0;
    int32_t jackpot = 0;
    int32_t timeUp = 0;
    int32_t payoutHeld = 0;
    int32_t payoutLimitReached = 0;
    int32_t endTicketsAwarded = 0;
    int32_t ringCount = 0;
    int32_t ticketsAwarded = 0;
    int64_t startTime = 0;
    int32_t counterLimitReached = 0;
    int32_t baseTickets = 0;
    int32_t ringsCounted = 0;
    float ringTickets = 0.0f;

private:
    // One handler per state; 1 runs the (new) state's handler again this frame.
    int RunState();
    int UpdatePayout();
    void EndOfPlay();
    void BookAndLeave();
};

extern CGameMgr* g_CGameMgr;

// Ticket arithmetic shared by the manager and its tests: a non-finite value counts as 0, the result
// is clamped to 0 .. 999,999,999.
int32_t GmMgr_TruncTickets(double value);

// The end-of-game award split into its additions (each 0 or more).
struct GmEndAward {
    int32_t flat = 0;
    int32_t mercy = 0;
    int32_t fraction = 0;
};
// flat F, ticket unit U (0 or less counts as 1), mercy M, earned E, round-up R.
GmEndAward GmMgr_ComputeEndAward(int32_t flat, int32_t unit, int32_t mercy, int32_t earned, int32_t round_up);

// The ring rule over the game's ring fields: adds n rings and returns the tickets newly earned
// (0 or more; the caller hands them over unless flat tickets are set).
struct GmRingTally {
    int32_t ringCount = 0;
    int32_t ticketsAwarded = 0;
    int32_t baseTickets = 0;
    int32_t ringsCounted = 0;
    float ringTickets = 0.0f;
};
int32_t GmMgr_ApplyRings(GmRingTally& tally, int32_t n, bool redemption, float ratio, int32_t cap);

// Mode creator: the manager under the mode controller (g_CModeCtrl), handed to
// ModeCtrl_SetModeTask; nothing without a controller.
void CGameMgr_Create();
void GmMgr_Create();

// The running game. Each answers the value in its comment without a game manager.
int GmMgr_GetState();                      // 0
int GmMgr_GetChapterNo();                  // -1
int GmMgr_GetStartSceneNo();               // 0
int GmMgr_GetSceneNo();                    // 0
int GmMgr_SetSceneNo(int n);               // 0; 1 with the manager
int GmMgr_GetStageNo();                    // -1
int GmMgr_SendMessage(int kind);           // 0; 1 with the manager
int GmMgr_IsInPlay();                      // 0; 1 in states 1, 5, 6, 7
int GmMgr_SetPlayerEntered(int player);    // 0; 1 with the manager
uint64_t GmMgr_GetFrameCount();            // stopwatch time in 60ths of a second
double GmMgr_GetGameTime();                // stopwatch time in 60ths of a second
double GmMgr_GetGameTimeNOGS();            // stopwatch time in 60ths of a second
void GmMgr_GetElapsedTime(int* minutes, int* seconds); // leaves both unchanged
void GmMgr_SetDelayEnter(bool on);
int GmMgr_AddRings(int n);                 // 0
int GmMgr_GetRingCount();                  // 0
void GmMgr_SetGoal();
void GmMgr_SetBossSuccess();
void GmMgr_SetTimeOver();
int GmMgr_IsGoal();                        // 0
int GmMgr_IsJackpot();                     // 0
int GmMgr_IsTimeUp();                      // 0
void GmMgr_SetStageType(int type);
int GmMgr_GetStageType();                  // 7
int GmMgr_IsRankIn();                      // 0
int GmMgr_GetTicketCount();                // 0: the phase's base tickets plus its whole ring tickets
float GmMgr_GetTicketValue();              // 0.0: the same with the ring fraction
void GmMgr_SetBaseTickets(int tickets);
int GmMgr_IsAutoTest();                    // always 0
