// The runner's moves driven frame by frame from the keyboard and from scripted commands: the
// jump arc and its states, the roll with its extensions and its end held by lane objects, the
// air drop, lane changes, the travelled gate and the boss phases that refuse or swap input.
#include "runnertrack_support.h"

#include "boss/battle_system.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "rovane/rv_task.h"

#include "input_support.h"

#include <SDL2/SDL.h>

#include <cstring>
#include <vector>

using namespace runnertrack_test;

namespace {

// Drives a runner on a straight run with simulated key presses or direct commands and checks its
// move state, lane and flags. A press travels from the keyboard server through the device input to
// the runner's HandleInput; the tracker and the move steps then advance by one frame. The fixture
// brings up settings, keyboard, stage and game input in that order and takes them down after the
// runner is gone. Tests with several cases release the runner and build a new run for each, so
// nothing carries over from the case before.
enum Key { NONE, UP, DOWN, LEFT, RIGHT };

class RunnerMovesTest : public RunnerTrackTest {
protected:
    void SetUp() override {
        RunnerTrackTest::SetUp();
        // The settings record is shared by the process, so it is saved here, zeroed for a known
        // start and copied back at the end of TearDown.
        std::memcpy(saved_, BackupMgr_GetSettingsRecord(), sizeof saved_);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        BackupMgr_Create(1080, 1920);
        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        // The servers are given the address of a plain int in place of a real window; both get the
        // same one.
        OxInputSetWindow(&window_);
        OxKeybdServerSetWindow(&window_);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        // The game input hangs on the stage's root task. A test that replaces the stage must
        // therefore create the game input again.
        stage = std::make_unique<StageFixture>();
        ASSERT_NE(CGameInput_Create(stage->Root()), nullptr);
    }
    void TearDown() override {
        // The base goes first: it releases the runner and the stage while the input devices still
        // exist.
        RunnerTrackTest::TearDown();
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        BackupMgr_Destroy();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_, sizeof saved_);
    }

    // A long flat run and a runner that has travelled far enough to take input.
    void StartRunning(float travelled = 60.0f) {
        // The straight must be added before Start, which builds the run.
        run->AddStraight(5000.0f);
        // One advance at 60 Hz covers a sixtieth of the speed, so travelled 60 needs a speed of
        // 3600 for a single step of 60 units. The speed drops to 35 only after that step.
        Start(travelled * 60.0f);
        runner->moveState = RUNNER_STATE_RUN;
        runner->aliveTime = 100.0f;
        if (travelled > 0.0f) tracker->Advance();
        runner->currentSpeed = 35.0f;
    }

    static SDL_Scancode Scancode(Key key) {
        switch (key) {
        case UP: return SDL_SCANCODE_UP;
        case DOWN: return SDL_SCANCODE_DOWN;
        case LEFT: return SDL_SCANCODE_LEFT;
        case RIGHT: return SDL_SCANCODE_RIGHT;
        default: return SDL_SCANCODE_UNKNOWN;
        }
    }

    // One frame: the keyboard read (with `key` going down this frame), then the runner's input,
    // its tracker and its per-frame move steps.
    void Frame(Key key = NONE) {
        // The key goes down before the keyboard tick, so this frame's read sees it as a new press.
        if (key != NONE) inputtest::PushKey(Scancode(key), true);
        OxKeybdServerTick();
        DevInput_Update();
        // The release is queued after the read and taken in only by the second tick at the end of
        // the frame. The runner's input thus sees the key down, and the same key can be pressed
        // anew in the next frame.
        if (key != NONE) inputtest::PushKey(Scancode(key), false);
        runner->aliveTime += 1.0f;
        runner->HandleInput();
        // Kept because the steps below can change the state again within the same frame, which
        // would hide the state the input set.
        stateAfterInput = runner->moveState;
        tracker->Advance();
        runner->UpdateJumpArc();
        runner->UpdateAirDrop();
        runner->UpdateMoveState();
        runner->UpdateRollSpeed();
        if (key != NONE) {
            OxKeybdServerTick();
            DevInput_Update();
        }
    }
    void Frames(int n) {
        for (int i = 0; i < n; ++i) Frame();
    }
    void Boss(int kind) {
        // The boss hangs on the current stage's root, so the stage has to be in place before this
        // call. Its single phase becomes current on Enable.
        BossBattleSystem* boss = BossBattleSystem::Create(stage->Root());
        ASSERT_NE(boss, nullptr);
        BossBattlePhase phase;
        phase.kind = kind;
        boss->m_phases = {phase};
        boss->Enable();
        ASSERT_NE(boss->GetCurrentPhase(), nullptr);
    }
    // Entries of a kind in the runner's lane every 2 units over the first 2000.
    void BlockLane(int kind, int lane) {
        // Gives 1000 entries, at 0, 2, 4 and so on up to 1998, so one is close by wherever the
        // roll is due to end.
        for (float d = 0.0f; d < 2000.0f; d += 2.0f) stage->AddEntry(d, lane, kind);
    }

    int stateAfterInput = 0;
    uint8_t saved_[kBackupSettingsRecordSize];
    // Only its address is used.
    int window_ = 0;
};

TEST_F(RunnerMovesTest, JumpPeaksAtThreeOnFrame24AndEndsAfter48) {
    StartRunning();
    std::vector<int> states;
    float peak = 0.0f;
    int peakFrame = 0, endFrame = 0;
    for (int frame = 1; frame <= 120; ++frame) {
        Frame(frame == 1 ? UP : (frame == 10 ? UP : NONE));  // the second press changes nothing
        // Looks at the state after the input and at the end of the frame, and drops repeats, so
        // the list holds just the transitions.
        for (int state : {stateAfterInput, runner->moveState})
            if (states.empty() || states.back() != state) states.push_back(state);
        // The small margin keeps rounding noise around the top from moving the peak to a later
        // frame.
        if (runner->arcHeight > peak + 1e-6f) {
            peak = runner->arcHeight;
            peakFrame = frame;
        }
        if (endFrame == 0 && frame > 1 && runner->jumping == 0) endFrame = frame;
        if (frame == 10) {
            // The arc's time grows by 1 a frame from the press on frame 1. A value of 10 here
            // shows that the second press did not restart it.
            EXPECT_FLOAT_EQ(runner->arcTime, 10.0f);
        }
    }
    EXPECT_NEAR(peak, 3.0f, 1e-5f);
    EXPECT_EQ(peakFrame, 24);
    // The arc is symmetric in time, 24 frames up and 24 down, and the flag is first seen cleared
    // on the frame after, 49.
    EXPECT_EQ(endFrame, 49);
    EXPECT_EQ(states, (std::vector<int>{6, 7, 8, 1}));
}

TEST_F(RunnerMovesTest, RollRisesSixFramesLasts36AndTakesTwoExtensions) {
    struct Case {
        const char* what;
        std::vector<int> pressFrames;  // down presses after the first
        int expectedExtensions;
        // A plain roll ends on frame 44 and each extension taken adds 54: one gives 98, two give
        // 152. A third is refused, so the last case ends on 152 as well.
        int expectedEndFrame;  // first frame in state 5
    } cases[] = {
        {"plain", {}, 0, 44},
        {"pressed during the rise", {3}, 1, 44 + 54},
        {"two more presses", {20, 30}, 2, 44 + 108},
        {"a fourth press does nothing", {20, 30, 40}, 2, 44 + 108},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The runner and its tracker are released before the run they move on is replaced.
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        run = std::make_unique<RunFixture>();
        StartRunning();
        Frame(DOWN);
        EXPECT_EQ(runner->moveState, RUNNER_STATE_ROLL_START);
        int endFrame = 0;
        for (int frame = 2; frame <= 300 && endFrame == 0; ++frame) {
            bool press = false;
            for (int f : c.pressFrames) press = press || f == frame;
            Frame(press ? DOWN : NONE);
            if (frame <= 6) {
                EXPECT_EQ(runner->moveState, RUNNER_STATE_ROLL_START) << frame;
            }
            if (frame == 7) {
                EXPECT_EQ(runner->moveState, RUNNER_STATE_ROLL);
            }
            if (runner->moveState == RUNNER_STATE_ROLL_END) endFrame = frame;
            // Frame 41 comes after the last press, on 40, and before the shortest roll ends, on
            // 44, so this check runs in all four cases.
            if (frame == 41) {
                EXPECT_EQ(runner->rollExtensions, c.expectedExtensions);
            }
        }
        // A roll that has not ended within 300 frames leaves 0 here and fails.
        EXPECT_EQ(endFrame, c.expectedEndFrame);
        EXPECT_EQ(runner->rolling, 0);
    }
}

TEST_F(RunnerMovesTest, RollOutlasting72FramesTakesNoExtensionAndWaitsForAClearLane) {
    struct Case {
        int kind;
        int lane;
        bool holds;
    } cases[] = {{32, 1, true}, {64, 1, true}, {128, 1, true}, {16, 1, false}, {32, 0, false}};
    for (const Case& c : cases) {
        // Labels the case by kind and lane in one number: kind 32 in lane 1 shows as 321.
        SCOPED_TRACE(c.kind * 10 + c.lane);
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        run = std::make_unique<RunFixture>();
        // A new stage drops the entries of the case before.
        stage = std::make_unique<StageFixture>();
        ASSERT_NE(CGameInput_Create(stage->Root()), nullptr);
        BlockLane(c.kind, c.lane);
        StartRunning();
        Frame(DOWN);
        Frames(79);  // 80 frames of roll: past its 44 and past 72
        EXPECT_EQ(runner->moveState == RUNNER_STATE_ROLL, c.holds);
        EXPECT_EQ(runner->rolling, c.holds ? 1 : 0);
        if (c.holds) {
            // On frame 81 the roll is still held, but a press no longer extends it: the count
            // stays 0 and the duration 36.
            Frame(DOWN);
            EXPECT_EQ(runner->rollExtensions, 0);
            EXPECT_EQ(runner->rollDuration, 36.0f);
        }
    }
}

TEST_F(RunnerMovesTest, DownInTheAirDropsIntoARollOrTheSetPieceBall) {
    for (bool setPiece : {false, true}) {
        SCOPED_TRACE(setPiece);
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        run = std::make_unique<RunFixture>();
        StartRunning();
        Frame(UP);
        // Ten frames into the jump the runner is still rising, as the peak comes on frame 24, so
        // the drop has to turn a climb into a fall.
        Frames(9);
        if (setPiece)
            runner->SetPieceStart();  // what the tracker does on entering a loop mid-jump
        else
            Frame(DOWN);
        EXPECT_EQ(runner->moveState, RUNNER_STATE_AIR_DROP);
        EXPECT_EQ(runner->airDropping, 1);
        // Taken once the drop has begun; a single further frame must already bring the runner
        // lower.
        const float height = runner->arcHeight;
        Frame();
        EXPECT_LT(runner->arcHeight, height);
        // Ten more frames are enough to land. The height is then exactly 0, so the comparison
        // needs no tolerance.
        Frames(10);
        EXPECT_EQ(runner->airDropping, 0);
        EXPECT_EQ(runner->jumping, 0);
        EXPECT_EQ(runner->arcHeight, 0.0f);
        // Both drops share the fall and differ in the landing: a press ends in a roll, a set piece
        // in the ball state with the rolling flag clear.
        EXPECT_EQ(runner->moveState, setPiece ? RUNNER_STATE_SET_PIECE_BALL : RUNNER_STATE_ROLL);
        EXPECT_EQ(runner->inSetPiece, setPiece ? 1 : 0);
        EXPECT_EQ(runner->rolling, setPiece ? 0 : 1);
    }
}

// Inputs against the runner's state: what each press or command does.
struct InputCase {
    const char* what;
    // Distance covered before the input; 50 falls short of the 58 that input waits for.
    float travelled;
    int bossKind;     // 0 none
    int prepare;      // 0 none, 1 in a set piece, 2 dashing, 3 stumbling
    Key key;          // or a command when NONE
    // Read only when the key is NONE.
    int command;
    int expectedState;
    // Lanes count from 0 on the left to 2 on the right, and the runner starts in 1.
    int expectedLane;
};

TEST_F(RunnerMovesTest, InputsAgainstStates) {
    const InputCase cases[] = {
        {"up jumps", 60.0f, 0, 0, UP, 0, RUNNER_STATE_JUMP, 1},
        {"command 1 jumps", 60.0f, 0, 0, NONE, 1, RUNNER_STATE_JUMP, 1},
        {"down rolls", 60.0f, 0, 0, DOWN, 0, RUNNER_STATE_ROLL_START, 1},
        {"command 2 rolls", 60.0f, 0, 0, NONE, 2, RUNNER_STATE_ROLL_START, 1},
        {"command 2 refused while stumbling", 60.0f, 0, 3, NONE, 2, RUNNER_STATE_RUN, 1},
        {"left", 60.0f, 0, 0, LEFT, 0, RUNNER_STATE_RUN, 0},
        {"command 4 is right", 60.0f, 0, 0, NONE, 4, RUNNER_STATE_RUN, 2},
        {"up refused in a set piece", 60.0f, 0, 1, UP, 0, RUNNER_STATE_RUN, 1},
        {"down refused while dashing", 60.0f, 0, 2, DOWN, 0, RUNNER_STATE_RUN, 1},
        {"input waits for travelled 58", 50.0f, 0, 0, UP, 0, RUNNER_STATE_RUN, 1},
        {"boss kind 1 refuses keys", 60.0f, 1, 0, UP, 0, RUNNER_STATE_RUN, 1},
        {"boss kind 1 refuses commands", 60.0f, 1, 0, NONE, 3, RUNNER_STATE_RUN, 1},
        {"boss kind 4 swaps left", 60.0f, 4, 0, LEFT, 0, RUNNER_STATE_RUN, 2},
        {"boss kind 4 swaps command 4", 60.0f, 4, 0, NONE, 4, RUNNER_STATE_RUN, 0},
        {"unknown command", 60.0f, 0, 0, NONE, 7, RUNNER_STATE_RUN, 1},
    };
    for (const InputCase& c : cases) {
        SCOPED_TRACE(c.what);
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        run = std::make_unique<RunFixture>();
        stage = std::make_unique<StageFixture>();
        ASSERT_NE(CGameInput_Create(stage->Root()), nullptr);
        // Needs the new stage from above, and comes before the runner so that the phase is current
        // when the input arrives.
        if (c.bossKind != 0) Boss(c.bossKind);
        StartRunning(c.travelled);
        // Set after StartRunning, which makes a new runner and would lose the flag.
        if (c.prepare == 1) runner->inSetPiece = 1;
        if (c.prepare == 2) runner->dashing = 1;
        if (c.prepare == 3) runner->stumbling = 1;
        if (c.key != NONE) {
            inputtest::PushKey(Scancode(c.key), true);
            OxKeybdServerTick();
            DevInput_Update();
            // Only the input step runs, not a full frame, so the state checked is the one the
            // input chose, such as ROLL_START.
            runner->HandleInput();
            // The keyboard server outlives the case, so the key must be up again before the next
            // one starts.
            inputtest::PushKey(Scancode(c.key), false);
            OxKeybdServerTick();
            DevInput_Update();
        } else {
            // Commands reach the runner without the keyboard, yet the table expects boss phases to
            // refuse or swap them just like keys.
            runner->InputCommand(c.command);
        }
        EXPECT_EQ(runner->moveState, c.expectedState);
        EXPECT_EQ(tracker->GetLane(), c.expectedLane);
        // A lane change is under way exactly when the lane differs from 1, so a refused input must
        // not start a blend either.
        EXPECT_EQ(runner->laneChanging, c.expectedLane != 1 ? 1 : 0);
    }
}

TEST_F(RunnerMovesTest, LaneChangesBlendOverEightFramesAndNeverPassLaneTwo) {
    StartRunning();
    Frame(RIGHT);
    EXPECT_EQ(tracker->GetLane(), 2);
    EXPECT_EQ(runner->laneChanging, 1);
    // Seven advances so far, counting the one in the frame of the press, and the blend still runs.
    Frames(6);
    EXPECT_EQ(runner->laneChanging, 1);
    Frame();  // the eighth advance ends the blend
    EXPECT_EQ(tracker->IsLaneChangeIdle(), 1);
    EXPECT_EQ(runner->laneChanging, 0);
    // Already in the last lane: the press must neither move the runner nor start a blend.
    Frame(RIGHT);
    EXPECT_EQ(tracker->GetLane(), 2);
    EXPECT_EQ(runner->laneChanging, 0);
    Frame(LEFT);
    Frame(LEFT);  // a second change during the blend restarts it
    EXPECT_EQ(tracker->GetLane(), 0);
    ASSERT_NE(tracker->GetLaneChangeBlend(), nullptr);
    // The value after a single advance of a new blend. Had the first change simply carried on, two
    // advances would have taken it further.
    EXPECT_NEAR(tracker->GetLaneChangeBlend()->GetProgress(), 0.04f, 1e-6f);
}

} // namespace
