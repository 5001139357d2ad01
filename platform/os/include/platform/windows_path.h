// platform/os: the cabinet's drive letters and network shares, mapped to folders of our own.
//
// Contract
// - "X:\a\b" names the directory of drive X plus "a/b". A drive's directory is the value of
//   `VELOTREK_DRIVE_<X>` (upper-case letter) when set; otherwise drive Y is the state directory
//   and every other drive `<state dir>/drive/<x>` (lower-case letter). Drive letters compare
//   without regard to case, the rest of a path as written.
// - "\\host\share\rest" names `<share root>/<host>/<share>/rest`; the share root is
//   `VELOTREK_SHARE_ROOT` when set, else `<state dir>/shares`.
// - "\" and "/" both separate components; empty components and "." are skipped. A ".."
//   component, a host or share name that is empty or holds "/", and any other path form are
//   refused: the mapping answers false and nothing is made. Paths are Shift_JIS bytes: the second
//   byte of a two-byte character never separates.
// - The environment is read at each call. A drive's directory is made (mode 0700) the first time
//   a path on it is mapped with `make_drive`; volume labels and listings make nothing.
// - A drive's volume label is that of the file system mounted at its directory (the labels of
//   /dev/disk/by-label against the mount table), else the first line of its file ".volume-label";
//   none when neither exists.
// - Listings take a path whose last component is a pattern of "*" (any run) and "?" (any one
//   byte); they answer the matching names of regular files in byte order, leaving out names
//   that hold "\" or control characters.
// - Thread safe.
#pragma once

#include <string>
#include <vector>

namespace plat {

// The host path of a drive or share path; false when it is refused (see the contract).
bool WindowsPathToHost(const char* path, std::string* host, bool make_drive = true);
// The directory of drive `letter` (either case), without a trailing "/"; empty for a byte that
// is not a letter or when the state directory cannot be found. Made when `make` is set.
std::string DriveDirectory(char letter, bool make);
// False when the drive has no label (or no directory).
bool DriveVolumeLabel(char letter, std::string* label);
// Whether `name` matches `pattern` of "*" and "?".
bool WildcardMatch(const char* pattern, const char* name);
// The names of the files matching the last component of `path_pattern` in its folder, in byte
// order. False (names emptied) when the path is refused or the folder cannot be read.
bool WindowsPathList(const char* path_pattern, std::vector<std::string>* names);

}  // namespace plat
