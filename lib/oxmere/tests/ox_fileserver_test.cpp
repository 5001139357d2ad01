#include "ox_file_support.h"

#include "oxmere/ox_adxfile.h"
#include "oxmere/ox_file.h"
#include "oxmere/ox_fileserver.h"
#include "oxmere/ox_heap.h"
#include "oxmere/ox_win32file.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using oxfiletest::ServerScope;

// Resolves and frees; "<-1>" for a refused name (after checking that nothing was stored).
std::string Resolved(const char* device_path, const char* name, int* device_type = nullptr) {
    char* out = reinterpret_cast<char*>(1);
    int type = OxFileServerResolve(&out, device_path, name);
    if (device_type) {
        *device_type = type;
    }
    if (type == -1) {
        EXPECT_EQ(out, nullptr);
        return "<-1>";
    }
    std::string text = out ? out : "<null>";
    if (out) {
        OxHeapFree(out);
    }
    return text;
}

void AssignGameDevices() {
    OxFileServerAssign("fsys+", OXFS_DEVICE_HOST, "../fs", OXFS_MODE_ADX);
    OxFileServerAssign("data+", OXFS_DEVICE_HOST, "../fs/bank/", OXFS_MODE_ADX);
    OxFileServerAssign("afs+", OXFS_DEVICE_HOST, "../fs/afs/", OXFS_MODE_ADX);
    OxFileServerAssign("shader+", OXFS_DEVICE_HOST, "../fs/shader/", OXFS_MODE_ADX);
    OxFileServerAssign("bgm+", OXFS_DEVICE_HOST, "../fs/bgm/", OXFS_MODE_ADX);
}

TEST(OxFileServer, ResolvesDeviceNamesIntoHostPaths) {
    oxtest::DebugCapture capture;
    ServerScope server;
    AssignGameDevices();
    OxFileServerAssign("zekx_shader+", OXFS_DEVICE_HOST, "/opt/velotrek/shader/", OXFS_MODE_WIN32);
    OxFileServerAssign("root+", OXFS_DEVICE_HOST, "/srv\\data\\", OXFS_MODE_ADX);
    OxFileServerAssign("flat+", OXFS_DEVICE_HOST, "/", OXFS_MODE_ADX);
    OxFileServerAssign("mem+", OXFS_DEVICE_MEMORY, "ignored", OXFS_MODE_ADX);
    OxFileServerAssign("memw+", OXFS_DEVICE_MEMORY, "ignored", OXFS_MODE_WIN32);

    struct Case {
        const char* device_path;
        const char* name;
        int type;
        const char* expected;
    } cases[] = {
        // Each game device.
        {"fsys+", "README.txt", 1, "..\\fs\\README.txt"},
        {"data+", "x.bnk", 1, "..\\fs\\bank\\x.bnk"},
        {"afs+", "bgm.afs", 1, "..\\fs\\afs\\bgm.afs"},
        {"shader+", "MonoChrome.vs", 1, "..\\fs\\shader\\MonoChrome.vs"},
        {"bgm+", "track.adx", 1, "..\\fs\\bgm\\track.adx"},
        // Letters compare after upper-casing.
        {"Data+", "x.bnk", 1, "..\\fs\\bank\\x.bnk"},
        // A rest after the "+" is a folder inside the device, either separator.
        {"data+sub/dir", "x.bnk", 1, "..\\fs\\bank\\sub\\dir\\x.bnk"},
        {"data+sub\\dir\\", "x.bnk", 1, "..\\fs\\bank\\sub\\dir\\x.bnk"},
        // A leading separator stays inside the device.
        {"fsys+/sfd", "op.sfd", 1, "..\\fs\\sfd\\op.sfd"},
        {"fsys+", "/sfd/op.sfd", 1, "..\\fs\\/sfd/op.sfd"},
        // A name beginning with "\" after a folder gives no doubled separator.
        {"bgm+", "\\track.adx", 1, "..\\fs\\bgm\\track.adx"},
        {"data+sub/", "\\x.bnk", 1, "..\\fs\\bank\\sub\\x.bnk"},
        // Win32 mode: the leading "/" of the assigned path stays, as "\".
        {"zekx_shader+", "post.fx", 1, "\\opt\\velotrek\\shader\\post.fx"},
        // Kit mode: a leading separator of the assigned path is dropped; an empty path joins
        // without a leading separator.
        {"root+", "a.bin", 1, "srv\\data\\a.bin"},
        {"flat+", "a.bin", 1, "a.bin"},
        {"flat+/sub", "a.bin", 1, "sub\\a.bin"},
        // Memory devices keep no path.
        {"mem+", "a.bin", 5, "a.bin"},
        {"memw+dir", "a.bin", 5, "\\dir\\a.bin"},
        // No "+": a plain path of at most 16 characters, joined with a leading separator.
        {"tmp", "x.txt", 0, "\\tmp\\x.txt"},
        {"", "x.txt", 0, "\\x.txt"},
        {"abcdefghijklmnop", "x", 0, "\\abcdefghijklmnop\\x"},
        // Dots that are not a parent step are names like any other.
        {"data+", "..x", 1, "..\\fs\\bank\\..x"},
        {"data+a..b", "c.", 1, "..\\fs\\bank\\a..b\\c."},
    };
    for (const Case& c : cases) {
        int type = -2;
        EXPECT_EQ(Resolved(c.device_path, c.name, &type), c.expected) << c.device_path << " " << c.name;
        EXPECT_EQ(type, c.type) << c.device_path << " " << c.name;
    }

    // Refused: -1, nothing stored.
    capture.Clear();
    EXPECT_EQ(Resolved("nope+", "x"), "<-1>");
    EXPECT_TRUE(capture.Contains("Assign is not found."));
    capture.Clear();
    EXPECT_EQ(Resolved("abcdefghijklmnopq+", "x"), "<-1>"); // a 17-character letter
    EXPECT_EQ(Resolved("abcdefghijklmnopq", "x"), "<-1>");  // a 17-character plain path
    EXPECT_EQ(Resolved(nullptr, "x"), "<-1>");
    EXPECT_EQ(capture.Text(), ""); // no message for these
}

TEST(OxFileServer, NamesNeverLeaveTheirDevice) {
    oxtest::DebugCapture capture;
    ServerScope server;
    AssignGameDevices();
    struct Case {
        const char* device_path;
        const char* name;
        const char* named; // the text the warning names
    } cases[] = {
        {"data+", "../secret", "../secret"},
        {"data+", "..\\..\\etc\\passwd", "..\\..\\etc\\passwd"},
        {"data+", "sub/../../x", "sub/../../x"},
        {"data+", "sub/..", "sub/.."},
        {"data+", "..", ".."},
        {"data+../bank2", "x.bnk", "../bank2"},
        {"fsys+a\\..\\..", "x", "a\\..\\.."},
        {"..", "x", ".."},
        {"tmp", "../x", "../x"},
    };
    for (const Case& c : cases) {
        capture.Clear();
        EXPECT_EQ(Resolved(c.device_path, c.name), "<-1>") << c.device_path << " " << c.name;
        EXPECT_TRUE(capture.Contains(std::string("Filename leaves its device: ") + c.named))
            << capture.Text();
    }
    // The assigned paths themselves are the program's own and are not checked.
    EXPECT_EQ(Resolved("data+", "x.bnk"), "..\\fs\\bank\\x.bnk");
}

// Names are in the 8-bit code page, where 0x5C ("\") is also the second byte of many two-byte
// characters ("\x95\x5C", "\x83\x5C"): only a one-byte 0x5C is a separator.
TEST(OxFileServer, TwoByteCharactersAreNotSeparators) {
    oxtest::DebugCapture capture;
    ServerScope server;
    AssignGameDevices();
    OxFileServerAssign("sjis+", OXFS_DEVICE_HOST, "../fs/\x95\x5C", OXFS_MODE_ADX);
    OxFileServerAssign("sjisw+", OXFS_DEVICE_HOST, "/opt/\x83\x5C/", OXFS_MODE_WIN32);
    struct Case {
        const char* device_path;
        const char* name;
        const char* expected;
    } cases[] = {
        // ASCII as before.
        {"data+sub\\dir", "x.bnk", "..\\fs\\bank\\sub\\dir\\x.bnk"},
        // A folder name ending in a two-byte character still gets its separator.
        {"data+\x95\x5C", "x.bnk", "..\\fs\\bank\\\x95\x5C\\x.bnk"},
        {"data+\x95\x5C/sub", "x.bnk", "..\\fs\\bank\\\x95\x5C\\sub\\x.bnk"},
        {"data+\x95\x5C", "\\x.bnk", "..\\fs\\bank\\\x95\x5C\\x.bnk"},
        // The same in an assigned path: its last character is kept, a real final separator
        // is dropped.
        {"sjis+", "a.bin", "..\\fs\\\x95\x5C\\a.bin"},
        {"sjisw+", "a.bin", "\\opt\\\x83\x5C\\a.bin"},
        // A file name ending in, or made of, two-byte characters.
        {"data+", "\x83\x5C.bin", "..\\fs\\bank\\\x83\x5C.bin"},
        {"data+sub", "\x95\x5C\x83\x5C", "..\\fs\\bank\\sub\\\x95\x5C\x83\x5C"},
        // ".." right after such a character is part of its name, not a parent step.
        {"data+\x95\x5C..", "x", "..\\fs\\bank\\\x95\x5C..\\x"},
        {"data+", "\x83\x5C..", "..\\fs\\bank\\\x83\x5C.."},
        // A lead byte at the end of a name stands alone.
        {"data+a\x95", "x", "..\\fs\\bank\\a\x95\\x"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Resolved(c.device_path, c.name), c.expected) << c.device_path << " " << c.name;
    }
    // A real separator before ".." still refuses the name.
    const char* refused[][2] = {
        {"data+", "\x95\x5C\\.."},
        {"data+\x83\x5C/..", "x"},
        {"data+", "\x95\x5C/../x"},
    };
    for (const auto& r : refused) {
        EXPECT_EQ(Resolved(r[0], r[1]), "<-1>") << r[0] << " " << r[1];
    }
}

TEST(OxFileServer, AssignRules) {
    oxtest::DebugCapture capture;
    ServerScope server;
    OxFileServer* fs = OxFileServerGet();

    EXPECT_EQ(OxFileServerAssign("data+", OXFS_DEVICE_HOST, "../fs/bank/", OXFS_MODE_ADX), 1);
    EXPECT_TRUE(capture.Contains("00000000/assigned: DATA as OXFS_DEVICE_HOST.\n"));
    EXPECT_EQ(OxFileServerAssign("mem+", OXFS_DEVICE_MEMORY, "", OXFS_MODE_ADX), 1);
    EXPECT_TRUE(capture.Contains("assigned: MEM as OXFS_DEVICE_MEMORY."));
    EXPECT_EQ(OxFileServerAssign("bgm+", OXFS_DEVICE_HOST, "../fs/bgm", OXFS_MODE_WIN32), 1);

    struct Refusal {
        const char* letter;
        int device_type;
        const char* warning;
    } refusals[] = {
        {"data", 1, "Illegal letter delimitation."},
        {"", 1, "Illegal letter delimitation."},
        {"abcdefghijklmnopq+", 1, "assign letter is too long."}, // 17 characters and "+"
        {"disk+", 2, "illegal device type."},
        {"disk+", 0, "illegal device type."},
    };
    for (const Refusal& r : refusals) {
        capture.Clear();
        EXPECT_EQ(fs->Assign(r.letter, r.device_type, "x", OXFS_MODE_ADX), 0) << r.letter;
        EXPECT_TRUE(capture.Contains(r.warning)) << r.letter << ": " << capture.Text();
    }
    // 16 characters and "+" are accepted.
    EXPECT_EQ(fs->Assign("abcdefghijklmnop+", OXFS_DEVICE_HOST, "long", OXFS_MODE_ADX), 1);
    EXPECT_EQ(Resolved("ABCDEFGHIJKLMNOP+", "x"), "long\\x");

    // Replacing keeps the assign's place in the list; the trailing separator is dropped either way.
    capture.Clear();
    EXPECT_EQ(fs->Assign("DATA+", OXFS_DEVICE_HOST, "../fs/bank2", OXFS_MODE_WIN32), 1);
    EXPECT_TRUE(capture.Contains("assign already exists, replacing."));
    std::vector<std::string> order;
    for (const OxFileAssign* a = fs->GetFirstAssign(); a; a = a->next) {
        order.push_back(std::string(a->letter) + "=" + a->path);
    }
    EXPECT_EQ(order, (std::vector<std::string>{"DATA=..\\fs\\bank2", "MEM=", "BGM=..\\fs\\bgm",
                                               "ABCDEFGHIJKLMNOP=long"}));
    EXPECT_EQ(fs->GetAccessMode("data+"), OXFS_MODE_WIN32);
    EXPECT_EQ(fs->GetAccessMode("DATA"), OXFS_MODE_WIN32);
    EXPECT_EQ(fs->GetAccessMode("nope"), 0);
    EXPECT_EQ(Resolved("data+", "x.bnk"), "..\\fs\\bank2\\x.bnk");

    // Unassign.
    capture.Clear();
    EXPECT_EQ(OxFileServerUnassign("Data+"), 1);
    EXPECT_TRUE(capture.Contains("unassigned: DATA as ..\\fs\\bank2."));
    EXPECT_EQ(Resolved("data+", "x"), "<-1>");
    capture.Clear();
    EXPECT_EQ(OxFileServerUnassign("data+"), 0);
    EXPECT_TRUE(capture.Contains("assign is not found."));
    EXPECT_EQ(OxFileServerUnassign("abcdefghijklmnopq+"), 0);
    EXPECT_TRUE(capture.Contains("assign letter is too long."));
}

TEST(OxFileServer, ReadOnlyFileSystemIsAFatalStop) {
    oxtest::DebugCapture capture;
    oxtest::TrapCatcher trap;
    ServerScope server;
    OxFileServer* fs = OxFileServerGet();
    fs->Assign("data+", OXFS_DEVICE_HOST, "../fs/bank", OXFS_MODE_ADX);

    EXPECT_THROW(fs->Assign("rofs+", OXFS_DEVICE_HOST, "x", OXFS_MODE_ROFS), oxtest::TrapException);
    EXPECT_TRUE(capture.Contains("OxFileServer::Assign(): ROFS is not support yet..."));
    EXPECT_EQ(fs->FindAssign("rofs+"), nullptr);
    // Replacing with a read-only assign stops too, and the old assign stays.
    EXPECT_THROW(fs->Assign("data+", OXFS_DEVICE_HOST, "x", OXFS_MODE_ROFS), oxtest::TrapException);
    ASSERT_NE(fs->FindAssign("data+"), nullptr);
    EXPECT_EQ(fs->FindAssign("data+")->access_mode, OXFS_MODE_ADX);

    // The queries on other assigns answer 0 with their messages.
    struct Query {
        int (*call)(const char*);
        const char* letter;
        int answer;
        const char* warning;
    } queries[] = {
        {OxFileServerDirectoryGet, "data+", 0, "not rofs letter..\n"},
        {OxFileServerDirectorySet, "data+", 0, "not rofs letter.\n"},
        {OxFileServerVolumeChange, "data+", 1, ""},
        {OxFileServerDirectoryGet, "none+", 0, "assign is not found."},
        {OxFileServerDirectorySet, "none+", 0, "assign is not found."},
        {OxFileServerVolumeChange, "none+", 0, "assign is not found."},
        {OxFileServerVolumeChange, "abcdefghijklmnopqr", 0, "assign letter is too long."},
    };
    for (const Query& q : queries) {
        capture.Clear();
        EXPECT_EQ(q.call(q.letter), q.answer) << q.letter << " " << q.warning;
        EXPECT_TRUE(capture.Contains(q.warning)) << q.warning << ": " << capture.Text();
    }
}

TEST(OxFileServer, FlatFunctionsWithoutAServer) {
    oxtest::DebugCapture capture;
    EXPECT_EQ(OxFileServerGet(), nullptr);
    char* out = reinterpret_cast<char*>(1);
    EXPECT_EQ(OxFileServerResolve(&out, "data+", "x"), -1);
    EXPECT_EQ(out, nullptr);
    EXPECT_EQ(OxFileServerAssign("data+", 1, "x", 1), 0);
    EXPECT_EQ(OxFileServerUnassign("data+"), 0);
    EXPECT_EQ(OxFileServerDirectoryGet("data+"), 0);
    EXPECT_EQ(OxFileServerDirectorySet("data+"), 0);
    EXPECT_EQ(OxFileServerVolumeChange("data+"), 0);
    EXPECT_EQ(OxFileServerSetText("x"), 0);
    EXPECT_EQ(OxFileServerTick(), 0);
    OxFileServerDestroy();
    EXPECT_EQ(oxfiletest::CountOf(capture.Text(), "00000000/fileserver does not exist.\n"), 9);

    capture.Clear();
    ASSERT_EQ(OxFileServerCreate(), 1);
    OxFileServer* first = OxFileServerGet();
    EXPECT_EQ(first->GetTag(), OX_TAG('F', 'L', 'S', 'V'));
    EXPECT_EQ(OxFileServerCreate(), 0);
    EXPECT_TRUE(capture.Contains("fileserver already exists."));
    EXPECT_EQ(OxFileServerSetText("kept"), 1);
    EXPECT_STREQ(first->m_pszText, "kept");
    EXPECT_EQ(OxFileServerTick(), 1);
    // Forgetting leaves the server alive; the caller destroys it.
    OxFileServerForget();
    EXPECT_EQ(OxFileServerGet(), nullptr);
    delete first;
}

TEST(OxFile, PicksTheFileKindByTheLettersAccessMode) {
    oxtest::DebugCapture capture;
    ServerScope server;
    OxFileServerAssign("kit+", OXFS_DEVICE_HOST, "../fs", OXFS_MODE_ADX);
    OxFileServerAssign("win+", OXFS_DEVICE_HOST, "../fs", OXFS_MODE_WIN32);

    OxFile kit("kit+", "a.bin");
    EXPECT_EQ(kit.GetAccessMode(), OXFS_MODE_ADX);
    EXPECT_NE(dynamic_cast<OxAdxFile*>(kit.GetFile()), nullptr);
    EXPECT_EQ(kit.IsError(), 0);
    EXPECT_STREQ(kit.GetFile()->GetPath(), "..\\fs\\a.bin");

    OxFile win("win+", "a.bin");
    EXPECT_NE(dynamic_cast<OxStdFile*>(win.GetFile()), nullptr);
    EXPECT_EQ(win.GetFile()->GetTag(), OX_TAG('F', 'I', 'L', 'E'));

    capture.Clear();
    OxFile plain("tmp", "a.bin");
    EXPECT_TRUE(capture.Contains("caution: no device name."));
    EXPECT_NE(dynamic_cast<OxStdFile*>(plain.GetFile()), nullptr);
    EXPECT_STREQ(plain.GetFile()->GetPath(), "\\tmp\\a.bin");

    // An unknown letter: a Win32 file that failed to resolve, kept and failed.
    capture.Clear();
    OxFile unknown("nope+", "a.bin");
    EXPECT_TRUE(capture.Contains("Assign is not found."));
    EXPECT_TRUE(capture.Contains("Creating OxFile was failed."));
    ASSERT_NE(unknown.GetFile(), nullptr);
    EXPECT_EQ(unknown.GetErrorLatch(), 1);
    EXPECT_NE(unknown.IsError(), 0);
    // Its operations fail at once instead of staying busy.
    char byte;
    EXPECT_EQ(unknown.Read(&byte, 0, 1), 0);
    EXPECT_EQ(unknown.GetErrorCode(), OX_FILE_ERROR_OPEN);
    EXPECT_EQ(unknown.ReadAsync(&byte, 0, 1), 0);
    EXPECT_EQ(unknown.IsBusy(), 0u);

    // A letter longer than 16 characters: no file at all.
    capture.Clear();
    OxFile too_long("abcdefghijklmnopq+", "a.bin");
    EXPECT_TRUE(capture.Contains("Device letter is too long."));
    EXPECT_EQ(too_long.GetFile(), nullptr);
    EXPECT_EQ(too_long.IsError(), 1);
    EXPECT_EQ(too_long.Read(&byte, 0, 1), 0);
    EXPECT_EQ(too_long.GetSize(), 0);
    EXPECT_EQ(too_long.GetBuffer(), nullptr);

    // The error latch: IsError latches the failed flag; an operation clears the latch first.
    win.SetErrorLatch();
    EXPECT_EQ(win.IsError(), 1);
    win.ClearErrorLatch();
    EXPECT_EQ(win.IsError(), 0);
}

TEST(OxFile, WithoutAServerNothingIsMade) {
    oxtest::DebugCapture capture;
    OxFile file("data+", "x");
    EXPECT_TRUE(capture.Contains("File server does not exist."));
    EXPECT_EQ(file.GetFile(), nullptr);
    EXPECT_EQ(file.IsError(), 1);
}

TEST(OxFileServer, KeepsTheOpenFilesAndTicksThem) {
    oxtest::DebugCapture capture;
    oxfiletest::TempFolder folder;
    ServerScope server;
    OxFileServer* fs = OxFileServerGet();
    OxFileServerAssign("tmp+", OXFS_DEVICE_HOST, folder.Path().c_str(), OXFS_MODE_WIN32);
    folder.Write("a.txt", "alpha");

    OxStdFile* a = new OxStdFile("tmp+", "a.txt");
    OxStdFile* b = new OxStdFile("tmp+", "a.txt");
    EXPECT_EQ(fs->GetFirstFile(), b); // newest first
    EXPECT_EQ(b->GetNextFile(), a);
    EXPECT_EQ(b->GetServiceState(), OX_FILE_IDLE);

    // The tick services every file; closing picks the first idle one with something to close.
    char text[6] = {};
    ASSERT_EQ(a->ReadAsync(text, 0, 5), 1);
    ASSERT_EQ(b->Open(), 1); // b: opened, idle
    EXPECT_EQ(fs->Tick(), 1);
    EXPECT_STREQ(text, "alpha");
    EXPECT_EQ(fs->CloseOneIdleFile(), 1); // b
    EXPECT_EQ(fs->CloseOneIdleFile(), 1); // a
    EXPECT_EQ(fs->CloseOneIdleFile(), 0); // nothing left open

    delete b;
    EXPECT_EQ(fs->GetFirstFile(), a);
    // A file that outlives the server is detached and can still be deleted.
    OxFileServerDestroy();
    EXPECT_EQ(a->GetServiceState(), OX_FILE_UNREGISTERED);
    EXPECT_EQ(a->Read(text, 0, 1), 0);
    delete a;
    EXPECT_EQ(OxFileServerCreate(), 1); // for the scope to destroy
}

} // namespace
