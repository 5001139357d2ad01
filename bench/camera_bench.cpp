// The game camera's frame and the set-piece camera's set-up: one manager update in the runner
// camera mode with the follow camera current while a blend from the death camera still runs, and
// one Setup of a set piece with 16 keys, each against the two track-transform evaluations the
// follow camera makes every frame, timed alone on the same run.
#include "bench_ratio.h"

#include "app/display_mode.h"
#include "app/frame_timer.h"
#include "app/pause_mgr.h"
#include "app/script_mgr.h"
#include "rovane/rv_task.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_setpiece.h"
#include "runner/camera_table.h"
#include "runner/camera_types.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "track/testing/track_fixture.h"
#include "track/track_piece.h"
#include "zerith/ze_container.h"

#include <cmath>
#include <cstdio>
#include <memory>

namespace {

constexpr int kSetPieceKeys = 16;

// A runner on a long straight with the camera table and the camera control manager up, the
// manager in the runner camera mode.
class CameraRun {
public:
    CameraRun() {
        PauseMgr_Reset();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        ScriptMgr_Init();
        DisplayModeResetForTest();
        ZeObjectManagerCreate(nullptr);
        CameraTableCreate();
        system = std::make_unique<RvTaskSystem>();
        top = new RvTask(system.get());
        mgr = CCamCtrlMgr::Create(top);
        run = std::make_unique<track_testing::RunFixture>();
        run->AddStraight(2000.0f);
        run->Build();
        runner =
            new Character(false, 0, ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, ZeQuaternion{0.0f, 0.0f, 0.0f, 1.0f});
        tracker = new CharacterTracker(runner);
        runner->tracker = tracker;
        runner->trackerCreated = 1;
        runner->introRun = 0;
        runner->currentSpeed = 35.0f;
        for (int i = 0; i < 30; ++i)
            tracker->Advance();
        CameraChangeControlMode(CAMCTRL_VELOTREK, 0.0f);
    }
    ~CameraRun() {
        runner->Release();
        system->KillAllRoots();
        system->Sweep();
        system.reset();
        run.reset();
        CameraTableDestroy();
        ZeObjectManagerDestroy();
        DisplayModeResetForTest();
        ScriptMgr_Exit();
        FrameTimer_Exit();
        PauseMgr_Reset();
    }
    // Death camera first, then a follow-camera blend long enough never to end while timed.
    void BlendFromDeathCamera() {
        CameraChangeType(CAMTYPE_DEATH, 0.0f);
        if (mgr != nullptr)
            mgr->Update();
        CameraChangeType(CAMTYPE_FOLLOW, 1.0e9f);
    }

    std::unique_ptr<RvTaskSystem> system;
    RvTask* top = nullptr;
    CCamCtrlMgr* mgr = nullptr;
    std::unique_ptr<track_testing::RunFixture> run;
    Character* runner = nullptr;
    CharacterTracker* tracker = nullptr;
};

// 16 guide points along the piece and key poses beside and above them, turning slowly.
struct SetPieceBlock {
    SetPieceBlock() {
        for (int i = 0; i < kSetPieceKeys; ++i) {
            const float z = 5.0f * float(i);
            guides[i] = TrackCameraKey{ZeVector{0.0f, 0.0f, z, 0.0f}, ZeVector{0.0f, 0.0f, 0.0f, 0.0f}};
            poses[i] = TrackCameraKey{ZeVector{3.0f * std::sin(0.3f * float(i)), 2.0f, z, 0.0f},
                                      ZeVector{0.0f, 4.0f * float(i), 0.0f, 0.0f}};
        }
        block.count = kSetPieceKeys;
        block.endFrame = kSetPieceKeys - 2;
        block.characterKeys = guides;
        block.transformKeys = poses;
    }
    TrackCameraKey guides[kSetPieceKeys];
    TrackCameraKey poses[kSetPieceKeys];
    TrackCameraBlock block;
};

ZeMatrix Identity() {
    ZeMatrix m{};
    m.m[0] = m.m[5] = m.m[10] = m.m[15] = 1.0f;
    return m;
}

void BM_CameraFrame_FollowBlend(benchmark::State& state) {
    CameraRun run;
    if (run.mgr == nullptr) {
        state.SkipWithError("no camera control manager");
        return;
    }
    run.BlendFromDeathCamera();
    if (run.mgr->m_currentType != CAMTYPE_FOLLOW || run.mgr->m_previousType != CAMTYPE_DEATH) {
        state.SkipWithError("the blend from the death camera did not start");
        return;
    }
    for (auto _ : state) {
        run.mgr->Update();
        benchmark::DoNotOptimize(run.mgr->m_blendElapsed);
    }
}

void BM_SetPieceSetup_16Keys(benchmark::State& state) {
    CameraRun run;
    auto* setPiece = dynamic_cast<CCameraTypeSetPiece*>(CameraGetTypeObject(CAMTYPE_SETPIECE));
    if (setPiece == nullptr) {
        state.SkipWithError("no set-piece camera");
        return;
    }
    SetPieceBlock data;
    const ZeMatrix piece = Identity();
    for (auto _ : state) {
        setPiece->Setup(piece, &data.block, piece);
        benchmark::DoNotOptimize(setPiece->GetSegments().data());
    }
}

// What the follow camera asks of the track every frame: the transform ahead and the one here.
void BM_CameraFrame_TrackTransforms(benchmark::State& state) {
    CameraRun run;
    ZeMatrix ahead, here;
    for (auto _ : state) {
        benchmark::DoNotOptimize(CharacterGetTrackTransformAt(&ahead, 14.0f, 0));
        benchmark::DoNotOptimize(CharacterGetTrackTransformAt(&here, 0.0f, 0));
        benchmark::ClobberMemory();
    }
}

BENCHMARK(BM_CameraFrame_FollowBlend)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_SetPieceSetup_16Keys)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_CameraFrame_TrackTransforms)->Unit(benchmark::kMicrosecond);

} // namespace

int main(int argc, char** argv) {
    return bench::RunBenchmarks(argc, argv, [](const bench::RatioReporter& reporter) {
        reporter.PrintRatio("camera frame", "BM_CameraFrame_FollowBlend", "BM_CameraFrame_TrackTransforms");
        reporter.PrintRatio("set-piece set-up", "BM_SetPieceSetup_16Keys", "BM_CameraFrame_TrackTransforms");
        const char* names[] = {"BM_CameraFrame_FollowBlend", "BM_SetPieceSetup_16Keys"};
        for (const char* name : names) {
            double seconds = 0.0;
            if (reporter.Seconds(name, &seconds)) {
                std::printf("%s%s %.4f ms (%.3f%% of the 16.683 ms frame at 59.94 Hz)\n",
                            reporter.BriefMark(), name, seconds * 1e3, seconds * 1e3 / 16.683 * 100.0);
            }
        }
    });
}
