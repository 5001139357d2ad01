// Steps of the library that belong to parts not written yet: the render environments, the debug
// text and the shader passes. Each is a no-op (or answers its start-up value) in ze_pending.cpp
// until its own source replaces it.
#pragma once

#include <cstdint>

class ZeScreen;

// ---- render environments, lights, debug text, shader passes --------------------------------

// Clears the current environment and the environment list: 1, or 0.
int ZeEnvReset();
// Runs every environment's end of frame in list order.
void ZeEnvEndFrameAll();
// The current environment's screen (null: none).
ZeScreen* ZeEnvCurrentScreen();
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
