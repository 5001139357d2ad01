// The standard behaviour rows, the kernel's contract for transform behaviours, and records that
// lie about their arrays.
#include "behaviour/mom_goal.h"
#include "behaviour/mom_scene_writer.h"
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

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <string>

using namespace momtest;

// Checks behaviour factories and the kernel that runs what they make. Records are built in memory,
// and a behaviour is either made directly through the factory found by its type id or started by
// the kernel when frames run. The direct path covers empty records and records with false counts,
// which must give a failed object and not a null one. The kernel path covers the effect on a
// spangle's world and local matrices, and a longer run of the sample behaviours. The fixture holds
// the spangle s, the matrix acc and the counter changed that the tests share.
TEST_F(BehaviourTest, StandardRowsMakeTheirTypes) {
    struct Row {
        uint32_t type;
        uint32_t tag;
    };
    // Tag and type id are both checked because tags repeat: 100, 403 and 700 all give MTRA, so a
    // factory registered under the wrong one of these ids would still pass a check of the tag
    // alone.
    const Row rows[] = {
        {100, LWK_TAG('M', 'T', 'R', 'A')},  {106, LWK_TAG('M', 'M', 'T', 'G')},
        {107, LWK_TAG('M', 'M', 'S', 'D')},  {102, LWK_TAG('M', 'T', 'R', 'G')},
        {103, LWK_TAG('M', 'T', 'I', 'N')},  {104, LWK_TAG('M', 'D', 'R', 'G')},
        {105, LWK_TAG('M', 'M', 'E', 'R')},
        {110, LWK_TAG('M', 'C', 'R', 'T')},  {108, LWK_TAG('M', 'S', 'P', 'P')},
        {120, LWK_TAG('M', 'T', 'C', 'M')},  {121, LWK_TAG('M', 'T', 'D', 'R')},
        {150, LWK_TAG('M', 'M', 'B', 'D')},  {151, LWK_TAG('M', 'M', 'P', 'D')},
        {200, LWK_TAG('M', 'P', 'L', 'N')},  {201, LWK_TAG('M', 'P', 'L', 'C')},
        {202, LWK_TAG('M', 'P', 'I', 'D')},  {300, LWK_TAG('M', 'M', 'T', 'R')},
        {302, LWK_TAG('M', 'M', 'I', 'L')},  {401, LWK_TAG('M', 'T', 'P', 'A')},
        {402, LWK_TAG('M', 'U', 'S', 'T')},  {403, LWK_TAG('M', 'T', 'R', 'A')},
        {1100, LWK_TAG('M', 'S', 'C', 'R')}, {301, LWK_TAG('M', 'B', 'S', 'T')},
        {250, LWK_TAG('M', 'C', 'D', 'S')},  {251, LWK_TAG('M', 'D', 'C', 'R')},
        {600, LWK_TAG('M', 'M', 'T', 'S')},  {700, LWK_TAG('M', 'T', 'R', 'A')},
        {750, LWK_TAG('M', 'T', 'M', 'R')},  {751, LWK_TAG('M', 'C', 'G', 'S')},
        {800, LWK_TAG('M', 'P', 'T', 'S')},  {900, LWK_TAG('M', 'S', 'D', 'P')},
        {901, LWK_TAG('M', 'R', 'D', 'S')},  {1000, LWK_TAG('M', 'C', 'L', 'S')},
        {1001, LWK_TAG('M', 'C', 'L', 'S')}, {1002, LWK_TAG('C', 'C', 'L', 'S')},
        {404, LWK_TAG('M', 'M', 'T', 'R')},  {1200, LWK_TAG('M', 'T', 'A', 'L')},
        {1003, LWK_TAG('M', 'C', 'U', 'V')}, {1004, LWK_TAG('M', 'M', 'C', 'V')},
        {1005, LWK_TAG('M', 'S', 'F', 'R')},
    };
    // Gives the fixture a spangle, since the factories below need s and its essence table. The
    // start time kNever leaves the making of behaviours to the loop.
    Make(Record(100, kNever, {}));
    for (const Row& r : rows) {
        SCOPED_TRACE(r.type);
        LwkMomentumFactory f = LwkFindMomentumFactory(r.type);
        ASSERT_NE(f, nullptr);
        // Made without a record: failed, but of its own type and tag (types sharing a tag differ
        // by type id).
        LwkSglBehaviour record{};
        // Only the type id and the essence index are set. The rest stays zero, so the record
        // brings no parameters and the factory has to cope with that.
        record.typeId = r.type;
        record.essenceIndex = -1;
        std::unique_ptr<LwkMomentum> made(f(s, &record, s->GetEssences(), s->GetEssenceCount()));
        ASSERT_NE(made, nullptr);
        EXPECT_EQ(made->GetTypeId(), r.type);
        EXPECT_EQ(made->GetTag(), r.tag);
        EXPECT_TRUE(made->IsFailed());
        // Nothing is compared after this call. It is here to show that Run on a failed object
        // returns without touching parameters that were never read.
        made->Run(s, acc, &changed); // a failed behaviour is never applied
    }
    // 101 lies in the gap between the registered 100 and 102, so a lookup that fell back to a
    // neighbouring row would be caught here.
    EXPECT_EQ(LwkFindMomentumFactory(101), nullptr);
}

// Runs the same placement from each of the three behaviour lists. The world matrix moves in every
// case, while the local matrix moves only for the state list.
TEST_F(BehaviourTest, TransformsEnterTheLocalMatrixOnlyFromTheMatrixList) {
    const MomPlaceLinearParams line{{4, 0, 0}, 0, {4, 0, 0}};
    for (List list : {List::First, List::State, List::Last}) {
        SCOPED_TRACE(int(list));
        Make(Record(200, 0, MomBuildRecord(line)), 0, list);
        Frame();
        ASSERT_NE(s->FindMomentum(200), nullptr);
        EXPECT_FLOAT_EQ(s->GetWorldMatrix()[12], 4.0f);
        // Element 12 is the x translation. The placement of 4 gives world 4 and local 4 from
        // List::State, but world 4 and local 0 from List::First and List::Last.
        EXPECT_FLOAT_EQ(s->GetLocalMatrix()[12], list == List::State ? 4.0f : 0.0f);
    }
}

TEST_F(BehaviourTest, ArraysPastTheNodeTableFail) {
    // The material and texture behaviours get essences to work on, so that their failure below
    // comes from the record and not from a missing essence.
    essences = {{ESC_MATERIAL_TYPE_ID, std::vector<uint8_t>(4, 0xFF)},
                {ESC_TEXTURE_TYPE_ID, LwkBuildTextureStateBlock(nullptr)}};
    // 16,777,216 elements claimed against the 128 bytes of array data in one, so even single-byte
    // elements would run far past what was written.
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
    // The column count is kept valid so that the cell count is the false value in this record.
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
        // The scene behaviours: arrays claiming more than the table holds, counts below 1 where
        // one is needed, zero pattern columns.
        {250, MomBuildRecord(MomCoordinateParams{many, {}}, 4, one)},
        {600, MomBuildRecord(MomMotionSetParams{0, 0, 0, 2, 0, 0, -1, many, {}}, 32, one)},
        {600, MomBuildRecord(MomMotionSetParams{0, 0, 0, 2, 0, 0, -1, 0, {}})},
        {700, MomBuildRecord(MomEssenceSetParams{ESC_MATERIAL_TYPE_ID, 0, 2, many, {}}, 16, one)},
        {751, MomBuildRecord(MomChangeStateParams{0, 0, 0, 0, 0, {}, many}, 20, one)},
        {800, MomBuildRecord(MomParticleAssistParams{{}, {}, many, 0, 1, 0, 0, 1, 1, 1, 0, 0}, 0, one)},
        {800, MomBuildRecord(MomParticleAssistParams{{}, {}, 0, 0, 1, 0, 0, 1, 1, 1, 0, 0})},
        {800, MomBuildRecord(MomParticleAssistParams{{}, {}, 0, 0, 0, 2, 0, 1, 1, 1, 0, 0})},
        {800, MomBuildRecord(MomParticleAssistParams{{}, {}, 0, 0, 0, 0, 1, 0, 1, 1, 3, 0})},
        {900, MomBuildSendParamParams(MomSendParamParams{0, 0, -1, 0, many, {}, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0},
                                      {{0, 1, 0, 0, 0, 1}})},
        {900, MomBuildSendParamParams(MomSendParamParams{0, 0, -1, 0, 0, {}, 3, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0}, {})},
        {1000, MomBuildRecord(MomCollisionParams{{}, many, 0, 0, 0, 1}, 0, one)},
        {1003, MomBuildCurveParams(MomCurveParams{1, {}, {}}, {MomMakeCurveDef(0, 0)}, {{}})},
        {1003, MomBuildCurveParams(MomCurveParams{1, {}, {}}, {MomMakeCurveDef(0, many)}, {{MomMakeCurveKey(0, 0)}})},
        {1004, MomBuildMaterialCurveParams(MomMaterialCurveParams{many, 0, 0, 0, 0, {}}, {MomMakeCurveDef(9, 1)},
                                           {{MomMakeCurveKey(0, 0)}})},
        {1005, MomBuildShotFrameParams({})},
    };
    // The factory is called below without a null check, so a type added to the cases must be a
    // registered one.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.type);
        // The start time kNever keeps the kernel from making the behaviour itself, which leaves
        // the one call of the factory to the test.
        Make(Record(c.type, kNever, c.params), 0);
        // The record is taken from the spangle's own node and not from a local copy, because the
        // arrays are measured against the table that holds it.
        std::unique_ptr<LwkMomentum> made(LwkFindMomentumFactory(c.type)(
            s, s->GetNode()->firstBehaviours.get()->first.get(), s->GetEssences(), s->GetEssenceCount()));
        EXPECT_TRUE(made->IsFailed());
    }
}

namespace {

// A forest root with one live node of `nodeType` per sample behaviour, the behaviour in its
// first list, started at once by the kernel.
LwkSglWriter SampleTree(uint32_t nodeType) {
    LwkSglWriter w;
    const uint32_t top = AddForestNode(w, 2, 0, 0, Forever(), "samples");
    // Ids count up from 10 in sample order, so a failure traced with node id 12 belongs to the
    // third sample.
    int32_t id = 10;
    for (const MomSample& sample : MomSampleBehaviours()) {
        LwkForesterParamsBlock spawn = Forever();
        // The fan gets eight spangles from one node, all with the same id. The count at the end of
        // the kernel test relies on this number.
        spawn.perSpawn = sample.typeId == MOM_PLACE_FAN_TYPE_ID ? 8 : 1;
        const uint32_t n = AddForestNode(w, nodeType, id++, LWK_NODE_AUTO_START, spawn, sample.name);
        w.AddChild(top, n);
        w.AddEssence(n, ESC_MATRIX_TYPE_ID);
        // Material and texture are added only for samples that ask for them, and ahead of the
        // sample's own essences. Changing this order would change the order of the node's
        // essences.
        if (sample.material) {
            const uint32_t white = 0xFFFFFFFFu;
            w.AddEssence(n, ESC_MATERIAL_TYPE_ID, &white, sizeof(white));
        }
        if (sample.texture) {
            const std::vector<uint8_t> state = LwkBuildTextureStateBlock(nullptr);
            w.AddEssence(n, ESC_TEXTURE_TYPE_ID, state.data(), state.size());
        }
        for (const auto& e : sample.essences) {
            w.AddEssence(n, e.first, e.second.data(), e.second.size());
        }
        w.SetFirstBehaviours(n, {Record(sample.typeId, 0, sample.params)});
    }
    return w;
}

} // namespace

// Runs all samples side by side for 120 frames, then looks at each spangle under the root. Its
// behaviour must still be there, must not have failed and must have left a finite world matrix.
TEST_F(BehaviourTest, EverySampleRunsInAKernelTree) {
    Start(SampleTree(kRunningType));
    int32_t made = 0;
    for (int frame = 0; frame < 120; ++frame) {
        Frame();
    }
    for (LwkSpangle* c = top->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        SCOPED_TRACE(c->GetNodeId());
        // Spangles do not say which sample they came from, so the type id is read back from the
        // first record of their node.
        const LwkSglBehaviour* r = c->GetNode()->firstBehaviours.get()->first.get();
        LwkMomentum* mom = c->FindMomentum(r->typeId);
        ASSERT_NE(mom, nullptr);
        EXPECT_FALSE(mom->IsFailed());
        ++made;
        for (int i = 0; i < 16; ++i) {
            // A single division by zero or root of a negative number would stay visible here as an
            // infinity or NaN in one of the sixteen elements.
            EXPECT_TRUE(std::isfinite(c->GetWorldMatrix()[i]));
        }
    }
    // Also catches a tree that spawned too little, since the loop above passes silently without
    // children. With 20 samples, one of them the fan, 27 behaviours are expected.
    EXPECT_EQ(made, int32_t(MomSampleBehaviours().size()) + 7); // the fan is made eight times

    // With LWK_SPANGLE_TREE_FUZZ_SEED_DIR set, the same tree of the tree fuzz target's node type
    // becomes its seed.
    if (const char* dir = std::getenv("LWK_SPANGLE_TREE_FUZZ_SEED_DIR")) {
        // The tree is built again because the node type is fixed when the nodes are written: 10
        // here, kRunningType in the run above.
        const std::vector<uint8_t> seed = SampleTree(10).Finish();
        // The directory has to exist already, as fopen creates only the file. An earlier seed of
        // the same name is overwritten.
        FILE* f = std::fopen((std::string(dir) + "/behaviours").c_str(), "wb");
        ASSERT_NE(f, nullptr);
        // A short write is reported with EXPECT and not ASSERT, so the test goes on to close the
        // file.
        EXPECT_EQ(std::fwrite(seed.data(), 1, seed.size(), f), seed.size());
        std::fclose(f);
    }
}
