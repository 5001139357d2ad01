// Morphs: binding targets one after another, weight indices outside the count, and files that
// fail their checks.
#include "zerith/ze_morph.h"

#include "kx/kx_morph.h"
#include "kx/kx_morph_writer.h"
#include "oxmere/ox_heap.h"
#include "ze_scene_testing.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

using namespace zescene;

// A position-offset target on the model's one vertex list (three vertices).
kxMorphTargetDesc OffsetTarget(float dx) {
    // The attribute flag, the has_delta mark and the data must agree. Position offsets are three
    // floats per vertex, so three vertices need the nine floats below, with dx in every x and zero
    // in y and z.
    kxMorphListDesc list;
    list.flags = KX_MORPH_LIST_CHANGED;
    list.has_delta = true;
    list.delta.attributes = KX_MORPH_POSITION_OFFSET;
    const float offsets[9] = {dx, 0, 0, dx, 0, 0, dx, 0, 0};
    // memcpy does not grow the buffer, so the room for the 36 bytes (nine floats of four bytes)
    // has to be made first.
    list.delta.data.resize(sizeof offsets);
    std::memcpy(list.delta.data.data(), offsets, sizeof offsets);
    kxMorphTargetDesc target;
    target.lists.push_back(list);
    return target;
}

// An "NLIF" morph file of `count` targets.
std::vector<unsigned char> MorphFile(int count) {
    kxMorphSetDesc set;
    for (int i = 0; i < count; ++i) {
        // Target i moves its vertices by i + 1 along x, so a file of three holds offsets of 1, 2
        // and 3 and no two targets are alike.
        set.targets.push_back(OffsetTarget(float(i + 1)));
    }
    kxChunkWriter writer(KX_TAG_NLIF);
    EXPECT_NE(kxWriteMorphSet(&writer, set), KX_WRITER_NO_POSITION);
    return writer.Build();
}

// One reading means little by itself. The tests compare two readings taken in the same binding
// state, where a difference would be memory kept or lost in between.
uint32_t UsedBytes() {
    OxHeapStatistics statistics{};
    OxHeapGetStatistics(&statistics);
    return statistics.used_bytes;
}

// Members are built in this order and destroyed in reverse. The world therefore outlives the
// model, and the file bytes outlive the targets made from pointers into them. Moving a target
// above its file would read a vector that is not yet built.
struct MorphFixture {
    SceneWorld world;
    std::unique_ptr<ZeModel> model{NewModel(TwoNodeModel())};
    std::vector<unsigned char> two_file = MorphFile(2);
    std::vector<unsigned char> three_file = MorphFile(3);
    std::unique_ptr<ZeMorphTarget> two{new ZeMorphTarget(two_file.data(), two_file.size())};
    std::unique_ptr<ZeMorphTarget> three{new ZeMorphTarget(three_file.data(), three_file.size())};
};

TEST(ZeMorphTest, BindingASecondTargetFreesTheFirstAndZeroesTheWeights) {
    MorphFixture f;
    ASSERT_NE(f.two->GetSet(), nullptr);
    ASSERT_NE(f.three->GetSet(), nullptr);
    ZeMorph morph;
    morph.SetModel(f.model->GetObject());
    ASSERT_EQ(morph.SetTarget(f.two.get()), 1);
    EXPECT_EQ(morph.GetCount(), 2);
    ASSERT_NE(morph.GetWork(), nullptr);
    EXPECT_EQ(morph.SetWeight(1, 0.75f), 1);
    EXPECT_EQ(morph.GetWeight(1), 0.75f);
    // The baseline is read while the two-weight target is bound, so it already includes that
    // binding's memory.
    const uint32_t bound_once = UsedBytes();

    ASSERT_EQ(morph.SetTarget(f.three.get()), 1);
    EXPECT_EQ(morph.GetCount(), 3);
    // Weight 1 was 0.75 under the first target, so a zero there shows that weights are not carried
    // over when the count grows from 2 to 3.
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(morph.GetWeight(i), 0.0f) << "weight " << i;
    }
    // Rebinding the first target lands where the first binding did: nothing of it was kept.
    ASSERT_EQ(morph.SetTarget(f.two.get()), 1);
    EXPECT_EQ(UsedBytes(), bound_once);
    EXPECT_EQ(morph.GetWeight(1), 0.0f);

    // A target that failed its checks unbinds and reports failure.
    zetest::Bytes junk(64, 0x5A);
    ZeMorphTarget broken(junk.data(), junk.size());
    EXPECT_EQ(broken.GetSet(), nullptr);
    EXPECT_TRUE(broken.IsFailed());
    // The good target bound just before is not kept as a fallback: the count drops to 0 and the
    // work pointer to null.
    EXPECT_EQ(morph.SetTarget(&broken), 0);
    EXPECT_EQ(morph.GetCount(), 0);
    EXPECT_EQ(morph.GetWork(), nullptr);
}

TEST(ZeMorphTest, WeightIndicesOutsideTheCountChangeNothing) {
    MorphFixture f;
    ZeMorph unbound;
    // With nothing bound, setting all weights still succeeds because there is no index to reject,
    // while index 0 is already outside a count of 0.
    EXPECT_EQ(unbound.SetAllWeights(1.0f), 1);
    EXPECT_EQ(unbound.SetWeight(0, 1.0f), 0);
    EXPECT_EQ(unbound.GetWeight(0), 0.0f);

    ZeMorph morph;
    morph.SetModel(f.model->GetObject());
    ASSERT_EQ(morph.SetTarget(f.two.get()), 1);
    EXPECT_EQ(morph.SetAllWeights(0.25f), 1);
    // Two targets make 0 and 1 the valid indices. The values tried are one below, the first one
    // past the end and one far beyond.
    for (const int32_t index : {-1, 2, 1000}) {
        EXPECT_EQ(morph.SetWeight(index, 9.0f), 0) << index;
        EXPECT_EQ(morph.GetWeight(index), 0.0f) << index;
    }
    // Had a rejected write of 9.0 landed on a neighbouring weight, it would show here.
    EXPECT_EQ(morph.GetWeight(0), 0.25f);
    EXPECT_EQ(morph.GetWeight(1), 0.25f);
}

TEST(ZeMorphTest, MorphMotionEndFrameAndFailedFiles) {
    MorphFixture f;
    kxMotionWriter writer(KX_MOTION_MORPH, 0, 30);
    // The channel and its two keys both run from frame 0 to frame 30, which is where the expected
    // end frame of 30.0 comes from.
    writer.AddChannel({0x1000000u, KX_KEY_LINEAR, 0, 0, 30, 0, 30}, std::vector<kxKeyFloat>{{0, 0}, {30, 1}});
    const std::vector<unsigned char> file = writer.BuildFile(KX_TAG_NZMM, KX_TAG_NLIF);
    ASSERT_FALSE(file.empty());
    ZeMorphMotion motion(file.data(), file.size());
    EXPECT_TRUE(motion.IsConstructed());
    EXPECT_EQ(motion.GetEndFrame(), 30.0f);

    ZeMorphMotion wrong(f.two_file.data(), f.two_file.size()); // a target file, not a motion
    EXPECT_FALSE(wrong.IsConstructed());
    EXPECT_EQ(wrong.GetEndFrame(), 0.0f);
}

TEST(ZeMorphTest, ASceneObjectBindsItsMorphToItsModelAndDrawsTheMorphPath) {
    MorphFixture f;
    // Declared before the object that points to it, so it is destroyed after that object.
    ZeMorph morph;
    ZeObject3D object(f.model.get());
    object.SetMorph(&morph);
    // SetModel is not called in this test. SetMorph has to come before SetTarget so that the morph
    // has its model when the target is bound.
    EXPECT_EQ(morph.GetModel(), f.model->GetObject());
    ASSERT_EQ(morph.SetTarget(f.two.get()), 1);
    morph.SetWeight(0, 1.0f);
    object.Draw();
    ZeDrawNode* node = f.world.Node();
    ASSERT_NE(node, nullptr);
    EXPECT_EQ(node->state.morph, &morph);
    EXPECT_EQ(ZeModelDrawNodes(node, 0, nullptr, 1), 1);
}

} // namespace
