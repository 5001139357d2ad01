// The reflection manager's slots: switching on and off with the lights of the slot's
// environment, the target sizes by render type, the mirror cameras of the plane, cylinder and
// pass-through kinds, what is reported about slot 0, and the screen-space kind's draw with the
// fog switch put back.
#include "render/fog_mgr.h"
#include "render/light_mgr.h"
#include "render/reflect_mgr.h"
#include "post_tasks_support.h"

#include "zerith/ze_light.h"

namespace {

// Also passed as the camera id in these tests, since this environment and its camera share a
// number; kEnvB needs its camera, 11, given separately.
constexpr int32_t kEnvA = ENV_ID_RenderTex0; // camera 0
constexpr int32_t kEnvB = ENV_ID_DOFSelect;  // camera 11

class ReflectSlots : public posttest::PostTasks {
protected:
    ReflectSlots() : PostTasks(14) {} // 1280 x 720

    void SetUp() override {
        PostTasks::SetUp();
        // Owned by the task tree below root_, not by the fixture. After Kill and Sweep mgr_
        // dangles and must not be used.
        mgr_ = CReflectMgr::Create(root_);
        ASSERT_NE(mgr_, nullptr);
        ASSERT_EQ(g_pReflectMgr, mgr_);
    }
    void TearDown() override {
        PostTasks::TearDown();
        EXPECT_EQ(g_pReflectMgr, nullptr);
    }

    // The normal is passed on as given, without scaling, so tests can check that the manager
    // normalises it.
    static ReflectPlane Plane(float px, float py, float pz, float nx, float ny, float nz) {
        return ReflectPlane{ZeVector{px, py, pz, 0.0f}, ZeVector{nx, ny, nz, 0.0f}};
    }
    static void ExpectVector(const ZeVector* v, float x, float y, float z) {
        // A fatal check returns only from this helper. It keeps a null vector from being read, but
        // the calling test goes on.
        ASSERT_NE(v, nullptr);
        EXPECT_NEAR(v->x, x, 1e-4f);
        EXPECT_NEAR(v->y, y, 1e-4f);
        EXPECT_NEAR(v->z, z, 1e-4f);
    }
    static std::pair<int32_t, int32_t> TargetSize(int32_t env) {
        // Starting values that cannot be mistaken for a real target size.
        int32_t w = -1;
        int32_t h = -1;
        EnvMgr_GetRenderTargetSize(env, &w, &h);
        return {w, h};
    }

    CReflectMgr* mgr_ = nullptr;
};

TEST_F(ReflectSlots, SwitchingOnAgainClearsTheFirstEnvironmentsLightsBeforeLightingTheNext) {
    CLightMgr* lights = CLightMgr::Create(root_);
    ASSERT_NE(lights, nullptr);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ASSERT_EQ(lights->SetDirectional(LIGHTSCENE_ETC, 0, white, down, 0.0f), 1);
    ZeLight* light = lights->GetSlot(LIGHTSCENE_ETC, 0)->light;
    ASSERT_NE(light, nullptr);
    // Compares the light pointer held by the environment, not its colour: the set must refer to
    // the very light kept by the light manager.
    auto lit = [](int32_t env) { return EnvMgr_GetEnv(env)->GetLightSet()->lights[0]; };
    const ReflectPlane floor = Plane(0, 0, 0, 0, 1, 0);

    ASSERT_EQ(ReflectMgr_SetReflect(&floor, 0, kEnvA, kEnvA, REF_REND_OBJ, REF_KIND_ALL), 1);
    EXPECT_EQ(lit(kEnvA), light);
    // The same slot moves from one environment to another. The old one has to be cleared using the
    // id still stored in the slot, before the new id replaces it.
    ASSERT_EQ(ReflectMgr_SetReflect(&floor, 0, kEnvB, 11, REF_REND_OBJ, REF_KIND_BG), 1);
    EXPECT_EQ(lit(kEnvA), nullptr) << "the first environment lost its lights";
    EXPECT_EQ(lit(kEnvB), light);
    ASSERT_EQ(ReflectMgr_SetReflect(&floor, 0, kEnvB, 11, REF_REND_OBJ, REF_KIND_BG), 1);
    EXPECT_EQ(lit(kEnvB), light) << "the same environment is cleared, then lit again";

    EXPECT_EQ(ReflectMgr_ClearReflect(0), 1);
    EXPECT_EQ(lit(kEnvB), nullptr);
    EXPECT_EQ(mgr_->slots[0].enabled, 0);
    // Clearing can be repeated: a valid slot answers 1 even when there is nothing left to switch
    // off.
    EXPECT_EQ(ReflectMgr_ClearReflect(0), 1) << "a slot already off";
}

TEST_F(ReflectSlots, TargetsTakeTheSizeOfTheirTypeAndOnlyEverGrow) {
    struct Step {
        int32_t type;
        int32_t w, h;
    };
    // The order matters, because each step meets the target left by the one before. 1280 x 720
    // gives 160 x 90; the object type then raises only the height to 128, and going back to the
    // first type shrinks nothing.
    const Step steps[] = {
        {REF_REND_PRIM, 160, 90},      // an eighth of 1280 x 720
        {REF_REND_OBJ, 160, 128},      // taller: recreated at the larger of each side
        {REF_REND_PRIM, 160, 128},     // a larger target stays
        {REF_REND_MIRROR, 1024, 1024},
        {REF_REND_OBJ, 1024, 1024},
    };
    const ReflectPlane floor = Plane(0, 0, 0, 0, 1, 0);
    ZeCamera* camera = CameraTableGetCamera(kEnvA);
    for (const Step& step : steps) {
        SCOPED_TRACE(step.type);
        // A wrong aspect is planted before each step, so the check below proves that SetReflect
        // writes it. The expected ratio is that of the display, even for the square 1024 x 1024
        // target.
        camera->SetAspect(3.0f);
        ASSERT_EQ(ReflectMgr_SetReflect(&floor, 1, kEnvA, kEnvA, step.type, REF_KIND_ALL), 1);
        EXPECT_EQ(TargetSize(kEnvA), std::make_pair(step.w, step.h));
        EXPECT_FLOAT_EQ(camera->GetAspect(), 1280.0f / 720.0f);
        int32_t w = 0;
        int32_t h = 0;
        ASSERT_TRUE(ReflectTargetSize(step.type, &w, &h));
        float x0, y0, x1, y1;
        // The viewport follows the type and not the target, so a small type uses only part of a
        // target that has grown larger: 160 x 90 within 160 x 128 in the third step.
        EnvMgr_GetEnv(kEnvA)->GetScreen()->GetViewport(&x0, &y0, &x1, &y1);
        EXPECT_FLOAT_EQ(x1 - x0, float(w)) << "the screen takes the type's size";
        EXPECT_FLOAT_EQ(y1 - y0, float(h));
    }
}

TEST_F(ReflectSlots, RefusedArgumentsAndAnEnvironmentWithoutAScreen) {
    const ReflectPlane floor = Plane(0, 0, 0, 0, 1, 0);
    // The valid slots are 0 to 2, so 3 is the first one past the end.
    for (int32_t slot : {-1, 3, 7}) {
        SCOPED_TRACE(slot);
        EXPECT_EQ(ReflectMgr_SetReflect(&floor, slot, kEnvA, kEnvA, REF_REND_OBJ, 1), 0);
        EXPECT_EQ(ReflectMgr_ClearReflect(slot), 0);
        EXPECT_EQ(ReflectMgr_SetVisible(slot, 1), 0);
        EXPECT_EQ(ReflectMgr_SetPlane(&floor, slot), 0);
    }
    // A type beyond the table prepares nothing; the slot stays on.
    EXPECT_EQ(ReflectMgr_SetReflect(&floor, 0, kEnvA, kEnvA, 6, 1), 0);
    // A result of 0 therefore does not always mean that the slot is off: here it was enabled
    // before the type was refused.
    EXPECT_EQ(mgr_->slots[0].enabled, 1);
    EXPECT_EQ(EnvMgr_GetEnvView(kEnvA), nullptr);
    // No screen, or no environment at all: the slot goes off again.
    EnvMgr_GetEnv(kEnvB)->SetScreen(nullptr);
    // ENV_ID_COUNT is one past the last id and -1 is below the first; both must be refused before
    // any environment is looked up.
    for (int32_t env : {kEnvB, -1, ENV_ID_COUNT}) {
        SCOPED_TRACE(env);
        EXPECT_EQ(ReflectMgr_SetReflect(&floor, 1, env, 11, REF_REND_OBJ, 1), 0);
        EXPECT_EQ(mgr_->slots[1].enabled, 0);
    }
    EXPECT_EQ(ReflectMgr_SetVisible(1, 1), 0) << "only an enabled slot";

    // Kill followed by Sweep destroys the manager. From here on only the free functions may be
    // called, and they have to answer 0 without it.
    mgr_->Kill();
    system_->Sweep();
    ASSERT_EQ(g_pReflectMgr, nullptr);
    EXPECT_EQ(ReflectMgr_SetReflect(&floor, 0, kEnvA, kEnvA, REF_REND_OBJ, 1), 0);
    EXPECT_EQ(ReflectMgr_ClearReflect(0), 0);
    EXPECT_EQ(ReflectMgr_GetReflect(), 0);
}

TEST_F(ReflectSlots, SlotCamerasMirrorTheGameCamera) {
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    // The lens values set here must turn up in the mirror camera in every case, as a reflection
    // drawn with another lens would not line up with the picture.
    game->SetFovy(9000);
    game->SetNear(2.0f);
    game->SetFar(900.0f);
    struct Case {
        const char* what;
        int32_t type;
        ReflectPlane plane;
        float eye[3], target[3], up[3];
    };
    // Mirroring about a plane maps a coordinate c to 2 * plane - c. For the floor at y = 1 the eye
    // goes from 5 to -3 and the target from 0 to 2, while the point's x and z play no part. A
    // floor also flips the up vector; a wall leaves it alone.
    const Case cases[] = {
        {"floor through the origin (normal given unnormalised)", REF_REND_OBJ, Plane(0, 0, 0, 0, 2, 0),
         {0, -5, -10}, {0, 0, 0}, {0, -1, 0}},
        {"floor at y = 1", REF_REND_PRIM, Plane(3, 1, 7, 0, 1, 0), {0, -3, -10}, {0, 2, 0}, {0, -1, 0}},
        {"wall x = 2", REF_REND_MIRROR, Plane(2, 0, 0, -1, 0, 0), {4, 5, -10}, {4, 0, 0}, {0, 1, 0}},
        {"pass-through", REF_REND_THROUGH, Plane(0, 0, 0, 0, 1, 0), {0, 5, -10}, {0, 0, 0}, {0, 1, 0}},
        // Axis along y through x = 4: the camera at x = 0 sees the side at x = 1 (radius 3).
        {"cylinder", REF_REND_CYLINDER, Plane(4, 0, -10, 0, 1, 0), {2, 5, -10}, {2, 0, 0}, {0, 1, 0}},
    };
    ZeCamera* mirror = CameraTableGetCamera(kEnvA);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        PlaceGameCamera(0, 5, -10, 0, 0, 0);
        ASSERT_EQ(ReflectMgr_SetReflect(&c.plane, 0, kEnvA, kEnvA, c.type, REF_KIND_CHARA), 1);
        // Update derives the mirror camera from the game camera as it stands now, so the game
        // camera has to be placed before this call.
        mgr_->Update();
        ExpectVector(mirror->GetPosition(), c.eye[0], c.eye[1], c.eye[2]);
        ExpectVector(mirror->GetTarget(), c.target[0], c.target[1], c.target[2]);
        ExpectVector(mirror->GetUpVector(), c.up[0], c.up[1], c.up[2]);
        EXPECT_EQ(mirror->GetFovy(), 9000);
        EXPECT_FLOAT_EQ(mirror->GetNear(), 2.0f);
        EXPECT_FLOAT_EQ(mirror->GetFar(), 900.0f);
    }
    // Relies on the cylinder being the last case. The normal points from the axis at x = 4 towards
    // the camera at x = 0, giving (-1, 0, 0), and the mirror plane touches the cylinder at x = 1,
    // which takes 0 to 2.
    ExpectVector(&mgr_->slots[0].cylinderNormal, -1.0f, 0.0f, 0.0f);

    // A hidden slot's camera stays where it is.
    ASSERT_EQ(ReflectMgr_SetVisible(0, 0), 1);
    // Were the slot visible, the near side would now be x = 7 and the mirrored eye would move to 2
    // * 7 - 50 = -36.
    PlaceGameCamera(50, 5, -10, 50, 0, 0);
    mgr_->Update();
    ExpectVector(mirror->GetPosition(), 2.0f, 5.0f, -10.0f);
}

TEST_F(ReflectSlots, OnlySlotZeroIsReportedAndOnlyWhileVisible) {
    // The -7 values are markers, used to see whether a refused query writes to its outputs.
    int32_t env = -7;
    int32_t kind = -7;
    ReflectPlane plane = Plane(9, 9, 9, 9, 9, 9);
    EXPECT_EQ(ReflectMgr_GetReflect(&env, &kind, &plane), 0);
    // The normal (0, 3, 4) has length 5, so it is reported as (0, 0.6, 0.8).
    const ReflectPlane tilted = Plane(1, 2, 3, 0, 3, 4);
    ASSERT_EQ(ReflectMgr_SetReflect(&tilted, 1, kEnvA, kEnvA, REF_REND_OBJ, REF_KIND_BG), 1);
    ASSERT_EQ(ReflectMgr_SetReflect(&tilted, 2, kEnvA, kEnvA, REF_REND_OBJ, REF_KIND_BG), 1);
    EXPECT_EQ(ReflectMgr_GetReflect(&env, &kind, &plane), 0) << "slots 1 and 2 are never reported";
    EXPECT_EQ(env, -7);

    ASSERT_EQ(ReflectMgr_SetReflect(&tilted, 0, kEnvB, 11, REF_REND_OBJ, REF_KIND_BOSS | REF_KIND_FZM), 1);
    EXPECT_EQ(ReflectMgr_GetReflect(), 1);
    EXPECT_EQ(ReflectMgr_GetReflect(&env, &kind, &plane), 1);
    EXPECT_EQ(env, kEnvB);
    // Boss 16 plus FZM 8: the kind mask comes back with its bits combined.
    EXPECT_EQ(kind, 24);
    ExpectVector(&plane.point, 1, 2, 3);
    ExpectVector(&plane.normal, 0.0f, 0.6f, 0.8f);

    ASSERT_EQ(ReflectMgr_SetVisible(0, 0), 1);
    env = -7;
    EXPECT_EQ(ReflectMgr_GetReflect(&env, &kind, &plane), 0);
    EXPECT_EQ(env, -7) << "nothing is written for a hidden slot";

    // Hiding keeps the slot enabled along with its settings, so it can be shown again without
    // another SetReflect.
    ASSERT_EQ(ReflectMgr_SetVisible(0, 1), 1);
    const ReflectPlane flat = Plane(0, 4, 0, 0, -5, 0);
    ASSERT_EQ(ReflectMgr_SetPlane(&flat, 0), 1);
    // Outputs that are not wanted may be null. The new normal is brought to unit length here too,
    // from -5 to -1.
    EXPECT_EQ(ReflectMgr_GetReflect(nullptr, nullptr, &plane), 1);
    ExpectVector(&plane.normal, 0.0f, -1.0f, 0.0f);
}

TEST_F(ReflectSlots, OnlyTheScreenSpaceKindDrawsAndTheFogSwitchComesBack) {
    CFogMgr* fog = CFogMgr::Create(root_);
    ASSERT_NE(fog, nullptr);
    // The fog starts switched on, so a draw that turned it off and forgot to restore it would show
    // below.
    FogMgr_SetFogEnable(1);
    PlaceGameCamera(0, 5, -10, 0, 0, 0);
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    const ReflectPlane floor = Plane(0, 0, 0, 0, 1, 0);
    ASSERT_EQ(ReflectMgr_SetReflect(&floor, 1, kEnvB, 11, REF_REND_OBJ, 1), 1);
    // Later counts are relative to this one. No frame ends in this test, so each drawing adds to
    // the same total.
    const int32_t before = game->GetEntryCount();
    mgr_->Draw();
    EXPECT_EQ(game->GetEntryCount(), before) << "an object kind draws nothing itself";

    ASSERT_EQ(ReflectMgr_SetReflect(&floor, 0, kEnvA, kEnvA, REF_REND_PRIM, 1), 1);
    mgr_->Draw();
    EXPECT_EQ(game->GetEntryCount(), before + 1);
    EXPECT_EQ(FogMgr_GetFogEnable(), 1);
    // Draw must also leave the game environment current, as whatever draws next goes to the
    // current one.
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_Game);

    FogMgr_SetFogEnable(0);
    mgr_->Draw();
    // The switch is restored to what it was before the draw, not simply turned on.
    EXPECT_EQ(FogMgr_GetFogEnable(), 0) << "an off switch stays off";

    ASSERT_EQ(ReflectMgr_SetVisible(0, 0), 1);
    mgr_->Draw();
    // Two draws added an entry, with the fog on and with it off; the third, with the slot hidden,
    // added none.
    EXPECT_EQ(game->GetEntryCount(), before + 2) << "a hidden slot draws nothing";
}

TEST_F(ReflectSlots, DestructionSwitchesEverySlotOff) {
    CLightMgr* lights = CLightMgr::Create(root_);
    ASSERT_NE(lights, nullptr);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float down[3] = {0.0f, -1.0f, 0.0f};
    ASSERT_EQ(lights->SetDirectional(LIGHTSCENE_ETC, 1, white, down, 0.0f), 1);
    const ReflectPlane floor = Plane(0, 0, 0, 0, 1, 0);
    // Uses the last slot, so a clean-up that stopped short of it would leave the light below in
    // place.
    ASSERT_EQ(ReflectMgr_SetReflect(&floor, 2, kEnvB, 11, REF_REND_OBJ, 1), 1);
    // The light has to be there first, or the null check after destruction would prove nothing.
    ASSERT_NE(EnvMgr_GetEnv(kEnvB)->GetLightSet()->lights[1], nullptr);
    mgr_->Kill();
    system_->Sweep();
    EXPECT_EQ(g_pReflectMgr, nullptr);
    // The environment outlives the manager, so a light left in its set would go on lighting
    // whatever is drawn there next.
    EXPECT_EQ(EnvMgr_GetEnv(kEnvB)->GetLightSet()->lights[1], nullptr);
}

} // namespace
