// Splitting second counts for the bookkeeping screens.
#pragma once

#include <cstdint>

struct SplitDays {
    uint32_t days, hours, minutes, seconds;
};
struct SplitMins {
    uint32_t minutes, seconds;
};

// Days (86,400 seconds each), hours, minutes and seconds of `seconds`.
SplitDays SplitSeconds(uint32_t seconds);
// Whole minutes and the seconds left of `seconds`.
SplitMins SplitMinutes(uint32_t seconds);
