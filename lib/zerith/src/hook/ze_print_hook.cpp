/*
 * Accepts a print hook and ignores it; nothing is stored.
 */
#include "zerith/ze_print_hook.h"

void ZeSetPrintHook(ZePrintHook /*hook*/) {}
