// The shadow manager's frame: nothing before a receiver enables a light, the receiver bits, the
// light cameras placed around the point ahead of the Game camera (a light straight down
// included), the texture matrix into map space, clearing the maps once and publishing them into
// ENV_ID_Game's projected-texture records.
#include "render/light_mgr.h"
#include "render/shadow_mgr.h"
#include "post_tasks_support.h"

#include "zerith/ze_matrix_stack.h"
#include "zerith/ze_texture.h"

#include <cmath>

namespace {

using posttest::Apply;
using posttest::Finite;

// Each test runs on the base fixture's environment table, camera table and task tree, with one
// shadow manager hung under root_. The tests drive it mostly through the ShadowMgr_ functions,
// which take no manager argument and depend on g_CShadowMgr, then read the outcome from mgr_'s
// fields, the light cameras and the environments. A test that kills the manager must not touch
// mgr_ after the sweep, because the pointer is left as it was.
class ShadowUpdate : public posttest::PostTasks {
protected:
    void SetUp() override {
        PostTasks::SetUp();
        mgr_ = CShadowMgr::Create(root_);
        ASSERT_NE(mgr_, nullptr);
        ASSERT_EQ(g_CShadowMgr, mgr_);
    }
    // The base TearDown comes first because it resets the task system, which destroys the manager.
    // The global can be expected null after that, whether the manager lived to the end or the test
    // had already killed it.
    void TearDown() override {
        PostTasks::TearDown();
        EXPECT_EQ(g_CShadowMgr, nullptr);
    }

    // Records are numbered by light plus twice the sub-map, so record 1 belongs to light 1,
    // sub-map 0, and record 2 to light 0, sub-map 1.
    ZeProjTexture* Record(int k) { return EnvMgr_GetEnv(ENV_ID_Game)->GetProjTexture(k); }
    // The map-space point of a world point: through the Game camera's view, then the matrix.
    ZeVector MapPoint(const ZeMatrix& texMatrix, float x, float y, float z) {
        // The texture matrix starts from the Game camera's view space, not from world space, so
        // the view has to be applied first. Apply divides by w, so the result is already in map
        // coordinates, with 0.5, 0.5 as the middle of the map.
        const ZeMatrix* view = CameraTableGetCamera(CAM_ID_Game)->GetViewMatrix();
        const ZeVector inView = Apply(*view, x, y, z);
        return Apply(texMatrix, inView.x, inView.y, inView.z);
    }

    CShadowMgr* mgr_ = nullptr;
};

// The null check returns from this helper alone: a null vector fails the test, but the calling
// test carries on with its next line.
void ExpectVector(const ZeVector* v, float x, float y, float z, float tolerance = 1e-4f) {
    ASSERT_NE(v, nullptr);
    EXPECT_NEAR(v->x, x, tolerance);
    EXPECT_NEAR(v->y, y, tolerance);
    EXPECT_NEAR(v->z, z, tolerance);
}

TEST_F(ShadowUpdate, BeforeAnyEnableTheUpdateDoesNothingAndReceiversKeepTheirFlags) {
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    // 0x1E0000 is the four bits 17 to 20, and 0x5 stands for unrelated flags. With no light
    // enabled the call still reports 1, yet even those four bits stay set.
    game->DetachAttr()->flags = 0x1E0000u | 0x5u;
    EXPECT_FALSE(ShadowMgr_IsShadowOn());
    EXPECT_EQ(ShadowMgr_ApplyReceiverBits(game), 1);
    EXPECT_EQ(game->GetAttr()->flags, 0x1E0005u);

    PlaceGameCamera(0, 0, 0, 0, 0, 1);
    // The position 7, 8, 9 is a marker: an update that placed the light cameras would overwrite
    // it.
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_RenderShadow0_Sub0);
    camera->SetPosition(7.0f, 8.0f, 9.0f);
    mgr_->Update();
    EXPECT_EQ(mgr_->mapsCleared, 0);
    ExpectVector(camera->GetPosition(), 7.0f, 8.0f, 9.0f);
    for (int32_t id = ENV_ID_RenderShadow0_Sub0; id <= ENV_ID_RenderShadow1_Sub1; ++id) {
        EXPECT_EQ(EnvMgr_GetEnvView(id), nullptr) << id;
        EXPECT_EQ(EnvMgr_GetEnv(id)->GetEntryCount(), 0) << id;
    }
    EXPECT_EQ(Record(0)->surface, nullptr);
}

// Receiver bits name one light, not the set of enabled ones: bit 17 for light 0 and bit 18 for
// light 1, with the latest enable replacing the earlier choice. lightCount does add up, so
// enabling 0 and then 1 gives 0x40000 with a count of 2.
TEST_F(ShadowUpdate, ReceiverBitsDescribeTheLightSwitchedLast) {
    struct Case {
        const char* what;
        // -1 pads the unused slot. The enabling loop stops at count, so it is not passed on as a
        // light number.
        int32_t order[2];
        int count;
        uint32_t bits;
        int32_t lights;
    };
    const Case cases[] = {
        {"light 0 alone", {0, -1}, 1, 0x20000u, 1},
        {"light 1 alone", {1, -1}, 1, 0x40000u, 1},
        {"light 0 then light 1", {0, 1}, 2, 0x40000u, 2},
        {"light 1 then light 0", {1, 0}, 2, 0x20000u, 2},
    };
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // One manager serves all the cases, so both lights are reset to start each case from a
        // count of zero.
        ShadowMgr_ResetLight(0);
        ShadowMgr_ResetLight(1);
        for (int k = 0; k < c.count; ++k) {
            EXPECT_EQ(ShadowMgr_EnableLight(c.order[k]), 1);
        }
        EXPECT_EQ(ShadowMgr_GetReceiverBits(), c.bits);
        EXPECT_EQ(mgr_->lightCount, c.lights);
        // The four bits are all set beforehand to show that stale ones are removed before the
        // light's own bit goes in. For light 1, 0x3E0005 loses 0x1E0000 and becomes 0x200005, then
        // gains 0x40000 and becomes 0x240005.
        game->DetachAttr()->flags = 0x1E0000u | 0x200005u;
        EXPECT_EQ(ShadowMgr_ApplyReceiverBits(game), 1);
        EXPECT_EQ(game->GetAttr()->flags, 0x200005u | c.bits) << "other bits stay";
        EXPECT_EQ(ShadowMgr_ClearReceiverBits(game), 1);
        EXPECT_EQ(game->GetAttr()->flags, 0x200005u);
    }
    ShadowMgr_ResetLight(0);
    ShadowMgr_ResetLight(1);
    EXPECT_EQ(ShadowMgr_GetReceiverBits(), 0u);
    EXPECT_EQ(mgr_->lightCount, 0);
}

TEST_F(ShadowUpdate, IdsAndRangesAndNothingWithoutTheManager) {
    // The id is 1 plus twice the light plus the sub-map, so light 1 with sub-map 1 gives 1 + 2 + 1
    // = 4. A light of 2 falls back to id 1 here, whereas the accessors below return null for the
    // same pair.
    EXPECT_EQ(ShadowEnvId(0, 0), 1);
    EXPECT_EQ(ShadowEnvId(0, 1), 2);
    EXPECT_EQ(ShadowEnvId(1, 0), 3);
    EXPECT_EQ(ShadowEnvId(1, 1), 4);
    EXPECT_EQ(ShadowEnvId(2, 0), 1);
    EXPECT_EQ(ShadowMgr_GetShadowEnv(1, 1), EnvMgr_GetEnv(4));
    // Each pair has one index just outside 0 to 1 and the other valid, so the lower and upper
    // bounds of both indices are tested separately.
    const int32_t refused[][2] = {{2, 0}, {0, 2}, {-1, 0}, {0, -1}};
    for (const auto& ij : refused) {
        SCOPED_TRACE(testing::Message() << ij[0] << ", " << ij[1]);
        EXPECT_EQ(ShadowMgr_GetShadowEnv(ij[0], ij[1]), nullptr);
        EXPECT_EQ(ShadowMgr_GetTextureMatrix(ij[0], ij[1]), nullptr);
        EXPECT_EQ(ShadowMgr_GetDepthSurface(ij[0], ij[1]), nullptr);
    }
    EXPECT_EQ(ShadowMgr_EnableLight(2), 0);
    EXPECT_EQ(ShadowMgr_EnableLight(-1), 0);
    EXPECT_EQ(ShadowMgr_SetSubMap(10.0f, 10.0f, 2), 0);

    // The sweep after Kill completes the removal, and the global is asserted null before going on.
    // From here the free functions must cope without a manager: they return 0, null or false and
    // leave the environment's flags alone.
    mgr_->Kill();
    system_->Sweep();
    ASSERT_EQ(g_CShadowMgr, nullptr);
    ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
    game->DetachAttr()->flags = 0x1E0000u;
    EXPECT_EQ(ShadowMgr_EnableLight(0), 0);
    EXPECT_EQ(ShadowMgr_ApplyReceiverBits(game), 0);
    EXPECT_EQ(ShadowMgr_ClearReceiverBits(game), 0);
    EXPECT_EQ(ShadowMgr_BeginCaster(game), 0);
    EXPECT_EQ(game->GetAttr()->flags, 0x1E0000u);
    EXPECT_EQ(ShadowMgr_ClearMaps(), 0);
    EXPECT_EQ(ShadowMgr_Publish(), 0);
    EXPECT_EQ(ShadowMgr_GetShadowEnv(0, 0), nullptr);
    EXPECT_FALSE(ShadowMgr_IsShadowOn());
    ShadowLightParams params{};
    EXPECT_EQ(ShadowMgr_SetLight(&params, 0), 0);
    // This function has no result to compare, so the check is that the call returns normally with
    // no manager present.
    ShadowMgr_SetColor(0.5f, 0.5f, 0.5f);
}

// Without a main light the light points straight down, along the world up axis: the camera's up
// reference becomes world Z, and every matrix stays finite.
TEST_F(ShadowUpdate, ALightStraightDownGivesTheCameraAFiniteFrameAboveTheCentre) {
    PlaceGameCamera(0, 0, 0, 0, 0, 1);
    ShadowMgr_EnableLight(0);
    mgr_->Update();
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_RenderShadow0_Sub0);
    // The centre lies 30 units ahead of the Game camera, which looks along +z from the origin. The
    // eye stands 150 units back against the light vector (0, -1, 0), which puts it at (0, 150,
    // 30).
    ExpectVector(camera->GetTarget(), 0.0f, 0.0f, 30.0f);
    ExpectVector(camera->GetPosition(), 0.0f, 150.0f, 30.0f);
    ExpectVector(camera->GetUpVector(), 0.0f, 0.0f, 1.0f);
    // The update sets the field of view to 0 for this directional placement. Near 1 and far 200
    // give the depth span of 199 that the texture matrix test relies on.
    EXPECT_EQ(camera->GetFovy(), 0);
    EXPECT_FLOAT_EQ(camera->GetNear(), 1.0f);
    EXPECT_FLOAT_EQ(camera->GetFar(), 200.0f);
    EXPECT_FLOAT_EQ(camera->GetAspect(), 1.0f);
    for (const ShadowLight& light : mgr_->lights) {
        EXPECT_TRUE(Finite(light.view));
        EXPECT_TRUE(Finite(light.projection));
        EXPECT_TRUE(Finite(light.texMatrix[0]));
        // The test enabled light 0 alone, so light 1 being on here is the update's doing.
        EXPECT_EQ(light.enabled, 1) << "the update keeps both lights on";
        EXPECT_EQ(light.subMapCount, 1);
    }
    // Light 1 sits on the same point.
    ExpectVector(CameraTableGetCamera(CAM_ID_RenderShadow1_Sub0)->GetPosition(), 0.0f, 150.0f, 30.0f);
}

TEST_F(ShadowUpdate, TheMainLightSetsTheLightVectorAndAMissingOneKeepsIt) {
    PlaceGameCamera(0, 0, 0, 0, 0, 1);
    CLightMgr* lights = CLightMgr::Create(root_);
    ASSERT_NE(lights, nullptr);
    ASSERT_EQ(LightMgr_SetLightScene(LIGHTSCENE_COMMON), 1);
    const float white[3] = {1.0f, 1.0f, 1.0f};
    const float slanted[3] = {1.0f, -2.0f, 2.0f};
    ASSERT_EQ(lights->SetDirectional(LIGHTSCENE_COMMON, 0, white, slanted, 0.0f), 1);
    ZeVector reported{};
    ASSERT_EQ(LightMgr_GetMainLight(nullptr, nullptr, nullptr, &reported), 1);
    const float length = std::sqrt(reported.x * reported.x + reported.y * reported.y + reported.z * reported.z);
    // The reported vector is negated and scaled to unit length, so the expected eye, the target
    // minus 150 times v, lies 150 units from the target towards the reported direction. Starting
    // from the reported vector avoids assuming that the light manager hands back slanted
    // unchanged.
    const float v[3] = {-reported.x / length, -reported.y / length, -reported.z / length};

    ShadowMgr_EnableLight(0);
    mgr_->Update();
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_RenderShadow0_Sub0);
    ExpectVector(camera->GetTarget(), 0.0f, 0.0f, 30.0f);
    ExpectVector(camera->GetPosition(), -150.0f * v[0], -150.0f * v[1], 30.0f - 150.0f * v[2], 1e-3f);
    const ZeVector* up = camera->GetUpVector();
    // The dot product with the view direction is zero when the two are perpendicular. The sign of
    // up.y then rules out the opposite, upside-down choice.
    EXPECT_NEAR(up->x * v[0] + up->y * v[1] + up->z * v[2], 0.0f, 1e-5f) << "up is perpendicular to v";
    EXPECT_GT(up->y, 0.0f) << "and leans towards world up";

    // The light goes away: the vector of the last frame stays.
    lights->Kill();
    system_->Sweep();
    // Moving the camera 10 units along z moves the centre from z 30 to z 40, which proves that the
    // update ran. Had the vector gone back to straight down, the eye would be at (0, 150, 40)
    // instead.
    PlaceGameCamera(0, 0, 10, 0, 0, 11);
    mgr_->Update();
    ExpectVector(camera->GetPosition(), -150.0f * v[0], -150.0f * v[1], 40.0f - 150.0f * v[2], 1e-3f);
}

TEST_F(ShadowUpdate, TheTextureMatrixTakesGameViewSpaceIntoMapSpace) {
    // The camera stands away from the origin so that a matrix which failed to undo the Game view
    // would give visibly wrong map points. Its centre is at z -3 + 30 = 27.
    PlaceGameCamera(5, 2, -3, 5, 2, 10);
    ShadowMgr_EnableLight(0);
    mgr_->Update();
    const ZeMatrix& tex = mgr_->lights[0].texMatrix[0];
    ASSERT_EQ(ShadowMgr_GetTextureMatrix(0, 0), &mgr_->lights[0].texMatrix[0]);
    // Centre (5, 2, 27), eye 150 above it; the near plane 1 below the eye is the clip origin.
    const ZeVector origin = MapPoint(tex, 5.0f, 151.0f, 27.0f);
    EXPECT_NEAR(origin.x, 0.5f, 1e-4f);
    EXPECT_NEAR(origin.y, 0.5f, 1e-4f);
    // Depth at the near plane is 0, so the small negative value that remains is a constant bias of
    // 0.00025 towards the light.
    EXPECT_NEAR(origin.z, -0.00025f, 1e-5f);
    const ZeVector centre = MapPoint(tex, 5.0f, 2.0f, 27.0f);
    EXPECT_NEAR(centre.x, 0.5f, 1e-4f);
    EXPECT_NEAR(centre.y, 0.5f, 1e-4f);
    // The centre is 150 units from the eye. Depth runs linearly from near 1 to far 200, so it is
    // (150 - 1) / (200 - 1), about 0.7487, less the bias.
    EXPECT_NEAR(centre.z, 149.0f / 199.0f - 0.00025f, 1e-4f);
    // The 64-unit square spans the map: 16 units off the centre is a quarter of it.
    const ZeVector side = MapPoint(tex, 21.0f, 2.0f, 27.0f);
    // x 21 is 16 units from the centre's 5, and 16 / 64 is 0.25. The absolute value leaves open
    // which way the map axis runs.
    EXPECT_NEAR(std::fabs(side.x - 0.5f), 0.25f, 1e-4f);
    EXPECT_NEAR(side.y, 0.5f, 1e-4f);
    const ZeVector ahead = MapPoint(tex, 5.0f, 2.0f, 43.0f);
    // Moving 16 units along world z shifts map y instead of x, because the camera's up vector is
    // world z for a light straight down.
    EXPECT_NEAR(ahead.x, 0.5f, 1e-4f);
    EXPECT_NEAR(std::fabs(ahead.y - 0.5f), 0.25f, 1e-4f);

    // The same matrix from its parts, with an identity extra.
    ZeMatrix again;
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    // An identity in the last argument leaves the product unchanged, so the result must match the
    // matrix stored by the update, within rounding.
    ShadowTextureMatrix(&again, CameraTableGetCamera(CAM_ID_Game)->GetViewMatrix(), &mgr_->lights[0].view,
                        &mgr_->lights[0].projection, &identity);
    for (int k = 0; k < 16; ++k) {
        EXPECT_NEAR(again.m[k], tex.m[k], 1e-6f) << k;
    }
}

TEST_F(ShadowUpdate, SubMapSidesAndCentreDistancesReachScreensAndCameras) {
    struct Case {
        int32_t env;
        float side;
    };
    // Environments 1 and 3 hold sub-map 0 of the two lights, and 2 and 4 hold sub-map 1. The side
    // is a length in world units, not pixels: the targets behind these screens are 1024 by 1024.
    for (const Case& c : {Case{1, 64.0f}, Case{3, 64.0f}, Case{2, 256.0f}, Case{4, 256.0f}}) {
        SCOPED_TRACE(c.env);
        ZeScreen* screen = EnvMgr_GetEnv(c.env)->GetScreen();
        float x0, y0, x1, y1;
        screen->GetViewport(&x0, &y0, &x1, &y1);
        EXPECT_FLOAT_EQ(x1 - x0, c.side);
        EXPECT_FLOAT_EQ(y1 - y0, c.side);
        ZeVector2 centre{};
        screen->GetCenter(&centre);
        EXPECT_FLOAT_EQ(centre.x, c.side * 0.5f);
    }
    // The arguments are the side, the distance of the centre ahead of the camera, and the sub-map
    // index. The target therefore moves to z 50, and a point 25 units aside lands 25 / 100 = 0.25
    // from the middle of the map.
    ASSERT_EQ(ShadowMgr_SetSubMap(100.0f, 50.0f, 0), 1);
    PlaceGameCamera(0, 0, 0, 0, 0, 1);
    ShadowMgr_EnableLight(0);
    mgr_->Update();
    ExpectVector(CameraTableGetCamera(CAM_ID_RenderShadow0_Sub0)->GetTarget(), 0.0f, 0.0f, 50.0f);
    // 100 units now span the map: 25 off the centre is a quarter.
    const ZeVector side = MapPoint(mgr_->lights[0].texMatrix[0], 25.0f, 0.0f, 50.0f);
    EXPECT_NEAR(std::fabs(side.x - 0.5f), 0.25f, 1e-4f);
}

TEST_F(ShadowUpdate, TheFirstActiveUpdateClearsTheMapsOnce) {
    PlaceGameCamera(0, 0, 0, 0, 0, 1);
    // An environment other than the four shadow ones is made current, so that a clear which left
    // one of its own selected would show.
    EnvMgr_SetCurrentEnv(ENV_ID_GamePost);
    ShadowMgr_EnableLight(0);
    mgr_->Update();
    EXPECT_EQ(mgr_->mapsCleared, 1);
    EXPECT_EQ(EnvMgr_GetCurrentEnvId(), ENV_ID_GamePost) << "the current environment comes back";
    for (int32_t id = ENV_ID_RenderShadow0_Sub0; id <= ENV_ID_RenderShadow1_Sub1; ++id) {
        SCOPED_TRACE(id);
        int32_t w = 0;
        int32_t h = 0;
        ASSERT_TRUE(EnvMgr_GetRenderTargetSize(id, &w, &h));
        EXPECT_EQ(w, 1024);
        EXPECT_EQ(h, 1024);
        ZeEnv* env = EnvMgr_GetEnv(id);
        EXPECT_FLOAT_EQ(env->GetAttr()->colour_r, -15.0f);
        EXPECT_FLOAT_EQ(env->GetAttr()->colour_g, 0.0f);
        EXPECT_EQ(env->m_iSwitchB, 1);
        EXPECT_EQ(env->m_iOwnClear, 1);
        EXPECT_FLOAT_EQ(env->m_fClearR, 1.0f);
        EXPECT_FLOAT_EQ(env->m_fClearA, 1.0f);
        EXPECT_EQ(env->GetEntryCount(), 1) << "one clearing quad";
    }
    // The test ends no frame between the two updates, so the quad from the first is still queued.
    // A second clear would raise the count to 2.
    mgr_->Update();
    EXPECT_EQ(EnvMgr_GetEnv(ENV_ID_RenderShadow0_Sub0)->GetEntryCount(), 1) << "no second clear";
}

TEST_F(ShadowUpdate, PublishFillsRecordAPlusTwoJWithSurfaceMatrixAndColour) {
    PlaceGameCamera(0, 0, 0, 0, 0, 1);
    ShadowMgr_SetColor(0.25f, 0.5f, 0.75f);
    ShadowMgr_EnableLight(0);
    mgr_->Update();
    struct Case {
        int record;
        int32_t light;
        int32_t env;
    };
    // Sub-map 0 of lights 0 and 1 fills records 0 and 1, whose surfaces come from environments 1
    // and 3.
    for (const Case& c : {Case{0, 0, 1}, Case{1, 1, 3}}) {
        SCOPED_TRACE(c.record);
        ZeProjTexture* record = Record(c.record);
        ASSERT_NE(EnvMgr_GetEnvDepth(c.env), nullptr);
        EXPECT_EQ(record->surface, EnvMgr_GetEnvDepth(c.env));
        EXPECT_EQ(ShadowMgr_GetDepthSurface(c.light, 0), EnvMgr_GetEnvDepth(c.env));
        for (int k = 0; k < 16; ++k) {
            // Exact equality is right here because the record must hold the same matrix, not one
            // computed again.
            EXPECT_EQ(record->matrix.m[k], mgr_->lights[c.light].texMatrix[0].m[k]) << k;
        }
        EXPECT_FLOAT_EQ(record->r, 0.25f);
        EXPECT_FLOAT_EQ(record->g, 0.5f);
        EXPECT_FLOAT_EQ(record->b, 0.75f);
    }
    EXPECT_EQ(Record(2)->surface, nullptr) << "one sub-map per light";
    EXPECT_EQ(Record(3)->surface, nullptr);

    // Publish is called directly because Update would switch light 1 on again and hide the white
    // colour of a light that is off.
    ShadowMgr_ResetLight(1);
    ASSERT_EQ(ShadowMgr_Publish(), 1);
    EXPECT_FLOAT_EQ(Record(1)->r, 1.0f) << "a light that is off casts white";
    EXPECT_FLOAT_EQ(Record(1)->g, 1.0f);
    EXPECT_FLOAT_EQ(Record(1)->b, 1.0f);
    EXPECT_FLOAT_EQ(Record(0)->r, 0.25f);

    // The Game environment outlives the manager, so its records must drop their surfaces when the
    // manager goes.
    mgr_->Kill();
    system_->Sweep();
    for (int k = 0; k < 4; ++k) {
        EXPECT_EQ(Record(k)->surface, nullptr) << "destruction empties record " << k;
    }
}

TEST_F(ShadowUpdate, SetLightPlacesTheFirstCameraAndOnlyItsColourOutlastsTheUpdate) {
    PlaceGameCamera(0, 0, 0, 0, 0, 1);
    ShadowLightParams spot{};
    spot.type = 1;
    spot.position = ZeVector{0.0f, 20.0f, 0.0f, 1.0f};
    spot.direction = ZeVector{0.0f, -1.0f, 1.0f, 0.0f};
    spot.fovy = 8191;
    spot.near_ = 2.0f;
    spot.far_ = 90.0f;
    spot.r = 0.1f;
    spot.g = 0.2f;
    spot.b = 0.3f;
    // The target is the position plus the direction: (0, 20, 0) plus (0, -1, 1) gives (0, 19, 1).
    // The camera and texture matrix are set at once, before any enable or update.
    ASSERT_EQ(ShadowMgr_SetLight(&spot, 0), 1);
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_RenderShadow0_Sub0);
    ExpectVector(camera->GetPosition(), 0.0f, 20.0f, 0.0f);
    ExpectVector(camera->GetTarget(), 0.0f, 19.0f, 1.0f);
    EXPECT_EQ(camera->GetFovy(), 8191);
    EXPECT_EQ(mgr_->lights[0].type, 1);
    EXPECT_TRUE(Finite(mgr_->lights[0].texMatrix[0]));

    ShadowMgr_EnableLight(0);
    mgr_->Update();
    // The update places the light as a directional one again, so the type and field of view from
    // SetLight are lost. The colour is kept and reaches the published record.
    EXPECT_EQ(mgr_->lights[0].type, 0);
    EXPECT_EQ(camera->GetFovy(), 0);
    EXPECT_FLOAT_EQ(mgr_->lights[0].colour[1], 0.2f);
    EXPECT_FLOAT_EQ(Record(0)->g, 0.2f);
}

} // namespace
