// The game's random numbers: one global MT19937 generator (the standard 32-bit Mersenne
// Twister). Every query answers 0 while no instance exists. Main thread only.
#pragma once

#include <cstddef>
#include <cstdint>

class MtRandom {
public:
    static constexpr int kStateWords = 624;

    explicit MtRandom(uint32_t seed);
    MtRandom(const uint32_t* key, size_t length);
    virtual ~MtRandom() = default;

    uint32_t GenInt32();
    // Integer in [0, n): GenReal2 x n, truncated; 0 for n = 0.
    static uint32_t RandomI(uint32_t n);

private:
    void InitSeed(uint32_t seed);

    uint32_t m_state[kStateWords];
    int m_index;
};

extern MtRandom* g_MtRandom;

// Create the global instance when none exists (a second call does nothing).
void MtRandomInit(uint32_t seed);
void MtRandomInitByArray(const uint32_t* key, size_t length);
void MtRandomExit();
uint32_t MtRandomGenInt32();
double MtRandomGenReal1();  // [0, 1]
double MtRandomGenReal2();  // [0, 1)
double MtRandomGenReal3();  // (0, 1)
// The scripts' MtRandomRandomI: MtRandom::RandomI.
uint32_t MtRandomRandomI(uint32_t n);
