/*
 * Keeps a list of image records in two copies of one file at the root of a mounted volume, and
 * does the same for a second, separately named pair. Loading reads the first copy and, when that
 * is broken, replaces it with the second and tries again. Saving goes through two contexts: both
 * copies are loaded or recreated, locked, emptied, refilled, committed and unlocked. Deleting
 * moves both copies aside before unlinking either. The public functions at the end mostly choose
 * the pair and the ids, then hand over to the shared Impl functions.
 */
#include <errno.h>
#include <fcntl.h>
#include <stdio.h>
#include <unistd.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcs_system_property.h"
#include "kclib/kcy_string_converter.h"
#include "kcs_image_io.h"
#include "kcs_installer_internal.h"
#include "kclib/kcs_path_map.h"

int32_t kcsInstallerReportLevel = 0;

#define INST_REPORT(...) KCY_REPORT(kcsInstallerReportLevel, __VA_ARGS__)

namespace kcsinst {

thread_local bool g_pair_recreated = false;

// Pair 0 gives ICF1 and ICF2, pair 1 gives ICFB1 and ICFB2; copy 0 is the one LoadImpl reads and
// copy 1 its fallback. The masks keep both indexes inside the table, so a pair of 2 would select
// pair 0 again.
const char16_t* PairName(int pair, int copy) {
    static const char16_t* const kNames[2][2] = {{u"ICF1", u"ICF2"}, {u"ICFB1", u"ICFB2"}};
    return kNames[pair & 1][copy & 1];
}

// Adds a separator only when the root lacks one: "X:" and "X:\" both lead to "X:\ICF1". An empty
// root yields the bare name.
std::u16string Join(const char16_t* root, const std::u16string& name) {
    std::u16string out(root);
    if (!out.empty() && out.back() != u'\\' && out.back() != u'/')
        out += u'\\';
    return out + name;
}

// Writes exactly three bytes and no terminator, so callers pass a char[3] and compare it with
// memcmp, not strcmp. A platform id shorter than three characters counts as a failure, and code is
// then left untouched.
int32_t HardwareCode(char* code) {
    char16_t id[64] = {};
    const int32_t result = kcsSystemPropertyGetPlatformId(id, sizeof id);
    if (result != 0) {
        INST_REPORT(L"Error: kcsSystemPropertyGetPlatformId error = %d\n", result);
        return -1;
    }
    char narrow[128] = {};
    const KcyStatus converted = kcyStringConverterWcstombs(id, narrow, sizeof narrow);
    if (kcyStatusIsFailure(converted) || std::strlen(narrow) < 3) {
        INST_REPORT(L"Error: kcyStringConverterWcstombs error = %d\n", int(converted));
        return -1;
    }
    std::memcpy(code, narrow, 3);
    return 0;
}

namespace {

// Turns a volume path into one the POSIX calls here accept. CopyFile takes an empty result as a
// path that cannot be used.
std::string Host(const std::u16string& path) {
    std::string host;
    kcsPathMapToHost(path.c_str(), &host);
    return host;
}

// A copy through a temporary file, synced and renamed into place.
bool CopyFile(const std::u16string& from, const std::u16string& to) {
    const std::string source = Host(from), target = Host(to);
    if (source.empty() || target.empty())
        return false;
    int in = -1;
    if (kcsio::OpenLocked(source, kcsio::Open::kReadExisting, false, &in) != 0)
        return false;
    // The temporary sits beside the target, so the rename stays within one directory and swaps the
    // file in a single step; a reader sees the old content or the new, not a partial copy.
    const std::string temporary = target + ".copy";
    const int out = open(temporary.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    bool ok = out >= 0;
    uint8_t buffer[4096];
    uint64_t at = 0;
    // Reads until a read returns nothing: a 10000-byte file takes chunks of 4096, 4096 and 1808
    // bytes, then an empty read ends the loop. A short write counts as failure, since at advances
    // by the bytes read.
    while (ok) {
        size_t got = 0;
        if (!kcsio::ReadAt(in, at, buffer, sizeof buffer, &got)) {
            ok = false;
            break;
        }
        if (got == 0)
            break;
        size_t put = 0;
        ok = kcsio::WriteAt(out, at, buffer, got, &put) && put == got;
        at += got;
    }
    close(in);
    if (out >= 0) {
        // Data must reach the disk before the rename; otherwise a crash could leave the target's
        // name on incomplete content.
        ok = ok && fsync(out) == 0;
        close(out);
    }
    ok = ok && rename(temporary.c_str(), target.c_str()) == 0;
    if (!ok)
        unlink(temporary.c_str());
    return ok;
}

// The size is in bytes, not characters: callers pass sizeof of a 128-element array, which is 256.
int32_t Root(char16_t* root, uint32_t size) {
    const int32_t result = kcsInstallerGetIcfDriveLetter(root, size);
    if (result != 0)
        INST_REPORT(L"Error: kcsInstallerGetIcfDriveLetter error. %d\n", result);
    return result;
}

// Loads both copies for writing, recreating each that is missing, broken or bound to other ids.
int32_t LoadDupImpl(const char* game_id, const char* hardware_code, int pair, KcsIcfContext* lists) {
    char16_t root[128] = {};
    int32_t result = Root(root, sizeof root);
    if (result != 0)
        return result;
    for (int copy = 0; copy < 2; ++copy) {
        KcsIcfContext* list = &lists[copy];
        const std::u16string path = Join(root, PairName(pair, copy));
        std::memset(list, 0, sizeof *list);
        result = kcsIcfLoad(list, path.c_str(), 1);
        // Only -5 and -6 lead to a new file. Other load errors go back to the caller, so a copy
        // that failed for another reason is not unlinked.
        bool recreate = result == -5 || result == -6;
        if (result == 0) {
            char id[4], hw[3];
            kcsIcfGetGameId(list, id);
            kcsIcfGetHardwareCode(list, hw);
            // A copy that loads must also carry the expected ids. A null id skips its own check,
            // which is how callers proceed when the hardware code could not be read.
            recreate = (game_id != nullptr && std::memcmp(id, game_id, 4) != 0) ||
                       (hardware_code != nullptr && std::memcmp(hw, hardware_code, 3) != 0);
        } else if (!recreate) {
            return result;
        }
        if (recreate) {
            unlink(Host(path).c_str());
            // The context may still hold state from the load above, so it is cleared before being
            // used for the new file.
            std::memset(list, 0, sizeof *list);
            result = kcsInstallerCreateIcfFile(list, path.c_str());
            if (result != 0)
                return result;
        }
    }
    return 0;
}

} // namespace

// Loads one pair through its first copy, repairing that from the second if needed, so even a plain
// read may write to the volume. With a null list the work is done in a temporary context and mode
// is forced to 2; the caller then gets just the status and any records or count asked for.
int32_t LoadImpl(int pair, KcsIcfContext* list, int32_t mode, KcsIcfInfoRecord* records, uint32_t capacity,
                 uint32_t* count) {
    char16_t root[128] = {};
    int32_t result = Root(root, sizeof root);
    if (result != 0)
        return result;
    std::unique_ptr<KcsIcfContext> temporary;
    if (list == nullptr) {
        temporary.reset(new KcsIcfContext());
        list = temporary.get();
        mode = 2;
    }
    const std::u16string first = Join(root, PairName(pair, 0));
    const std::u16string second = Join(root, PairName(pair, 1));
    std::memset(list, 0, sizeof *list);
    result = kcsIcfLoad(list, first.c_str(), mode);
    if (result == -5 || result == -6) {
        INST_REPORT(L"%ls is broken.\n", L"first copy");
        if (!CopyFile(second, first))
            INST_REPORT(L"Error: CopyFileW error = %d\n", errno);
        // The retry runs even if the copy failed, and its result decides what the caller gets. The
        // context is cleared first, as the failed load may have left it partly filled.
        std::memset(list, 0, sizeof *list);
        result = kcsIcfLoad(list, first.c_str(), mode);
        if (result == -5 || result == -6)
            INST_REPORT(L"%ls is broken.\n", L"second copy");
    }
    if (result != 0)
        return result;
    if (records != nullptr) {
        result = kcsIcfGetImageInfo(list, records, capacity, count);
        if (result != 0)
            INST_REPORT(L"Error: kcsIcfGetImageInfo error = %d\n", result);
    } else if (count != nullptr) {
        // Without a record buffer the caller wants only the number of entries, so the query passes
        // a capacity of 0.
        kcsIcfGetImageInfo(list, nullptr, 0, count);
    }
    return result;
}

int32_t DeleteImpl(int pair) {
    char16_t root[128] = {};
    int32_t result = Root(root, sizeof root);
    if (result != 0)
        return result;
    std::string names[2], moved[2];
    bool done[2] = {false, false};
    for (int copy = 0; copy < 2; ++copy) {
        names[copy] = Host(Join(root, PairName(pair, copy)));
        moved[copy] = names[copy] + ".tmp";
        if (access(names[copy].c_str(), F_OK) != 0) {
            continue;
        }
        // A copy held elsewhere cannot be moved.
        int fd = -1;
        const int opened = kcsio::OpenLocked(names[copy], kcsio::Open::kReadExisting, true, &fd);
        if (opened == 0) {
            // A move refuses an existing target.
            const bool ok =
                renameat2(AT_FDCWD, names[copy].c_str(), AT_FDCWD, moved[copy].c_str(), RENAME_NOREPLACE) == 0;
            // Closed only after the rename, so the file stays open under its lock while it is
            // being moved.
            close(fd);
            if (ok) {
                done[copy] = true;
                continue;
            }
        }
        // Returns 1 when the copy is held elsewhere and -1 for other failures, including a refused
        // rename.
        result = opened == 1 ? 1 : -1;
        if (result == -1)
            INST_REPORT(L"Error Icf move error. %d\n", errno);
        // Puts back what was already moved. If ICF1 was moved and ICF2 is held, ICF1.tmp becomes
        // ICF1 again and the function returns 1 with both copies in place.
        for (int back = 0; back < copy; ++back)
            if (done[back])
                rename(moved[back].c_str(), names[back].c_str());
        return result;
    }
    for (int copy = 0; copy < 2; ++copy)
        if (done[copy])
            unlink(moved[copy].c_str());
    return 0;
}

// Replaces the whole content of both copies with the given records; nothing is merged with what
// was there. A count of 0 leaves both lists empty.
int32_t SaveImpl(const char* game_id, const char* hardware_code, int pair, const KcsImageInfo* records,
                 uint32_t count) {
    std::unique_ptr<KcsIcfContext[]> lists(new KcsIcfContext[2]());
    int32_t result = LoadDupImpl(game_id, hardware_code, pair, lists.get());
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerLoadIcfFileDupImpl error = %d\n", result);
        return result;
    }
    result = kcsInstallerLockIcfFileDup(lists.get());
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerLockIcfFileDup error = %d\n", result);
        return result;
    }
    // Both lists are edited before either is committed, so an error while deleting or adding skips
    // both commits.
    for (int copy = 0; copy < 2 && result == 0; ++copy) {
        result = kcsInstallerAllDeleteImageInfo(&lists[copy]);
        for (uint32_t i = 0; i < count && result == 0; ++i) {
            result = kcsIcfAddImageInfo(&lists[copy], &records[i]);
            if (result != 0)
                INST_REPORT(L"Error: kcsIcfAddImageInfo error = %d\n", result);
        }
    }
    if (result == 0) {
        // The second copy is committed first because LoadImpl reads the first. If work stops
        // between the commits, the first still holds the old list; if the first is damaged during
        // its own commit, the second already holds the new list and can repair it.
        result = kcsIcfCommit(&lists[1]);
        if (result == 0)
            result = kcsIcfCommit(&lists[0]);
        if (result != 0)
            INST_REPORT(L"Error: kcsIcfCommit error = %d\n", result);
    }
    // Unlocks on success and failure alike. An earlier error takes precedence over an unlock error
    // in the return value.
    const int32_t unlocked = kcsInstallerUnlockIcfFileDup(lists.get());
    if (result != 0)
        return result;
    if (unlocked != 0)
        INST_REPORT(L"Error: kcsInstallerUnlockIcfFileDup error = %d\n", unlocked);
    return unlocked;
}

} // namespace kcsinst

using namespace kcsinst;

// Tries up to ten times, back to back with no pause, and returns the last error if none succeeds.
int32_t kcsInstallerGetIcfDriveLetter(char16_t* buffer, uint32_t size) {
    int32_t result = -1;
    for (int attempt = 0; attempt < 10; ++attempt) {
        result = kcsSystemPropertyGetMountKcfs(buffer, size);
        if (result == 0)
            break;
        INST_REPORT(L"Error: kcsSystemPropertyGetMountKcfs error = %d\n", result);
    }
    return result;
}

// Binds the new file to the installer's game id and this machine's hardware code, and fails with
// -1 if that code cannot be read. Committing is left to the caller.
int32_t kcsInstallerCreateIcfFile(KcsIcfContext* list, const char16_t* path) {
    char hardware_code[3];
    if (HardwareCode(hardware_code) != 0)
        return -1;
    const int32_t result = kcsIcfCreate(list, path, KCS_INSTALLER_GAME_ID, hardware_code);
    return result;
}

// Starts the first pair afresh with two empty, committed copies. The old pair must go first: if a
// copy is held elsewhere, the 1 from the deletion is returned and nothing is created.
int32_t kcsInstallerInitIcfFile() {
    char16_t root[128] = {};
    int32_t result = Root(root, sizeof root);
    if (result != 0)
        return result;
    result = kcsInstallerDeleteIcf();
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerDeleteIcf error. %d\n", result);
        return result;
    }
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    for (int copy = 0; copy < 2; ++copy) {
        // One context serves both copies in turn, so what the first left behind is cleared before
        // the second is created.
        std::memset(list.get(), 0, sizeof *list);
        const std::u16string path = Join(root, PairName(0, copy));
        result = kcsInstallerCreateIcfFile(list.get(), path.c_str());
        if (result == 0)
            result = kcsIcfCommit(list.get());
        if (result != 0) {
            INST_REPORT(L"Error: kcsInstallerCreateIcfFile error. %d\n", result);
            return result;
        }
    }
    return 0;
}

int32_t kcsInstallerDeleteIcf() {
    return DeleteImpl(0);
}

int32_t kcsInstallerDeleteIcfb() {
    return DeleteImpl(1);
}

int32_t kcsInstallerLoadIcfFile(KcsIcfContext* list, int32_t mode, KcsIcfInfoRecord* records, uint32_t capacity,
                                uint32_t* count) {
    return LoadImpl(0, list, mode, records, capacity, count);
}

int32_t kcsInstallerLoadIcfbFile(KcsIcfContext* list) {
    return LoadImpl(1, list, 2, nullptr, 0, nullptr);
}

// lists must point to two contexts, one for each copy. If the hardware code cannot be read, loaded
// copies are checked by game id alone.
int32_t kcsInstallerLoadIcfFileDup(KcsIcfContext* lists) {
    if (lists == nullptr)
        return -3;
    char hardware_code[3];
    const bool have_code = HardwareCode(hardware_code) == 0;
    return LoadDupImpl(KCS_INSTALLER_GAME_ID, have_code ? hardware_code : nullptr, 0, lists);
}

// Takes both locks or neither: if the second fails, the first is released before the error is
// returned.
int32_t kcsInstallerLockIcfFileDup(KcsIcfContext* lists) {
    if (lists == nullptr)
        return -3;
    int32_t result = kcsIcfLock(&lists[0]);
    if (result == 0) {
        result = kcsIcfLock(&lists[1]);
        if (result != 0)
            kcsIcfUnlock(&lists[0]);
    }
    return result;
}

int32_t kcsInstallerUnlockIcfFileDup(KcsIcfContext* lists) {
    if (lists == nullptr)
        return -3;
    kcsIcfUnlock(&lists[0]);
    return kcsIcfUnlock(&lists[1]);
}

// Takes a snapshot of the records first and then deletes by record number, so removals do not
// disturb the walk. It changes the context only up to the first failure; SaveImpl commits
// afterwards.
int32_t kcsInstallerAllDeleteImageInfo(KcsIcfContext* list) {
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t count = 0;
    int32_t result = kcsIcfGetImageInfo(list, records.data(), KCS_ICF_MAX_ENTRIES, &count);
    if (result != 0) {
        INST_REPORT(L"Error: kcsIcfGetImageInfo error = %d\n", result);
        return result;
    }
    for (uint32_t i = 0; i < count && result == 0; ++i)
        result = kcsIcfDeleteImageInfo(list, records[i].number);
    return result;
}

// Null records are accepted only with a count of 0, which empties both copies.
int32_t kcsInstallerSaveIcfFile(const KcsImageInfo* records, uint32_t count) {
    if (records == nullptr && count != 0)
        return -3;
    char hardware_code[3];
    const bool have_code = HardwareCode(hardware_code) == 0;
    return SaveImpl(KCS_INSTALLER_GAME_ID, have_code ? hardware_code : nullptr, 0, records, count);
}

namespace {

// Writes the content of a loaded context to both copies of a pair. The list is only read here;
// SaveImpl opens its own two contexts for the writing.
int32_t SaveContextImpl(int pair, KcsIcfContext* list) {
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t count = 0;
    int32_t result = kcsIcfGetImageInfo(list, records.data(), KCS_ICF_MAX_ENTRIES, &count);
    if (result != 0)
        return result;
    // Only the info part is carried over, because kcsIcfAddImageInfo takes no record number.
    std::vector<KcsImageInfo> infos(count);
    for (uint32_t i = 0; i < count; ++i)
        infos[i] = records[i].info;
    // The ids come from the context itself rather than from the installer's constants, so copies
    // on disk are compared with the list being saved.
    char game_id[4], hardware_code[3];
    kcsIcfGetGameId(list, game_id);
    kcsIcfGetHardwareCode(list, hardware_code);
    return SaveImpl(game_id, hardware_code, pair, infos.data(), count);
}

} // namespace

int32_t kcsInstallerSaveIcfContext(KcsIcfContext* list) {
    return SaveContextImpl(0, list);
}

int32_t kcsInstallerSaveIcfbContext(KcsIcfContext* list) {
    return SaveContextImpl(1, list);
}

// On entry count holds the capacity of infos, on success the number written. With 5 records and a
// capacity of 3 it returns -14, leaving both infos and count unchanged.
int32_t kcsInstallerGetImageList(KcsImageInfo* infos, uint32_t* count) {
    if (infos == nullptr || count == nullptr)
        return -3;
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t n = 0;
    const int32_t result = LoadImpl(0, nullptr, 2, records.data(), KCS_ICF_MAX_ENTRIES, &n);
    if (result != 0)
        return result;
    if (n > *count)
        return -14;
    for (uint32_t i = 0; i < n; ++i)
        infos[i] = records[i].info;
    *count = n;
    return 0;
}

// Returns a pointer into text itself, not a copy: searching "a.b.c" for "." gives the position at
// index 3. An empty pattern gives the terminator, and no match gives null.
const char16_t* kcsInstallerFindLastString(const char16_t* text, const char16_t* pattern) {
    if (text == nullptr || pattern == nullptr)
        return nullptr;
    const std::u16string t(text), p(pattern);
    if (p.empty())
        return text + t.size();
    const size_t at = t.rfind(p);
    return at == std::u16string::npos ? nullptr : text + at;
}
