// Test helpers for cores and commands: registries with SglRoot (2) and a plain test node type
// (100) with two parameters, trees written with our writer and loaded, and a world root that
// runs the passes (without drawing) frame by frame.
#pragma once

#include "common/lw_variant.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <vector>

namespace coretest {

constexpr uint32_t kNodeType = 100;

// A plain node with a world matrix and two parameters.
class TestNode : public LwkSpangle {
public:
    TestNode(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
             const LwkSpangleCreateParams* params)
        : LwkSpangle(parent, data, node, params), m_params(LwkNewArray<LwVariant>(2)) {
        for (int i = 0; i < 16; ++i) {
            m_world[i] = (i % 5) == 0 ? 1.0f : 0.0f;
        }
        SetWorldMatrixStorage(m_world);
        if (m_params != nullptr) {
            SetParams(m_params, 2);
        }
    }
    ~TestNode() override {
        SetParams(nullptr, 0);
        LwkDeleteArray(m_params);
    }
    uint32_t GetTypeId() override { return kNodeType; }
    void Update(LwkSpangle*) override { UpdateWorldMatrix(); }

    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new TestNode(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kNodeType); }

    LwVariant* params() const { return m_params; }

private:
    LwVariant* m_params;
    float m_world[16];
};

// A forester block of a node that lives for ever and spawns once at frame 0.
inline LwkForesterParamsBlock Forever(uint32_t coreType = LWK_CORE_FORESTER) {
    LwkForesterParamsBlock p;
    p.coreTypeId = coreType;
    return p;
}

// Heaps, an environment, the three registries with the test types, and a world root.
class CoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        env = new LwkEnv(8, 0);
        ASSERT_NE(env, nullptr);
        LwkSetEnv(env);
        LwkEscDispatcherCreate();
        LwkCreateCoreRegistry();
        LwkCreateMomentumRegistry();
        LwkCreateSpangleRegistry();
        ASSERT_TRUE(LwkRegisterSpangleType(&SglRoot::Create, &SglRoot::TypeId));
        ASSERT_TRUE(LwkRegisterSpangleType(&TestNode::Create, &TestNode::TypeId));
        world = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        ASSERT_NE(world, nullptr);
    }
    void TearDown() override {
        delete world;
        delete data;
        LwkDestroySpangleRegistry();
        LwkDestroyMomentumRegistry();
        LwkDestroyCoreRegistry();
        LwkEscDispatcherDestroy();
        LwkSetEnv(nullptr);
        delete env;
        EXPECT_EQ(heaps.BytesInUse(), 0u) << "framework heap blocks left over";
    }

public:
    // Loads the written file; the bytes stay in the fixture.
    LwkSglDataControl* Load(const LwkSglWriter& w) {
        bytes = w.Finish();
        EXPECT_FALSE(bytes.empty());
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        EXPECT_NE(data, nullptr);
        EXPECT_FALSE(data->IsFailed());
        return data;
    }

    // One frame of the passes that do not draw.
    void Frame() {
        world->PrepareTree(nullptr);
        world->UpdateTree(nullptr);
        world->PostUpdateTree(nullptr);
        world->SweepTree();
    }

    static int32_t LiveChildren(const LwkSpangle* s, int32_t nodeId = -1) {
        int32_t n = 0;
        for (const LwkSpangle* c = s->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
            if (!c->IsErased() && (nodeId < 0 || c->GetNodeId() == nodeId)) {
                ++n;
            }
        }
        return n;
    }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    SglRoot* world = nullptr;
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
};

// Adds a node with a forester block; answers its index.
inline uint32_t AddForestNode(LwkSglWriter& w, uint32_t type, int32_t id, uint32_t flags,
                              const LwkForesterParamsBlock& p, const char* name = nullptr) {
    uint32_t n = w.AddNode(type, id, name);
    w.SetNodeWord(n, 8, flags);
    std::vector<uint8_t> block = LwkBuildForesterParams(p);
    w.SetCoreRecord(n, block.data(), block.size());
    return n;
}

} // namespace coretest
