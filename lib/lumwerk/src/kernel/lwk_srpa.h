// The shared parameter table: an "SRPA" chunk holding a header table and numbered arrays of
// 32-bit values that every effect may read (behaviours, track conditions) and write (the shared
// parameter command). One instance exists at a time, reached through LwkGetSrpa.
//
// The chunk's data, all little-endian 32-bit words: the header count and that many header
// words; the entry count and one offset per entry (bytes from the data start); each entry its
// value count and the values. Construction turns the entry offsets into self-relative pointer
// words and sets the chunk's flag bit 0; Unrelocate turns them back. The chunk is read and
// written in place and must outlive the table. Not thread safe.
#pragma once

#include "common/lwk_base.h"

#include <cstddef>
#include <cstdint>
#include <vector>

constexpr uint32_t LWK_TAG_SRPA = LWK_TAG('S', 'R', 'P', 'A');

class LwkSrpa : public LwkBase {
public:
    // Checks the tag, the header count, the entry count and every entry's offset and value
    // count against the chunk's data size (entries lie behind the two tables, word aligned, with
    // all their values inside the data); a chunk that fails any check is left untouched and
    // the table is failed (flag bit 1) and answers only defaults. Otherwise relocates the entry
    // table unless the chunk is already marked, and is ready (flag bit 2).
    explicit LwkSrpa(void* chunk);
    ~LwkSrpa() override;

    LwkSrpa(const LwkSrpa&) = delete;
    LwkSrpa& operator=(const LwkSrpa&) = delete;

    // Turns the entry words back into offsets and clears the chunk's mark; nothing when the
    // chunk is not marked or the table failed.
    void Unrelocate();

    uint32_t GetHeaderCount() const;
    // Header word i; 0 when i is not below the header count.
    uint32_t GetHeaderValue(int32_t i) const;
    uint32_t GetEntryCount() const;
    // Entry i (its value-count word), or null.
    uint32_t* GetEntry(int32_t i) const;
    // The value count of entry i; 0 when it is missing.
    uint32_t GetEntryLength(int32_t i) const;
    // Value j of entry i, or the default when the entry or value is missing or the table failed.
    int32_t GetInt(int32_t i, int32_t j, int32_t defaultValue) const;
    float GetFloat(int32_t i, int32_t j, float defaultValue) const;
    // 1 when written into the chunk, 0 otherwise.
    int SetInt(int32_t i, int32_t j, int32_t value);
    int SetFloat(int32_t i, int32_t j, float value);

private:
    uint32_t* ValueWord(int32_t i, int32_t j) const;

    void* m_pChunk;
    uint32_t* m_pHeaderTable; // the header count word
    uint32_t* m_pEntryTable;  // the entry count word
};

// Replaces the current table by one over `chunk`. 0, leaving no table, when the chunk is null,
// has another tag or fails the checks; 1 otherwise.
int LwkLoadSrpa(void* chunk);
// The current table; null when none.
LwkSrpa* LwkGetSrpa();
void LwkDestroySrpa();

// Writes an "SRPA" chunk (32-byte header and data, entry offsets as file offsets, not marked)
// for the tools and tests that make effect data.
std::vector<uint8_t> LwkWriteSrpaChunk(const std::vector<uint32_t>& headers,
                                       const std::vector<std::vector<uint32_t>>& entries);
