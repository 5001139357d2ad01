// Shadows on the OpenGL device: a caster drawn into the shadow maps above a receiving floor
// darkens the floor below it, and the same floor without receiver bits is lit evenly.
#include "post_pixels_support.h"

#include "../scene_entity_support.h"

#include "kx/kx_material.h"
#include "kx/kx_math.h"
#include "kx/kx_shader.h"
#include "render/shadow_mgr.h"
#include "zerith/ze_scene_object.h"
#include "zerith/ze_stdshader.h"

#include <cstring>

namespace {

using postpixels::Channel;
using postpixels::kHeight;
using postpixels::kWidth;

// A triangle in the plane y = 0, corners (-1, -1), (1, -1), (0, 1) in x and z, glowing white,
// with both windings so that it shows from either side. Depth-tested, as model files are: without
// the state block's depth test a draw writes no depth, so a caster would leave the map empty.
entitytest::Bytes FloorModel() {
    kxObjectDesc desc = entitytest::ThreeNodeModel(1);
    desc.state_blocks[0].flags |= KX_STATES_DEPTH_TEST;
    desc.state_blocks[0].depth_func = plat::kGfxCmpLessEqual;
    const float data[3][6] = {{-1, 0, -1, 0, 1, 0}, {0, 0, 1, 0, 1, 0}, {1, 0, -1, 0, 1, 0}};
    std::memcpy(desc.vertex_lists[0].vertices.data(), data, sizeof data);
    desc.index_lists[0].strip_lengths = {3, 3};
    desc.index_lists[0].indices = {0, 1, 2, 0, 2, 1};
    glpixels::GlowOnFirstNode(&desc);
    return entitytest::ModelFile(desc);
}

ZeMatrix ScaledAt(float scale, float x, float y, float z) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[0] = m.m[5] = m.m[10] = scale;
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

class ShadowPixels : public postpixels::PostPixels {
protected:
    void SetUp() override {
        PostPixels::SetUp();
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        ASSERT_TRUE(glpixels::StartStdShader(&config));
        file_ = FloorModel();
        model_ = new ZeModel(file_.data(), file_.size(), 1);
        ASSERT_GE(ZeStdShaderPrepareModel(model_->GetObject()), 0);
        ASSERT_GE(ZeStdShaderCreatePending(), 0);
        object_ = new ZeObject3D(model_);
    }
    void TearDown() override {
        if (object_ != nullptr) {
            object_->Release();
        }
        if (model_ != nullptr && model_->Release()) {
            delete model_;
        }
        glpixels::StopStdShader();
        PostPixels::TearDown();
    }

    // One frame: the manager's update, the caster into the first map of every enabled light (as
    // casting entities draw; the update enables both lights and the receiver bits name the light
    // switched last), the floor into ENV_ID_Game (as a receiver when asked), the four maps and
    // ENV_ID_Game flushed; answers the screen.
    std::vector<uint32_t> Frame(CShadowMgr* mgr, bool receive) {
        ShadowMgr_ResetLight(0);
        ShadowMgr_ResetLight(1);
        ShadowMgr_EnableLight(0);
        mgr->Update();
        EnvMgr_SyncEffectCameras(); // as the game frame does before its passes

        const ZeMatrix above = ScaledAt(3.0f, 0.0f, 5.0f, 0.0f);
        for (int32_t light = 0; light < 2; ++light) {
            if (!ShadowMgr_IsLightEnabled(light)) {
                continue;
            }
            ZeEnv* caster = ShadowMgr_GetShadowEnv(light, 0);
            EnvMgr_SetCurrentEnv(ShadowEnvId(light, 0));
            caster->DetachAttr()->flags |= ZE_ATTR_NO_CULL;
            // Entries take the environment's top matrix (the world place, as the entities load it)
            // times the model's; the environment's camera adds its view at the draw.
            ZeMatrix world;
            ZeMatrixIdentity(&world);
            caster->LoadMatrix(&world);
            ShadowMgr_BeginCaster(caster);
            object_->DrawMatrix(&above);
            ShadowMgr_EndCaster(caster);
        }

        ZeEnv* game = EnvMgr_SetCurrentEnv(ENV_ID_Game);
        game->DetachAttr()->flags |= ZE_ATTR_NO_CULL;
        const ZeMatrix floor = ScaledAt(20.0f, 0.0f, 0.0f, 0.0f);
        ZeMatrix world;
        ZeMatrixIdentity(&world);
        game->LoadMatrix(&world);
        if (receive) {
            ShadowMgr_ApplyReceiverBits(game);
        }
        object_->DrawMatrix(&floor);
        ShadowMgr_ClearReceiverBits(game);

        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF0000FFu, 1.0f, 0);
        for (int32_t id = ENV_ID_RenderShadow0_Sub0; id <= ENV_ID_RenderShadow1_Sub1; ++id) {
            EnvMgr_Flush(id);
        }
        EnvMgr_Flush(ENV_ID_Game);
        std::vector<uint32_t> pixels = gl_.Pixels();
        EndFrame();
        ZeStdShaderCreatePending();
        return pixels;
    }
    // The screen pixel of a world point seen by the Game camera.
    static void ScreenOf(float x, float y, float z, uint32_t* px, uint32_t* py) {
        ZeCamera* camera = CameraTableGetCamera(CAM_ID_Game);
        ZeMatrix projection;
        kxMakePerspectiveMatrix(projection.m, camera->GetFovy(), camera->GetAspect(), camera->GetNear(),
                                camera->GetFar());
        ZeMatrix viewProjection;
        kxMultiplyMatrix(viewProjection.m, projection.m, camera->GetViewMatrix()->m);
        const ZeVector ndc = posttest::Apply(viewProjection, x, y, z);
        *px = uint32_t((ndc.x + 1.0f) * 0.5f * float(kWidth));
        *py = uint32_t((1.0f - ndc.y) * 0.5f * float(kHeight));
    }

    entitytest::Bytes file_;
    ZeModel* model_ = nullptr;
    ZeObject3D* object_ = nullptr;
};

// The manager's matrices are checked in post_shadow_update_test; here they meet the standard
// shaders' lookup of the map the receiver bits select.
TEST_F(ShadowPixels, TheFloorIsDarkerBelowTheCasterAndEvenWithoutReceiverBits) {
    CShadowMgr* mgr = CShadowMgr::Create(root_);
    ASSERT_NE(mgr, nullptr);
    ShadowMgr_SetColor(0.25f, 0.25f, 0.25f);
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    game->SetPosition(0.0f, 12.0f, 14.0f);
    game->SetTarget(0.0f, 0.0f, -6.0f);
    game->SetUpVector(0.0f, 1.0f, 0.0f);
    game->SetFovy(8191);
    game->SetAspect(float(kWidth) / float(kHeight));
    game->SetNear(1.0f);
    game->SetFar(200.0f);

    uint32_t ux = 0, uy = 0, lx = 0, ly = 0, fx = 0, fy = 0;
    ScreenOf(0.0f, 0.0f, 0.0f, &ux, &uy);   // below the caster's middle
    ScreenOf(6.0f, 0.0f, 0.0f, &lx, &ly);  // beside it, in the open
    ScreenOf(-6.0f, 0.0f, -8.0f, &fx, &fy); // further off
    ASSERT_LT(ux, kWidth);
    ASSERT_LT(uy, kHeight);
    ASSERT_LT(lx, kWidth);
    ASSERT_LT(fy, kHeight);

    std::vector<uint32_t> pixels;
    for (int frame = 0; frame < 3; ++frame) { // the first frame clears the maps and compiles variants
        pixels = Frame(mgr, true);
    }
    const auto at = [&](const std::vector<uint32_t>& p, uint32_t x, uint32_t y) { return p[size_t(y) * kWidth + x]; };
    const uint32_t under = at(pixels, ux, uy);
    const uint32_t open = at(pixels, lx, ly);
    const uint32_t far = at(pixels, fx, fy);
    EXPECT_NE(open, 0xFF0000FFu) << "the floor shows";
    EXPECT_GT(Channel(open, 16), 200) << std::hex << open;
    EXPECT_EQ(Channel(far, 16), Channel(open, 16)) << "lit alike away from the caster";
    EXPECT_LT(Channel(under, 16), Channel(open, 16) / 2) << std::hex << under << " under, " << open << " open";
    EXPECT_NEAR(Channel(under, 16), 64, 8) << "the shadow colour darkens by a quarter";

    pixels = Frame(mgr, false);
    EXPECT_EQ(at(pixels, ux, uy), at(pixels, lx, ly)) << "no receiver bits: no shadow";
    EXPECT_GT(Channel(at(pixels, ux, uy), 16), 200);
}

} // namespace
