// The AFS archive table: names, counts and the opens that always fail while no slot is loaded.
#include "app/afs_mgr.h"

#include "oxmere/ox_adxfile.h"

#include <gtest/gtest.h>

namespace {

class AfsTableTest : public ::testing::Test {
protected:
    void SetUp() override { AfsMgr_Init(); }
    void TearDown() override { AfsMgr_Exit(); }
};

TEST_F(AfsTableTest, RowsNameTheirArchivesAndOnlyTheDataArchiveHasANameTable) {
    const struct {
        int32_t row;
        const char* archive;
        int32_t count;
    } rows[] = {{0, "bgm.afs", 0}, {1, "voice.afs", 0}, {2, "effect.afs", 0}, {3, "data.afs", 103}};
    for (const auto& r : rows) {
        SCOPED_TRACE(r.row);
        EXPECT_STREQ(AfsMgr_GetArchiveName(r.row), r.archive);
        EXPECT_EQ(AfsMgr_GetFileCount(r.row), r.count);
    }
    for (int32_t row : {-1, 4, 1000}) {
        EXPECT_EQ(AfsMgr_GetArchiveName(row), nullptr) << row;
        EXPECT_EQ(AfsMgr_GetFileCount(row), 0) << row;
    }
    EXPECT_TRUE(AfsMgr_IsReady());
    ASSERT_NE(g_CAfsMgr, nullptr);
    EXPECT_TRUE(g_CAfsMgr->IsReady());
}

TEST_F(AfsTableTest, FindFileMatchesWholeNamesInTheRowsTable) {
    const struct {
        int32_t row;
        const char* name;
        int32_t index;
    } cases[] = {
        {3, "title", 6},  {3, "common", 0},  {3, "staffroll", 102}, {3, "jvs_error", 53}, {0, "title", -1},
        {1, "title", -1}, {2, "common", -1}, {3, "Title", -1},      {3, "titl", -1},      {3, "title ", -1},
        {3, "", -1},      {3, nullptr, -1},  {-1, "title", -1},     {4, "title", -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.row << " " << (c.name != nullptr ? c.name : "(null)"));
        EXPECT_EQ(AfsMgr_FindFile(c.row, c.name), c.index);
    }
}

// No slot is ever loaded, so every open fails, whatever its row and index; the bounds are checked
// before the slot.
TEST_F(AfsTableTest, EveryOpenFailsWhileTheSlotsAreEmpty) {
    for (int32_t row = -1; row <= 4; ++row) {
        for (int32_t index : {-1, 0, 1, 102, 103, 104}) {
            EXPECT_EQ(AfsMgr_OpenFile(row, index), nullptr) << row << " " << index;
        }
    }
    EXPECT_EQ(AfsMgr_OpenFileByName(3, "title"), nullptr);
    EXPECT_EQ(AfsMgr_OpenFileByName(3, "nothing"), nullptr);
    AfsMgr_Exit();
    EXPECT_FALSE(AfsMgr_IsReady());
    EXPECT_EQ(AfsMgr_OpenFile(3, 6), nullptr);
    EXPECT_EQ(AfsMgr_FindFile(3, "title"), 6); // the names need no table instance
}

} // namespace
