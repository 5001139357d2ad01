// Objects that the environment's servers number and update, and the numbered list they keep them
// in (the file server's open files, the search server's registered objects).
#pragma once

#include "common/lwk_base.h"

#include <cstdint>

// An object a server can register: its operation after the deleting destructor is the per-frame
// update that the server's UpdateAll calls. File-access protocols derive from it.
class LwkServerObject : public LwkBase {
public:
    virtual void Update() = 0;
};

// A numbered list of registered objects; entries come from the work heap. The list does not own
// the objects. Not thread safe.
class _lwkServerList {
public:
    _lwkServerList() = default;
    ~_lwkServerList() { Clear(); }
    _lwkServerList(const _lwkServerList&) = delete;
    _lwkServerList& operator=(const _lwkServerList&) = delete;

    // Raises the counter by 1 and appends the object under the new number, which it answers; 0
    // when the entry cannot be allocated (the counter stays raised).
    int Register(LwkServerObject* object);
    // Unlinks and frees the entry with that number; nothing when there is none.
    void Unregister(int number);
    // Clears the update word and calls Update of every registered object, in registration order.
    void UpdateAll();
    // Frees every entry (not the objects).
    void Clear();

    int GetCounter() const { return m_iCounter; }
    // Number of entries (walks the list).
    int Count() const;

private:
    struct Entry {
        LwkServerObject* object;
        int32_t number;
        Entry* previous;
        Entry* next;
    };

    Entry* m_pHead = nullptr;
    int32_t m_iCounter = 0;
    uint32_t m_uUpdateWord = 0;
};
