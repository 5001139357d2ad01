/*
 * Copies a block's vertices to the data heap and edits that copy, with the block as the unchanging
 * source. The constructor does all the checking; from then on a non-null copy stands for a usable
 * essence and a valid block pointer. Position changes add up in the copy and the box, while colour
 * and UV changes start again from the block, which must therefore outlive the essence.
 */
#include "common/esc_vertex.h"

#include "common/esc_block.h"
#include "common/lwk_device.h"
#include "common/lwk_heap.h"

#include <cstring>

EscVertex::EscVertex(LwkSglDataControl* dataControl, const LwkEssenceRef* ref)
    : LwkEssence(dataControl, ref), m_pParamBlock(nullptr), m_pVertices(nullptr), m_bounds{} {
    SetTag(LWK_TAG('E', 'V', 'T', 'X'));
    const auto* block =
        static_cast<const EscVertexParams*>(LwkEscCheckedBlock(dataControl, ref, sizeof(EscVertexParams)));
    // The count must be positive here: it sizes the copy, and vertex 0 is read below without a
    // further test.
    if (block == nullptr || block->count <= 0 ||
        !LwkEscArrayInData(dataControl, block->vertices.get(), block->count, sizeof(EscVertexData))) {
        SetFailed();
        return;
    }
    const size_t bytes = size_t(block->count) * sizeof(EscVertexData);
    m_pVertices = static_cast<EscVertexData*>(LwkAllocData(bytes, 0, __FILE__, __LINE__));
    if (m_pVertices == nullptr) {
        SetFailed();
        return;
    }
    m_pParamBlock = block;
    std::memcpy(m_pVertices, block->vertices.get(), bytes);
    // Seeded from vertex 0, since starting at zero would pull the origin into the box.
    m_bounds.min[0] = m_bounds.max[0] = m_pVertices[0].x;
    m_bounds.min[1] = m_bounds.max[1] = m_pVertices[0].y;
    m_bounds.min[2] = m_bounds.max[2] = m_pVertices[0].z;
    for (int32_t i = 1; i < block->count; ++i) {
        Widen(m_pVertices[i].x, m_pVertices[i].y, m_pVertices[i].z);
    }
}

EscVertex::~EscVertex() {
    if (m_pVertices != nullptr) {
        LwkFreeData(m_pVertices, __FILE__, __LINE__);
    }
}

void EscVertex::Widen(float x, float y, float z) {
    const float p[3] = {x, y, z};
    // The else is enough because min never exceeds max, so no value lies beyond both.
    for (int axis = 0; axis < 3; ++axis) {
        if (p[axis] < m_bounds.min[axis]) {
            m_bounds.min[axis] = p[axis];
        } else if (p[axis] > m_bounds.max[axis]) {
            m_bounds.max[axis] = p[axis];
        }
    }
}

void EscVertex::SetVertexPosition(int32_t index, float x, float y, float z) {
    if (m_pVertices == nullptr || index < 0 || index >= m_pParamBlock->count) {
        return;
    }
    m_pVertices[index].x = x;
    m_pVertices[index].y = y;
    m_pVertices[index].z = z;
    // The box only grows: with x from 0 to 5, moving the vertex at 5 to 1 leaves max x at 5.
    Widen(x, y, z);
}

void EscVertex::BlendColours(uint32_t color, int32_t mode) {
    if (m_pVertices == nullptr) {
        return;
    }
    const EscVertexData* source = m_pParamBlock->vertices.get();
    for (int32_t i = 0; i < m_pParamBlock->count; ++i) {
        m_pVertices[i].color = LwkColorBlend(source[i].color, color, mode);
    }
}

void EscVertex::OffsetUV(float du, float dv) {
    if (m_pVertices == nullptr) {
        return;
    }
    const EscVertexData* source = m_pParamBlock->vertices.get();
    for (int32_t i = 0; i < m_pParamBlock->count; ++i) {
        // Two calls with du 0.5 on a block u of 0.25 both give 0.75, not 1.25.
        m_pVertices[i].u = source[i].u + du;
        m_pVertices[i].v = source[i].v + dv;
    }
}

int32_t EscVertex::GetVertexCount() {
    return m_pVertices != nullptr ? m_pParamBlock->count : 0;
}

EscVertexData* EscVertex::GetVertex(int32_t index) {
    if (m_pVertices == nullptr || index < 0 || index >= m_pParamBlock->count) {
        return nullptr;
    }
    // Writes through this pointer change the copy but not the box.
    return &m_pVertices[index];
}

const EscVertexBounds* EscVertex::GetBounds() {
    return m_pVertices != nullptr ? &m_bounds : nullptr;
}

LwkEssence* EscVertex::Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref) {
    return new EscVertex(dataControl, ref);
}
