// The sound system's start-up record and states, the single sound manager and movie server.
#include "sound/qe_system.h"
#include "sound/sfd_server.h"
#include "sound/sound_mgr.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace {

TEST(QeSystemTest, StartsInTwoStepsAndEnds) {
    EXPECT_EQ(QeSystemInitBegin(nullptr), -1);
    EXPECT_EQ(QeSystemGetFlags(), 0u) << "a refused record starts nothing";

    // The variable has to be in place before the begin step, as it lets the system come up without
    // a device, and it is unset at the end so that later tests do not inherit it.
    setenv("VELOTREK_AUDIO", "none", 1);
    QeSystemConfig config{};
    config.adx_port_count = 5;
    config.se_package.max_cue_sheets = 16;
    config.se_package.max_se_objects = 16;
    config.se_package.kit_memory_size = 256;
    config.se_package.use_system_allocator = 1;
    ASSERT_EQ(QeSystemInitBegin(&config), 0);
    EXPECT_EQ(QeSystemGetPortCount(), 0) << "the ports come with the second step";
    ASSERT_EQ(QeSystemInitEnd(), 0);
    EXPECT_EQ(QeSystemGetPortCount(), 5);
    // Masking with QE_SYSTEM_PORTS lets the check pass whatever other flags the two steps have
    // set.
    EXPECT_EQ(QeSystemGetFlags() & QE_SYSTEM_PORTS, QE_SYSTEM_PORTS);
    EXPECT_EQ(QeSystemExecute(), 0);
    EXPECT_EQ(QeSystemEnd(), 0);
    EXPECT_EQ(QeSystemGetFlags(), 0u);
    EXPECT_EQ(QeSystemGetPortCount(), 0);
    unsetenv("VELOTREK_AUDIO");
}

TEST(SoundMgrTest, OneManagerSetUpOnEveryInit) {
    SoundMgr_LoadArchives(); // nothing without the manager
    SoundMgr_Update();
    SoundMgr_Init();
    CSoundMgr* first = g_pSoundMgr;
    ASSERT_NE(first, nullptr);
    EXPECT_EQ(first->m_bInitialized, 1);
    // Plants a value other than the set-up one, so that the reset to 0 by the second init shows.
    first->m_iCurrentBGMPort = 1;
    SoundMgr_Init();
    EXPECT_EQ(g_pSoundMgr, first);
    EXPECT_EQ(first->m_iCurrentBGMPort, 0) << "set up again";
    SoundMgr_LoadArchives();
    // The load fills slots 0 to 2 and leaves slot 3 null.
    for (int i = 0; i < 3; ++i) EXPECT_NE(first->m_pArchives[i], nullptr) << i;
    EXPECT_EQ(first->m_pArchives[3], nullptr);
    SoundMgr_Init(); // releases the loaders of the earlier set-up (AddressSanitizer)
    EXPECT_EQ(first->m_pArchives[0], nullptr);
    SoundMgr_Exit();
    EXPECT_EQ(g_pSoundMgr, nullptr);
    SoundMgr_Exit();
}

TEST(SfdServerTest, MadeOnceWithItsRefreshSettings) {
    ASSERT_EQ(RvSfdServerCreate(60.0f, 1), 1);
    RvSfdServer* server = g_pRvSfdServer;
    // With a server already there the call answers 0 and drops its arguments: the checks below
    // still find 60 Hz and cycle 1, not 30 and 2.
    EXPECT_EQ(RvSfdServerCreate(30.0f, 2), 0);
    EXPECT_EQ(g_pRvSfdServer, server);
    EXPECT_FLOAT_EQ(server->vsync_hz, 60.0f);
    EXPECT_EQ(server->vsync_cycle, 1);
    RvSfdServerExecute();
    EXPECT_EQ(server->execute_count, 1u);
    RvSfdServerDestroy();
    EXPECT_EQ(g_pRvSfdServer, nullptr);
    // Both calls must also return normally when there is no server.
    RvSfdServerExecute();
    RvSfdServerDestroy();
}

} // namespace
