// Coordinate binding (to spangles, attachment points and the camera) and the screen and world
// conversion, on written trees.
#include "behaviour/mom_coordinate.h"

#include "behaviour/mom_place.h"
#include "behaviour/mom_scene_writer.h"
#include "common/lwk_camera.h"
#include "common/lwk_env.h"
#include "mom_behaviour_testing.h"

#include <cmath>

using namespace momtest;

namespace {

constexpr uint32_t kAttachType = 120;

// A node offering an attachment point "hand" (one unit up) and point 0 (two units forward).
class AttachNode : public TestNode {
public:
    using TestNode::TestNode;
    uint32_t GetTypeId() override { return kAttachType; }
    void Update(LwkSpangle* s) override {
        TestNode::Update(s);
        RunMomentums();
    }
    int GetCoordinateByKey(const float*, float* out, const char* key) override {
        if (key == nullptr || std::strcmp(key, "hand") != 0) {
            return 0;
        }
        LwkMatrixPreTranslate(out, 0, 1, 0);
        return 1;
    }
    int GetCoordinateByIndex(const float*, float* out, int32_t index) override {
        if (index != 0) {
            return 0;
        }
        LwkMatrixPreTranslate(out, 0, 0, 2);
        return 1;
    }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new AttachNode(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kAttachType); }
};

MomCoordinateEntry Entry(int32_t kind, uint32_t node = 20, uint32_t translationOnly = 0, int32_t index = -1) {
    return MomCoordinateEntry{kind, node, translationOnly, index, {}};
}

class CoordinateTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        ASSERT_TRUE(LwkRegisterSpangleType(&AttachNode::Create, &AttachNode::TypeId));
        // Node 20 answers attachment queries; it stands at (7, 0, 0), turned a quarter about Z.
        extraNodes = [this](LwkSglWriter& w, uint32_t t) {
            LwkForesterParamsBlock spawn = Forever();
            spawn.startDelay = targetDelay;
            const uint32_t n = AddForestNode(w, kAttachType, 20, LWK_NODE_AUTO_START, spawn, "target");
            w.AddChild(t, n);
            const MomPlaceIndividualParams turn{0, 1, {}};
            const MomPlaceEntry at{{7, 0, 0}, 0, {0, 0, 90}, 0, {1, 1, 1}, 0};
            w.SetFirstBehaviours(n, {Record(MOM_PLACE_INDIVIDUAL_TYPE_ID, 0,
                                            MomBuildRecord(turn, 8, std::vector<MomPlaceEntry>{at}))});
        };
    }
    LwkSpangle* Target() { return top->FindByNodeId(20); }
    MomCoordinate* Bind(const std::vector<MomCoordinateEntry>& entries,
                        const std::vector<std::string>& names = {}) {
        return Own<MomCoordinate>(MOM_COORDINATE_TYPE_ID, MomBuildCoordinateParams(entries, names));
    }
    float targetDelay = 0.0f;
};

} // namespace

TEST_F(CoordinateTest, BindsToTheSpangleOnceItExists) {
    // The behaviour runs from frame 0; the target is made five frames later.
    targetDelay = 5;
    Make(Record(MOM_COORDINATE_TYPE_ID, 0, MomBuildCoordinateParams({Entry(MOM_COORD_BIND)})));
    int frames = 0;
    while (Target() == nullptr && frames < 20) {
        EXPECT_EQ(s->GetCoordinateParent(), top); // its own parent until bound
        Frame();
        ++frames;
    }
    ASSERT_NE(Target(), nullptr);
    EXPECT_EQ(s->GetCoordinateParent(), Target()); // bound on the frame the target appeared
    auto* m = static_cast<MomCoordinate*>(s->FindMomentum(MOM_COORDINATE_TYPE_ID));
    ASSERT_NE(m, nullptr);
    EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    Frame();
    EXPECT_NEAR(s->GetWorldMatrix()[12], 7.0f, 1e-4f); // the kernel follows the target from now on
}

TEST_F(CoordinateTest, KindsModesAndTranslationOnly) {
    struct Case {
        const char* what;
        MomCoordinateEntry entry;
        const char* name;
        float pos[3];
        bool turned; // the world matrix keeps the target's quarter turn
        int32_t changed;
    } cases[] = {
        {"bind", Entry(MOM_COORD_BIND), "", {7, 0, 0}, true, 0},
        {"bind, translation only", Entry(MOM_COORD_BIND, 20, 1), "", {7, 0, 0}, false, 1},
        {"by name", Entry(MOM_COORD_ATTACHMENT), "hand", {6, 0, 0}, true, 1},
        {"by index", Entry(MOM_COORD_ATTACHMENT, 20, 0, 0), "", {7, 0, 2}, true, 1},
        {"by index, translation only", Entry(MOM_COORD_ATTACHMENT, 20, 1, 0), "", {7, 0, 2}, false, 1},
        {"no index, no name", Entry(MOM_COORD_ATTACHMENT), "", {7, 0, 0}, true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        MomCoordinate* m = Bind({c.entry}, {c.name});
        ASSERT_FALSE(m->IsFailed());
        Step();
        EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
        EXPECT_EQ(s->GetCoordinateParent(), Target());
        EXPECT_EQ(changed, c.changed);
        ExpectRow(W(), 3, c.pos[0], c.pos[1], c.pos[2]);
        if (c.turned) {
            ExpectRow(W(), 0, 0, 1, 0);
        } else {
            ExpectRow(W(), 0, 1, 0, 0);
            ExpectRow(acc, 0, 0, 1, 0); // the orientation went into the accumulator
        }
        // The kernel then keeps the binding: kind 0 as the whole matrix, kind -4 with its
        // translation-only flag.
        Frame();
        const float* w = s->GetWorldMatrix();
        EXPECT_NEAR(w[12], 7.0f, 1e-4f);
        const bool onlyMoved = c.entry.kind == MOM_COORD_ATTACHMENT && c.entry.translationOnly != 0;
        EXPECT_NEAR(w[1], onlyMoved ? 0.0f : 1.0f, 1e-4f);
    }
    // Kind -4 with index -1 and no name is kind 0 but keeps -1 as its attachment index; other kinds
    // do nothing; a missing target waits.
    Bind({Entry(99)});
    Step();
    EXPECT_EQ(s->GetCoordinateParent(), top);
    MomCoordinate* m = Bind({Entry(MOM_COORD_BIND, 77)});
    Step();
    Step();
    EXPECT_EQ(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
}

TEST_F(CoordinateTest, FreezeAndTheCamera) {
    LwkCamera* camera = env->GetCamera();
    ASSERT_NE(camera, nullptr);
    camera->SetPosition(1, 2, 3);
    camera->SetTarget(4, 5, 6);
    MomCoordinate* m = Bind({Entry(MOM_COORD_FREEZE)});
    Step();
    EXPECT_NE(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
    EXPECT_NE(s->GetStateFlags() & LWK_SF_WORLD_FROZEN, 0);

    const struct {
        int32_t kind;
        float pos[3];
    } follows[] = {{MOM_COORD_CAMERA_POSITION, {1, 2, 3}}, {MOM_COORD_CAMERA_TARGET, {4, 5, 6}}};
    for (const auto& f : follows) {
        SCOPED_TRACE(f.kind);
        m = Bind({Entry(f.kind)});
        for (int i = 0; i < 2; ++i) { // every frame, never done
            Step();
            EXPECT_EQ(m->GetFlags() & LWK_MOMENTUM_DONE, 0);
            EXPECT_EQ(changed, 1);
            ExpectRow(W(), 3, f.pos[0], f.pos[1], f.pos[2]);
            ExpectRow(acc, 3, f.pos[0], f.pos[1], f.pos[2]);
        }
        camera->SetPosition(1, 2, 3);
    }
}

TEST_F(CoordinateTest, EntryByInstanceAndBadRecords) {
    instances = 3;
    Make(Record(MOM_COORDINATE_TYPE_ID, kNever,
                MomBuildCoordinateParams({Entry(MOM_COORD_BIND, 20), Entry(MOM_COORD_FREEZE), Entry(99)})));
    int32_t seen = 0;
    for (LwkSpangle* c = top->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (c->GetNodeId() != 10) {
            continue;
        }
        std::unique_ptr<MomCoordinate> m(static_cast<MomCoordinate*>(MomCoordinate::Create(
            c, c->GetNode()->firstBehaviours.get()->first.get(), c->GetEssences(), c->GetEssenceCount())));
        ASSERT_FALSE(m->IsFailed());
        const int32_t kinds[] = {MOM_COORD_BIND, MOM_COORD_FREEZE, 99};
        EXPECT_EQ(m->GetEntry()->kind, kinds[c->GetParamD()]);
        ++seen;
    }
    EXPECT_EQ(seen, 3);
    // Four instances over two entries: the instances past the entries take entry 0.
    instances = 4;
    Make(Record(MOM_COORDINATE_TYPE_ID, kNever,
                MomBuildCoordinateParams({Entry(MOM_COORD_BIND), Entry(MOM_COORD_FREEZE)})));
    int32_t freezes = 0;
    for (LwkSpangle* c = top->GetFirstChild(); c != nullptr; c = c->GetNextSibling()) {
        if (c->GetNodeId() == 10) {
            std::unique_ptr<MomCoordinate> m(static_cast<MomCoordinate*>(
                MomCoordinate::Create(c, c->GetNode()->firstBehaviours.get()->first.get(), c->GetEssences(),
                                      c->GetEssenceCount())));
            ASSERT_FALSE(m->IsFailed());
            freezes += m->GetEntry()->kind == MOM_COORD_FREEZE ? 1 : 0;
        }
    }
    EXPECT_EQ(freezes, 1);
    // No entries, a name outside the node table and a missing record fail.
    instances = 1;
    EXPECT_TRUE(Bind({})->IsFailed());
    std::vector<uint8_t> bad = MomBuildCoordinateParams({Entry(MOM_COORD_ATTACHMENT)}, {"hand"});
    const uint32_t far = 0x7FFFFFF0u;
    std::memcpy(bad.data() + 8 + 16, &far, 4);
    EXPECT_TRUE(Own<MomCoordinate>(MOM_COORDINATE_TYPE_ID, bad)->IsFailed());
    EXPECT_TRUE(Own<MomCoordinate>(MOM_COORDINATE_TYPE_ID, {})->IsFailed());
}

TEST_F(CoordinateTest, ScreenAndWorld) {
    LwkCamera* camera = env->GetCamera();
    camera->SetUp(0, 1, 0);
    camera->SetPosition(0, 0, -10);
    camera->SetTarget(0, 0, 0);
    // World to screen: the projected point at z -1, the accumulator moved by the difference.
    auto* m =
        Own<MomDimensionConvert>(MOM_DIMENSION_CONVERT_TYPE_ID, MomBuildDimensionConvertParams(0, 0, 0));
    ASSERT_FALSE(m->IsFailed());
    Step();
    float sx = 0, sy = 0;
    const float origin[3] = {0, 0, 0};
    env->IsSphereVisible(origin, 0, &sx, &sy);
    EXPECT_EQ(changed, 1);
    ExpectRow(W(), 3, sx, sy, -1.0f);
    ExpectRow(acc, 3, sx, sy, -1.0f);
    // Screen to world at depth 0 is the camera's position; at depth 4 four units towards the point.
    for (float depth : {0.0f, 4.0f}) {
        SCOPED_TRACE(depth);
        Own<MomDimensionConvert>(MOM_DIMENSION_CONVERT_TYPE_ID, MomBuildDimensionConvertParams(1, depth, 1));
        float* w = s->GetWorldMatrix();
        Step();
        float world[3];
        const float screen[2] = {0, 0};
        env->ScreenToWorld(world, screen);
        float d[3] = {world[0], world[1], world[2] + 10.0f};
        const float len = std::sqrt(d[0] * d[0] + d[1] * d[1] + d[2] * d[2]);
        ExpectRow(w, 3, d[0] / len * depth, d[1] / len * depth, -10.0f + d[2] / len * depth);
        ExpectRow(acc, 0, 1, 0, 0); // flag bit 0: the identity orientation went into the accumulator
    }
}
