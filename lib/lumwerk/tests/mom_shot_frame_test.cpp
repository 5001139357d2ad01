// The shot frame over a node's shot-frame, work, material and matrix essences: bindings stepped
// from their tracks, the work record applied, bound values restored, instances kept apart.
#include "behaviour/mom_shot_frame.h"

#include "behaviour/mom_scene_writer.h"
#include "common/esc_material.h"
#include "common/esc_record.h"
#include "common/lwk_math.h"
#include "mom_behaviour_testing.h"

using namespace momtest;

namespace {

constexpr uint32_t kWork = 0x340000;    // the work record
constexpr uint32_t kSources = 0x200000; // the first shot-frame list
constexpr uint32_t kTransZ = 3;         // member m_vTrans_z of the work record

uint32_t Bits(float f) {
    return LwkFloatToBits(f);
}

class ShotFrameTest : public BehaviourTest {
protected:
    // Node 10's essences: the shot frame (a float track of z from `from` to `to` over 10 frames,
    // and an integer colour track held at 0x80FF0000), the work record (translation z 0, scale
    // 1) and a material.
    void Essences(float from, float to) {
        LwkTrackWriter tracks;
        const size_t z = tracks.AddTrack(2, 1, 0, 0, {{Bits(0), Bits(from)}, {Bits(10), Bits(to)}});
        const size_t colour = tracks.AddTrack(1, 0, 0, 0, {{0, 0x80FF0000u}, {100, 0x80FF0000u}});
        const float zero[3] = {0, 0, 0};
        const float one[3] = {1, 1, 1};
        const uint32_t white = 0xFFFFFFFFu;
        std::vector<uint8_t> material(4);
        std::memcpy(material.data(), &white, 4);
        essences = {{ESC_SHOT_FRAME_TYPE_ID, MomBuildShotFrameEssence({{kTransZ, z}, {0, colour}}, tracks)},
                    {ESC_SGL_WORK_TYPE_ID, MomBuildWorkBlock(0xFF00FF00u, zero, one, zero)},
                    {ESC_MATERIAL_TYPE_ID, material}};
    }
    std::vector<uint8_t> Record() {
        return MomBuildShotFrameParams(
            {MomMakeShotBinding(2, kWork, 0, kSources, 0), MomMakeShotBinding(1, kWork, 0, kSources, 1)});
    }
    const float* WorkZ(LwkSpangle* on) {
        auto* work = static_cast<EscSglWork*>(on->FindEssence(ESC_SGL_WORK_TYPE_ID, 0));
        return reinterpret_cast<const float*>(static_cast<const uint8_t*>(work->GetParamBlock(kWork, 0)) +
                                              24);
    }
};

} // namespace

TEST_F(ShotFrameTest, BindingsDriveTheWorkRecordAndRestoreIt) {
    Essences(5, 5);
    const std::vector<uint8_t> file = bytes;
    auto* m = Own<MomShotFrame>(MOM_SHOT_FRAME_TYPE_ID, Record());
    ASSERT_FALSE(m->IsFailed());
    const std::vector<uint8_t> loaded = bytes; // the file as loaded, before any frame
    ASSERT_EQ(m->GetBindingCount(), 2);
    ASSERT_NE(m->GetBinding(0)->track, nullptr);
    EXPECT_EQ(*WorkZ(s), 0.0f);
    // Each frame the work record moves the world matrix 5 along its own z and sets the colour.
    for (int i = 0; i < 3; ++i) {
        Step();
        EXPECT_EQ(changed, 1);
        EXPECT_EQ(*WorkZ(s), 5.0f);
        ExpectRow(W(), 3, 0, 0, 5);
        ExpectRow(W(), 0, 1, 0, 0);
    }
    EXPECT_TRUE(m->IsPrepared());
    EXPECT_EQ(static_cast<EscMaterial*>(s->FindEssence(ESC_MATERIAL_TYPE_ID, 0))->GetColor(), 0x80FF0000u);
    EXPECT_EQ(s->GetSortFlag(), 0);
    // Destroyed: the bound values come back and the loaded bytes are the file's again.
    this->m.reset();
    EXPECT_EQ(*WorkZ(s), 0.0f);
    EXPECT_EQ(bytes, loaded);
    (void)file;
}

TEST_F(ShotFrameTest, TheFirstFrameSeesReadyZero) {
    // A track from 0 to 10 over 10 frames, advanced by the ready value: 0 on the first frame,
    // 1 from the second on.
    Essences(0, 10);
    Own<MomShotFrame>(MOM_SHOT_FRAME_TYPE_ID, Record());
    std::vector<float> zs;
    for (int i = 0; i < 4; ++i) {
        Step();
        zs.push_back(*WorkZ(s));
    }
    EXPECT_EQ(zs[0], 0.0f);
    EXPECT_EQ(zs[1], zs[0]); // time still 0 after the first frame's step of 0
    EXPECT_GT(zs[3], zs[2]);
    EXPECT_GT(zs[2], zs[1]);
}

TEST_F(ShotFrameTest, TwoInstancesKeepTheirOwnTargets) {
    Essences(5, 5);
    instances = 2;
    Make(LwkMakeBehaviour(MOM_SHOT_FRAME_TYPE_ID, 1, kNever, -1, Record()));
    const std::vector<uint8_t> loaded = bytes;
    std::vector<LwkSpangle*> nodes;
    for (LwkSpangle* c = top->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (c->GetNodeId() == 10) {
            nodes.push_back(c);
        }
    }
    ASSERT_EQ(nodes.size(), 2u);
    std::unique_ptr<MomShotFrame> a(static_cast<MomShotFrame*>(Build<MomShotFrame>(nodes[0])));
    m.release();
    std::unique_ptr<MomShotFrame> b(static_cast<MomShotFrame*>(Build<MomShotFrame>(nodes[1])));
    m.release();
    ASSERT_FALSE(a->IsFailed());
    ASSERT_FALSE(b->IsFailed());
    EXPECT_NE(a->GetBinding(0), b->GetBinding(0));
    EXPECT_EQ(a->GetBinding(0)->base, b->GetBinding(0)->base);
    for (int i = 0; i < 3; ++i) {
        LwkMatrixIdentity(acc);
        a->Run(nodes[0], acc, &changed);
        b->Run(nodes[1], acc, &changed);
    }
    b.reset();
    a.reset();
    EXPECT_EQ(bytes, loaded); // nothing of the record or the bound values stays written
}

TEST_F(ShotFrameTest, TransitionStepsAndItemsLinkToTheBindingTheirAddressesName) {
    constexpr uint32_t kOther = 0x240000; // the second shot-frame list
    Essences(5, 5);
    // Transition 0: a kind-9 step naming binding 2 with items naming binding 0, none (kind 1) and
    // nothing (the target of one binding, the source of another); a kind-8 step that takes no
    // link; a kind-9 step naming no binding. Transition 1: a kind-9 step naming binding 0.
    const std::vector<LwkTransitionSpec> transitions = {
        {{{2, 77, kWork, kSources}, {1, 5, kWork, kSources}, {2, 0, kWork, kOther}}, {}, {}},
        {{}},
    };
    const std::vector<std::vector<LwkTransitionStepHead>> heads = {
        {{9, kWork + 1, kOther}, {8, kWork, kSources}, {9, 0x999, 0}},
        {{9, kWork, kSources}},
    };
    essences.push_back({ESC_TRANSITION_TYPE_ID, LwkBuildTransitionBlock(transitions, heads)});
    std::vector<MomShotBinding> bindings = {MomMakeShotBinding(2, kWork, 0, kSources, 0),
                                            MomMakeShotBinding(1, kWork, 0, kSources, 1),
                                            MomMakeShotBinding(2, kWork + 1, 0, kOther, 0)};
    Own<MomShotFrame>(MOM_SHOT_FRAME_TYPE_ID, MomBuildShotFrameParams(bindings));
    const std::vector<uint8_t> loaded = bytes;
    auto* transition = static_cast<EscTransition*>(s->FindEssence(ESC_TRANSITION_TYPE_ID, 0));
    ASSERT_NE(transition, nullptr);
    ASSERT_FALSE(transition->IsFailed());

    struct Link {
        int32_t transition, step, item; // item -1: the step itself
        uint32_t linked;                // after the first frame
    };
    const Link links[] = {
        {0, 0, -1, 3}, {0, 0, 0, 1}, {0, 0, 1, 0}, {0, 0, 2, 0}, {0, 1, -1, 0}, {0, 2, -1, 0}, {1, 0, -1, 1},
    };
    auto value = [&](const Link& l) {
        return l.item < 0 ? transition->GetStepValue(l.transition, l.step)
                          : transition->GetItemValue(l.transition, l.step, l.item);
    };
    for (const Link& l : links) {
        EXPECT_EQ(value(l), 0u) << l.transition << "/" << l.step << "/" << l.item << " before the first frame";
    }
    Step();
    for (const Link& l : links) {
        EXPECT_EQ(value(l), l.linked) << l.transition << "/" << l.step << "/" << l.item;
    }
    EXPECT_FALSE(transition->SetStepValue(0, 1, 5)); // kind 8 keeps no value
    EXPECT_FALSE(transition->SetStepValue(0, 3, 5));
    Step(); // later frames keep the links
    EXPECT_EQ(transition->GetStepValue(0, 0), 3u);
    m.reset(); // bound values restored: the loaded steps and items were never written either
    EXPECT_EQ(bytes, loaded);
}

TEST_F(ShotFrameTest, MissingPiecesStayIdleOrFail) {
    // No shot-frame essence, no record: failed.
    EXPECT_TRUE(Own<MomShotFrame>(MOM_SHOT_FRAME_TYPE_ID, Record())->IsFailed());
    Essences(5, 5);
    EXPECT_TRUE(Own<MomShotFrame>(MOM_SHOT_FRAME_TYPE_ID, {})->IsFailed());
    // Bindings past the node table fail; unresolved items stay idle.
    std::vector<uint8_t> many = Record();
    const int32_t lie = 1 << 24;
    std::memcpy(many.data(), &lie, 4);
    EXPECT_TRUE(Own<MomShotFrame>(MOM_SHOT_FRAME_TYPE_ID, many)->IsFailed());
    auto* m = Own<MomShotFrame>(MOM_SHOT_FRAME_TYPE_ID,
                                MomBuildShotFrameParams({MomMakeShotBinding(2, kWork, 0, kSources, 7),
                                                         MomMakeShotBinding(2, kWork, -1, kSources, 0),
                                                         MomMakeShotBinding(2, 0x2C0000, 0, kSources, 0)}));
    ASSERT_FALSE(m->IsFailed());
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(m->GetBinding(i)->track, nullptr) << i;
    }
    Step();
    EXPECT_EQ(*WorkZ(s), 0.0f);
}
