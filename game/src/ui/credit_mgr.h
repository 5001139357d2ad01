// The credit display's free functions.
#pragma once

// The coin watch step, run at most once every 8 ms by the application's services: nothing
// without a credit display, and this build has none yet.
void CreditMgr_WatchCoins();
