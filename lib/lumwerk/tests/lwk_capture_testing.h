// Bring-up shared by the tests that draw through the device layer onto a recording device.
#pragma once

#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "kx_device_testing.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>

namespace lwktest {

// Vertices a draw call of `primitives` primitives of the device's primitive `type` reads.
inline uint32_t VerticesOf(uint32_t type, uint32_t primitives) {
    switch (type) {
    case plat::kGfxPtPointList:
        return primitives;
    case 2: // line list
        return primitives * 2;
    case plat::kGfxPtLineStrip:
        return primitives + 1;
    case plat::kGfxPtTriangleList:
        return primitives * 3;
    default: // strips and fans
        return primitives + 2;
    }
}

// Brings up, in this order, the recording device wrapped by `wrap` (which receives `user`), heaps
// of `heapBytes`, an environment made current, and the device layer at width x height. A fatal
// failure stops the bring-up where it happened; call it inside ASSERT_NO_FATAL_FAILURE.
inline void StartOnRecordingDevice(plat::GfxDevice* (*wrap)(plat::GfxDevice* device, void* user), void* user,
                                   std::unique_ptr<kxtest::KxDevice>& kx, std::unique_ptr<ScopedHeaps>& heaps,
                                   uint32_t heapBytes, LwkEnv*& env, uint32_t width, uint32_t height) {
    kxtest::DeviceOptions options;
    options.wrap = wrap;
    options.wrap_user = user;
    kx = std::make_unique<kxtest::KxDevice>(options);
    ASSERT_TRUE(kx->device);
    heaps = std::make_unique<ScopedHeaps>(heapBytes);
    env = new LwkEnv(8, 0);
    ASSERT_TRUE(env && !env->IsFailed());
    LwkSetEnv(env);
    ASSERT_EQ(LwkCreateDevice(kx->device, width, height, 0), 1);
}

} // namespace lwktest
