// The stage's bank list: the script table "BankList_Stage<name>" whose rows are {bank, ranged,
// from scene, to scene}, each cell evaluated through the script's eval. Main thread only.
#pragma once

// For stage 0 only: loads (with each bank's own load flag) every listed bank that is not loaded
// and whose row applies to `start_scene`: a ranged row when the scene lies in from..to (a
// negative bound is open), an unranged row when from is 0 or less. A row with a cell that does
// not evaluate is skipped with one message. Answers the number of load requests made.
int StageBankInfo_Load(int stage, int start_scene);
