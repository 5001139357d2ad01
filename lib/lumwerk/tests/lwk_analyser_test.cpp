// The performance analyser: what Start accepts and how it keeps the folder, spangle and custom
// records in the "palog" files and tree names in the "pafn" files, read back from a scratch
// folder under the working directory.
#include "kernel/lwk_analyser.h"

#include "common/lwk_env.h"
#include "common/lwk_file.h"
#include "common/lwk_file_server.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_sgl_writer.h"
#include "kernel/lwk_spangle.h"
#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// A spangle of a chosen type id.
class TypedSpangle : public LwkSpangle {
public:
    TypedSpangle(LwkSpangle* parent, LwkSglDataControl* data, const LwkSpangleNodeData* node, uint32_t type)
        : LwkSpangle(parent, data, node, nullptr), m_type(type) {}
    // RecordSpangle sees this id instead of one from the node, so a test can put any type on the
    // same file node.
    uint32_t GetTypeId() override { return m_type; }

private:
    uint32_t m_type;
};

// A missing file gives an empty vector, just like an empty file; tests that care about the
// difference ask fs::exists.
std::vector<uint8_t> ReadBytes(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::vector<uint8_t>(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// The records of a "palog" file; empty for a missing file or a size that is not a multiple of
// the record size.
std::vector<LwkPerformanceRecord> ReadLog(const std::string& path) {
    std::vector<uint8_t> bytes = ReadBytes(path);
    std::vector<LwkPerformanceRecord> records;
    // A torn file yields no records, so the count checks in the tests fail instead of comparing
    // shifted fields.
    if (bytes.size() % sizeof(LwkPerformanceRecord) != 0) {
        return records;
    }
    records.resize(bytes.size() / sizeof(LwkPerformanceRecord));
    // An empty vector may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!bytes.empty()) {
        std::memcpy(records.data(), bytes.data(), bytes.size());
    }
    return records;
}

class AnalyserTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The environment comes first because the file server belongs to it, and the analyser's
        // files need a protocol before the first write.
        env = new LwkEnv(8, 0);
        ASSERT_FALSE(env->IsFailed());
        LwkSetEnv(env);
        ASSERT_EQ(env->GetFileServer()->SetDefaultProtocol(LwkFcpCurrentCreate, LwkFcpCurrentMatch), 1);
        const auto* info = ::testing::UnitTest::GetInstance()->current_test_info();
        dir = std::string("lwk_analyser_tmp_") + info->name();
        // Clears what an interrupted run left behind; the tests rely on file numbers starting at 0
        // and on certain files being absent.
        fs::remove_all(dir);
        fs::create_directories(dir);
        buffer.resize(LWK_PERF_MIN_BUFFER);
        analyser = new LwkPerformanceAnalyzer();
        // Taken after the environment and the analyser exist, so the check in TearDown counts just
        // what a test added.
        baseline = heaps.BytesInUse();
    }
    // The order matters. Stop writes pending records, which needs the folder and the environment.
    // The tree goes before the data it was built on, and takes along the spangles that tests
    // create under it. The analyser is deleted after the heap check because the baseline was
    // measured with it alive.
    void TearDown() override {
        analyser->Stop();
        delete root;
        delete data;
        EXPECT_EQ(heaps.BytesInUse(), baseline) << "framework blocks left behind";
        delete analyser;
        LwkSetEnv(nullptr);
        delete env;
        fs::remove_all(dir);
    }
    std::string Path(const char* prefix, int number) const {
        char name[64];
        // Number 0 with "palog" gives palog00000000.bin.
        std::snprintf(name, sizeof(name), "%s%08d.bin", prefix, number);
        return dir + "/" + name;
    }
    void Start() { analyser->Start(dir.c_str(), buffer.data(), uint32_t(buffer.size())); }
    // A root "smoke" (node number 70) with three type-150 children numbered 71 to 73.
    void LoadTree() {
        LwkSglWriter w;
        uint32_t top = w.AddNode(2, 0, "smoke");
        // The word at 36 is the node number that spangle records carry: 70 here, and 71 for the
        // first child.
        w.SetNodeWord(top, 36, 70);
        for (uint32_t i = 1; i <= 3; ++i) {
            uint32_t n = w.AddNode(150, int32_t(i));
            w.SetNodeWord(n, 36, 70 + i);
            w.AddChild(top, n);
        }
        // The data control receives a plain pointer to these bytes, so they live in a member and
        // not in a local.
        file = w.Finish();
        data = new LwkSglDataControl(file.data(), nullptr, file.size());
        ASSERT_FALSE(data->IsFailed());
        root = new SglRoot(nullptr, data, data->GetNode(0), nullptr);
    }

    lwktest::ScopedHeaps heaps;
    LwkEnv* env = nullptr;
    LwkPerformanceAnalyzer* analyser = nullptr;
    std::string dir;
    std::vector<uint8_t> buffer;
    std::vector<uint8_t> file;
    LwkSglDataControl* data = nullptr;
    SglRoot* root = nullptr;
    uint32_t baseline = 0;
};

TEST_F(AnalyserTest, StartNeedsAFolderAndABufferOfAtLeast0x40000Bytes) {
    // One byte below the minimum. The three refused calls each break one condition and keep the
    // others valid.
    analyser->Start(dir.c_str(), buffer.data(), LWK_PERF_MIN_BUFFER - 1);
    EXPECT_FALSE(analyser->IsRunning());
    analyser->Start(nullptr, buffer.data(), LWK_PERF_MIN_BUFFER);
    EXPECT_FALSE(analyser->IsRunning());
    analyser->Start(dir.c_str(), nullptr, LWK_PERF_MIN_BUFFER);
    EXPECT_FALSE(analyser->IsRunning());
    // Nothing recorded while not running.
    analyser->RecordCustom(1, 2, 3, 4, 5);
    EXPECT_EQ(analyser->GetCount(), 0u);

    Start();
    EXPECT_TRUE(analyser->IsRunning());
    // 0x40000 is 262144 bytes, room for 6553 whole records of 40 bytes with 24 bytes left over.
    EXPECT_EQ(analyser->GetCapacity(), 6553u);
}

TEST_F(AnalyserTest, FolderGetsForwardSlashesAndOneTrailingSlash) {
    struct Case {
        const char* given;
        const char* stored;
    } const cases[] = {
        {"logs\\perf\\run", "logs/perf/run/"},
        {"logs\\perf\\", "logs/perf/"},
        {"logs/perf/", "logs/perf/"},
    };
    for (const Case& c : cases) {
        // Starts again without a Stop in between; the new folder replaces the old one. Nothing is
        // recorded, so no file is written to these folders.
        analyser->Start(c.given, buffer.data(), uint32_t(buffer.size()));
        EXPECT_STREQ(analyser->GetFolder(), c.stored) << c.given;
    }
}

TEST_F(AnalyserTest, CustomRecordsReachTheLogInTheirLayoutWhenFlushed) {
    Start();
    // Two steps before recording, so the records must carry frame 2.
    analyser->NextFrame();
    analyser->NextFrame();
    // The arguments are file id, node number, update time, draw time and flag. They all differ, so
    // a swapped pair shows in the checks below.
    analyser->RecordCustom(11, 22, 33, 44, 7);
    analyser->RecordCustom(12, 23, 34, 45, 0);
    EXPECT_FALSE(fs::exists(Path("palog", 0))) << "the analyser writes only when asked or full";
    analyser->Flush();
    std::vector<LwkPerformanceRecord> records = ReadLog(Path("palog", 0));
    ASSERT_EQ(records.size(), 2u);
    const LwkPerformanceRecord& r = records[0];
    EXPECT_EQ(r.zero0, 0);
    EXPECT_EQ(r.kind, LWK_PERF_CUSTOM);
    EXPECT_EQ(r.flag, 7);
    EXPECT_EQ(r.fileId, 11);
    EXPECT_EQ(r.nodeNumber, 22);
    EXPECT_EQ(r.typeId, 0);
    EXPECT_EQ(r.frame, 2);
    EXPECT_EQ(r.updateMicros, 33);
    EXPECT_EQ(r.drawMicros, 44);
    EXPECT_EQ(r.zero1, 0);
    EXPECT_EQ(records[1].fileId, 12);
    // The buffer is empty again and the next log gets the next number; an empty flush writes
    // nothing.
    EXPECT_EQ(analyser->GetCount(), 0u);
    analyser->Flush();
    EXPECT_FALSE(fs::exists(Path("palog", 1)));
    // The empty flush used up no number, so this record goes to log 1, and Stop writes it without
    // a Flush.
    analyser->RecordCustom(1, 1, 1, 1, 1);
    analyser->Stop();
    EXPECT_EQ(ReadLog(Path("palog", 1)).size(), 1u);
    EXPECT_FALSE(analyser->IsRunning());
}

TEST_F(AnalyserTest, FullBufferIsWrittenAtOnce) {
    Start();
    // Each record carries its index, and the last one fills the buffer. That call must write the
    // log and empty the buffer, since the test never calls Flush.
    for (uint32_t i = 0; i < analyser->GetCapacity(); ++i) {
        analyser->RecordCustom(int32_t(i), 0, 0, 0, 0);
    }
    EXPECT_EQ(analyser->GetCount(), 0u);
    std::vector<LwkPerformanceRecord> records = ReadLog(Path("palog", 0));
    ASSERT_EQ(records.size(), 6553u);
    EXPECT_EQ(records.back().fileId, 6552);
}

TEST_F(AnalyserTest, SpangleRecordsNameTheirTreeOnceAndSkipKernelTypes) {
    LoadTree();
    Start();
    auto* a = new TypedSpangle(root, data, data->GetNode(1), 150);
    auto* b = new TypedSpangle(root, data, data->GetNode(2), 150);
    // The type comes from GetTypeId, so 5 counts here although the file node is of type 150.
    auto* skipped = new TypedSpangle(root, data, data->GetNode(3), 5);
    // Without data or node there is no tree to name, so this one must be passed over too.
    auto* detached = new TypedSpangle(root, nullptr, nullptr, 150);
    // After the spangle come update time, draw time and flag; zeros in different places keep the
    // two records apart.
    analyser->RecordSpangle(a, 5, 0, 1);
    analyser->RecordSpangle(b, 0, 9, 0);
    analyser->RecordSpangle(skipped, 1, 1, 1);
    analyser->RecordSpangle(detached, 1, 1, 1);
    EXPECT_EQ(analyser->GetCount(), 2u);
    // One name file for the tree, shared by the tree top and both spangles.
    std::vector<uint8_t> name = ReadBytes(Path("pafn", 0));
    // The name is on disk before any Flush, unlike the records, and includes its terminator.
    EXPECT_EQ(name, (std::vector<uint8_t>{'s', 'm', 'o', 'k', 'e', 0}));
    EXPECT_FALSE(fs::exists(Path("pafn", 1)));
    // The tree top remembers the number of its name file, which is how the second spangle avoids
    // writing another. The records refer to the name by this number.
    EXPECT_EQ(root->GetPerfFileId(), 0);
    EXPECT_EQ(analyser->GetNextFileId(), 1);
    analyser->Flush();
    std::vector<LwkPerformanceRecord> records = ReadLog(Path("palog", 0));
    ASSERT_EQ(records.size(), 2u);
    EXPECT_EQ(records[0].kind, LWK_PERF_SPANGLE);
    EXPECT_EQ(records[0].flag, 1);
    EXPECT_EQ(records[0].fileId, 0);
    EXPECT_EQ(records[0].nodeNumber, 71);
    EXPECT_EQ(records[0].typeId, 150);
    EXPECT_EQ(records[0].updateMicros, 5);
    EXPECT_EQ(records[1].nodeNumber, 72);
    EXPECT_EQ(records[1].drawMicros, 9);
}

// Static functions, so no fixture is needed. Other indices answer an empty string and not null;
// EXPECT_STREQ tells the two apart.
TEST(AnalyserNames, CategoryNamesForIndexZeroOnly) {
    EXPECT_STREQ(LwkPerformanceAnalyzer::GetCategoryName(0), "ソートマネージャ");
    EXPECT_STREQ(LwkPerformanceAnalyzer::GetCategoryShortName(0), "ソート");
    EXPECT_STREQ(LwkPerformanceAnalyzer::GetCategoryName(1), "");
    EXPECT_STREQ(LwkPerformanceAnalyzer::GetCategoryShortName(-1), "");
}

} // namespace
