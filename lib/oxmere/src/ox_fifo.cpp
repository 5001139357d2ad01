/*
 * Moves bytes through a caller-supplied ring buffer: Write copies in at m_uWrite, Read copies out
 * at m_uRead, and both positions wrap to 0 at the capacity. Equal positions can mean empty or
 * full, and m_bEmpty alone tells which, so Write and Read both maintain it.
 */
#include "oxmere/ox_fifo.h"

#include "oxmere/ox_memory.h"

#include <algorithm>

OxFIFO::OxFIFO(void* buffer, size_t capacity)
    : m_pBuffer(static_cast<uint8_t*>(buffer)), m_uCapacity(capacity), m_uWrite(0), m_uRead(0), m_bEmpty(1),
      m_uTotalRead(0) {}

// The buffer is the caller's; OxBase stamps the tag.
OxFIFO::~OxFIFO() = default;

size_t OxFIFO::Write(const void* source, size_t bytes) {
    const uint8_t* from = static_cast<const uint8_t*>(source);
    size_t copied = 0;
    while (copied < bytes) {
        size_t piece;
        // With capacity 8, m_uWrite 6 and m_uRead 3, writing 5 bytes copies 2 up to the end, wraps
        // to 0, then copies 3 and meets m_uRead: full.
        if (m_uWrite == m_uRead) {
            if (!m_bEmpty) {
                break;  // full
            }
            piece = m_uCapacity - m_uWrite;
        } else if (m_uRead > m_uWrite) {
            piece = m_uRead - m_uWrite;
        } else {
            piece = m_uCapacity - m_uWrite;
        }
        piece = std::min(piece, bytes - copied);
        if (piece == 0) {
            break;  // a buffer of capacity 0
        }
        OxMemCopy(m_pBuffer + m_uWrite, from + copied, piece);
        copied += piece;
        m_uWrite += piece;
        if (m_uWrite == m_uCapacity) {
            m_uWrite = 0;
        }
        // From the first piece on the buffer holds data, so meeting the read position means full.
        m_bEmpty = 0;
    }
    return copied;
}

size_t OxFIFO::Read(void* destination, size_t bytes) {
    if (m_bEmpty || bytes == 0) {
        return 0;
    }
    uint8_t* to = static_cast<uint8_t*>(destination);
    size_t copied = 0;
    while (copied < bytes) {
        size_t piece = m_uWrite > m_uRead ? m_uWrite - m_uRead : m_uCapacity - m_uRead;
        piece = std::min(piece, bytes - copied);
        OxMemCopy(to + copied, m_pBuffer + m_uRead, piece);
        copied += piece;
        m_uRead += piece;
        if (m_uRead == m_uCapacity) {
            m_uRead = 0;
        }
        if (m_uRead == m_uWrite) {
            m_bEmpty = 1;
            break;
        }
    }
    m_uTotalRead += copied;
    return copied;
}

size_t OxFIFO::GetUsed() const {
    if (m_uWrite == m_uRead) {
        return m_bEmpty ? 0 : m_uCapacity;
    }
    // Adding the capacity first keeps the unsigned difference from going below zero: capacity 8,
    // write 2, read 6 gives 4. A capacity of 0 has already returned above, so the modulus is not
    // zero.
    return (m_uWrite + m_uCapacity - m_uRead) % m_uCapacity;
}
