// The forest player: plays effect data of the effect-authoring tool as one forest of spangle trees
// and runs the frame's steps over it, which its owner calls in this order: pre-update, update,
// draw, post-update. The game derives its effect player from it.
//
// This is the player's least form: the four steps and the draw record exist and do nothing yet;
// loading and playing effect data come later.
//
// A derived player that hands its draw to the 3D library keeps the library's draw record
// (GetDrawRecord / SetDrawRecord): the library sets it when it queues the draw and clears it when
// the draw has run or was detached. The base keeps none.
//
// Main thread only; not thread safe.
#pragma once

#include "common/lwk_base.h"

class LwkResourceServer;
class LwkSpangleSortManager;

class FzkPlayForester : public LwkBase {
public:
    // The resource server binds the resources of loaded effect data (may be null).
    explicit FzkPlayForester(LwkResourceServer* resourceServer);
    FzkPlayForester(const FzkPlayForester&) = delete;
    FzkPlayForester& operator=(const FzkPlayForester&) = delete;

    // ---- virtual operations, in slot order ----------------------------------------------------
    // Slot 0.
    ~FzkPlayForester() override;
    // Slot 1: the pre-update step.
    virtual void PreUpdate();
    // Slot 2: the update step.
    virtual void Update();
    // Slot 3: draws the forest's trees through the given sort manager (may be null).
    virtual void Draw(LwkSpangleSortManager* sort);
    // Slot 4: the post-update step.
    virtual void PostUpdate();
    // The 3D library's pending draw record, or null (the base keeps none).
    virtual void* GetDrawRecord() const { return nullptr; }
    virtual void SetDrawRecord(void*) {}

    LwkResourceServer* GetResourceServer() const { return m_pResourceServer; }

private:
    LwkResourceServer* m_pResourceServer;
};
