// The character bank reload over the bank queue, with banks whose files do not exist (they load
// with no files): only main banks of load group 1 are asked to be freed and loaded again. The
// bank manager keeps groups 0 to 2 resident and refuses their free requests, which it reports,
// so each request shows in the log.
#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "render/data_container.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class RenderEnvBanks : public ::testing::Test {
protected:
    void SetUp() override {
        JobMgr_Init();
        DataMgr_Init();
    }
    void TearDown() override {
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
    }
    // The bank lines of the log ("free : x", "entry : x", refused frees), in order.
    std::vector<std::string> BankLines() const {
        std::vector<std::string> lines;
        const std::string text = capture_.Text();
        size_t start = 0;
        while (start < text.size()) {
            size_t end = text.find('\n', start);
            if (end == std::string::npos) {
                end = text.size();
            }
            const std::string line = text.substr(start, end - start);
            if (line.rfind("free : ", 0) == 0 || line.rfind("entry : ", 0) == 0 ||
                line.rfind("Attempt to free", 0) == 0) {
                lines.push_back(line);
            }
            start = end + 1;
        }
        return lines;
    }

    oxtest::DebugCapture capture_;
};

TEST_F(RenderEnvBanks, ReloadFreesThenLoadsTheGroupOneMainBanksOnly) {
    std::vector<int> groupOne;
    for (int bank : kDataMgrCharacterMainBanks) {
        DataMgr_RequestLoad(bank, DataMgr_GetBankLoadFlag(bank));
        if (DataMgr_GetBankGroup(bank) == 1) {
            groupOne.push_back(bank);
        }
    }
    // Another bank of the characters' rows that is no main bank stays untouched.
    DataMgr_RequestLoad(47, DataMgr_GetBankLoadFlag(47));
    DataMgr_WaitIdle();
    ASSERT_FALSE(groupOne.empty());
    ASSERT_LT(groupOne.size(), size_t(DATAMGR_CHARACTER_COUNT)) << "some main bank lies in another group";

    capture_.Clear();
    DataMgr_ReloadCharacterBanks();
    // One free request per group-1 main bank, in table order; the loads that follow find the
    // banks still loaded and read nothing.
    std::vector<std::string> expected;
    for (int bank : groupOne) {
        expected.push_back("Attempt to free resident bank(No." + std::to_string(bank) + ") !");
    }
    EXPECT_EQ(BankLines(), expected);
    EXPECT_EQ(DataMgr_GetPendingCount(), 0) << "both waits ran";
    for (int bank : kDataMgrCharacterMainBanks) {
        EXPECT_TRUE(DataMgr_IsBankLoaded(bank)) << bank;
    }
    EXPECT_TRUE(DataMgr_IsBankLoaded(47));
}

TEST_F(RenderEnvBanks, LoadingALoadedGroupRequestsNothing) {
    DataMgr_LoadBankGroup(0);
    DataMgr_WaitIdle();
    DataMgr_LoadBankGroup(0);
    EXPECT_EQ(DataMgr_GetPendingCount(), 0);
}

} // namespace
