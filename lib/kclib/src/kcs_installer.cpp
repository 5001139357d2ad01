/*
 * Installs, verifies and removes image files on the cabinet, guided by its image list. An install
 * job merges the source's list into the cabinet's, syncs files with that list, then copies each
 * pending image from DVD or a network share and saves the list after each success. Jobs run on an
 * asynchronous thread, whose callback writes the outcome into the caller's request. Progress goes
 * to registry values that a reader can poll. A result of 3 means that more source files are
 * needed, and a network source stays locked until Release.
 */
#include <errno.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcs_system_property.h"
#include "kclib/kcy_registry.h"
#include "kcs_image_io.h"
#include "kcs_installer_internal.h"
#include "kclib/kcs_path_map.h"
#include "platform/os.h"
#include "platform/registry.h"

#define INST_REPORT(...) KCY_REPORT(kcsInstallerReportLevel, __VA_ARGS__)

using namespace kcsinst;

namespace {

constexpr const char16_t* kProgressKey = u"System\\Tavrel\\SystemProperty\\installer";
// InstallImage copies one segment at a time through a buffer of this size, so a larger segment
// makes the read fail with -3.
constexpr uint64_t kBufferSize = 262144;

// Upper bound on the reported free space; the initial value imposes none.
uint64_t g_free_limit = UINT64_MAX;
// Called with the segment number after a segment has been copied; null means no hook.
void (*g_copy_hook)(uint64_t) = nullptr;
// Set while a job runs when the cabinet's pair had to be recreated: image files are then kept.
thread_local bool g_recreated = false;

// Where a job takes its images from. The mutex descriptor holds the lock on a network share and
// stays -1 for a DVD.
struct Source {
    std::u16string directory;  // platform form, without a trailing separator
    int mutex = -1;
};

// Closing the descriptor drops the share's lock. Repeated calls do nothing, so error paths can
// call it without checking.
void Release(Source* source) {
    if (source->mutex >= 0) {
        close(source->mutex);
        source->mutex = -1;
    }
}

std::string Host(const std::u16string& path) {
    std::string host;
    kcsPathMapToHost(path.c_str(), &host);
    return host;
}

// Directory entries are Shift-JIS on the host, while the image name parser takes UTF-16.
std::u16string Wide(const std::string& narrow) {
    std::u16string out;
    plat::SjisToUtf16(narrow.data(), narrow.size(), &out);
    return out;
}

// The image-file names of a folder, in byte order.
std::vector<std::string> Names(const std::u16string& directory) {
    std::vector<std::string> names;
    const std::string host = Host(directory);
    if (host.empty() || !plat::DirectoryList(host.c_str(), &names))
        names.clear();
    // Sorting makes the choice of the first matching source file independent of the directory's
    // own order. An unreadable folder gives an empty list.
    std::sort(names.begin(), names.end());
    return names;
}

std::u16string Root() {
    char16_t root[128] = {};
    if (kcsInstallerGetIcfDriveLetter(root, sizeof root) != 0)
        return std::u16string();
    std::u16string out(root);
    // Trailing separators are removed because callers append their own: "X:\" becomes "X:". An
    // empty result means that the drive is unknown.
    while (!out.empty() && (out.back() == u'\\' || out.back() == u'/'))
        out.pop_back();
    return out;
}

// Compares a parsed file name with a list record. The identifier comes from the list itself, the
// hardware code for an OS image and the game ID otherwise. The segment range is not compared, so a
// whole image and its pieces match the same record.
bool Matches(const KcsIcfContext* list, const KcsImageInfo& info, const KcsImageNameInfo& name) {
    char id[4] = {};
    if (info.type == KCS_IMAGE_TYPE_OS) {
        if (kcsIcfGetHardwareCode(list, id) != 0)
            return false;
    } else if (kcsIcfGetGameId(list, id) != 0) {
        return false;
    }
    return name.idLength <= 4 && std::memcmp(name.id, id, name.idLength) == 0 && name.type == info.type &&
           name.version == info.version && std::memcmp(&name.timestamp, &info.timestamp, 7) == 0;
}

// The cabinet's list for this job, replaced by an empty pair when neither copy loads.
int32_t LoadCabinetList(KcsIcfContext* list, int32_t mode, KcsIcfInfoRecord* records, uint32_t* count) {
    int32_t result = kcsInstallerLoadIcfFile(list, mode, records, KCS_ICF_MAX_ENTRIES, count);
    // These two codes lead to a fresh, empty pair and a second load. The flag set here later stops
    // DeleteUnnecessaryImage, which would otherwise find no record for the files and remove them.
    if (result == -5 || result == -6) {
        g_recreated = true;
        INST_REPORT(L"Error: the list pair was recreated; image files are kept.\n");
        result = kcsInstallerInitIcfFile();
        if (result == 0)
            result = kcsInstallerLoadIcfFile(list, mode, records, KCS_ICF_MAX_ENTRIES, count);
    }
    if (result != 0)
        INST_REPORT(L"Error: kcsInstallerLoadIcfFile error = %d\n", result);
    return result;
}

// Picks the access functions for a source. Both DVD kinds share the read-only table, and a request
// type without a source gives -8.
int32_t GetSrcVtable(uint32_t type, KcsImageVtable* table) {
    switch (type) {
    case KCS_INSTALLER_REQUEST_DVD:
    case KCS_INSTALLER_REQUEST_DVD_UNSIGNED:
        return kcsImageDvdGetVtable(table);
    case KCS_INSTALLER_REQUEST_LAN:
        return kcsImageLanGetVtable(table);
    case KCS_INSTALLER_REQUEST_SYNC:
        return kcsImageKcfsGetVtable(table);
    default:
        return -8;
    }
}

KcsImageOpenArgs Args(const std::u16string& path, uint64_t segment_size) {
    KcsImageOpenArgs args{};
    args.size = sizeof args;
    // Leaves room for a terminator by cutting a longer path, so callers that must not lose the end
    // check the length themselves.
    const size_t n = std::min<size_t>(path.size(), KCS_IMAGE_PATH_LENGTH - 1);
    std::memcpy(args.path, path.data(), n * sizeof(char16_t));
    args.segmentSize = segment_size;
    return args;
}

// Opens the source, checks its signature and only then copies out the boot ID, so boot_id is not
// filled from an image that failed the check. It must have room for KCS_IMAGE_BOOT_ID_SIZE bytes.
int32_t LoadSrcImageBootId(uint32_t type, const std::u16string& path, uint8_t* boot_id) {
    KcsImageVtable table{};
    int32_t result = GetSrcVtable(type, &table);
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerGetSrcVtable error = %d\n", result);
        return result;
    }
    std::unique_ptr<KcsImageFile> file(new KcsImageFile());
    const KcsImageOpenArgs args = Args(path, 0);
    result = table.Open(file.get(), KCS_IMAGE_OPEN_READ, &args);
    if (result != 0) {
        INST_REPORT(L"Error: image file open error = %d\n", result);
        return result;
    }
    // Every source's signature is checked, whatever the request type.
    result = table.VerifySign(file.get());
    if (result != 0)
        INST_REPORT(L"Error: image file sign error = %d\n", result);
    if (result == 0) {
        result = table.GetBootId(file.get(), boot_id);
        if (result != 0)
            INST_REPORT(L"Error: image file open error = %d\n", result);
    }
    const int32_t closed = table.Close(file.get());
    // An earlier error takes precedence over one from closing.
    if (result == 0 && closed != 0) {
        INST_REPORT(L"Error: image file close error = %d\n", closed);
        result = closed;
    }
    return result;
}

// Requires the file name, the boot ID inside the file and the cabinet's list to agree before
// anything is copied. A mismatch or an unreadable boot ID gives -6.
int32_t CheckSrcImageBootId(uint32_t type, const KcsIcfContext* list, const std::u16string& path) {
    KcsImageNameInfo name{};
    if (kcsImageParseFilename(path.c_str(), &name) != 0) {
        INST_REPORT(L"Error: invalid file\n");
        return -6;
    }
    // A later piece carries no boot ID. InstallImage uses the block already in the destination for
    // it instead.
    if (name.piece && name.firstSegment != 0)
        return 0;
    static thread_local uint8_t block[KCS_IMAGE_BOOT_ID_SIZE];
    int32_t result = LoadSrcImageBootId(type, path, block);
    if (result != 0) {
        INST_REPORT(L"Error: boot id load error = %d\n", result);
        return -6;
    }
    // The base version is compared only for a generation other than 0, and seven bytes of the
    // timestamp are significant.
    if (kcsImageGetU32(block, kcs_boot_id::kVersion) != name.version ||
        block[kcs_boot_id::kGeneration] != name.generation || block[kcs_boot_id::kType] != name.type ||
        std::memcmp(block + kcs_boot_id::kTimestamp, &name.timestamp, 7) != 0 ||
        (name.generation != 0 && kcsImageGetU32(block, kcs_boot_id::kBaseVersion) != name.baseVersion))
        return -6;
    char hardware_code[3], game_id[4];
    if (kcsIcfGetHardwareCode(list, hardware_code) != 0) {
        INST_REPORT(L"Error: hardware code get error = %d\n", -1);
        return -1;
    }
    bool ok = false;
    if (name.type == KCS_IMAGE_TYPE_OS) {
        // An OS image is tied to the hardware code alone; the other types need both the game ID
        // and the hardware code to match.
        ok = std::memcmp(block + kcs_boot_id::kHardwareCode, name.id, 3) == 0 &&
             std::memcmp(block + kcs_boot_id::kHardwareCode, hardware_code, 3) == 0;
    } else {
        if (kcsIcfGetGameId(list, game_id) != 0) {
            INST_REPORT(L"Error: game id get error = %d\n", -1);
            return -1;
        }
        ok = std::memcmp(block + kcs_boot_id::kGameId, name.id, 4) == 0 &&
             std::memcmp(block + kcs_boot_id::kGameId, game_id, 4) == 0 &&
             std::memcmp(block + kcs_boot_id::kHardwareCode, hardware_code, 3) == 0;
    }
    if (!ok) {
        INST_REPORT(L"Error: invalid hardwarecode\n");
        return -6;
    }
    return 0;
}

// Drops the result, so trouble with the registry does not stop a job.
void Progress(const char16_t* name, uint64_t value) {
    kcsInstallerSetProgress(name, value);
}

// Installs one image from one source file, continuing from whatever good segments the destination
// already has. Returns 0 when the image is complete and signed, 3 when another source file is
// needed, and other codes on failure.
int32_t InstallImage(uint32_t type, const KcsIcfContext* list, const std::u16string& source_directory,
                     const KcsImageInfo& info) {
    // The first source file that names this image.
    std::u16string source;
    KcsImageNameInfo name{};
    for (const std::string& file : Names(source_directory)) {
        const std::u16string path = source_directory + u"\\" + Wide(file);
        if (kcsImageParseFilename(path.c_str(), &name) == 0 && Matches(list, info, name)) {
            source = path;
            break;
        }
    }
    // No file for this image here: the job goes on with other images and ends as incomplete.
    if (source.empty())
        return 3;
    int32_t result = CheckSrcImageBootId(type, list, source);
    if (result != 0)
        return result;
    // Pieces are collected in one destination file that carries the whole image's name.
    char16_t whole[KCS_IMAGE_PATH_LENGTH];
    if (kcsImageMakeWholeName(source.c_str(), whole, KCS_IMAGE_PATH_LENGTH) != 0)
        return -6;
    const std::u16string root = Root();
    const std::u16string destination = root + u"\\" + whole;
    // Args would silently cut a longer path and so open a different file.
    if (destination.size() >= KCS_IMAGE_PATH_LENGTH)
        return -14;
    KcsImageVtable from{}, to{};
    if ((result = GetSrcVtable(type, &from)) != 0)
        return result;
    kcsImageKcfsGetVtable(&to);
    std::unique_ptr<KcsImageFile> src(new KcsImageFile()), dst(new KcsImageFile());
    static thread_local uint8_t block[KCS_IMAGE_BOOT_ID_SIZE];
    const bool later_piece = name.piece && name.firstSegment != 0;
    if (later_piece) {
        KcsImageOpenArgs args = Args(destination, 0);
        // A later piece needs a destination started by an earlier one. Its boot ID supplies the
        // segment size with which the source piece is opened; if the file is missing, the open
        // returns -5.
        result = to.Open(dst.get(), KCS_IMAGE_OPEN_READ_WRITE, &args);
        if (result == 0)
            result = to.GetBootId(dst.get(), block);
        if (result == 0) {
            args = Args(source, kcsImageGetU64(block, kcs_boot_id::kSegmentSize));
            result = from.Open(src.get(), KCS_IMAGE_OPEN_READ, &args);
        }
    } else {
        KcsImageOpenArgs args = Args(source, 0);
        result = from.Open(src.get(), KCS_IMAGE_OPEN_READ, &args);
        if (result == 0)
            result = from.GetBootId(src.get(), block);
        if (result == 0) {
            args = Args(destination, kcsImageGetU64(block, kcs_boot_id::kSegmentSize));
            // Keeps a destination that already has a usable boot ID, so an interrupted copy can
            // continue, and starts empty otherwise.
            result = to.Open(dst.get(), KCS_IMAGE_OPEN_ALWAYS, &args);
        }
    }
    // Tests the open flags, so it fits whichever of the two opens failed.
    auto close_both = [&]() {
        if (src->open)
            from.Close(src.get());
        if (dst->open)
            to.Close(dst.get());
    };
    if (result != 0) {
        close_both();
        return result;
    }
    const uint64_t size = kcsImageGetU64(block, kcs_boot_id::kSegmentSize);
    const uint64_t count = kcsImageGetU64(block, kcs_boot_id::kSegmentCount);
    Progress(u"installer_status", 2);
    Progress(u"installed_segs", 0);
    Progress(u"num_segs", count);
    uint64_t first_bad = 0;
    // Counts the good segments from the start. If 40 of 100 pass, copying resumes at segment 40;
    // an empty destination fails at once and copying starts at 0, which brings the checksum table
    // over first.
    while (first_bad < count && kcsImageFileVerify(dst.get(), first_bad) == 0)
        Progress(u"installed_segs", ++first_bad);
    if (first_bad < count) {
        uint64_t end = count;
        if (name.piece) {
            // The piece would leave a gap: with good segments up to 29, a piece starting at 40
            // cannot continue the file.
            if (first_bad < name.firstSegment) {
                close_both();
                return -6;
            }
            end = std::min(count, name.firstSegment + name.segmentCount);
            // The destination already has everything this piece offers, so a later piece is
            // wanted.
            if (first_bad >= end) {
                close_both();
                return 3;
            }
        }
        uint64_t free_bytes = 0;
        result = kcsInstallerGetKcfsFreeSpace(&free_bytes);
        // Dividing the free space avoids an overflowing product. With 1000000 bytes free and
        // 262144-byte segments, 3 fit and a need for 4 gives -15.
        if (result == 0 && (end - first_bad) > free_bytes / size)
            result = -15;
        std::vector<uint8_t> buffer(kBufferSize);
        for (uint64_t s = first_bad; s < end && result == 0; ++s) {
            // Both sides take image-wide segment numbers; the file layer converts them to offsets
            // inside a piece.
            result = from.Read(src.get(), s, 1, buffer.data(), buffer.size());
            if (result == 0)
                result = to.Write(dst.get(), s, 1, buffer.data(), buffer.size());
            if (result == 0) {
                Progress(u"installed_segs", s + 1);
                if (g_copy_hook != nullptr)
                    g_copy_hook(s);
            }
        }
        // Once the last segment is in place, the segments written in this run are read back and
        // checked. Those before first_bad already passed above.
        if (result == 0 && end == count) {
            Progress(u"installer_status", 3);
            Progress(u"installed_segs", first_bad + 1);
            for (uint64_t s = first_bad; s < count && result == 0; ++s) {
                result = kcsImageFileVerify(dst.get(), s);
                Progress(u"installed_segs", s + 1);
            }
        } else if (result == 0) {
            // This piece is copied in full, but the image goes on beyond it.
            result = 3;
        }
    }
    // The destination must be closed before the reopen below, as opening an open file returns -2.
    // The reopen also loads the boot ID as it now stands on disk.
    close_both();
    if (result == 0) {
        // The copy itself must carry the signature before it counts as installed.
        const KcsImageOpenArgs args = Args(destination, 0);
        int32_t signed_ok = to.Open(dst.get(), KCS_IMAGE_OPEN_READ, &args);
        if (signed_ok == 0) {
            signed_ok = to.VerifySign(dst.get());
            to.Close(dst.get());
        }
        if (signed_ok != 0) {
            INST_REPORT(L"Error: installed image sign error = %d\n", signed_ok);
            result = -6;
        }
    }
    return result;
}

// The argument is a run of zero-terminated host names ended by an empty one, at most 514 units
// long. The hosts are tried in order, and the first whose share can be locked and whose list loads
// becomes the source. Returns 1 when none will do. The status value is 4 during the search and 1
// afterwards.
int32_t LoadLanSource(KcsIcfContext* list, const uint8_t* argument, Source* source) {
    if (kcsInstallerSetProgress(u"installer_status", 4) != 0)
        INST_REPORT(L"Error: kcsInstallerSetProgress error &d\n");
    const char16_t* hosts = reinterpret_cast<const char16_t*>(argument);
    const size_t limit = 1028 / sizeof(char16_t);
    int32_t result = 1;
    for (size_t at = 0; at < limit && hosts[at] != 0;) {
        std::u16string host;
        while (at < limit && hosts[at] != 0)
            host += hosts[at++];
        // Steps over the terminator. For A, 0, B, 0, 0 the names start at 0 and 2, and the zero at
        // 4 ends the loop.
        ++at;
        // A separator inside the name would change which path the share name is appended to.
        if (host.find_first_of(u"\\/") != std::u16string::npos)
            continue;
        const std::u16string share = u"\\\\" + host + u"\\" + kcsInstallerGetShareName();
        const std::string share_host = Host(share);
        if (share_host.empty() || !plat::DirectoryExists(share_host.c_str()))
            continue;
        int mutex = -1;
        // The lock is exclusive although the file is opened for reading, so one client at a time
        // uses the share. A busy share is passed over, not waited for.
        if (kcsio::OpenLocked(share_host + "/MUTEX", kcsio::Open::kReadExisting, true, &mutex) != 0) {
            INST_REPORT(L"Error: Mutex File Create Error %d\n", errno);
            continue;
        }
        std::memset(list, 0, sizeof *list);
        int32_t loaded = kcsIcfLoad(list, (share + u"\\ICF1").c_str(), 2);
        if (loaded != 0) {
            // The second copy of the list is tried from a cleared context, without leftovers of
            // the failed load.
            std::memset(list, 0, sizeof *list);
            loaded = kcsIcfLoad(list, (share + u"\\ICF2").c_str(), 2);
        }
        std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
        uint32_t count = 0;
        if (loaded == 0)
            loaded = kcsIcfGetImageInfo(list, records.data(), KCS_ICF_MAX_ENTRIES, &count);
        if (loaded != 0) {
            // Unlocks this share before moving on to the next host.
            close(mutex);
            continue;
        }
        // Keeps only foreground images that the server itself has installed, so the merge does not
        // ask for files it lacks. The loop runs over the copied records while entries are deleted
        // from the list.
        for (uint32_t i = 0; i < count; ++i)
            if (records[i].info.status != KCS_ICF_STATUS_INSTALLED || records[i].info.slot != KCS_ICF_SLOT_FOREGROUND)
                kcsIcfDeleteImageInfo(list, records[i].number);
        source->directory = share;
        source->mutex = mutex;
        result = 0;
        break;
    }
    if (kcsInstallerSetProgress(u"installer_status", 1) != 0)
        INST_REPORT(L"Error: kcsInstallerSetProgress error &d\n");
    return result;
}

int32_t LoadSrcIcfFile(KcsIcfContext* list, KcsInstallerRequest* request, Source* source) {
    if (request->type == KCS_INSTALLER_REQUEST_DVD || request->type == KCS_INSTALLER_REQUEST_DVD_UNSIGNED) {
        const char16_t* path = reinterpret_cast<const char16_t*>(request->argument);
        const uint32_t length = kcsImageTextLength(path, 1028 / 2);
        // The path has no terminator within the argument.
        if (length >= 1028 / 2)
            return -6;
        const std::u16string text(path, length);
        const size_t slash = text.find_last_of(u"\\/");
        if (slash == std::u16string::npos)
            return -6;
        // The images are looked for in the folder of the list file. This is set before the list is
        // loaded, so it is valid even when the load fails.
        source->directory = text.substr(0, slash);
        std::memset(list, 0, sizeof *list);
        return kcsIcfLoad(list, text.c_str(), 2);
    }
    if (request->type == KCS_INSTALLER_REQUEST_LAN)
        return LoadLanSource(list, request->argument, source);
    return -8;
}

// Merges the source's list into the cabinet's and saves it, which is how new images become known
// to the job. On failure the source may still hold its lock, and the caller has to release it.
int32_t UpdataKcfsIcf(KcsInstallerRequest* request, Source* source) {
    std::unique_ptr<KcsIcfContext> cabinet(new KcsIcfContext()), from(new KcsIcfContext());
    int32_t result = LoadCabinetList(cabinet.get(), 1, nullptr, nullptr);
    if (result != 0) {
        INST_REPORT(L"Error: Icf Load error = %d\n", result);
        return result;
    }
    result = LoadSrcIcfFile(from.get(), request, source);
    // For this DVD type -5 means nothing to merge: the cabinet's list stays as it is and the job
    // goes on with entries already pending.
    if (result == -5 && request->type == KCS_INSTALLER_REQUEST_DVD)
        return 0;
    if (result != 0)
        return result;
    result = kcsIcfMerge(from.get(), cabinet.get());
    if (result != 0)
        return result;
    return kcsInstallerSaveIcfContext(cabinet.get());
}

// Checks that each record marked as installed has a file with a matching name, without reading the
// file. Pending records may lack one. Returns -5 at the first that is missing.
int32_t IsExistImage() {
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t count = 0;
    int32_t result = LoadCabinetList(list.get(), 2, records.data(), &count);
    if (result != 0)
        return result;
    const std::u16string root = Root();
    std::vector<KcsImageNameInfo> names;
    for (const std::string& file : Names(root)) {
        KcsImageNameInfo name{};
        if (kcsImageParseFilename(Wide(file).c_str(), &name) == 0)
            names.push_back(name);
        // More image names than a list can hold end the check with -14.
        if (names.size() > KCS_ICF_MAX_ENTRIES) {
            INST_REPORT(L"Error: kcsInstallerFindImage error = %d\n", -14);
            return -14;
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].info.status != KCS_ICF_STATUS_INSTALLED)
            continue;
        bool found = false;
        for (const KcsImageNameInfo& name : names)
            found = found || Matches(list.get(), records[i].info, name);
        if (!found)
            return -5;
    }
    return 0;
}

// Removes image files that match no record. A record that is still pending also protects its file,
// so a partly copied image survives for the next run.
int32_t DeleteUnnecessaryImage() {
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t count = 0;
    int32_t result = LoadCabinetList(list.get(), 2, records.data(), &count);
    if (result != 0)
        return result;
    if (g_recreated) {
        // A pair recreated from nothing says nothing about the files: they stay.
        INST_REPORT(L"Warning: list pair recreated, no image file deleted.\n");
        return 0;
    }
    const std::u16string root = Root();
    for (const std::string& file : Names(root)) {
        KcsImageNameInfo name{};
        // Files whose names do not parse as image names are left alone.
        if (kcsImageParseFilename(Wide(file).c_str(), &name) != 0)
            continue;
        bool named = false;
        for (uint32_t i = 0; i < count && !named; ++i)
            named = Matches(list.get(), records[i].info, name);
        if (!named)
            unlink(Host(root + u"\\" + Wide(file)).c_str());
    }
    return 0;
}

// Checks one installed file: its identifiers against the list, then its segments in order up to
// the first failure. A damaged segment gives -11, and so does an unusable boot ID, through the
// open itself.
int32_t VerifyImpl(const std::u16string& path, const KcsIcfContext* list) {
    Progress(u"num_segs", 0);
    Progress(u"installed_segs", 0);
    KcsImageVtable table{};
    kcsImageKcfsGetVtable(&table);
    std::unique_ptr<KcsImageFile> file(new KcsImageFile());
    const KcsImageOpenArgs args = Args(path, 0);
    int32_t result = table.Open(file.get(), KCS_IMAGE_OPEN_READ, &args);
    if (result != 0) {
        INST_REPORT(L"Error: open image file error = %d\n", result);
        return result;
    }
    static thread_local uint8_t block[KCS_IMAGE_BOOT_ID_SIZE];
    result = table.GetBootId(file.get(), block);
    if (result != 0)
        INST_REPORT(L"Error: get bootId error = %d\n", result);
    if (result == 0) {
        const uint64_t count = kcsImageGetU64(block, kcs_boot_id::kSegmentCount);
        Progress(u"num_segs", count);
        char hardware_code[3] = {}, game_id[4] = {};
        kcsIcfGetHardwareCode(list, hardware_code);
        kcsIcfGetGameId(list, game_id);
        if (std::memcmp(block + kcs_boot_id::kHardwareCode, hardware_code, 3) != 0 ||
            (block[kcs_boot_id::kType] != KCS_IMAGE_TYPE_OS &&
             std::memcmp(block + kcs_boot_id::kGameId, game_id, 4) != 0)) {
            INST_REPORT(L"Error: BootId have invalid gameId or hardwareCode\n");
            result = -6;
        }
        for (uint64_t s = 0; s < count && result == 0; ++s) {
            result = table.Verify(file.get(), s);
            Progress(u"installed_segs", s + 1);
        }
    }
    table.Close(file.get());
    return result;
}

} // namespace

void kcsInstallerTestSetFreeSpaceLimit(uint64_t bytes) {
    g_free_limit = bytes;
}

void kcsInstallerTestSetCopyHook(void (*hook)(uint64_t)) {
    g_copy_hook = hook;
}

const char16_t* kcsInstallerGetShareName() {
    return u"kcfs_share$";
}

// Reports the space left on the image drive, held down to the test limit when one is set.
int32_t kcsInstallerGetKcfsFreeSpace(uint64_t* free_bytes) {
    if (free_bytes == nullptr)
        return -3;
    const std::u16string root = Root();
    if (root.empty()) {
        INST_REPORT(L"Error: kcsInstallerGetIcfDriveLetter error = %d\n", -1);
        return -1;
    }
    struct statvfs info {};
    if (statvfs(Host(root + u"\\").c_str(), &info) != 0) {
        INST_REPORT(L"Error: GetDiskFreeSpaceW error = %d\n", errno);
        return -1;
    }
    // Counts the blocks open to ordinary users, widened before the multiplication: 1000 blocks of
    // 4096 bytes give 4096000.
    const uint64_t bytes = uint64_t(info.f_bavail) * uint64_t(info.f_frsize);
    *free_bytes = std::min(bytes, g_free_limit);
    return 0;
}

// Fills name_infos with the parsed image names of a folder in sorted order. If there are more than
// capacity, the first ones are kept, *count equals capacity and the result is -14.
int32_t kcsInstallerFindImage(const char16_t* directory, KcsImageNameInfo* name_infos, uint32_t capacity,
                              uint32_t* count) {
    if (directory == nullptr || name_infos == nullptr || count == nullptr || capacity == 0)
        return -3;
    uint32_t n = 0;
    for (const std::string& file : Names(directory)) {
        KcsImageNameInfo name{};
        if (kcsImageParseFilename(Wide(file).c_str(), &name) != 0)
            continue;
        if (n == capacity) {
            *count = n;
            return -14;
        }
        name_infos[n++] = name;
    }
    *count = n;
    return 0;
}

// Opens the key, writes one value and closes it again, with up to ten attempts and a pause between
// them. An error on closing is only reported, because the value has been set by then.
int32_t kcsInstallerSetProgress(const char16_t* value_name, uint64_t value) {
    if (value_name == nullptr)
        return -3;
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            plat::Sleep(1);
        KcyRegistry key{};
        KcyStatus status = kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(), kProgressKey, plat::kRegAllAccess, true);
        if (kcyStatusIsFailure(status)) {
            INST_REPORT(L"Error: kcyRegistryOpen error = %d\n", int(status));
            continue;
        }
        kcyRegistrySetRetryOption(&key, 10);
        status = kcyRegistrySetEntryDataInteger(&key, value_name, value);
        const KcyStatus closed = kcyRegistryClose(&key);
        if (kcyStatusIsFailure(status)) {
            INST_REPORT(L"Error: kcyRegistrySetEntryDataInteger error = %d\n", int(status));
            continue;
        }
        if (kcyStatusIsFailure(closed))
            INST_REPORT(L"Error: kcyRegistryClose error = %d\n", int(closed));
        return 0;
    }
    return -1;
}

int32_t kcsInstallerGetProgress(KcsInstallerProgress* progress) {
    if (progress == nullptr)
        return -3;
    // The order is tied to the indexes used below when the values are copied into the result.
    static const char16_t* const kNames[6] = {u"num_segs", u"installed_segs", u"num_images", u"installed_images",
                                              u"image_type", u"installer_status"};
    for (int attempt = 0; attempt < 10; ++attempt) {
        if (attempt > 0)
            plat::Sleep(1);
        KcyRegistry key{};
        KcyStatus status = kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(), kProgressKey, plat::kRegRead, false);
        if (kcyStatusIsFailure(status)) {
            INST_REPORT(L"Error: kcyRegistryOpen error = %d\n", int(status));
            continue;
        }
        kcyRegistrySetRetryOption(&key, 10);
        uint64_t values[6] = {};
        bool ok = true;
        // Stops at the first value that cannot be read, and the whole set is then read again. The
        // caller's struct is written only after six good reads.
        for (int i = 0; i < 6 && ok; ++i) {
            status = kcyRegistryGetEntryDataLargeInteger(&key, kNames[i], &values[i]);
            ok = !kcyStatusIsFailure(status);
        }
        const KcyStatus closed = kcyRegistryClose(&key);
        if (!ok) {
            INST_REPORT(L"Error: kcyRegistryGetEntryDataLargeInteger error = %d\n", int(status));
            continue;
        }
        if (kcyStatusIsFailure(closed))
            INST_REPORT(L"Error: kcyRegistryClose error = %d\n", int(closed));
        progress->numSegs = values[0];
        progress->installedSegs = values[1];
        progress->numImages = uint32_t(values[2]);
        progress->installedImages = uint32_t(values[3]);
        progress->imageType = uint32_t(values[4]);
        progress->installerStatus = uint32_t(values[5]);
        return 0;
    }
    return -1;
}

// The presence check comes first, so that nothing is deleted while an installed image is missing.
int32_t kcsInstallerSync() {
    int32_t result = IsExistImage();
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerIsExistImage error = %d\n", result);
        return result;
    }
    result = DeleteUnnecessaryImage();
    if (result != 0)
        INST_REPORT(L"Error: kcsInstallerDeleteUnnecessaryImage error = %d\n", result);
    return result;
}

// Checks the installed images against their checksums. With repair set, a damaged one is marked
// pending so that a later job copies it again, and the result is still -11 to report the damage.
int32_t kcsInstallerVerify(uint32_t repair) {
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t count = 0;
    // Mode 1 is used here and elsewhere when the list is going to be saved, mode 2 when it is just
    // read.
    int32_t result = kcsInstallerLoadIcfFile(list.get(), repair ? 1 : 2, records.data(), KCS_ICF_MAX_ENTRIES, &count);
    if (result != 0) {
        INST_REPORT(L"Error:kcsInstallerLoadIcfFile error = %d\n", result);
        return result;
    }
    if (count == 0)
        return 0;
    Progress(u"num_images", count);
    Progress(u"installed_images", 0);
    Progress(u"installer_status", 3);
    Progress(u"num_segs", 0);
    Progress(u"installed_segs", 0);
    const std::u16string root = Root();
    const std::vector<std::string> files = Names(root);
    if (files.empty())
        return -5;
    uint32_t counted = 0;
    bool repaired = false;
    for (const std::string& file : files) {
        KcsImageNameInfo name{};
        const std::u16string path = root + u"\\" + Wide(file);
        if (kcsImageParseFilename(path.c_str(), &name) != 0)
            continue;
        const KcsIcfInfoRecord* entry = nullptr;
        for (uint32_t i = 0; i < count && entry == nullptr; ++i)
            if (Matches(list.get(), records[i].info, name))
                entry = &records[i];
        if (entry == nullptr)
            continue;
        // Pending images with a file are counted too, though their contents are not checked, since
        // the total is compared with the number of records below.
        Progress(u"installed_images", ++counted);
        if (entry->info.status != KCS_ICF_STATUS_INSTALLED)
            continue;
        const int32_t checked = VerifyImpl(path, list.get());
        // Marks the image and carries on with the next file. Without repair the first damaged
        // image ends the loop.
        if (checked == -11 && repair) {
            result = kcsIcfSetImageInfoStatus(list.get(), entry->number, KCS_ICF_STATUS_PENDING, entry->info.slot);
            if (result != 0)
                break;
            repaired = true;
        } else if (checked != 0) {
            result = checked;
            break;
        }
    }
    Progress(u"installer_status", 0);
    // With 3 records and 2 matching files the counts differ and the result is -5.
    if (result == 0 && counted != count) {
        INST_REPORT(L"Error: image file doesn't exist\n");
        result = -5;
    }
    if (result != 0)
        return result;
    if (repaired) {
        // Saved once after the loop. An error during the loop returns earlier and drops the marks
        // made so far.
        result = kcsInstallerSaveIcfContext(list.get());
        return result != 0 ? result : -11;
    }
    return 0;
}

// Runs one job from start to end on the calling thread. Sync and verify requests need no source;
// the rest go through merge, sync, copy and a final sync. From the merge on, each exit has to
// release the source.
int32_t kcsInstallerStartImpl(KcsInstallerRequest* request) {
    if (request == nullptr)
        return -3;
    // The flag belongs to the thread and outlasts a job, so it is reset before the next one.
    g_recreated = false;
    if (request->type == KCS_INSTALLER_REQUEST_SYNC)
        return kcsInstallerSync();
    if (request->type == KCS_INSTALLER_REQUEST_VERIFY) {
        uint32_t repair = 0;
        // Copied out because the argument is a plain byte array.
        std::memcpy(&repair, request->argument, sizeof repair);
        return kcsInstallerVerify(repair);
    }
    Source source;
    int32_t result = UpdataKcfsIcf(request, &source);
    if (result != 0) {
        Release(&source);
        return result;
    }
    // Before any copying, this stops the job if an installed image has lost its file, and it frees
    // the space of files that no record names.
    result = kcsInstallerSync();
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerSync error = %d\n", result);
        Release(&source);
        return result;
    }
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t count = 0;
    result = kcsInstallerLoadIcfFile(list.get(), 1, records.data(), KCS_ICF_MAX_ENTRIES, &count);
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerLoadIcfFile error = %d\n", result);
        Release(&source);
        return result;
    }
    // A separate copy, so the status changes made while installing do not disturb the loop.
    std::vector<KcsIcfInfoRecord> pending;
    for (uint32_t i = 0; i < count; ++i)
        if (records[i].info.status == KCS_ICF_STATUS_PENDING)
            pending.push_back(records[i]);
    Progress(u"num_images", pending.size());
    Progress(u"installed_images", 0);
    bool incomplete = false;
    uint64_t installed = 0;
    int32_t failure = 0;
    // OS images go first, then options, then applications, whatever their order in the list.
    for (uint8_t type : {uint8_t(KCS_IMAGE_TYPE_OS), uint8_t(KCS_IMAGE_TYPE_OPTION), uint8_t(KCS_IMAGE_TYPE_APP)}) {
        if (failure != 0)
            break;
        Progress(u"image_type", type);
        for (const KcsIcfInfoRecord& r : pending) {
            if (r.info.type != type)
                continue;
            const int32_t one = InstallImage(request->type, list.get(), source.directory, r.info);
            if (one == 0) {
                kcsIcfSetImageInfoStatus(list.get(), r.number, KCS_ICF_STATUS_INSTALLED, r.info.slot);
                // Saving after each image means that an interrupted job does not repeat the
                // finished ones.
                kcsInstallerSaveIcfContext(list.get());
                Progress(u"installed_images", ++installed);
            } else if (one == 3) {
                // A missing piece does not hold up the other images, whereas a real failure ends
                // both loops.
                incomplete = true;
            } else {
                failure = one;
                break;
            }
        }
    }
    // The source is no longer needed, so other clients can use the share during the final sync.
    Release(&source);
    if (failure != 0)
        return failure;
    if (incomplete)
        return 3;
    return kcsInstallerSync();
}

KcyStatus kcsInstallerCallbackFunc(void* argument, uint32_t size, uint32_t, uint32_t) {
    if (argument == nullptr || size < sizeof(KcsInstallerRequest*)) {
        INST_REPORT(L"Error: Maybe library bug.\n");
        return KCY_STATUS_NG;
    }
    KcsInstallerRequest* request = nullptr;
    // The argument holds the bytes of a pointer to the request, as passed by kcsInstallerStart,
    // not the request itself.
    std::memcpy(&request, argument, sizeof request);
    if (request == nullptr) {
        INST_REPORT(L"Error: invalid param error\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    kcsInstallerSetProgress(u"installer_status", 1);
    int32_t result = kcsInstallerStartImpl(request);
    kcsInstallerSetProgress(u"installer_status", 0);
    // A failed segment read from a network source is reported like a server that could not be
    // found.
    if (request->type == KCS_INSTALLER_REQUEST_LAN && result == -9)
        result = 1;
    request->result = result;
    // No server (1) and an incomplete install (3) are ordinary outcomes, told apart through
    // request->result.
    return (result == 0 || result == 1 || result == 3) ? KCY_STATUS_OK : KCY_STATUS_NG;
}

// Creates the thread type to which kcsInstallerStart hands its jobs.
KcyStatus kcsInstallerInit() {
    return kcyAsyncCreateThread(KCS_INSTALLER_THREAD_TYPE, 2);
}

KcyStatus kcsInstallerExit() {
    return kcyAsyncDeleteThread(KCS_INSTALLER_THREAD_TYPE);
}

KcyStatus kcsInstallerStart(KcsInstallerRequest* request, KcyAsyncObject* async_request) {
    if (request == nullptr)
        return KCY_STATUS_ERR_INVALID_PARAM;
    // Just the pointer is handed over, so the request must stay alive until the job has finished;
    // the callback also writes the result into it.
    KcsInstallerRequest* pointer = request;
    return kcyAsyncSetCallbackFunc(async_request, KCS_INSTALLER_THREAD_TYPE, kcsInstallerCallbackFunc, &pointer,
                                   sizeof pointer);
}

// Empties the cabinet's list and then queues a sync, which deletes the image files because no
// record names them any more. The caller's request is overwritten to become that sync job.
KcyStatus kcsInstallerUninstallImage(KcsInstallerRequest* request, KcyAsyncObject* async_request) {
    if (request == nullptr)
        return KCY_STATUS_ERR_INVALID_PARAM;
    std::memset(request, 0, sizeof *request);
    request->type = KCS_INSTALLER_REQUEST_SYNC;
    int32_t result = kcsInstallerDeleteIcfb();
    if (result != 0) {
        request->result = result;
        INST_REPORT(L"Error: Icfb delete error = %d\n", result);
        return KCY_STATUS_NG;
    }
    result = kcsInstallerSaveIcfFile(nullptr, 0);
    request->result = result;
    // The caller sees success with a result of 1 here, and no job has been queued.
    if (result == 1)
        return KCY_STATUS_OK;
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerSaveIcfFile error = %d\n", result);
        return KCY_STATUS_NG;
    }
    return kcsInstallerStart(request, async_request);
}

// Removes the record of one foreground option image and saves the list. The file itself stays
// until the next sync finds that no record names it. Returns -5 when the list has no such image.
int32_t kcsInstallerUninstallOptionImage(const KcsImageInfo* info) {
    if (info == nullptr) {
        INST_REPORT(L"Error: invalid param\n");
        return -3;
    }
    if (info->type != KCS_IMAGE_TYPE_OPTION || info->slot != KCS_ICF_SLOT_FOREGROUND) {
        INST_REPORT(L"Error: format type error\n");
        return -6;
    }
    std::unique_ptr<KcsIcfContext> list(new KcsIcfContext());
    std::vector<KcsIcfInfoRecord> records(KCS_ICF_MAX_ENTRIES);
    uint32_t count = 0;
    int32_t result = kcsInstallerLoadIcfFile(list.get(), 1, records.data(), KCS_ICF_MAX_ENTRIES, &count);
    if (result != 0) {
        INST_REPORT(L"Error: kcsInstallerLoadIcfFile error = %d\n", result);
        return result;
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (records[i].info.slot == KCS_ICF_SLOT_FOREGROUND && kcsIcfSameImage(records[i].info, *info)) {
            kcsIcfDeleteImageInfo(list.get(), records[i].number);
            return kcsInstallerSaveIcfContext(list.get());
        }
    }
    return -5;
}
