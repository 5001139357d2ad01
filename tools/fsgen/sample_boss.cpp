#include "sample_boss.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "sample_material.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace fsgen {

namespace {

constexpr int kBossBank = 43;
constexpr float kNodeStep = 0.05f;

using Bytes = std::vector<unsigned char>;

// A box of the given half size standing on the origin, rigid on node 0 of a chain of `nodes`
// nodes going up, lit with the diffuse colour.
kxObjectDesc Box(int nodes, float halfWidth, float height, const float diffuse[4]) {
    kxObjectDesc d;
    d.flags = 0x1;
    d.sphere[1] = 0.5f * height;
    d.sphere[3] = 0.5f * height + halfWidth;
    d.materials.push_back(SampleMaterial(&d, diffuse));

    struct Vertex {
        float position[3];
        float normal[3];
    };
    std::vector<Vertex> vertices;
    kxIndexListDesc strips;
    // Four sides and the top, each one strip of two triangles with its own normal.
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
                    v.position[0] = halfWidth * across;
                    v.position[1] = height;
                    v.position[2] = y == 0.0f ? -halfWidth : halfWidth;
                } else {
                    v.position[1] = y;
                }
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

    d.nodes.assign(size_t(nodes), kxMakeNode());
    for (int n = 0; n < nodes; ++n) {
        kxNode& node = d.nodes[size_t(n)];
        node.matrix_index = int16_t(n);
        kxMakeTranslation(node.inverse_bind, 0.0f, -kNodeStep * float(n), 0.0f);
        if (n > 0) {
            node.parent = int16_t(n - 1);
            node.translation[1] = kNodeStep;
        }
        if (n + 1 < nodes) {
            node.child = int16_t(n + 1);
        }
    }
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

Bytes ObjectFile(const kxObjectDesc& d) {
    kxChunkWriter writer;
    if (writer.BeginChunk(KX_TAG_NZOB) < 0 || kxWriteObject(&writer, d) == KX_WRITER_NO_POSITION) {
        return {};
    }
    return writer.Build();
}

Bytes MotionFile(int file) {
    const float start = kSampleBossMotionStart;
    const float end = SampleBossMotionEnd(file);
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_CLAMP, start, end);
    auto channel = [start, end](uint32_t target, int32_t node) {
        return kxMotionChannelDesc{target, KX_KEY_LINEAR | KX_MOTION_CLAMP, node, start, end, start, end};
    };
    w.AddChannel(channel(KX_NODE_TARGET_TRANSLATE_X, kSampleBossSwayNode),
                 std::vector<kxKeyFloat>{{start, 0.0f}, {end, 1.0f}});
    w.AddChannel(channel(KX_NODE_TARGET_TRANSLATE_Z, kSampleBossReachNode),
                 std::vector<kxKeyFloat>{{start, 0.0f}, {end, 2.0f}});
    return w.BuildFile(KX_TAG_NZMO);
}

}  // namespace

bool WriteSampleBoss(const std::string& folder, const std::vector<std::vector<unsigned char>>& objects2to4) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kRocket[4] = {0.8f, 0.3f, 0.2f, 1.0f};
    static const float kStandIn[4] = {0.5f, 0.5f, 0.5f, 1.0f};
    static const float kBody[4] = {0.4f, 0.4f, 0.5f, 1.0f};
    static const float kShadow[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    std::vector<Bytes> files;
    files.push_back(MotionFile(0));
    files.push_back(ObjectFile(Box(1, 0.1f, 0.6f, kRocket)));
    for (int i = 1; i <= 4; ++i) {
        const size_t given = size_t(i - 2);
        const bool have = i >= 2 && given < objects2to4.size() && !objects2to4[given].empty();
        files.push_back(have ? objects2to4[given] : ObjectFile(Box(1, 0.2f, 0.2f, kStandIn)));
    }
    files.push_back(ObjectFile(Box(kSampleBossBodyNodes, 0.6f, 2.0f, kBody)));
    files.push_back(ObjectFile(Box(1, 0.5f, 0.01f, kShadow)));
    for (int file = kSampleBossFirstMotion; file <= kSampleBossLastMotion; ++file) {
        files.push_back(MotionFile(file));
    }

    DataBankWriter writer;
    bool ok = true;
    for (size_t i = 0; ok && i < files.size(); ++i) {
        const bool motion = i == 0 || int(i) >= kSampleBossFirstMotion;
        ok = !files[i].empty() && writer.AddFile(0, motion ? DATABANK_TAG_ZMOT : DATABANK_TAG_ZMDL, files[i]) != 0;
    }
    const std::string path = folder + "/" + DataMgr_GetBankName(kBossBank) + ".bnk";
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

}  // namespace fsgen
