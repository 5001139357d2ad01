// The named-event hub: a table from event name to a list of listeners, each an owner, a
// priority and a bound callback. Raising an event calls its listeners in ascending priority,
// equal priorities in registration order.
//
// While an event is raised, its callbacks may change the hub:
// - an entry removed during a walk is not called later in that walk; it is freed when the
//   outermost walk of its list ends;
// - an entry added during a walk takes its sorted place but is not called by the walk in
//   progress;
// - raising events (the same or others) from a callback is allowed.
// Clear must not be called from inside a callback.
//
// Main thread only; nothing here locks.
#pragma once

#include "delegate.h"

#include <list>
#include <map>
#include <string>

struct EventListener {
    EventListener(void* owner_, const K::UTILITY::Delegate1<void*, void>& callback_, int priority_)
        : owner(owner_), priority(priority_), callback(callback_) {}

    void* owner;
    int priority;
    K::UTILITY::Delegate1<void*, void> callback;
    // Set when the entry was removed while a walk of its list was running.
    bool removed = false;
};

class EventListenerList {
public:
    ~EventListenerList();

    // Inserts after every entry whose priority is not above the new one (the place a stable
    // sort by priority gives).
    void Insert(EventListener* listener);
    // Stable sort by ascending priority.
    void Sort();
    // Calls every entry's callback with the argument, in list order, as the walk rules above say.
    void Invoke(void* argument);
    bool HasOwner(const void* owner) const;
    // Removes the first live entry of the owner; false when there is none.
    bool RemoveOwner(const void* owner);
    // Live entries.
    size_t Count() const { return m_count; }
    // The live entries' owners in order (for tests and diagnostics).
    std::list<const void*> Owners() const;

private:
    void Purge();

    std::list<EventListener*> m_entries;
    size_t m_count = 0;
    int m_walks = 0;
    bool m_dirty = false;
};

class EventDispatch {
public:
    // Registers owner->member under the name with the priority, unless the owner is listed
    // there already (then the first registration stays).
    template <typename T>
    static void AddListener(const char* name, T* owner, void (T::*member)(void*), int priority) {
        AddListenerCallback(name, owner, K::UTILITY::Delegate1<void*, void>(owner, member), priority);
    }
    static void AddListenerCallback(const char* name, void* owner, const K::UTILITY::Delegate1<void*, void>& callback,
                                    int priority);
    // Calls the name's listeners with the argument; a name without listeners does nothing.
    static void GenerateEvent(const char* name, void* argument);
    static void GenerateEventNoArg(const char* name);
    // Removes the owner's entry from the name's list; nothing when absent.
    static void RemoveListener(const char* name, const void* owner);
    // Removes the owner's entries from every list.
    static void RemoveOwner(const void* owner);
    // Frees every list and entry; the hub is empty afterwards.
    static void Clear();
    // The name's list, null when the name was never registered.
    static EventListenerList* Find(const char* name);

private:
    static std::map<std::string, EventListenerList*>& Map();
};
