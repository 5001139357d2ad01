// The game's sprite wrappers on the recording device: the timing of Update (delay, backwards
// play, queued motion), the quads a draw hands to the shader pass (corners, depth, colours, texture
// coordinates, shading, overrides, the environment restored) and the records never drawn; the
// sample sprite banks, read back from their bytes.
#include "app/data_bank.h"
#include "app/frame_timer.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "sample_sprites.h"
#include "ui/tessaly.h"
#include "utility/tessaly/ts_writer.h"
#include "zerith/ze_env.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_texture.h"

#include <gtest/gtest.h>

#include <cstring>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace Tessaly;

// One quad cast (64 x 32 at (100, 50), pivot at its top-left) showing crop `crop` of crop list
// `list`; bank 0 of 60 frames holds its motion, bank 1 of 10 frames a second one.
CScene QuadScene(int32_t list = 0, int32_t crop = 1, int32_t drawFlags = 0) {
    // A negative `list` asks for a face whose crop list cannot be found. The face is built with
    // list 0, and its pattern is patched just before the return.
    CScene scene;
    CFamily& family = *scene.GetFamily(scene.AddFamily());
    CCast cast;
    cast.id = 1;
    cast.faceId = 1;
    cast.flags = 0x1F;
    AddCast(family, cast);
    AddQuadFace(family, 1, 64, 32, {{list < 0 ? 0 : list, crop}}, drawFlags);
    for (int32_t frames : {60, 10}) {
        CMotion& motion = AddMotion(*scene.GetAnimBank(scene.AddAnimBank(frames)), 1);
        motion.x.AddKey(0, 100.0f);
        motion.y.AddKey(0, 50.0f);
        // The channel values are chosen for the scaled-colour test: 200, 100 and 50 under scales
        // 1.5, 0.5 and -1 give one product above 255, one in range and one below 0.
        motion.color.AddKey(0, CColor{200, 100, 50, 255});
        motion.pattern.AddKey(0, 0, kKeyStep);
    }
    if (list < 0) {
        // Patched after AddQuadFace, so the negative number itself never reaches the face. The
        // player resolves id 77 to no list, which is the "crop list -1" case below.
        family.GetFaceList().GetFace(0)->patterns.GetAt(0)->cropListId = 77; // no such list
    }
    return scene;
}

// Holds one texture strip, its crop list and a current environment for the player tests. A test
// builds its own scene, starts a player on it through StartOn, and reads back what Draw queued
// through Quads.
class TsPlayerTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        // The tests count in whole frames: with a delta of 1, Update(1.0f) moves the player by one
        // frame, and the loop counts below rest on that.
        ASSERT_FLOAT_EQ(GetFrameDelta(), 1.0f);
        EnvMgr_Create();
        // Draw queues into the current environment, so this call must come before the first draw.
        // The pointer is kept so that Quads can read the same queue.
        env = EnvMgr_SetCurrentEnv(ENV_ID_UISpr2);
        ASSERT_NE(env, nullptr);
        strip = fsgen::SpriteStripTexture();
        // `strip` is a member declared before `textures`, so its bytes outlive the texture object
        // built over them.
        textures.reset(new ZeTexture(strip.data(), strip.size()));
        ASSERT_EQ(textures->GetCount(), 1);
        const std::vector<unsigned char> image = fsgen::SpriteStripCrops();
        crops.reset(new CTsTextureCrops(image.data(), image.size()));
        ASSERT_EQ(crops->GetCount(), 1);
    }
    void TearDown() override {
        // The queues are ended while the environments still exist. The textures, crops and device
        // are members, so they are destroyed later, after TearDown has returned.
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        FrameTimer_Exit();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
    }
    // The quads of the pass the last draw queued, as (argb colour, vertex) per vertex.
    struct Vertex {
        float x, y, z, u, v;
        uint32_t argb;
    };
    struct Quad {
        Vertex v[4];
        int32_t shade;
        ZeTextureUnit* texture;
    };
    std::vector<Quad> Quads() const {
        std::vector<Quad> quads;
        // With an empty queue the index below would be -1.
        if (env->GetEntryCount() == 0) {
            return quads;
        }
        // Reads the newest entry alone, so a test may draw several times in one frame and still
        // see the quads of its last draw.
        const auto* pass = static_cast<const ZeShaderPass*>(env->GetEntry(env->GetEntryCount() - 1)->GetUserData());
        for (const ZeShaderPassNode* node = pass->first_node; node != nullptr; node = node->next) {
            const auto* in = static_cast<const ZeShaderPassTexturedVertex*>(node->vertices);
            // Vertices are taken four at a time, and a remainder of fewer than four is left out: a
            // count of 6 gives one quad.
            for (int32_t q = 0; q + 4 <= node->count; q += 4) {
                Quad quad{};
                for (int k = 0; k < 4; ++k) {
                    const ZeShaderPassTexturedVertex& s = in[q + k];
                    // The vertex colour keeps alpha in its low byte. Rotating it right by 8 bits
                    // moves alpha to the top: 0xFF3200FF becomes 0xFFFF3200, the form TsPackColor
                    // returns.
                    quad.v[k] = Vertex{s.x, s.y, s.z, s.u, s.v, (s.colour >> 8) | (s.colour << 24)};
                }
                quad.shade = node->settings.shading_mode;
                quad.texture = node->settings.main_texture;
                quads.push_back(quad);
            }
        }
        return quads;
    }
    void StartOn(CTsPlayer& player, CScene& scene, bool withTexture = true) {
        crops->SetTexture(withTexture ? textures.get() : nullptr);
        ASSERT_TRUE(player.Start(crops.get(), &scene, false, 1.0f, 5000));
        // Evaluate poses the draw records, so a test can call Draw or GetDrawRecord without an
        // Update first.
        ASSERT_TRUE(player.Evaluate(false));
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    ZeEnv* env = nullptr;
    std::vector<unsigned char> strip;
    std::unique_ptr<ZeTexture> textures;
    std::unique_ptr<CTsTextureCrops> crops;
};

// Moves the player with hand-picked steps and checks the frame after each stage. The 10-frame
// motion 1 keeps the end-of-motion part short, and the 60-frame motion 0 is the one queued.
TEST_F(TsPlayerTest, UpdateWaitsOutTheDelayPlaysBackwardsAndSwitchesToTheQueuedMotion) {
    CScene scene = QuadScene();
    CTsPlayer player;
    StartOn(player, scene);
    player.SetDelay(10.0f);
    for (int i = 0; i < 10; ++i) {
        player.Update(1.0f);
    }
    EXPECT_EQ(player.GetFrame(), 0.0f) << "the delay takes ten frames";
    player.SetDelay(0.5f);
    player.Update(1.0f);
    EXPECT_FLOAT_EQ(player.GetFrame(), 0.5f) << "the step beyond the delay";
    player.Update(0.0f);
    EXPECT_FLOAT_EQ(player.GetFrame(), 0.5f) << "rate 0 holds";
    // From frame 2, two backward steps reach 0 and the third has nowhere to go: the frame stays at
    // 0 instead of becoming -1 or wrapping to the end.
    player.SetFrame(2.0f);
    player.Update(-1.0f);
    player.Update(-1.0f);
    player.Update(-1.0f);
    EXPECT_EQ(player.GetFrame(), 0.0f);
    EXPECT_FALSE(player.GetLoop()) << "rests at frame 0";

    player.SetMotion(1);
    player.SetFrame(0.0f);
    // Looping is switched on first so that the next check shows QueueEndMotion clearing it; a
    // looping motion would not come to the end that triggers the switch.
    player.SetLoop(true);
    player.QueueEndMotion(0);
    EXPECT_FALSE(player.GetLoop());
    // Nine steps leave motion 1 at frame 9 of 10. The tenth reaches the end, and the same update
    // moves on to motion 0 at frame 0, looping, with the queue emptied to -1.
    for (int i = 0; i < 9; ++i) {
        player.Update(1.0f);
    }
    EXPECT_EQ(player.GetMotion(), 1);
    player.Update(1.0f);
    EXPECT_EQ(player.GetMotion(), 0) << "the update that reaches the end switches";
    EXPECT_EQ(player.GetFrame(), 0.0f);
    EXPECT_TRUE(player.GetLoop());
    EXPECT_EQ(player.GetQueuedMotion(), -1);
    EXPECT_EQ(player.GetFrameCount(), 60);
    // The scene has animation banks 0 and 1, so motion 5 does not exist and the frame count is -1.
    player.SetMotion(5);
    EXPECT_EQ(player.GetFrameCount(), -1);
    player.SetMotion(1);
    player.QueueEndMotion(0);
    // SkipToEnd carries out the queued switch at once, and the 60 it returns is the frame count of
    // motion 0, not the 10 of the motion it left.
    EXPECT_EQ(player.SkipToEnd(), 60);
    EXPECT_EQ(player.GetMotion(), 0);
}

TEST_F(TsPlayerTest, OneQuadInCornerOrderAtItsDepthWithScaledColours) {
    CScene scene = QuadScene();
    CTsPlayer player;
    StartOn(player, scene);
    ZeMatrix before;
    ZeMatrixIdentity(&before);
    // A matrix and flags unlike the defaults are put in place before the draw, so the checks at
    // the end can tell a restored state from a reset one.
    before.m[12] = 7.0f;
    env->LoadMatrix(&before);
    env->DetachAttr()->flags = 0x21;
    player.SetColor(1.5f, 0.5f, -1.0f, 1.0f);
    ASSERT_EQ(player.Draw(), 1);
    const std::vector<Quad> quads = Quads();
    ASSERT_EQ(quads.size(), 1u);
    // Corners come as top-left, top-right, bottom-left, bottom-right: 100 + 64 = 164 across and 50
    // + 32 = 82 down.
    const float xs[4] = {100, 164, 100, 164};
    const float ys[4] = {50, 50, 82, 82};
    for (int k = 0; k < 4; ++k) {
        EXPECT_FLOAT_EQ(quads[0].v[k].x, xs[k]) << k;
        EXPECT_FLOAT_EQ(quads[0].v[k].y, ys[k]) << k;
        // Both depths checked in this test fit z = -1.01 - depth / 10000: 5000 from StartOn gives
        // -1.51, and 0 further down gives -1.01.
        EXPECT_FLOAT_EQ(quads[0].v[k].z, -1.51f) << k;
        // 200 x 1.5 clamps to 255, 100 x 0.5 is 50, 50 x -1 clamps to 0.
        EXPECT_EQ(quads[0].v[k].argb, 0xFFFF3200u) << k;
    }
    // Crop 1 of the strip: left and top at the top-left corner.
    const float cell = float(fsgen::kSpriteCellSide * fsgen::kPicCount);
    // `cell` is the width of the whole strip in texels, so crop 1 runs from texel 5 to texel 7
    // across and covers the middle half of the height.
    EXPECT_FLOAT_EQ(quads[0].v[0].u, 5.0f / cell);
    EXPECT_FLOAT_EQ(quads[0].v[1].u, 7.0f / cell);
    EXPECT_FLOAT_EQ(quads[0].v[0].v, 0.25f);
    EXPECT_FLOAT_EQ(quads[0].v[2].v, 0.75f);
    EXPECT_EQ(quads[0].shade, 3);
    EXPECT_EQ(quads[0].texture, textures->GetUnit(0));
    EXPECT_EQ(env->GetMatrix()->m[12], 7.0f) << "the matrix is restored";
    EXPECT_EQ(env->GetAttr()->flags, 0x21u) << "the flags are restored";

    player.SetDepth(0);
    player.SetMirrorX(1);
    ASSERT_EQ(player.Draw(), 1);
    // Mirroring negates x about the origin rather than about the sprite, so the right edge moves
    // from 164 to -164.
    EXPECT_FLOAT_EQ(Quads()[0].v[1].x, -164.0f);
    EXPECT_FLOAT_EQ(Quads()[0].v[0].z, -1.01f);
    player.SetVisible(0);
    EXPECT_EQ(player.Draw(), 0);
}

TEST_F(TsPlayerTest, MirrorsShadingAndOverrides) {
    ZeTextureSurface surface(8, 8, ZE_TEXTYPE_BUFFER | 3);
    // A row gives the face's draw flags, the override with its mirrors and the player's draw
    // option, then the expected swaps and shading. In the last row u stays swapped by 0x400: an
    // override without mirrors does not cancel the face's own flag.
    struct Case {
        const char* name;
        int32_t drawFlags;
        bool override;
        int32_t mirrorV, mirrorH;
        int32_t drawOption;
        bool uSwapped, vSwapped;
        int32_t shade;
    } cases[] = {
        {"plain", 0, false, 0, 0, 0, false, false, 3},
        {"0x400 swaps u", 0x400, false, 0, 0, 0, true, false, 3},
        {"0x800 swaps v", 0x800, false, 0, 0, 0, false, true, 3},
        {"low byte: additive", 0x01, false, 0, 0, 0, false, false, 4},
        {"the player's shade mode", 0x01, false, 0, 0, CTsPlayer::kDrawUseShadeMode, false, false, 2},
        {"override mirrors", 0, true, 1, 1, 0, true, true, 3},
        {"override without mirrors", 0x400, true, 0, 0, 0, true, false, 3},
    };
    for (const Case& c : cases) {
        CScene scene = QuadScene(0, 1, c.drawFlags);
        CTsPlayer player;
        StartOn(player, scene);
        player.SetDrawOption(c.drawOption);
        if (c.override) {
            player.SetOverride(2, 5, nullptr, 0, 0); // another record: no effect
            player.SetOverride(3, 0, &surface, c.mirrorV, c.mirrorH);
        }
        ASSERT_EQ(player.Draw(), 1) << c.name;
        const std::vector<Quad> quads = Quads();
        ASSERT_EQ(quads.size(), 1u) << c.name;
        const Quad& q = quads[0];
        // Corner 0 is top-left, 1 top-right and 2 bottom-left, so a swap shows as the left u
        // exceeding the right u, or the top v exceeding the bottom v.
        EXPECT_EQ(q.v[0].u > q.v[1].u, c.uSwapped) << c.name;
        EXPECT_EQ(q.v[0].v > q.v[2].v, c.vSwapped) << c.name;
        EXPECT_EQ(q.shade, c.shade) << c.name;
        EXPECT_EQ(q.texture, c.override ? surface.GetUnit() : textures->GetUnit(0)) << c.name;
        ZeEnvEndFrameAll();
        EnvMgr_SetCurrentEnv(ENV_ID_UISpr2);
    }
}

TEST_F(TsPlayerTest, RecordsWithoutACropListATextureOrPastTheListAreNotDrawn) {
    struct Case {
        const char* name;
        int32_t list;
        bool texture;
        bool drawn;
    } cases[] = {
        {"drawn", 0, true, true},
        {"crop list -1", -1, true, false},
        {"no texture source", 0, false, false},
    };
    for (const Case& c : cases) {
        CScene scene = QuadScene(c.list);
        CTsPlayer player;
        StartOn(player, scene, c.texture);
        // Draw returns 1 even when the record is skipped: the return value tells that a pass was
        // opened, not that it holds a quad. Hence the separate look at Quads.
        ASSERT_EQ(player.Draw(), 1) << c.name;
        EXPECT_EQ(Quads().size(), c.drawn ? 1u : 0u) << c.name;
        ZeEnvEndFrameAll();
    }
    // A crop list past the texture list's count.
    CTexCrops two;
    AddCropList(two, 0, "a", {{0, 0, 1, 1}});
    AddCropList(two, 1, "b", {{0, 0, 1, 1}});
    const std::vector<uint8_t> image = WriteTexCrops(two);
    CTsTextureCrops crops2(image.data(), image.size());
    crops2.SetTexture(textures.get());
    CScene scene = QuadScene(1, 0);
    CTsPlayer player;
    ASSERT_TRUE(player.Start(&crops2, &scene, false, 1.0f, 5000));
    ASSERT_TRUE(player.Evaluate(false));
    // Confirms that the record did resolve to crop list 1, so the empty result below comes from
    // the texture, which has a single unit, and not from a missing list.
    ASSERT_EQ(player.GetDrawRecord(0)->cropList, 1);
    ASSERT_EQ(player.Draw(), 1);
    EXPECT_TRUE(Quads().empty());
    // Without a current environment nothing is opened.
    ZeSetCurrentEnv(nullptr);
    EXPECT_EQ(player.Draw(), 0);
}

// The result is packed as alpha, red, green, blue from the top byte: 128, 200, 100, 50 give
// 0x80C86432. Clamping has to precede the integer conversion, because converting NaN or an
// out-of-range float is undefined in C++. In the last row -400 becomes 0, 25 stays 0x19 and 12800
// becomes 255.
TEST(TsPackColor, ClampsEachProductBeforeTruncating) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const struct {
        float scale[4];
        uint32_t expected;
    } cases[] = {
        {{1, 1, 1, 1}, 0x80C86432u},
        {{1.5f, 1, 1, 1}, 0x80FF6432u},
        {{nan, nan, nan, nan}, 0x00000000u},
        {{-2, 0, 0.5f, 100}, 0xFF000019u},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(TsPackColor(CColor{200, 100, 50, 128}, c.scale), c.expected);
    }
}

} // namespace
