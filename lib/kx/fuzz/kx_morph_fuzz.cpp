// Feeds arbitrary bytes to the morph-set and morph-motion readers and, for a set that fits the
// file's model, builds work objects (sharing the model and as full copies) and rebuilds them at a
// spread of weights and masks. Nothing may read or write outside the file and the work buffers or
// trip the sanitizers.
#include "kx/kx_file.h"
#include "kx/kx_morph.h"
#include "kx/kx_object.h"
#include "kx_fuzz_support.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <vector>

namespace {

using namespace kxfuzz;

void Rebuild(kxObject* work, const kxObject* model, const kxMorphSet* set, uint32_t mask) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    const float patterns[][3] = {{0, 0, 0}, {0.5f, 0.5f, 1}, {1, -2, 3e30f}, {nan, 1, -1}};
    std::vector<float> weights(size_t(set->target_count) + 1);
    for (const auto& pattern : patterns) {
        for (size_t j = 0; j < weights.size(); ++j) {
            weights[j] = pattern[j % 3];
        }
        kxApplyMorphTargets(work, model, set, weights.data(), mask);
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    // Room behind the image for work objects near enough to share the model.
    const size_t image_words = size / 4 + 1;
    const size_t spare_words = 16384;
    std::vector<uint32_t> storage(image_words + spare_words);
    std::memcpy(storage.data(), data, size);
    kxChunkArea area;
    if (kxRelocateChunkFile(storage.data(), size, &area) != 1 || kxValidateChunkFile(&area) != 1) {
        return 0;
    }
    const kxMorphSet* set = nullptr;
    const int result = kxReadMorphSet(&area, &set);
    Require((result == 1) == (set != nullptr));
    const kxMotion* motion = nullptr;
    if (kxReadMorphMotion(&area, &motion) == 1) {
        const kxMorphSet four_targets = {4, {}}; // the evaluation reads only the target count
        const kxMorphSet* targets = set != nullptr ? set : &four_targets;
        std::vector<float> weights(size_t(targets->target_count));
        for (float frame : {0.0f, 2.5f, 100.0f, -3.0f, std::numeric_limits<float>::infinity()}) {
            kxEvalMorphMotion(weights.data(), targets, motion, frame);
        }
    }
    if (set == nullptr) {
        return 0;
    }
    const uint32_t tag = KX_TAG_NZOB;
    void* found = nullptr;
    void** const outputs[] = {&found};
    if (kxFindChunks(&area, &tag, outputs, 1) != 1 ||
        kxValidateObject(&area, static_cast<kxObject*>(found), -1) != 1) {
        return 0;
    }
    const kxObject* model = static_cast<const kxObject*>(found);
    if (kxCheckMorphSet(set, model) != KX_MORPH_VALID) {
        Require(kxCalcMorphWorkSize(model, set, KX_MORPH_MASK_ALL) == 0);
        return 0;
    }
    for (uint32_t mask : {uint32_t(KX_MORPH_MASK_ALL | 0x1C00), 0x51u,
                          uint32_t(KX_MORPH_MASK_ALL | KX_MORPH_MASK_FULL_COPY)}) {
        const uint32_t work_size = kxCalcMorphWorkSize(model, set, mask);
        if (work_size == 0 || work_size > (1u << 24)) {
            continue;
        }
        std::vector<uint32_t> own(work_size / 4 + 1);
        uint32_t* places[2] = {own.data(),
                               work_size / 4 + 1 <= spare_words ? storage.data() + image_words : nullptr};
        for (uint32_t* place : places) {
            if (place == nullptr) {
                continue;
            }
            const uint32_t used = kxSetUpMorphWork(place, model, set, mask);
            Require(used <= work_size);
            if (used != 0) {
                Rebuild(reinterpret_cast<kxObject*>(place), model, set, mask);
                kxReleaseMorphWork(reinterpret_cast<kxObject*>(place));
            }
        }
    }
    return 0;
}
