// The runner's effect attachments in a running scene over an effect bank whose chosen entries
// are effects (the others are files of another kind, which show nothing): entry choice by
// character, roll levels, the shield break, the delayed joint trails, the small ring bonus and
// the release at the runner's end.
#include "runner/runner_effects.h"

#include "app/data_bank.h"
#include "app/data_bank_writer.h"
#include "app/data_mgr.h"
#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/job_mgr.h"
#include "app/my_app.h"
#include "app/pause_mgr.h"
#include "cabinet/backup_mgr.h"
#include "common/lwk_sgl_writer.h"
#include "common/lwk_sgl_writer_blocks.h"
#include "kernel/lwk_core.h"
#include "kernel/lwk_registry.h"
#include "oxmere/ox_fileserver.h"
#include "render/env_mgr.h"
#include "render/game_framework.h"
#include "render_test_support.h"
#include "runner/character.h"
#include "scene/entity_obj.h"
#include "scene/fizmo_effect.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/background_mgr.h"
#include "script_test_support.h"
#include "rovane/rv_task.h"
#include "zerith/ze_env.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <set>
#include <string>
#include <vector>

namespace {

// Plays a runner's effects in a live scene and judges them by the slots that hold them, by the
// number of children on the scene nodes and by where a splash stands in the world. A test first
// calls Load, which starts the services and writes a bank file holding a real effect at the chosen
// entries, then MakeRunner, which hangs the runner's body on a node under the scene root. Because
// the other entries show nothing, a filled slot also tells that a chosen entry was used. Scene
// tasks advance only through Frame, so delays can be counted exactly. TearDown takes everything
// down again, starting with the runner.
constexpr int kEffectBank = 52;

// An effect of one tree; with end mode 0 its root never ends.
std::vector<uint8_t> EndlessEffect(int32_t endMode = LWK_ROOT_END_NO_CHILDREN) {
    LwkSglWriter w;
    uint32_t top = w.AddNode(2, 0, "fx");
    // The end mode is written into the root's parameter block. The default lets the root end once
    // it has no children, and this tree gives it none, so a test that must find its effect again
    // some frames later passes 0.
    std::vector<uint8_t> rootBlock = LwkBuildRootCoreParams(LWK_CORE_FOREST_ROOT, endMode);
    w.SetCoreRecord(top, rootBlock.data(), rootBlock.size());
    return w.Finish();
}

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

class RunnerEffectsTest : public ScriptTest {
protected:
    // Entries of the bank that are effects.
    void Load(const std::set<int>& effects, int32_t endMode = LWK_ROOT_END_NO_CHILDREN) {
        ScriptTest::SetUp();
        ASSERT_EQ(library.result, 1);
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        LwkRegisterStandardSpangles();
        EnvMgr_Create();
        FrameTimer_Init(kFrameTimerGameConfig);
        FrameTimer_SetFps(60);
        GameSpeed = 1.0f;
        PauseMgr_Reset();
        JobMgr_Init();
        system = new RvTaskSystem();
        rootTask = new RootTask(system);
        ASSERT_NE(SceneMgr::Create(rootTask), nullptr);
        // mkdtemp writes the chosen name over the X characters, so this has to be a writable array
        // and not a pointer to a literal.
        char folder[] = "/tmp/runner_effects_XXXXXX";
        ASSERT_NE(mkdtemp(folder), nullptr);
        m_folder = folder;
        ASSERT_EQ(OxFileServerCreate(), 1);
        OxFileServerAssign("data+", OXFS_DEVICE_HOST, (m_folder + "/").c_str(), OXFS_MODE_WIN32);
        DataMgr_Init();
        const std::vector<uint8_t> effect = EndlessEffect(endMode);
        static const char kNote[] = "no effect";
        // An entry is addressed by its position in the bank, so all 79 places from 0 to 78 are
        // filled. Leaving out the entries that are not effects would shift the later ones to other
        // numbers.
        DataBankWriter writer;
        for (int i = 0; i <= 78; ++i) {
            if (effects.count(i) != 0) {
                writer.AddFile(0, DATABANK_TAG_FILS, effect.data(), effect.size());
            } else {
                writer.AddFile(0, DATABANK_TAG_ZCCL, kNote, sizeof(kNote));
            }
        }
        std::vector<unsigned char> image = writer.Write();
        // The file is named after the manager's own name for the bank, because the load below is
        // requested by bank number and not by path.
        m_bankFile = m_folder + "/" + DataMgr_GetBankName(kEffectBank) + ".bnk";
        std::ofstream out(m_bankFile, std::ios::binary);
        out.write(reinterpret_cast<const char*>(image.data()), std::streamsize(image.size()));
        // Closing flushes the stream, so the whole image is on disk before the load is requested.
        out.close();
        DataMgr_RequestLoad(kEffectBank, 0);
        // The load advances only as it is stepped. The loop is bounded so that a load that never
        // ends fails the check below instead of hanging the test.
        for (int frame = 0; frame < 1000; ++frame) {
            int result = DataMgr_FrameStep();
            FrameServices();
            if (result == 0) break;
        }
        ASSERT_TRUE(DataMgr_IsBankLoaded(kEffectBank));
        // Set last, so that after a failed check above TearDown takes its short way out and leaves
        // alone services that may not have been started.
        loaded = true;
    }
    void MakeRunner(int32_t type) {
        runner = new Character(false, type);
        bodyNode = new SceneNode;
        const ZeVector at{0.0f, 0.0f, 0.0f, 1.0f};
        bodyNode->InitWithPosRot(SceneGetRootNode(), &at, nullptr);
        body = new EntityObj(nullptr, true, nullptr);
        bodyNode->AttachObject(body);
        runner->model = body;
        // This reference stands for the runner's model field. TearDown gives back only the
        // fixture's own one.
        body->Grab();
        fx = runner->effects;
    }
    void TearDown() override {
        // The runner goes first, while its body, the node and the task system still exist.
        if (runner != nullptr) runner->Release();
        if (body != nullptr) body->Release();
        if (bodyNode != nullptr) {
            bodyNode->DetachObject();
            bodyNode->Release();
        }
        if (!loaded) {
            ScriptTest::TearDown();
            return;
        }
        delete system;
        DataMgr_FreeAllAndWait();
        DataMgr_Exit();
        OxFileServerUnassign("data+");
        OxFileServerDestroy();
        // The file goes before the folder, since a directory can only be removed when it is empty.
        std::remove(m_bankFile.c_str());
        std::remove(m_folder.c_str());
        JobMgr_Delete();
        FrameTimer_Exit();
        // The speed is a global, and the shield test leaves it at 0.5. Without this reset it would
        // carry over into the next test.
        GameSpeed = 1.0f;
        PauseMgr_Reset();
        EnvMgr_Destroy();
        EXPECT_EQ(LwkGameFrameworkDestroy(), 1);
        ScriptTest::TearDown();
    }
    // Steps whole frames in the fixed order of the task passes, with the sweep after the last
    // pass.
    void Frame(int count = 1) {
        for (int i = 0; i < count; ++i) {
            system->RunPreUpdate();
            system->RunUpdate();
            system->RunDraw();
            system->RunLateUpdate();
            system->Sweep();
            ZeEnvEndFrameAll();
        }
    }

    // Built with the fixture and destroyed after TearDown, so it outlasts everything that TearDown
    // shuts down.
    rendertest::Library library;
    RvTaskSystem* system = nullptr;
    RootTask* rootTask = nullptr;
    std::string m_folder;
    std::string m_bankFile;
    bool loaded = false;
    Character* runner = nullptr;
    SceneNode* bodyNode = nullptr;
    EntityObj* body = nullptr;
    // Borrowed from the runner and not released here; not to be used once the runner has been
    // released.
    RunnerEffects* fx = nullptr;
};

TEST_F(RunnerEffectsTest, RollLevelsPickTheCharactersEntryAndStopTheOthers) {
    // Character 3 shows entries 51, 60 and 69; the default character's 50 and 59 are no effects.
    Load({51, 60, 69});
    MakeRunner(3);
    fx->SetRollLevel(body, 1);
    FizmoEffect* level1 = fx->GetSlot(RunnerEffects::kSlotRoll1);
    ASSERT_NE(level1, nullptr);
    fx->SetRollLevel(body, 1);
    EXPECT_EQ(fx->GetSlot(RunnerEffects::kSlotRoll1), level1) << "kept";
    fx->SetRollLevel(body, 2);
    EXPECT_EQ(fx->GetSlot(RunnerEffects::kSlotRoll1), nullptr);
    EXPECT_NE(fx->GetSlot(RunnerEffects::kSlotRoll2), nullptr);
    // Level 0 has an effect of its own and does not mean off. Clearing all three levels is the job
    // of StopRollLevels.
    fx->SetRollLevel(body, 0);
    EXPECT_NE(fx->GetSlot(RunnerEffects::kSlotRoll0), nullptr);
    EXPECT_EQ(fx->GetSlot(RunnerEffects::kSlotRoll2), nullptr);
    fx->StopRollLevels();
    EXPECT_EQ(fx->GetSlot(RunnerEffects::kSlotRoll0), nullptr);
    Frame(2);
}

TEST_F(RunnerEffectsTest, ShieldBreakNeedsAShieldAndTrailsWaitTwentyFiveFrames) {
    Load({33, 35, 36});
    MakeRunner(0);
    const size_t before = bodyNode->GetChildren().size();
    EXPECT_EQ(fx->BreakShield(body), 0);
    EXPECT_EQ(bodyNode->GetChildren().size(), before) << "nothing played";
    fx->StartShield();
    ASSERT_NE(fx->GetSlot(RunnerEffects::kSlotShield), nullptr);
    EXPECT_EQ(fx->BreakShield(body), 1);
    EXPECT_EQ(fx->GetSlot(RunnerEffects::kSlotShield), nullptr);

    GameSpeed = 0.5f;  // the delay runs on unscaled time
    fx->StartJointTrails();
    FizmoEffect* trail = fx->GetSlot(RunnerEffects::kSlotTrail0);
    ASSERT_NE(trail, nullptr);
    ASSERT_NE(fx->GetSlot(RunnerEffects::kSlotTrail1), nullptr);
    fx->StartJointTrails();
    EXPECT_EQ(fx->GetSlot(RunnerEffects::kSlotTrail0), trail) << "nothing while they exist";
    SceneNode* binder = trail->GetNode();
    ASSERT_NE(binder, nullptr);
    EXPECT_EQ(binder->GetLiveChildCount(), 1u) << "the start timer's node";
    Frame(24);
    EXPECT_EQ(binder->GetLiveChildCount(), 1u) << "not started after 24 frames";
    // This makes 26 frames in all. If the delay followed the game speed of 0.5, they would count
    // as only 13 and the timer's node would still be there.
    Frame(2);
    EXPECT_EQ(binder->GetLiveChildCount(), 0u) << "started on the 25th, its timer gone";
    EXPECT_EQ(trail->GetNode(), binder);
}

TEST_F(RunnerEffectsTest, SmallRingBonusesShowOnlyWithTheSmallBonusFlag) {
    Load({21, 27, 29});
    MakeRunner(0);
    struct Case {
        int32_t count;
        int32_t flag;
        size_t shown;
    };
    // Counts 5 and 3 show only with the flag, 10 shows without it, and 7 shows nothing even with
    // it.
    const Case cases[] = {{5, 0, 0}, {5, 1, 1}, {3, 0, 0}, {3, 1, 1}, {10, 0, 1}, {7, 1, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "count " << c.count << " flag " << c.flag);
        runner->smallBonusFlag = c.flag;
        // Effects of earlier cases are still on the node, as no frame runs inside the loop, so
        // each case counts from its own start.
        const size_t before = bodyNode->GetLiveChildCount();
        fx->PlayRingBonus(body, c.count);
        ASSERT_EQ(bodyNode->GetLiveChildCount() - before, c.shown);
        if (c.shown != 0) {
            // The newest child is last in the list, so this is the effect just played.
            auto* effect = dynamic_cast<FizmoEffect*>(bodyNode->GetChildren().back().child->GetObject());
            ASSERT_NE(effect, nullptr);
            EXPECT_EQ(effect->GetAutoRemove(), 1);
        }
    }
    Frame(2);
}

TEST_F(RunnerEffectsTest, ReleaseAllAtTheRunnersEndLeavesNothingAlive) {
    Load({0, 7, 18, 35, 49, 50, 59, 68, 78, 33, 34});
    MakeRunner(0);
    fx->StartShield();
    fx->StartMagnet();
    fx->StartBossEffect();
    fx->StartSpeedAura();
    fx->StartPlacedEffect();
    fx->StartStateEffect();
    fx->SetRollLevel(body, 1);
    fx->StartJointTrails();
    fx->StartJointBursts();
    for (int slot = 0; slot < RunnerEffects::kSlotCount; ++slot) {
        // Only one roll level shows at a time, and level 1 was set, so the slots of the other two
        // are rightly empty.
        if (slot == RunnerEffects::kSlotRoll0 || slot == RunnerEffects::kSlotRoll2) continue;
        EXPECT_NE(fx->GetSlot(slot), nullptr) << "slot " << slot;
    }
    // Three frames are fewer than the trails' 25, so the release meets trails that are still
    // waiting to start.
    Frame(3);
    fx->ReleaseAll();
    for (int slot = 0; slot < RunnerEffects::kSlotCount; ++slot) EXPECT_EQ(fx->GetSlot(slot), nullptr);
    EXPECT_EQ(fx->HasJointBursts(), 0);
    Frame(2);
    // The runner's end releases the rest; AddressSanitizer reports what is left alive.
}

// The fall splash stands on the selected zone's water, 0.1 above it, and stays where it was
// spawned while the runner runs on.
TEST_F(RunnerEffectsTest, FallSplashesStandOnTheZonesWaterAndStayWhereSpawned) {
    // End mode 0 keeps the splash alive through the frames between its spawn and the last position
    // checks.
    Load({77}, 0);
    ASSERT_NE(g_pBackgroundMgr, nullptr);
    BackupMgr_Create(640, 480);
    ASSERT_NE(g_pBackupMgr, nullptr);
    MakeRunner(0);
    // The runner's body stands on the test's node.
    runner->holderEntity = body;
    // One more reference, this time for the holder field, as MakeRunner takes one for the model.
    body->Grab();
    SceneNode* root = SceneGetRootNode();
    const struct {
        int32_t zone;
        float y;
    } zones[] = {{1, -2.0f}, {0, -9.0f}, {2, -9.0f}};
    float x = 0.0f;
    for (const auto& z : zones) {
        SCOPED_TRACE(z.zone);
        g_pBackupMgr->zone_selection[1] = z.zone;
        // Each zone gets its own place, so a position kept from the pass before would fail. The
        // first splash belongs at x 5 and z 15, the second at 10 and 30.
        x += 5.0f;
        runner->SetBodyPosition(ZeVector{x, 1.0f, 3.0f * x, 1.0f});
        Frame();
        const size_t before = root->GetChildren().size();
        fx->PlayFallSplash();
        ASSERT_EQ(root->GetChildren().size(), before + 1);
        SceneNode* splash = root->GetChildren().back().child;
        auto* effect = dynamic_cast<FizmoEffect*>(splash->GetObject());
        ASSERT_NE(effect, nullptr);
        Frame();
        EXPECT_NEAR(splash->GetWorldMatrix().m[13], z.y, 1e-4f);
        EXPECT_NEAR(splash->GetWorldMatrix().m[12], x, 1e-4f);
        // The runner runs on; the splash stays.
        runner->SetBodyPosition(ZeVector{x, 1.0f, 3.0f * x + 40.0f, 1.0f});
        // In the first pass the runner is now at z 55 while the splash must still be at 15. A
        // splash that followed the body would have moved by 40.
        Frame(3);
        EXPECT_NEAR(splash->GetWorldMatrix().m[12], x, 1e-4f);
        EXPECT_NEAR(splash->GetWorldMatrix().m[13], z.y, 1e-4f);
        EXPECT_NEAR(splash->GetWorldMatrix().m[14], 3.0f * x, 1e-4f);
    }
    // Released here so that the runner ends while the backup manager still exists. Clearing the
    // pointer keeps TearDown from releasing it a second time.
    runner->Release();
    runner = nullptr;
    Frame(2);
    BackupMgr_Destroy();
}

} // namespace
