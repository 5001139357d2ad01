// Test helpers for scene objects: the framework heaps an environment needs, a world with a device,
// the library and a current environment, and small models and motions written by the model
// library's writers.
#pragma once

#include "common/lwk_heap.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx_device_testing.h"
#include "zerith/ze_container.h"
#include "zerith/ze_env.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_sort.h"
#include "ze_env_testing.h"
#include "ze_testing.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>
#include <vector>

namespace zescene {

using zetest::FrameworkHeaps;

inline ZeSystemConfig SceneConfig() {
    ZeSystemConfig c = zetest::SmallConfig();
    c.graphics_heap_size = 1u << 20;
    c.object_heap_size = 1u << 20;
    c.entry_work_size = 64u << 10;
    return c;
}

// Framework heaps, a device, the library and a current environment of 64 entries.
struct SceneWorld {
    FrameworkHeaps heaps;
    kxtest::KxDevice device;
    zetest::Library library;
    std::unique_ptr<ZeEnv> env;

    explicit SceneWorld(const kxtest::DeviceOptions& options = kxtest::DeviceOptions())
        : device(options), library(SceneConfig()) {
        env.reset(new ZeEnv(64));
        ZeSetCurrentEnv(env.get());
    }
    ~SceneWorld() {
        ZeSetCurrentEnv(nullptr);
        env.reset();
    }
    // The first draw node queued by entry `index`.
    ZeDrawNode* Node(int index = 0) const {
        ZeLwkEnvEntry* entry = env->GetEntry(index);
        return entry ? static_cast<ZeDrawNode*>(entry->GetUserData()) : nullptr;
    }
};

// Root node 0 at (1, 2, 3) and its child node 1 at (0, 1, 0) from it, one triangle on node 0.
inline kxObjectDesc TwoNodeModel(uint32_t flags = KX_OBJECT_NO_DEVICE_BUFFERS | 1) {
    kxObjectDesc d = zetest::OneTriangleObject(flags);
    d.nodes[0].translation[0] = 1;
    d.nodes[0].translation[1] = 2;
    d.nodes[0].translation[2] = 3;
    d.nodes[1].translation[1] = 1;
    return d;
}

// A node motion over frames 0 to 10 moving node `node` along `target` from `from` to `to`.
inline std::vector<unsigned char> LineMotion(uint32_t target, int32_t node, float from, float to) {
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 10);
    w.AddChannel({target, KX_KEY_LINEAR | KX_MOTION_CLAMP, node, 0, 100, 0, 100},
                 std::vector<kxKeyFloat>{{0, from}, {10, to}});
    return w.BuildFile(KX_TAG_NZMO);
}

inline ZeModel* NewModel(const kxObjectDesc& desc, int prepare = 0) {
    const zetest::Bytes file = zetest::ModelFile(desc);
    return new ZeModel(file.data(), file.size(), prepare);
}

inline ZeMotion* NewMotion(const std::vector<unsigned char>& file) {
    return new ZeMotion(file.data(), file.size());
}

inline ZeVector3 Translation(const ZeMatrix& m) {
    return ZeVector3{m.m[12], m.m[13], m.m[14]};
}

} // namespace zescene
