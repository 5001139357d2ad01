// Feeds arbitrary bytes to the script loader with their exact size, and runs every program it
// accepts up to eight times under a step limit, with the default and the scene built-ins, then
// once more after a reset. A refused image leaves a failed script; nothing is read outside the
// bytes and no program runs for ever.
#include "kernel/lwk_script.h"
#include "lwk_fuzz_heaps.h"
#include "utility/script/qnd_kernel.h"

#include <cstdint>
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
        g_heap = lwkfuzz::InstallHeaps(1u << 24);
        if (g_heap == nullptr) {
            return 0;
        }
    }
    if (size > (1u << 16)) {
        return 0;
    }
    const std::vector<uint8_t> image(data, data + size);
    QndKernel kernel(32);
    Require(!kernel.IsFailed());
    kernel.RegisterInstructionSet(new MomScriptDispatch(), 1);
    kernel.SetStepLimit(20000);
    QndScript script(image.empty() ? nullptr : image.data(), uint32_t(size), "fuzz", nullptr, 0);
    for (int run = 0; run < 8; ++run) {
        const int32_t state = kernel.Run(&script);
        Require(state >= -4 && state <= 5 && state != 0 && state != 1);
        if (script.IsFailed()) {
            Require(kernel.Run(&script) == -1 || kernel.Run(&script) == -4);
            break;
        }
    }
    script.Reset();
    kernel.Run(&script);
    return 0;
}
