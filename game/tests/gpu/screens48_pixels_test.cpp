// The screens of a game and the HUD panels drawn on the OpenGL device from the generated banks,
// read back at their pictures: the arcade select's cells and countdown digits (the last seconds'
// digits too), the roulette's landed cells, the name entry's slots and
// timer, and the time bonus, ring result and place pop-up figures.
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/pause_mgr.h"
#include "app/score.h"
#include "cabinet/backup_mgr.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "rovane/rv_task.h"
#include "sample_game_screens.h"
#include "ui/character_select.h"
#include "ui/name_entry.h"
#include "ui/place_popup.h"
#include "ui/ring_result.h"
#include "ui/time_bonus.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

#include "../bank_folder_support.h"
#include "gl_pixels_support.h"
#include "sprite_env_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <vector>

namespace {

// Steps real screens built from generated banks to a known state, draws them once onto a black
// target and compares single pixels with the flat colour each sample picture is known by. The
// select, roulette and name entry are tasks under root_: Frame advances them and DrawnTasks draws
// them. The three panels draw themselves through a lambda given to Drawn. Each test writes the
// game mode before it creates a screen. The settings record and the test clock are global, so
// SetUp and TearDown both put them back.
constexpr uint32_t kWidth = 1080;
constexpr uint32_t kHeight = 1920;
constexpr uint64_t kFrameTicks = 16666667; // a 60 Hz frame of the test clock

// Members are built in the order declared and destroyed in reverse, so the device and library are
// there before the sprite environment, banks and task systems, and outlive them.
class GameScreenPixels : public ::testing::Test {
protected:
    // A fatal assertion inside a helper returns only from that helper, so the
    // ASSERT_NO_FATAL_FAILURE wrappers are what stop SetUp when a helper fails.
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        // The clock is replaced before the stopwatch restarts, so that its start time and later
        // readings share one clock. TearDown restarts it again after clearing the test clock for
        // the same reason.
        plat::TestClockSet(1000000000000ull);
        OxStopwatchInit0();
        OxStopwatchStart0();
        ASSERT_NO_FATAL_FAILURE(sprites_.Open(float(kWidth), float(kHeight)));
        ASSERT_NO_FATAL_FAILURE(banks_.Open("/tmp/screens48_XXXXXX", {45, 46, 61, 89}));
        BackupMgr_Create(1080, 1920);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        PauseMgr_Init();
        // Not deleted by the fixture: killing the roots and forcing a sweep in TearDown disposes
        // of it together with the screens created under it.
        root_ = new RvTask(&system_);
    }
    // Tasks go first because the screens draw from bank data; closing the banks or the sprite
    // environment earlier would leave live screens pointing at released resources.
    void TearDown() override {
        system_.KillAllRoots();
        system_.ForceSweep();
        // This system never runs, but it still holds the parent task of the score, so it needs its
        // own sweep.
        side_.KillAllRoots();
        side_.ForceSweep();
        BackupMgr_Destroy();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        banks_.Close();
        sprites_.Close();
        plat::TestClockClear();
        OxStopwatchInit0();
        OxStopwatchStart0();
    }
    // Writes a 32-bit value at byte 16 of the raw record; memcpy avoids any demand on alignment.
    static void SetGameMode(int32_t mode) { std::memcpy(BackupMgr_GetSettingsRecord() + 16, &mode, sizeof mode); }
    // One frame of the tasks; their draws are dropped.
    void Frame() {
        // The clock moves before the passes, so the tasks see a whole frame elapsed when they
        // update.
        plat::TestClockAdvance(kFrameTicks);
        system_.RunPreUpdate();
        system_.RunUpdate();
        system_.RunDraw();
        glpixels::NextFrame();
    }
    // Clears to black, runs `draw` and reads the frame back.
    std::vector<uint32_t> Drawn(const std::function<void()>& draw) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        draw();
        // The draws are only queued in this environment until the flush, so reading the pixels
        // before it would return the black clear.
        EnvMgr_Flush(ENV_ID_UISpr2);
        std::vector<uint32_t> pixels = gl_.Pixels();
        glpixels::NextFrame();
        return pixels;
    }
    // Runs the draw pass alone, with no update and no clock step, so values a test has just
    // written into a screen reach the picture unchanged.
    std::vector<uint32_t> DrawnTasks() {
        return Drawn([&] { system_.RunDraw(); });
    }
    // Rows run from the top, and fractions are cut off: (1000, 440) reads index 440 * 1080 + 1000
    // = 476200. Design units equal pixels here because the sprite environment is opened at the
    // device's size. There is no bounds check, so x must lie in 0 to 1079 and y in 0 to 1919. The
    // mask drops alpha, which makes cleared black read as 0.
    static uint32_t At(const std::vector<uint32_t>& pixels, float x, float y) {
        return pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu;
    }
    static uint32_t Colour(int32_t picture) { return fsgen::GameScreenPictureColor(picture) & 0xFFFFFFu; }
    static void ExpectPicture(const std::vector<uint32_t>& pixels, float x, float y, int32_t picture,
                              const char* what) {
        EXPECT_EQ(At(pixels, x, y), Colour(picture)) << what << std::hex << " " << At(pixels, x, y);
    }

    glpixels::GlDevice gl_{"GameScreenPixels", "screens48", kWidth, kHeight, 1 << 20};
    rendertest::Library library_{1 << 20, 1 << 16}; // a name entry draws 67 players a frame
    glpixels::SpriteEnv sprites_;
    banktest::BankFolder banks_;
    RvTaskSystem system_;
    RvTaskSystem side_; // never run
    RvTask* root_ = nullptr;
};

TEST_F(GameScreenPixels, TheArcadeSelectShowsItsCellsAndCountdown) {
    using fsgen::kGsCurrentCharacter;
    SetGameMode(1);
    CCharacterZoneSelect* s = CharacterZoneSelect_Create(root_);
    // 400 frames are about 6.7 seconds of test time. The bound keeps a screen that never reaches
    // state 2 from hanging the run; the assertion after the loop then reports it.
    for (int i = 0; i < 400 && s->m_state != 2; ++i) Frame();
    ASSERT_EQ(s->m_state, 2);
    Frame();
    std::vector<uint32_t> pixels = DrawnTasks();
    ExpectPicture(pixels, kGsCurrentCharacter.x, kGsCurrentCharacter.y, fsgen::kGsCharacter0, "character 0");
    // The cells stand 300 units apart and the row wraps: with character 0 current, its left
    // neighbour is the last one, 8.
    ExpectPicture(pixels, kGsCurrentCharacter.x - 300.0f, kGsCurrentCharacter.y, fsgen::kGsCharacter0 + 8,
                  "character 8 before it");
    ExpectPicture(pixels, kGsCurrentCharacter.x + 300.0f, kGsCurrentCharacter.y, fsgen::kGsCharacter0 + 1,
                  "character 1 after it");
    ExpectPicture(pixels, fsgen::kGsCurrentZone.x, fsgen::kGsCurrentZone.y, fsgen::kGsZone0 + 2, "zone 2");
    ExpectPicture(pixels, fsgen::kGsCurrentDifficulty.x, fsgen::kGsCurrentDifficulty.y, fsgen::kGsDifficulty0,
                  "difficulty 0");
    // 19.9 seconds left.
    ExpectPicture(pixels, fsgen::kGsCountdownTens.x, fsgen::kGsCountdownTens.y, fsgen::kGsDigit0 + 1, "tens");
    ExpectPicture(pixels, fsgen::kGsCountdownUnits.x, fsgen::kGsCountdownUnits.y, fsgen::kGsDigit0 + 9, "units");
    // The last five seconds take the warning digits.
    s->m_countdown = s->m_previousCountdown = 250.0f;
    pixels = DrawnTasks();
    ExpectPicture(pixels, fsgen::kGsCountdownTens.x, fsgen::kGsCountdownTens.y, fsgen::kGsWarnDigit0, "tens");
    ExpectPicture(pixels, fsgen::kGsCountdownUnits.x, fsgen::kGsCountdownUnits.y, fsgen::kGsWarnDigit0 + 4,
                  "units");
}

TEST_F(GameScreenPixels, TheRouletteShowsTheCellsItLandedOn) {
    SetGameMode(0);
    CCharacterSelect* s = CharacterSelect_Create(root_);
    // Stops at state 3, or at 5 and above, so a screen that moves on to 4 within one frame keeps
    // running until it leaves that state.
    for (int i = 0; i < 400 && s->m_state != 3 && s->m_state < 5; ++i) Frame();
    ASSERT_GE(s->m_state, 3);
    const std::vector<uint32_t> pixels = DrawnTasks();
    // The expected cells come from the screen itself, so the test holds wherever the roulette
    // lands. No frame runs between the draw and these reads, so both describe the same landing.
    ExpectPicture(pixels, fsgen::kGsCurrentCharacter.x, fsgen::kGsCurrentCharacter.y,
                  fsgen::kGsCharacter0 + s->Character(), "the landed character");
    ExpectPicture(pixels, fsgen::kGsCurrentZone.x, fsgen::kGsCurrentZone.y, fsgen::kGsZone0 + s->Zone(),
                  "the landed zone");
}

TEST_F(GameScreenPixels, TheNameEntryShowsItsGlyphsSlotsAndTimer) {
    SetGameMode(1);
    CNameEntry* e = NameEntry_Create(root_);
    for (int i = 0; i < 400 && e->m_state != 2; ++i) Frame();
    ASSERT_EQ(e->m_state, 2);
    Frame();
    std::vector<uint32_t> pixels = DrawnTasks();
    // The grid has six columns: cell 7 is column 1 of row 1, and cell 25 is column 1 of row 4. The
    // delete and end glyphs follow the same numbering from kGsLetterA as the letters do.
    for (int32_t cell : {0, 7, 25, CNameEntry::kDeleteCell, CNameEntry::kEndCell}) {
        ExpectPicture(pixels, CNameEntry::CellX(cell % 6), CNameEntry::CellY(cell / 6), fsgen::kGsLetterA + cell,
                      "the cell's glyph");
    }
    // The empty first slot previews the cursor's letter; 29.9 seconds left.
    ExpectPicture(pixels, fsgen::kGsEntered0.x, fsgen::kGsEntered0.y, fsgen::kGsLetterA, "preview of A");
    ExpectPicture(pixels, fsgen::kGsEntryDigitTens.x, fsgen::kGsEntryDigitTens.y, fsgen::kGsDigit0 + 2, "tens");
    ExpectPicture(pixels, fsgen::kGsEntryDigitTens.x + 80.0f, fsgen::kGsEntryDigitTens.y, fsgen::kGsDigit0 + 9,
                  "ones");
    ExpectPicture(pixels, fsgen::kGsEntered0.x + 140.0f, fsgen::kGsEntered0.y, fsgen::kGsEntryBack,
                  "the background through the empty second slot");
    // Letters entered show in their slots.
    e->m_letters[0] = 16;
    e->m_letters[1] = 4;
    e->m_count = 2;
    // No update runs before the next draw, so the slot players are posed by hand. In motion 2 the
    // frame number picks the glyph, which is why each frame equals the letter's index.
    e->m_players[CNameEntry::kEntered0].SetMotion(2);
    e->m_players[CNameEntry::kEntered0].SetFrame(16.0f);
    e->m_players[CNameEntry::kEntered0].Evaluate(false);
    e->m_players[CNameEntry::kEntered0 + 1].SetMotion(2);
    e->m_players[CNameEntry::kEntered0 + 1].SetFrame(4.0f);
    e->m_players[CNameEntry::kEntered0 + 1].Evaluate(false);
    // 300 / 60 leaves 5 seconds, inside the warning range.
    e->m_timer = 300.0f;
    pixels = DrawnTasks();
    ExpectPicture(pixels, fsgen::kGsEntered0.x, fsgen::kGsEntered0.y, fsgen::kGsLetterA + 16, "Q");
    ExpectPicture(pixels, fsgen::kGsEntered0.x + 140.0f, fsgen::kGsEntered0.y, fsgen::kGsLetterA + 4, "E");
    ExpectPicture(pixels, fsgen::kGsEntryDigitTens.x + 80.0f, fsgen::kGsEntryDigitTens.y, fsgen::kGsWarnDigit0 + 5,
                  "the last ten seconds' digits");
}

TEST_F(GameScreenPixels, ThePanelsShowTheirFigures) {
    SetGameMode(1);
    // The parent sits in the system that never runs, so nothing advances the score: PreUpdate is
    // called by hand and the elapsed time written below stays put.
    auto* score = new CScore(new RvTask(&side_));
    score->PreUpdate();
    // The limit is in hundredths of a second and the field in milliseconds, hence the factor of
    // 10. 1234 hundredths remain, so the panel should read 12.34. The value has to be in place
    // before the bonus starts.
    score->m_uElapsedMs = uint64_t(SCORE_TIME_LIMIT - 1234) * 10u;
    CUITimeBonus bonus;
    bonus.Start();
    std::vector<uint32_t> pixels = Drawn([&] { bonus.Draw(); });
    using fsgen::kGsTbHundredths;
    using fsgen::kGsTbSeconds;
    ExpectPicture(pixels, kGsTbHundredths.x, kGsTbHundredths.y, fsgen::kGsDigit0 + 3, "hundredths tens");
    ExpectPicture(pixels, kGsTbHundredths.x + 36.0f, kGsTbHundredths.y, fsgen::kGsDigit0 + 4, "hundredths units");
    ExpectPicture(pixels, kGsTbSeconds.x, kGsTbSeconds.y, fsgen::kGsDigit0 + 1, "seconds tens");
    ExpectPicture(pixels, kGsTbSeconds.x + 47.0f, kGsTbSeconds.y, fsgen::kGsDigit0 + 2, "seconds units");
    ExpectPicture(pixels, fsgen::kGsTbBonus.x, fsgen::kGsTbBonus.y, fsgen::kGsDigit0, "bonus 0");

    CUIRingResult rings;
    rings.FadeIn(); // no game manager: 0 rings
    // Set after FadeIn, which would otherwise replace these with its own count of 0.
    rings.m_rings = 42;
    rings.m_digitCount = 2;
    // Digit 0 is the units: 42 puts frame 2 in the first player and frame 4 in the second, drawn
    // 205 units further left.
    for (int k = 0; k < 2; ++k) {
        CTsPlayer& digit = rings.m_players[CUIRingResult::kDigit0 + k];
        digit.SetMotion(2);
        digit.SetFrame(k == 0 ? 2.0f : 4.0f);
        digit.Evaluate(false);
    }
    pixels = Drawn([&] { rings.Draw(); });
    using fsgen::kGsRrDigit;
    ExpectPicture(pixels, kGsRrDigit.x - 102.5f, kGsRrDigit.y, fsgen::kGsDigit0 + 2, "ring units");
    ExpectPicture(pixels, kGsRrDigit.x - 307.5f, kGsRrDigit.y, fsgen::kGsDigit0 + 4, "ring tens");
    ExpectPicture(pixels, fsgen::kGsRrGrade.x, fsgen::kGsRrGrade.y, fsgen::kGsRrGrade0, "grade 0");

    CUIPlacePopup popup;
    popup.SetPlace(12);
    pixels = Drawn([&] { popup.Draw(); });
    const float y = 440.0f;
    ExpectPicture(pixels, fsgen::kGsPpUnits.x, y, fsgen::kGsDigit0 + 2, "units");
    ExpectPicture(pixels, fsgen::kGsPpTens.x, y, fsgen::kGsDigit0 + 1, "tens");
    ExpectPicture(pixels, fsgen::kGsPpSuffix.x, y, fsgen::kGsPpSuffix0 + 3, "the common suffix");
    ExpectPicture(pixels, 1000.0f, y, fsgen::kGsPpBackdrop, "the backdrop");
    // The second place takes a new slot 60 units higher, at y 380.
    popup.SetPlace(3);
    pixels = Drawn([&] { popup.Draw(); });
    ExpectPicture(pixels, fsgen::kGsPpUnits.x, y - 60.0f, fsgen::kGsDigit0 + 3, "the next slot up");
    ExpectPicture(pixels, fsgen::kGsPpSuffix.x, y - 60.0f, fsgen::kGsPpSuffix0 + 2, "the suffix of 3");
    // Place 12 left a tens digit of 1; a one-digit place must not show it in its own slot.
    EXPECT_NE(At(pixels, fsgen::kGsPpTens.x, y - 60.0f), Colour(fsgen::kGsDigit0 + 1)) << "no tens for 3";
    // Deleted by hand while its parent task still exists; TearDown sweeps the parent later.
    delete score;
}

} // namespace
