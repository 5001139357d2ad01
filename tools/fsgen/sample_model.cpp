// The sample model: a textured cube on a small node hierarchy, written with the model library's
// writers into model/: the model file (a texture list, then the object) and the DDS image it names.
#include "fsgen.h"
#include "sample_material.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_texture.h"
#include "kx/kx_texture_writer.h"
#include "platform/gfx_image.h"

#include <cstdio>
#include <cstring>
#include <vector>

namespace fsgen {

namespace {

constexpr uint32_t kImageSide = 64;

struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// A checker of 8 x 8 squares, warm and cool, with a light frame around each square; the full mip
// chain, each level averaged from the one above.
std::vector<uint8_t> CubeImage() {
    std::vector<uint32_t> texels;
    std::vector<uint32_t> level(kImageSide * kImageSide);
    for (uint32_t y = 0; y < kImageSide; ++y) {
        for (uint32_t x = 0; x < kImageSide; ++x) {
            const bool warm = ((x / 8) ^ (y / 8)) & 1;
            const bool frame = x % 8 == 0 || y % 8 == 0;
            level[y * kImageSide + x] = frame ? 0xFFF0F0E0u : warm ? 0xFFE08030u : 0xFF3070D0u; // 0xAARRGGBB
        }
    }
    uint32_t side = kImageSide;
    texels.insert(texels.end(), level.begin(), level.end());
    while (side > 1) {
        const uint32_t half = side / 2;
        std::vector<uint32_t> next(half * half);
        for (uint32_t y = 0; y < half; ++y) {
            for (uint32_t x = 0; x < half; ++x) {
                uint32_t sum[4] = {0, 0, 0, 0};
                for (uint32_t k = 0; k < 4; ++k) {
                    const uint32_t texel = level[(2 * y + k / 2) * side + 2 * x + k % 2];
                    for (int c = 0; c < 4; ++c) {
                        sum[c] += (texel >> (8 * c)) & 0xFF;
                    }
                }
                uint32_t averaged = 0;
                for (int c = 0; c < 4; ++c) {
                    averaged |= ((sum[c] + 2) / 4) << (8 * c);
                }
                next[y * half + x] = averaged;
            }
        }
        level.swap(next);
        side = half;
        texels.insert(texels.end(), level.begin(), level.end());
    }
    plat::GfxImagePixelFormat pixel{};
    std::vector<uint8_t> image;
    const char* reason = nullptr;
    if (!plat::GfxImagePixelFormatOf(plat::kGfxFmtA8R8G8B8, &pixel) ||
        !plat::GfxDdsWrite(kImageSide, kImageSide, plat::GfxImageMaxLevelCount(kImageSide, kImageSide), pixel,
                           texels.data(), texels.size() * 4, &image, &reason)) {
        std::fprintf(stderr, "fsgen: the cube image: %s\n", reason ? reason : "no pixel format");
        image.clear();
    }
    return image;
}

// The cube: 24 vertices (four per face, each face its own normal and the whole image), one strip
// of four indices per face. Nodes: the root, a body node one unit above it carrying the cube, and a
// child of the body that carries nothing. Material: the base texture, lit, white diffuse.
kxObjectDesc CubeObject() {
    kxObjectDesc d;
    d.sphere[1] = 1.0f;
    d.sphere[3] = 1.8f;
    d.flags = 0x1;

    const float diffuse[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    kxMaterialDesc material = SampleMaterial(&d, diffuse); // two-sided: the depth test hides the far faces
    material.kinds = 0x2;
    kxStageDesc base;
    base.stage.flags = 0x2;
    base.stage.texture_index = 0;
    base.stage.coord_source = 0;
    base.stage.parameter = 1.0f;
    base.stage.scale[0] = base.stage.scale[1] = 1.0f;
    base.stage.address_u = base.stage.address_v = 1;
    base.has_filter = true;
    base.filter = kxFilterRecord{2, 2, 2, 1}; // linear, linear mip levels
    material.stages.push_back(base);
    d.materials.push_back(material);

    // Each face: its normal n and two axes u, v in the face, corners n + (-u - v), (u - v), (-u + v), (u +
    // v).
    const float faces[6][3][3] = {
        {{0, 0, 1}, {1, 0, 0}, {0, 1, 0}},  {{0, 0, -1}, {-1, 0, 0}, {0, 1, 0}},
        {{1, 0, 0}, {0, 0, -1}, {0, 1, 0}}, {{-1, 0, 0}, {0, 0, 1}, {0, 1, 0}},
        {{0, 1, 0}, {1, 0, 0}, {0, 0, -1}}, {{0, -1, 0}, {1, 0, 0}, {0, 0, 1}},
    };
    std::vector<Vertex> vertices;
    kxIndexListDesc strips;
    for (const auto& face : faces) {
        const float corners[4][2] = {{-1, -1}, {1, -1}, {-1, 1}, {1, 1}};
        const uint16_t first = uint16_t(vertices.size());
        for (const auto& c : corners) {
            Vertex v{};
            for (int i = 0; i < 3; ++i) {
                v.position[i] = 0.5f * (face[0][i] + c[0] * face[1][i] + c[1] * face[2][i]);
                v.normal[i] = face[0][i];
            }
            v.uv[0] = 0.5f * (c[0] + 1.0f);
            v.uv[1] = 0.5f * (1.0f - c[1]);
            vertices.push_back(v);
        }
        strips.strip_lengths.push_back(4);
        for (uint16_t i = 0; i < 4; ++i) {
            strips.indices.push_back(uint16_t(first + i));
        }
    }
    kxVertexListDesc list;
    list.format = KX_VF_NORMAL | (1u << KX_VF_TEXSET_SHIFT);
    list.vertices.resize(vertices.size() * sizeof(Vertex));
    std::memcpy(list.vertices.data(), vertices.data(), list.vertices.size());
    d.vertex_lists.push_back(list);
    d.index_lists.push_back(strips);

    d.nodes = {kxMakeNode(), kxMakeNode(), kxMakeNode()};
    for (int16_t n = 0; n < 3; ++n) {
        d.nodes[size_t(n)].matrix_index = n;
    }
    d.nodes[0].child = 1;
    d.nodes[1].parent = 0;
    d.nodes[1].child = 2;
    d.nodes[1].translation[1] = 1.0f;
    d.nodes[2].parent = 1;
    d.nodes[2].translation[1] = 0.5f;

    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[3] = 0.9f;
    mesh.node = 1;
    mesh.matrix_index = 1;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);
    return d;
}

} // namespace

bool WriteSampleModel(const std::string& folder) {
    if (!MakeFolders(folder)) {
        return false;
    }
    const std::vector<uint8_t> image = CubeImage();
    if (image.empty()) {
        return false;
    }
    kxChunkWriter writer;
    const kxTexListEntryDesc entry{kSampleModelImage, KX_TEXLIST_DEFAULT_FILTER, 0, 0, 0, 0};
    if (kxWriteTexList(&writer, &entry, 1) == KX_WRITER_NO_POSITION || writer.BeginChunk(KX_TAG_NZOB) < 0 ||
        kxWriteObject(&writer, CubeObject()) == KX_WRITER_NO_POSITION) {
        std::fprintf(stderr, "fsgen: the sample model could not be laid out\n");
        return false;
    }
    const std::vector<unsigned char> file = writer.Build();
    if (file.empty()) {
        std::fprintf(stderr, "fsgen: the sample model could not be written\n");
        return false;
    }
    return WriteFile(folder + "/" + kSampleModelFile, file.data(), file.size()) &&
           WriteFile(folder + "/" + kSampleModelImage, image.data(), image.size());
}

} // namespace fsgen
