// The game manager's compositor switches: the start of a game and the booking switch every
// technique off, the start of play switches the play-time ones off; without a manager nothing
// happens.
#include "post_compositor_support.h"

#include "app/event_dispatch.h"
#include "app/frame_timer.h"
#include "app/game_mgr.h"
#include "app/mt_random.h"
#include "app/pause_mgr.h"
#include "app/payout_ctrl.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/ticket.h"

#include <cstring>
#include <vector>

namespace {

class GameCompositorTest : public comptest::CompositorTest {
protected:
    void SetUp() override {
        comptest::CompositorTest::SetUp();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        FrameTimer_Init(kFrameTimerGameConfig);
        PauseMgr_Init();
        BackupMgr_Create(640, 480);
        TicketQueue_Create();
        TicketMgr_Create();
        MtRandomInit(1234);
    }
    void TearDown() override {
        root_->KillChildren();
        system_->Sweep();
        system_->ForceSweep();
        PayoutCtrl_Destroy();
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        BackupMgr_Destroy();
        MtRandomExit();
        EventDispatch::Clear();
        FrameTimer_Exit();
        PauseMgr_Init();
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        comptest::CompositorTest::TearDown();
    }
    void Frame() {
        system_->RunPreUpdate();
        system_->RunUpdate();
        system_->RunDraw();
        system_->RunLateUpdate();
        system_->Sweep();
    }
    // The ids of the enabled techniques, in the manager's order.
    static std::vector<int32_t> Enabled() {
        std::vector<int32_t> ids;
        for (int32_t i = 0; i < GetCompositorManager()->GetTechniqueCount(); ++i) {
            const CompositionTechnique* technique = GetCompositorManager()->GetTechniqueAt(i);
            if (technique->enabled) {
                ids.push_back(technique->id);
            }
        }
        return ids;
    }
    static void EnableAll() {
        for (int32_t i = 0; i < GetCompositorManager()->GetTechniqueCount(); ++i) {
            GetCompositorManager()->GetTechniqueAt(i)->SetEnabled(true);
        }
    }
    // A game manager taken to the start of play (state 4) and through it.
    CGameMgr* StartPlay() {
        CGameMgr* mgr = new CGameMgr(root_);
        EXPECT_EQ(g_CGameMgr, mgr);
        mgr->state = 4;
        Frame();
        EXPECT_EQ(mgr->state, 5);
        return mgr;
    }
    // The booking, as message 14 in the result state starts it.
    static void Book(CGameMgr* mgr) {
        mgr->state = 11;
        EXPECT_EQ(GmMgr_SendMessage(14), 1);
    }
};

TEST_F(GameCompositorTest, PlaySwitchesItsTechniquesOffAndTheBookingAllOfThem) {
    CompositorManager* manager = Manager();
    for (int32_t id : {0, 1, 5, 9}) {
        ASSERT_NE(manager->CreateTechnique(id), nullptr) << id;
    }
    ASSERT_EQ(Enabled(), (std::vector<int32_t>{0, 1, 5, 9}));

    CGameMgr* mgr = StartPlay();
    EXPECT_EQ(Enabled(), std::vector<int32_t>{9});

    EnableAll();
    Book(mgr);
    EXPECT_EQ(Enabled(), std::vector<int32_t>{});

    // A new game's first state switches every technique off as well.
    mgr->Kill();
    system_->Sweep();
    EnableAll();
    CGameMgr* next = new CGameMgr(root_);
    ASSERT_EQ(next->state, 0);
    Frame();
    EXPECT_NE(next->state, 0);
    EXPECT_EQ(Enabled(), std::vector<int32_t>{});
}

TEST_F(GameCompositorTest, WithoutAManagerTheSwitchesDoNothing) {
    ASSERT_EQ(GetCompositorManager(), nullptr);
    CGameMgr* mgr = StartPlay();
    Book(mgr);
    EXPECT_EQ(GetCompositorManager(), nullptr);
}

} // namespace
