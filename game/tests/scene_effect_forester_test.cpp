// The game's effect player placed at a model node or at its own world matrix.
#include "render/fizmotic_forester.h"
#include "render/game_framework.h"
#include "scene_entity_support.h"

#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "zerith/ze_scene_object.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Adds the effect framework, the standard spangle types and one model instance to the entity
// world. TearDown undoes this in reverse: the model goes first and the base world last.
class EffectForesterTest : public entitytest::EntityWorld {
protected:
    void SetUp() override {
        EntityWorld::SetUp();
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        LwkRegisterStandardSpangles();
        object_ = Instance();
    }
    void TearDown() override {
        Free(object_);
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        EntityWorld::TearDown();
    }
    ZeObject3D* object_ = nullptr;
};

// Places the forester with and without a model. With a model its node decides, even for an index
// the model lacks; without one the forester's own matrix is used, whatever the index.
TEST_F(EffectForesterTest, UpdateMatrixFollowsTheModelNodeOrItsOwnWorldMatrix) {
    // The translation 9, 8, 7 is there to be recognised: an x of 9 in the result means the own
    // matrix was used.
    const float own[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 9, 8, 7, 1};
    struct Case {
        int32_t nodeIndex;
        bool withModel;
        int32_t expectedNode; // the model node whose matrix places the forest; -1: `own`
    };
    const Case cases[] = {
        {-1, true, 0},  // a negative index follows node 0
        {1, true, 1},   {2, true, 2},
        {-1, false, -1}, {2, false, -1},
        {99, true, 99}, // a node the model lacks: the identity
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "node " << c.nodeIndex << (c.withModel ? " with model" : ""));
        auto* forester = new FizmoticForester(c.nodeIndex);
        ASSERT_NE(forester, nullptr);
        forester->SetMatrix(own);
        forester->SetTimeStep(1.0f);
        forester->UpdateMatrix(c.withModel ? object_ : nullptr);
        const float* world = forester->GetRoot()->GetWorldMatrix();
        ZeMatrix expected;
        if (c.expectedNode < 0) {
            std::memcpy(expected.m, own, sizeof own);
        } else {
            object_->GetNodeMatrix(&expected, c.expectedNode);
        }
        for (int i = 0; i < 16; ++i) {
            EXPECT_FLOAT_EQ(world[i], expected.m[i]) << i;
        }
        if (c.withModel) {
            EXPECT_NE(world[12], 9.0f) << "the model node, not the own matrix";
        }
        // The expected matrix comes from GetNodeMatrix itself, so equality alone would not show
        // what a missing node yields. These two checks pin it to the identity.
        if (c.expectedNode == 99) {
            EXPECT_FLOAT_EQ(world[12], 0.0f);
            EXPECT_FLOAT_EQ(world[0], 1.0f);
        }
        EXPECT_EQ(forester->IsPlayEnd(-1), 1) << "nothing loaded";
        delete forester;
    }
}

} // namespace
