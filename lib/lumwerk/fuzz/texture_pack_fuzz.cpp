// Feeds arbitrary bytes to a texture list's loader (texture packs and single images) on a
// recording device. A refused input leaves a failed list; an accepted one holds a texture in
// every entry, finds each named entry by its bare name, and gives back every framework heap byte
// when it is destroyed.
#include "common/lwk_device.h"
#include "common/lwk_heap.h"
#include "lwk_fuzz_heaps.h"
#include "common/lwk_texture_list.h"
// The model library's fuzz support (not on this target's include path).
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>

namespace {

using kxfuzz::Require;

LwkHeapTrace* g_heap = nullptr;

bool SetUp() {
    g_heap = lwkfuzz::InstallHeaps(64u << 20);
    Require(g_heap != nullptr);
    plat::GfxDevice* device = kxfuzz::MakeRecordingDevice();
    Require(device != nullptr);
    plat::GfxEnableCallLog(device, false);
    Require(LwkCreateDevice(device, 64, 32, 0) == 1);
    return true;
}

const char* BareName(const char* name) {
    const char* bare = name;
    for (const char* c = name; *c != '\0'; ++c) {
        if (*c == '/' || *c == '\\') {
            bare = c + 1;
        }
    }
    return bare;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool ready = SetUp();
    Require(ready);
    const uint32_t before = g_heap->GetBytesInUse();
    {
        LwTextureList list;
        if (list.Load(data, size, nullptr) == 1) {
            Require(!list.IsFailed());
            for (int i = 0; i < list.GetCount(); ++i) {
                Require(list.GetTexture(i) != nullptr);
                if (const char* name = list.GetName(i)) {
                    Require(list.FindByName(BareName(name)) != nullptr);
                }
            }
        } else {
            Require(list.IsFailed());
        }
    }
    Require(g_heap->GetBytesInUse() == before);
    return 0;
}
