// The game's effect player: a forest player (FzkPlayForester) whose drawing is handed to the
// rendering library's environment draw, so that effects are drawn in order with the other
// entries of the frame.
//
// Draw queues the forest in the current environment and keeps the library's draw record; the
// environment's draw runs the forest's draw once with the spangle server's sort manager and
// clears the record. A forester destroyed while its draw is queued detaches it first, so the
// queued entry draws nothing. UpdateMatrix places the forest at the world matrix, or at a node of
// a given model, and runs the forest's update step.
//
// Main thread only.
#pragma once

#include "kernel/fzk_play_forester.h"

#include <cstdint>

class ZeObject3D;
struct ZeForesterRecord;

class FizmoticForester : public FzkPlayForester {
public:
    // The forest player on the game's resource server; node index negative: node 0 of a model.
    explicit FizmoticForester(int32_t nodeIndex);
    // Detaches a queued draw first.
    ~FizmoticForester() override;

    void PreUpdate() override;
    void PostUpdate() override;

    // Switches the light scene to LIGHTSCENE_ETC and queues the forest for drawing in the current
    // environment, keeping the record: the record, or null when nothing could be queued (the
    // kept record is then null too).
    ZeForesterRecord* Draw();
    using FzkPlayForester::Draw;

    // Copies 16 floats into the world matrix.
    void SetMatrix(const float* matrix);
    const float* GetMatrix() const { return m_worldMatrix; }
    int32_t GetNodeIndex() const { return m_nodeIndex; }
    // Places the forest at the model's node (node 0 for a negative node index; the identity for
    // a node the model lacks), or at the world matrix without a model, then runs the update step.
    void UpdateMatrix(ZeObject3D* model);
    // The forest player's end test.
    int IsPlayEnd(int32_t id) { return FzkPlayForester::IsPlayEnd(id); }

    void* GetDrawRecord() const override { return m_pDrawRecord; }
    void SetDrawRecord(void* record) override { m_pDrawRecord = record; }

private:
    float m_worldMatrix[16];
    int32_t m_nodeIndex;
    void* m_pDrawRecord; // the rendering library's pending draw record, or null
};
