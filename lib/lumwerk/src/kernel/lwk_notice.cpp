/*
 * Queues small notices in two linked lists and hands them to a handler when flushed. Post appends
 * a work-heap item at the tail; Flush detaches the whole list, calls the handler and frees the
 * items one by one. The free functions at the end reach one global instance and do nothing while
 * it does not exist, so callers need no check of their own.
 */
#include "kernel/lwk_notice.h"

#include "common/lwk_heap.h"
#include "common/lwk_log.h"

namespace {

LwkSimpleNotice* g_notice = nullptr;

} // namespace

LwkSimpleNotice::LwkSimpleNotice()
    : m_s{nullptr, nullptr}, m_u{nullptr, nullptr}, m_handlerS(nullptr), m_handlerU(nullptr) {
    SetTag(LWK_TAG('L', 'W', 'S', 'N'));
}

LwkSimpleNotice::~LwkSimpleNotice() {
    Free(m_s);
    Free(m_u);
}

void LwkSimpleNotice::Post(int32_t selector, int32_t from, float count, int32_t p1, int32_t p2, int32_t p3) {
    Queue* queue = &m_u;
    if (selector == LWK_NOTICE_S) {
        if (m_handlerS == nullptr) {
            return;
        }
        queue = &m_s;
    } else if (selector == LWK_NOTICE_U && m_handlerU == nullptr) {
        return;
    }
    auto* item = static_cast<LwkSimpleNoticeItem*>(
        LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(sizeof(LwkSimpleNoticeItem)) : nullptr);
    if (item == nullptr) {
        return;
    }
    *item = LwkSimpleNoticeItem{selector, from, count, p1, p2, p3, nullptr};
    // Appending at the tail keeps posting order without walking the list; an empty queue has a
    // null tail and takes the item as its head too.
    if (queue->tail != nullptr) {
        queue->tail->next = item;
    } else {
        queue->head = item;
    }
    queue->tail = item;
}

void LwkSimpleNotice::Flush(Queue& queue) {
    // The handler is picked by the queue's address, so the argument must be the member itself, not
    // a copy. It is read once, so a handler replaced during the flush takes effect at the next
    // one.
    LwkSimpleNoticeHandler handler = &queue == &m_s ? m_handlerS : m_handlerU;
    // Detached first, so that a handler may post to the queue it is flushing (for the next flush).
    LwkSimpleNoticeItem* item = queue.head;
    queue.head = nullptr;
    queue.tail = nullptr;
    while (item != nullptr) {
        // Read before the item is freed, as the link lives inside it.
        LwkSimpleNoticeItem* next = item->next;
        // If the handler was removed after posting, the notices are still freed, just not
        // delivered.
        if (handler != nullptr) {
            handler(item->from, item->count, item->p1, item->p2, item->p3);
        }
        if (LwkWorkHeap != nullptr) {
            LwkWorkHeap->Free(item);
        }
        item = next;
    }
}

void LwkSimpleNotice::Free(Queue& queue) {
    for (LwkSimpleNoticeItem* item = queue.head; item != nullptr;) {
        LwkSimpleNoticeItem* next = item->next;
        if (LwkWorkHeap != nullptr) {
            LwkWorkHeap->Free(item);
        }
        item = next;
    }
    queue.head = nullptr;
    queue.tail = nullptr;
}

int32_t LwkSimpleNotice::Count(const Queue& queue) {
    int32_t n = 0;
    // Counts by walking the list, so the cost grows with the queue.
    for (const LwkSimpleNoticeItem* item = queue.head; item != nullptr; item = item->next) {
        ++n;
    }
    return n;
}

void LwkCreateSimpleNotice() {
    if (g_notice == nullptr) {
        g_notice = new LwkSimpleNotice();
    }
}

void LwkDestroySimpleNotice() {
    delete g_notice;
    // Cleared so that the forwarders become no-ops and a later create makes a fresh service.
    g_notice = nullptr;
}

LwkSimpleNotice* LwkGetSimpleNotice() {
    return g_notice;
}

void LwkPostSimpleNotice(int32_t selector, int32_t from, float count, int32_t p1, int32_t p2, int32_t p3) {
    if (g_notice != nullptr) {
        g_notice->Post(selector, from, count, p1, p2, p3);
    }
}

void LwkSetSimpleNoticeHandlerS(LwkSimpleNoticeHandler fn) {
    if (g_notice != nullptr) {
        g_notice->SetHandlerS(fn);
    }
}

void LwkSetSimpleNoticeHandlerU(LwkSimpleNoticeHandler fn) {
    if (g_notice != nullptr) {
        g_notice->SetHandlerU(fn);
    }
}

void LwkFlushSimpleNoticesS() {
    if (g_notice != nullptr) {
        g_notice->FlushS();
    }
}

void LwkFlushSimpleNoticesU() {
    if (g_notice != nullptr) {
        g_notice->FlushU();
    }
}

void LwkLogSimpleNoticeS(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3) {
    LwkLog("[SNS]From:%1d, Cnt:%.2f, P1:%d, P2:%d, P3:%d\n", from, double(count), p1, p2, p3);
}

void LwkLogSimpleNoticeU(int32_t from, float count, int32_t p1, int32_t p2, int32_t p3) {
    LwkLog("[SNU]From:%1d, Cnt:%.2f, P1:%d, P2:%d, P3:%d\n", from, double(count), p1, p2, p3);
}
