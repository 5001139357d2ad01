// Model-library files for the tests of the model wrappers and the model node: a textured quad,
// a quad skinned on two bones and a node motion, written with the model library's writers.
#pragma once

#include "kx/kx_file_writer.h"
#include "kx/kx_material.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_state.h"
#include "kx/kx_texture_writer.h"
#include "kx_pose_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace lwktest {

constexpr const char* kQuadImage = "quad.dds";

inline kxColourBlock WhiteColours() {
    kxColourBlock colours{};
    for (int i = 0; i < 4; ++i) {
        colours.ambient[i] = colours.diffuse[i] = 1.0f;
    }
    colours.emissive[3] = 1.0f;
    colours.shininess = 8.0f;
    return colours;
}

inline kxStateBlock DepthStates() {
    kxStateBlock states{};
    states.flags = 0x10; // depth test
    states.depth_func = 4;
    states.src_blend = 5;
    states.dest_blend = 6;
    states.blend_op = 1;
    return states;
}

// Material flags the object's material callback adds (two-sided lighting, unlit): the test
// materials carry them from the start, so that drawing asks for the shaders the load prepared.
constexpr uint32_t kMaterialFlags = 0x1 | 0x4 | 0x8;

// A 1 x 1 textured quad facing the viewer on node 1 (child of node 0), u growing with x; node 1
// at x = `offset`. The texture list names kQuadImage.
inline std::vector<unsigned char> QuadModelFile(float offset = 0.0f) {
    kxObjectDesc d;
    d.flags = 0x1;
    d.colour_blocks.push_back(WhiteColours());
    d.state_blocks.push_back(DepthStates());
    kxMaterialDesc material;
    material.flags = kMaterialFlags;
    material.colours = 0;
    material.states = 0;
    material.kinds = 0x2;
    kxStageDesc base;
    base.stage.flags = 0x2;
    base.stage.texture_index = 0;
    base.stage.coord_source = 0;
    base.stage.parameter = 1.0f;
    base.stage.scale[0] = base.stage.scale[1] = 1.0f;
    base.stage.address_u = base.stage.address_v = 1; // wrap
    material.stages.push_back(base);
    d.materials.push_back(material);

    struct Vertex {
        float position[3];
        float normal[3];
        float uv[2];
    };
    const Vertex quad[4] = {{{-0.5f, -0.5f, 0}, {0, 0, 1}, {0, 1}},
                            {{0.5f, -0.5f, 0}, {0, 0, 1}, {1, 1}},
                            {{-0.5f, 0.5f, 0}, {0, 0, 1}, {0, 0}},
                            {{0.5f, 0.5f, 0}, {0, 0, 1}, {1, 0}}};
    kxVertexListDesc list;
    list.format = 0x1 | KX_VF_NORMAL | (1u << KX_VF_TEXSET_SHIFT); // bit 0: positions (morph targets reach them)
    list.vertices.resize(sizeof quad);
    std::memcpy(list.vertices.data(), quad, sizeof quad);
    d.vertex_lists.push_back(list);
    kxIndexListDesc strip;
    strip.strip_lengths = {4};
    strip.indices = {0, 1, 2, 3};
    d.index_lists.push_back(strip);

    d.nodes.assign(2, kxMakeNode());
    for (int n = 0; n < 2; ++n) {
        d.nodes[size_t(n)].matrix_index = int16_t(n);
        d.nodes[size_t(n)].flags = KX_NODE_PALETTE_DIRECT;
    }
    kxpose::Link(d.nodes, 0, 1);
    d.nodes[1].translation[0] = offset;
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[3] = 1.0f;
    mesh.node = 1;
    mesh.matrix_index = 1;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);

    kxChunkWriter writer;
    const kxTexListEntryDesc entry{kQuadImage, KX_TEXLIST_DEFAULT_FILTER, 0, 0, 0, 0};
    EXPECT_NE(kxWriteTexList(&writer, &entry, 1), KX_WRITER_NO_POSITION);
    writer.BeginChunk(KX_TAG_NZOB);
    EXPECT_NE(kxWriteObject(&writer, d), KX_WRITER_NO_POSITION);
    return writer.Build();
}

// A 1 x 1 quad skinned on the processor: its left edge on bone 0, its right edge on bone 1 (a
// child of bone 0), white, no texture.
inline std::vector<unsigned char> SkinnedQuadFile() {
    kxObjectDesc d;
    d.flags = KX_OBJECT_CPU_SKINNED | 0x1;
    d.revision = 3;
    d.colour_blocks.push_back(WhiteColours());
    d.state_blocks.push_back(DepthStates());
    kxMaterialDesc material;
    material.flags = kMaterialFlags;
    material.colours = 0;
    material.states = 0;
    d.materials.push_back(material);

    struct Vertex {
        float position[3];
        float weights[3];
        uint8_t indices[4];
        float normal[3];
    };
    const Vertex quad[4] = {{{-0.5f, -0.5f, 0}, {1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}},
                            {{0.5f, -0.5f, 0}, {0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1}},
                            {{-0.5f, 0.5f, 0}, {1, 0, 0}, {0, 1, 0, 0}, {0, 0, 1}},
                            {{0.5f, 0.5f, 0}, {0, 1, 0}, {0, 1, 0, 0}, {0, 0, 1}}};
    kxVertexListDesc skinned;
    skinned.format = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL;
    skinned.vertices.resize(sizeof quad);
    std::memcpy(skinned.vertices.data(), quad, sizeof quad);
    skinned.palette = {0, 1};
    d.vertex_lists.push_back(skinned);
    kxIndexListDesc strip;
    strip.strip_lengths = {4};
    strip.indices = {0, 1, 2, 3};
    d.index_lists.push_back(strip);

    d.nodes.assign(2, kxMakeNode());
    d.nodes[0].matrix_index = 0;
    d.nodes[1].matrix_index = 1;
    kxpose::Link(d.nodes, 0, 1);
    kxMesh mesh{};
    mesh.node = 0;
    mesh.matrix_index = -1;
    kxMeshSetDesc set;
    set.flags = 0x201;
    set.meshes = {mesh};
    d.mesh_sets.push_back(set);

    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZOB);
    EXPECT_NE(kxWriteObject(&writer, d), KX_WRITER_NO_POSITION);
    return writer.Build();
}

// Node 1 moves along `target` (a translation channel) from `from` at frame 0 to `to` at frame 10.
inline std::vector<unsigned char> NodeMotionFile(uint32_t target, float from, float to) {
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, 0, 10);
    w.AddChannel(kxpose::Channel(target, KX_KEY_LINEAR, 1), std::vector<kxKeyFloat>{{0, from}, {10, to}});
    return w.BuildFile(KX_TAG_NZMO);
}

// A world matrix placing the model `z` units in front of the viewer.
inline std::vector<float> World(float z = -3.0f) {
    return {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, z, 1};
}

} // namespace lwktest
