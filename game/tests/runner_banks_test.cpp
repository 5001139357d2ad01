// The runners' sample banks as the generator writes them: each type's model, ball and 30
// motions where the runner looks for them, with the motion lengths of the generator's table.
// Recording device; the banks are loaded under the name of a test bank.
#include "app/data_mgr.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere_testing/capture.h"
#include "render_test_support.h"
#include "runner/character.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scene_object.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

constexpr int kBank = 3;  // "se_test": the bank number the loaded file goes under

class RunnerBanksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        char folder[] = "/tmp/runner_banks_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (m_folder + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();
    }
    void TearDown() override {
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        for (int i = 0; i < 4; ++i) {
            ZeObjectManagerEndFrame();
        }
        std::filesystem::remove_all(m_folder);
    }
    // Loads the generated bank of that number under the test bank's number.
    bool Load(int bank) {
        std::error_code error;
        std::filesystem::copy_file(std::string("../fs/bank/") + DataMgr_GetBankName(bank) + ".bnk",
                                   m_folder + "/se_test.bnk", std::filesystem::copy_options::overwrite_existing,
                                   error);
        if (error) {
            return false;
        }
        DataMgr_RequestLoad(kBank, 0);
        for (int frame = 0; frame < 1000; ++frame) {
            const int result = DataMgr_FrameStep();
            FrameServices();
            if (result == 0) {
                break;
            }
        }
        return DataMgr_IsBankLoaded(kBank);
    }

    oxtest::DebugCapture m_capture;
    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string m_folder;
};

TEST_F(RunnerBanksTest, EveryTypeHasItsModelBallAndMotions) {
    for (int type = 0; type < kCharacterTypeCount; ++type) {
        SCOPED_TRACE(type);
        int32_t bank = 0, model = 0, ball = 0, first = 0;
        ASSERT_TRUE(CharacterTypeData(type, &bank, &model, &ball, &first));
        ASSERT_TRUE(Load(bank));
        EXPECT_EQ(DataMgr_GetBankFileCount(kBank), first + kCharacterMotionCount);
        ASSERT_NE(DataMgr_GetBankObject(kBank, model), nullptr);
        ASSERT_NE(DataMgr_GetBankObject(kBank, ball), nullptr);
        if (type == 0) {
            EXPECT_NE(DataMgr_GetBankObject(kBank, 0), nullptr);  // the shadow
        }
        if (type == 1) {
            EXPECT_NE(DataMgr_GetBankObject(kBank, 2), nullptr);  // the second ball model
            EXPECT_EQ(DataMgr_GetBankFileKind(kBank, 3), DATABANK_KIND_MOTION);
        }
        for (int id = 0; id < kCharacterMotionCount; ++id) {
            ASSERT_EQ(DataMgr_GetBankFileKind(kBank, first + id), DATABANK_KIND_MOTION) << id;
            auto* motion = static_cast<ZeMotion*>(DataMgr_GetBankFile(kBank, first + id));
            ASSERT_NE(motion, nullptr);
            const float expected = (id == 16 || id == 17) ? 12.0f : (id >= 8 && id <= 10) ? 40.0f : 30.0f;
            EXPECT_FLOAT_EQ(motion->GetEndFrame() - motion->GetStartFrame(), expected) << id;
        }
        DataMgr_FreeAllAndWait();
    }
}

TEST_F(RunnerBanksTest, TheCommonBankHoldsTheCarrier) {
    ASSERT_TRUE(Load(0));
    EXPECT_NE(DataMgr_GetBankObject(kBank, 0), nullptr);
}

} // namespace
