// Root base of the base library's objects and of the rendering library's classes.
#pragma once

#include <cstdint>

// Builds a tag value from four characters in reading order: OX_TAG('B','A','S','E').
#define OX_TAG(a, b, c, d)                                                                        \
    ((uint32_t(uint8_t(a)) << 24) | (uint32_t(uint8_t(b)) << 16) | (uint32_t(uint8_t(c)) << 8) |  \
     uint32_t(uint8_t(d)))

// Flag bits of the OxBase flags word.
enum : uint32_t {
    OX_BASE_BUSY = 0x80000000u,
    OX_BASE_FAILED = 0x40000000u,
    OX_BASE_READY = 0x20000000u,
};

// The tag word holds four characters in memory order ("BASE", "TASK", "HEAP", ... and "DEAD"
// after destruction); the flags word is 0 after construction. Construction cannot fail.
class OxBase {
public:
    OxBase();
    virtual ~OxBase();

    // Stores a tag given as a big-endian number (OX_TAG), so that it reads in file order.
    void SetTag(uint32_t tag);
    // The tag as a big-endian number (its four characters in memory order, first most significant).
    uint32_t GetTag() const;

    uint32_t GetFlags() const { return m_uFlags; }
    void SetFlags(uint32_t flags) { m_uFlags = flags; }
    void AddFlags(uint32_t flags) { m_uFlags |= flags; }
    void ClearFlags(uint32_t flags) { m_uFlags &= ~flags; }
    bool IsFailed() const { return (m_uFlags & OX_BASE_FAILED) != 0; }
    bool IsReady() const { return (m_uFlags & OX_BASE_READY) != 0; }

    uint32_t m_uTag;    // four characters in memory order
    uint32_t m_uFlags;  // OX_BASE_* and bits of the derived class
    uint32_t m_uWork0;
    uint32_t m_uWork1;
};
