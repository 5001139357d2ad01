// The model wrapper on the OpenGL device: a model file written by the model library's writers
// loads once through its owner's flag, gets its object copy with device buffers, its work record
// and the standard shaders of its three drawing forms, created from the published sources.
#include "kx/kx_g20/lw_model.h"

#include "kx/kx_object.h"
#include "kx/kx_shader.h"
#include "kx/kx_skin.h"
#include "kx/kx_texture.h"
#include "lw_kx_gpu_testing.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

namespace {

using lwktest::KxImage;
using lwktest::KxWrapperGpu;
using lwktest::StdShaderCache;

std::vector<std::string> Sorted(std::vector<std::string> keys) {
    std::sort(keys.begin(), keys.end());
    return keys;
}

TEST(LwModelGpu, LoadPreparesTheThreeFormsAndCreatesThem) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    KxImage image(lwktest::QuadModelFile());
    LwModelG20Base* model = LwCreateModel(image.data(), image.size, &image.fixedUp);
    ASSERT_NE(model, nullptr);
    EXPECT_TRUE(image.fixedUp);
    EXPECT_EQ(model->GetShaderFlags(), 0x10000u);
    EXPECT_EQ(model->GetShaderFlags2(), 0u);
    ASSERT_NE(model->GetObject(), nullptr);
    EXPECT_EQ(model->GetNodeCount(), 2);
    EXPECT_EQ(model->GetTextureCount(), 1);
    ASSERT_NE(model->GetWork(), nullptr);
    EXPECT_EQ(model->GetWork()->object, model->GetObject());
    // The copy is the wrapper's own and has its device buffers.
    EXPECT_TRUE(model->GetObject() < static_cast<void*>(image.words.data()) ||
                model->GetObject() >= static_cast<void*>(image.words.data() + image.words.size()));
    EXPECT_NE(kxGetVertexListBuffer(kxEntryVertexList(&model->GetObject()->vertex_lists.get()[0])), nullptr);

    // Everything registered was created from the published record.
    kxStdShaderOptions pending{};
    EXPECT_EQ(kxGetPendingStdShader(&pending), 0);
    const std::vector<std::string> loaded = Sorted(StdShaderCache::Keys());
    EXPECT_EQ(kxGetCreatedStdShaderCount(), int32_t(loaded.size()));

    // The same registrations as the three forms' preparations by hand, more than the plain form
    // alone.
    t.shaders.Reset();
    kxPrepareObjectShaders(model->GetObject(), 0x10000, 0);
    const size_t plain = StdShaderCache::Keys().size();
    kxPrepareObjectShaders(model->GetObject(), 0x10000 | 0x880, 4);
    kxPrepareObjectShaders(model->GetObject(), 0x10000 | 0x20000000, 0);
    EXPECT_EQ(Sorted(StdShaderCache::Keys()), loaded);
    EXPECT_LT(plain, loaded.size());
    delete model;
}

TEST(LwModelGpu, WithoutPublishedSourcesTheShadersStayPending) {
    KxWrapperGpu t(false);
    ASSERT_TRUE(t.Ok());
    KxImage image(lwktest::QuadModelFile());
    LwModelG20Base* model = LwCreateModel(image.data(), image.size, &image.fixedUp);
    ASSERT_NE(model, nullptr);
    kxStdShaderOptions pending{};
    EXPECT_GT(kxGetPendingStdShader(&pending), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 0);
    delete model;
}

TEST(LwModelGpu, OneImageTwoWrappersAndTheHeapAfterwards) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    const uint32_t before = t.gpu.heaps.BytesInUse();
    KxImage image(lwktest::SkinnedQuadFile());
    LwModelG20Base* first = LwCreateModel(image.data(), image.size, &image.fixedUp);
    ASSERT_NE(first, nullptr);
    const std::vector<uint32_t> fixedUp = image.words;
    LwModelG20Base* second = LwCreateModel(image.data(), image.size, &image.fixedUp);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(image.words, fixedUp); // not fixed up again
    EXPECT_NE(first->GetObject(), second->GetObject());
    EXPECT_EQ(second->GetObject()->node_count, 2);
    ASSERT_NE(second->GetWork(), nullptr);
    EXPECT_NE(second->GetWork()->lists, nullptr); // skinned on the processor: work lists
    EXPECT_EQ(second->GetTextureNames(), nullptr);
    EXPECT_EQ(first->Load(image.data(), image.size, &image.fixedUp), 0); // loaded once
    delete first;
    delete second;
    EXPECT_EQ(t.gpu.heaps.BytesInUse(), before);
}

TEST(LwModelGpu, RefusedData) {
    KxWrapperGpu t;
    ASSERT_TRUE(t.Ok());
    KxImage image(lwktest::QuadModelFile());
    EXPECT_EQ(LwCreateModel(image.data(), 0, &image.fixedUp), nullptr);
    EXPECT_EQ(LwCreateModel(nullptr, image.size, &image.fixedUp), nullptr);
    EXPECT_FALSE(image.fixedUp);
    EXPECT_EQ(LwCreateModel(image.data(), image.size, nullptr), nullptr); // no owner's flag

    // A chunk image without an object, and one cut short.
    KxImage motion(lwktest::NodeMotionFile(KX_NODE_TARGET_TRANSLATE_X, 0, 1));
    EXPECT_EQ(LwCreateModel(motion.data(), motion.size, &motion.fixedUp), nullptr);
    KxImage cut(lwktest::QuadModelFile());
    EXPECT_EQ(LwCreateModel(cut.data(), cut.size / 2, &cut.fixedUp), nullptr);

    LwModelG20Base direct;
    EXPECT_EQ(direct.Load(motion.data(), motion.size, &motion.fixedUp), 0);
    EXPECT_TRUE(direct.IsFailed());
    EXPECT_EQ(direct.SetMorphTargets(motion.data(), motion.size, &motion.fixedUp), 0);
}

} // namespace
