// Byte ring buffer over a caller-given memory block.
//
// Not thread safe: the writer and the reader must be serialised by the caller.
#pragma once

#include "oxmere/ox_base.h"

#include <cstddef>
#include <cstdint>

class OxFIFO : public OxBase {
public:
    // The buffer stays the caller's and must outlive the ring buffer.
    OxFIFO(void* buffer, size_t capacity);
    ~OxFIFO() override;
    OxFIFO(const OxFIFO&) = delete;
    OxFIFO& operator=(const OxFIFO&) = delete;

    // Copies up to `bytes` in, as far as there is room; answers the number copied.
    size_t Write(const void* source, size_t bytes);
    // Copies up to `bytes` out, oldest first; answers the number copied.
    size_t Read(void* destination, size_t bytes);
    size_t GetUsed() const;
    size_t GetFree() const { return m_uCapacity - GetUsed(); }

    bool IsEmpty() const { return m_bEmpty != 0; }
    // Bytes read since construction.
    uint64_t GetTotalRead() const { return m_uTotalRead; }

private:
    uint8_t* m_pBuffer;
    size_t m_uCapacity;
    size_t m_uWrite;
    size_t m_uRead;
    uint32_t m_bEmpty;  // 1 when nothing is held; tells empty from full when the positions meet
    uint64_t m_uTotalRead;
};
