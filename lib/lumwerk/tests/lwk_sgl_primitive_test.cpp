// The static primitive of a spangle on the recording device: render states from draw options,
// node flags and primitive kind; texture layers and materials from the spangle's essences; and
// the merged draws of batch groups and batching siblings.
#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_device.h"
#include "common/lwk_env.h"
#include "common/lwk_primitive.h"
#include "kernel/lwk_sgl_primitive.h"
#include "kernel/lwk_sort.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_texture_state.h"
#include "kx_device_testing.h"
#include "lwk_kernel_draw_testing.h"
#include "lwk_capture_testing.h"
#include "lwk_test_heap.h"
#include "lwk_texture_testing.h"

#include <gtest/gtest.h>

#include <memory>
#include <vector>

namespace {

using drawtest::SglFile;
using drawtest::TestSpangle;
using plat::GfxResult;

// One draw that reached the device with the render states it was drawn under.
struct DrawRecord {
    uint32_t type;
    uint32_t primitives;
    uint32_t zEnable, zWrite, zFunc, destBlend;
    uint32_t separate, srcAlpha, destAlpha, opAlpha;
};

class CaptureDevice : public kxtest::ForwardingDevice {
public:
    using ForwardingDevice::ForwardingDevice;
    GfxResult DrawPrimitiveUP(uint32_t type, uint32_t primitives, const void* vertices,
                              uint32_t stride) override {
        draws.push_back(Capture(type, primitives));
        return inner->DrawPrimitiveUP(type, primitives, vertices, stride);
    }
    GfxResult DrawPrimitive(uint32_t type, uint32_t start, uint32_t primitives) override {
        draws.push_back(Capture(type, primitives));
        return inner->DrawPrimitive(type, start, primitives);
    }
    std::vector<DrawRecord> draws;

private:
    uint32_t State(uint32_t rs) {
        uint32_t v = 0;
        inner->GetRenderState(rs, &v);
        return v;
    }
    DrawRecord Capture(uint32_t type, uint32_t primitives) {
        return DrawRecord{type,
                          primitives,
                          State(plat::kRsZEnable),
                          State(plat::kRsZWriteEnable),
                          State(plat::kRsZFunc),
                          State(plat::kRsDestBlend),
                          State(plat::kRsSeparateAlphaBlendEnable),
                          State(plat::kRsSrcBlendAlpha),
                          State(plat::kRsDestBlendAlpha),
                          State(plat::kRsBlendOpAlpha)};
    }
};

plat::GfxDevice* WrapInCapture(plat::GfxDevice* device, void* user) {
    auto* capture = new CaptureDevice(device);
    *static_cast<CaptureDevice**>(user) = capture;
    return capture;
}

// A sort manager whose active batch group is a list the test fills; it records MarkDrawn.
class GroupSortManager : public LwkSpangleSortManager {
public:
    int AddSpangle(LwkSpangle*, void*, void*) override { return 1; }
    int AddResident(LwkSpangle*, void*, void*) override { return 1; }
    void Sort() override {}
    void DrawOpaque(float, int, int) override {}
    void DrawTranslucent(float, int, int) override {}
    void DrawLayerList(int) override {}
    void DrawOverlay(float, int, int) override {}
    void Clear() override {}
    float NextOpaqueDepth(int) override { return 0.0f; }
    float NextTranslucentDepth(int) override { return 0.0f; }
    void ResetGroupCursor() override { cursor = 0; }
    LwkSpangle* NextInGroup(int* index) override {
        if (cursor >= group.size()) {
            return nullptr;
        }
        *index = int(cursor) + 10;
        return group[cursor++];
    }
    int CountGroup() override { return int(group.size()); }
    void MarkDrawn(int index) override { marked.push_back(index); }

    std::vector<LwkSpangle*> group;
    size_t cursor = 0;
    std::vector<int> marked;
};

constexpr uint32_t kFormatPT = 1;
constexpr uint8_t kTriangleList = 0;

class SglPrimitiveTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NO_FATAL_FAILURE(
            lwktest::StartOnRecordingDevice(WrapInCapture, &capture, kx, heaps, 16u << 20, env, 64, 32));
        LwkEscDispatcherCreate();
        ASSERT_TRUE(drawtest::RegisterDrawEssences());
        baseline = heaps->BytesInUse();
        capture->draws.clear();
    }
    void TearDown() override {
        EXPECT_EQ(heaps->BytesInUse(), baseline) << "framework blocks left behind";
        LwkEscDispatcherDestroy();
        LwkDestroyDevice();
        LwkSetEnv(nullptr);
        delete env;
    }

    // A primitive of three vertices over the spangle, drawn once without a batch.
    void DrawTriangle(LwkSpangle* spangle) {
        LwkSglPrimitive prim(spangle, kFormatPT, 3, kTriangleList, 0);
        ASSERT_FALSE(prim.IsFailed());
        LwkVertexAccessorPT* a = prim.GetPrimitive()->GetAccessorPT();
        ASSERT_NE(a, nullptr);
        a->SetVertex(0, 0, 0, 0, 0, 0);
        a->SetVertex(1, 1, 0, 0, 1, 0);
        a->SetVertex(2, 0, 1, 0, 0, 1);
        prim.Draw(nullptr, nullptr, 0);
        LwkGetDevice()->EndFrame();
    }

    CaptureDevice* capture = nullptr;
    std::unique_ptr<kxtest::KxDevice> kx;
    std::unique_ptr<lwktest::ScopedHeaps> heaps;
    LwkEnv* env = nullptr;
    uint32_t baseline = 0;
};

// Depth test, depth write, depth function and separate alpha as the draw options and node flags
// decide, with the node's primitive kind as the blend mode.
TEST_F(SglPrimitiveTest, RenderStatesFollowDrawOptionsNodeFlagsAndKind) {
    const uint32_t kLessEqual = 4, kAlways = 8; // device codes
    struct Case {
        uint32_t drawOptions;
        uint32_t nodeFlags;
        int32_t kind;
        uint32_t zEnable, zWrite, zFunc;
        uint32_t separate, srcAlpha, destAlpha, opAlpha;
    } cases[] = {
        {0x00, 0x00, 3, 1, 1, kLessEqual, 0, 0, 0, 0},
        {0x00, 0x20, 3, 0, 1, kLessEqual, 0, 0, 0, 0}, // node: no depth test
        {0x00, 0x10, 3, 1, 0, kLessEqual, 0, 0, 0, 0}, // node: no depth write
        {0x01, 0x30, 3, 1, 1, kLessEqual, 0, 0, 0, 0}, // options override the node flags
        {0x10, 0x00, 3, 0, 1, kLessEqual, 0, 0, 0, 0}, // options: no depth test
        {0x09, 0x30, 3, 1, 0, kLessEqual, 0, 0, 0, 0}, // options: no depth write, node ignored
        {0x02, 0x00, 3, 1, 1, kAlways, 0, 0, 0, 0},    // depth function always
        {0x04, 0x00, 4, 1, 1, kLessEqual, 1, 1, 2, 1}, // separate alpha, additive kind
        {0x04, 0x00, 3, 1, 1, kLessEqual, 1, 7, 2, 3}, // separate alpha, other kinds
        {0x1E, 0x00, 3, 0, 0, kAlways, 1, 7, 2, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "options 0x" << std::hex << c.drawOptions << " node flags 0x"
                                        << c.nodeFlags << " kind " << c.kind);
        LwkSglWriter w;
        uint32_t n = w.AddNode(100, 1, "a");
        w.SetNodeWord(n, 8, c.nodeFlags);
        w.SetNodeWord(n, 12, uint32_t(c.kind));
        SglFile file(w);
        TestSpangle spangle(nullptr, file.data(), file.Node(0));
        spangle.SetDrawOptions(0, c.drawOptions, 0);
        capture->draws.clear();
        DrawTriangle(&spangle);
        ASSERT_EQ(capture->draws.size(), 1u);
        const DrawRecord& d = capture->draws[0];
        EXPECT_EQ(d.zEnable, c.zEnable);
        EXPECT_EQ(d.zWrite, c.zWrite);
        EXPECT_EQ(d.zFunc, c.zFunc);
        EXPECT_EQ(d.separate, c.separate);
        if (c.separate) {
            EXPECT_EQ(d.srcAlpha, c.srcAlpha);
            EXPECT_EQ(d.destAlpha, c.destAlpha);
            EXPECT_EQ(d.opAlpha, c.opAlpha);
        }
        // The additive kind blends onto the target with factor one.
        EXPECT_EQ(d.destBlend == uint32_t(plat::kGfxBlendOne), c.kind == 4);
    }
}

// Texture layers count the texture essences with a list or an external source; the specular
// and emission essences reach the primitive's material.
TEST_F(SglPrimitiveTest, LayersAndMaterialsComeFromTheEssences) {
    const std::vector<uint8_t> dds = lwktest::SolidDds(4, 4, 0xFF00FF00u);
    const int32_t external[13] = {0, 0, 6, 1, 1, 1, 1, 0, 5, 3, 0, -1, -1}; // source kind 5
    const std::vector<uint8_t> plain(13 * 4, 0);
    LwkSglWriter w;
    uint32_t both = w.AddNode(100, 1, "both");
    uint32_t bare = w.AddNode(100, 2, "bare");
    uint32_t res = w.AddEmbeddedResource(dds.data(), dds.size(), "green.dds", "green.dds");
    // A texture with a list, one without (no entry), one with an external source.
    w.AddEntry(w.AddEssence(both, 300, plain.data(), plain.size()), res, 1);
    w.AddEssence(both, 300, plain.data(), plain.size());
    w.AddEssence(both, 300, external, sizeof(external));
    const std::vector<uint8_t> specular = drawtest::FloatBlock({0.25f, 0.5f, 0.75f, 1.0f, 12.0f});
    const std::vector<uint8_t> emission = drawtest::FloatBlock({0.1f, 0.2f, 0.3f, 0.4f});
    w.AddEssence(both, 110, specular.data(), specular.size());
    w.AddEssence(both, 111, emission.data(), emission.size());
    SglFile file(w);
    {
        TestSpangle a(nullptr, file.data(), file.Node(both));
        TestSpangle b(nullptr, file.data(), file.Node(bare));
        LwkSglPrimitive pa(&a, kFormatPT, 3, kTriangleList, 0);
        LwkSglPrimitive pb(&b, kFormatPT, 3, kTriangleList, 0);
        ASSERT_FALSE(pa.IsFailed());
        ASSERT_FALSE(pb.IsFailed());
        EXPECT_EQ(pa.GetLayerCount(), 2);
        EXPECT_NE(pa.GetTextureEssence(0)->GetTextureList(-1), nullptr);
        EXPECT_EQ(pa.GetTextureEssence(1)->GetTextureList(-1), nullptr);
        EXPECT_EQ(pb.GetLayerCount(), 0);
        EXPECT_EQ(pb.GetTextureEssence(0), nullptr);

        const LwkMaterial& m = pa.GetPrimitive()->GetMaterial();
        EXPECT_FLOAT_EQ(m.specular[1], 0.5f);
        EXPECT_FLOAT_EQ(m.power, 12.0f);
        EXPECT_FLOAT_EQ(m.emissive[2], 0.3f);
        EXPECT_NE(pa.GetPrimitive()->TestOptions(LWK_PRIM_SPECULAR | LWK_PRIM_EMISSIVE), 0u);
        EXPECT_EQ(pb.GetPrimitive()->TestOptions(LWK_PRIM_SPECULAR | LWK_PRIM_EMISSIVE), 0u);
    }
}

// The essences the primitive reads: a reference without parameter block fails them, no reference
// at all keeps the defaults; an external texture source counts as one list.
TEST_F(SglPrimitiveTest, EssencesWithoutParameterBlockFailAndWithoutReferenceKeepDefaults) {
    LwkSglWriter w;
    uint32_t n = w.AddNode(100, 1);
    w.AddEssence(n, 110);
    w.AddEssence(n, 111);
    w.AddEssence(n, 300);
    const int32_t external[13] = {0, 0, 6, 1, 1, 1, 1, 0, 5, 3, 0, -1, -1};
    int32_t ext = w.AddEssence(n, 300, external, sizeof(external));
    w.AddEntry(ext, 0, 1);
    w.AddEntry(ext, 0, 2);
    const char junk[] = "not a texture";
    w.AddEmbeddedResource(junk, sizeof(junk), "junk.bin", "junk.bin");
    SglFile file(w);
    TestSpangle spangle(nullptr, file.data(), file.Node(0));
    EXPECT_TRUE(spangle.FindEssence(110, 0)->IsFailed());
    EXPECT_TRUE(spangle.FindEssence(111, 0)->IsFailed());
    auto* bare = static_cast<EscTexture*>(spangle.FindEssence(300, 0));
    EXPECT_TRUE(bare->IsFailed());
    EXPECT_EQ(bare->GetTextureState(), nullptr);
    auto* tex = static_cast<EscTexture*>(spangle.FindEssence(300, 1));
    ASSERT_FALSE(tex->IsFailed());
    EXPECT_EQ(tex->GetCount(), 2u);
    EXPECT_EQ(tex->GetListCount(), 1u);
    EXPECT_EQ(tex->GetTextureList(-1), nullptr);
    // Without entry offsets an offset moves the texture state, whatever the entry.
    tex->SetUVOffset(0.5f, 0.0f, 3);
    EXPECT_FLOAT_EQ(tex->GetTextureState()->GetOffsetU(), 0.5f);
    tex->AddUVOffset(0.25f, 0.5f, -1);
    EXPECT_FLOAT_EQ(tex->GetTextureState()->GetOffsetU(), 0.75f);
    EXPECT_EQ(tex->IsUVOffsetChanged(), 1);

    EscMaterialSpecular specular(nullptr, nullptr);
    EscMaterialEmission emission(nullptr, nullptr);
    EXPECT_FALSE(specular.IsFailed());
    EXPECT_FALSE(emission.IsFailed());
    EXPECT_FLOAT_EQ(specular.GetColor()[0], 1.0f);
    EXPECT_FLOAT_EQ(specular.GetPower(), 0.0f);
    EXPECT_FLOAT_EQ(emission.GetColor()[3], 1.0f);
}

TEST_F(SglPrimitiveTest, WithoutSpangleOrVerticesItFailsAndDrawsNothing) {
    LwkSglWriter w;
    w.AddNode(100, 1);
    SglFile file(w);
    TestSpangle spangle(nullptr, file.data(), file.Node(0));
    LwkSglPrimitive noSpangle(nullptr, kFormatPT, 3, kTriangleList, 0);
    LwkSglPrimitive noVertices(&spangle, kFormatPT, 0, kTriangleList, 0);
    EXPECT_TRUE(noSpangle.IsFailed());
    EXPECT_TRUE(noVertices.IsFailed());
    EXPECT_EQ(noVertices.GetPrimitive(), nullptr);
    noSpangle.Draw(nullptr, nullptr, 0);
    noVertices.Draw(nullptr, nullptr, 0);
    EXPECT_TRUE(capture->draws.empty());
}

// Five spangles of one batching node, under a parent and its next sibling (two instances of one
// tree), draw as one dynamic primitive of the sum of their vertices when the first is drawn; the
// others are marked to skip their own draw this frame, a spangle of another node is left out.
TEST_F(SglPrimitiveTest, BatchingSiblingsOfOneNodeDrawAsOnePrimitive) {
    LwkSglWriter w;
    uint32_t top = w.AddNode(3, 0, "top");
    uint32_t like = w.AddNode(100, 1, "like");
    uint32_t other = w.AddNode(100, 2, "other");
    w.SetNodeWord(like, 8, LWK_NODE_BATCH);
    w.SetNodeWord(other, 8, LWK_NODE_BATCH);
    SglFile file(w);

    TestSpangle root(nullptr, file.data(), nullptr);
    auto* treeA = new TestSpangle(&root, file.data(), file.Node(top));
    auto* treeB = new TestSpangle(&root, file.data(), file.Node(top));
    std::vector<TestSpangle*> members;
    const int32_t counts[5] = {3, 6, 3, 3, 9};
    for (int i = 0; i < 5; ++i) {
        auto* s = new TestSpangle(i < 3 ? treeA : treeB, file.data(), file.Node(like));
        s->canBatch = 1;
        s->batchVertices = counts[i];
        members.push_back(s);
        if (i == 1) {
            auto* stranger = new TestSpangle(treeA, file.data(), file.Node(other));
            stranger->canBatch = 1;
            stranger->batchVertices = 3;
        }
    }
    {
        LwkSglPrimitive prim(members[0], kFormatPT, 3, kTriangleList, 0);
        ASSERT_FALSE(prim.IsFailed());
        prim.Draw(nullptr, nullptr, 0);
    }
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].type, uint32_t(plat::kGfxPtTriangleList));
    EXPECT_EQ(capture->draws[0].primitives, 24u / 3u);
    for (TestSpangle* s : members) {
        EXPECT_EQ(s->batched, 1);
        EXPECT_NE(s->GetStateFlags() & LWK_SF_SKIP_DRAW_ONCE, 0u);
    }
    LwkGetDevice()->EndFrame();

    // Without the node's batch flag, or when the spangle cannot batch, it draws alone.
    members[0]->canBatch = 0;
    capture->draws.clear();
    DrawTriangle(members[0]);
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].primitives, 1u);
    EXPECT_EQ(members[1]->batched, 1);
}

// A sort-manager group of more than one spangle that can batch draws as one primitive and marks
// every item drawn; a group of one draws the static primitive.
TEST_F(SglPrimitiveTest, BatchGroupOfTheSortManagerDrawsAsOnePrimitive) {
    LwkSglWriter w;
    w.AddNode(100, 1, "a");
    SglFile file(w);
    TestSpangle root(nullptr, file.data(), nullptr);
    std::vector<TestSpangle*> spangles;
    for (int i = 0; i < 3; ++i) {
        auto* s = new TestSpangle(&root, file.data(), file.Node(0));
        s->canBatch = 1;
        s->batchVertices = 6;
        spangles.push_back(s);
    }
    GroupSortManager sort;
    sort.group.assign(spangles.begin(), spangles.end());
    {
        LwkSglPrimitive prim(spangles[0], kFormatPT, 3, kTriangleList, 0);
        prim.Draw(&sort, nullptr, 0);
    }
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].primitives, 18u / 3u);
    EXPECT_EQ(sort.marked, (std::vector<int>{10, 11, 12}));
    for (TestSpangle* s : spangles) {
        EXPECT_EQ(s->batched, 1);
    }
    LwkGetDevice()->EndFrame();

    sort.group.resize(1);
    capture->draws.clear();
    {
        LwkSglPrimitive prim(spangles[0], kFormatPT, 3, kTriangleList, 0);
        LwkVertexAccessorPT* a = prim.GetPrimitive()->GetAccessorPT();
        for (uint32_t i = 0; i < 3; ++i) {
            a->SetVertex(i, float(i), 0, 0, 0, 0);
        }
        prim.Draw(&sort, nullptr, 0);
    }
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].primitives, 1u);
    EXPECT_EQ(spangles[0]->batched, 1);
    LwkGetDevice()->EndFrame();
}

} // namespace
