#include "app/diff_mgr.h"

#include <new>

CDiffMgr* g_CDiffMgr = nullptr;

CDiffMgr::CDiffMgr(RvTask* parent) : RvTask(parent) {
    g_CDiffMgr = this;
}

CDiffMgr::~CDiffMgr() {
    if (g_CDiffMgr == this) {
        g_CDiffMgr = nullptr;
    }
}

CDiffMgr* DiffMgr_Create(RvTask* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    if (g_CDiffMgr == nullptr) {
        new (std::nothrow) CDiffMgr(parent);
    }
    return g_CDiffMgr;
}

int32_t DiffMgr_GetDiffMode() {
    return g_CDiffMgr != nullptr ? g_CDiffMgr->m_iDiffMode : 0;
}

int32_t DiffMgr_GetDiffLevel() {
    return g_CDiffMgr != nullptr ? g_CDiffMgr->m_iDiffLevel : 1;
}

void DiffMgr_SetDiffMode(int32_t mode) {
    if (g_CDiffMgr == nullptr) {
        return;
    }
    static const int32_t kLevelOfMode[] = {3, 5, 7, 10};
    g_CDiffMgr->m_iDiffMode = mode;
    if (mode >= 0 && mode <= 3) {
        g_CDiffMgr->m_iDiffLevel = kLevelOfMode[mode];
    }
}

void DiffMgr_SetLevelMask(uint32_t mask) {
    if (g_CDiffMgr != nullptr) {
        g_CDiffMgr->m_uLevelMask = mask;
    }
}

CDiffMgr::Range DiffMgr_GetRange(int32_t index) {
    if (g_CDiffMgr == nullptr || index < 0 || index >= CDiffMgr::kRanges) {
        return {9, 5};
    }
    return g_CDiffMgr->m_Ranges[index];
}
