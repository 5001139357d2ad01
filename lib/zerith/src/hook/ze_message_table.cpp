/*
 * Builds and searches a hash table of messages whose chains run through the records themselves.
 * Nothing is allocated, so the records must outlive the buckets that point to them.
 */
#include "ze_message_table.h"

void ZeClearMessages(ZeMessageBuckets& buckets) {
    for (ZeMessageRecord*& head : buckets) {
        head = nullptr;
    }
}

void ZeLinkMessages(ZeMessageBuckets& buckets, ZeMessageRecord* records, int count) {
    ZeClearMessages(buckets);
    // Linked back to front, so that each bucket lists its codes in ascending order.
    for (int i = count - 1; i >= 0; --i) {
        ZeMessageRecord& record = records[i];
        // Codes 1 and 33 share bucket 1. A negative code would give a negative index.
        const int bucket = record.code % kZeMessageBuckets;
        record.next = buckets[bucket];
        buckets[bucket] = &record;
    }
}

const char* ZeFindMessage(const ZeMessageBuckets& buckets, int code) {
    // Rejected before the remainder is taken, which would be negative for a negative code.
    if (code <= 0) {
        return nullptr;
    }
    for (const ZeMessageRecord* record = buckets[code % kZeMessageBuckets]; record; record = record->next) {
        if (record->code == code) {
            return record->text;
        }
    }
    return nullptr;
}
