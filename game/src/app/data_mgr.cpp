#include "app/data_mgr.h"

#include "app/job_mgr.h"
#include "app/my_app.h"

DataMgr* g_DataMgr = nullptr;

DataMgr::DataMgr() = default;

void DataMgr_Init() {
    if (g_DataMgr == nullptr) {
        g_DataMgr = new DataMgr;
    }
}

void DataMgr_Delete() {
    delete g_DataMgr;
    g_DataMgr = nullptr;
}

int DataMgr_FrameStep() {
    return 0;
}

void DataMgr_LoadBankGroup(int /*group*/) {}

void DataMgr_WaitIdle() {
    while (DataMgr_FrameStep() != 0) {
        FrameServices();
    }
}

void DataMgr_FreeAllAndWait() {
    if (g_DataMgr != nullptr) {
        g_DataMgr->m_freeAll = true;
    }
    DataMgr_WaitIdle();
    if (g_DataMgr != nullptr) {
        g_DataMgr->m_freeAll = false;
    }
}
