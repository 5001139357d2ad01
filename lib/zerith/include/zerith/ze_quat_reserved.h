// Quaternion entry points the library keeps without an operation behind them. The math itself is
// in zerith/ze_math.h; these live here because they report through the library's reporter.
#pragma once

#include "zerith/ze_math.h"

// Each reports library error 119 ("Not implemented function.") at the error level, leaves `out`
// untouched and answers 0, as every failed operation of the library does.
int ZeQuatReserved0(ZeQuaternion* out, const ZeQuaternion* q);
int ZeQuatReserved1(ZeQuaternion* out, const ZeQuaternion* a, const ZeQuaternion* b);
