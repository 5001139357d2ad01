// Small scene objects: motion effects, clouds, the camera objects, the blur setters, and the
// runner, camera and track pieces they reach.
#include "scene/camera_obj.h"
#include "scene/cloud.h"
#include "scene/grabable_holder.h"
#include "scene/motion_effect.h"
#include "scene/scene_blur.h"
#include "scene/scene_layer.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "cabinet/cabinet_settings.h"
#include "kx/kx_file.h"
#include "kx/kx_motion_writer.h"
#include "render/blur_mgr.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "runner/character.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"
#include "track/wave_mgr.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_container.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

namespace {

// Shared ground for the scene tests: a 60 frames-per-second clock, normal game speed and an empty
// root node. Calling root->Update() steps the objects hung below it, so a test counts time in
// calls, one sixtieth of a second each unless it changes the frame rate.
class FixedFrames : public ::testing::Test {
protected:
    void SetUp() override {
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        // The fixture owns this reference to the root and gives it up in TearDown. Derived
        // fixtures must run this SetUp before they hang anything.
        root = new SceneNode;
        root->InitWithMatrix(nullptr, nullptr);
    }
    void TearDown() override {
        // The tree goes while the frame timer still exists, so objects dying with their nodes
        // never outlive the clock they were stepped by.
        root->Release();
        FrameTimer_Exit();
        // GameSpeed is a global that several tests change; resetting it keeps a test's speed from
        // reaching the next one.
        GameSpeed = 1.0f;
    }
    // A new node under the root carrying the object; the caller keeps its own reference.
    SceneNode* Hang(SceneObj* obj) {
        auto* node = new SceneNode;
        node->InitWithMatrix(root, nullptr);
        node->AttachObject(obj);
        // The creation reference is dropped at once, which leaves the node to the tree. The
        // returned pointer is borrowed and must not be released or used after the node has left
        // the root.
        node->Release();
        return node;
    }
    SceneNode* root = nullptr;
};

// ---- motion effects -------------------------------------------------------------------------

class MotionEffectTest : public FixedFrames {
protected:
    // Builds a ready 10-frame motion in memory, so the effect tests need no asset file.
    void SetUp() override {
        ASSERT_EQ(library.result, 1);
        FixedFrames::SetUp();
        file = kxMotionWriter(KX_MOTION_NODE, 0.0f, 10.0f).BuildFile(KX_TAG_NZMO);
        motion = new ZeMotion(file.data(), file.size());
        ASSERT_TRUE(motion->IsReady());
    }
    // The tree is released before the motion, so effects still hanging there go first.
    void TearDown() override {
        FixedFrames::TearDown();
        motion->Release();
    }
    rendertest::Library library;
    // Kept as a member so that the bytes stay in place until TearDown has released the motion
    // built from them.
    std::vector<unsigned char> file;
    ZeMotion* motion = nullptr;
};

// Walks each case through three stages: updates before the motion ends, the fade, and the update
// that removes the effect. The update that ends the motion already counts as fade frame 1, so at
// speed 1 with a fade of 20 the effect leaves on update 10 + 19 = 29.
TEST_F(MotionEffectTest, FadesOverItsLengthAfterTheMotionEndsThenLeaves) {
    struct Case {
        float gameSpeed;
        float fadeLength;
        // The motion advances by the game speed on each update: 10 frames take 10 updates at speed
        // 1 and 20 at speed 0.5.
        int endUpdate;  // the update on which the 10-frame motion reaches its end: fade frame 1
        // A fade of 20 at speed 1 still shows 1/20 = 0.05 on frame 19. At speed 0.5, frame 39 has
        // used 19.5 and shows 0.5/20 = 0.025.
        int lastFrame;  // the last fade frame on which the effect still shows
        float lastAlpha;
    };
    const Case cases[] = {
        {1.0f, 20.0f, 10, 19, 0.05f},
        {0.5f, 20.0f, 20, 39, 0.025f},  // motion and fade both on the game speed
        {1.0f, 0.0f, 10, 0, 1.0f},      // no fade: gone on the update that ends the motion
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "game speed " << c.gameSpeed << ", fade " << c.fadeLength);
        GameSpeed = c.gameSpeed;
        auto* effect = new MotionEffect(nullptr, motion);
        effect->SetFadeTime(c.fadeLength);
        Hang(effect);
        // Stops one update short of the end, so the checks below see a motion that is still
        // running at full alpha.
        for (int update = 1; update < c.endUpdate; ++update) {
            root->Update();
        }
        EXPECT_FALSE(effect->IsMotionEnd());
        EXPECT_FLOAT_EQ(effect->GetAlpha(), 1.0f);
        // With no fade lastFrame is 0 and the body is skipped, which also keeps the division by
        // fadeLength away from zero.
        for (int frame = 1; frame <= c.lastFrame; ++frame) {
            root->Update();
            EXPECT_TRUE(effect->IsMotionEnd());
            // Leaving the loop here reports an early departure once instead of on each remaining
            // frame.
            if (!effect->GetNode()) {
                ADD_FAILURE() << "left on fade frame " << frame;
                break;
            }
            EXPECT_NEAR(effect->GetAlpha(), (c.fadeLength - frame * c.gameSpeed) / c.fadeLength, 1e-5f);
        }
        EXPECT_NEAR(effect->GetAlpha(), c.lastAlpha, 1e-5f);
        // This is the update that uses up the fade, or, in the case without one, the update that
        // ends the motion. The effect can still be queried afterwards because the test holds its
        // own reference.
        root->Update();
        EXPECT_FLOAT_EQ(effect->GetMotionFrame(), 10.0f);  // the last frame was kept
        EXPECT_EQ(effect->GetNode(), nullptr);
        EXPECT_TRUE(root->GetChildren().empty());
        // Leaving the tree must drop the node's reference, so just the test's own is left.
        EXPECT_EQ(effect->GetCount(), 1);
        effect->Release();
    }
}

TEST_F(MotionEffectTest, ResettingTheFadeStartsItAgain) {
    auto* effect = new MotionEffect(nullptr, motion);
    effect->SetFadeTime(4.0f);
    Hang(effect);
    // Updates 10, 11 and 12 are fade frames 1 to 3. With a fade of 4 the effect is still in the
    // tree, one update before it would leave.
    for (int frame = 0; frame < 12; ++frame) {
        root->Update();
    }
    EXPECT_FLOAT_EQ(effect->GetFadeElapsed(), 3.0f);  // the motion ended on update 10
    // Setting a length also clears the elapsed time. The next update therefore counts as frame 1
    // of 8 and gives 7/8, not 4/8 as it would if the old 3 frames were kept.
    effect->SetFadeTime(8.0f);
    EXPECT_FLOAT_EQ(effect->GetFadeElapsed(), 0.0f);
    root->Update();
    EXPECT_FLOAT_EQ(effect->GetAlpha(), 7.0f / 8.0f);
    effect->Release();
}

// ---- clouds ---------------------------------------------------------------------------------

class CloudTest : public FixedFrames {
protected:
    void TearDown() override {
        runner->Release();
        FixedFrames::TearDown();
    }
    // Does the runner's side of making a cloud by hand: the count is raised here because
    // constructing the cloud does not raise it, and the cloud takes it down again when its life
    // ends. The caller must release the returned cloud.
    Cloud* MakeCloud(float lifetime) {
        auto* cloud = new Cloud(nullptr, runner);
        cloud->SetLifetime(lifetime);
        ++runner->cloudCount;
        Hang(cloud);
        return cloud;
    }
    // Made with the fixture object, before SetUp runs, so each test gets a fresh runner. It is
    // also published as the first runner, the one whose cloud flag is read.
    Character* runner = new Character(false, 0);
};

// The fade has two unequal slopes: age / (lifetime / 2) up to the half, then 1 - age / lifetime.
// For 2 seconds that gives 0.5 at frame 30, 1 at frame 60 and 0.25 at frame 90. The same numbers
// must hold at each game speed, even 0.
TEST_F(CloudTest, FadesInAndOutOverItsLifetimeInRealTimeAndTellsItsRunnerOnce) {
    for (float gameSpeed : {1.0f, 0.25f, 0.0f, 2.0f}) {
        SCOPED_TRACE(testing::Message() << "game speed " << gameSpeed);
        GameSpeed = gameSpeed;
        runner->cloudCount = 0;
        Cloud* cloud = MakeCloud(2.0f);
        ASSERT_EQ(runner->cloudCount, 1);
        int frame = 0;
        // Starts at a value no fade reaches, so the check after the loop also fails if frame 60
        // never came.
        float fadeAtOneSecond = -1.0f;
        float previous = 0.0f;
        // The cloud leaves its node when its life is over, which ends the loop. The limit of 200
        // turns a cloud that never ends into a failed check rather than a hang.
        while (cloud->GetNode() && frame < 200) {
            root->Update();
            ++frame;
            if (frame == 30) {
                EXPECT_NEAR(cloud->GetFade(), 0.5f, 1e-4f);  // rising through the first half
            }
            // Strict growth is checked up to frame 59 only, since frame 60 is the peak and the
            // fade drops to about half right after it.
            if (frame <= 59) {
                EXPECT_GT(cloud->GetFade(), previous);
            }
            if (frame == 60) {
                fadeAtOneSecond = cloud->GetFade();
            }
            if (frame == 90) {
                EXPECT_NEAR(cloud->GetFade(), 0.25f, 1e-4f);  // 1 - 1.5 / 2
            }
            previous = cloud->GetFade();
        }
        EXPECT_NEAR(fadeAtOneSecond, 1.0f, 1e-5f);
        EXPECT_EQ(frame, 121);  // the first update past two seconds
        EXPECT_TRUE(cloud->HasEnded());
        EXPECT_EQ(runner->cloudCount, 0);
        cloud->Play();  // a straggling update of the held cloud tells nobody again
        cloud->Play();
        EXPECT_EQ(runner->cloudCount, 0);
        EXPECT_EQ(cloud->GetCount(), 1);
        cloud->Release();
    }
}

TEST_F(CloudTest, PeaksAtHalfItsLifetime) {
    FrameTimer_SetFps(15);  // four frames per update: whole quarters of a fifteenth of a second
    // The half life is 4/15 of a second, exactly four updates at this rate, so the peak lands on
    // an update. The first update gives a fade of 1/4.
    Cloud* cloud = MakeCloud(8.0f / 15.0f);
    root->Update();
    EXPECT_NEAR(cloud->GetFade(), 0.25f, 1e-5f);
    // Counts from 1 because one update has already run; three more bring the age to 4/15. The half
    // itself still belongs to the rising side, hence a fade of 1.
    for (int update = 1; update < 4; ++update) {
        root->Update();
    }
    EXPECT_NEAR(cloud->GetAge(), 4.0f / 15.0f, 1e-6f);
    EXPECT_NEAR(cloud->GetFade(), 1.0f, 1e-5f);
    root->Update();
    EXPECT_NEAR(cloud->GetFade(), 1.0f - 5.0f / 8.0f, 1e-5f);  // just past the peak: from 0.5 down
    cloud->Release();
}

// The turn per update is speed / 60 * game speed in whole degrees: 360 gives 6 at speed 1, 3 at
// 0.5 and 12 at 2. Wrapping sets the angle to the limit and drops the excess, so 362 becomes 0 and
// 4 - 6 = -2 becomes 360.
TEST_F(CloudTest, SpinsWithTheGameSpeedAndWrapsAtAFullTurn) {
    struct Case {
        float gameSpeed;
        int32_t start;
        int32_t speed;  // degrees per second
        int updates;
        int32_t angle;
    };
    const Case cases[] = {
        {1.0f, 0, 360, 10, 60},
        {0.5f, 0, 360, 10, 30},
        {0.0f, 45, 360, 10, 45},
        {1.0f, 350, 360, 2, 0},    // 356, then 362: over a turn becomes 0
        {1.0f, 4, -360, 1, 360},   // below 0 becomes a full turn
        {2.0f, 0, 360, 5, 60},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "game speed " << c.gameSpeed << ", start " << c.start);
        GameSpeed = c.gameSpeed;
        Cloud* cloud = MakeCloud(100.0f);
        // The added 0.9 shows that the setter cuts off the fraction: 350.9 is stored as 350, not
        // rounded to 351.
        cloud->SetAngle(float(c.start) + 0.9f);  // truncated
        cloud->SetAngularSpeed(float(c.speed));
        ASSERT_EQ(cloud->GetAngle(), c.start);
        for (int update = 0; update < c.updates; ++update) {
            root->Update();
        }
        EXPECT_EQ(cloud->GetAngle(), c.angle);
        // A cloud with a life of 100 seconds would stay in the tree into the next case, so its
        // node is killed and one more update run before the test lets go.
        cloud->GetNode()->Kill();
        root->Update();
        cloud->Release();
    }
}

TEST_F(CloudTest, DriftsAlongItsDirectionScaledAndTurned) {
    FrameTimer_SetFps(30);
    GameSpeed = 0.0f;  // the drift keeps real time
    Cloud* cloud = MakeCloud(100.0f);
    cloud->SetSpeed(90.0f);  // 3 units per update at two frames each
    cloud->SetScale(4.0f);
    cloud->SetDirection(ZeVector{1.0f, 0.0f, 0.0f, 1.0f});
    // Two updates of 90 / 30 = 3 units each put the cloud at x = 6, which the translation elements
    // m[12] to m[14] must show.
    root->Update();
    root->Update();
    const ZeMatrix& local = cloud->GetNode()->GetLocalMatrix();
    EXPECT_NEAR(local.m[12], 6.0f, 1e-4f);
    EXPECT_NEAR(local.m[13], 0.0f, 1e-4f);
    EXPECT_NEAR(local.m[14], 0.0f, 1e-4f);
    // The length of a matrix row is the scale along that axis whatever the rotation, so scale can
    // be checked apart from the turn. Rows 0 and 1 carry the scale of 4, while row 2, the facing
    // axis, keeps length 1.
    auto rowLength = [&](int row) {
        return std::sqrt(local.m[row * 4] * local.m[row * 4] + local.m[row * 4 + 1] * local.m[row * 4 + 1] +
                         local.m[row * 4 + 2] * local.m[row * 4 + 2]);
    };
    EXPECT_NEAR(rowLength(0), 4.0f, 1e-4f);
    EXPECT_NEAR(rowLength(1), 4.0f, 1e-4f);
    EXPECT_NEAR(rowLength(2), 1.0f, 1e-4f);
    // Without a camera manager the camera counts as standing at the origin: the cloud's Z axis
    // points away from it.
    EXPECT_NEAR(local.m[8], 1.0f, 1e-4f);
    cloud->Release();
}

// A Character publishes itself in the global for its place when constructed and clears it when it
// dies. The test begins with no runner, which relies on earlier tests having released theirs.
TEST(CharacterTest, PublishesItselfAndAnswersTheCloudFlag) {
    EXPECT_EQ(CharacterAreCloudsOn(), 0);
    auto* second = new Character(true, 3);
    EXPECT_EQ(g_pSecondCharacter, second);
    EXPECT_EQ(g_pFirstCharacter, nullptr);
    // The flag is raised on the second runner while there is no first one, so an answer of 0
    // proves that the second is not used as a stand-by.
    second->cloudsOn = 1;
    EXPECT_EQ(CharacterAreCloudsOn(), 0);  // the first runner's flag only
    {
        auto* first = new Character(false, 0);
        EXPECT_EQ(g_pFirstCharacter, first);
        first->cloudsOn = 1;
        EXPECT_EQ(CharacterAreCloudsOn(), 1);
        first->cloudCount = 2;
        first->OnCloudGone();
        EXPECT_EQ(first->cloudCount, 1);
        first->Release();
    }
    EXPECT_EQ(g_pFirstCharacter, nullptr);
    EXPECT_EQ(CharacterAreCloudsOn(), 0);
    second->Release();
    EXPECT_EQ(g_pSecondCharacter, nullptr);
}

class CloudDrawTest : public CloudTest {
protected:
    // The framework is created before the environment manager, and TearDown undoes them in reverse
    // before the runner and the tree go.
    void SetUp() override {
        CloudTest::SetUp();
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
    }
    void TearDown() override {
        EnvMgr_Destroy();
        LwkGameFrameworkDestroy();
        CloudTest::TearDown();
    }
};

TEST_F(CloudDrawTest, DrawsIntoTheGameLayerOnlyWhileTheRunnersCloudsAreOnAndRestoresIt) {
    Cloud* cloud = MakeCloud(2.0f);
    // One update gives the cloud an age and so a fade above zero before it is drawn.
    root->Update();
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    ASSERT_NE(game, nullptr);
    // Another environment is made current so that a switch to the game layer can be seen: with
    // clouds off it must stay current, with clouds on the draw must replace it.
    ZeEnv* other = EnvMgr_SetCurrentEnv(38);
    ASSERT_NE(other, nullptr);
    // Copied by value because GetAttr points at the live record, which would otherwise be compared
    // with itself.
    const ZeRenderAttr before = *game->GetAttr();

    runner->cloudsOn = 0;
    cloud->Draw();
    EXPECT_EQ(ZeGetCurrentEnv(), other);  // nothing done

    runner->cloudsOn = 1;
    cloud->Draw();
    // The draw leaves the game layer current; what it puts back is the layer's record, not the
    // earlier choice of environment.
    EXPECT_EQ(ZeGetCurrentEnv(), game);
    const ZeRenderAttr* after = game->GetAttr();
    EXPECT_EQ(after->flags, before.flags);
    EXPECT_EQ(after->alpha, before.alpha);
    EXPECT_EQ(after->colour_r, before.colour_r);
    EXPECT_EQ(after->shading_mode, before.shading_mode);
    cloud->Release();
}

using SceneLayerTest = CloudDrawTest;

// Gives the draw-word test a non-null address to store and read back.
int32_t NoMeshCallback(kxDrawBlock*) { return 0; }

TEST_F(SceneLayerTest, SettersWriteTheLayersRecordAndTheGettersReadIt) {
    ZeEnv* layer = EnvMgr_GetEnv(38);
    ASSERT_NE(layer, nullptr);
    EXPECT_EQ(SceneSetCurrentLayer(layer), 1);
    EXPECT_EQ(ZeGetCurrentEnv(), layer);

    // The single setters that follow overwrite green (0.2 to 0.6) and alpha (0.4 to 0.7), while
    // red and blue must keep their values from this call.
    SceneLayerSetColour(layer, 0.1f, 0.2f, 0.3f, 0.4f);
    SceneLayerSetGreen(layer, 0.6f);
    SceneLayerSetAlpha(layer, 0.7f);
    SceneLayerSetPriority(layer, 130);
    SceneLayerSetMode(layer, 4);
    // The first word is a mask to keep, the second is then added. Keeping nothing and adding 0x30
    // gives 0x30; clearing 0x10 leaves 0x20, and adding 0x1000000 gives 0x1000020.
    SceneLayerModifyFlags(layer, 0, 0x30);
    SceneLayerModifyFlags(layer, ~0x10u, 0x1000000);
    SceneLayerSetDrawWords(layer, &NoMeshCallback, nullptr, 2.5f);
    float r = 0, g = 0, b = 0, a = 0;
    SceneLayerGetColour(layer, &r, &g, &b, &a);
    EXPECT_EQ(r, 0.1f);
    EXPECT_EQ(g, 0.6f);
    EXPECT_EQ(b, 0.3f);
    EXPECT_EQ(a, 0.7f);
    EXPECT_EQ(SceneLayerGetAlpha(layer), 0.7f);
    EXPECT_EQ(SceneLayerGetPriority(layer), 130);
    EXPECT_EQ(SceneLayerGetMode(layer), 4);
    EXPECT_EQ(SceneLayerGetFlags(layer), 0x1000020u);
    // The second callback starts non-null so that reading back nullptr proves the getter wrote it.
    ZeMeshCallback material = nullptr, rejected = &NoMeshCallback;
    float value = 0.0f;
    SceneLayerGetDrawWords(layer, &material, &rejected, &value);
    EXPECT_EQ(material, &NoMeshCallback);
    EXPECT_EQ(rejected, nullptr);
    EXPECT_EQ(value, 2.5f);
    // The game layer's record is its own.
    EXPECT_NE(SceneLayerGetPriority(EnvMgr_GetEnv(ENV_ID_Game)), 130);

    // Valid indices run from 0 to count - 1, so count and -1 are the nearest bad ones on either
    // side. The write to the last slot is made only if the layer has constants.
    const int32_t count = layer->GetShaderConstCount();
    SceneLayerSetShaderConst(layer, count, 9.0f, 9.0f, 9.0f, 9.0f);  // past the end: ignored
    SceneLayerSetShaderConst(layer, -1, 9.0f, 9.0f, 9.0f, 9.0f);
    if (count > 0) {
        SceneLayerSetShaderConst(layer, count - 1, 1.0f, 2.0f, 3.0f, 4.0f);
        EXPECT_EQ(layer->GetShaderConsts()[count - 1].z, 3.0f);
    }

    // A missing layer is ignored by every function.
    SceneLayerSetColour(nullptr, 1, 1, 1, 1);
    SceneLayerModifyFlags(nullptr, 0, 1);
    SceneLayerSetShaderConst(nullptr, 0, 1, 1, 1, 1);
    EXPECT_EQ(SceneLayerGetFlags(nullptr), 0u);
    EXPECT_EQ(SceneLayerGetAlpha(nullptr), 0.0f);
}

// Follows the reference counts through each way of filling and emptying the holder. A new object
// starts at 1, the test's own reference, and being held adds one.
TEST(GrabableHolderTest, HoldsOneReferenceAndDropsTheOldOne) {
    int deaths = 0;
    struct Counted : Grabable {
        explicit Counted(int* d) : deaths(d) {}
        ~Counted() override { ++*deaths; }
        // A class inside a function cannot use that function's local variables, so each object
        // carries a pointer to the counter.
        int* deaths;
    };
    auto* a = new Counted(&deaths);
    auto* b = new Counted(&deaths);
    {
        GrabableHolder<Counted> holder;
        holder.Set(a);
        EXPECT_EQ(a->GetCount(), 2);
        // Setting the held object again must leave the count at 2: neither a leaked extra
        // reference nor a dropped one.
        holder.Set(a);  // the same object again
        EXPECT_EQ(a->GetCount(), 2);
        Counted* field = b;
        holder.SetFrom(field);
        EXPECT_EQ(a->GetCount(), 1);
        EXPECT_EQ(b->GetCount(), 2);
        // The holder has already let go of this object, so the test's release is the last one and
        // destroys it.
        a->Release();
        EXPECT_EQ(deaths, 1);
        holder.Release();
        EXPECT_EQ(holder.Get(), nullptr);
        EXPECT_EQ(b->GetCount(), 1);
        // Filled again so that the end of the scope has a reference to drop; the count of 1 after
        // it comes from the holder's destructor.
        holder.Set(b);
    }  // the holder's reference goes with it
    EXPECT_EQ(b->GetCount(), 1);
    b->Release();
    EXPECT_EQ(deaths, 2);
}

// ---- camera objects and the camera manager --------------------------------------------------

class CameraObjTest : public FixedFrames {
protected:
    void SetUp() override {
        FixedFrames::SetUp();
        // The display mode is global, so it is reset both here and in TearDown, to keep tests from
        // affecting each other.
        DisplayModeResetForTest();
        SetMonitorSetting(0);
        ASSERT_EQ(ZeObjectManagerCreate(nullptr), 1);
        // The task system takes this task over: TearDown removes it by killing the roots and
        // sweeping, and it is not deleted by hand.
        top = new RvTask(&system);
    }
    void TearDown() override {
        // Tasks go first because the camera manager points at cameras in the table; then the
        // table, and last the object manager that was created before it.
        system.KillAllRoots();
        system.Sweep();
        CameraTableDestroy();
        ZeObjectManagerDestroy();
        DisplayModeResetForTest();
        FixedFrames::TearDown();
    }
    static void ExpectMatrix(const ZeMatrix& actual, const ZeMatrix& expected) {
        for (int i = 0; i < 16; ++i) {
            EXPECT_NEAR(actual.m[i], expected.m[i], 1e-4f) << "element " << i;
        }
    }
    static ZeMatrix Translation(float x, float y, float z) {
        ZeMatrix m;
        ZeMatrixIdentity(&m);
        m.m[12] = x;
        m.m[13] = y;
        m.m[14] = z;
        return m;
    }
    RvTaskSystem system;
    RvTask* top = nullptr;
};

// The camera table exists here, so the zeros come from the lack of a manager alone. The sevens are
// markers that would show any write to an output.
TEST_F(CameraObjTest, QueriesAnswerZeroAndLeaveTheirOutputsWithoutAManager) {
    CameraTableCreate();
    ZeVector v{7.0f, 7.0f, 7.0f, 7.0f};
    ZeMatrix m = Translation(7.0f, 7.0f, 7.0f);
    EXPECT_EQ(CameraGetPosition(&v), 0);
    EXPECT_EQ(CameraGetTarget(&v), 0);
    EXPECT_EQ(CameraGetUpVector(&v), 0);
    EXPECT_EQ(CameraGetViewMatrix(&m), 0);
    EXPECT_EQ(v.x, 7.0f);
    EXPECT_EQ(m.m[12], 7.0f);
}

TEST_F(CameraObjTest, ManagerDrivesCameraEightFromStateAInTheFixedMode) {
    CameraTableCreate();
    CCamCtrlMgr* mgr = CCamCtrlMgr::Create(top);
    ASSERT_NE(mgr, nullptr);
    EXPECT_EQ(g_pCamCtrlMgr, mgr);
    EXPECT_EQ(mgr->GetActiveState(), &mgr->GetStateA());
    EXPECT_EQ(mgr->GetStateA().mode, CAMCTRL_FIX);
    EXPECT_EQ(mgr->GetStateB().mode, CAMCTRL_FIX);
    EXPECT_EQ(mgr->GetActiveCamera(), CameraTableGetCamera(CAM_ID_Game));
    EXPECT_EQ(mgr->GetPreCamera(), CameraTableGetCamera(CAM_ID_GamePre));

    ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
    camera->SetPosition(1.0f, 2.0f, 3.0f);
    camera->SetTarget(1.0f, 2.0f, -7.0f);
    camera->SetUpVector(0.0f, 1.0f, 0.0f);
    ZeVector position{}, target{}, up{};
    ZeMatrix view{}, expected{};
    ASSERT_EQ(CameraGetPosition(&position), 1);
    ASSERT_EQ(CameraGetTarget(&target), 1);
    ASSERT_EQ(CameraGetUpVector(&up), 1);
    ASSERT_EQ(CameraGetViewMatrix(&view), 1);
    EXPECT_FLOAT_EQ(position.z, 3.0f);
    EXPECT_FLOAT_EQ(target.z, -7.0f);
    EXPECT_FLOAT_EQ(up.y, 1.0f);
    camera->CopyViewMatrix(&expected);
    ExpectMatrix(view, expected);

    // Killing a task is followed by a sweep before the global is checked. Afterwards the queries
    // must answer 0 again even though the cameras are still in the table.
    mgr->Kill();
    system.Sweep();
    EXPECT_EQ(g_pCamCtrlMgr, nullptr);
    EXPECT_EQ(CameraGetPosition(&position), 0);
}

// Each camera object writes the inverse of its camera's view matrix into its node, which places
// the node at the eye. The game camera is reached through the manager and the UI camera straight
// from the table, so the pieces are created one at a time to show which node starts to move.
TEST_F(CameraObjTest, CameraNodesFollowTheirCamerasAndStayWithoutThem) {
    auto* cameraObj = CameraObjCreate();
    auto* uiObj = UICameraObjCreate();
    ASSERT_NE(cameraObj, nullptr);
    ASSERT_NE(uiObj, nullptr);
    SceneNode* cameraNode = Hang(cameraObj);
    SceneNode* uiNode = Hang(uiObj);
    // A marker transform, so that a node left alone can be told from one that was reset to
    // identity.
    const ZeMatrix parked = Translation(5.0f, 6.0f, 7.0f);
    cameraNode->SetLocalMatrix(parked);
    uiNode->SetLocalMatrix(parked);

    root->Update();  // no table, no manager: both nodes stay
    ExpectMatrix(cameraNode->GetLocalMatrix(), parked);
    ExpectMatrix(uiNode->GetLocalMatrix(), parked);

    CameraTableCreate();
    root->Update();  // the UI camera exists now; the game camera still has no manager
    ExpectMatrix(cameraNode->GetLocalMatrix(), parked);
    ZeMatrix uiView, uiInverse;
    CameraTableGetCamera(CAM_ID_UI)->CopyViewMatrix(&uiView);
    MatInverse(&uiInverse, &uiView);
    ExpectMatrix(uiNode->GetLocalMatrix(), uiInverse);

    ASSERT_NE(CCamCtrlMgr::Create(top), nullptr);
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    ZeCamera* ui = CameraTableGetCamera(CAM_ID_UI);
    // The two cameras get opposite x positions, 10 and -10 for instance, so a node following the
    // wrong camera would be noticed.
    for (float x : {0.0f, 10.0f, -4.5f}) {
        SCOPED_TRACE(x);
        game->SetPosition(x, 2.0f, 30.0f);
        // Aiming off to the side and downwards gives the view a real rotation, so a node that
        // copied just the eye position would fail the matrix check.
        game->SetTarget(x + 1.0f, 0.0f, 0.0f);
        ui->SetPosition(-x, 0.0f, -10.0f);
        ui->SetTarget(-x, 0.0f, 0.0f);
        root->Update();
        ZeMatrix view, inverse;
        game->CopyViewMatrix(&view);
        MatInverse(&inverse, &view);
        ExpectMatrix(cameraNode->GetLocalMatrix(), inverse);
        EXPECT_NEAR(cameraNode->GetWorldMatrix().m[12], x, 1e-3f);  // the camera node sits at the eye
        EXPECT_NEAR(cameraNode->GetWorldMatrix().m[14], 30.0f, 1e-3f);
        ui->CopyViewMatrix(&view);
        MatInverse(&inverse, &view);
        ExpectMatrix(uiNode->GetLocalMatrix(), inverse);
        EXPECT_NEAR(uiNode->GetWorldMatrix().m[12], -x, 1e-3f);
    }
    cameraObj->Release();
    uiObj->Release();
}

// ---- blur setters and track pieces ----------------------------------------------------------

TEST(SceneBlurTest, SettersChangeTheManagerAndNothingWithoutOne) {
    // The global must be empty here, since the next three calls check that the setters do nothing
    // without a manager.
    ASSERT_EQ(g_CBlurMgr, nullptr);
    SceneBlurSetStrength(nullptr, 0.5f);
    SceneBlurSetTarget(0.8f, 0.02f);
    SceneBlurStartTimed(30.0f);

    CBlurMgr own;
    // Sets the current strength and the target together, so both read 0.5 and there is no gap left
    // to fade across.
    SceneBlurSetStrength(&own, 0.5f);
    EXPECT_EQ(own.strength, 0.5f);
    EXPECT_EQ(own.targetStrength, 0.5f);

    CBlurMgr global;
    g_CBlurMgr = &global;
    // Unlike the strength setter, this leaves the current strength at 0 and stores just the target
    // and the fade speed. The timed start that follows must not disturb either of them.
    SceneBlurSetTarget(0.8f, 0.02f);
    SceneBlurStartTimed(30.0f);
    // Cleared before the checks because the manager is a local variable, and the global must not
    // point at it once the test returns.
    g_CBlurMgr = nullptr;
    EXPECT_EQ(global.strength, 0.0f);
    EXPECT_EQ(global.targetStrength, 0.8f);
    EXPECT_EQ(global.fadeSpeed, 0.02f);
    EXPECT_EQ(global.timed, 1);
    EXPECT_EQ(global.duration, 30.0f);
}

TEST(TrackPiecesTest, TasksPublishThemselvesAndTheWaveRests) {
    RvTaskSystem system;
    auto* top = new RvTask(&system);
    EnemyMgr* enemies = EnemyMgr::Create(top);
    CBackgroundMgr* backgrounds = CBackgroundMgr::Create(top);
    ASSERT_NE(enemies, nullptr);
    ASSERT_NE(backgrounds, nullptr);
    EXPECT_EQ(g_pEnemyMgr, enemies);
    EXPECT_EQ(g_pBackgroundMgr, backgrounds);
    // One round of the passes with both tasks alive; nothing is checked but that they get through
    // it with no other game state set up.
    system.RunPreUpdate();
    system.RunUpdate();
    system.RunDraw();
    system.RunLateUpdate();
    // Both tasks were created below the top task, so killing the roots and sweeping must take them
    // along and clear their globals.
    system.KillAllRoots();
    system.Sweep();
    EXPECT_EQ(g_pEnemyMgr, nullptr);
    EXPECT_EQ(g_pBackgroundMgr, nullptr);

    // The wave is read without creating a manager object and must be the origin with w = 1.
    const ZeVector wave = WaveMgr::GetWave();
    EXPECT_EQ(wave.x, 0.0f);
    EXPECT_EQ(wave.y, 0.0f);
    EXPECT_EQ(wave.z, 0.0f);
    EXPECT_EQ(wave.w, 1.0f);
}

}  // namespace
