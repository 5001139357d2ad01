// Morph sets for KX chunk files.
#include "kx/kx_morph_writer.h"

#include "kx/kx_morph.h"

#include <cstring>

namespace {

// The value is copied in the machine's own byte order, and memcpy lets the offset be unaligned.
// The caller must have sized the vector to at least at + 4 bytes.
void Put32(std::vector<unsigned char>* bytes, size_t at, uint32_t value) {
    std::memcpy(bytes->data() + at, &value, 4);
}

} // namespace

// Each block is appended before the blocks it points to, so its pointer word starts as zero and
// SetPointer fills it in once the child's position is known. The first failing writer call ends
// the function with KX_WRITER_NO_POSITION, and nothing appended before it is undone here.
uint32_t kxWriteMorphSet(kxChunkWriter* writer, const kxMorphSetDesc& set, uint32_t tag) {
    if (writer->BeginChunk(tag) < 0) {
        return KX_WRITER_NO_POSITION;
    }
    // The second word is the pointer to the target array, set at position + 4 below. It stays zero
    // for an empty set.
    const uint32_t head[2] = {uint32_t(set.targets.size()), 0};
    const uint32_t position = writer->Append(head, sizeof head, 4);
    if (position == KX_WRITER_NO_POSITION || writer->SetPayload(position) != 1) {
        return KX_WRITER_NO_POSITION;
    }
    if (set.targets.empty()) {
        return position;
    }
    // The vector starts zero-filled, so a target without lists keeps a null pointer in its second
    // word.
    std::vector<unsigned char> targets(set.targets.size() * sizeof(kxMorphTarget));
    for (size_t j = 0; j < set.targets.size(); ++j) {
        const kxMorphTargetDesc& t = set.targets[j];
        // A negative list_count means "use the number of lists", so -1 with three lists writes 3.
        // Zero or more is written as given, even if it differs from the number of lists.
        Put32(&targets, j * 8, uint32_t(t.list_count >= 0 ? t.list_count : int32_t(t.lists.size())));
    }
    const uint32_t target_array = writer->Append(targets.data(), targets.size(), 4);
    if (target_array == KX_WRITER_NO_POSITION || writer->SetPointer(position + 4, target_array) != 1) {
        return KX_WRITER_NO_POSITION;
    }
    for (size_t j = 0; j < set.targets.size(); ++j) {
        const kxMorphTargetDesc& t = set.targets[j];
        if (t.lists.empty()) {
            continue;
        }
        std::vector<unsigned char> entries(t.lists.size() * sizeof(kxMorphListEntry));
        for (size_t i = 0; i < t.lists.size(); ++i) {
            Put32(&entries, i * 8, t.lists[i].flags);
        }
        const uint32_t entry_array = writer->Append(entries.data(), entries.size(), 4);
        // Records are 8 bytes with the pointer in the second word: target 2 has its pointer at
        // target_array + 20.
        if (entry_array == KX_WRITER_NO_POSITION ||
            writer->SetPointer(target_array + uint32_t(j * 8) + 4, entry_array) != 1) {
            return KX_WRITER_NO_POSITION;
        }
        for (size_t i = 0; i < t.lists.size(); ++i) {
            if (!t.lists[i].has_delta) {
                continue;
            }
            const kxMorphDeltaDesc& d = t.lists[i].delta;
            kxMorphDeltaOffsets offsets;
            kxGetMorphDeltaOffsets(d.attributes, &offsets);
            const int32_t stride = d.stride != 0 ? d.stride : int32_t(offsets.size);
            // A negative vertex_count is derived from the data: 96 bytes at stride 24 give 4. The
            // stride test keeps a zero or negative stride out of the division.
            const int32_t count = d.vertex_count >= 0
                                      ? d.vertex_count
                                      : (stride > 0 ? int32_t(d.data.size() / size_t(stride)) : 0);
            std::vector<unsigned char> record(sizeof(kxMorphDelta));
            Put32(&record, 0, d.word0);
            Put32(&record, 4, d.attributes);
            Put32(&record, 8, uint32_t(stride));
            Put32(&record, 12, uint32_t(count));
            const uint32_t delta = writer->Append(record.data(), record.size(), 4);
            if (delta == KX_WRITER_NO_POSITION ||
                writer->SetPointer(entry_array + uint32_t(i * 8) + 4, delta) != 1) {
                return KX_WRITER_NO_POSITION;
            }
            // Without vertex data the pointer at delta + 16 keeps the zero from the record.
            if (d.data.empty()) {
                continue;
            }
            const uint32_t data = writer->Append(d.data.data(), d.data.size(), 4);
            if (data == KX_WRITER_NO_POSITION || writer->SetPointer(delta + 16, data) != 1) {
                return KX_WRITER_NO_POSITION;
            }
        }
    }
    return position;
}
