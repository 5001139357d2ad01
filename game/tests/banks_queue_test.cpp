// The data-bank request queue and the bank table, with banks whose files do not exist (they load
// with no files), so nothing but the queue and the records is involved.
#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "cabinet/backup_mgr.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <string>

namespace {

// Queues requests through the DataMgr calls, serves them with DataMgr_FrameStep, and checks the
// pending count, state word, flags and captured log text in between. Most requests change nothing
// until a step serves them, so the tests look at the state both before and after stepping. A step
// returns 0 when nothing is left to serve, 1 when a request is finished and 2 when it needs more
// steps. The fixture starts the job manager before the data manager and stops them in reverse
// order around each test.
constexpr int kSeTest = 3;    // group 6
constexpr int kJvsError = 53; // group 6
constexpr int kAlphabet = 4;  // group 1

class BanksQueueTest : public ::testing::Test {
protected:
    void SetUp() override {
        JobMgr_Init();
        DataMgr_Init();
    }
    void TearDown() override {
        DataMgr_Exit();
        JobMgr_Delete();
    }
    // Steps until the queue reports 0. The bound of 2000 turns a request that never finishes into
    // a failed check later on instead of a hang, and it still covers the full pool test, where
    // each marker takes one step.
    void RunIdle() {
        for (int i = 0; i < 2000 && DataMgr_FrameStep() != 0; ++i) {
        }
    }
    // The low three bits of the state word hold the load status and the next eight the reference
    // count, so two references add 2 << 3 = 16 to the word.
    static uint32_t Count(int bank) { return (DataMgr_GetBankState(bank) >> 3) & 0xFF; }

    // As a member it is built before SetUp and destroyed after TearDown, so it outlives both
    // managers.
    oxtest::DebugCapture m_capture;
};

TEST_F(BanksQueueTest, FrameStepAnswersEmptyFinishedAndGoingOn) {
    EXPECT_EQ(DataMgr_FrameStep(), 0);
    DataMgr_RequestLoad(kSeTest, 1);
    EXPECT_EQ(DataMgr_GetPendingCount(), 1);
    EXPECT_EQ(DataMgr_FrameStep(), 2); // entry: the read goes on
    EXPECT_EQ(DataMgr_GetBankState(kSeTest) & 7, uint32_t(DATABANK_LOADING));
    EXPECT_FALSE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_EQ(DataMgr_FrameStep(), 1); // no such file: loaded with no files
    EXPECT_EQ(DataMgr_FrameStep(), 0);
    EXPECT_TRUE(m_capture.Contains("entry : se_test\n"));
    EXPECT_TRUE(m_capture.Contains("m_CurJob.file->GetLastError() = "));
    // A bank without files still counts as loaded, which lets the other tests check states and
    // counts without any data.
    EXPECT_TRUE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_EQ(DataMgr_GetBankFileCount(kSeTest), 0);
    EXPECT_EQ(DataMgr_GetPendingCount(), 0);
}

TEST_F(BanksQueueTest, LoadAndFreeBeforeServiceLeaveTheBankAbsent) {
    DataMgr_RequestLoad(kSeTest, 1);
    DataMgr_RequestFree(kSeTest, 0);
    EXPECT_EQ(DataMgr_GetPendingCount(), 1); // the load is gone, the free waits
    RunIdle();
    // The free finds nothing to release, so the state word stays 0 and neither log line appears.
    EXPECT_FALSE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_EQ(DataMgr_GetBankState(kSeTest), 0u);
    EXPECT_FALSE(m_capture.Contains("entry : "));
    EXPECT_FALSE(m_capture.Contains("free : "));
}

TEST_F(BanksQueueTest, ReferenceCountKeepsTheBankUntilTheLastFree) {
    DataMgr_RequestLoad(kSeTest, 1);
    DataMgr_RequestLoad(kSeTest, 1);
    RunIdle();
    EXPECT_TRUE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_EQ(Count(kSeTest), 2u);
    // The first and last positions agree, so the bank was entered once; the second load only
    // raised the count.
    EXPECT_EQ(m_capture.Text().find("entry : se_test"), m_capture.Text().rfind("entry : se_test"));

    // Mode 0 gives back one reference: the count goes from 2 to 1 and the bank stays, then the
    // next free removes it.
    DataMgr_RequestFree(kSeTest, 0);
    RunIdle();
    EXPECT_TRUE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_EQ(Count(kSeTest), 1u);
    DataMgr_RequestFree(kSeTest, 0);
    RunIdle();
    EXPECT_FALSE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_TRUE(m_capture.Contains("free : se_test\n"));

    // Mode 1 frees at once whatever the count.
    for (int i = 0; i < 3; ++i) {
        DataMgr_RequestLoad(kSeTest, 1);
    }
    RunIdle();
    EXPECT_EQ(Count(kSeTest), 3u);
    DataMgr_RequestFree(kSeTest, 1);
    RunIdle();
    EXPECT_FALSE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_EQ(DataMgr_GetBankState(kSeTest), 0u);
}

TEST_F(BanksQueueTest, ResidentBanksAreNeverFreed) {
    for (int bank : {0, 1, 2, kAlphabet}) {
        // The whole text is compared below, so messages from earlier rounds or from SetUp must go
        // first.
        m_capture.Clear();
        DataMgr_RequestFree(bank, 1);
        EXPECT_EQ(m_capture.Text(), "Attempt to free resident bank(No." + std::to_string(bank) + ") !\n");
        // The refusal is made in the request call itself, even for mode 1, and nothing enters the
        // queue.
        EXPECT_EQ(DataMgr_GetPendingCount(), 0);
    }
}

TEST_F(BanksQueueTest, GroupAndAllFrees) {
    for (int bank : {kSeTest, kJvsError, kAlphabet}) {
        DataMgr_RequestLoad(bank, 1);
    }
    RunIdle();
    // Asserted because the frees below prove nothing unless all three banks are present.
    ASSERT_EQ(DataMgr_CountLoadedBanks(), 3);

    // A queued load of the group goes with the group free.
    DataMgr_RequestLoad(47, 1); // "ES_gameui", group 6
    DataMgr_RequestFreeGroup(6);
    // Only the group free is left; the load of bank 47 was dropped from the queue.
    EXPECT_EQ(DataMgr_GetPendingCount(), 1);
    RunIdle();
    EXPECT_FALSE(DataMgr_IsBankLoaded(kSeTest));
    EXPECT_FALSE(DataMgr_IsBankLoaded(kJvsError));
    EXPECT_FALSE(DataMgr_IsBankLoaded(47));
    EXPECT_TRUE(DataMgr_IsBankLoaded(kAlphabet));

    DataMgr_RequestLoad(kSeTest, 1);
    // Unlike a single free request, this also removes the resident alphabet bank, and the load
    // queued just before leaves nothing behind.
    DataMgr_FreeAllAndWait();
    EXPECT_EQ(DataMgr_CountLoadedBanks(), 0);
    EXPECT_FALSE(DataMgr_IsFreeingAll());
    EXPECT_TRUE(m_capture.Contains("free : alphabet\n"));
}

TEST_F(BanksQueueTest, FlagRequests) {
    DataMgr_RequestSetFlag(5, 7, false);
    DataMgr_RequestSetFlag(5, 8, false);
    EXPECT_EQ(DataMgr_GetPendingCount(), 2);
    DataMgr_RequestSetFlag(5, 9, true); // replaces both
    DataMgr_RequestSetFlag(6, 1, true); // another index is kept apart
    EXPECT_EQ(DataMgr_GetPendingCount(), 2);
    EXPECT_EQ(DataMgr_FrameStep(), 1);
    EXPECT_EQ(DataMgr_GetFlag(5), 9);
    // One step serves one flag request in queue order, so flag 6 still has its old value here.
    EXPECT_EQ(DataMgr_GetFlag(6), 0);
    EXPECT_EQ(DataMgr_FrameStep(), 1);
    EXPECT_EQ(DataMgr_GetFlag(6), 1);

    // Indexes outside 0..31 use flag 0, directly and through the queue.
    DataMgr_SetFlag(32, 4);
    EXPECT_EQ(DataMgr_GetFlag(0), 4);
    DataMgr_SetFlag(-1, 5);
    EXPECT_EQ(DataMgr_GetFlag(0), 5);
    EXPECT_EQ(DataMgr_GetFlag(99), 5);
    DataMgr_RequestSetFlag(40, 3, false);
    RunIdle();
    EXPECT_EQ(DataMgr_GetFlag(0), 3);
}

TEST_F(BanksQueueTest, MarkersUnknownKindsAndRefusedValues) {
    DataMgr_RequestGarbageCollection();
    EXPECT_EQ(DataMgr_GetPendingCount(), 1);
    EXPECT_EQ(DataMgr_FrameStep(), 1);
    EXPECT_EQ(DataMgr_GetPendingCount(), 0);

    // Unknown kinds (and kind 1) are dropped in the same call that serves the next request.
    EXPECT_EQ(DataMgr_Request(7, 1, 0, false), 1);
    EXPECT_EQ(DataMgr_Request(JOB_KIND_IGNORED, 1, 0, false), 1);
    DataMgr_RequestGarbageCollection();
    EXPECT_EQ(DataMgr_FrameStep(), 1);
    EXPECT_EQ(DataMgr_GetPendingCount(), 0);
    EXPECT_EQ(DataMgr_Request(7, 1, 0, false), 1);
    // With nothing valid behind it, a dropped request gives the same 0 as an empty queue.
    EXPECT_EQ(DataMgr_FrameStep(), 0);

    // A bank number of -1 is refused at the call, with result 0 and nothing queued.
    EXPECT_EQ(DataMgr_Request(JOB_KIND_BANK, JOB_BANK_LOAD, -1, false), 0);
    EXPECT_EQ(DataMgr_GetPendingCount(), 0);

    // The list form, with and without a type override, and a request at the front.
    const JobRequestSpec list[] = {{JOB_KIND_FLAG, 1, 2 << 16 | 1}, {JOB_KIND_GARBAGE_COLLECTION, 1, 0}, {0, 0, 0}};
    EXPECT_EQ(DataMgr_RequestList(list, 0), 2);
    // Here the last argument puts the request at the front, so flag 1 becomes 3 first and then 2
    // from the list. In DataMgr_RequestSetFlag the last argument means replacement instead.
    DataMgr_Request(JOB_KIND_FLAG, 1, 3 << 16 | 1, true);
    EXPECT_EQ(DataMgr_FrameStep(), 1);
    EXPECT_EQ(DataMgr_GetFlag(1), 3);
    EXPECT_EQ(DataMgr_FrameStep(), 1);
    EXPECT_EQ(DataMgr_GetFlag(1), 2);
    RunIdle();
}

TEST_F(BanksQueueTest, FullPoolIsAFatalStop) {
    for (int i = 0; i < JobMgr::kRequests; ++i) {
        DataMgr_RequestGarbageCollection();
    }
    EXPECT_EQ(DataMgr_GetPendingCount(), JobMgr::kRequests);
    // Must exist before the failing call, as it turns the fatal stop into an exception the test
    // can expect.
    oxtest::TrapCatcher trap;
    EXPECT_THROW(DataMgr_RequestGarbageCollection(), oxtest::TrapException);
    EXPECT_TRUE(m_capture.Contains("all 512 request records are in use"));
    RunIdle();
    EXPECT_EQ(DataMgr_GetPendingCount(), 0);
    // Every record came back.
    for (int i = 0; i < JobMgr::kRequests; ++i) {
        DataMgr_RequestGarbageCollection();
    }
    RunIdle();
}

TEST_F(BanksQueueTest, TableColumns) {
    EXPECT_EQ(DataMgr_GetBankGroup(0), 1); // "common"
    EXPECT_EQ(DataMgr_GetBankGroup(1), 0);
    EXPECT_EQ(DataMgr_GetBankGroup(2), 0);
    EXPECT_EQ(DataMgr_GetBankGroup(kSeTest), 6);
    EXPECT_EQ(DataMgr_GetBankGroup(kJvsError), 6);
    EXPECT_EQ(DataMgr_GetBankGroup(46), 1); // "EN_gameui"
    EXPECT_EQ(DataMgr_GetBankGroup(50), 6); // "RU_gameui"
    EXPECT_EQ(DataMgr_GetBankGroup(54), 6); // "EN_tserror"
    EXPECT_EQ(DataMgr_GetBankGroup(102), 1);
    EXPECT_EQ(DataMgr_GetBankShaderTable(2), 0);
    EXPECT_EQ(DataMgr_GetBankShaderTable(3), 1);
    EXPECT_EQ(DataMgr_GetBankLoadFlag(77), 1);
    EXPECT_STREQ(DataMgr_GetBankName(0), "common");
    EXPECT_STREQ(DataMgr_GetBankName(102), "staffroll");
    // Indexed by group number, with room for groups 0 to 6; a new group needs a larger array.
    int groups[7] = {};
    for (int bank = 0; bank < DATABANK_COUNT; ++bank) {
        ++groups[DataMgr_GetBankGroup(bank)];
    }
    EXPECT_EQ(groups[0], 2);
    EXPECT_EQ(groups[6], 2 + 5 * 8 + 1); // se_test, jvs_error, 40 variants, EN_tserror

    // Group loading asks for what is not loaded.
    DataMgr_LoadBankGroup(0);
    EXPECT_EQ(DataMgr_GetPendingCount(), 2);
    RunIdle();
    DataMgr_LoadBankGroup(0);
    EXPECT_EQ(DataMgr_GetPendingCount(), 0);
}

TEST_F(BanksQueueTest, LanguageRowsPickTheFileNameOnly) {
    uint8_t* settings = BackupMgr_GetSettingsRecord();
    // The test overwrites the language byte in the settings record, so it is put back at the end.
    // The checks in between are EXPECTs, which do not leave the test before that.
    const uint8_t saved = settings[37];
    struct Case {
        int language;
        const char* demo;
        const char* tserror;
    };
    // Languages 1 to 5 have their own names; 0 and values beyond the table, here 6 and 255, give
    // the English ones.
    const Case cases[] = {
        {0, "EN_demo", "EN_tserror"}, {1, "FR_demo", "FR_tserror"}, {2, "IT_demo", "IT_tserror"},
        {3, "ES_demo", "ES_tserror"}, {4, "TR_demo", "TR_tserror"}, {5, "RU_demo", "RU_tserror"},
        {6, "EN_demo", "EN_tserror"}, {255, "EN_demo", "EN_tserror"},
    };
    for (const Case& c : cases) {
        settings[37] = uint8_t(c.language);
        EXPECT_STREQ(DataMgr_GetBankName(69), c.demo) << c.language;
        EXPECT_STREQ(DataMgr_GetBankName(54), c.tserror) << c.language;
        EXPECT_STREQ(DataMgr_GetBankName(71), "FR_demo") << c.language; // variants keep their names
        EXPECT_STREQ(DataMgr_GetBankName(6), "title") << c.language;
    }
    // Every base row maps to its own language's variant.
    const int bases[] = {69, 62, 46, 75, 89, 95, 82, 54};
    const char* const prefixes[] = {"FR_", "IT_", "ES_", "TR_", "RU_"};
    for (int language = 1; language <= 5; ++language) {
        settings[37] = uint8_t(language);
        for (int base : bases) {
            settings[37] = 0;
            // The name is looked up at each call from the current language byte, so the English
            // one is copied while the byte is 0. For language 2 and bank 69, "EN_demo" loses its
            // first three characters and gets prefixes[1], giving "IT_demo".
            const std::string english = DataMgr_GetBankName(base);
            settings[37] = uint8_t(language);
            EXPECT_EQ(std::string(DataMgr_GetBankName(base)), prefixes[language - 1] + english.substr(3));
        }
    }
    // The bank keeps its base number.
    settings[37] = 1;
    // The French file is opened, but the record is that of bank 69; bank 71, whose own name is
    // also FR_demo, stays absent.
    DataMgr_RequestLoad(69, 1);
    RunIdle();
    EXPECT_TRUE(m_capture.Contains("entry : FR_demo\n"));
    EXPECT_TRUE(DataMgr_IsBankLoaded(69));
    EXPECT_FALSE(DataMgr_IsBankLoaded(71));
    settings[37] = saved;
}

} // namespace
