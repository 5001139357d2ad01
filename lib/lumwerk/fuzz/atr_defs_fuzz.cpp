// Scans arbitrary text as an enum header and evaluates it as a constant expression. Neither
// may fail other than by its flags; a failed evaluation answers 0.
#include "utility/atre/atr_defs.h"
#include "lwk_fuzz_heaps.h"

#include <climits>
#include <cstdint>
#include <string>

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
        g_heap = lwkfuzz::InstallHeaps(64u << 20);
        if (g_heap == nullptr) {
            return 0;
        }
    }
    if (size > (16u << 10)) {
        return 0;
    }
    {
        const std::string text(reinterpret_cast<const char*>(data), size);
        AtrDefAnalyzer header;
        const int ok = header.ReadHeaderText(text.c_str());
        Require(ok == header.GetSuccess());
        AtrDefAnalyzer expression;
        expression.AddConstant("A", 7);
        expression.AddConstant("MIN", INT32_MIN);
        const int32_t value = expression.Evaluate(text.c_str());
        Require(!expression.IsFailed() || value == 0);
        Require(expression.IsFailed() == (expression.GetSuccess() == 0));
    }
    Require(g_heap->GetBytesInUse() == 0);
    return 0;
}
