#include "app/payout_ctrl.h"

PayoutCtrl* g_PayoutCtrl = nullptr;

void PayoutCtrl_Create() {
    if (g_PayoutCtrl == nullptr) {
        g_PayoutCtrl = new PayoutCtrl;
    }
}

void PayoutCtrl_Destroy() {
    delete g_PayoutCtrl;
    g_PayoutCtrl = nullptr;
}
