// The matrix essence (type 100): one 4x4 float matrix that behaviours and spangles share; it is
// identity at construction and its parameter block is not read. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include <cstdint>

constexpr uint32_t ESC_MATRIX_TYPE_ID = 100;

// Tag "EMAT".
class EscMatrix : public LwkEssence {
public:
    EscMatrix(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    ~EscMatrix() override;

    uint32_t GetTypeId() override { return ESC_MATRIX_TYPE_ID; }
    // The 16 floats, row by row; the pointer stays valid for the essence's lifetime.
    float* GetMatrix() { return m_matrix; }
    // Copies 16 floats from `source`; null is ignored.
    void SetMatrix(const float* source);

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_MATRIX_TYPE_ID; }

private:
    float m_matrix[16];
};
