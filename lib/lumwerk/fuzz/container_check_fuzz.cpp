// Feeds arbitrary bytes to the container check, and everything it accepts to the walks, the
// offset lists and the tool parameter table reader. Accepted containers must rebase, rebase again
// without a change and unbase back to their file bytes.
#include "common/lwk_chunk.h"
#include "common/lwk_stpa.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

// Rebases the chunk with the list behind it, on a copy of the whole image.
void RoundTrip(const std::vector<uint64_t>& image, size_t size, size_t at) {
    std::vector<uint64_t> copy = image;
    uint8_t* bytes = reinterpret_cast<uint8_t*>(copy.data());
    uint8_t* chunk = bytes + at;
    uint32_t flags = LwkChunkGetFlags(chunk);
    Require(LwkPofRebase(chunk, nullptr) == 1);
    std::vector<uint8_t> once(bytes, bytes + size);
    Require(LwkPofRebase(chunk, nullptr) == 1);
    Require(std::memcmp(once.data(), bytes, size) == 0);
    Require(LwkPofUnbase(chunk, nullptr) == 1);
    if ((flags & LWK_CHUNK_REBASED) == 0) {
        LwkChunkSetFlags(chunk, flags);
        Require(std::memcmp(image.data(), bytes, size) == 0);
    }
}

void ReadTable(void* chunk) {
    LwkStpa stpa(chunk);
    int entries = stpa.GetEntryCount();
    volatile size_t sink = 0;
    for (int e = 0; e < entries; ++e) {
        sink += std::strlen(stpa.GetName(e));
        sink += std::strlen(stpa.GetText(e));
        // A write through one entry may raise the count of an entry it overlaps: read a bounded
        // number of values.
        int values = stpa.GetValueCount(e);
        for (int v = 0; v < values && v < 4096; ++v) {
            sink += size_t(stpa.GetInt(e, v, 0));
        }
        stpa.SetFloat(e, values - 1, 1.0f);
    }
    (void)sink;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint64_t> image(size / 8 + 1, 0);
    std::memcpy(image.data(), data, size);
    uint8_t* first = reinterpret_cast<uint8_t*>(image.data());
    if (!LwkChunkCheckContainer(first, size)) {
        return 0;
    }
    Require(LwkChunkFind(first, LWK_CHUNK_TAG_END) != nullptr);
    Require(LwkChunkCount(first) >= 0);

    std::vector<uint8_t*> chunks;
    if (LwkChunkGetTag(first) != LWK_CHUNK_TAG_END) {
        for (uint8_t* chunk = first; chunk != nullptr;
             chunk = static_cast<uint8_t*>(LwkChunkNext(chunk, false))) {
            chunks.push_back(chunk);
        }
    }
    for (uint8_t* chunk : chunks) {
        uint8_t* next = chunk + LwkChunkSize(chunk);
        if (LwkChunkGetTag(next) == LWK_CHUNK_TAG_POF0) {
            RoundTrip(image, size, size_t(chunk - first));
        }
    }
    for (uint8_t* chunk : chunks) {
        if (LwkChunkGetTag(chunk) == LWK_CHUNK_TAG_STPA) {
            ReadTable(chunk);
        }
    }
    return 0;
}
