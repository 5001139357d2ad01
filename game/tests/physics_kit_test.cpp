/*
 * Checks the character collision managers, the table of per-enemy shapes and the background
 * collider sets against small hand-made data. The fixture builds a task tree with the attack, body
 * and background managers and puts one sphere into the table; collisions made inside a test then
 * enter the managers' lists on construction and leave them on destruction. Frames are stepped by
 * hand, and what a collision receives is read back from the messages its OnHit stored. Binary
 * input comes from the writer classes, so that a test can spoil a single header word or cut the
 * bytes short and expect a refusal.
 */
#include "scene/char_collision_bank_writer.h"
#include "scene/char_collision_kit.h"

#include "physics_test_support.h"

#include "app/pause_mgr.h"
#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using physics_test::MessageCatcher;
using physics_test::V;

// Stands at the top of the tree as the parent that the three managers are created under.
class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// Collects the messages a collision receives.
class Target : public CCharaCollision {
public:
    // CharaColliNoModel() stands in for a skeleton, so the shapes are placed by the collision's
    // own matrix. The default kind enters both the attack manager's and the body manager's
    // collision lists.
    Target(int32_t enemyNo, int32_t kind = CHARA_COLLI_BODY)
        : CCharaCollision(enemyNo, nullptr, CharaColliNoModel(), 0, kind) {}
    // The message's attack record lives only for the call: its id is kept.
    void OnHit(const CColliMsg* msg) override {
        // The copied message still holds the attack pointer, which must not be followed once OnHit
        // has returned. An id of -1 marks a message that came without an attack.
        messages.push_back(*msg);
        attackIds.push_back(msg->attack ? msg->attack->id : -1);
    }
    std::vector<CColliMsg> messages;
    std::vector<int32_t> attackIds;
};

// Builds a pure translation: the offset sits in elements 12 to 14, and the rest stays identity.
ZeMatrix At(float x, float y, float z) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[12] = x, m.m[13] = y, m.m[14] = z;
    return m;
}

class KitTest : public ::testing::Test {
protected:
    // The managers have to exist before a test makes its first collision, because the constructor
    // registers with them. The local bytes die when SetUp returns, so tests rely on the table
    // entry being usable without them.
    void SetUp() override {
        PauseMgr_Init();
        system = new RvTaskSystem();
        root = new RootTask(system);
        attack = CAttackColliMgr::Create(root);
        body = CBodyColliMgr::Create(root);
        bg = CBgColliMgr::Create(root);
        CharaColliEntryWriter sphere;
        sphere.AddSphere(0, 1.0f);
        const std::vector<uint8_t> bytes = sphere.Build();
        ASSERT_TRUE(CharaColliTable_BuildFromData(kSphereEnemy, bytes.data(), bytes.size()));
    }
    void TearDown() override {
        // Deleting the system also takes down the managers, which the null getters below confirm.
        // A test's own collisions are locals and are gone by now, so they left the lists while the
        // managers were still alive.
        delete system;
        EXPECT_EQ(AttackColliMgr_Get(), nullptr);
        EXPECT_EQ(BgColliMgr_Get(), nullptr);
        CharaColliTable_Clear();
        PauseMgr_Init();
    }
    // Enemy number whose table entry is one sphere of radius 1 on joint 0. The distances in the
    // tests below are worked out from that radius.
    static constexpr int32_t kSphereEnemy = 5;

    RvTaskSystem* system = nullptr;
    RootTask* root = nullptr;
    CAttackColliMgr* attack = nullptr;
    CBodyColliMgr* body = nullptr;
    CBgColliMgr* bg = nullptr;
};

// After a and a null are in the list, b takes the null's slot and the size stays 2. Unregistering
// a then moves b and c forward instead of leaving a new null behind.
TEST_F(KitTest, ListsReuseEmptySlotsBeforeAppending) {
    std::vector<CCharaCollision*> list;
    CCharaCollision a(CHARA_COLLI_BODY), b(CHARA_COLLI_BODY), c(CHARA_COLLI_BODY);
    CCharaColliMgrBase::Register(&list, &a);
    list.push_back(nullptr);
    CCharaColliMgrBase::Register(&list, &b);
    EXPECT_EQ(list, (std::vector<CCharaCollision*>{&a, &b}));
    CCharaColliMgrBase::Register(&list, &c);
    CCharaColliMgrBase::Unregister(&list, &a);
    EXPECT_EQ(list, (std::vector<CCharaCollision*>{&b, &c}));  // the gap is closed
    CCharaColliMgrBase::Unregister(&list, &a);                 // absent: nothing
    EXPECT_EQ(list.size(), 2u);
}

TEST_F(KitTest, CollisionsJoinAndLeaveTheListsByKind) {
    {
        Target enemy(kSphereEnemy);
        CCharaCollision attacker(kSphereEnemy, nullptr, CharaColliNoModel(), 0, CHARA_COLLI_ATTACK);
        // The cast selects the constructor that takes a pointer rather than the one that takes a
        // kind. The result is of the single kind: attacks can find it, but it is absent from the
        // body list.
        CCharaCollision single(static_cast<const void*>(nullptr));
        CCharaCollision loose(CHARA_COLLI_BODY);  // registers nothing
        EXPECT_EQ(attack->AttackList(), (std::vector<CCharaCollision*>{&attacker}));
        EXPECT_EQ(attack->CollisionList(), (std::vector<CCharaCollision*>{&enemy, &single}));
        EXPECT_EQ(body->CollisionList(), (std::vector<CCharaCollision*>{&enemy}));
        EXPECT_EQ(single.m_kind, CHARA_COLLI_SINGLE);
    }
    // The inner scope has ended, so the destructors must have taken their entries out of all three
    // lists.
    EXPECT_TRUE(attack->AttackList().empty());
    EXPECT_TRUE(attack->CollisionList().empty());
    EXPECT_TRUE(body->CollisionList().empty());
}

TEST_F(KitTest, TheAttackQueueKeepsEachKindAsLongAsItShould) {
    // One row is one attack tested for one frame: how many messages it should cause and whether it
    // is still queued afterwards.
    struct Case {
        int32_t kind;
        bool aimed;  // through the target
        int hitsFirst;
        bool staysAfterFirst;
    };
    // Kind 1 waits in the queue until it hits. Kinds 2 and 3 stay even after a hit. Kind 4 leaves
    // after its first tested frame, hit or miss. Kind 5 is covered for a hit only, and leaves.
    const Case cases[] = {
        {1, true, 1, false}, {1, false, 0, true}, {2, true, 1, true}, {3, true, 1, true},
        {4, true, 1, false}, {4, false, 0, false}, {5, true, 1, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "kind " << c.kind << (c.aimed ? " aimed" : " wide"));
        Target target(kSphereEnemy);
        target.SetWorldMatrix(At(0, 0, 0));
        // A wide attack runs 10 units beside the target, far more than the sphere's radius of 1
        // plus the attack's 0.2. An aimed one passes straight through the centre from y = -3 to y
        // = 3.
        const float x = c.aimed ? 0.0f : 10.0f;
        attack->AddAttack(CAttackRecord{c.kind, 77, 0, V(x, -3, 0), V(x, 3, 0), 0.2f, nullptr});
        attack->RunFrame();  // joins the queue after this frame's test
        attack->FreeFrame();
        EXPECT_TRUE(target.messages.empty());
        ASSERT_EQ(attack->GetQueue().size(), 1u);

        // The second frame is the first that tests the queued attack, so hits are counted from
        // here.
        attack->RunFrame();
        attack->FreeFrame();
        EXPECT_EQ(static_cast<int>(target.messages.size()), c.hitsFirst);
        if (!target.messages.empty()) {
            EXPECT_EQ(target.messages[0].type, 0);
            EXPECT_EQ(target.attackIds[0], 77);
            EXPECT_NEAR(target.messages[0].point.x, 0.0f, 1e-4f);
        }
        EXPECT_EQ(attack->GetQueue().size(), c.staysAfterFirst ? 1u : 0u);
        // Removal goes by id and is harmless if the attack has already left. It also empties the
        // queue for the next row, since the manager is shared by all rows.
        attack->RemoveAttack(77);
        EXPECT_TRUE(attack->GetQueue().empty());
    }
}

// The first record is queued and removed by id before a frame can test it. The second carries its
// done word from the start: it still joins the queue for one frame, then drops out in the next
// without hitting the target, although its path is the same as an aimed attack's.
TEST_F(KitTest, AKindTwoAttackLeavesOnceItsDoneWordIsSet) {
    Target target(kSphereEnemy);
    CAttackRecord record{2, 1, 0, V(0, -3, 0), V(0, 3, 0), 0.2f, nullptr};
    attack->AddAttack(record);
    attack->RunFrame();
    attack->FreeFrame();
    attack->RemoveAttack(1);
    record.done = 1;
    attack->AddAttack(record);
    attack->RunFrame();
    attack->FreeFrame();
    ASSERT_EQ(attack->GetQueue().size(), 1u);
    attack->RunFrame();
    attack->FreeFrame();
    EXPECT_TRUE(attack->GetQueue().empty());
    EXPECT_TRUE(target.messages.empty());
}

TEST_F(KitTest, AttacksSkipPassiveDisabledAndTheirOwnCollision) {
    Target passive(kSphereEnemy), disabled(kSphereEnemy), self(kSphereEnemy);
    passive.SetPassive(true);
    disabled.SetDisabled(true);
    // The record's last field names the collision the attack belongs to, which is why self is
    // spared. Kind 3 is used because it remains queued, and two frames are run because the attack
    // joins only after the first frame's test.
    attack->AddAttack(CAttackRecord{3, 1, 0, V(0, -3, 0), V(0, 3, 0), 0.2f, &self});
    attack->RunFrame();
    attack->FreeFrame();
    attack->RunFrame();
    attack->FreeFrame();
    EXPECT_TRUE(passive.messages.empty());
    EXPECT_TRUE(disabled.messages.empty());
    EXPECT_TRUE(self.messages.empty());
}

// Two spheres of radius 1 with centres 1.5 apart overlap, since 1.5 is less than 2, and the
// contact point lies halfway at x = 0.75. The third, at x = 10, touches neither.
TEST_F(KitTest, BodiesInContactBothHearOfTheirPartner) {
    Target a(kSphereEnemy), b(kSphereEnemy), far(kSphereEnemy);
    a.SetWorldMatrix(At(0, 0, 0));
    b.SetWorldMatrix(At(1.5f, 0, 0));
    far.SetWorldMatrix(At(10, 0, 0));
    body->RunFrame();
    body->LateUpdateAfterChildren();
    ASSERT_EQ(a.messages.size(), 1u);
    ASSERT_EQ(b.messages.size(), 1u);
    // Type 1 marks a body contact, whereas an attack's message has type 0.
    EXPECT_EQ(a.messages[0].type, 1);
    EXPECT_EQ(a.messages[0].partner, &b);
    EXPECT_EQ(b.messages[0].partner, &a);
    EXPECT_NEAR(a.messages[0].point.x, 0.75f, 1e-4f);
    EXPECT_TRUE(far.messages.empty());

    b.SetDisabled(true);
    body->RunFrame();
    body->LateUpdateAfterChildren();
    // The count is still the 1 from the first frame: a disabled partner brings no message to the
    // other side either.
    EXPECT_EQ(a.messages.size(), 1u);
}

// The frame is driven through the task system instead of by direct calls, so the pause level takes
// effect. Neither collision is given a matrix, so both spheres sit at the same place and touch as
// soon as the level is back at 0.
TEST_F(KitTest, NothingIsTestedAbovePauseLevelZero) {
    Target a(kSphereEnemy), b(kSphereEnemy);
    PauseMgr_SetTopLevel(1);
    system->RunLateUpdate();
    EXPECT_TRUE(a.messages.empty());
    PauseMgr_SetTopLevel(0);
    system->RunLateUpdate();
    EXPECT_EQ(a.messages.size(), 1u);
}

TEST_F(KitTest, RayQueryFindsTheNearestCapsuleOrSphere) {
    CharaColliEntryWriter capsule;
    capsule.AddCapsule(0, V(-1, 0, 0), V(1, 0, 0), 0.5f);
    const std::vector<uint8_t> bytes = capsule.Build();
    ASSERT_TRUE(CharaColliTable_BuildFromData(9, bytes.data(), bytes.size()));
    Target sphere(kSphereEnemy), bar(9);
    sphere.SetWorldMatrix(At(0, 0, 10));
    bar.SetWorldMatrix(At(0, 0, 5));
    // The frame is run first so that the ray query has this frame's shapes to search.
    attack->RunFrame();
    ZeVector3 hit{};
    // The bar's near surface is at 5 - 0.5 = 4.5 and the sphere's at 10 - 1 = 9, so the bar wins
    // although it was made second. The direction has length 2, and the hit point must not be
    // scaled by it.
    ASSERT_EQ(attack->RayQuery(V(0, 0, 0), V(0, 0, 2), &hit), 1);
    EXPECT_NEAR(hit.z, 4.5f, 1e-4f);
    // Starting at y = 3, the ray passes above both shapes, which reach no higher than 0.5 and 1.
    EXPECT_EQ(attack->RayQuery(V(0, 3, 0), V(0, 0, 1), &hit), 0);
    // The limit of 4 falls short of the bar's surface at 4.5, so the same line that hit before now
    // finds nothing.
    attack->SetRayLength(4.0f);
    EXPECT_EQ(attack->RayQuery(V(0, 0, 0), V(0, 0, 1), &hit), 0);  // beyond the ray's length
    attack->FreeFrame();
    EXPECT_EQ(attack->RayQuery(V(0, 0, 0), V(0, 0, 1), &hit), 0);
}

// The unknown record sits between known ones on purpose: the triangle and quad behind it are found
// only if the walk steps over it by the right size.
TEST_F(KitTest, ShapesFollowTheirJointsAndUnknownKindsAreSkipped) {
    CharaColliEntryWriter writer;
    writer.AddSphere(1, 0.5f);
    const int32_t values[5] = {0, 0, 0, 0, 0};
    writer.AddShape(9, values, {});  // a 24-byte record of an unknown kind
    writer.AddTriangle(0, V(0, 0, 0), V(1, 0, 0), V(0, 0, 1));
    writer.AddQuad(0, V(0, 0, 0), V(1, 0, 0), V(1, 0, 1), V(0, 0, 1));
    writer.AddJoint(1, 2, 3, 4);
    const std::vector<uint8_t> bytes = writer.Build();
    ASSERT_TRUE(CharaColliTable_BuildFromData(11, bytes.data(), bytes.size()));
    int32_t count = 0;
    CharaColliTable_GetShapes(11, &count);
    // The table counts the unknown record too, so it reports 4 shapes where BuildShapes below
    // yields 3.
    EXPECT_EQ(count, 4);
    CharaColliTable_GetJoints(11, &count);
    EXPECT_EQ(count, 1);

    ZeMatrix joints[2];
    ZeMatrixIdentity(&joints[0]);
    // Only joint 1 is moved. The sphere hangs on it and ends at (10, 2, 0), while the triangle and
    // quad on joint 0 get just the collision's own offset.
    joints[1] = At(0, 2, 0);
    CharaColliModel model{joints, 2};
    CCharaCollision c(11, nullptr, &model, 0, CHARA_COLLI_BODY);
    c.SetWorldMatrix(At(10, 0, 0));
    c.BuildShapes();
    ASSERT_EQ(c.GetShapes().size(), 3u);
    EXPECT_EQ(c.GetShapes()[0].kind, CHARA_SHAPE_SPHERE);
    EXPECT_NEAR(c.GetShapes()[0].p[0].x, 10.0f, 1e-5f);
    EXPECT_NEAR(c.GetShapes()[0].p[0].y, 2.0f, 1e-5f);  // joint, then the collision's matrix
    EXPECT_EQ(c.GetShapes()[1].kind, CHARA_SHAPE_TRIANGLE);
    EXPECT_EQ(c.GetShapes()[2].kind, CHARA_SHAPE_QUAD);
    EXPECT_NEAR(c.GetShapes()[2].p[2].z, 1.0f, 1e-5f);
}

// Spoils a sound entry in one way per row. Each row must be refused as a whole, leave the number
// absent from the table and name the enemy in its message.
TEST_F(KitTest, BrokenEnemyEntriesAreRefusedAndStayAbsent) {
    CharaColliEntryWriter writer;
    writer.AddCapsule(0, V(0, 0, 0), V(0, 1, 0), 0.3f);
    writer.AddSphere(0, 0.5f);
    writer.AddJoint(0, 0, 0, 0);
    writer.AddRagA(1, 2, 3);
    writer.AddRagB(4, 5, 6);
    const std::vector<uint8_t> good = writer.Build();
    struct Case {
        const char* name;
        size_t patchAt;  // header word to overwrite, or SIZE_MAX for none
        int32_t value;
        size_t cutTo;  // bytes kept (SIZE_MAX: all)
    };
    // As these rows use it, the 32-byte header holds the shape, joint and rag-doll counts at bytes
    // 0, 4 and 8, and the shape and rag-doll offsets at 16 and 28. The overflow row matters
    // because 0x7FFFFFFF records of 24 bytes come to -24 in 32-bit arithmetic, which a plain size
    // comparison would let through.
    const Case cases[] = {
        {"shorter than the header", SIZE_MAX, 0, 31},
        {"negative shape count", 0, -1, SIZE_MAX},
        {"shape count beyond the data", 0, 1000000, SIZE_MAX},
        {"shape count overflowing 32 bits", 0, 0x7FFFFFFF, SIZE_MAX},
        {"negative joint count", 4, -2, SIZE_MAX},
        {"rag-doll count beyond the data", 8, 50, SIZE_MAX},
        {"rag-doll offset beyond the data", 28, 0x7FFFFFF0, SIZE_MAX},
        {"negative shape offset", 16, -8, SIZE_MAX},
        {"cut inside the capsule's data", SIZE_MAX, 0, 32 + 24 + 30},
        {"cut inside the rag-doll array", SIZE_MAX, 0, good.size() - 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        // SIZE_MAX switches a step off, so a row either patches a word or cuts the tail. The cut
        // to 32 + 24 + 30 = 86 bytes keeps the header, one record and 30 bytes more.
        if (c.patchAt != SIZE_MAX) CharaColliPatchWord(&bytes, c.patchAt, c.value);
        if (c.cutTo != SIZE_MAX) bytes.resize(c.cutTo);
        MessageCatcher catcher;
        // An exact-size heap copy, so that AddressSanitizer sees any read past the end.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size()]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        EXPECT_FALSE(CharaColliTable_BuildFromData(20, exact.get(), bytes.size()));
        EXPECT_EQ(CharaColliTable_Find(20), nullptr);
        EXPECT_NE(MessageCatcher::Text().find("enemy 20"), std::string::npos) << MessageCatcher::Text();
    }
    // The unspoilt bytes load under the same number, so the refusals above left nothing behind
    // that blocks it.
    EXPECT_TRUE(CharaColliTable_BuildFromData(20, good.data(), good.size()));
    int32_t count = 0;
    const uint8_t* rag = CharaColliTable_GetRagDoll(20, &count);
    EXPECT_EQ(count, 1);
    int32_t first = 0;
    // The rag-doll data comes back as plain bytes, so the word is copied out rather than read
    // through a cast pointer. It is the 1 given first to AddRagA.
    std::memcpy(&first, rag, 4);
    EXPECT_EQ(first, 1);
    CharaColliTable_Remove(20);
    EXPECT_EQ(CharaColliTable_Find(20), nullptr);
}

// With a real model the collision takes its own copy of the rag-doll data and clears
// m_ownsNothing. Without one it owns nothing and the flag is 1.
TEST_F(KitTest, RagDollDataIsOwnedWithARealModel) {
    CharaColliEntryWriter writer;
    writer.AddSphere(0, 0.5f);
    writer.AddRagA(1, 2, 3);
    writer.AddRagB(4, 5, 6);
    const std::vector<uint8_t> bytes = writer.Build();
    ASSERT_TRUE(CharaColliTable_BuildFromData(21, bytes.data(), bytes.size()));
    ZeMatrix joint;
    ZeMatrixIdentity(&joint);
    CharaColliModel model{&joint, 1};
    CCharaCollision owned(21, nullptr, &model, 0, CHARA_COLLI_BODY);
    EXPECT_EQ(owned.m_ownsNothing, 0);
    EXPECT_EQ(owned.m_count, 2);
    CharaColliTable_Remove(21);  // the copy outlives the table entry
    EXPECT_EQ(owned.m_arrayB[0], 4);
    // Number 21 has left the table by now, and a collision without a model can still be made for
    // it.
    CCharaCollision borrowed(21, nullptr, CharaColliNoModel(), 0, CHARA_COLLI_BODY);
    EXPECT_EQ(borrowed.m_ownsNothing, 1);
}

// Runs without the fixture, so the numbers are absent. EXPECT_DEATH executes its block in a child
// process, which lets the three stops be checked in turn; the brackets are escaped because the
// expected text is a regular expression.
TEST(KitDeathTest, AMissingEnemyNumberStops) {
    EXPECT_DEATH(
        {
            OxDebugInit();
            int32_t count = 0;
            CharaColliTable_GetShapes(7, &count);
        },
        "ENEMY NO \\[7\\] COLLISION MISS");
    EXPECT_DEATH(
        {
            OxDebugInit();
            CharaColliTable_GetJoints(8, nullptr);
        },
        "ENEMY NO \\[8\\] JOINT MISS");
    EXPECT_DEATH(
        {
            OxDebugInit();
            CharaColliTable_GetRagDoll(9, nullptr);
        },
        "ENEMY NO \\[9\\] RAG MISS");
}

// ---- background colliders ----------------------------------------------------------------------

TEST(KitFilter, FilterCodesSelectByAttribute) {
    // The order here fixes the meaning of the six flags in each row below.
    const int32_t attributes[] = {0, 5, 8, 9, 10, 11};
    struct Case {
        int code;
        bool takes[6];  // for 0, 5, 8, 9, 10, 11
    };
    // Codes 3 and 12 take all six attributes, and code 0 all but 8. Codes 4, 5, 6 and 8 pick out
    // one value each: 8, 9, 10 and 5. Codes 1 and 11 agree on these samples, taking 0, 5 and 11.
    const Case cases[] = {
        {0, {true, true, false, true, true, true}},     {1, {true, true, false, false, false, true}},
        {2, {true, false, false, true, true, false}},   {3, {true, true, true, true, true, true}},
        {4, {false, false, true, false, false, false}}, {5, {false, false, false, true, false, false}},
        {6, {false, false, false, false, true, false}}, {7, {false, false, false, true, true, false}},
        {8, {false, true, false, false, false, false}}, {9, {true, true, false, false, true, true}},
        {10, {true, false, false, false, false, true}}, {11, {true, true, false, false, false, true}},
        {12, {true, true, true, true, true, true}},
    };
    for (const Case& c : cases) {
        for (int i = 0; i < 6; ++i) {
            EXPECT_EQ(BgColliFilterAccepts(c.code, attributes[i]), c.takes[i])
                << "code " << c.code << " attribute " << attributes[i];
        }
    }
}

// The triangle covers the half of the square where x + z is at most 0, so probes at (-0.5, -0.5)
// are inside it and the one at (0.9, 0.9) is not.
TEST(KitSegment, SegmentTestsOnOneTriangle) {
    BgColliderSetWriter writer;
    writer.AddTriangle(V(-1, 0, -1), V(-1, 0, 1), V(1, 0, -1), 0);  // normal +y
    std::vector<BgCollider> set;
    const std::vector<uint8_t> bytes = writer.Build(false);
    ASSERT_TRUE(BgColliderSet_Parse(bytes.data(), bytes.size(), &set, "one"));
    ASSERT_EQ(set.size(), 1u);
    EXPECT_NEAR(set[0].normal.y, 1.0f, 1e-6f);
    struct Case {
        const char* name;
        ZeVector3 start, end;
        float radius;
        bool hit;
        float t;
    };
    // An end 0.0005 short of the plane, or a start 0.0005 past it, still counts and t is clamped
    // to 0 or 1; a gap of 0.002 is a miss. For the sphere the centre stops at y = 0.5, so t = (2 -
    // 0.5) / 2 = 0.75. Hits count from both sides.
    const Case cases[] = {
        {"straight through", V(-0.5f, 1, -0.5f), V(-0.5f, -1, -0.5f), 0.0f, true, 0.5f},
        {"parallel to the plane", V(-0.5f, 0, -0.5f), V(0.5f, 0.00001f, -0.5f), 0.0f, false, 0},
        {"stops just short: clamped to 1", V(-0.5f, 1.0005f, -0.5f), V(-0.5f, 0.0005f, -0.5f), 0.0f, true, 1.0f},
        {"stops too short", V(-0.5f, 1.002f, -0.5f), V(-0.5f, 0.002f, -0.5f), 0.0f, false, 0},
        {"starts just past: clamped to 0", V(-0.5f, -0.0005f, -0.5f), V(-0.5f, -1.0005f, -0.5f), 0.0f, true, 0.0f},
        {"outside the edges", V(0.9f, 1, 0.9f), V(0.9f, -1, 0.9f), 0.0f, false, 0},
        {"from below", V(-0.5f, -1, -0.5f), V(-0.5f, 1, -0.5f), 0.0f, true, 0.5f},
        {"a sphere stops above the plane", V(-0.5f, 2, -0.5f), V(-0.5f, 0, -0.5f), 0.5f, true, 0.75f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        float t = -1.0f;
        ZeVector3 point{};
        EXPECT_EQ(BgColliderSegmentTest(set[0], c.start, c.end, c.radius, &t, &point), c.hit);
        if (c.hit) {
            EXPECT_NEAR(t, c.t, 1e-4f);
            // The point lies on the plane even for the sphere, whose centre is then 0.5 above it.
            // The looser tolerance leaves room for the clamped rows, which end 0.0005 away.
            EXPECT_NEAR(point.y, 0.0f, 1e-3f);
        }
    }
}

class BgKitTest : public KitTest {
protected:
    // Two stacked squares at y = 1 (attribute 8) and y = 2 (attribute 0), the lower first.
    std::vector<uint8_t> Stack() {
        // Each level is one triangle, covering the half where x + z is at most 0. The queries
        // below go down at (-0.5, -0.5), where they meet both.
        BgColliderSetWriter writer;
        writer.AddTriangle(V(-1, 1, -1), V(-1, 1, 1), V(1, 1, -1), 8);
        writer.AddTriangle(V(-1, 2, -1), V(-1, 2, 1), V(1, 2, -1), 0);
        return writer.Build(true);
    }
};

TEST_F(BgKitTest, QueriesKeepTheNearestOrStopAtTheFirstThroughTheFilter) {
    const std::vector<uint8_t> bytes = Stack();
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 1, 3, identity, false));
    CBgColliMgr::Hit hit{};
    // From y = 3 down to 0 the ray meets y = 2 at t = 1/3 and y = 1 at t = 2/3. Filter code 3
    // takes both, so the nearer one is kept although it comes second in the set.
    ASSERT_TRUE(bg->SegmentQuery(V(-0.5f, 3, -0.5f), V(-0.5f, 0, -0.5f), 3, &hit));
    EXPECT_NEAR(hit.point.y, 2.0f, 1e-4f);
    EXPECT_EQ(hit.key, CBgColliMgr::MakeKey(0, 1, 3));
    ASSERT_TRUE(bg->SegmentQuery(V(-0.5f, 3, -0.5f), V(-0.5f, 0, -0.5f), 3, &hit, true));
    EXPECT_NEAR(hit.point.y, 1.0f, 1e-4f);  // the first in the set's order
    ASSERT_TRUE(bg->SegmentQuery(V(-0.5f, 3, -0.5f), V(-0.5f, 0, -0.5f), 4, &hit));
    EXPECT_EQ(hit.attribute, 8);  // code 4 takes attribute 8 only
    // From y = 1.5 only the lower triangle is in reach, and its attribute 8 is the one that code 0
    // refuses.
    ASSERT_TRUE(bg->SegmentQuery(V(-0.5f, 1.5f, -0.5f), V(-0.5f, 0, -0.5f), 0, &hit) == false);
    ASSERT_TRUE(bg->SweepQuery(V(-0.5f, 4, -0.5f), V(-0.5f, 0, -0.5f), 0.5f, 3, &hit));
    // The centre moves from 4 to 2.5 on a path of length 4, and 1.5 / 4 = 0.375.
    EXPECT_NEAR(hit.t, 0.375f, 1e-4f);  // the sphere's centre stops at 2.5
    // Four segment queries and one sweep were made; the one that found nothing counts as well. The
    // late update starts the count again.
    EXPECT_EQ(bg->GetFrameQueryCount(), 5);
    bg->LateUpdateAfterChildren();
    EXPECT_EQ(bg->GetFrameQueryCount(), 0);
}

TEST_F(BgKitTest, PlacementTurnsAndMovesTheSet) {
    BgColliderSetWriter writer;
    writer.AddTriangle(V(0, 0, 0), V(0, 1, 0), V(0, 0, 1), 3);  // in the x = 0 plane
    const std::vector<uint8_t> bytes = writer.Build(false);
    ZeMatrix placement;
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    // 0x4000 is a quarter turn. The translation is set after the turn, so the move of 5 along x is
    // not turned with it.
    ZeMatrixRotateY(&placement, &identity, 0x4000);
    const ZeVector3 move = V(5, 0, 0);
    ZeMatrixSetTranslation(&placement, &move);
    uint32_t key = 0;
    ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 1, 1, placement, false, &key));
    const CBgColliMgr::Set* set = bg->FindSet(key);
    ASSERT_NE(set, nullptr);
    // The sign depends on the direction of the turn, so only the size is compared. The edge that
    // ran along z now runs from x = 5 to 6, which gives the lower bound checked next.
    EXPECT_NEAR(std::fabs(set->colliders[0].normal.z), 1.0f, 1e-5f);  // x turned into z
    EXPECT_NEAR(set->lo.x, 5.0f, 1e-4f);
}

// A key is made of an instance and two set numbers. With the flag false the set claims instance 0
// and is refused if that is taken; with it true the lowest free instance is used.
TEST_F(BgKitTest, SetsTakeInstancesZeroTo255AndFrameSetsAreDropped) {
    const std::vector<uint8_t> bytes = Stack();
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 4, 9, identity, false));
    EXPECT_FALSE(bg->AddSetFromData(bytes.data(), bytes.size(), 4, 9, identity, false));  // key taken
    for (int i = 1; i < 256; ++i) {
        uint32_t key = 0;
        ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 4, 9, identity, true, &key));
        EXPECT_EQ(key, CBgColliMgr::MakeKey(i, 4, 9));
    }
    EXPECT_EQ(bg->GetSetCount(), 256u);
    // A gap in the middle shows that the search starts from the lowest instance and does not
    // continue after the last one given out.
    bg->RemoveSet(CBgColliMgr::MakeKey(17, 4, 9));
    uint32_t key = 0;
    ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 4, 9, identity, true, &key));
    EXPECT_EQ(key, CBgColliMgr::MakeKey(17, 4, 9));  // the first free instance
    // With all instances in use the call stops the program instead of returning false. That
    // happens in the child process, so the sets here are unchanged for the checks that follow.
    EXPECT_DEATH(
        {
            OxDebugInit();
            bg->AddSetFromData(bytes.data(), bytes.size(), 4, 9, identity, true);
        },
        "all 256 instances");

    // Probes both ends of the range dropped at the frame's end: second numbers 0x100 and 0x1FF go,
    // and 0x200 is the first one past it that stays.
    ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 2, 0x100, identity, false));
    ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 2, 0x1FF, identity, false));
    ASSERT_TRUE(bg->AddSetFromData(bytes.data(), bytes.size(), 2, 0x200, identity, false));
    bg->LateUpdateAfterChildren();
    EXPECT_EQ(bg->FindSet(CBgColliMgr::MakeKey(0, 2, 0x100)), nullptr);
    EXPECT_EQ(bg->FindSet(CBgColliMgr::MakeKey(0, 2, 0x1FF)), nullptr);
    EXPECT_NE(bg->FindSet(CBgColliMgr::MakeKey(0, 2, 0x200)), nullptr);
}

TEST_F(BgKitTest, BrokenColliderSetsAreRefused) {
    const std::vector<uint8_t> good = Stack();  // -1, count 2, two triangles
    struct Case {
        const char* name;
        size_t patchAt;
        int32_t value;
        size_t cutTo;
    };
    // Word 0 is the flag and word 4 the count, so a count of 3 claims one triangle more than the
    // data holds. The last cut removes a single byte, which is enough for a refusal.
    const Case cases[] = {
        {"empty", SIZE_MAX, 0, 0},
        {"only the flag word", SIZE_MAX, 0, 4},
        {"negative count", 4, -3, SIZE_MAX},
        {"count beyond the data", 4, 3, SIZE_MAX},
        {"count overflowing 32 bits", 4, 0x7FFFFFFF, SIZE_MAX},
        {"cut inside a triangle", SIZE_MAX, 0, good.size() - 1},
    };
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::vector<uint8_t> bytes = good;
        if (c.patchAt != SIZE_MAX) CharaColliPatchWord(&bytes, c.patchAt, c.value);
        if (c.cutTo != SIZE_MAX) bytes.resize(c.cutTo);
        // The array is one byte longer than the data so that the empty row has storage too; the
        // size passed on is still the real one.
        std::unique_ptr<uint8_t[]> exact(new uint8_t[bytes.size() + 1]);
        std::copy(bytes.begin(), bytes.end(), exact.get());
        MessageCatcher catcher;
        EXPECT_FALSE(bg->AddSetFromData(exact.get(), bytes.size(), 1, 2, identity, false));
        EXPECT_NE(MessageCatcher::Text().find("set (1, 2)"), std::string::npos) << MessageCatcher::Text();
    }
    // A refusal must not leave a half-made set registered.
    EXPECT_EQ(bg->GetSetCount(), 0u);
    EXPECT_FALSE(bg->AddSet(40, 0, 1, 2, V(0, 0, 0), 0, false));  // no such bank loaded
    const std::vector<uint8_t> unflagged = [] {
        BgColliderSetWriter w;
        w.AddTriangle(V(0, 0, 0), V(0, 0, 1), V(1, 0, 0), 1);
        return w.Build(false);
    }();
    // The flag word is optional: data that begins directly with the count loads as well. It takes
    // the key (1, 2) used by the refused rows, which shows that they left it free.
    EXPECT_TRUE(bg->AddSetFromData(unflagged.data(), unflagged.size(), 1, 2, identity, false));
}

}  // namespace
