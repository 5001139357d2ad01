// Hashed tables of numbered messages, shared by the library's reporters. Internal to the library.
#pragma once

#include <cstdint>

struct ZeMessageRecord {
    int32_t code;
    const char* text;
    ZeMessageRecord* next;
};

constexpr int kZeMessageBuckets = 32;

// A table's bucket heads: each bucket lists its records by `next`, codes ascending.
using ZeMessageBuckets = ZeMessageRecord* [kZeMessageBuckets];

// Empties every bucket.
void ZeClearMessages(ZeMessageBuckets& buckets);

// Empties every bucket, then links the first `count` records into them. Codes must be positive.
void ZeLinkMessages(ZeMessageBuckets& buckets, ZeMessageRecord* records, int count);

// The text of `code`; null when the code is not positive or not linked.
const char* ZeFindMessage(const ZeMessageBuckets& buckets, int code);
