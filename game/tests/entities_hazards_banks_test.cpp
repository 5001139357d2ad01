// The generated hazard banks as the obstacle and enemy managers read them.
#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_fileserver.h"
#include "bank_folder_support.h"
#include "render_test_support.h"
#include "sample_entities.h"
#include "scene/fizmo_effect.h"
#include "zerith/ze_container.h"
#include "zerith/ze_scene_object.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <string>

namespace {

class HazardBanksTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        FrameTimer_Init(kFrameTimerGameConfig);
        // A fatal failure inside a helper returns only from that helper; the wrapper makes SetUp
        // stop too, before the managers start without a data folder.
        ASSERT_NO_FATAL_FAILURE(banktest::MountTempDataFolder("/tmp/hazard_banks_XXXXXX", folder));
        JobMgr_Init();
        DataMgr_Init();
        ASSERT_NO_FATAL_FAILURE(banktest::LoadGeneratedBanks(folder, {37, 38}));
    }
    void TearDown() override {
        // Waiting for the loads comes first, so that none is still running when the data manager,
        // the jobs and the file server go.
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        // These frame ends run while the library is still up, since the fixture's members are
        // destroyed only after TearDown.
        for (int i = 0; i < 4; ++i) ZeObjectManagerEndFrame();
        std::filesystem::remove_all(folder);
        FrameTimer_Exit();
    }
    static bool HasEffect(int bank, int file) {
        // An effect counts as present only with both a pointer and a size above zero, so an empty
        // entry fails.
        size_t size = 0;
        return FizmoEffect_GetBankEffect(bank, file, &size) != nullptr && size > 0;
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string folder;
};

TEST_F(HazardBanksTest, ObstacleAndEnemyBanksHoldWhatTheManagersAskFor) {
    // Bank 37: the explosion and the mine's idle effect, debris, mine and pit models.
    EXPECT_TRUE(HasEffect(37, 0));
    EXPECT_TRUE(HasEffect(37, 1));
    // A missing model is reported by its index and the loop goes on, so one run lists all the
    // gaps.
    for (int object = 0; object <= 6; ++object) {
        EXPECT_NE(DataMgr_GetBankObject(37, object), nullptr) << object;
    }
    // Bank 38: the burst, ten models, the eight motions with their lengths.
    EXPECT_TRUE(HasEffect(38, 0));
    for (int object = 0; object <= 9; ++object) {
        EXPECT_NE(DataMgr_GetBankObject(38, object), nullptr) << object;
    }
    for (int file = fsgen::kSampleEnemyFirstMotion; file <= fsgen::kSampleEnemyLastMotion; ++file) {
        SCOPED_TRACE(file);
        // The kind is asserted before the cast below, which would otherwise read any file's bytes
        // as a motion.
        ASSERT_EQ(DataMgr_GetBankFileKind(38, file), DATABANK_KIND_MOTION);
        const auto* motion = reinterpret_cast<const ZeMotion*>(DataMgr_GetBankFile(38, file));
        ASSERT_NE(motion, nullptr);
        // The length is the distance between the end and start frames, so a motion need not start
        // at frame 0.
        const float length = motion->GetEndFrame() - motion->GetStartFrame();
        EXPECT_FLOAT_EQ(length, fsgen::SampleEnemyMotionLength(file));
        EXPECT_GE(length, 20.0f);
        EXPECT_LE(length, 60.0f);
    }
}

} // namespace
