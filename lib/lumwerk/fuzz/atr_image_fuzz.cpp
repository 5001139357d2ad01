// Reads arbitrary bytes as an attribute image with their size as the bound. Whatever tree
// comes out builds an image that reads back to a tree building the same image again; a
// refused image gives no tree; nothing outlives the round.
#include "utility/atre/atr_image.h"
#include "lwk_fuzz_heaps.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

LwkHeapTrace* g_heap = nullptr;

std::vector<uint8_t> Image(const AtrConverter& c) {
    return std::vector<uint8_t>(c.GetImage(), c.GetImage() + c.GetImageSize());
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_heap == nullptr) {
        g_heap = lwkfuzz::InstallHeaps(64u << 20);
        if (g_heap == nullptr) {
            return 0;
        }
    }
    if (size > (64u << 10)) {
        return 0;
    }
    {
        std::vector<uint32_t> words((size + 3) / 4 + 1, 0);
        auto* bytes = reinterpret_cast<uint8_t*>(words.data());
        std::memcpy(bytes, data, size);
        AtrConverter reader;
        AtrNode* root = reader.Read(bytes, uint32_t(size));
        if (root) {
            AtrConverter first;
            Require(first.Build(root, false, nullptr, 0) == 1);
            Require(uint32_t(first.GetImageSize()) <= first.EstimateSize(root));
            std::vector<uint8_t> image = Image(first);
            AtrConverter again;
            AtrNode* back = again.Read(image.data(), uint32_t(image.size()));
            Require(back != nullptr);
            AtrConverter second;
            Require(second.Build(back, false, nullptr, 0) == 1);
            Require(Image(second) == Image(first));
            AtrDestroyNode(back);
            AtrDestroyNode(root);
        }
        // The image is descrambled at most once: a second read sees what the first left.
        AtrConverter twice;
        AtrNode* other = twice.Read(bytes, uint32_t(size));
        AtrDestroyNode(other);
    }
    Require(g_heap->GetBytesInUse() == 0);
    return 0;
}
