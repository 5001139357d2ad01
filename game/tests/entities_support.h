// Track entities on a built run: the runner of the hit tests, a scene root with one background
// part node per run piece (model ids 101, 102, ...), the ring manager and the stage's track info.
// Main thread only.
#pragma once

#include "runnerhit_support.h"

#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/ring.h"
#include "track/track_info.h"

#include <vector>

namespace entities_test {

using namespace runnerhit_test;

class EntitiesTest : public RunnerHitTest {
protected:
    void SetUp() override {
        RunnerHitTest::SetUp();
        Run("RING_PICKUPSFXPITCH_FACTOR = 500.0; RING_CHAINBUFFERTIME = 0.5");
        BuildRun(3);
        runner->speedRate = 1.0f;
        background = CBackgroundMgr::Create(stage->Root());
        sceneRoot = new SceneNode();
        sceneRoot->InitWithMatrix(nullptr, nullptr);
        for (int i = 0; i < TrackGetPieceCount(); ++i) {
            TrackRunPiece* piece = TrackGetPiece(i);
            piece->modelId = 101 + i;
            auto* part = new CBackground(piece->modelId, nullptr, false);
            auto* node = new SceneNode();
            node->InitWithMatrix(sceneRoot, &piece->world);
            node->AttachObject(part);
            background->m_parts.push_back({part, node});
        }
        rings_ = RingMgr::Create(stage->Root());
    }
    void TearDown() override {
        // The tasks go first (the background manager lets go of its parts), then the nodes with
        // their entities.
        delete boss;
        boss = nullptr;
        stage.reset();
        if (sceneRoot != nullptr) sceneRoot->Release();
        sceneRoot = nullptr;
        RunnerHitTest::TearDown();
    }

    // One update walk of the scene (dead nodes are dropped).
    void Walk() { sceneRoot->Update(); }
    SceneNode* PartNode(int piece) { return BackgroundGetPartNode(101 + piece); }
    int32_t ModelId(int piece) { return 101 + piece; }
    // Raises "OnEnableTrackCollision" with the model id.
    static void EnableCollision(int32_t modelId) {
        EventDispatch::GenerateEvent("OnEnableTrackCollision", &modelId);
    }
    // Live objects of the class under the node (direct children's objects).
    template <typename T> static std::vector<T*> Objects(SceneNode* node) {
        std::vector<T*> out;
        if (node == nullptr) return out;
        for (const SceneNode::ChildEntry& c : node->GetChildren()) {
            if (c.removed || c.child->IsDead()) continue;
            if (T* t = dynamic_cast<T*>(c.child->GetObject())) out.push_back(t);
        }
        return out;
    }
    // Every entry of the stage's tree between two distances.
    static std::vector<TrackObjectEntry> Entries(float from = -1.0e6f, float to = 1.0e6f) {
        std::vector<TrackObjectEntry> out;
        if (TrackInfo* info = StageMgr_GetTrackInfo()) info->CollectAllInRange(&out, from, to);
        return out;
    }
    static int CountKind(const std::vector<TrackObjectEntry>& entries, int32_t kind) {
        int n = 0;
        for (const TrackObjectEntry& e : entries) n += (e.kindMask & kind) != 0 ? 1 : 0;
        return n;
    }

    CBackgroundMgr* background = nullptr;
    SceneNode* sceneRoot = nullptr;
    RingMgr* rings_ = nullptr;
};

} // namespace entities_test
