// Test helpers of the particle and sprite node types: the recording device with its draw
// capture, the standard essences, the draw manager, a root to hang spangles under, a camera
// looking down -z from (0, 0, 10), and one-node files written with the type-block builders.
#pragma once

#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "common/lwk_essence.h"
#include "common/lwk_math.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_spangles.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "lwk_server_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace sgltest {

// A draw manager that remembers every hand-over (and still draws or queues it).
class RecordingManager : public LwkSpangleDrawManager {
public:
    enum Kind { kSprites, kLitSprites, kPoints };
    // Only the pointers of matrix and normal are kept, so they can be read through just as long as
    // the caller's arrays live. The queued flag tells a Queue call from a Draw call, and fields a
    // kind does not use are 0 or null.
    struct Call {
        Kind kind;
        bool queued;
        LwkSpangle* spangle;
        int32_t count;
        const float* matrix;
        float pointSize;
        const float* normal;
    };
    RecordingManager() : LwkSpangleDrawManager(512) {}
    // The call is noted before the base class sees it, so it is in the list even when the base
    // refuses it, and the base's answer goes back unchanged.
    int QueueSprites(LwkSpangle* s, const LwkSpriteRecord* r, int32_t n, const float* m) override {
        calls.push_back({kSprites, true, s, n, m, 0.0f, nullptr});
        return LwkSpangleDrawManager::QueueSprites(s, r, n, m);
    }
    int QueueLitSprites(LwkSpangle* s, const LwkSpriteRecord* r, int32_t n, const float* m,
                        const float* normal) override {
        calls.push_back({kLitSprites, true, s, n, m, 0.0f, normal});
        return LwkSpangleDrawManager::QueueLitSprites(s, r, n, m, normal);
    }
    void DrawSprites(LwkSpangle* s, const LwkSpriteRecord* r, int32_t n, const float* m) override {
        calls.push_back({kSprites, false, s, n, m, 0.0f, nullptr});
        LwkSpangleDrawManager::DrawSprites(s, r, n, m);
    }
    void DrawLitSprites(LwkSpangle* s, const LwkSpriteRecord* r, int32_t n, const float* m,
                        const float* normal) override {
        calls.push_back({kLitSprites, false, s, n, m, 0.0f, normal});
        LwkSpangleDrawManager::DrawLitSprites(s, r, n, m, normal);
    }
    int QueuePoints(LwkSpangle* s, const LwkPointRecord* r, int32_t n, const float* m, float size) override {
        calls.push_back({kPoints, true, s, n, m, size, nullptr});
        return LwkSpangleDrawManager::QueuePoints(s, r, n, m, size);
    }
    void DrawPoints(LwkSpangle* s, const LwkPointRecord* r, int32_t n, const float* m, float size) override {
        calls.push_back({kPoints, false, s, n, m, size, nullptr});
        LwkSpangleDrawManager::DrawPoints(s, r, n, m, size);
    }
    // Nothing here empties the list; it starts empty because SetUp makes a new manager for each
    // test.
    std::vector<Call> calls;
};

// Holds what a node needs to be built and drawn. Spangles from Make belong to the test and have to
// be deleted before TearDown frees the root and the data.
class SpangleTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(lwktest::StartOnRecordingDevice(kdtest::WrapInCapture, &capture, kx, heaps,
                                                                32u << 20, env, 640, 480));
        LwkEscDispatcherCreate();
        LwkRegisterStandardEssences();
        manager = new RecordingManager();
        ASSERT_TRUE(manager != nullptr && !manager->IsFailed());
        LwkSetSpangleDrawManager(manager);
        LwkCamera camera;
        camera.SetPosition(0.0f, 0.0f, 10.0f);
        camera.SetTarget(0.0f, 0.0f, 0.0f);
        camera.SetUp(0.0f, 1.0f, 0.0f);
        camera.SetFov(10920);
        env->SetCamera(&camera);
        root = new SglRoot(nullptr, nullptr, nullptr, nullptr);
        // A fixed seed makes nodes that draw random values repeat from run to run.
        LwkSeedRandom(0);
        capture->draws.clear();
    }
    // The root and data go first, while the device and environment still exist. The manager and
    // the environment are each unset as the current one before they are deleted, so no global
    // pointer is left to a freed object.
    void TearDown() override {
        delete root;
        root = nullptr;
        delete data;
        data = nullptr;
        LwkSetSpangleDrawManager(nullptr);
        delete manager;
        LwkEscDispatcherDestroy();
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }

    // A file of a root and one node of `type` with the block, a material of `colour` and a
    // white texture; answers the node.
    const LwkSpangleNodeData* OneNode(uint32_t type, const LwkTypeBlock& block, uint32_t colour = 0xFFFFFFFFu,
                                      uint32_t flags = 0) {
        LwkSglWriter w;
        uint32_t top = w.AddNode(2, 0, "tree");
        uint32_t node = w.AddNode(type, 1, "node");
        w.AddChild(top, node);
        w.SetNodeWord(node, 8, flags);
        LwkAddDrawEssences(w, node, colour, LwkAddSolidTexture(w, 4, 0xFFFFFFFFu, "white.dds"));
        LwkSetTypeBlock(w, node, block);
        // Node 0 is the tree and node 1 the one under test. The pointer comes from the current
        // data control and must not be used after the next Load.
        return Load(w)->GetNode(1);
    }
    LwkSglDataControl* Load(const LwkSglWriter& w) {
        // The old data control goes before its bytes are replaced, since it was built on that
        // buffer; spangles made from it have to be gone by then.
        delete data;
        bytes = w.Finish();
        EXPECT_FALSE(bytes.empty());
        data = new LwkSglDataControl(bytes.data(), nullptr, bytes.size());
        EXPECT_FALSE(data->IsFailed());
        return data;
    }
    // The node has to come from the current data, which is handed to Create along with it. The
    // caller owns the result.
    template <class T>
    T* Make(const LwkSpangleNodeData* node) {
        return static_cast<T*>(T::Create(root, data, node, nullptr));
    }
    // Gives the spangle a fixed world matrix.
    static void Place(LwkSpangle* s, const float* m) {
        s->SetWorldMatrix(m);
        s->FreezeWorldMatrix();
    }
    // One update and one draw, as the kernel's passes run them.
    static void Frame(LwkSpangle* s) {
        s->Update(nullptr);
        s->Draw(nullptr, nullptr, nullptr);
    }

    // Set by StartOnRecordingDevice and not deleted by the fixture.
    kdtest::CaptureDevice* capture = nullptr;
    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    RecordingManager* manager = nullptr;
    SglRoot* root = nullptr;
    // Backs data, which is given a pointer into it, so it must stay unchanged as long as data
    // lives.
    std::vector<uint8_t> bytes;
    LwkSglDataControl* data = nullptr;
};

} // namespace sgltest
