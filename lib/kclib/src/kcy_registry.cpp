/*
 * Reads, writes and deletes typed registry values, guarding each such access with a named lock
 * obtained for the key and value name. A KcyRegistry record must be opened first; its state, key
 * and retry count steer later calls until closing zeroes it. The typed getters and setters check
 * the record and pointers, then pass through GetEntryData or SetEntryData to WithValueLock, which
 * makes the platform call and turns its error into a KcyStatus. Finding a value and listing
 * subkeys go to the platform without that lock. The WithMutex functions take the same locked path
 * with a bare key instead of a record.
 */
#include "kclib/kcy_registry.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "platform/registry.h"

int32_t kcyRegistryReportLevel = 0;
// Counts waits on value locks, not finished operations: a read that finds the lock held twice and
// gets it on the third try adds 3.
uint32_t kcyRegistryLockAttempts = 0;

namespace {

enum class Access { kQuery, kSet, kDelete };

// One value access under the value's lock, retried while the lock is held elsewhere.
KcyStatus WithValueLock(plat::RegKey* key, const char16_t* name, int32_t retry_count, Access access,
                        uint32_t* type, void* data, uint32_t* size, uint32_t set_type, const void* set_data,
                        uint32_t set_size) {
    // The count is of retries after the first try, so 0 gives one attempt and 3 gives four. A
    // negative count also gives one attempt.
    const int32_t attempts = retry_count < 0 ? 1 : retry_count + 1;
    for (int32_t attempt = 0; attempt < attempts; ++attempt) {
        // The lock is opened afresh on each attempt, so every path out of the loop body has to
        // close it again.
        plat::NamedLock* lock = plat::RegValueLockOpen(key, name);
        if (!lock) {
            KCY_REPORT(kcyRegistryReportLevel, L"Error: create mutex.\n");
            return KCY_STATUS_NG;
        }
        ++kcyRegistryLockAttempts;
        // A zero timeout makes this a poll: the thread does not block here, and waiting for
        // another holder is done by the loop.
        const int wait = plat::NamedLockWait(lock, 0);
        if (wait == plat::kWaitFailed) {
            plat::NamedLockClose(lock);
            KCY_REPORT(kcyRegistryReportLevel, L"Error: create mutex.\n");
            return KCY_STATUS_NG;
        }
        // An abandoned lock counts as acquired, since its previous owner ended without releasing
        // it. It must therefore be released below just like a normally acquired one.
        if (wait == plat::kWaitObject0 || wait == plat::kWaitAbandoned) {
            long error = 0;
            switch (access) {
            case Access::kQuery:
                error = plat::RegQueryValue(key, name, type, data, size);
                break;
            case Access::kSet:
                error = plat::RegSetValue(key, name, set_type, set_data, set_size);
                break;
            case Access::kDelete:
                error = plat::RegDeleteValue(key, name);
                break;
            }
            // Release comes before close, and both come before any reporting, so the lock is held
            // only for the single platform call.
            plat::NamedLockRelease(lock);
            plat::NamedLockClose(lock);
            // Once the lock was obtained, the outcome is final: a platform error is returned at
            // once and does not use up further attempts. Retries serve only a held lock.
            if (error == plat::kErrorSuccess)
                return KCY_STATUS_OK;
            switch (access) {
            case Access::kQuery:
                KCY_REPORT(kcyRegistryReportLevel, L"Error: get value. ErrCode %d.\n", int(error));
                return KCY_STATUS_ERR_READ;
            case Access::kSet:
                KCY_REPORT(kcyRegistryReportLevel, L"Error: set value. ErrCode %d.\n", int(error));
                return KCY_STATUS_ERR_WRITE;
            case Access::kDelete:
                KCY_REPORT(kcyRegistryReportLevel, L"Error: deletes entry. ErrCode %d.\n", int(error));
                return KCY_STATUS_ERR_WRITE;
            }
        }
        // Reached when the lock is held elsewhere. This thread does not own it, so the handle is
        // closed without a release.
        plat::NamedLockClose(lock);
        if (retry_count != 0)
            plat::Sleep(0);
    }
    // Running out of attempts gives BUSY only for a retry count of exactly 0. With a count of 3,
    // four held-lock attempts end in ERR_READ for a query and ERR_WRITE for a set or delete, the
    // same codes as a platform error.
    if (retry_count == 0)
        return KCY_STATUS_BUSY;
    return access == Access::kQuery ? KCY_STATUS_ERR_READ : KCY_STATUS_ERR_WRITE;
}

// Callers use the result directly as an if condition, which relies on KCY_STATUS_OK being zero. A
// record counts as open only when state is 1 and the key is non-null.
KcyStatus CheckOpen(const KcyRegistry* record) {
    if (!record) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: Invalid arg (null pointer).\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (record->state != 1 || !record->key) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: uninitialized.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    return KCY_STATUS_OK;
}

KcyStatus NullArgument() {
    KCY_REPORT(kcyRegistryReportLevel, L"Error: Invalid arg (null pointer).\n");
    return KCY_STATUS_ERR_INVALID_PARAM;
}

// Typed read: the value's type and size first, then its data.
KcyStatus GetEntryData(KcyRegistry* record, const char16_t* name, uint32_t expected_type, void* buffer,
                       uint32_t buffer_size, uint32_t* size_out) {
    uint32_t type = 0;
    uint32_t size = 0;
    // Passing no data pointer asks for type and size alone, so a mismatch in either is found
    // before the caller's buffer is touched.
    KcyStatus status = WithValueLock(record->key, name, record->retry_count, Access::kQuery, &type, nullptr,
                                     &size, 0, nullptr, 0);
    if (status != KCY_STATUS_OK) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: get entry data. ErrCode %08x.\n", unsigned(status));
        return status;
    }
    if (type != expected_type) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: unmatch type.\n");
        return KCY_STATUS_ERR_TYPE;
    }
    if (buffer_size < size) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: entry data size is too small.\n");
        return KCY_STATUS_ERR_SIZE;
    }
    uint32_t read_type = 0;
    // The lock was dropped after the first query, so the value may have changed since. The full
    // buffer capacity is offered again instead of the earlier size, and the type is checked a
    // second time. If that second check fails, the buffer may already hold the new data.
    uint32_t read_size = buffer_size;
    status = WithValueLock(record->key, name, record->retry_count, Access::kQuery, &read_type, buffer,
                           &read_size, 0, nullptr, 0);
    if (status == KCY_STATUS_OK && read_type != expected_type)
        status = KCY_STATUS_ERR_TYPE;
    if (status != KCY_STATUS_OK) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: get entry data. ErrCode %08x.\n", unsigned(status));
        return status;
    }
    // The size written is the one from the second read, and it is set only on success.
    if (size_out)
        *size_out = read_size;
    return KCY_STATUS_OK;
}

// Stored strings need not end in a zero, so this adds whatever terminators are missing and
// guarantees a terminated buffer on success. Sizes are in bytes. On ERR_SIZE the buffer may
// already hold unterminated text, so its content must not be used as a string.
KcyStatus GetEntryDataString(KcyRegistry* record, const char16_t* name, uint32_t type, char16_t* buffer,
                             uint32_t buffer_size) {
    // A plain string needs one closing zero character; a string list needs two, one for its last
    // string and one for the list. The smallest accepted buffers are therefore 2 and 4 bytes.
    const uint32_t zeros_needed = type == plat::kRegMultiSz ? 2 : 1;
    if (buffer_size < 2 * zeros_needed) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: buffer size not enough.\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    uint32_t size = 0;
    const KcyStatus status = GetEntryData(record, name, type, buffer, buffer_size, &size);
    if (status != KCY_STATUS_OK)
        return status;
    auto* bytes = reinterpret_cast<unsigned char*>(buffer);
    // For example, 5 stored bytes are padded to 6 and then treated as 3 characters, provided the
    // buffer has room for the sixth byte.
    if (size % 2) { // an odd byte ends a character of its own
        if (size + 1 > buffer_size) {
            KCY_REPORT(kcyRegistryReportLevel, L"Error: buffer size not enough.\n");
            return KCY_STATUS_ERR_SIZE;
        }
        bytes[size++] = 0;
    }
    const uint32_t chars = size / 2;
    uint32_t zeros = 0;
    // Counts zeros backwards from the end, up to the number needed. The test against chars keeps
    // the index from wrapping below zero when the value is empty or shorter than its terminators.
    while (zeros < zeros_needed && zeros < chars && buffer[chars - 1 - zeros] == 0)
        ++zeros;
    const uint32_t missing = zeros_needed - zeros;
    if (missing == 0)
        return KCY_STATUS_OK;
    // A plain "ab" stored as 4 bytes without a terminator has 1 missing and needs a 6-byte buffer.
    // An empty list stored as a single zero (2 bytes) also has 1 missing and needs 4 bytes.
    if (size + 2 * missing > buffer_size) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: buffer size not enough.\n");
        return KCY_STATUS_ERR_SIZE;
    }
    for (uint32_t i = 0; i < missing; ++i)
        buffer[chars + i] = 0;
    return KCY_STATUS_OK;
}

KcyStatus SetEntryData(KcyRegistry* record, const char16_t* name, uint32_t type, const void* data,
                       uint32_t size) {
    const KcyStatus status = WithValueLock(record->key, name, record->retry_count, Access::kSet, nullptr,
                                           nullptr, nullptr, type, data, size);
    if (status != KCY_STATUS_OK)
        KCY_REPORT(kcyRegistryReportLevel, L"Error: set entry data. ErrCode %08x.\n", unsigned(status));
    return status;
}

// Counts 16-bit units up to, but not including, the first zero, so the text must be terminated.
size_t Length16(const char16_t* text) {
    size_t n = 0;
    while (text[n])
        ++n;
    return n;
}

} // namespace

plat::RegKey* kcyRegistryRootLocalMachine() {
    return plat::RegRootLocalMachine();
}

// The record's state is read before anything is written to it, so a new record must be zeroed by
// the caller. The record is filled in only after the platform call succeeds; a failed open leaves
// it as it was.
KcyStatus kcyRegistryOpen(KcyRegistry* record, plat::RegKey* root, const char16_t* path, uint32_t access,
                          bool create) {
    if (!record || !root)
        return NullArgument();
    if (record->state == 1) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: already initialized.\n");
        return KCY_STATUS_ERR_ALREADY_INIT;
    }
    plat::RegKey* key = nullptr;
    // Preset to the existing-key value, so CREATED can only result when the platform reports a new
    // key.
    uint32_t disposition = plat::kRegOpenedExistingKey;
    const long error =
        create ? plat::RegCreateKey(root, path, plat::kRegOptionVolatile, access, &key, &disposition)
               : plat::RegOpenKey(root, path, access, &key);
    if (error != plat::kErrorSuccess) {
        KCY_REPORT(kcyRegistryReportLevel, L"Error: open key. ErrCode %08x.\n", unsigned(error));
        return error == plat::kErrorInvalidHandle ? KCY_STATUS_ERR_INVALID_PARAM : KCY_STATUS_NG;
    }
    record->state = 1;
    record->key = key;
    record->retry_count = 0;
    // A newly created key is a success with its own status, so callers that create must accept
    // CREATED as well as OK.
    return create && disposition == plat::kRegCreatedNewKey ? KCY_STATUS_CREATED : KCY_STATUS_OK;
}

KcyStatus kcyRegistryClose(KcyRegistry* record) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    plat::RegCloseKey(record->key);
    // Zeroing clears state, key and retry count together: later calls get ERR_NO_INIT, and the
    // record can be opened again.
    std::memset(record, 0, sizeof *record);
    return KCY_STATUS_OK;
}

KcyStatus kcyRegistrySetRetryOption(KcyRegistry* record, int32_t count) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    // Negative counts become 0, meaning one try and BUSY if the lock is held. Opening resets the
    // count to 0, so this has to be called again after each open.
    record->retry_count = count < 0 ? 0 : count;
    return KCY_STATUS_OK;
}

// Queries the size without taking the value lock, so it does not return BUSY or use retries. The
// size is optional and written only on success; a missing value gives ERR_NOT_FOUND.
KcyStatus kcyRegistryFindEntry(KcyRegistry* record, const char16_t* name, uint32_t* size) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name)
        return NullArgument();
    uint32_t value_size = 0;
    const long error = plat::RegQueryValue(record->key, name, nullptr, nullptr, &value_size);
    if (error == plat::kErrorFileNotFound)
        return KCY_STATUS_ERR_NOT_FOUND;
    if (error != plat::kErrorSuccess)
        return KCY_STATUS_NG;
    if (size)
        *size = value_size;
    return KCY_STATUS_OK;
}

KcyStatus kcyRegistryEnumSubkey(KcyRegistry* record, uint32_t index, char16_t* name, uint32_t size) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name)
        return NullArgument();
    // The caller gives the size in bytes while the platform call counts characters: 64 bytes
    // become 32.
    uint32_t length = size / 2;
    const long error = plat::RegEnumKey(record->key, index, name, &length);
    if (error == plat::kErrorSuccess)
        return KCY_STATUS_OK;
    if (error == plat::kErrorMoreData)
        return KCY_STATUS_ERR_SIZE;
    // Callers can raise the index from 0 until ERR_NOT_FOUND marks the end of the subkeys.
    if (error == plat::kErrorNoMoreItems)
        return KCY_STATUS_ERR_NOT_FOUND;
    return KCY_STATUS_NG;
}

KcyStatus kcyRegistryGetEntryDataBinary(KcyRegistry* record, const char16_t* name, void* buffer,
                                        uint32_t buffer_size, uint32_t* size) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name || !buffer || !size)
        return NullArgument();
    return GetEntryData(record, name, plat::kRegBinary, buffer, buffer_size, size);
}

KcyStatus kcyRegistryGetEntryDataDword(KcyRegistry* record, const char16_t* name, uint32_t* value) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name || !value)
        return NullArgument();
    uint32_t size = 0;
    const KcyStatus status = GetEntryData(record, name, plat::kRegDword, value, 4, &size);
    // GetEntryData rejects values larger than 4 bytes, so this catches shorter ones. A 2-byte
    // value passes there, is copied into the output, and then fails here with ERR_SIZE.
    if (status == KCY_STATUS_OK && size != 4)
        return KCY_STATUS_ERR_SIZE;
    return status;
}

KcyStatus kcyRegistryGetEntryDataLargeInteger(KcyRegistry* record, const char16_t* name, uint64_t* value) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name || !value)
        return NullArgument();
    uint32_t size = 0;
    const KcyStatus status = GetEntryData(record, name, plat::kRegQword, value, 8, &size);
    // As with the 4-byte read, a shorter value is only noticed after the copy, so the output is
    // meaningful only when the status is OK.
    if (status == KCY_STATUS_OK && size != 8)
        return KCY_STATUS_ERR_SIZE;
    return status;
}

KcyStatus kcyRegistryGetEntryDataString(KcyRegistry* record, const char16_t* name, char16_t* buffer,
                                        uint32_t buffer_size) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name || !buffer)
        return NullArgument();
    return GetEntryDataString(record, name, plat::kRegSz, buffer, buffer_size);
}

KcyStatus kcyRegistryGetEntryDataMultiString(KcyRegistry* record, const char16_t* name, char16_t* buffer,
                                             uint32_t buffer_size) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name || !buffer)
        return NullArgument();
    return GetEntryDataString(record, name, plat::kRegMultiSz, buffer, buffer_size);
}

KcyStatus kcyRegistrySetEntryDataBinary(KcyRegistry* record, const char16_t* name, const void* data,
                                        uint32_t size) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    // A null data pointer is accepted together with size 0, which stores an empty value.
    if (!name || (!data && size))
        return NullArgument();
    return SetEntryData(record, name, plat::kRegBinary, data, size);
}

KcyStatus kcyRegistrySetEntryDataDword(KcyRegistry* record, const char16_t* name, uint32_t value) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name)
        return NullArgument();
    return SetEntryData(record, name, plat::kRegDword, &value, 4);
}

KcyStatus kcyRegistrySetEntryDataInteger(KcyRegistry* record, const char16_t* name, uint64_t value) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name)
        return NullArgument();
    return SetEntryData(record, name, plat::kRegQword, &value, 8);
}

KcyStatus kcyRegistrySetEntryDataString(KcyRegistry* record, const char16_t* name, const char16_t* text) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name || !text)
        return NullArgument();
    // The terminator is stored too: "ab" is written as (2 + 1) * 2 = 6 bytes.
    return SetEntryData(record, name, plat::kRegSz, text, uint32_t((Length16(text) + 1) * 2));
}

KcyStatus kcyRegistrySetEntryDataMultiString(KcyRegistry* record, const char16_t* name,
                                             const char16_t* list) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name || !list)
        return NullArgument();
    size_t chars = 0;
    // Steps from string to string until an empty one ends the list. For "a" and "bc" the count
    // goes 0, 2, 5 and the final terminator makes 6 characters, or 12 bytes. An empty list stores
    // one character. The list must end with an empty string, or the walk runs past it.
    while (list[chars])
        chars += Length16(list + chars) + 1;
    ++chars; // the final empty string's terminator
    return SetEntryData(record, name, plat::kRegMultiSz, list, uint32_t(chars * 2));
}

KcyStatus kcyRegistryDeleteEntry(KcyRegistry* record, const char16_t* name) {
    if (const KcyStatus status = CheckOpen(record))
        return status;
    if (!name)
        return NullArgument();
    const KcyStatus status = WithValueLock(record->key, name, record->retry_count, Access::kDelete, nullptr,
                                           nullptr, nullptr, 0, nullptr, 0);
    // Every platform error from the delete arrives here as ERR_WRITE, so the status alone does not
    // tell a missing value from other errors.
    if (status != KCY_STATUS_OK)
        KCY_REPORT(kcyRegistryReportLevel, L"Error: delete entry. ErrCode %08x.\n", unsigned(status));
    return status;
}

// Unlike the typed getters, this checks neither type nor size, leaving both to the caller. Size is
// required and carries the buffer capacity in; type and data are handed on as given.
KcyStatus getEntryDataWithMutex(plat::RegKey* key, const char16_t* name, uint32_t* type, void* data,
                                uint32_t* size, int32_t retry_count) {
    if (!key || !name || !size)
        return NullArgument();
    return WithValueLock(key, name, retry_count, Access::kQuery, type, data, size, 0, nullptr, 0);
}

// The retry count is used without the clamping that records get: a negative one makes a single
// attempt and reports a held lock as ERR_WRITE, not BUSY.
KcyStatus setEntryDataWithMutex(plat::RegKey* key, const char16_t* name, uint32_t type, const void* data,
                                uint32_t size, int32_t retry_count) {
    if (!key || !name || (!data && size))
        return NullArgument();
    return WithValueLock(key, name, retry_count, Access::kSet, nullptr, nullptr, nullptr, type, data, size);
}

KcyStatus deleteEntryWithMutex(plat::RegKey* key, const char16_t* name, int32_t retry_count) {
    if (!key || !name)
        return NullArgument();
    return WithValueLock(key, name, retry_count, Access::kDelete, nullptr, nullptr, nullptr, 0, nullptr, 0);
}
