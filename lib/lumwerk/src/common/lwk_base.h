// Root of every framework object: class-level allocation on the object heap (LwkAllocator),
// the four-character tag word, flags and identifier (LwkBase), and helpers for arrays of
// framework objects on the object heap.
#pragma once

#include "common/lwk_heap.h"

#include <cstddef>
#include <cstdint>
#include <new>

// A tag value from four characters in reading order: LWK_TAG('B','A','S','E').
#define LWK_TAG(a, b, c, d)                                                                                  \
    ((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |             \
     uint32_t(uint8_t(d)))

// Flag bits of LwkBase; the other bits belong to the derived classes.
enum : uint16_t {
    LWK_BASE_FAILED = 0x0002, // the object's set-up failed; its operations answer 0 or null
};

// Gives derived classes new and delete on the object heap. new answers null when the heap is
// missing or full, and the constructor then does not run.
class LwkAllocator {
public:
    static void* operator new(size_t size) noexcept;
    static void operator delete(void* p) noexcept;
    static void* operator new(size_t, void* place) noexcept { return place; }
    static void operator delete(void*, void*) noexcept {}
};

class LwkBase : public LwkAllocator {
public:
    // Flags 0, tag "BASE", identifier -1; copies the data heap slot into LwkWorkHeap (so
    // objects are made on the main thread only).
    LwkBase();
    virtual ~LwkBase();

    // Stores a tag given as LWK_TAG, so that its bytes read in the constant's order.
    void SetTag(uint32_t tag);
    // The tag as an LWK_TAG value.
    uint32_t GetTag() const;

    // The flag word is read and written atomically, so a file's worker thread may change its
    // owner's bits while the main thread polls them: a bit set with release order is seen, with
    // everything written before it, by the reader that finds it.
    uint16_t GetFlags() const { return __atomic_load_n(&m_flags, __ATOMIC_ACQUIRE); }
    void SetFlags(uint16_t flags) { __atomic_store_n(&m_flags, flags, __ATOMIC_RELEASE); }
    void AddFlags(uint16_t flags) { __atomic_fetch_or(&m_flags, flags, __ATOMIC_ACQ_REL); }
    void ClearFlags(uint16_t flags) {
        __atomic_fetch_and(&m_flags, static_cast<uint16_t>(~flags), __ATOMIC_ACQ_REL);
    }
    // Sets and clears bits in one step (set wins over clear); answers the flags before.
    uint16_t ChangeFlags(uint16_t set, uint16_t clear) {
        uint16_t old = __atomic_load_n(&m_flags, __ATOMIC_RELAXED);
        while (!__atomic_compare_exchange_n(&m_flags, &old, static_cast<uint16_t>((old & ~clear) | set), true,
                                            __ATOMIC_ACQ_REL, __ATOMIC_RELAXED)) {
        }
        return old;
    }
    bool IsFailed() const { return (GetFlags() & LWK_BASE_FAILED) != 0; }
    void SetFailed() { AddFlags(LWK_BASE_FAILED); }

    int16_t GetId() const { return m_id; }
    void SetId(int16_t id) { m_id = id; }

protected:
    uint8_t m_tag[4]; // four ASCII bytes in reading order
    uint16_t m_flags;
    int16_t m_id;
};

// Arrays of framework objects on the object heap, with their element count in front. Null
// when the heap refuses the block (a size beyond 32 bits is always refused); every element is
// default-constructed. LwkDeleteArray destroys the elements and frees the block (null ignored).
template <typename T> T* LwkNewArray(size_t count) {
    constexpr size_t kFront = alignof(T) > sizeof(size_t) ? alignof(T) : sizeof(size_t);
    size_t bytes =
        count > (UINT32_MAX - kFront) / sizeof(T) ? size_t(UINT32_MAX) : kFront + count * sizeof(T);
    void* block = LwkAllocObject(bytes, 0, nullptr, 0);
    if (!block) {
        return nullptr;
    }
    auto* elements = reinterpret_cast<T*>(static_cast<char*>(block) + kFront);
    *reinterpret_cast<size_t*>(reinterpret_cast<char*>(elements) - sizeof(size_t)) = count;
    for (size_t i = 0; i < count; ++i) {
        ::new (static_cast<void*>(elements + i)) T();
    }
    return elements;
}

// Number of elements of an array made by LwkNewArray.
template <typename T> size_t LwkArrayCount(const T* elements) {
    return *reinterpret_cast<const size_t*>(reinterpret_cast<const char*>(elements) - sizeof(size_t));
}

template <typename T> void LwkDeleteArray(T* elements) {
    if (!elements) {
        return;
    }
    constexpr size_t kFront = alignof(T) > sizeof(size_t) ? alignof(T) : sizeof(size_t);
    for (size_t i = LwkArrayCount(elements); i > 0; --i) {
        elements[i - 1].~T();
    }
    LwkFreeObject(reinterpret_cast<char*>(elements) - kFront, nullptr, 0);
}
