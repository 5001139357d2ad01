/*
 * Holds the setting words in one array, filled from the caller's block or, for null, from the
 * default table; the default constructor takes that null path. The named accessors use the same
 * array, so they and the indexed calls agree.
 */
#include "kernel/lwk_texture_state.h"

namespace {

constexpr int32_t kDefaults[LwkTextureState::WORD_COUNT] = {0, 0, 6, 1, 1, 1, 1, 0, 0, -1, 0, -1, -1};

} // namespace

LwkTextureState::LwkTextureState() : LwkTextureState(nullptr) {}

LwkTextureState::LwkTextureState(const int32_t* words) : m_words{}, m_offsetU(0.0f), m_offsetV(0.0f), m_extra(0) {
    const int32_t* source = words != nullptr ? words : kDefaults;
    for (int k = 0; k < WORD_COUNT; ++k) {
        m_words[k] = source[k];
    }
}

LwkTextureState::~LwkTextureState() = default;

int32_t LwkTextureState::GetWord(int k) const {
    return k >= 0 && k < WORD_COUNT ? m_words[k] : 0;
}

void LwkTextureState::SetWord(int k, int32_t value) {
    if (k >= 0 && k < WORD_COUNT) {
        m_words[k] = value;
    }
}
