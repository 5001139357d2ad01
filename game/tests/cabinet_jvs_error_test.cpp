// The I/O board error screen over the sample bank 53: the board state picks the frame of the
// scene's motion 0, the player evaluates that frame's picture and the screen draws it into its
// environment; the frame chosen when the bank arrived stays when the state changes later.
#include "hud45_support.h"

#include "cabinet/jvs_con.h"
#include "cabinet/jvs_mgr.h"
#include "rovane/rv_task.h"
#include "ui/tessaly.h"
#include "zerith/ze_shader_pass.h"
#include "zerith/ze_sort.h"
#include "zerith/ze_texture.h"

#include <memory>

namespace {

class JvsErrorScreenTest : public hud45::SpriteBankTest {
protected:
    void TearDown() override {
        JvsMgr_SetBoardStateForTests(-1);
        hud45::SpriteBankTest::TearDown();
    }
    // The u coordinate of the first vertex the last pass queued in the screen's environment;
    // negative when nothing was queued.
    static float FirstDrawnU() {
        ZeEnv* env = EnvMgr_SetCurrentEnv(ENV_ID_UISpr);
        if (env == nullptr || env->GetEntryCount() == 0) {
            return -1.0f;
        }
        const auto* pass =
            static_cast<const ZeShaderPass*>(env->GetEntry(env->GetEntryCount() - 1)->GetUserData());
        if (pass == nullptr || pass->first_node == nullptr || pass->first_node->count < 4) {
            return -1.0f;
        }
        return static_cast<const ZeShaderPassTexturedVertex*>(pass->first_node->vertices)[0].u;
    }
};

TEST_F(JvsErrorScreenTest, TheSampleBankShowsTheFrameOfTheBoardState) {
    ASSERT_TRUE(LoadSampleBank(53));
    ASSERT_EQ(DataMgr_GetBankFileCount(53), 3);
    CTsTextureCrops crops(DataMgr_GetBankFile(53, 1));
    ASSERT_EQ(crops.GetCount(), 1);
    const Tessaly::CCropList& list = *crops.GetCropList(0);
    ASSERT_EQ(list.GetCount(), fsgen::kPicCount);
    {
        std::unique_ptr<Tessaly::CScene> scene(TsCreateScene(DataMgr_GetBankFile(53, 0)));
        ASSERT_NE(scene, nullptr);
        ASSERT_NE(scene->GetAnimBank(0), nullptr);
        EXPECT_EQ(scene->GetAnimBank(0)->GetFrameCount(), 7);
    }
    struct Case {
        int32_t state;
        int32_t frame;
    };
    const Case cases[] = {{-1, 0}, {0, 0}, {1, 1}, {2, 6}, {3, 0}, {4, 5}, {5, 3}, {6, 4}, {7, 0}};
    RvTaskSystem system;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.state);
        JvsMgr_SetBoardStateForTests(c.state);
        auto* screen = new CJvsErr(new RvTask(&system));
        screen->PreUpdate();
        ASSERT_NE(screen->GetTaskFlags() & kJvsErrSetUpFlag, 0u);
        ASSERT_NE(screen->m_pScene, nullptr);
        EXPECT_EQ(screen->m_pCrops->GetTexture(), DataMgr_GetBankFile(53, 2));
        // A later state leaves the screen as it was set up.
        JvsMgr_SetBoardStateForTests(c.state == 4 ? 5 : 4);
        screen->PreUpdate();
        screen->Update();
        EXPECT_EQ(screen->m_pPlayer->GetMotion(), 0);
        EXPECT_FLOAT_EQ(screen->m_pPlayer->GetFrame(), float(c.frame));
        const Tessaly::CDrawRecord* record = screen->m_pPlayer->GetDrawRecord(0);
        ASSERT_NE(record, nullptr);
        EXPECT_TRUE(record->visible);
        EXPECT_TRUE(record->rect == list.GetRect(fsgen::kPicBoardError0 + c.frame));
        screen->Draw();
        EXPECT_FLOAT_EQ(FirstDrawnU(), list.GetRect(fsgen::kPicBoardError0 + c.frame).left);
        ZeEnvEndFrameAll();
        screen->m_pParent->Kill();
        system.Sweep();
    }
}

} // namespace
