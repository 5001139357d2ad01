// The track entity base: model variants and their selection, motions by name, the box body of the
// box family built once per piece event, and the release of the variants it holds.
#include "track/gt_entity.h"

#include "app/event_dispatch.h"
#include "scene/node_binder.h"
#include "scene/rigid_body.h"
#include "scene/scene_node.h"
#include "scene_entity_support.h"

#include <gtest/gtest.h>

namespace {

using entitytest::EntityWorld;
using entitytest::LineMotion;

// A box-family entity: its collision is the base's box with the obstacle group.
class BoxEntity : public GTEntity {
public:
    explicit BoxEntity(ZeObject3D* model) : GTEntity(model) {}
    void OnHit(int) override { ++hits; }
    void CreateCollision() override {
        ++builds;
        CreateBoxCollision(kEntityGroupObstacle);
    }
    int hits = 0;
    int builds = 0;
};

class EntityBaseTest : public EntityWorld {
protected:
    void SetUp() override {
        EntityWorld::SetUp();
        root_ = new SceneNode();
        root_->InitWithMatrix(nullptr, nullptr);
    }
    void TearDown() override {
        root_->Release();
        EventDispatch::Clear();
        EntityWorld::TearDown();
    }
    // The entity on a new node under the root; the node owns it.
    BoxEntity* Hang(ZeObject3D* model) {
        auto* e = new BoxEntity(model);
        auto* node = new SceneNode();
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        m.m[12] = 3.0f;
        node->InitWithMatrix(root_, &m);
        node->AttachObject(e);
        node->Release();
        e->Release();
        return e;
    }
    static void Enable(int32_t id) { EventDispatch::GenerateEvent("OnEnableTrackCollision", &id); }

    SceneNode* root_ = nullptr;
};

TEST_F(EntityBaseTest, VariantSelectionDrawsTheFirstRangeHoldingDistanceZero) {
    ZeObject3D* base = Instance();
    BoxEntity* only = Hang(base);
    only->Prepare();
    EXPECT_EQ(only->GetModel(), base);  // a single variant is never changed

    ZeObject3D* near = Instance();
    ZeObject3D* far = Instance();
    BoxEntity* e = Hang(near);
    e->AddModelVariant(far, 1000.0f, 100000.0f);
    EXPECT_EQ(e->GetModel(), far);  // drawn from registration until the next pass 1
    e->Prepare();
    EXPECT_EQ(e->GetModel(), near);
    ASSERT_EQ(e->GetModelVariants().size(), 2u);
    EXPECT_FLOAT_EQ(e->GetModelVariants()[0].farDist, 1000.0f);
    e->AddModelVariant(nullptr, 0.0f, 1.0f);  // ignored
    EXPECT_EQ(e->GetModelVariants().size(), 2u);
    // The entity frees its variants when its node goes (the sanitizer run checks the frees).
}

TEST_F(EntityBaseTest, NamedMotionsPlayByNameAndKeepTheFirstOfAName) {
    BoxEntity* e = Hang(Instance());
    ZeMotion* walk = Motion(LineMotion(1, 0, 10, 2, 20));
    ZeMotion* other = Motion(LineMotion(1, 0, 10, 0, 5));
    e->AddNamedMotion(walk, "walk");
    e->AddNamedMotion(other, "walk");
    e->AddNamedMotion(other, "walk2");
    ASSERT_EQ(e->GetNamedMotions().size(), 2u);
    EXPECT_EQ(e->FindNamedMotion("walk")->motion, walk);
    EXPECT_FLOAT_EQ(e->FindNamedMotion("walk")->startFrame, 2.0f);
    EXPECT_FLOAT_EQ(e->FindNamedMotion("walk")->endFrame, 20.0f);

    e->PlayNamedMotion("walk", true, 0.5f, 4.0f);
    EXPECT_EQ(e->GetCurrentMotionName(), "walk");
    EXPECT_EQ(e->GetMotion(), walk);
    EXPECT_FLOAT_EQ(e->GetMotionFrame(), 4.0f);
    EXPECT_FLOAT_EQ(e->GetMainSlot(0).speed, 0.5f);
    EXPECT_TRUE(e->GetLayerMotionLoop(0));
    e->PlayNamedMotion("run", false, 1.0f, 0.0f);  // unknown: the walk keeps running
    EXPECT_EQ(e->GetCurrentMotionName(), "walk");
    EXPECT_EQ(e->GetMotion(), walk);
}

TEST_F(EntityBaseTest, PieceEventBuildsTheBoxOnceWithTheEntityWords) {
    BoxEntity* e = Hang(Instance());
    e->SetPieceModelId(7);
    e->SetBoxCentre(ZeVector{0.0f, 1.0f, 0.0f, 1.0f});
    e->SetBoxHalfExtents(ZeVector{1.0f, 2.0f, 0.5f, 1.0f});
    BoxEntity* zero = Hang(Instance());  // piece model id 0
    root_->Update();

    Enable(0);
    Enable(8);
    EXPECT_EQ(e->builds, 0);
    EXPECT_EQ(zero->builds, 0);
    Enable(7);
    ASSERT_NE(e->GetCollisionBody(), nullptr);
    EXPECT_EQ(e->IsCollisionActive(), 1);
    RigidBody* body = e->GetCollisionBody();
    EXPECT_EQ(body->GetCollisionGroup(), kEntityGroupObstacle);
    EXPECT_EQ(body->GetCollisionMask(), kEntityCollisionMask);
    EXPECT_EQ(body->GetOwner(), e);
    // The binder that carries the body hangs under the entity's node.
    bool binder = false;
    for (const auto& c : e->GetNode()->GetChildren()) binder |= dynamic_cast<EntityNodeBinder*>(c.child) != nullptr;
    EXPECT_TRUE(binder);

    Enable(7);
    EXPECT_EQ(e->builds, 2);
    EXPECT_EQ(e->GetCollisionBody(), body);  // built once while the collision is active
}

TEST_F(EntityBaseTest, VisibilityAndRemovalWithAndWithoutANode) {
    auto* loose = new BoxEntity(nullptr);
    loose->SetVisible(0);  // nothing to write
    EXPECT_FALSE(loose->IsRemoved());
    loose->MarkRemoved();
    EXPECT_TRUE(loose->IsRemoved());
    loose->Release();

    BoxEntity* e = Hang(Instance());
    e->SetVisible(0);
    EXPECT_FALSE(e->GetNode()->IsVisible());
    e->SetVisible(1);
    EXPECT_TRUE(e->GetNode()->IsVisible());
    e->GetNode()->Kill();
    EXPECT_TRUE(e->IsRemoved());
}

} // namespace
