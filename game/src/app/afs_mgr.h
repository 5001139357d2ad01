// The AFS archive table: the game's four archives on the "afs+" prefix. This build creates and
// deletes the table only; no archive is loaded through it yet. Main thread only.
#pragma once

#include "oxmere/ox_base.h"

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
