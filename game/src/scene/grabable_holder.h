// A field that holds one reference to a Grabable object (or none). Main thread only.
#pragma once

#include "scene/grabable.h"

template <typename T>
class GrabableHolder {
public:
    GrabableHolder() = default;
    ~GrabableHolder() { Release(); }
    GrabableHolder(const GrabableHolder&) = delete;
    GrabableHolder& operator=(const GrabableHolder&) = delete;

    // Grabs the new object (null allowed), then releases the one held before; holding the same
    // object again changes nothing.
    void Set(T* object) {
        if (object) {
            object->Grab();
        }
        T* old = m_object;
        m_object = object;
        if (old) {
            old->Release();
        }
    }
    // The same with the object held in another pointer field.
    void SetFrom(T* const& field) { Set(field); }
    // Releases the held object and empties the holder.
    void Release() { GrabableSafeRelease(m_object); }

    T* Get() const { return m_object; }
    explicit operator bool() const { return m_object != nullptr; }

private:
    T* m_object = nullptr;
};
