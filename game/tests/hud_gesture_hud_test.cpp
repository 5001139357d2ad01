// The gesture HUD over the sample action bank: the pictures of the arrows, the ring and the grade
// as its states select them, the ring's colour on its quads, the warning from ring frame 72, the
// hit burst's own motion inside the closing, and where the HUD draws.
#include "hud45_support.h"

#include "sound/qe_system.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "sound_support.h"
#include "ui/gesture_widgets.h"
#include "ui/tessaly.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_system.h"

#include <cmath>
#include <vector>

namespace {

// The picture of the HUD strip a player's first record shows; -1 for none.
int32_t HudPictureOf(const CTsPlayer& player) {
    const Tessaly::CDrawRecord* record = player.GetDrawRecord(0);
    if (record == nullptr || !record->written) return -1;
    return int32_t(std::floor(record->rect.left * float(fsgen::kHudPictureCount)));
}

struct Quad {
    float left, top, right, bottom;
    uint32_t colour;
    float CentreX() const { return (left + right) / 2.0f; }
    float CentreY() const { return (top + bottom) / 2.0f; }
};

// Every quad queued in `env`, in draw order.
std::vector<Quad> Quads(ZeEnv* env) {
    std::vector<Quad> quads;
    for (int32_t e = 0; env != nullptr && e < env->GetEntryCount(); ++e) {
        const auto* pass = static_cast<const ZeShaderPass*>(env->GetEntry(e)->GetUserData());
        if (pass == nullptr) continue;
        for (const ZeShaderPassNode* node = pass->first_node; node != nullptr; node = node->next) {
            const auto* in = static_cast<const ZeShaderPassTexturedVertex*>(node->vertices);
            for (int32_t q = 0; q + 4 <= node->count; q += 4) {
                Quad quad{in[q].x, in[q].y, in[q].x, in[q].y, in[q].colour};
                for (int32_t k = 1; k < 4; ++k) {
                    quad.left = std::fmin(quad.left, in[q + k].x);
                    quad.right = std::fmax(quad.right, in[q + k].x);
                    quad.top = std::fmin(quad.top, in[q + k].y);
                    quad.bottom = std::fmax(quad.bottom, in[q + k].y);
                }
                quads.push_back(quad);
            }
        }
    }
    return quads;
}

class GestureHudTest : public hud45::SpriteBankTest {
protected:
    void SetUp() override {
        SpriteBankTest::SetUp();
        SoundTest_Init();
        ASSERT_TRUE(LoadSampleBank(81));
    }
    void TearDown() override {
        SoundTest_Exit();
        SpriteBankTest::TearDown();
    }
    // Opens the HUD and runs its opening to the steady state.
    static void OpenSettled(CUIGesture& hud) {
        hud.Open();
        for (int i = 0; i < 30 && hud.IsSettled() == 0; ++i) hud.Update();
        ASSERT_EQ(hud.IsSettled(), 1);
    }
    // The quads the HUD queues in environment 52 on one draw.
    static std::vector<Quad> DrawnQuads(CUIGesture& hud) {
        ZeBeginFrame();
        hud.Draw();
        std::vector<Quad> quads = Quads(EnvMgr_GetEnv(52));
        ZeEndFrame();
        return quads;
    }
};

// The ring's colour (0..255 per channel) at ring frame f, as the countdown defines it.
void ExpectedRing(float f, float out[3]) {
    if (f < 24.0f) {
        out[0] = 85.0f + 2.5f * f, out[1] = 185.0f + 2.7916667f * f, out[2] = 255.0f - 8.958333f * f;
    } else if (f < 48.0f) {
        const float g = f - 24.0f;
        out[0] = 145.0f + 4.4583335f * g, out[1] = 252.0f - 0.9166667f * g, out[2] = 40.0f + 0.75f * g;
    } else if (f < 72.0f) {
        const float g = f - 48.0f;
        out[0] = 255.0f / 0.004f, out[1] = 230.0f - 8.125f * g, out[2] = 58.0f - 0.9583333f * g;
    } else {
        out[0] = 255.0f / 0.004f, out[1] = 0.14f / 0.004f, out[2] = 0.14f / 0.004f;
    }
    for (int k = 0; k < 3; ++k) out[k] = std::fmin(255.0f, out[k] * 0.004f * 255.0f);
}

TEST_F(GestureHudTest, ArrowsRingAndWarningShowTheirPicturesAndTheRingItsColour) {
    CUIGesture hud;
    ASSERT_NE(hud.GetPlayer(CUIGesture::kRing).GetTsScene(), nullptr);
    OpenSettled(hud);
    hud.SetArrowState(1, 1);
    hud.Update();
    EXPECT_EQ(HudPictureOf(hud.GetPlayer(CUIGesture::kArrow0 + 1)), fsgen::kHudArrowLit0 + 1);
    EXPECT_EQ(HudPictureOf(hud.GetPlayer(CUIGesture::kArrow0 + 2)), fsgen::kHudArrowOff0 + 2);

    // 96 frames: the ring advances one frame per update once the blink has shown it.
    hud.StartCountdown(96.0f, 2);
    int updates = 0;
    while (hud.IsCountdownRunning() == 0 && updates < 20) {
        hud.Update();
        ++updates;
    }
    ASSERT_EQ(hud.IsRingShown(), 1);
    EXPECT_TRUE(hud.GetPlayer(CUIGesture::kRing).IsVisible());
    const std::vector<Quad> first = DrawnQuads(hud);
    while (hud.GetRingFrame() < 12.0f) hud.Update();
    for (float at : {12.0f, 36.0f, 60.0f, 84.0f}) {
        while (hud.GetRingFrame() < at) hud.Update();
        ASSERT_FLOAT_EQ(hud.GetRingFrame(), at);
        EXPECT_EQ(hud.GetPlayer(CUIGesture::kRing).GetFrame(), at);
        EXPECT_EQ(hud.IsWarningShown() != 0, at >= 72.0f) << at;
        EXPECT_EQ(hud.GetPlayer(CUIGesture::kWarning).IsVisible() != 0, at >= 72.0f) << at;
        // The ring is the 300-unit square, drawn in white scaled by its colour.
        bool found = false;
        for (const Quad& q : DrawnQuads(hud)) {
            if (std::fabs(q.right - q.left - 300.0f) > 0.5f) continue;
            found = true;
            float want[3];
            ExpectedRing(at, want);
            // Stored vertex colours are 0xRRGGBBAA.
            const float got[3] = {float(q.colour >> 24), float(q.colour >> 16 & 0xFF), float(q.colour >> 8 & 0xFF)};
            for (int k = 0; k < 3; ++k) EXPECT_NEAR(got[k], want[k], 1.0f) << "frame " << at << " channel " << k;
        }
        EXPECT_TRUE(found) << at;
    }
    // Lit arrows hold frame 55 of their blink once it has ended.
    EXPECT_EQ(hud.IsBlinking(), 0);
    EXPECT_EQ(hud.GetPlayer(CUIGesture::kArrow0 + 2).GetMotion(), 1);
    EXPECT_EQ(hud.GetPlayer(CUIGesture::kArrow0 + 2).GetFrame(), 55.0f);
    EXPECT_FALSE(first.empty());
}

TEST_F(GestureHudTest, AHitsBurstPlaysItsMotionInsideTheClosing) {
    CUIGesture hud;
    OpenSettled(hud);
    hud.StartCountdown(120.0f, 0);
    for (int i = 0; i < 15; ++i) hud.Update();
    hud.ShowInputResult(0);
    for (int i = 0; i < 30 && hud.IsClosing() == 0; ++i) hud.Update();
    ASSERT_EQ(hud.IsClosing(), 1);
    const CTsPlayer& hit = hud.GetPlayer(CUIGesture::kHit);
    EXPECT_TRUE(hit.IsVisible());
    EXPECT_EQ(HudPictureOf(hit), fsgen::kHudHit);
    EXPECT_FALSE(hud.GetPlayer(CUIGesture::kFrame).IsVisible());
    EXPECT_FALSE(hud.GetPlayer(CUIGesture::kRing).IsVisible());
    // The burst's frame follows the closing (1.2 a frame) through its 20 frames, then it hides
    // while the closing still runs.
    float last = -1.0f;
    int updates = 0;
    while (hud.IsHitPending() != 0 && updates < 40) {
        hud.Update();
        ++updates;
        if (hud.IsHitPending() != 0) {
            EXPECT_GT(hit.GetFrame(), last);
            last = hit.GetFrame();
        }
    }
    EXPECT_EQ(updates, 17);
    EXPECT_NEAR(last, 19.2f, 1e-3f);
    EXPECT_FALSE(hit.IsVisible());
    EXPECT_EQ(hud.IsOpen(), 1) << "the closing outlasts the burst";
    for (int i = 0; i < 10; ++i) hud.Update();
    EXPECT_EQ(hud.IsOpen(), 0);
}

TEST_F(GestureHudTest, TheHudDrawsMovedUpAndTheGradeAtItsPlace) {
    CUIGesture hud;
    EXPECT_TRUE(DrawnQuads(hud).empty()) << "closed and without a grade";
    OpenSettled(hud);
    const std::vector<Quad> open = DrawnQuads(hud);
    // Frame, back, body and four arrows (ring, hit and warning hidden).
    ASSERT_EQ(open.size(), 7u);
    bool body = false;
    for (const Quad& q : open) {
        if (std::fabs(q.right - q.left - 100.0f) < 0.5f) {
            body = true;
            EXPECT_NEAR(q.CentreX(), 540.0f, 0.5f);
            EXPECT_NEAR(q.CentreY(), 960.0f, 0.5f) << "1260 moved up by 300";
        }
    }
    EXPECT_TRUE(body);

    hud.ShowGrade(2);
    hud.Update();
    EXPECT_EQ(HudPictureOf(hud.GetPlayer(CUIGesture::kGrade)), fsgen::kHudGrade0 + 2);
    const std::vector<Quad> graded = DrawnQuads(hud);
    ASSERT_EQ(graded.size(), 8u);
    EXPECT_NEAR(graded.back().CentreX(), 550.0f, 0.5f);
    EXPECT_NEAR(graded.back().CentreY(), 1275.0f, 0.5f);
    for (int i = 0; i < 40; ++i) hud.Update();
    hud.HideGrade();
    for (int i = 0; i < 40; ++i) hud.Update();
    EXPECT_EQ(hud.IsGradeShown(), 0);
    EXPECT_FALSE(hud.GetPlayer(CUIGesture::kGrade).IsVisible());
    EXPECT_EQ(DrawnQuads(hud).size(), 7u);
}

}  // namespace
