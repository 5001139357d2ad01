// Loads arbitrary bytes as a file pack with their size as the bound. A refused pack has no
// entries; an accepted one gives every entry, builds, and its built pack loads to the same
// entries and builds the same bytes again.
#include "utility/atre/lwk_file_list.h"
#include "lwk_fuzz_heaps.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// Each input makes one round trip: bytes to a pack, pack to a built image, image to a second pack
// whose build must match the first. SameEntries compares the two packs, and Require traps on a
// broken condition. The tracing heap is installed once and kept for later inputs, so a run must
// leave it empty.
void Require(bool condition) {
    if (!condition) {
        __builtin_trap();
    }
}

LwkHeapTrace* g_heap = nullptr;

bool SameEntries(const LwkFileList& a, const LwkFileList& b) {
    if (a.GetCount() != b.GetCount()) {
        return false;
    }
    for (int i = 0; i < a.GetCount(); ++i) {
        const char* na = a.EntryName(i);
        const char* nb = b.EntryName(i);
        // Null must match null before strcmp runs, so it gets two real strings or is skipped; a
        // null name and an empty name count as different.
        if ((na == nullptr) != (nb == nullptr) || (na && std::strcmp(na, nb) != 0)) {
            return false;
        }
        // Sizes are compared first, so one length bounds both memcmp reads; an entry of size zero
        // skips the call.
        if (a.EntrySize(i) != b.EntrySize(i) ||
            (a.EntrySize(i) && std::memcmp(a.EntryData(i), b.EntryData(i), a.EntrySize(i)) != 0)) {
            return false;
        }
    }
    return true;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_heap == nullptr) {
        g_heap = lwkfuzz::InstallHeaps(64u << 20);
        if (g_heap == nullptr) {
            return 0;
        }
    }
    if (size > (256u << 10)) {
        return 0;
    }
    {
        std::vector<uint8_t> bytes(data, data + size);
        LwkFileList pack(bytes.data(), uint32_t(size));
        if (pack.IsFailed()) {
            Require(pack.GetCount() == 0 && pack.EntryAt(0) == nullptr && pack.GetImage() == nullptr);
        } else {
            // The sum makes the loop read every entry byte and name, so a range outside the input
            // is touched here.
            uint32_t sum = 0;
            for (int i = 0; i < pack.GetCount(); ++i) {
                const auto* p = static_cast<const uint8_t*>(pack.EntryData(i));
                for (uint32_t k = 0; p && k < pack.EntrySize(i); ++k) {
                    sum += p[k];
                }
                if (const char* name = pack.EntryName(i)) {
                    sum += uint32_t(std::strlen(name));
                }
            }
            (void)sum;
            Require(pack.Build() == 1);
            const std::vector<uint8_t> built(pack.GetImage(), pack.GetImage() + pack.GetImageSize());
            LwkFileList again(built.data(), uint32_t(built.size()));
            Require(!again.IsFailed());
            Require(SameEntries(pack, again));
            Require(again.Build() == 1);
            Require(std::vector<uint8_t>(again.GetImage(), again.GetImage() + again.GetImageSize()) == built);
        }
    }
    // Both packs end with the inner block, before this count is read.
    Require(g_heap->GetBytesInUse() == 0);
    return 0;
}
