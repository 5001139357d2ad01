#include "sample_characters.h"

#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "runner/character.h"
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

// The runner skeleton: a chain of nodes up from the feet (effects use nodes 45 and 49, the
// cameras node 7, the ball spins node 1).
constexpr int kSkeletonNodes = 50;
constexpr float kNodeStep = 0.024f;

// A box of the given half size standing on the origin, rigid on node 0 of a skeleton of `nodes`
// nodes, lit with the diffuse colour.
kxObjectDesc BoxObject(int nodes, float halfWidth, float height, const float diffuse[4]) {
    kxObjectDesc d;
    d.flags = 0x1;
    d.sphere[1] = 0.5f * height;
    d.sphere[3] = 0.5f * height + halfWidth;
    kxMaterialDesc material = SampleMaterial(&d, diffuse);
    d.materials.push_back(material);

    struct Vertex {
        float position[3];
        float normal[3];
    };
    std::vector<Vertex> vertices;
    kxIndexListDesc strips;
    // Four sides, each one strip of two triangles with its own normal, and the top.
    const float sides[5][2][3] = {{{0, 0, 1}, {1, 0, 0}},  {{1, 0, 0}, {0, 0, -1}}, {{0, 0, -1}, {-1, 0, 0}},
                                  {{-1, 0, 0}, {0, 0, 1}}, {{0, 1, 0}, {1, 0, 0}}};
    for (int s = 0; s < 5; ++s) {
        const auto& side = sides[s];
        for (float y : {0.0f, height}) {
            for (float across : {-1.0f, 1.0f}) {
                Vertex v{};
                for (int i = 0; i < 3; ++i) {
                    v.position[i] = halfWidth * (side[0][i] + across * side[1][i]);
                    v.normal[i] = side[0][i];
                }
                if (s == 4) {
                    // The top: a square at full height.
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

std::vector<unsigned char> ObjectFile(const kxObjectDesc& d) {
    kxChunkWriter writer;
    if (writer.BeginChunk(KX_TAG_NZOB) < 0 || kxWriteObject(&writer, d) == KX_WRITER_NO_POSITION) {
        return {};
    }
    return writer.Build();
}

// A node motion of `frames` frames: node 1 turns once about x (the ball's spin; a lean of the
// runner's hips), node 7 sways a little about z.
std::vector<unsigned char> MotionFile(float frames) {
    kxMotionWriter w(KX_MOTION_NODE, 0.0f, frames);
    auto channel = [frames](uint32_t target, int32_t node) {
        return kxMotionChannelDesc{target | KX_TARGET_INT32, KX_KEY_LINEAR, node, 0.0f, frames, 0.0f, frames};
    };
    w.AddChannel(channel(KX_NODE_TARGET_ROTATE_X, 1), std::vector<kxKeyInt>{{0.0f, 0}, {frames, 0x10000}});
    w.AddChannel(channel(KX_NODE_TARGET_ROTATE_Z, 7), std::vector<kxKeyInt>{{0.0f, -0x200}, {frames, 0x200}});
    return w.BuildFile(KX_TAG_NZMO);
}

bool WriteBank(const std::string& path, const std::vector<std::vector<unsigned char>>& models,
               const std::vector<std::vector<unsigned char>>& motions, int motionsAt) {
    DataBankWriter writer;
    bool ok = true;
    int file = 0;
    size_t nextModel = 0, nextMotion = 0;
    const int total = int(models.size() + motions.size());
    for (; ok && file < total; ++file) {
        const bool motion = (file >= motionsAt && nextMotion < motions.size()) || nextModel >= models.size();
        const std::vector<unsigned char>& bytes = motion ? motions[nextMotion++] : models[nextModel++];
        ok = !bytes.empty() && writer.AddFile(0, motion ? DATABANK_TAG_ZMOT : DATABANK_TAG_ZMDL, bytes) != 0;
    }
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

} // namespace

float SampleCharacterMotionLength(int id) {
    if (id == 16 || id == 17) {
        return 12.0f;
    }
    if (id >= 8 && id <= 10) {
        return 40.0f;
    }
    return 30.0f;
}

bool WriteSampleCharacters(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kBody[4] = {0.3f, 0.45f, 0.9f, 1.0f};
    static const float kBall[4] = {0.2f, 0.3f, 0.8f, 1.0f};
    static const float kShadow[4] = {0.0f, 0.0f, 0.0f, 0.5f};
    const std::vector<unsigned char> runner = ObjectFile(BoxObject(kSkeletonNodes, 0.25f, 1.1f, kBody));
    const std::vector<unsigned char> ball = ObjectFile(BoxObject(2, 0.3f, 0.6f, kBall));
    const std::vector<unsigned char> shadow = ObjectFile(BoxObject(1, 0.35f, 0.01f, kShadow));
    std::vector<std::vector<unsigned char>> motions;
    for (int id = 0; id < kCharacterMotionCount; ++id) {
        motions.push_back(MotionFile(SampleCharacterMotionLength(id)));
    }

    for (int type = 0; type < kCharacterTypeCount; ++type) {
        int32_t bank = 0, modelObject = 0, ballObject = 0, firstMotion = 0;
        CharacterTypeData(type, &bank, &modelObject, &ballObject, &firstMotion);
        const std::string path = folder + "/" + DataMgr_GetBankName(bank) + ".bnk";
        bool ok;
        if (type == 0) {
            // Shadow, model and ball are objects 0 to 2; the motions follow.
            ok = WriteBank(path, {shadow, runner, ball}, motions, firstMotion);
        } else if (type == 1) {
            // Model, ball, the second ball model (object 2) and its motion (file 3).
            std::vector<std::vector<unsigned char>> withExtra = {MotionFile(30.0f)};
            withExtra.insert(withExtra.end(), motions.begin(), motions.end());
            ok = WriteBank(path, {runner, ball, ball}, withExtra, 3);
        } else {
            ok = WriteBank(path, {runner, ball}, motions, firstMotion);
        }
        if (!ok) {
            return false;
        }
    }
    // The common bank: the invisible carrier at object 0.
    const std::vector<unsigned char> carrier = ObjectFile(BoxObject(1, 0.05f, 0.1f, kShadow));
    return WriteBank(folder + "/" + DataMgr_GetBankName(0) + ".bnk", {carrier}, {}, 1);
}

}  // namespace fsgen
