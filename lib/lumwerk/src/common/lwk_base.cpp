/*
 * Sends LwkAllocator's new and delete to the object heap and sets up LwkBase's tag, flags and id;
 * constructing a LwkBase also points LwkWorkHeap at the data heap.
 */
#include "common/lwk_base.h"

// Because it is noexcept, a null result makes the new expression yield null without running the
// constructor.
void* LwkAllocator::operator new(size_t size) noexcept {
    return LwkAllocObject(size, 0, nullptr, 0);
}

void LwkAllocator::operator delete(void* p) noexcept {
    if (p) {
        LwkFreeObject(p, nullptr, 0);
    }
}

LwkBase::LwkBase() : m_tag{'B', 'A', 'S', 'E'}, m_flags(0), m_id(-1) {
    LwkWorkHeap = LwkGetDataHeap();
}

LwkBase::~LwkBase() = default;

void LwkBase::SetTag(uint32_t tag) {
    m_tag[0] = static_cast<uint8_t>(tag >> 24);
    m_tag[1] = static_cast<uint8_t>(tag >> 16);
    m_tag[2] = static_cast<uint8_t>(tag >> 8);
    m_tag[3] = static_cast<uint8_t>(tag);
}

uint32_t LwkBase::GetTag() const {
    return LWK_TAG(m_tag[0], m_tag[1], m_tag[2], m_tag[3]);
}
