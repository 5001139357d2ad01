// The sort manager of spangle drawing, as the kernel sees it. The manager belongs to the 3D
// library, which orders drawable spangles by draw layer and distance and later draws them; the
// kernel reaches it only through the virtual operations declared here, in their slot order. The
// 3D library installs a creation function at its start (LwkSetSortManagerFactory); without one
// the spangle server has no sort manager, as with capacity 0.
//
// Main thread only; not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangle;

class LwkSpangleSortManager : public LwkBase {
public:
    ~LwkSpangleSortManager() override = default;

    // Slot 1: queues a drawable spangle for this frame with its draw and depth parameters (the
    // draw pass passes the spangle's parent and the environment's current camera); 0 when
    // refused.
    virtual int AddSpangle(LwkSpangle* spangle, void* drawParam, void* depthParam) = 0;
    virtual int AddResident(LwkSpangle* spangle, void* drawParam, void* depthParam) = 0;
    virtual void Sort() = 0;
    virtual void DrawOpaque(float limit, int order, int layer) = 0;
    virtual void DrawTranslucent(float limit, int order, int layer) = 0;
    virtual void DrawLayerList(int layer) = 0;
    virtual void DrawOverlay(float limit, int order, int layer) = 0;
    virtual void Clear() = 0;
    virtual float NextOpaqueDepth(int order) = 0;
    virtual float NextTranslucentDepth(int order) = 0;

    // Slots 11 to 14: the walk over the batch group of the item being drawn.
    // Slot 11: the next NextInGroup starts again at the group's first item.
    virtual void ResetGroupCursor() = 0;
    // Slot 12: the next spangle of the active group, its item index in *index; null at the end
    // or when no group is active.
    virtual LwkSpangle* NextInGroup(int* index) = 0;
    // Slot 13: the number of items of the active group; 0 when none is active.
    virtual int CountGroup() = 0;
    // Slot 14: marks the item as drawn in the current pass.
    virtual void MarkDrawn(int index) = 0;
};

// Makes a sort manager of the given capacity on the object heap (LwkBase's new); null when it
// cannot. The spangle server that asked owns the manager and deletes it.
using LwkSortManagerFactory = LwkSpangleSortManager* (*)(int capacity);

// Installs the creation function (null removes it); spangle servers made afterwards use it.
void LwkSetSortManagerFactory(LwkSortManagerFactory factory);
LwkSortManagerFactory LwkGetSortManagerFactory();
