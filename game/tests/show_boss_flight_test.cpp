// The runner's side of the boss fight with the real battle: the spring that carries the runner up
// to the boss (the battle advanced to its vulnerable phase and the attack begun), the wait at the
// top for the attack's gesture result with the player's final event applied once, and the attack
// flight of every hit, which takes the runner to the struck point and back on the attack's clock.
#include "runner/character.h"
#include "runner/player_mgr.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"

#include "boss_fight_support.h"

#include <cmath>
#include <vector>

namespace boss_fight_test {
namespace {

ZeVector3 Point(const ZeVector& v) { return ZeVector3{v.x, v.y, v.z}; }

float Distance(const ZeVector3& a, const ZeVector3& b) {
    return std::sqrt((a.x - b.x) * (a.x - b.x) + (a.y - b.y) * (a.y - b.y) + (a.z - b.z) * (a.z - b.z));
}

ZeVector3 Lerp(const ZeVector3& a, const ZeVector3& b, float k) {
    return ZeVector3{a.x + (b.x - a.x) * k, a.y + (b.y - a.y) * k, a.z + (b.z - a.z) * k};
}

// The world position of a point given in a model's space.
ZeVector3 InWorld(const ZeMatrix& world, const ZeMatrix& local) {
    const ZeVector p = {local.m[12], local.m[13], local.m[14], 1.0f};
    ZeVector out;
    ZeMatrixTransformPoint(&out, &world, &p);
    return Point(out);
}

ZeVector3 OnBoss(const Boss* boss, const ZeMatrix& local) {
    ZeMatrix world;
    boss->GetWorldMatrix(&world);
    return InWorld(world, local);
}

// One attack flight as the runner flew it, frame by frame after the runner's update.
struct Flight {
    int32_t hit = -1;
    bool succeeding = true;
    float inTime = 0.0f;    // as recorded when the flight started
    float backTime = 0.0f;
    ZeVector3 start;        // the runner where the flight started
    ZeVector3 target;       // the struck point on the boss at that moment
    ZeMatrix bossWorld;     // the boss's world matrix then
    ZeVector3 from, to;     // the runner's flyFrom and flyTo after the turn
    ZeVector3 bossAtTurn;
    int approachFrames = 0;  // frames in phase 2 with approach time left
    int returnFrames = 0;    // frames in phase 3 with return time left
    float worstApproach = 0.0f;  // largest miss of the position the attack's clock gives
    float worstReturn = 0.0f;
    bool arrivedWhenTimeRanOut = false;  // at flyTo on the first frame without approach time
    bool backWhenTimeRanOut = false;     // at flyFrom and idle on the first frame without return time
    bool nearBeforeArrival = false;      // at flyTo already while approach time was left
};

class RunnerBossFlightTest : public BossFightTest {
protected:
    void SetUp() override {
        BossFightTest::SetUp();
        ASSERT_NE(CPlayerMgr::Create(root_), nullptr);
        player = g_pPlayerMgr->GetPlayer(0);
        ASSERT_NE(player, nullptr);
        player->lives = 3;
    }
    void TearDown() override {
        if (runner != nullptr) runner->Release();
        runner = nullptr;
        if (bodyNode != nullptr) {
            bodyNode->DetachObject();
            bodyNode->Release();
        }
        bodyNode = nullptr;
        BossFightTest::TearDown();
    }

    // The battle of a play kind prepared and started at its first phase, and a runner (slot 0)
    // on a body node of its own, still on the ground.
    void Begin(int32_t mode) {
        flights.clear();
        lastPhase = 0;
        PrepareBattle(mode, false, 0, 1, 0);
        if (HasFatalFailure()) return;
        gesture = attack->GetGesture();
        ASSERT_NE(gesture, nullptr);
        battle->Enable();
        MakeRunner();
    }
    void MakeRunner() {
        // The whole runner for its spring curve; the body node is the test's own.
        runner = new Character(false, 0, ZeVector{0.0f, 0.0f, 0.0f, 1.0f}, ZeQuaternion{0.0f, 0.0f, 0.0f, 1.0f});
        ASSERT_EQ(g_pFirstCharacter, runner);
        ASSERT_EQ(runner->holderEntity, nullptr) << "no scene root here";
        bodyNode = new SceneNode();
        bodyNode->InitWithMatrix(nullptr, nullptr);
        auto* holder = new EntityObj(nullptr, true, nullptr);
        bodyNode->AttachObject(holder);
        runner->holderEntity = holder;
        runner->SetBodyPosition(ZeVector{0.0f, 0.0f, 0.0f, 1.0f});
    }

    // A frame of the tasks, then the runner's spring and flight as its own frame runs them.
    void Step(int32_t key) {
        if (key >= 0) {
            Frame({key});
        } else {
            Frame();
        }
        runner->UpdateSpring();
        runner->UpdateBossFlight();
        Observe();
    }

    // Plays the attack to its end with the right answer unless `answer` replaces it (-1: none).
    template <typename F>
    void Play(F answer, int limit = 4000) {
        for (int i = 0; i < limit && attack->GetAttackState() != -1; ++i) {
            int32_t key = -1;
            if (gesture->GetState() == 3 && attack->IsGestureOpen() && gesture->IsInputTaken() == 0) {
                if (attack->GetHitIndex() < 2) {
                    key = gesture->GetTarget();
                } else if (TapOnTarget()) {
                    key = kEnter;
                }
                key = answer(attack->GetHitIndex(), key);
            }
            Step(key);
        }
    }

    // Records the flights: the start, the turn and the end, and how far each frame's position is
    // from the one the attack's times left give.
    void Observe() {
        const ZeVector3 at = Point(runner->GetBodyPosition());
        if (runner->flyPhase == 2 && lastPhase != 2) {
            // The flight started this frame (phase 1 has passed into 2 already).
            Flight f;
            f.hit = attack->GetHitIndex();
            f.inTime = runner->flyInTime;
            f.backTime = runner->flyBackTime;
            f.start = runner->flyFrom;
            ZeMatrix point;
            attack->GetHitPointMatrix(&point);
            f.target = OnBoss(boss, point);
            boss->GetWorldMatrix(&f.bossWorld);
            flights.push_back(f);
        }
        if (!flights.empty()) {
            Flight& f = flights.back();
            if (runner->flyPhase == 2) {
                const float r = attack->slowLead;
                if (r > 0.0f && lastPhase == 2) {
                    ++f.approachFrames;
                    const ZeVector3 want = Lerp(f.start, runner->flyTo, 1.0f - r / f.inTime);
                    f.worstApproach = std::max(f.worstApproach, Distance(at, want));
                    if (Distance(at, runner->flyTo) < 1e-4f) f.nearBeforeArrival = true;
                }
            } else if (runner->flyPhase == 3 && lastPhase == 2) {
                f.arrivedWhenTimeRanOut = attack->slowLead <= 0.0f && Distance(at, runner->flyTo) < 1e-4f;
                f.succeeding = attack->succeeding;
                f.from = runner->flyFrom;
                f.to = runner->flyTo;
                ZeVector b;
                boss->GetPosition(&b);
                f.bossAtTurn = Point(b);
            } else if (runner->flyPhase == 3) {
                const float r = attack->slowLength;
                if (r > 0.0f) {
                    ++f.returnFrames;
                    const ZeVector3 want = Lerp(f.to, f.from, 1.0f - r / f.backTime);
                    f.worstReturn = std::max(f.worstReturn, Distance(at, want));
                }
            } else if (runner->flyPhase == 0 && lastPhase == 3) {
                f.backWhenTimeRanOut = attack->slowLength <= 0.0f && Distance(at, f.from) < 1e-4f;
            }
        }
        lastPhase = runner->flyPhase;
    }

    // The spring up to the boss and its rise to the top, where the runner waits for the result.
    void SpringToTheTop() {
        runner->SpringStart();
        ASSERT_EQ(runner->springPhase, 8);
        for (int i = 0; i < 200 && runner->springPhase == 8; ++i) Step(-1);
        ASSERT_EQ(runner->springPhase, 9);
    }

    CPlayer* player = nullptr;
    Character* runner = nullptr;
    SceneNode* bodyNode = nullptr;
    std::vector<Flight> flights;
    int32_t lastPhase = 0;
};

TEST_F(RunnerBossFlightTest, ASpringInAnActiveBattleSkipsToTheVulnerablePhaseAndBeginsTheAttack) {
    struct Row {
        const char* name;
        bool enable;
        int32_t springPhase;
        bool attackBegun;
    };
    const Row rows[] = {{"battle running", true, 8, true}, {"battle prepared, not started", false, 1, false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        SetPlay(kArcade, 1);
        ASSERT_NE(DiffMgr_Create(root_), nullptr);
        battle = BossBattleSystem::Create(root_);
        battle->Prepare();
        attack = battle->GetBoss()->GetAttack();
        if (r.enable) battle->Enable();
        MakeRunner();
        log.clear();
        runner->SpringStart();
        EXPECT_EQ(runner->moveState, RUNNER_STATE_SPRING);
        EXPECT_EQ(runner->springPhase, r.springPhase);
        EXPECT_EQ(runner->cloudsOn, r.enable ? 0 : 1) << "no clouds on the way up to the boss";
        EXPECT_EQ(attack->GetAttackState(), r.attackBegun ? 0 : -1);
        if (r.enable) {
            // Every phase before the first of kind 8 was ended in turn.
            ASSERT_NE(battle->GetCurrentPhase(), nullptr);
            EXPECT_EQ(battle->GetCurrentPhase()->kind, 8);
            std::vector<std::string> starts;
            for (const std::string& line : log) {
                if (line.rfind("start ", 0) == 0) starts.push_back(line);
            }
            ASSERT_FALSE(starts.empty());
            EXPECT_EQ(starts.back(), "start " + std::to_string(battle->GetPhaseIndex()));
            EXPECT_TRUE(attack->IsActive());
            // The attack then runs from the runner's call alone.
            Step(-1);
            Step(-1);
            EXPECT_TRUE(Seen("OnBossAttackGestureStart"));
        } else {
            EXPECT_EQ(battle->GetPhaseIndex(), -1);
        }
        TearDown();
        SetUp();
    }
}

TEST_F(RunnerBossFlightTest, TheTopListensForTheGestureResultAndEndsThePlayOnce) {
    struct Row {
        const char* name;
        int failHit;  // -1: every answer right
        int32_t springPhase;
        const char* endEvent;
    };
    const Row rows[] = {{"won", -1, 10, "OnBossAttackGestureEndSuccess"},
                        {"a wrong arrow at hit 0", 0, 11, "OnBossAttackGestureEndFailure"},
                        {"no tap at hit 2", 2, 11, "OnBossAttackGestureEndFailure"}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        Begin(kArcade);
        runner->SpringStart();
        // A result before the top is not heard: the runner still rises.
        EventDispatch::GenerateEventNoArg(r.endEvent);
        Step(-1);
        EXPECT_EQ(runner->springPhase, 8);
        SpringToTheTop();
        EXPECT_EQ(player->lives, 3);
        Play([&r](int hit, int32_t key) {
            if (hit != r.failHit) return key;
            return hit < 2 ? (key + 1) % 4 : -1;
        });
        ASSERT_EQ(attack->GetAttackState(), -1);
        EXPECT_TRUE(Seen(r.endEvent));
        for (int i = 0; i < 5; ++i) Step(-1);
        EXPECT_EQ(runner->springPhase, r.springPhase);
        EXPECT_EQ(runner->gestureDone, 1.0f);
        EXPECT_EQ(player->lives, 0) << "event 6 takes every life";
        // The listeners are gone: neither result is heard again, and the event is not repeated.
        player->lives = 3;
        EventDispatch::GenerateEventNoArg("OnBossAttackGestureEndSuccess");
        EventDispatch::GenerateEventNoArg("OnBossAttackGestureEndFailure");
        for (int i = 0; i < 5; ++i) Step(-1);
        EXPECT_EQ(runner->springPhase, r.springPhase);
        EXPECT_EQ(player->lives, 3);
        TearDown();
        SetUp();
    }
}

TEST_F(RunnerBossFlightTest, TheGestureStartStopsAFlightAndBothResultsTakeTheirPaths) {
    // The attack raises its start before the runner is at the top; raised while the runner
    // waits there, it ends any flight.
    Begin(kArcade);
    SpringToTheTop();
    runner->flyPhase = 3;
    EventDispatch::GenerateEventNoArg("OnBossAttackGestureStart");
    EXPECT_EQ(runner->flyPhase, 0);
    EXPECT_EQ(runner->springPhase, 9);
    // The first result wins: a failure after a success changes nothing.
    EventDispatch::GenerateEventNoArg("OnBossAttackGestureEndSuccess");
    EXPECT_EQ(runner->springPhase, 10);
    Step(-1);
    EventDispatch::GenerateEventNoArg("OnBossAttackGestureEndFailure");
    Step(-1);
    EXPECT_EQ(runner->springPhase, 10);
    EXPECT_EQ(player->lives, 0);
}

TEST_F(RunnerBossFlightTest, EachHitFliesToTheStruckPointAndBackOnTheAttacksTimes) {
    Begin(kArcade);
    SpringToTheTop();
    Play([](int, int32_t key) { return key; });
    ASSERT_EQ(attack->GetAttackState(), -1);
    ASSERT_TRUE(attack->succeeding);
    ASSERT_EQ(flights.size(), 3u) << "one flight for each hit";
    for (size_t i = 0; i < flights.size(); ++i) {
        const Flight& f = flights[i];
        SCOPED_TRACE(i);
        const BossHitPoint* hit = attack->GetHitPoint(static_cast<int>(i));
        ASSERT_NE(hit, nullptr);
        EXPECT_EQ(f.hit, static_cast<int32_t>(i));
        // The hit record's times: the approach is its lead, the return its length.
        EXPECT_FLOAT_EQ(f.inTime, hit->lead);
        EXPECT_FLOAT_EQ(f.backTime, hit->length);
        // The approach follows the attack's clock and arrives when the lead has run out, the
        // return likewise with the length.
        EXPECT_GT(f.approachFrames, 1);
        EXPECT_GT(f.returnFrames, f.approachFrames) << "the return is the longer part";
        EXPECT_LT(f.worstApproach, 1e-3f);
        EXPECT_LT(f.worstReturn, 1e-3f);
        EXPECT_FALSE(f.nearBeforeArrival);
        EXPECT_TRUE(f.arrivedWhenTimeRanOut);
        EXPECT_TRUE(f.backWhenTimeRanOut);
        // Hits 0 and 1 fly to the struck point and back to where the runner took off; the
        // final hit comes back 1.5 lower.
        EXPECT_LT(Distance(f.to, f.target), 1e-3f);
        ZeVector3 back = f.start;
        if (i == 2) back.y -= 1.5f;
        EXPECT_LT(Distance(f.from, back), 1e-3f);
    }
    EXPECT_GT(Distance(flights[0].target, flights[0].start), 1.0f) << "the struck point is away from the runner";
    EXPECT_EQ(runner->flyPhase, 0);
}

TEST_F(RunnerBossFlightTest, AMissFliesToTheMovedPointAndReturnsBehindTheBoss) {
    struct Row {
        const char* name;
        int failHit;
        const char* missTimes;  // the rule's answer for its third time
        bool lowered;           // the target sank during the approach
    };
    const Row rows[] = {{"wrong arrow at hit 0", 0, "0.3", false},
                        {"no tap at hit 2, sinking from 0.1 s", 2, "0.1", true},
                        {"no tap at hit 2, sample times", 2, "0.3", false}};
    for (const Row& r : rows) {
        SCOPED_TRACE(r.name);
        ASSERT_TRUE(ScriptMgr_RunString(std::string("function GetBossHitMissTimes(n) if n == 3 then return ") +
                                        r.missTimes + " end return 0.3 end"));
        Begin(kArcade);
        SpringToTheTop();
        ZeMatrix before;
        Play([&r, &before, this](int hit, int32_t key) {
            if (hit != r.failHit) return key;
            attack->GetHitPointMatrix(&before);
            return hit < 2 ? (key + 1) % 4 : -1;
        });
        ASSERT_EQ(attack->GetAttackState(), -1);
        std::string hits;
        for (const Flight& g : flights) hits += std::to_string(g.hit) + (g.succeeding ? "+ " : "- ");
        ASSERT_EQ(flights.size(), static_cast<size_t>(r.failHit + 1)) << "no flights after the miss: " << hits;
        const Flight& f = flights.back();
        EXPECT_FALSE(f.succeeding);
        // The miss moves the struck point before the flight starts.
        static const float kMoves[3][3] = {{9.0f, 1.0f, -20.0f}, {-10.0f, 1.0f, -20.0f}, {-2.0f, 12.0f, -20.0f}};
        ZeMatrix moved = before;
        moved.m[12] += kMoves[r.failHit][0];
        moved.m[13] += kMoves[r.failHit][1];
        moved.m[14] += kMoves[r.failHit][2];
        const ZeVector3 target = InWorld(f.bossWorld, moved);
        EXPECT_LT(Distance(f.target, target), 1e-3f);
        EXPECT_NEAR(f.to.x, target.x, 1e-3f);
        EXPECT_NEAR(f.to.z, target.z, 1e-3f);
        if (r.lowered) {
            EXPECT_LT(f.to.y, target.y - 0.29f);
        } else {
            EXPECT_NEAR(f.to.y, target.y, 1e-3f);
        }
        EXPECT_TRUE(f.arrivedWhenTimeRanOut);
        // A miss does not return to the take-off point but behind the boss.
        const ZeVector3 behind = {f.bossAtTurn.x, f.bossAtTurn.y, f.bossAtTurn.z + 50.0f};
        EXPECT_LT(Distance(f.from, behind), 1e-3f);
        EXPECT_TRUE(f.backWhenTimeRanOut);
        TearDown();
        SetUp();
    }
}

TEST_F(RunnerBossFlightTest, WithoutABattleTheAttackStartDoesNothingAndAFlightTurnsBackAtOnce) {
    MakeRunner();
    CharacterBossAttackStart();
    EXPECT_EQ(runner->flyPhase, 0);
    // A flight whose battle has gone turns back at once and ends where it took off.
    runner->flyFrom = ZeVector3{1.0f, 2.0f, 3.0f};
    runner->flyTo = ZeVector3{4.0f, 5.0f, 6.0f};
    runner->flyInTime = 0.2f;
    runner->flyPhase = 1;
    runner->UpdateBossFlight();
    EXPECT_EQ(runner->flyPhase, 2);
    runner->UpdateBossFlight();
    EXPECT_EQ(runner->flyPhase, 3);
    EXPECT_LT(Distance(Point(runner->GetBodyPosition()), runner->flyTo), 1e-5f);
    runner->UpdateBossFlight();
    EXPECT_EQ(runner->flyPhase, 0);
    EXPECT_LT(Distance(Point(runner->GetBodyPosition()), ZeVector3{1.0f, 2.0f, 3.0f}), 1e-5f);
}

}  // namespace
}  // namespace boss_fight_test
