// The bank job over the request queue: loads and frees the data banks. This build has the job
// object and its frame step only; nothing is requested or loaded yet, so every wait ends at once.
// Main thread only.
#pragma once

#include <cstdint>

class DataMgr {
public:
    // Idle (step -1), no bank.
    DataMgr();

    int32_t m_jobType = 0;
    int32_t m_jobValue = 0;
    int32_t m_step = -1;
    int32_t m_bank = -1;
    bool m_freeAll = false;
};

extern DataMgr* g_DataMgr;

// Creates the job when there is none.
void DataMgr_Init();
// Deletes it; harmless without one.
void DataMgr_Delete();
// 0 when the queue is empty, 1 when a request finished in this call, 2 when the current request
// goes on next frame. Always 0 in this build.
int DataMgr_FrameStep();
// Requests every bank of the load group that is not loaded; no bank is requested yet.
void DataMgr_LoadBankGroup(int group);
// Runs DataMgr_FrameStep, and FrameServices while it answers non-zero.
void DataMgr_WaitIdle();
// Queues the release of every bank (a no-op in this build), then waits until idle.
void DataMgr_FreeAllAndWait();
