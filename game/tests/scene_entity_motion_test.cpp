// Entity motions, read as the translation of one node of the palette the entity builds: blends
// between the main slots, carried overshoot and loops, one-shot slots and their fades, the node
// filters, the node override modes, motion velocity and node binders.
#include "scene_entity_support.h"

#include "scene/entity_obj.h"
#include "scene/node_binder.h"
#include "scene/scene_node.h"
#include "scene/speeder.h"

#include <gtest/gtest.h>

#include <memory>

namespace {

using entitytest::EntityWorld;
using entitytest::LineMotion;

// Elements 12 to 14 hold the translation. The matrix comes from the palette last built, so a frame
// or motion set since then does not show here.
ZeVector3 NodeTranslation(EntityObj& e, int32_t node) {
    ZeMatrix m;
    e.GetNodeMatrix(&m, node);
    return ZeVector3{m.m[12], m.m[13], m.m[14]};
}

class EntityMotion : public EntityWorld {
protected:
    void SetUp() override {
        EntityWorld::SetUp();
        entity_ = new EntityObj(Instance(), true, nullptr);
        // The hold motions start and end at the same x, so node 1 reads 0, 10 or 20 at whatever
        // frame they are on. Any value in between must come from blending.
        hold0_ = Motion(LineMotion(1, 0, 0));
        hold10_ = Motion(LineMotion(1, 10, 10));
        hold20_ = Motion(LineMotion(1, 20, 20));
        line_ = Motion(LineMotion(1, 0, 10)); // x = frame
    }
    void TearDown() override {
        entity_->Release();
        EntityWorld::TearDown();
    }
    // Defaults to node 1, the node that the line motions move.
    float X(int32_t node = 1) { return NodeTranslation(*entity_, node).x; }

    EntityObj* entity_ = nullptr;
    ZeMotion* hold0_ = nullptr;
    ZeMotion* hold10_ = nullptr;
    ZeMotion* hold20_ = nullptr;
    ZeMotion* line_ = nullptr;
};

// With x going from 0 to 10 over 10 frames, the expected x equals the number of frames played:
// after 5 of them the new motion weighs 5 / 10, which gives 5.
TEST_F(EntityMotion, BlendWeighsOldAndNewByElapsedTimeAndEndsWithOnlyTheNew) {
    entity_->SetMotionLoop(hold0_);
    entity_->Play();
    EXPECT_FLOAT_EQ(X(), 0.0f);
    entity_->SetMotionLoop(hold10_);
    // The blend time is given after the new motion, once there is an old and a new one to weigh.
    entity_->SetMotionBlendTime(10);
    struct Step {
        int frame;
        float elapsed;
        float x;
    };
    // At frame 10 the blend is over: elapsed drops back to 0 rather than staying at 10, and x
    // stays at the new motion's 10 from then on.
    const Step steps[] = {{1, 1, 1}, {5, 5, 5}, {9, 9, 9}, {10, 0, 10}, {12, 0, 10}};
    int frame = 0;
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        // Frames accumulate over the steps, so the frame numbers in the table must rise.
        while (frame < s.frame) {
            entity_->Play();
            ++frame;
        }
        EXPECT_FLOAT_EQ(entity_->GetBlendElapsed(), s.elapsed);
        EXPECT_NEAR(X(), s.x, 1e-4f);
    }
    EXPECT_EQ(entity_->GetBlendDuration(), 0.0f);
    // The base pose stands for the other nodes: node 1 keeps its y and z.
    EXPECT_FLOAT_EQ(NodeTranslation(*entity_, 1).y, 1.0f);
    EXPECT_FLOAT_EQ(NodeTranslation(*entity_, 1).z, 2.0f);
}

// Before the halfway point the blend restarts from the first source and the motion in the middle
// is dropped. From halfway on, the middle motion becomes the source.
TEST_F(EntityMotion, ASecondSetMotionInTheFirstHalfOfABlendKeepsTheFirstSources) {
    struct Case {
        int framesBeforeSecond;
        bool keepsFirstSources;
    };
    // With a blend of 10 frames the border is at 5: 4 frames still keep hold0_ as the source, 5
    // already give hold10_.
    const Case cases[] = {{3, true}, {4, true}, {5, false}, {7, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.framesBeforeSecond);
        entity_->ClearAllMotions();
        entity_->SetMotion(hold0_);
        entity_->SetMotion(hold10_);
        entity_->SetMotionBlendTime(10);
        for (int i = 0; i < c.framesBeforeSecond; ++i) {
            entity_->Play();
        }
        entity_->SetMotion(hold20_);
        EXPECT_EQ(entity_->GetMotion(), hold20_);
        // Layer 2 holds the motion being blended away from, while layer 1 stays empty in both
        // outcomes.
        EXPECT_EQ(entity_->GetLayerMotion(2), c.keepsFirstSources ? hold0_ : hold10_);
        EXPECT_EQ(entity_->GetLayerMotion(1), nullptr);
    }
}

TEST_F(EntityMotion, FramesCarryOvershootStopAtANonLoopingEndAndWrapWhenLooping) {
    // Past a non-looping end: the new motion starts that far past its own start.
    ZeMotion* late = Motion(LineMotion(1, 0, 10, 4, 14));
    entity_->SetMotion(line_);
    // line_ ends at frame 10, so 12.5 is 2.5 past its end; late starts at frame 4 and therefore
    // begins at 6.5.
    entity_->SetMotionFrame(12.5f);
    EXPECT_TRUE(entity_->IsMotionEnd());
    entity_->SetMotion(late);
    EXPECT_FLOAT_EQ(entity_->GetMotionFrame(), 4.0f + 2.5f);

    // A running or looping motion carries nothing.
    entity_->SetMotionLoop(line_);
    // Frame 12 is past the end here too, but the motion loops, so late begins at its plain start
    // of 4.
    entity_->SetMotionFrame(12.0f);
    entity_->SetMotion(late);
    EXPECT_FLOAT_EQ(entity_->GetMotionFrame(), 4.0f);

    struct Case {
        bool loop;
        float frame;
        float speed;
        float after;
    };
    const Case cases[] = {
        {true, 9.5f, 1.0f, 0.5f},    // end - 0.5 wraps to start + 0.5
        {true, 3.0f, 2.0f, 5.0f},    // speed is frames per frame
        {false, 9.5f, 1.0f, 10.5f},  // not yet ended: advances past the end
        {false, 10.0f, 1.0f, 10.0f}, // ended: stays
        {false, 0.0f, -1.0f, 0.0f},  // reversed at the start: ended
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loop << " " << c.frame << " " << c.speed);
        if (c.loop) {
            entity_->SetMotionLoop(line_);
        } else {
            entity_->SetMotion(line_);
        }
        // Set after the motion, so it replaces any overshoot SetMotion carried over from the case
        // before, which may have finished past its end.
        entity_->SetMotionFrame(c.frame);
        entity_->SetMotionSpeed(c.speed);
        entity_->Play();
        EXPECT_FLOAT_EQ(entity_->GetMotionFrame(), c.after);
        // The frame counter may run past the end while the pose holds the last key: at frame 10.5
        // node 1 still stands at x = 10.
        EXPECT_NEAR(X(), std::min(c.after, 10.0f), 1e-4f);
    }
}

// Progress is the share of the slot's span already played, with the fade-out counted into the
// span. The slot nearest to being done gives way.
TEST_F(EntityMotion, AFifthOneShotReplacesTheSlotOfGreatestProgress) {
    auto shot = [&](float frame, float fadeOut = 0.0f) {
        MotionSlot s = MakeMotionSlot(line_, 0.0f);
        s.frame = frame;
        s.fadeOut = fadeOut;
        return s;
    };
    struct Case {
        const char* what;
        float frames[4];
        float fadeOut3;
        int replaced;
    };
    // In the second case slot 3 is on the later frame, but its span is 10 + 10, so 6.5 / 20 =
    // 0.325 loses to slot 1's 6 / 10 = 0.6.
    const Case cases[] = {
        {"greatest progress", {1, 6, 3, 2}, 0, 1},
        {"fade-out lengthens the span", {1, 6, 3, 6.5f}, 10, 1},
        {"first on ties", {2, 7, 7, 1}, 0, 1},
        {"none above 0: slot 0", {0, 0, 0, 0}, 0, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entity_->ClearAllMotions();
        for (int n = 0; n < 4; ++n) {
            // Free slots are filled from 0 upwards and the call returns the slot used, so entry n
            // of the frames table belongs to slot n.
            EXPECT_EQ(entity_->PlayOneShotMotion(shot(c.frames[n], n == 3 ? c.fadeOut3 : 0.0f)), n);
        }
        MotionSlot fifth = shot(0.0f);
        // A different motion marks the newcomer, so the check below can tell it from the four
        // already playing.
        fifth.motion = hold10_;
        EXPECT_EQ(entity_->PlayOneShotMotion(fifth), c.replaced);
        EXPECT_EQ(entity_->GetOneShotSlot(c.replaced).motion, hold10_);
    }
}

// The main motion holds node 1 at 0 and the slot holds it at 10, so x is ten times the slot's
// weight.
TEST_F(EntityMotion, OneShotAndOverlayFadeWeightsAroundTheEnd) {
    entity_->SetMotionLoop(hold0_);
    struct Case {
        bool oneShot;
        float fadeIn;
        float fadeOut;
        float frame;
        float x; // over the main motion's 0, towards the slot's 10
    };
    // The fifth case multiplies two weights. By its end at frame 10 the slot has reached just 10 /
    // 20 of its fade-in, and at frame 12 half of the 4 fade-out frames remain: 0.5 x 0.5 x 10 =
    // 2.5.
    const Case cases[] = {
        {true, 4, 4, 2, 5},      // fading in
        {true, 4, 4, 6, 10},     // full
        {true, 4, 4, 10, 10},    // at the end
        {true, 4, 4, 12, 5},     // half way out
        {true, 20, 4, 12, 2.5f}, // out, scaled by (end - start) / fade-in
        {true, 0, 0, 11, 0},     // no fade-out: nothing after the end
        {false, 0, 0, 11, 10},   // an overlay keeps the in-range rule
        {false, 4, 0, 1, 2.5f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << (c.oneShot ? "one-shot " : "overlay ") << c.fadeIn << "/"
                                        << c.fadeOut << " at " << c.frame);
        // Clearing also drops the one-shot or overlay of the case before, which would otherwise
        // blend into this one.
        entity_->ClearAllMotions();
        entity_->SetMotionLoop(hold0_);
        MotionSlot s = MakeMotionSlot(hold10_, float(KX_POSE_REPLACE));
        s.frame = c.frame;
        s.fadeIn = c.fadeIn;
        s.fadeOut = c.fadeOut;
        if (c.oneShot) {
            entity_->PlayOneShotMotion(s);
        } else {
            entity_->SetOverlayMotion(0, s);
        }
        // Blending and applying are called directly instead of Play, so the weight is read at
        // exactly the frame set above.
        entity_->BlendPose();
        entity_->ApplyMotion();
        EXPECT_NEAR(X(), c.x, 1e-4f);
    }
}

// A filter is asked per node and returns nonzero to let that node blend.
int32_t Node1Only(int32_t node) {
    return node == 1;
}
int32_t NotNode1(int32_t node) {
    return node != 1;
}

TEST_F(EntityMotion, NodeFiltersChooseWhatBlends) {
    struct Case {
        const char* what;
        MotionNodeFilter whole, translation, rotation;
        float x;
    };
    // A refused translation leaves node 1 at x = 0. When a whole-node filter is given, the other
    // two are not consulted, so the fourth case gets 10 although both of them refuse.
    const Case cases[] = {
        {"no filters", nullptr, nullptr, nullptr, 10},
        {"whole-node filter lets node 1", Node1Only, nullptr, nullptr, 10},
        {"whole-node filter refuses node 1", NotNode1, nullptr, nullptr, 0},
        {"the whole-node filter wins over the others", Node1Only, NotNode1, NotNode1, 10},
        {"translation filter refuses", nullptr, NotNode1, nullptr, 0},
        {"rotation filter refuses, translation still blends", nullptr, nullptr, NotNode1, 10},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        entity_->ClearAllMotions();
        entity_->SetLayerMotion(0, hold10_);
        entity_->SetLayerMotionFrame(0, 0.0f);
        // All three filters are passed each time, nulls included, so no filter of an earlier case
        // stays in force.
        entity_->SetLayerMotionNodeFilter(0, c.whole, c.translation, c.rotation);
        entity_->BlendPose();
        entity_->ApplyMotion();
        EXPECT_NEAR(X(), c.x, 1e-4f);
    }
}

TEST_F(EntityMotion, TheTwelveOverrideModesActOnTheNodeMatrix) {
    // O: a quarter turn about z (x to y) at (1, 2, 3); M: node 1 at (10, 1, 2) unturned.
    ZeMatrix o;
    // The quarter turn is written into the identity: row 0 becomes (0, 1, 0), which sends x to y.
    // The same element, index 1, is 0 in M, so it tells whose rotation ended up in the result.
    ZeMatrixIdentity(&o);
    o.m[0] = 0, o.m[1] = 1, o.m[4] = -1, o.m[5] = 0;
    o.m[12] = 1, o.m[13] = 2, o.m[14] = 3;
    struct Case {
        int32_t mode;
        ZeVector3 t;
        float m01; // row 0, column 1: 1 once O's rotation is in
    };
    // Mode 1 takes O whole, 2 only its translation and 3 only its rotation. Mode 4 zeroes M's
    // translation, 6 to 8 keep a single component of it (z, x, y), and 9 to 11 zero a single one
    // (x, y, z). Modes 5 and -1 leave M as it was.
    const Case cases[] = {
        {0, {11, 3, 5}, 1}, // O x M: O's translation moved by M (M x O would give (0, 12, 5))
        {1, {1, 2, 3}, 1},  {2, {1, 2, 3}, 0},   {3, {10, 1, 2}, 1},  {4, {0, 0, 0}, 0},
        {5, {10, 1, 2}, 0}, {6, {0, 0, 2}, 0},   {7, {10, 0, 0}, 0},  {8, {0, 1, 0}, 0},
        {9, {0, 1, 2}, 0},  {10, {10, 0, 2}, 0}, {11, {10, 1, 0}, 0}, {-1, {10, 1, 2}, 0},
    };
    entity_->SetMotionLoop(hold10_);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.mode);
        // The mode is given before Play because the override acts while the palette is built.
        entity_->SetNodeMatrixOverride(1, &o, c.mode);
        entity_->Play();
        ZeMatrix m;
        entity_->GetNodeMatrix(&m, 1);
        EXPECT_NEAR(m.m[12], c.t.x, 1e-4f);
        EXPECT_NEAR(m.m[13], c.t.y, 1e-4f);
        EXPECT_NEAR(m.m[14], c.t.z, 1e-4f);
        EXPECT_NEAR(m.m[1], c.m01, 1e-4f);
        // Node 0 never changes.
        EXPECT_NEAR(NodeTranslation(*entity_, 0).x, 0.0f, 1e-4f);
    }
    // Out of range: ignored.
    entity_->SetNodeMatrixOverride(3, &o, 1);
    // The model has nodes 0 to 2, so 3 and -1 are the first indices outside on either side.
    entity_->SetNodeMatrixOverride(-1, &o, 1);
    // With node 1's own override off, an x of 10 shows that neither bad index reached it.
    entity_->SetNodeMatrixOverride(1, &o, -1);
    entity_->Play();
    EXPECT_NEAR(X(), 10.0f, 1e-4f);
    // Node 2 follows an overridden node 1.
    entity_->SetNodeMatrixOverride(1, &o, ENTITY_OVERRIDE_REPLACE);
    entity_->Play();
    EXPECT_NEAR(NodeTranslation(*entity_, 2).x, 1.0f, 1e-4f);
    // O's z of 3 plus the 1 that node 2 stands above node 1. A turn about z leaves that offset
    // alone.
    EXPECT_NEAR(NodeTranslation(*entity_, 2).z, 4.0f, 1e-4f);
}

TEST_F(EntityMotion, MotionVelocityFollowsTheGameSpeedUnlessRealTime) {
    ZeVector v;
    // Before any motion is set the velocity is zero, but w is still filled in as 1.
    entity_->GetMotionVelocity(&v, 1);
    EXPECT_FLOAT_EQ(v.x, 0.0f);
    EXPECT_FLOAT_EQ(v.w, 1.0f);
    struct Case {
        float gameSpeed;
        bool realTime;
        float speed;
        float frame;
        float vx;
    };
    // line_ moves one unit per frame, so at 60 frames a second the velocity is 60 x game speed x
    // motion speed. The real-time speeder leaves the game speed out: at game speed 0 and motion
    // speed 0.5 it still gives 30.
    const Case cases[] = {
        {1.0f, false, 1.0f, 5.0f, 60.0f},  {0.5f, false, 1.0f, 5.0f, 30.0f}, {0.5f, true, 1.0f, 5.0f, 60.0f},
        {1.0f, false, 2.0f, 0.5f, 120.0f}, // near the start: frame to frame + 1
        {0.0f, true, 0.5f, 5.0f, 30.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.gameSpeed << " " << c.realTime);
        // This is shared state outside the entity, so each case sets it before asking for a
        // velocity.
        GameSpeed = c.gameSpeed;
        entity_->SetMotion(line_);
        entity_->SetMotionFrame(c.frame);
        entity_->SetMotionSpeed(c.speed);
        // The speeder belongs to the layer, and layer 0 is the one that plays the main motion.
        entity_->SetLayerMotionSpeeder(0, c.realTime ? SpeederNOGS::Get() : SpeederGS::Get());
        entity_->GetMotionVelocity(&v, 1);
        EXPECT_NEAR(v.x, c.vx, 1e-3f);
        EXPECT_NEAR(v.y, 0.0f, 1e-4f);
    }
}

TEST_F(EntityMotion, MaterialMotionFramesAdvanceClampAndLoop) {
    ZeMotion* material = Motion(LineMotion(1, 0, 10, 2, 6));
    entity_->SetMaterialMotion(material);
    // A new material motion begins at its own first frame, 2 here, and not at 0.
    EXPECT_FLOAT_EQ(entity_->GetMaterialMotionFrame(), 2.0f);
    struct Case {
        bool loop;
        bool integer;
        float speed;
        float from;
        float to;
    };
    // The motion runs from frame 2 to 6. From 5.5 a step of 1 reaches 6.5, which is clamped to 6,
    // or wraps to 2 + 0.5 when looping. With integer frames, 3 + 0.5 comes out as 3.
    const Case cases[] = {
        {false, false, 1.0f, 3.0f, 4.0f}, {false, false, 1.0f, 5.5f, 6.0f}, {true, false, 1.0f, 5.5f, 2.5f},
        {false, true, 0.5f, 3.0f, 3.0f},  {true, false, 2.0f, 5.0f, 3.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.loop << c.integer << " " << c.from);
        entity_->SetMaterialMotionLoop(c.loop);
        entity_->SetMaterialMotionIntegerFrames(c.integer);
        entity_->SetMaterialMotionSpeed(c.speed);
        entity_->SetMaterialMotionFrame(c.from);
        // Advancing is enough here: the material frame moves on without a pose being blended or
        // applied.
        entity_->AdvanceMotions();
        EXPECT_FLOAT_EQ(entity_->GetMaterialMotionFrame(), c.to);
    }
}

// The chain is root, node, entity, binder on joint 1, child. A listener on the child counts how
// often its world transform is recomputed, which shows whether the binder passed on a change.
TEST_F(EntityMotion, ABinderFollowsItsJointAndLeavesItsChildrenCleanWhileItStaysStill) {
    SceneNode* root = new SceneNode();
    root->InitWithMatrix(nullptr, nullptr);
    SceneNode* node = new SceneNode();
    node->InitWithMatrix(root, nullptr);
    ZeVector at{0, 0, 5, 1};
    node->SetPosition(at);
    node->AttachObject(entity_);
    entity_->SetMotionLoop(line_);
    // With speed 0 an update cannot move the frame by itself, so the joint moves only when the
    // test sets another frame.
    entity_->SetMotionSpeed(0.0f);
    entity_->SetMotionFrame(3.0f);

    EntityNodeBinder* binder = new EntityNodeBinder();
    binder->InitWithMatrix(entity_, 1, nullptr);
    SceneNode* child = new SceneNode();
    child->InitWithMatrix(binder, nullptr);
    int calls = 0;
    struct Counter {
        int* calls;
        void Hit() { ++*calls; }
    } counter{&calls};
    child->AddTransformListener(SceneNode::Listener(&counter, &Counter::Hit));

    root->Update();
    // The child stands on joint 1: (3, 1, 2) in model space, the entity node at z = 5.
    EXPECT_NEAR(child->GetWorldMatrix().m[12], 3.0f, 1e-4f);
    EXPECT_NEAR(child->GetWorldMatrix().m[13], 1.0f, 1e-4f);
    // The joint's own z of 2 is added to the entity node's 5.
    EXPECT_NEAR(child->GetWorldMatrix().m[14], 7.0f, 1e-4f);
    const int afterFirst = calls;
    // The number of calls in the first update is left open; the steps below count from whatever it
    // was.
    EXPECT_GE(afterFirst, 1);

    struct Step {
        float frame;
        bool recomputed;
    };
    // The first step sets the frame that is already current, so setting a frame must not count as
    // a change unless the joint really moves.
    const Step steps[] = {{3.0f, false}, {3.0f, false}, {4.0f, true}, {4.0f, false}};
    for (const Step& s : steps) {
        SCOPED_TRACE(s.frame);
        const int before = calls;
        entity_->SetMotionFrame(s.frame);
        root->Update();
        EXPECT_EQ(calls - before, s.recomputed ? 1 : 0);
        EXPECT_FALSE(child->IsWorldDirty());
        EXPECT_NEAR(child->GetWorldMatrix().m[12], s.frame, 1e-4f);
    }
    // The listener points at a local counter, so it has to come off the child before that counter
    // goes out of scope. A listener built anew from the same object and method names the one added
    // earlier.
    child->RemoveTransformListener(SceneNode::Listener(&counter, &Counter::Hit));
    // Released from the child upwards, while the entity stays alive for TearDown to release.
    child->Release();
    binder->Release();
    node->Release();
    root->Release();
}

TEST_F(EntityMotion, NamesFindTheLatestEntityAndScriptSideCallsFollowThem) {
    EntityObj* a = new EntityObj(Instance(), true, "runner");
    EXPECT_EQ(EntityFindByName("runner"), a);
    // The name may be taken twice; the lookup then gives the newer entity, and the calls by name
    // leave the older one untouched.
    EntityObj* b = new EntityObj(Instance(), true, "runner");
    EXPECT_EQ(EntityFindByName("runner"), b);
    EntitySetAlphaByName("runner", 0.25f);
    EXPECT_FLOAT_EQ(b->GetAlpha(), 0.25f);
    EXPECT_FLOAT_EQ(a->GetAlpha(), 1.0f);
    EntitySetMotionByName("runner", line_, true, 6.0f);
    EXPECT_EQ(b->GetMotion(), line_);
    EXPECT_TRUE(b->GetLayerMotionLoop(0));
    EXPECT_FLOAT_EQ(b->GetBlendDuration(), 6.0f);
    // An unknown name is not an error: a getter gives 0 and a setter does nothing.
    EXPECT_FLOAT_EQ(EntityGetWorldPos("nobody", 1, 1), 0.0f);
    EntitySetAlphaByName("nobody", 0.5f); // nothing happens
    // Frames 0 to 10 count as 10, the distance from start to end, not 11.
    EXPECT_FLOAT_EQ(EntityMotionFrameCount(line_), 10.0f);
    EXPECT_FLOAT_EQ(b->GetModelRadius(), 2.5f);
    // Destroying the older entity erases the name even though the newer one holds it.
    a->Release();
    // Entity b is still alive here but can no longer be found by name, so it has to be reached
    // through its pointer.
    EXPECT_EQ(EntityFindByName("runner"), nullptr);
    b->Release();
}

} // namespace
