// Kernel set-up and input screening shared by the fuzz targets that build spangle trees.
#pragma once

#include "common/lwk_device.h"
#include "common/lwk_heap.h"
#include "common/lwk_sgl_data.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_draw_manager.h"
#include "kernel/lwk_kernel.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"

#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace lwkfuzz {

// A type-id function answering N, for the registries.
template <int N> int32_t Id() {
    return N;
}

// A drawing-type stand-in that owns its world matrix (the identity at first) and counts itself in
// `*live` while it exists. Its type id is its node's, or 10 without a node.
class MatrixSpangle : public LwkSpangle {
public:
    MatrixSpangle(int* live, LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                  const LwkSpangleCreateParams* params)
        : LwkSpangle(parent, data, node, params), m_live(live) {
        for (int i = 0; i < 16; ++i) {
            m_world[i] = (i % 5 == 0) ? 1.0f : 0.0f;
        }
        SetWorldMatrixStorage(m_world);
        ++*m_live;
    }
    ~MatrixSpangle() override {
        SetWorldMatrixStorage(nullptr);
        --*m_live;
    }
    uint32_t GetTypeId() override { return GetNode() ? GetNode()->typeId : 10; }

private:
    int* m_live;
    float m_world[16];
};

// Installs a tracing object heap over a fresh area of `areaBytes`, starts the kernel and creates
// the framework device (64 x 32) on a recording device, with the standard spangle, essence and
// behaviour types registered; all of it for the rest of the process. Returns the heap; ends the
// run on failure.
inline LwkHeapTrace* StartKernelOnRecordingDevice(uint32_t areaBytes) {
    void* area = std::aligned_alloc(4096, areaBytes);
    kxfuzz::Require(area != nullptr);
    auto* heap = new LwkHeapTrace(area, areaBytes, 32);
    LwkSetObjectHeap(heap);
    LwkKernelStart();
    kxfuzz::Require(LwkGetSpangleRegistry() != nullptr);
    plat::GfxDevice* device = kxfuzz::MakeRecordingDevice();
    kxfuzz::Require(device != nullptr);
    kxfuzz::Require(LwkCreateDevice(device, 64, 32, 1) != 0);
    LwkRegisterStandardSpangles();
    // The drawing node types need their essences and the draw manager.
    LwkRegisterStandardEssences();
    LwkRegisterStandardMomentums();
    auto* manager = new LwkSpangleDrawManager(512);
    kxfuzz::Require(manager != nullptr && !manager->IsFailed());
    LwkSetSpangleDrawManager(manager);
    return heap;
}

// The pre-run frame count of a particle or null node's block (its word at the type's offset),
// 0 for other types or a block outside the node table.
inline int32_t PreRunFrames(const LwkSglDataControl& data, const LwkSpangleNodeData* node) {
    uint32_t at;
    switch (node->typeId) {
    case 3:
        at = 0;
        break;
    case 101:
        at = 168;
        break;
    case 201:
        at = 60;
        break;
    case 205:
        at = 92;
        break;
    case 209:
        at = 76;
        break;
    default:
        return 0;
    }
    const auto* block = static_cast<const uint8_t*>(node->typeData.get());
    if (block == nullptr || !data.ContainsRange(block, at + 4)) {
        return 0;
    }
    int32_t frames;
    std::memcpy(&frames, block + at, 4);
    return frames;
}

// False when a node's spawn schedule asks for more than four spangles per spawn or repeats
// faster than once a frame, or a particle or null node asks for more than 64 pre-run frames: their
// catch-up loops are long by design, not what the targets seek.
inline bool SchedulesAreSmall(const LwkSglDataControl& data) {
    for (uint32_t i = 0; i < data.GetNodeCount(); ++i) {
        const LwkSpangleNodeData* node = data.GetNode(i);
        if (node != nullptr && PreRunFrames(data, node) > 64) {
            return false;
        }
        const LwkSglCore* core = node ? node->core.get() : nullptr;
        if (!core || !data.ContainsRange(core, sizeof(LwkForesterParams))) {
            continue;
        }
        LwkForesterParams p;
        std::memcpy(&p, core, sizeof p);
        if (p.perSpawn > 4 || p.perSpawnMax > 4) {
            return false;
        }
        if ((p.interval > 0.0f && p.interval < 1.0f) || (p.intervalMax > 0.0f && p.intervalMax < 1.0f) ||
            p.interval != p.interval) {
            return false;
        }
    }
    return true;
}

} // namespace lwkfuzz
