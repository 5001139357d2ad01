// The ticket payout queue and the ticket manager. This build makes and frees both; paying out
// comes later. Main thread only.
#pragma once

class TicketQueue {
public:
    int left_count = 0; // tickets still owed
    int paid_count = 0;
};

class TicketMgr {
public:
    int resumed = 0;
};

// Null before their creates and after their destroys.
extern TicketQueue* g_pTicketQueue;
extern TicketMgr* g_pTicketMgr;

// Creates the zeroed queue when there is none.
void TicketQueue_Create();
void TicketQueue_Destroy();
void TicketQueue_Update();
// Creates the zeroed manager when there is none.
void TicketMgr_Create();
void TicketMgr_Destroy();
void TicketMgr_Update();
// Start-up resume of tickets still owed: 0, nothing owed.
int TicketMgr_ResumeOwed();
