// Reads arbitrary text as attribute text. A tree that reads is written, and its text reads
// again; from then on writing and reading are a fixed point (the first writing may still
// round a float or quote a bare text). A message always comes with the error flag.
#include "utility/atre/atr_text.h"
#include "lwk_fuzz_heaps.h"

#include <cstdint>
#include <cstring>
#include <string>

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

LwkHeapTrace* g_heap = nullptr;

void DestroyChain(AtrNode* node) {
    while (node) {
        AtrNode* next = node->GetNext();
        AtrDestroyNode(node);
        node = next;
    }
}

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
        AtrParser parser;
        parser.GetDefinitions()->AddConstant("RED", 2);
        AtrNode* tree = parser.ParseText(text.c_str());
        if (!tree) {
            // Nothing read: a text without elements, or a refusal, which sets the error flag.
            Require(parser.GetError().GetLength() == 0 || parser.IsFailed());
        } else {
            const LwString first = parser.WriteText(tree, false);
            AtrNode* second_tree = parser.ParseText(first.GetText());
            Require(second_tree != nullptr);
            const LwString second = parser.WriteText(second_tree, false);
            AtrNode* third_tree = parser.ParseText(second.GetText());
            Require(third_tree != nullptr);
            Require(parser.WriteText(third_tree, false) == second);
            DestroyChain(third_tree);
            DestroyChain(second_tree);
        }
        DestroyChain(tree);
    }
    Require(g_heap->GetBytesInUse() == 0);
    return 0;
}
