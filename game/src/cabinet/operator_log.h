// The operator logs' folders on the log drive: "y:\VTBX\VT_Log\", its month folder "%04d%02d\"
// and its day folder "%02d\", reached through the platform's path map (drive Y lies in the state
// directory). Lines are written only in the game mode. Main thread only.
#pragma once

#include "platform/os.h"

#include <cstdio>
#include <string>

extern const char kOperatorLogRoot[]; // "y:\VTBX\VT_Log\"

// printf into a string (at most 511 characters).
std::string OpLog_Format(const char* format, ...) __attribute__((format(printf, 1, 2)));
// "y:\VTBX\VT_Log\yyyymm\dd\" of the date.
std::string OpLog_DayFolder(int year, int month, int day);
// Makes the root, month and day folders of the date, ignoring failures.
void OpLog_MakeFolders(int year, int month, int day);
// Opens a file of the log drive ("a+" appends, "w" truncates); null when the path map refuses
// the path or the file cannot be opened.
std::FILE* OpLog_Open(const std::string& path, const char* mode);
// True while the mode controller is in the game mode (9), or while a test says so.
bool OpLog_InGameMode();
void OpLog_SetGameModeForTests(bool on);
