// Banks served from a temporary folder: the folder assigned as "data+", the generated banks of
// fs/bank copied in and loaded through the data manager. The caller owns the file server, the
// data and job managers and the folder (removed in its tear-down). Not thread safe.
#pragma once

#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_fileserver.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <initializer_list>
#include <string>
#include <system_error>

namespace banktest {

// Makes a new folder from `pattern` (ending in XXXXXX), creates the file server and assigns
// "data+" to the folder. `folder` is set before the server is made, so a tear-down can remove it.
inline void MountTempDataFolder(const char* pattern, std::string& folder) {
    std::string name = pattern;
    ASSERT_NE(mkdtemp(name.data()), nullptr) << pattern;
    folder = name;
    ASSERT_EQ(OxFileServerCreate(), 1);
    OxFileServerAssign("data+", OXFS_DEVICE_HOST, (folder + "/").c_str(), OXFS_MODE_WIN32);
}

// Steps the data manager and the frame services until no load is pending (1000 frames at most).
inline void StepDataMgrUntilIdle() {
    for (int frame = 0; frame < 1000; ++frame) {
        const int result = DataMgr_FrameStep();
        FrameServices();
        if (result == 0) {
            break;
        }
    }
}

// Copies the generated banks of those numbers into `folder`, requests them and steps until they
// are in; fails the test when a bank file is missing or a bank did not load.
inline void LoadGeneratedBanks(const std::string& folder, std::initializer_list<int> banks) {
    for (int bank : banks) {
        const std::string file = std::string(DataMgr_GetBankName(bank)) + ".bnk";
        std::error_code error;
        std::filesystem::copy_file("../fs/bank/" + file, folder + "/" + file,
                                   std::filesystem::copy_options::overwrite_existing, error);
        ASSERT_FALSE(error) << file;
        DataMgr_RequestLoad(bank, 0);
    }
    StepDataMgrUntilIdle();
    for (int bank : banks) {
        ASSERT_TRUE(DataMgr_IsBankLoaded(bank)) << bank;
    }
}

// A data folder of the test's own served as "data+", with the job and data managers over it and
// the generated banks loaded: Open in SetUp, Close in the tear-down (frees the banks, shuts the
// managers and the file server down and removes the folder). Not thread safe.
struct BankFolder {
    void Open(const char* pattern, std::initializer_list<int> banks) {
        ASSERT_NO_FATAL_FAILURE(MountTempDataFolder(pattern, folder));
        mounted = true;
        JobMgr_Init();
        DataMgr_Init();
        ASSERT_NO_FATAL_FAILURE(LoadGeneratedBanks(folder, banks));
    }
    void Close() {
        if (mounted) {
            DataMgr_FreeAllAndWait();
            DataMgr_Exit();
            JobMgr_Delete();
            OxFileServerUnassign("data+");
            OxFileServerDestroy();
            mounted = false;
        }
        if (!folder.empty()) {
            std::error_code error;
            std::filesystem::remove_all(folder, error);
            folder.clear();
        }
    }

    std::string folder;
    bool mounted = false;
};

}  // namespace banktest
