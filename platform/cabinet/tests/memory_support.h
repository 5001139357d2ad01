// Helpers for the memory tests: opening a memory by its class and running one request.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <string>

#include "platform/cabinet_memory.h"

namespace memory_test {

// The outcome of one request, as the helpers below return it. Each of them issues its request and
// hands it to Finish, which waits, so buffers passed in need to live just until the helper
// returns. Tests compare issued with error to tell a request refused at once from one that was
// accepted and failed later.
struct Answer {
    long issued;  // what the issuing call answered
    long error;   // the finished request's result (the issued error when not issued)
    uint32_t transferred;
};

// Opens the first interface of the memory's class, which is the memory itself while it is
// installed. Returns null when the class lists nothing; otherwise the caller closes the device.
inline plat::CabinetDevice* OpenMemory(plat::CabinetMemoryKind memory) {
    char16_t path[128];
    size_t length = 0;
    if (plat::CabinetEnumDeviceInterface(plat::CabinetMemoryClass(memory), 0, path, 128, &length) !=
        plat::kErrorSuccess) {
        return nullptr;
    }
    plat::CabinetDevice* device = nullptr;
    plat::CabinetDeviceOpen(path, &device);
    return device;
}

// Waits for the request and releases it.
inline Answer Finish(long issued, plat::CabinetRequest* request) {
    // A refused request is neither waited for nor released; its error fills both fields.
    if (issued != plat::kErrorSuccess) {
        return {issued, issued, 0};
    }
    EXPECT_EQ(plat::CabinetRequestWait(request, 5000), plat::kWaitObject0);
    // The -1 stands until the result is fetched, which has to happen before the release.
    Answer answer{issued, -1, 0};
    plat::CabinetRequestResult(request, &answer.error, &answer.transferred);
    plat::CabinetRequestRelease(request);
    return answer;
}

inline Answer Read(plat::CabinetDevice* device, uint64_t offset, void* buffer, uint32_t size) {
    plat::CabinetRequest* request = nullptr;
    const long issued = plat::CabinetRead(device, offset, buffer, size, &request);
    return Finish(issued, request);
}

inline Answer Write(plat::CabinetDevice* device, uint64_t offset, const void* data, uint32_t size) {
    plat::CabinetRequest* request = nullptr;
    const long issued = plat::CabinetWrite(device, offset, data, size, &request);
    return Finish(issued, request);
}

inline Answer Control(plat::CabinetDevice* device, uint32_t code, const void* input, uint32_t input_size,
                      void* output, uint32_t output_size) {
    plat::CabinetRequest* request = nullptr;
    const long issued = plat::CabinetIoControl(device, code, input, input_size, output, output_size, &request);
    return Finish(issued, request);
}

inline Answer Geometry(plat::CabinetDevice* device, plat::CabinetDiskGeometry* geometry) {
    return Control(device, plat::kCabinetDiskGetGeometry, nullptr, 0, geometry, sizeof *geometry);
}

// The length argument is what the block claims about itself. The input size passed on is the real
// one, so a test can make the two disagree.
inline Answer DsWrite(plat::CabinetDevice* device, uint32_t code, uint32_t unit, uint8_t fill,
                      uint32_t length = sizeof(plat::CabinetDsWriteBlock)) {
    plat::CabinetDsWriteBlock block{};
    block.length = length;
    block.unit = unit;
    // The filler goes in first and the unit's bytes over its start, so bytes written from beyond
    // the unit show up as 0xEE.
    std::fill(block.data, block.data + sizeof block.data, uint8_t(0xEE));
    std::fill(block.data, block.data + plat::kCabinetDsUnit, fill);
    return Control(device, code, &block, sizeof block, nullptr, 0);
}

inline Answer DsRead(plat::CabinetDevice* device, uint32_t unit, uint8_t* out, uint32_t out_size) {
    return Control(device, plat::kCabinetDsReadUnit, &unit, sizeof unit, out, out_size);
}

}  // namespace memory_test
