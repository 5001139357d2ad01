// A model written by our writers (nodes, one mesh set of strip-indexed meshes, a material with a base
// texture, a texture list naming a DDS image) loads in place and by copy, validates, gets its device
// buffers and texture, and draws with the standard shaders into the OpenGL device's target: unlit,
// lit by one parallel light and fogged. Also the key of its draw, what a second mesh of the same key
// uploads, and the files the loader refuses.
#include "kx/kx_draw.h"
#include "kx/kx_draw_settings.h"
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_light.h"
#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_node_motion.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx/kx_texture.h"
#include "kx/kx_texture_writer.h"
#include "kx_device_testing.h"
#include "oxmere/ox_debug.h"
#include "platform/gfx_image.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <functional>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace {

using kxtest::DeviceOptions;
using kxtest::KxDevice;
using namespace plat;

typedef std::vector<unsigned char> Bytes;

// ---- the model ----------------------------------------------------------------------------------

constexpr uint32_t kFormat = KX_VF_NORMAL | (1u << KX_VF_TEXSET_SHIFT); // position, normal, u v: 32 bytes
constexpr const char* kImageName = "model_base.dds";

const float kTexel[4] = {200 / 255.0f, 100 / 255.0f, 240 / 255.0f, 1.0f}; // the image's one colour
const float kDiffuse[4] = {0.5f, 1.0f, 0.75f, 1.0f};
const float kAmbient[4] = {0.4f, 0.2f, 0.6f, 1.0f};
constexpr uint32_t kTexelArgb = 0xFFC864F0u;

struct Vertex {
    float position[3];
    float normal[3];
    float uv[2];
};

// A 4 x 4 A8R8G8B8 image with its mip chain, every texel one colour.
Bytes ModelImage() {
    GfxImagePixelFormat pixel{};
    EXPECT_TRUE(GfxImagePixelFormatOf(kGfxFmtA8R8G8B8, &pixel));
    std::vector<uint32_t> texels(16 + 4 + 1, kTexelArgb);
    std::vector<uint8_t> out;
    const char* reason = nullptr;
    EXPECT_TRUE(GfxDdsWrite(4, 4, 3, pixel, texels.data(), texels.size() * 4, &out, &reason)) << reason;
    return Bytes(out.begin(), out.end());
}

// Root node 0 at (0, 0, -4), its child 1 at (0.5, 0, 0) and grandchild 2 back at (-0.5, 0, 0): mesh 0
// on node 2 lies at (0, 0, -4), mesh 1 on node 1 half a unit to the right. Each node's matrix slot is
// its index. Both meshes draw the same 2 x 2 quad facing the viewer with the same material: a strip
// of four indices, then a strip of two that draws nothing.
kxObjectDesc ModelDesc() {
    kxObjectDesc d;
    d.sphere[2] = -4.0f;
    d.sphere[3] = 2.0f;
    d.flags = 0x1;

    kxColourBlock colours{};
    std::copy(kAmbient, kAmbient + 4, colours.ambient);
    std::copy(kDiffuse, kDiffuse + 4, colours.diffuse);
    colours.emissive[3] = 1.0f;
    colours.shininess = 8.0f;
    d.colour_blocks.push_back(colours);
    kxStateBlock states{};
    states.flags = 0x10; // depth test
    states.depth_func = 4;
    states.src_blend = 5;
    states.dest_blend = 6;
    states.blend_op = 1;
    d.state_blocks.push_back(states);
    kxMaterialDesc material;
    material.flags = 0x1; // two-sided
    material.colours = 0;
    material.states = 0;
    material.kinds = 0x2;
    kxStageDesc base;
    base.stage.flags = 0x2;
    base.stage.texture_index = 0;
    base.stage.coord_source = 0;
    base.stage.parameter = 1.0f;
    base.stage.scale[0] = base.stage.scale[1] = 1.0f;
    base.stage.address_u = base.stage.address_v = 1;
    material.stages.push_back(base);
    d.materials.push_back(material);

    kxVertexListDesc list;
    list.format = kFormat;
    const Vertex quad[4] = {{{-1, -1, 0}, {0, 0, 1}, {0, 1}},
                            {{1, -1, 0}, {0, 0, 1}, {1, 1}},
                            {{-1, 1, 0}, {0, 0, 1}, {0, 0}},
                            {{1, 1, 0}, {0, 0, 1}, {1, 0}}};
    list.vertices.resize(sizeof quad);
    std::memcpy(list.vertices.data(), quad, sizeof quad);
    d.vertex_lists.push_back(list);

    kxIndexListDesc strips;
    strips.strip_lengths = {4, 2};
    strips.indices = {0, 1, 2, 3, 0, 1};
    d.index_lists.push_back(strips);

    d.nodes = {kxMakeNode(), kxMakeNode(), kxMakeNode()};
    for (int n = 0; n < 3; ++n) {
        d.nodes[size_t(n)].matrix_index = int16_t(n);
        d.nodes[size_t(n)].flags = KX_NODE_PALETTE_DIRECT;
    }
    d.nodes[0].child = 1;
    d.nodes[0].translation[2] = -4.0f;
    d.nodes[1].parent = 0;
    d.nodes[1].child = 2;
    d.nodes[1].translation[0] = 0.5f;
    d.nodes[2].parent = 1;
    d.nodes[2].translation[0] = -0.5f;

    kxMeshSetDesc set;
    set.flags = 0x101;
    kxMesh mesh{};
    mesh.sphere[3] = 1.5f;
    mesh.node = 2;
    mesh.matrix_index = 2;
    set.meshes.push_back(mesh);
    mesh.node = 1;
    mesh.matrix_index = 1;
    set.meshes.push_back(mesh);
    d.mesh_sets.push_back(set);
    return d;
}

// The model file: the texture list, then the object. `patch` may change the written words.
Bytes ModelFile(const kxObjectDesc& desc,
                const std::function<void(kxChunkWriter&, const kxObjectLayout&)>& patch = nullptr,
                kxObjectLayout* layout_out = nullptr) {
    kxChunkWriter writer;
    const kxTexListEntryDesc entry{kImageName, KX_TEXLIST_DEFAULT_FILTER, 0, 0, 0, 0};
    EXPECT_NE(kxWriteTexList(&writer, &entry, 1), KX_WRITER_NO_POSITION);
    writer.BeginChunk(KX_TAG_NZOB);
    kxObjectLayout layout;
    EXPECT_NE(kxWriteObject(&writer, desc, &layout), KX_WRITER_NO_POSITION);
    if (patch)
        patch(writer, layout);
    if (layout_out)
        *layout_out = layout;
    return writer.Build();
}

// ---- the loader ---------------------------------------------------------------------------------

enum class Form { kInPlace, kCopy };

// A loaded model: its image (the file relocated in place, or the relocated copy), the object with
// its device buffers, and the texture list with its textures.
struct Model {
    std::vector<uint32_t> image;
    std::vector<uint32_t> copy;
    kxChunkArea area{};
    kxObject* object = nullptr;
    std::vector<uint64_t> list_buffer;
    kxTexList* textures = nullptr;
    int result = 0;

    Model() = default;
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;
    ~Model() {
        if (object && result == 1)
            kxReleaseObjectBuffers(object);
        for (uint32_t i = 0; textures && i < textures->count; ++i)
            kxReleaseTexture(&textures->records[i]);
    }
};

// Relocation, the container's, the texture list's and the object's validation, textures and device
// buffers. Answers 1, or the step that refused the file: -1 relocation, -2 container, -3 no object,
// -4 texture list, -5 object, -6 a texture.
int LoadModel(const Bytes& file, Form form, const std::map<std::string, Bytes>& images, Model* m) {
    m->image.assign(file.size() / 4 + 1, 0);
    if (!file.empty())
        std::memcpy(m->image.data(), file.data(), file.size());
    int relocated;
    if (form == Form::kInPlace) {
        relocated = kxRelocateChunkFile(m->image.data(), file.size(), &m->area);
    } else {
        m->copy.assign(kxGetChunkCopySize(m->image.data(), file.size()) / 4 + 1, 0);
        relocated =
            kxRelocateChunkCopy(m->image.data(), file.size(), m->copy.data(), m->copy.size() * 4, &m->area);
    }
    if (relocated != 1) {
        // A file too short for the container's header is not one: the relocation answers 0 quietly.
        OxPrintError("LoadModel: not a model file (%d)", relocated);
        return m->result = -1;
    }
    if (kxValidateChunkFile(&m->area) != 1)
        return m->result = -2;
    void* texlist = nullptr;
    void* payload = nullptr;
    const uint32_t tags[2] = {KX_TAG_NZTL, KX_TAG_NZOB};
    void** outputs[2] = {&texlist, &payload};
    // The model reader's rule: the last texture list before the first object.
    if (kxFindChunks(&m->area, tags, outputs, 2, KX_FIND_LAST, KX_TAG_NZOB) < 0 || payload == nullptr)
        return m->result = -3;
    const kxTexListData* data = static_cast<const kxTexListData*>(texlist);
    if (data && kxValidateTexListData(&m->area, data) != 1)
        return m->result = -4;
    m->object = static_cast<kxObject*>(payload);
    if (kxValidateObject(&m->area, m->object, data ? int32_t(data->count) : 0) != 1)
        return m->result = -5;
    if (data) {
        m->list_buffer.assign(kxCalcTexListSize(data->count) / 8 + 1, 0);
        kxInitTexListFromData(&m->textures, data, m->list_buffer.data());
        for (uint32_t i = 0; i < data->count; ++i) {
            const auto found = images.find(data->entries.get()[i].name.get());
            if (found == images.end())
                return m->result = -6;
            kxTextureRecord* record = &m->textures->records[i];
            if (kxCreateTexture(record, found->second.data(), record->filter_preset,
                                record->magnification_kind, record->user_word_a, record->user_word_b, 0,
                                uint32_t(found->second.size())) != 1)
                return m->result = -6;
        }
    }
    kxCopyObject(m->object, m->object, 0);
    return m->result = 1;
}

std::string ReadShader(const char* name) {
    std::ifstream file(std::string(KX_SHADER_DIR) + "/" + name, std::ios::binary);
    std::stringstream text;
    text << file.rdbuf();
    return text.str();
}

// ---- drawing ------------------------------------------------------------------------------------

uint32_t Pack(const float* rgb, float a = 1.0f) {
    auto c = [](float v) { return uint32_t(std::lround(std::min(std::max(v, 0.0f), 1.0f) * 255.0f)); };
    return c(a) << 24 | c(rgb[0]) << 16 | c(rgb[1]) << 8 | c(rgb[2]);
}

::testing::AssertionResult Near(uint32_t actual, uint32_t expected, int tolerance) {
    for (int shift = 0; shift < 32; shift += 8) {
        const int a = int((actual >> shift) & 0xFF), e = int((expected >> shift) & 0xFF);
        if (std::abs(a - e) > tolerance) {
            char text[80];
            std::snprintf(text, sizeof text, "0x%08X is not within %d of 0x%08X", actual, tolerance,
                          expected);
            return ::testing::AssertionFailure() << text;
        }
    }
    return ::testing::AssertionSuccess();
}

// The OpenGL device, the standard shaders compiled for the model's keys under a profile of one
// parallel light and linear fog, the camera at the origin looking down -z.
class ModelDrawTest : public ::testing::Test {
protected:
    static DeviceOptions Gl() {
        DeviceOptions options;
        options.backend = GfxBackend::kOpenGl;
        return options;
    }
    ModelDrawTest() : dev_(Gl()), vs_(ReadShader("kxstdshader.vs")), ps_(ReadShader("kxstdshader.ps")) {}

    void SetUp() override {
        ASSERT_EQ(dev_.created, kGfxOk);
        ASSERT_EQ(dev_.init_result, 0);
        ASSERT_FALSE(vs_.empty());
        ASSERT_FALSE(ps_.empty());
        kxInitStdShaderConfig(&config_);
        config_.max_parallel_light = 1;
        config_.fog_model = 3;
        cache_.assign(kxCalcStdShaderCacheSize(64) / 8 + 1, 0);
        kxInitStdShaderCache(&config_, cache_.data(), 64);

        float projection[16];
        kxMakePerspectiveMatrix(projection, 0x4000, 2.0f, 1.0f, 100.0f);
        kxSetProjectionMatrix(projection, 0);
        float identity[16];
        kxMakeIdentity(identity);
        kxSetViewMatrix(identity);
        kxSetViewForShaders(identity);
        kxInitLights();
        kxUpdateLightState();
        kxSetFogSwitch(0);
        images_[kImageName] = ModelImage();
    }
    void TearDown() override {
        kxBindTexture(0, nullptr, -1); // no current list: the model's goes with it
        kxSetFogSwitch(0);
        kxSetFogColour(1.0f, 1.0f, 1.0f);
        kxSetFogRange(0.0f, 1.0f);
        kxApplyFog(0);
        kxInitLights();
        kxUpdateLightState();
        kxSetPostDrawCallback(nullptr);
        const kxColourBlock defaults{0, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, {0, 0, 0, 1}, 1.0f, 0.0f};
        kxDrawBlock* block = kxGetDrawBlock();
        block->draw_flags_low = block->draw_flags_high = 0;
        kxSetMaterialColours(0, block, &defaults);
        kxResetMaterialCache();
        kxReleaseStdShaders();
        kxInitStdShaderCache(&config_, nullptr, 0);
    }

    // Registers and compiles the keys of the model under the draw flags.
    void PrepareShaders(const Model& m, uint32_t draw_flags_low) {
        ASSERT_GT(kxPrepareObjectShaders(m.object, draw_flags_low, 0), 0);
        ASSERT_EQ(
            kxCreatePendingStdShaders(vs_.c_str(), uint32_t(vs_.size()), ps_.c_str(), uint32_t(ps_.size())),
            0);
    }

    // The node matrices of the model's base pose.
    std::vector<float> NodeMatrices(const Model& m) {
        std::vector<float> palette(size_t(m.object->node_count) * 16, 0.0f);
        float stack_buffer[8 * 16];
        kxMatrixStack stack;
        kxInitMatrixStack(&stack, stack_buffer, 8);
        kxEvalBasePoseToMatrixStack(palette.data(), nullptr, m.object, nullptr, &stack, 0);
        return palette;
    }

    // Clears, draws the model with its textures current, and answers the centre pixel of the target.
    uint32_t DrawCentre(const Model& m, uint32_t draw_flags_low) {
        EXPECT_EQ(dev_.real->Clear(0, nullptr, kGfxClearTarget | kGfxClearZBuffer, 0xFF000000u, 1.0f, 0),
                  kGfxOk);
        // Another binding in between: the next mesh binds in full (lights and fog included).
        kxBindFallbackShader();
        kxSetTexList(m.textures);
        const std::vector<float> matrices = NodeMatrices(m);
        kxDrawObject(m.object, matrices.data(), nullptr, 0x307, draw_flags_low);
        const std::vector<uint32_t> pixels = dev_.Pixels();
        return pixels.empty() ? 0 : pixels[16 * 64 + 32];
    }

    KxDevice dev_;
    std::string vs_, ps_;
    kxStdShaderConfig config_{};
    std::vector<uint64_t> cache_;
    std::map<std::string, Bytes> images_;
};

constexpr uint32_t kUnlit = 0x80; // draw flag 7: the meshes' shaders light nothing

TEST_F(ModelDrawTest, UnlitPixelsAreTextureTimesMaterialColourInPlaceAndByCopy) {
    const Bytes file = ModelFile(ModelDesc());
    for (Form form : {Form::kInPlace, Form::kCopy}) {
        SCOPED_TRACE(form == Form::kInPlace ? "in place" : "by copy");
        Model m;
        ASSERT_EQ(LoadModel(file, form, images_, &m), 1);
        PrepareShaders(m, kUnlit);
        float expected[3];
        for (int i = 0; i < 3; ++i)
            expected[i] = kTexel[i] * kDiffuse[i];
        EXPECT_TRUE(Near(DrawCentre(m, kUnlit), Pack(expected), 1));
        // Outside the quads the target keeps its clear colour.
        EXPECT_EQ(dev_.Pixels()[16 * 64 + 1], 0xFF000000u);
        kxReleaseStdShaders();
    }
}

// n.l = 0.8 for the light (0, -0.6, -0.8) on the quad's normal (0, 0, 1); the lit colour is the
// light-model product (global ambient x material ambient + emission) plus n.l x light diffuse x
// material diffuse, times the texture; within two steps of 255.
TEST_F(ModelDrawTest, OneParallelLightGivesTheLightingFormula) {
    Model m;
    ASSERT_EQ(LoadModel(ModelFile(ModelDesc()), Form::kInPlace, images_, &m), 1);
    PrepareShaders(m, 0);
    const float ambient_light[3] = {0.25f, 0.5f, 0.25f};
    const float light[3] = {0.6f, 0.5f, 1.0f};
    kxSetAmbientLight(ambient_light[0], ambient_light[1], ambient_light[2]);
    kxLightDesc desc{};
    const float colour[4] = {light[0], light[1], light[2], 1.0f};
    const float direction[3] = {0.0f, -0.6f, -0.8f};
    kxInitParallelLight(&desc, colour, 1.0f, direction);
    kxSetLight(0, &desc, 1);
    kxSwitchLight(0, 1);
    kxUpdateLightState();

    float expected[3];
    for (int i = 0; i < 3; ++i)
        expected[i] = (ambient_light[i] * kAmbient[i] + 0.8f * light[i] * kDiffuse[i]) * kTexel[i];
    EXPECT_TRUE(Near(DrawCentre(m, 0), Pack(expected), 2));

    // Switched off, only the light-model product is left.
    kxSwitchLight(0, 0);
    kxUpdateLightState();
    for (int i = 0; i < 3; ++i)
        expected[i] = ambient_light[i] * kAmbient[i] * kTexel[i];
    EXPECT_TRUE(Near(DrawCentre(m, 0), Pack(expected), 2));
}

// Linear fog from 2 to 6: at depth 4 the colour lies halfway to the fog colour; fog switched off
// leaves it untouched.
TEST_F(ModelDrawTest, FogBlendsTowardTheFogColour) {
    Model m;
    ASSERT_EQ(LoadModel(ModelFile(ModelDesc()), Form::kInPlace, images_, &m), 1);
    PrepareShaders(m, kUnlit);
    const float fog[3] = {0.0f, 1.0f, 0.2f};
    kxSetFogColour(fog[0], fog[1], fog[2]);
    kxSetFogRange(2.0f, 6.0f);
    float clear[3], half[3], full[3];
    for (int i = 0; i < 3; ++i) {
        clear[i] = kTexel[i] * kDiffuse[i];
        half[i] = 0.5f * clear[i] + 0.5f * fog[i];
        full[i] = fog[i];
    }
    kxSetFogSwitch(1);
    EXPECT_TRUE(Near(DrawCentre(m, kUnlit), Pack(half), 2));
    kxSetFogRange(1.0f, 3.0f); // the quad lies past the end
    EXPECT_TRUE(Near(DrawCentre(m, kUnlit), Pack(full), 2));
    kxSetFogSwitch(0);
    EXPECT_TRUE(Near(DrawCentre(m, kUnlit), Pack(clear), 1));
}

// The key the model's draw binds is the one its options pack into, and the definitions of that key
// are the table below.
TEST_F(ModelDrawTest, TheDrawsKeyAndItsDefinitions) {
    Model m;
    ASSERT_EQ(LoadModel(ModelFile(ModelDesc()), Form::kInPlace, images_, &m), 1);
    PrepareShaders(m, 0);
    DrawCentre(m, 0);
    const kxStdShader* entry = kxGetCurrentStdShader();
    ASSERT_NE(entry, nullptr);
    // Vertex normal (bit 2), lighting (bit 7), base texture (bit 18); the eight coordinate sources
    // (3 bits each from bit 44, biased by 3) all 0.
    uint64_t low = (1ull << 2) | (1ull << 7) | (1ull << 18);
    uint64_t high = 0;
    for (int i = 0; i < 8; ++i) {
        for (int k = 0; k < 2; ++k) { // the value 3: the field's two low bits
            const int bit = 44 + 3 * i + k;
            if (bit < 64)
                low |= 1ull << bit;
            else
                high |= 1ull << (bit - 64);
        }
    }
    const kxStdShaderKey expected{{uint32_t(low), uint32_t(low >> 32), uint32_t(high), uint32_t(high >> 32)}};
    EXPECT_EQ(kxCompareStdShaderKeys(&entry->key, &expected), 0)
        << std::hex << entry->key.words[0] << " " << entry->key.words[1] << " " << entry->key.words[2];

    kxStdShaderOptions options;
    kxUnpackStdShaderKey(&options, &entry->key);
    kxStdShaderDefines defines;
    ASSERT_EQ(kxBuildStdShaderDefines(&defines, &options), KX_STD_SHADER_DEFINES);
    std::map<std::string, std::string> got;
    for (int i = 0; i < KX_STD_SHADER_DEFINES; ++i)
        got[defines.macros[i].name] = defines.macros[i].definition;
    const std::pair<const char*, const char*> table[] = {
        {"KXD_PROF_MAX_PARALLEL_LIGHT", "1"},
        {"KXD_PROF_FOG_MODEL", "3"},
        {"KXD_PROF_SHADOWMAP_SIZE", "512"},
        {"KXD_OPT_VTX_COLOR", "0"},
        {"KXD_OPT_VTX_NORMAL", "1"},
        {"KXD_OPT_VTX_TFM_MODE", "0"},
        {"KXD_OPT_LIGHTING", "1"},
        {"KXD_OPT_SPECULAR", "0"},
        {"KXD_OPT_TANGENT_SPACE", "0"},
        {"KXD_OPT_FRAG_LIGHTING", "0"},
        {"KXD_OPT_TEX_NORMAL", "-1"},
        {"KXD_OPT_TEX_BASE", "0"},
        {"KXD_OPT_TEXCOORD_BASE", "0"},
        {"KXD_OPT_TEX_DECAL", "-1"},
        {"KXD_OPT_TEX_SHADOW", "-1"},
        {"KXD_OPT_MAX_TEXCOORD", "1"},
        {"KXD_OPT_MAX_TEXMAP", "1"},
        {"KXD_USER_PROFILE", "0"},
        {"KXD_USER_PROFILE_DRAWOBJ", "0"},
    };
    for (const auto& row : table)
        EXPECT_EQ(got[row.first], row.second) << row.first;
}

// Of the two meshes (same key, same material), the second uploads its three matrices and nothing
// else: no shader, texture, state or other uniform reaches the device between its callbacks.
std::vector<std::string>* g_second_mesh_calls = nullptr;
KxDevice* g_device = nullptr;

int WatchSecondMesh(kxDrawBlock* block) {
    if (block->mesh_index == 0) {
        g_device->ClearLog();
    } else {
        for (const GfxLogEntry& e : g_device->Log())
            g_second_mesh_calls->push_back(e.call.compare(0, 11, "SetUniform(") == 0 ? e.state : e.call);
    }
    return 1;
}

TEST_F(ModelDrawTest, TheSecondMeshOfTheSameKeyAndMaterialUploadsOnlyItsMatrices) {
    Model m;
    ASSERT_EQ(LoadModel(ModelFile(ModelDesc()), Form::kInPlace, images_, &m), 1);
    PrepareShaders(m, 0);
    std::vector<std::string> calls;
    g_second_mesh_calls = &calls;
    g_device = &dev_;
    kxSetPostDrawCallback(WatchSecondMesh);
    DrawCentre(m, 0);
    kxSetPostDrawCallback(nullptr);
    std::vector<std::string> uniforms, others;
    for (const std::string& c : calls) {
        if (c.compare(0, 2, "u_") == 0)
            uniforms.push_back(c.substr(0, c.find('=')));
        else
            others.push_back(c.substr(0, c.find('(')));
    }
    EXPECT_EQ(uniforms, (std::vector<std::string>{"u_ModelViewMatrix", "u_NormalMatrix",
                                                  "u_ModelViewProjectionMatrix"}));
    // The mesh's own strip draw and nothing else.
    EXPECT_EQ(others, (std::vector<std::string>{"SetStreamSource", "SetIndices", "DrawIndexedPrimitive",
                                                "SetIndices", "SetStreamSource"}));
    // Its model-view puts it half a unit right of the first mesh.
    for (const std::string& c : calls)
        if (c.compare(0, 18, "u_ModelViewMatrix=") == 0) {
            EXPECT_EQ(c, "u_ModelViewMatrix=(1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0.5, 0, -4, 1)");
        }
}

// ---- refused files ------------------------------------------------------------------------------

TEST_F(ModelDrawTest, BadFilesAreRefusedAtLoadWithAnError) {
    const Bytes good = ModelFile(ModelDesc());
    struct Case {
        const char* what;
        std::function<void(kxObjectDesc&)> edit;
        std::function<void(kxChunkWriter&, const kxObjectLayout&)> patch;
        int step;
    };
    const Case cases[] = {
        {"an index value at the vertex count", [](kxObjectDesc& d) { d.index_lists[0].indices[3] = 4; },
         nullptr, -5},
        {"strip lengths past the index count",
         [](kxObjectDesc& d) {
             d.index_lists[0].strip_lengths = {4, 3};
         },
         nullptr, -5},
        {"a mesh material past the count", [](kxObjectDesc& d) { d.mesh_sets[0].meshes[1].material = 1; },
         nullptr, -5},
        {"a stage texture past the list",
         [](kxObjectDesc& d) { d.materials[0].stages[0].stage.texture_index = 1; }, nullptr, -5},
        {"a palette entry past the nodes",
         [](kxObjectDesc& d) {
             d.vertex_lists[0].palette = {0, 3};
         },
         nullptr, -5},
        {"a vertex array past the end", nullptr,
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             w.Patch32(l.vertex_lists[0] + offsetof(kxVertexList, vertex_count), 0x1000000);
         },
         -5},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        kxObjectDesc desc = ModelDesc();
        if (c.edit)
            c.edit(desc);
        const Bytes file = ModelFile(desc, c.patch);
        ASSERT_FALSE(file.empty());
        oxtest::DebugCapture capture;
        Model m;
        EXPECT_EQ(LoadModel(file, Form::kInPlace, images_, &m), c.step);
        EXPECT_FALSE(capture.Text().empty());
    }
    // A pointer word of the written file (the data area starts 32 bytes in) aimed past the end.
    {
        kxObjectLayout layout;
        Bytes file = ModelFile(ModelDesc(), nullptr, &layout);
        const uint32_t past = uint32_t(file.size()) + 64;
        std::memcpy(&file[32 + layout.index_lists[0] + offsetof(kxIndexList, indices)], &past, 4);
        oxtest::DebugCapture capture;
        Model m;
        EXPECT_EQ(LoadModel(file, Form::kInPlace, images_, &m), -1);
        EXPECT_FALSE(capture.Text().empty());
    }
    // Every truncation of the file is refused by the relocation or a validation, with an error.
    for (size_t size = 0; size < good.size(); size += 3) {
        oxtest::DebugCapture capture;
        Model m;
        const int result =
            LoadModel(Bytes(good.begin(), good.begin() + long(size)), Form::kCopy, images_, &m);
        EXPECT_LT(result, 0) << size;
        EXPECT_FALSE(capture.Text().empty()) << size;
    }
    // A texture list naming an image the loader does not have.
    images_.clear();
    Model m;
    EXPECT_EQ(LoadModel(good, Form::kInPlace, images_, &m), -6);
}

} // namespace
