// Test helpers of the immediate and shape primitives: framework heaps, a recording device that
// keeps the vertices of every draw, the library up and one current environment; entries are
// played through their draw callbacks directly.
#pragma once

#include "common/lwk_heap.h"
#include "kx/kx_state.h"
#include "kx_device_testing.h"
#include "zerith/ze_env.h"
#include "zerith/ze_prim.h"
#include "zerith/ze_sort.h"
#include "ze_env_testing.h"
#include "ze_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <utility>
#include <vector>

namespace zeprimtest {

using namespace plat;

using zetest::FrameworkHeaps;

// One captured draw. `stride` stays 0 and `bytes` stays empty when no buffer was bound to stream
// 0, and Vertices() then answers 0 instead of dividing by zero.
struct Draw {
    uint32_t type;
    uint32_t primitives;
    uint32_t stride;
    std::vector<uint8_t> bytes;

    uint32_t Vertices() const { return stride ? uint32_t(bytes.size() / stride) : 0; }
    // `word` counts 4-byte units within the vertex, so F(2, 1) with a stride of 16 reads bytes 36
    // to 39. The index is not checked; test Vertices() first.
    float F(uint32_t vertex, uint32_t word) const {
        float value;
        std::memcpy(&value, &bytes[size_t(vertex) * stride + word * 4], 4);
        return value;
    }
    uint32_t W(uint32_t vertex, uint32_t word) const {
        uint32_t value;
        std::memcpy(&value, &bytes[size_t(vertex) * stride + word * 4], 4);
        return value;
    }
};

// Four primitives need 8 vertices as a line list, 5 as a line strip and 12 as a triangle list. Any
// other type is counted as a strip or fan, which gives 6.
inline uint32_t VerticesOf(uint32_t type, uint32_t primitives) {
    switch (type) {
    case kGfxPtLineList:
        return primitives * 2;
    case kGfxPtLineStrip:
        return primitives + 1;
    case kGfxPtTriangleList:
        return primitives * 3;
    default:
        return primitives + 2;
    }
}

class WatchingDevice : public kxtest::ForwardingDevice {
public:
    explicit WatchingDevice(GfxDevice* inner) : ForwardingDevice(inner) {}
    GfxResult DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) override {
        GfxVertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        Draw draw{type, primitive_count, 0, {}};
        // The vertices are copied before the call is forwarded, since the buffer may be refilled
        // for a later draw. The query takes a reference on the buffer, which the Release below
        // gives back.
        inner->GetStreamSource(0, &buffer, &offset, &draw.stride);
        if (buffer) {
            const uint8_t* data =
                static_cast<const uint8_t*>(buffer->Contents()) + offset + size_t(start_vertex) * draw.stride;
            draw.bytes.assign(data, data + size_t(VerticesOf(type, primitive_count)) * draw.stride);
            buffer->Release();
        }
        draws.push_back(std::move(draw));
        return inner->DrawPrimitive(type, start_vertex, primitive_count);
    }
    std::vector<Draw> draws;
};

inline GfxDevice* Watch(GfxDevice* device, void* user) {
    auto* watching = new WatchingDevice(device);
    *static_cast<WatchingDevice**>(user) = watching;
    return watching;
}

inline kxtest::DeviceOptions WatchOptions(WatchingDevice** out) {
    kxtest::DeviceOptions options;
    options.wrap = Watch;
    options.wrap_user = out;
    return options;
}

inline ZeSystemConfig PrimConfig(int32_t prim_work = 65536) {
    ZeSystemConfig c = zetest::SmallConfig();
    c.entry_work_size = 262144;
    c.prim_work_size = prim_work;
    return c;
}

// Framework heaps, a watched recording device, the library and a current environment.
struct PrimWorld {
    // The order of these members matters. The device's construction writes through `&watching`, so
    // `watching` must be declared first, or its null initializer would wipe the pointer.
    FrameworkHeaps heaps;
    WatchingDevice* watching = nullptr;
    kxtest::KxDevice device;
    zetest::Library library;
    ZeEnv env;

    explicit PrimWorld(int32_t prim_work = 65536, int32_t capacity = 64)
        : device(WatchOptions(&watching)), library(PrimConfig(prim_work)), env(capacity) {
        ZeSetCurrentEnv(&env);
    }
    // Runs before the members are destroyed, so the current-environment pointer does not outlive
    // `env`.
    ~PrimWorld() { ZeSetCurrentEnv(nullptr); }

    // Plays every entry's callback in `pass` with the view `view` (identity when null); answers
    // the callbacks' results.
    std::vector<int> Play(int pass, const ZeMatrix* view = nullptr) {
        ZeMatrix identity;
        ZeMatrixIdentity(&identity);
        std::vector<int> results;
        // Results stand in entry order, with -1 for an entry that has no callback. The matrix is
        // prepared before the callback runs.
        for (int32_t i = 0; i < env.GetEntryCount(); ++i) {
            ZeLwkEnvEntry* entry = env.GetEntry(i);
            entry->PrepareMatrix(view ? view : &identity);
            results.push_back(entry->GetCallback() ? entry->GetCallback()(entry, &env, pass) : -1);
        }
        return results;
    }
    const std::vector<Draw>& Draws() const { return watching->draws; }
    // The cast is unchecked, so the entry must have been queued by a primitive.
    ZePrimRecord* Record(int32_t index) const {
        return static_cast<ZePrimRecord*>(env.GetEntry(index)->GetUserData());
    }
};

} // namespace zeprimtest
