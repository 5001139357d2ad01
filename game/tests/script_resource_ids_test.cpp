// The resource-id globals from the one table: counts, spot values, absence before the scene
// manager registers them, and registration restoring what a script overwrote.
#include "render/env_mgr.h"
#include "runner/camera_table.h"
#include "script/resource_ids.h"
#include "script_test_support.h"

#include <gtest/gtest.h>

#include <set>
#include <string>

namespace {

// The table must hold 1392 number rows and 694 string rows, 2086 in all, but only 2077 distinct
// names, so nine rows repeat a name already seen. Adding or removing a row means updating these
// totals.
TEST(ScriptResourceIdTable, CountsAndNames) {
    int numbers = 0;
    int strings = 0;
    std::set<std::string> names;
    for (int i = 0; i < kScriptResourceIdCount; ++i) {
        const ScriptResourceId& id = kScriptResourceIds[i];
        (id.text ? strings : numbers) += 1;
        names.insert(id.name);
    }
    EXPECT_EQ(numbers, 1392);
    EXPECT_EQ(strings, 694);
    EXPECT_EQ(names.size(), 2077u);
    // The groups that mirror the render tables keep their lengths.
    int env = 0;
    int cam = 0;
    for (int i = 0; i < kScriptResourceIdCount; ++i) {
        const std::string name = kScriptResourceIds[i].name;
        // With start position 0, rfind can match only at index 0, which makes it a starts-with
        // test. The bool then adds 0 or 1 to the count.
        env += name.rfind("ENV_ID_", 0) == 0;
        cam += name.rfind("CAM_ID_", 0) == 0;
    }
    EXPECT_EQ(env, ENV_ID_COUNT);
    EXPECT_EQ(cam, CAM_ID_COUNT);
    // Every bank entry names a bank and has a kind.
    for (int i = 0; i < kScriptBankEntryCount; ++i) {
        const ScriptBankEntry& entry = kScriptBankEntries[i];
        EXPECT_GE(entry.bank, 0);
        EXPECT_LT(entry.bank, SCRIPT_BANK_COUNT);
        EXPECT_TRUE(entry.kind == SCRIPT_ENTRY_MODEL || entry.kind == SCRIPT_ENTRY_MOTION) << entry.name;
    }
    EXPECT_EQ(kScriptBankEntryCount, 591);
    EXPECT_STREQ(ScriptGetResourceBankName(0), "common");
    // Bank 102 is the last index with a name. The indexes just outside the range, 103 and -1, must
    // give a null pointer instead of reading beyond the table.
    EXPECT_STREQ(ScriptGetResourceBankName(102), "staffroll");
    EXPECT_EQ(ScriptGetResourceBankName(103), nullptr);
    EXPECT_EQ(ScriptGetResourceBankName(-1), nullptr);
}

class ScriptResourceIds : public ScriptTest {};

TEST_F(ScriptResourceIds, AbsentUntilRegisteredThenTheTablesValues) {
    // SetUp has already initialised the script manager, so nil here shows that start-up alone does
    // not define these names.
    EXPECT_TRUE(ScriptMgr_IsGlobalNil("BANK_common"));
    EXPECT_TRUE(ScriptMgr_IsGlobalNil("ENV_ID_Game"));
    EXPECT_TRUE(ScriptMgr_IsGlobalNil("CAMCTRL_VELOTREK"));
    ScriptRegisterResourceIds();
    const struct {
        const char* name;
        double value;
    } numbers[] = {
        {"BANK_common", 0},
        {"BANK_se_boosters", 7},
        {"BANK_pemma", 25},
        {"BANK_drovik", 43},
        {"BANK_staffroll", 102},
        {"MDL_common_DummyObj", 0},
        {"OBJ_common_DummyObj", 0},
        {"MOT_pemma_pemma_Run", 17},
        {"MOT_brisko_brisko_Run", 18},
        {"MOT_quillet_quillet_Run", 19},
        {"MOT_quillet_Quillettail", 3},
        {"MDL_Grass_qdh_grass_loopl_01", 41},
        {"SND_SE_SYSTEM_COIN", 458752},
        {"SND_SE_PAYOUT_FIREWORK3", 983046},
        {"SND_SE_ACTION_1", 655366},
        {"SND_VOICE_SFX_TAUNT", 196620},
        {"SND_BGM_DUMMY", -1},
        {"SND_VOICE_DUMMY", -1},
        {"sndpkg_payout", 15},
        {"CAMCTRL_VELOTREK", 5},
        {"LIGHTSCENE_SKY", 5},
        {"ENV_ID_GamePre", 8},
        {"ENV_ID_Game", 9},
        {"ENV_ID_GameFizmo", 11},
        {"ENV_ID_DebugEnv", 55},
        {"CAM_ID_Game", 8},
        {"CAM_ID_UI", 49},
        {"CAM_ID_DebugCam", 51},
    };
    for (const auto& n : numbers) {
        SCOPED_TRACE(n.name);
        // std::to_string writes a double with six decimals, so 458752 becomes 458752.000000 in the
        // Lua text. Lua compares it as a number, which keeps the check exact for these whole
        // values.
        EXPECT_TRUE(Succeeds(std::string("assert(") + n.name + " == " + std::to_string(n.value) + ")"));
    }
    for (const char* name : {"common", "credit", "staffroll", "qdh_grass_loopl_01", "pemma", "Quillettail"}) {
        SCOPED_TRACE(name);
        // For these names the global's value is its own name as a string, so one loop variable
        // supplies both sides of the comparison.
        EXPECT_TRUE(Succeeds(std::string("assert(") + name + " == '" + name + "')"));
    }
    // A script's overwrite holds until the next registration restores the table's values.
    EXPECT_TRUE(Succeeds("BANK_staffroll = 5 common = 'x'"));
    // Registration may run again on the same state: it assigns over existing globals, numbers and
    // strings alike, and does not skip names that are already set.
    ScriptRegisterResourceIds();
    EXPECT_TRUE(Succeeds("assert(BANK_staffroll == 102 and common == 'common')"));
    // A rebuilt state has none of them until they are registered again.
    ScriptMgr_Reset();
    EXPECT_TRUE(ScriptMgr_IsGlobalNil("BANK_staffroll"));
}

}  // namespace
