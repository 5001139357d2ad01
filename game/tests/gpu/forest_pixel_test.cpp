// A forester on the OpenGL device: a file whose part draws a white quad shows it in the game
// environment where the forester's matrix puts it.
#include "gl_pixels_support.h"

#include "app/frame_timer.h"
#include "common/lwk_primitive.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "kernel/lwk_spangle.h"
#include "kx/kx_shader.h"
#include "render/env_mgr.h"
#include "render/fizmotic_forester.h"
#include "render/game_framework.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"
#include "zerith/ze_system.h"

#include <gtest/gtest.h>

#include <vector>

namespace {

// Twice as wide as high, to match the aspect of 2 that AimForward gives the camera.
constexpr uint32_t kWidth = 64;
constexpr uint32_t kHeight = 32;
// Opaque blue in 0xAARRGGBB. Coverage counts each pixel that differs from this value, so it must
// stay distinct from the quad's white.
constexpr uint32_t kBackground = 0xFF0000FFu;
constexpr uint32_t kQuadType = 120;

// A part that draws a white quad two units across at its world matrix.
class QuadPart : public LwkSpangle {
public:
    QuadPart(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
             const LwkSpangleCreateParams* params)
        : LwkSpangle(parent, data, node, params) {
        // Starts as the identity: the diagonal of a 4 x 4 matrix sits at indices 0, 5, 10 and 15.
        for (int i = 0; i < 16; ++i) {
            m_world[i] = (i % 5) == 0 ? 1.0f : 0.0f;
        }
        // Makes m_world the storage for the part's world matrix. Draw takes its placement from
        // m_world alone, so this is how the forester's matrix gets to the quad.
        SetWorldMatrixStorage(m_world);
    }
    uint32_t GetTypeId() override { return kQuadType; }
    void Update(LwkSpangle*) override { UpdateWorldMatrix(); }
    void Draw(LwkSpangle*, LwkSpangleSortManager*, void*) override {
        LwkDynamicPrimitive* p = new LwkDynamicPrimitive();
        if (p == nullptr) {
            return;
        }
        p->SetColor(0xFFFFFFFFu);
        p->SetZTest(0);
        p->SetZWrite(0);
        // The four corners go round the square in order, so the fan makes two triangles, 0-1-2 and
        // 0-2-3. A draw is counted only when Begin succeeds.
        if (p->Begin(0, 4, 0, 0, LWK_PRIM_TRIANGLE_FAN, m_world, 0)) {
            p->AddVertex(-1.0f, -1.0f, 0.0f);
            p->AddVertex(-1.0f, 1.0f, 0.0f);
            p->AddVertex(1.0f, 1.0f, 0.0f);
            p->AddVertex(1.0f, -1.0f, 0.0f);
            p->Draw();
            ++draws;
        }
        delete p;
    }
    static LwkSpangle* Create(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node,
                              const LwkSpangleCreateParams* params) {
        return new QuadPart(parent, data, node, params);
    }
    static int32_t TypeId() { return int32_t(kQuadType); }
    // Static because the parts are made through Create while the file loads, so the test holds no
    // pointer to one to ask.
    static int draws;

private:
    float m_world[16];
};
int QuadPart::draws = 0;

// Builds a root with one child, the quad. The child's node type is kQuadType, the number TypeId
// registers, which ties the node to QuadPart::Create.
std::vector<uint8_t> QuadFile() {
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "fx");
    std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, LWK_ROOT_END_NO_CHILDREN);
    w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
    LwkForesterParamsBlock p;
    p.coreTypeId = LWK_CORE_FORESTER;
    uint32_t part = w.AddNode(kQuadType, 1, "quad");
    w.SetNodeWord(part, 8, LWK_NODE_AUTO_START);
    std::vector<uint8_t> block = LwkBuildForesterParams(p);
    w.SetCoreRecord(part, block.data(), block.size());
    w.AddChild(top, part);
    return w.Finish();
}

TEST(ForestPixels, TheQuadShowsWhereTheForestersMatrixProjects) {
    glpixels::GlDevice gl("ForestPixels", "forest", kWidth, kHeight);
    ASSERT_NE(gl.device, nullptr);
    rendertest::Library library;
    ASSERT_EQ(library.result, 1);
    ASSERT_EQ(LwkGameFrameworkCreate(), 1);
    ASSERT_EQ(LwkGameFrameworkStartDevice(gl.device, kWidth, kHeight), 1);
    // Comes before Load, which needs the type known to make the file's quad node.
    ASSERT_TRUE(LwkRegisterSpangleType(&QuadPart::Create, &QuadPart::TypeId));
    EnvMgr_Create();
    FrameTimer_Init(kFrameTimerGameConfig);
    FrameTimer_SetFps(60);
    {
        ZeScreen screen;
        glpixels::FrameScreen(&screen, float(kWidth), float(kHeight));
        ZeCamera camera;
        glpixels::AimForward(&camera);
        ZeEnv* game = EnvMgr_GetEnv(ENV_ID_Game);
        ASSERT_NE(game, nullptr);
        game->SetScreen(&screen);
        game->SetCamera(&camera);
        EnvMgr_SetCurrentEnv(ENV_ID_Game);

        // Declared ahead of the forester, so the bytes outlive it.
        const std::vector<uint8_t> file = QuadFile();
        FizmoticForester forester(-1);
        ASSERT_GE(forester.Load(file.data(), file.size(), 1), 0);

        struct Step {
            float x;
            double minColumn, maxColumn;
        };
        // At depth 10 a 60 degree view is about 11.5 units high and 23.1 wide, so 64 columns give
        // some 2.8 pixels a unit. The quad's centre falls near column 32 for x 0, 15 for x -6 and
        // 49 for x 6. The ranges don't overlap, so a quad that ignored the matrix would fail the
        // outer two steps.
        const Step steps[] = {{0.0f, 28.0, 36.0}, {-6.0f, 0.0, 28.0}, {6.0f, 36.0, 64.0}};
        for (const Step& s : steps) {
            SCOPED_TRACE(testing::Message() << "forester x " << s.x);
            // Wipes the previous step's quad, which would otherwise pull the mean column towards
            // its old place.
            gl.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, kBackground, 1.0f, 0);
            // The translation is in the last row; -10 puts the quad in front of the camera, within
            // its depth of 1 to 100.
            const float m[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, s.x, 0, -10, 1};
            forester.SetMatrix(m);
            forester.SetTimeStep(1.0f);
            forester.PreUpdate();
            forester.UpdateMatrix(nullptr);
            const int before = QuadPart::draws;
            ASSERT_NE(forester.Draw(), nullptr);
            forester.PostUpdate();
            ASSERT_EQ(game->Draw(1), 1);
            EXPECT_GT(QuadPart::draws, before) << "the environment drew the forest";
            glpixels::ExpectCoverage(gl.Pixels(), kWidth, kHeight, kBackground, s.minColumn, s.maxColumn,
                                     "the quad");
            glpixels::NextFrame();
        }
        forester.Unload(-1);
        forester.PostUpdate();
        // The screen and camera are locals of this block while the environment lives on until
        // EnvMgr_Destroy, so it must let go of both here.
        game->SetScreen(nullptr);
        game->SetCamera(nullptr);
    }
    FrameTimer_Exit();
    EnvMgr_Destroy();
    LwkGameFrameworkStopDevice();
    LwkGameFrameworkDestroy();
}

} // namespace
