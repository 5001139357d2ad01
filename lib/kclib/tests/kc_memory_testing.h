// Test helpers for the memories: fresh directories, the test memories behind the cabinet's
// memory paths, and the storage and record modules opened over them.
#pragma once

#include <gtest/gtest.h>

#include "kclib/kc_backup.h"
#include "kclib/kc_ds.h"
#include "kclib/kc_eeprom.h"
#include "kclib/kc_lib.h"
#include "kclib/kc_sram.h"
#include "kclib_testing.h"
#include "platform/cabinet.h"
#include "platform/cabinet_memory.h"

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

} // namespace kclibtest
