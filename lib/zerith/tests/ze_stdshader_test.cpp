// The standard-shader feature table, model preparation, the rebuild, and compiled-shader files
// written and read back on the OpenGL device.
#include "zerith/ze_stdshader.h"

#include "kx_device_testing.h"
#include "oxmere/ox_heap.h"
#include "oxmere_testing/capture.h"
#include "platform/gfx.h"
#include "ze_testing.h"
#include "zerith/ze_container.h"

#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

namespace {

using zetest::Bytes;

// A file that can't be opened gives an empty string, the same as an empty file, so callers check
// for emptiness or compare with text they know. Binary mode keeps the bytes as they are, which the
// exact comparisons below need.
std::string ReadText(const std::string& path) {
    std::ifstream file(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

// Answers for directories too, which is how a test checks that the compiled directory itself was
// not made.
bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Every compiled file of the registered entries.
std::vector<std::string> EntryFiles(int32_t first, int32_t last) {
    // Two paths per entry, vertex then pixel: entry i (counted from first) has them at 2 * i and 2
    // * i + 1, so with first 0 the pixel file of entry 3 is files[7]. The names depend on the keys
    // and paths in force now, so collect them before a shutdown.
    std::vector<std::string> files;
    for (int32_t i = first; i < last; ++i) {
        for (int kind = 0; kind < 2; ++kind) {
            char path[512];
            ZeStdShaderFileName(path, sizeof path, &kxGetStdShader(i)->key, kind);
            files.push_back(path);
        }
    }
    return files;
}

// The library's shader settings put back as at start.
void ResetSettings() {
    // These settings are shared by the whole process, so the fixture resets them both before and
    // after each test; otherwise one test's paths or table would leak into the next.
    ZeStdShaderShutdown();
    ZeStdShaderFreeSources();
    ZeStdShaderSetFeatureTable(ZeStdShaderDefaultFeatureTable());
    ZeStdShaderSetPaths("../shader", "../compiledshader", "kxstdshader", ".vert", ".frag");
    ZeStdShaderSetUseCompiled(0);
    ZeStdShaderSetCompileMissing(0);
}

kxtest::DeviceOptions GlOptions() {
    kxtest::DeviceOptions options;
    options.backend = plat::GfxBackend::kOpenGl;
    return options;
}

// Gives each test an OpenGL device, the two shader sources in memory and a temporary directory of
// its own. Members are built in declaration order, so the debug capture exists before the device
// and outlives it.
class ZeStdShaderTest : public ::testing::Test {
protected:
    ZeStdShaderTest() : device_(GlOptions()) {}
    void SetUp() override {
        ASSERT_FALSE(plat::GfxFailed(device_.created));
        ResetSettings();
        vertex_ = ReadText(std::string(ZE_SHADER_DIR) + "/kxstdshader.vs");
        pixel_ = ReadText(std::string(ZE_SHADER_DIR) + "/kxstdshader.ps");
        ASSERT_FALSE(vertex_.empty());
        ASSERT_FALSE(pixel_.empty());
        kxInitStdShaderConfig(&config_);
        // mkdtemp overwrites the X characters in place, so this has to be a writable array and not
        // a pointer to a literal.
        char pattern[] = "/tmp/zerith_shaders_XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        temp_ = pattern;
        // Only the name is set here; the directory is not created. Tests rely on this to see
        // whether the library wrote anything.
        compiled_ = temp_ + "/compiled";
    }
    void TearDown() override {
        ResetSettings();
        std::system(("rm -rf '" + temp_ + "'").c_str());
    }

    void SetSources() {
        // The sizes are byte counts without a terminator. The text comes from the member strings,
        // which last for the whole test.
        ZeStdShaderSetSources(vertex_.data(), uint32_t(vertex_.size()), pixel_.data(),
                              uint32_t(pixel_.size()));
    }
    // The game's order of start-up, up to the rebuild.
    void StartGameCache(int use_compiled, int compile_missing) {
        ZeStdShaderEnable(1);
        ZeStdShaderSetUseCompiled(use_compiled);
        ZeStdShaderSetCompileMissing(compile_missing);
        ZeStdShaderSetPaths(temp_.c_str(), compiled_.c_str(), "std", ".vs", ".ps");
        SetSources();
        ZeStdShaderSetFeatureTable(ZeStdShaderGameFeatureTable());
        // This assertion leaves only the helper when it fails; the test body still runs on. After
        // success the entries are registered but none is created until a rebuild or a
        // create-pending call.
        ASSERT_EQ(ZeStdShaderInitCache(&config_, 512), 0);
    }

    oxtest::DebugCapture capture_;
    kxtest::KxDevice device_;
    std::string vertex_;
    std::string pixel_;
    std::string temp_;
    std::string compiled_;
    kxStdShaderConfig config_;
};

TEST(ZeStdShaderTables, BuiltInAndGameTablesHoldTheirVariants) {
    const ZeStdShaderFeature* library = ZeStdShaderDefaultFeatureTable();
    const ZeStdShaderFeature* game = ZeStdShaderGameFeatureTable();
    EXPECT_EQ(ZeStdShaderFeatureCount(library), 38);
    EXPECT_EQ(ZeStdShaderFeatureCount(game), 98);
    EXPECT_EQ(ZeStdShaderGetFeatureTable(), library);

    // The rows sit at the edges of each table's blocks, 12 rows long in the library's and 32 in
    // the game's. Library row 35 is 24 + 11, so it repeats the low flags of row 11 (0x00060000)
    // with 0x40000000 added; game row 95 is 64 + 31 and does the same with row 31. Odd rows carry
    // extra flag 2.
    const struct {
        const ZeStdShaderFeature* table;
        int index;
        uint32_t flags;
        uint32_t extra;
    } pairs[] = {
        {library, 0, 0x00000000u, 0},
        {library, 1, 0x00000000u, 2},
        {library, 6, 0x00040000u, 0},
        {library, 11, 0x00060000u, 2},
        {library, 12, 0x20000000u, 0},
        {library, 35, 0x40060000u, 2},
        {library, 36, 0x800004C0u, 0x03FDFC00u},
        {library, 37, 0x800004C0u, 0x03FDFC02u},
        {game, 6, 0x00030000u, 0},
        {game, 31, 0x000F0000u, 2},
        {game, 32, 0x20000000u, 0},
        {game, 95, 0x400F0000u, 2},
        {game, 96, 0x800004C0u, 0x03FDFC00u},
        {game, 97, 0x800004C0u, 0x03FDFC02u},
    };
    for (const auto& p : pairs) {
        EXPECT_EQ(p.table[p.index].flags, p.flags) << p.index;
        EXPECT_EQ(p.table[p.index].extra_flags, p.extra) << p.index;
    }
    // The AND is all ones only if both words are, so this proves that row 98, just past the 98
    // counted rows, is the terminator.
    EXPECT_EQ(game[98].flags & game[98].extra_flags, 0xFFFFFFFFu);
    // A null table is answered with 0 and the table in force stays.
    EXPECT_EQ(ZeStdShaderSetFeatureTable(nullptr), 0);
    EXPECT_EQ(ZeStdShaderGetFeatureTable(), library);
}

TEST(ZeStdShaderTables, FileNamesCarryTheKeyMostSignificantWordFirst) {
    ZeStdShaderSetPaths("src", "out/dir", "std", ".vs", ".ps");
    // Four different words make the order visible: the last word, 4, is printed first, each as
    // eight hex digits. Neither the source directory nor the base name "std" shows up in the
    // result.
    const kxStdShaderKey key = {{1, 2, 3, 4}};
    char name[256];
    ZeStdShaderFileName(name, sizeof name, &key, 0);
    EXPECT_STREQ(name, "out/dir/kxstdshader_00000004000000030000000200000001.vs");
    ZeStdShaderFileName(name, sizeof name, &key, 1);
    EXPECT_STREQ(name, "out/dir/kxstdshader_00000004000000030000000200000001.ps");
    // This test has no fixture to reset the paths, so it puts them back itself.
    ZeStdShaderSetPaths("../shader", "../compiledshader", "kxstdshader", ".vert", ".frag");

    char line[256];
    ZeStdShaderVertexCommand(line, sizeof line, "cgc", "a.vs", "inc", "std.vs");
    EXPECT_STREQ(line, "cgc -oglsl -profile vs_3_0 -o a.vs -Iinc std.vs");
    // A null include directory drops the -I argument altogether.
    ZeStdShaderPixelCommand(line, sizeof line, "cgc", "a.ps", nullptr, "std.ps");
    EXPECT_STREQ(line, "cgc -oglsl -profile ps_3_0 -o a.ps std.ps");
}

TEST_F(ZeStdShaderTest, GameStartAndModelPreparationCreateEveryEntry) {
    zetest::Library library;
    StartGameCache(0, 1);
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    const int32_t base = kxGetRegisteredStdShaderCount();
    // These entries exist before any model does, so the growth checked below is the model's doing.
    EXPECT_EQ(base, 30);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), base);

    // Setting a model up registers its materials' variants for the table and creates them.
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject());
    // The constructor alone must register and create the variants; no rebuild is called after it.
    // The file bytes are declared first, so they outlive the model.
    ZeModel model(file.data(), file.size(), 0);
    ASSERT_TRUE(model.IsReady());
    EXPECT_GT(kxGetRegisteredStdShaderCount(), base);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());
    for (int32_t i = 0; i < kxGetRegisteredStdShaderCount(); ++i) {
        EXPECT_NE(kxGetStdShader(i)->vertex_shader, nullptr);
        EXPECT_NE(kxGetStdShader(i)->pixel_shader, nullptr);
    }
    // In-memory compiling reads and writes no files.
    EXPECT_FALSE(Exists(compiled_));
}

TEST_F(ZeStdShaderTest, PairsDifferingInTheSkinBitRegisterTheSameEntries) {
    zetest::Library library;
    const Bytes file = zetest::ModelFile(zetest::OneTriangleObject());
    ZeModel model(file.data(), file.size(), 0); // made before any cache: nothing registered
    ASSERT_TRUE(model.IsReady());
    ASSERT_EQ(model.GetObject()->flags & KX_OBJECT_CPU_SKINNED, 0u);

    // Returns how many entries the model adds under one table. The count before is taken after the
    // cache is initialised, so entries made by that step are left out. The check inside is an
    // EXPECT because ASSERT can't be used in a function that returns a value.
    auto registered = [&](const std::vector<ZeStdShaderFeature>& table) {
        ZeStdShaderSetFeatureTable(table.data());
        ZeStdShaderInitCache(&config_, 512);
        SetSources();
        const int32_t before = kxGetRegisteredStdShaderCount();
        EXPECT_EQ(ZeStdShaderPrepareModel(model.GetObject()), 1);
        return kxGetRegisteredStdShaderCount() - before;
    };
    const ZeStdShaderFeature end = {0xFFFFFFFFu, 0xFFFFFFFFu};
    const int32_t one = registered({{0x00010000u, 0}, end});
    // Without this, the equality below could pass with zero on both sides.
    EXPECT_GT(one, 0);
    EXPECT_EQ(registered({{0x00010000u, 0}, {0x00010000u, 2}, end}), one);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());

    // A table that starts with its terminator registers nothing and rebuilds nothing.
    ZeStdShaderSetFeatureTable(&end);
    ZeStdShaderInitCache(&config_, 512);
    // The gap between registered and created entries is compared, not the totals: a registration
    // alone would widen it, and a rebuild would close it.
    const int32_t pending = kxGetRegisteredStdShaderCount() - kxGetCreatedStdShaderCount();
    EXPECT_EQ(ZeStdShaderPrepareModel(model.GetObject()), 1);
    EXPECT_EQ(kxGetRegisteredStdShaderCount() - kxGetCreatedStdShaderCount(), pending);
}

TEST_F(ZeStdShaderTest, CompiledFilesAreWrittenAndReadBack) {
    // Nothing is on disk yet, so with both switches on every entry has to be compiled and its
    // files written, including the directory.
    StartGameCache(1, 1);
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    const int32_t count = kxGetRegisteredStdShaderCount();
    ASSERT_EQ(kxGetCreatedStdShaderCount(), count);
    const std::vector<std::string> files = EntryFiles(0, count);
    for (const std::string& path : files) {
        EXPECT_TRUE(Exists(path)) << path;
    }

    // A file holds the compiler's code exactly.
    kxStdShaderOptions options;
    ASSERT_EQ(kxGetStdShaderOptions(&options, 3), 0);
    plat::GfxBlob* code = nullptr;
    plat::GfxConstantTable* table = nullptr;
    ASSERT_EQ(kxCompileShader(pixel_.data(), uint32_t(pixel_.size()), 1, &options, &code, &table), 0);
    // Built with an explicit size, so zero bytes don't cut it short, and copied before the blob is
    // released.
    const std::string expected(static_cast<const char*>(code->GetBufferPointer()), code->GetBufferSize());
    code->Release();
    table->Release();
    EXPECT_EQ(ReadText(files[3 * 2 + 1]), expected);

    // A fresh cache without sources and without compiling comes up from the files alone.
    ZeStdShaderShutdown();
    // With the sources freed and compiling off, the files are the only origin left, so created
    // entries and their constant tables prove the read-back.
    ZeStdShaderFreeSources();
    ZeStdShaderSetCompileMissing(0);
    ASSERT_EQ(ZeStdShaderInitCache(&config_, 512), 0);
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());
    EXPECT_NE(kxGetStdShader(0)->vertex_constants, nullptr);
    EXPECT_NE(kxGetStdShader(0)->pixel_constants, nullptr);
}

TEST_F(ZeStdShaderTest, MissingPixelFileIsMadeBesideTheVertexFile) {
    StartGameCache(1, 1);
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    const std::vector<std::string> files = EntryFiles(0, kxGetRegisteredStdShaderCount());
    const std::string vertex_before = ReadText(files[0]);
    ASSERT_EQ(unlink(files[1].c_str()), 0);

    // Shutdown drops the created entries, so the rebuild has to go back to the files. The sources
    // survive it, which lets the missing pixel shader be compiled.
    ZeStdShaderShutdown();
    ASSERT_EQ(ZeStdShaderInitCache(&config_, 512), 0);
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());
    EXPECT_TRUE(Exists(files[1]));
    EXPECT_EQ(ReadText(files[0]), vertex_before);
}

TEST_F(ZeStdShaderTest, DamagedFilesAreNotTakenAsCode) {
    StartGameCache(1, 1);
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    const int32_t count = kxGetRegisteredStdShaderCount();
    const std::vector<std::string> files = EntryFiles(0, count);
    const std::string whole = ReadText(files[0]);
    // Kept by value because the shutdown below drops the entry. The key, not the index, identifies
    // it later: entries can stand at other positions after a new start.
    const kxStdShaderKey damaged_key = kxGetStdShader(0)->key;
    {
        // The first entry's vertex file cut in half: its text length runs past the file.
        std::ofstream cut(files[0], std::ios::binary | std::ios::trunc);
        cut << whole.substr(0, whole.size() / 2);
    }
    // One buffer serves all three reads: it starts as null with capacity 0, the reader provides
    // the memory, and the caller frees it once at the end.
    void* buffer = nullptr;
    uint32_t capacity = 0;
    EXPECT_EQ(ZeStdShaderReadFile(files[0].c_str(), &buffer, &capacity), 0u);
    EXPECT_EQ(ZeStdShaderReadFile(files[2].c_str(), &buffer, &capacity), uint32_t(ReadText(files[2]).size()));
    EXPECT_EQ(ZeStdShaderReadFile((temp_ + "/none.vs").c_str(), &buffer, &capacity), 0u);
    OxHeapFree(buffer);

    // Without compiling, the loader stops at the damaged entry: the entries before it come from
    // their files, the damaged one and those after it stay pending, and the file stays as it is.
    ZeStdShaderShutdown();
    ZeStdShaderSetCompileMissing(0);
    ASSERT_EQ(ZeStdShaderInitCache(&config_, 512), 0);
    // The rebuild answers 0 even when it stops early, so only the created count tells how far it
    // got.
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    const int32_t loaded = kxGetCreatedStdShaderCount();
    // The damaged entry was number 0 before, yet others load ahead of it now, so the order differs
    // from the first run.
    EXPECT_GT(loaded, 0);
    EXPECT_LT(loaded, count);
    for (int32_t i = 0; i < loaded; ++i) {
        EXPECT_NE(kxCompareStdShaderKeys(&kxGetStdShader(i)->key, &damaged_key), 0);
    }
    EXPECT_EQ(ReadText(files[0]), whole.substr(0, whole.size() / 2));

    // With compiling, the damaged file is made again whole.
    ZeStdShaderShutdown();
    // Only shutdown was called, so the sources set at the start are still there to compile from.
    ZeStdShaderSetCompileMissing(1);
    ASSERT_EQ(ZeStdShaderInitCache(&config_, 512), 0);
    ASSERT_EQ(ZeStdShaderRebuild(), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), count);
    EXPECT_EQ(ReadText(files[0]), whole);
}

TEST_F(ZeStdShaderTest, CreatePendingDoesOneEntryFromFiles) {
    StartGameCache(1, 1);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 0);
    // With compiled files in use a call creates one entry, so the count goes from 0 to 1. With
    // them switched off, the next call creates all the remaining ones at once.
    EXPECT_EQ(ZeStdShaderCreatePending(), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), 1);
    ZeStdShaderSetUseCompiled(0);
    EXPECT_EQ(ZeStdShaderCreatePending(), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), kxGetRegisteredStdShaderCount());
    EXPECT_EQ(ZeStdShaderCreatePending(), 0); // nothing pending
}

} // namespace
