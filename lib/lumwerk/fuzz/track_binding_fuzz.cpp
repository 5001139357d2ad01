// Binds a key-frame track read from arbitrary bytes and steps it with events. The input is one
// block of records with the track at its start; a reference's index word is taken as the byte
// offset of the record it names. A binding whose keys, lists, groups, events or referenced
// records leave the block stays idle and writes nothing; a bound one is stepped for a number of
// frames with a second binding in its link table, against a script kernel and a shared parameter
// table, and gives back every framework heap byte.
#include "common/lwk_heap.h"
#include "kernel/lwk_script.h"
#include "kernel/lwk_spangle.h"
#include "kernel/lwk_srpa.h"
#include "kernel/lwk_track.h"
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

struct Block {
    const uint8_t* bytes;
    size_t size;
};

const void* Resolve(const uint32_t* ref, void* context) {
    const Block* b = static_cast<const Block*>(context);
    const uint32_t offset = ref[1];
    if (ref[0] == 0 || (offset & 3) != 0 || uint64_t(offset) + 4 > b->size) {
        return nullptr;
    }
    return b->bytes + offset;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (g_heap == nullptr) {
        g_heap = lwkfuzz::InstallHeaps(4u << 20);
        if (g_heap == nullptr) {
            return 0;
        }
    }
    if (size < sizeof(LwkTrackRecord) || size > (1u << 16)) {
        return 0;
    }
    std::vector<uint32_t> words((size + 3) / 4, 0);
    std::memcpy(words.data(), data, size);
    const std::vector<uint32_t> original = words;
    Block block{reinterpret_cast<const uint8_t*>(words.data()), size};

    const uint32_t before = g_heap->GetBytesInUse();
    Require(LwkCreateScriptSystem() == 1);
    std::vector<uint8_t> srpa = LwkWriteSrpaChunk({1}, {{0, 1, 2, 3}, {4}});
    Require(LwkLoadSrpa(srpa.data()) == 1);
    {
        SglRoot spangle(nullptr, nullptr, nullptr, nullptr);
        spangle.SetReceivedParam(1, 2, 3, 0);
        LwkTrackSource source;
        source.begin = block.bytes;
        source.size = block.size;
        source.resolve = &Resolve;
        source.context = &block;
        const auto* track = reinterpret_cast<const LwkTrackRecord*>(block.bytes);
        const bool isFloat = track->valueType == 2;
        const int32_t stepI = 1;
        const float stepF = 1.0f;
        const void* step = isFloat ? static_cast<const void*>(&stepF) : static_cast<const void*>(&stepI);

        uint32_t target = 0x5A5A5A5Au, other = 0;
        LwkTrackBinding a, b;
        LwkTrackInitBinding(&a);
        LwkTrackInitBinding(&b);
        const int bound = LwkTrackSetupBinding(&a, track, &target, step, &spangle, source);
        LwkTrackSetupBinding(&b, track, &other, step, &spangle, source);
        LwkTrackBinding* links[2] = {&b, &a};
        a.links = links;
        a.linkCount = 2;
        a.next = &b;
        if (bound == 0) {
            Require(a.track == nullptr);
            Require(LwkTrackStep(&a, nullptr) == 0);
            Require(target == 0x5A5A5A5Au);
        } else {
            for (int frame = 0; frame < 96; ++frame) {
                a.step(&a, nullptr);
                if (b.track != nullptr) {
                    b.step(&b, nullptr);
                }
                Require(a.runningCount == 0);
                Require(a.track == nullptr || a.track->keyCount <= 0 ||
                        (a.key >= -1 && a.key < a.track->keyCount));
                if ((frame & 15) == 15) {
                    LwkTrackRelease(&a);
                }
            }
        }
        LwkTrackFreeBinding(&a);
        LwkTrackFreeBinding(&b);
    }
    LwkDestroySrpa();
    LwkDestroyScriptSystem();
    Require(g_heap->GetBytesInUse() == before);
    // Only value records (event 16) are ever written; the track header is not.
    Require(std::memcmp(words.data(), original.data(), sizeof(LwkTrackRecord)) == 0 ||
            words.size() * 4 < sizeof(LwkTrackRecord));
    return 0;
}
