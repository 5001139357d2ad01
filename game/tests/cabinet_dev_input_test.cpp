// The operator input devices over the base library's readers, with and without their servers.
#include "cabinet/dev_input.h"

#include "oxmere/ox_keyboard.h"
#include "oxmere/ox_mouse.h"
#include "oxmere/ox_pad.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

namespace {

TEST(DevInputTest, MakesTwoPadsTheKeyboardWithItsRepeatAndTheMouseAndDeletesThem) {
    oxtest::DebugCapture capture; // readers without servers warn
    DevInput_Init();
    ASSERT_NE(g_pDevKeyboard, nullptr);
    int32_t delay = 0, interval = 0;
    g_pDevKeyboard->GetRepeat(&delay, &interval);
    EXPECT_EQ(delay, 30);
    EXPECT_EQ(interval, 4);
    EXPECT_NE(DevInput_GetPad(0), nullptr);
    EXPECT_NE(DevInput_GetPad(1), nullptr);
    EXPECT_NE(DevInput_GetPad(0), DevInput_GetPad(1));
    EXPECT_EQ(DevInput_GetPad(2), nullptr);
    EXPECT_EQ(DevInput_GetPad(-1), nullptr);
    EXPECT_NE(DevInput_GetMouse(), nullptr);
    DevInput_Update();

    // A second set-up replaces the readers rather than leaking them.
    DevInput_Init();
    DevInput_Exit();
    EXPECT_EQ(g_pDevKeyboard, nullptr);
    EXPECT_EQ(DevInput_GetPad(0), nullptr);
    EXPECT_EQ(DevInput_GetPad(1), nullptr);
    EXPECT_EQ(DevInput_GetMouse(), nullptr);
    DevInput_Exit();
}

} // namespace
