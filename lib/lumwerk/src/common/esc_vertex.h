// The vertex essence (type 102): a private copy of the vertices of its parameter block with
// their bounding box. Drawing types read the copy; colour and texture-coordinate changes are
// made from the block's own values, which stay untouched. Not thread safe.
#pragma once

#include "common/lwk_essence.h"

#include "oxmere/ox_rel32.h"

#include <cstdint>

constexpr uint32_t ESC_VERTEX_TYPE_ID = 102;

// A vertex of the parameter block and of the private copy (24 bytes).
struct EscVertexData {
    float u;
    float v;
    uint32_t color; // alpha in the highest byte
    float x;
    float y;
    float z;
};
static_assert(sizeof(EscVertexData) == 24, "vertices are 24 bytes");

// Parameter block of the vertex essence.
struct EscVertexParams {
    int32_t count;
    Rel32<EscVertexData> vertices;
};
static_assert(sizeof(EscVertexParams) == 8, "the vertex block is 8 bytes");

// Bounding box: minimum x, y, z, a spare float (0), maximum x, y, z.
struct EscVertexBounds {
    float min[3];
    float spare;
    float max[3];
};

// Tag "EVTX". Failed without a block, for a count of 0 or less, for a block or vertex array that
// leaves the node table, or when the copy cannot be allocated; a failed essence answers 0 or
// null and ignores changes.
class EscVertex : public LwkEssence {
public:
    EscVertex(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    // Frees the private copy.
    ~EscVertex() override;

    uint32_t GetTypeId() override { return ESC_VERTEX_TYPE_ID; }
    // Moves the private vertex (ignored for an index not below the count) and widens the box.
    virtual void SetVertexPosition(int32_t index, float x, float y, float z);
    // Every private colour = LwkColorBlend (its block colour, colour, mode).
    virtual void BlendColours(uint32_t color, int32_t mode);
    // Every private u, v = its block u, v plus (du, dv).
    virtual void OffsetUV(float du, float dv);
    virtual int32_t GetVertexCount();
    // Null for an index not below the count.
    virtual EscVertexData* GetVertex(int32_t index);
    virtual const EscVertexBounds* GetBounds();

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_VERTEX_TYPE_ID; }

private:
    void Widen(float x, float y, float z);

    const EscVertexParams* m_pParamBlock;
    EscVertexData* m_pVertices; // owned, from the data heap
    EscVertexBounds m_bounds;
};
