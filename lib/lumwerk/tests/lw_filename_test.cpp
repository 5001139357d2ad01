/*
 * Runs path strings through splitting, separator scans, name comparison, conversion between
 * absolute and relative paths, and replacement of a root by an environment variable. Both slashes
 * count as separators, and what a function does not convert it hands back as given. Absolute and
 * relative conversion work from a base directory that is set first. The fixture also demands that
 * no debug text is written and that all string memory is returned.
 */
#include "common/lw_filename.h"
#include "lwk_test_heap.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

namespace {

// Copies by length and not up to a terminator, so a wrong length shows in the comparison.
std::string Str(const LwString& s) {
    return std::string(s.GetText(), s.GetLength());
}

class LwkFileNameTest : public ::testing::Test {
protected:
    void TearDown() override {
        EXPECT_EQ(heaps.BytesInUse(), 0u);
        EXPECT_EQ(capture.Text(), "");
    }
    oxtest::DebugCapture capture;
    lwktest::ScopedHeaps heaps;
};

// Without a separator the directory and the parent are the path itself. The extension is whatever
// follows the last dot, even a dot in a directory name: "dir.d\file" gives "d\file".
TEST_F(LwkFileNameTest, SplittingAPath) {
    struct Case {
        const char* path;
        const char* directory;
        const char* parent;
        const char* file;
        const char* extension;
    };
    const Case cases[] = {
        {"a\\b\\c.txt", "a\\b\\", "a\\", "c.txt", "txt"},
        {"c.txt", "c.txt", "c.txt", "c.txt", "txt"},
        {"a/b/c.tar.gz", "a/b/", "a/", "c.tar.gz", "gz"},
        {"dir.d\\file", "dir.d\\", "dir.d", "file", "d\\file"}, // no separator left: kept
        {"C:\\a\\b\\", "C:\\a\\b\\", "C:\\a\\", "", ""},
        {"\\file", "\\", "", "file", ""},
        {"x", "x", "x", "x", ""},
        {"", "", "", "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        const LwString path(c.path);
        EXPECT_EQ(Str(LwkFileName::GetDirectory(path)), c.directory);
        EXPECT_EQ(Str(LwkFileName::GetParentDirectory(path)), c.parent);
        EXPECT_EQ(Str(LwkFileName::GetFileName(path)), c.file);
        EXPECT_EQ(Str(LwkFileName::GetExtension(path)), c.extension);
    }
    EXPECT_EQ(Str(LwkFileName::ChangeExtension(LwString("a\\b.txt"), LwString("dds"))), "a\\b.dds");
    EXPECT_EQ(Str(LwkFileName::ChangeExtension(LwString("a\\b"), LwString("dds"))), "a\\b.dds");
    // The same last dot rule cuts off everything after "a", the file name included.
    EXPECT_EQ(Str(LwkFileName::ChangeExtension(LwString("a.b\\c"), LwString("x"))), "a.x");
}

// The path has 6 characters with separators at 2 and 4. A start of -1 or 6 finds nothing, and the
// optional end is exclusive: searching from 3 to 4 does not see the separator at 4.
TEST_F(LwkFileNameTest, SeparatorScans) {
    const LwString path("ab/c\\d");
    EXPECT_EQ(LwkFileName::FindSeparator(path, 0), 2);
    EXPECT_EQ(LwkFileName::FindSeparator(path, 3), 4);
    EXPECT_EQ(LwkFileName::FindSeparator(path, 3, 4), -1);
    EXPECT_EQ(LwkFileName::FindSeparator(path, 5), -1);
    EXPECT_EQ(LwkFileName::FindSeparator(path, 6), -1);
    EXPECT_EQ(LwkFileName::FindSeparator(path, -1), -1);
    EXPECT_EQ(LwkFileName::FindLastSeparator(path), 4);
    EXPECT_EQ(LwkFileName::FindLastSeparator(LwString("\\x")), 0);
    EXPECT_EQ(LwkFileName::FindLastSeparator(LwString("x")), -1);
    EXPECT_EQ(LwkFileName::FindLastSeparator(LwString()), -1);

    LwString mixed("a/b\\c/d");
    // Copied before the change, to show that normalizing one string leaves its copy alone.
    LwString shared(mixed);
    LwkFileName::NormalizeSeparators(mixed);
    EXPECT_EQ(Str(mixed), "a\\b\\c\\d");
    EXPECT_EQ(Str(shared), "a/b\\c/d");
}

TEST_F(LwkFileNameTest, NamesCompareWithoutCase) {
    EXPECT_EQ(LwkFileName::IsSameName(LwString("Data\\Tex.DDS"), LwString("data\\tex.dds")), 1);
    // Case is ignored but the kind of separator is not.
    EXPECT_EQ(LwkFileName::IsSameName(LwString("a/b"), LwString("a\\b")), 0);
    // "ア" (0x83 0x41) and "ヂ" (0x83 0x61) differ only in a second byte that reads as a letter.
    EXPECT_EQ(LwkFileName::IsSameName(LwString("\x83\x41"), LwString("\x83\x61")), 0);
    EXPECT_EQ(LwkFileName::IsSameName(LwString(), LwString("")), 1);
}

// A backslash is added only where the text is not empty and does not already end in a separator;
// an ending forward slash is kept.
TEST_F(LwkFileNameTest, BaseDirectoryEndsInASeparator) {
    LwkFileName names;
    EXPECT_EQ(names.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
    EXPECT_EQ(Str(names.GetBaseDirectory()), "");
    for (auto [given, stored] : {std::pair<const char*, const char*>{"C:\\fs", "C:\\fs\\"},
                                 {"C:\\fs\\", "C:\\fs\\"},
                                 {"../fs/", "../fs/"},
                                 {"", ""}}) {
        names.SetBaseDirectory(LwString(given));
        EXPECT_EQ(Str(names.GetBaseDirectory()), stored);
    }
}

// Only leading dots are resolved: "..\..\x" takes two levels off the base, while the dots inside
// "x\..\y" stay. A colon marks a path as absolute only before the first separator, so "d\e:f" is
// still joined to the base. A single leading backslash counts as relative, a double one as
// absolute.
TEST_F(LwkFileNameTest, MakeAbsolute) {
    const LwString base("C:\\a\\b\\");
    struct Case {
        const char* path;
        const char* result;
    };
    const Case cases[] = {
        {"C:x", "C:x"},
        {"C:\\x", "C:\\x"},
        {"\\\\server\\share\\x", "\\\\server\\share\\x"},
        {"pontivo://host/x", "pontivo://host/x"},
        {"..\\..\\x", "C:\\x"},
        {"../x", "C:\\a\\x"},
        {".\\x", "C:\\a\\b\\x"},
        {"\\x", "C:\\a\\b\\x"},
        {"x\\..\\y", "C:\\a\\b\\x\\..\\y"},
        {"d\\e:f", "C:\\a\\b\\d\\e:f"},
        {"x", "C:\\a\\b\\x"},
        {"", "C:\\a\\b\\"},
    };
    LwkFileName names;
    names.SetBaseDirectory(base);
    for (const Case& c : cases) {
        EXPECT_EQ(Str(LwkFileName::MakeAbsolute(LwString(c.path), base)), c.result) << c.path;
        EXPECT_EQ(Str(names.MakeAbsolute(LwString(c.path))), c.result) << c.path;
    }
}

TEST_F(LwkFileNameTest, MakeRelative) {
    struct Case {
        const char* base;
        const char* path;
        const char* result;
    };
    const Case cases[] = {
        {"C:\\a\\b\\", "C:\\a\\c\\x.dds", "..\\c\\x.dds"},
        {"C:\\a\\", "C:\\a\\b\\x.dds", "b\\x.dds"},
        {"C:\\a\\b\\", "c:/A/b/x.dds", "x.dds"},
        {"C:\\a\\b\\c\\", "C:\\x.dds", "..\\..\\..\\x.dds"},
        {"C:\\a\\", "D:\\a\\x.dds", "D:\\a\\x.dds"},
        {"C:\\a\\b\\", "x.dds", "x.dds"},
        {"C:\\a\\b\\", "..\\y\\x.dds", "..\\y\\x.dds"},
    };
    for (const Case& c : cases) {
        LwkFileName names;
        names.SetBaseDirectory(LwString(c.base));
        EXPECT_EQ(Str(names.MakeRelative(LwString(c.path))), c.result) << c.base << " " << c.path;
    }
}

TEST_F(LwkFileNameTest, EnvironmentPathsRoundTrip) {
    ASSERT_EQ(setenv("LWK_TEST_ROOT", "C:\\Game\\fs", 1), 0);
    // Removes any value inherited from the surrounding process, since the checks below need the
    // variable to be missing.
    unsetenv("LWK_TEST_UNSET");

    const LwString path("C:\\Game\\fs\\effect\\title.fil");
    const LwString env = LwkMakeEnvPath(path, "LWK_TEST_ROOT");
    EXPECT_EQ(Str(env), "%LWK_TEST_ROOT%\\effect\\title.fil");
    EXPECT_EQ(Str(LwkExpandEnvPath(env)), Str(path));

    const LwString mixed("c:/game/FS/effect/x.fil");
    const LwString mixed_env = LwkMakeEnvPath(mixed, "LWK_TEST_ROOT");
    // IsSameName tells the slashes apart, so this also shows that the forward slash behind
    // "effect" survives the round trip.
    EXPECT_EQ(LwkFileName::IsSameName(LwkExpandEnvPath(mixed_env), LwString("C:\\Game\\fs\\effect/x.fil")),
              1);

    const LwString outside("C:\\Game\\bin\\x.fil");
    const LwString outside_env = LwkMakeEnvPath(outside, "LWK_TEST_ROOT");
    // A path outside the root climbs out with "..", which expanding resolves again.
    EXPECT_EQ(Str(outside_env), "%LWK_TEST_ROOT%\\..\\bin\\x.fil");
    EXPECT_EQ(Str(LwkExpandEnvPath(outside_env)), "C:\\Game\\bin\\x.fil");

    EXPECT_EQ(Str(LwkMakeEnvPath(path, "LWK_TEST_UNSET")), Str(path));
    EXPECT_EQ(Str(LwkExpandEnvPath(LwString("%LWK_TEST_UNSET%\\x"))), "%LWK_TEST_UNSET%\\x");
    EXPECT_EQ(Str(LwkExpandEnvPath(LwString("plain\\x"))), "plain\\x");
    // A name that is opened but never closed gives an empty string, whereas an empty name between
    // two percent signs leaves the text as it was.
    EXPECT_EQ(Str(LwkExpandEnvPath(LwString("%LWK_TEST_ROOT\\x"))), "");
    EXPECT_EQ(Str(LwkExpandEnvPath(LwString("%%\\x"))), "%%\\x");

    // A '%' as the second byte of a two-byte character does not close the name.
    ASSERT_EQ(setenv("LWK\x81\x25Z", "D:\\k", 1), 0);
    EXPECT_EQ(Str(LwkExpandEnvPath(LwString("%LWK\x81\x25Z%\\y"))), "D:\\k\\y");
    // The environment belongs to the whole process, so both variables are removed for the tests
    // that follow.
    unsetenv("LWK\x81\x25Z");
    unsetenv("LWK_TEST_ROOT");
}

} // namespace
