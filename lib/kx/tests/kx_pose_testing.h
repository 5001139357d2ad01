// Test helpers for the pose, chain and skinning tests: written objects and motions loaded the way a
// loader does it, and matrix helpers.
#pragma once

#include "kx/kx_file.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"

#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <string>
#include <vector>

namespace kxpose {

using Matrix = std::array<float, 16>;

inline Matrix Identity() {
    Matrix m;
    kxMakeIdentity(m.data());
    return m;
}

// A point goes through `first`, then `then`.
inline Matrix Then(const Matrix& first, const Matrix& then) {
    // kxMultiplyMatrix takes the later transform before the earlier one, so the arguments run
    // against the order in which a point meets them. Swapping them would apply `then` first.
    Matrix out;
    kxMultiplyMatrix(out.data(), then.data(), first.data());
    return out;
}

inline Matrix Translation(float x, float y, float z) {
    Matrix m;
    kxMakeTranslation(m.data(), x, y, z);
    return m;
}

inline Matrix RotationZ(int32_t angle) {
    Matrix m;
    kxMakeRotationZ(m.data(), angle);
    return m;
}

inline Matrix Scaling(float x, float y, float z) {
    Matrix m;
    kxMakeScaling(m.data(), x, y, z);
    return m;
}

inline Matrix Inverse(const Matrix& m) {
    // Starting from the identity gives `out` defined values whatever the inversion writes.
    Matrix out = Identity();
    kxInvertMatrix(out.data(), m.data());
    return out;
}

inline Matrix At(const float* matrices, int i) {
    Matrix m;
    // `i` counts whole matrices of 16 floats (64 bytes), so i = 2 starts at float 32.
    std::memcpy(m.data(), matrices + 16 * i, 64);
    return m;
}

inline void ExpectNear(const float* actual, const Matrix& expected, const std::string& what,
                       float tolerance = 2e-4f) {
    // Elements are compared one by one, so a mismatch names its index. The checks are non-fatal,
    // and `actual` must point to 16 readable floats.
    for (int i = 0; i < 16; ++i) {
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << ", element " << i;
    }
}

// A chunk file's words, relocated in place.
struct LoadedFile {
    std::vector<uint32_t> storage;
    kxChunkArea area = {};

    explicit LoadedFile(const std::vector<unsigned char>& file) {
        // One word more than the whole words of the file always has room for a trailing part: 10
        // bytes give 3 words, or 12 bytes. An empty file still gets one word.
        storage.resize(file.size() / 4 + 1);
        std::memcpy(storage.data(), file.data(), file.size());
        // Relocation has to come first because it fills `area`, which validation reads. A failed
        // relocation skips validation.
        if (kxRelocateChunkFile(storage.data(), file.size(), &area) != 1 || kxValidateChunkFile(&area) != 1) {
            ADD_FAILURE() << "the written file does not load";
        }
    }
};

// `object` is set only once the chunk has been found and validated. It stays null after a failure,
// so Nodes() needs a load that succeeded.
struct LoadedObject {
    LoadedFile file;
    kxObject* object = nullptr;

    explicit LoadedObject(const kxObjectDesc& desc) : file(Write(desc)) {
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** outputs[1] = {&payload};
        if (kxFindChunks(&file.area, &tag, outputs, 1) != 1 || payload == nullptr ||
            kxValidateObject(&file.area, static_cast<kxObject*>(payload), -1) != 1) {
            ADD_FAILURE() << "the written object does not load";
            return;
        }
        object = static_cast<kxObject*>(payload);
    }
    kxNode* Nodes() const { return object->nodes.get(); }

    static std::vector<unsigned char> Write(const kxObjectDesc& desc) {
        kxChunkWriter writer;
        writer.BeginChunk(KX_TAG_NZOB);
        // A fatal assertion cannot be used in a function that returns a value, so a failed write
        // is reported and Build() still runs.
        EXPECT_NE(kxWriteObject(&writer, desc), KX_WRITER_NO_POSITION);
        return writer.Build();
    }
};

struct LoadedMotion {
    LoadedFile file;
    const kxMotion* motion = nullptr;

    // `file` is declared before `motion`, so the bytes are built and relocated before the body
    // reads the motion from their area.
    explicit LoadedMotion(const kxMotionWriter& writer) : file(writer.BuildFile(KX_TAG_NZMO)) {
        if (kxReadMotion(&file.area, &motion) != 1) {
            ADD_FAILURE() << "the written motion does not load";
        }
    }
};

// A channel active over frames 0 to 100, clamped there.
inline kxMotionChannelDesc Channel(uint32_t target, uint32_t key_type, int32_t node) {
    return {target, key_type | KX_MOTION_CLAMP, node, 0, 100, 0, 100};
}

// Links `child` as the last child of `parent`.
inline void Link(std::vector<kxNode>& nodes, int parent, int child) {
    // The child's own sibling is left alone and must be negative, the end mark of the chain. Link
    // each child once: linking the last child again makes it its own sibling, and the next walk
    // along the chain never ends.
    nodes[child].parent = int16_t(parent);
    if (nodes[parent].child < 0) {
        nodes[parent].child = int16_t(child);
        return;
    }
    int last = nodes[parent].child;
    while (nodes[last].sibling >= 0) {
        last = nodes[last].sibling;
    }
    nodes[last].sibling = int16_t(child);
}

// Two bones, one skinned list of the given vertices on node 0, drawn as one strip.
inline kxObjectDesc TwoBoneMesh(uint32_t format, std::vector<unsigned char> vertices, int32_t vertex_count) {
    kxObjectDesc d;
    d.flags = KX_OBJECT_CPU_SKINNED | 0x1;
    d.revision = 3;
    d.colour_blocks.push_back(kxColourBlock{});
    d.state_blocks.push_back(kxStateBlock{});
    kxMaterialDesc material;
    material.colours = 0;
    material.states = 0;
    d.materials.push_back(material);
    kxVertexListDesc list;
    list.format = format;
    list.vertices = std::move(vertices);
    list.vertex_count = vertex_count;
    list.palette = {0, 1};
    d.vertex_lists.push_back(list);
    kxIndexListDesc strip;
    // One strip uses every vertex in order. Lengths and indices are 16 bits wide, so vertex_count
    // must not exceed 65535.
    strip.strip_lengths = {uint16_t(vertex_count)};
    for (int32_t i = 0; i < vertex_count; ++i) {
        strip.indices.push_back(uint16_t(i));
    }
    d.index_lists.push_back(strip);
    d.nodes.assign(2, kxMakeNode());
    d.nodes[0].matrix_index = 0;
    d.nodes[1].matrix_index = 1;
    // Link relies on kxMakeNode leaving child and sibling negative.
    Link(d.nodes, 0, 1);
    kxMeshSetDesc set;
    set.flags = 0x201;
    kxMesh mesh{};
    mesh.node = 0;
    mesh.matrix_index = -1;
    set.meshes = {mesh};
    d.mesh_sets.push_back(set);
    return d;
}

inline void SetInverseBind(kxNode& node, const Matrix& bind) {
    // The caller passes the bind matrix itself and the node stores its inverse: a bind of
    // Translation(1, 0, 0) is stored as a move by -1 in x.
    const Matrix inverse = Inverse(bind);
    std::memcpy(node.inverse_bind, inverse.data(), 64);
}

} // namespace kxpose
