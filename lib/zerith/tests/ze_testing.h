// Test helpers of the rendering library: configurations, the library brought up over a work area
// of its own, and small model files written by the model library's writers.
#pragma once

#include "app/game_config.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_texture_writer.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_system.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace zetest {

using Bytes = std::vector<unsigned char>;

// The game's configuration record, as the program makes it.
inline ZeSystemConfig GameConfig(uint32_t width = 1080, uint32_t height = 1920) {
    return VelotrekSystemConfig(width, height);
}

// Small regions of every kind, with heaps for the object manager and the graphics allocations.
inline ZeSystemConfig SmallConfig() {
    ZeSystemConfig c = GameConfig(640, 480);
    c.object_heap_size = 65536;
    c.texture_heap_size = 65536;
    c.graphics_heap_size = 65536;
    c.entry_work_size = 4096;
    c.prim_work_size = 1024;
    c.debug_char_capacity = 64;
    c.debug_format_size = 64;
    return c;
}

// The library up over its own work area for the lifetime of the object.
class Library {
public:
    explicit Library(const ZeSystemConfig& config = SmallConfig()) : config(config) {
        size = ZeGetWorkAreaSize(&this->config);
        work = static_cast<unsigned char*>(OxHeapAllocAligned(size, 64));
        result = ZeInit(nullptr, nullptr, nullptr, &this->config, work);
    }
    ~Library() {
        ZeShutdown();
        OxHeapFree(work);
    }
    Library(const Library&) = delete;
    Library& operator=(const Library&) = delete;

    ZeSystemConfig config;
    size_t size = 0;
    unsigned char* work = nullptr;
    int result = 0;
};

// A node at rest for the object descriptions.
inline kxObjectDesc OneTriangleObject(uint32_t flags = KX_OBJECT_NO_DEVICE_BUFFERS | 1) {
    kxObjectDesc d;
    d.flags = flags;
    d.sphere[3] = 1.0f;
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
    kxNode child = kxMakeNode();
    root.child = 1;
    child.parent = 0;
    d.nodes = {root, child};

    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.node = 0;
    mesh.matrix_index = -1;
    set.meshes = {mesh};
    d.mesh_sets.push_back(set);
    return d;
}

// A model file: the object, and a texture list when names are given.
inline Bytes ModelFile(const kxObjectDesc& object, const std::vector<kxTexListEntryDesc>& textures = {}) {
    kxChunkWriter writer;
    if (!textures.empty()) {
        EXPECT_NE(kxWriteTexList(&writer, textures.data(), uint32_t(textures.size())), KX_WRITER_NO_POSITION);
    }
    writer.BeginChunk(KX_TAG_NZOB);
    EXPECT_NE(kxWriteObject(&writer, object), KX_WRITER_NO_POSITION);
    Bytes file = writer.Build();
    EXPECT_FALSE(file.empty());
    return file;
}

inline uint32_t Word(const Bytes& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

inline void SetWord(Bytes* bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes->data() + offset, &value, 4);
}

} // namespace zetest
