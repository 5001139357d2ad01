// A runner on a hand-built run at a fixed 60 Hz frame delta, with the script state up (for the
// script numbers the tracker reads) and the stage's track info.
#pragma once

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/script_mgr.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "script_test_support.h"
#include "track/spline_tracker.h"
#include "track/testing/track_fixture.h"
#include "track/track_gen.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>

namespace runnertrack_test {

using namespace track_testing;

class RunnerTrackTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        run = std::make_unique<RunFixture>();
    }
    void TearDown() override {
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        tracker = nullptr;
        if (bodyNode != nullptr) {
            bodyNode->DetachObject();
            bodyNode->Release();
        }
        bodyNode = nullptr;
        stage.reset();
        run.reset();
        EventDispatch::Clear();
        GameSpeed = 1.0f;
        FrameTimer_Exit();
        ScriptTest::TearDown();
    }

    // Builds the run, then a runner with a tracker on it at `speed` units a second.
    void Start(float speed) {
        run->Build();
        runner = new Character(false, 0);
        runner->hasTracker = 0;
        tracker = new CharacterTracker(runner);
        runner->tracker = tracker;
        runner->trackerCreated = 1;
        runner->currentSpeed = speed;
    }
    // A holder entity on a body node of its own for the runner (the runner releases the entity).
    void GiveBody() {
        bodyNode = new SceneNode();
        bodyNode->InitWithMatrix(nullptr, nullptr);
        auto* holder = new EntityObj(nullptr, true, nullptr);
        bodyNode->AttachObject(holder);
        runner->holderEntity = holder;
    }
    void Advance(int frames = 1) {
        for (int i = 0; i < frames; ++i) tracker->Advance();
    }
    static void SetNumber(const char* name, float value) {
        ScriptMgr_RunString(std::string(name) + " = " + std::to_string(value));
    }

    std::unique_ptr<RunFixture> run;
    std::unique_ptr<StageFixture> stage;
    Character* runner = nullptr;
    CharacterTracker* tracker = nullptr;
    SceneNode* bodyNode = nullptr;
};

inline ZeVector3 TranslationOf(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }

inline float Distance(const ZeVector3& a, const ZeVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

} // namespace runnertrack_test
