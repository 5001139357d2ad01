/*
 * Builds the dated folder paths of the operator logs and opens files there, passing each path
 * through the platform's path map before the file system sees it.
 */
#include "cabinet/operator_log.h"

#include "app/mode_ctrl.h"
#include "kclib/kcs_path_map.h"

#include <cstdarg>

const char kOperatorLogRoot[] = "y:\\VTBX\\VT_Log\\";

namespace {

bool g_gameModeForTests = false;

// An empty result means the map refused the path; MakeFolder and OpLog_Open both test for it.
std::string HostPath(const std::string& path) {
    const std::u16string wide(path.begin(), path.end());
    std::string host;
    return kcsPathMapToHost(wide.c_str(), &host) ? host : std::string();
}

void MakeFolder(const std::string& path) {
    const std::string host = HostPath(path);
    if (!host.empty()) {
        plat::DirectoryCreate(host.c_str());
    }
}

} // namespace

std::string OpLog_Format(const char* format, ...) {
    char buffer[512];
    va_list args;
    va_start(args, format);
    plat::VsnPrintf(buffer, sizeof buffer, format, args);
    va_end(args);
    return buffer;
}

// For 7 March 2024 this gives the root followed by "202403\07\"; the closing backslash lets a file
// name be appended directly.
std::string OpLog_DayFolder(int year, int month, int day) {
    return OpLog_Format("%s%04d%02d\\%02d\\", kOperatorLogRoot, year, month, day);
}

void OpLog_MakeFolders(int year, int month, int day) {
    // Parents come first, because each folder lies inside the one before.
    MakeFolder(kOperatorLogRoot);
    MakeFolder(OpLog_Format("%s%04d%02d\\", kOperatorLogRoot, year, month));
    MakeFolder(OpLog_DayFolder(year, month, day));
}

// Does not test the game mode; that is left to the caller through OpLog_InGameMode.
std::FILE* OpLog_Open(const std::string& path, const char* mode) {
    const std::string host = HostPath(path);
    return host.empty() ? nullptr : std::fopen(host.c_str(), mode);
}

bool OpLog_InGameMode() {
    return g_gameModeForTests || ModeCtrl_GetMode() == MODE_GAME;
}

void OpLog_SetGameModeForTests(bool on) {
    g_gameModeForTests = on;
}
