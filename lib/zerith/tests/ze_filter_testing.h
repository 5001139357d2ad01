// Test helpers of the screen filters: the framework's heaps, a device and the library, enough to
// queue filters into an environment.
#pragma once

#include "kx_device_testing.h"
#include "ze_env_testing.h"
#include "ze_testing.h"

namespace zetest {

inline ZeSystemConfig FilterConfig() {
    ZeSystemConfig c = zetest::SmallConfig();
    c.entry_work_size = 65536;
    c.graphics_heap_size = 262144;
    return c;
}

// Framework heaps, a recording device and the library, for queueing into an environment.
struct FilterWorld {
    FrameworkHeaps heaps;
    kxtest::KxDevice device;
    zetest::Library library{FilterConfig()};
};

} // namespace zetest
