/*
 * Checks how kcsPathMapToHost turns drive, share and slash paths into host paths, and which paths
 * it refuses, by running a table of inputs and comparing both the answer and the output string.
 * The expected results depend on a fresh state directory and on two environment variables, so
 * these are set up before the first call and the variables are removed again at the end.
 */
#include <gtest/gtest.h>

#include <stdlib.h>

#include <string>

#include "kclib/kcs_path_map.h"
#include "kclib_testing.h"

namespace {

TEST(KcsPathMap, PlatformFormsOnThisMachine) {
    kclibtest::FreshDirs dirs;
    setenv("VELOTREK_DRIVE_Y", "/srv/ydrive/", 1);
    unsetenv("VELOTREK_SHARE_ROOT");
    struct Case {
        const char16_t* path;
        bool ok;
        std::string host;  // "@" stands for the state directory
    };
    const Case cases[] = {
        {u"K:\\", true, "@/drive/k/"},
        {u"k:\\ICF1", true, "@/drive/k/ICF1"},
        {u"K:\\a\\b.app", true, "@/drive/k/a/b.app"},
        {u"Y:\\x", true, "/srv/ydrive/x"},
        {u"\\\\host1\\kcfs_share$\\MUTEX", true, "@/shares/host1/kcfs_share$/MUTEX"},
        {u"\\\\host1\\kcfs_share$", true, "@/shares/host1/kcfs_share$"},
        {u"/tmp/disc\\list", true, "/tmp/disc/list"},
        {u"K:\\..\\etc", false, ""},
        {u"K:\\a\\.\\b", false, ""},
        {u"\\\\..\\share\\x", false, ""},
        {u"\\\\hostonly", false, ""},
        {u"", false, ""},
    };
    for (const Case& c : cases) {
        // The junk value shows that a refused path also empties the output: the refused rows
        // expect an empty string.
        std::string host = "junk";
        EXPECT_EQ(kcsPathMapToHost(c.path, &host), c.ok) << kclibtest::Narrow(c.path);
        std::string want = c.host;
        if (!want.empty() && want[0] == '@')
            want = dirs.state() + want.substr(1);
        EXPECT_EQ(host, want) << kclibtest::Narrow(c.path);
    }
    // With a share root set, the path lands directly below it, without the state directory's
    // shares folder.
    setenv("VELOTREK_SHARE_ROOT", "/srv/shares", 1);
    std::string host;
    ASSERT_TRUE(kcsPathMapToHost(u"\\\\h\\s\\f", &host));
    EXPECT_EQ(host, "/srv/shares/h/s/f");
    unsetenv("VELOTREK_SHARE_ROOT");
    unsetenv("VELOTREK_DRIVE_Y");
    EXPECT_FALSE(kcsPathMapToHost(nullptr, &host));
}

} // namespace
