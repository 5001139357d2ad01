// The 3D-object spangle type (2000, "KX Object"): shows a model-library model inside an effect.
// The game registers it at start-up with SglKXObjectCreate and SglKXObjectTypeId; it is not
// among the kernel's standard types.
//
// This version makes a node of the type and nothing more: it has no model and draws nothing.
//
// Main thread only.
#pragma once

#include "kernel/lwk_spangle.h"

#include <cstdint>

constexpr uint32_t SGL_KX_OBJECT_TYPE_ID = 2000;

class SglKXObject : public LwkSpangle {
public:
    SglKXObject(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                const LwkSpangleCreateParams* params);
    ~SglKXObject() override;

    uint32_t GetTypeId() override { return SGL_KX_OBJECT_TYPE_ID; }
    // Draws nothing.
    void Draw(LwkSpangle* parent, LwkSpangleSortManager* sort, void* arg) override;
    const char* GetDisplayName() override { return "KX Object"; }
};

// A node on the object heap; null when the heap refuses.
LwkSpangle* SglKXObjectCreate(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params);
// 2000.
int32_t SglKXObjectTypeId();
