// Feeds arbitrary bytes to the shared parameter table as an "SRPA" chunk (its header and data
// sizes kept inside the input, as the container check guarantees). A refused chunk gives no
// table and is left unchanged; an accepted one can be read and written along every entry, turned
// back into file form and loaded again to the same values.
#include "common/lwk_chunk.h"
#include "kernel/lwk_srpa.h"
#include "lwk_fuzz_heaps.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

LwkHeapTrace* g_heap = nullptr;

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_heap == nullptr) {
        g_heap = lwkfuzz::InstallHeaps(1u << 20);
        if (g_heap == nullptr) {
            return 0;
        }
    }
    if (size < LWK_CHUNK_HEADER_SIZE || size > (1u << 20)) {
        return 0;
    }
    std::vector<uint32_t> words((size + 3) / 4, 0);
    uint8_t* chunk = reinterpret_cast<uint8_t*>(words.data());
    std::memcpy(chunk, data, size);
    LwkChunkSetTag(chunk, LWK_TAG_SRPA);
    const uint64_t header = LwkChunkGetHeaderSize(chunk);
    if (header + LwkChunkGetDataSize(chunk) > size) {
        return 0;
    }
    const std::vector<uint32_t> before = words;
    if (LwkLoadSrpa(chunk) == 0) {
        Require(LwkGetSrpa() == nullptr);
        Require(words == before);
        return 0;
    }
    LwkSrpa* t = LwkGetSrpa();
    Require(t != nullptr);
    std::vector<int32_t> values;
    for (uint32_t i = 0; i < t->GetHeaderCount() + 1; ++i) {
        values.push_back(int32_t(t->GetHeaderValue(int32_t(i))));
    }
    const int32_t entries = int32_t(t->GetEntryCount());
    for (int32_t i = 0; i <= entries; ++i) {
        const int32_t n = int32_t(t->GetEntryLength(i));
        for (int32_t j = 0; j <= n; ++j) {
            values.push_back(t->GetInt(i, j, -7));
            (void)t->GetFloat(i, j, 0.0f);
        }
        if (n > 0) {
            Require(t->SetInt(i, n - 1, t->GetInt(i, n - 1, 0)) == 1);
        }
        Require(t->SetInt(i, n, 1) == 0);
    }
    // Back to file form and loaded again: the same table.
    t->Unrelocate();
    Require((LwkChunkGetFlags(chunk) & LWK_CHUNK_REBASED) == 0);
    Require(LwkLoadSrpa(chunk) == 1);
    t = LwkGetSrpa();
    size_t k = t->GetHeaderCount() + 1;
    for (int32_t i = 0; i <= entries; ++i) {
        const int32_t n = int32_t(t->GetEntryLength(i));
        for (int32_t j = 0; j <= n; ++j) {
            Require(t->GetInt(i, j, -7) == values[k++]);
        }
    }
    LwkDestroySrpa();
    Require(g_heap->GetBytesInUse() == 0);
    return 0;
}
