// The spring gesture game played with pushed arrow keys against a score task: grades from the
// swipe's timing, the rank and its ring bonus, timeouts and wrong directions, the results clock
// and its jumps, the shortened pause after a miss, the spin direction and the trick order.
#include "score_test_support.h"
#include "show_gesture_support.h"

#include "app/mt_random.h"

#include <algorithm>
#include <vector>

using namespace show_gesture_test;

namespace {

// How PlayGesture answers a gesture. RightAndWrong pushes both keys into one input tick, and its
// expected grade of 5 shows that the matching direction wins even when a wrong one goes down with
// it.
enum class Play { Early, Late, Timeout, Wrong, RightAndWrong };

class GestureGameTest : public ScoreTest {
protected:
    // The script timings, the random seed and the keyboard are all in place before a test builds a
    // sequence. The stub returns 40 whatever the level or index, so difficulty cannot change the
    // timing.
    void SetUp() override {
        ScoreTest::SetUp();
        Run("function GetGestureFrame(level, s) return 40 end");
        Run("PREPARE_GESTURE_FRAME = 60");
        Run("PREPARE_GESTURE_PAUSE_FRAME_PHASE_1 = 6");
        Run("PREPARE_GESTURE_PAUSE_FRAME_PHASE_2 = 4");
        Run("PREPARE_GESTURE_PAUSE_FRAME_PHASE_3 = 3");
        MtRandomInit(1234);
        keys.Up(m_root);
        MakeScore();
    }
    void TearDown() override {
        keys.Down();
        ScoreTest::TearDown();
    }

    // Plays one gesture the given way; returns false when its window never opened.
    bool PlayGesture(SpringGestureSequence& seq, Play play) {
        if (!GestureKeys::RunToWindow(seq)) return false;
        // Taken only once the window is open, so the keys pressed below answer the gesture now
        // being judged.
        const int32_t kind = seq.kind;
        switch (play) {
        case Play::Early:
            GestureKeys::Frame(seq);  // one frame into the window
            GestureKeys::Frame(seq, {kind});
            break;
        // Holds back until at most a quarter of the window is left; a window of 40 would be
        // answered at 10 or less. The judged check ends the wait if the sequence decides first.
        case Play::Late:
            while (seq.judged == 0 && seq.widget->GetCountdownLeft() > 0.25f * seq.windowLength) GestureKeys::Frame(seq);
            GestureKeys::Frame(seq, {kind});
            break;
        case Play::Timeout:
            break;
        case Play::Wrong:
            GestureKeys::Frame(seq, {Other(kind)});
            break;
        case Play::RightAndWrong:
            GestureKeys::Frame(seq, {Other(kind), kind});
            break;
        }
        // Frames until this gesture is judged (a timeout runs the window out).
        for (int i = 0; i < 200 && seq.judged == 0; ++i) GestureKeys::Frame(seq);
        return seq.judged != 0;
    }

    GestureKeys keys;
};

struct GameCase {
    const char* name;
    Play play;
    int32_t grade;  // each of the three
    int32_t sum;
    int32_t rank;
    int32_t rings;
};

TEST_F(GestureGameTest, ThreeGesturesGradeRankAndRings) {
    const GameCase cases[] = {
        {"early swipes", Play::Early, 5, 15, 5, 20},
        {"right and wrong in one frame", Play::RightAndWrong, 5, 15, 5, 20},
        {"late swipes", Play::Late, 2, 6, 2, 3},
        {"timeouts", Play::Timeout, 1, 3, 1, 0},
        {"wrong direction", Play::Wrong, 1, 3, 1, 0},
    };
    for (const GameCase& c : cases) {
        SCOPED_TRACE(c.name);
        // The score task outlives each case, so without this the ring check at the end would
        // include earlier bonuses.
        Score_ClearRings();
        SpringGestureSequence seq(nullptr);
        std::vector<int32_t> spins;
        for (int g = 0; g < 3; ++g) {
            // Read before playing, while it still belongs to gesture g; the checks below expect
            // the sign to flip for the second gesture and flip back for the third.
            spins.push_back(seq.spinDirection);
            ASSERT_TRUE(PlayGesture(seq, c.play)) << "gesture " << g;
            EXPECT_EQ(seq.grades[g], c.grade) << "gesture " << g;
            // Runs out the pause after the grade until the sequence leaves gesture g, so the next
            // pass reads the next gesture's values.
            for (int i = 0; i < 300 && seq.gestureIndex == g; ++i) GestureKeys::Frame(seq);
        }
        EXPECT_EQ(seq.finished, 1);
        EXPECT_EQ(seq.gradeSum, c.sum);
        EXPECT_EQ(seq.rank, c.rank);
        // Grade 1 is the failing grade, so a case counts either three successes or none.
        EXPECT_EQ(seq.successes, c.grade > 1 ? 3 : 0);
        EXPECT_EQ(spins[1], -spins[0]);
        EXPECT_EQ(spins[2], spins[0]);
        // The rings are checked only after the results clock has run out.
        for (int i = 0; i < 400 && seq.IsDone() == 0; ++i) GestureKeys::Frame(seq);
        EXPECT_EQ(seq.IsDone(), 1);
        EXPECT_EQ(Score_GetRingCount(), c.rings);
    }
}

TEST_F(GestureGameTest, WrongDirectionFailsOnTheFrameOfThePress) {
    SpringGestureSequence seq(nullptr);
    ASSERT_TRUE(GestureKeys::RunToWindow(seq));
    const float left = seq.widget->GetCountdownLeft();
    GestureKeys::Frame(seq, {Other(seq.kind)});
    EXPECT_EQ(seq.judged, 1);
    EXPECT_EQ(seq.result, SpringGestureSequence::kResultFailure);
    EXPECT_EQ(seq.grades[0], 1);
    EXPECT_EQ(seq.timeLeft, 0.0f);
    // More than half the window remained before the press, so the failure comes from the direction
    // and not from a timeout.
    EXPECT_GT(left, 0.5f * seq.windowLength);
    EXPECT_EQ(seq.widget->GetVerdict(), 1);
}

TEST_F(GestureGameTest, MissShortensThePauseAtTheGradeMark) {
    const Play plays[] = {Play::Early, Play::Wrong};
    for (Play play : plays) {
        SpringGestureSequence seq(nullptr);
        ASSERT_TRUE(PlayGesture(seq, play));
        float before = seq.pause;
        float after = seq.pause;
        // Steps to the first value below 65, keeping the one before it. From 65, a normal frame
        // gives 64, while a miss gives 64 * 0.25 = 16.
        while (seq.pause >= 65.0f) {
            before = seq.pause;
            GestureKeys::Frame(seq);
            after = seq.pause;
        }
        // Fails if the pause already started below 65, when the loop would never have run.
        ASSERT_GE(before, 65.0f);
        if (play == Play::Wrong) {
            EXPECT_FLOAT_EQ(after, (before - 1.0f) * 0.25f);
        } else {
            EXPECT_FLOAT_EQ(after, before - 1.0f);
            EXPECT_EQ(seq.widget->GetGrade(), 0);  // the best label for grade 5
        }
    }
}

TEST_F(GestureGameTest, ResultsClockJumpsAfterAFailedLastGesture) {
    SpringGestureSequence seq(nullptr);
    // No key is pressed, so all three gestures time out and the rank is 1.
    for (int i = 0; i < 3000 && seq.finished == 0; ++i) GestureKeys::Frame(seq);
    ASSERT_EQ(seq.finished, 1);
    ASSERT_EQ(seq.rank, 1);
    std::vector<float> clock;
    for (int i = 0; i < 400 && seq.IsDone() == 0; ++i) {
        GestureKeys::Frame(seq);
        clock.push_back(seq.timeline);
    }
    ASSERT_EQ(seq.IsDone(), 1);
    // 1..9, then 10 jumps to 29, 30 jumps to 115, and the end at 130 (the clock back at 0).
    const auto at29 = std::find(clock.begin(), clock.end(), 29.0f);
    ASSERT_NE(at29, clock.end());
    // These position checks come before the neighbouring entries are read.
    ASSERT_NE(at29, clock.begin());
    EXPECT_EQ(*(at29 - 1), 9.0f);
    ASSERT_NE(at29 + 1, clock.end());
    EXPECT_EQ(*(at29 + 1), 115.0f);
    EXPECT_EQ(clock.back(), 0.0f);
    // Nine frames for 1 to 9, two for the jumps to 29 and 115, then fourteen for 116 to 129 and
    // one for the reset to 0.
    EXPECT_EQ(clock.size(), 9u + 2u + 15u);
    EXPECT_EQ(Score_GetRingCount(), 0);
}

TEST_F(GestureGameTest, TrickOrderMovesEveryEntry) {
    for (uint32_t seed = 1; seed <= 20; ++seed) {
        MtRandomInit(seed);
        // The order is drawn during construction, so the seed has to be set first.
        SpringGestureSequence seq(nullptr);
        std::vector<int32_t> order(seq.trickOrder, seq.trickOrder + 4);
        for (int i = 0; i < 4; ++i) EXPECT_NE(order[i], i) << "seed " << seed;
        // Sorting destroys the positions, so it follows the check that no entry kept its own
        // index; the sorted list then proves that each trick appears exactly once.
        std::sort(order.begin(), order.end());
        EXPECT_EQ(order, (std::vector<int32_t>{0, 1, 2, 3})) << "seed " << seed;
    }
}

}  // namespace
