// The select screens over the sample bank 61, driven from the keyboard: the roulette's slowing
// spin, its cues, landing and leaving, its avoidance of the last games' picks over many seeds,
// the start press and automatic play's zone; the arcade select's held-direction steps, the
// combined zone and difficulty cursor, both timeouts, the countdown's beeps and digits, and what
// it stores.
#include "screens48_support.h"

#include "cabinet/panel_mgr.h"
#include "runner/auto_play.h"
#include "ui/character_select.h"
#include "ui/ui_mgr.h"
#include "zerith/ze_scalar.h"

#include <algorithm>
#include <set>

namespace {

using screens48::Cue;

class SelectTest : public screens48::GameScreenTest {
protected:
    void SetUp() override {
        GameScreenTest::SetUp();
        ASSERT_NE(UIMgr_Create(m_root), nullptr);
        g_CUIMgr->CreateBaseWidgets();
        // State 3 is where the select screens run. The tests wait for it to become 4, which is how
        // a finished select shows itself to the game.
        m_gameMgr->state = 3;
    }
    // Runs the roulette until it has stored its decision; the frames spent spinning.
    int SpinToDecision(CCharacterSelect* s, int limit = 400) {
        int spin = 0;
        // States up to 2 and state 4 still lead to the decision, so the loop stops at 3 or from 5
        // on, or at the limit. Called again after the decision, it returns 0 without running a
        // frame.
        for (int i = 0; i < limit && (s->m_state <= 2 || s->m_state == 4); ++i) {
            Frame();
            spin += s->m_state == 1 ? 1 : 0;
        }
        return spin;
    }
    CCharacterZoneSelect* OpenZoneSelect() {
        CCharacterZoneSelect* s = CharacterZoneSelect_Create(m_root);
        for (int i = 0; i < 400 && s->m_state != 2; ++i) Frame();
        // EXPECT is used because the ASSERT macros return without a value and cannot stand in a
        // function that returns a pointer. The cues of the opening are then dropped, so that later
        // counts start from nothing.
        EXPECT_EQ(s->m_state, 2);
        Cues();
        return s;
    }
    // Frames of holding `key` in which the step cue sounds, over `frames` frames.
    std::vector<int> Hold(SDL_Scancode key, int frames) {
        std::vector<int> steps;
        Key(key, true);
        for (int f = 0; f < frames; ++f) {
            Frame();
            // Reading the cues also empties them, so a cue is credited to the frame in which it
            // sounded.
            if (Count(Cues(), CCharacterZoneSelect::kStepCue) > 0) steps.push_back(f);
        }
        // The extra frame after the release lets the screen see the key up before a test presses
        // another one.
        Key(key, false);
        Frame();
        return steps;
    }
};

TEST_F(SelectTest, TheRouletteSlowsLandsFadesOutAndReports) {
    SetGameMode(0);
    // A fixed seed makes the spin the same in each run.
    ZeRandIntSetState(5);
    CCharacterSelect* s = CharacterSelect_Create(m_root);
    EXPECT_EQ(PanelMgr_GetLastKind(), 6);
    std::vector<int> stepFrames;
    int frame = 0;
    while (s->m_state <= 1 && frame < 400) {
        Frame();
        for (const Cue& c : Cues()) {
            if (c.id == CCharacterSelect::kStepCue) stepFrames.push_back(frame);
        }
        ++frame;
    }
    ASSERT_GE(stepFrames.size(), 8u);
    // Every frame at first, about every 0.18 s (11 frames) at the end.
    EXPECT_EQ(stepFrames[1] - stepFrames[0], 1);
    EXPECT_EQ(stepFrames[2] - stepFrames[1], 1);
    // The gap between the last two steps shows how far the spin has slowed. At 60 frames a second
    // 0.18 s is 10.8 frames, hence the upper limit of 11.
    const int last = stepFrames.back() - stepFrames[stepFrames.size() - 2];
    EXPECT_GE(last, 9);
    EXPECT_LE(last, 11);
    EXPECT_EQ(s->m_spinCount, 60.0f) << "the spin ends after 60 frames";
    Frame(); // stored
    EXPECT_EQ(PanelMgr_GetLastKind(), 7);
    int32_t previous, current;
    BackupMgr_GetCharacterSelection(&previous, &current);
    EXPECT_EQ(current, s->Character());
    BackupMgr_GetZoneSelection(&previous, &current);
    EXPECT_EQ(current, s->Zone());
    Frame();
    // The spin loop emptied the record after its last frame, so these cues come from the two
    // frames since then, which must hold exactly one landing cue.
    const std::vector<Cue> cues = Cues();
    ASSERT_EQ(Count(cues, CCharacterSelect::kDecideCue), 1);
    // The landing cue at twice the level a cue asked for at 1.0 gets.
    SoundMgr_PlaySE(CCharacterSelect::kDecideCue, 1.0f);
    const std::vector<Cue> full = Cues();
    ASSERT_EQ(full.size(), 1u);
    ASSERT_GT(full[0].volume, 0.0f);
    for (const Cue& c : cues) {
        if (c.id == CCharacterSelect::kDecideCue) {
            EXPECT_FLOAT_EQ(c.volume, 2.0f * full[0].volume);
        }
    }
    // The log counts fades from earlier too, so the number is read before the wait and only the
    // increase is checked.
    const int fades = UIMgr_GetCallLog()->fadeOut;
    int n = 0;
    while (m_gameMgr->state == 3 && n < 400) {
        Frame();
        ++n;
    }
    EXPECT_EQ(UIMgr_GetCallLog()->fadeOut, fades + 1);
    EXPECT_NEAR(n, 120, 3) << "a second of decision, a second of fading";
    EXPECT_EQ(m_gameMgr->state, 4) << "message 9";
    EXPECT_TRUE(Killed(s));
}

TEST_F(SelectTest, TheRouletteAvoidsTheLastPicksOverManySeedsAndStopsOnStart) {
    SetGameMode(0);
    for (uint64_t seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE(seed);
        ZeRandIntSetState(seed * 7919);
        const int32_t before = int32_t(seed % 9);
        // The two last picks must differ for both exclusions to be tested. Where the formula gives
        // the same id, the next one is taken: seed 4 gives 4 for both, so last becomes 5.
        const int32_t last = int32_t((seed * 5 + 2) % 9) == before ? (before + 1) % 9 : int32_t((seed * 5 + 2) % 9);
        const int32_t zone = int32_t(seed % 3);
        // Two calls fill the history, the older pick first. Both characters must be avoided, but
        // only the newer zone, since ruling out two of three zones would leave no choice.
        BackupMgr_SetLastSelection(before, (zone + 1) % 3);
        BackupMgr_SetLastSelection(last, zone);
        CCharacterSelect* s = CharacterSelect_Create(m_root);
        const bool press = seed % 2 == 0;
        int spin = 0;
        if (press) {
            for (int i = 0; i < 400 && s->m_state != 1; ++i) Frame();
            // Even seeds press start after 0 to 18 spinning frames, well before the 60 at which
            // the spin ends by itself.
            for (int i = 0; i < int(seed % 20); ++i) Frame();
            const float count = s->m_spinCount;
            Tap(SDL_SCANCODE_RETURN);
            EXPECT_EQ(s->m_spinCount, count) << "the press stops the spin at once";
        } else {
            spin = SpinToDecision(s);
            EXPECT_EQ(spin, 61) << "60 spinning frames and the landing frame";
        }
        // After a press this runs on to the stored decision. For an odd seed the decision has
        // already been reached, so it does nothing.
        SpinToDecision(s);
        EXPECT_NE(s->Character(), before);
        EXPECT_NE(s->Character(), last);
        EXPECT_NE(s->Zone(), zone);
        // The select is killed and a frame run before the next seed creates its own, so that two
        // of them do not run side by side.
        s->Kill();
        Frame();
    }
}

// Together the three conditions keep any three neighbours across the join different. If a block
// ends in 4, 6, the next may not start with either, nor have 6 second, but 4 may come second.
TEST_F(SelectTest, ANewBlockNeverStartsWithTheLastTwoOfTheBlockBefore) {
    for (uint64_t seed = 1; seed <= 300; ++seed) {
        ZeRandIntSetState(seed);
        int32_t previous[kSelectCharacters];
        CCharacterSelect::FillCharacterBlock(previous, nullptr);
        int32_t block[kSelectCharacters];
        CCharacterSelect::FillCharacterBlock(block, previous);
        EXPECT_NE(block[0], previous[8]) << seed;
        EXPECT_NE(block[0], previous[7]) << seed;
        EXPECT_NE(block[1], previous[8]) << seed;
        std::set<int32_t> ids(block, block + kSelectCharacters);
        EXPECT_EQ(ids.size(), size_t(kSelectCharacters)) << "a shuffle of every id";
        int32_t zones[kSelectZones];
        int32_t previousZones[kSelectZones];
        CCharacterSelect::FillZoneBlock(previousZones, nullptr);
        CCharacterSelect::FillZoneBlock(zones, previousZones);
        // With only three zones these rules leave one possible order: the new block must repeat
        // the one before, so 1, 0, 2 is followed by 1, 0, 2.
        EXPECT_NE(zones[0], previousZones[2]) << seed;
        EXPECT_NE(zones[0], previousZones[1]) << seed;
        EXPECT_NE(zones[1], previousZones[2]) << seed;
        EXPECT_EQ(std::set<int32_t>(zones, zones + kSelectZones).size(), size_t(kSelectZones));
    }
}

TEST_F(SelectTest, AutomaticPlaysRunTestStoresItsOwnZone) {
    SetGameMode(0);
    AutoPlay* autoPlay = AutoPlay_Create(m_sideRoot);
    ASSERT_NE(autoPlay, nullptr);
    autoPlay->enabled = 1;
    autoPlay->autoRun = 1;
    for (int32_t zone : {0, 1, 2}) {
        SCOPED_TRACE(zone);
        // The zone must be set before the select is created. Only the zone is forced; the stored
        // character is still the one the roulette landed on.
        autoPlay->autoRunDiffMode = zone;
        CCharacterSelect* s = CharacterSelect_Create(m_root);
        SpinToDecision(s);
        int32_t previous, current;
        BackupMgr_GetZoneSelection(&previous, &current);
        EXPECT_EQ(current, zone);
        BackupMgr_GetCharacterSelection(&previous, &current);
        EXPECT_EQ(current, s->Character());
        s->Kill();
        Frame();
    }
}

TEST_F(SelectTest, HoldingRightStepsTheCharactersAndWraps) {
    SetGameMode(1);
    CCharacterZoneSelect* s = OpenZoneSelect();
    EXPECT_EQ(PanelMgr_GetLastKind(), 6);
    const std::vector<int> steps = Hold(SDL_SCANCODE_RIGHT, 200);
    ASSERT_GE(steps.size(), 4u);
    // A held key steps at once, then after 30 frames twice, then at intervals of 15. Over 200
    // frames that gives steps at 0, 30, 60, 75 and on to 195, twelve in all, so the cursor ends at
    // 12 % 9 = 3.
    EXPECT_EQ(std::vector<int>(steps.begin(), steps.begin() + 4), (std::vector<int>{0, 30, 60, 75}));
    for (size_t i = 4; i < steps.size(); ++i) EXPECT_EQ(steps[i] - steps[i - 1], 15) << i;
    EXPECT_EQ(s->m_characterPosition, int32_t(steps.size() % 9)) << "8 wraps to 0";
    // Left from 0 wraps to 8.
    s->m_characterPosition = 0;
    Tap(SDL_SCANCODE_LEFT);
    EXPECT_EQ(s->m_characterPosition, 8);
    EXPECT_EQ(s->Character(), 8);
}

TEST_F(SelectTest, TheZoneCursorCarriesIntoTheDifficultyAndBack) {
    SetGameMode(1);
    CCharacterZoneSelect* s = OpenZoneSelect();
    Tap(SDL_SCANCODE_RETURN);
    for (int i = 0; i < 100 && s->m_state != 4; ++i) Frame();
    ASSERT_EQ(s->m_state, 4);
    // Zone and difficulty act as one cursor of nine positions, difficulty * 3 + zone. It starts at
    // 2, so the first step right reaches 3, which is zone 0 at difficulty 1. The moves then run up
    // to 8, wrap to 0, and go back to 8 and 7.
    const struct {
        SDL_Scancode key;
        int32_t zone;
        int32_t difficulty;
    } moves[] = {
        {SDL_SCANCODE_RIGHT, 0, 1}, {SDL_SCANCODE_RIGHT, 1, 1}, {SDL_SCANCODE_RIGHT, 2, 1},
        {SDL_SCANCODE_RIGHT, 0, 2}, {SDL_SCANCODE_RIGHT, 1, 2}, {SDL_SCANCODE_RIGHT, 2, 2},
        {SDL_SCANCODE_RIGHT, 0, 0}, // 2 wraps to 0
        {SDL_SCANCODE_LEFT, 2, 2},  {SDL_SCANCODE_LEFT, 1, 2},
    };
    for (const auto& m : moves) {
        Tap(m.key);
        EXPECT_EQ(s->Zone(), m.zone);
        EXPECT_EQ(s->m_difficulty, m.difficulty);
    }
    // The zone and difficulty cells show the previous, current and next cursor positions.
    s->m_zonePosition = 1;
    s->m_difficulty = 1;
    Tap(SDL_SCANCODE_LEFT);
    using Z = CCharacterZoneSelect;
    EXPECT_EQ(PictureOf(s->m_players[Z::kZonePrevious]), fsgen::kGsZone0 + 2);
    EXPECT_EQ(PictureOf(s->m_players[Z::kZoneCurrent]), fsgen::kGsZone0 + 0);
    EXPECT_EQ(PictureOf(s->m_players[Z::kZoneNext]), fsgen::kGsZone0 + 1);
    EXPECT_EQ(PictureOf(s->m_players[Z::kDifficultyPrevious]), fsgen::kGsDifficulty0 + 0);
    EXPECT_EQ(PictureOf(s->m_players[Z::kDifficultyCurrent]), fsgen::kGsDifficulty0 + 1);
    EXPECT_EQ(PictureOf(s->m_players[Z::kDifficultyNext]), fsgen::kGsDifficulty0 + 1);
    Tap(SDL_SCANCODE_RETURN);
    Frame();
    EXPECT_EQ(DiffMgr_GetDiffMode(), 1) << "the chosen difficulty";
    int32_t previous, current;
    BackupMgr_GetZoneSelection(&previous, &current);
    EXPECT_EQ(current, 0);
    EXPECT_EQ(PanelMgr_GetLastKind(), 7);
}

TEST_F(SelectTest, TimeoutsTakeWhatTheCursorsShowAtDifficultyZero) {
    SetGameMode(1);
    const struct {
        const char* name;
        bool confirmCharacter;
        int zoneSteps;
        int32_t character;
        int32_t zone;
    } cases[] = {
        {"in the character choice", false, 0, 0, 2},
        {"in the zone choice", true, 2, 0, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The case before ended in state 4, so the state is put back for the wait at the end to
        // mean something. Difficulty mode 2 is set so that the final 0 proves that the timeout
        // wrote it.
        m_gameMgr->state = 3;
        DiffMgr_SetDiffMode(2);
        CCharacterZoneSelect* s = OpenZoneSelect();
        if (c.confirmCharacter) {
            Tap(SDL_SCANCODE_RETURN);
            for (int i = 0; i < 100 && s->m_state != 4; ++i) Frame();
            // From zone 2 at difficulty 0, two steps reach zone 1 at difficulty 1. The timeout
            // must keep that zone but drop the difficulty to 0.
            for (int i = 0; i < c.zoneSteps; ++i) Tap(SDL_SCANCODE_RIGHT); // zone 0, difficulty 1; zone 1
            ASSERT_EQ(s->m_difficulty, 1);
        }
        std::vector<float> beeps;
        std::vector<int32_t> digitMotions;
        int frames = 0;
        while (s->m_state < 5 && frames < 1400) {
            Frame();
            ++frames;
            if (Count(Cues(), CCharacterZoneSelect::kBeepCue) > 0) beeps.push_back(s->m_countdown);
            digitMotions.push_back(s->m_players[CCharacterZoneSelect::kCountdownUnits].GetMotion());
        }
        ASSERT_EQ(beeps.size(), 5u) << "seconds 4 to 0";
        for (size_t i = 0; i < beeps.size(); ++i) {
            // The countdown runs in frames, 60 to a second. Beep 0 must fall below 300 and not
            // under 239, beep 4 below 60 and not under -1; the spare 1 allows for the frame in
            // which the second changes.
            EXPECT_LT(beeps[i], 300.0f - 60.0f * float(i));
            EXPECT_GE(beeps[i], 300.0f - 60.0f * float(i + 1) - 1.0f);
        }
        EXPECT_EQ(digitMotions.back(), 3) << "the last seconds' digits";
        // 400 frames before the end the countdown is still above its last 300, so the digits must
        // not yet have changed to motion 3.
        EXPECT_EQ(digitMotions[digitMotions.size() - 400], 2);
        Frame();
        EXPECT_EQ(s->Character(), c.character);
        EXPECT_EQ(s->Zone(), c.zone);
        EXPECT_EQ(s->m_difficulty, 0);
        EXPECT_EQ(DiffMgr_GetDiffMode(), 0);
        int32_t previous, current;
        BackupMgr_GetZoneSelection(&previous, &current);
        EXPECT_EQ(current, c.zone);
        int n = 0;
        while (m_gameMgr->state == 3 && n < 300) {
            Frame();
            ++n;
        }
        EXPECT_EQ(m_gameMgr->state, 4) << "message 9";
        EXPECT_NEAR(n, 120, 3);
    }
}

} // namespace
