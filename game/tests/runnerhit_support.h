// A runner without a scene on the score task's test clock: the power-up states enabled, the
// script numbers and rules the hit rules read, a stage track info for the clearing of the track,
// and track entities with bodies of every collision kind. Main thread only.
#pragma once

#include "app/event_dispatch.h"
#include "sound_support.h"
#include "boss/battle_system.h"
#include "runner/char_tracker.h"
#include "runner/character.h"
#include "runner/powerups.h"
#include "runner/runner_hits.h"
#include "scene/rigid_body.h"
#include "score_test_support.h"
#include "sound/se_package.h"
#include "sound/sound_mgr.h"
#include "track/testing/track_fixture.h"
#include "track/track_gen.h"

#include <memory>
#include <string>
#include <vector>

namespace runnerhit_test {

using namespace track_testing;

// Collision categories of the entity bodies.
constexpr uint32_t kEnemyBody = 0x1000000;
constexpr uint32_t kObstacleBody = 0x4000000;
constexpr uint32_t kCapsuleBody = 0x8000000;
constexpr uint32_t kRingBody = 0x20000000;
constexpr uint32_t kTrackObjectBody = 0x80000000u;

class RunnerHitTest : public ScoreTest {
protected:
    void SetUp() override {
        ScoreTest::SetUp();
        SoundTest_Init();
        Run("STUMBLE_REDUCE_SPEED_RATE = 0.5;"
            "function GetMagnetDuration(level, mode) MAGNET_ARGS = {level, mode}; return 5 end;"
            "function GetShieldDuration(level, mode) return 4 end;"
            "ITEM_RATIO = 0; function GetItemRatio(mode, redemption) return ITEM_RATIO end");
        MakeScore();
        m_score->m_uElapsedMs = 0;  // the play clock is not over
        runner = new Character(false, 0);
        EventDispatch::GenerateEventNoArg("OnNewGameStarted");
    }
    void TearDown() override {
        for (TestEntity* e : entities) e->Release();
        entities.clear();
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        run.reset();
        stage.reset();
        delete boss;
        boss = nullptr;
        SoundTest_Exit();
        QeSePackage_ClearReceived();
        ScoreTest::TearDown();
        EventDispatch::Clear();
    }

    // An entity of collision kind `kind` and track kind `trackKind`, with a box body of the
    // category `group`.
    TestEntity* Entity(int32_t kind, int32_t trackKind, uint32_t group) {
        auto* e = new TestEntity();
        e->collisionKind = kind;
        e->SetTrackKind(trackKind);
        e->MakeBoxBody(ZeVector3{0.5f, 0.5f, 0.5f}, Translation(0, 0, 0), group);
        entities.push_back(e);
        return e;
    }
    // A contact of the runner's sweep with the entity's body.
    static Contact Touch(TestEntity* e) {
        Contact c{};
        c.other = e->GetCollisionBody();
        c.other_flags = c.other->GetCollisionGroup();
        return c;
    }
    static Contact Surface(uint32_t flags) {
        Contact c{};
        c.other_flags = flags;
        c.point = ZeVector3{1.0f, 2.0f, 3.0f};
        c.normal = ZeVector3{0.0f, 1.0f, 0.0f};
        return c;
    }
    void SetRings(int32_t n) { m_score->m_iRingCounter = n; }
    void SetTimeOver() { m_score->m_uElapsedMs = 60000; }

    // A straight run of `pieces` pieces of 100 units with the stage's track info and a tracker.
    void BuildRun(int pieces = 3) {
        stage = std::make_unique<StageFixture>();
        run = std::make_unique<RunFixture>();
        for (int i = 0; i < pieces; ++i) run->AddStraight(100.0f);
        run->Build();
        runner->hasTracker = 0;
        runner->tracker = new CharacterTracker(runner);
        runner->trackerCreated = 1;
    }
    // Cue ids of the sound effects played since the last call.
    static std::vector<int> Cues() {
        std::vector<int> cues;
        for (const SoundRequest& r : QeSePackage_Received()) cues.push_back(r.cueIndex);
        QeSePackage_ClearReceived();
        return cues;
    }
    // Counts the raises of an event.
    struct EventCounter {
        explicit EventCounter(const char* name) { EventDispatch::AddListener(name, this, &EventCounter::On, 1); }
        ~EventCounter() { EventDispatch::RemoveOwner(this); }
        void On(void* arg) {
            ++count;
            last = arg;
        }
        int count = 0;
        void* last = nullptr;
    };

    Character* runner = nullptr;
    std::vector<TestEntity*> entities;
    std::unique_ptr<StageFixture> stage;
    std::unique_ptr<RunFixture> run;
    BossBattleSystem* boss = nullptr;
};

} // namespace runnerhit_test
