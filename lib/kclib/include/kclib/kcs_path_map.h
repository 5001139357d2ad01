// The platform's path forms on this machine: "X:\a\b" is the drive folder of X, "\\host\share\a"
// the share folder of that host, any other text a host path with "\" taken for "/".
//
// - Drive X is VELOTREK_DRIVE_<X> when set, else "<state dir>/drive/<x>".
// - Shares lie under VELOTREK_SHARE_ROOT when set, else "<state dir>/shares": "<root>/<host>/<share>".
// - A drive or share path whose components hold "." or ".." (or a host or share name that is
//   empty or holds "/") is refused: such a path may not leave its folder.
// Thread safe (reads the environment at each call).
#pragma once

#include <string>

// False (host emptied) when the path is refused or cannot be converted.
bool kcsPathMapToHost(const char16_t* path, std::string* host);
// The UTF-16 text as the 8-bit text of the host's file names (empty when it cannot be converted).
std::string kcsPathNarrow(const char16_t* text);
