/*
 * Maps drive-letter and network-share paths onto host folders, then uses that mapping to list
 * files by wildcard and to find a drive's volume label. WindowsPathToHost splits the text, drops
 * empty and "." components, refuses "..", and hangs the rest below a base folder named by an
 * environment variable or, without one, placed under StateDirectory. WindowsPathList converts its
 * pattern this way and matches the last component against the folder's names. DriveVolumeLabel
 * looks up the drive's folder without making it, tries the device mounted there, then falls back
 * to a file inside it.
 */
#include "platform/windows_path.h"

#include <dirent.h>
#include <limits.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <fstream>

#include "platform/os.h"

namespace plat {

namespace {

// The gap between the ranges holds the one-byte half-width katakana, 0xA1 to 0xDF, which must not
// swallow the byte after them.
bool IsLeadByte(unsigned char c) {
    return (c >= 0x81 && c <= 0x9F) || (c >= 0xE0 && c <= 0xFC);
}

// Splits at "\" and "/" outside two-byte characters.
std::vector<std::string> SplitComponents(const char* text) {
    // Starting with one empty part keeps back() valid. "\a\b" gives "", "a", "b", and AppendRest
    // later skips the empty one.
    std::vector<std::string> parts(1);
    for (const char* p = text; *p; ++p) {
        const unsigned char c = static_cast<unsigned char>(*p);
        // The second byte can be 0x5C, the backslash's value, so both bytes are copied together.
        // Testing p[1] keeps the extra step from passing the terminator when a lead byte ends the
        // text.
        if (IsLeadByte(c) && p[1]) {
            parts.back() += *p;
            parts.back() += *++p;
            continue;
        }
        if (c == '\\' || c == '/') {
            parts.emplace_back();
            continue;
        }
        parts.back() += *p;
    }
    return parts;
}

std::string Environment(const std::string& name) {
    const char* value = std::getenv(name.c_str());
    // Unset and empty come out the same, so callers fall back to their default for both.
    return value ? std::string(value) : std::string();
}

std::string TrimSlashes(std::string path) {
    // The size test keeps the root: "/mnt/c//" becomes "/mnt/c", but "/" stays "/".
    while (path.size() > 1 && path.back() == '/') {
        path.pop_back();
    }
    return path;
}

// Appends the components after `first`; false for a ".." among them.
bool AppendRest(const std::vector<std::string>& parts, size_t first, std::string* out) {
    for (size_t i = first; i < parts.size(); ++i) {
        const std::string& part = parts[i];
        if (part.empty() || part == ".") {
            continue;
        }
        // Refused rather than resolved, so the components cannot climb above the base folder. Even
        // "a\..\b" fails, and `out` then still holds "/a".
        if (part == "..") {
            return false;
        }
        *out += "/" + part;
    }
    return true;
}

std::string RealPath(const std::string& path) {
    char buffer[PATH_MAX];
    // realpath fails unless the whole path exists, so an empty result also means "not there".
    return ::realpath(path.c_str(), buffer) ? std::string(buffer) : std::string();
}

// Undoes the mount table's octal escapes ("\040" for a space).
std::string UnescapeMountField(const std::string& field) {
    std::string out;
    for (size_t i = 0; i < field.size(); ++i) {
        // The bound asks for three characters after the backslash; a shorter tail is copied as it
        // stands.
        if (field[i] == '\\' && i + 3 < field.size() &&
            std::isdigit(static_cast<unsigned char>(field[i + 1])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 2])) &&
            std::isdigit(static_cast<unsigned char>(field[i + 3]))) {
            // For "\040" this is 0 * 64 + 4 * 8 + 0 = 32, a space.
            out += static_cast<char>((field[i + 1] - '0') * 64 + (field[i + 2] - '0') * 8 + (field[i + 3] - '0'));
            i += 3;
            continue;
        }
        out += field[i];
    }
    return out;
}

// Undoes udev's "\x20" escapes in label link names.
std::string UnescapeLabel(const std::string& name) {
    std::string out;
    for (size_t i = 0; i < name.size(); ++i) {
        if (i + 3 < name.size() && name.compare(i, 2, "\\x") == 0 &&
            std::isxdigit(static_cast<unsigned char>(name[i + 2])) &&
            std::isxdigit(static_cast<unsigned char>(name[i + 3]))) {
            out += static_cast<char>(std::strtol(name.substr(i + 2, 2).c_str(), nullptr, 16));
            i += 3;
            continue;
        }
        out += name[i];
    }
    return out;
}

// Works in two steps: the mount table gives the device behind the directory, then the label links
// are searched for one that leads to the same device.
bool MountedLabel(const std::string& directory, std::string* label) {
    // The mount table lists resolved paths, so a directory reached through a link would not match
    // without this.
    const std::string real = RealPath(directory);
    if (real.empty()) {
        return false;
    }
    std::ifstream mounts("/proc/self/mounts");
    std::string line, device;
    while (std::getline(mounts, line)) {
        // Splitting at plain spaces works because spaces inside a field are written as octal
        // escapes.
        const size_t first = line.find(' ');
        if (first == std::string::npos) {
            continue;
        }
        const size_t second = line.find(' ', first + 1);
        const std::string point = UnescapeMountField(line.substr(first + 1, second - first - 1));
        if (point == real) {
            device = UnescapeMountField(line.substr(0, first));  // the last mount there wins
        }
    }
    // Empty when the directory is not itself a mount point; file systems such as tmpfs or proc
    // have a name here that is no device path.
    if (device.empty() || device[0] != '/') {
        return false;
    }
    const std::string real_device = RealPath(device);
    DIR* dir = opendir("/dev/disk/by-label");
    // Either of the two may have failed alone, so an opened directory still has to be closed.
    if (!dir || real_device.empty()) {
        if (dir) {
            closedir(dir);
        }
        return false;
    }
    bool found = false;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        // Both sides are resolved, since the label entries are links and the mounted device's name
        // may be one as well.
        if (RealPath(std::string("/dev/disk/by-label/") + entry->d_name) == real_device) {
            *label = UnescapeLabel(entry->d_name);
            found = true;
            break;
        }
    }
    closedir(dir);
    return found;
}

}  // namespace

// The drive's own variable wins; otherwise 'C' and 'c' both give "drive/c" below the state
// directory, and Y is the state directory itself. With `make` false the path comes back whether or
// not the folder exists.
std::string DriveDirectory(char letter, bool make) {
    if (!std::isalpha(static_cast<unsigned char>(letter))) {
        return std::string();
    }
    const char upper = static_cast<char>(std::toupper(static_cast<unsigned char>(letter)));
    std::string path = Environment(std::string("VELOTREK_DRIVE_") + upper);
    if (path.empty()) {
        const std::string state = StateDirectory();
        if (state.empty()) {
            return std::string();
        }
        path = upper == 'Y' ? state
                            : state + "/drive/" +
                                  static_cast<char>(std::tolower(static_cast<unsigned char>(letter)));
    }
    path = TrimSlashes(path);
    if (make && !DirectoryCreate(path.c_str())) {
        return std::string();
    }
    return path;
}

bool WindowsPathToHost(const char* path, std::string* host, bool make_drive) {
    if (!path || !host) {
        return false;
    }
    host->clear();
    const size_t length = std::strlen(path);
    if (length >= 2 && path[1] == ':' && std::isalpha(static_cast<unsigned char>(path[0]))) {
        // "C:" alone passes this test and means the drive's folder itself.
        if (length > 2 && path[2] != '\\' && path[2] != '/') {
            return false;  // "C:x", relative to a drive's current folder
        }
        // "C:\a\.\b" splits into "", "a", ".", "b", and `rest` becomes "/a/b".
        std::vector<std::string> parts = SplitComponents(path + 2);
        std::string rest;
        if (!AppendRest(parts, 0, &rest)) {
            return false;
        }
        // Asked for only after the components are accepted, so a refused path does not create a
        // drive folder.
        std::string drive = DriveDirectory(path[0], make_drive);
        if (drive.empty()) {
            return false;
        }
        *host = drive + rest;
        return true;
    }
    if (length > 2 && path[0] == '\\' && path[1] == '\\') {
        const char* p = path + 2;
        const char* host_end = std::strchr(p, '\\');
        if (!host_end) {
            return false;
        }
        const std::string host_name(p, host_end);
        const char* share_start = host_end + 1;
        const char* share_end = std::strchr(share_start, '\\');
        const std::string share = share_end ? std::string(share_start, share_end) : std::string(share_start);
        // The host and share each become one folder name, so a "/" or a dot name would change the
        // depth of the result.
        auto bad_name = [](const std::string& name) {
            return name.empty() || name == "." || name == ".." || name.find('/') != std::string::npos;
        };
        if (bad_name(host_name) || bad_name(share)) {
            return false;
        }
        std::string rest;
        if (share_end && !AppendRest(SplitComponents(share_end + 1), 0, &rest)) {
            return false;
        }
        std::string root = Environment("VELOTREK_SHARE_ROOT");
        if (root.empty()) {
            const std::string state = StateDirectory();
            if (state.empty()) {
                return false;
            }
            root = state + "/shares";
        }
        *host = TrimSlashes(root) + "/" + host_name + "/" + share + rest;
        return true;
    }
    // Relative paths, and rooted ones without a drive, have no base folder here.
    return false;
}

bool DriveVolumeLabel(char letter, std::string* label) {
    if (!label) {
        return false;
    }
    label->clear();
    const std::string directory = DriveDirectory(letter, false);
    if (directory.empty() || !DirectoryExists(directory.c_str())) {
        return false;
    }
    if (MountedLabel(directory, label)) {
        return true;
    }
    std::ifstream file(directory + "/.volume-label");
    // An empty first line counts as an empty label and succeeds; a file with no content fails.
    if (!file || !std::getline(file, *label)) {
        label->clear();
        return false;
    }
    if (!label->empty() && label->back() == '\r') {
        label->pop_back();
    }
    return true;
}

bool WildcardMatch(const char* pattern, const char* name) {
    if (!pattern || !name) {
        return false;
    }
    // Greedy matching with one back-track point per "*".
    const char* star = nullptr;
    const char* resume = nullptr;
    while (*name) {
        // A "*" in the pattern is kept out of the literal comparison, so it acts as a wildcard
        // even when the name has a "*" at that place. Comparison is by byte and case counts.
        if (*pattern == '?' || (*pattern && *pattern != '*' && *pattern == *name)) {
            ++pattern;
            ++name;
        } else if (*pattern == '*') {
            star = pattern++;
            resume = name;
        } else if (star) {
            // Lets the latest "*" take one more byte and tries again. With "*.txt" and "a.b.txt",
            // the first "." matches, "b" fails against "t", and the search moves on until ".txt"
            // fits.
            pattern = star + 1;
            name = ++resume;
        } else {
            return false;
        }
    }
    while (*pattern == '*') {
        ++pattern;
    }
    return *pattern == '\0';
}

bool WindowsPathList(const char* path_pattern, std::vector<std::string>* names) {
    if (!names) {
        return false;
    }
    names->clear();
    if (!path_pattern) {
        return false;
    }
    std::string host;
    if (!WindowsPathToHost(path_pattern, &host, false)) {
        return false;
    }
    const size_t slash = host.rfind('/');
    if (slash == std::string::npos) {
        return false;
    }
    const std::string folder = slash == 0 ? "/" : host.substr(0, slash);
    const std::string pattern = host.substr(slash + 1);
    std::vector<std::string> all;
    if (!DirectoryList(folder.c_str(), &all)) {
        return false;
    }
    for (const std::string& name : all) {
        if (std::any_of(name.begin(), name.end(),
                        [](char c) { return c == '\\' || static_cast<unsigned char>(c) < 0x20 || c == 0x7F; })) {
            continue;
        }
        struct stat info;
        // The pattern is tested before the costlier stat, which follows links: a link to a regular
        // file is listed, a folder is not.
        if (!WildcardMatch(pattern.c_str(), name.c_str()) || stat((folder + "/" + name).c_str(), &info) != 0 ||
            !S_ISREG(info.st_mode)) {
            continue;
        }
        names->push_back(name);
    }
    std::sort(names->begin(), names->end());
    return true;
}

}  // namespace plat
