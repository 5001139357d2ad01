// Steps of the library that belong to parts not written yet: the debug text, the shader passes,
// the forester draw list. Each is a no-op (or answers its start-up
// value) in ze_pending.cpp until its own source replaces it.
#pragma once

#include "zerith/ze_env.h" // the environments' reset, frame end and current screen

#include <cstdint>

class ZeLwkEnvEntry;

// ---- shader passes, debug text, post effects, forester entries ----------------------------

// Clears the open-pass state.
void ZeShaderPassReset();
// Clears the debug-text state (offset (0, 0), scale (1, 1)): 1, or 0.
int ZeDebugTextReset();
void ZeDebugTextSetup(void* char_buffer, void* format_buffer, int32_t char_size, int32_t format_size,
                      int32_t char_capacity);
void ZeDebugTextShutdown();
// Hands the frame's text to the printer.
void ZeDebugTextFlush();
// Empties the debug-text state stack (frame begin); 1 when it is not empty (frame end check).
void ZeDebugTextClearStack();
int ZeDebugTextStackInUse();
// Hands a forester entry to the framework's forester draw list: 0 (nothing drawn).
int ZeForesterQueueEntry(ZeLwkEnvEntry* entry);
