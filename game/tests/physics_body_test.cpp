/*
 * Tests the physics wrappers against the Bullet objects beneath them: shape dimensions and
 * scaling, body transforms, broadphase filters and contact reports. Shapes and bodies are
 * reference counted. A test usually creates a shape, hands it to a body or compound that takes its
 * own reference, and then releases its own. Tests that need a world take it from the fixture,
 * where bodies are added directly but leave through a queue that has to be flushed.
 */
#include "physics_test_support.h"

#include "app/game_math.h"

#include <BulletCollision/CollisionShapes/btCylinderShape.h>
#include <BulletCollision/NarrowPhaseCollision/btManifoldPoint.h>
#include <BulletDynamics/Dynamics/btDiscreteDynamicsWorld.h>
#include <BulletDynamics/Dynamics/btRigidBody.h>

#include <cmath>

using namespace physics_test;

namespace {

constexpr float kPi = 3.14159265f;

// Under the identity transform the world box is the shape's own extent, so the returned vector
// holds full sizes, not half extents. Bullet may include the collision margin in it, which is why
// some callers use wide tolerances.
btVector3 AabbSize(const CollisionShape& shape) {
    btVector3 lo, hi;
    btTransform identity;
    identity.setIdentity();
    shape.GetPhysicsShape()->getAabb(identity, lo, hi);
    return hi - lo;
}

TEST(PhysicsShape, CapsuleAndCylinderDimensions) {
    CapsuleShape* capsule = new CapsuleShape(0.36f, 1.12f);
    // The height argument covers only the straight part between the cap centres: 1.12 + 2 * 0.36 =
    // 1.84 in total.
    EXPECT_NEAR(AabbSize(*capsule).y(), 1.84f, 1e-4f);
    EXPECT_NEAR(AabbSize(*capsule).x(), 0.72f, 1e-4f);
    EXPECT_EQ(capsule->GetRadius(), 0.36f);
    EXPECT_EQ(capsule->GetHeight(), 1.12f);
    capsule->Release();

    // Radius 1, half height 3: the long side lies along the asked axis; values other than 0 and
    // 2 give Y.
    const struct {
        int axis;
        int up;
    } axes[] = {{0, 0}, {1, 1}, {2, 2}, {7, 1}, {-1, 1}};
    for (const auto& a : axes) {
        SCOPED_TRACE(a.axis);
        CylinderShape* cylinder = new CylinderShape(1.0f, 3.0f, a.axis);
        EXPECT_EQ(static_cast<btCylinderShape*>(cylinder->GetPhysicsShape())->getUpAxis(), a.up);
        const btVector3 size = AabbSize(*cylinder);
        for (int i = 0; i < 3; ++i) {
            // The third argument picks the long axis: 2 * 3 = 6 along it and 2 * 1 = 2 across.
            // Axis 7 falls back to Y, so there size[1] is the 6.
            EXPECT_NEAR(size[i], i == a.up ? 6.0f : 2.0f, 0.1f);
        }
        EXPECT_EQ(cylinder->GetRadius(), 1.0f);
        EXPECT_EQ(cylinder->GetHeight(), 3.0f);
        cylinder->Release();
    }
}

TEST(PhysicsShape, ScalingAndTypes) {
    BoxShape* box = new BoxShape(V(1, 2, 3));
    EXPECT_EQ(box->GetType(), COLLISION_SHAPE_BOX);
    // The user pointer leads from the Bullet shape back to its wrapper.
    EXPECT_EQ(box->GetPhysicsShape()->getUserPointer(), box);
    box->SetLocalScaling(V(2, 3, 4));
    const ZeVector3 scale = box->GetLocalScaling();
    EXPECT_EQ(scale.x, 2.0f);
    EXPECT_EQ(scale.z, 4.0f);
    box->Release();

    PolygonsShape* empty = new PolygonsShape(ScratchPath("none.col").c_str(), 0xFFFFFFFF);
    empty->SetLocalScaling(V(5, 5, 5));  // nothing without a physics shape
    EXPECT_EQ(empty->GetLocalScaling().y, 1.0f);
    empty->Release();

    // Radius 0.5, height 3, up axis X: long along X (the box includes the margin).
    ConeShape* cone = new ConeShape(0.5f, 3.0f, 0);
    EXPECT_EQ(cone->GetType(), COLLISION_SHAPE_CONE);
    EXPECT_NEAR(AabbSize(*cone).x(), 3.0f, 0.2f);
    EXPECT_NEAR(AabbSize(*cone).y(), 1.0f, 0.2f);
    cone->Release();
}

TEST(PhysicsShape, CompoundGrabsAndReleasesChildrenOnce) {
    SphereShape* sphere = new SphereShape(0.5f);
    BoxShape* box = new BoxShape(V(1, 1, 1));
    CompoundShape* compound = new CompoundShape();
    ZeMatrix local;
    MatIdentity(&local);
    compound->AddChild(sphere, local);
    local.m[12] = 3.0f;
    compound->AddChild(box, local);
    compound->AddChild(sphere, local);
    EXPECT_EQ(compound->GetChildCount(), 3);
    // One reference from creation plus one for each of the two AddChild calls. The same shape may
    // be a child more than once, and each entry counts separately.
    EXPECT_EQ(sphere->GetCount(), 3);
    EXPECT_EQ(compound->GetChild(1), box);
    EXPECT_EQ(compound->GetChild(3), nullptr);
    EXPECT_EQ(compound->GetChild(-1), nullptr);
    // The sphere at the origin reaches x = -0.5 and the box centred at x = 3 reaches 4, which
    // gives 4.5.
    EXPECT_NEAR(AabbSize(*compound).x(), 4.5f, 0.1f);

    compound->ReleaseChildren();
    EXPECT_EQ(compound->GetChildCount(), 0);
    // Both references held by the compound are gone and only the test's own is left, so the shape
    // can still be used.
    EXPECT_EQ(sphere->GetCount(), 1);
    compound->AddChild(box, local);
    compound->Release();  // the destructor releases the rest
    EXPECT_EQ(box->GetCount(), 1);
    sphere->Release();
    box->Release();
}

// Compares rotation matrices instead of angles, because different Euler triples can describe the
// same rotation.
void ExpectSameBasis(const btMatrix3x3& a, const btMatrix3x3& b) {
    for (int r = 0; r < 3; ++r) {
        for (int c = 0; c < 3; ++c) {
            EXPECT_NEAR(a[r][c], b[r][c], 1e-5f) << r << "," << c;
        }
    }
}

TEST(PhysicsBody, EulerConstructionAndSetRotationAgree) {
    const ZeVector3 angles[] = {V(0, kPi / 2, 0), V(0.3f, -1.1f, 0.7f), V(kPi / 2, 0, 0), V(0, 0, -kPi / 3)};
    SphereShape* shape = new SphereShape(1.0f);
    for (const ZeVector3& a : angles) {
        SCOPED_TRACE(testing::Message() << a.x << " " << a.y << " " << a.z);
        // These bodies live on the stack and are destroyed at the end of each pass, giving back
        // their shape references. The count of 1 after the loop depends on that.
        RigidBody by_euler(1.0f, shape, V(1, 2, 3), a);
        RigidBody rotated(1.0f, shape, V(1, 2, 3), V(0, 0, 0));
        rotated.SetRotation(a);
        ExpectSameBasis(by_euler.GetPhysicsBody()->getWorldTransform().getBasis(),
                        rotated.GetPhysicsBody()->getWorldTransform().getBasis());
        // The matrix form: the game matrix of MatFromEuler.
        ZeMatrix m;
        MatFromEuler(&m, a);
        m.m[12] = 1;
        m.m[13] = 2;
        m.m[14] = 3;
        RigidBody by_matrix(1.0f, shape, m);
        ExpectSameBasis(by_euler.GetPhysicsBody()->getWorldTransform().getBasis(),
                        by_matrix.GetPhysicsBody()->getWorldTransform().getBasis());
        ZeVector3 p;
        rotated.GetPosition(&p);
        EXPECT_EQ(p.y, 2.0f);
        ZeVector3 back;
        // The angles read back may differ from the input, so they are judged by building another
        // body from them and comparing its basis.
        by_euler.GetRotation(&back);
        RigidBody again(1.0f, shape, V(0, 0, 0), back);
        ExpectSameBasis(by_euler.GetPhysicsBody()->getWorldTransform().getBasis(),
                        again.GetPhysicsBody()->getWorldTransform().getBasis());
    }
    EXPECT_EQ(shape->GetCount(), 1);
    shape->Release();
}

TEST(PhysicsBody, Matrix3FromEulerKeepsRowLengths) {
    ZeMatrix m;
    MatIdentity(&m);
    m.m[0] = 2.0f;   // row 0 length 2
    m.m[10] = 3.0f;  // row 2 length 3
    m.m[13] = 7.0f;
    // The call replaces the rotation but keeps the length of each row: 2, 1 and 3 here.
    // Translation and the last element stay as they were.
    Matrix3FromEulerAngles(&m, 0.4f, 1.0f, -0.2f);
    ZeVector3 scale;
    MatGetScale(&scale, &m);
    EXPECT_NEAR(scale.x, 2.0f, 1e-5f);
    EXPECT_NEAR(scale.y, 1.0f, 1e-5f);
    EXPECT_NEAR(scale.z, 3.0f, 1e-5f);
    EXPECT_EQ(m.m[13], 7.0f);
    EXPECT_EQ(m.m[15], 1.0f);
}

class PhysicsBodyWorld : public WorldFixture {};

// The group and mask are chosen when the body is added. A static body gets group 2 and mask -3,
// which is every bit except 2, so static bodies are not paired with each other. A kinematic body
// also has zero mass but is filtered like a dynamic one.
TEST_F(PhysicsBodyWorld, MassKindAndBroadphaseFilter) {
    struct Case {
        const char* name;
        float mass;
        bool kinematic;
        bool is_static;
        int group;
        int mask;
    } cases[] = {
        {"static", 0.0f, false, true, 2, -3},
        {"kinematic", 0.0f, true, true, 1, -1},
        {"dynamic", 2.0f, false, false, 1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        BoxShape* shape = new BoxShape(V(1, 1, 1));
        RigidBody* body = new RigidBody(c.mass, shape, V(0, 0, 0), V(0, 0, 0));
        shape->Release();
        btRigidBody* b = body->GetPhysicsBody();
        EXPECT_EQ(b->getUserPointer(), body);
        EXPECT_EQ(b->getLocalInertia().isZero(), c.mass == 0.0f);
        EXPECT_EQ(b->isStaticObject(), c.is_static);
        if (c.kinematic) {
            // Must come before AddBody, since the filter is derived from the flags at that moment.
            // Until this line the massless body still counts as static, as the check above
            // expects.
            b->setCollisionFlags(b->getCollisionFlags() | btCollisionObject::CF_KINEMATIC_OBJECT);
        }
        EXPECT_EQ(body->GetKind(), 1);
        world->AddBody(body);
        ASSERT_NE(b->getBroadphaseHandle(), nullptr);
        EXPECT_EQ(b->getBroadphaseHandle()->m_collisionFilterGroup, c.group);
        EXPECT_EQ(b->getBroadphaseHandle()->m_collisionFilterMask, c.mask);
        EXPECT_TRUE(b->getCollisionFlags() & btCollisionObject::CF_CUSTOM_MATERIAL_CALLBACK);
        world->QueueRemoveBody(body);
        // Queuing only marks the body for removal; the flush takes it out of the broadphase and
        // clears its handle. The test's own reference keeps the body alive for the check that
        // follows.
        world->FlushRemovals();
        EXPECT_EQ(b->getBroadphaseHandle(), nullptr);
        body->Release();
    }
}

TEST_F(PhysicsBodyWorld, GhostIsACollisionObjectWithoutResponse) {
    SphereShape* shape = new SphereShape(1.0f);
    GhostObject* ghost = new GhostObject(shape, V(0, 0, 0), V(0, 0, 0));
    shape->Release();
    EXPECT_EQ(ghost->GetKind(), 2);
    EXPECT_TRUE(ghost->GetPhysicsBody()->getLocalInertia().isZero());
    world->AddBody(ghost);
    btRigidBody* b = ghost->GetPhysicsBody();
    ASSERT_NE(b->getBroadphaseHandle(), nullptr);
    // 16 is Bullet's sensor trigger group. The ghost still has a broadphase handle, so overlaps
    // are found, but the no-response flag stops contacts from pushing anything.
    EXPECT_EQ(b->getBroadphaseHandle()->m_collisionFilterGroup, 16);
    EXPECT_TRUE(b->getCollisionFlags() & btCollisionObject::CF_NO_CONTACT_RESPONSE);
    EXPECT_TRUE(world->IsBodyInWorld(ghost));
    ghost->Release();  // the world keeps it until it is out
}

// A body on a two-part mesh whose second part is the wall.
struct MeshBody {
    MeshBody() {
        ColMeshWriter writer;
        AddQuad(writer, writer.AddGroup(0x8000), 1.0f, 0.0f);
        // The order of AddGroup calls decides the part index: 0x8000 becomes part 0 and 0x800000
        // part 1. The contact cases below rely on these indices.
        writer.AddTriangle(writer.AddGroup(0x800000), V(0, 0, 0), V(0, 1, 0), V(0, 0, 1));
        const std::string path = WriteMesh(writer, "two_parts.col");
        PolygonsShape* shape = new PolygonsShape(path.c_str(), 0xFFFFFFFF);
        body = new RigidBody(0.0f, shape, V(0, 0, 0), V(0, 0, 0));
        shape->Release();
        // The union of both part flags, 0x8000 | 0x800000. A contact reports the flags of the part
        // that was hit, not this combined value.
        body->SetCollisionGroup(0x808000);
    }
    ~MeshBody() { body->Release(); }
    RigidBody* body;
};

TEST(PhysicsBody, NotifyContactForEitherSide) {
    MeshBody mesh;
    SphereShape* shape = new SphereShape(0.5f);
    RigidBody* ball = new RigidBody(1.0f, shape, V(0, 0, 0), V(0, 0, 0));
    shape->Release();
    ball->SetCollisionGroup(0x2000000);

    // A negative distance means penetration, so -0.25 must be reported as a depth of 0.25. The two
    // world points differ so that the test can tell which side's point was passed on.
    btManifoldPoint p(btVector3(0, 0, 0), btVector3(0, 0, 0), btVector3(0, 1, 0), -0.25f);
    p.m_positionWorldOnA = btVector3(1, 2, 3);
    p.m_positionWorldOnB = btVector3(4, 5, 6);

    ContactLog log;
    // The listener gets the point on the other body and a normal turned towards itself. As body 0
    // it sees B's point (4, 5, 6) and normal y = 1; as body 1 it sees A's point (1, 2, 3) and y =
    // -1. For the mesh the part index selects the flags, and part 5 of two gives 0. The ball
    // ignores its index, as the 3 in the third case shows.
    struct Case {
        const char* name;
        RigidBody* listener;
        RigidBody* body0;
        int part0;
        RigidBody* body1;
        int part1;
        ZeVector3 point;
        float normal_y;
        uint32_t self_flags;
        uint32_t other_flags;
        RigidBody* other;
    } cases[] = {
        {"ball is body 0", ball, ball, 0, mesh.body, 1, V(4, 5, 6), 1.0f, 0x2000000, 0x800000, mesh.body},
        {"ball is body 1", ball, mesh.body, 0, ball, 0, V(1, 2, 3), -1.0f, 0x2000000, 0x8000, mesh.body},
        {"mesh is body 1", mesh.body, ball, 3, mesh.body, 1, V(1, 2, 3), -1.0f, 0x800000, 0x2000000, ball},
        {"unknown part", mesh.body, mesh.body, 5, ball, 0, V(4, 5, 6), 1.0f, 0u, 0x2000000, ball},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        c.listener->SetContactListener(ContactListener(&log, &ContactLog::OnContact));
        const int before = log.count;
        c.listener->NotifyContact(p, c.body0, c.part0, c.body1, c.part1);
        ASSERT_EQ(log.count, before + 1);
        EXPECT_EQ(log.last.point.x, c.point.x);
        EXPECT_EQ(log.last.point.z, c.point.z);
        EXPECT_EQ(log.last.normal.y, c.normal_y);
        EXPECT_EQ(log.last.depth, 0.25f);
        EXPECT_EQ(log.last.self, c.listener);
        EXPECT_EQ(log.last.self_flags, c.self_flags);
        EXPECT_EQ(log.last.other, c.other);
        EXPECT_EQ(log.last.other_flags, c.other_flags);
        // An empty listener switches reporting off again, so the ball is silent for the last call
        // after the loop and the count stays at 4.
        c.listener->SetContactListener(ContactListener());
    }
    // No listener: nothing is called.
    ball->NotifyContact(p, ball, 0, mesh.body, 0);
    EXPECT_EQ(log.count, 4);
    ball->Release();
}

TEST(PhysicsBody, RelativeVelocityAtThePoint) {
    SphereShape* shape = new SphereShape(0.5f);
    RigidBody* a = new RigidBody(1.0f, shape, V(0, 0, 0), V(0, 0, 0));
    shape->Release();
    a->GetPhysicsBody()->setLinearVelocity(btVector3(1, 0, 0));
    a->GetPhysicsBody()->setAngularVelocity(btVector3(0, 0, 2));
    // Zeroing leaves other null, which counts as a body at rest, so the first result is the
    // velocity of self alone at the point.
    Contact c = {};
    c.point = V(0, 1, 0);
    c.self = a;
    ZeVector3 v;
    c.GetRelativeVelocity(&v);
    // 1 + (0, 0, 2) x (0, 1, 0) = (1 - 2, 0, 0)
    EXPECT_NEAR(v.x, -1.0f, 1e-6f);
    // With the same body on both sides the two point velocities cancel, spin included, which shows
    // that the other side is subtracted at the same point.
    c.other = a;
    c.GetRelativeVelocity(&v);
    EXPECT_NEAR(v.x, 0.0f, 1e-6f);
    a->Release();
}

}  // namespace
