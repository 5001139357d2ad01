// Writes ".bnk" data-bank images (app/data_bank.h) for the sample data and the tests: chunks of
// sub-files laid out by the base library's chunk-array builder. Not thread safe.
#pragma once

#include "app/data_bank.h"
#include "oxmere/ox_chunk.h"

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

// One sub-file: {tag, payload size, payload offset 16, 0} and the payload.
std::vector<unsigned char> DataBankMakeSubFile(uint32_t tag, const void* payload, size_t size);

class DataBankWriter {
public:
    DataBankWriter();
    DataBankWriter(const DataBankWriter&) = delete;
    DataBankWriter& operator=(const DataBankWriter&) = delete;

    // Makes chunks up to `chunk` (empty ones included): 1, or 0 for a negative number.
    int AddChunk(int chunk);
    // Appends a sub-file with the payload to the chunk (made when missing): 1, or 0 for a negative
    // chunk or a payload over 4 GiB.
    int AddFile(int chunk, uint32_t tag, const void* payload, size_t size);
    int AddFile(int chunk, uint32_t tag, const std::vector<unsigned char>& payload) {
        return AddFile(chunk, tag, payload.data(), payload.size());
    }
    // Appends a sub-file as given (tests build broken sub-files with it); it must be a whole
    // chunk: at least 16 bytes, its header size and payload size inside the bytes given.
    int AddRawFile(int chunk, const void* subfile, size_t size);

    int CountChunks();
    int CountFiles();
    // The image; empty without chunks or when the builder fails.
    std::vector<unsigned char> Write();
    // Writes the image to a host path: 1, or 0.
    int WriteFile(const std::string& path);

private:
    OxChunkArray m_Array;
};

// An image of one empty chunk: what a bank without content holds.
std::vector<unsigned char> DataBankWriteEmpty();
