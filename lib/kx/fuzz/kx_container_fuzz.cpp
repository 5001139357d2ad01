// Feeds arbitrary bytes to the chunk-file container and checks what an accepted file promises: the in-place
// and the copy form agree on the answer and on every relocated byte, a refused file is left unchanged, every
// listed slot of a relocated area points inside it, and every payload the walks answer lies inside it.
#include "kx/kx_file.h"

#include "oxmere/ox_memory.h"
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

namespace {

using namespace kxfuzz;

uint32_t Load32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

void CheckSlots(const kxChunkArea& area, const unsigned char* file) {
    const unsigned char* list = file + Load32(file + 20);
    const int32_t count = int32_t(Load32(list + 8));
    for (int32_t i = 0; i < count; ++i) {
        const uint32_t slot = Load32(list + 16 + 4 * size_t(i)) & ~3u;
        const unsigned char* target = Rel32<unsigned char>::At(area.base + slot)->get();
        Require(kxCheckChunkRange(&area, target, 1, 1, 1) == 1);
    }
}

void CheckWalks(const kxChunkArea& area) {
    const int valid = kxValidateChunkFile(&area);
    Require(valid == 1 || valid == KX_CHUNK_ERROR_CHUNK);
    const uint32_t tags[4] = {KX_TAG_NZTL, KX_TAG_NZOB, KX_CHUNK_TAG_ANY, KX_TAG_NZMC};
    const uint32_t flags[3] = {0, KX_FIND_LAST, KX_FIND_ANY};
    for (uint32_t f : flags) {
        void* found[4] = {nullptr, nullptr, nullptr, nullptr};
        void** outputs[4] = {&found[0], &found[1], &found[2], &found[3]};
        const int filled = kxFindChunks(&area, tags, outputs, 4, f, KX_TAG_NZOB);
        // A chunk list the validation accepts never fails a walk.
        Require(filled >= 0 || (valid != 1 && filled == KX_CHUNK_ERROR_CHUNK));
        int non_null = 0;
        for (void* p : found) {
            if (p != nullptr) {
                ++non_null;
                Require(kxCheckChunkRange(&area, p, 1, 1, 4) == 1);
            }
        }
        Require(non_null == (filled < 0 ? 0 : filled));
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::vector<uint32_t> storage(size / 4 + 1);
    unsigned char* image = reinterpret_cast<unsigned char*>(storage.data());
    std::memcpy(image, data, size);

    kxChunkArea in_place;
    const int result = kxRelocateChunkFile(image, size, &in_place);
    Require(result == 1 || result == 0 || (result < 0 && result >= KX_CHUNK_ERROR_MEMORY));
    if (result != 1) {
        Require(std::memcmp(image, data, size) == 0);
        Require(in_place.base == nullptr && in_place.size == 0);
    }

    const uint32_t copy_size = kxGetChunkCopySize(data, size);
    std::vector<uint32_t> copy(copy_size / 4 + 1, 0xA5A5A5A5u);
    kxChunkArea copied;
    const int copy_result = kxRelocateChunkCopy(data, size, copy.data(), copy_size, &copied);
    const bool nzif = size >= 4 && OxReadTag(data) == KX_TAG_NZIF;
    Require(copy_result == (nzif ? result : 0));

    if (result == 1) {
        Require(in_place.base == image + Load32(data + 12));
        CheckSlots(in_place, data);
        CheckWalks(in_place);
    }
    if (copy_result == 1) {
        Require(copied.size == copy_size && copied.size == in_place.size);
        Require(std::memcmp(copied.base, in_place.base, copied.size) == 0);
        CheckWalks(copied);
    }
    return 0;
}
