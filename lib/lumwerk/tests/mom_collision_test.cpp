// Collision, mouse-field and cursor behaviours on written trees: shapes moved each frame, tests
// run from the callback channel afterwards, input fed frame by frame.
#include "behaviour/mom_collision.h"

#include "behaviour/mom_scene_writer.h"
#include "common/esc_collision.h"
#include "common/lwk_camera.h"
#include "common/lwk_debug_draw.h"
#include "common/lwk_sgl_writer_essences.h"
#include "mom_behaviour_testing.h"
#include "mom_input_testing.h"

using namespace momtest;

namespace {

std::vector<uint8_t> Shape(uint32_t type, std::initializer_list<float> p, uint32_t mask) {
    EscCollisionParams b{};
    b.shapeType = type;
    int i = 0;
    for (float v : p) {
        b.p[i++] = v;
    }
    b.collisionMask = mask;
    std::vector<uint8_t> out(sizeof(b));
    std::memcpy(out.data(), &b, sizeof(b));
    return out;
}

const LwkSpangleCommandBlock kShow{LWK_CMD_SHOW_HIDE, 3, 0, 0, 0, 0, 0.0f};

MomCollisionParams Check(int32_t test, uint32_t repeat = 0, uint32_t mask = 2, float distance = 0) {
    return MomCollisionParams{{}, 1, test, distance, repeat, mask};
}

class CollisionTest : public BehaviourTest {
protected:
    void SetUp() override {
        BehaviourTest::SetUp();
        ASSERT_EQ(LwkCollisionSystemCreate(0), 1);
        ASSERT_EQ(LwkCreateStdCallback(), 1);
    }
    void TearDown() override {
        Clear();
        LwkDestroyStdCallback();
        LwkCollisionSystemDestroy(0);
        BehaviourTest::TearDown();
    }
    // Node 10 with the shape and the behaviour; node 20 beside it with `other` (group 2), and its
    // own behaviour when given.
    void Two(const std::vector<uint8_t>& own, const std::vector<uint8_t>& other,
             const std::vector<uint8_t>& otherBehaviour = {}) {
        essences = {{ESC_COLLISION_TYPE_ID, own}};
        extraNodes = [other, otherBehaviour](LwkSglWriter& w, uint32_t t) {
            const uint32_t n = AddForestNode(w, kRunningType, 20, LWK_NODE_AUTO_START, Forever(), "other");
            w.AddChild(t, n);
            w.AddEssence(n, ESC_COLLISION_TYPE_ID, other.data(), other.size());
            if (!otherBehaviour.empty()) {
                w.SetFirstBehaviours(n, {Record(MOM_COLLISION_TYPE_ID, kNever, otherBehaviour)});
            }
        };
    }
    MomCollision* Collide(const MomCollisionParams& p) {
        return Own<MomCollision>(MOM_COLLISION_TYPE_ID, MomBuildCollisionParams(p, {kShow}));
    }
    // One frame: node 10 at x, its behaviour run, the tests run; true when its commands ran.
    bool At(float x, LwkSpangle* on = nullptr, LwkMomentum* with = nullptr) {
        on = on != nullptr ? on : s;
        with = with != nullptr ? with : m.get();
        on->SetHidden(1);
        float* w = on->GetWorldMatrix();
        LwkMatrixIdentity(w);
        w[12] = x;
        LwkMatrixIdentity(acc);
        with->Run(on, acc, &changed);
        LwkStdCallbackRun(1, 0);
        return (on->GetStateFlags() & LWK_SF_HIDDEN) == 0;
    }
};

} // namespace

TEST_F(CollisionTest, HitsRunOncePerContact) {
    // Spheres of radius 1: node 20 stands at the origin, node 10 touches it at x 1.5.
    const struct {
        uint32_t repeat;
        int runs;
        bool done;
    } cases[] = {{0, 2, false}, {1, 1, true}, {2, 1, true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.repeat);
        Two(Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 1), Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2));
        auto* m = Collide(Check(MOM_TEST_HIT, c.repeat));
        ASSERT_FALSE(m->IsFailed());
        int runs = 0;
        for (int i = 0; i < 14; ++i) {
            runs += At(i == 10 ? 9.0f : 1.5f) ? 1 : 0; // ten frames of contact, one apart, three more
        }
        EXPECT_EQ(runs, c.runs);
        EXPECT_EQ((m->GetFlags() & LWK_MOMENTUM_DONE) != 0, c.done);
        auto* essence = static_cast<EscCollision*>(s->FindEssence(ESC_COLLISION_TYPE_ID, 0));
        EXPECT_EQ(essence->IsRegistered(), c.repeat != 2);
    }
}

TEST_F(CollisionTest, ContactMarksLastOneFrameOnBothSides) {
    // Both spheres test each other: touching, parted, touching again passes, fails, passes for
    // both, although the first test of a frame marks the other shape as hit.
    Two(Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 1), Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2),
        MomBuildCollisionParams(Check(MOM_TEST_HIT, 0, 1), {kShow}));
    auto* mine = Collide(Check(MOM_TEST_HIT));
    LwkSpangle* other = top->FindByNodeId(20);
    ASSERT_NE(other, nullptr);
    std::unique_ptr<MomCollision> theirs(static_cast<MomCollision*>(
        MomCollision::Create(other, other->GetNode()->firstBehaviours.get()->first.get(),
                             other->GetEssences(), other->GetEssenceCount())));
    ASSERT_FALSE(theirs->IsFailed());
    for (float x : {1.5f, 5.0f, 1.5f}) {
        SCOPED_TRACE(x);
        s->SetHidden(1);
        other->SetHidden(1);
        LwkMatrixIdentity(s->GetWorldMatrix());
        s->GetWorldMatrix()[12] = x;
        LwkMatrixIdentity(other->GetWorldMatrix());
        mine->Run(s, acc, &changed);
        theirs->Run(other, acc, &changed);
        LwkStdCallbackRun(1, 0);
        EXPECT_EQ(mine->IsPassing(), x < 2.0f);
        EXPECT_EQ(theirs->IsPassing(), x < 2.0f);
    }
    theirs.reset();
}

TEST_F(CollisionTest, DistancePlaneAndSightLineTests) {
    const struct {
        const char* what;
        std::vector<uint8_t> other;
        MomCollisionParams test;
        float x;
        bool passes;
    } cases[] = {
        {"nearer than 3 at a gap of 2", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2),
         Check(MOM_TEST_NEARER, 0, 2, 3), 4, true},
        {"nearer than 3 at a gap of 4", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2),
         Check(MOM_TEST_NEARER, 0, 2, 3), 6, false},
        {"not nearer at a gap of 4", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2),
         Check(MOM_TEST_NOT_NEARER, 0, 2, 3), 6, true},
        {"no hit apart", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2), Check(MOM_TEST_NO_HIT), 6, true},
        {"in front of the plane", Shape(LWK_COLLISION_PLANE, {0, 0, 0, 1, 0, 0}, 2), Check(MOM_TEST_IN_FRONT),
         2, true},
        {"behind the plane", Shape(LWK_COLLISION_PLANE, {0, 0, 0, 1, 0, 0}, 2), Check(MOM_TEST_BEHIND), -2,
         true},
        {"in front, but behind", Shape(LWK_COLLISION_PLANE, {0, 0, 0, 1, 0, 0}, 2), Check(MOM_TEST_IN_FRONT),
         -2, false},
        {"in front without a plane", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2), Check(MOM_TEST_IN_FRONT),
         2, true},
        {"another group", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 4), Check(MOM_TEST_HIT), 1, false},
        {"never", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2), Check(MOM_TEST_NEVER), 1, false},
        {"a test past the list", Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2), Check(9), 1, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        Two(Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 1), c.other);
        auto* m = Collide(c.test);
        ASSERT_FALSE(m->IsFailed());
        EXPECT_EQ(At(c.x), c.passes);
    }
    // A sight line from the camera to the spangle through a sphere on the way.
    env->GetCamera()->SetPosition(0, 0, -10);
    Two(Shape(MOM_COLLISION_SIGHT_LINE, {}, 1), Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2));
    auto* sight = Collide(Check(MOM_TEST_HIT));
    ASSERT_FALSE(sight->IsFailed());
    EXPECT_TRUE(At(0.5f));
    EXPECT_FALSE(At(5.0f));
    // A quad and a rectangle move with the world matrix.
    Two(Shape(LWK_COLLISION_RECT, {0, 0, 2, 2}, 1), Shape(LWK_COLLISION_RECT, {5, 0, 2, 2}, 2));
    Collide(Check(MOM_TEST_HIT));
    EXPECT_FALSE(At(0));
    EXPECT_TRUE(At(4));
    Two(Shape(LWK_COLLISION_QUAD, {0, 0, 2, 2}, 1), Shape(LWK_COLLISION_QUAD, {5, 0, 2, 2}, 2));
    Collide(Check(MOM_TEST_HIT));
    EXPECT_FALSE(At(0));
    EXPECT_TRUE(At(4));
    // No essence, commands past the node table, no record.
    essences.clear();
    extraNodes = nullptr;
    EXPECT_TRUE(Collide(Check(MOM_TEST_HIT))->IsFailed());
    Two(Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 1), Shape(LWK_COLLISION_SPHERE, {0, 0, 0, 1}, 2));
    MomCollisionParams lying = Check(MOM_TEST_HIT);
    lying.commandCount = 1 << 24;
    EXPECT_TRUE(
        Own<MomCollision>(MOM_COLLISION_TYPE_ID, MomBuildCollisionParams(lying, {kShow}))->IsFailed());
    EXPECT_TRUE(Own<MomCollision>(MOM_COLLISION_TYPE_ID, {})->IsFailed());
}

TEST_F(CollisionTest, OutlinesAndDestructionCancelTheCallbacks) {
    nodeFlags |= 0x80000000u;
    Two(Shape(LWK_COLLISION_RECT, {0, 0, 2, 2}, 1), Shape(LWK_COLLISION_RECT, {5, 0, 2, 2}, 2));
    Collide(Check(MOM_TEST_HIT));
    Step();
    Step();
    EXPECT_EQ(LwkStdCallbackCount(1), 1);
    EXPECT_EQ(LwkStdCallbackCount(3), 1);
    LwkStdCallbackRun(3, 0);
    EXPECT_EQ(LwkStdCallbackCount(3), 0);
    Step();
    m.reset(); // destroyed with both pending: nothing runs on freed memory
    EXPECT_EQ(LwkStdCallbackCount(1), 0);
    EXPECT_EQ(LwkStdCallbackCount(3), 0);
    LwkStdCallbackRun(1, 0);

    // The cursor rectangle: its own entry in collision system 0 while it lives.
    FedInput input;
    auto* cursor = Own<MomCursorCollision>(
        MOM_CURSOR_COLLISION_TYPE_ID,
        MomBuildCursorCollisionParams({{}, {}, {}, 0, 0, 0, 0, 0, 0, 1, 1, 2, 0, 0, 0}, {}, {}, {}));
    ASSERT_FALSE(cursor->IsFailed());
    LwkCollisionSystem* system = LwkCollisionSystemGet(0);
    EXPECT_NE(system->Find(cursor->GetEntry()), nullptr);
    Step();
    EXPECT_EQ(LwkStdCallbackCount(1), 1);
    EXPECT_EQ(LwkStdCallbackCount(3), 1);
    LwkCollisionEntry* entry = cursor->GetEntry();
    m.reset();
    EXPECT_EQ(system->Find(entry), nullptr);
    EXPECT_EQ(LwkStdCallbackCount(1), 0);
    LwkStdCallbackRun(1, 0);
    LwkStdCallbackRun(3, 0);
}

TEST_F(CollisionTest, CursorHitsAndReleasedInputs) {
    // A rectangle of group 1 at (0, 0) to (2, 2) on node 20; the cursor rectangle (1 x 1) moves
    // with node 10.
    FedInput input;
    Two(Shape(LWK_COLLISION_SPHERE, {100, 0, 0, 1}, 8), Shape(LWK_COLLISION_RECT, {0, 0, 2, 2}, 1));
    const LwkSpangleCommandBlock hide{LWK_CMD_SHOW_HIDE, 3, 0, 0, 1, 0, 0.0f};
    MomCursorCollisionParams p{{}, {}, {}, 0, 0, 0, 0, 0, 0, 1, 1, 1, 1, 1, 1};
    auto* m =
        Own<MomCursorCollision>(MOM_CURSOR_COLLISION_TYPE_ID,
                                MomBuildCursorCollisionParams(
                                    p, {kShow}, {hide}, {{2, 25, {LWK_CMD_SHOW_HIDE, 3, 0, 0, 0, 0, 0.0f}}}));
    ASSERT_FALSE(m->IsFailed());
    auto visible = [&]() { return (s->GetStateFlags() & LWK_SF_HIDDEN) == 0; };
    // Apart: neither list. First contact: the start list shows the node; held contact: nothing;
    // parted: the end list hides it.
    s->SetHidden(1);
    input.Key(-1);
    EXPECT_FALSE(At(5) || visible());
    EXPECT_TRUE(At(1));
    EXPECT_FLOAT_EQ(m->GetRect().x, 1.0f);
    EXPECT_EQ(changed, 1);
    ExpectRow(acc, 3, 1, 0, 0);
    s->SetHidden(1);
    EXPECT_FALSE(At(1)); // no new start
    s->SetHidden(0);
    At(5);
    EXPECT_FALSE(visible()); // the end list ran
    // A key released while hit runs its entry; released while apart it does not.
    input.Key(25);
    At(1);
    s->SetHidden(1);
    input.Key(-1);
    EXPECT_TRUE(At(1));
    input.Key(25);
    At(5);
    s->SetHidden(1);
    input.Key(-1);
    At(5);
    EXPECT_FALSE(visible());
    // No collision system: failed.
    m = nullptr;
    this->m.reset();
    LwkCollisionSystemDestroy(0);
    EXPECT_TRUE(
        Own<MomCursorCollision>(MOM_CURSOR_COLLISION_TYPE_ID, MomBuildCursorCollisionParams(p, {}, {}, {}))
            ->IsFailed());
    this->m.reset();
    ASSERT_EQ(LwkCollisionSystemCreate(0), 1);
}

TEST_F(CollisionTest, MouseFieldsEnterLeaveAndClick) {
    FedInput input;
    const LwkSpangleCommandBlock hide{LWK_CMD_SHOW_HIDE, 3, 0, 0, 1, 0, 0.0f};
    MomMouseCollisionParams p{};
    p.fieldId = -1;
    p.baseId = 300;
    p.width = 10;
    p.height = 10;
    p.runEnter = p.runLeave = p.runButtons = 1;
    p.initialised = 1;
    const MomInputEntry click{0, 2, {LWK_CMD_SHOW_HIDE, 3, 0, 0, 0, 0, 0.0f}};
    auto* m = Own<MomMouseCollision>(MOM_MOUSE_COLLISION_TYPE_ID,
                                     MomBuildMouseCollisionParams(p, {kShow}, {hide}, {}));
    ASSERT_FALSE(m->IsFailed());
    EXPECT_EQ(m->GetFieldId(), 300);
    auto visible = [&]() { return (s->GetStateFlags() & LWK_SF_HIDDEN) == 0; };
    // The field moves with the world matrix: at (20, 0) the pointer at (25, 5) is inside.
    auto frame = [&](float x, float y, uint32_t buttons) {
        input.Mouse(x, y, buttons);
        LwkMatrixIdentity(s->GetWorldMatrix());
        s->GetWorldMatrix()[12] = 20;
        m->Run(s, acc, &changed);
    };
    s->SetHidden(1);
    frame(-50, -50, 0);
    frame(-50, -50, 0);
    EXPECT_FALSE(visible());
    frame(25, 5, 0); // entered: shown
    EXPECT_TRUE(visible());
    frame(-50, -50, 0); // left the next frame: hidden
    EXPECT_FALSE(visible());

    // A click runs only when the press and the release both happen inside.
    p.runEnter = p.runLeave = 0;
    const struct {
        const char* what;
        std::vector<std::pair<float, uint32_t>> frames; // pointer x (inside from 20 to 30), buttons
        bool runs;
    } clicks[] = {
        {"press and release inside", {{25, 0}, {25, 1}, {25, 1}, {25, 0}}, true},
        {"pressed outside", {{5, 0}, {5, 1}, {25, 1}, {25, 0}}, false},
        {"released outside", {{25, 0}, {25, 1}, {5, 1}, {5, 0}, {25, 0}}, false},
        {"another button", {{25, 0}, {25, 2}, {25, 0}}, false},
    };
    for (const auto& c : clicks) {
        SCOPED_TRACE(c.what);
        m = Own<MomMouseCollision>(MOM_MOUSE_COLLISION_TYPE_ID,
                                   MomBuildMouseCollisionParams(p, {}, {}, {click}));
        ASSERT_FALSE(m->IsFailed());
        s->SetHidden(1);
        for (const auto& f : c.frames) {
            frame(f.first, 5, f.second);
        }
        EXPECT_EQ(visible(), c.runs);
    }
    // Press (0) and release (1) entries while inside.
    m = Own<MomMouseCollision>(MOM_MOUSE_COLLISION_TYPE_ID,
                               MomBuildMouseCollisionParams(p, {}, {}, {{0, 0, click.command}}));
    s->SetHidden(1);
    frame(25, 5, 0);
    frame(25, 5, 1);
    EXPECT_TRUE(visible());

    // The vertex box as the field: bounds (-1, -1) to (3, 2) at the world position.
    EscVertexData v[2] = {{0, 0, 0xFFFFFFFFu, -1, -1, 0}, {0, 0, 0xFFFFFFFFu, 3, 2, 0}};
    essences = {{ESC_VERTEX_TYPE_ID, LwkBuildVertexBlock(std::vector<EscVertexData>(v, v + 2))}};
    p.rectSource = 1;
    m = Own<MomMouseCollision>(MOM_MOUSE_COLLISION_TYPE_ID, MomBuildMouseCollisionParams(p, {}, {}, {}));
    frame(0, 0, 0);
    auto* field = dynamic_cast<LwkMouseRect*>(LwkGetMouse()->FindField(m->GetFieldId()));
    ASSERT_NE(field, nullptr);
    float x, y, w, h;
    field->GetRect(&x, &y, &w, &h);
    EXPECT_FLOAT_EQ(x, 19);
    EXPECT_FLOAT_EQ(y, -1);
    EXPECT_FLOAT_EQ(w, 4);
    EXPECT_FLOAT_EQ(h, 3);
    // Destroyed, the field goes; a field removed behind its back fails the behaviour.
    const int32_t id = m->GetFieldId();
    this->m.reset();
    EXPECT_EQ(LwkGetMouse()->FindField(id), nullptr);
    m = Own<MomMouseCollision>(MOM_MOUSE_COLLISION_TYPE_ID, MomBuildMouseCollisionParams(p, {}, {}, {}));
    LwkGetMouse()->RemoveFieldById(m->GetFieldId());
    frame(0, 0, 0);
    EXPECT_TRUE(m->IsFailed());
    // Field id -2: the base plus the instance index.
    p.fieldId = -2;
    EXPECT_EQ(Own<MomMouseCollision>(MOM_MOUSE_COLLISION_TYPE_ID, MomBuildMouseCollisionParams(p, {}, {}, {}))
                  ->GetFieldId(),
              300);
    this->m.reset();
}
