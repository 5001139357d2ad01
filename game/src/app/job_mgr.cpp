#include "app/job_mgr.h"

JobMgr* g_JobMgr = nullptr;

JobMgr::JobMgr() : m_flags{} {}

void JobMgr_Init() {
    if (g_JobMgr == nullptr) {
        g_JobMgr = new JobMgr;
    }
}

void JobMgr_Delete() {
    delete g_JobMgr;
    g_JobMgr = nullptr;
}
