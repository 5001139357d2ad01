// The developer key checks: the D key held with another key. Each answers false without the
// keyboard reader.
#pragma once

#include <cstdint>

// Key 32 (D) and `key` are both held and one of them went down this frame.
bool IsDebugKeyChord(uint8_t key);
// D is held and `key` went down this frame.
bool IsDebugKeyPress(uint8_t key);
// D is held and `key` went up this frame.
bool IsDebugKeyRelease(uint8_t key);
