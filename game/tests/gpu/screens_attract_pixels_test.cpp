// The attract sprites read back on the OpenGL device over the generated banks: the demo's bonus
// panel (bank 69) with its digits laid from the right, units first, each showing its figure (a
// bonus of 0 shows none), and the staff roll's frame, moving sheet and end picture (bank 102).
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/job_mgr.h"
#include "cabinet/backup_mgr.h"
#include "platform/os.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "sample_attract.h"
#include "ui/demo.h"
#include "ui/staff_roll.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

#include "../bank_folder_support.h"
#include "gl_pixels_support.h"
#include "sprite_env_support.h"

#include <gtest/gtest.h>

#include <cstring>
#include <filesystem>
#include <vector>

namespace {

constexpr uint32_t kWidth = 1080;
constexpr uint32_t kHeight = 1920;

class DemoPixels : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(gl_.device, nullptr);
        ASSERT_EQ(library_.result, 1);
        ASSERT_NO_FATAL_FAILURE(sprites_.Open(float(kWidth), float(kHeight)));
        BackupMgr_Create(640, 480);
        std::memset(BackupMgr_GetSettingsRecord(), 0, kBackupSettingsRecordSize);
        const uint32_t on = 1;
        std::memcpy(BackupMgr_GetSettingsRecord() + 68, &on, sizeof on); // the jackpot switch
        banktest::MountTempDataFolder("/tmp/demo_pixels_XXXXXX", folder_);
        JobMgr_Init();
        DataMgr_Init();
        banktest::LoadGeneratedBanks(folder_, {CDemo::kBank});
    }
    void TearDown() override {
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        JobMgr_Delete();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        std::error_code error;
        std::filesystem::remove_all(folder_, error);
        BackupMgr_Destroy();
        sprites_.Close();
    }
    // A demo overlay as the demo's create step builds it in redemption play, with `bonus` shown.
    std::vector<uint32_t> Overlay(uint32_t bonus, CDemo* demo) {
        demo->m_pCrops = new CTsTextureCrops(DataMgr_GetBankFile(CDemo::kBank, 6));
        demo->m_pCrops->SetTexture(DataMgr_GetBankFile(CDemo::kBank, 7));
        const int entries[3] = {2, 4, 0};
        for (int i = 0; i < 3; ++i) {
            demo->m_pPanelScenes[i] = TsCreateScene(DataMgr_GetBankFile(CDemo::kBank, entries[i]));
            demo->m_panels[i].Start(demo->m_pCrops, demo->m_pPanelScenes[i], false, 1.0f, i == 2 ? 2002 : 2000);
            demo->m_panels[i].SetMotion(0);
            demo->m_panels[i].Evaluate(true);
        }
        demo->BuildDigits(bonus);
        demo->SetTaskFlags(demo->GetTaskFlags() | CDemo::kCreatedFlag);
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        demo->Draw();
        EnvMgr_Flush(ENV_ID_UISpr2);
        std::vector<uint32_t> pixels = gl_.Pixels();
        ZeEnvEndFrameAll();
        return pixels;
    }
    static uint32_t At(const std::vector<uint32_t>& pixels, float x, float y) {
        return pixels[size_t(y) * kWidth + size_t(x)] & 0xFFFFFFu;
    }
    static uint32_t Colour(int32_t picture) { return fsgen::AttractPictureColor(picture) & 0xFFFFFFu; }

    glpixels::GlDevice gl_{"DemoPixels", "demo", kWidth, kHeight, 1 << 20};
    rendertest::Library library_;
    glpixels::SpriteEnv sprites_;
    std::string folder_;
    RvTaskSystem system_;
};

TEST_F(DemoPixels, TheBonusDigitsStandRightToLeftUnitsFirstOverThePanel) {
    const fsgen::AttractPlace units = fsgen::AttractPicturePlace(fsgen::kAtrDigit0);
    const fsgen::AttractPlace back = fsgen::AttractPicturePlace(fsgen::kAtrPanelBack);
    const struct {
        uint32_t bonus;
        std::vector<int> figures; // units first
    } cases[] = {{21, {1, 2}}, {0, {}}, {305, {5, 0, 3}}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.bonus);
        auto* demo = new CDemo(&system_);
        const std::vector<uint32_t> pixels = Overlay(c.bonus, demo);
        ASSERT_EQ(demo->m_digitCount, int32_t(c.figures.size()));
        // Digit i stands (4 - count) x -105 - 215 i from the units digit's design place: for 21 the
        // units 1 at -210 and the tens 2 at -425.
        for (size_t i = 0; i < c.figures.size(); ++i) {
            const float x = units.x + demo->m_digitX[i];
            EXPECT_FLOAT_EQ(demo->m_digitX[i], float(4 - int(c.figures.size())) * -105.0f - 215.0f * float(i));
            EXPECT_EQ(At(pixels, x, units.y), Colour(fsgen::kAtrDigit0 + c.figures[i]))
                << "digit " << i << " at " << x << std::hex << " " << At(pixels, x, units.y);
        }
        // The panel's backdrop above them; right of the units digit the row is clear.
        EXPECT_EQ(At(pixels, back.x, back.y), Colour(fsgen::kAtrPanelBack)) << std::hex << At(pixels, back.x, back.y);
        if (!c.figures.empty()) {
            const float right = units.x + demo->m_digitX[0] + float(units.width) / 2.0f + 10.0f;
            EXPECT_EQ(At(pixels, right, units.y), 0u) << right;
        }
        for (int32_t d = 0; d < 10 && c.figures.empty(); ++d) {
            for (float x = 0.0f; x < float(kWidth); x += 20.0f) {
                ASSERT_NE(At(pixels, x, units.y), Colour(fsgen::kAtrDigit0 + d)) << x;
            }
        }
        delete demo;
    }
}

} // namespace

namespace {

// The staff roll's sprites over the generated bank 102: the frame along the top, the sheet moved
// up by the roll position and faded by its alpha, the end picture in the middle once the sheet
// has gone.
class StaffRollPixels : public DemoPixels {
protected:
    void SetUp() override {
        DemoPixels::SetUp();
        banktest::LoadGeneratedBanks(folder_, {CStaffRoll::kBank});
    }
    std::vector<uint32_t> Drawn(CStaffRoll& roll) {
        gl_.device->Clear(0, nullptr, plat::kGfxClearTarget | plat::kGfxClearZBuffer, 0xFF000000u, 1.0f, 0);
        roll.Draw();
        EnvMgr_Flush(ENV_ID_UISpr2);
        std::vector<uint32_t> pixels = gl_.Pixels();
        ZeEnvEndFrameAll();
        return pixels;
    }
};

TEST_F(StaffRollPixels, TheFrameTheMovingSheetAndTheEndPicture) {
    RvTask* root = new RvTask(&system_);
    auto* roll = new CStaffRoll(root, 8, 2);
    roll->PreUpdate();
    ASSERT_TRUE(roll->IsCreated());
    const fsgen::AttractPlace frame = fsgen::AttractPicturePlace(fsgen::kAtrRollFrame);
    const fsgen::AttractPlace sheet = fsgen::AttractPicturePlace(fsgen::kAtrRoll);
    const fsgen::AttractPlace end = fsgen::AttractPicturePlace(fsgen::kAtrRollEnd);
    std::vector<uint32_t> pixels = Drawn(*roll);
    EXPECT_EQ(At(pixels, 20.0f, frame.y), Colour(fsgen::kAtrRollFrame)) << std::hex << At(pixels, 20.0f, frame.y);
    EXPECT_EQ(At(pixels, sheet.x, 1500.0f), Colour(fsgen::kAtrRoll)) << std::hex << At(pixels, sheet.x, 1500.0f);
    EXPECT_EQ(At(pixels, sheet.x - float(sheet.width) / 2.0f - 20.0f, 1500.0f), 0u) << "beside the sheet";

    // 7,000 units on, the sheet's foot (7,400 tall) has risen to 400.
    roll->m_rollPosition = -7000.0f;
    pixels = Drawn(*roll);
    EXPECT_EQ(At(pixels, sheet.x, 380.0f), Colour(fsgen::kAtrRoll)) << std::hex << At(pixels, sheet.x, 380.0f);
    EXPECT_NE(At(pixels, sheet.x, 420.0f), Colour(fsgen::kAtrRoll)) << "below its foot";
    EXPECT_EQ(At(pixels, end.x, end.y), Colour(fsgen::kAtrRollEnd)) << std::hex << At(pixels, end.x, end.y);

    // Sixty frames into the fade the sheet is transparent.
    roll->m_rollPosition = 0.0f;
    roll->m_state = CStaffRoll::kEndFade;
    roll->m_endTimer = 60.0f;
    pixels = Drawn(*roll);
    EXPECT_NE(At(pixels, sheet.x, 1500.0f), Colour(fsgen::kAtrRoll));
    EXPECT_EQ(At(pixels, end.x, end.y), Colour(fsgen::kAtrRollEnd)) << std::hex << At(pixels, end.x, end.y);
    delete root;
}

} // namespace
