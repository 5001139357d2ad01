// A scene with its manager (for the scene root), a physics world and a 60 Hz frame timer, for
// the collision-object and fragment tests. The scene passes are run by hand.
#pragma once

#include "physics_test_support.h"

#include "app/job_mgr.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"

#include "rovane/rv_task.h"

namespace physics_obj_test {

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

class SceneWorld : public physics_test::WorldFixture {
protected:
    void SetUp() override {
        physics_test::WorldFixture::SetUp();
        JobMgr_Init();
        system = new RvTaskSystem();
        root_task = new RootTask(system);
        mgr = SceneMgr::Create(root_task);
        ASSERT_NE(SceneGetRootNode(), nullptr);
    }
    void TearDown() override {
        delete system;
        JobMgr_Delete();
        physics_test::WorldFixture::TearDown();
    }
    // The node passes of one frame on the scene root (update and transform).
    void ScenePasses() {
        SceneGetRootNode()->Update();
        SceneGetRootNode()->PostUpdate();
    }
    // A node under the parent; the parent holds it.
    static SceneNode* Node(SceneNode* parent, const ZeMatrix* local = nullptr) {
        SceneNode* node = new SceneNode();
        node->InitWithMatrix(parent, local);
        node->Release();
        return node;
    }

    RvTaskSystem* system = nullptr;
    RootTask* root_task = nullptr;
    SceneMgr* mgr = nullptr;
};

inline ZeMatrix Translation(float x, float y, float z) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

inline void ExpectMatrixNear(const ZeMatrix& a, const ZeMatrix& b, float tolerance = 1e-4f) {
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
    }
}

}  // namespace physics_obj_test
