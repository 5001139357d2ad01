// The dynamic primitive of a spangle on the recording device: the depth, blend and separate
// alpha rules of the draw options and node flags, sibling batches and the sort manager's batch
// group drawn in one primitive, and the failed and spangle-less forms.
#include "kernel/lwk_sgl_dynamic.h"

#include "common/lwk_essence.h"
#include "lwk_kernel_draw_testing.h"
#include "lwk_server_testing.h"
#include "lwk_texture_testing.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

using kdtest::BatchSpangle;
using kdtest::DrawFixture;
using kdtest::RecordingSortManager;
using namespace plat;

class SglDynamicTest : public DrawFixture {
protected:
    void TearDown() override {
        delete top;
        DrawFixture::TearDown();
    }
    // Draws nothing but sends every state of the primitive to the device.
    void SendStates(LwkSpangle* spangle) {
        LwkSglDynamicPrimitive p(spangle);
        ASSERT_FALSE(p.IsFailed());
        ASSERT_EQ(p.Begin(nullptr, 2, 3, LWK_SGL_BEGIN_NO_BATCH, 0, nullptr, 0), 1);
        p.End();
    }

    SglRoot* top = nullptr;
};

TEST_F(SglDynamicTest, DepthBlendAndSeparateAlphaFollowOptionsOverNodeFlags) {
    struct Case {
        uint32_t nodeFlags;
        uint32_t drawOptions;
        int32_t blendMode;
        uint32_t zEnable, zWrite, zFunc;
        uint32_t separate, srcAlpha, dstAlpha, opAlpha;
    } const cases[] = {
        // Node flags 0x20 / 0x10 switch depth test / write off...
        {0x00, 0x00, 0, 1, 1, kGfxCmpLessEqual, 0, 0, 0, 0},
        {0x20, 0x00, 0, 0, 1, kGfxCmpLessEqual, 0, 0, 0, 0},
        {0x10, 0x00, 0, 1, 0, kGfxCmpLessEqual, 0, 0, 0, 0},
        // ...unless drawOptions 0x1 takes depth from the options alone.
        {0x30, 0x01, 0, 1, 1, kGfxCmpLessEqual, 0, 0, 0, 0},
        {0x30, 0x11, 0, 0, 1, kGfxCmpLessEqual, 0, 0, 0, 0},
        {0x30, 0x09, 0, 1, 0, kGfxCmpLessEqual, 0, 0, 0, 0},
        // Options 0x10 and 0x8 switch them off whatever the flags; 0x2 makes the test "always".
        {0x00, 0x18, 0, 0, 0, kGfxCmpLessEqual, 0, 0, 0, 0},
        {0x00, 0x02, 0, 1, 1, kGfxCmpAlways, 0, 0, 0, 0},
        // Separate alpha: the additive mode has its own factors.
        {0x00, 0x04, 0, 1, 1, kGfxCmpLessEqual, 1, 7, 2, 3},
        {0x00, 0x04, 4, 1, 1, kGfxCmpLessEqual, 1, 1, 2, 1},
    };
    std::vector<uint32_t> flags;
    std::vector<int32_t> modes;
    for (const Case& c : cases) {
        flags.push_back(c.nodeFlags);
        modes.push_back(c.blendMode);
    }
    LoadNodes(std::size(cases), flags, modes);
    top = new SglRoot(nullptr, data, RootNode(), nullptr);
    for (size_t i = 0; i < std::size(cases); ++i) {
        const Case& c = cases[i];
        SCOPED_TRACE(testing::Message() << "case " << i);
        auto* s = new BatchSpangle(top, data, Node(i), 0);
        s->SetDrawOptions(0, c.drawOptions, 0);
        SendStates(s);
        EXPECT_EQ(kx->RenderState(kRsZEnable), c.zEnable);
        EXPECT_EQ(kx->RenderState(kRsZWriteEnable), c.zWrite);
        EXPECT_EQ(kx->RenderState(kRsZFunc), c.zFunc);
        EXPECT_EQ(kx->RenderState(kRsSeparateAlphaBlendEnable), c.separate);
        if (c.separate) {
            EXPECT_EQ(kx->RenderState(kRsSrcBlendAlpha), c.srcAlpha);
            EXPECT_EQ(kx->RenderState(kRsDestBlendAlpha), c.dstAlpha);
            EXPECT_EQ(kx->RenderState(kRsBlendOpAlpha), c.opAlpha);
        }
        // The node's blend mode is the primitive's.
        EXPECT_EQ(LwkGetDevice()->GetBlendMode(), c.blendMode);
    }
}

TEST_F(SglDynamicTest, NodeBatchFlagDrawsEveryLikeSpangleOfTheTreeInstancesInOnePrimitive) {
    LoadNodes(2, {0x100, 0x100});
    top = new SglRoot(nullptr, nullptr, nullptr, nullptr);
    // Two instances of one tree under the same parent: three and two spangles of node 0, and one
    // of node 1 that stays out of the batch.
    auto* first = new SglRoot(top, data, RootNode(), nullptr);
    auto* second = new SglRoot(top, data, RootNode(), nullptr);
    std::vector<BatchSpangle*> members;
    for (int i = 0; i < 3; ++i)
        members.push_back(new BatchSpangle(first, data, Node(0), 3));
    auto* other = new BatchSpangle(first, data, Node(1), 3);
    for (int i = 0; i < 2; ++i)
        members.push_back(new BatchSpangle(second, data, Node(0), 3));

    LwkSglDynamicPrimitive p(members[0]);
    EXPECT_EQ(p.Begin(nullptr, 2, 3, 0, 0, nullptr, 0), 0) << "the batch is drawn in Begin";
    p.End();
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].vertices, 15u);
    for (BatchSpangle* m : members) {
        EXPECT_EQ(m->batches.size(), 1u);
        EXPECT_NE(m->GetStateFlags() & LWK_SF_SKIP_DRAW_ONCE, 0u);
    }
    EXPECT_TRUE(other->batches.empty());
    EXPECT_EQ(other->GetStateFlags() & LWK_SF_SKIP_DRAW_ONCE, 0u);
}

TEST_F(SglDynamicTest, SpanglesThatCannotBatchOrDrawAtOnceBeginThemselves) {
    LoadNodes(2, {0x100, 0x000});
    top = new SglRoot(nullptr, data, RootNode(), nullptr);
    auto* noBatch = new BatchSpangle(top, data, Node(0), 3, 0);
    auto* batchable = new BatchSpangle(top, data, Node(0), 3);
    auto* unflagged = new BatchSpangle(top, data, Node(1), 3);
    struct Case {
        LwkSpangle* spangle;
        uint32_t flags;
    } const cases[] = {{noBatch, 0}, {batchable, 0x10}, {batchable, 0x02}, {unflagged, 0}};
    for (const Case& c : cases) {
        LwkSglDynamicPrimitive p(c.spangle);
        ASSERT_EQ(p.Begin(nullptr, 2, 3, c.flags, 0, nullptr, 0), 1);
        EXPECT_EQ(p.IsBegun(), 1);
        p.End();
        EXPECT_EQ(p.IsBegun(), 0);
    }
    EXPECT_TRUE(batchable->batches.empty());
}

TEST_F(SglDynamicTest, IteratorGroupOfFiveDrawsOnePrimitiveOfTheSumAndOneDrawsItself) {
    LoadNodes(1);
    top = new SglRoot(nullptr, data, RootNode(), nullptr);
    RecordingSortManager iterator;
    int32_t sizes[5] = {3, 6, 3, 9, 3};
    for (int32_t n : sizes)
        iterator.group.push_back(new BatchSpangle(top, data, Node(0), n));
    {
        LwkSglDynamicPrimitive p(iterator.group[0]);
        EXPECT_EQ(p.Begin(&iterator, 2, 3, 0, 0, nullptr, 0), 0);
        p.End();
    }
    ASSERT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(capture->draws[0].vertices, 24u);
    EXPECT_EQ(iterator.marked, (std::vector<int>{0, 1, 2, 3, 4}));

    // A group of one: the spangle draws itself.
    iterator.group.resize(1);
    LwkSglDynamicPrimitive p(iterator.group[0]);
    EXPECT_EQ(p.Begin(&iterator, 2, 3, 0, 0, nullptr, 0), 1);
    p.End();
}

TEST_F(SglDynamicTest, FailedAndSpanglelessForms) {
    LwkSglDynamicPrimitive failed(nullptr);
    EXPECT_TRUE(failed.IsFailed());
    EXPECT_EQ(failed.GetPrimitive(), nullptr);
    EXPECT_EQ(failed.Begin(nullptr, 2, 3, 0, 0, nullptr, 0), 0);
    failed.End();

    // The text-message form: blend mode 3, depth test and write on.
    LwkSglDynamicPrimitive plain;
    ASSERT_FALSE(plain.IsFailed());
    ASSERT_EQ(plain.Begin(nullptr, 2, 3, 0, 0, nullptr, 0), 1);
    plain.GetPrimitive()->AddVertexColorUV(0, 0, 0, 0xFFFFFFFFu, 0, 0);
    plain.GetPrimitive()->AddVertexColorUV(1, 0, 0, 0xFFFFFFFFu, 0, 0);
    plain.GetPrimitive()->AddVertexColorUV(0, 1, 0, 0xFFFFFFFFu, 0, 0);
    plain.End();
    EXPECT_EQ(capture->draws.size(), 1u);
    EXPECT_EQ(LwkGetDevice()->GetBlendMode(), 3);
    EXPECT_EQ(kx->RenderState(kRsZEnable), 1u);
    EXPECT_EQ(kx->RenderState(kRsZWriteEnable), 1u);
}

// Texture essences 0 and 2 with a list and 1 without: two textures, stages 0 and 2 bound, and the
// spangle's own list goes into stage 2 (the stage after the counted ones). The material
// essences reach the device primitive.
TEST_F(SglDynamicTest, TextureEssencesCountTheirListsAndTheOwnListTakesTheNextStage) {
    LwkEscDispatcherCreate();
    ASSERT_TRUE(drawtest::RegisterDrawEssences());
    {
        const std::vector<uint8_t> dds = lwktest::SolidDds(4, 4, 0xFF00FF00u);
        const std::vector<uint8_t> plain(13 * 4, 0);
        LwkSglWriter w;
        uint32_t node = w.AddNode(150, 1, "textured");
        uint32_t res = w.AddEmbeddedResource(dds.data(), dds.size(), "green.dds", "green.dds");
        w.AddEntry(w.AddEssence(node, 300, plain.data(), plain.size()), res, 1);
        w.AddEssence(node, 300, plain.data(), plain.size());
        w.AddEntry(w.AddEssence(node, 300, plain.data(), plain.size()), res, 1);
        const std::vector<uint8_t> specular = drawtest::FloatBlock({0.25f, 0.5f, 0.75f, 1.0f, 12.0f});
        const std::vector<uint8_t> emission = drawtest::FloatBlock({0.1f, 0.2f, 0.3f, 0.4f});
        w.AddEssence(node, 110, specular.data(), specular.size());
        w.AddEssence(node, 111, emission.data(), emission.size());
        drawtest::SglFile f(w);
        const lwktest::Bytes pack = lwktest::ThreeImagePack();
        BatchSpangle s(nullptr, f.data(), f.Node(0), 0);

        auto drawTriangle = [&] {
            LwkSglDynamicPrimitive p(&s);
            EXPECT_EQ(p.GetTextureCount(), 2);
            EXPECT_EQ(p.Begin(nullptr, 2, 3, LWK_SGL_BEGIN_NO_BATCH, 0, nullptr, 0), 1);
            for (int i = 0; i < 3; ++i)
                p.GetPrimitive()->AddVertexColorUV(float(i & 1), float(i >> 1), 0, 0xFFFFFFFFu, 0, 0);
            const LwkMaterial& m = p.GetPrimitive()->GetMaterial();
            EXPECT_FLOAT_EQ(m.specular[1], 0.5f);
            EXPECT_FLOAT_EQ(m.power, 12.0f);
            EXPECT_FLOAT_EQ(m.emissive[2], 0.3f);
            p.End();
        };
        drawTriangle();
        plat::GfxBaseTexture* essenceTexture = kx->Texture(0);
        EXPECT_NE(essenceTexture, nullptr);
        EXPECT_EQ(kx->Texture(1), nullptr);
        EXPECT_EQ(kx->Texture(2), essenceTexture);

        s.SetTextureList(pack.data(), pack.size(), 0);
        ASSERT_NE(s.GetTextureList(), nullptr);
        drawTriangle();
        EXPECT_EQ(kx->Texture(0), essenceTexture);
        EXPECT_EQ(kx->Texture(1), nullptr);
        EXPECT_NE(kx->Texture(2), nullptr);
        EXPECT_NE(kx->Texture(2), essenceTexture) << "the spangle's own list replaces essence 2 in stage 2";
        LwkGetDevice()->EndFrame();
    }
    LwkEscDispatcherDestroy();
}

// A running effect is suspended while the spangle draws; afterwards the device layer's
// end-of-node sequence leaves the framework's default states, no shaders, and the effect begun
// again.
TEST_F(SglDynamicTest, DrawNowBracketsTheDrawWithTheDeviceSequence) {
    struct Effect : GfxEffect {
        uint32_t AddRef() override { return 2; }
        uint32_t Release() override { return 1; }
        GfxResult Begin(uint32_t* passes, uint32_t) override {
            *passes = 1;
            calls += "B";
            return kGfxOk;
        }
        GfxResult BeginPass(uint32_t) override {
            calls += "P";
            return kGfxOk;
        }
        GfxResult EndPass() override {
            calls += "p";
            return kGfxOk;
        }
        GfxResult End() override {
            calls += "b";
            return kGfxOk;
        }
        std::string calls;
    } effect;

    struct Probe : BatchSpangle {
        using BatchSpangle::BatchSpangle;
        void Draw(LwkSpangle*, LwkSpangleSortManager* sort, void*) override {
            ++draws;
            sortSeen = sort;
            suspended = LwkGetDevice()->IsEffectSuspended();
            effectCalls = effectRef->calls;
            // Depth writes on and ordinary blending for the draw.
            LwkSglDynamicPrimitive p(this);
            p.Begin(nullptr, 2, 3, LWK_SGL_BEGIN_NO_BATCH, 0, nullptr, 0);
            p.End();
            zWriteInDraw = LwkGetDevice()->GetStateFlags() & LWK_STATE_ZWRITE;
        }
        Effect* effectRef = nullptr;
        LwkSpangleSortManager* sortSeen = reinterpret_cast<LwkSpangleSortManager*>(1);
        uint32_t suspended = 0;
        uint32_t zWriteInDraw = 0;
        std::string effectCalls;
    };

    LoadNodes(1);
    Probe s(nullptr, data, Node(0), 3);
    s.effectRef = &effect;
    RecordingSortManager sort;
    ASSERT_EQ(LwkGetDevice()->BeginEffect(&effect), 1);
    s.DrawNow(nullptr, &sort, nullptr);
    EXPECT_EQ(s.draws, 1);
    EXPECT_EQ(s.sortSeen, nullptr) << "drawn at once, not through the sort manager";
    EXPECT_EQ(s.suspended, 1u);
    EXPECT_EQ(s.effectCalls, "BPpb");
    EXPECT_NE(s.zWriteInDraw, 0u);
    // After the draw: effect begun again, custom blend, depth writes off, lighting off, no shaders.
    EXPECT_EQ(effect.calls, "BPpbBP");
    EXPECT_EQ(LwkGetDevice()->IsEffectSuspended(), 0u);
    EXPECT_EQ(LwkGetDevice()->GetBlendMode(), LWK_BLEND_CUSTOM);
    EXPECT_EQ(kx->RenderState(kRsZWriteEnable), 0u);
    EXPECT_EQ(kx->RenderState(kRsLighting), 0u);
    GfxVertexShader* vs = nullptr;
    GfxPixelShader* ps = nullptr;
    kx->real->GetVertexShader(&vs);
    kx->real->GetPixelShader(&ps);
    EXPECT_EQ(vs, nullptr);
    EXPECT_EQ(ps, nullptr);
    EXPECT_EQ(LwkGetDevice()->EndEffect(), 1);

    // A failed spangle is not drawn, but the sequence still runs.
    s.SetFailed();
    s.DrawNow(nullptr, nullptr, nullptr);
    EXPECT_EQ(s.draws, 1);
    EXPECT_EQ(LwkGetDevice()->IsEffectSuspended(), 0u);
}

TEST(SglSeparateAlpha, SetterStoresTheFourValues) {
    lwktest::ScopedHeaps heaps;
    LwkDynamicPrimitive p;
    LwkSetSeparateAlpha(&p, 1, 5, 6, 2);
    EXPECT_EQ(p.m_separateAlpha[0], 1);
    EXPECT_EQ(p.m_separateAlpha[1], 5);
    EXPECT_EQ(p.m_separateAlpha[2], 6);
    EXPECT_EQ(p.m_separateAlpha[3], 2);
    LwkSetSeparateAlpha(nullptr, 1, 1, 1, 1);
}

} // namespace
