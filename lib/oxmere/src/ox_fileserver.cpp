/*
 * Keeps the table of device letters and turns "LETTER+directory" plus a name into the full path
 * for a file object. Assign and Unassign edit a linked list in which each normalised letter occurs
 * once; Resolve searches it and builds the path in a heap block. The server also links the
 * registered file objects, and Tick gives each a turn of Service, which moves queued requests on.
 * One instance stands in g_server, and the flat functions that forward to it warn when it is
 * absent.
 */
#include "oxmere/ox_fileserver.h"

#include "oxmere/ox_debug.h"
#include "oxmere/ox_filebase.h"
#include "oxmere/ox_heap.h"

#include <cstring>
#include <new>

namespace {

OxFileServer* g_server = nullptr;

constexpr size_t kLetterMax = 16; // characters of a letter, without the "+"
// Room for a normalised letter; a whole number of 8-byte words, so that vectorised copies fit.
constexpr size_t kLetterBuffer = 24;
constexpr size_t kMemoryNameSize = 32; // bytes given to a resolved memory-device name

bool IsSeparator(char c) {
    return c == '/' || c == '\\';
}

// Names are in the program's 8-bit code page, in which a byte of 0x81-0x9F or 0xE0-0xFC begins
// a two-byte character whose second byte may be 0x5C ("\\"): scans step over that second byte.
bool IsLeadByte(char c) {
    unsigned char u = static_cast<unsigned char>(c);
    return (u >= 0x81 && u <= 0x9F) || (u >= 0xE0 && u <= 0xFC);
}

// Bytes taken by the character at text[i] of `length`: 2 for a two-byte character, else 1 (a
// lead byte at the very end stands alone).
size_t CharSize(const char* text, size_t i, size_t length) {
    return (IsLeadByte(text[i]) && i + 1 < length && text[i + 1] != '\0') ? 2 : 1;
}

// True when the last character of `text` (of `length` bytes) is a separator.
bool EndsWithSeparator(const char* text, size_t length) {
    bool last = false;
    // The scan has to start at the front: seen alone, a final 0x5C byte could be the second half
    // of a two-byte character.
    for (size_t i = 0; i < length;) {
        size_t size = CharSize(text, i, length);
        last = size == 1 && IsSeparator(text[i]);
        i += size;
    }
    return last;
}

// Upper-cases a to z of `length` characters into `out` (kLetterBuffer bytes) and drops one
// final "+".
void Normalise(char* out, const char* letter, size_t length) {
    // "data+" and "DATA" both give "DATA", so the lookups accept a letter with or without its "+".
    if (length > 0 && letter[length - 1] == '+') {
        --length;
    }
    if (length > kLetterMax) {
        length = kLetterMax;  // callers refuse longer letters first; this keeps `out` safe
    }
    for (size_t i = 0; i < length; ++i) {
        char c = letter[i];
        out[i] = (c >= 'a' && c <= 'z') ? char(c - 'a' + 'A') : c;
    }
    out[length] = '\0';
}

// Where the device path's "+" or end lies within its first 17 characters; -1 when neither.
int ScanDevice(const char* device_path) {
    // Index 16 is included so that a full 16-character letter still finds its "+". A path without
    // "+" therefore also has to end within 16 characters.
    for (int i = 0; i <= int(kLetterMax); ++i) {
        if (device_path[i] == '+' || device_path[i] == '\0') {
            return i;
        }
    }
    return -1;
}

// True when `text` (of `length` characters) has a ".." component.
bool HasParentStep(const char* text, size_t length) {
    size_t start = 0;
    // Reaching the length counts as a final separator, so a closing ".." is found too. Only a
    // component of exactly two dots matches: "a\..\b" does, "a..b" and "..." do not.
    for (size_t i = 0; i <= length;) {
        if (i == length || IsSeparator(text[i])) {
            if (i - start == 2 && text[start] == '.' && text[start + 1] == '.') {
                return true;
            }
            start = i + 1;
            ++i;
        } else {
            i += CharSize(text, i, length);
        }
    }
    return false;
}

// Appends the join of rest and name at `out`; `begin` is the start of the whole result (for
// "the last character written").
char* Join(char* begin, char* out, const char* rest, size_t rest_length, const char* name, bool leading) {
    size_t i = 0;
    // With leading set the joined part starts with a separator, otherwise one is removed from
    // rest. With it, "dir/sub" and "a.txt" become "\dir\sub\a.txt"; without it, "\dir" and "a.txt"
    // become "dir\a.txt".
    if (leading) {
        if (rest_length == 0 || !IsSeparator(rest[0])) {
            *out++ = '\\';
        }
    } else if (rest_length > 0 && IsSeparator(rest[0])) {
        i = 1;
    }
    if (i < rest_length) {
        while (i < rest_length) {
            if (CharSize(rest, i, rest_length) == 2) {
                *out++ = rest[i++];
                *out++ = rest[i++];
            } else {
                *out++ = rest[i] == '/' ? '\\' : rest[i];
                ++i;
            }
        }
        if (!EndsWithSeparator(rest, rest_length)) {
            *out++ = '\\';
        }
    }
    // Avoids a doubled separator between directory and name. out[-1] may be the second byte of a
    // two-byte character, so the text is scanned again from begin before name loses its backslash.
    // The rest of name is copied as it is, with "/" unchanged.
    if (name[0] == '\\' && out > begin && out[-1] == '\\' && EndsWithSeparator(begin, size_t(out - begin))) {
        ++name;
    }
    size_t name_length = std::strlen(name);
    std::memcpy(out, name, name_length + 1);
    return out + name_length;
}

// Length of Join's result, at most.
size_t JoinLength(size_t rest_length, const char* name) {
    // The 2 covers a separator in front and one before the name; callers add the terminator.
    return rest_length + std::strlen(name) + 2;
}

void FreeAssign(OxFileAssign* assign) {
    OxHeapFree(assign);
}

const char* DeviceName(int32_t device_type) {
    return device_type == OXFS_DEVICE_MEMORY ? "OXFS_DEVICE_MEMORY" : "OXFS_DEVICE_HOST";
}

} // namespace

OxFileServer::OxFileServer() : m_pFirstFile(nullptr), m_pFirstAssign(nullptr), m_pszText(nullptr) {
    SetTag(OX_TAG('F', 'L', 'S', 'V'));
}

OxFileServer::~OxFileServer() {
    while (m_pFirstAssign) {
        OxFileAssign* assign = m_pFirstAssign;
        if (assign->access_mode == OXFS_MODE_ROFS) {
            OxPrintWarning("OxFileServer::~OxFileServer(): ROFS is not support yet...");
            OxErrorTrap(0);
        }
        m_pFirstAssign = assign->next;
        FreeAssign(assign);
    }
    if (m_pszText) {
        OxHeapFree(m_pszText);
        m_pszText = nullptr;
    }
    // Files that outlive the server must not reach back into it.
    while (m_pFirstFile) {
        OxFileBase* file = m_pFirstFile;
        m_pFirstFile = file->m_pNextFile;
        file->m_pNextFile = nullptr;
        file->m_pPrevFile = nullptr;
        // State UNREGISTERED makes Submit fail new requests and Service return at once, and the
        // null m_pServer keeps the file's destructor from unregistering.
        file->m_pServer = nullptr;
        file->m_uServiceState = OX_FILE_UNREGISTERED;
    }
}

int OxFileServer::Assign(const char* letter, int32_t device_type, const char* path, int32_t access_mode) {
    size_t letter_length = letter ? std::strlen(letter) : 0;
    if (letter_length > kLetterMax + 1) {
        OxPrintWarning("assign letter is too long.");
        return 0;
    }
    if (letter_length == 0 || letter[letter_length - 1] != '+') {
        OxPrintWarning("Illegal letter delimitation.");
        return 0;
    }
    char normalised[kLetterBuffer];
    Normalise(normalised, letter, letter_length);
    if (device_type != OXFS_DEVICE_HOST && device_type != OXFS_DEVICE_MEMORY) {
        OxPrintWarning("illegal device type.");
        return 0;
    }
    if (!path) {
        path = "";
    }
    size_t name_length = std::strlen(normalised);
    size_t path_length = std::strlen(path);
    // Record, letter and path share one block, so FreeAssign frees all three at once. "DATA+" with
    // "C:/game/" needs 4 + 8 + 2 bytes after the record: the letter at 0, the path at 5. The 2 are
    // the terminators.
    OxFileAssign* assign =
        static_cast<OxFileAssign*>(OxHeapAlloc(sizeof(OxFileAssign) + name_length + path_length + 2));
    if (!assign) {
        OxPrintWarning("assign allocation error.");
        return 0;
    }
    char* text = reinterpret_cast<char*>(assign + 1);
    new (assign) OxFileAssign{text, device_type, access_mode, text + name_length + 1, nullptr};
    std::memcpy(text, normalised, name_length + 1);

    const char* from = path;
    if ((access_mode == OXFS_MODE_ADX || access_mode == OXFS_MODE_ROFS) && IsSeparator(*from)) {
        ++from;
    }
    char* to = assign->path;
    // A memory device keeps an empty path unless its mode is ROFS. For the others "C:/game/" is
    // stored as "C:\game": slashes turn into backslashes and one closing separator goes, as Join
    // supplies it again.
    if (device_type != OXFS_DEVICE_MEMORY || access_mode == OXFS_MODE_ROFS) {
        while (*from) {
            if (IsLeadByte(*from) && from[1] != '\0') {
                *to++ = *from++;
                *to++ = *from++;
                continue;
            }
            if (IsSeparator(*from) && from[1] == '\0') {
                break;
            }
            *to++ = *from == '/' ? '\\' : *from;
            ++from;
        }
    }
    *to = '\0';

    OxFileAssign** link = &m_pFirstAssign;
    // Leaves link at the pointer to the matching entry or at the end of the list, so replacing,
    // appending and an empty list all use the same pointer.
    while (*link && std::strcmp((*link)->letter, assign->letter) != 0) {
        link = &(*link)->next;
    }
    if (*link) {
        OxPrintWarning("assign already exists, replacing.");
        if ((*link)->access_mode == OXFS_MODE_ROFS || access_mode == OXFS_MODE_ROFS) {
            FreeAssign(assign);
            OxPrintWarning("OxFileServer::Assign(): ROFS is not support yet...");
            OxErrorTrap(0);
        }
        OxFileAssign* old = *link;
        // The new entry takes the old one's place in the list. Paths resolved earlier are separate
        // blocks and do not change.
        assign->next = old->next;
        *link = assign;
        FreeAssign(old);
    } else {
        if (access_mode == OXFS_MODE_ROFS) {
            FreeAssign(assign);
            OxPrintWarning("OxFileServer::Assign(): ROFS is not support yet...");
            OxErrorTrap(0);
        }
        *link = assign;
    }
    OxPrintWarning("assigned: %s as %s.", assign->letter, DeviceName(device_type));
    return 1;
}

int OxFileServer::Unassign(const char* letter) {
    size_t letter_length = letter ? std::strlen(letter) : 0;
    if (letter_length > kLetterMax + 1) {
        OxPrintWarning("assign letter is too long.");
        return 0;
    }
    char normalised[kLetterBuffer];
    Normalise(normalised, letter ? letter : "", letter_length);
    OxFileAssign** link = &m_pFirstAssign;
    while (*link && std::strcmp((*link)->letter, normalised) != 0) {
        link = &(*link)->next;
    }
    if (!*link) {
        OxPrintWarning("assign is not found.");
        return 0;
    }
    OxFileAssign* assign = *link;
    *link = assign->next;
    // The message reads the letter and path inside the block, and the mode is noted, before
    // FreeAssign releases it.
    OxPrintWarning("unassigned: %s as %s.", assign->letter, assign->path);
    bool rofs = assign->access_mode == OXFS_MODE_ROFS;
    FreeAssign(assign);
    if (rofs) {
        OxPrintWarning("OxFileServer::Unassign(): ROFS is not support yet...");
        OxErrorTrap(0);
    }
    return 1;
}

const OxFileAssign* OxFileServer::FindAssign(const char* letter) const {
    if (!letter) {
        return nullptr;
    }
    size_t length = std::strlen(letter);
    if (length > kLetterMax + 1) {
        return nullptr;
    }
    char normalised[kLetterBuffer];
    Normalise(normalised, letter, length);
    for (OxFileAssign* a = m_pFirstAssign; a; a = a->next) {
        if (std::strcmp(a->letter, normalised) == 0) {
            return a;
        }
    }
    return nullptr;
}

int32_t OxFileServer::GetAccessMode(const char* letter) const {
    const OxFileAssign* assign = FindAssign(letter);
    return assign ? assign->access_mode : 0;
}

// Returns -1 on failure, 0 for a path without a letter, else the device type of the assign. *out
// is null on failure; on success the caller owns the block and frees it with OxHeapFree, as
// OxFileBase does.
int OxFileServer::Resolve(char** out, const char* device_path, const char* name) {
    *out = nullptr;
    if (!device_path) {
        return -1;
    }
    if (!name) {
        name = "";
    }
    int end = ScanDevice(device_path);
    if (end < 0) {
        return -1;
    }
    const bool has_letter = device_path[end] == '+';
    const char* rest = has_letter ? device_path + end + 1 : device_path;
    size_t rest_length = std::strlen(rest);
    // Both parts are checked before anything is joined, and a ".." component is refused even where
    // it would stay within the device, as in "sub\..\a.txt".
    const char* refused = HasParentStep(rest, rest_length)         ? rest
                          : HasParentStep(name, std::strlen(name)) ? name
                                                                   : nullptr;
    if (refused) {
        OxPrintWarning("Filename leaves its device: %s", refused);
        return -1;
    }

    if (!has_letter) {
        char* result = static_cast<char*>(OxHeapAlloc(JoinLength(rest_length, name) + 1));
        if (!result) {
            OxPrintWarning("Filename allocation fail.");
            return -1;
        }
        // Without a letter the result begins with a separator: "dir" and "a.txt" give
        // "\dir\a.txt".
        Join(result, result, rest, rest_length, name, true);
        *out = result;
        return 0;
    }

    char letter[kLetterBuffer];
    Normalise(letter, device_path, size_t(end));
    const OxFileAssign* assign = nullptr;
    for (OxFileAssign* a = m_pFirstAssign; a; a = a->next) {
        if (std::strcmp(a->letter, letter) == 0) {
            assign = a;
            break;
        }
    }
    if (!assign) {
        OxPrintWarning("Assign is not found.");
        return -1;
    }

    size_t path_length = std::strlen(assign->path);
    size_t bytes;
    if (assign->access_mode == OXFS_MODE_ROFS) {
        // A ROFS result is "LETTER:name" and leaves rest out; the 2 are the colon and the
        // terminator.
        bytes = std::strlen(assign->letter) + std::strlen(name) + 2;
    } else {
        // With path "C:\game", rest "sub" and name "a.txt" this is 7 + 10 + 1 = 18 bytes, just
        // enough for "C:\game\sub\a.txt" and its terminator.
        bytes = path_length + JoinLength(rest_length, name) + 1;
        if (assign->device_type == OXFS_DEVICE_MEMORY && bytes < kMemoryNameSize) {
            bytes = kMemoryNameSize;
        }
    }
    char* result = static_cast<char*>(OxHeapAlloc(bytes));
    if (!result) {
        OxPrintWarning("Filename allocation fail.");
        return -1;
    }
    if (assign->access_mode == OXFS_MODE_ROFS) {
        size_t letter_length = std::strlen(assign->letter);
        std::memcpy(result, assign->letter, letter_length);
        result[letter_length] = ':';
        std::strcpy(result + letter_length + 1, name);
    } else {
        std::memcpy(result, assign->path, path_length);
        // Under ADX, a result built on an empty path or a memory device starts without a
        // separator: rest "\sub" with "a.txt" gives "sub\a.txt". In the other cases a separator
        // has to part the assign's path from rest.
        bool leading = !((assign->access_mode == OXFS_MODE_ADX) &&
                         (path_length == 0 || assign->device_type == OXFS_DEVICE_MEMORY));
        Join(result, result + path_length, rest, rest_length, name, leading);
    }
    *out = result;
    return assign->device_type;
}

namespace {

// Shared start of the read-only-file-system queries: the assign, or null after a warning.
const OxFileAssign* LookUpForQuery(const OxFileServer& server, const char* letter) {
    if (!letter || std::strlen(letter) > kLetterMax + 1) {
        OxPrintWarning("assign letter is too long.");
        return nullptr;
    }
    const OxFileAssign* assign = server.FindAssign(letter);
    if (!assign) {
        OxPrintWarning("assign is not found.");
    }
    return assign;
}

} // namespace

int OxFileServer::DirectoryGet(const char* letter) {
    const OxFileAssign* assign = LookUpForQuery(*this, letter);
    if (!assign) {
        return 0;
    }
    if (assign->access_mode != OXFS_MODE_ROFS) {
        OxPrintWarning("not rofs letter..");
        return 0;
    }
    // No value is returned after the trap, so this path relies on OxErrorTrap not coming back.
    OxPrintWarning("OxFileServer::DirectoryGet(): ROFS is not support yet...");
    OxErrorTrap(0);
}

int OxFileServer::DirectorySet(const char* letter) {
    const OxFileAssign* assign = LookUpForQuery(*this, letter);
    if (!assign) {
        return 0;
    }
    if (assign->access_mode != OXFS_MODE_ROFS) {
        OxPrintWarning("not rofs letter.");
        return 0;
    }
    OxPrintWarning("OxFileServer::DirectorySet(): ROFS is not support yet...");
    OxErrorTrap(0);
}

int OxFileServer::VolumeChange(const char* letter) {
    const OxFileAssign* assign = LookUpForQuery(*this, letter);
    if (!assign) {
        return 0;
    }
    // For other modes the letter only has to exist: nothing changes and 1 is returned.
    if (assign->access_mode == OXFS_MODE_ROFS) {
        OxPrintWarning("OxFileServer::VolumeChange(): ROFS is not support yet...");
        OxErrorTrap(0);
    }
    return 1;
}

void OxFileServer::RegisterFile(OxFileBase* file) {
    // New files go in at the head, so Tick and CloseOneIdleFile visit the newest first, and a file
    // registered during a Tick waits for the next one.
    file->m_pPrevFile = nullptr;
    file->m_pNextFile = m_pFirstFile;
    if (m_pFirstFile) {
        m_pFirstFile->m_pPrevFile = file;
    }
    m_pFirstFile = file;
}

void OxFileServer::UnregisterFile(OxFileBase* file) {
    // The head test keeps a file that is not in the list from changing m_pFirstFile. Clearing both
    // links afterwards lets a second call pass without effect.
    if (file->m_pPrevFile) {
        file->m_pPrevFile->m_pNextFile = file->m_pNextFile;
    } else if (m_pFirstFile == file) {
        m_pFirstFile = file->m_pNextFile;
    }
    if (file->m_pNextFile) {
        file->m_pNextFile->m_pPrevFile = file->m_pPrevFile;
    }
    file->m_pNextFile = nullptr;
    file->m_pPrevFile = nullptr;
}

int OxFileServer::CloseOneIdleFile() {
    for (OxFileBase* file = m_pFirstFile; file; file = file->m_pNextFile) {
        // A busy file is passed over because its pending requests may still need it open. A Close
        // that returns 0 lets the search go on to the next file.
        if (!file->IsBusy() && file->Close()) {
            return 1;
        }
    }
    return 0;
}

int OxFileServer::Tick() {
    for (OxFileBase* file = m_pFirstFile; file;) {
        // The successor is read before Service, so the file having its turn may leave the list;
        // the one after it must not be destroyed during that turn.
        OxFileBase* next = file->m_pNextFile;
        file->Service();
        file = next;
    }
    return 1;
}

void OxFileServer::SetText(const char* text) {
    // The old text is freed first, so the argument must not point into m_pszText. Null just clears
    // it, and a failed allocation leaves it null.
    if (m_pszText) {
        OxHeapFree(m_pszText);
        m_pszText = nullptr;
    }
    if (text) {
        size_t length = std::strlen(text);
        m_pszText = static_cast<char*>(OxHeapAlloc(length + 1));
        if (m_pszText) {
            std::memcpy(m_pszText, text, length + 1);
        }
    }
}

// ---- flat functions -----------------------------------------------------------------------

namespace {

OxFileServer* Need() {
    if (!g_server) {
        OxPrintWarning("fileserver does not exist.");
    }
    return g_server;
}

} // namespace

int OxFileServerCreate() {
    if (g_server) {
        OxPrintWarning("fileserver already exists.");
        return 0;
    }
    g_server = new (std::nothrow) OxFileServer;
    return g_server ? 1 : 0;
}

void OxFileServerDestroy() {
    if (OxFileServer* server = Need()) {
        // Cleared before the delete, so that OxFileServerGet already gives null while the
        // destructor runs.
        g_server = nullptr;
        delete server;
    }
}

OxFileServer* OxFileServerGet() {
    return g_server;
}

void OxFileServerForget() {
    // Drops the pointer without deleting the server, whose memory and files stay as they are. A
    // later OxFileServerCreate can then make a new one.
    g_server = nullptr;
}

int OxFileServerAssign(const char* letter, int32_t device_type, const char* path, int32_t access_mode) {
    OxFileServer* server = Need();
    return server ? server->Assign(letter, device_type, path, access_mode) : 0;
}

int OxFileServerUnassign(const char* letter) {
    OxFileServer* server = Need();
    return server ? server->Unassign(letter) : 0;
}

int OxFileServerResolve(char** out, const char* device_path, const char* name) {
    OxFileServer* server = Need();
    if (!server) {
        *out = nullptr;
        return -1;
    }
    return server->Resolve(out, device_path, name);
}

int OxFileServerDirectoryGet(const char* letter) {
    OxFileServer* server = Need();
    return server ? server->DirectoryGet(letter) : 0;
}

int OxFileServerDirectorySet(const char* letter) {
    OxFileServer* server = Need();
    return server ? server->DirectorySet(letter) : 0;
}

int OxFileServerVolumeChange(const char* letter) {
    OxFileServer* server = Need();
    return server ? server->VolumeChange(letter) : 0;
}

int OxFileServerSetText(const char* text) {
    OxFileServer* server = Need();
    if (!server) {
        return 0;
    }
    server->SetText(text);
    return 1;
}

int OxFileServerTick() {
    OxFileServer* server = Need();
    return server ? server->Tick() : 0;
}
