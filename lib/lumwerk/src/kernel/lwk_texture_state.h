// Texture and sampler settings of a spangle or an essence: which texture a stage binds (its
// source), how the stage blends it, its filters and address modes, and its texture-coordinate
// offset. Texture lists read it when they bind a stage; texture essences copy their 13-word
// parameter block into it.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkTextureState : public LwkBase {
public:
    // Number of persisted words, in the order of the texture essence's parameter block.
    static constexpr int WORD_COUNT = 13;

    // Word indices of the persisted settings.
    enum : int {
        WORD_ADDRESS_U = 0,  // 0 wrap, 1 clamp
        WORD_ADDRESS_V = 1,  // 0 wrap, 1 clamp
        WORD_BLEND = 2,      // stage blend kind (4 adds the texture instead of modulating)
        WORD_MIN_FILTER = 3, // 0 point, 1 linear
        WORD_4 = 4,
        WORD_MAG_FILTER = 5, // 0 point, 1 linear
        WORD_6 = 6,
        WORD_7 = 7,
        WORD_SOURCE_KIND = 8, // 0 the list's own texture 0; 2 to 7 an external texture list
        WORD_SOURCE_ID = 9,   // identifier of the external texture list
        WORD_10 = 10,
        WORD_11 = 11,
        WORD_12 = 12,
    };

    // The defaults 0, 0, 6, 1, 1, 1, 1, 0, 0, -1, 0, -1, -1; offset (0, 0); the last word 0.
    LwkTextureState();
    // The 13 persisted words copied from `words` (the defaults when null); offset (0, 0).
    explicit LwkTextureState(const int32_t* words);
    ~LwkTextureState() override;

    // Word k (0 to 12); 0 for another k, and setting another k does nothing.
    int32_t GetWord(int k) const;
    void SetWord(int k, int32_t value);

    int32_t GetAddressU() const { return m_words[WORD_ADDRESS_U]; }
    void SetAddressU(int32_t mode) { m_words[WORD_ADDRESS_U] = mode; }
    int32_t GetAddressV() const { return m_words[WORD_ADDRESS_V]; }
    void SetAddressV(int32_t mode) { m_words[WORD_ADDRESS_V] = mode; }
    int32_t GetBlend() const { return m_words[WORD_BLEND]; }
    void SetBlend(int32_t kind) { m_words[WORD_BLEND] = kind; }
    int32_t GetMinFilter() const { return m_words[WORD_MIN_FILTER]; }
    void SetMinFilter(int32_t mode) { m_words[WORD_MIN_FILTER] = mode; }
    int32_t GetMagFilter() const { return m_words[WORD_MAG_FILTER]; }
    void SetMagFilter(int32_t mode) { m_words[WORD_MAG_FILTER] = mode; }
    int32_t GetSourceKind() const { return m_words[WORD_SOURCE_KIND]; }
    void SetSourceKind(int32_t kind) { m_words[WORD_SOURCE_KIND] = kind; }
    int32_t GetSourceId() const { return m_words[WORD_SOURCE_ID]; }
    void SetSourceId(int32_t id) { m_words[WORD_SOURCE_ID] = id; }

    float GetOffsetU() const { return m_offsetU; }
    float GetOffsetV() const { return m_offsetV; }
    void SetOffset(float u, float v) {
        m_offsetU = u;
        m_offsetV = v;
    }

    int32_t GetExtra() const { return m_extra; }
    void SetExtra(int32_t word) { m_extra = word; }

private:
    int32_t m_words[WORD_COUNT];
    float m_offsetU;
    float m_offsetV;
    int32_t m_extra;
};
