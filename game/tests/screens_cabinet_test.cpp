// The cabinet's output word setters, the switch and status readers over the system-data block,
// the settings getters and the split times.
#include "app/my_app.h"
#include "app/split_time.h"
#include "cabinet/backup_mgr.h"
#include "cabinet/jvs_glue.h"
#include "cabinet/jvs_mgr.h"
#include "oxmere/ox_debug.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>

namespace {

class CabinetWordTest : public ::testing::Test {
protected:
    void SetUp() override { JvsMgr_Init(); }
    void TearDown() override { JvsMgr_Exit(); }

    static void FillModuleFlags(ArcadeSystemData* block) {
        for (uint32_t* flag :
             {&block->dipsw_ok, &block->hm_ok, &block->eeprom_ok, &block->jvs_ok, &block->sram_ok,
              &block->rtc_ok, &block->log_ok, &block->network_ok, &block->master_ok}) {
            *flag = 1;
        }
    }
};

// Each setter, run on a word of all ones and one of all zeros, changes exactly its field: the
// bits outside `field` keep their value, and the field takes the given value.
TEST_F(CabinetWordTest, EachOutputSetterReplacesOnlyItsField) {
    struct Case {
        const char* name;
        uint32_t field;
        std::function<void()> set; // writes `value` into the field
        uint32_t value;
    };
    const Case cases[] = {
        {"LampPair(1,0)", 0x90, [] { SetOutputLampPair(1, 0); }, 0x80},
        {"LampPair(0,1)", 0x90, [] { SetOutputLampPair(0, 1); }, 0x10},
        {"LampPair(1,1)", 0x90, [] { SetOutputLampPair(1, 1); }, 0x90},
        {"LampPair(0,0)", 0x90, [] { SetOutputLampPair(0, 0); }, 0},
        {"0F0FF07", 0x00F0FF07, [] { SetOutputField0F0FF07(0x00A0F005); }, 0x00A0F005},
        {"800300", 0x00800300, [] { SetOutputField800300(0x00800100); }, 0x00800100},
        {"700000", 0x00700000, [] { SetOutputField700000(0x00500000); }, 0x00500000},
        {"3800", 0x3800, [] { SetOutputField3800(0x2800); }, 0x2800},
        {"C000", 0xC000, [] { SetOutputFieldC000(0x4000); }, 0x4000},
        {"Bit400 on", 0x400, [] { SetOutputBit400(0x400); }, 0x400},
        {"Bit400 off", 0x400, [] { SetOutputBit400(0); }, 0},
        {"Bits01(1,0)", 0x3, [] { SetOutputBits01(1, 0); }, 2},
        {"Bits01(0,1)", 0x3, [] { SetOutputBits01(0, 1); }, 1},
        {"Bits01(0,0)", 0x3, [] { SetOutputBits01(0, 0); }, 0},
        {"Bit20 on", 0x20, [] { SetOutputBit20(5); }, 0x20},
        {"Bit20 off", 0x20, [] { SetOutputBit20(0); }, 0},
        {"Bit40 on", 0x40, [] { SetOutputBit40(1); }, 0x40},
        {"Bit40 off", 0x40, [] { SetOutputBit40(0); }, 0},
        {"8003", 0x8003, [] { SetOutputField8003(0x8001); }, 0x8001},
        {"E00", 0xE00, [] { SetOutputFieldE00(0xA00); }, 0xA00},
        {"7000", 0x7000, [] { SetOutputField7000(0x3000); }, 0x3000},
    };
    for (const Case& c : cases) {
        for (uint32_t start : {0xFFFFFFFFu, 0u}) {
            SCOPED_TRACE(testing::Message() << c.name << " on 0x" << std::hex << start);
            ArcadeMgr_SetOptionWord(start);
            c.set();
            EXPECT_EQ(ArcadeMgr_GetOptionWord(), (start & ~c.field) | c.value);
        }
    }
    // Without the manager the setters have no word to change.
    JvsMgr_Exit();
    SetOutputField7000(0x7000);
    EXPECT_EQ(ArcadeMgr_GetOptionWord(), 0u);
    JvsMgr_Init();
}

TEST_F(CabinetWordTest, SwitchAndStatusReadersTakeTheBlocksBytesAndAnswerZeroWithoutIt) {
    ArcadeSystemData* block = OxArcadeServerGetSystemData();
    ArcadeJvsNode& node = block->nodes[0];
    // current, previous, pressed, released
    const uint8_t system_sw[4] = {0x80, 0x00, 0x80, 0x00}; // test switch held, just pressed
    const uint8_t player_sw[4] = {0x40, 0x40, 0x00, 0x00}; // service switch held since before
    const uint8_t push_sw[4] = {0x01, 0x02, 0x01, 0x02};   // push 1 pressed, push 2 released
    std::memcpy(node.system_sw, system_sw, 4);
    std::memcpy(node.player_sw[0][0], player_sw, 4);
    std::memcpy(block->pushsw, push_sw, 4);
    node.player_sw[0][0][3] |= 0x3F; // other bits of the byte never reach the words
    block->dipsw = 0x80;
    block->status = 0x5;

    // Module flags clear: no block, every reader 0.
    const std::function<uint32_t()> readers[] = {GetSwitchWord1,    GetSwitchWord2,      GetSwitchWord3,
                                                 GetSystemByteBit7, GetSystemStatusBit0, GetSystemStatusBit2};
    ASSERT_EQ(ArcadeMgr_GetSystemData(), nullptr);
    for (const auto& read : readers) {
        EXPECT_EQ(read(), 0u);
    }
    // One flag short is still no block.
    FillModuleFlags(block);
    block->master_ok = 0;
    EXPECT_EQ(ArcadeMgr_GetSystemData(), nullptr);
    EXPECT_EQ(GetSwitchWord1(), 0u);

    block->master_ok = 1;
    ASSERT_EQ(ArcadeMgr_GetSystemData(), block);
    EXPECT_EQ(GetSwitchWord1(), 0x81u);    // pressed: test switch and push switch 1
    EXPECT_EQ(GetSwitchWord2(), 0x10081u); // held: test, service, push 1
    EXPECT_EQ(GetSwitchWord3(), 0x2u);     // released: push 2
    EXPECT_EQ(GetSystemByteBit7(), 1u);
    EXPECT_EQ(GetSystemStatusBit0(), 1u);
    EXPECT_EQ(GetSystemStatusBit2(), 0u); // game type 0
    block->dipsw = 0x7F;
    block->status = 0x4;
    EXPECT_EQ(GetSystemByteBit7(), 0u);
    EXPECT_EQ(GetSystemStatusBit0(), 0u);

    ArcadePreInit(); // clears the block again for the other tests
    EXPECT_EQ(ArcadeMgr_GetSystemData(), nullptr);
}

TEST(BackupSettingsTest, GettersReadTheWorkingSettingsRecord) {
    uint8_t* record = BackupMgr_GetSettingsRecord();
    ASSERT_NE(record, nullptr);
    uint8_t saved[kBackupSettingsRecordSize];
    std::memcpy(saved, record, sizeof(saved));
    auto put_word = [&](int offset, int32_t value) { std::memcpy(record + offset, &value, 4); };

    struct Case {
        int32_t game_mode, jackpot;
        uint8_t language;
        int32_t expect_option68;
    } cases[] = {
        {0, 1, 3, 1}, // redemption: the jackpot switch counts
        {0, 0, 0, 0},
        {1, 1, 5, 0}, // no-ticket mode: the switch is ignored
        {-7, 9, 1, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.game_mode);
        put_word(16, c.game_mode);
        put_word(68, c.jackpot);
        record[37] = c.language;
        record[36] = 0xFF; // the neighbouring stamp byte is not the language
        EXPECT_EQ(BackupMgr_GetGameMode(), c.game_mode);
        EXPECT_EQ(BackupMgr_GetRedemptionOption68(), c.expect_option68);
        EXPECT_EQ(BackupMgr_GetLanguage(), c.language);
        EXPECT_EQ(BackupMgr_GetGameType(), 0);
    }
    std::memcpy(record, saved, sizeof(saved));
}

TEST(SplitTimeTest, SecondsSplitIntoDaysHoursMinutesAndSeconds) {
    struct Case {
        uint32_t seconds;
        SplitDays days;
        SplitMins mins;
    } cases[] = {
        {0, {0, 0, 0, 0}, {0, 0}},
        {59, {0, 0, 0, 59}, {0, 59}},
        {60, {0, 0, 1, 0}, {1, 0}},
        {3599, {0, 0, 59, 59}, {59, 59}},
        {86399, {0, 23, 59, 59}, {1439, 59}},
        {86400, {1, 0, 0, 0}, {1440, 0}},
        {2 * 86400 + 3 * 3600 + 4 * 60 + 5, {2, 3, 4, 5}, {2 * 1440 + 184, 5}},
        {0xFFFFFFFFu, {49710, 6, 28, 15}, {71582788, 15}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.seconds);
        const SplitDays d = SplitSeconds(c.seconds);
        EXPECT_EQ(d.days, c.days.days);
        EXPECT_EQ(d.hours, c.days.hours);
        EXPECT_EQ(d.minutes, c.days.minutes);
        EXPECT_EQ(d.seconds, c.days.seconds);
        const SplitMins m = SplitMinutes(c.seconds);
        EXPECT_EQ(m.minutes, c.mins.minutes);
        EXPECT_EQ(m.seconds, c.mins.seconds);
    }
}

// The uptime counts the stopwatch ticks from the power-on stamp, not from the stopwatch's start.
TEST(SplitTimeTest, PowerOnTimeCountsTicksSinceTheStampOnTheTestClock) {
    plat::TestClockSet(5'000'000'000ull);
    OxStopwatchInit0();
    OxStopwatchStart0();
    plat::TestClockAdvance(2'000'000'000ull); // the stopwatch has run before power-on
    InitPowerOnTimer();
    EXPECT_EQ(GetPowerOnTime(), 0u);
    const uint64_t before = OxStopwatchElapsed0();
    plat::TestClockAdvance(3'000'000'000ull);
    const uint64_t ticks = OxStopwatchElapsed0() - before;
    EXPECT_GT(ticks, 0u);
    EXPECT_EQ(GetPowerOnTime(), ticks);
    EXPECT_EQ(OxStopwatchToMilliseconds0(GetPowerOnTime()), 3000u);
    plat::TestClockClear();
}

} // namespace
