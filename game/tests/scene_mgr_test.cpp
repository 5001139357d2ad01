#include "scene/scene_mgr.h"

#include "app/job_mgr.h"
#include "app/data_mgr.h"
#include "scene/camera_obj.h"
#include "scene/scene_node.h"
#include "scene/scene_obj.h"
#include "script/resource_ids.h"
#include "script_test_support.h"

#include "rovane/rv_task.h"
#include "track/background_mgr.h"
#include "track/enemy_mgr.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

struct Counts {
    int play = 0;
    int postUpdate = 0;
    int transform = 0;
    int draw = 0;
    int late = 0;
    int deaths = 0;
};

class CountObj : public SceneObj {
public:
    explicit CountObj(Counts* counts) : m_counts(counts) {}
    ~CountObj() override { ++m_counts->deaths; }
    void Play() override { ++m_counts->play; }
    void PostUpdate() override { ++m_counts->postUpdate; }
    void OnTransform() override { ++m_counts->transform; }
    void Draw() override { ++m_counts->draw; }
    void LateUpdate() override { ++m_counts->late; }

private:
    Counts* m_counts;
};

class RootTask : public RvTask {
public:
    explicit RootTask(RvTaskSystem* system) : RvTask(system) {}
};

class SceneMgrTest : public ScriptTest {
protected:
    void SetUp() override {
        ScriptTest::SetUp();
        JobMgr_Init();
        system = new RvTaskSystem();
        root = new RootTask(system);
        mgr = SceneMgr::Create(root);
        ASSERT_NE(mgr, nullptr);
    }
    void TearDown() override {
        delete system;  // deletes the manager with the task tree
        EXPECT_EQ(SceneMgr_Get(), nullptr);
        JobMgr_Delete();
        ScriptTest::TearDown();
    }
    // One game frame's scene passes.
    void Frame() {
        system->RunPreUpdate();
        system->RunUpdate();
        system->RunDraw();
        system->RunLateUpdate();
        system->Sweep();
    }
    // A node under the root with a counting object; the node's reference stays with the root.
    SceneNode* AddCounted(Counts* counts) {
        SceneNode* node = new SceneNode();
        node->InitWithMatrix(SceneGetRootNode(), nullptr);
        CountObj* obj = new CountObj(counts);
        node->AttachObject(obj);
        obj->Release();
        node->Release();
        return node;
    }
    // The queued bank frees, in queue order.
    static std::vector<int> QueuedFrees() {
        std::vector<int> banks;
        for (JobRequest* r = g_JobMgr ? g_JobMgr->Head() : nullptr; r; r = r->next) {
            if (r->kind == JOB_KIND_BANK && r->type == JOB_BANK_FREE) {
                banks.push_back(r->value & 0xFFFF);
            }
        }
        return banks;
    }
    static int QueuedLoads(int bank) {
        int count = 0;
        for (JobRequest* r = g_JobMgr ? g_JobMgr->Head() : nullptr; r; r = r->next) {
            if (r->kind == JOB_KIND_BANK && r->type == JOB_BANK_LOAD && (r->value & 0xFFFF) == bank) {
                ++count;
            }
        }
        return count;
    }

    // Outlive the manager, which the tear-down deletes with what its tree still holds.
    Counts slots[4];
    RvTaskSystem* system = nullptr;
    RvTask* root = nullptr;
    SceneMgr* mgr = nullptr;
};

TEST_F(SceneMgrTest, ConstructionBuildsTheTreeAndRegistersResourceIds) {
    SceneNode* rootNode = SceneGetRootNode();
    ASSERT_NE(rootNode, nullptr);
    ASSERT_NE(SceneGetCameraNode(), nullptr);
    ASSERT_NE(SceneGetUINode(), nullptr);
    EXPECT_EQ(SceneGetCameraNode()->GetParent(), rootNode);
    EXPECT_EQ(SceneGetUINode()->GetParent(), rootNode);
    EXPECT_NE(dynamic_cast<CameraObj*>(SceneGetCameraNode()->GetObject()), nullptr);
    EXPECT_NE(dynamic_cast<UICameraObj*>(SceneGetUINode()->GetObject()), nullptr);
    // The track world's two tasks hang under the manager, enemies first.
    ASSERT_NE(mgr->m_pFirstChild, nullptr);
    EXPECT_NE(dynamic_cast<EnemyMgr*>(mgr->m_pFirstChild), nullptr);
    ASSERT_NE(mgr->m_pFirstChild->GetNext(), nullptr);
    EXPECT_NE(dynamic_cast<CBackgroundMgr*>(mgr->m_pFirstChild->GetNext()), nullptr);
    EXPECT_EQ(ScriptMgr_GetGlobalInt("BANK_common"), 0);
    EXPECT_EQ(ScriptMgr_GetGlobalInt("BANK_staffroll"), 102);
    EXPECT_TRUE(Succeeds("assert(common == 'common' and staffroll == 'staffroll')"));
    // The names are the bank table's rows (the English ones, as the cabinet starts).
    for (int bank = 0; bank < SCRIPT_BANK_COUNT; ++bank) {
        ASSERT_STREQ(ScriptGetResourceBankName(bank), DataMgr_GetBankName(bank)) << bank;
        EXPECT_EQ(ScriptMgr_GetGlobalInt((std::string("BANK_") + DataMgr_GetBankName(bank)).c_str()), bank);
    }
    EXPECT_EQ(ScriptGetResourceBankName(103), nullptr);
    // Registering again restores what a script overwrote.
    ASSERT_TRUE(ScriptMgr_RunString("BANK_common = 7"));
    SceneRegisterResourceIds();
    EXPECT_EQ(ScriptMgr_GetGlobalInt("BANK_common"), 0);
    // Palette and draw flags start at 0.
    ZeColor c = SceneGetPaletteColor(15);
    EXPECT_EQ(c.r + c.g + c.b + c.a, 0.0f);
    EXPECT_EQ(SceneGetDrawFlag(2), 0);
}

TEST_F(SceneMgrTest, PausedSceneIsFrozenButDrawn) {
    Counts& counts = slots[0];
    SceneNode* node = AddCounted(&counts);
    Frame();
    EXPECT_EQ(counts.play, 1);
    EXPECT_EQ(counts.transform, 1);
    EXPECT_EQ(counts.draw, 1);
    EXPECT_EQ(counts.late, 1);

    // An invisible node is reached only by the paused frame's matrix refresh.
    Counts& hidden = slots[1];
    SceneNode* still = AddCounted(&hidden);
    still->SetVisible(false);
    int refreshes = 0;
    struct Listener {
        int* n;
        void Changed() { ++*n; }
    } listener{&refreshes};
    still->AddTransformListener(SceneNode::Listener(&listener, &Listener::Changed));
    Frame();
    refreshes = 0;

    PauseMgr_SetTopLevel(1);
    still->SetPosition(ZeVector{1.0f, 0.0f, 0.0f, 1.0f});
    Frame();
    EXPECT_EQ(counts.play, 2);  // no Play while paused
    EXPECT_EQ(counts.postUpdate, 2);
    EXPECT_EQ(counts.transform, 2);
    EXPECT_EQ(counts.late, 2);
    EXPECT_EQ(counts.draw, 3);  // still drawn
    EXPECT_EQ(refreshes, 1);
    EXPECT_NEAR(still->GetWorldMatrix().m[12], 1.0f, 1e-6f);
    // Later paused frames refresh nothing.
    still->SetPosition(ZeVector{2.0f, 0.0f, 0.0f, 1.0f});
    Frame();
    EXPECT_EQ(refreshes, 1);
    EXPECT_EQ(counts.draw, 4);
    EXPECT_EQ(hidden.draw, 0);

    // A pause that ends between pass B and its post step runs no post-update that frame.
    mgr->Update();
    PauseMgr_SetTopLevel(0);
    mgr->UpdateAfterChildren();
    EXPECT_EQ(counts.transform, 2);
    // Unpaused: everything resumes in the same frame.
    Frame();
    EXPECT_EQ(counts.play, 3);
    EXPECT_EQ(counts.transform, 3);
    EXPECT_EQ(refreshes, 2);  // the stale position reached the matrix in the update
    (void)node;
}

TEST_F(SceneMgrTest, ResetDropsTheTreeAndFreesTheStageBanksOnce) {
    // Banks the queue may free (most banks are resident and refuse).
    std::vector<int> freeable;
    for (int bank = 0; bank < SCRIPT_BANK_COUNT; ++bank) {
        if (DataMgr_GetBankGroup(bank) > 2) {
            freeable.push_back(bank);
        }
    }
    ASSERT_GE(freeable.size(), 4u);
    const int b0 = freeable[0], b1 = freeable[1], b2 = freeable[2], b3 = freeable[3];
    Counts& kept = slots[0];
    Counts& dropped = slots[1];
    SceneNode* node = AddCounted(&kept);
    SceneObj* held = node->GetObject();
    held->Grab();
    AddCounted(&dropped);
    SceneNode* oldRoot = SceneGetRootNode();
    oldRoot->Grab();
    ZeColor before{0.25f, 0.5f, 0.75f, 1.0f};
    SceneSetPaletteColor(2, 0x4080BF);
    before = SceneGetPaletteColor(2);
    SceneSetDrawFlag(1, 5);

    SceneBankReqLoad(b2, true);
    SceneBankReqLoad(b2, true);  // one entry
    SceneBankReqLoad(b1, true);
    SceneBankReqLoad(b3, false);  // loaded, not the stage's to free
    SceneBankReqLoad(b0, true);
    SceneBankReqUnload(b0);  // leaves the set
    EXPECT_EQ(mgr->GetRequestedBanks(), (std::set<int32_t>{b1, b2}));
    EXPECT_EQ(QueuedLoads(b3), 1);

    SceneReset();
    EXPECT_TRUE(mgr->GetRequestedBanks().empty());
    EXPECT_EQ(QueuedFrees(), (std::vector<int>{b0, b1, b2}));
    EXPECT_EQ(QueuedLoads(b2), 0);  // a free takes the queued loads back
    EXPECT_EQ(QueuedLoads(b3), 1);
    // A new tree; the old one went with everything only it held.
    EXPECT_NE(SceneGetRootNode(), nullptr);
    EXPECT_EQ(oldRoot->GetCount(), 1);
    oldRoot->Release();
    EXPECT_EQ(dropped.deaths, 1);
    EXPECT_EQ(kept.deaths, 0);
    EXPECT_EQ(SceneGetRootNode()->GetLiveChildCount(), 2u);  // camera and UI nodes
    Frame();
    EXPECT_EQ(kept.play, 0);
    EXPECT_EQ(kept.draw, 0);
    held->Release();
    EXPECT_EQ(kept.deaths, 1);
    // Settings survive the reset.
    ZeColor after = SceneGetPaletteColor(2);
    EXPECT_EQ(after.r, before.r);
    EXPECT_EQ(after.b, before.b);
    EXPECT_EQ(SceneGetDrawFlag(1), 5);
    // A second reset frees nothing more.
    SceneReset();
    EXPECT_EQ(QueuedFrees(), (std::vector<int>{b0, b1, b2}));
}

TEST_F(SceneMgrTest, PaletteAndDrawFlagsCheckTheirIndexes) {
    EXPECT_EQ(SceneSetPaletteColor(3, 0xFF8000), 0);
    ZeColor c = SceneGetPaletteColor(3);
    EXPECT_EQ(c.r, 1.0f);
    EXPECT_EQ(c.g, 128.0f / 255.0f);
    EXPECT_EQ(c.b, 0.0f);
    EXPECT_EQ(c.a, 1.0f);
    // Only the low three bytes count.
    SceneSetPaletteColor(0, 0xFF0000FFu);
    EXPECT_EQ(SceneGetPaletteColor(0).r, 0.0f);
    EXPECT_EQ(SceneGetPaletteColor(0).b, 1.0f);

    for (int index : {-1, 16, 1000}) {
        SceneSetPaletteColor(index, 0xFFFFFF);
        ZeColor bad = SceneGetPaletteColor(index);
        EXPECT_EQ(bad.r + bad.g + bad.b + bad.a, 0.0f) << index;
    }
    for (int index = 0; index < 16; ++index) {
        ZeColor e = SceneGetPaletteColor(index);
        if (index != 0 && index != 3) {
            EXPECT_EQ(e.a, 0.0f) << index;
        }
    }
    SceneSetDrawFlag(0, 7);
    for (int index : {-1, 3}) {
        SceneSetDrawFlag(index, 9);
        EXPECT_EQ(SceneGetDrawFlag(index), -1) << index;
    }
    EXPECT_EQ(SceneGetDrawFlag(0), 7);
    EXPECT_EQ(SceneGetDrawFlag(1), 0);
    EXPECT_EQ(SceneGetDrawFlag(2), 0);
}

TEST_F(SceneMgrTest, LoaqscriptStartsTheMainCoroutine) {
    std::string path = WriteTemp("scene_stage.lua", "STAGE_STEP = 1\ncoroutine.yield()\nSTAGE_STEP = 2\n");
    // The name is taken relative to the script folder.
    std::string name = "../../../../../../../../../.." + path.substr(0, path.size() - 4);
    EXPECT_TRUE(SceneLoaqscript(name.c_str()));
    EXPECT_EQ(ScriptMgr_GetGlobalInt("STAGE_STEP"), 1);
    ScriptMgr_FrameStep();
    EXPECT_EQ(ScriptMgr_GetGlobalInt("STAGE_STEP"), 2);
    EXPECT_FALSE(SceneLoaqscript("no_such_stage_script"));
}

// Bad calls from scripts: a script error, and nothing changes.
TEST_F(SceneMgrTest, BadScriptCallsRaiseAndChangeNothing) {
    SceneSetPaletteColor(5, 0x123456);
    ZeColor palette5 = SceneGetPaletteColor(5);
    const int pending = DataMgr_GetPendingCount();
    const char* const calls[] = {
        "BankReqLoad(-1)",
        "BankReqLoad(103, true)",
        "BankReqUnload(103)",
        "BankIsLoaded(-1)",
        "SceneSetMaterialPalette(16, 0xFFFFFF)",
        "SceneSetMaterialPalette(-1, 0xFFFFFF)",
        "SceneSetDrawFlag(3, 1)",
        "SceneSetDrawFlag(-1, 1)",
        "SceneSetDrawFlag('x', 1)",
        "BankReqLoad(5, 1)",  // a number is no boolean
        "BankFlush(1)",
    };
    for (const char* call : calls) {
        EXPECT_FALSE(Succeeds(call)) << call;
        EXPECT_TRUE(ScriptMgr_RunString("TEST_ERROR = tostring(TEST_ERROR)"));
        EXPECT_TRUE(Succeeds("assert(string.find(TEST_ERROR, 'error in function', 1, true))")) << call;
    }
    EXPECT_EQ(DataMgr_GetPendingCount(), pending);
    EXPECT_TRUE(mgr->GetRequestedBanks().empty());
    EXPECT_EQ(SceneGetPaletteColor(5).r, palette5.r);
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(SceneGetDrawFlag(i), 0);
    }
    // The good forms act.
    EXPECT_TRUE(Succeeds("BankReqLoad(BANK_Background)"));
    EXPECT_TRUE(Succeeds("BankReqLoad(41, false)"));
    EXPECT_EQ(mgr->GetRequestedBanks(), (std::set<int32_t>{24}));
    EXPECT_TRUE(Succeeds("SceneSetMaterialPalette(3, 0xFF8000)"));
    EXPECT_EQ(SceneGetPaletteColor(3).g, 128.0f / 255.0f);
    EXPECT_TRUE(Succeeds("SceneSetDrawFlag(2)"));
    EXPECT_TRUE(Succeeds("SceneSetDrawFlag(1, 4294967295)"));
    EXPECT_EQ(SceneGetDrawFlag(1), -1);
    EXPECT_TRUE(Succeeds("assert(BankIsLoaded(41) == false)"));
    EXPECT_TRUE(Succeeds("BankReqUnload(BANK_Background)"));
    EXPECT_TRUE(mgr->GetRequestedBanks().empty());
}

TEST(SceneMgrAbsent, FreeFunctionsAnswerTheirDefaults) {
    ASSERT_EQ(SceneMgr_Get(), nullptr);
    EXPECT_EQ(SceneGetRootNode(), nullptr);
    EXPECT_EQ(SceneGetCameraNode(), nullptr);
    EXPECT_EQ(SceneGetUINode(), nullptr);
    EXPECT_EQ(SceneGetDrawFlag(0), -1);
    SceneSetDrawFlag(0, 1);
    ZeColor c = SceneGetPaletteColor(0);
    EXPECT_EQ(c.r + c.g + c.b + c.a, 0.0f);
    EXPECT_EQ(SceneSetPaletteColor(4, 0xFFFFFF), 4);
    SceneReset();
    SceneClearBankSet();
}

}  // namespace
