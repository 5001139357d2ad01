// The standard behaviour rows, the kernel's contract for transform behaviours, and records that
// lie about their arrays.
#include "behaviour/mom_goal.h"
#include "behaviour/mom_material.h"
#include "behaviour/mom_place.h"
#include "behaviour/mom_rotate.h"
#include "behaviour/mom_script.h"
#include "behaviour/mom_speed.h"
#include "behaviour/mom_swing.h"
#include "behaviour/mom_texture.h"
#include "common/esc_material.h"
#include "common/esc_texture.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "mom_behaviour_testing.h"

using namespace momtest;

TEST_F(BehaviourTest, StandardRowsMakeTheirTypes) {
    struct Row {
        uint32_t type;
        uint32_t tag;
    };
    const Row rows[] = {
        {100, LWK_TAG('M', 'T', 'R', 'A')}, {106, LWK_TAG('M', 'M', 'T', 'G')}, {107, LWK_TAG('M', 'M', 'S', 'D')},
        {105, LWK_TAG('M', 'M', 'E', 'R')}, {110, LWK_TAG('M', 'C', 'R', 'T')}, {108, LWK_TAG('M', 'S', 'P', 'P')},
        {120, LWK_TAG('M', 'T', 'C', 'M')}, {121, LWK_TAG('M', 'T', 'D', 'R')}, {150, LWK_TAG('M', 'M', 'B', 'D')},
        {151, LWK_TAG('M', 'M', 'P', 'D')}, {200, LWK_TAG('M', 'P', 'L', 'N')}, {201, LWK_TAG('M', 'P', 'L', 'C')},
        {202, LWK_TAG('M', 'P', 'I', 'D')}, {300, LWK_TAG('M', 'M', 'T', 'R')}, {302, LWK_TAG('M', 'M', 'I', 'L')},
        {401, LWK_TAG('M', 'T', 'P', 'A')}, {402, LWK_TAG('M', 'U', 'S', 'T')}, {403, LWK_TAG('M', 'T', 'R', 'A')},
        {1100, LWK_TAG('M', 'S', 'C', 'R')}, {301, LWK_TAG('M', 'B', 'S', 'T')},
    };
    Make(Record(100, kNever, {}));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        LwkMomentumFactory f = LwkFindMomentumFactory(r.type);
        ASSERT_NE(f, nullptr);
        // Made without a record: failed, but of its own type and tag (types sharing a tag differ
        // by type id).
        LwkSglBehaviour record{};
        record.typeId = r.type;
        record.essenceIndex = -1;
        std::unique_ptr<LwkMomentum> made(f(s, &record, s->GetEssences(), s->GetEssenceCount()));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeId(), r.type);
        EXPECT_EQ(made->GetTag(), r.tag);
        EXPECT_TRUE(made->IsFailed());
        made->Run(s, acc, &changed); // a failed behaviour is never applied
    }
    EXPECT_EQ(LwkFindMomentumFactory(101), nullptr);
}

TEST_F(BehaviourTest, TransformsEnterTheLocalMatrixOnlyFromTheMatrixList) {
    const MomPlaceLinearParams line{{4, 0, 0}, 0, {4, 0, 0}};
    for (List list : {List::First, List::State, List::Last}) {
        SCOPED_TRACE(int(list));
        Make(Record(200, 0, MomBuildRecord(line)), 0, list);
        Frame();
        ASSERT_NE(s->FindMomentum(200), nullptr);
        EXPECT_FLOAT_EQ(s->GetWorldMatrix()[12], 4.0f);
        EXPECT_FLOAT_EQ(s->GetLocalMatrix()[12], list == List::State ? 4.0f : 0.0f);
    }
}

TEST_F(BehaviourTest, ArraysPastTheNodeTableFail) {
    essences = {{ESC_MATERIAL_TYPE_ID, std::vector<uint8_t>(4, 0xFF)},
                {ESC_TEXTURE_TYPE_ID, LwkBuildTextureStateBlock(nullptr)}};
    const int32_t many = 1 << 24;
    const std::vector<uint8_t> one(128, 0);
    struct Case {
        uint32_t type;
        std::vector<uint8_t> params;
    };
    MomMatrixGoalParams goal{};
    goal.stepCount = many;
    MomMatrixSpeedParams speed{};
    speed.stepCount = many;
    MomMoveBoundParams bound{};
    bound.commandCount = many;
    MomMaterialParams material{};
    material.keyCount = many;
    MomTexturePatternParams pattern{};
    pattern.columns = 1;
    pattern.layout = 2;
    pattern.cellCount = many;
    const Case cases[] = {
        {106, MomBuildRecord(goal, 0, one)},
        {107, MomBuildRecord(speed, 0, one)},
        {110, MomBuildRecord(MomChangeRotateParams{{}, many, 0}, 0, one)},
        {150, MomBuildRecord(bound, 0, one)},
        {202, MomBuildRecord(MomPlaceIndividualParams{0, many, {}}, 8, one)},
        {300, MomBuildRecord(material, 16, one)},
        {302, MomBuildRecord(MomMaterialInterlockedParams{many, {}, 0, 0, 0}, 4, one)},
        {401, MomBuildRecord(pattern, 60, one)},
        // Negative counts and a record shorter than its type's.
        {106, MomBuildRecord(MomMatrixGoalParams{{}, -1, 0, 0, 0, 0, 0, 0, 0, 0})},
        {202, MomBuildRecord(MomPlaceIndividualParams{0, -5, {}}, 8, one)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        Make(Record(c.type, kNever, c.params), 0);
        std::unique_ptr<LwkMomentum> made(
            LwkFindMomentumFactory(c.type)(s, s->GetNode()->firstBehaviours.get()->first.get(), s->GetEssences(),
                                           s->GetEssenceCount()));
        EXPECT_TRUE(made->IsFailed());
    }
}
