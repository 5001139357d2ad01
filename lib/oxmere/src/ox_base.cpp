#include "oxmere/ox_base.h"

#include <cstring>

namespace {
uint32_t MemoryOrder(uint32_t tag) {
    // Write the tag's characters most significant first, whatever the host's byte order.
    unsigned char bytes[4] = {uint8_t(tag >> 24), uint8_t(tag >> 16), uint8_t(tag >> 8), uint8_t(tag)};
    uint32_t word;
    std::memcpy(&word, bytes, 4);
    return word;
}
}  // namespace

OxBase::OxBase() : m_uTag(MemoryOrder(OX_TAG('B', 'A', 'S', 'E'))), m_uFlags(0), m_uWork0(0), m_uWork1(0) {}

// The store is volatile: it lands in memory even though nothing may read the object afterwards,
// so that a use after destruction finds "DEAD".
OxBase::~OxBase() { *static_cast<volatile uint32_t*>(&m_uTag) = MemoryOrder(OX_TAG('D', 'E', 'A', 'D')); }

void OxBase::SetTag(uint32_t tag) { m_uTag = MemoryOrder(tag); }

uint32_t OxBase::GetTag() const { return MemoryOrder(m_uTag); }
