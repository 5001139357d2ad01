// The panel manager's event requests: which events it plays outside the game mode.
#include "cabinet/panel_mgr.h"

#include "app/mode_ctrl.h"
#include "rovane/rv_task.h"

#include <gtest/gtest.h>

namespace {

TEST(PanelKindTest, InGameEventsAreRefusedOutsideTheGameModeAndUnknownIdsAlways) {
    ASSERT_NE(ModeCtrl_GetMode(), MODE_GAME);
    PanelMgr_SetKind(2); // no manager: nothing, and nothing to crash on
    EXPECT_EQ(PanelMgr_GetLastKind(), -1);

    RvTaskSystem system;
    RvTask* root = new RvTask(&system);
    CPanelMgr* panel = CPanelMgr_Create(root);
    ASSERT_NE(panel, nullptr);
    EXPECT_EQ(PanelMgr_GetLastKind(), -1);

    const struct {
        int32_t kind;
        bool plays;
    } cases[] = {
        {0, true},   {2, true},   {7, true},                  // attract and select events
        {8, false},  {10, false}, {15, false},   {22, false}, // in-game events
        {11, true},  {16, true},                              // payout and ring always
        {23, true},  {24, true},                              // jackpot success, error
        {25, false}, {-1, false}, {1000, false},              // no such event
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.kind);
        PanelMgr_PlayEvent(3); // a known last event
        PanelMgr_SetKind(c.kind);
        EXPECT_EQ(PanelMgr_GetLastKind(), c.plays ? c.kind : 3);
    }
    // Playing directly has no mode rule, only the id range.
    PanelMgr_PlayEvent(8);
    EXPECT_EQ(PanelMgr_GetLastKind(), 8);
    PanelMgr_PlayEvent(25);
    EXPECT_EQ(PanelMgr_GetLastKind(), 8);

    PanelMgr_Kill();
    system.Sweep();
    EXPECT_EQ(g_CPanelMgr, nullptr);
    EXPECT_EQ(PanelMgr_GetLastKind(), -1);
}

} // namespace
