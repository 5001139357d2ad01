// The default initials of the nine playable characters, in character order: what a ranking entry
// holds when its player entered none, and what the name entry puts in place of a refused name.
#pragma once

#include <cstdint>

constexpr int kDefaultInitialsCount = 9;

// Letters 0 = A.
inline constexpr int32_t kDefaultInitials[kDefaultInitialsCount][3] = {
    {1, 17, 8},  // BRI
    {16, 20, 8}, // QUI
    {6, 17, 20}, // GRU
    {15, 4, 12}, // PEM
    {13, 14, 2}, // NOC
    {5, 11, 0},  // FLA
    {15, 0, 11}, // PAL
    {21, 4, 17}, // VER
    {12, 4, 17}, // MER
};
