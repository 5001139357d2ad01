// kcsIcf: install configuration lists, the files that say which application images a cabinet
// has or should have.
//
// Contract
// - A list file is a 64-byte header and 64-byte entries, enciphered as one AES-128-CBC chain
//   from the list IV with the list key (derived from the key file at every load and write). The
//   header holds a CRC-32 over its bytes 4-63 and all plain entries, the file size, the count,
//   the game id, the hardware code and the foreground checksum (exclusive-or of the CRC-32 of
//   every installed foreground entry).
// - A list holds at most 1,536 entries: a file that says more is refused (-6) before its entries
//   are read, and an add into a full list gives -6. Entry numbers run from 1 to 1,536; a deleted
//   number is given to the next added entry.
// - Files are opened without sharing (an exclusive advisory lock taken without waiting) for a
//   load, a commit and a lock; a file held elsewhere answers 1.
// - Every commit runs the consistency check first (application and OS generation chains,
//   required OS images, a foreground full application, no duplicates) and writes nothing when it
//   fails.
// - Codes: 1 held elsewhere; -1 system or cipher; -2 already initialised; -3 argument; -4 not
//   initialised; -5 missing file or entry; -6 malformed file or list, failed check, entry
//   refused; -7 file exists; -12 not locked; -13 already locked; -14 output too small.
// - A context belongs to one caller (not thread safe); it is zeroed before its first use and
//   abandoned by zeroing (unlock it first when locked).
#pragma once

#include <cstdint>

#include "kclib/kcy_timestamp.h"

extern int32_t kcsIcfReportLevel;

constexpr uint32_t KCS_ICF_MAX_ENTRIES = 1536;
constexpr uint8_t KCS_ICF_STATUS_PENDING = 1;
constexpr uint8_t KCS_ICF_STATUS_INSTALLED = 2;
constexpr uint8_t KCS_ICF_STATUS_EXPECTED = 3;
constexpr uint8_t KCS_ICF_SLOT_FOREGROUND = 1;
constexpr uint8_t KCS_ICF_SLOT_BACKGROUND = 2;

struct KcsImageInfo {
    uint8_t status;
    uint8_t slot;
    uint16_t reserved0;
    uint8_t type;
    uint8_t generation;
    uint8_t reserved1[26];
    uint32_t version;
    KcyTimestamp timestamp;
    uint32_t requiredOsVersion;
    uint32_t baseVersion;
    KcyTimestamp baseTimestamp;
    uint32_t reserved2;
};
static_assert(sizeof(KcsImageInfo) == 64, "list entry layout");

struct KcsIcfInfoRecord {
    uint32_t number;
    KcsImageInfo info;
};

struct KcsIcfEntry {
    uint32_t number;
    KcsImageInfo info;
    KcsIcfEntry* next;
};

struct KcsIcfContext {
    int32_t mode;
    int32_t init;
    char16_t path[256];
    int lock;  // -1 when not locked (a zeroed context is set up by create or load)
    uint8_t header[64];
    KcsIcfEntry* first;
    KcsIcfEntry pool[KCS_ICF_MAX_ENTRIES];
};

int32_t IcfCreateOrLoad(KcsIcfContext* context, const char16_t* path, const char* game_id, const char* hardware_code,
                        int32_t mode);
int32_t kcsIcfCreate(KcsIcfContext* context, const char16_t* path, const char* game_id, const char* hardware_code);
int32_t kcsIcfLoad(KcsIcfContext* context, const char16_t* path, int32_t mode);
int32_t kcsIcfLock(KcsIcfContext* context);
int32_t kcsIcfUnlock(KcsIcfContext* context);
int32_t kcsIcfCommit(KcsIcfContext* context);

int32_t kcsIcfAddImageInfo(KcsIcfContext* context, const KcsImageInfo* info);
int32_t kcsIcfDeleteImageInfo(KcsIcfContext* context, uint32_t number);
int32_t kcsIcfSetImageInfoStatus(KcsIcfContext* context, uint32_t number, uint8_t status, uint8_t slot);
int32_t kcsIcfGetImageInfo(KcsIcfContext* context, KcsIcfInfoRecord* records, uint32_t capacity, uint32_t* count);
// The first entry with the same type, version and timestamp, or null.
const KcsIcfEntry* kcsIcfFindImageInfo(const KcsIcfContext* context, const KcsImageInfo* info);
const KcsIcfEntry* kcsIcfFindImageInfoByVersion(const KcsIcfContext* context, uint32_t version);
int32_t kcsIcfGetGameId(const KcsIcfContext* context, char* output);        // 4 bytes
int32_t kcsIcfGetHardwareCode(const KcsIcfContext* context, char* output);  // 3 bytes
int32_t kcsIcfConvertBootIdToImageInfo(const uint8_t* boot_id, uint8_t status, uint8_t slot, KcsImageInfo* info);
int32_t GetImageInfoList(KcsIcfContext* context, uint8_t type, KcsIcfEntry** pointers, uint32_t capacity,
                         uint32_t* count);

int32_t kcsIcfMergeWithKeepingOption(KcsIcfContext* source, KcsIcfContext* destination, int32_t keep_mode);
int32_t kcsIcfMerge(KcsIcfContext* source, KcsIcfContext* destination);
int32_t kcsIcfRecalculateIcf(KcsIcfContext* context);
// True when the two entries are the same image (type, version and timestamp).
bool kcsIcfSameImage(const KcsImageInfo& a, const KcsImageInfo& b);
