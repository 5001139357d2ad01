/*
 * Defines the storage of both shared polynomials, constructed empty with -1.
 */
#include "kernel/lwk_scratch_polynomials.h"

LwkPolynomial LwkValueScratchPolynomial(-1);
LwkPolynomial LwkTimeScratchPolynomial(-1);
