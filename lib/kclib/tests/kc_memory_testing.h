// Test helpers for the memories: fresh directories, the test memories behind the cabinet's
// memory paths, and the storage and record modules opened over them.
#pragma once

#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include "kclib/kc_backup.h"
#include "kclib/kc_ds.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sram.h"
#include "kclib_testing.h"
#include "platform/cabinet.h"
#include "platform/cabinet_memory.h"
#include "platform/os.h"

namespace kclibtest {

// Closes every storage and record module, whatever state it is in.
inline void CloseMemoryModules() {
    kcBackupExit();
    kcEepromExit();
    kcSramExit();
    kcDsExit();
    kcLibStaticInfoReset();
    kcLibHistoryDetach();
}

// Opens the EEPROM, the SRAM and the record module (which opens the DS).
inline void OpenMemoryModules() {
    ASSERT_EQ(kcEepromInit(nullptr), 0);
    ASSERT_EQ(kcSramInit(), 0);
    ASSERT_EQ(kcBackupInit(), 0);
}

class MemoryTest : public ::testing::Test {
protected:
    void SetUp() override {
        CloseMemoryModules();
        m_memories = plat::CabinetInstallTestMemories();
    }
    void TearDown() override {
        CloseMemoryModules();
        plat::CabinetResetForTests();
    }
    plat::CabinetTestMemory& eeprom() { return *m_memories.eeprom; }
    plat::CabinetTestMemory& sram() { return *m_memories.sram; }
    plat::CabinetTestMemory& ds() { return *m_memories.ds; }
    // Power back on and new module state over the same memories.
    void Restart() {
        CloseMemoryModules();
        eeprom().StartAfresh();
        sram().StartAfresh();
        ds().StartAfresh();
        OpenMemoryModules();
    }

    FreshDirs m_dirs;
    plat::CabinetTestMemories m_memories;
};

// A second process that takes a named lock and holds it until Release (or destruction).
// held() is false when the process could not be started or the lock not taken.
class LockHolder {
public:
    explicit LockHolder(const char* name) {
        if (pipe(m_to_child) != 0 || pipe(m_from_child) != 0)
            return;
        m_pid = fork();
        if (m_pid == 0) {
            plat::NamedLock* lock = plat::NamedLockOpen(name);
            const int wait = plat::NamedLockWait(lock, plat::kInfinite);
            char reply = lock && (wait == plat::kWaitObject0 || wait == plat::kWaitAbandoned) ? 'y' : 'n';
            (void)!write(m_from_child[1], &reply, 1);
            char order;
            (void)!read(m_to_child[0], &order, 1);
            plat::NamedLockRelease(lock);
            _exit(0);
        }
        char reply = 'n';
        if (m_pid > 0 && read(m_from_child[0], &reply, 1) == 1)
            m_held = reply == 'y';
    }
    LockHolder(const LockHolder&) = delete;
    LockHolder& operator=(const LockHolder&) = delete;
    ~LockHolder() {
        Release();
        CloseFds();
    }
    bool held() const { return m_held; }
    void Release() {
        if (m_pid <= 0)
            return;
        (void)!write(m_to_child[1], "x", 1);
        int status = 0;
        waitpid(m_pid, &status, 0);
        m_pid = -1;
        CloseFds();
    }

private:
    void CloseFds() {
        for (int* fd : {&m_to_child[0], &m_to_child[1], &m_from_child[0], &m_from_child[1]}) {
            if (*fd >= 0)
                close(*fd);
            *fd = -1;
        }
    }

    int m_to_child[2] = {-1, -1};
    int m_from_child[2] = {-1, -1};
    pid_t m_pid = -1;
    bool m_held = false;
};

} // namespace kclibtest
