// The rendering library's text-output hook: where the library sends its text lines.
#pragma once

typedef int (*ZePrintHook)(const char* text);

// Registers the hook. The rendering library keeps no text output of its own yet, so the hook is
// accepted and not called.
void ZeSetPrintHook(ZePrintHook hook);
