// Fixtures of the entity tests: the rendering library on a recording device, a three-node model
// and node motions written by the model library's writers, and a fixed 60 Hz frame timer.
#pragma once

#include "render_test_support.h"

#include "app/frame_timer.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_object_writer.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scene_object.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace entitytest {

using Bytes = std::vector<unsigned char>;

// Root node 0 at the origin with one triangle, node 1 under it at (0, 1, 2), node 2 under node 1
// at (0, 0, 1).
inline kxObjectDesc ThreeNodeModel(uint32_t flags = KX_OBJECT_NO_DEVICE_BUFFERS | 1) {
    kxObjectDesc d;
    d.flags = flags;
    d.sphere[3] = 2.5f;
    kxColourBlock colours{};
    colours.diffuse[0] = colours.diffuse[1] = colours.diffuse[2] = colours.diffuse[3] = 1.0f;
    d.colour_blocks.push_back(colours);
    d.state_blocks.push_back(kxStateBlock{});
    kxMaterialDesc material;
    material.colours = 0;
    material.states = 0;
    d.materials.push_back(material);
    kxVertexListDesc vertices;
    vertices.format = KX_VF_NORMAL;
    const float data[3][6] = {{0, 0, 0, 0, 0, 1}, {1, 0, 0, 0, 0, 1}, {0, 1, 0, 0, 0, 1}};
    vertices.vertices.resize(sizeof data);
    std::memcpy(vertices.vertices.data(), data, sizeof data);
    d.vertex_lists.push_back(vertices);
    kxIndexListDesc indices;
    indices.strip_lengths = {3};
    indices.indices = {0, 1, 2};
    d.index_lists.push_back(indices);
    kxNode root = kxMakeNode();
    kxNode arm = kxMakeNode();
    kxNode hand = kxMakeNode();
    root.child = 1;
    arm.parent = 0;
    arm.child = 2;
    arm.translation[1] = 1;
    arm.translation[2] = 2;
    hand.parent = 1;
    hand.translation[2] = 1;
    d.nodes = {root, arm, hand};
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.node = 0;
    mesh.matrix_index = -1;
    set.meshes = {mesh};
    d.mesh_sets.push_back(set);
    return d;
}

inline Bytes ModelFile(const kxObjectDesc& object) {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    EXPECT_NE(kxWriteObject(&writer, object), KX_WRITER_NO_POSITION);
    return writer.Build();
}

// A motion over frames `start` to `end` moving node `node` along x from `from` to `to`.
inline Bytes LineMotion(int32_t node, float from, float to, float start = 0.0f, float end = 10.0f) {
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, start, end);
    w.AddChannel({KX_NODE_TARGET_TRANSLATE_X, KX_KEY_LINEAR | KX_MOTION_CLAMP, node, start, end, start, end},
                 std::vector<kxKeyFloat>{{start, from}, {end, to}});
    return w.BuildFile(KX_TAG_NZMO);
}

// The rendering library on a recording device, a model instance of ThreeNodeModel and a fixed
// 60 Hz frame timer at game speed 1.
class EntityWorld : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        const Bytes file = ModelFile(ThreeNodeModel());
        model_ = new ZeModel(file.data(), file.size(), 0);
    }
    void TearDown() override {
        for (ZeMotion* m : motions_) {
            Free(m);
        }
        Free(model_);
        FrameTimer_Exit();
        GameSpeed = 1.0f;
    }
    static void Free(ZeContainer* c) {
        if (c && c->Release()) {
            delete c;
        }
    }
    ZeMotion* Motion(const Bytes& file) {
        motions_.push_back(new ZeMotion(file.data(), file.size()));
        return motions_.back();
    }
    // A new instance of the model; the entity that gets it with ownership frees it.
    ZeObject3D* Instance() { return new ZeObject3D(model_); }

    rendertest::RecordingDevice device_;
    rendertest::Library library_;
    ZeModel* model_ = nullptr;
    std::vector<ZeMotion*> motions_;
};

} // namespace entitytest
