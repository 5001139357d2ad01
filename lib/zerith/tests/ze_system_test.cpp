#include "zerith/ze_system.h"

#include <gtest/gtest.h>

TEST(ZeSystem, Placeholder) {
    ZeSystemConfig config{};
    EXPECT_EQ(ZeGetWorkAreaSize(&config), 640u);
}
