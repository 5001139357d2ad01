// The mode screens and the always-present children: where each hangs, that each screen ends its
// mode on its first update (the error screen never), and the children's globals and kills.
#include "app/diff_mgr.h"
#include "app/game_mgr.h"
#include "app/mode_ctrl.h"
#include "boss/boss_demo.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_con.h"
#include "cabinet/jvs_mgr.h"
#include "cabinet/panel_mgr.h"
#include "runner/auto_play.h"
#include "sound/movie_mgr.h"
#include "ui/credit_mgr.h"
#include "ui/demo.h"
#include "ui/screens.h"
#include "ui/staff_roll.h"
#include "ui/tutorial.h"
#include "ui/ui_mgr.h"

#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"

#include <gtest/gtest.h>

#include <memory>
#include <typeinfo>

namespace {

// A controller on a task system of its own, in mode 0 with its connection screen.
class ModeScreenTest : public ::testing::Test {
protected:
    void SetUp() override {
        system_ = std::make_unique<RvTaskSystem>();
        ASSERT_NE(ModeCtrl_Create(system_.get()), nullptr);
    }
    void TearDown() override {
        ModeCtrl_Destroy();
        system_.reset();
        EXPECT_EQ(g_CModeCtrl, nullptr);
    }

    std::unique_ptr<RvTaskSystem> system_;
    oxtest::DebugCapture capture_;
};

TEST_F(ModeScreenTest, EachScreenHangsWhereItsModeSaysAndTheLeastOnesEndTheirModeOnTheirFirstUpdate) {
    const struct {
        const char* name;
        void (*create)();
        const std::type_info& type;
        bool under_controller; // else a root task of the system
        bool ends_at_once;     // the game manager plays a whole game before it ends its mode
    } screens[] = {
        {"left ticket", LeftTicket_CreateMode, typeid(CLeftTicket), true, false},
        {"logo", Logo_CreateMode, typeid(CLogo), true, false},
        {"title", Title_CreateMode, typeid(CTitle), true, false},
        {"demo", Demo_CreateMode, typeid(CDemo), true, false},
        {"tutorial", Tutorial_CreateMode, typeid(CTutorial), true, false},
        {"boss demo", BossDemo_Create, typeid(BossDemo), true, false},
        {"staff roll", CStaffRoll_Create, typeid(CStaffRoll), true, false},
        {"movie", CMovie_Create, typeid(CMovie), true, false},
        {"game", CGameMgr_Create, typeid(CGameMgr), true, false},
    };
    for (const auto& s : screens) {
        SCOPED_TRACE(s.name);
        // A fresh controller for each screen: its request is the screen's only one.
        ModeCtrl_Destroy();
        system_ = std::make_unique<RvTaskSystem>();
        ASSERT_NE(ModeCtrl_Create(system_.get()), nullptr);
        ASSERT_FALSE(ModeCtrl_IsPendingRequest());

        s.create();
        RvTask* task = ModeCtrl_GetModeTask();
        ASSERT_NE(task, nullptr);
        EXPECT_EQ(typeid(*task), s.type);
        if (s.under_controller) {
            EXPECT_EQ(task->m_pParent, g_CModeCtrl);
        } else {
            EXPECT_EQ(task->m_pParent, nullptr);
            EXPECT_EQ(task->m_pSystem, system_.get());
        }
        EXPECT_FALSE(ModeCtrl_IsPendingRequest()); // creating does not end the mode

        if (!s.ends_at_once) {
            continue;
        }
        task->Update();
        EXPECT_TRUE(ModeCtrl_IsPendingRequest());
        EXPECT_EQ(g_CModeCtrl->GetRequestedMode(), 1); // mode 0's successor: the controller is in 0
    }
}

TEST_F(ModeScreenTest, BossDemoIsActiveWhileItsTaskExists) {
    EXPECT_EQ(BossDemo_IsActive(), 0);
    BossDemo_Create();
    RvTask* demo = ModeCtrl_GetModeTask();
    ASSERT_NE(demo, nullptr);
    EXPECT_EQ(BossDemo_IsActive(), 1);
    demo->Kill();
    EXPECT_EQ(BossDemo_IsActive(), 1); // until the sweep deletes it
    system_->Sweep();
    EXPECT_EQ(BossDemo_IsActive(), 0);
}

TEST_F(ModeScreenTest, ConnectionAndErrorScreensHangUnderTheControllerAndTheErrorScreenNeverEnds) {
    RvTask* connection = ModeCtrl_GetModeTask(); // made by the controller for mode 0
    ASSERT_NE(connection, nullptr);
    EXPECT_EQ(typeid(*connection), typeid(CJvsCon));
    EXPECT_EQ(connection->m_pParent, g_CModeCtrl);
    EXPECT_EQ(static_cast<CJvsCon*>(connection)->m_iStep, 0);
    EXPECT_EQ(static_cast<CJvsCon*>(connection)->m_iFrames, 0);

    CJvsErr_Create();
    RvTask* error = ModeCtrl_GetModeTask();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(typeid(*error), typeid(CJvsErr));
    EXPECT_EQ(error->m_pParent, g_CModeCtrl);
    for (int frame = 0; frame < 5; ++frame) {
        error->PreUpdate();
        error->Update();
        error->Draw();
    }
    // Bank 53 is not loaded here: the screen keeps trying and shows nothing.
    EXPECT_EQ(error->GetTaskFlags() & kJvsErrSetUpFlag, 0u);
    EXPECT_EQ(static_cast<CJvsErr*>(error)->m_pScene, nullptr);
    EXPECT_FALSE(ModeCtrl_IsPendingRequest());
}

// A cabinet check failure sends every mode but the connection mode to the I/O board error mode.
TEST_F(ModeScreenTest, ABoardErrorLeadsToTheErrorModeFromAnyModeButTheFirst) {
    auto pass = [this] {
        system_->RunPreUpdate();
        system_->RunUpdate();
        system_->RunLateUpdate();
        system_->Sweep();
    };
    JvsMgr_SetBoardStateForTests(4);
    for (int i = 0; i < 3; ++i) {
        pass();
    }
    EXPECT_EQ(ModeCtrl_GetMode(), 0) << "the connection mode is left alone";
    JvsMgr_SetBoardStateForTests(-1);
    ModeCtrl_RequestMode(2);
    for (int i = 0; i < 4 && ModeCtrl_GetMode() != 2; ++i) {
        pass();
    }
    ASSERT_EQ(ModeCtrl_GetMode(), 2);
    JvsMgr_SetBoardStateForTests(1);
    for (int i = 0; i < 4 && ModeCtrl_GetMode() != 10; ++i) {
        pass();
    }
    EXPECT_EQ(ModeCtrl_GetMode(), 10);
    RvTask* error = ModeCtrl_GetModeTask();
    ASSERT_NE(error, nullptr);
    EXPECT_EQ(typeid(*error), typeid(CJvsErr));
    pass();
    EXPECT_EQ(ModeCtrl_GetMode(), 10) << "the error mode stays";
    JvsMgr_SetBoardStateForTests(-1);
}

TEST_F(ModeScreenTest, CreatorsWithoutAControllerMakeNothing) {
    ModeCtrl_Destroy();
    system_->Sweep();
    void (*const creators[])() = {CJvsCon_Create,    CJvsErr_Create, LeftTicket_CreateMode, Logo_CreateMode,
                                  Title_CreateMode,     Demo_CreateMode, Tutorial_CreateMode,   BossDemo_Create,
                                  CStaffRoll_Create, CMovie_Create,  CGameMgr_Create};
    for (auto create : creators) {
        create();
        EXPECT_EQ(system_->m_pFirstRoot, nullptr);
    }
    EXPECT_EQ(BossDemo_IsActive(), 0);
    EXPECT_EQ(Demo_IsActive(), 0);
    EXPECT_EQ(Tutorial_IsActive(), 0);
    EXPECT_EQ(g_CGameMgr, nullptr);
}

// The controller's always-present children: one of each under the controller, a second create
// answers the same one, a null parent makes none, and the two kills end their manager at once.
TEST_F(ModeScreenTest, AlwaysPresentChildrenAreSingleAndTheKillsEndThem) {
    const struct {
        const char* name;
        RvTask* (*create)(RvTask*);
        RvTask* (*global)();
    } children[] = {
        {"ui", [](RvTask* p) -> RvTask* { return UIMgr_Create(p); }, []() -> RvTask* { return g_CUIMgr; }},
        {"diff", [](RvTask* p) -> RvTask* { return DiffMgr_Create(p); },
         []() -> RvTask* { return g_CDiffMgr; }},
        {"credit", [](RvTask* p) -> RvTask* { return CreditMgr_Create(p); },
         []() -> RvTask* { return g_CCreditMgr; }},
        {"input", [](RvTask* p) -> RvTask* { return CGameInput_Create(p); },
         []() -> RvTask* { return g_CGameInput; }},
        {"movie", [](RvTask* p) -> RvTask* { return SofdecMgr_Create(p); },
         []() -> RvTask* { return g_CSofdecMgr; }},
        {"panel", [](RvTask* p) -> RvTask* { return CPanelMgr_Create(p); },
         []() -> RvTask* { return g_CPanelMgr; }},
        {"auto play", [](RvTask* p) -> RvTask* { return AutoPlay_Create(p); },
         []() -> RvTask* { return g_AutoPlay; }},
    };
    for (const auto& c : children) {
        SCOPED_TRACE(c.name);
        RvTask* child = c.global();
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child->m_pParent, g_CModeCtrl);
        EXPECT_EQ(c.create(g_CModeCtrl), child);
        EXPECT_EQ(c.create(nullptr), nullptr);
    }
    EXPECT_EQ(InputMgr_Exists(), 1);
    EXPECT_EQ(UIMgr_ReleaseModeResources(), 0);
    EXPECT_EQ(AutoPlayIsEnabled(), 0);
    AutoPlayResetLogoCount();

    CSofdecMgr* movie = g_CSofdecMgr;
    SofdecMgr_Stop();
    EXPECT_EQ(movie->m_iStopCount[0], 1);
    SofdecMgr_Kill();
    EXPECT_EQ(g_CSofdecMgr, nullptr);
    EXPECT_NE(movie->GetTaskFlags() & RV_TASK_KILLED, 0u);
    SofdecMgr_Stop(); // nothing without the manager
    SofdecMgr_Kill();
    EXPECT_EQ(movie->m_iStopCount[0], 1);

    CPanelMgr* panel = g_CPanelMgr;
    PanelMgr_Kill();
    EXPECT_EQ(g_CPanelMgr, nullptr);
    EXPECT_NE(panel->GetTaskFlags() & RV_TASK_KILLED, 0u);
    PanelMgr_Kill();
    system_->Sweep();
}

} // namespace
