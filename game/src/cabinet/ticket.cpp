#include "cabinet/ticket.h"

TicketQueue* g_pTicketQueue = nullptr;
TicketMgr* g_pTicketMgr = nullptr;

void TicketQueue_Create() {
    if (g_pTicketQueue == nullptr) {
        g_pTicketQueue = new TicketQueue();
    }
}

void TicketQueue_Destroy() {
    delete g_pTicketQueue;
    g_pTicketQueue = nullptr;
}

void TicketQueue_Update() {}

void TicketMgr_Create() {
    if (g_pTicketMgr == nullptr) {
        g_pTicketMgr = new TicketMgr();
    }
}

void TicketMgr_Destroy() {
    delete g_pTicketMgr;
    g_pTicketMgr = nullptr;
}

void TicketMgr_Update() {}

int TicketMgr_ResumeOwed() {
    if (g_pTicketMgr != nullptr) {
        g_pTicketMgr->resumed = 1;
    }
    return 0;
}
