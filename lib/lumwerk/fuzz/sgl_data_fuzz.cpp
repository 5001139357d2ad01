// Feeds arbitrary bytes to the spangle data reader, as a "FILS" file and, when the bytes start
// with a node table, as the two-table form. A refused input is failed and loads nothing; an
// accepted one can be read along every count, link and chain it holds, and its destruction
// releases exactly what was loaded and gives back every framework heap byte.
#include "common/lwk_essence.h"
#include "common/lwk_heap.h"
#include "lwk_fuzz_heaps.h"
#include "common/lwk_sgl_data.h"
#include "common/lwk_chunk.h"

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
// Try zeroes both counters before it builds a reader and compares them once that reader is
// destroyed, so they cover a single reader's lifetime.
int g_loads = 0;
int g_releases = 0;

// The sum is returned in its own heap object, so every counted load hands back a distinct non-null
// pointer for Release to delete. A null block yields null and is not counted; a non-null block of
// size 0 is counted and sums to 0.
void* Load(void* data, uint32_t size, const char*) {
    if (data == nullptr) {
        return nullptr;
    }
    ++g_loads;
    // Touch the whole block: the reader promised that it lies inside the file.
    uint32_t sum = 0;
    for (uint32_t i = 0; i < size; ++i) {
        sum += static_cast<const uint8_t*>(data)[i];
    }
    return new uint32_t(sum);
}

// Counts every call, even one with a null pointer. Since Load skips null blocks, a release without
// a matching load makes the totals in Try differ.
void Release(void* loaded, void*, uint32_t, const char*) {
    ++g_releases;
    delete static_cast<uint32_t*>(loaded);
}

// Makes no essence for either registered type, so the run exercises the load and release callbacks
// alone.
LwkEssence* NoEssence(LwkSglDataControl*, const LwkEssenceRef*) {
    return nullptr;
}
uint32_t Type300() {
    return 300;
}
uint32_t Type101() {
    return 101;
}

bool SetUp() {
    g_heap = lwkfuzz::InstallHeaps(16u << 20);
    Require(g_heap != nullptr);
    LwkEscDispatcherCreate();
    Require(LwkRegisterEssence(NoEssence, Type300, Load, Release));
    Require(LwkRegisterEssence(NoEssence, Type101, Load, Release));
    return true;
}

// Volatile, so the compiler has to keep the reads whose results go nowhere else.
volatile uint32_t g_sink = 0;

// Follows the stored count, not the null end of the chain: a count of 3 needs three linked
// records, and a shorter chain traps. A count of 0 accepts a null first record.
void ReadBehaviours(const LwkSglBehaviour* record, uint64_t count) {
    for (uint64_t i = 0; i < count; ++i) {
        Require(record != nullptr);
        g_sink += record->typeId;
        record = record->next.get();
    }
}

// Everything the kernel and the essences read of an accepted file.
void ReadAll(const LwkSglDataControl& data) {
    for (uint32_t n = 0; n < data.GetNodeCount(); ++n) {
        const LwkSpangleNodeData* node = data.GetNode(n);
        if (const char* name = data.GetNodeName(n)) {
            g_sink += uint32_t(std::strlen(name));
        }
        if (const LwkSglCore* core = node->core.get()) {
            g_sink += core->typeId + core->word;
        }
        for (const LwkEssenceRef* ref = node->essences.get(); ref != nullptr; ref = ref->next.get()) {
            // Must hold before entryCount is read from the reference.
            Require(data.ContainsRange(ref, sizeof(*ref)) == 1);
            // The bound is inclusive, so an entryCount of 2 asks for entries 0, 1 and 2, and the
            // accessors have to cope with an index equal to the count.
            for (uint32_t e = 0; e <= ref->entryCount; ++e) {
                data.GetEntryObject(ref, e);
                const uint8_t* bytes = static_cast<const uint8_t*>(data.GetEntryData(ref, e));
                uint32_t size = data.GetEntrySize(ref, e);
                // Touching both ends is enough to show that the reported size stays in readable
                // memory.
                if (bytes != nullptr && size > 0) {
                    g_sink += bytes[0] + bytes[size - 1];
                }
                if (const char* file = data.GetEntryFileName(ref, e)) {
                    g_sink += uint32_t(std::strlen(file));
                }
            }
        }
        for (uint32_t s = 0; s < node->stateCount; ++s) {
            const LwkSglState& state = node->states.get()[s];
            ReadBehaviours(state.behaviours.get(), uint64_t(state.behaviourCount));
        }
        for (const LwkSglBehaviourList* list : {node->firstBehaviours.get(), node->lastBehaviours.get()}) {
            if (list != nullptr) {
                ReadBehaviours(list->first.get(), list->count);
            }
        }
        if (const void* typeData = node->typeData.get()) {
            Require(data.ContainsRange(typeData, 4) == 1);
        }
    }
    for (uint32_t r = 0; r < data.GetResourceCount(); ++r) {
        for (const char* text : {data.GetResourcePath(r), data.GetResourceFileName(r)}) {
            if (text != nullptr) {
                g_sink += uint32_t(std::strlen(text));
            }
        }
    }
}

// Takes the image by value, so anything the reader changes in place is not seen by the next call.
// The inner scope destroys the reader before the load counts and heap use are compared.
void Try(std::vector<uint64_t> image, size_t size, bool pair) {
    uint8_t* first = reinterpret_cast<uint8_t*>(image.data());
    void* second = nullptr;
    if (pair) {
        // The container check comes first because the tag test and the search for the second table
        // both rely on the chunk headers. Input that does not fit the two-table form is skipped,
        // not reported.
        if (!LwkChunkCheckContainer(first, size) || LwkChunkGetTag(first) != LWK_SGL_TAG_NODES) {
            return;
        }
        second = LwkChunkFind(first, LWK_SGL_TAG_RESOURCES);
        if (second == nullptr) {
            return;
        }
    }
    g_loads = g_releases = 0;
    const uint32_t before = g_heap->GetBytesInUse();
    {
        LwkSglDataControl data(first, second, size);
        if (data.IsFailed()) {
            // A refusal has to come before the first load callback and leave both tables empty.
            Require(g_loads == 0 && data.GetNodeCount() == 0 && data.GetResourceCount() == 0);
        } else {
            ReadAll(data);
        }
    }
    Require(g_loads == g_releases);
    Require(g_heap->GetBytesInUse() == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetUp();
    Require(ready);
    // Words of 64 bits give the reader an aligned start, and the extra one keeps the pointer
    // non-null for empty input. With 13 bytes this makes two words, the last three bytes zero,
    // while the reader is still told 13.
    std::vector<uint64_t> image(size / 8 + 1, 0);
    std::memcpy(image.data(), data, size);
    Try(image, size, false);
    Try(image, size, true);
    return 0;
}
