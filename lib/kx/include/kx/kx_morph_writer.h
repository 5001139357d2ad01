// Writes morph sets into KX chunk files as kx_morph.h reads them: an "NLMT" chunk holding the set,
// its target array, each target's list entries, then each changed list's delta record and data.
// Morph files are "NLIF" chunk files whose first chunk is the set; the model may follow in a
// "NZOB" chunk of the same file. Morph motions are motions (kx_motion_writer.h) of kind
// KX_MOTION_MORPH.
//
// Fields are written as given, so that tests can also write sets the validation refuses. Not
// thread safe.
#pragma once

#include "kx/kx_file_writer.h"

#include <cstdint>
#include <vector>

struct kxMorphDeltaDesc {
    uint32_t word0 = 0;
    uint32_t attributes = 0;
    int32_t stride = 0;        // 0: the size of the attributes' elements
    int32_t vertex_count = -1; // -1: data.size() / stride
    std::vector<unsigned char> data;
};

struct kxMorphListDesc {
    uint32_t flags = 0; // KX_MORPH_LIST_CHANGED for a list the target changes
    bool has_delta = false;
    kxMorphDeltaDesc delta;
};

struct kxMorphTargetDesc {
    int32_t list_count = -1; // -1: lists.size()
    std::vector<kxMorphListDesc> lists;
};

struct kxMorphSetDesc {
    std::vector<kxMorphTargetDesc> targets;
};

// Begins a chunk tagged `tag` ("NLMT" in a morph file, "NZMT" for the morph targets of a model
// file) holding the set and makes the set its payload. Answers the set's position, or
// KX_WRITER_NO_POSITION.
uint32_t kxWriteMorphSet(kxChunkWriter* writer, const kxMorphSetDesc& set, uint32_t tag = KX_TAG_NLMT);
