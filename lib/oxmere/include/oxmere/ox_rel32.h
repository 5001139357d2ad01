// Self-relative 32-bit pointers inside loaded images.
//
// A file image keeps its 32-bit offset words. Relocation turns each word into the distance from the
// word itself to its target (target address - address of the word), 0 meaning null. An image in
// that form is usable in place wherever it lies in the address space and stays usable after being
// copied as a whole; turning the words back into file offsets is a pass of its own.
#pragma once

#include <cstdint>

template <typename T> class Rel32 {
public:
    // The target, or null for a word holding 0.
    T* get() const {
        if (m_iOffset == 0) {
            return nullptr;
        }
        return reinterpret_cast<T*>(reinterpret_cast<uintptr_t>(this) + uintptr_t(intptr_t(m_iOffset)));
    }

    // Points the word at `target` (null stores 0). Answers false and leaves the word unchanged when
    // the distance does not fit in 32 bits or the target is the word itself.
    bool set(const T* target) {
        if (target == nullptr) {
            m_iOffset = 0;
            return true;
        }
        int64_t distance;
        if (!Distance(this, target, &distance)) {
            return false;
        }
        m_iOffset = int32_t(distance);
        return true;
    }

    bool IsNull() const { return m_iOffset == 0; }
    int32_t Raw() const { return m_iOffset; }
    void SetRaw(int32_t value) { m_iOffset = value; }

    // True when a word at `word` can point at `target`: a non-zero distance that fits in 32 bits.
    static bool Distance(const void* word, const void* target, int64_t* distance) {
        int64_t d = int64_t(reinterpret_cast<uintptr_t>(target) - reinterpret_cast<uintptr_t>(word));
        if (d == 0 || d < INT32_MIN || d > INT32_MAX) {
            return false;
        }
        *distance = d;
        return true;
    }

    // The word at `address` of an image, viewed as a self-relative pointer. The address must be
    // 4-byte aligned.
    static Rel32* At(void* address) { return static_cast<Rel32*>(address); }
    static const Rel32* At(const void* address) { return static_cast<const Rel32*>(address); }

private:
    int32_t m_iOffset;
};

static_assert(sizeof(Rel32<void>) == 4, "a self-relative pointer is one 32-bit word");
