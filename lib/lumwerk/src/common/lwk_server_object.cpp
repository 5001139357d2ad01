// The servers' numbered object list.
#include "common/lwk_server_object.h"

#include "common/lwk_heap.h"

#include <new>

int _lwkServerList::Register(LwkServerObject* object) {
    // Numbers start at 1, which leaves 0 free to mean failure. If the second call cannot allocate,
    // the third still gets number 3.
    int number = ++m_iCounter;
    void* memory = LwkWorkHeap != nullptr ? LwkWorkHeap->Alloc(sizeof(Entry)) : nullptr;
    if (memory == nullptr) {
        return 0;
    }
    Entry* entry = new (memory) Entry{object, number, nullptr, nullptr};
    if (m_pHead == nullptr) {
        m_pHead = entry;
    } else {
        Entry* last = m_pHead;
        while (last->next != nullptr) {
            last = last->next;
        }
        last->next = entry;
        entry->previous = last;
    }
    return number;
}

void _lwkServerList::Unregister(int number) {
    for (Entry* e = m_pHead; e != nullptr; e = e->next) {
        if (e->number != number) {
            continue;
        }
        // The head is the one entry without a previous one, so removing it has to move m_pHead.
        if (e->previous != nullptr) {
            e->previous->next = e->next;
        } else {
            m_pHead = e->next;
        }
        if (e->next != nullptr) {
            e->next->previous = e->previous;
        }
        if (LwkWorkHeap != nullptr) {
            LwkWorkHeap->Free(e);
        }
        return;
    }
}

void _lwkServerList::UpdateAll() {
    m_uUpdateWord = 0;
    // `next` is read before the call, so an Update must not unregister the object that follows its
    // own. An object registered by the last entry's Update is first updated on the next pass.
    for (Entry* e = m_pHead; e != nullptr;) {
        // The object may unregister itself while it updates.
        Entry* next = e->next;
        if (e->object != nullptr) {
            e->object->Update();
        }
        e = next;
    }
}

// Leaves the counter alone, so numbers given out before are not handed out again afterwards.
void _lwkServerList::Clear() {
    while (m_pHead != nullptr) {
        Entry* next = m_pHead->next;
        if (LwkWorkHeap != nullptr) {
            LwkWorkHeap->Free(m_pHead);
        }
        m_pHead = next;
    }
}

int _lwkServerList::Count() const {
    int count = 0;
    for (const Entry* e = m_pHead; e != nullptr; e = e->next) {
        ++count;
    }
    return count;
}
