// The boss object: its entities, the ground shadow under the boss on the track, and the body's
// motions on the generated boss bank.
#include "boss_body_support.h"

#include "app/game_math.h"

#include <set>

namespace boss_body_test {
namespace {

using fsgen::SampleBossMotionEnd;

// Checks what the boss shows in the scene: how its entities hang together, where the track shadow
// lies and when it is drawn, and how body motions start, end and move nodes. Shadow tests set a
// battle phase, then place the boss with a track-relative target; the frame run afterwards
// refreshes the shadow, so the phase has to be set first. Motion tests make the boss without
// controllers, so the motion being measured is the one the test itself starts.
class BossObjectTest : public BossBodyTest {
protected:
    // The boss hanging `height` above the runner's track, its tracker the runner's.
    void HangAt(float height) {
        // The side and forward offsets keep the boss away from its tracker's origin, while height
        // alone is its distance above the track.
        BossMoveTarget t = Target(0.5f, height, 3.0f, 0.0f);
        t.trackRelative = 1;
        move->SetTarget(t, false, false);
        Frame();
    }
    EntityObj* Shadow() const { return object->GetShadow(); }
    // A rotation row has length 1 before scaling, so the length of a row of the model matrix is
    // the scale on that axis.
    float ShadowScale(int axis) const { return std::sqrt(RowLengthSq(Shadow()->GetModelMatrix(), axis)); }
    static float RowLengthSq(const ZeMatrix& m, int row) {
        return m.m[row * 4] * m.m[row * 4] + m.m[row * 4 + 1] * m.m[row * 4 + 1] + m.m[row * 4 + 2] * m.m[row * 4 + 2];
    }
};

TEST_F(BossObjectTest, EntitiesTakeTheirBanksAndSettings) {
    MakeBoss();
    EntityObj* carrier = object->GetCarrier();
    EntityObj* body = object->GetBody();
    EntityObj* second = object->GetSecondBody();
    ASSERT_NE(carrier->GetModel(), nullptr);
    ASSERT_NE(body->GetModel(), nullptr);
    ASSERT_NE(second->GetModel(), nullptr);
    ASSERT_NE(Shadow()->GetModel(), nullptr);
    // The two bodies must not share one model.
    EXPECT_NE(body->GetModel(), second->GetModel());
    // The motion tests move nodes 3 and 41, and both have to exist in the body.
    EXPECT_GE(body->GetNodeCount(), 45);
    EXPECT_FALSE(carrier->IsVisible());
    EXPECT_FALSE(body->IsVisible());
    EXPECT_FALSE(second->IsVisible());
    // No frame has run yet, so this is the shadow's state before its first update has had a chance
    // to hide it.
    EXPECT_TRUE(Shadow()->IsVisible());
    EXPECT_EQ(body->GetLightScene(), 2);
    EXPECT_EQ(second->GetLightScene(), 2);
    EXPECT_EQ(Shadow()->GetLightScene(), 4);
    // The bodies under the carrier, the carrier under the object node, the shadow under the root.
    EXPECT_EQ(body->GetNode()->GetParent(), object->GetCarrierNode());
    EXPECT_EQ(second->GetNode()->GetParent(), object->GetCarrierNode());
    EXPECT_EQ(object->GetCarrierNode()->GetParent(), object->GetObjectNode());
    EXPECT_EQ(object->GetObjectNode()->GetParent(), SceneGetRootNode());
    EXPECT_EQ(Shadow()->GetNode()->GetParent(), SceneGetRootNode());
}

TEST_F(BossObjectTest, ShadowHiddenWithoutBossControllerOrTracker) {
    // No boss: a lone object.
    Drovik* lone = new Drovik(ZeVector{0, 0, 0, 1}, ZeVector3i{0, 0, 0});
    // This phase would allow a shadow, so the missing boss is what hides it.
    SetPhase(4);
    lone->UpdateShadow();
    EXPECT_FALSE(lone->GetShadow()->IsVisible());
    // No boss holds this object, so the test takes it out of the scene and gives up its own
    // reference.
    lone->DetachFromScene();
    lone->Release();

    // A boss without controllers.
    MakeBoss(false);
    SetPhase(4);
    // Called directly, so the result does not depend on a scene pass. The phase again allows a
    // shadow, which leaves the missing controllers as the reason.
    object->UpdateShadow();
    EXPECT_FALSE(Shadow()->IsVisible());
}

TEST_F(BossObjectTest, ShadowHiddenWithoutTrackerUntilTrackRelativeTarget) {
    MakeBoss();
    SetPhase(4);
    // A world target gives the controller no tracker, and so no track height to lay the shadow on.
    move->SetTarget(Target(0.0f, 2.0f, 0.0f, 0.0f), false, false);
    Frame();
    ASSERT_EQ(move->GetTracker(), nullptr);
    EXPECT_FALSE(Shadow()->IsVisible());
    HangAt(2.0f);
    ASSERT_NE(move->GetTracker(), nullptr);
    EXPECT_TRUE(Shadow()->IsVisible());
}

TEST_F(BossObjectTest, ShadowScaleAndVisibilityByHeight) {
    // Up to height 3 the scale is untouched. The higher cases follow 6 - 0.6 * height: 3.0 at 5,
    // 1.2 at 8 and 0.9 at 8.5. In the last case the shadow is hidden, yet its scale is still
    // written.
    const struct {
        float height;
        bool visible;
        float sideScale;  // x and z; 1.0 where the scale is left as it was
    } cases[] = {{2.0f, true, 1.0f}, {3.0f, true, 1.0f}, {5.0f, true, 3.0f}, {8.0f, true, 1.2f}, {8.5f, false, 0.9f}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.height);
        // Each case needs a fresh shadow, because a scale that is left alone would otherwise still
        // hold the previous case's value. Tearing down first pairs up with the framework's own
        // SetUp, and its final TearDown closes the last case.
        TearDown();
        SetUp();
        MakeBoss();
        SetPhase(4);
        HangAt(c.height);
        EXPECT_EQ(Shadow()->IsVisible(), c.visible);
        EXPECT_NEAR(ShadowScale(0), c.sideScale, 1e-4f);
        EXPECT_NEAR(ShadowScale(2), c.sideScale, 1e-4f);
        // The y scale does not vary with height: it is 6 whenever the sides are scaled and 1 when
        // the scale is left alone.
        EXPECT_NEAR(ShadowScale(1), c.sideScale == 1.0f ? 1.0f : 6.0f, 1e-4f);
    }
}

TEST_F(BossObjectTest, ShadowHiddenInTheFirstTwoPhases) {
    MakeBoss();
    // Kind 4 and height 2 stay the same for each index set here, so the index alone decides. With
    // -1 there is no current phase at all.
    for (int index : {-1, 0, 1, 2, 3}) {
        SCOPED_TRACE(index);
        if (index < 0) {
            // Set by hand because SetPhase(4, -1) would make an empty phase list and then ask for
            // its last element.
            battle->m_phaseIndex = -1;
        } else {
            SetPhase(4, index);
        }
        HangAt(2.0f);
        EXPECT_EQ(Shadow()->IsVisible(), index >= 2);
    }
}

TEST_F(BossObjectTest, ShadowSitsOnTheTrackTowardTheCameraWithTheBossRotation) {
    MakeBoss();
    SetPhase(4);
    Frame(30);  // the runner moves off the origin
    BossMoveTarget t = Target(0.5f, 2.0f, 3.0f, 0.0f);
    t.trackRelative = 1;
    // A quarter turn about y.
    t.rotation = ZeQuaternion{0.0f, std::sqrt(0.5f), 0.0f, std::sqrt(0.5f)};
    move->SetTarget(t, false, false);
    Frame();
    ZeMatrix bossWorld;
    boss->GetWorldMatrix(&bossWorld);
    const ZeVector3 b = TranslationOf(bossWorld);
    // Element 13 is the y of the tracker's translation, that is, the height of the track under the
    // boss.
    const float trackY = move->GetTracker()->GetCurrentTransform().m[13];
    EXPECT_NEAR(b.y - trackY, 2.0f, 1e-4f);
    // No camera: the camera position is the origin.
    ZeVector3 s{b.x, trackY, b.z};
    const float len = std::sqrt(s.x * s.x + s.y * s.y + s.z * s.z);
    // Keeps the division below well away from zero, which needs the boss to be off the origin.
    ASSERT_GT(len, 1.0f);
    // The point under the boss is pulled 0.135 units along the line to the camera. A point at (0,
    // 0, 27) would end up at z = 26.865.
    const ZeVector3 expected{s.x - s.x / len * 0.135f, s.y - s.y / len * 0.135f, s.z - s.z / len * 0.135f};
    const ZeMatrix& shadow = object->GetShadowNode()->GetWorldMatrix();
    ExpectNear3(TranslationOf(shadow), expected);
    // The first twelve elements are the three axis rows. They can be compared directly because at
    // height 2 the shadow keeps a scale of 1.
    for (int i = 0; i < 12; ++i) {
        EXPECT_NEAR(shadow.m[i], bossWorld.m[i], 1e-5f) << i;
    }
}

TEST_F(BossObjectTest, ShadowLeavesTheSceneWithTheObject) {
    // What hangs under the root before the boss comes is all that stays once it has gone.
    auto liveChildren = [] {
        // Killed nodes can still be listed under the root for a while, so only live ones are
        // gathered.
        std::set<SceneNode*> live;
        for (const auto& entry : SceneGetRootNode()->GetChildren()) {
            if (!entry.child->IsDead()) live.insert(entry.child);
        }
        return live;
    };
    const std::set<SceneNode*> withoutBoss = liveChildren();
    MakeBoss();
    SceneNode* shadowNode = object->GetShadowNode();
    ASSERT_GE(SceneGetRootNode()->GetLiveChildCount(), withoutBoss.size() + 2) << "carrier and shadow";
    // The battle lets go of the boss before it is killed and swept, so no pointer to it stays
    // behind there.
    battle->m_boss = nullptr;
    boss->Kill();
    system->Sweep();
    boss = nullptr;
    // Frame updates whatever move and anim point to, so both must be null before the next frame
    // runs.
    move = nullptr;
    anim = nullptr;
    Frame();
    Frame();
    EXPECT_EQ(liveChildren(), withoutBoss);
    for (const auto& entry : SceneGetRootNode()->GetChildren()) {
        // The set above leaves out dead nodes, so the full list is searched too. The pointer is
        // only compared, not followed.
        EXPECT_NE(entry.child, shadowNode);
    }
}

TEST_F(BossObjectTest, BodyMotionsStartAtTheirStartFrame) {
    MakeBoss(false);
    EntityObj* body = object->GetBody();
    EXPECT_TRUE(object->IsBodyMotionEnd());  // no motion yet
    // Index 0 starts at frame 0.0 although its motion starts at 2.0.
    object->PlayBodyMotion(0);
    ASSERT_NE(body->GetMotion(), nullptr);
    EXPECT_FLOAT_EQ(object->GetBodyMotionFrame(), 0.0f);
    EXPECT_FALSE(object->IsBodyMotionEnd());
    // A model file or a missing file is no motion.
    for (int index : {1, 6, 200}) {
        SCOPED_TRACE(index);
        object->PlayBodyMotion(index);
        EXPECT_EQ(body->GetMotion(), nullptr);
        EXPECT_TRUE(object->IsBodyMotionEnd());
        EXPECT_FLOAT_EQ(object->GetMotionEndFrame(index), 0.0f);
    }
    // The second body takes the start frame whatever the index.
    object->PlaySecondMotion(0);
    EXPECT_FLOAT_EQ(object->GetSecondBody()->GetMotionFrame(), fsgen::kSampleBossMotionStart);

    for (int index : {8, 21, 39}) {
        SCOPED_TRACE(index);
        object->PlayBodyMotion(index);
        ASSERT_NE(body->GetMotion(), nullptr);
        EXPECT_FLOAT_EQ(object->GetBodyMotionFrame(), fsgen::kSampleBossMotionStart);
        EXPECT_FLOAT_EQ(object->GetMotionEndFrame(index), SampleBossMotionEnd(index));
        EXPECT_FALSE(object->IsBodyMotionEnd());
        // Starting a motion sets normal speed, so a different speed has to be set after
        // PlayBodyMotion, as is done below.
        EXPECT_FLOAT_EQ(body->GetMainSlot(0).speed, 1.0f);
    }
    object->SetBodyMotionSpeed(4.0f);
    // Motion 39 is the last one started. At speed 4 these 40 frames take it as far as 160 would at
    // normal speed, which is past its end.
    Frame(40);
    EXPECT_TRUE(object->IsBodyMotionEnd());
}

TEST_F(BossObjectTest, BodyNodePositionFollowsTheMotionUnderTheCarrier) {
    MakeBoss(false);
    const ZeVector place{1.0f, 2.0f, 3.0f, 1.0f};
    object->SetPosition(place);
    object->PlayBodyMotion(9);  // node 41 moves 2 units along z, its ancestor node 3 one along x
    const float end = SampleBossMotionEnd(9);
    ZeVector first;
    // Read before any frame has run, so this is the node's place at the motion's start frame and
    // the base for the differences below.
    object->GetBodyNodePosition(fsgen::kSampleBossReachNode, &first);
    EXPECT_FLOAT_EQ(first.w, 1.0f);
    Frame(12);
    const float frame = object->GetBodyMotionFrame();
    ASSERT_GT(frame, fsgen::kSampleBossMotionStart);
    ZeVector later;
    object->GetBodyNodePosition(fsgen::kSampleBossReachNode, &later);
    // The share of the motion played so far. At 0.25 the node has moved 0.5 along z by itself and
    // 0.25 along x through its ancestor.
    const float part = (frame - fsgen::kSampleBossMotionStart) / (end - fsgen::kSampleBossMotionStart);
    EXPECT_NEAR(later.z - first.z, 2.0f * part, 1e-3f);
    EXPECT_NEAR(later.x - first.x, part, 1e-3f);
    EXPECT_NEAR(later.y, first.y, 1e-4f);
    // The carrier's place is in the answer.
    EXPECT_NEAR(first.x, place.x, 1e-4f);
}

TEST_F(BossObjectTest, CameraAnchorIsNodeThreeAtTheEndOfMotion21) {
    MakeBoss(false);
    ZeMatrix anchor;
    // The matrix is taken at the end of the motion, but the body is left with a motion at its
    // start frame, as the checks below show.
    object->GetCameraAnchorMatrix(&anchor);
    EXPECT_NE(object->GetBody()->GetMotion(), nullptr);
    EXPECT_FLOAT_EQ(object->GetBodyMotionFrame(), fsgen::kSampleBossMotionStart);
    // Node 3 ends one unit along x.
    EXPECT_NEAR(anchor.m[12], 1.0f, 1e-4f);
}

TEST_F(BossObjectTest, ModelEnableDrawSwitchesTheBodyAndPrints) {
    MakeBoss();
    capture.Clear();
    object->SetModelEnableDraw(1);
    EXPECT_TRUE(object->GetBody()->IsVisible());
    // Each body has its own switch, so showing the first leaves the second hidden.
    EXPECT_FALSE(object->GetSecondBody()->IsVisible());
    object->SetModelEnableDraw(0);
    EXPECT_FALSE(object->GetBody()->IsVisible());
    // The text is compared before the second body's switch is used, so it covers only the two
    // calls above, one line for each.
    EXPECT_EQ(capture.Text(), "SetModelEnableDraw:1\r\nSetModelEnableDraw:0\r\n");
    object->SetSecondEnableDraw(1);
    EXPECT_TRUE(object->GetSecondBody()->IsVisible());
}

}  // namespace
}  // namespace boss_body_test
