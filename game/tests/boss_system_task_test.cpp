// The boss task: the controllers it creates with their start switches, the switches of every
// phase kind at the phase start, the lives cleared at the redemption finish, and the shutdown.
#include "boss/boss.h"
#include "boss/boss_anim.h"
#include "boss/boss_attack.h"
#include "boss/boss_audio.h"
#include "boss/boss_flyby.h"
#include "boss/boss_mines.h"
#include "boss/boss_missile_chase.h"
#include "boss/boss_move.h"
#include "boss/boss_visual.h"
#include "runner/player_mgr.h"

#include "boss_system_support.h"

namespace boss_system_test {
namespace {

// Every switch the boss sets, as one comparable record.
struct Switches {
    // Read and the case tables fill these by position, so the order matters. A new switch also has
    // to enter the comparison, the printer and every row, or a difference in it goes unnoticed.
    bool show, chase, mines, flyBy, flyOff, attack, animation;
    bool operator==(const Switches& o) const {
        return show == o.show && chase == o.chase && mines == o.mines && flyBy == o.flyBy && flyOff == o.flyOff &&
               attack == o.attack && animation == o.animation;
    }
};

// GoogleTest finds this operator through the argument's namespace and uses it to print both
// records by name when a comparison fails.
std::ostream& operator<<(std::ostream& out, const Switches& s) {
    return out << "show " << s.show << " chase " << s.chase << " mines " << s.mines << " flyBy " << s.flyBy
               << " flyOff " << s.flyOff << " attack " << s.attack << " animation " << s.animation;
}

class BossTaskTest : public BossSystemTest {
protected:
    // The settings are written before the battle is created and prepared, so the boss is built
    // under the requested mode. Callers check the result for null before using it.
    Boss* PrepareBoss(int32_t mode, int32_t option68) {
        SetPlay(mode, option68);
        battle = BossBattleSystem::Create(root_);
        battle->Prepare();
        return battle->GetBoss();
    }
    // The visual controller is read by its show request, not by its enabled flag. The animation
    // controller is read by its state: -1 counts as off and every other state as on.
    static Switches Read(const Boss* boss) {
        return Switches{boss->GetVisualController()->GetShowRequest(),
                        boss->GetMissileChase()->IsEnabled(),
                        boss->GetMineDeployment()->IsEnabled(),
                        boss->GetFlyBy()->IsEnabled(),
                        boss->GetFlyOff()->IsEnabled(),
                        boss->GetAttack()->IsActive(),
                        boss->GetAnimationController()->GetState() != -1};
    }
    // Every switch set to `on`.
    static void SetAll(Boss* boss, bool on) {
        // This changes the request only. Whether the visual controller itself is enabled is a
        // separate flag that SetAll leaves alone.
        boss->GetVisualController()->SetShowRequest(on);
        boss->GetMissileChase()->SetEnabled(on);
        boss->GetMineDeployment()->SetEnabled(on);
        boss->GetFlyBy()->SetEnabled(on);
        boss->GetFlyOff()->SetEnabled(on);
        boss->GetAttack()->SetActive(on);
        boss->GetAnimationController()->SetEnabled(on);
    }

    BossBattleSystem* battle = nullptr;
};

TEST_F(BossTaskTest, ControllersAreCreatedUnderTheBossWithTheirStartSwitches) {
    Boss* boss = PrepareBoss(1, 0);
    ASSERT_NE(boss, nullptr);
    ASSERT_NE(boss->GetDrovik(), nullptr);
    // Nine children in creation order.
    const std::vector<RvTask*> expected = {boss->GetVisualController(), boss->GetAudioController(),
                                           boss->GetMissileChase(),     boss->GetMineDeployment(),
                                           boss->GetFlyBy(),            boss->GetFlyOff(),
                                           boss->GetAttack(),           boss->GetMovementController(),
                                           boss->GetAnimationController()};
    std::vector<RvTask*> children;
    // Walks the sibling list from the first child. Comparing whole vectors checks the number of
    // children as well as their order, so a controller added to the boss has to be added to the
    // expected list.
    for (RvTask* t = boss->m_pFirstChild; t != nullptr; t = t->GetNext()) children.push_back(t);
    EXPECT_EQ(children, expected);
    EXPECT_FALSE(boss->GetMissileChase()->IsEnabled());
    EXPECT_FALSE(boss->GetFlyBy()->IsEnabled());
    EXPECT_FALSE(boss->GetFlyOff()->IsEnabled());
    EXPECT_TRUE(boss->GetMineDeployment()->IsEnabled());
    EXPECT_FALSE(boss->GetAttack()->IsActive());
    EXPECT_TRUE(boss->GetVisualController()->IsEnabled());
    // The controller is enabled from the start but is not asked to show anything until a phase
    // does so.
    EXPECT_FALSE(boss->GetVisualController()->GetShowRequest());
    EXPECT_TRUE(boss->GetMovementController()->IsEnabled());
    EXPECT_EQ(boss->GetAnimationController()->GetState(), 0);
    EXPECT_TRUE(boss->GetAudioController()->IsEnabled());

    // Mines, visual, movement, animation and audio were on above and must now be off. The missile
    // chase and the attack were already off and must stay so.
    boss->Shutdown();
    EXPECT_FALSE(boss->GetMineDeployment()->IsEnabled());
    EXPECT_FALSE(boss->GetVisualController()->IsEnabled());
    EXPECT_FALSE(boss->GetMovementController()->IsEnabled());
    EXPECT_EQ(boss->GetAnimationController()->GetState(), -1);
    EXPECT_FALSE(boss->GetAudioController()->IsEnabled());
    EXPECT_FALSE(boss->GetMissileChase()->IsEnabled());
    EXPECT_FALSE(boss->GetAttack()->IsActive());
}

TEST_F(BossTaskTest, EachPhaseKindSwitchesItsControllers) {
    const struct {
        int32_t kind;
        Switches want;
    } cases[] = {
        {0, {false, false, false, false, false, false, true}},
        {1, {true, false, false, true, false, false, true}},
        {2, {false, false, false, false, false, false, true}},
        {3, {true, true, false, false, false, false, true}},
        {4, {true, true, false, false, false, false, true}},
        {5, {true, false, true, false, false, false, true}},
        {6, {true, false, true, false, false, false, true}},
        {7, {true, false, false, false, true, false, true}},
        {8, {true, false, false, false, false, true, true}},
        {9, {false, false, false, false, false, false, true}},
        {10, {false, false, false, false, false, false, false}},
        {11, {true, false, false, false, false, false, true}},
        {12, {true, false, false, false, false, false, true}},
    };
    Boss* boss = PrepareBoss(1, 0);
    ASSERT_NE(boss, nullptr);
    BossMissileChase* chase = boss->GetMissileChase();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        // Each kind runs from all off and from all on. Starting from off alone, a switch the phase
        // forgot to clear would still read false and pass.
        for (bool before : {false, true}) {
            SetAll(boss, before);
            // One step serves as a marker: kinds 3 and 4 must replace it with their empty list,
            // the other kinds must leave it in place.
            chase->SetSteps({BossMissileStep{}});
            // The count keeps growing over the rows, so the difference is compared below.
            const int32_t removes = chase->GetRemoveCount();
            BossBattlePhase phase;
            phase.kind = c.kind;
            battle->m_phases = {phase};  // a missile phase with an empty step list
            int32_t index = 0;
            // Sent through the dispatcher, so this also shows that the boss is registered for the
            // event. The calls further down go to the handler directly.
            EventDispatch::GenerateEvent("OnBossBattlePhaseStart", &index);
            Switches want = c.want;
            // This overrides the table's last column. Kind 1 lists true there, but when started
            // from all off it is expected to read false.
            want.animation = c.kind == 10 ? false : before;  // only the finish touches the animation
            EXPECT_EQ(Read(boss), want);
            // Kind 7, the one that turns on the fly-off, asks the missile chase for exactly one
            // removal.
            EXPECT_EQ(chase->GetRemoveCount() - removes, c.kind == 7 ? 1 : 0);
            if (c.kind == 3 || c.kind == 4) {
                EXPECT_TRUE(chase->GetSteps().empty()) << "the phase's steps, even none";
            } else {
                EXPECT_EQ(chase->GetSteps().size(), 1u);
            }
        }
    }
    // A missile phase hands over its steps in order.
    BossBattlePhase phase;
    phase.kind = 4;
    phase.missileSteps.resize(3);
    // Only the third step is marked, so finding 42 at index 2 shows that the order was kept.
    phase.missileSteps[2].trackOffset = 42.0f;
    battle->m_phases = {phase};
    int32_t index = 0;
    boss->OnPhaseStart(&index);
    ASSERT_EQ(chase->GetSteps().size(), 3u);
    EXPECT_EQ(chase->GetSteps()[2].trackOffset, 42.0f);
    // An index outside the list changes nothing.
    SetAll(boss, true);
    // The list holds one phase, so 5 is past its end. With everything switched on beforehand, a
    // single switch cleared by mistake would show.
    index = 5;
    boss->OnPhaseStart(&index);
    EXPECT_EQ(Read(boss), (Switches{true, true, true, true, true, true, true}));
}

TEST_F(BossTaskTest, TheFinishClearsTheLivesOnlyInRedemptionPlayWithoutTheOption) {
    // The first row meets all conditions: redemption, no option, kind 10. Each other row changes
    // just one of them, and the lives must then stay.
    const struct {
        int32_t mode;
        int32_t option68;
        int32_t kind;
        bool cleared;
    } cases[] = {
        {0, 0, 10, true},
        {0, 1, 10, false},
        {1, 0, 10, false},
        {0, 0, 9, false},
    };
    // The base fixture creates no backup manager, and without one BackupMgr_IsRedemption answers 0
    // whatever word 16 holds.
    BackupMgr_Create(1080, 1920);
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.mode) + " " + std::to_string(c.option68) + " " + std::to_string(c.kind));
        CPlayerMgr* players = CPlayerMgr::Create(root_);
        ASSERT_NE(players, nullptr);
        // A start value other than 0 tells cleared lives from untouched ones.
        players->GetPlayer(0)->lives = 3;
        Boss* boss = PrepareBoss(c.mode, c.option68);
        ASSERT_NE(boss, nullptr);
        BossBattlePhase phase;
        phase.kind = c.kind;
        battle->m_phases = {phase};
        int32_t index = 0;
        boss->OnPhaseStart(&index);
        EXPECT_EQ(players->GetPlayer(0)->lives, c.cleared ? 0 : 3);
        // The next row creates the players and the battle again under the same root, so this row's
        // tasks are killed and swept first.
        battle->Kill();
        players->Kill();
        system_->Sweep();
    }
    BackupMgr_Destroy();
}

TEST_F(BossTaskTest, TheBossLeavesWithItsListenersAndObject) {
    Boss* boss = PrepareBoss(1, 0);
    ASSERT_NE(boss, nullptr);
    // Checked before the reset as well, since the false expected afterwards would prove nothing if
    // the boss had never registered.
    EXPECT_TRUE(EventDispatch::Find("OnBossBattlePhaseStart")->HasOwner(boss));
    battle->Reset();
    EXPECT_EQ(battle->GetBoss(), nullptr);
    EXPECT_EQ(battle->m_pFirstChild, nullptr);
    // The boss is gone by now. Its pointer serves only as the owner key to look for and must not
    // be followed.
    EXPECT_FALSE(EventDispatch::Find("OnBossBattlePhaseStart")->HasOwner(boss));
    EXPECT_EQ(GetBoss(), nullptr);
}

}  // namespace
}  // namespace boss_system_test
