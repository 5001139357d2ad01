// The redemption payout controller. This build allocates and frees it; its rules come later.
// Main thread only.
#pragma once

class PayoutCtrl {
public:
    float playPrice = 0.0f;
    float expectedTickets = 0.0f;
    float normalRatio = 0.0f;
    int jackpot = 0;
};

extern PayoutCtrl* g_PayoutCtrl;

// Creates the controller when there is none.
void PayoutCtrl_Create();
// Deletes it; harmless without one.
void PayoutCtrl_Destroy();
