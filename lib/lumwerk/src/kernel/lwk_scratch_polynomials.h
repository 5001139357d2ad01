// The kernel's two process-wide scratch polynomials: the value and the time of a key-frame
// segment in power form, shared by every weighted-tangent evaluation of the key-frame
// controllers. They are constructed empty with the program; LwkControllerInitScratch gives them
// degree 3 and LwkControllerFreeScratch empties them again (common/lwk_controller.h).
//
// Not thread safe: every controller evaluation runs on the framework's thread.
#pragma once

#include "common/lwk_polynomial.h"

extern LwkPolynomial LwkValueScratchPolynomial;
extern LwkPolynomial LwkTimeScratchPolynomial;
