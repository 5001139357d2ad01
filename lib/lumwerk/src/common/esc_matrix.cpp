/*
 * Builds the shared matrix as identity by setting elements 0, 5, 10 and 15 of a zeroed array to
 * one, and lets callers overwrite all sixteen floats together.
 */
#include "common/esc_matrix.h"

#include <cstring>

EscMatrix::EscMatrix(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_matrix{} {
    SetTag(LWK_TAG('E', 'M', 'A', 'T'));
    m_matrix[0] = m_matrix[5] = m_matrix[10] = m_matrix[15] = 1.0f;
}

EscMatrix::~EscMatrix() = default;

void EscMatrix::SetMatrix(const float* source) {
    if (source != nullptr) {
        std::memcpy(m_matrix, source, sizeof(m_matrix));
    }
}

LwkEssence* EscMatrix::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscMatrix(dataControl, ref);
}
