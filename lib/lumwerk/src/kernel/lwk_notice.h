// Simple notices: a global mailbox of small messages {from, count, P1, P2, P3} in two queues, S
// and U, each with a handler that a flush calls for every notice in posting order. Cores post
// from 1, counters from 2 and spangle commands from 3.
//
// The service exists between LwkCreateSimpleNotice and LwkDestroySimpleNotice. Main thread only.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

using LwkSimpleNoticeHandler = void (*)(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3);

// Queue selectors of LwkPostSimpleNotice.
enum : int32_t {
    LWK_NOTICE_S = 0,
    LWK_NOTICE_U = 1,
};

struct LwkSimpleNoticeItem {
    int32_t selector;
    int32_t from;
    float count;
    int32_t p1;
    int32_t p2;
    int32_t p3;
    LwkSimpleNoticeItem* next;
};

// Tag "LWSN". Notices come from the work heap.
class LwkSimpleNotice : public LwkBase {
public:
    LwkSimpleNotice();
    // Frees both queues without calling the handlers.
    ~LwkSimpleNotice() override;
    LwkSimpleNotice(const LwkSimpleNotice&) = delete;
    LwkSimpleNotice& operator=(const LwkSimpleNotice&) = delete;

    // Selector 0 queues on S, any other on U; dropped when that queue has no handler, or when
    // the notice cannot be allocated.
    void Post(int32_t selector, int32_t from, float count, int32_t p1, int32_t p2, int32_t p3);
    // Calls the queue's handler (when set) for each notice in posting order, then empties it.
    void FlushS() { Flush(m_s); }
    void FlushU() { Flush(m_u); }
    void SetHandlerS(LwkSimpleNoticeHandler fn) { m_handlerS = fn; }
    void SetHandlerU(LwkSimpleNoticeHandler fn) { m_handlerU = fn; }
    // Number of notices waiting in the queue.
    int32_t CountS() const { return Count(m_s); }
    int32_t CountU() const { return Count(m_u); }

private:
    struct Queue {
        LwkSimpleNoticeItem* head;
        LwkSimpleNoticeItem* tail;
    };
    void Flush(Queue& queue);
    static void Free(Queue& queue);
    static int32_t Count(const Queue& queue);

    Queue m_s;
    Queue m_u;
    LwkSimpleNoticeHandler m_handlerS;
    LwkSimpleNoticeHandler m_handlerU;
};

// Makes the service once; nothing when it exists.
void LwkCreateSimpleNotice();
// Destroys the service (queued notices are dropped unhandled); nothing without one.
void LwkDestroySimpleNotice();
// The service, or null.
LwkSimpleNotice* LwkGetSimpleNotice();

// Forwarders to the service; nothing without one.
void LwkPostSimpleNotice(int32_t selector, int32_t from, float count, int32_t p1, int32_t p2, int32_t p3);
void LwkSetSimpleNoticeHandlerS(LwkSimpleNoticeHandler fn);
void LwkSetSimpleNoticeHandlerU(LwkSimpleNoticeHandler fn);
void LwkFlushSimpleNoticesS();
void LwkFlushSimpleNoticesU();

// Handlers that write the notice as a log line ("[SNS]..." and "[SNU]...").
void LwkLogSimpleNoticeS(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3);
void LwkLogSimpleNoticeU(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3);
