#include "ui/credit_mgr.h"

void CreditMgr_WatchCoins() {}
