// The developer key chords: the D key held with another key.
#pragma once

#include <cstdint>

// True when key 32 (D) and `key` are both held and one of them went down this frame; false
// without the keyboard reader.
bool IsDebugKeyChord(uint8_t key);
