// The collision-shape essence: a plane, segment, sphere, 2D rectangle or 2D quad built from its
// parameter block and registered with collision system 0 for as long as the essence lives. The
// collision behaviour moves the world shape each frame from the local one. Not thread safe.
#pragma once

#include "common/lwk_collision.h"
#include "common/lwk_essence.h"

#include <cstdint>

constexpr uint32_t ESC_COLLISION_TYPE_ID = 1001;

struct EscCollisionParams {
    uint32_t shapeType;
    float p[6];
    uint32_t reserved;
    uint32_t collisionMask;
};
static_assert(sizeof(EscCollisionParams) == 36, "collision blocks are 36 bytes");

// Tag "ECLS". Fails without a block, for an unknown shape type, when collision system 0 does not
// exist or an allocation fails; type 11 gets a zeroed segment world shape and fails too.
class EscCollision : public LwkEssence {
public:
    EscCollision(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    // Unregisters the entry and frees both shapes.
    ~EscCollision() override;

    uint32_t GetTypeId() override { return ESC_COLLISION_TYPE_ID; }

    LwkCollisionEntry* GetEntry() { return &m_entry; }
    // Null when no shape was built.
    void* GetLocalShape() const { return m_pLocalShape; }
    // The block's shape type; 0 without a block.
    uint32_t GetShapeType() const;
    // Removes the entry from collision system 0 when registered.
    void Unregister();
    bool IsRegistered() const { return m_registered != 0; }

    static LwkEssence* Create(LwkSglDataControl* dataControl, const LwkEssenceRef* ref);
    static uint32_t StaticTypeId() { return ESC_COLLISION_TYPE_ID; }

private:
    const EscCollisionParams* m_pParamBlock;
    void* m_pLocalShape;
    LwkCollisionEntry m_entry;
    int32_t m_registered;
};
