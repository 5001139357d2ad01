/*
 * Makes box models, node chains and a turning motion as descriptions and turns them into file
 * bytes. SampleBox gives a complete object on one node; SampleNodeChain may then swap that node
 * for a chain, and SampleObjectFile serialises the result. The mesh refers to node 0 and matrix 0
 * throughout, which both node layouts provide.
 */
#include "sample_box.h"

#include "sample_material.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"

#include <cstring>

namespace fsgen {

kxObjectDesc SampleBox(float halfWidth, float height, const float diffuse[4]) {
    kxObjectDesc d;
    d.flags = 0x1;
    d.sphere[1] = 0.5f * height;
    d.sphere[3] = 0.5f * height + halfWidth;
    d.materials.push_back(SampleMaterial(&d, diffuse));

    // These six floats are copied as raw bytes into the vertex list, so their order must match the
    // layout KX_VF_NORMAL declares.
    struct Vertex {
        float position[3];
        float normal[3];
    };
    std::vector<Vertex> vertices;
    kxIndexListDesc strips;
    // Each side: its normal and the direction across it.
    const float sides[5][2][3] = {{{0, 0, 1}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, -1}}, {{0, 0, -1}, {-1, 0, 0}},
                                  {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}};
    for (int s = 0; s < 5; ++s) {
        for (float y : {0.0f, height}) {
            for (float across : {-1.0f, 1.0f}) {
                Vertex v{};
                for (int i = 0; i < 3; ++i) {
                    v.position[i] = halfWidth * (sides[s][0][i] + across * sides[s][1][i]);
                    v.normal[i] = sides[s][0][i];
                }
                if (s == 4) {
                    // The top: a square at full height.
                    v.position[0] = halfWidth * across;
                    v.position[1] = height;
                    // The two passes over y serve here as the two opposite edges of the square, so
                    // a height of 0 would put both on the same edge.
                    v.position[2] = y == 0.0f ? -halfWidth : halfWidth;
                } else {
                    v.position[1] = y;
                }
                // The index is taken before the push, so it is the new vertex's own; corners are
                // not shared between faces because each face needs its own normal.
                strips.indices.push_back(uint16_t(vertices.size()));
                vertices.push_back(v);
            }
        }
        strips.strip_lengths.push_back(4);
    }
    kxVertexListDesc list;
    list.format = KX_VF_NORMAL;
    list.vertices.resize(vertices.size() * sizeof(Vertex));
    std::memcpy(list.vertices.data(), vertices.data(), list.vertices.size());
    d.vertex_lists.push_back(list);
    d.index_lists.push_back(strips);

    d.nodes.assign(1, kxMakeNode());
    d.nodes[0].matrix_index = 0;
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[1] = 0.5f * height;
    mesh.sphere[3] = 0.5f * height + halfWidth;
    mesh.node = 0;
    mesh.matrix_index = 0;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);
    return d;
}

void SampleNodeChain(kxObjectDesc* object, int nodes, float step) {
    object->nodes.assign(size_t(nodes), kxMakeNode());
    for (int n = 0; n < nodes; ++n) {
        kxNode& node = object->nodes[size_t(n)];
        node.matrix_index = int16_t(n);
        // Undoes the rest height, which the translations along the chain add up to: with a step of
        // 0.05, node 3 rests at 0.15 and gets -0.15 here.
        kxMakeTranslation(node.inverse_bind, 0.0f, -step * float(n), 0.0f);
        if (n > 0) {
            node.parent = int16_t(n - 1);
            node.translation[1] = step;
        }
        if (n + 1 < nodes) {
            node.child = int16_t(n + 1);
        }
    }
}

std::vector<unsigned char> SampleObjectFile(const kxObjectDesc& object) {
    kxChunkWriter writer;
    if (writer.BeginChunk(KX_TAG_NZOB) < 0 || kxWriteObject(&writer, object) == KX_WRITER_NO_POSITION) {
        return {};
    }
    return writer.Build();
}

std::vector<unsigned char> SampleTurnMotionFile(float frames) {
    kxMotionWriter w(KX_MOTION_NODE, 0.0f, frames);
    const kxMotionChannelDesc turn = {
        KX_NODE_TARGET_ROTATE_Y | KX_TARGET_INT32, KX_KEY_LINEAR, 0, 0.0f, frames, 0.0f, frames};
    // 0x10000 is one full turn in integer angle units, so halfway through the value is 0x8000,
    // half a turn.
    w.AddChannel(turn, std::vector<kxKeyInt>{{0.0f, 0}, {frames, 0x10000}});
    return w.BuildFile(KX_TAG_NZMO);
}

} // namespace fsgen
