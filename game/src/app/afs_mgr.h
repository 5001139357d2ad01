// The AFS archive table: the game's four archives on the "afs+" prefix ("bgm.afs", "voice.afs",
// "effect.afs" and "data.afs", rows 0 to 3), and opening one file of an archive by index or by
// name. No archive slot is ever loaded in this build, so every open answers null. Main thread
// only.
#pragma once

#include "oxmere/ox_base.h"

#include <cstdint>

class OxAdxFile;
class OxAfsManager;

class CAfsMgr : public OxBase {
public:
    static constexpr int kArchives = 4;
    // Slots cleared, state 3, ready.
    CAfsMgr();
    ~CAfsMgr() override;

    OxAfsManager* m_archives[kArchives];  // null: not loaded
    int32_t m_state;
    int32_t m_word;
};

extern CAfsMgr* g_CAfsMgr;

// Creates the table when there is none.
void AfsMgr_Init();
// Deletes it; harmless without one.
void AfsMgr_Exit();

// The row's number of named files (103 for row 3, 0 for the others); 0 for a row outside 0..3.
int32_t AfsMgr_GetFileCount(int32_t row);
// The row's archive file name; null for a row outside 0..3.
const char* AfsMgr_GetArchiveName(int32_t row);
// The index of `name` in the row's name table (exact byte-wise match, first one), or -1 for a row
// without a table, a row outside 0..3, a null name or a name not in the table.
int32_t AfsMgr_FindFile(int32_t row, const char* name);
// A new streaming file (the caller deletes it) on the row's archive and file index, or null: for
// a row outside 0..3, without the table, for a negative index, on a row with a name table for an
// index at or above its count, and whenever the row's slot is empty.
OxAdxFile* AfsMgr_OpenFile(int32_t row, int32_t index);
// AfsMgr_FindFile, then AfsMgr_OpenFile.
OxAdxFile* AfsMgr_OpenFileByName(int32_t row, const char* name);
// True while the table exists with state 3.
bool AfsMgr_IsReady();
