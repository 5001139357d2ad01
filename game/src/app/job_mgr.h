// The data-bank request queue: a pool of 512 request records worked off one request per frame by
// DataMgr_FrameStep (app/data_mgr.h), and 32 flag words. Running out of records is a fatal stop.
// Main thread only.
#pragma once

#include <cstdint>

// Request kinds.
enum : int32_t {
    JOB_KIND_NONE = 0,
    JOB_KIND_IGNORED = 1, // accepted, never acted on
    JOB_KIND_BANK = 2,
    JOB_KIND_FLAG = 3,
    JOB_KIND_GARBAGE_COLLECTION = 5,
};

// Bank-job types.
enum : int32_t {
    JOB_BANK_LOAD = 1,
    JOB_BANK_FREE = 2,
    JOB_BANK_FREE_GROUP = 3,
    JOB_BANK_FREE_ALL = 4,
};

struct JobRequest {
    int32_t kind;
    int32_t type;
    int32_t value;
    JobRequest* previous;
    JobRequest* next;
};

// {kind, type, value}; a list of them ends with kind 0.
struct JobRequestSpec {
    int32_t kind;
    int32_t type;
    int32_t value;
};

class JobMgr {
public:
    static constexpr int kRequests = 512;
    static constexpr int kFlags = 32;
    // Every record free, the queue empty, every flag 0.
    JobMgr();
    JobMgr(const JobMgr&) = delete;
    JobMgr& operator=(const JobMgr&) = delete;

    // Records in use.
    int GetPendingCount() const { return m_iUsed; }
    JobRequest* Head() const { return m_pHead; }

    // Takes a free record and links it at the tail, or at the head: the record, never null
    // (exhaustion is a fatal stop).
    JobRequest* Push(int32_t kind, int32_t type, int32_t value, bool at_front);
    // Unlinks a queued record and returns it to the pool.
    void Remove(JobRequest* request);
    // The first queued request with kind, type and value; null when none.
    JobRequest* Find(int32_t kind, int32_t type, int32_t value) const;

    int32_t m_flags[kFlags];

private:
    JobRequest m_Pool[kRequests];
    JobRequest* m_apFree[kRequests];
    int m_iFreeCount;
    int m_iUsed;
    JobRequest* m_pHead;
    JobRequest* m_pTail;
};

extern JobMgr* g_JobMgr;

// Creates the queue when there is none.
void JobMgr_Init();
// Deletes it; harmless without one.
void JobMgr_Delete();
