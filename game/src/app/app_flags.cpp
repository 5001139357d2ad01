/*
 * Answers the debug query with a constant and keeps no state.
 */
#include "app_flags.h"

bool CheckDebugFlag() { return false; }
