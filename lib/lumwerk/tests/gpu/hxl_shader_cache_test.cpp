// The standard-shader disk cache, its include callback and the error log. Compiling needs an OpenGL
// context, so these run with the GL device.
#include "kx/kx_g20/hxl_shader_cache.h"

#include "lwk_gpu_testing.h"

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

namespace {

std::string ReadText(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// The stream is never checked, so a path that cannot be opened shows up only in what the test
// reads back afterwards.
void WriteText(const std::string& path, const std::string& text) {
    std::ofstream out(path, std::ios::binary);
    out << text;
}

bool Exists(const std::string& path) {
    return access(path.c_str(), F_OK) == 0;
}

// A temporary folder, removed with what the test put in it.
class TempDir {
public:
    // The pattern has to be a writable array because mkdtemp replaces the six X characters in
    // place with the name it picked, and that same array is then stored.
    TempDir() {
        char pattern[] = "/tmp/hxl_shader_XXXXXX";
        path_ = mkdtemp(pattern) != nullptr ? pattern : "";
    }
    ~TempDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }
    const std::string& path() const { return path_; }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }

private:
    std::string path_;
};

int g_compiles = 0;
int CountingCompile(const char* source, uint32_t length, int kind, const kxStdShaderOptions* options,
                    plat::GfxBlob** code, plat::GfxConstantTable** table) {
    ++g_compiles;
    return kxCompileShader(source, length, kind, options, code, table);
}
// Reports a failed compile with both outputs null. With it installed, the tests expect -1 from a
// whole build as well as from a single compile to a file.
int FailingCompile(const char*, uint32_t, int, const kxStdShaderOptions*, plat::GfxBlob** code,
                   plat::GfxConstantTable** table) {
    ++g_compiles;
    *code = nullptr;
    *table = nullptr;
    return -1;
}

// Gives each test a fresh 64-entry cache, a counting compiler and the shader sources. Tests
// register options, which become pending entries, and Build then turns pending entries into
// created ones through files in a folder. The cache and the compile function are library-wide
// state, so TearDown puts both back.
class HxlShaderCacheTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(gpu_.Ok());
        InitCache();
        // Zeroed after the cache is set up, so the count starts from nothing whatever the set-up
        // did.
        g_compiles = 0;
        HxlSetShaderCompileFunc(CountingCompile);
        vs_ = ReadText(KX_SHADER_DIR "/kxstdshader.vs");
        ps_ = ReadText(KX_SHADER_DIR "/kxstdshader.ps");
        // ReadText gives an empty string for a file it cannot open, so these two checks catch a
        // wrong shader folder before a build is tried.
        ASSERT_FALSE(vs_.empty());
        ASSERT_FALSE(ps_.empty());
    }
    void TearDown() override {
        HxlSetShaderCompileFunc(nullptr);
        // Releases the shaders and takes the library off cache_ while the vector and the GL
        // context still exist; the members are destroyed only after TearDown.
        ResetCache(nullptr, 0);
    }
    void InitCache() {
        // The size is in bytes and the vector holds 8-byte words, so the division is rounded up by
        // one word: 100 bytes would give 13 words, or 104 bytes.
        cache_.assign(kxCalcStdShaderCacheSize(64) / 8 + 1, 0);
        ResetCache(cache_.data(), 64);
        // The library registers its own entries with a fresh cache.
        kxStdShaderOptions pending;
        // The call returns how many entries are pending. Right after a fresh start that is the
        // library's own share, so tests expect base_ plus what they registered rather than a fixed
        // number.
        base_ = kxGetPendingStdShader(&pending);
    }
    static void ResetCache(void* buffer, int32_t n) {
        kxReleaseStdShaders();
        kxStdShaderConfig config;
        kxInitStdShaderConfig(&config);
        kxInitStdShaderCache(&config, buffer, n);
    }
    // The textured flag changes the key, so Options(0) and Options(1) register as two separate
    // entries.
    static kxStdShaderOptions Options(int textured) {
        kxStdShaderOptions options;
        kxInitStdShaderOptions(&options);
        // Two-sided lighting: no entry the library registers by itself.
        kxMakeUserFormatShaderOptions(&options, 1, 1, 1, textured, 0);
        options.two_sided_lighting = 1;
        return options;
    }
    // Returns 0 on success and a negative value on failure. With rebuild at 0 a shader file
    // already in the folder is used instead of compiling; with 1 it is compiled again.
    int Build(const std::string& dir, int rebuild) {
        return HxlBuildStdShaders(vs_.data(), uint32_t(vs_.size()), ps_.data(), uint32_t(ps_.size()), dir.c_str(),
                                  rebuild);
    }

    // Declared first so that it is destroyed last, after the cache storage. The lambda is called
    // on the spot because the options must be changed before the device is constructed.
    lwktest::GpuDevice gpu_{[] {
        lwktest::GpuOptions options;
        options.create_device = false;
        return options;
    }()};
    std::vector<uint64_t> cache_;
    int32_t base_ = 0;
    std::string vs_, ps_;
};

} // namespace

TEST(HxlShaderPaths, KeyWordsAreWrittenHighestFirst) {
    kxStdShaderKey key;
    const uint32_t words[4] = {0x01234567u, 0x89ABCDEFu, 0u, 0xFFFFFFFFu};
    // The copy takes its length from the key, so the key must not be larger than the four words.
    // words[0] ends up as the last eight digits of the name, and a zero word still fills eight
    // digits.
    std::memcpy(&key, words, sizeof key);
    char path[HXL_PATH_MAX];
    ASSERT_EQ(HxlStdShaderKeyPath(path, "cache", &key, 0), 1);
    EXPECT_STREQ(path, "cache/kxstdshader_ffffffff0000000089abcdef01234567.vs");
    ASSERT_EQ(HxlStdShaderKeyPath(path, "cache", &key, 1), 1);
    EXPECT_STREQ(path, "cache/kxstdshader_ffffffff0000000089abcdef01234567.ps");
    // Only kinds 0 and 1 have a file name. A folder that leaves no room for the name also fails,
    // and leaves an empty string rather than a cut path.
    EXPECT_EQ(HxlStdShaderKeyPath(path, "cache", &key, 2), 0);
    EXPECT_EQ(HxlStdShaderKeyPath(path, std::string(HXL_PATH_MAX, 'd').c_str(), &key, 0), 0);
    EXPECT_STREQ(path, "");

    // The entry forms name the key that the options pack to.
    kxStdShaderOptions options;
    kxInitStdShaderOptions(&options);
    options.lighting = 1;
    kxMakeStdShaderKey(&key, &options);
    char expected[HXL_PATH_MAX];
    ASSERT_EQ(HxlStdShaderKeyPath(expected, "d", &key, 1), 1);
    ASSERT_EQ(HxlStdShaderPathPS(path, "d", &options), 1);
    EXPECT_STREQ(path, expected);
}

TEST_F(HxlShaderCacheTest, BuildCompilesOnlyWhatTheCacheLacks) {
    TempDir temp;
    const std::string dir = temp / "cache"; // made by the build
    const kxStdShaderOptions options = Options(1);
    ASSERT_GE(kxRegisterStdShaderOptions(&options), 0);
    kxStdShaderOptions pending;
    const int32_t entries = base_ + 1;
    ASSERT_EQ(kxGetPendingStdShader(&pending), entries);

    ASSERT_EQ(Build(dir, 0), 0);
    // Each entry needs a vertex and a pixel shader: with 3 library entries plus this one, 4
    // entries make 8 compiles.
    EXPECT_EQ(g_compiles, 2 * entries);
    EXPECT_EQ(kxGetPendingStdShader(&pending), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), entries);
    char vsPath[HXL_PATH_MAX], psPath[HXL_PATH_MAX];
    HxlStdShaderPathVS(vsPath, dir.c_str(), &options);
    HxlStdShaderPathPS(psPath, dir.c_str(), &options);
    // The files hold the compiled code as it is.
    const std::string code = ReadText(vsPath);
    // Asserted before the size call below, which gets only a pointer and so cannot tell how many
    // bytes it may read.
    ASSERT_GE(code.size(), 12u);
    EXPECT_EQ(code.compare(0, 4, "GLSL"), 0);
    EXPECT_EQ(plat::GfxShaderCodeSize(code.data()), code.size());
    EXPECT_TRUE(Exists(psPath));

    // The same entries pending again, their files present, no rebuild: nothing is compiled.
    InitCache();
    // The fresh cache has forgotten the options, so they must be registered again; only the files
    // in the folder carry over.
    ASSERT_GE(kxRegisterStdShaderOptions(&options), 0);
    g_compiles = 0;
    ASSERT_EQ(Build(dir, 0), 0);
    EXPECT_EQ(g_compiles, 0);
    EXPECT_EQ(kxGetPendingStdShader(&pending), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), entries);
    kxStdShaderKey key;
    kxMakeStdShaderKey(&key, &options);
    EXPECT_NE(kxFindStdShader(&key), nullptr);

    // The rebuild flag compiles again; a missing pixel file alone is compiled.
    InitCache();
    ASSERT_GE(kxRegisterStdShaderOptions(&options), 0);
    ASSERT_EQ(Build(dir, 1), 0);
    // No reset is needed before this count, since the previous build was just checked to have
    // compiled nothing.
    EXPECT_EQ(g_compiles, 2 * entries);
    InitCache();
    ASSERT_GE(kxRegisterStdShaderOptions(&options), 0);
    std::remove(psPath);
    g_compiles = 0;
    ASSERT_EQ(Build(dir, 0), 0);
    // The two files of an entry are looked for separately, so the vertex file still present is not
    // compiled again.
    EXPECT_EQ(g_compiles, 1);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), entries);
}

TEST_F(HxlShaderCacheTest, FailuresStopTheBuild) {
    TempDir temp;
    const kxStdShaderOptions first = Options(0);
    const kxStdShaderOptions second = Options(1);
    ASSERT_GE(kxRegisterStdShaderOptions(&first), 0);
    // This build succeeds and leaves base_ + 1 created entries, so exactly one entry is pending
    // when the failing compiler comes in.
    ASSERT_EQ(Build(temp.path(), 0), 0);
    const int32_t created = kxGetCreatedStdShaderCount();
    ASSERT_GE(kxRegisterStdShaderOptions(&second), 0);
    HxlSetShaderCompileFunc(FailingCompile);
    EXPECT_EQ(Build(temp.path(), 0), -1);
    kxStdShaderOptions pending;
    EXPECT_EQ(kxGetPendingStdShader(&pending), 1); // the entries before it stay created
    EXPECT_EQ(kxGetCreatedStdShaderCount(), created);

    // A cache file that is not code cannot be created from.
    HxlSetShaderCompileFunc(CountingCompile);
    char vsPath[HXL_PATH_MAX];
    HxlStdShaderPathVS(vsPath, temp.path().c_str(), &second);
    // With a file present and no rebuild the compiler is not asked, so the working compiler cannot
    // hide the bad file: creation fails and the entry stays pending.
    WriteText(vsPath, "not code");
    EXPECT_EQ(Build(temp.path(), 0), -1);
    EXPECT_EQ(kxGetPendingStdShader(&pending), 1);

    // Compile to a file that cannot be created.
    EXPECT_EQ(HxlCompileStdShaderToFile(vs_.data(), uint32_t(vs_.size()), 0, &second,
                                        (temp / "no/such/dir/x.vs").c_str()),
              -2);
    HxlSetShaderCompileFunc(FailingCompile);
    EXPECT_EQ(HxlCompileStdShaderToFile(vs_.data(), uint32_t(vs_.size()), 0, &second, (temp / "y.vs").c_str()),
              -1);
    EXPECT_FALSE(Exists(temp / "y.vs"));
}

TEST_F(HxlShaderCacheTest, PendingShadersAreHandedToTheLibrary) {
    TempDir temp;
    const kxStdShaderOptions a = Options(0);
    const kxStdShaderOptions b = Options(1);
    ASSERT_GE(kxRegisterStdShaderOptions(&a), 0);
    ASSERT_GE(kxRegisterStdShaderOptions(&b), 0);
    kxStdShaderOptions pending;
    ASSERT_EQ(kxGetPendingStdShader(&pending), base_ + 2);
    // One call works through the whole pending list, the library's entries and both of these.
    ASSERT_EQ(Build(temp.path(), 0), 0);
    EXPECT_EQ(kxGetPendingStdShader(&pending), 0);
    EXPECT_EQ(kxGetCreatedStdShaderCount(), base_ + 2);
    for (const kxStdShaderOptions* options : {&a, &b}) {
        kxStdShaderKey key;
        kxMakeStdShaderKey(&key, options);
        kxStdShader* entry = kxFindStdShader(&key);
        ASSERT_NE(entry, nullptr);
        char path[HXL_PATH_MAX];
        HxlStdShaderPathVS(path, temp.path().c_str(), options);
        EXPECT_TRUE(Exists(path));
    }
}

TEST(HxlShaderInclude, PathListParsing) {
    struct Case {
        const char* list;
        int result;
        std::vector<std::string> paths;
    } cases[] = {
        {" a ; ;b", 1, {"a", "b"}},
        {"  ;  ; ", 0, {}},
        {"", 0, {}},
        {nullptr, 0, {}},
        {"inc/one;\tinc two ;", 1, {"inc/one", "inc two"}},
        {"single", 1, {"single"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.list != nullptr ? c.list : "(null)");
        // Pieces are split at semicolons, trimmed at both ends and dropped when empty, while inner
        // spaces stay. The result is 1 if at least one path was kept. Each call replaces the
        // previous list, which is why the cases need no clearing in between.
        EXPECT_EQ(HxlSetShaderIncludePaths(c.list), c.result);
        std::vector<std::string> stored;
        for (int32_t i = 0; i < HxlGetShaderIncludePathCount(); ++i) {
            stored.push_back(HxlGetShaderIncludePath(i));
        }
        EXPECT_EQ(stored, c.paths);
    }
    // A path longer than a slot is cut to the slot.
    EXPECT_EQ(HxlSetShaderIncludePaths(std::string(600, 'p').c_str()), 1);
    // One character of the slot goes to the terminator.
    EXPECT_EQ(std::strlen(HxlGetShaderIncludePath(0)), HXL_PATH_MAX - 1);
    // The list outlives the test, so it is emptied for those that follow. An index past the end
    // then gives null.
    HxlFreeShaderIncludePaths();
    EXPECT_EQ(HxlGetShaderIncludePathCount(), 0);
    EXPECT_EQ(HxlGetShaderIncludePath(0), nullptr);
}

TEST(HxlShaderInclude, OpenTriesThePathsInOrderThenTheBareName) {
    TempDir temp;
    ASSERT_EQ(system(("mkdir -p '" + (temp / "p1") + "' '" + (temp / "p2") + "'").c_str()), 0);
    WriteText(temp / "p1/both.h", "from p1");
    WriteText(temp / "p2/both.h", "from p2");
    WriteText(temp / "p2/second.h", "only p2");
    WriteText(temp / "p1/empty.h", "");
    WriteText(temp / "p2/empty.h", "p2 not empty");
    WriteText(temp / "bare.h", "bare");
    // The / operator binds tighter than +, so this joins two full paths with a semicolon, p1
    // first.
    ASSERT_EQ(HxlSetShaderIncludePaths((temp / "p1" + ";" + temp / "p2").c_str()), 1);

    struct Case {
        std::string name;
        uint32_t result;
        std::string text;
    } cases[] = {
        {"both.h", 0, "from p1"},
        {"second.h", 0, "only p2"},
        {"empty.h", 0, "p2 not empty"}, // an empty file does not count
        {temp / "bare.h", 0, "bare"},    // no path has it: the name alone
        {"missing.h", HXL_E_FAIL, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        void* data = nullptr;
        uint32_t size = 0;
        HxlShaderIncludeArgs open{nullptr, c.name.c_str(), 0, &data, &size};
        ASSERT_EQ(HxlShaderInclude(HXL_INCLUDE_OPEN, HXL_INCLUDE_KIND_OPEN, &open), c.result);
        // A failed open must leave the data pointer null, so there is nothing to compare or close.
        if (c.result != 0) {
            EXPECT_EQ(data, nullptr);
            continue;
        }
        ASSERT_NE(data, nullptr);
        EXPECT_EQ(reinterpret_cast<uintptr_t>(data) % 16, 0u);
        // The text is built from the reported size, so the data need not end in a terminator.
        EXPECT_EQ(std::string(static_cast<const char*>(data), size), c.text);
        // Each successful open is paired with a close that gets the same pointer back.
        HxlShaderIncludeArgs close{data, nullptr, 0, nullptr, nullptr};
        EXPECT_EQ(HxlShaderInclude(HXL_INCLUDE_CLOSE, HXL_INCLUDE_KIND_CLOSE, &close), 0u);
    }
    // Refused in turn: closing a null pointer, an open whose kind says close, and an operation
    // that is neither open nor close.
    HxlShaderIncludeArgs none{nullptr, "both.h", 0, nullptr, nullptr};
    EXPECT_EQ(HxlShaderInclude(HXL_INCLUDE_CLOSE, HXL_INCLUDE_KIND_CLOSE, &none), HXL_E_FAIL);
    EXPECT_EQ(HxlShaderInclude(HXL_INCLUDE_OPEN, HXL_INCLUDE_KIND_CLOSE, &none), HXL_E_FAIL);
    EXPECT_EQ(HxlShaderInclude(2, HXL_INCLUDE_KIND_OPEN, &none), HXL_E_FAIL);
    HxlFreeShaderIncludePaths();
}

TEST(HxlShaderErrorLog, FirstLineNamesTheKind) {
    TempDir temp;
    char previous[4096];
    ASSERT_NE(getcwd(previous, sizeof previous), nullptr);
    // The log goes to error.log in the working directory, so the test moves into its own folder
    // and must move back, as the directory belongs to the whole process.
    ASSERT_EQ(chdir(temp.path().c_str()), 0);
    struct Case {
        int kind;
        std::string text;
    } cases[] = {
        {0, "Compile error in vertex shader.\nline 3: bad\n"},
        {1, "Compile error in pixel shader.\nline 3: bad\n"},
        {2, "line 3: bad\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.kind);
        EXPECT_EQ(HxlWriteShaderErrorLog(c.kind, "line 3: bad\n"), 1);
        // An exact match after three writes shows that each call replaces the log instead of
        // adding to it. Kind 2 gets no heading line.
        EXPECT_EQ(ReadText("error.log"), c.text);
    }
    ASSERT_EQ(chdir(previous), 0);
}

TEST(HxlModelFiles, PrefixedReads) {
    TempDir temp;
    WriteText(temp / "model.kx", "12345");
    // The folder is put in front of the name as it stands, so it has to bring its own slash.
    HxlSetModelDir((temp.path() + "/").c_str());
    EXPECT_EQ(HxlModelFileSize("model.kx"), 5u);
    EXPECT_EQ(HxlModelFileSize("none.kx"), 0u);
    char buffer[8] = {};
    EXPECT_EQ(HxlReadModelFile("model.kx", buffer, 4), 0u); // larger than the buffer: nothing read
    EXPECT_EQ(buffer[0], 0);
    EXPECT_EQ(HxlReadModelFile("model.kx", buffer, sizeof buffer), 5u);
    // The read adds no terminator of its own that this relies on: five bytes land in a zeroed
    // buffer of eight, so buffer[5] already ends the string.
    EXPECT_STREQ(buffer, "12345");
    EXPECT_EQ(HxlModelFileSize(std::string(300, 'x').c_str()), 0u);
    // This form takes the path as given, without the model folder in front.
    EXPECT_EQ(HxlFileSize((temp / "model.kx").c_str()), 5u);
    HxlSetModelDir(nullptr);
}
