/*
 * Checks the registry record calls, and the system property calls that share their store, by
 * writing values and reading them back. The first fixture opens one record on a newly created key,
 * which its tests pass to the typed setters and getters; the second opens groups by path just when
 * a test needs them. Raw writes, injected update failures and a forked lock holder bring about
 * states that the normal setters do not produce. Report levels and the armed failure are
 * process-wide, so they are put back in teardown, while a record has to be closed before it can be
 * opened again.
 */
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>
#include <string>

#include "kclib/kcs_system_property.h"
#include "kclib/kcy_registry.h"
#include "kclib_testing.h"
#include "platform/registry.h"

namespace {

using kclibtest::Narrow;

constexpr const char16_t* kKey = u"Software\\KclibTest";

class KcyRegistryTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The status must be CREATED, not OK: it proves that no key was left from an earlier test,
        // so each test starts without values. The dirs member is constructed before SetUp runs, so
        // the directories are in place by now.
        ASSERT_EQ(kcyRegistryOpen(&record, kcyRegistryRootLocalMachine(), kKey, plat::kRegAllAccess, true),
                  KCY_STATUS_CREATED);
    }
    void TearDown() override {
        // A test may have closed the record itself, and closing a closed record is an error, so
        // the state is looked at first.
        if (record.state)
            kcyRegistryClose(&record);
        kcyRegistryReportLevel = 0;
        plat::RegTestFailNextUpdate(plat::RegUpdateStep::kNone);
    }
    // Reads "Text" through the fixture's record. The size is in bytes and must not exceed the 128
    // bytes of the buffer. A failed read comes back as the status number in angle brackets, so a
    // mismatch in a test shows the status instead of a blank string.
    std::string ReadString(uint32_t size = 64) {
        char16_t buffer[64] = {};
        const KcyStatus status = kcyRegistryGetEntryDataString(&record, u"Text", buffer, size);
        if (status != KCY_STATUS_OK)
            return "<" + std::to_string(status) + ">";
        return Narrow(buffer);
    }
    kclibtest::FreshDirs dirs;
    KcyRegistry record{};
};

TEST_F(KcyRegistryTest, TypedReadsCheckTypeAndSize) {
    kclibtest::ReportCapture capture;
    // Type mismatches are reported as text at this level; the capture below relies on it, and
    // teardown sets the level back to 0.
    kcyRegistryReportLevel = 1;
    ASSERT_EQ(kcyRegistrySetEntryDataString(&record, u"Ten", u"0123456789"), KCY_STATUS_OK);
    uint32_t dword = 0;
    EXPECT_EQ(kcyRegistryGetEntryDataDword(&record, u"Ten", &dword), KCY_STATUS_ERR_TYPE);
    EXPECT_NE(capture.Text().find("Error: unmatch type.\n"), std::string::npos);

    char16_t buffer[16];
    // A nonzero fill makes sure that the terminator found after the text was written by the read
    // and was not there before.
    std::memset(buffer, 0x55, sizeof buffer);
    // Sizes are in bytes: ten characters and a terminator are 11 units, so 22 bytes just fit. With
    // 20 there is room for the text but not for the terminator, which is a size error and not a
    // silent cut.
    EXPECT_EQ(kcyRegistryGetEntryDataString(&record, u"Ten", buffer, 22), KCY_STATUS_OK);
    EXPECT_EQ(Narrow(buffer), "0123456789");
    EXPECT_EQ(kcyRegistryGetEntryDataString(&record, u"Ten", buffer, 20), KCY_STATUS_ERR_SIZE);
    // One byte cannot hold even a lone terminator, so the size is rejected as an argument rather
    // than compared with the stored value.
    EXPECT_EQ(kcyRegistryGetEntryDataString(&record, u"Ten", buffer, 1), KCY_STATUS_ERR_INVALID_PARAM);

    ASSERT_EQ(kcyRegistrySetEntryDataDword(&record, u"D", 0xCAFEF00Du), KCY_STATUS_OK);
    ASSERT_EQ(kcyRegistrySetEntryDataInteger(&record, u"Q", 0x0123456789ABCDEFull), KCY_STATUS_OK);
    const unsigned char blob[5] = {1, 2, 3, 4, 5};
    ASSERT_EQ(kcyRegistrySetEntryDataBinary(&record, u"B", blob, 5), KCY_STATUS_OK);
    uint64_t qword = 0;
    EXPECT_EQ(kcyRegistryGetEntryDataDword(&record, u"D", &dword), KCY_STATUS_OK);
    EXPECT_EQ(dword, 0xCAFEF00Du);
    EXPECT_EQ(kcyRegistryGetEntryDataLargeInteger(&record, u"Q", &qword), KCY_STATUS_OK);
    EXPECT_EQ(qword, 0x0123456789ABCDEFull);
    // A 32-bit value is not widened for a 64-bit read; the stored type has to match exactly.
    EXPECT_EQ(kcyRegistryGetEntryDataLargeInteger(&record, u"D", &qword), KCY_STATUS_ERR_TYPE);
    unsigned char out[8] = {};
    uint32_t size = 0;
    // Five bytes are stored, so room for four fails. With room for eight the read succeeds and
    // reports the stored length, not the capacity.
    EXPECT_EQ(kcyRegistryGetEntryDataBinary(&record, u"B", out, 4, &size), KCY_STATUS_ERR_SIZE);
    EXPECT_EQ(kcyRegistryGetEntryDataBinary(&record, u"B", out, 8, &size), KCY_STATUS_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(std::memcmp(out, blob, 5), 0);
    // Binary data has no terminator, so the caller must supply somewhere to put the length.
    EXPECT_EQ(kcyRegistryGetEntryDataBinary(&record, u"B", out, 8, nullptr), KCY_STATUS_ERR_INVALID_PARAM);
    // A 32-bit value stored with 2 bytes fails by size, never reads past them.
    ASSERT_EQ(setEntryDataWithMutex(record.key, u"Short", plat::kRegDword, blob, 2, 0), KCY_STATUS_OK);
    EXPECT_EQ(kcyRegistryGetEntryDataDword(&record, u"Short", &dword), KCY_STATUS_ERR_SIZE);

    // The lookup reports the stored length in bytes without copying the data.
    EXPECT_EQ(kcyRegistryFindEntry(&record, u"B", &size), KCY_STATUS_OK);
    EXPECT_EQ(size, 5u);
    EXPECT_EQ(kcyRegistryFindEntry(&record, u"None", &size), KCY_STATUS_ERR_NOT_FOUND);
    // The same missing value gives different statuses: the lookup says not found, while a typed
    // read says that reading failed.
    EXPECT_EQ(kcyRegistryGetEntryDataDword(&record, u"None", &dword), KCY_STATUS_ERR_READ);
    EXPECT_EQ(kcyRegistryDeleteEntry(&record, u"B"), KCY_STATUS_OK);
    EXPECT_EQ(kcyRegistryFindEntry(&record, u"B", &size), KCY_STATUS_ERR_NOT_FOUND);
    // Deleting what is already gone is a write failure, not a quiet success.
    EXPECT_EQ(kcyRegistryDeleteEntry(&record, u"B"), KCY_STATUS_ERR_WRITE);
}

// Stored strings may lack their terminators. A read adds what is missing, one for a plain string
// and two for a multi-string, and fails by size when the buffer cannot take them.
TEST_F(KcyRegistryTest, StringReadsAddMissingTerminatorsWhenThereIsRoom) {
    struct Case {
        uint32_t type;
        std::u16string stored; // stored exactly, terminators included only when written here
        // In bytes, so two for each char16_t.
        uint32_t buffer_size;
        KcyStatus status;
        std::u16string read; // the characters the buffer starts with, terminators included
    };
    using namespace std::string_literals;
    // For the multi-string "ab\0cd", five units are stored and two terminators are added: 7 units,
    // or 14 bytes. With one terminator already stored, one more is added and 14 bytes are still
    // needed, so 12 fails although the stored data would fit exactly. The s suffix keeps embedded
    // terminators in the length, which a plain pointer would lose.
    const Case cases[] = {
        {plat::kRegSz, u"abc"s, 8, KCY_STATUS_OK, u"abc\0"s},
        {plat::kRegSz, u"abc"s, 6, KCY_STATUS_ERR_SIZE, u""s},
        {plat::kRegSz, u"abc\0"s, 8, KCY_STATUS_OK, u"abc\0"s},
        {plat::kRegSz, u""s, 2, KCY_STATUS_OK, u"\0"s},
        {plat::kRegMultiSz, u"ab\0cd\0\0"s, 14, KCY_STATUS_OK, u"ab\0cd\0\0"s},
        {plat::kRegMultiSz, u"ab\0cd"s, 14, KCY_STATUS_OK, u"ab\0cd\0\0"s},
        {plat::kRegMultiSz, u"ab\0cd\0"s, 14, KCY_STATUS_OK, u"ab\0cd\0\0"s},
        {plat::kRegMultiSz, u"ab\0cd\0"s, 12, KCY_STATUS_ERR_SIZE, u""s},
        {plat::kRegMultiSz, u"ab"s, 2, KCY_STATUS_ERR_INVALID_PARAM, u""s},
    };
    for (const Case& c : cases) {
        // Writes the given bytes under the given type directly. The string setters take no length,
        // so they could not store these unterminated forms on purpose.
        ASSERT_EQ(setEntryDataWithMutex(record.key, u"S", c.type, c.stored.data(),
                                        uint32_t(c.stored.size() * 2), 0),
                  KCY_STATUS_OK);
        char16_t buffer[16];
        // A visible filler exposes a terminator that the read failed to write.
        std::fill(std::begin(buffer), std::end(buffer), u'#');
        const KcyStatus status =
            c.type == plat::kRegSz ? kcyRegistryGetEntryDataString(&record, u"S", buffer, c.buffer_size)
                                   : kcyRegistryGetEntryDataMultiString(&record, u"S", buffer, c.buffer_size);
        EXPECT_EQ(status, c.status) << Narrow(c.stored.c_str()) << " into " << c.buffer_size;
        if (status == KCY_STATUS_OK) {
            // The comparison takes its length from the expected text, so terminators inside and at
            // the end are compared too.
            EXPECT_EQ(std::u16string(buffer, c.read.size()), c.read);
        }
    }
    ASSERT_EQ(kcyRegistrySetEntryDataMultiString(&record, u"M", u"one\0two\0"), KCY_STATUS_OK);
    uint32_t size = 0;
    EXPECT_EQ(kcyRegistryFindEntry(&record, u"M", &size), KCY_STATUS_OK);
    // The literal's own closing zero completes the double terminator: 3 + 1 + 3 + 1 + 1 = 9 units,
    // all of them stored.
    EXPECT_EQ(size, 9u * 2);
}

// Distinguishes a record that is not open (ERR_NO_INIT) from a bad pointer (ERR_INVALID_PARAM),
// and checks that a failed open leaves the record closed.
TEST_F(KcyRegistryTest, RecordStatesAndArguments) {
    // A zeroed record counts as closed; callers need no other initialisation.
    KcyRegistry closed{};
    uint32_t dword;
    char16_t name[8];
    EXPECT_EQ(kcyRegistryGetEntryDataDword(&closed, u"D", &dword), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyRegistryClose(&closed), KCY_STATUS_ERR_NO_INIT);
    EXPECT_EQ(kcyRegistryGetEntryDataDword(nullptr, u"D", &dword), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyRegistryGetEntryDataDword(&record, nullptr, &dword), KCY_STATUS_ERR_INVALID_PARAM);
    EXPECT_EQ(kcyRegistryEnumSubkey(&record, 0, nullptr, 16), KCY_STATUS_ERR_INVALID_PARAM);
    // An open record must be closed before it is opened again, even for the same key.
    EXPECT_EQ(kcyRegistryOpen(&record, kcyRegistryRootLocalMachine(), kKey, plat::kRegRead, false),
              KCY_STATUS_ERR_ALREADY_INIT);
    KcyRegistry missing{};
    EXPECT_EQ(kcyRegistryOpen(&missing, kcyRegistryRootLocalMachine(), u"No\\Such", plat::kRegRead, false),
              KCY_STATUS_NG);
    // After the failed open the state is still 0, so there is nothing to close.
    EXPECT_EQ(missing.state, 0);
    // The key has no subkeys yet, so index 0 is already past the end.
    EXPECT_EQ(kcyRegistryEnumSubkey(&record, 0, name, sizeof name), KCY_STATUS_ERR_NOT_FOUND);
}

// Callers list subkeys by raising the index from 0 until ERR_NOT_FOUND, which marks the end and is
// not a fault.
TEST_F(KcyRegistryTest, SubkeyEnumerationEndsWithNotFound) {
    for (const char16_t* path : {u"Software\\KclibTest\\Alpha", u"Software\\KclibTest\\Beta"}) {
        KcyRegistry child{};
        ASSERT_EQ(kcyRegistryOpen(&child, kcyRegistryRootLocalMachine(), path, plat::kRegAllAccess, true),
                  KCY_STATUS_CREATED);
        // Closing the child does not remove its key; the enumeration below still finds both.
        kcyRegistryClose(&child);
    }
    char16_t name[16];
    ASSERT_EQ(kcyRegistryEnumSubkey(&record, 0, name, sizeof name), KCY_STATUS_OK);
    EXPECT_EQ(Narrow(name), "Alpha");
    ASSERT_EQ(kcyRegistryEnumSubkey(&record, 1, name, sizeof name), KCY_STATUS_OK);
    EXPECT_EQ(Narrow(name), "Beta");
    EXPECT_EQ(kcyRegistryEnumSubkey(&record, 2, name, sizeof name), KCY_STATUS_ERR_NOT_FOUND);
    // "Alpha" with its terminator takes 6 units, 12 bytes, so 8 bytes are too few. The error
    // differs from the end of the list, and a caller can tell the two apart.
    EXPECT_EQ(kcyRegistryEnumSubkey(&record, 0, name, 8), KCY_STATUS_ERR_SIZE);
}

// A created key outlives its record but not the runtime directory, which stands for the time until
// the next restart.
TEST_F(KcyRegistryTest, CreatedKeyIsVolatile) {
    ASSERT_EQ(kcyRegistrySetEntryDataDword(&record, u"Kept", 5), KCY_STATUS_OK);
    kcyRegistryClose(&record);
    // Asking for creation again opens the existing key: OK instead of CREATED, with its values
    // kept.
    ASSERT_EQ(kcyRegistryOpen(&record, kcyRegistryRootLocalMachine(), kKey, plat::kRegAllAccess, true),
              KCY_STATUS_OK);
    uint32_t value = 0;
    EXPECT_EQ(kcyRegistryGetEntryDataDword(&record, u"Kept", &value), KCY_STATUS_OK);
    EXPECT_EQ(value, 5u);
    kcyRegistryClose(&record);

    dirs.RemoveRuntime(); // a restart
    // Without the create flag the lost key is not made anew. The failed open leaves the record
    // closed, which lets the next call use it.
    EXPECT_EQ(kcyRegistryOpen(&record, kcyRegistryRootLocalMachine(), kKey, plat::kRegRead, false),
              KCY_STATUS_NG);
    ASSERT_EQ(kcyRegistryOpen(&record, kcyRegistryRootLocalMachine(), kKey, plat::kRegAllAccess, true),
              KCY_STATUS_CREATED);
    EXPECT_EQ(kcyRegistryFindEntry(&record, u"Kept", nullptr), KCY_STATUS_ERR_NOT_FOUND);
}

// A write replaces the old value as a whole or not at all: whichever step fails, a reader still
// gets the earlier text.
TEST_F(KcyRegistryTest, FailedUpdateAtEveryStepLeavesTheOldValue) {
    ASSERT_EQ(kcyRegistrySetEntryDataString(&record, u"Text", u"old"), KCY_STATUS_OK);
    const plat::RegUpdateStep steps[] = {plat::RegUpdateStep::kCreateTemp, plat::RegUpdateStep::kWrite,
                                         plat::RegUpdateStep::kSync, plat::RegUpdateStep::kRename};
    for (plat::RegUpdateStep step : steps) {
        // The armed failure hits one update and is then used up, so it is set again for each step.
        plat::RegTestFailNextUpdate(step);
        EXPECT_EQ(kcyRegistrySetEntryDataString(&record, u"Text", u"new"), KCY_STATUS_ERR_WRITE) << int(step);
        EXPECT_EQ(ReadString(), "old") << int(step);
    }
    // A delete has one step: removing the value's file.
    plat::RegTestFailNextUpdate(plat::RegUpdateStep::kRename);
    EXPECT_EQ(kcyRegistryDeleteEntry(&record, u"Text"), KCY_STATUS_ERR_WRITE);
    EXPECT_EQ(ReadString(), "old");
    // Nothing is armed now, so the same write that failed above goes through.
    EXPECT_EQ(kcyRegistrySetEntryDataString(&record, u"Text", u"new"), KCY_STATUS_OK);
    EXPECT_EQ(ReadString(), "new");
}

// Another process holds the value's lock: reads are busy and retried.
TEST_F(KcyRegistryTest, ValueLockedByAnotherProcess) {
    ASSERT_EQ(kcyRegistrySetEntryDataString(&record, u"Text", u"value"), KCY_STATUS_OK);
    // One pipe carries the child's report to the parent, the other the parent's command to the
    // child.
    int to_child[2], to_parent[2];
    ASSERT_EQ(pipe(to_child), 0);
    ASSERT_EQ(pipe(to_parent), 0);
    const pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        // The child uses the key handle it inherited through fork, so both processes name the same
        // lock.
        plat::NamedLock* lock = plat::RegValueLockOpen(record.key, u"Text");
        // A zero timeout only tries the lock; the child reports 'n' instead of hanging if it
        // cannot have it.
        const char taken = lock && plat::NamedLockWait(lock, 0) == plat::kWaitObject0 ? 'y' : 'n';
        // The child leaves through _exit so that it does not return into the test framework or
        // flush output buffers copied from the parent. Codes 2 and 3 tell which pipe operation
        // failed.
        if (write(to_parent[1], &taken, 1) != 1)
            _exit(2);
        char command = 0;
        if (read(to_child[0], &command, 1) != 1)
            _exit(3);
        if (command == 'r')
            plat::NamedLockRelease(lock);
        _exit(0); // 'd': dies holding the lock
    }
    char taken = 0;
    // Blocks until the child has reported, so the reads below cannot run before the lock is taken.
    ASSERT_EQ(read(to_parent[0], &taken, 1), 1);
    ASSERT_EQ(taken, 'y');

    char16_t buffer[16];
    // The counter keeps growing over the life of the process, so differences are compared.
    uint32_t before = kcyRegistryLockAttempts;
    EXPECT_EQ(kcyRegistryGetEntryDataString(&record, u"Text", buffer, sizeof buffer), KCY_STATUS_BUSY);
    EXPECT_EQ(kcyRegistryLockAttempts - before, 1u);
    // With retries set to 5 the read makes 1 + 5 = 6 attempts and then ends in ERR_READ; without
    // retries it made one and returned BUSY.
    ASSERT_EQ(kcyRegistrySetRetryOption(&record, 5), KCY_STATUS_OK);
    before = kcyRegistryLockAttempts;
    EXPECT_EQ(kcyRegistryGetEntryDataString(&record, u"Text", buffer, sizeof buffer), KCY_STATUS_ERR_READ);
    EXPECT_EQ(kcyRegistryLockAttempts - before, 6u);
    // The setter gives up on the held lock as well, with the write status.
    EXPECT_EQ(kcyRegistrySetEntryDataString(&record, u"Text", u"other"), KCY_STATUS_ERR_WRITE);
    // Values of other names, and of the same name under another key, are not held.
    EXPECT_EQ(kcyRegistrySetEntryDataDword(&record, u"Other", 1), KCY_STATUS_OK);
    KcyRegistry sibling{};
    ASSERT_EQ(kcyRegistryOpen(&sibling, kcyRegistryRootLocalMachine(), u"Software\\KclibTest2",
                              plat::kRegAllAccess, true),
              KCY_STATUS_CREATED);
    EXPECT_EQ(kcyRegistrySetEntryDataString(&sibling, u"Text", u"free"), KCY_STATUS_OK);
    kcyRegistryClose(&sibling);

    // The holder dies without releasing: the lock is obtained again.
    const char command = 'd';
    ASSERT_EQ(write(to_child[1], &command, 1), 1);
    int status = 0;
    // Waiting for the child to end guarantees that its hold on the lock is over before the next
    // read.
    ASSERT_EQ(waitpid(child, &status, 0), child);
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    // Still the first text: the refused write of "other" left no trace.
    EXPECT_EQ(ReadString(), "value");
    for (int fd : {to_child[0], to_child[1], to_parent[0], to_parent[1]})
        close(fd);
}

class KcsSystemPropertyTest : public ::testing::Test {
protected:
    void TearDown() override { kcsSystemPropertyReportLevel = 0; }
    // Puts a text, a number or both under a name in the Static group. The group may exist from an
    // earlier call, so both OK and CREATED are accepted. It opens and closes its own record,
    // leaving nothing open between calls.
    void SetStatic(const char16_t* name, const char16_t* text, const uint32_t* dword) {
        KcyRegistry group{};
        ASSERT_FALSE(kcyStatusIsFailure(kcyRegistryOpen(&group, kcyRegistryRootLocalMachine(),
                                                        u"System\\Tavrel\\SystemProperty\\Static",
                                                        plat::kRegAllAccess, true)));
        if (text) {
            ASSERT_EQ(kcyRegistrySetEntryDataString(&group, name, text), KCY_STATUS_OK);
        }
        if (dword) {
            ASSERT_EQ(kcyRegistrySetEntryDataDword(&group, name, *dword), KCY_STATUS_OK);
        }
        kcyRegistryClose(&group);
    }
    kclibtest::FreshDirs dirs;
};

// Bad arguments return -3 before any storage is set up, which the missing directories prove. The
// test must therefore not store anything first.
TEST_F(KcsSystemPropertyTest, NullArgumentsTouchNothing) {
    uint32_t value = 0;
    char16_t buffer[8];
    EXPECT_EQ(kcsSystemPropertyGetNextProcess(nullptr, 16), -3);
    EXPECT_EQ(kcsSystemPropertyGetNextProcess(buffer, 0), -3);
    EXPECT_EQ(kcsSystemPropertyGetCpuTempError(nullptr), -3);
    EXPECT_EQ(kcsSystemPropertySetMountKcfs(nullptr), -3);
    EXPECT_EQ(kcsSystemPropertyStaticInit(nullptr), -3);
    (void)value;
    EXPECT_FALSE(std::filesystem::exists(dirs.state()));
    EXPECT_FALSE(std::filesystem::exists(dirs.runtime()));
}

TEST_F(KcsSystemPropertyTest, ReadsAndWritesTheGroups) {
    uint32_t value = 0;
    // The property calls return plain numbers: 0 for success, -3 for bad arguments, -9 for a
    // failed read and -10 for a failed write.
    EXPECT_EQ(kcsSystemPropertyGetCpuTempError(&value), -9); // missing
    SetStatic(u"CpuTempError", u"90", nullptr);
    EXPECT_EQ(kcsSystemPropertyGetCpuTempError(&value), -9); // a string
    const uint32_t warning = 75;
    SetStatic(u"CpuTempWarning", nullptr, &warning);
    EXPECT_EQ(kcsSystemPropertyGetCpuTempWarning(&value), 0);
    EXPECT_EQ(value, 75u);
    SetStatic(u"PlatformId", u"AAB", nullptr);
    char16_t id[8];
    EXPECT_EQ(kcsSystemPropertyGetPlatformId(id, sizeof id), 0);
    EXPECT_EQ(Narrow(id), "AAB");
    // Three characters and a terminator need 8 bytes.
    EXPECT_EQ(kcsSystemPropertyGetPlatformId(id, 6), -9); // too small for the text and terminator

    char16_t path[32];
    // Reading does not create the property; it exists after the first set below.
    EXPECT_EQ(kcsSystemPropertyGetMountKcfs(path, sizeof path), -9);
    EXPECT_EQ(kcsSystemPropertySetMountKcfs(u"K:\\"), 0);
    EXPECT_EQ(kcsSystemPropertySetMountAppdata(u"Y:\\data"), 0);
    EXPECT_EQ(kcsSystemPropertyGetMountKcfs(path, sizeof path), 0);
    EXPECT_EQ(Narrow(path), "K:\\");
    EXPECT_EQ(kcsSystemPropertyGetMountAppdata(path, sizeof path), 0);
    EXPECT_EQ(Narrow(path), "Y:\\data");

    EXPECT_EQ(kcsSystemPropertySetAppLoaderCount(3), 0);
    EXPECT_EQ(kcsSystemPropertyGetAppLoaderCount(&value), 0);
    EXPECT_EQ(value, 3u);
    EXPECT_EQ(kcsSystemPropertyGetNextProcess(path, sizeof path), -9);

    // The failed write returns -10, and the count stays at 3 rather than turning to 4 or
    // vanishing.
    plat::RegTestFailNextUpdate(plat::RegUpdateStep::kWrite);
    EXPECT_EQ(kcsSystemPropertySetAppLoaderCount(4), -10);
    EXPECT_EQ(kcsSystemPropertyGetAppLoaderCount(&value), 0);
    EXPECT_EQ(value, 3u);

    KcyRegistry group{};
    EXPECT_EQ(kcsSystemPropertyMasterInit(&group), 0);
    // The master record comes already set to five retries, so callers need not set the option
    // themselves.
    EXPECT_EQ(group.retry_count, 5);
    EXPECT_EQ(kcsSystemPropertyMasterExit(&group), 0);
    // The first exit closed the record, so a second one is an error.
    EXPECT_EQ(kcsSystemPropertyMasterExit(&group), -1);
}

} // namespace
