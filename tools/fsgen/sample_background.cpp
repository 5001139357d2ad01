#include "sample_background.h"

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "fsgen.h"
#include "sample_material.h"

#include "kx/kx_camera.h"
#include "kx/kx_camera_writer.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_light.h"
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

constexpr int kBackgroundBank = 24;

// A rock: a lit box of the half size and height standing on the origin, one node.
kxObjectDesc RockObject(float halfWidth, float height, const float diffuse[4]) {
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
    const float sides[5][2][3] = {{{0, 0, 1}, {1, 0, 0}},
                                  {{1, 0, 0}, {0, 0, -1}},
                                  {{0, 0, -1}, {-1, 0, 0}},
                                  {{-1, 0, 0}, {0, 0, 1}},
                                  {{0, 1, 0}, {1, 0, 0}}};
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
    d.nodes.assign(1, kxMakeNode());
    d.nodes[0].matrix_index = 0;
    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[1] = 0.5f * height;
    mesh.sphere[3] = 0.5f * height + halfWidth;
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

// A point light high above the stage whose intensity falls to half over the motion, repeating.
std::vector<unsigned char> LightMotionFile() {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZLI);
    const uint32_t head[2] = {KX_LIGHT_POINT, 0};
    const uint32_t at = writer.Append(head, sizeof(head));
    kxLightDesc desc;
    std::memset(&desc, 0, sizeof(desc));
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float position[3] = {0.0f, 100.0f, 0.0f};
    kxInitPointLight(&desc, colour, 1.0f, position, 50.0f, 400.0f);
    const uint32_t blockAt = writer.Append(&desc, kxGetLightDescSize(KX_LIGHT_POINT));
    writer.SetPointer(at + 4, blockAt);

    const float frames = kSampleBackgroundLightFrames;
    kxMotionWriter motion(KX_MOTION_LIGHT | KX_MOTION_REPEAT, 0.0f, frames);
    const kxMotionChannelDesc intensity = {0x2000000, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0.0f, frames, 0.0f,
                                           frames};
    motion.AddChannel(intensity, std::vector<kxKeyFloat>{{0.0f, 1.0f}, {frames, 0.5f}});
    motion.Write(&writer, KX_TAG_NZML);
    return writer.Build();
}

// Node 0 turns once about y over the motion.
std::vector<unsigned char> NodeMotionFile() {
    const float frames = kSampleBackgroundMotionFrames;
    kxMotionWriter w(KX_MOTION_NODE, 0.0f, frames);
    const kxMotionChannelDesc turn = {
        KX_NODE_TARGET_ROTATE_Y | KX_TARGET_INT32, KX_KEY_LINEAR, 0, 0.0f, frames, 0.0f, frames};
    w.AddChannel(turn, std::vector<kxKeyInt>{{0.0f, 0}, {frames, 0x10000}});
    return w.BuildFile(KX_TAG_NZMO);
}

} // namespace

bool WriteSampleBackground(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    static const float kRockColours[3][4] = {
        {0.45f, 0.4f, 0.35f, 1.0f}, {0.5f, 0.45f, 0.4f, 1.0f}, {0.35f, 0.33f, 0.3f, 1.0f}};
    DataBankWriter writer;
    bool ok = true;
    for (int i = 0; ok && i < 3; ++i) {
        const std::vector<unsigned char> rock =
            ObjectFile(RockObject(3.0f + float(i), 4.0f + 2.0f * float(i), kRockColours[i]));
        ok = !rock.empty() && writer.AddFile(0, DATABANK_TAG_ZMDL, rock) != 0;
    }
    const std::vector<unsigned char> light = LightMotionFile();
    ok = ok && !light.empty() && writer.AddFile(0, DATABANK_TAG_ZLIT, light) != 0;
    const std::vector<unsigned char> motion = NodeMotionFile();
    ok = ok && !motion.empty() && writer.AddFile(0, DATABANK_TAG_ZMOT, motion) != 0;
    const std::string path = folder + "/" + DataMgr_GetBankName(kBackgroundBank) + ".bnk";
    ok = ok && writer.WriteFile(path);
    if (!ok) {
        std::fprintf(stderr, "fsgen: cannot write %s\n", path.c_str());
    }
    return ok;
}

} // namespace fsgen
