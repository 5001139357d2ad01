// The screen-space reflection on the OpenGL device: the slot's small target drawn over the whole
// ENV_ID_Game screen, mirrored left to right, untouched by the fog that is on around it.
#include "post_pixels_support.h"

#include "render/fog_mgr.h"
#include "render/reflect_mgr.h"

namespace {

using postpixels::kHeight;
using postpixels::kWidth;

class ReflectPixels : public postpixels::PostPixels {};

TEST_F(ReflectPixels, TheScreenSpaceKindDrawsItsTargetMirroredWithTheFogOff) {
    CReflectMgr* mgr = CReflectMgr::Create(root_);
    ASSERT_NE(mgr, nullptr);
    ASSERT_NE(CFogMgr::Create(root_), nullptr);
    ZeCamera* game = CameraTableGetCamera(CAM_ID_Game);
    game->SetPosition(0.0f, 5.0f, -10.0f);
    game->SetTarget(0.0f, 0.0f, 0.0f);
    game->SetNear(1.0f);
    game->SetFar(100.0f);

    const ReflectPlane floor{ZeVector{0, 0, 0, 0}, ZeVector{0, 1, 0, 0}};
    ASSERT_EQ(ReflectMgr_SetReflect(&floor, 0, ENV_ID_RenderTex0, CAM_ID_RenderTex0, REF_REND_PRIM,
                                    REF_KIND_ALL),
              1);
    int32_t w = 0;
    int32_t h = 0;
    ASSERT_TRUE(EnvMgr_GetRenderTargetSize(ENV_ID_RenderTex0, &w, &h));
    ASSERT_EQ(w, 40);
    ASSERT_EQ(h, 30);
    // The reflection target: red on the left half, green on the right.
    QueueQuad(ENV_ID_RenderTex0, 0.0f, 0.0f, 20.0f, 30.0f, 0xFFFF0000u);
    QueueQuad(ENV_ID_RenderTex0, 20.0f, 0.0f, 40.0f, 30.0f, 0xFF00FF00u);
    EnvMgr_Flush(ENV_ID_RenderTex0);

    FogSetParam(0.0f, 0.0f, 1.0f, 0.0f, 1.0f); // blue fog, everything beyond 1 unit fully fogged
    ASSERT_EQ(FogMgr_GetFogEnable(), 1);
    mgr->Update();
    mgr->Draw();
    EXPECT_EQ(FogMgr_GetFogEnable(), 1) << "the switch is restored";
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    EnvMgr_Flush(ENV_ID_Game);

    uint32_t bw = 0;
    uint32_t bh = 0;
    const std::vector<uint32_t> back = gl_.Pixels(&bw, &bh);
    ASSERT_EQ(bw, kWidth);
    ASSERT_EQ(bh, kHeight);
    struct Probe {
        const char* what;
        uint32_t x, y;
        uint32_t colour;
    };
    const Probe probes[] = {
        {"the target's right half on the left", 40, 120, 0x00FF00u},
        {"near the top", 100, 5, 0x00FF00u},
        {"the left half on the right", 280, 120, 0xFF0000u},
        {"near the bottom", 220, 235, 0xFF0000u},
    };
    for (const Probe& p : probes) {
        const uint32_t got = back[size_t(p.y) * bw + p.x] & 0xFFFFFFu;
        EXPECT_EQ(got, p.colour) << p.what << std::hex << " got " << got;
    }
    EndFrame();

    // Hidden, nothing is drawn.
    ASSERT_EQ(ReflectMgr_SetVisible(0, 0), 1);
    mgr->Draw();
    gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
    EnvMgr_Flush(ENV_ID_Game);
    EXPECT_EQ(gl_.Pixels()[size_t(120) * kWidth + 40] & 0xFFFFFFu, 0u);
}

} // namespace
