/*
 * Runs the registry store against real folders, through its public calls only. Each fixture case
 * points the state and run-time directories at a new temporary folder before it opens a key, and
 * puts the environment back afterwards. The cases then make keys below the root, set and read
 * values through small helpers, and damage or remove files with shell commands to provoke errors.
 * Two cases fork, to check whole reads and lock exclusion between processes. The last one needs no
 * folders, as it checks the value file image purely in memory.
 */
#include "platform/registry.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <string>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>
#include <vector>

namespace {

using plat::RegKey;

// Every case gets a fresh state and run-time directory.
class Registry : public ::testing::Test {
protected:
    void SetUp() override {
        Save("VELOTREK_STATE_DIR", &m_old_state);
        Save("VELOTREK_RUNTIME_DIR", &m_old_runtime);
        const char* base = std::getenv("TMPDIR");
        // mkdtemp replaces the six X's in place, so `pattern` afterwards holds the folder's real
        // name.
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/velotrek-reg-XXXXXX";
        ASSERT_NE(mkdtemp(pattern.data()), nullptr);
        m_root = pattern;
        // Neither folder exists yet; the store has to make what it needs. The variables must be
        // set before the first key is opened, since an open handle other than a root one keeps its
        // folders.
        setenv("VELOTREK_STATE_DIR", (m_root + "/state").c_str(), 1);
        setenv("VELOTREK_RUNTIME_DIR", (m_root + "/run").c_str(), 1);
        // The pending failure belongs to the process, so one left over from an earlier case would
        // hit this one.
        plat::RegTestFailNextUpdate(plat::RegUpdateStep::kNone);
    }
    void TearDown() override {
        Shell("rm -rf '" + m_root + "'");
        Restore("VELOTREK_STATE_DIR", m_old_state);
        Restore("VELOTREK_RUNTIME_DIR", m_old_runtime);
    }
    static void Shell(const std::string& command) { EXPECT_EQ(std::system(command.c_str()), 0) << command; }
    // A restart: the run-time directory goes away.
    void Restart() { Shell("rm -rf '" + m_root + "/run'"); }

    // Returns null when the call fails, besides recording the failure. The caller closes the key.
    RegKey* Create(const char16_t* path, uint32_t options = plat::kRegOptionNonVolatile,
                   uint32_t* disposition = nullptr) {
        RegKey* key = nullptr;
        EXPECT_EQ(plat::RegCreateKey(plat::RegRootLocalMachine(), path, options, plat::kRegAllAccess, &key,
                                     disposition),
                  plat::kErrorSuccess);
        return key;
    }
    // Asks for the size first, then reads into a buffer of exactly that size. Any error of the
    // first call gives "<missing>", not only a missing value. For an empty value the buffer
    // pointer is still not null, so the copying path runs with size 0.
    static std::string Read(RegKey* key, const char16_t* name, uint32_t* type = nullptr) {
        uint32_t size = 0;
        if (plat::RegQueryValue(key, name, type, nullptr, &size) != plat::kErrorSuccess) {
            return "<missing>";
        }
        std::string data(size, '\0');
        EXPECT_EQ(plat::RegQueryValue(key, name, type, &data[0], &size), plat::kErrorSuccess);
        data.resize(size);
        return data;
    }
    // Hands the error number back instead of checking it, because several cases expect a failure.
    static long Set(RegKey* key, const char16_t* name, const std::string& data, uint32_t type = plat::kRegBinary) {
        return plat::RegSetValue(key, name, type, data.data(), static_cast<uint32_t>(data.size()));
    }
    static std::vector<std::u16string> Subkeys(RegKey* key) {
        std::vector<std::u16string> names;
        for (uint32_t i = 0;; ++i) {
            char16_t name[plat::kRegMaxNameLength + 1];
            // Set again on each round, because the call replaces the buffer size with the length
            // of the name. The buffer holds the longest name and its terminator, so kErrorMoreData
            // cannot occur.
            uint32_t length = plat::kRegMaxNameLength + 1;
            long error = plat::RegEnumKey(key, i, name, &length);
            if (error != plat::kErrorSuccess) {
                EXPECT_EQ(error, plat::kErrorNoMoreItems);
                break;
            }
            names.emplace_back(name, length);
        }
        return names;
    }
    // Files below a folder whose names start with `prefix`.
    std::vector<std::string> FilesNamed(const std::string& prefix) const {
        std::vector<std::string> found;
        std::string command = "find '" + m_root + "' -type f -name '" + prefix + "*'";
        FILE* pipe = popen(command.c_str(), "r");
        char line[4096];
        while (pipe && fgets(line, sizeof line, pipe)) {
            std::string path(line);
            // Drops the newline that fgets keeps.
            path.pop_back();
            found.push_back(path);
        }
        if (pipe) {
            pclose(pipe);
        }
        return found;
    }

    std::string m_root;

private:
    static void Save(const char* name, std::string* out) {
        const char* value = std::getenv(name);
        *out = value ? value : "\x01";
    }
    static void Restore(const char* name, const std::string& value) {
        if (value == "\x01") {
            unsetenv(name);
        } else {
            setenv(name, value.c_str(), 1);
        }
    }
    std::string m_old_state, m_old_runtime;
};

// A conversion separate from the store's own, so the expected bytes do not rest on the code under
// test.
std::string U16Bytes(const std::u16string& text) {
    std::string bytes;
    for (char16_t c : text) {
        bytes.push_back(static_cast<char>(c & 0xFF));
        bytes.push_back(static_cast<char>(c >> 8));
    }
    return bytes;
}

TEST_F(Registry, TypedValuesReadBackExactly) {
    RegKey* key = Create(u"System\\Tavrel\\SystemProperty\\Static");
    ASSERT_NE(key, nullptr);
    uint32_t dword = 0x12345678;
    uint64_t qword = 0x0123456789ABCDEFull;
    struct Case {
        const char16_t* name;
        uint32_t type;
        std::string data;
    };
    // Lengths are given wherever the data holds zero characters, as a plain literal would stop at
    // the first one: the list a, 0, b, c, 0, 0 counts 6 units. The unterminated text and the
    // unknown type number must come back untouched too.
    const Case cases[] = {
        {u"CpuTempError", plat::kRegDword, std::string(reinterpret_cast<char*>(&dword), 4)},
        {u"Large", plat::kRegQword, std::string(reinterpret_cast<char*>(&qword), 8)},
        {u"PlatformId", plat::kRegSz, U16Bytes(std::u16string(u"AAS-1\0", 6))},
        {u"Unterminated", plat::kRegSz, U16Bytes(u"ten chars!")},
        {u"List", plat::kRegMultiSz, U16Bytes(std::u16string(u"a\0bc\0\0", 6))},
        {u"Blob", plat::kRegBinary, std::string("\0\x01\xFF\x7F", 4)},
        {u"Empty", plat::kRegBinary, std::string()},
        {u"", plat::kRegSz, U16Bytes(std::u16string(u"default\0", 8))},
        {u"Odd", 0x1234, "any type"},
    };
    // All values are set before any is read, so one that overwrote another would show.
    for (const Case& c : cases) {
        ASSERT_EQ(Set(key, c.name, c.data, c.type), plat::kErrorSuccess);
    }
    for (const Case& c : cases) {
        uint32_t type = 0;
        EXPECT_EQ(Read(key, c.name, &type), c.data);
        EXPECT_EQ(type, c.type);
    }
    // Sizes: asked with no buffer; a buffer too small gets nothing and learns the size.
    uint32_t size = 0;
    EXPECT_EQ(plat::RegQueryValue(key, u"Unterminated", nullptr, nullptr, &size), plat::kErrorSuccess);
    // Ten characters of two bytes each.
    EXPECT_EQ(size, 20u);
    // One byte short of the value, the closest size that must still be refused.
    char small[19];
    std::memset(small, 'z', sizeof small);
    size = sizeof small;
    EXPECT_EQ(plat::RegQueryValue(key, u"Unterminated", nullptr, small, &size), plat::kErrorMoreData);
    EXPECT_EQ(size, 20u);
    EXPECT_EQ(small[0], 'z');
    // A value replaced by a shorter one of another type.
    ASSERT_EQ(Set(key, u"Large", "ab", plat::kRegSz), plat::kErrorSuccess);
    uint32_t type = 0;
    // The value had 8 bytes before; none of the old ones may remain behind the two new ones.
    EXPECT_EQ(Read(key, u"Large", &type), "ab");
    EXPECT_EQ(type, plat::kRegSz);
    EXPECT_EQ(plat::RegCloseKey(key), plat::kErrorSuccess);

    // The store is the user's only.
    struct stat info;
    ASSERT_EQ(stat((m_root + "/state/registry").c_str(), &info), 0);
    // The mask leaves only the permission bits, without the file type.
    EXPECT_EQ(info.st_mode & 0777, 0700u);
}

TEST_F(Registry, NamesIgnoreCaseAndKeepTheirOwn) {
    RegKey* key = Create(u"System\\Tavrel\\SystemProperty");
    // The mixed case makes the order telling: by the names as made, "mount" would come after
    // "Static", since a small m is a higher unit than a capital S.
    for (const char16_t* name : {u"Static", u"mount", u"Master", u"\u00C4rger"}) {
        RegKey* child = Create((std::u16string(u"System\\Tavrel\\SystemProperty\\") + name).c_str());
        ASSERT_NE(child, nullptr);
        plat::RegCloseKey(child);
    }
    // Made again in another case: the existing key, which keeps its first case.
    uint32_t disposition = 0;
    RegKey* again = Create(u"SYSTEM\\tavrel\\systemproperty\\MOUNT", plat::kRegOptionNonVolatile, &disposition);
    EXPECT_EQ(disposition, plat::kRegOpenedExistingKey);
    ASSERT_EQ(Set(again, u"KCFS", "k:"), plat::kErrorSuccess);
    plat::RegCloseKey(again);
    // Sorted by the folded names MASTER, MOUNT, STATIC and U+00C4 RGER. "mount" keeps its spelling
    // although it was asked for again as MOUNT.
    std::vector<std::u16string> expected = {u"Master", u"mount", u"Static", u"\u00C4rger"};
    EXPECT_EQ(Subkeys(key), expected);

    RegKey* mount = nullptr;
    // Finds the key made with U+00C4, so folding must reach beyond ASCII.
    ASSERT_EQ(plat::RegOpenKey(key, u"\u00E4RGER", plat::kRegRead, &mount), plat::kErrorSuccess);
    plat::RegCloseKey(mount);
    ASSERT_EQ(plat::RegOpenKey(key, u"Mount", plat::kRegRead, &mount), plat::kErrorSuccess);
    // Set as "KCFS" through another handle, so value names ignore case as well.
    EXPECT_EQ(Read(mount, u"kcfs"), "k:");

    // A name buffer too small: the length it needs, nothing written.
    char16_t name[7] = {u'x'};
    // Room for the six letters of "Master" but not for the terminator.
    uint32_t length = 6;
    EXPECT_EQ(plat::RegEnumKey(key, 0, name, &length), plat::kErrorMoreData);
    EXPECT_EQ(length, 6u);
    EXPECT_EQ(name[0], u'x');
    length = 7;
    EXPECT_EQ(plat::RegEnumKey(key, 0, name, &length), plat::kErrorSuccess);
    EXPECT_EQ(std::u16string(name), u"Master");
    EXPECT_EQ(length, 6u);
    // The index is tested before the buffer, so a key without subkeys answers kErrorNoMoreItems
    // even though `length` is now 6.
    EXPECT_EQ(plat::RegEnumKey(mount, 0, name, &length), plat::kErrorNoMoreItems);
    plat::RegCloseKey(mount);
    plat::RegCloseKey(key);
}

TEST_F(Registry, ErrorNumbers) {
    RegKey* root = plat::RegRootLocalMachine();
    RegKey* key = nullptr;
    EXPECT_EQ(plat::RegOpenKey(root, u"System\\Missing", plat::kRegRead, &key), plat::kErrorFileNotFound);
    // A failed open also clears the output handle.
    EXPECT_EQ(key, nullptr);
    EXPECT_EQ(plat::RegOpenKey(nullptr, u"System", plat::kRegRead, &key), plat::kErrorInvalidHandle);

    RegKey* made = Create(u"System\\Tavrel");
    uint32_t size = 4;
    char data[4];
    EXPECT_EQ(plat::RegQueryValue(made, u"Missing", nullptr, data, &size), plat::kErrorFileNotFound);
    EXPECT_EQ(plat::RegDeleteValue(made, u"Missing"), plat::kErrorFileNotFound);
    // 256 characters, one more than allowed.
    std::u16string long_name(plat::kRegMaxNameLength + 1, u'n');
    EXPECT_EQ(Set(made, long_name.c_str(), "x"), plat::kErrorInvalidParameter);
    EXPECT_EQ(plat::RegCreateKey(root, (u"System\\" + long_name).c_str(), 0, plat::kRegAllAccess, &key, nullptr),
              plat::kErrorInvalidParameter);
    // The size is refused before the data is read, so the 4-byte buffer is not overrun.
    EXPECT_EQ(plat::RegSetValue(made, u"Big", plat::kRegBinary, data, plat::kRegMaxValueSize + 1),
              plat::kErrorInvalidParameter);
    EXPECT_EQ(plat::RegSetValue(made, u"Null", plat::kRegBinary, nullptr, 1), plat::kErrorInvalidParameter);
    EXPECT_EQ(plat::RegQueryValue(made, u"x", nullptr, data, nullptr), plat::kErrorInvalidParameter);
    ASSERT_EQ(Set(made, u"Gone", "1"), plat::kErrorSuccess);
    EXPECT_EQ(plat::RegDeleteValue(made, u"Gone"), plat::kErrorSuccess);
    EXPECT_EQ(Read(made, u"Gone"), "<missing>");

    // Access the key was not opened for.
    RegKey* reader = nullptr;
    ASSERT_EQ(plat::RegOpenKey(root, u"System\\Tavrel", plat::kRegRead, &reader), plat::kErrorSuccess);
    EXPECT_EQ(Set(reader, u"v", "1"), plat::kErrorAccessDenied);
    EXPECT_EQ(plat::RegDeleteValue(reader, u"v"), plat::kErrorAccessDenied);
    // "Sub" does not exist, and that is what makes the right to create subkeys matter.
    EXPECT_EQ(plat::RegCreateKey(reader, u"Sub", 0, plat::kRegAllAccess, &key, nullptr), plat::kErrorAccessDenied);
    RegKey* writer = nullptr;
    // Opened with the single right to set values, which does not include reading them.
    ASSERT_EQ(plat::RegOpenKey(root, u"System\\Tavrel", plat::kRegSetValue, &writer), plat::kErrorSuccess);
    EXPECT_EQ(Set(writer, u"v", "1"), plat::kErrorSuccess);
    EXPECT_EQ(plat::RegQueryValue(writer, u"v", nullptr, nullptr, &size), plat::kErrorAccessDenied);
    // Written through one handle and seen through another: reads go to the file each time.
    EXPECT_EQ(Read(reader, u"v"), "1");
    plat::RegCloseKey(reader);
    plat::RegCloseKey(writer);

    // A closed handle is refused, not used; the root needs no closing.
    EXPECT_EQ(plat::RegCloseKey(made), plat::kErrorSuccess);
    EXPECT_EQ(plat::RegCloseKey(made), plat::kErrorInvalidHandle);
    // `made` is freed by now. The call only looks its address up among the open handles and does
    // not read through it.
    EXPECT_EQ(plat::RegQueryValue(made, u"v", nullptr, nullptr, &size), plat::kErrorInvalidHandle);
    EXPECT_EQ(plat::RegCloseKey(root), plat::kErrorSuccess);
    EXPECT_EQ(plat::RegOpenKey(root, u"System", plat::kRegRead, &key), plat::kErrorSuccess);
    plat::RegCloseKey(key);

    // A value file that does not read back.
    made = Create(u"System\\Tavrel");
    ASSERT_EQ(Set(made, u"Bad", "good data"), plat::kErrorSuccess);
    // The value "Bad" is stored under its folded name, hence the capitals in the prefix.
    std::vector<std::string> files = FilesNamed("vBAD");
    ASSERT_EQ(files.size(), 1u);
    // Seven bytes are fewer than the 24 an image needs.
    Shell("printf 'garbage' > '" + files[0] + "'");
    // Even a question for the size alone reads and checks the whole file.
    EXPECT_EQ(plat::RegQueryValue(made, u"Bad", nullptr, nullptr, &size), plat::kErrorRegistryCorrupt);
    // Replacing it mends it.
    ASSERT_EQ(Set(made, u"Bad", "mended"), plat::kErrorSuccess);
    EXPECT_EQ(Read(made, u"Bad"), "mended");
    plat::RegCloseKey(made);
}

TEST_F(Registry, VolatileKeysAreGoneAfterARestart) {
    uint32_t disposition = 0;
    RegKey* persistent = Create(u"System\\Tavrel", plat::kRegOptionNonVolatile, &disposition);
    EXPECT_EQ(disposition, plat::kRegCreatedNewKey);
    ASSERT_EQ(Set(persistent, u"Kept", "yes"), plat::kErrorSuccess);
    // "SystemProperty" does not exist yet, so this call makes it as well, and it becomes volatile
    // like "Master".
    RegKey* transient = Create(u"System\\Tavrel\\SystemProperty\\Master", plat::kRegOptionVolatile, &disposition);
    EXPECT_EQ(disposition, plat::kRegCreatedNewKey);
    ASSERT_EQ(Set(transient, u"NextProcess", "next"), plat::kErrorSuccess);
    RegKey* twice = Create(u"System\\Tavrel\\SystemProperty\\Master", plat::kRegOptionVolatile, &disposition);
    EXPECT_EQ(disposition, plat::kRegOpenedExistingKey);
    EXPECT_EQ(Read(twice, u"NextProcess"), "next");
    plat::RegCloseKey(twice);
    // The subkey lives in the run-time directory, yet it is enumerated through its persistent
    // parent.
    EXPECT_EQ(Subkeys(persistent), std::vector<std::u16string>{u"SystemProperty"});

    // A persistent key cannot live under a volatile one.
    RegKey* child = nullptr;
    EXPECT_EQ(plat::RegCreateKey(transient, u"Child", plat::kRegOptionNonVolatile, plat::kRegAllAccess, &child,
                                 nullptr),
              plat::kErrorChildMustBeVolatile);
    EXPECT_EQ(plat::RegCreateKey(transient, u"Child", plat::kRegOptionVolatile, plat::kRegAllAccess, &child,
                                 nullptr),
              plat::kErrorSuccess);
    plat::RegCloseKey(child);

    Restart();
    // The handle was opened before the restart and still works, as its folder is in the state
    // directory.
    EXPECT_EQ(Read(persistent, u"Kept"), "yes");
    EXPECT_TRUE(Subkeys(persistent).empty());
    RegKey* key = nullptr;
    // The key made on the way to "Master" has gone with it.
    EXPECT_EQ(plat::RegOpenKey(plat::RegRootLocalMachine(), u"System\\Tavrel\\SystemProperty", plat::kRegRead, &key),
              plat::kErrorFileNotFound);
    uint32_t size = 0;
    // The handle is still open, so the answer is kErrorKeyDeleted and not kErrorInvalidHandle.
    EXPECT_EQ(plat::RegQueryValue(transient, u"NextProcess", nullptr, nullptr, &size), plat::kErrorKeyDeleted);
    EXPECT_EQ(Set(transient, u"NextProcess", "x"), plat::kErrorKeyDeleted);
    plat::RegCloseKey(transient);
    // Made again after the restart: new, and empty.
    transient = Create(u"System\\Tavrel\\SystemProperty\\Master", plat::kRegOptionVolatile, &disposition);
    EXPECT_EQ(disposition, plat::kRegCreatedNewKey);
    // The value set before the restart must not come back with the key.
    EXPECT_EQ(Read(transient, u"NextProcess"), "<missing>");
    plat::RegCloseKey(transient);
    plat::RegCloseKey(persistent);
}

TEST_F(Registry, AFailedUpdateLeavesTheOldValue) {
    RegKey* key = Create(u"System\\Tavrel");
    const plat::RegUpdateStep steps[] = {plat::RegUpdateStep::kCreateTemp, plat::RegUpdateStep::kWrite,
                                         plat::RegUpdateStep::kSync, plat::RegUpdateStep::kRename};
    for (plat::RegUpdateStep step : steps) {
        // Puts the old value back, since the round before ended with "new".
        ASSERT_EQ(Set(key, u"AppLoaderCount", "old value"), plat::kErrorSuccess);
        ASSERT_EQ(Set(key, u"Other", "other"), plat::kErrorSuccess);
        plat::RegTestFailNextUpdate(step);
        // A longer text than the old one, so a partly written value would differ in length as well
        // as in content.
        EXPECT_EQ(Set(key, u"AppLoaderCount", "a new and longer value"), plat::kErrorRegistryIoFailed)
            << static_cast<int>(step);
        EXPECT_EQ(Read(key, u"AppLoaderCount"), "old value");
        EXPECT_EQ(Read(key, u"Other"), "other");
        // A failure after the temporary file was made must remove it again.
        EXPECT_TRUE(FilesNamed(".tmp").empty());
        // The failure applied once.
        EXPECT_EQ(Set(key, u"AppLoaderCount", "new"), plat::kErrorSuccess);
        EXPECT_EQ(Read(key, u"AppLoaderCount"), "new");
    }
    plat::RegTestFailNextUpdate(plat::RegUpdateStep::kRename);
    // A delete writes no temporary file, so kRename is the one step at which it can be made to
    // fail.
    EXPECT_EQ(plat::RegDeleteValue(key, u"Other"), plat::kErrorRegistryIoFailed);
    EXPECT_EQ(Read(key, u"Other"), "other");
    plat::RegCloseKey(key);
}

TEST_F(Registry, ReadersInAnotherProcessSeeWholeValues) {
    RegKey* key = Create(u"System\\Tavrel");
    // Lengths 3 and 5000 differ widely, so a mixture of the two would match neither.
    const std::string short_value(3, 's'), long_value(5000, 'L');
    ASSERT_EQ(Set(key, u"Shared", short_value), plat::kErrorSuccess);
    pid_t pid = fork();
    if (pid == 0) {
        for (int i = 0; i < 300; ++i) {
            // Handle and handle set are copied by the fork, so the child can use `key` as it is.
            // It cannot report through the test framework of the parent, so its exit status
            // carries the result.
            if (Set(key, u"Shared", i % 2 ? short_value : long_value) != plat::kErrorSuccess) {
                _exit(1);
            }
        }
        // _exit ends the child without running the parent's remaining cases or flushing output
        // buffers it inherited.
        _exit(0);
    }
    ASSERT_GT(pid, 0);
    int torn = 0;
    for (int i = 0; i < 300; ++i) {
        // Larger than the longer value, so kErrorMoreData cannot occur.
        std::string seen(6000, '\0');
        uint32_t size = static_cast<uint32_t>(seen.size());
        ASSERT_EQ(plat::RegQueryValue(key, u"Shared", nullptr, &seen[0], &size), plat::kErrorSuccess);
        seen.resize(size);
        // Adds 1 for a value that is neither of the two. Counting lets the loop finish and the
        // child be waited for before the check.
        torn += seen != short_value && seen != long_value;
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_EQ(torn, 0);
    plat::RegCloseKey(key);
}

TEST_F(Registry, ValueLocksAreNamedByKeyPathAndValueName) {
    RegKey* master = Create(u"System\\Tavrel\\SystemProperty\\Master");
    RegKey* mount = Create(u"System\\Tavrel\\SystemProperty\\mount");
    RegKey* master_again = nullptr;
    ASSERT_EQ(plat::RegOpenKey(plat::RegRootLocalMachine(), u"SYSTEM\\Tavrel\\SystemProperty\\MASTER", plat::kRegRead,
                               &master_again),
              plat::kErrorSuccess);
    plat::NamedLock* held = plat::RegValueLockOpen(master, u"NextProcess");
    ASSERT_NE(held, nullptr);
    // A timeout of 0 only tries, so the test cannot hang on a lock that is held.
    ASSERT_EQ(plat::NamedLockWait(held, 0), plat::kWaitObject0);

    // The same value through another handle and case: excluded, also in another process.
    plat::NamedLock* same = plat::RegValueLockOpen(master_again, u"nextprocess");
    ASSERT_NE(same, nullptr);
    EXPECT_EQ(plat::NamedLockWait(same, 0), plat::kWaitTimeout);
    pid_t pid = fork();
    if (pid == 0) {
        // The child opens a lock object of its own instead of using the inherited one, as an
        // unrelated process would.
        plat::NamedLock* lock = plat::RegValueLockOpen(master, u"NextProcess");
        _exit(lock && plat::NamedLockWait(lock, 0) == plat::kWaitTimeout ? 0 : 1);
    }
    int status = 0;
    waitpid(pid, &status, 0);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);

    // The same name under another key, or another name under the same key: free.
    plat::NamedLock* other_key = plat::RegValueLockOpen(mount, u"NextProcess");
    plat::NamedLock* other_value = plat::RegValueLockOpen(master, u"SystemError");
    // "\" is allowed in a value name and must make a different lock from "NextProcess".
    plat::NamedLock* slash = plat::RegValueLockOpen(master, u"Next\\Process");
    EXPECT_EQ(plat::NamedLockWait(other_key, 0), plat::kWaitObject0);
    EXPECT_EQ(plat::NamedLockWait(other_value, 0), plat::kWaitObject0);
    EXPECT_EQ(plat::NamedLockWait(slash, 0), plat::kWaitObject0);
    // The store does not take the lock itself.
    EXPECT_EQ(Set(master_again, u"NextProcess", "x"), plat::kErrorAccessDenied);
    EXPECT_EQ(Set(master, u"NextProcess", "x"), plat::kErrorSuccess);

    for (plat::NamedLock* lock : {held, same, other_key, other_value, slash}) {
        plat::NamedLockClose(lock);
    }
    EXPECT_EQ(plat::RegValueLockOpen(nullptr, u"x"), nullptr);
    plat::RegCloseKey(master);
    plat::RegCloseKey(master_again);
    plat::RegCloseKey(mount);
}

TEST(RegistryValueFile, ParsesWhatItBuildsAndRefusesDamage) {
    // The length is given because the data holds a zero byte.
    const std::string data("\x01\x02\x03\x00\x05", 5);
    std::string image = plat::RegBuildValueFile(plat::kRegSz, u"Name", data.data(), 5);
    uint32_t type = 0;
    std::u16string name;
    std::string read;
    ASSERT_TRUE(plat::RegParseValueFile(image.data(), image.size(), &type, &name, &read));
    EXPECT_EQ(type, plat::kRegSz);
    EXPECT_EQ(name, u"Name");
    EXPECT_EQ(read, data);
    // Cuts the 37-byte image (20 + 8 + 5 + 4) to every length from 0 to 36.
    for (size_t length = 0; length < image.size(); ++length) {
        EXPECT_FALSE(plat::RegParseValueFile(image.data(), length, &type, &name, &read)) << length;
    }
    for (size_t i = 0; i < image.size(); ++i) {
        std::string damaged = image;
        // Flips one bit in each byte in turn, the checksum's own bytes included. A CRC-32 finds
        // every single-bit change.
        damaged[i] = static_cast<char>(damaged[i] ^ 0x10);
        EXPECT_FALSE(plat::RegParseValueFile(damaged.data(), damaged.size(), &type, &name, &read)) << i;
    }
    EXPECT_FALSE(plat::RegParseValueFile(nullptr, 0, &type, nullptr, nullptr));
    // The smallest image: 24 bytes, with no name and no data. The null data pointer is allowed
    // because the size is 0.
    std::string empty = plat::RegBuildValueFile(plat::kRegBinary, u"", nullptr, 0);
    EXPECT_TRUE(plat::RegParseValueFile(empty.data(), empty.size(), &type, nullptr, &read));
    EXPECT_TRUE(read.empty());
}

}  // namespace
