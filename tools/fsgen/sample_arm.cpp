// The moving sample model: a square column on three bones, skinned on the processor, and the node
// motion that bends and turns it, written with the model library's writers into model/.
#include "fsgen.h"
#include "sample_material.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_math.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"

#include <cmath>
#include <cstdio>
#include <cstring>
#include <vector>

namespace fsgen {

namespace {

constexpr int kBones = 3;                // each one unit long, stacked along y
constexpr int kRingsPerBone = 8;         // rings of vertices per unit of height
constexpr float kHalfWidth = 0.3f;       // of the column's square cross-section
constexpr float kBlendHalfWidth = 0.25f; // the band about each joint where two bones share the skin
constexpr float kMotionFrames = 240.0f;
constexpr float kBendPeriod = 120.0f;

struct Vertex {
    float position[3];
    float weights[3];
    uint8_t indices[4];
    float normal[3];
};

// The skin of height y: the lower bone, the upper bone and the lower one's weight. Away from the
// joints one bone holds all; across a joint the weight slides linearly from the lower bone to the
// upper one.
void SkinAt(float y, Vertex* v) {
    int lower = 0;
    float weight = 1.0f;
    for (int joint = 1; joint < kBones; ++joint) {
        const float from = float(joint) - kBlendHalfWidth;
        if (y >= from + 2 * kBlendHalfWidth) {
            lower = joint;
        } else if (y > from) {
            lower = joint - 1;
            weight = 1.0f - (y - from) / (2 * kBlendHalfWidth);
            break;
        }
    }
    const int upper = lower + 1 < kBones ? lower + 1 : lower;
    v->indices[0] = uint8_t(lower);
    v->indices[1] = uint8_t(upper);
    v->indices[2] = v->indices[3] = 0;
    v->weights[0] = upper == lower ? 1.0f : weight;
    v->weights[1] = upper == lower ? 0.0f : 1.0f - weight;
    v->weights[2] = 0.0f;
}

// The column: four sides, each one strip up the whole height with its own normal, and a cap on
// top. Nodes: bone 0 at the origin, bone 1 one unit above it, bone 2 one unit above that, each with
// its own palette slot and the inverse of its rest position as its bind. Material: lit, two-sided,
// a pale green diffuse colour.
kxObjectDesc ArmObject() {
    kxObjectDesc d;
    d.flags = KX_OBJECT_CPU_SKINNED | 0x1;
    d.revision = 3;
    d.sphere[1] = 0.5f * kBones;
    d.sphere[3] = 0.5f * kBones + 0.5f;

    const float diffuse[4] = {0.55f, 0.85f, 0.45f, 1.0f};
    kxMaterialDesc material = SampleMaterial(&d, diffuse);
    d.materials.push_back(material);

    // Each side: its normal and the axis across it; corners at normal -/+ across.
    const float sides[4][2][3] = {
        {{0, 0, 1}, {1, 0, 0}}, {{1, 0, 0}, {0, 0, -1}}, {{0, 0, -1}, {-1, 0, 0}}, {{-1, 0, 0}, {0, 0, 1}}};
    const int rings = kBones * kRingsPerBone + 1;
    std::vector<Vertex> vertices;
    kxIndexListDesc strips;
    for (const auto& side : sides) {
        for (int ring = 0; ring < rings; ++ring) {
            const float y = float(ring) / kRingsPerBone;
            for (float across : {-1.0f, 1.0f}) {
                Vertex v{};
                for (int i = 0; i < 3; ++i) {
                    v.position[i] = kHalfWidth * (side[0][i] + across * side[1][i]);
                    v.normal[i] = side[0][i];
                }
                v.position[1] = y;
                SkinAt(y, &v);
                strips.indices.push_back(uint16_t(vertices.size()));
                vertices.push_back(v);
            }
        }
        strips.strip_lengths.push_back(uint16_t(2 * rings));
    }
    const float cap[4][2] = {{-1, 1}, {1, 1}, {-1, -1}, {1, -1}};
    for (const auto& corner : cap) {
        Vertex v{};
        v.position[0] = kHalfWidth * corner[0];
        v.position[1] = float(kBones);
        v.position[2] = kHalfWidth * corner[1];
        v.normal[1] = 1.0f;
        SkinAt(float(kBones), &v);
        strips.indices.push_back(uint16_t(vertices.size()));
        vertices.push_back(v);
    }
    strips.strip_lengths.push_back(4);

    kxVertexListDesc list;
    list.format = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL;
    list.vertices.resize(vertices.size() * sizeof(Vertex));
    std::memcpy(list.vertices.data(), vertices.data(), list.vertices.size());
    for (int bone = 0; bone < kBones; ++bone) {
        list.palette.push_back(bone);
    }
    d.vertex_lists.push_back(list);
    d.index_lists.push_back(strips);

    d.nodes.assign(kBones, kxMakeNode());
    for (int bone = 0; bone < kBones; ++bone) {
        kxNode& node = d.nodes[size_t(bone)];
        node.matrix_index = int16_t(bone);
        kxMakeTranslation(node.inverse_bind, 0.0f, -float(bone), 0.0f);
        if (bone > 0) {
            node.parent = int16_t(bone - 1);
            node.translation[1] = 1.0f;
        }
        if (bone + 1 < kBones) {
            node.child = int16_t(bone + 1);
        }
    }

    kxMeshSetDesc set;
    set.flags = 0x201; // skinned, first draw kind
    kxMesh mesh{};
    mesh.sphere[1] = 0.5f * kBones;
    mesh.sphere[3] = 0.5f * kBones + 0.5f;
    mesh.node = 0;
    mesh.matrix_index = -1;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);
    return d;
}

// One sine swing of `amplitude` angle units about z, a bend period long, behind by `lag` frames:
// Hermite keys every eighth of the period with the sine's own slopes, over the whole motion.
std::vector<kxKeyHermiteInt> Swing(float amplitude, float lag) {
    const float pi = 3.14159265f;
    const float omega = 2.0f * pi / kBendPeriod;
    std::vector<kxKeyHermiteInt> keys;
    for (float frame = 0.0f; frame <= kMotionFrames; frame += kBendPeriod / 8) {
        const float phase = omega * (frame - lag);
        const float slope = amplitude * omega * std::cos(phase);
        keys.push_back({frame, int32_t(std::lround(amplitude * std::sin(phase))), slope, slope});
    }
    return keys;
}

// Repeats over the whole motion: bone 0 turns once about y, bones 1 and 2 bend about z, the upper
// one a little behind the lower.
kxMotionWriter ArmMotion() {
    kxMotionWriter w(KX_MOTION_NODE | KX_MOTION_REPEAT, 0.0f, kMotionFrames);
    auto channel = [](uint32_t target, uint32_t key_type, int32_t node) {
        return kxMotionChannelDesc{target | KX_TARGET_INT32,
                                   key_type | KX_MOTION_REPEAT,
                                   node,
                                   0.0f,
                                   kMotionFrames,
                                   0.0f,
                                   kMotionFrames};
    };
    w.AddChannel(channel(KX_NODE_TARGET_ROTATE_Y, KX_KEY_LINEAR, 0),
                 std::vector<kxKeyInt>{{0.0f, 0}, {kMotionFrames, 0x10000}});
    w.AddChannel(channel(KX_NODE_TARGET_ROTATE_Z, KX_KEY_HERMITE, 1), Swing(0x1800, 0.0f));
    w.AddChannel(channel(KX_NODE_TARGET_ROTATE_Z, KX_KEY_HERMITE, 2), Swing(0x1C00, 20.0f));
    return w;
}

} // namespace

bool WriteSampleArm(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    kxChunkWriter writer;
    if (writer.BeginChunk(KX_TAG_NZOB) < 0 || kxWriteObject(&writer, ArmObject()) == KX_WRITER_NO_POSITION) {
        std::fprintf(stderr, "fsgen: the moving model could not be laid out\n");
        return false;
    }
    const std::vector<unsigned char> model = writer.Build();
    const std::vector<unsigned char> motion = ArmMotion().BuildFile(KX_TAG_NZMO);
    if (model.empty() || motion.empty()) {
        std::fprintf(stderr, "fsgen: the moving model could not be written\n");
        return false;
    }
    return WriteFile(folder + "/" + kSampleArmFile, model.data(), model.size()) &&
           WriteFile(folder + "/" + kSampleArmMotion, motion.data(), motion.size());
}

} // namespace fsgen
