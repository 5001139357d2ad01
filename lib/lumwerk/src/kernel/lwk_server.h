// The spangle server: owner of the sort manager that the 3D library reads when it draws the
// effect layers, and a small table of objects by number. One server is set as the global one by
// the game's framework set-up.
//
// Main thread only; not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

class LwkSpangleSortManager;

// Answers the number under which an object is registered.
using LwkServerNumberFunction = int32_t (*)(void* object);

// Tag "SSGS".
class LwkSpangleServer : public LwkBase {
public:
    // A non-zero capacity makes the sort manager through the installed creation function (none
    // without one).
    explicit LwkSpangleServer(int capacity);
    // Destroys the sort manager and frees the table entries (not the objects).
    ~LwkSpangleServer() override;
    LwkSpangleServer(const LwkSpangleServer&) = delete;
    LwkSpangleServer& operator=(const LwkSpangleServer&) = delete;

    // Null when there is none.
    LwkSpangleSortManager* GetSortManager() const { return m_pSortManager; }
    // 1 when the object was appended to bucket (number mod 5); 0 for a null object or function,
    // a number already in the bucket or a failed allocation.
    int Register(void* object, LwkServerNumberFunction numberFunction);
    // The object registered under the number; null when there is none.
    void* Find(int32_t number) const;

    static constexpr int kBucketCount = 5;

private:
    struct Entry {
        void* object;
        int32_t number;
        Entry* next;
    };
    static int Bucket(int32_t number);

    LwkSpangleSortManager* m_pSortManager; // owned
    Entry* m_buckets[kBucketCount];
};

// 1, or 0 when a server is already set (it is then kept).
int LwkSetSpangleServer(LwkSpangleServer* server);
// Forgets the global server (it is not deleted).
void LwkClearSpangleServer();
// Null when none is set.
LwkSpangleServer* LwkGetSpangleServer();
