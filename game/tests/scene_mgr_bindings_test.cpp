// The scene script functions against a loaded bank: entries of the wrong kind, missing entries and
// bank numbers outside 0..102 raise a script error and change nothing; names that no entity has
// give the functions' neutral results. Recording device; the standard-shader cache is not up.
#include "app/data_bank_writer.h"
#include "app/job_mgr.h"
#include "app/data_mgr.h"
#include "app/my_app.h"
#include "oxmere/ox_fileserver.h"
#include "render_test_support.h"
#include "script_test_support.h"
#include "zerith/ze_container.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

constexpr int kBank = 3;  // "se_test", a bank the queue may load and free

std::vector<unsigned char> ReadSample(const char* name) {
    std::ifstream in(std::string("../fs/model/") + name, std::ios::binary);
    return std::vector<unsigned char>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

class SceneBindingsBank : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        ASSERT_NE(device.device, nullptr);
        ASSERT_EQ(library.result, 1);
        char folder[] = "/tmp/scene_bindings_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (m_folder + "/").c_str(), OXFS_MODE_WIN32);
        JobMgr_Init();
        DataMgr_Init();

        static const char kNote[] = "cell data";
        const std::vector<unsigned char> motion = ReadSample("arm.kxmot");
        ASSERT_FALSE(motion.empty());
        DataBankWriter writer;
        writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote));  // 0: cell data
        writer.AddFile(0, DATABANK_TAG_ZMOT, motion);                // 1: a motion
        ASSERT_EQ(writer.WriteFile(m_folder + "/se_test.bnk"), 1);
        DataMgr_RequestLoad(kBank, 1);
        for (int frame = 0; frame < 1000 && DataMgr_FrameStep() != 0; ++frame) {
            FrameServices();
        }
        ASSERT_TRUE(DataMgr_IsBankLoaded(kBank));
        ASSERT_EQ(DataMgr_GetBankFileKind(kBank, 1), DATABANK_KIND_MOTION);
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
        std::remove((m_folder + "/se_test.bnk").c_str());
        std::remove(m_folder.c_str());
        ScriptTest::TearDown();
    }

    rendertest::RecordingDevice device;
    rendertest::Library library;
    std::string m_folder;
};

TEST_F(SceneBindingsBank, BadBanksAndEntriesRaiseScriptErrors) {
    const int pending = DataMgr_GetPendingCount();
    const char* const bad[] = {
        // bank numbers outside 0..102
        "EntityGetMotionFrameNum(-1, 0)",
        "EntityGetMotionFrameNum(103, 0)",
        "EntitySetMotion('hero', 103, 1)",
        "SceneCreateEffect(-1, 0, 0, 0, 0)",
        "CameraCreateEffect(103, 0, 0, 0, 0, 0, 0, 0, 60)",
        "EntitySetTexture('hero', 0, 103, 0)",
        // entries of the wrong kind
        "EntityGetMotionFrameNum(3, 0)",
        "EntitySetMotion('hero', 3, 0, true, 10)",
        "SceneCreateEffect(3, 1, 0, 0, 0)",
        "SceneCreateEffect(3, 1, 0, 0, 0, 90, 0, 0, 60)",
        "CameraCreateEffect(3, 0, 1, 2, 3)",
        // missing entries
        "EntityGetMotionFrameNum(3, 2)",
        "EntitySetMotion('hero', 3, 99)",
        "SceneCreateEffect(3, 7, 0, 0, 0, 30)",
        "EntitySetTexture('hero', 0, 3, 0)",
        // wrong argument lists: the shorter form reports
        "SceneCreateEffect(3, 1, 0, 0, 0, 1, 2)",
        "CameraCreateEffect(3, 1, 0, 0)",
        "EntitySetMotion('hero', 3, 1, 5)",
    };
    for (const char* call : bad) {
        EXPECT_FALSE(Succeeds(call)) << call;
        // Raised by the binding, not by Lua finding something missing.
        EXPECT_TRUE(ScriptMgr_RunString("TEST_ERROR = tostring(TEST_ERROR)"));
        EXPECT_TRUE(Succeeds("assert(string.find(TEST_ERROR, 'error in function', 1, true))")) << call;
    }
    EXPECT_EQ(DataMgr_GetPendingCount(), pending);
    // A wrong argument list names the function.
    EXPECT_FALSE(Succeeds("SceneCreateEffect(3, 1, 0, 0, 0, 1, 2)"));
    EXPECT_TRUE(Succeeds("assert(string.find(TEST_ERROR, \"error in function 'SceneCreateEffect'\", 1, true))"));
}

TEST_F(SceneBindingsBank, AScriptThatFillsTheRequestQueueGetsAScriptError) {
    // Loads and frees of one bank in a loop: each pair stays queued until the next service, so
    // the queue fills within one frame; the binding refuses the request that would not fit.
    EXPECT_FALSE(Succeeds("for i = 1, 600 do BankReqLoad(4, false) BankReqUnload(4) end"));
    EXPECT_TRUE(ScriptMgr_RunString("TEST_ERROR = tostring(TEST_ERROR)"));
    EXPECT_TRUE(Succeeds("assert(string.find(TEST_ERROR, 'request queue is full', 1, true))"));
    EXPECT_LE(DataMgr_GetPendingCount(), 512);
}

TEST_F(SceneBindingsBank, GoodEntriesAndUnknownNames) {
    // The motion's length comes back; names that no entity has change nothing and give 0.
    EXPECT_TRUE(Succeeds("FRAMES = EntityGetMotionFrameNum(3, 1)"));
    EXPECT_GT(ScriptMgr_GetGlobalNumber("FRAMES"), 0.0f);
    EXPECT_TRUE(Succeeds("EntitySetMotion('nobody', 3, 1)"));
    EXPECT_TRUE(Succeeds("EntitySetMotion('nobody', 3, 1, true, 10)"));
    EXPECT_TRUE(Succeeds("EntitySetAlpha('nobody', 0.5)"));
    EXPECT_TRUE(Succeeds("EntitySetScl('nobody', 1, 2, 3)"));
    EXPECT_TRUE(Succeeds("assert(EntityGetWorldPosY('nobody', 0) == 0)"));
    EXPECT_TRUE(Succeeds("assert(BankIsLoaded(3) == true)"));
}

}  // namespace
