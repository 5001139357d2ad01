#include "zerith/ze_scalar.h"

#include <cstdlib>

namespace {

constexpr uint64_t kMultiplier = 0x5851F42D4C957F2DULL;

uint64_t g_float_state = 0; // state A
uint64_t g_int_state = 0;   // state B
uint64_t g_crt_seed = 0;    // last seed given to srand: low word the seed, high word 0

// One generator step: advances the state and answers its output word (0 to 2^31 - 1).
uint32_t Step(uint64_t* state) {
    *state = *state * kMultiplier + 1;
    return uint32_t(*state >> 32) & 0x7FFFFFFFu;
}

} // namespace

float ZeRandCrt(float max) {
    return float(std::rand() % 30000) * max / 30000.0f;
}

void ZeRandSeed(uint32_t seed) {
    std::srand(seed);
    g_crt_seed = seed;
}

float ZeRandFloat(float max) {
    float r = float(Step(&g_float_state)) * max * 4.656613e-10f;
    if (r == max) {
        r *= 0.5f;
    }
    return r;
}

int32_t ZeRandInt(int32_t n) {
    int32_t word = int32_t(Step(&g_int_state));
    if (n == 0) {
        return 0;
    }
    return word % n;
}

uint64_t ZeRandFloatSetState(uint64_t state) {
    uint64_t previous = g_float_state;
    g_float_state = state;
    return previous;
}

uint64_t ZeRandIntSetState(uint64_t state) {
    uint64_t previous = g_int_state;
    g_int_state = state;
    return previous;
}

void ZeRandReset() {
    ZeRandSeed(0);
    g_float_state = 0;
    g_int_state = 0;
}
