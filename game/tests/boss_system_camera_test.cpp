// Camera clips: events and their timing, the weight the camera manager is handed, the clip's end,
// switching clips, the intro relay and the freezing outro counted in unscaled frames, curve and
// clip ownership.
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/camera_animation.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/scene_node.h"

#include "boss_system_support.h"

#include <algorithm>

namespace boss_system_test {
namespace {

// Allocates the curve on the heap and adds the keys in the order listed. Ownership passes to the
// clip through AddCurve, so a curve made here needs no delete as long as it is handed over.
KeyframeCurve* Curve(std::initializer_list<std::pair<float, float>> keys) {
    auto* curve = new KeyframeCurve();
    for (const auto& [time, value] : keys) curve->AddKey(time, value);
    return curve;
}

// A clip whose weight rises over 0.5 s, holds 1 until 1.5 s and falls to 0 at 2.0 s.
CameraClip* WeightClip(const char* name) {
    // The caller owns the returned clip. It has to outlive the animation entries that name it,
    // which is why the tests hold it in a unique_ptr or delete it only after releasing the
    // animation.
    auto* clip = new CameraClip(name);
    clip->AddCurve("m_weight", Curve({{0.0f, 0.0f}, {0.5f, 1.0f}, {1.5f, 1.0f}, {2.0f, 0.0f}}));
    return clip;
}

// Drives a free-standing CameraAnimation, created without a parent node, next to a real camera
// manager. Nothing else advances the animation here: each call of Play() is one frame of 1/60 s,
// and the base fixture's log shows which battle events the frames raised.
class BossCameraTest : public BossSystemTest {
protected:
    void SetUp() override {
        BossSystemTest::SetUp();
        camera = CCamCtrlMgr::Create(root_);
        ASSERT_NE(camera, nullptr);
        anim = new CameraAnimation(nullptr, ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, ZeVector3i{0, 0, 0});
    }
    void TearDown() override {
        // A test that releases the animation itself sets the pointer to null, so that it is not
        // released a second time here. The release comes before the base fixture takes its own
        // state down.
        if (anim != nullptr) anim->Release();
        BossSystemTest::TearDown();
    }
    // Frames of the animation until the log grows or `limit` frames passed; the frames taken.
    int RunUntilLogged(int limit) {
        // Growth is measured against the size at entry, not against an empty log, so a test can
        // call this again to wait for the next event. The result counts from 1; -1 means that the
        // limit passed in silence.
        const size_t before = log.size();
        for (int i = 1; i <= limit; ++i) {
            anim->Play();
            if (log.size() > before) return i;
        }
        return -1;
    }

    CCamCtrlMgr* camera = nullptr;
    CameraAnimation* anim = nullptr;
};

TEST_F(BossCameraTest, EventsFallDueOnlyStrictlyAfterTheStartAndFireOnceInTheClipsLife) {
    std::unique_ptr<CameraClip> clip(new CameraClip("marks"));
    // The clip takes its span from the curve's first and last key, so it starts at 0.5 and not at
    // 0. That puts the first event below exactly on the start.
    clip->AddCurve("m_weight", Curve({{0.5f, 0.0f}, {1.5f, 1.0f}}));
    EXPECT_FLOAT_EQ(clip->GetStartTime(), 0.5f);
    EXPECT_FLOAT_EQ(clip->GetEndTime(), 1.5f);
    clip->AddEvent(new CameraClipEvent(0.5f, 0, "OnBossBattleOutroStart"));  // at the start time
    clip->AddEvent(new CameraClipEvent(1.0f, 0, "OnBossBattleIntroStart"));
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        anim->PlayClip(clip.get());
        // 120 frames are 2 s, twice the clip's span of 1 s, so the clip is over in each round.
        for (int i = 0; i < 120; ++i) anim->Play();
        EXPECT_FALSE(anim->IsPlaying("marks"));
    }
    EXPECT_EQ(log, (std::vector<std::string>{"OnBossBattleIntroStart"}));
    EXPECT_TRUE(capture.Contains("EventDispatch::GenerateEvent--OnBossBattleIntroStart"));
    // The event at 0.5 is never passed, because playback begins on it. The one at 1.0 stays done
    // after the first round, so the second round adds nothing to the log.
    EXPECT_EQ(clip->GetEvents()[0]->GetState(), CameraClipEvent::STATE_WAITING);
    EXPECT_EQ(clip->GetEvents()[1]->GetState(), CameraClipEvent::STATE_DONE);
    // An evaluation landing exactly on an event's time makes it due (it would never be passed).
    std::unique_ptr<CameraClip> exact(new CameraClip("exact"));
    exact->AddCurve("m_weight", Curve({{0.0f, 0.0f}, {1.0f, 1.0f}}));
    exact->AddEvent(new CameraClipEvent(0.5f, 0, "OnBossBattleOutroEnd"));
    // Evaluating a curve moves the clip's time as a side effect. The step from 0.25 to 0.5 only
    // marks the event as due; the step to 0.75 leaves it due, and the log grows only with
    // FireDueEvents.
    exact->EvaluateCurve("m_weight", 0.25f);
    exact->EvaluateCurve("m_weight", 0.5f);
    EXPECT_EQ(exact->GetEvents()[0]->GetState(), CameraClipEvent::STATE_DUE);
    exact->EvaluateCurve("m_weight", 0.75f);
    exact->FireDueEvents();
    EXPECT_EQ(log, (std::vector<std::string>{"OnBossBattleIntroStart", "OnBossBattleOutroEnd"}));
    // Without an "m_fov" curve the field of view is 0: the camera keeps its own.
    EXPECT_EQ(anim->GetFieldOfView(), 0.0f);
    EXPECT_EQ(clip->EvaluateCurve("m_fov", 1.0f), 0.0f);
}

TEST_F(BossCameraTest, TheManagerIsHandedTheAnimationOnlyWhenTheWeightChanges) {
    std::unique_ptr<CameraClip> clip(WeightClip("rise"));
    // Set by hand so that the clearing done by PlayClip can be seen.
    camera->m_animation = anim;
    anim->PlayClip(clip.get());
    EXPECT_EQ(camera->m_animation, nullptr) << "starting stops every clip";
    EXPECT_TRUE(anim->IsPlaying("rise"));
    anim->Play();  // weight 0 at the start: unchanged
    EXPECT_EQ(anim->GetWeight(), 0.0f);
    EXPECT_EQ(camera->m_animation, nullptr);
    // The first Play evaluated the clip at time 0, where the weight equals the remembered 0. This
    // one evaluates it at 1/60 s, the first weight that differs, and so the first that reaches the
    // manager.
    anim->Play();
    EXPECT_GT(anim->GetWeight(), 0.0f);
    EXPECT_EQ(camera->m_animation, anim);
    // While the weight holds at 1 nothing is handed again.
    for (int i = 0; i < 60; ++i) anim->Play();
    // 62 frames have run, about 1.02 s into the clip and inside the flat stretch from 0.5 to 1.5
    // s. Last and current weight are both 1, so the pointer cleared by hand below must stay null.
    EXPECT_EQ(anim->GetWeight(), 1.0f);
    camera->m_animation = nullptr;
    anim->Play();
    EXPECT_EQ(anim->GetWeight(), 1.0f);
    EXPECT_EQ(camera->m_animation, nullptr);
    // The clip's end takes the animation away and says so.
    camera->m_animation = anim;
    // Drops earlier output, so the message looked for below has to come from this ending.
    capture.Clear();
    int frames = 0;
    // About one second of the clip is left; the bound of 200 frames only keeps a clip that never
    // ends from hanging the test.
    while (anim->IsPlaying("rise") && frames < 200) {
        anim->Play();
        ++frames;
    }
    EXPECT_FALSE(anim->IsPlaying("rise"));
    EXPECT_EQ(camera->m_animation, nullptr);
    EXPECT_TRUE(capture.Contains("CameraAnimation::Play Over,Name::rise\r\n"));

    // A weight within 1.2920928e-7 of zero hands over none.
    std::unique_ptr<CameraClip> faint(new CameraClip("faint"));
    faint->AddCurve("m_weight", Curve({{0.0f, 1.0e-7f}, {1.0f, 1.0e-7f}}));
    anim->PlayClip(faint.get());
    // Set after PlayClip, which would have cleared it. The weight then goes from 0 to 1.0e-7: that
    // counts as a change, so the manager is updated, but with null because the weight is below the
    // limit.
    camera->m_animation = anim;
    anim->Play();
    EXPECT_FLOAT_EQ(anim->GetWeight(), 1.0e-7f);
    EXPECT_EQ(camera->m_animation, nullptr);
    EXPECT_FLOAT_EQ(anim->GetLastWeight(), 1.0e-7f);
}

TEST_F(BossCameraTest, PlayingAnotherClipStopsTheFirstAndRestartsTheWeight) {
    std::unique_ptr<CameraClip> first(WeightClip("first"));
    std::unique_ptr<CameraClip> second(WeightClip("second"));
    anim->PlayClip(first.get());
    // The 40th frame evaluates at 39/60 = 0.65 s, past the key at 0.5 s, so the first clip is at
    // full weight when it is interrupted.
    for (int i = 0; i < 40; ++i) anim->Play();
    ASSERT_GT(anim->GetWeight(), 0.5f);
    ASSERT_EQ(camera->m_animation, anim);
    anim->PlayClip(second.get());
    EXPECT_FALSE(anim->IsPlaying("first"));
    EXPECT_TRUE(anim->IsPlaying("second"));
    // Both the weight and the remembered weight go back to 0. If the old 1 were kept, the second
    // clip's opening weight of 0 would count as a change on its first frame.
    EXPECT_EQ(anim->GetWeight(), 0.0f);
    EXPECT_EQ(anim->GetLastWeight(), 0.0f);
    EXPECT_EQ(camera->m_animation, nullptr);
    anim->Play();
    EXPECT_EQ(camera->m_animation, nullptr);
    // A stopped clip keeps its entry, so the list holds both in the order they were first played,
    // and index 0 below is still the first clip.
    EXPECT_EQ(anim->GetEntries().size(), 2u);
    // Played again by name, the first starts from its beginning.
    EXPECT_TRUE(anim->PlayClipByName("first"));
    EXPECT_EQ(anim->GetEntries()[0]->elapsed, 0.0f);
    EXPECT_FALSE(anim->PlayClipByName("none"));
    EXPECT_FALSE(anim->IsPlaying("none"));
}

class BossCameraClipsTest : public BossCameraTest {
protected:
    void SetUp() override {
        BossCameraTest::SetUp();
        SetPlay(1, 0);
        battle = BossBattleSystem::Create(root_);
        // Prepare creates the boss, and the controller with its clips is reached through that
        // boss, so it can be fetched only afterwards.
        battle->Prepare();
        ASSERT_NE(battle->GetBoss(), nullptr);
        controller = battle->GetBoss()->GetAnimationController();
        ASSERT_NE(controller, nullptr);
    }

    BossBattleSystem* battle = nullptr;
    BossAnimationController* controller = nullptr;
};

TEST_F(BossCameraClipsTest, TheIntroClipRelaysTheIntroOverOneSecondOfRealTime) {
    CameraClip* intro = controller->GetClipA(kBossAnimIntro);
    ASSERT_NE(intro, nullptr);
    anim->PlayClip(intro);
    const int startFrame = RunUntilLogged(400);
    ASSERT_EQ(log, (std::vector<std::string>{"OnBossBattleIntroStart"}));
    EXPECT_NEAR(anim->GetEntries()[0]->elapsed, 2.0f, 2.0f / 60.0f);
    // The first frame evaluates time 0, so 2.0 s is reached on frame 1 + 2.0 * 60 = 121. The
    // margin of one frame allows for rounding in the summed time.
    EXPECT_NEAR(startFrame, 121, 1);
    EXPECT_EQ(GameSpeed, 1.0f) << "the intro does not freeze";
    GameSpeed = 0.5f;  // the relay counts real time
    const int gap = RunUntilLogged(400);
    EXPECT_EQ(log, (std::vector<std::string>{"OnBossBattleIntroStart", "OnBossBattleIntroEnd"}));
    // One second is 60 frames, plus a frame or so around the start and the end. Counted in game
    // time at half speed, it would take about 120.
    EXPECT_GE(gap, 61);
    EXPECT_LE(gap, 63);
}

TEST_F(BossCameraClipsTest, TheHitThreeOutroFreezesTheGameForOneSecondOfUnscaledFrames) {
    CameraClip* hit3 = controller->GetClipB(kBossAnimHit3);
    ASSERT_NE(hit3, nullptr);
    anim->PlayClip(hit3);
    RunUntilLogged(400);
    ASSERT_EQ(log, (std::vector<std::string>{"OnBossBattleOutroStart"}));
    EXPECT_NEAR(anim->GetEntries()[0]->elapsed, 1.7f, 2.0f / 60.0f);
    EXPECT_EQ(GameSpeed, 0.0f);
    // Compared exactly in the loop below: the clip's own time must not creep forward while the
    // game is frozen.
    const float held = anim->GetEntries()[0]->elapsed;
    int frames = 0;
    while (log.size() == 1 && frames < 400) {
        anim->Play();
        ++frames;
        EXPECT_EQ(anim->GetEntries()[0]->elapsed, held) << "the clip stands still";
        if (log.size() == 1) {
            EXPECT_EQ(GameSpeed, 0.0f);
        }
    }
    EXPECT_EQ(log, (std::vector<std::string>{"OnBossBattleOutroStart", "OnBossBattleOutroEnd"}));
    // With GameSpeed at 0, a countdown in game time would never finish. Ending after about 60
    // frames shows that the outro counts unscaled ones.
    EXPECT_GE(frames, 61);
    EXPECT_LE(frames, 63);
    EXPECT_EQ(GameSpeed, 0.0f);
    anim->Play();
    EXPECT_EQ(GameSpeed, 1.0f) << "the frame after the end";
    // Replaying the clip raises nothing again.
    anim->PlayClip(hit3);
    // 300 frames are 5 s. The event is already done, so the clip runs through without raising
    // anything or freezing the game again.
    for (int i = 0; i < 300; ++i) anim->Play();
    EXPECT_EQ(log.size(), 2u);
    EXPECT_EQ(GameSpeed, 1.0f);
}

TEST_F(BossCameraTest, AnOutroOfNoDurationEndsTheNextFrame) {
    std::unique_ptr<CameraClip> clip(WeightClip("demo"));
    // An event given a kind instead of a name raises a start and an end. The second argument is
    // the time between them, here 0.
    clip->AddEvent(new CameraClipEvent(0.1f, 0.0f, CameraClipEvent::KIND_OUTRO));
    anim->PlayClip(clip.get());
    RunUntilLogged(100);
    ASSERT_EQ(log, (std::vector<std::string>{"OnBossBattleOutroStart"}));
    EXPECT_EQ(GameSpeed, 0.0f);
    // The end arrives with the very next Play, and the game speed returns one Play later, the same
    // order as in the one-second outro.
    EXPECT_EQ(RunUntilLogged(10), 1);
    EXPECT_EQ(log.back(), "OnBossBattleOutroEnd");
    anim->Play();
    EXPECT_EQ(GameSpeed, 1.0f);
}

TEST_F(BossCameraTest, DeletingAClipDuringItsOutroLeavesTheGameRunning) {
    auto* clip = WeightClip("cut");
    clip->AddEvent(new CameraClipEvent(0.1f, 5.0f, CameraClipEvent::KIND_OUTRO));
    anim->PlayClip(clip);
    RunUntilLogged(100);
    ASSERT_EQ(GameSpeed, 0.0f);
    // 30 frames are half a second of the 5 s outro, so the game is still frozen when the animation
    // and the clip go away.
    for (int i = 0; i < 30; ++i) anim->Play();
    EXPECT_EQ(GameSpeed, 0.0f);
    anim->Release();  // clips outlive the entries that name them
    anim = nullptr;
    delete clip;
    // Nothing is left to count the outro to its end, so the speed has to be restored by the time
    // the clip is gone; otherwise the game would stay frozen.
    EXPECT_EQ(GameSpeed, 1.0f);
}

TEST_F(BossCameraTest, ARefusedCurveIsDeletedAndTheFirstKept) {
    CameraClip clip("twice");
    KeyframeCurve* first = Curve({{0.0f, 1.0f}, {1.0f, 2.0f}});
    clip.AddCurve("m_weight", first);
    clip.AddCurve("m_weight", Curve({{0.25f, 5.0f}, {3.0f, 5.0f}}));  // freed here (LeakSanitizer)
    EXPECT_EQ(clip.GetCurveCount(), 1u);
    EXPECT_EQ(clip.GetCurve("m_weight"), first);
    // The refused curve still sets the clip's times: the kept one spans 0 to 1, but start and end
    // are the 0.25 and 3.0 of the second.
    EXPECT_FLOAT_EQ(clip.GetStartTime(), 0.25f);
    EXPECT_FLOAT_EQ(clip.GetCurrentTime(), 0.25f);
    EXPECT_FLOAT_EQ(clip.GetEndTime(), 3.0f);
    // A null curve is ignored and adds no entry.
    clip.AddCurve("m_fov", nullptr);
    EXPECT_EQ(clip.GetCurveCount(), 1u);
}

TEST_F(BossCameraTest, TheFrameHangsUnderItsParentAndLeavesWithIt) {
    auto* parent = new SceneNode();
    parent->InitWithMatrix(nullptr, nullptr);
    parent->SetPosition(ZeVector{10.0f, 0.0f, 0.0f, 1.0f});
    parent->UpdateWorldMatrix();
    auto* framed = new CameraAnimation(parent, ZeVector{1.0f, 2.0f, 3.0f, 1.0f}, ZeVector3i{0, 0, 0});
    const ZeMatrix& eye = framed->GetCameraMatrix();
    // The parent's 10 plus the offset of 1; y and z come from the offset alone, since the parent
    // lies at 0 there.
    EXPECT_FLOAT_EQ(eye.m[12], 11.0f);
    EXPECT_FLOAT_EQ(eye.m[13], 2.0f);
    EXPECT_FLOAT_EQ(eye.m[14], 3.0f);
    EXPECT_FLOAT_EQ(framed->GetAnchorParentMatrix().m[12], 10.0f);
    ZeMatrix moved;
    ZeMatrixIdentity(&moved);
    moved.m[12] = -4.0f;
    framed->SetAnchorMatrix(moved);
    EXPECT_FLOAT_EQ(framed->GetAnchorLocalMatrix().m[12], -4.0f);
    // The new anchor matrix replaces the offset given to the constructor instead of adding to it:
    // 10 - 4 = 6, and z falls from 3 back to 0, which is why the target below lies at z = 1.
    EXPECT_FLOAT_EQ(framed->GetCameraMatrix().m[12], 6.0f) << "recomputed at once";
    const ZeVector target = framed->GetCameraTarget();
    EXPECT_FLOAT_EQ(target.x, 6.0f);
    EXPECT_FLOAT_EQ(target.z, 1.0f);  // the eye plus the frame's z axis
    framed->DetachFromScene();
    framed->Release();
    parent->Release();  // takes the anchor, the camera node and the animation with it
}

}  // namespace
}  // namespace boss_system_test
