#include "app/afs_mgr.h"

CAfsMgr* g_CAfsMgr = nullptr;

CAfsMgr::CAfsMgr() : m_archives{}, m_state(3), m_word(5) {
    AddFlags(OX_BASE_READY);
}

CAfsMgr::~CAfsMgr() = default;

void AfsMgr_Init() {
    if (g_CAfsMgr == nullptr) {
        g_CAfsMgr = new CAfsMgr;
    }
}

void AfsMgr_Exit() {
    delete g_CAfsMgr;
    g_CAfsMgr = nullptr;
}
