// The display shift applied at every mode change: environment 54's view rectangle walks a small
// square, four pixels a side, one corner per call. Main thread only.
#pragma once

#include <cstdint>

// Moves environment 54's view rectangle by (4 sin, 4 cos) of n quarter turns, n the number of
// earlier calls: (0, +4), (+4, 0), (0, -4), (-4, 0), then again. Counts the call also when the
// environment has no view.
void DisplayShiftStep();
// The number of calls so far.
int32_t DisplayShiftGetCount();
// Tests: the count back to 0.
void DisplayShiftResetForTest();
