/*
 * Seeds a 624-word state and draws 32-bit numbers from it, updating one word per draw instead of
 * the whole block at once. The free functions all draw from the one global instance, so each
 * caller's draw shifts the sequence the others see. Whichever init runs first fixes the seed until
 * MtRandomExit.
 */
#include "mt_random.h"

MtRandom* g_MtRandom = nullptr;

namespace {
constexpr int kShift = 397;
constexpr uint32_t kMatrixA = 0x9908B0DFu;
constexpr uint32_t kUpper = 0x80000000u;
constexpr uint32_t kLower = 0x7FFFFFFFu;
}  // namespace

MtRandom::MtRandom(uint32_t seed) { InitSeed(seed); }

MtRandom::MtRandom(const uint32_t* key, size_t length) {
    InitSeed(19650218u);
    int i = 1;
    size_t j = 0;
    // Runs max(624, length) steps, so every key word is mixed in and every state word is touched;
    // a zero length never reads the key.
    size_t k = kStateWords > length ? kStateWords : length;
    for (; k; --k) {
        uint32_t previous = m_state[i - 1] ^ (m_state[i - 1] >> 30);
        m_state[i] = (m_state[i] ^ (previous * 1664525u)) + (length ? key[j] : 0u) + static_cast<uint32_t>(j);
        ++i;
        ++j;
        if (i >= kStateWords) {
            m_state[0] = m_state[kStateWords - 1];
            i = 1;
        }
        if (j >= length) {
            j = 0;
        }
    }
    for (k = kStateWords - 1; k; --k) {
        uint32_t previous = m_state[i - 1] ^ (m_state[i - 1] >> 30);
        m_state[i] = (m_state[i] ^ (previous * 1566083941u)) - static_cast<uint32_t>(i);
        ++i;
        if (i >= kStateWords) {
            m_state[0] = m_state[kStateWords - 1];
            i = 1;
        }
    }
    // Guarantees a state that is not all zero, which would otherwise generate only zeros.
    m_state[0] = 0x80000000u;
    m_index = 0;
}

void MtRandom::InitSeed(uint32_t seed) {
    m_state[0] = seed;
    for (int i = 1; i < kStateWords; ++i) {
        // Adding i keeps seed 0 from leaving the state all zero: word 1 becomes 1.
        m_state[i] = 1812433253u * (m_state[i - 1] ^ (m_state[i - 1] >> 30)) + static_cast<uint32_t>(i);
    }
    m_index = 0;
}

uint32_t MtRandom::GenInt32() {
    // One state word per call, from the current, the next and the word 397 ahead.
    int i = m_index;
    int next = i + 1 == kStateWords ? 0 : i + 1;
    // Wraps without a modulo: i = 300 gives 697 - 624 = 73, a word already renewed in this round.
    int far = i + kShift >= kStateWords ? i + kShift - kStateWords : i + kShift;
    uint32_t y = (m_state[i] & kUpper) | (m_state[next] & kLower);
    m_state[i] = m_state[far] ^ (y >> 1) ^ ((y & 1u) ? kMatrixA : 0u);
    y = m_state[i];
    m_index = next;
    // Tempering changes only the copy y; the stored word must stay untempered for later draws.
    y ^= y >> 11;
    y ^= (y << 7) & 0x9D2C5680u;
    y ^= (y << 15) & 0xEFC60000u;
    y ^= y >> 18;
    return y;
}

// Static, so it draws from the global generator, not from an instance.
uint32_t MtRandom::RandomI(uint32_t n) { return static_cast<uint32_t>(MtRandomGenReal2() * n); }

void MtRandomInit(uint32_t seed) {
    if (!g_MtRandom) {
        g_MtRandom = new MtRandom(seed);
    }
}

void MtRandomInitByArray(const uint32_t* key, size_t length) {
    if (!g_MtRandom) {
        g_MtRandom = new MtRandom(key, length);
    }
}

void MtRandomExit() {
    delete g_MtRandom;
    g_MtRandom = nullptr;
}

uint32_t MtRandomGenInt32() { return g_MtRandom ? g_MtRandom->GenInt32() : 0u; }
double MtRandomGenReal1() { return MtRandomGenInt32() * (1.0 / 4294967295.0); }
double MtRandomGenReal2() { return MtRandomGenInt32() * (1.0 / 4294967296.0); }
// Checks the instance itself, since the added 0.5 would turn a missing generator's 0 into a small
// positive number.
double MtRandomGenReal3() { return g_MtRandom ? (MtRandomGenInt32() + 0.5) * (1.0 / 4294967296.0) : 0.0; }

uint32_t MtRandomRandomI(uint32_t n) { return MtRandom::RandomI(n); }
