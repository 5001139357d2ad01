// The data-bank request queue. This build creates and deletes the queue; no request kind is
// queued through it yet. Main thread only.
#pragma once

#include <cstdint>

class JobMgr {
public:
    static constexpr int kRequests = 512;
    static constexpr int kFlags = 32;
    JobMgr();

    // Requests waiting; always 0 in this build.
    int GetPendingCount() const { return m_pending; }
    int32_t m_flags[kFlags];

private:
    int m_pending = 0;
};

extern JobMgr* g_JobMgr;

// Creates the queue when there is none.
void JobMgr_Init();
// Deletes it; harmless without one.
void JobMgr_Delete();
