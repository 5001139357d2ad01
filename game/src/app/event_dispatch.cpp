/*
 * Keeps a heap-allocated listener list per event name and calls a list's callbacks when its event
 * is raised. Registration creates the list on first use, and the list stays in the map, even when
 * empty, until Clear. Each list owns its listeners and counts its running walks, so that a removal
 * during a walk only marks the entry and the freeing waits for the last walk to finish.
 */
#include "event_dispatch.h"

#include <vector>

EventListenerList::~EventListenerList() {
    for (EventListener* listener : m_entries) {
        delete listener;
    }
}

// Stops at the first entry with a higher priority: a new 5 added to 1, 5, 9 lands between the old
// 5 and the 9.
void EventListenerList::Insert(EventListener* listener) {
    auto it = m_entries.begin();
    while (it != m_entries.end() && (*it)->priority <= listener->priority) {
        ++it;
    }
    m_entries.insert(it, listener);
    ++m_count;
}

void EventListenerList::Sort() {
    m_entries.sort([](const EventListener* a, const EventListener* b) { return a->priority < b->priority; });
}

void EventListenerList::Invoke(void* argument) {
    // The walk runs over the entries present when it starts; removed ones stay allocated (and
    // are skipped) until the outermost walk ends.
    std::vector<EventListener*> snapshot(m_entries.begin(), m_entries.end());
    // Counts nested walks of this list, since a callback may raise the same event again.
    ++m_walks;
    for (EventListener* listener : snapshot) {
        if (!listener->removed) {
            listener->callback(argument);
        }
    }
    // An inner walk leaves the count above zero, so entries still held in an outer snapshot are
    // not freed under it.
    if (--m_walks == 0 && m_dirty) {
        Purge();
    }
}

bool EventListenerList::HasOwner(const void* owner) const {
    for (const EventListener* listener : m_entries) {
        // Marked entries do not count, so an owner removed during a walk can register again before
        // the purge.
        if (!listener->removed && listener->owner == owner) {
            return true;
        }
    }
    return false;
}

bool EventListenerList::RemoveOwner(const void* owner) {
    for (auto it = m_entries.begin(); it != m_entries.end(); ++it) {
        EventListener* listener = *it;
        if (listener->removed || listener->owner != owner) {
            continue;
        }
        // The count drops at marking time, which is why Purge leaves it alone.
        --m_count;
        if (m_walks > 0) {
            listener->removed = true;
            m_dirty = true;
        } else {
            delete listener;
            // Erasing invalidates the iterator; the return below leaves the loop before it would
            // be advanced.
            m_entries.erase(it);
        }
        return true;
    }
    return false;
}

std::list<const void*> EventListenerList::Owners() const {
    std::list<const void*> owners;
    for (const EventListener* listener : m_entries) {
        if (!listener->removed) {
            owners.push_back(listener->owner);
        }
    }
    return owners;
}

void EventListenerList::Purge() {
    for (auto it = m_entries.begin(); it != m_entries.end();) {
        if ((*it)->removed) {
            delete *it;
            it = m_entries.erase(it);
        } else {
            ++it;
        }
    }
    m_dirty = false;
}

std::map<std::string, EventListenerList*>& EventDispatch::Map() {
    // Never destroyed: listeners that remove themselves from static destructors still find the
    // hub, and the lists stay reachable until the process ends (Clear empties it).
    static auto* map = new std::map<std::string, EventListenerList*>();
    return *map;
}

EventListenerList* EventDispatch::Find(const char* name) {
    if (!name) {
        return nullptr;
    }
    auto it = Map().find(name);
    return it == Map().end() ? nullptr : it->second;
}

void EventDispatch::AddListenerCallback(const char* name, void* owner, const K::UTILITY::Delegate1<void*, void>& callback,
                                        int priority) {
    if (!name) {
        return;
    }
    // Indexing adds a null pointer for a new name, and the reference lets the new list be stored
    // straight into the map.
    EventListenerList*& list = Map()[name];
    if (!list) {
        list = new EventListenerList();
    }
    if (list->HasOwner(owner)) {
        return;
    }
    list->Insert(new EventListener(owner, callback, priority));
}

void EventDispatch::GenerateEvent(const char* name, void* argument) {
    if (EventListenerList* list = Find(name)) {
        list->Invoke(argument);
    }
}

void EventDispatch::GenerateEventNoArg(const char* name) { GenerateEvent(name, nullptr); }

void EventDispatch::RemoveListener(const char* name, const void* owner) {
    if (EventListenerList* list = Find(name)) {
        list->RemoveOwner(owner);
    }
}

void EventDispatch::RemoveOwner(const void* owner) {
    // One removal per list is enough, because AddListenerCallback refuses a second live entry for
    // the same owner.
    for (auto& entry : Map()) {
        entry.second->RemoveOwner(owner);
    }
}

void EventDispatch::Clear() {
    for (auto& entry : Map()) {
        // Deleting a list also deletes its listeners, so a list pointer obtained from Find must
        // not be used after this.
        delete entry.second;
    }
    Map().clear();
}
