// Makes every essence type over every essence reference of arbitrary spangle data that the data
// control accepts: each constructor checks its block and arrays against the node table, so none
// may read outside the data, whatever its reference's own type; destruction gives back every
// framework heap byte. Resources of the model, motion, camera, texture and cut types load as
// plain blocks here (their own readers have their own fuzz targets); chunks and sounds load as
// they do in the game.
#include "common/esc_types.h"
#include "common/lwk_chunk.h"
#include "common/lwk_essence.h"
#include "common/lwk_heap.h"
#include "lwk_fuzz_heaps.h"
#include "common/lwk_sgl_data.h"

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

// A zeroed block as the loaded object: larger than anything an essence reads of one.
void* BlockLoad(void* data, uint32_t, const char*) {
    return data != nullptr ? std::calloc(1, 64) : nullptr;
}

void BlockRelease(void* loaded, void*, uint32_t, const char*) {
    std::free(loaded);
}

bool SetUp() {
    g_heap = lwkfuzz::InstallHeaps(16u << 20);
    Require(g_heap != nullptr);
    LwkEscDispatcherCreate();
    size_t count = 0;
    const LwkEssenceTypeRow* rows = LwkStandardEssenceTypes(&count);
    for (size_t i = 0; i < count; ++i) {
        const uint32_t id = rows[i].typeId();
        const bool plain = id != 500 && id != 700 && rows[i].loader != nullptr;
        Require(LwkRegisterEssence(rows[i].factory, rows[i].typeId, plain ? BlockLoad : rows[i].loader,
                                   plain ? BlockRelease : rows[i].release));
    }
    return true;
}

volatile uint32_t g_sink = 0;

void MakeAll(LwkSglDataControl& data) {
    size_t count = 0;
    const LwkEssenceTypeRow* rows = LwkStandardEssenceTypes(&count);
    for (uint32_t n = 0; n < data.GetNodeCount(); ++n) {
        for (const LwkEssenceRef* ref = data.GetNode(n)->essences.get(); ref != nullptr;
             ref = ref->next.get()) {
            if (LwkEssence* essence = LwkGetEscDispatcher()->Create(nullptr, &data, ref)) {
                g_sink += essence->GetTypeId() + essence->GetCount();
                delete essence;
            }
            for (size_t i = 0; i < count; ++i) {
                LwkEssence* essence = rows[i].factory(&data, ref);
                Require(essence != nullptr);
                g_sink += essence->IsFailed() ? 1u : essence->GetCurrent();
                delete essence;
            }
        }
    }
}

void Try(std::vector<uint64_t> image, size_t size, bool pair) {
    uint8_t* first = reinterpret_cast<uint8_t*>(image.data());
    void* second = nullptr;
    if (pair) {
        if (!LwkChunkCheckContainer(first, size) || LwkChunkGetTag(first) != LWK_SGL_TAG_NODES) {
            return;
        }
        second = LwkChunkFind(first, LWK_SGL_TAG_RESOURCES);
        if (second == nullptr) {
            return;
        }
    }
    const uint32_t before = g_heap->GetBytesInUse();
    {
        LwkSglDataControl data(first, second, size);
        if (!data.IsFailed()) {
            MakeAll(data);
        }
    }
    Require(g_heap->GetBytesInUse() == before);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetUp();
    Require(ready);
    std::vector<uint64_t> image(size / 8 + 1, 0);
    std::memcpy(image.data(), data, size);
    Try(image, size, false);
    Try(image, size, true);
    return 0;
}
