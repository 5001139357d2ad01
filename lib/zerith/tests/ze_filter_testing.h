// Test helpers of the screen filters: the framework's heaps, a device and the library, enough to
// queue filters into an environment.
#pragma once

#include "kx_device_testing.h"
#include "ze_env_testing.h"
#include "ze_testing.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_fileserver.h"
#include "zerith/ze_post_shader.h"

#include <filesystem>
#include <string>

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

// An OpenGL device of the given size, for the filters' pixel tests.
inline kxtest::DeviceOptions GlFilterDeviceOptions(uint32_t width, uint32_t height) {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    options.width = width;
    options.height = height;
    return options;
}

// Starts the file server and the file kit and loads the post-effect shader set from its source
// folder (the file kit takes folders relative to the working one). Answers the records loaded, or
// -1 when the file services do not start. StopPostShaders undoes it.
inline int32_t StartPostShadersFromSources() {
    if (OxFileServerCreate() != 1) {
        return -1;
    }
    OxAdxConfig adx = {};
    adx.max_files = 4;
    if (OxAdxSystemInit(&adx, 0, 15) != 1) {
        return -1;
    }
    const std::string folder =
        std::filesystem::relative(std::string(ZE_SHADER_DIR) + "/../../zerith/shaders/post",
                                  std::filesystem::current_path())
            .string();
    return ZePostShadersLoad(folder.c_str());
}

inline void StopPostShaders() {
    ZePostShadersUnload();
    OxAdxSystemFinish();
    OxFileServerDestroy();
}

} // namespace zetest
