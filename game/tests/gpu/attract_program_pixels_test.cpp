// The program entry run in the test process on the OpenGL device over the sample data, its frames
// read back through the program's own probes (VELOTREK_PIXELS at VELOTREK_PIXELS_AT): the
// tickets-still-owed screen paying, ticket by ticket on the keyboard's ticket-sensor chord, what
// the start-up found owed, and the credit line once it has moved on; the staff roll's backdrop,
// runner, strip and sheet each where it stands.
#include "spine_support.h"

#include "../mode_probe_lines.h"

#include "app/mode_ctrl.h"
#include "app/my_app.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/ticket.h"
#include "platform/gfx.h"
#include "sample_attract.h"
#include "sample_screens.h"
#include "sample_sprites.h"
#include "scene/entity_obj.h"
#include "ui/staff_roll.h"
#include "zerith/ze_scalar.h"

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

namespace {

using spinetest::TestApp;

constexpr int kWidth = 1080;
constexpr int kHeight = 1920;

using modeprobe::Near;
using modeprobe::PointsOf;
using modeprobe::Probe;

// The probes of a captured run, in frame order.
std::vector<Probe> ParseProbes(const std::string& log) {
    std::vector<Probe> probes;
    std::istringstream lines(log);
    std::string line;
    while (std::getline(lines, line)) modeprobe::ReadLine(line, probes);
    return probes;
}

std::string Grid(int spacing) { return modeprobe::Grid(spacing, kWidth, kHeight); }

// Pushes a key event for the keyboard server, as a key of the operator's keyboard would.
void PushKey(SDL_Scancode scancode, bool down) {
    SDL_Event event;
    std::memset(&event, 0, sizeof event);
    event.type = down ? SDL_KEYDOWN : SDL_KEYUP;
    event.key.timestamp = SDL_GetTicks();
    event.key.state = down ? SDL_PRESSED : SDL_RELEASED;
    event.key.keysym.scancode = scancode;
    event.key.keysym.sym = SDL_GetKeyFromScancode(scancode);
    SDL_PushEvent(&event);
}

// The whole program on the OpenGL device with the fixed time step and the probes set.
class ProgramPixels : public spinetest::SpineTest {
protected:
    void SetUp() override {
        spinetest::SpineTest::SetUp();
        plat::GfxSetDefaultBackend(plat::GfxBackend::kOpenGl);
        setenv("SDL_VIDEODRIVER", "offscreen", 0);
        setenv("VELOTREK_FIXED_STEP", "1", 1);
        m_savedSystemData = *OxArcadeServerGetSystemData();
    }
    void TearDown() override {
        for (const char* name : {"VELOTREK_FIXED_STEP", "VELOTREK_PIXELS", "VELOTREK_PIXELS_AT"}) unsetenv(name);
        *OxArcadeServerGetSystemData() = m_savedSystemData;
        spinetest::SpineTest::TearDown();
    }
    // The platform's system data as a cabinet with every module up has it: without it the
    // dispenser reads no sensor and the credit display has no configuration.
    static void SystemDataUp() {
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        for (uint32_t* ok : {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
                             &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
            *ok = 1;
        }
    }
    void SetProbes(const std::string& points, const std::string& at) {
        setenv("VELOTREK_PIXELS", points.c_str(), 1);
        setenv("VELOTREK_PIXELS_AT", at.c_str(), 1);
    }
    ArcadeSystemData m_savedSystemData{};
};

std::string Point(float x, float y) { return std::to_string(int(x)) + "," + std::to_string(int(y)) + " "; }

uint32_t At(const Probe& probe, float x, float y) {
    const auto found = probe.pixels.find({int(x), int(y)});
    return found != probe.pixels.end() ? found->second : 0xFFFFFFFFu;
}

// The digit a point shows (0 to 9), or -1 for none.
int DigitAt(const Probe& probe, const fsgen::ScreenPlace& place) {
    const uint32_t colour = At(probe, place.x, place.y);
    for (int d = 0; d < 10; ++d) {
        if (Near(colour, fsgen::ScreenPictureColor(fsgen::kScrDigit0 + d))) return d;
    }
    return -1;
}

// Where the credit display's status label stands in the attract modes: the display's row at
// y = 122 with the label centred on x = 0 (the sample's 24 x 32 cells, their right half on the
// screen).
const float kCreditPoints[][2] = {{4.0f, 112.0f}, {4.0f, 122.0f}, {8.0f, 132.0f}};

struct OwedFrame {
    int paid = 0;
    int resuming = 0;
};

// 1205 tickets owed at start-up (one ticket a unit): the screen shows 1, 2, 0, 5 in digit players 3
// to 0 and the paid figure in players 4 on as each chord of D with C pays one; once nothing is
// owed it draws nothing and the logo follows, with the credit line the screen had kept off.
TEST_F(ProgramPixels, TheOwedScreenPaysTicketByTicketThenTheLogoShowsTheCreditLine) {
    std::string points;
    for (int j = 0; j < 8; ++j) {
        const fsgen::ScreenPlace place = fsgen::OwedDigitPlace(j);
        points += Point(place.x, place.y);
    }
    const fsgen::ScreenPlace status = fsgen::ScreenPicturePlace(fsgen::kScrOwedPaying);
    points += Point(status.x, status.y);
    for (const auto& p : kCreditPoints) points += Point(p[0], p[1]);
    std::string at;
    for (int f = 1; f <= 90; ++f) at += "1:" + std::to_string(f) + ",";
    at += "2:1,2:10";
    SetProbes(points + Grid(60), at);

    std::map<int, OwedFrame> owedFrames; // by mode frame of mode 1
    int unit = -1;
    uint32_t savedAfterThree = 0;
    int leftAtLogo = -1;
    uint32_t savedAtLogo = 1;
    hooks().frame_limit = 130;
    hooks().on_frame = [&](TestApp&, int) {
        if (g_CModeCtrl == nullptr) {
            // Between the backup's load and the start-up's resume: what a cabinet switched off
            // while paying left in its bookkeeping, with tickets paid under free play.
            if (g_pBackupMgr != nullptr) {
                BackupMgr_SetTicketsOwed(1205);
                const uint32_t on = 1;
                std::memcpy(BackupMgr_GetSettingsRecord() + 64, &on, sizeof on);
            }
            return;
        }
        SystemDataUp();
        if (ModeCtrl_GetMode() == 2 && leftAtLogo < 0) {
            leftAtLogo = TicketQueue_GetLeftCount();
            savedAtLogo = BackupMgr_GetTicketsOwed();
        }
        if (ModeCtrl_GetMode() != 1) return;
        const int m = ModeCtrl_GetModeFrames();
        owedFrames[m] = {TicketQueue_GetPaidCount(), TicketMgr_IsResuming()};
        unit = int(BackupMgr_GetTicketTableValue());
        // D held from frame 10; C pressed at 20, 30, 40 and, once the test has paid all but one
        // of the rest, at 60.
        if (m == 10) PushKey(SDL_SCANCODE_D, true);
        if (m == 20 || m == 30 || m == 40 || m == 60) PushKey(SDL_SCANCODE_C, true);
        if (m == 22 || m == 32 || m == 42 || m == 62) PushKey(SDL_SCANCODE_C, false);
        if (m == 45) savedAfterThree = BackupMgr_GetTicketsOwed();
        if (m == 50) g_pTicketQueue->left_count = 1;
        if (m == 70) PushKey(SDL_SCANCODE_D, false);
    };
    ASSERT_EQ(RunProgram(), 0);
    EXPECT_EQ(unit, 1);
    EXPECT_EQ(savedAfterThree, 1202u) << "each ticket paid comes off the bookkeeping's owed count";

    const std::vector<Probe> probes = ParseProbes(m_capture.Text());
    ASSERT_FALSE(probes.empty());
    std::vector<int> paidShown;
    bool drawnNothing = false;
    bool logo = false;
    for (const Probe& p : probes) {
        SCOPED_TRACE("frame " + std::to_string(p.frame) + " mode " + std::to_string(p.mode) + " at " +
                     std::to_string(p.modeFrame));
        for (const auto& c : kCreditPoints) {
            const bool credit = Near(At(p, c[0], c[1]), fsgen::SpritePictureColor(fsgen::kPicNoCredit));
            EXPECT_EQ(credit, p.mode != 1) << "the credit line stays off while tickets are owed";
        }
        if (p.mode == 2) {
            EXPECT_TRUE(drawnNothing) << "the logo only after the screen has paid everything";
            logo = true;
            continue;
        }
        ASSERT_EQ(p.mode, 1);
        EXPECT_FALSE(logo);
        ASSERT_EQ(owedFrames.count(p.modeFrame), 1u);
        const OwedFrame& state = owedFrames[p.modeFrame];
        if (Near(At(p, status.x, status.y), 0) && DigitAt(p, fsgen::OwedDigitPlace(3)) < 0) {
            // Before bank 54 is in, or once nothing is owed: nothing drawn.
            for (const auto& [point, colour] : p.pixels) ASSERT_EQ(colour, 0u) << point.first << "," << point.second;
            drawnNothing = drawnNothing || state.resuming == 0;
            continue;
        }
        EXPECT_EQ(state.resuming, 1);
        EXPECT_TRUE(Near(At(p, status.x, status.y), fsgen::ScreenPictureColor(fsgen::kScrOwedPaying)));
        const int owed[4] = {5, 0, 2, 1};
        for (int j = 0; j < 4; ++j) EXPECT_EQ(DigitAt(p, fsgen::OwedDigitPlace(j)), owed[j]) << "player " << j;
        // The paid figure, units in player 4, while it has the places.
        for (int j = 4; j < 8; ++j) {
            int power = 1;
            for (int k = 4; k < j; ++k) power *= 10;
            const int expected = state.paid >= power ? (state.paid / power) % 10 : -1;
            EXPECT_EQ(DigitAt(p, fsgen::OwedDigitPlace(j)), expected) << "player " << j << " paid " << state.paid;
        }
        if (paidShown.empty() || paidShown.back() != state.paid) paidShown.push_back(state.paid);
    }
    EXPECT_EQ(paidShown, (std::vector<int>{0, 1, 2, 3})) << "one more with each chord";
    EXPECT_TRUE(drawnNothing);
    EXPECT_TRUE(logo);
    EXPECT_EQ(leftAtLogo, 0);
    EXPECT_EQ(savedAtLogo, 0u);
}


// A state of the integer generator from which the next two draws, of 9 and of 3, answer
// `character` and `stage`, as the roll's mode creator draws them.
uint64_t RandomStateFor(int32_t character, int32_t stage) {
    auto draw = [](uint64_t& state, int32_t n) {
        state = state * 0x5851F42D4C957F2DULL + 1u;
        return int32_t(uint32_t(state >> 32) & 0x7FFFFFFFu) % n;
    };
    for (uint64_t seed = 1;; ++seed) {
        uint64_t state = seed;
        if (draw(state, 9) == character && draw(state, 3) == stage) return seed;
    }
}

// Where the roll's camera (at (0, 1, 6) looking at (0, 1.5, 0), 45 degrees from top to bottom)
// shows a point of the scene on the 1080 x 1920 screen.
std::pair<float, float> Project(float x, float y, float z) {
    const float f[3] = {0.0f, 0.5f, -6.0f};
    const float length = std::sqrt(f[1] * f[1] + f[2] * f[2]);
    const float fy = f[1] / length, fz = f[2] / length;
    // Right (1, 0, 0) and up (0, -fz, fy) complete the forward axis (0, fy, fz).
    const float d[3] = {x, y - 1.0f, z - 6.0f};
    const float depth = d[1] * fy + d[2] * fz;
    const float across = d[0];
    const float upward = -d[1] * fz + d[2] * fy;
    const float scale = 960.0f / std::tan(22.5f * 3.14159265f / 180.0f);
    return {540.0f + across / depth * scale, 960.0f - upward / depth * scale};
}

// The points of a probe that show neither black nor one of the roll's sprites.
std::vector<std::pair<int, int>> ScenePoints(const Probe& probe) {
    std::vector<std::pair<int, int>> points;
    for (const auto& [at, c] : probe.pixels) {
        bool sprite = c == 0;
        for (int32_t picture : {fsgen::kAtrRoll, fsgen::kAtrRollFrame, fsgen::kAtrRollEnd}) {
            sprite = sprite || Near(c, fsgen::AttractPictureColor(picture));
        }
        if (!sprite) points.push_back(at);
    }
    return points;
}

struct Extent {
    int left = 1 << 20, right = -1, top = 1 << 20, bottom = -1;
};
Extent ExtentOf(const std::vector<std::pair<int, int>>& points) {
    Extent e;
    for (const auto& [x, y] : points) {
        e.left = std::min(e.left, x);
        e.right = std::max(e.right, x);
        e.top = std::min(e.top, y);
        e.bottom = std::max(e.bottom, y);
    }
    return e;
}

// The staff roll from the logo (mode 7, its character 8 and stage 2 drawn from the generator):
// each frame from its 20th shows a part of the scene alone, so every part is read back where the
// roll's camera shows it, under the sheet moved on to its last stretch.
TEST_F(ProgramPixels, TheStaffRollShowsItsBackdropRunnerStripAndSheetWhereTheyStand) {
    SetProbes(Grid(20), "7:20,7:21,7:22,7:23,7:24");
    struct Seen {
        int character = -1, stage = -1, pieces = 0, props = 0;
    } seen;
    hooks().frame_limit = 150;
    hooks().on_frame = [&](TestApp&, int) {
        if (g_CModeCtrl == nullptr) return;
        if (ModeCtrl_GetMode() == 2 && ModeCtrl_GetModeFrames() == 5) {
            ModeCtrl_RequestMode(MODE_STAFF_ROLL);
            ZeRandIntSetState(RandomStateFor(8, 2));
        }
        auto* roll = dynamic_cast<CStaffRoll*>(ModeCtrl_GetModeTask());
        if (roll == nullptr || !roll->IsCreated()) return;
        const int m = ModeCtrl_GetModeFrames();
        seen.character = roll->m_character;
        seen.stage = roll->m_stage;
        seen.pieces = 0;
        for (EntityObj* piece : roll->m_pPieces) seen.pieces += piece != nullptr ? 1 : 0;
        seen.props = 0;
        for (EntityObj* prop : roll->m_pProps) seen.props += prop != nullptr ? 1 : 0;
        // The sheet's foot rises to y = 400 and keeps rising 2 units a frame.
        if (m == 18) roll->m_rollPosition = -7000.0f;
        // What the next frame shows: everything, nothing, the runner, the backdrop, the strip.
        const struct {
            bool strip, backdrop, runner, others;
        } parts[] = {{true, true, true, true}, {false, false, false, false}, {false, false, true, false},
                     {false, true, false, false}, {true, false, false, false}};
        const int next = m + 1 - 20;
        if (next >= 0 && next < 5) {
            for (EntityObj* piece : roll->m_pPieces) piece->SetVisible(parts[next].strip);
            for (int i = 0; i < CStaffRoll::kPropCount; ++i) {
                roll->m_pProps[i]->SetVisible(i == CStaffRoll::kBackdrop    ? parts[next].backdrop
                                              : i == CStaffRoll::kCharacter ? parts[next].runner
                                                                            : parts[next].others);
            }
        }
        if (m == 25) QuitApplication();
    };
    ASSERT_EQ(RunProgram(), 0);
    EXPECT_EQ(seen.character, 8);
    EXPECT_EQ(seen.stage, 2);
    EXPECT_EQ(seen.pieces, CStaffRoll::kPieceCount);
    EXPECT_EQ(seen.props, CStaffRoll::kPropCount);

    std::map<int, Probe> probes;
    for (const Probe& p : ParseProbes(m_capture.Text())) {
        if (p.mode == 7 && probes.count(p.modeFrame) == 0) probes[p.modeFrame] = p;
    }
    ASSERT_EQ(probes.size(), 5u);

    // Everything: the sheet above its foot in the middle column, the frame along the top, the
    // end picture in the middle and the scene around them.
    const Probe& all = probes[20];
    const auto sheet = PointsOf(all, fsgen::AttractPictureColor(fsgen::kAtrRoll));
    ASSERT_FALSE(sheet.empty());
    const fsgen::AttractPlace sheetPlace = fsgen::AttractPicturePlace(fsgen::kAtrRoll);
    for (const auto& [x, y] : sheet) {
        EXPECT_LE(std::abs(float(x) - sheetPlace.x), float(sheetPlace.width) / 2.0f) << x;
        EXPECT_LT(y, 400) << "above its foot";
    }
    EXPECT_GE(ExtentOf(sheet).bottom, 360);
    const fsgen::AttractPlace framePlace = fsgen::AttractPicturePlace(fsgen::kAtrRollFrame);
    for (float x : {10.0f, 230.0f, 850.0f, 1070.0f}) {
        EXPECT_TRUE(Near(At(all, x, framePlace.y + 10.0f), fsgen::AttractPictureColor(fsgen::kAtrRollFrame)))
            << "the frame along the top at " << x;
    }
    const fsgen::AttractPlace end = fsgen::AttractPicturePlace(fsgen::kAtrRollEnd);
    EXPECT_TRUE(Near(At(all, 530.0f, 970.0f), fsgen::AttractPictureColor(fsgen::kAtrRollEnd)))
        << std::hex << At(all, 530.0f, 970.0f) << " at " << end.x << "," << end.y;
    EXPECT_GE(ScenePoints(all).size(), 2000u);

    // Nothing of the scene: only the sprites over black.
    EXPECT_TRUE(ScenePoints(probes[21]).empty()) << ScenePoints(probes[21]).size();

    // The runner at the origin: a narrow figure in the middle, its feet where the camera shows
    // the ground under it.
    const auto runner = ScenePoints(probes[22]);
    ASSERT_GE(runner.size(), 20u);
    const Extent r = ExtentOf(runner);
    EXPECT_GE(r.left, 540 - 150);
    EXPECT_LE(r.right, 540 + 150);
    EXPECT_NEAR(float(r.bottom), Project(0.0f, 0.0f, 0.0f).second, 30.0f);

    // The backdrop, the sample's box 2 wide and 2 tall round the origin: its front face.
    const auto backdrop = ScenePoints(probes[23]);
    ASSERT_GE(backdrop.size(), 200u);
    const Extent b = ExtentOf(backdrop);
    EXPECT_NEAR(float(b.left), Project(-1.0f, 1.0f, 1.0f).first, 30.0f);
    EXPECT_NEAR(float(b.right), Project(1.0f, 1.0f, 1.0f).first, 30.0f);
    EXPECT_NEAR(float(b.top), Project(0.0f, 2.0f, 1.0f).second, 30.0f);
    EXPECT_NEAR(float(b.bottom), Project(0.0f, 0.0f, 1.0f).second, 30.0f);

    // The strip: the ground from below the horizon down to the foot of the screen.
    const auto strip = ScenePoints(probes[24]);
    ASSERT_GE(strip.size(), 200u);
    const Extent s = ExtentOf(strip);
    EXPECT_GE(float(s.top), Project(0.0f, 0.0f, -130.0f).second - 30.0f);
    EXPECT_GE(s.bottom, kHeight - 40);
}

} // namespace
