// A device that keeps what every non-indexed draw read from stream 0, with the primitive colour
// and model matrix in force at the draw, on top of the model library's test device.
#pragma once

#include "kx/kx_prim.h"
#include "kx/kx_shader.h"
#include "kx_device_testing.h"

#include <cstdint>
#include <cstring>
#include <utility>
#include <vector>

namespace kxtest {

struct Draw {
    uint32_t type;
    uint32_t primitives;
    uint32_t stride;
    std::vector<uint8_t> bytes;
    float diffuse[4]; // the primitive diffuse colour (kxGetPrimitiveMaterial)
    float model[16];  // the shader model matrix (the primitive matrix of vertex arrays and lines)

    uint32_t vertices() const { return stride ? uint32_t(bytes.size() / stride) : 0; }
    float FloatAt(uint32_t vertex, uint32_t offset) const {
        float value;
        std::memcpy(&value, &bytes[size_t(vertex) * stride + offset], 4);
        return value;
    }
    uint32_t WordAt(uint32_t vertex, uint32_t offset) const {
        uint32_t value;
        std::memcpy(&value, &bytes[size_t(vertex) * stride + offset], 4);
        return value;
    }
};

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

class WatchingDevice : public ForwardingDevice {
public:
    explicit WatchingDevice(GfxDevice* inner) : ForwardingDevice(inner) {}
    GfxResult DrawPrimitive(uint32_t type, uint32_t start_vertex, uint32_t primitive_count) override {
        GfxVertexBuffer* buffer = nullptr;
        uint32_t offset = 0;
        Draw draw{type, primitive_count, 0, {}, {}, {}};
        inner->GetStreamSource(0, &buffer, &offset, &draw.stride);
        if (buffer) {
            const uint8_t* data =
                static_cast<const uint8_t*>(buffer->Contents()) + offset + size_t(start_vertex) * draw.stride;
            draw.bytes.assign(data, data + size_t(VerticesOf(type, primitive_count)) * draw.stride);
            buffer->Release();
        }
        kxGetPrimitiveMaterial(draw.diffuse, nullptr, nullptr);
        std::memcpy(draw.model, kxGetShaderMatrices()->model, sizeof draw.model);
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

// The test device behind a watcher, with a dynamic buffer of `capacity` bytes.
struct WatchedDevice {
    explicit WatchedDevice(uint32_t capacity = 1048576, uint32_t width = 64, uint32_t height = 32)
        : dev(Options(capacity, width, height, &watching)) {}
    static DeviceOptions Options(uint32_t capacity, uint32_t width, uint32_t height, WatchingDevice** out) {
        DeviceOptions options;
        options.width = width;
        options.height = height;
        options.dynamic_capacity = capacity;
        options.wrap = Watch;
        options.wrap_user = out;
        return options;
    }
    std::vector<Draw>& draws() { return watching->draws; }
    WatchingDevice* watching = nullptr;
    KxDevice dev;
};

} // namespace kxtest
