// The battle system's phase list and its timing: the lists of arcade and redemption play, the
// boss template, the arcade sequence on the boss-stage run with its events and camera switches,
// and the timing rules (leftovers, grouped missile phases, zero lengths, a second Enable or
// Prepare).
#include "app/diff_mgr.h"
#include "boss/boss.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_types.h"
#include "track/background_mgr.h"
#include "track/gameplay_template.h"
#include "track/track_gen.h"
#include "track/track_piece.h"
#include "zerith/ze_scalar.h"

#include "boss_system_support.h"

#include <cstdio>

namespace boss_system_test {
namespace {

// The expected values that differ from phase to phase. Those shared by all phases of a case, such
// as the track flags and the boss template, are checked directly in the loop.
struct PhaseRow {
    const char* name;
    int32_t kind;
    int32_t camera;
    float duration;
    // The length right after Prepare. In arcade play it is 0 at that point and filled in when the
    // boss stage's track is generated.
    float trackLength;
};

// The ordinal of "bossstraight1" among the boss templates of the loaded list; -1 without it.
int BossStraightOrdinal() {
    int ordinal = 0;
    for (const auto& t : GameplayTemplateGetAll()) {
        // Only boss battle templates count toward the ordinal, so it is an index among those and
        // not a position in the whole list.
        if (t->GetType() != GT_TYPE_BOSS_BATTLE) continue;
        // Matched as a part of the name, so a longer name that contains it is found too.
        if (std::strstr(t->GetName(), "bossstraight1") != nullptr) return ordinal;
        ++ordinal;
    }
    return -1;
}

class BossPhaseTest : public BossSystemTest {
protected:
    void TearDown() override {
        GameplayTemplateFreeAll();
        BossSystemTest::TearDown();
    }
    // A difficulty task with one missile pattern (lead 6.0 s, two entries) and gesture windows
    // 1.5, 1.25 and 1.0 in row 0.
    void MakeDifficulty() {
        // Not deleted here: the task hangs under root_, and a test that wants it gone earlier
        // kills it through g_CDiffMgr.
        CDiffMgr* diff = new CDiffMgr(root_);
        MissileSet set;
        // Becomes the duration of the missile phase. Without a difficulty task that duration is 0.
        set.lead = 6.0f;
        // The fields turn into the step's fire delay, track offset, lanes and speed bonus. Bits 2
        // and 8 stand for the two outer lanes and 4 for the middle one, so 2 | 8 is expected as
        // lanes {1, 0, 1}.
        set.entries.push_back(MissileEntry{1.0f, 30.0f, 2 | 8, 0.5f});
        set.entries.push_back(MissileEntry{0.0f, 20.0f, 4, 1.0f});
        diff->m_MissileSets.push_back(set);
        diff->m_fGestureParam[0] = 1.5f;
        diff->m_fGestureParam[1] = 1.25f;
        diff->m_fGestureParam[2] = 1.0f;
    }
};

TEST_F(BossPhaseTest, PhaseListsByModeOptionAndDifficultyTask) {
    const std::vector<PhaseRow> arcade = {
        {"Arrive", 0, 0, 1.0f, 0.0f},
        {"Intro", 1, 1, 5.0f, 0.0f},
        {"Attack Missle", 4, 2, 6.0f, 0.0f},
        {"Transition to Vulnerable", 7, 0, 2.0f, 0.0f},
        {"Vulnerable", 8, 0, 15.0f, 0.0f},
        {"Finish", 10, 3, 2.0f, 0.0f},
    };
    // Without the difficulty task the list keeps all six phases; the missile phase only loses its
    // duration and its steps.
    std::vector<PhaseRow> arcadeBare = arcade;
    arcadeBare[2].duration = 0.0f;
    const struct {
        const char* label;
        int32_t mode;
        int32_t option68;
        bool difficulty;
        std::vector<PhaseRow> phases;
    } cases[] = {
        {"arcade", 1, 0, true, arcade},
        {"arcade, option ignored", 1, 1, true, arcade},
        {"arcade without difficulty task", 1, 0, false, arcadeBare},
        {"redemption", 0, 0, true, {{"Transition to Vulnerable", 7, 0, 2.0f, 171.0f}, {"Finish", 10, 3, 2.0f, 0.0f}}},
        {"redemption with option 68",
         0,
         1,
         true,
         {{"Transition to Vulnerable", 7, 0, 2.0f, 347.0f},
          {"Vulnerable", 8, 0, 15.0f, 0.0f},
          {"Finish", 10, 3, 2.0f, 0.0f}}},
    };
    // Loaded before the first case and kept for all of them, because Prepare looks the boss
    // template up in this list.
    GameplayTemplateReadAll();
    const int ordinal = BossStraightOrdinal();
    ASSERT_GE(ordinal, 0);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        // Mode, option and difficulty task have to be in place before Prepare, which builds the
        // phase list from them.
        SetPlay(c.mode, c.option68);
        if (c.difficulty) MakeDifficulty();
        BossBattleSystem* battle = BossBattleSystem::Create(root_);
        ASSERT_NE(battle, nullptr);
        battle->Prepare();
        ASSERT_NE(battle->GetBoss(), nullptr);
        // Prepare only builds the list; no phase is current until the battle is enabled.
        EXPECT_EQ(battle->GetPhaseIndex(), -1);
        ASSERT_EQ(battle->GetPhaseCount(), static_cast<int32_t>(c.phases.size()));
        for (size_t i = 0; i < c.phases.size(); ++i) {
            const PhaseRow& want = c.phases[i];
            const BossBattlePhase* p = battle->GetPhase(static_cast<int32_t>(i));
            SCOPED_TRACE(want.name);
            EXPECT_EQ(p->name, want.name);
            EXPECT_EQ(p->kind, want.kind);
            EXPECT_EQ(p->cameraKind, want.camera);
            EXPECT_FLOAT_EQ(p->duration, want.duration);
            EXPECT_FLOAT_EQ(p->trackLength, want.trackLength);
            EXPECT_EQ(p->trackFlags, 14);
            EXPECT_TRUE(p->enabled);
            EXPECT_EQ(p->attackStep, -1);
            EXPECT_EQ(p->bossTemplateIndex, ordinal);
            EXPECT_EQ(p->bossTemplateCount, 1);
            if (p->kind == 4) {
                if (c.difficulty) {
                    ASSERT_EQ(p->missileSteps.size(), 2u);
                    const BossMissileStep& a = p->missileSteps[0];
                    const BossMissileStep& b = p->missileSteps[1];
                    EXPECT_EQ(a.fireDelay, 1.0f);
                    EXPECT_EQ(a.trackOffset, 30.0f);
                    EXPECT_EQ((std::vector<int>{a.lanes[0], a.lanes[1], a.lanes[2]}), (std::vector<int>{1, 0, 1}));
                    EXPECT_EQ(a.speedBonus, 0.5f);
                    EXPECT_EQ(b.trackOffset, 20.0f);
                    EXPECT_EQ((std::vector<int>{b.lanes[0], b.lanes[1], b.lanes[2]}), (std::vector<int>{0, 1, 0}));
                } else {
                    EXPECT_TRUE(p->missileSteps.empty());
                }
            } else {
                EXPECT_TRUE(p->missileSteps.empty());
            }
            if (p->kind == 8) {
                ASSERT_EQ(p->attackSteps.size(), 3u);
                const float windows[3] = {1.5f, 1.25f, 1.0f};
                const float pauses[3] = {0.0f, 1.0f, 0.5f};
                for (int s = 0; s < 3; ++s) {
                    EXPECT_EQ(p->attackSteps[s].start, 0.0f);
                    // The windows come from the difficulty task's gesture parameters and are 0
                    // without it, while the pauses are the same in both cases.
                    EXPECT_EQ(p->attackSteps[s].window, c.difficulty ? windows[s] : 0.0f);
                    EXPECT_EQ(p->attackSteps[s].pause, pauses[s]);
                    EXPECT_EQ(p->attackSteps[s].mode, 5);
                }
            } else {
                EXPECT_TRUE(p->attackSteps.empty());
            }
        }
        battle->Kill();
        system_->Sweep();
        // The next case may expect no difficulty task, so this one must not survive. Each Kill is
        // followed by a sweep, and the assertion below makes sure that the global pointer was
        // cleared.
        if (g_CDiffMgr != nullptr) {
            g_CDiffMgr->Kill();
            system_->Sweep();
        }
        ASSERT_EQ(g_CDiffMgr, nullptr);
    }
}

TEST_F(BossPhaseTest, WithoutTheBossTemplateThePhasesKeepNoTemplate) {
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    battle->Prepare();  // no template list loaded
    // A missing template does not shorten the list: the six phases are built as usual, only
    // without a template.
    ASSERT_EQ(battle->GetPhaseCount(), 6);
    for (const BossBattlePhase& p : battle->m_phases) {
        EXPECT_EQ(p.bossTemplateIndex, -1);
        EXPECT_EQ(p.bossTemplateCount, -1);
    }
    // Valid phases run from 0 to 5; an index one past the end also answers -1.
    EXPECT_EQ(battle->GetPhaseTemplateIndex(6), -1);
}

TEST_F(BossPhaseTest, AttackStepsStartByPlayAndWalkToTheirEnd) {
    // In mode 1 the steps start at 0, or at -1 with an empty list. In mode 0 the new attack starts
    // at 0 and the old one at 2, the last of three; a list of a single step gives -1 in both.
    const struct {
        int32_t mode;
        bool newAttack;
        size_t steps;
        int32_t first;
    } cases[] = {
        {1, false, 3, 0}, {1, false, 1, 0}, {1, false, 0, -1},
        {0, true, 3, 0},  {0, true, 1, -1},
        {0, false, 3, 2}, {0, false, 1, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + (c.newAttack ? " new " : " old ") + std::to_string(c.steps));
        SetPlay(c.mode, 0);
        BossBattleSystem* battle = BossBattleSystem::Create(root_);
        // Selects between the new and the old attack, so it has to be set before BeginAttackSteps.
        battle->m_modeFlag = c.newAttack ? 1 : 0;
        BossBattlePhase phase;
        phase.kind = 8;
        phase.attackSteps.resize(c.steps);
        // Preset to true so that the reset by BeginAttackSteps shows.
        phase.attackStepsDone = true;
        phase.BeginAttackSteps();
        EXPECT_EQ(phase.attackStep, c.first);
        EXPECT_FALSE(phase.attackStepsDone);
        EXPECT_EQ(phase.GetAttackStep() != nullptr, c.first >= 0);
        if (c.first >= 0) {
            // NextAttackStep moves to the following step and returns -1 once there is none, so the
            // last index is remembered on the way. Starting at step 2 of 3, the first call already
            // returns -1 and the last step is 2.
            int32_t last = c.first;
            while (phase.NextAttackStep() != -1) last = phase.attackStep;
            EXPECT_EQ(last, static_cast<int32_t>(c.steps) - 1);
            EXPECT_TRUE(phase.attackStepsDone);
            EXPECT_EQ(phase.GetAttackStep(), nullptr);
        }
        battle->Kill();
        system_->Sweep();
    }
}

// The arcade battle on the boss-stage run: the runner's distance grows by 35/60 a frame.
class BossSequenceTest : public BossPhaseTest {
protected:
    void SetUp() override {
        BossPhaseTest::SetUp();
        ASSERT_NE(CBackgroundMgr::Create(root_), nullptr);
        camera = CCamCtrlMgr::Create(root_);
        ASSERT_NE(camera, nullptr);
        // On this type the manager takes a requested switch at once, so Frame() can read the new
        // type and blend length straight from its fields.
        camera->m_currentType = CAMTYPE_PRERUN;
    }
    void TearDown() override {
        TrackFreeAllPieces();
        // Destroys the tasks here, ahead of the generator's shutdown, instead of leaving them to
        // the base fixture.
        system_.reset();
        TrackGenShutdown();
        BossPhaseTest::TearDown();
    }
    // One frame: the distance the update pass hands over, then any camera switch into the log
    // (the manager is put back on the pre-run type, which takes every switch without starting it).
    void Frame() {
        distance += 35.0f / 60.0f;
        // Passes the runner's total distance, not the frame's step; the battle works out the
        // difference itself.
        battle->AdvanceTiming(distance);
        if (camera->m_currentType != CAMTYPE_PRERUN) {
            // A switch to type 4 with a blend of 60 reads "camera 4 60". It is logged after
            // AdvanceTiming returns, so it always follows the phase events of the same frame.
            char text[48];
            std::snprintf(text, sizeof text, "camera %d %.0f", camera->m_currentType, camera->m_blendLength);
            log.push_back(text);
            camera->m_currentType = CAMTYPE_PRERUN;
        }
    }

    CCamCtrlMgr* camera = nullptr;
    BossBattleSystem* battle = nullptr;
    float distance = 0.0f;
};

TEST_F(BossSequenceTest, ArcadePhasesAdvanceByDistanceThenTimeWithTheirEventsAndCameras) {
    SetPlay(1, 0);
    // The sample scripts' boss stage: a missile pattern of 6.0 s with four rockets.
    new CDiffMgr(root_);
    // Fixes the random state, so that the stage is built the same way in every run.
    ZeRandIntSetState(11);
    DiffMgr_BuildStage(2);
    battle = BossBattleSystem::Create(root_);
    GameplayTemplateReadAll();
    TrackLoadPieceList(0);
    // Comes after the difficulty stage, the templates and the track pieces, so the missile phase
    // finds its pattern: 6.0 s and four steps.
    battle->Prepare();
    EXPECT_FLOAT_EQ(battle->GetPhase(2)->duration, 6.0f);
    EXPECT_EQ(battle->GetPhase(2)->missileSteps.size(), 4u);
    g_pBackgroundMgr->m_stageType = BG_STAGE_BOSS;
    TrackGenerator* gen = BackgroundGetTrackGenerator();
    gen->Start(1, 2000, 0, 126.7376f);
    // Each call builds a part of the stage. The bound of 16 keeps a generator that never completes
    // from hanging the test, and the assertion below tells the two outcomes apart.
    for (int i = 0; i < 16 && !gen->IsComplete(); ++i) gen->StepBossStage();
    ASSERT_TRUE(gen->IsComplete());
    // Generating the track fills in the phase lengths. The first comes to the 126.7376 given to
    // Start plus 16.
    EXPECT_NEAR(battle->GetPhase(0)->trackLength, 142.7376f, 1e-3f);
    // Running totals for the four phases that end by distance. Overshoot is carried into the next
    // phase, so the ends are measured from one common start and not phase by phase.
    float ends[4];
    float sum = 0.0f;
    for (int i = 0; i < 4; ++i) {
        ASSERT_GT(battle->GetPhase(i)->trackLength, 0.0f);
        sum += battle->GetPhase(i)->trackLength;
        ends[i] = sum;
    }

    distance = 500.0f;  // wherever the runner is when it reaches the boss
    battle->Enable();
    EXPECT_TRUE(battle->IsRunning());
    EXPECT_EQ(log, (std::vector<std::string>{"OnBossBattleStart", "start 0"}));
    Frame();  // takes the reference only
    // Read after the first frame, because that frame's distance is the one the battle measures
    // from.
    const float start = distance;
    EXPECT_EQ(battle->m_startDistance, start);
    // Each distance phase ends on the first frame at or past its share of the track.
    for (int i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        int frames = 0;
        while (battle->GetPhaseIndex() == i && frames < 100000) {
            Frame();
            ++frames;
        }
        ASSERT_EQ(battle->GetPhaseIndex(), i + 1);
        const float covered = distance - start;
        // The runner moves 35/60, about 0.583, a frame, so a phase may end up to one step late but
        // not early. The extra 0.01 absorbs rounding over the many additions.
        EXPECT_GE(covered, ends[i] - 1e-2f);
        EXPECT_LT(covered, ends[i] + 35.0f / 60.0f + 1e-2f);
    }
    // Vulnerable waits for the attack, however long.
    for (int i = 0; i < 1200; ++i) Frame();
    // 1200 frames are 20 s, longer than the phase's duration of 15 s, so that duration does not
    // end it. Only NextPhase moves on from here.
    EXPECT_EQ(battle->GetPhaseIndex(), 4);
    EXPECT_EQ(battle->NextPhase(), 1);  // the attack's last hit
    Frame();
    // Finish runs 2.0 s of game-speed time: at half speed 240 frames.
    GameSpeed = 0.5f;
    // Starts at 1 for the frame just run at full speed. That one covered 1/60 s, as much as two
    // frames at half speed, so 238 more complete the 2.0 s and the count is 239, within the
    // margin.
    int frames = 1;
    while (battle->IsActive() && frames < 1000) {
        Frame();
        ++frames;
    }
    EXPECT_NEAR(frames, 240, 1);
    EXPECT_EQ(battle->GetPhaseIndex(), -1);
    EXPECT_EQ(battle->IsActive(), 0);
    // The end of the battle leaves the boss in place; only the current phase is gone.
    EXPECT_NE(battle->GetBoss(), nullptr);
    EXPECT_EQ(GetBoss(), battle->GetBoss());
    // Each change reads end, start, camera. The follow camera shows up twice in a row because
    // Frame() puts the manager back on the pre-run type after each switch; otherwise the second
    // one would not be noticed.
    EXPECT_EQ(log, (std::vector<std::string>{
                       "OnBossBattleStart", "start 0",                    //
                       "end 0", "start 1", "camera 4 60",                  // Intro: side
                       "end 1", "start 2", "camera 5 60",                  // Attack Missle: front
                       "end 2", "start 3", "camera 0 60",                  // Transition: follow
                       "end 3", "start 4", "camera 0 60",                  // Vulnerable: follow
                       "end 4", "start 5", "camera 7 60",                  // Finish: boss spring
                       "end 5", "OnBossBattleEnd",
                   }));
    // The ended battle takes no further time.
    Frame();
    EXPECT_EQ(log.back(), "OnBossBattleEnd");
}

class BossTimingTest : public BossPhaseTest {
protected:
    // Builds a battle straight from pairs of kind and length, without Prepare, so there is neither
    // boss nor track. On return phase 0 is current, the reference distance is 10 and the log is
    // empty; the distances in the tests below all count from that 10.
    BossBattleSystem* Make(const std::vector<std::pair<int32_t, float>>& phases) {
        SetPlay(1, 0);
        BossBattleSystem* battle = BossBattleSystem::Create(root_);
        for (const auto& [kind, length] : phases) {
            BossBattlePhase p;
            p.kind = kind;
            // The same number serves as track length and as duration, so a pair works for phases
            // that end by distance and for those that end by time.
            p.trackLength = length;
            p.duration = length;
            battle->m_phases.push_back(p);
        }
        battle->Enable();
        battle->AdvanceTiming(10.0f);  // the reference
        log.clear();
        return battle;
    }
};

TEST_F(BossTimingTest, LeftoversGroupsAndZeroLengths) {
    {
        SCOPED_TRACE("leftover distance counts toward the next phase");
        BossBattleSystem* battle = Make({{0, 5.0f}, {2, 5.0f}, {3, 100.0f}});
        // 17 - 10 = 7 units are covered and phase 0 takes 5 of them, which leaves 2 for phase 1.
        battle->AdvanceTiming(17.0f);  // 7 units: phase 0 ends with 2 over
        EXPECT_EQ(battle->GetPhaseIndex(), 1);
        EXPECT_FLOAT_EQ(battle->m_phaseDistance, 2.0f);
        // 25 - 17 = 8 units join the 2 left over; phase 1 takes 5 of the 10, and 5 remain.
        battle->AdvanceTiming(25.0f);  // 8 more: phase 1 ends with 5 over
        EXPECT_EQ(battle->GetPhaseIndex(), 2);
        EXPECT_FLOAT_EQ(battle->m_phaseDistance, 5.0f);
        EXPECT_EQ(log, (std::vector<std::string>{"end 0", "start 1", "end 1", "start 2"}));
        battle->Kill();
        system_->Sweep();
    }
    {
        SCOPED_TRACE("one step covering two lengths ends both");
        log.clear();
        BossBattleSystem* battle = Make({{0, 5.0f}, {2, 5.0f}, {3, 100.0f}});
        // 12 units in a single update: 5 for phase 0, 5 for phase 1 and 2 left. Each phase still
        // raises its own start and end on the way.
        battle->AdvanceTiming(22.0f);
        EXPECT_EQ(battle->GetPhaseIndex(), 2);
        EXPECT_FLOAT_EQ(battle->m_phaseDistance, 2.0f);
        EXPECT_EQ(log, (std::vector<std::string>{"end 0", "start 1", "end 1", "start 2"}));
        battle->Kill();
        system_->Sweep();
    }
    {
        SCOPED_TRACE("two missile phases in a row end together");
        log.clear();
        BossBattleSystem* battle = Make({{4, 5.0f}, {4, 5.0f}, {7, 100.0f}});
        // Only 6 units, less than the 10 of both missile phases together. The end of the first
        // skips the second, which gets neither a start nor an end event.
        battle->AdvanceTiming(16.0f);
        EXPECT_EQ(battle->GetPhaseIndex(), 2);
        EXPECT_EQ(log, (std::vector<std::string>{"end 0", "start 2"}));
        // Both members of the group lead to the phase behind it. Past the end of the list, index 3
        // of three phases comes back unchanged.
        EXPECT_EQ(battle->NextPhaseIndex(0), 2);
        EXPECT_EQ(battle->NextPhaseIndex(1), 2);
        EXPECT_EQ(battle->NextPhaseIndex(3), 3);
        battle->Kill();
        system_->Sweep();
    }
    {
        SCOPED_TRACE("a track length of 0 ends its phase on the next update; disabled phases are skipped");
        log.clear();
        BossBattleSystem* battle = Make({{0, 0.0f}, {1, 0.0f}, {3, 50.0f}});
        // Switched off while phase 0 is current, so the skip is decided when that phase ends and
        // not when the battle is enabled.
        battle->m_phases[1].enabled = false;
        EXPECT_EQ(battle->GetPhaseIndex(), 0);
        // The distance equals the reference, so 0 units are covered, which is already enough for a
        // length of 0.
        battle->AdvanceTiming(10.0f);  // no distance at all
        EXPECT_EQ(battle->GetPhaseIndex(), 2);
        EXPECT_EQ(log, (std::vector<std::string>{"end 0", "start 2"}));
        battle->Kill();
        system_->Sweep();
    }
    {
        SCOPED_TRACE("leftover time counts toward the next timed phase");
        log.clear();
        BossBattleSystem* battle = Make({{9, 0.26f}, {10, 0.5f}});
        // The distance stays at 10, so only time moves. 15 frames are 0.25 s, just short of the
        // 0.26 s of phase 0.
        for (int i = 0; i < 15; ++i) battle->AdvanceTiming(10.0f);
        EXPECT_EQ(battle->GetPhaseIndex(), 0);
        battle->AdvanceTiming(10.0f);  // 16 frames: 0.2667 s
        EXPECT_EQ(battle->GetPhaseIndex(), 1);
        EXPECT_NEAR(battle->m_phaseTime, 16.0f / 60.0f - 0.26f, 1e-5f);
        // The 0.0067 s left over plus 29 frames make 0.49 s, still under 0.5 s. The 30th frame
        // brings it to 0.5067 s and ends the battle.
        for (int i = 0; i < 29; ++i) battle->AdvanceTiming(10.0f);
        EXPECT_EQ(battle->GetPhaseIndex(), 1);
        battle->AdvanceTiming(10.0f);
        EXPECT_EQ(battle->GetPhaseIndex(), -1);
        EXPECT_EQ(log, (std::vector<std::string>{"end 0", "start 1", "end 1", "OnBossBattleEnd"}));
        battle->Kill();
        system_->Sweep();
    }
}

TEST_F(BossTimingTest, EnableWhileAPhaseIsCurrentOnlyWarns) {
    BossBattleSystem* battle = Make({{0, 5.0f}, {3, 5.0f}, {3, 5.0f}});
    // 11 units end the first two phases and leave 1, so both the phase index and the distance
    // inside the phase would show a restart.
    battle->AdvanceTiming(21.0f);
    ASSERT_EQ(battle->GetPhaseIndex(), 2);
    log.clear();
    const float phaseDistance = battle->m_phaseDistance;
    capture.Clear();
    battle->Enable();
    EXPECT_TRUE(capture.Contains("!!!WARNING!!!BossBattleSystem::Enable()--Phase:2"));
    // The line ending matters: the warning contains the same function name, so only the full line
    // tells a real start from a refused one.
    EXPECT_FALSE(capture.Contains("BossBattleSystem::Enable()\r\n"));
    EXPECT_EQ(battle->GetPhaseIndex(), 2);
    EXPECT_EQ(battle->m_startDistance, 10.0f);
    EXPECT_EQ(battle->m_phaseDistance, phaseDistance);
    EXPECT_TRUE(log.empty());
}

TEST_F(BossTimingTest, TheFirstUpdateAfterEnableOnlyTakesTheReference) {
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    BossBattlePhase p;
    p.kind = 0;
    p.trackLength = 0.0f;
    BossBattlePhase q = p;
    q.trackLength = 50.0f;
    battle->m_phases = {p, q};
    // Before Enable an update changes nothing, so this distance is not taken as the reference.
    battle->AdvanceTiming(5.0f);  // not running yet
    EXPECT_EQ(battle->m_startDistance, 0.0f);
    battle->Enable();
    battle->AdvanceTiming(5.0f);
    EXPECT_EQ(battle->m_startDistance, 5.0f);
    // Phase 0 has length 0 and would end at once if this update already compared distances. It
    // ends only with the next one, although the distance has not changed.
    EXPECT_EQ(battle->GetPhaseIndex(), 0);
    battle->AdvanceTiming(5.0f);
    EXPECT_EQ(battle->GetPhaseIndex(), 1);
}

TEST_F(BossPhaseTest, ASecondPrepareReplacesTheBossAndThePhases) {
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    battle->Prepare();
    Boss* first = battle->GetBoss();
    ASSERT_NE(first, nullptr);
    battle->Prepare();
    Boss* second = battle->GetBoss();
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(battle->GetPhaseCount(), 6);
    // One boss task under the system.
    int bosses = 0;
    // No sweep runs between the second Prepare and this count, so Prepare itself has to have
    // removed the first boss by now.
    for (RvTask* t = battle->m_pFirstChild; t != nullptr; t = t->GetNext()) ++bosses;
    EXPECT_EQ(bosses, 1);
    EXPECT_EQ(battle->m_pFirstChild, static_cast<RvTask*>(second));
    // No music events from the replacement.
    EXPECT_TRUE(musicEndSeen.empty());
    EXPECT_TRUE(gameMusicSeen.empty());
}

}  // namespace
}  // namespace boss_system_test

namespace boss_system_test {
namespace {

TEST_F(BossPhaseTest, ATreeDestroyedFromTheLeavesUpTakesTheBossFirst) {
    SetPlay(1, 0);
    BossBattleSystem* battle = BossBattleSystem::Create(root_);
    battle->Prepare();
    ASSERT_NE(battle->GetBoss(), nullptr);
    // Kills the whole tree from the root, unlike the other tests, which kill the battle and sweep
    // it on its own.
    root_->Kill();
    system_->ForceSweep();  // the boss goes before its system, which then has none to shut down
    EXPECT_EQ(GetBossBattleSystem(), nullptr);
    // The root went with the sweep, so the pointer is cleared to keep the teardown from using it.
    root_ = nullptr;
}

}  // namespace
}  // namespace boss_system_test
