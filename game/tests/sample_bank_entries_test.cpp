// The generated sample banks against the resource-id table: every entry the table names is where
// its id says, of its kind (a model as a bank object, a motion as a motion file), so a script's
// MDL_/OBJ_/MOT_ globals reach real data. Recording device.
#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "bank_folder_support.h"
#include "oxmere/ox_fileserver.h"
#include "render_test_support.h"
#include "script/resource_ids.h"
#include "zerith/ze_scene_object.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <set>
#include <string>

namespace {

class SampleBankEntries : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        FrameTimer_Init(kFrameTimerGameConfig);
        ASSERT_NO_FATAL_FAILURE(banktest::MountTempDataFolder("/tmp/sample_bank_entries_XXXXXX", folder));
        JobMgr_Init();
        DataMgr_Init();
    }
    void TearDown() override {
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        for (int i = 0; i < 4; ++i) ZeObjectManagerEndFrame();
        std::filesystem::remove_all(folder);
        FrameTimer_Exit();
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string folder;
};

TEST_F(SampleBankEntries, EveryNamedEntryIsInItsBankWithItsKind) {
    std::set<int> banks;
    for (int i = 0; i < kScriptBankEntryCount; ++i) {
        banks.insert(kScriptBankEntries[i].bank);
    }
    // The table names entries of the common, background, character, track-theme and water banks.
    EXPECT_EQ(banks, (std::set<int>{0, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 39, 40, 41, 44}));
    for (int bank : banks) {
        SCOPED_TRACE(ScriptGetResourceBankName(bank));
        ASSERT_NO_FATAL_FAILURE(banktest::LoadGeneratedBanks(folder, {bank}));
    }
    int missing = 0;
    for (int i = 0; i < kScriptBankEntryCount; ++i) {
        const ScriptBankEntry& entry = kScriptBankEntries[i];
        const bool present = entry.kind == SCRIPT_ENTRY_MODEL
                                 ? DataMgr_GetBankObject(entry.bank, entry.index) != nullptr
                                 : DataMgr_GetBankFileKind(entry.bank, entry.index) == DATABANK_KIND_MOTION;
        if (!present) {
            ++missing;
            ADD_FAILURE() << ScriptGetResourceBankName(entry.bank) << " " << entry.index << " "
                          << (entry.kind == SCRIPT_ENTRY_MODEL ? "model " : "motion ") << entry.name
                          << " (objects " << DataMgr_GetBankObjectCount(entry.bank) << ", files "
                          << DataMgr_GetBankFileCount(entry.bank) << ", kind "
                          << DataMgr_GetBankFileKind(entry.bank, entry.index) << ")";
        }
    }
    EXPECT_EQ(missing, 0);
}

}  // namespace
