// The intrusive reference count shared by scene objects, scene nodes, collision shapes and
// rigid bodies. The count starts at 1 (the creator's reference); every container that stores a
// pointer grabs it, and each side releases its own reference. The release that takes the count
// to 0 or below deletes the object. Main thread only.
#pragma once

#include <cstdint>

class Grabable {
public:
    Grabable() : m_count(1) {}
    virtual ~Grabable() = default;
    Grabable(const Grabable&) = delete;
    Grabable& operator=(const Grabable&) = delete;

    void Grab() { ++m_count; }
    void Release() {
        if (--m_count <= 0) {
            delete this;
        }
    }
    int32_t GetCount() const { return m_count; }

private:
    int32_t m_count;
};

// Releases the object held in the field, when there is one, and empties the field.
template <typename T>
void GrabableSafeRelease(T*& field) {
    if (field) {
        field->Release();
        field = nullptr;
    }
}
