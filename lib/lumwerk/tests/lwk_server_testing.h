// Test helpers of the spangle server, the draw manager and the spangle's dynamic primitive: a
// device wrapper that captures every draw with its vertex words, a recording sort manager with
// a scripted batch group, a spangle type that adds a fixed number of vertices to batches, and a
// fixture with heaps, an environment, the device layer and a data file of plain nodes written
// with the writer.
#pragma once

#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "kernel/lwk_sort.h"
#include "kernel/lwk_spangle.h"
#include "kx_device_testing.h"
#include "lwk_capture_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace kdtest {

using lwktest::VerticesOf;

inline float F(uint32_t word) {
    float f;
    std::memcpy(&f, &word, 4);
    return f;
}

// One draw that reached the device with its vertices as words.
struct Draw {
    uint32_t type;
    uint32_t vertices;
    uint32_t strideWords;
    std::vector<uint32_t> words;
    float Word(uint32_t vertex, uint32_t word) const { return F(Raw(vertex, word)); }
    uint32_t Raw(uint32_t vertex, uint32_t word) const {
        size_t i = size_t(vertex) * strideWords + word;
        return i < words.size() ? words[i] : 0xDEADBEEFu;
    }
};

class CaptureDevice : public kxtest::ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;

    plat::GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertices,
                                    uint32_t stride) override {
        Draw d{type, VerticesOf(type, primitives), stride / 4, {}};
        const auto* w = static_cast<const uint32_t*>(vertices);
        d.words.assign(w, w + d.vertices * d.strideWords);
        draws.push_back(d);
        return inner->DrawPrimitiveUP(type, primitives, vertices, stride);
    }
    plat::GfxResult DrawPrimitive(uint32_t type, uint32_t start, uint32_t primitives) override {
        Draw d{type, VerticesOf(type, primitives), 0, {}};
        plat::GfxVertexBuffer* vb = nullptr;
        uint32_t offset = 0, stride = 0;
        inner->GetStreamSource(0, &vb, &offset, &stride);
        if (vb) {
            d.strideWords = stride / 4;
            const auto* base = static_cast<const uint8_t*>(vb->Contents()) + offset + size_t(start) * stride;
            const auto* w = reinterpret_cast<const uint32_t*>(base);
            d.words.assign(w, w + d.vertices * d.strideWords);
            vb->Release();
        }
        draws.push_back(d);
        return inner->DrawPrimitive(type, start, primitives);
    }
    // Indexed draws (the model library's) are only counted.
    plat::GfxResult DrawIndexedPrimitive(uint32_t type, int32_t base, uint32_t min, uint32_t count, uint32_t start,
                                         uint32_t primitives) override {
        ++indexedDraws;
        return inner->DrawIndexedPrimitive(type, base, min, count, start, primitives);
    }

    std::vector<Draw> draws;
    int indexedDraws = 0;
};

inline plat::GfxDevice* WrapInCapture(plat::GfxDevice* device, void* user) {
    auto* capture = new CaptureDevice(device);
    *static_cast<CaptureDevice**>(user) = capture;
    return capture;
}

// A sort manager that records what it is given; its batch group is the `group` list.
class RecordingSortManager : public LwkSpangleSortManager {
public:
    int AddSpangle(LwkSpangle* spangle, void*, void*) override {
        added.push_back(spangle);
        return 1;
    }
    int AddResident(LwkSpangle*, void*, void*) override { return 0; }
    void Sort() override {}
    void DrawOpaque(float, int, int) override {}
    void DrawTranslucent(float, int, int) override {}
    void DrawLayerList(int) override {}
    void DrawOverlay(float, int, int) override {}
    void Clear() override { added.clear(); }
    float NextOpaqueDepth(int) override { return -1.0f; }
    float NextTranslucentDepth(int) override { return -1.0f; }
    void ResetGroupCursor() override { cursor = 0; }
    LwkSpangle* NextInGroup(int* index) override {
        if (cursor >= group.size()) {
            return nullptr;
        }
        if (index) {
            *index = int(cursor);
        }
        return group[cursor++];
    }
    int CountGroup() override { return int(group.size()); }
    void MarkDrawn(int index) override { marked.push_back(index); }

    std::vector<LwkSpangle*> added;
    std::vector<LwkSpangle*> group;
    std::vector<int> marked;
    size_t cursor = 0;

    static inline int s_made = 0;
    static inline int s_capacity = 0;
    static LwkSpangleSortManager* Make(int capacity) {
        ++s_made;
        s_capacity = capacity;
        return new RecordingSortManager();
    }
};

// A drawing type that adds `vertices` vertices (format 2, at x = their index) to every batch.
class BatchSpangle : public LwkSpangle {
public:
    BatchSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                 int32_t vertices, int canBatch = 1)
        : LwkSpangle(parent, data, node, nullptr), m_vertices(vertices), m_canBatch(canBatch) {}
    uint32_t GetTypeId() override { return 150; }
    void Draw(LwkSpangle*, LwkSpangleSortManager*, void*) override { ++draws; }
    int CanBatch() override { return m_canBatch; }
    int32_t GetBatchVertexCount() override { return m_vertices; }
    void AddToBatch(LwkDynamicPrimitive* primitive) override {
        batches.push_back(primitive);
        for (int32_t i = 0; primitive && i < m_vertices; ++i) {
            primitive->AddVertexColorUV(float(i), 0, 0, 0xFFFFFFFFu, 0, 0);
        }
    }

    int draws = 0;
    std::vector<LwkDynamicPrimitive*> batches;

private:
    int32_t m_vertices;
    int m_canBatch;
};

// Heaps, an environment, the device layer on a capturing recording device, and plain node
// records under a root in a loaded data file (LoadNodes).
class DrawFixture : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            lwktest::StartOnRecordingDevice(WrapInCapture, &capture, kx, heaps, 16u << 20, env, 64, 32));
        baseline = heaps->BytesInUse();
        capture->draws.clear();
    }
    void TearDown() override {
        delete data;
        data = nullptr;
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }

    // Writes and loads a file of a root (node id 0, "tree") and `count` type-150 nodes with the
    // given flags and blend modes (missing entries 0); Node(i) is the i-th of them.
    void LoadNodes(size_t count, const std::vector<uint32_t>& flags = {},
                   const std::vector<int32_t>& blendModes = {}) {
        LwkSglWriter w;
        uint32_t root = w.AddNode(2, 0, "tree");
        for (size_t i = 0; i < count; ++i) {
            uint32_t n = w.AddNode(150, int32_t(i + 1));
            w.AddChild(root, n);
            w.SetNodeWord(n, 8, i < flags.size() ? flags[i] : 0);
            w.SetNodeWord(n, 12, uint32_t(i < blendModes.size() ? blendModes[i] : 0));
        }
        file = w.Finish();
        ASSERT_FALSE(file.empty());
        data = new LwkSglDataControl(file.data(), nullptr, file.size());
        ASSERT_TRUE(data && !data->IsFailed());
    }
    const LwkSpangleNodeData* Node(size_t i) const { return data->GetNode(uint32_t(i + 1)); }
    const LwkSpangleNodeData* RootNode() const { return data->GetNode(0); }

    CaptureDevice* capture = nullptr;
    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    uint32_t baseline = 0;
    std::vector<uint8_t> file;
    LwkSglDataControl* data = nullptr;
};

} // namespace kdtest
