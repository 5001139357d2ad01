// Reading one validated payload out of a relocated chunk file. Not part of the library's
// interface.
#pragma once

#include "kx/kx_file.h"

#include <cstdint>

namespace kxchunk {

// The first payload tagged `tag` in the area, checked by `validate`, which answers `valid` for a
// sound payload. Answers 1 with *out set; 0 for an empty area or when no such chunk is found;
// otherwise the chunk walk's or the check's failure code. *out is null unless 1 is answered.
template <typename Data>
int ReadChunk(const kxChunkArea* area, uint32_t tag, const Data** out,
              int (*validate)(const kxChunkArea*, const Data*), int valid) {
    *out = nullptr;
    if (area == nullptr || area->base == nullptr) {
        return 0;
    }
    void* found = nullptr;
    void** const outputs[] = {&found};
    const int result = kxFindChunks(area, &tag, outputs, 1);
    if (result < 0) {
        return result;
    }
    if (found == nullptr) {
        return 0;
    }
    const int checked = validate(area, static_cast<const Data*>(found));
    if (checked != valid) {
        return checked;
    }
    *out = static_cast<const Data*>(found);
    return 1;
}

} // namespace kxchunk
