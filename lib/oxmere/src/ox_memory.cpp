/*
 * Copies, fills and byte-swaps raw memory, and packs four bytes into a tag. The 16-bit and 32-bit
 * copies share one template that moves whole units through a local variable; the other functions
 * stand alone. No state is kept and no pointer is tested for null, so the caller answers for the
 * areas and their sizes.
 */
#include "oxmere/ox_memory.h"

#include <cstring>

namespace {

// Units are copied through memcpy so that unaligned areas are safe.
template <typename Unit>
void CopyUnits(void* destination, const void* source, size_t count) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    const unsigned char* s = static_cast<const unsigned char*>(source);
    if (d == s || count == 0) {
        return;
    }
    Unit unit;
    // Overlap decides the direction: when the destination lies lower, ascending order reads each
    // unit before a write can reach it. The other branch descends for the same reason.
    if (d < s) {
        for (size_t i = 0; i < count; ++i) {
            std::memcpy(&unit, s + i * sizeof(Unit), sizeof(Unit));
            std::memcpy(d + i * sizeof(Unit), &unit, sizeof(Unit));
        }
    } else {
        for (size_t i = count; i-- > 0;) {
            std::memcpy(&unit, s + i * sizeof(Unit), sizeof(Unit));
            std::memcpy(d + i * sizeof(Unit), &unit, sizeof(Unit));
        }
    }
}

}  // namespace

void OxMemCopy(void* destination, const void* source, size_t bytes) {
    if (destination != source && bytes > 0) {
        std::memmove(destination, source, bytes);
    }
}

void OxMemCopy16(void* destination, const void* source, size_t bytes) {
    // The division rounds down, so 7 bytes copy three units and leave the last byte alone.
    CopyUnits<uint16_t>(destination, source, bytes / 2);
}

void OxMemCopy32(void* destination, const void* source, size_t bytes) {
    CopyUnits<uint32_t>(destination, source, bytes / 4);
}

void OxMemFill(void* destination, uint8_t value, size_t bytes) {
    if (bytes > 0) {
        std::memset(destination, value, bytes);
    }
}

void OxMemFill16(void* destination, uint16_t value, size_t units) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < units; ++i) {
        std::memcpy(d + i * 2, &value, 2);
    }
}

void OxMemFill32(void* destination, uint32_t value, size_t words) {
    unsigned char* d = static_cast<unsigned char*>(destination);
    for (size_t i = 0; i < words; ++i) {
        std::memcpy(d + i * 4, &value, 4);
    }
}

// The cast drops what the left shift pushes past 16 bits: 0x1234 gives 0x12 | 0x123400, cut to
// 0x3412.
uint16_t OxSwap16(uint16_t value) { return uint16_t((value >> 8) | (value << 8)); }

uint32_t OxSwap32(uint32_t value) {
    return (value >> 24) | ((value >> 8) & 0xFF00u) | ((value << 8) & 0xFF0000u) | (value << 24);
}

uint32_t OxReadTag(const void* bytes) {
    const unsigned char* b = static_cast<const unsigned char*>(bytes);
    // The first byte ends up highest whatever the host's byte order: 1, 2, 3, 4 give 0x01020304.
    return (uint32_t(b[0]) << 24) | (uint32_t(b[1]) << 16) | (uint32_t(b[2]) << 8) | uint32_t(b[3]);
}
