// Feeds arbitrary bytes to the model and motion containers over a running library: a refused
// block leaves a failed container without data; an accepted model's copy lies within the bytes
// given and its object inside the copy. Every container is released and deleted by frame ends.
#include "oxmere/ox_debug.h"
#include "oxmere/ox_heap.h"
#include "zerith/ze_container.h"
#include "zerith/ze_system.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        std::abort();
    }
}

struct Library {
    Library() {
        config.frame_rate = 60.0f;
        config.object_heap_size = 1 << 20;
        config.entry_work_size = 4096;
        size = ZeGetWorkAreaSize(&config);
        work = OxHeapAllocAligned(size, 64);
        ZeInit(nullptr, nullptr, nullptr, &config, work);
    }
    ZeSystemConfig config{};
    size_t size = 0;
    void* work = nullptr;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static Library library;
    // The bytes in a 4-byte aligned buffer of their own, as a loaded file would be.
    std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
    std::memcpy(words.data(), data, size);

    ZeModel* model = new ZeModel(words.data(), size, 0);
    if (model->IsFailed()) {
        Require(model->GetInstance() == nullptr);
    } else {
        Require(model->GetDataSize() <= size);
        const unsigned char* block = static_cast<const unsigned char*>(model->GetData());
        const unsigned char* object = reinterpret_cast<const unsigned char*>(model->GetObject());
        Require(!object || (object >= block && object < block + model->GetDataSize()));
    }
    model->Release();

    ZeMotion* motion = new ZeMotion(words.data(), size);
    Require(motion->IsFailed() || motion->GetDataSize() <= size);
    motion->GetStartFrame();
    motion->Release();

    ZeEndFrame();
    ZeEndFrame();
    Require(ZeObjectManagerCountReleased() == 0);
    return 0;
}
