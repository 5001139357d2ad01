// File-backed backend of platform/registry.
//
// Layout: a key is a folder holding a ".key" file (the key's name as made, UTF-16LE), one file
// per value ("v" and the encoded name) and one folder per subkey ("k" and the encoded name).
// Encoded names are the case-folded names with every unit outside A-Z, 0-9, "_" and "-" written
// as "%XXXX", so a look-up without regard to case is a plain path look-up. Persistent keys are
// under <state directory>/registry/machine, volatile keys under the same path in the run-time
// directory; a folder there without ".key" only carries the path to a volatile key below a
// persistent one.
#include "platform/registry.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <clocale>
#include <cstring>
#include <cwctype>
#include <locale.h>
#include <map>
#include <mutex>
#include <set>
#include <unistd.h>
#include <vector>

namespace plat {

// An open key. The fields stay as they are once OpenOrCreate has returned the handle, so threads
// read them without a lock. persistent_dir is empty below a volatile parent, where no persistent
// key can live. For a handle with `root` set the folders here are not used: Resolve works them out
// anew for each call.
struct RegKey {
    bool root = false;
    bool is_volatile = false;
    uint32_t access = 0;
    std::u16string path;         // "machine\..." with the names as made
    std::string persistent_dir;  // where the key and its persistent subkeys live
    std::string volatile_dir;    // where its volatile subkeys (or, when volatile, itself) live
};

namespace {

// Begins with the slash because it is appended straight to a folder. A subkey folder counts as a
// key only while this file is in it; the root folder has none.
constexpr char kMarker[] = "/.key";
constexpr uint32_t kFileVersion = 1;
// Five 32-bit fields, so the name begins at byte 20.
constexpr size_t kHeaderSize = 20;

std::mutex g_handles_mutex;
// Addresses of the open handles. IsKnown looks an address up here without reading through it, so a
// closed handle can be refused after its memory is gone.
std::set<const RegKey*> g_handles;
RegKey g_root;
std::atomic<int> g_fail_step{static_cast<int>(RegUpdateStep::kNone)};
// With the process id this keeps temporary names apart between threads and processes, also after a
// fork, where the child goes on from the same count under another id.
std::atomic<unsigned> g_temp_counter{0};

// ---- names -------------------------------------------------------------------------------

locale_t FoldLocale() {
    // A locale of its own keeps folding independent of setlocale. It is made on first use and kept
    // for the life of the process.
    static locale_t locale = newlocale(LC_CTYPE_MASK, "C.UTF-8", static_cast<locale_t>(0));
    return locale;
}

// ASCII needs no locale; when the locale cannot be had, other letters keep their case. File names
// on disk depend on this mapping, so changing it would leave existing keys and values where
// look-ups no longer find them.
char16_t FoldUnit(char16_t c) {
    if (c < 0x80) {
        return c >= 'a' && c <= 'z' ? static_cast<char16_t>(c - 'a' + 'A') : c;
    }
    if (c >= 0xD800 && c <= 0xDFFF) {
        return c;
    }
    locale_t locale = FoldLocale();
    if (!locale) {
        return c;
    }
    wint_t upper = towupper_l(static_cast<wint_t>(c), locale);
    // An upper-case form that does not fit one unit is dropped for the original, so a folded name
    // is as long as the name itself.
    return upper <= 0xFFFF && !(upper >= 0xD800 && upper <= 0xDFFF) ? static_cast<char16_t>(upper) : c;
}

std::u16string Fold(const std::u16string& name) {
    std::u16string folded = name;
    for (char16_t& c : folded) {
        c = FoldUnit(c);
    }
    return folded;
}

// Folding comes first, so "Static" and "STATIC" share one file name. Any unit outside the plain
// set grows to five characters: U+00C4 becomes "%00C4". Slash and dot are escaped too, which makes
// the result a single path component. An empty name stays empty, so the default value's file is
// just "v".
std::string Encode(const std::u16string& name) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string out;
    for (char16_t c : Fold(name)) {
        if ((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '-') {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            for (int shift = 12; shift >= 0; shift -= 4) {
                out.push_back(kHex[(c >> shift) & 15]);
            }
        }
    }
    // Forty-one escaped units already pass the limit with 205 characters. The short form has 150 +
    // 1 + 16 = 167. It cannot equal an unshortened name, because a "~" in a name is itself
    // escaped.
    if (out.size() > 200) {
        // Beyond what a file name holds: a prefix and the hash of the whole name.
        uint64_t hash = 1469598103934665603ull;
        for (unsigned char c : out) {
            hash = (hash ^ c) * 1099511628211ull;
        }
        static const char kDigits[] = "0123456789abcdef";
        std::string tail = "~";
        for (int shift = 60; shift >= 0; shift -= 4) {
            tail.push_back(kDigits[(hash >> shift) & 15]);
        }
        // The cut may fall inside a "%XXXX" group, which is allowed because nothing decodes these
        // names: a key's name is read from its marker.
        out = out.substr(0, 150) + tail;
    }
    return out;
}

// UTF-8 of a UTF-16 text (lone surrogates as their own three-byte forms).
std::string Utf8(const std::u16string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        uint32_t c = text[i];
        if (c >= 0xD800 && c <= 0xDBFF && i + 1 < text.size() && text[i + 1] >= 0xDC00 &&
            text[i + 1] <= 0xDFFF) {
            // Joins a surrogate pair: D83D DE00 gives 0x10000 + 0xF400 + 0x200 = 0x1F600, written
            // below as F0 9F 98 80.
            c = 0x10000 + ((c - 0xD800) << 10) + (text[i + 1] - 0xDC00);
            ++i;
        }
        if (c < 0x80) {
            out.push_back(static_cast<char>(c));
        } else if (c < 0x800) {
            out.push_back(static_cast<char>(0xC0 | (c >> 6)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else if (c < 0x10000) {
            out.push_back(static_cast<char>(0xE0 | (c >> 12)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        } else {
            out.push_back(static_cast<char>(0xF0 | (c >> 18)));
            out.push_back(static_cast<char>(0x80 | ((c >> 12) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | ((c >> 6) & 0x3F)));
            out.push_back(static_cast<char>(0x80 | (c & 0x3F)));
        }
    }
    return out;
}

// Null and empty both mean the default value. Only the length is checked, so a value name, unlike
// a key name, may contain "\". `out` is left alone on failure.
bool ValidValueName(const char16_t* name, std::u16string* out) {
    std::u16string text = name ? std::u16string(name) : std::u16string();
    if (text.size() > kRegMaxNameLength) {
        return false;
    }
    *out = text;
    return true;
}

// Splits a subkey path at "\"; false for a component that is too long.
bool SplitPath(const char16_t* path, std::vector<std::u16string>* parts) {
    parts->clear();
    if (!path) {
        return true;
    }
    std::u16string current;
    for (const char16_t* p = path;; ++p) {
        // The terminator ends a component as a separator does, so the last one needs no step of
        // its own after the loop.
        if (*p == u'\\' || *p == 0) {
            if (!current.empty()) {
                if (current.size() > kRegMaxNameLength) {
                    return false;
                }
                parts->push_back(current);
                current.clear();
            }
            if (*p == 0) {
                break;
            }
        } else {
            current.push_back(*p);
        }
    }
    return true;
}

// ---- files -------------------------------------------------------------------------------

std::string U16Bytes(const std::u16string& text) {
    std::string bytes(text.size() * 2, '\0');
    for (size_t i = 0; i < text.size(); ++i) {
        // Shifts fix the order as low byte first on any host: U+00C4 becomes C4 00.
        bytes[2 * i] = static_cast<char>(text[i] & 0xFF);
        bytes[2 * i + 1] = static_cast<char>(text[i] >> 8);
    }
    return bytes;
}

void PutU32(std::string* out, uint32_t value) {
    for (int i = 0; i < 4; ++i) {
        out->push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
    }
}

// Reads single bytes, so `p` needs no alignment. Each byte is widened to unsigned before its
// shift, as 0x80 or more moved up by 24 would not fit a signed int.
uint32_t GetU32(const unsigned char* p) {
    return uint32_t(p[0]) | (uint32_t(p[1]) << 8) | (uint32_t(p[2]) << 16) | (uint32_t(p[3]) << 24);
}

// Works a byte at a time from a table that call_once builds, so several threads may ask for the
// first checksum at once. The text "123456789" must give 0xCBF43926; any other result would make
// values already stored read as corrupt.
uint32_t Crc32(const unsigned char* data, size_t size) {
    static uint32_t table[256];
    static std::once_flag once;
    std::call_once(once, [] {
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1) ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            table[i] = c;
        }
    });
    uint32_t crc = 0xFFFFFFFFu;
    for (size_t i = 0; i < size; ++i) {
        crc = table[(crc ^ data[i]) & 0xFF] ^ (crc >> 8);
    }
    return crc ^ 0xFFFFFFFFu;
}

bool Exists(const std::string& path) { return access(path.c_str(), F_OK) == 0; }

// Reads a whole file of at most `limit` bytes. 1 read, 0 missing, -1 failed or too large.
int ReadWhole(const std::string& path, size_t limit, std::string* out) {
    out->clear();
    FileHandle file = FileOpen(path.c_str(), kGenericRead, kOpenExisting);
    if (file == kInvalidFile) {
        return LastErrorNumber() == ENOENT ? 0 : -1;
    }
    int64_t size = FileGetSize(file);
    // Tested before the resize, so an oversized file cannot demand more memory than the caller
    // allows.
    if (size < 0 || static_cast<uint64_t>(size) > limit) {
        FileClose(file);
        return -1;
    }
    out->resize(static_cast<size_t>(size));
    size_t done = 0;
    // A read may return less than asked, and an end of file before the size taken above is a
    // failure. An update meanwhile renames a new file over the path and leaves the open one
    // unchanged.
    while (done < out->size()) {
        int64_t n = FileRead(file, &(*out)[done], out->size() - done);
        if (n <= 0) {
            FileClose(file);
            return -1;
        }
        done += static_cast<size_t>(n);
    }
    FileClose(file);
    return 1;
}

// The exchange compares and clears in one atomic action, so only one of several threads reaching
// the pending step fails. Reaching a different step leaves the failure pending.
bool FailHere(RegUpdateStep step, bool injectable) {
    if (!injectable) {
        return false;
    }
    int expected = static_cast<int>(step);
    return g_fail_step.compare_exchange_strong(expected, static_cast<int>(RegUpdateStep::kNone));
}

// Replaces `path` by `bytes` through a temporary file in the same folder.
// Only value updates take part in failure injection (`injectable`).
bool WriteAtomically(const std::string& folder, const std::string& path, const std::string& bytes,
                     bool injectable) {
    // The temporary file shares the folder because a rename cannot cross file systems. Its name
    // starts with neither "k" nor "v", so a leftover is taken for neither a subkey nor a value.
    std::string temp = folder + "/.tmp-" + std::to_string(static_cast<long>(getpid())) + "-" +
                       std::to_string(g_temp_counter.fetch_add(1));
    if (FailHere(RegUpdateStep::kCreateTemp, injectable)) {
        return false;
    }
    FileHandle file = FileOpen(temp.c_str(), kGenericWrite, kCreateNew);
    if (file == kInvalidFile) {
        return false;
    }
    // From here each step runs only while `ok` holds, so the first failure skips the rest and
    // `path` keeps its old contents.
    bool ok = !FailHere(RegUpdateStep::kWrite, injectable);
    size_t done = 0;
    while (ok && done < bytes.size()) {
        int64_t n = FileWrite(file, bytes.data() + done, bytes.size() - done);
        if (n <= 0) {
            ok = false;
        } else {
            done += static_cast<size_t>(n);
        }
    }
    // The data must be synced before the rename; otherwise a crash could leave the final name on
    // incomplete contents.
    ok = ok && !FailHere(RegUpdateStep::kSync, injectable) && FileSync(file);
    // FileClose stands first so that the file is closed even after a failed step. A failing close
    // also fails the update.
    ok = FileClose(file) && ok;
    ok = ok && !FailHere(RegUpdateStep::kRename, injectable) && FileRename(temp.c_str(), path.c_str());
    if (!ok) {
        FileDelete(temp.c_str());
        return false;
    }
    // The value is in place; syncing the folder only makes the rename durable sooner.
    DirectorySync(folder.c_str());
    return true;
}

// ---- keys --------------------------------------------------------------------------------

bool IsKnown(const RegKey* key) {
    if (!key) {
        return false;
    }
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    return g_handles.count(key) != 0;
}

// The root's folders, from the environment of now. False when either directory is unusable.
bool ResolveRoot(RegKey* out) {
    std::string state = StateDirectory();
    std::string runtime = RuntimeDirectory();
    if (state.empty() || runtime.empty()) {
        return false;
    }
    out->root = true;
    out->is_volatile = false;
    out->access = kRegAllAccess;
    out->path = u"machine";
    out->persistent_dir = state + "/registry/machine";
    out->volatile_dir = runtime + "/registry/machine";
    // Only the persistent folder is made here. The run-time one may be absent, and look-ups below
    // it then find no marker.
    return DirectoryCreate(out->persistent_dir.c_str());
}

// The folder holding the key's values.
const std::string& ValueFolder(const RegKey& key) {
    return key.is_volatile ? key.volatile_dir : key.persistent_dir;
}

// Working copy of a handle: the root resolved now, any other key as opened. Answers an error
// number (0, kErrorInvalidHandle, kErrorKeyDeleted, kErrorRegistryIoFailed).
long Resolve(RegKey* handle, RegKey* out) {
    if (!IsKnown(handle)) {
        return kErrorInvalidHandle;
    }
    if (handle->root) {
        return ResolveRoot(out) ? kErrorSuccess : kErrorRegistryIoFailed;
    }
    *out = *handle;
    // The marker decides, not the folder. A volatile handle answers kErrorKeyDeleted once the
    // run-time directory is removed, and works again if the key is made again at the same place.
    return Exists(ValueFolder(*out) + kMarker) ? kErrorSuccess : kErrorKeyDeleted;
}

// Works out the folders without touching the disk: "Tavrel" below the root adds "/kTAVREL" to
// both. The volatile folder mirrors the persistent path, which is how a persistent key can have
// volatile subkeys. `path` is left for the caller to fill.
RegKey Child(const RegKey& parent, const std::u16string& name, bool is_volatile) {
    RegKey child;
    std::string encoded = "/k" + Encode(name);
    child.is_volatile = is_volatile;
    child.persistent_dir = parent.is_volatile ? std::string() : parent.persistent_dir + encoded;
    child.volatile_dir = parent.volatile_dir + encoded;
    return child;
}

// The name a key was made with, from its marker; `fallback` when unreadable.
std::u16string MadeName(const std::string& folder, const std::u16string& fallback) {
    std::string bytes;
    // 510 bytes hold the longest name, and an odd size cannot be whole UTF-16 units. FindChild
    // falls back to the name asked for; RegEnumKey passes an empty fallback and leaves such a key
    // out.
    if (ReadWhole(folder + kMarker, 2 * kRegMaxNameLength, &bytes) != 1 || bytes.empty() ||
        bytes.size() % 2 != 0) {
        return fallback;
    }
    std::u16string name(bytes.size() / 2, u'\0');
    for (size_t i = 0; i < name.size(); ++i) {
        name[i] = static_cast<char16_t>(static_cast<unsigned char>(bytes[2 * i]) |
                                        (static_cast<unsigned char>(bytes[2 * i + 1]) << 8));
    }
    return name;
}

// Finds subkey `name` of `parent`: 1 found (into `out`), 0 missing.
int FindChild(const RegKey& parent, const std::u16string& name, RegKey* out) {
    // The persistent key wins where both kinds exist under one name, the rule RegEnumKey follows
    // too. `out` is written only when a key is found.
    RegKey persistent = Child(parent, name, false);
    if (!parent.is_volatile && Exists(persistent.persistent_dir + kMarker)) {
        *out = persistent;
    } else {
        RegKey transient = Child(parent, name, true);
        if (!Exists(transient.volatile_dir + kMarker)) {
            return 0;
        }
        *out = transient;
    }
    out->path = parent.path + u"\\" + MadeName(ValueFolder(*out), name);
    return 1;
}

long MakeChild(const RegKey& parent, const std::u16string& name, bool is_volatile, RegKey* out) {
    // Must come before the folder is used: Child gives a persistent key below a volatile parent an
    // empty one.
    if (parent.is_volatile && !is_volatile) {
        return kErrorChildMustBeVolatile;
    }
    RegKey child = Child(parent, name, is_volatile);
    const std::string& folder = ValueFolder(child);
    // Folder first, marker last: a failure in between leaves a folder that look-ups ignore.
    // Writing the marker does not use up a pending test failure.
    if (!DirectoryCreate(folder.c_str()) || !WriteAtomically(folder, folder + kMarker, U16Bytes(name), false)) {
        return kErrorRegistryIoFailed;
    }
    child.path = parent.path + u"\\" + name;
    *out = child;
    return kErrorSuccess;
}

RegKey* Register(const RegKey& key, uint32_t access) {
    RegKey* handle = new RegKey(key);
    handle->root = false;
    handle->access = access;
    std::lock_guard<std::mutex> lock(g_handles_mutex);
    g_handles.insert(handle);
    return handle;
}

// Walks the path one component at a time. The arguments and the length of every component are
// checked before the first key is made, but keys made on the way stay when a later step fails.
long OpenOrCreate(RegKey* parent, const char16_t* path, bool create, uint32_t options, uint32_t access,
                  RegKey** out, uint32_t* disposition) {
    if (!out) {
        return kErrorInvalidParameter;
    }
    *out = nullptr;
    if (create && options != kRegOptionNonVolatile && options != kRegOptionVolatile) {
        return kErrorInvalidParameter;
    }
    RegKey current;
    long error = Resolve(parent, &current);
    if (error != kErrorSuccess) {
        return error;
    }
    std::vector<std::u16string> parts;
    if (!SplitPath(path, &parts)) {
        return kErrorInvalidParameter;
    }
    bool made = false;
    for (const std::u16string& part : parts) {
        RegKey next;
        // Reset for each component, so the disposition speaks of the last one. An empty path makes
        // nothing and answers kRegOpenedExistingKey.
        made = false;
        if (!FindChild(current, part, &next)) {
            if (!create) {
                return kErrorFileNotFound;
            }
            // Asked of the caller's handle, and only when a key is missing. A handle opened with
            // kRegRead (0x20019, without bit 0x4) can therefore still reach existing keys through
            // RegCreateKey.
            if ((parent->access & kRegCreateSubKey) == 0) {
                return kErrorAccessDenied;
            }
            error = MakeChild(current, part, options == kRegOptionVolatile, &next);
            if (error != kErrorSuccess) {
                return error;
            }
            made = true;
        }
        current = next;
    }
    if (current.root) {
        current.root = false;
        current.path = u"machine";
    }
    RegKey* handle = Register(current, access);
    // Register has cleared the flag. Setting it after registering is possible because no caller
    // has the pointer yet.
    if (parts.empty() && parent->root) {
        // Another handle of the root key: resolved afresh like the root itself.
        handle->root = true;
    }
    *out = handle;
    if (disposition) {
        *disposition = made ? kRegCreatedNewKey : kRegOpenedExistingKey;
    }
    return kErrorSuccess;
}

}  // namespace

// ---- value files ---------------------------------------------------------------------------

std::string RegBuildValueFile(uint32_t type, const std::u16string& name, const void* data, uint32_t size) {
    // The name "Name" with 5 data bytes gives 20 + 8 + 5 + 4 = 37 bytes. Limits are left to the
    // caller: an image with too long a name or too much data is built but will not parse.
    std::string out = "VTRV";
    PutU32(&out, kFileVersion);
    PutU32(&out, type);
    PutU32(&out, static_cast<uint32_t>(name.size() * 2));
    PutU32(&out, size);
    out += U16Bytes(name);
    if (size > 0) {
        out.append(static_cast<const char*>(data), size);
    }
    PutU32(&out, Crc32(reinterpret_cast<const unsigned char*>(out.data()), out.size()));
    return out;
}

bool RegParseValueFile(const void* bytes, size_t size, uint32_t* type, std::u16string* name,
                       std::string* data) {
    const unsigned char* p = static_cast<const unsigned char*>(bytes);
    // The size is tested first, so the fixed fields can be read without passing the end. The least
    // size, 24 bytes, is an empty name with no data.
    if (!p || size < kHeaderSize + 4 || std::memcmp(p, "VTRV", 4) != 0 || GetU32(p + 4) != kFileVersion) {
        return false;
    }
    uint32_t name_size = GetU32(p + 12);
    uint32_t data_size = GetU32(p + 16);
    // Both sizes are bounded before they are added, so the sum cannot wrap. Asking for equality
    // refuses missing and trailing bytes alike and keeps the reads below inside the buffer.
    if (name_size % 2 != 0 || name_size > 2 * kRegMaxNameLength || data_size > kRegMaxValueSize ||
        size != kHeaderSize + name_size + data_size + 4) {
        return false;
    }
    if (GetU32(p + size - 4) != Crc32(p, size - 4)) {
        return false;
    }
    // Outputs are written only from here on, so a refused image leaves them as they were.
    if (type) {
        *type = GetU32(p + 8);
    }
    if (name) {
        name->resize(name_size / 2);
        for (size_t i = 0; i < name->size(); ++i) {
            (*name)[i] = static_cast<char16_t>(p[kHeaderSize + 2 * i] | (p[kHeaderSize + 2 * i + 1] << 8));
        }
    }
    if (data) {
        data->assign(reinterpret_cast<const char*>(p + kHeaderSize + name_size), data_size);
    }
    return true;
}

// ---- keys ----------------------------------------------------------------------------------

RegKey* RegRootLocalMachine() {
    static std::once_flag once;
    std::call_once(once, [] {
        g_root.root = true;
        g_root.access = kRegAllAccess;
        std::lock_guard<std::mutex> lock(g_handles_mutex);
        // Resolve accepts the root only once it is in the set.
        g_handles.insert(&g_root);
    });
    return &g_root;
}

long RegOpenKey(RegKey* parent, const char16_t* path, uint32_t access, RegKey** out) {
    return OpenOrCreate(parent, path, false, kRegOptionNonVolatile, access, out, nullptr);
}

long RegCreateKey(RegKey* parent, const char16_t* path, uint32_t options, uint32_t access, RegKey** out,
                  uint32_t* disposition) {
    return OpenOrCreate(parent, path, true, options, access, out, disposition);
}

long RegCloseKey(RegKey* key) {
    // Compared by address, not by `root`: a further root handle from RegOpenKey lives on the heap
    // and is deleted like any other.
    if (key == &g_root) {
        return kErrorSuccess;
    }
    {
        std::lock_guard<std::mutex> lock(g_handles_mutex);
        // The erase settles who deletes. A second close finds nothing in the set and does not
        // touch the freed key.
        if (!key || g_handles.erase(key) == 0) {
            return kErrorInvalidHandle;
        }
    }
    delete key;
    return kErrorSuccess;
}

long RegQueryValue(RegKey* handle, const char16_t* name, uint32_t* type, void* data, uint32_t* size) {
    RegKey key;
    long error = Resolve(handle, &key);
    if (error != kErrorSuccess) {
        return error;
    }
    std::u16string value_name;
    if (!ValidValueName(name, &value_name) || (data && !size)) {
        return kErrorInvalidParameter;
    }
    // Rights are read from the handle, since the resolved copy of a root key carries full access
    // whatever the handle was opened with.
    if ((handle->access & kRegQueryValue) == 0) {
        return kErrorAccessDenied;
    }
    const std::string& folder = ValueFolder(key);
    std::string image;
    int read = ReadWhole(folder + "/v" + Encode(value_name), kHeaderSize + 2 * kRegMaxNameLength + kRegMaxValueSize + 4, &image);
    if (read == 0) {
        // The folder may have gone since Resolve looked, which is told apart from a value that is
        // simply missing.
        return Exists(folder) ? kErrorFileNotFound : kErrorKeyDeleted;
    }
    uint32_t stored_type;
    std::string bytes;
    if (read < 0 || !RegParseValueFile(image.data(), image.size(), &stored_type, nullptr, &bytes)) {
        return kErrorRegistryCorrupt;
    }
    if (type) {
        *type = stored_type;
    }
    if (data) {
        // `type` is already answered here, so a caller with too small a buffer learns type and
        // size together.
        if (*size < bytes.size()) {
            *size = static_cast<uint32_t>(bytes.size());
            return kErrorMoreData;
        }
        std::memcpy(data, bytes.data(), bytes.size());
    }
    if (size) {
        *size = static_cast<uint32_t>(bytes.size());
    }
    return kErrorSuccess;
}

long RegSetValue(RegKey* handle, const char16_t* name, uint32_t type, const void* data, uint32_t size) {
    RegKey key;
    long error = Resolve(handle, &key);
    if (error != kErrorSuccess) {
        return error;
    }
    std::u16string value_name;
    if (!ValidValueName(name, &value_name) || (!data && size > 0) || size > kRegMaxValueSize) {
        return kErrorInvalidParameter;
    }
    if ((handle->access & kRegSetValue) == 0) {
        return kErrorAccessDenied;
    }
    const std::string& folder = ValueFolder(key);
    std::string image = RegBuildValueFile(type, value_name, data, size);
    // The file name is folded while the image keeps the name as given, so setting "KCFS" and then
    // "kcfs" replaces the one file "vKCFS".
    if (!WriteAtomically(folder, folder + "/v" + Encode(value_name), image, true)) {
        return Exists(folder) ? kErrorRegistryIoFailed : kErrorKeyDeleted;
    }
    return kErrorSuccess;
}

long RegDeleteValue(RegKey* handle, const char16_t* name) {
    RegKey key;
    long error = Resolve(handle, &key);
    if (error != kErrorSuccess) {
        return error;
    }
    std::u16string value_name;
    if (!ValidValueName(name, &value_name)) {
        return kErrorInvalidParameter;
    }
    if ((handle->access & kRegSetValue) == 0) {
        return kErrorAccessDenied;
    }
    const std::string& folder = ValueFolder(key);
    std::string path = folder + "/v" + Encode(value_name);
    // Comes before the failure injection, so deleting a missing value does not use up a pending
    // failure.
    if (!Exists(path)) {
        return kErrorFileNotFound;
    }
    // An injected failure skips FileDelete, so the error number may be left from an earlier call.
    // The file is therefore looked for again before ENOENT is believed.
    if (FailHere(RegUpdateStep::kRename, true) || !FileDelete(path.c_str())) {
        if (LastErrorNumber() == ENOENT && !Exists(path)) {
            return kErrorFileNotFound;
        }
        return kErrorRegistryIoFailed;
    }
    DirectorySync(folder.c_str());
    return kErrorSuccess;
}

// Lists the folders afresh for each index and keeps nothing between calls, so a full walk costs a
// listing per subkey.
long RegEnumKey(RegKey* handle, uint32_t index, char16_t* name, uint32_t* name_length) {
    RegKey key;
    long error = Resolve(handle, &key);
    if (error != kErrorSuccess) {
        return error;
    }
    if (!name || !name_length) {
        return kErrorInvalidParameter;
    }
    if ((handle->access & kRegEnumerateSubKeys) == 0) {
        return kErrorAccessDenied;
    }
    // Subkeys by folded name: persistent ones first, a volatile one of the same name hidden.
    std::map<std::u16string, std::u16string> names;
    for (int pass = 0; pass < 2; ++pass) {
        const std::string& folder = pass == 0 ? key.persistent_dir : key.volatile_dir;
        // A volatile key below a persistent parent still has a persistent_dir, the place a
        // persistent key of its name would use. The flag keeps that other key's subkeys out.
        if (folder.empty() || (pass == 0 && key.is_volatile)) {
            continue;
        }
        std::vector<std::string> entries;
        DirectoryList(folder.c_str(), &entries);
        for (const std::string& entry : entries) {
            // Leaves out values, the marker, temporary files and folders that only lead to a
            // deeper volatile key.
            if (entry.size() < 2 || entry[0] != 'k' || !Exists(folder + "/" + entry + kMarker)) {
                continue;
            }
            std::u16string made = MadeName(folder + "/" + entry, std::u16string());
            if (!made.empty()) {
                // emplace keeps the first entry, so the name from the persistent pass stands.
                names.emplace(Fold(made), made);
            }
        }
    }
    if (index >= names.size()) {
        return kErrorNoMoreItems;
    }
    auto it = names.begin();
    std::advance(it, index);
    const std::u16string& found = it->second;
    // "Master" needs room for 7. Given 6, the call sets the length to 6, so the caller must add
    // one for the terminator.
    if (*name_length < found.size() + 1) {
        *name_length = static_cast<uint32_t>(found.size());
        return kErrorMoreData;
    }
    std::copy(found.begin(), found.end(), name);
    name[found.size()] = u'\0';
    *name_length = static_cast<uint32_t>(found.size());
    return kErrorSuccess;
}

NamedLock* RegValueLockOpen(RegKey* handle, const char16_t* name) {
    std::u16string value_name;
    if (!IsKnown(handle) || !ValidValueName(name, &value_name)) {
        return nullptr;
    }
    // The root's own path field may be empty, hence the literal. Value "NextProcess" of key
    // "System\Tavrel" gives the lock name "registry\MACHINE\SYSTEM\TAVREL\NEXTPROCESS". The
    // storage is not looked at, so the key may already be gone from it.
    std::u16string path = handle->root ? std::u16string(u"machine") : handle->path;
    std::string lock_name = "registry\\" + Utf8(Fold(path)) + "\\" + Utf8(Fold(value_name));
    return NamedLockOpen(lock_name.c_str());
}

void RegTestFailNextUpdate(RegUpdateStep step) { g_fail_step.store(static_cast<int>(step)); }

}  // namespace plat
