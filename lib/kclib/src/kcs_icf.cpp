/*
 * Keeps a list of image entries in an encrypted file and edits it in memory. The file is a 64-byte
 * header followed by 64-byte entries, which a load decrypts and checks against the size, count and
 * checksums in the header. The entries live in a pool inside the context, linked as a chain whose
 * length must equal the header's count. Create or load comes first; edits and merges then change
 * memory alone until kcsIcfCommit checks the rules, rebuilds the header and writes the file. A
 * lock keeps a descriptor open across calls, and commit writes through it.
 */
#include "kclib/kcs_icf.h"

#include <errno.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcs_aes.h"
#include "kclib/kcs_image.h"
#include "kcs_image_io.h"
#include "kclib/kcs_path_map.h"
#include "platform/crypto.h"

int32_t kcsIcfReportLevel = 0;

namespace {

// Byte offsets in the header. The file checksum stands at offset 0 and covers what follows it. The
// game id takes 4 bytes and the hardware code 3.
constexpr size_t kCount = 16, kSize = 4, kGameId = 24, kHardwareCode = 28, kForeground = 32;

#define ICF_REPORT(...) KCY_REPORT(kcsIcfReportLevel, __VA_ARGS__)

// Checksum of one entry on its own. These are combined by XOR, so the foreground value does not
// depend on the order of entries, unlike the file checksum, which runs on from entry to entry.
uint32_t EntryCrc(const KcsImageInfo& info) {
    return kcsio::Crc32(&info, sizeof info, 0);
}

bool SameTimestamp(const KcyTimestamp& a, const KcyTimestamp& b) {
    return a.year == b.year && a.month == b.month && a.day == b.day && a.hour == b.hour && a.minute == b.minute &&
           a.second == b.second;
}

// Equal in the sense of the add: the same image, or two options of one slot and version.
bool Equal(const KcsImageInfo& a, const KcsImageInfo& b) {
    if (kcsIcfSameImage(a, b))
        return true;
    // Options clash even when their timestamps differ: two options of version 5 in slot 1 are
    // equal here, but in slots 1 and 2 they are not, unless they are the same image.
    return a.type == KCS_IMAGE_TYPE_OPTION && b.type == KCS_IMAGE_TYPE_OPTION && a.slot == b.slot &&
           a.version == b.version;
}

uint32_t Count(const KcsIcfContext* c) {
    return kcsImageGetU32(c->header, kCount);
}

// The chain, or false when it does not match the header's count.
bool Chain(KcsIcfContext* c, std::vector<KcsIcfEntry*>* out) {
    out->clear();
    const uint32_t count = Count(c);
    for (KcsIcfEntry* e = c->first; e != nullptr; e = e->next) {
        // Tested before each push, so a chain that loops back on itself still ends. With a count
        // of 2, a third entry fails here; with a count of 3, a chain of two fails at the final
        // comparison.
        if (out->size() >= count || out->size() >= KCS_ICF_MAX_ENTRIES)
            return false;
        out->push_back(e);
    }
    return out->size() == count;
}

// Common entry check of the operations on a whole list: -3 for null, -4 when not created or
// loaded, -6 when chain and count disagree. The vector it fills is a snapshot, which lets callers
// unlink entries while they loop over it.
int32_t CheckContext(KcsIcfContext* c, std::vector<KcsIcfEntry*>* chain) {
    if (c == nullptr) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    if (!c->init) {
        ICF_REPORT(L"Error: no init context\n");
        return -4;
    }
    if (!Chain(c, chain)) {
        ICF_REPORT(L"Error: Invalid ImageInfoList \n");
        return -6;
    }
    return 0;
}

KcsIcfEntry* TakeEntry(KcsIcfContext* c) {
    for (uint32_t i = 0; i < KCS_ICF_MAX_ENTRIES; ++i) {
        // A pool place is free unless its number equals its index plus one, so a zeroed context
        // starts with an empty pool. The lowest free place is taken: after number 2 is deleted,
        // the next entry gets number 2 again. A caller must not keep a number past its deletion.
        if (c->pool[i].number != i + 1) {
            std::memset(&c->pool[i], 0, sizeof c->pool[i]);
            c->pool[i].number = i + 1;
            return &c->pool[i];
        }
    }
    return nullptr;
}

void Append(KcsIcfContext* c, KcsIcfEntry* entry) {
    // Walking the address of the link rather than the entry lets an empty list and a longer one
    // share the same code. Entries go to the tail, so the file order is kept.
    KcsIcfEntry** at = &c->first;
    while (*at != nullptr)
        at = &(*at)->next;
    *at = entry;
    entry->next = nullptr;
    kcsImageSetU32(c->header, kCount, Count(c) + 1);
}

void Unlink(KcsIcfContext* c, KcsIcfEntry* entry) {
    for (KcsIcfEntry** at = &c->first; *at != nullptr; at = &(*at)->next) {
        if (*at == entry) {
            *at = entry->next;
            entry->next = nullptr;
            // Zero never equals an index plus one, so this frees the pool place. The entry's info
            // stays as it was until TakeEntry hands the place out again.
            entry->number = 0;
            kcsImageSetU32(c->header, kCount, Count(c) - 1);
            return;
        }
    }
}

// Key, IV and a keyed cipher for one load or write.
struct ListCipher {
    KcsAesContext aes{};
    // Each Decrypt or Encrypt call gets this same writable buffer. Load and write both handle the
    // header first and then the entries in file order with one cipher object, and the two orders
    // must stay alike.
    uint8_t iv[16] = {};
    int32_t result = 0;

    // A constructor can't return a code, so the first failure is kept in result, and users must
    // test it before the first Encrypt or Decrypt. The local key is wiped whether loading or
    // setting it succeeds or fails.
    ListCipher() {
        uint8_t key[16];
        result = kcsAesInitialize(&aes);
        if (result != 0) {
            ICF_REPORT(L"Error: kcsAesInitialize error=%d\n", result);
            return;
        }
        if (kcsKeyGetListKey(key, iv) != 0) {
            plat::Cleanse(key, sizeof key);
            result = -1;
            ICF_REPORT(L"Error: Get ICF Key error=%d\n", result);
            return;
        }
        result = kcsAesSetKey(&aes, key, sizeof key);
        plat::Cleanse(key, sizeof key);
        if (result != 0)
            ICF_REPORT(L"Error: kcsAesSetKey error=%d\n", result);
    }
    // Runs on each early return of a load or write, so the cipher is released and the IV wiped
    // without cleanup code there.
    ~ListCipher() {
        kcsAesFinalize(&aes);
        plat::Cleanse(iv, sizeof iv);
    }
    // Handles one 64-byte unit, the size of the header and of an entry, which is four AES blocks.
    // A wrong length counts as a format error, -6, whereas Encrypt reports -1 for it.
    int32_t Decrypt(const uint8_t* in, uint8_t* out) {
        uint32_t written = 0;
        const int32_t r = kcsAesDecryptCbc(&aes, iv, 16, in, 64, out, 64, &written);
        if (r != 0) {
            ICF_REPORT(L"Error: kcyAesDecryptCbc Error = %d\n", r);
            return -1;
        }
        if (written != 64) {
            ICF_REPORT(L"Error: kcsAesDecryptCbc crypt size Error\n");
            return -6;
        }
        return 0;
    }
    int32_t Encrypt(const uint8_t* in, uint8_t* out) {
        uint32_t written = 0;
        const int32_t r = kcsAesEncryptCbc(&aes, iv, 16, in, 64, out, 64, &written);
        if (r != 0) {
            ICF_REPORT(L"Error: kcsAesEncryptCbc Error = %d\n", r);
            return -1;
        }
        if (written != 64) {
            ICF_REPORT(L"Error: kcsAesEncryptCbc crypt size Error\n");
            return -1;
        }
        return 0;
    }
};

// Maps the path to the host and opens it through the locking helper. It returns 0 with a
// descriptor, 1 when another holder has the lock, -5 for a missing file that must exist, -7 when a
// new file is already there and -1 otherwise. The caller closes the descriptor.
int32_t CreateIcfFile(const char16_t* path, bool must_exist, bool write, bool create_new, int* fd) {
    std::string host;
    if (!kcsPathMapToHost(path, &host)) {
        ICF_REPORT(L"Error: CreateFileW error=%d\n", EINVAL);
        return -1;
    }
    // create_new outranks the other flags, and without must_exist the write flag has no effect.
    // Commit without a lock passes must_exist = false and so gets kOpenAlways.
    kcsio::Open how = write ? kcsio::Open::kWriteExisting : kcsio::Open::kReadExisting;
    if (create_new)
        how = kcsio::Open::kCreateNew;
    else if (!must_exist)
        how = kcsio::Open::kOpenAlways;
    const int opened = kcsio::OpenLocked(host, how, true, fd);
    if (opened == 0)
        return 0;
    if (opened == 1) {
        ICF_REPORT(L"Error: Locked ICF\n");
        return 1;
    }
    if (opened == -ENOENT && must_exist) {
        ICF_REPORT(L"Error: File not found\n");
        return -5;
    }
    if (opened == -EEXIST) {
        ICF_REPORT(L"Error: File exists\n");
        return -7;
    }
    ICF_REPORT(L"Error: CreateFileW error=%d\n", -opened);
    return -1;
}

// Reads 4 and 3 bytes of the ids and needs no terminator. The count stays 0 from the memset.
void InitHeader(uint8_t* header, const char* game_id, const char* hardware_code) {
    std::memset(header, 0, 64);
    std::memcpy(header + kGameId, game_id, 4);
    std::memcpy(header + kHardwareCode, hardware_code, 3);
    kcsImageSetU32(header, kSize, 64);
    // Must come last, since the checksum covers bytes 4 to 63 with the size and ids already in
    // place.
    kcsImageSetU32(header, 0, kcsio::Crc32(header + 4, 60, 0));
}

// Rewrites the open file in place, so a descriptor held by the lock still refers to the current
// file. The header must be up to date on entry, as it is written as it stands.
int32_t WriteAll(KcsIcfContext* c, int fd, const std::vector<KcsIcfEntry*>& chain) {
    ListCipher cipher;
    if (cipher.result != 0)
        return cipher.result;
    uint8_t out[64];
    size_t done = 0;
    if (cipher.Encrypt(c->header, out) != 0)
        return -1;
    if (!kcsio::WriteAt(fd, 0, out, 64, &done)) {
        ICF_REPORT(L"Error: WriteFile Error = %d\n", errno);
        return -1;
    }
    if (done != 64) {
        ICF_REPORT(L"Error: WriteFile write size Error\n");
        return -1;
    }
    // Cuts off the old entries before the new ones are added. Otherwise a list shrinking from 5
    // entries to 2 would keep 384 bytes while its header says 192, and the next load would refuse
    // it.
    if (ftruncate(fd, 64) != 0) {
        ICF_REPORT(L"Error: SetEndOfFile Error = %d\n", errno);
        return -1;
    }
    uint64_t at = 64;
    for (KcsIcfEntry* e : chain) {
        if (cipher.Encrypt(reinterpret_cast<const uint8_t*>(&e->info), out) != 0)
            return -1;
        if (!kcsio::WriteAt(fd, at, out, 64, &done)) {
            ICF_REPORT(L"Error: WriteFile Error = %d\n", errno);
            return -1;
        }
        if (done != 64) {
            ICF_REPORT(L"Error: WriteFile write size Error \n");
            return -1;
        }
        at += 64;
    }
    if (fsync(fd) != 0)
        return -1;
    return 0;
}

// Fills a freshly zeroed context from the file. On an error it may leave a partly built list,
// which the caller clears.
int32_t MakeHeaderAndData(KcsIcfContext* c, int fd) {
    ListCipher cipher;
    if (cipher.result != 0)
        return cipher.result;
    const int64_t length = kcsio::FileSize(fd);
    if (length < 0) {
        ICF_REPORT(L"Error: GetFileSizeEx Error = %d\n", errno);
        return -1;
    }
    uint8_t raw[64];
    size_t done = 0;
    if (!kcsio::ReadAt(fd, 0, raw, 64, &done)) {
        ICF_REPORT(L"Error: ReadFile Error = %d\n", errno);
        return -1;
    }
    if (done != 64) {
        ICF_REPORT(L"Error: ReadFile read size Error\n");
        return -6;
    }
    int32_t result = cipher.Decrypt(raw, c->header);
    if (result != 0)
        return result;
    // The size in the header must equal the real length, so a shortened or extended file is
    // refused. The first test keeps out lengths that the 32-bit field can't express.
    if (length > int64_t(UINT32_MAX) || kcsImageGetU32(c->header, kSize) != uint64_t(length)) {
        ICF_REPORT(L"Error: IcfHeader size error\n");
        return -6;
    }
    const uint32_t count = Count(c);
    // A file of 320 bytes must declare (320 - 64) / 64 = 4 entries. The subtraction can't wrap,
    // because 64 bytes have already been read. The second test refuses a partial entry at the end.
    if (uint64_t(count) != (uint64_t(length) - 64) / 64 || (length - 64) % 64 != 0) {
        ICF_REPORT(L"Error: IcfHeader image info count error\n");
        return -6;
    }
    // With the pool empty and the count within its size, TakeEntry in the loop below can't run out
    // of places.
    if (count > KCS_ICF_MAX_ENTRIES) {
        ICF_REPORT(L"Error: IcfHeader image info count error\n");
        return -6;
    }
    // Must be computed before the count is reset, since the stored checksum was made with the real
    // count in the header.
    uint32_t crc = kcsio::Crc32(c->header + 4, 60, 0);
    uint32_t foreground = 0;
    // Append adds one for each entry, so counting starts from zero and ends at the value just
    // read.
    kcsImageSetU32(c->header, kCount, 0);
    for (uint32_t i = 0; i < count; ++i) {
        KcsIcfEntry* e = TakeEntry(c);
        Append(c, e);
        if (!kcsio::ReadAt(fd, 64 + uint64_t(i) * 64, raw, 64, &done)) {
            ICF_REPORT(L"Error: ReadFile Error = %d\n", errno);
            return -1;
        }
        if (done != 64) {
            ICF_REPORT(L"Error: ReadFile read size Error \n");
            return -6;
        }
        result = cipher.Decrypt(raw, reinterpret_cast<uint8_t*>(&e->info));
        if (result != 0)
            return result;
        // The previous result is the seed, which makes one checksum over header and entries in
        // file order.
        crc = kcsio::Crc32(&e->info, 64, crc);
        if (e->info.status == KCS_ICF_STATUS_INSTALLED && e->info.slot == KCS_ICF_SLOT_FOREGROUND)
            foreground ^= EntryCrc(e->info);
    }
    if (crc != kcsImageGetU32(c->header, 0)) {
        ICF_REPORT(L"Error: Icf file crc error\n");
        return -6;
    }
    // A second check over the installed foreground entries alone. With none of them, the expected
    // value is 0.
    if (foreground != kcsImageGetU32(c->header, kForeground)) {
        ICF_REPORT(L"Error: Icf file foreground crc error 0x%08X\n", foreground);
        return -6;
    }
    return 0;
}

} // namespace

// Identity is type, version and timestamp. Status, slot and generation are left out, so an image
// is still recognized after it changes slot or status.
bool kcsIcfSameImage(const KcsImageInfo& a, const KcsImageInfo& b) {
    return a.type == b.type && a.version == b.version && SameTimestamp(a.timestamp, b.timestamp);
}

// Mode 0 creates a new file, 1 loads for writing and 2 loads read-only. The ids are needed just
// for mode 0, as a load takes them from the header.
int32_t IcfCreateOrLoad(KcsIcfContext* context, const char16_t* path, const char* game_id, const char* hardware_code,
                        int32_t mode) {
    if (context == nullptr || path == nullptr || mode < 0 || mode > 2 ||
        (mode == 0 && (game_id == nullptr || hardware_code == nullptr))) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    // The flag is read before anything is written, so a new context must be zeroed by its owner.
    // Refusing one in use also keeps its lock descriptor from being overwritten.
    if (context->init) {
        ICF_REPORT(L"Error: Already init context\n");
        return -2;
    }
    // At most 255 units are accepted; with the memset below, the copied path is then always
    // terminated.
    const uint32_t length = kcsImageTextLength(path, 256);
    if (length >= 256) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    std::memset(context, 0, sizeof *context);
    int fd = -1;
    int32_t result = CreateIcfFile(path, mode != 0, mode != 2, mode == 0, &fd);
    if (result != 0)
        return result;
    std::memset(context, 0, sizeof *context);
    // 0 is a valid descriptor, so -1 has to mean unlocked.
    context->lock = -1;
    context->mode = mode;
    std::memcpy(context->path, path, length * sizeof(char16_t));
    if (mode == 0) {
        InitHeader(context->header, game_id, hardware_code);
        result = WriteAll(context, fd, {});
    } else {
        result = MakeHeaderAndData(context, fd);
    }
    // The descriptor is closed even after a successful load. To hold the file between calls, the
    // owner must call kcsIcfLock.
    close(fd);
    // A failed load leaves a zeroed context that can be used for another attempt. The init flag is
    // set last, so a partial list never counts as ready.
    if (result != 0) {
        std::memset(context, 0, sizeof *context);
        return result;
    }
    context->init = 1;
    return 0;
}

int32_t kcsIcfCreate(KcsIcfContext* context, const char16_t* path, const char* game_id, const char* hardware_code) {
    return IcfCreateOrLoad(context, path, game_id, hardware_code, 0);
}

int32_t kcsIcfLoad(KcsIcfContext* context, const char16_t* path, int32_t mode) {
    // Mode 0 is refused here, so a load can't turn into a create.
    if (mode != 1 && mode != 2) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    return IcfCreateOrLoad(context, path, nullptr, nullptr, mode);
}

// Opens the file and keeps the descriptor in the context for later commits. It does not read the
// file again, so the list in memory stays as it was loaded.
int32_t kcsIcfLock(KcsIcfContext* context) {
    if (context == nullptr) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    if (!context->init) {
        ICF_REPORT(L"Error: no init context\n");
        return -4;
    }
    if (context->lock >= 0) {
        ICF_REPORT(L"Error: already lock context\n");
        return -13;
    }
    int fd = -1;
    const int32_t result = CreateIcfFile(context->path, true, context->mode != 2, false, &fd);
    // A missing file becomes -1 here, while a lock held elsewhere is still reported as 1.
    if (result != 0)
        return result == -5 ? -1 : result;
    context->lock = fd;
    return 0;
}

int32_t kcsIcfUnlock(KcsIcfContext* context) {
    if (context == nullptr) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    if (!context->init) {
        ICF_REPORT(L"Error: no init context\n");
        return -4;
    }
    if (context->lock < 0) {
        ICF_REPORT(L"Error: no lock context\n");
        return -12;
    }
    const int fd = context->lock;
    // Cleared before the close, so even when close reports an error the context no longer refers
    // to that descriptor.
    context->lock = -1;
    if (close(fd) != 0) {
        ICF_REPORT(L"Error: CloseHandle error=%d\n", errno);
        return -1;
    }
    return 0;
}

int32_t kcsIcfCommit(KcsIcfContext* context) {
    std::vector<KcsIcfEntry*> chain;
    int32_t result = CheckContext(context, &chain);
    if (result != 0)
        return result;
    if (context->mode == 2) {
        ICF_REPORT(L"Error: read only context\n");
        return -6;
    }
    // Checks the rules and rebuilds the header, and may remove OS entries on the way. Nothing is
    // written when it fails.
    result = kcsIcfRecalculateIcf(context);
    if (result != 0) {
        ICF_REPORT(L"Error: icf format error\n");
        return result;
    }
    // Rebuilt because the first snapshot may still point to entries that were just unlinked.
    Chain(context, &chain);
    // Uses the descriptor held by the lock if there is one. Otherwise the file is opened for this
    // commit alone, and created if it is missing.
    int fd = context->lock;
    if (fd < 0) {
        result = CreateIcfFile(context->path, false, true, false, &fd);
        if (result != 0)
            return result;
    }
    result = WriteAll(context, fd, chain);
    // Closes just what was opened here; a lock lasts until kcsIcfUnlock.
    if (context->lock < 0)
        close(fd);
    return result;
}

int32_t kcsIcfAddImageInfo(KcsIcfContext* context, const KcsImageInfo* info) {
    std::vector<KcsIcfEntry*> chain;
    if (info == nullptr) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    int32_t result = CheckContext(context, &chain);
    if (result != 0)
        return result;
    // An image whose base is its own version is refused, as it could not stand on an earlier one.
    if (info->version == info->baseVersion) {
        ICF_REPORT(L"Error: invalid game version\n");
        return -6;
    }
    for (KcsIcfEntry* e : chain) {
        if (Equal(e->info, *info)) {
            ICF_REPORT(L"Error: Invalid ImageInfo\n");
            return -6;
        }
    }
    // No place is left in the pool. The code is the same as for a duplicate.
    KcsIcfEntry* entry = TakeEntry(context);
    if (entry == nullptr) {
        ICF_REPORT(L"Error: Invalid ImageInfo\n");
        return -6;
    }
    // The entry's number comes from TakeEntry; the caller learns it through kcsIcfGetImageInfo or
    // a find call.
    entry->info = *info;
    Append(context, entry);
    return 0;
}

// Takes the number reported by kcsIcfGetImageInfo and returns -5 when no entry has it. Whether
// other entries built on the removed one is not looked at until the list is recalculated.
int32_t kcsIcfDeleteImageInfo(KcsIcfContext* context, uint32_t number) {
    std::vector<KcsIcfEntry*> chain;
    int32_t result = CheckContext(context, &chain);
    if (result != 0)
        return result;
    for (KcsIcfEntry* e : chain) {
        if (e->number == number) {
            Unlink(context, e);
            return 0;
        }
    }
    return -5;
}

// Changes the entry in memory without testing it against the rest of the list. A slot change that
// breaks a chain or makes two options equal shows up in kcsIcfRecalculateIcf.
int32_t kcsIcfSetImageInfoStatus(KcsIcfContext* context, uint32_t number, uint8_t status, uint8_t slot) {
    std::vector<KcsIcfEntry*> chain;
    int32_t result = CheckContext(context, &chain);
    if (result != 0)
        return result;
    if (status < 1 || status > 3 || slot < 1 || slot > 2)
        return -3;
    for (KcsIcfEntry* e : chain) {
        if (e->number == number) {
            e->info.status = status;
            e->info.slot = slot;
            return 0;
        }
    }
    return -5;
}

// Meant for two calls: with null records it reports the count, then a buffer of that size gets the
// entries. The records are copies and are not affected by later edits.
int32_t kcsIcfGetImageInfo(KcsIcfContext* context, KcsIcfInfoRecord* records, uint32_t capacity, uint32_t* count) {
    std::vector<KcsIcfEntry*> chain;
    if (count == nullptr) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    int32_t result = CheckContext(context, &chain);
    if (result != 0)
        return result;
    *count = uint32_t(chain.size());
    if (records == nullptr)
        return 0;
    // The count is already set, so a caller that gets -14 knows how much room is needed.
    if (capacity < chain.size()) {
        ICF_REPORT(L"Error: buffer size error\n");
        return -14;
    }
    for (size_t i = 0; i < chain.size(); ++i) {
        records[i].number = chain[i]->number;
        records[i].info = chain[i]->info;
    }
    return 0;
}

// Returns a pointer into the context's pool, which holds until the entry is removed or the context
// is cleared. The step limit ends the walk on a looped chain, since the count is not checked here.
const KcsIcfEntry* kcsIcfFindImageInfo(const KcsIcfContext* context, const KcsImageInfo* info) {
    if (context == nullptr || info == nullptr || !context->init)
        return nullptr;
    uint32_t steps = 0;
    for (const KcsIcfEntry* e = context->first; e != nullptr && steps < KCS_ICF_MAX_ENTRIES; e = e->next, ++steps)
        if (kcsIcfSameImage(e->info, *info))
            return e;
    return nullptr;
}

// Returns the first match in list order and ignores the type, so if an app and an OS image share a
// version, the earlier entry wins.
const KcsIcfEntry* kcsIcfFindImageInfoByVersion(const KcsIcfContext* context, uint32_t version) {
    if (context == nullptr || !context->init)
        return nullptr;
    uint32_t steps = 0;
    for (const KcsIcfEntry* e = context->first; e != nullptr && steps < KCS_ICF_MAX_ENTRIES; e = e->next, ++steps)
        if (e->info.version == version)
            return e;
    return nullptr;
}

// Writes exactly 4 bytes and no terminator. kcsIcfGetHardwareCode does the same with 3.
int32_t kcsIcfGetGameId(const KcsIcfContext* context, char* output) {
    if (context == nullptr || output == nullptr)
        return -3;
    if (!context->init)
        return -4;
    std::memcpy(output, context->header + kGameId, 4);
    return 0;
}

int32_t kcsIcfGetHardwareCode(const KcsIcfContext* context, char* output) {
    if (context == nullptr || output == nullptr)
        return -3;
    if (!context->init)
        return -4;
    std::memcpy(output, context->header + kHardwareCode, 3);
    return 0;
}

int32_t kcsIcfConvertBootIdToImageInfo(const uint8_t* boot_id, uint8_t status, uint8_t slot, KcsImageInfo* info) {
    if (boot_id == nullptr || info == nullptr)
        return -3;
    // Fields not set below must be zero, because the checksums cover the whole entry and leftover
    // bytes would change them.
    std::memset(info, 0, sizeof *info);
    info->status = status;
    info->slot = slot;
    info->type = boot_id[kcs_boot_id::kType];
    info->generation = boot_id[kcs_boot_id::kGeneration];
    info->version = kcsImageGetU32(boot_id, kcs_boot_id::kVersion);
    std::memcpy(&info->timestamp, boot_id + kcs_boot_id::kTimestamp, 8);
    info->requiredOsVersion = kcsImageGetU32(boot_id, kcs_boot_id::kRequiredOs);
    info->baseVersion = kcsImageGetU32(boot_id, kcs_boot_id::kBaseVersion);
    std::memcpy(&info->baseTimestamp, boot_id + kcs_boot_id::kBaseTimestamp, 8);
    return 0;
}

// Collects pointers to the live entries of one type, so a change through them changes the list
// itself.
int32_t GetImageInfoList(KcsIcfContext* context, uint8_t type, KcsIcfEntry** pointers, uint32_t capacity,
                         uint32_t* count) {
    if (context == nullptr || pointers == nullptr || count == nullptr) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    std::vector<KcsIcfEntry*> chain;
    if (!Chain(context, &chain)) {
        ICF_REPORT(L"Error: context image info list error\n");
        return -6;
    }
    uint32_t n = 0;
    for (KcsIcfEntry* e : chain) {
        if (e->info.type != type)
            continue;
        // On overflow the pointers found so far have been written but the count has not, so the
        // caller must go by the result.
        if (n >= capacity) {
            ICF_REPORT(L"Error: buffer overflow\n");
            return -1;
        }
        pointers[n++] = e;
    }
    *count = n;
    return 0;
}

namespace {

// Finds the entry that another one was built on: one generation lower, with the version and
// timestamp that it names as its base. An entry of generation 3 needs one of generation 2 that
// matches in both.
const KcsIcfEntry* Predecessor(const std::vector<KcsIcfEntry*>& list, const KcsIcfEntry* entry, uint8_t slot) {
    for (const KcsIcfEntry* p : list)
        if (p->info.slot == slot && p->info.generation + 1 == entry->info.generation &&
            p->info.version == entry->info.baseVersion && SameTimestamp(p->info.timestamp, entry->info.baseTimestamp))
            return p;
    return nullptr;
}

// Walks the chain of one slot down to generation 0; false when a predecessor is missing.
bool CheckChain(const std::vector<KcsIcfEntry*>& list, uint8_t slot, uint32_t* required_os) {
    // The walk starts at the highest generation in the slot. A slot without entries is valid and
    // requires no OS.
    const KcsIcfEntry* top = nullptr;
    for (const KcsIcfEntry* e : list)
        if (e->info.slot == slot && (top == nullptr || e->info.generation > top->info.generation))
            top = e;
    *required_os = 0;
    if (top == nullptr)
        return true;
    const KcsIcfEntry* at = top;
    bool in_foreground = slot == KCS_ICF_SLOT_FOREGROUND;
    for (uint32_t steps = 0; steps <= 256; ++steps) {
        // Takes the first non-zero required OS met on the way down, so the newest image that names
        // one decides.
        if (*required_os == 0)
            *required_os = at->info.requiredOsVersion;
        if (at->info.generation == 0)
            return true;
        // A background image looks for its base in the background first and then in the
        // foreground. Once there, the walk stays there. With background generation 3 on foreground
        // 2, 1 and 0, it crosses over after the first step.
        const KcsIcfEntry* previous = in_foreground ? nullptr : Predecessor(list, at, KCS_ICF_SLOT_BACKGROUND);
        if (previous == nullptr) {
            previous = Predecessor(list, at, KCS_ICF_SLOT_FOREGROUND);
            if (previous == nullptr)
                return false;
            if (!in_foreground) {
                // The background set continues on the foreground one: no background entry may
                // stand at that generation.
                for (const KcsIcfEntry* e : list)
                    if (e->info.slot == KCS_ICF_SLOT_BACKGROUND && e->info.generation == previous->info.generation)
                        return false;
                in_foreground = true;
            }
        }
        at = previous;
    }
    return false;
}

bool CheckChainList(const std::vector<KcsIcfEntry*>& list, uint32_t* foreground_os, uint32_t* background_os) {
    // A slot may hold each generation just once, which also makes the highest one in CheckChain
    // unambiguous.
    for (size_t i = 0; i < list.size(); ++i)
        for (size_t j = i + 1; j < list.size(); ++j)
            if (list[i]->info.slot == list[j]->info.slot && list[i]->info.generation == list[j]->info.generation)
                return false;
    uint32_t background = 0, foreground = 0;
    if (!CheckChain(list, KCS_ICF_SLOT_BACKGROUND, &background) ||
        !CheckChain(list, KCS_ICF_SLOT_FOREGROUND, &foreground))
        return false;
    // The outputs are optional and are written when both slots pass.
    if (foreground_os != nullptr)
        *foreground_os = foreground;
    if (background_os != nullptr)
        *background_os = background;
    return true;
}

int32_t TypeList(KcsIcfContext* c, uint8_t type, std::vector<KcsIcfEntry*>* out) {
    // Sized for the largest possible list, then cut to the number found. On failure the vector
    // comes back empty.
    out->assign(KCS_ICF_MAX_ENTRIES, nullptr);
    uint32_t n = 0;
    const int32_t result = GetImageInfoList(c, type, out->data(), KCS_ICF_MAX_ENTRIES, &n);
    out->resize(result == 0 ? n : 0);
    return result;
}

} // namespace

// Checks the rules of the whole list and brings the header in line with it. App chains come first,
// because they tell which OS versions are needed; unneeded OS entries are then dropped, and the
// remaining ones must form valid chains themselves. A failure after that step leaves the list in
// memory already pruned and the header checksum not yet rebuilt.
int32_t kcsIcfRecalculateIcf(KcsIcfContext* context) {
    std::vector<KcsIcfEntry*> chain;
    int32_t result = CheckContext(context, &chain);
    if (result != 0)
        return result;
    std::vector<KcsIcfEntry*> apps, oses;
    result = TypeList(context, KCS_IMAGE_TYPE_APP, &apps);
    if (result != 0) {
        ICF_REPORT(L"Error: get APP image info list\n");
        return result;
    }
    uint32_t foreground_os = 0, background_os = 0;
    if (!CheckChainList(apps, &foreground_os, &background_os)) {
        ICF_REPORT(L"Error: check APP image info list\n");
        return -6;
    }
    // OS images that no required version reaches go.
    TypeList(context, KCS_IMAGE_TYPE_OS, &oses);
    std::vector<bool> marked(oses.size(), false);
    for (uint32_t required : {foreground_os, background_os}) {
        uint32_t version = required;
        // Follows base versions from the required OS downwards. If an app needs version 3, built
        // on 2, whose base is 0, then 3 and 2 are marked and an unrelated version 1 is dropped.
        // The guard ends the walk when base versions form a loop.
        for (size_t guard = 0; version != 0 && guard <= oses.size(); ++guard) {
            size_t found = oses.size();
            for (size_t i = 0; i < oses.size(); ++i)
                if (oses[i]->info.version == version) {
                    found = i;
                    break;
                }
            if (found == oses.size())
                break;
            marked[found] = true;
            version = oses[found]->info.baseVersion;
        }
    }
    for (size_t i = 0; i < oses.size(); ++i)
        if (!marked[i])
            Unlink(context, oses[i]);
    // Collected again, since the old vector still points to the entries just unlinked.
    result = TypeList(context, KCS_IMAGE_TYPE_OS, &oses);
    if (result != 0) {
        ICF_REPORT(L"Error: get OS image info list\n");
        return result;
    }
    if (!CheckChainList(oses, nullptr, nullptr)) {
        ICF_REPORT(L"Error: check OS image info list\n");
        return -6;
    }
    // The OS of the foreground app must itself be in the foreground slot; the same version in the
    // background does not count.
    if (foreground_os != 0) {
        bool found = false;
        for (const KcsIcfEntry* e : oses)
            found = found || (e->info.version == foreground_os && e->info.slot == KCS_ICF_SLOT_FOREGROUND);
        if (!found) {
            ICF_REPORT(L"Error: Not os image info\n");
            ICF_REPORT(L"Error: check foreground app os\n");
            return -6;
        }
    }
    // The background app may use an OS from either slot, with the first match in list order
    // deciding.
    if (background_os != 0) {
        const KcsIcfEntry* first = nullptr;
        for (const KcsIcfEntry* e : oses)
            if (e->info.version == background_os) {
                first = e;
                break;
            }
        if (first == nullptr) {
            ICF_REPORT(L"Error: Not os image info\n");
            ICF_REPORT(L"Error: check background app os\n");
            return -6;
        }
        // If that OS is in the foreground, a background OS of the same generation would stand in
        // its place, so the combination is refused.
        if (first->info.slot == KCS_ICF_SLOT_FOREGROUND)
            for (const KcsIcfEntry* e : oses)
                if (e->info.slot == KCS_ICF_SLOT_BACKGROUND && e->info.generation == first->info.generation) {
                    ICF_REPORT(L"Error: check background app os\n");
                    return -6;
                }
    }
    Chain(context, &chain);
    // An empty list is valid, but as soon as there are entries, one must be a foreground app of
    // generation 0.
    if (!chain.empty()) {
        bool found = false;
        for (const KcsIcfEntry* e : apps)
            found = found || (e->info.slot == KCS_ICF_SLOT_FOREGROUND && e->info.generation == 0);
        if (!found) {
            ICF_REPORT(L"Error: not generation number zero and foreground image\n");
            return -6;
        }
    }
    // Duplicates are refused when entries are added, but a later slot change can make two options
    // equal, so they are compared again here.
    for (size_t i = 0; i < chain.size(); ++i)
        for (size_t j = i + 1; j < chain.size(); ++j)
            if (Equal(chain[i]->info, chain[j]->info)) {
                ICF_REPORT(L"Error: duplication image info\n");
                return -6;
            }
    // The header follows the list.
    uint32_t foreground = 0;
    // Same selection and XOR as in the load, which compares its own result with this value.
    for (const KcsIcfEntry* e : chain)
        if (e->info.status == KCS_ICF_STATUS_INSTALLED && e->info.slot == KCS_ICF_SLOT_FOREGROUND)
            foreground ^= EntryCrc(e->info);
    kcsImageSetU32(context->header, kCount, uint32_t(chain.size()));
    // Three entries give 64 + 64 * 3 = 256, the length that the file must have when it is loaded.
    kcsImageSetU32(context->header, kSize, uint32_t(64 + 64 * chain.size()));
    kcsImageSetU32(context->header, kForeground, foreground);
    // Comes after count, size and foreground value are stored, because it covers them. The entries
    // must follow in chain order, the order in which they are written and read.
    uint32_t crc = kcsio::Crc32(context->header + 4, 60, 0);
    for (const KcsIcfEntry* e : chain)
        crc = kcsio::Crc32(&e->info, 64, crc);
    kcsImageSetU32(context->header, 0, crc);
    return 0;
}

// Brings the destination in line with the source in three steps: confirm the expected images,
// remove those the source lacks, then add the missing ones as pending. Entries change in memory
// until the destination is committed. Keep mode 0 removes each entry the source lacks, while 1 and
// 2 spare foreground ones in part or in full.
int32_t kcsIcfMergeWithKeepingOption(KcsIcfContext* source, KcsIcfContext* destination, int32_t keep_mode) {
    if (keep_mode < 0 || keep_mode > 2 || source == nullptr || destination == nullptr) {
        ICF_REPORT(L"Error: Invalid param\n");
        return -3;
    }
    std::vector<KcsIcfEntry*> source_chain, chain;
    int32_t result = CheckContext(source, &source_chain);
    if (result == 0)
        result = CheckContext(destination, &chain);
    if (result != 0)
        return result;
    if (std::memcmp(source->header + kGameId, destination->header + kGameId, 4) != 0 ||
        std::memcmp(source->header + kHardwareCode, destination->header + kHardwareCode, 3) != 0) {
        // Another game's list: the destination starts again empty under the source's ids.
        const bool locked = destination->lock >= 0;
        // The lock must go before the context is cleared, or its descriptor would be lost.
        if (locked && kcsIcfUnlock(destination) != 0)
            return -1;
        char16_t path[256];
        // Saved first because the memset below wipes the path that kcsIcfCreate needs. The old
        // file is deleted because create refuses one that exists.
        std::memcpy(path, destination->path, sizeof path);
        std::string host;
        if (!kcsPathMapToHost(path, &host) || (unlink(host.c_str()) != 0 && errno != ENOENT)) {
            ICF_REPORT(L"Error: delete icf error %d\n", errno);
            return -1;
        }
        char game_id[4], hardware_code[3];
        std::memcpy(game_id, source->header + kGameId, 4);
        std::memcpy(hardware_code, source->header + kHardwareCode, 3);
        std::memset(destination, 0, sizeof *destination);
        result = kcsIcfCreate(destination, path, game_id, hardware_code);
        if (result != 0) {
            ICF_REPORT(L"Error: create icf error %d\n", result);
            return result;
        }
        if (locked && (result = kcsIcfLock(destination)) != 0)
            return result;
        // The old pointers refer to entries that have been cleared; the chain is now empty.
        Chain(destination, &chain);
    }
    for (const KcsIcfEntry* s : source_chain) {
        // An expected entry is a condition and not something to copy: the destination must already
        // have that image installed in the same slot. After a restart with an empty destination,
        // such an entry makes the merge fail.
        if (s->info.status != KCS_ICF_STATUS_EXPECTED)
            continue;
        bool found = false;
        for (const KcsIcfEntry* d : chain)
            found = found || (kcsIcfSameImage(d->info, s->info) && d->info.status == KCS_ICF_STATUS_INSTALLED &&
                              d->info.slot == s->info.slot);
        if (!found) {
            ICF_REPORT(L"Error: not find image info\n");
            ICF_REPORT(L"Error: check exist status image info\n");
            return -6;
        }
    }
    for (KcsIcfEntry* d : chain) {
        bool in_source = false;
        for (const KcsIcfEntry* s : source_chain)
            in_source = in_source || kcsIcfSameImage(s->info, d->info);
        if (in_source)
            continue;
        // Background entries that the source lacks are removed in each mode; just foreground ones
        // can be kept.
        if (d->info.slot == KCS_ICF_SLOT_FOREGROUND) {
            if (keep_mode == 1)
                continue;
            // Mode 2 keeps a foreground entry unless the source has the same version outside the
            // background. With a different timestamp for version 5 in the source's foreground, the
            // old version 5 goes; if the source's first version 5 is in the background, it stays.
            if (keep_mode == 2) {
                const KcsIcfEntry* same_version = nullptr;
                for (const KcsIcfEntry* s : source_chain)
                    if (s->info.version == d->info.version) {
                        same_version = s;
                        break;
                    }
                if (same_version == nullptr || same_version->info.slot == KCS_ICF_SLOT_BACKGROUND)
                    continue;
            }
        }
        // Removal comes before adding, so an old option can't clash with a new one of the same
        // slot and version, and its pool place is free again.
        Unlink(destination, d);
    }
    for (const KcsIcfEntry* s : source_chain) {
        if (s->info.status == KCS_ICF_STATUS_EXPECTED)
            continue;
        KcsImageInfo copy = s->info;
        // Copied entries start as pending, whatever their status in the source.
        copy.status = KCS_ICF_STATUS_PENDING;
        KcsIcfEntry* existing = const_cast<KcsIcfEntry*>(kcsIcfFindImageInfo(destination, &copy));
        if (existing != nullptr) {
            // An image already present keeps its status. A background one takes the slot of the
            // source and may so move to the foreground, but a foreground one is never moved back.
            if (existing->info.slot == KCS_ICF_SLOT_BACKGROUND)
                existing->info.slot = copy.slot;
            continue;
        }
        // A failure here ends the merge with the earlier removals and additions still in memory,
        // so the destination should not be committed then.
        result = kcsIcfAddImageInfo(destination, &copy);
        if (result != 0)
            return result;
    }
    return 0;
}

// Keeps nothing that the source lacks.
int32_t kcsIcfMerge(KcsIcfContext* source, KcsIcfContext* destination) {
    return kcsIcfMergeWithKeepingOption(source, destination, 0);
}
