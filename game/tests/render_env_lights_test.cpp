// The light manager over frames: scenes switched into the game environments, fades, effect
// lights, the angle forms of a directional light, the environment colours, and the end that
// empties every environment.
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render/light_mgr.h"
#include "render_test_support.h"

#include "kx/kx_file_writer.h"
#include "kx/kx_light.h"
#include "kx/kx_motion_writer.h"
#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"
#include "zerith/ze_env.h"
#include "zerith/ze_light.h"

#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <vector>

namespace {

// Checks the light manager, a task that keeps scenes of light slots and installs the current
// scene's lights in the light sets of the three game environments listed here. The frame delta is
// held at 1, and one Update advances fades, motions and environment colours by three steps, which
// the expected numbers rely on. Results are read in two places, the manager's slot and the
// environment's light set, and pointers are compared to tell which light is installed. SetUp
// creates the manager after the environments and the frame timer, and TearDown ends it before
// them.
constexpr int32_t kGameEnvs[] = {ENV_ID_GamePre, ENV_ID_Game, ENV_ID_GameFizmo};

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

// Returns the installed pointer itself, so callers can compare identity; null means the slot is
// empty. Slots 0 to 3 take a scene's lights and 4 to 7 those of LIGHTSCENE_COMMON. The id must be
// in the table, since the environment is used without a null check.
ZeLight* EnvLight(int32_t id, int slot) {
    return EnvMgr_GetEnv(id)->GetLightSet()->lights[slot];
}

ZeLight* EnvAmbient(int32_t id) {
    return EnvMgr_GetEnv(id)->GetLightSet()->ambient;
}

ZeColor ColourOf(const ZeLight* light) {
    ZeColor c{};
    light->GetColor(&c);
    return c;
}

ZeVector3 DirectionOf(const ZeLight* light) {
    ZeVector3 d{};
    light->GetDirection(&d);
    return d;
}

ZeVector3 PositionOf(const ZeLight* light) {
    ZeVector3 p{};
    light->GetPosition(&p);
    return p;
}

// A chunk file with a point light whose motion moves its x from 0 at frame 0 to 20 at frame 10.
std::vector<unsigned char> LightMotionFile() {
    kxChunkWriter writer;
    writer.BeginChunk(KX_TAG_NZLI);
    // The second word is a placeholder for the pointer to the light block, whose place is not
    // known until the block has been appended.
    const uint32_t head[2] = {KX_LIGHT_POINT, 0};
    const uint32_t at = writer.Append(head, sizeof(head));
    kxLightDesc desc;
    // Cleared first so that bytes the initialiser may leave alone are still defined when the block
    // is copied into the file.
    std::memset(&desc, 0, sizeof(desc));
    const float colour[4] = {1.0f, 1.0f, 1.0f, 1.0f};
    const float position[3] = {0.0f, 4.0f, 0.0f};
    kxInitPointLight(&desc, colour, 1.0f, position, 2.0f, 6.0f);
    const uint32_t blockAt = writer.Append(&desc, kxGetLightDescSize(KX_LIGHT_POINT));
    // Fills the placeholder: the pointer sits 4 bytes into the head, after the type word.
    writer.SetPointer(at + 4, blockAt);
    kxMotionWriter motion(KX_MOTION_LIGHT | KX_MOTION_CLAMP, 0.0f, 10.0f);
    const kxMotionChannelDesc x = {0x100, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0.0f, 10.0f, 0.0f, 10.0f};
    // Linear keys from 0 to 20 over ten frames make x twice the frame, so frame 9 gives 18 and
    // frame 2 gives 4.
    motion.AddChannel(x, std::vector<kxKeyFloat>{{0.0f, 0.0f}, {10.0f, 20.0f}});
    motion.Write(&writer, KX_TAG_NZML);
    return writer.Build();
}

class RenderEnvLights : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        PauseMgr_Init();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        // Stops the test here if a frame is not exactly one step, because the update counts in the
        // tests below assume it.
        ASSERT_FLOAT_EQ(GetFrameDeltaGS(), 1.0f);
        system_ = std::make_unique<RvTaskSystem>();
        root_ = new RootTask(system_.get());
        mgr_ = CLightMgr::Create(root_);
        ASSERT_NE(mgr_, nullptr);
        ASSERT_EQ(g_pLightMgr, mgr_);
    }
    void TearDown() override {
        // Ends the manager through its task system while the environments still exist, since its
        // end takes its lights out of them.
        system_.reset();
        EXPECT_EQ(g_pLightMgr, nullptr);
        FrameTimer_Exit();
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }

    // Members are destroyed in reverse order, so the library shuts down before the device, and the
    // capture outlives both.
    oxtest::DebugCapture capture_;
    rendertest::RecordingDevice device_{64, 32};
    rendertest::Library library_;
    std::unique_ptr<RvTaskSystem> system_;
    RvTask* root_ = nullptr;
    CLightMgr* mgr_ = nullptr;
};

TEST_F(RenderEnvLights, StartsWithSceneFourAndSceneOnesWhiteAmbientInTheGameEnvironments) {
    EXPECT_EQ(mgr_->GetCurrentScene(), LIGHTSCENE_ETC);
    for (int32_t id : kGameEnvs) {
        // The start differs from a switch to the current scene: LIGHTSCENE_ETC is current, yet the
        // ambient installed is the one of LIGHTSCENE_BG.
        EXPECT_EQ(EnvAmbient(id), mgr_->GetAmbient(LIGHTSCENE_BG)) << id;
        for (int slot = 0; slot < 8; ++slot) {
            EXPECT_EQ(EnvLight(id, slot), nullptr) << id << " slot " << slot;
        }
    }
    const ZeColor white = ColourOf(mgr_->GetAmbient(LIGHTSCENE_SKY));
    EXPECT_FLOAT_EQ(white.r, 1.0f);
    EXPECT_FLOAT_EQ(white.b, 1.0f);
}

TEST_F(RenderEnvLights, ASixtyFrameFadeEndsAfterTwentyUpdatesOnItsTarget) {
    ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_BG), 1);
    const float red[3] = {1.0f, 0.0f, 0.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    // A length of 0 sets the light at once, which gives the fade below a known start of pure red
    // pointing down.
    ASSERT_EQ(mgr_->SetDirectional(LIGHTSCENE_BG, 0, red, down, 0.0f), 1);
    const float blue[3] = {0.0f, 0.25f, 1.0f};
    const float side[3] = {1.0f, 0.0f, 0.0f};
    ASSERT_EQ(mgr_->SetDirectional(LIGHTSCENE_BG, 0, blue, side, 60.0f), 1);
    ZeLight* light = mgr_->GetSlot(LIGHTSCENE_BG, 0)->light;
    for (int32_t id : kGameEnvs) {
        EXPECT_EQ(EnvLight(id, 0), light) << "the current scene's light goes in at once";
    }
    EXPECT_FLOAT_EQ(ColourOf(light).r, 1.0f) << "the fade starts from the light as it was";

    // Nineteen updates of three steps make 57 of the 60, so some red must be left; the twentieth
    // update reaches 60.
    for (int update = 1; update <= 19; ++update) {
        mgr_->Update();
    }
    EXPECT_GT(ColourOf(light).r, 0.0f) << "one step short of the end";
    mgr_->Update();
    const ZeColor c = ColourOf(light);
    // Compared exactly: the end of a fade has to land on the target values themselves, not on an
    // interpolated value close to them.
    EXPECT_EQ(c.r, 0.0f);
    EXPECT_EQ(c.g, 0.25f);
    EXPECT_EQ(c.b, 1.0f);
    const ZeVector3 d = DirectionOf(light);
    EXPECT_EQ(d.x, 1.0f);
    EXPECT_EQ(d.y, 0.0f);
    EXPECT_EQ(d.z, 0.0f);

    // Paused, nothing advances.
    const float green[3] = {0.0f, 1.0f, 0.0f};
    ASSERT_EQ(mgr_->SetDirectional(LIGHTSCENE_BG, 0, green, down, 60.0f), 1);
    PauseMgr_SetTopLevel(1);
    mgr_->Update();
    EXPECT_EQ(mgr_->GetFade(LIGHTSCENE_BG, 0)->elapsed, 0.0f);
    // The pause state is global and TearDown does not touch it, so the test clears it here.
    PauseMgr_Init();
}

TEST_F(RenderEnvLights, SceneSwitchesAndSetsOfOtherScenesReachTheEnvironmentsWhenSwitchedIn) {
    const float red[3] = {1.0f, 0.0f, 0.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    // Scene 2 set while scene 4 is current: the fade starts, the environments keep their slots.
    ASSERT_EQ(mgr_->SetDirectional(LIGHTSCENE_CHARA, 1, red, down, 60.0f), 1);
    // A fade belongs to its slot and starts whether or not its scene is current; only the
    // installation waits for the switch.
    EXPECT_EQ(mgr_->GetFade(LIGHTSCENE_CHARA, 1)->active, 1);
    for (int32_t id : kGameEnvs) {
        EXPECT_EQ(EnvLight(id, 1), nullptr);
    }

    ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_CHARA), 1);
    ZeLight* light = mgr_->GetSlot(LIGHTSCENE_CHARA, 1)->light;
    for (int32_t id : kGameEnvs) {
        EXPECT_EQ(EnvLight(id, 1), light);
        EXPECT_EQ(EnvLight(id, 0), nullptr) << "an unlit slot leaves the environment's slot empty";
        EXPECT_EQ(EnvAmbient(id), mgr_->GetAmbient(LIGHTSCENE_CHARA));
    }

    // The same scene again changes nothing: a slot changed since stays.
    ZeLight stranger;
    // Puts a foreign light in behind the manager's back. If the repeated switch installed the
    // scene again, this slot would go back to the manager's light.
    EnvMgr_GetEnv(ENV_ID_Game)->DetachLightSet()->SetLight(1, &stranger);
    ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_CHARA), 1);
    EXPECT_EQ(EnvLight(ENV_ID_Game, 1), &stranger);
    // The stranger is a local that dies before TearDown runs, so the environment must let go of it
    // here.
    EnvMgr_GetEnv(ENV_ID_Game)->DetachLightSet()->SetLight(1, nullptr);

    // Scene 0 keeps the environments' lights; COMMON slots sit in 4..7 at once.
    ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_COMMON), 1);
    EXPECT_EQ(EnvLight(ENV_ID_GamePre, 1), light);
    // COMMON slot n goes to environment slot 4 + n, so slot 2 is looked for at 6. The length of 60
    // starts no fade.
    ASSERT_EQ(mgr_->SetDirectional(LIGHTSCENE_COMMON, 2, red, down, 60.0f), 1);
    EXPECT_EQ(mgr_->GetFade(LIGHTSCENE_COMMON, 2)->active, 0) << "scene 0 is set at once";
    EXPECT_EQ(EnvLight(ENV_ID_GameFizmo, 6), mgr_->GetSlot(LIGHTSCENE_COMMON, 2)->light);
    ASSERT_EQ(mgr_->LightOff(LIGHTSCENE_COMMON, 2), 1);
    EXPECT_EQ(EnvLight(ENV_ID_GameFizmo, 6), nullptr);
}

TEST_F(RenderEnvLights, ALightMotionLoopsToItsStartFrameAtItsEndFrame) {
    // Kept in a named vector so that the pointer handed to the motion stays valid for the whole
    // test.
    const std::vector<unsigned char> file = LightMotionFile();
    ZeLightMotion motion(file.data(), file.size());
    ASSERT_TRUE(motion.IsReady());
    ASSERT_EQ(mgr_->SetMotionResource(LIGHTSCENE_ETC, 3, &motion), 1);
    EXPECT_EQ(mgr_->GetSlot(LIGHTSCENE_ETC, 3)->on, 1);
    EXPECT_EQ(mgr_->GetMaxMotionFrame(LIGHTSCENE_ETC, 3), 10.0f);
    ZeLight* light = mgr_->GetSlot(LIGHTSCENE_ETC, 3)->light;
    // Three steps of one frame per update.
    for (int update = 0; update < 3; ++update) {
        mgr_->Update();
    }
    // Three updates of three steps stop at frame 9, one short of the end, where x is 2 * 9 = 18.
    EXPECT_EQ(mgr_->GetMotionFrame(LIGHTSCENE_ETC, 3), 9.0f);
    EXPECT_NEAR(PositionOf(light).x, 18.0f, 1e-3f);
    EXPECT_EQ(EnvLight(ENV_ID_Game, 3), light) << "the current scene's motion light goes in";
    // The tenth frame reaches the end: back to 0, then two more steps.
    mgr_->Update();
    EXPECT_EQ(mgr_->GetMotionFrame(LIGHTSCENE_ETC, 3), 2.0f);
    EXPECT_NEAR(PositionOf(light).x, 4.0f, 1e-3f);
    ASSERT_EQ(mgr_->SetMotionFrame(LIGHTSCENE_ETC, 3, 5.0f), 1);
    EXPECT_EQ(mgr_->GetMotionFrame(LIGHTSCENE_ETC, 3), 5.0f);
    // A bank entry that is no light motion clears it.
    ASSERT_EQ(mgr_->SetMotion(LIGHTSCENE_ETC, 3, 24, -1), 1);
    // The slot also has to drop its pointer before the local motion is destroyed at the end of the
    // test.
    EXPECT_EQ(mgr_->GetSlot(LIGHTSCENE_ETC, 3)->motion, nullptr);
    EXPECT_EQ(mgr_->GetMaxMotionFrame(LIGHTSCENE_ETC, 3), 0.0f);
}

TEST_F(RenderEnvLights, RefusedScenesAndSlotsChangeNothing) {
    const float red[3] = {1.0f, 0.0f, 0.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    EXPECT_EQ(LightMgr_SetLightScene(6), 0);
    EXPECT_EQ(LightMgr_SetLightScene(-1), 0);
    EXPECT_EQ(mgr_->GetCurrentScene(), LIGHTSCENE_ETC);
    // Scenes have slots 0 to 3, so 4 is the first one refused; in the same way 6 is the first
    // scene number refused.
    EXPECT_EQ(mgr_->SetDirectional(LIGHTSCENE_ETC, 4, red, down, 0.0f), 0);
    EXPECT_EQ(mgr_->SetDirectional(6, 0, red, down, 0.0f), 0);
    EXPECT_EQ(mgr_->SetAmbient(LIGHTSCENE_COMMON, red, 0.0f), 0) << "scene 0 has no ambient";
    EXPECT_EQ(LightMgr_ResetLight(0, 4), 0);
    EXPECT_EQ(LightMgr_ApplyEnvLights(ENV_ID_COUNT), 0);
    for (int32_t id : kGameEnvs) {
        EXPECT_EQ(EnvLight(id, 0), nullptr);
    }

    // The reset switches COMMON slots off and scene slots on.
    EXPECT_EQ(LightMgr_ResetLight(LIGHTSCENE_COMMON, 1), 1);
    EXPECT_EQ(mgr_->GetSlot(LIGHTSCENE_COMMON, 1)->on, 0);
    EXPECT_EQ(LightMgr_ResetLight(LIGHTSCENE_CHARA, 1), 1);
    EXPECT_EQ(mgr_->GetSlot(LIGHTSCENE_CHARA, 1)->on, 1);
    EXPECT_EQ(mgr_->GetMotionFrame(LIGHTSCENE_CHARA, 1), 0.0f);
    // A slot without a motion still reads as frame 0 but refuses to be given a frame.
    EXPECT_EQ(mgr_->SetMotionFrame(LIGHTSCENE_CHARA, 1, 5.0f), 0) << "no motion";
}

TEST_F(RenderEnvLights, EffectLightsFillSceneFourFromTheLastRecordBack) {
    ASSERT_EQ(mgr_->GetCurrentScene(), LIGHTSCENE_ETC);
    // Only the addresses matter: each one identifies the owner of a record, and the values are
    // never read.
    int owners[4] = {};
    const ZeVector colour{1.0f, 0.5f, 0.25f, 1.0f};
    for (int i = 0; i < 4; ++i) {
        const ZeVector position{float(i + 1), 0.0f, 0.0f, 1.0f};
        ASSERT_EQ(LightMgr_AddEffectLight(&owners[i], &colour, &position, 1.0f, 10.0f), 1);
    }
    auto slotX = [&](int slot) { return PositionOf(mgr_->GetSlot(LIGHTSCENE_ETC, slot)->light).x; };
    // The records have x = 1, 2, 3, 4 in order of adding. Filling from the last one back puts 4, 3
    // and 2 in slots 0 to 2, and the oldest record is in none of them.
    EXPECT_EQ(slotX(0), 4.0f);
    EXPECT_EQ(slotX(1), 3.0f);
    EXPECT_EQ(slotX(2), 2.0f);
    EXPECT_EQ(EnvLight(ENV_ID_Game, 0), mgr_->GetSlot(LIGHTSCENE_ETC, 0)->light);
    EXPECT_EQ(mgr_->GetSlot(LIGHTSCENE_ETC, 0)->light->GetType(), ZE_LIGHT_POINT);

    // The first owner again: updated in place, the order stays.
    const ZeVector moved{9.0f, 0.0f, 0.0f, 1.0f};
    ASSERT_EQ(LightMgr_AddEffectLight(&owners[0], &colour, &moved, 1.0f, 10.0f), 1);
    ASSERT_EQ(mgr_->GetEffectLights().size(), 4u);
    EXPECT_EQ(mgr_->GetEffectLights()[0].position[0], 9.0f);
    // The updated record stays first in the list and so still misses these slots; had it moved to
    // the end, slot 0 would show 9.
    EXPECT_EQ(slotX(0), 4.0f);
    EXPECT_EQ(slotX(2), 2.0f);

    // Removal refills the slots whatever scene is current; slots without a record go dark.
    ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_CHARA), 1);
    ASSERT_EQ(LightMgr_RemoveEffectLight(&owners[3]), 1);
    ASSERT_EQ(LightMgr_RemoveEffectLight(&owners[2]), 1);
    // Removing the fourth and then the third owner leaves the records 9 and 2. Read from the back,
    // slot 0 gets 2, slot 1 gets 9 and slot 2 has no record left.
    EXPECT_EQ(slotX(0), 2.0f);
    EXPECT_EQ(slotX(1), 9.0f);
    const LightSlot* empty = mgr_->GetSlot(LIGHTSCENE_ETC, 2);
    // A slot without a record keeps its light object, with position, colour and range end brought
    // to zero, so old values cannot go on lighting the scene.
    EXPECT_EQ(slotX(2), 0.0f);
    EXPECT_EQ(ColourOf(empty->light).r, 0.0f);
    EXPECT_EQ(empty->light->GetRangeEnd(), 0.0f);
}

TEST_F(RenderEnvLights, AngleConventionsGiveTheHandWorkedDirections) {
    struct Case {
        int32_t convention;
        float ax, ay, az;
        float x, y, z;
    };
    // The rows fit a direction that starts along +z: 90 about x turns it to -y, and 90 about y
    // turns it to +x. With (90, 0, 90) the z turn comes after the x turn and carries -y on to +x;
    // applied first it would leave +z alone and the result would be -y.
    const Case cases[] = {
        {2, 0.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f},   {2, 90.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f},
        {2, 0.0f, 90.0f, 0.0f, 1.0f, 0.0f, 0.0f},  {0, 0.0f, 90.0f, 0.0f, 1.0f, 0.0f, 0.0f},
        {0, 90.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f}, {0, 90.0f, 0.0f, 90.0f, 1.0f, 0.0f, 0.0f},
        {1, 0.0f, 0.0f, 90.0f, 0.0f, 0.0f, 1.0f},  {1, 90.0f, 0.0f, 90.0f, 1.0f, 0.0f, 0.0f},
        {1, 90.0f, 0.0f, 0.0f, 0.0f, -1.0f, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message()
                     << "convention " << c.convention << " (" << c.ax << ", " << c.ay << ", " << c.az << ")");
        // Filled with 7, which no unit direction contains, so a component that was not written
        // shows up.
        float out[3] = {7.0f, 7.0f, 7.0f};
        ASSERT_TRUE(LightMgr_DirectionFromAngles(c.convention, c.ax, c.ay, c.az, out));
        EXPECT_NEAR(out[0], c.x, 1e-4f);
        EXPECT_NEAR(out[1], c.y, 1e-4f);
        EXPECT_NEAR(out[2], c.z, 1e-4f);
    }
    float untouched[3] = {7.0f, 7.0f, 7.0f};
    // The conventions tested are 0 to 2; for 3 the function answers false and leaves the output as
    // it was.
    EXPECT_FALSE(LightMgr_DirectionFromAngles(3, 0.0f, 0.0f, 0.0f, untouched));
    EXPECT_EQ(untouched[0], 7.0f);
}

TEST_F(RenderEnvLights, EnvironmentColoursReachConstantsZeroAndOneOfTheGameEnvironments) {
    // The checks below read constants 0 and 1, so there must be room for two.
    ASSERT_GE(EnvMgr_GetEnv(ENV_ID_Game)->GetShaderConstCount(), 2);
    ASSERT_EQ(LightMgr_SetEnvColor0(0.26f, 0.19f, 0.16f, 0.0f), 1);
    // The 8 is the target of the constant's w and the 30 is the length of the fade in steps.
    ASSERT_EQ(LightMgr_SetEnvColor1(0.5f, 0.7f, 1.0f, 8.0f, 30.0f), 1);
    mgr_->Update();
    const ZeVector* before = EnvMgr_GetEnv(ENV_ID_Game)->GetShaderConsts();
    EXPECT_FLOAT_EQ(before[0].x, 0.26f);
    EXPECT_LT(before[1].w, 8.0f) << "colour 1 and its w are fading";
    // At most 3 of the 30 steps have run. A linear fade from 0 would have brought w to 0.8 at
    // most, so a value above 4 shows that it starts from a higher one.
    EXPECT_GT(before[1].w, 4.0f);
    // Each environment takes the colours after its own step: after ten updates (30 steps) only
    // the last one holds the end; the eleventh ends the fade for all three.
    for (int update = 2; update <= 11; ++update) {
        // In the tenth update the three environments take the colours at steps 28, 29 and 30, so
        // two of them would still fail the checks below.
        mgr_->Update();
    }
    for (int32_t id : kGameEnvs) {
        SCOPED_TRACE(id);
        const ZeVector* c = EnvMgr_GetEnv(id)->GetShaderConsts();
        ASSERT_NE(c, nullptr);
        EXPECT_FLOAT_EQ(c[0].x, 0.26f);
        EXPECT_FLOAT_EQ(c[0].y, 0.19f);
        EXPECT_FLOAT_EQ(c[0].z, 0.16f);
        EXPECT_EQ(c[0].w, 0.0f);
        EXPECT_FLOAT_EQ(c[1].x, 0.5f);
        EXPECT_FLOAT_EQ(c[1].y, 0.7f);
        EXPECT_FLOAT_EQ(c[1].z, 1.0f);
        EXPECT_FLOAT_EQ(c[1].w, 8.0f);
    }
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_GamePost)->GetShaderConsts()[0].x, 0.0f) << "other ids are not touched";
}

TEST_F(RenderEnvLights, TheEndEmptiesEveryEnvironmentThatWasGivenTheLights) {
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ASSERT_EQ(mgr_->SetDirectional(LIGHTSCENE_ETC, 0, white, down, 0.0f), 1);
    // The two lights end up in different halves of the light set: slot 0 from the scene and slot 4
    // from LIGHTSCENE_COMMON.
    ASSERT_EQ(mgr_->SetDirectional(LIGHTSCENE_COMMON, 0, white, down, 0.0f), 1);
    // A reflection names an id past 48.
    ASSERT_EQ(LightMgr_ApplyEnvLights(ENV_ID_UISpr), 1);
    EXPECT_NE(EnvLight(ENV_ID_UISpr, 0), nullptr);
    EXPECT_NE(EnvLight(ENV_ID_UISpr, 4), nullptr);
    // Applying to a single environment uses the ambient of the current scene, unlike the start,
    // which installs that of LIGHTSCENE_BG.
    EXPECT_EQ(EnvAmbient(ENV_ID_UISpr), mgr_->GetAmbient(LIGHTSCENE_ETC));

    float r = 0.0f, g = 0.0f, b = 0.0f;
    ZeVector direction{};
    EXPECT_EQ(LightMgr_GetMainLight(&r, &g, &b, &direction), 1);
    EXPECT_FLOAT_EQ(direction.y, -1.0f);

    // Ends the manager early, while the environments can still be looked at; the reset in TearDown
    // then finds the pointer empty and does nothing.
    system_.reset();
    EXPECT_EQ(g_pLightMgr, nullptr);
    for (int32_t id = 0; id < ENV_ID_COUNT; ++id) {
        for (int slot = 0; slot < 8; ++slot) {
            // The whole table is searched, not just the ids given lights here. ASSERT stops at the
            // first light left behind instead of reporting every slot.
            ASSERT_EQ(EnvLight(id, slot), nullptr) << "id " << id << " slot " << slot;
        }
        ASSERT_EQ(EnvAmbient(id), nullptr) << "id " << id;
    }
}

TEST(RenderEnvLightsAbsent, WithoutAManagerEveryFunctionAnswersZeroAndWritesNothing) {
    // No fixture is used, so this holds only if earlier tests in the process have ended their
    // managers.
    ASSERT_EQ(g_pLightMgr, nullptr);
    ZeVector direction{0.0f, 1.0f, 0.0f, 1.0f};
    // The two outputs start with different values that the function would not leave by chance, so
    // a write to either one is noticed.
    ZeVector3 c0{9.0f, 9.0f, 9.0f};
    ZeVector3 c1{8.0f, 8.0f, 8.0f};
    EXPECT_EQ(LightMgr_GetCameraLight(&direction, &c0, &c1), 0);
    EXPECT_EQ(c0.x, 9.0f);
    EXPECT_EQ(c1.x, 8.0f);
    float r = 5.0f;
    // Nothing may be written without a manager, so the null outputs are never reached.
    EXPECT_EQ(LightMgr_GetMainLight(&r, nullptr, nullptr, nullptr), 0);
    EXPECT_EQ(r, 5.0f);
    EXPECT_EQ(LightMgr_SetLightScene(2), 0);
    EXPECT_EQ(LightMgr_ResetLight(0, 0), 0);
    EXPECT_EQ(LightMgr_SetEnvColor0(1, 1, 1, 0), 0);
    EXPECT_EQ(LightMgr_SetEnvColor1(1, 1, 1, 1, 0), 0);
    EXPECT_EQ(LightMgr_ApplyEnvLights(9), 0);
    EXPECT_EQ(LightMgr_ClearEnvLights(9), 0);
}

TEST_F(RenderEnvLights, TheCameraLightIsTheDrawParameterSets) {
    ZeVector direction{};
    ZeVector3 c0{};
    ZeVector3 c1{};
    // No light is set beforehand: a newly created manager already answers 1 and supplies these
    // values.
    ASSERT_EQ(LightMgr_GetCameraLight(&direction, &c0, &c1), 1);
    EXPECT_EQ(direction.x, 0.0f);
    EXPECT_EQ(direction.y, 1.0f);
    EXPECT_EQ(direction.w, 1.0f);
    EXPECT_FLOAT_EQ(c0.z, 0.4f);
    EXPECT_FLOAT_EQ(c1.x, 0.4f);
    EXPECT_FLOAT_EQ(c1.y, 0.3f);
}

} // namespace
