// Background parts and the reef as they reach the game environment on the recording device: each
// kind of part queues its model with its draw priority, the manager's draw flags hold parts and
// skies back, and the reef queues one rock per visible cell at priority 125 with the cell's fade
// as alpha, leaving the environment's attribute as it found it.
#include "stage_background_support.h"

#include "render/game_framework.h"
#include "runner/character.h"
#include "zerith/ze_env.h"
#include "zerith/ze_sort.h"

namespace {

using stagebg::BackgroundWorld;
using stagebg::kBank;

class StageBackgroundDraw : public BackgroundWorld {
protected:
    void SetUp() override {
        BackgroundWorld::SetUp();
        ASSERT_EQ(LwkGameFrameworkCreate(), 1);
        EnvMgr_Create();
        ASSERT_TRUE(LoadBank(kBank));
    }
    void TearDown() override {
        system.reset();
        ZeEnvEndFrameAll();
        EnvMgr_Destroy();
        LwkGameFrameworkDestroy();
        BackgroundWorld::TearDown();
    }
    // Plays and draws the part; answers the entries it added to its environment.
    static int DrawPart(CBackground* part) {
        ZeEnv* env = EnvMgr_GetEnv(part->GetLayer());
        const int before = env->GetEntryCount();
        part->Play();
        part->PreDraw();
        part->Draw();
        part->PostDraw();
        return env->GetEntryCount() - before;
    }
    static int32_t LastPriority(int32_t envId) {
        ZeEnv* env = EnvMgr_GetEnv(envId);
        return env->GetEntry(env->GetEntryCount() - 1)->GetPriority();
    }
};

TEST_F(StageBackgroundDraw, EachKindOfPartDrawsWithItsPriority) {
    ASSERT_TRUE(Run("BackgroundAdd(1, 24, 0) BackgroundAddSky(2, 24, 1) BackgroundAddChangeTexObject(3, 24, 2, 8, 0) "
                    "BackgroundAdd(4, 24, 0) BackgroundSetSortGroup(4, 3)"));
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    BackgroundAddGround(5, kBank, 1, m);
    const struct {
        int32_t id;
        int32_t priority;
    } cases[] = {{1, 124}, {2, 124}, {3, 126}, {4, 3}, {5, 128}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        CBackground* part = BackgroundGetPart(c.id);
        ASSERT_NE(part, nullptr);
        ASSERT_GT(DrawPart(part), 0);
        EXPECT_EQ(LastPriority(part->GetLayer()), c.priority);
    }

    // The manager's flags hold plain parts and skies back separately.
    const struct {
        bool parts, skies;
    } flags[] = {{false, true}, {true, false}, {false, false}, {true, true}};
    for (const auto& f : flags) {
        SCOPED_TRACE(testing::Message() << f.parts << f.skies);
        BackgroundSetDrawFlags(f.parts, f.skies);
        EXPECT_EQ(DrawPart(BackgroundGetPart(1)) > 0, f.parts);
        EXPECT_EQ(DrawPart(BackgroundGetPart(2)) > 0, f.skies);
    }
}

TEST_F(StageBackgroundDraw, TheReefQueuesOneFadedRockPerVisibleCell) {
    ZeEnv* env = EnvMgr_GetEnv(ENV_ID_Game);
    ASSERT_NE(env, nullptr);
    g_pBackgroundMgr->Draw();
    EXPECT_EQ(env->GetEntryCount(), 0) << "no reef set";

    ASSERT_TRUE(Run("BackgroundAddReef()"));
    ZeRenderAttr* attr = env->DetachAttr();
    attr->alpha = 0.75f;
    attr->colour_r = 0.25f;
    const uint32_t flags = attr->flags;
    const int16_t priority = attr->priority;

    BackgroundReefCell cells[49];
    const int count = BackgroundComputeReef(CharacterGetJointPosition(0), cells);
    ASSERT_GT(count, 0);
    g_pBackgroundMgr->Draw();
    ASSERT_EQ(env->GetEntryCount(), count);
    for (int i = 0; i < count; ++i) {
        SCOPED_TRACE(cells[i].cell);
        const ZeLwkEnvEntry* entry = env->GetEntry(i);
        EXPECT_EQ(entry->GetPriority(), 125);
        ASSERT_NE(entry->GetAttr(), nullptr);
        EXPECT_FLOAT_EQ(entry->GetAttr()->alpha, cells[i].fade);
        EXPECT_NE(entry->GetAttr()->flags & 8u, 0u);
    }
    attr = env->DetachAttr();
    EXPECT_EQ(attr->flags, flags);
    EXPECT_FLOAT_EQ(attr->alpha, 0.75f);
    EXPECT_FLOAT_EQ(attr->colour_r, 0.25f);
    EXPECT_EQ(attr->priority, priority);
}

} // namespace
