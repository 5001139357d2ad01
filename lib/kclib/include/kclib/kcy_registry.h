// kcyRegistry: typed access to registry values, each access under the value's lock.
//
// Contract
// - A KcyRegistry record (caller-owned, zeroed before use) holds one open key; one record
//   belongs to one thread. Every function answers a device-layer code: KCY_STATUS_ERR_INVALID_-
//   PARAM for a null record or required pointer, KCY_STATUS_ERR_NO_INIT for a record that is not
//   open.
// - Every value read, write and delete takes the value's lock (named by the key's path and the
//   value's name, shared by the user's processes) without waiting. A lock held elsewhere makes the
//   attempt busy; the access makes the record's retry count of further attempts, with a
//   zero-length sleep between them, and then answers KCY_STATUS_BUSY (retry count 0) or
//   KCY_STATUS_ERR_READ / KCY_STATUS_ERR_WRITE (retry count above 0).
// - Typed reads check the value's type (KCY_STATUS_ERR_TYPE) and the buffer's size
//   (KCY_STATUS_ERR_SIZE). String reads return terminated texts: a terminator the stored value
//   lacks is added when the buffer has room for it, else KCY_STATUS_ERR_SIZE.
// - kcyRegistryOpen with the create flag makes a missing key (and the missing keys above it) as
//   a volatile key, gone after a restart, and answers KCY_STATUS_CREATED.
// - A failure leaves the record open and the value as it was.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"

namespace plat {
struct RegKey;
}

struct KcyRegistry {
    int32_t state; // 1 while a key is open
    plat::RegKey* key;
    int32_t retry_count;
};

extern int32_t kcyRegistryReportLevel;
// Value-lock attempts made so far by this process (a counter for tests).
extern uint32_t kcyRegistryLockAttempts;

// The machine root key ("HKEY_LOCAL_MACHINE").
plat::RegKey* kcyRegistryRootLocalMachine();

KcyStatus kcyRegistryOpen(KcyRegistry* record, plat::RegKey* root, const char16_t* path, uint32_t access,
                          bool create);
KcyStatus kcyRegistryClose(KcyRegistry* record);
KcyStatus kcyRegistrySetRetryOption(KcyRegistry* record, int32_t count);
KcyStatus kcyRegistryFindEntry(KcyRegistry* record, const char16_t* name, uint32_t* size);
// `size` is the name buffer's size in bytes.
KcyStatus kcyRegistryEnumSubkey(KcyRegistry* record, uint32_t index, char16_t* name, uint32_t size);

KcyStatus kcyRegistryGetEntryDataBinary(KcyRegistry* record, const char16_t* name, void* buffer,
                                        uint32_t buffer_size, uint32_t* size);
KcyStatus kcyRegistryGetEntryDataDword(KcyRegistry* record, const char16_t* name, uint32_t* value);
KcyStatus kcyRegistryGetEntryDataLargeInteger(KcyRegistry* record, const char16_t* name, uint64_t* value);
// `buffer_size` in bytes.
KcyStatus kcyRegistryGetEntryDataString(KcyRegistry* record, const char16_t* name, char16_t* buffer,
                                        uint32_t buffer_size);
KcyStatus kcyRegistryGetEntryDataMultiString(KcyRegistry* record, const char16_t* name, char16_t* buffer,
                                             uint32_t buffer_size);

KcyStatus kcyRegistrySetEntryDataBinary(KcyRegistry* record, const char16_t* name, const void* data,
                                        uint32_t size);
KcyStatus kcyRegistrySetEntryDataDword(KcyRegistry* record, const char16_t* name, uint32_t value);
KcyStatus kcyRegistrySetEntryDataInteger(KcyRegistry* record, const char16_t* name, uint64_t value);
KcyStatus kcyRegistrySetEntryDataString(KcyRegistry* record, const char16_t* name, const char16_t* text);
// `list`: terminated strings followed by an empty one.
KcyStatus kcyRegistrySetEntryDataMultiString(KcyRegistry* record, const char16_t* name, const char16_t* list);
KcyStatus kcyRegistryDeleteEntry(KcyRegistry* record, const char16_t* name);

// Single accesses on a key under the value's lock, with `retry_count` further attempts while
// the lock is held elsewhere. getEntryDataWithMutex answers the type and, with `data` null,
// the size; else `size` gives the buffer's size and receives the value's.
KcyStatus getEntryDataWithMutex(plat::RegKey* key, const char16_t* name, uint32_t* type, void* data,
                                uint32_t* size, int32_t retry_count);
KcyStatus setEntryDataWithMutex(plat::RegKey* key, const char16_t* name, uint32_t type, const void* data,
                                uint32_t size, int32_t retry_count);
KcyStatus deleteEntryWithMutex(plat::RegKey* key, const char16_t* name, int32_t retry_count);
