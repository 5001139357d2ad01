// platform/registry: registry keys and values, kept as a small file-backed store.
//
// Contract
// - Keys form a tree under a root key. A key has subkeys and values. Key and value names are
//   UTF-16 texts compared without regard to case (the simple case mapping of Unicode), and
//   kept and enumerated with the case they were made with. A key name is 1 to 255 characters
//   without "\"; a value name 0 to 255 characters (the empty name is the key's default value).
//   A subkey path names keys below a key, separated by "\" (empty components are skipped; an
//   empty or null path names the key itself).
// - Values are typed (kRegBinary, kRegDword, kRegQword, kRegSz, kRegMultiSz, or any other type
//   number, all kept as given) and hold 0 to kRegMaxValueSize bytes, stored and read back
//   exactly as given: the store neither adds nor checks terminators or sizes of a type.
//   Strings are UTF-16LE bytes.
// - Results are the error numbers of platform/os.h: kErrorSuccess; kErrorFileNotFound for a
//   missing key or value; kErrorInvalidHandle for a null, closed or unknown key handle;
//   kErrorInvalidParameter for a bad name, a null required argument or a value too large;
//   kErrorAccessDenied for an operation the key was not opened for; kErrorMoreData when a
//   buffer is too small (its size is then set to what is needed); kErrorNoMoreItems past the
//   last subkey; kErrorKeyDeleted when the key's storage went away while it was open (for a
//   volatile key: the run-time directory was removed); kErrorChildMustBeVolatile for a
//   persistent key asked under a volatile one; kErrorRegistryCorrupt for a stored value that
//   does not read back; kErrorRegistryIoFailed when the storage refused an update.
// - Persistent keys live in the state directory (`registry` folder, mode 0700, user only) and
//   stay over a restart. Volatile keys, made by RegCreateKey with kRegOptionVolatile, live in
//   the run-time directory and are gone once it is removed (which is what a restart does).
//   Every key made by one RegCreateKey call gets that call's option; keys that exist keep
//   theirs.
// - Each update of a value (set or delete) is atomic and independent of the other values: the
//   new value is written to a temporary file, synced and renamed over the old one, so a reader
//   in any process sees the old value or the new one, never a mixture; a failed update leaves
//   the old value in place. Updates of one value from several processes are not ordered beyond
//   that: callers that need exclusion take the value's lock (RegValueLockOpen).
// - Value locks: RegValueLockOpen gives a named lock of platform/os named by the key's path
//   and the value's name (both without regard to case), shared by every process of the user.
//   The store itself never takes it.
// - Enumeration of subkeys answers them in the order of their case-folded names; an
//   enumeration while keys are made or removed may skip or repeat one.
// - Key handles may be used from any thread, also at once; closing a handle while another
//   thread uses it is the caller's fault. The store's paths are read from the environment when
//   a key is opened from a root key, so each test gets its own store by pointing the state and
//   run-time directories at fresh folders.
// - For tests, RegTestFailNextUpdate makes the next value update of this process fail at one
//   step, as a full disk or a crash at that point would.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "platform/os.h"

namespace plat {

// Value types.
constexpr uint32_t kRegNone = 0;
constexpr uint32_t kRegSz = 1;
constexpr uint32_t kRegBinary = 3;
constexpr uint32_t kRegDword = 4;
constexpr uint32_t kRegMultiSz = 7;
constexpr uint32_t kRegQword = 11;

// Access rights a key is opened with. Values are read with kRegQueryValue, set and deleted with
// kRegSetValue, subkeys enumerated with kRegEnumerateSubKeys and made with kRegCreateSubKey.
constexpr uint32_t kRegQueryValue = 0x0001;
constexpr uint32_t kRegSetValue = 0x0002;
constexpr uint32_t kRegCreateSubKey = 0x0004;
constexpr uint32_t kRegEnumerateSubKeys = 0x0008;
constexpr uint32_t kRegRead = 0x20019;
constexpr uint32_t kRegWrite = 0x20006;
constexpr uint32_t kRegAllAccess = 0xF003F;

// Options of RegCreateKey.
constexpr uint32_t kRegOptionNonVolatile = 0;
constexpr uint32_t kRegOptionVolatile = 1;
// Dispositions of RegCreateKey.
constexpr uint32_t kRegCreatedNewKey = 1;
constexpr uint32_t kRegOpenedExistingKey = 2;

constexpr uint32_t kRegMaxValueSize = 1u << 20;
constexpr size_t kRegMaxNameLength = 255;

struct RegKey;

// The root key of the machine's settings. It needs no opening and closing it does nothing.
RegKey* RegRootLocalMachine();

// Opens the key `path` below `parent`. `out` receives a new handle on success, null otherwise.
long RegOpenKey(RegKey* parent, const char16_t* path, uint32_t access, RegKey** out);
// Opens the key, making every missing key of the path with `options` first. `disposition`
// (may be null) tells whether the last key was made now or existed.
long RegCreateKey(RegKey* parent, const char16_t* path, uint32_t options, uint32_t access,
                  RegKey** out, uint32_t* disposition);
long RegCloseKey(RegKey* key);

// Reads a value. `type` and `data` may be null. With `data` null, `size` receives the value's
// size; else `size` gives the buffer's size and receives the value's (kErrorMoreData when it
// does not fit, nothing copied). `size` may be null only when `data` is.
long RegQueryValue(RegKey* key, const char16_t* name, uint32_t* type, void* data, uint32_t* size);
// Replaces (or makes) a value. `data` may be null when `size` is 0.
long RegSetValue(RegKey* key, const char16_t* name, uint32_t type, const void* data, uint32_t size);
long RegDeleteValue(RegKey* key, const char16_t* name);
// The name of subkey number `index`, terminated. `name_length` gives the buffer's size in
// characters and receives the name's length without the terminator; kErrorMoreData when name
// and terminator do not fit.
long RegEnumKey(RegKey* key, uint32_t index, char16_t* name, uint32_t* name_length);

// The lock guarding value `name` of `key` (see the contract). Null for an invalid handle or
// name, or when the lock cannot be made. The caller closes it with NamedLockClose.
NamedLock* RegValueLockOpen(RegKey* key, const char16_t* name);

// The steps of a value update, for RegTestFailNextUpdate.
enum class RegUpdateStep {
    kNone,        // fail nothing (clears a pending failure)
    kCreateTemp,  // making the temporary file
    kWrite,       // writing it
    kSync,        // syncing it
    kRename,      // renaming it over the value (for a delete: removing the value file)
};
// The next set or delete of this process fails at `step` with kErrorRegistryIoFailed, leaving
// the old value. Applies once.
void RegTestFailNextUpdate(RegUpdateStep step);

// The value file format (little-endian): "VTRV", version 1 (32-bit), type (32-bit), name
// size in bytes (32-bit, even, at most 510), data size (32-bit, at most kRegMaxValueSize), the
// name as UTF-16LE, the data, and the CRC-32 (the zip polynomial) of everything before it.
// RegParseValueFile parses such an image; false for anything that is not exactly one
// (truncated, trailing bytes, sizes out of range, wrong CRC). `type`, `name` and `data` may
// be null.
bool RegParseValueFile(const void* bytes, size_t size, uint32_t* type, std::u16string* name,
                       std::string* data);
// Builds the value file image that RegParseValueFile reads back.
std::string RegBuildValueFile(uint32_t type, const std::u16string& name, const void* data,
                              uint32_t size);

}  // namespace plat
