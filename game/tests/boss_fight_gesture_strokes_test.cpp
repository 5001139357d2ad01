// The gesture recogniser judged through pushed key events: the strokes of a direction hit, the
// final tap's cooldown, the new redemption attack's taps, the boss demo's own answers, the
// roulette's walk and stop, and the rank of the reticule's records.
#include "app/score.h"
#include "boss/boss_demo.h"
#include "cabinet/jvs_mgr.h"
#include "oxmere/ox_debug.h"

#include "boss_fight_support.h"

namespace boss_fight_test {
namespace {

// A key of a stroke: the target, another direction, up, Enter.
enum StrokeKey { kT, kOther, kUpKey, kEnterKey };
// When a step's keys go down: a frame into the roulette (held: kept down), at the first frame the
// answer is taken, or on the frame after the previous step.
enum StrokeWhen { kInRoulette, kInRouletteHeld, kAtStop, kNext };

// The keys of one step are pushed together and seen in a single frame. A kInRouletteHeld step uses
// just the first key in its list, so that list must not be empty.
struct StrokeStep {
    StrokeWhen when;
    std::vector<StrokeKey> keys;
};

// One row of the stroke table. An empty inputs list means no answer is taken at all; the verdict
// is then expected to be 1, the same value a wrong arrow gives.
struct StrokeCase {
    const char* name;
    std::vector<StrokeStep> steps;
    std::vector<int32_t> inputs;  // "OnGestureInput" values; -1: 0 when the target is up, else 1
    bool timesOut;                // the countdown ends without an answer (HUD result 1)
};

// Lets GoogleTest print the case's name in a failure message. It must stay in the same namespace
// as StrokeCase to be found by argument-dependent lookup.
std::ostream& operator<<(std::ostream& out, const StrokeCase& c) { return out << c.name; }

class GestureStrokesTest : public BossFightTest {
protected:
    // Turns a symbolic key into a real one against the target of the moment, so it has to be
    // called once the gesture has chosen its target. The other direction wraps and never equals
    // the target: 3 becomes 0. The result may still be up, which is why up has a key of its own.
    int32_t KeyOf(StrokeKey k) const {
        const int32_t target = gesture->GetTarget();
        switch (k) {
        case kT: return target;
        case kOther: return (target + 1) % 4;
        case kUpKey: return kGestureUp;
        default: return kEnter;
        }
    }
    void Press(const StrokeStep& step) {
        if (step.when == kInRouletteHeld) {
            // The key is left down on purpose: with no release here, the stop finds it already
            // held, and a held key must not count as a new press.
            FrameHolding(KeyOf(step.keys.front()));
            return;
        }
        std::vector<int32_t> keys;
        // The keys are resolved before the frame runs, so they all refer to the target as it stood
        // when the step began.
        for (StrokeKey k : step.keys) keys.push_back(KeyOf(k));
        // All presses go in ahead of the single Frame, so the recogniser meets them together and
        // has to choose between them itself.
        for (int32_t k : keys) inputtest::PushKey(KeyScancode(k), true);
        Frame();
        // The releases are taken in by the keyboard and device updates without another Frame. A
        // kNext step can then press on the very next game frame, and the same key makes a fresh
        // press again.
        for (int32_t k : keys) inputtest::PushKey(KeyScancode(k), false);
        OxKeybdServerTick();
        DevInput_Update();
    }
};

class GestureStrokeTable : public GestureStrokesTest, public ::testing::WithParamInterface<StrokeCase> {};

// Plays one row against the first hit of an arcade fight, then compares the recorded inputs, the
// HUD verdict, the dispatch log and the hit sound.
TEST_P(GestureStrokeTable, ArcadeHitZero) {
    const StrokeCase& c = GetParam();
    StartFight(kArcade);
    // State 2 is the roulette. The target is already fixed while it runs, so it can be read here
    // and pressed before the arrows stop.
    ASSERT_TRUE(RunUntil([this] { return gesture->GetState() == 2; }));
    EXPECT_EQ(attack->GetHitIndex(), 0);
    const int32_t target = gesture->GetTarget();
    for (const StrokeStep& step : c.steps) {
        if (step.when == kInRoulette || step.when == kInRouletteHeld) {
            Frame();
            // The step is meant to fall inside the roulette; had it already stopped, the row would
            // be testing an ordinary answer.
            ASSERT_EQ(gesture->GetState(), 2);
        } else if (step.when == kAtStop) {
            ASSERT_TRUE(RunToAnswer());
        }
        Press(step);
    }
    std::vector<int32_t> expected = c.inputs;
    for (int32_t& v : expected) {
        // Up and the target in one frame are judged as up. With up as the target that is a right
        // answer, 0; with a target of left, say, it is a wrong one, 1.
        if (v == -1) v = target == kGestureUp ? 0 : 1;
    }
    if (c.timesOut) {
        // Runs the countdown out, which also shows that the row's key presses did not end the
        // gesture early.
        ASSERT_TRUE(RunUntil([this] { return Seen("OnGestureWindowTimeOut"); }));
        EXPECT_TRUE(gesture->GetHud()->IsTimeUp());
    }
    EXPECT_EQ(inputs, expected);
    // The first input decides the verdict. Without one the timeout leaves 1, so the expected value
    // falls back to that.
    EXPECT_EQ(gesture->GetHud()->GetVerdict(), expected.empty() ? 1 : expected.front());
    if (!expected.empty()) {
        // The log line is matched as text, carriage return included, so a change to the
        // dispatcher's output format breaks this check.
        const std::string line = "EventDispatch::GenerateEvent--OnGestureInput\r\n--" + std::to_string(expected[0]);
        EXPECT_TRUE(capture.Contains(line.c_str())) << capture.Text();
        // The hit sound has to play for a right answer and stay silent for a wrong one.
        EXPECT_EQ(PlayedSE(0xC0002), expected[0] == 0);
    }
}

INSTANTIATE_TEST_SUITE_P(
    Strokes, GestureStrokeTable,
    ::testing::Values(
        StrokeCase{"the target after the stop counts right", {{kAtStop, {kT}}}, {0}, false},
        StrokeCase{"another arrow counts wrong", {{kAtStop, {kOther}}}, {1}, false},
        StrokeCase{"the target held from the roulette does not count", {{kInRouletteHeld, {kT}}}, {}, true},
        StrokeCase{"the target in the roulette and again after the stop", {{kInRoulette, {kT}}, {kAtStop, {kT}}}, {0}, false},
        StrokeCase{"up and the target in one frame judge up", {{kAtStop, {kUpKey, kT}}}, {-1}, false},
        StrokeCase{"a second press after an answer", {{kAtStop, {kT}}, {kNext, {kOther}}, {kNext, {kT}}}, {0}, false},
        StrokeCase{"Enter at hit 0", {{kAtStop, {kEnterKey}}}, {}, true}));

// Hits 0 and 1 are answered with arrows, hit 2 with Enter after a cooldown. The test presses too
// early, one frame too early and then on time, and counts the inputs after each.
TEST_F(GestureStrokesTest, FinalTapWaitsForItsCooldownAndIgnoresArrows) {
    StartFight(kArcade);
    for (int hit = 0; hit < 2; ++hit) {
        ASSERT_TRUE(RunToAnswer()) << hit;
        Frame({gesture->GetTarget()});
    }
    ASSERT_EQ(inputs, (std::vector<int32_t>{0, 0}));
    ASSERT_TRUE(RunUntil([this] { return attack->GetHitIndex() == 2 && attack->IsGestureOpen(); }));
    // State 3 is the same waiting state a roulette ends in, so the tap shares it with the
    // direction hits.
    EXPECT_EQ(gesture->GetState(), 3);
    // 50 frames of cooldown, the first taken by the frame the window opened in.
    EXPECT_FLOAT_EQ(gesture->GetTapCooldown(), 49.0f);
    EXPECT_EQ(gesture->GetPrompt()->IsActive(), 1);
    // Enter and the four arrows use up about five of the 49 frames, so all of them land well
    // inside the cooldown.
    Frame({kEnter});
    for (int d = 0; d < 4; ++d) Frame({d});
    EXPECT_EQ(inputs.size(), 2u) << "Enter before the cooldown and arrows do not count";
    // Stopping at 2 or less leaves about one frame after the next Frame has taken its share, so
    // that Enter is still refused.
    ASSERT_TRUE(RunUntil([this] { return gesture->GetTapCooldown() <= 2.0f; }, 60));
    Frame({kEnter});
    EXPECT_EQ(inputs.size(), 2u) << "one frame of cooldown left";
    // These four frames also run the cooldown out. The later arrows therefore arrive when a tap
    // would be accepted, which shows that the key is refused and not merely the moment.
    for (int d = 0; d < 4; ++d) Frame({d});
    EXPECT_EQ(inputs.size(), 2u) << "arrows never count at hit 2";
    ASSERT_TRUE(attack->IsGestureOpen());
    Frame({kEnter});
    EXPECT_EQ(inputs, (std::vector<int32_t>{0, 0, 0}));
}

// Here every hit is a tap, the first two included. Each pass tries an arrow and Enter during the
// cooldown, an arrow at its end, and last an Enter with the marker in the zone.
TEST_F(GestureStrokesTest, NewRedemptionAttackCountsOnlyEnterAfterItsCooldown) {
    StartFight(kRedemption, true);
    const float cooldowns[3] = {40.0f, 50.0f, 50.0f};
    for (int hit = 0; hit < 3; ++hit) {
        SCOPED_TRACE(hit);
        ASSERT_TRUE(RunUntil([this, hit] { return attack->GetHitIndex() == hit && attack->IsGestureOpen(); }));
        // One frame is taken off because the frame that opens the window already counts the
        // cooldown down: 40 is read as 39.
        EXPECT_FLOAT_EQ(gesture->GetTapCooldown(), cooldowns[hit] - 1.0f);
        const size_t before = inputs.size();
        Frame({gesture->GetOrder(0)});
        Frame({kEnter});
        EXPECT_EQ(inputs.size(), before);
        ASSERT_TRUE(RunUntil([this] { return gesture->GetTapCooldown() <= 1.0f; }, 60));
        ASSERT_TRUE(attack->IsGestureOpen());
        Frame({kGestureLeft});
        EXPECT_EQ(inputs.size(), before) << "arrows never count";
        // A tap that hits waits for the reticule's marker in the centre zone.
        ASSERT_TRUE(RunUntil([this] { return TapOnTarget(); }, 120));
        EXPECT_EQ(inputs.size(), before);
        Frame({kEnter});
        EXPECT_EQ(inputs.size(), before + 1);
    }
    EXPECT_EQ(inputs, (std::vector<int32_t>{0, 0, 0}));
}

// While a demo exists, it answers the gesture in place of the player. Wrong arrows are pushed
// throughout, so an input that came from the keys would show up as 1.
TEST_F(GestureStrokesTest, BossDemoAnswersRightOnceTheReticleIsInTheZone) {
    RvTaskSystem demoSystem;  // never run: the demo only has to exist
    new BossDemo(&demoSystem);
    ASSERT_EQ(BossDemo_IsActive(), 1);
    StartFight(kArcade);
    ASSERT_TRUE(RunUntil([this] { return gesture->GetState() == 2; }));
    EXPECT_FALSE(attack->IsReticleOnTarget());
    // Keys count for nothing, in the roulette nor after it.
    Frame({(gesture->GetTarget() + 1) % 4});
    // Leaving on an input as well as on the state change means an answer given too early ends the
    // wait and is caught by the empty check further down.
    ASSERT_TRUE(RunUntil([this] { return !inputs.empty() || gesture->GetState() != 2; }));
    // The reticule's marker travels to the centre zone; the demo answers on the next frame.
    ASSERT_TRUE(RunUntil([this] { return !inputs.empty() || attack->IsReticleOnTarget(); }, 200));
    EXPECT_TRUE(inputs.empty());
    // A wrong arrow goes in on the very frame the demo answers. The single 0 can then only be the
    // demo's answer, as the key would have given 1.
    Frame({(gesture->GetTarget() + 1) % 4});
    EXPECT_EQ(inputs, (std::vector<int32_t>{0}));
}

// Follows the lit arrow frame by frame through two gestures, noting each newly lit direction and
// the time left at that moment, and checks the walk, the stopping rule and the reversal.
TEST_F(GestureStrokesTest, RouletteWalksItsSequenceAndStopsOnTheTargetWhenFirstLitNearTheEnd) {
    StartFight(kArcade);
    EXPECT_EQ(gesture->GetArrowFrames(), 0.0f);
    int32_t lastStep = 0;
    for (int g = 0; g < 2; ++g) {
        SCOPED_TRACE(g);
        if (g == 1) {
            // A second gesture on the same recogniser walks the other way.
            gesture->BeginGesture();
        }
        ASSERT_TRUE(RunUntil([this] { return gesture->GetState() == 2; }));
        EXPECT_FLOAT_EQ(gesture->GetArrowFrames(), 5.0f);
        const int32_t step = gesture->GetArrowStep();
        if (g == 1) {
            // The step changes sign from one gesture to the next, so the second roulette walks the
            // sequence backwards.
            EXPECT_EQ(step, -lastStep);
        }
        lastStep = step;
        const int32_t target = gesture->GetTarget();
        std::vector<int32_t> lit;
        std::vector<float> leftWhenLit;
        // This is a position in kRouletteSequence, not a direction; the sequence has to be looked
        // up before comparing with the target.
        int32_t slot = gesture->GetArrowSlot();
        while (gesture->GetState() == 2) {
            Frame();
            if (gesture->GetArrowSlot() != slot) {
                // The extra +4 is needed because C++ keeps the sign of a remainder. From slot 0
                // with a step of -1, -1 % 4 is -1, and adding 4 gives slot 3.
                const int32_t expectedSlot = ((slot + step) % 4 + 4) % 4;
                EXPECT_EQ(gesture->GetArrowSlot(), expectedSlot);
                slot = gesture->GetArrowSlot();
                lit.push_back(kRouletteSequence[slot]);
                leftWhenLit.push_back(gesture->GetRouletteLeft());
                EXPECT_EQ(gesture->GetHud()->GetArrowState(kRouletteSequence[slot]), 1);
            }
            // Ends the test if the roulette never stops, instead of looping for ever.
            ASSERT_LT(frames, 2000);
        }
        ASSERT_FALSE(lit.empty());
        EXPECT_EQ(lit.back(), target);
        // The walk may stop once less than 25 frames are left, five arrows of five frames each. It
        // then stops the first time the target lights up.
        EXPECT_LT(leftWhenLit.back(), 5.0f * 5.0f);
        // The last entry is the stop itself and is left out. An earlier lighting of the target is
        // fine with 30 frames left, but with 24 left the walk should have ended there.
        for (size_t i = 0; i + 1 < lit.size(); ++i) {
            EXPECT_FALSE(lit[i] == target && leftWhenLit[i] < 25.0f) << "passed the target near the end at " << i;
        }
        // Each arrow stays lit for six frames (the pause frame count plus one).
        EXPECT_EQ(gesture->GetState(), 3);
        EXPECT_EQ(gesture->GetHud()->IsBlinking(), 1);
        if (g == 0) {
            EXPECT_EQ(Count("OnGestureDirectionConfirm"), 1);
            // The first gesture is answered before the second begins; the second is just watched
            // up to its stop.
            Frame({target});
            ASSERT_EQ(inputs, (std::vector<int32_t>{0}));
        }
    }
}

TEST_F(GestureStrokesTest, LampsBlinkWhileWaitingAndGoOffAfterTheAnswer) {
    // The test works out the blink phase from this stopwatch, so it has to be running before the
    // first reading.
    OxStopwatchInit0();
    OxStopwatchStart0();
    struct Jvs {
        // Tying Init and Exit to a local object makes the cleanup run even when a failed ASSERT
        // returns from the test early.
        Jvs() { JvsMgr_Init(); }  // the output word the lamps are set in
        ~Jvs() { JvsMgr_Exit(); }
    } jvs;
    StartFight(kArcade);
    ASSERT_TRUE(RunToAnswer());
    int on = 0, off = 0;
    // Fourteen rounds with a 60 ms delay take at least 840 ms, more than one whole 500 ms period,
    // so both halves should be sampled.
    for (int i = 0; i < 14 && gesture->GetState() == 3; ++i) {
        const uint64_t before = OxStopwatchToMilliseconds0(OxStopwatchElapsed0()) % 500;
        Frame();
        const uint64_t after = OxStopwatchToMilliseconds0(OxStopwatchElapsed0()) % 500;
        const uint32_t lamps = ArcadeMgr_GetOptionWord() & 0x90u;
        // Only frames that stayed inside one half of the period tell the lamp's state.
        if (before < 250 && after < 250 && after >= before) {
            EXPECT_EQ(lamps, 0x90u) << i;
            ++on;
        } else if (before >= 250 && after >= 250 && after >= before) {
            // A frame that began at 240 and ended at 260 is counted in neither half, because the
            // lamps could have been set on either side of the change.
            EXPECT_EQ(lamps, 0u) << i;
            ++off;
        }
        // The blink follows real time, not frames. Waiting here moves the phase on while using up
        // just one frame of the countdown per round.
        SDL_Delay(60);
    }
    EXPECT_GT(on, 0);
    EXPECT_GT(off, 0);
    // The answer below is taken only while the gesture still waits, so the loop must not have
    // ended through a timeout.
    ASSERT_EQ(gesture->GetState(), 3);
    Frame({gesture->GetTarget()});
    Frame();
    EXPECT_EQ(ArcadeMgr_GetOptionWord() & 0x90u, 0u) << "off once answered";
}

TEST_F(GestureStrokesTest, AFifthGestureWrapsRoundTheOrder) {
    StartFight(kArcade);
    int32_t seen[4] = {0, 0, 0, 0};
    for (int g = 0; g < 4; ++g) {
        gesture->BeginGesture();
        ++seen[gesture->GetTarget()];
    }
    for (int d = 0; d < 4; ++d) EXPECT_EQ(seen[d], 1) << "the order holds each direction once";
    gesture->BeginGesture();
    // The index counts on from 0 without being reset, so the fifth gesture has index 4 and reads
    // the order at entry 0 again.
    EXPECT_EQ(gesture->GetGestureIndex(), 4);
    EXPECT_EQ(gesture->GetTarget(), gesture->GetOrder(0));
}

// ---- rank ----

TEST(GestureRankTest, RecordsAgainstBasesAccuracyAndRanks) {
    struct Row {
        int32_t count;
        int32_t success;
        float offset;  // |value - target| in units of the range (-1: beyond it)
        float range;
        float base, accuracy;
        int32_t rank;
    };
    // Accuracy is 1 minus half the offset, so 0.5 gives 0.75. Beyond the range, or with a range of
    // 0, it is 0.5, and without success it is 0. The rows bracket the rank limits: scores of 1 and
    // 0.95 give rank 0, 0.8 to 0.7 rank 1, 0.6 and 0.5 rank 2, 0.375 and 0.1 rank 3, and 0 rank 4.
    const Row rows[] = {
        {0, 1, 0.0f, 10.0f, 1.0f, 1.0f, 0},   {1, 1, 0.0f, 10.0f, 1.0f, 1.0f, 0},
        {2, 1, 0.5f, 10.0f, 0.8f, 0.75f, 2},  {2, 1, 0.0f, 10.0f, 0.8f, 1.0f, 1},
        {3, 1, 0.0f, 10.0f, 0.7f, 1.0f, 1},   {4, 1, 0.0f, 10.0f, 0.6f, 1.0f, 2},
        {5, 1, 0.5f, 10.0f, 0.5f, 0.75f, 3},  {9, 1, 0.0f, 10.0f, 0.1f, 1.0f, 3},
        {10, 1, 0.0f, 10.0f, 0.0f, 1.0f, 4},  {11, 1, 0.0f, 10.0f, 0.0f, 1.0f, 4},
        {0, 1, -1.0f, 10.0f, 1.0f, 0.5f, 2},  {0, 1, 0.0f, 0.0f, 1.0f, 0.5f, 2},
        {0, 0, 0.0f, 10.0f, 1.0f, 0.0f, 4},   {1, 1, 0.1f, 10.0f, 1.0f, 0.95f, 0},
        {1, 1, 0.5f, 10.0f, 1.0f, 0.75f, 1},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE("count " + std::to_string(r.count) + " offset " + std::to_string(r.offset));
        // A negative offset is a marker for "out of range" and becomes twice the range: with a
        // range of 10 the value is 120 against a target of 100.
        const float off = r.offset < 0.0f ? r.range * 2.0f : r.offset * r.range;
        const AttackBossRankRecord record{100.0f + off, 100.0f, r.range, r.count, r.success};
        const BossGestureRankScore s = BossGestureRankOf(record);
        EXPECT_NEAR(s.base, r.base, 1e-6f);
        EXPECT_NEAR(s.accuracy, r.accuracy, 1e-6f);
        EXPECT_NEAR(s.score, r.base * r.accuracy, 1e-6f);
        EXPECT_EQ(s.rank, r.rank);
    }
}

TEST_F(GestureStrokesTest, RankShowsAfterItsDelayHoldsAndClears) {
    StartFight(kArcade);
    new CScore(root_);  // arcade play: the rank's points count
    const int32_t pointsBefore = Score_GetBossPoints();
    CUIGesture* hud = gesture->GetHud();
    float delay = 16.0f;
    // Without a record the rank request is ignored.
    EventDispatch::GenerateEvent("AttackBossRank", &delay);
    EXPECT_EQ(gesture->GetRankState(), 0);
    AttackBossRankRecord record{105.0f, 100.0f, 10.0f, 2, 1};  // 0.75 x 0.8: rank 2
    EventDispatch::GenerateEvent("AttackBossRankSet", &record);
    // The rank state goes from 0 (nothing stored) to 1 (record stored), 2 (delay running) and 4
    // (shown), then back to 0.
    EXPECT_EQ(gesture->GetRankState(), 1);
    EXPECT_EQ(gesture->GetRank(), 2);
    EventDispatch::GenerateEvent("AttackBossRank", &delay);
    EXPECT_EQ(gesture->GetRankState(), 2);
    int shownAt = -1;
    for (int i = 0; i < 40 && shownAt < 0; ++i) {
        // Update is called directly, so each pass moves the recogniser by exactly one step. The
        // index starts at 0, which makes 17 the eighteenth call.
        gesture->Update();
        if (hud->IsGradeShown() != 0) shownAt = i;
    }
    EXPECT_EQ(shownAt, 17) << "16 frames of delay, one to show";
    EXPECT_EQ(hud->GetGrade(), 2);
    EXPECT_EQ(gesture->GetRankState(), 4);
    // Points are compared as a difference, so whatever total stood before does not matter. The
    // amount comes from the script's value and is not fixed here.
    EXPECT_EQ(Score_GetBossPoints() - pointsBefore, ScriptMgr_GetGlobalInt("BOSS_BATTLE_B_SUCCESS_POINTS"));
    int clearedAt = -1;
    for (int i = 0; i < 100 && clearedAt < 0; ++i) {
        gesture->Update();
        if (gesture->GetRankState() == 0) clearedAt = i;
    }
    EXPECT_EQ(clearedAt, 64) << "held 64 frames, then cleared";
    // Grades run from 0 to 4, so 5 stands for no grade.
    EXPECT_EQ(hud->GetGrade(), 5);
}

}  // namespace
}  // namespace boss_fight_test
