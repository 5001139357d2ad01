// Lip-sync weights reaching a bound morph of a model: five targets, a sixth track left out.
#include "scene_entity_support.h"

#include "kx/kx_morph.h"
#include "kx/kx_morph_writer.h"
#include "sound/lip_sync.h"
#include "zerith/ze_morph.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

// A position-offset target on the model's one vertex list (three vertices).
kxMorphTargetDesc OffsetTarget(float dx) {
    kxMorphListDesc list;
    list.flags = KX_MORPH_LIST_CHANGED;
    list.has_delta = true;
    list.delta.attributes = KX_MORPH_POSITION_OFFSET;
    // The three vertices get the same x offset, so a target moves the whole list by dx.
    const float offsets[9] = {dx, 0, 0, dx, 0, 0, dx, 0, 0};
    list.delta.data.resize(sizeof offsets);
    // The delta holds raw bytes: nine floats, 36 bytes, three per vertex.
    std::memcpy(list.delta.data.data(), offsets, sizeof offsets);
    kxMorphTargetDesc target;
    target.lists.push_back(list);
    return target;
}

class LipMorphTest : public entitytest::EntityWorld {};

TEST_F(LipMorphTest, TheLipDataWeightsReachTheMorph) {
    kxMorphSetDesc set;
    for (int i = 0; i < Qz2MorphObj::kTargets; ++i)
        set.targets.push_back(OffsetTarget(float(i + 1)));
    kxChunkWriter writer(KX_TAG_NLIF);
    ASSERT_NE(kxWriteMorphSet(&writer, set), KX_WRITER_NO_POSITION);
    const std::vector<unsigned char> file = writer.Build();
    ZeMorphTarget target(file.data(), file.size());
    ASSERT_NE(target.GetSet(), nullptr);

    Qz2MorphObj morph(model_->GetObject(), &target);
    ASSERT_TRUE(morph.IsReady());
    ASSERT_EQ(morph.m_pMorph->GetCount(), Qz2MorphObj::kTargets);
    std::vector<std::vector<std::pair<int32_t, float>>> tracks;
    // Track i runs from 0 at frame 0 to (i + 1) / 10 at frame 10. Halfway, at frame 5, that gives
    // (i + 1) / 20: 0.05 for the first target and 0.25 for the fifth. The sixth track has no
    // target to drive and must not disturb the others.
    for (int i = 0; i < 6; ++i)
        tracks.push_back({{0, 0.0f}, {10, float(i + 1) / 10.0f}});
    const std::vector<uint8_t> image = Qz2LipDataWrite(10, tracks);
    Qz2LipData data(image.data(), image.size());
    morph.SetLipData(&data);
    morph.SetWeightsFromLipData(5);
    // The checks read the morph itself and not the lip-sync object, so the weights have to be
    // applied first.
    morph.ApplyWeights();
    for (int i = 0; i < Qz2MorphObj::kTargets; ++i) {
        EXPECT_FLOAT_EQ(morph.m_pMorph->GetWeight(i), float(i + 1) / 20.0f) << i;
    }
}

} // namespace
