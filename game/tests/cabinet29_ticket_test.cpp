// The ticket payout queue and the ticket manager, paying from the keyboard's dispenser keys
// (pushed SDL key events) over the system-data fixture and the I/O board's output word.
#include "cabinet/ticket.h"

#include "cabinet/backup_mgr.h"
#include "cabinet/dev_input.h"
#include "cabinet/input_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "oxmere/ox_input.h"
#include "oxmere/ox_keyboard.h"
#include "oxmere_testing/capture.h"
#include "rovane/rv_task.h"
#include "runner/auto_play.h"

#include "input_support.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

constexpr uint32_t kDriveBit = 0x40;
constexpr uint32_t kCountBit = 0x20;

void PutSetting(int offset, uint32_t value) {
    std::memcpy(BackupMgr_GetSettingsRecord() + offset, &value, sizeof value);
}

uint32_t Bookkeeping32(int offset) {
    uint32_t value;
    std::memcpy(&value, BackupMgr_GetBookkeepingRecord() + offset, sizeof value);
    return value;
}

class TicketTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::memcpy(saved_settings_, BackupMgr_GetSettingsRecord(), sizeof saved_settings_);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        PutSetting(64, 1); // tickets with free play: the credit display answers free play
        BackupMgr_Create(1080, 1920);

        ASSERT_EQ(SDL_InitSubSystem(SDL_INIT_EVENTS), 0) << SDL_GetError();
        OxInputSetWindow(&window_);
        OxKeybdServerSetWindow(&window_);
        ASSERT_EQ(OxKeybdServerCreate(), 1);
        ASSERT_EQ(OxKeybdServerTick(), 1);
        DevInput_Init();
        root_ = new RvTask(&system_);
        ASSERT_NE(CGameInput_Create(root_), nullptr);

        JvsMgr_Init(); // clears the system-data block
        SetPlatform(true);
        TicketQueue_Create();
        TicketMgr_Create();
    }
    void TearDown() override {
        TicketMgr_Destroy();
        TicketQueue_Destroy();
        ArcadePreInit();
        JvsMgr_Exit();
        root_->Kill();
        system_.Sweep();
        DevInput_Exit();
        OxKeybdServerDestroy();
        OxInputSetWindow(nullptr);
        OxKeybdServerSetWindow(nullptr);
        SDL_QuitSubSystem(SDL_INIT_EVENTS);
        BackupMgr_Destroy();
        std::memcpy(BackupMgr_GetSettingsRecord(), saved_settings_, sizeof saved_settings_);
    }

    static void SetPlatform(bool up) {
        ArcadeSystemData* block = OxArcadeServerGetSystemData();
        for (uint32_t* flag :
             {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
              &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
            *flag = up ? 1 : 0;
        }
    }

    // One frame: the keyboard reads its events, then the queue and the manager update.
    void Frame() {
        OxKeybdServerTick();
        TicketQueue_Update();
        TicketMgr_Update();
    }
    // A ticket through the sensor: D held, C pressed (the chord counts in its press frame only).
    void PressSensor() {
        inputtest::PushKey(SDL_SCANCODE_D, true);
        inputtest::PushKey(SDL_SCANCODE_C, true);
        Frame();
        inputtest::PushKey(SDL_SCANCODE_C, false);
        inputtest::PushKey(SDL_SCANCODE_D, false);
    }
    static bool Drive() { return (ArcadeMgr_GetOptionWord() & kDriveBit) != 0; }
    static bool Count() { return (ArcadeMgr_GetOptionWord() & kCountBit) != 0; }

    oxtest::DebugCapture capture_;
    int window_ = 0;
    RvTaskSystem system_;
    RvTask* root_ = nullptr;
    uint8_t saved_settings_[kBackupSettingsRecordSize];
};

TEST_F(TicketTest, TheDispenserInputsComeFromTheKeyboard) {
    struct Aux {
        int reset, error, sensor;
        bool operator==(const Aux& o) const {
            return reset == o.reset && error == o.error && sensor == o.sensor;
        }
    };
    auto ask = [] { return Aux{InputMgr_GetAux1(), InputMgr_GetAux2(), InputMgr_GetAux3()}; };
    auto step = [&](SDL_Scancode key, bool down) {
        inputtest::PushKey(key, down);
        OxKeybdServerTick();
        return ask();
    };
    EXPECT_TRUE((ask() == Aux{0, 0, 0}));
    EXPECT_TRUE((step(SDL_SCANCODE_A, true) == Aux{1, 0, 0})); // the reset input while held
    OxKeybdServerTick();
    EXPECT_TRUE((ask() == Aux{1, 0, 0}));
    EXPECT_TRUE((step(SDL_SCANCODE_A, false) == Aux{0, 0, 0}));

    // A chord counts in the frame its second key goes down, whichever comes first.
    EXPECT_TRUE((step(SDL_SCANCODE_D, true) == Aux{0, 0, 0}));
    OxKeybdServerTick();
    EXPECT_TRUE((step(SDL_SCANCODE_C, true) == Aux{0, 0, 1}));
    OxKeybdServerTick();
    EXPECT_TRUE((ask() == Aux{0, 0, 0})); // both held: no new ticket
    EXPECT_TRUE((step(SDL_SCANCODE_E, true) == Aux{0, 1, 0}));
    step(SDL_SCANCODE_D, false);
    EXPECT_TRUE((step(SDL_SCANCODE_D, true) == Aux{0, 1, 1})); // D again, C and E still held
    step(SDL_SCANCODE_C, false);
    step(SDL_SCANCODE_E, false);
    step(SDL_SCANCODE_D, false);

    // Without the input manager nothing answers.
    g_CGameInput->Kill();
    system_.Sweep();
    inputtest::PushKey(SDL_SCANCODE_A, true);
    OxKeybdServerTick();
    EXPECT_TRUE((ask() == Aux{0, 0, 0}));
    EXPECT_EQ(TicketMgr_QueryDevice(), 0);
    inputtest::PushKey(SDL_SCANCODE_A, false);
}

TEST_F(TicketTest, TheQueuePaysOneUnitForEachSensorPressAndSavesTheOwedCount) {
    PutSetting(96, 1); // two tickets a unit
    TicketQueue_AddOwed(3);
    EXPECT_EQ(BackupMgr_GetTicketsOwed(), 3u);
    Frame(); // idle -> paying
    Frame(); // paying: the drive runs
    EXPECT_TRUE(Drive());
    EXPECT_EQ(TicketQueue_GetLeftCount(), 3);

    const uint32_t expect_owed[] = {2, 1, 0};
    for (uint32_t owed : expect_owed) {
        SCOPED_TRACE(owed);
        PressSensor();
        EXPECT_EQ(BackupMgr_GetTicketsOwed(), owed);
        EXPECT_EQ(TicketQueue_GetLeftCount(), static_cast<int32_t>(owed));
        EXPECT_TRUE(Count()); // on for the counted ticket's update
        EXPECT_EQ(Drive(), owed != 0);
        Frame();
        EXPECT_FALSE(Count());
    }
    EXPECT_EQ(TicketQueue_GetPaidCount(), 3);
    EXPECT_EQ(Bookkeeping32(108), 6u); // units times two tickets
    Frame();
    EXPECT_EQ(g_pTicketQueue->state, 0);

    // Held keys count nothing more, and the sensor alone (without D) is not a ticket.
    TicketQueue_AddOwed(1);
    Frame();
    inputtest::PushKey(SDL_SCANCODE_C, true);
    Frame();
    Frame();
    inputtest::PushKey(SDL_SCANCODE_C, false);
    EXPECT_EQ(TicketQueue_GetLeftCount(), 1);
}

TEST_F(TicketTest, TheErrorKeysStopPayingUntilTheResetKey) {
    TicketQueue_AddOwed(2);
    Frame();
    Frame();
    inputtest::PushKey(SDL_SCANCODE_D, true);
    inputtest::PushKey(SDL_SCANCODE_E, true);
    Frame();
    inputtest::PushKey(SDL_SCANCODE_E, false);
    inputtest::PushKey(SDL_SCANCODE_D, false);
    EXPECT_EQ(TicketQueue_IsErrorFault(), 1);
    EXPECT_EQ(TicketQueue_HasFault(), 1);
    Frame();
    EXPECT_FALSE(Drive());

    // A fault stops every payout: sensor presses count nothing.
    PressSensor();
    EXPECT_EQ(TicketQueue_GetLeftCount(), 2);
    EXPECT_FALSE(Drive());

    // The reset key (A held) clears the fault; paying resumes.
    inputtest::PushKey(SDL_SCANCODE_A, true);
    Frame();
    inputtest::PushKey(SDL_SCANCODE_A, false);
    Frame();
    EXPECT_EQ(TicketQueue_HasFault(), 0);
    EXPECT_TRUE(Drive());
    PressSensor();
    EXPECT_EQ(TicketQueue_GetLeftCount(), 1);
}

TEST_F(TicketTest, NoTicketForMoreThan300UpdatesIsTheEmptyFault) {
    TicketQueue_AddOwed(1);
    Frame(); // idle -> paying (timer 1)
    int updates = 1;
    while (TicketQueue_IsEmptyFault() == 0 && updates < 400) {
        Frame();
        ++updates;
    }
    EXPECT_EQ(updates, 301);
    EXPECT_EQ(TicketQueue_GetLeftCount(), 1); // the owed count is kept
    Frame();
    EXPECT_FALSE(Drive());
    TicketQueue_ClearFault();
    Frame();
    EXPECT_TRUE(Drive());
}

TEST_F(TicketTest, WithoutPlatformDataOrOutsideRedemptionNothingIsPaid) {
    TicketQueue_AddOwed(2);
    ArcadeMgr_SetOptionWord(kDriveBit);
    SetPlatform(false);
    for (int i = 0; i < 3; ++i) {
        PressSensor();
    }
    EXPECT_EQ(TicketQueue_GetLeftCount(), 2);
    EXPECT_EQ(ArcadeMgr_GetOptionWord(), kDriveBit); // the outputs are left alone
    EXPECT_EQ(g_pTicketQueue->platform, 0);

    SetPlatform(true);
    PutSetting(16, 1); // no tickets
    for (int i = 0; i < 3; ++i) {
        PressSensor();
    }
    EXPECT_EQ(TicketQueue_GetLeftCount(), 2);
    EXPECT_FALSE(Drive());
}

TEST_F(TicketTest, OwedAdditionsOutsideTheRangeAreDroppedWhole) {
    const struct {
        int32_t start, n, expect;
    } cases[] = {
        {0, 0, 0}, {0, -3, 0}, {0, 999999998, 999999998}, {1, 999999998, 1}, {5, 2147483647, 5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        g_pTicketQueue->left_count = c.start;
        TicketQueue_AddOwed(c.n);
        EXPECT_EQ(TicketQueue_GetLeftCount(), c.expect);
    }
}

TEST_F(TicketTest, GameTicketsReachTheQueueInWholeUnitsUpToTheLimitStop) {
    PutSetting(96, 1); // two tickets a unit
    PutSetting(60, 1); // pay during the game
    TicketMgr_StartGame();
    TicketMgr_AddTickets(5);
    EXPECT_EQ(TicketMgr_GetCounterA(), 5u);
    EXPECT_EQ(TicketQueue_GetLeftCount(), 2); // the odd ticket waits
    TicketMgr_AddTickets(1);
    EXPECT_EQ(TicketQueue_GetLeftCount(), 3);

    // Flat tickets hand nothing over during the game.
    PutSetting(48, 4);
    TicketMgr_AddTickets(10);
    EXPECT_EQ(TicketQueue_GetLeftCount(), 3);
    PutSetting(48, 0);

    // A stop requested with nothing owed is in force at once.
    TicketMgr_StartGame();
    TicketQueue_RequestLimitStop();
    EXPECT_EQ(TicketQueue_IsLimitStop(), 1);
}

TEST_F(TicketTest, TheLimitStopPaysWhatWasOwedAtTheRequestAndHoldsTheRest) {
    // Limit 100, one ticket a unit, tickets paid during the game.
    PutSetting(56, 1);
    PutSetting(60, 1);
    const struct {
        const char* name;
        uint32_t owed;  // awarded and owed before
        uint32_t award; // the award that may reach the limit
        int paid;       // units the dispenser pays before it stops
        int held;       // units left, drive off, for the release
    } cases[] = {
        {"30 owed and 80 more", 30, 80, 30, 80},
        {"100 with nothing owed", 0, 100, 0, 100},
        {"50 is paid whole", 0, 50, 50, 0},
        {"99 and then 1", 99, 1, 99, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        TicketMgr_StartGame();
        TicketMgr_AddTickets(c.owed);
        TicketMgr_AddTickets(c.award);
        ASSERT_EQ(TicketQueue_GetLeftCount(), static_cast<int32_t>(c.owed + c.award));
        Frame(); // idle to paying
        int paid = 0;
        for (int update = 0; update < 400 && TicketQueue_GetLeftCount() > 0; ++update) {
            Frame();
            if (!Drive()) {
                break;
            }
            PressSensor();
            ++paid;
        }
        EXPECT_EQ(paid, c.paid);
        EXPECT_EQ(TicketQueue_GetLeftCount(), c.held);
        EXPECT_EQ(BackupMgr_GetTicketsOwed(), static_cast<uint32_t>(c.held));
        EXPECT_EQ(TicketQueue_IsLimitStop(), c.held > 0 ? 1 : 0);
        // The release books what is held as paid out and empties the queue.
        const uint32_t out_before = Bookkeeping32(108);
        TicketMgr_FlushQueue();
        EXPECT_EQ(TicketQueue_GetLeftCount(), 0);
        EXPECT_EQ(TicketQueue_IsLimitStop(), 0);
        EXPECT_EQ(TicketQueue_IsLimitRequested(), 0);
        EXPECT_EQ(BackupMgr_GetTicketsOwed(), 0u);
        EXPECT_EQ(Bookkeeping32(108), out_before + static_cast<uint32_t>(c.held));
    }
}

TEST_F(TicketTest, AutomaticPlayCountsATicketOnEveryUpdateWhilePaying) {
    AutoPlay* driver = AutoPlay_Create(root_);
    ASSERT_NE(driver, nullptr);
    driver->enabled = 1;
    const uint32_t out_before = Bookkeeping32(108);
    TicketQueue_AddOwed(3);
    Frame(); // idle to paying
    for (int32_t left = 2; left >= 0; --left) {
        Frame();
        EXPECT_EQ(TicketQueue_GetLeftCount(), left);
    }
    EXPECT_EQ(Bookkeeping32(108), out_before + 3);
    EXPECT_FALSE(Drive());
    driver->enabled = 0;
}

TEST_F(TicketTest, JackpotAndGameEndBookkeeping) {
    PutSetting(68, 1);  // jackpot on
    PutSetting(72, 3);  // three a game
    PutSetting(76, 11); // 500 .. 1000
    PutSetting(80, 21);
    TicketMgr_StartGame();
    EXPECT_EQ(BackupMgr_GetBonusValue(), 503u);
    TicketMgr_AddTickets(20);
    TicketMgr_SetMark();
    TicketMgr_AwardJackpot();
    EXPECT_EQ(TicketMgr_GetCounterC(), 503u);
    EXPECT_EQ(TicketMgr_GetCounterA(), 523u);
    EXPECT_EQ(TicketQueue_GetLeftCount(), 0); // not handed over yet
    TicketMgr_PayWon();
    EXPECT_EQ(TicketQueue_GetLeftCount(), 523);
    TicketMgr_PayWon(); // nothing new
    EXPECT_EQ(TicketQueue_GetLeftCount(), 523);
    TicketMgr_ResetJackpot();
    EXPECT_EQ(BackupMgr_GetBonusValue(), 500u);

    TicketMgr_EndGame();                 // free play (the credit display's answer) with payout permitted
    EXPECT_EQ(Bookkeeping32(132), 1u);   // marked game
    EXPECT_EQ(Bookkeeping32(112), 523u); // won in free-play games
    EXPECT_EQ(Bookkeeping32(120), 1u);   // jackpot won
    EXPECT_EQ(Bookkeeping32(136), 1u);   // free-play game

    // A new game clears the counts and marks.
    TicketMgr_StartGame();
    EXPECT_EQ(TicketMgr_GetCounterA() + TicketMgr_GetCounterB() + TicketMgr_GetCounterC(), 0u);
    EXPECT_EQ(g_pTicketMgr->game_mark, 0);
    EXPECT_EQ(TicketQueue_GetLeftCount(), 0);

    // Without the tickets-with-free-play switch nothing may be paid in free play.
    PutSetting(64, 0);
    EXPECT_EQ(TicketMgr_CanPay(), 0);
    TicketMgr_AddTickets(8);
    TicketMgr_PayWon();
    EXPECT_EQ(TicketQueue_GetLeftCount(), 0);
    // The no-ticket mode counts its own games.
    PutSetting(16, 1);
    TicketMgr_EndGame();
    EXPECT_EQ(Bookkeeping32(144), 1u);
}

TEST_F(TicketTest, HoldingTheCabinetSwitchKeepsTheDriveOff) {
    TicketQueue_AddOwed(1);
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    Frame();
    Frame();
    EXPECT_TRUE(Drive());
    block->pushsw[2] = 0x1; // push switch 1 pressed this frame
    Frame();
    EXPECT_FALSE(Drive());
    block->pushsw[2] = 0;
    Frame();
    EXPECT_TRUE(Drive());
}

} // namespace
