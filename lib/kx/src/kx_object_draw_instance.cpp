// Drawing objects skinned on the processor: their skinned mesh sets with the vertex lists of their
// work records.
#include "kx/kx_draw.h"
#include "kx/kx_skin.h"
#include "kx_object_draw_internal.h"

#include <vector>

namespace {

// The draw kinds of a type mask (KX_TYPE_MASK_ALL stands for all three).
uint32_t KindMask(uint32_t type_mask) {
    // Other masks lose the bits above the low three, so 0xA becomes 0x2; DrawWorks still hands the
    // caller's full mask on in type_mask.
    return type_mask == KX_TYPE_MASK_ALL ? 0x7u : (type_mask & 0x7u);
}

void DrawWorks(const kxObject* object, const kxdraw::Instance* instances, int32_t count, uint32_t type_mask,
               uint32_t draw_flags_low, uint32_t draw_flags_high) {
    // Zeroing leaves call.vertex_lists null, which is enough here: each instance brings the lists
    // of its own work, and Drawable has checked that they exist.
    kxdraw::DrawCall call{};
    call.object = object;
    call.kind_mask = KindMask(type_mask);
    call.pass_mask = 0x200; // the skinned sets only
    call.type_mask = type_mask;
    call.draw_flags_low = draw_flags_low;
    call.draw_flags_high = draw_flags_high;
    call.single_matrix = true;
    call.leave_on_refusal = false;
    call.instances = instances;
    call.instance_count = count;
    kxdraw::DrawMeshes(call);
}

bool Drawable(const kxWorkRecord* work) {
    return work != nullptr && work->object != nullptr && work->lists != nullptr;
}

} // namespace

void kxDrawInstance(const kxWorkRecord* work, const float* model_matrix, const uint32_t* hide_flags,
                    uint32_t type_mask, uint32_t draw_flags_low, uint32_t draw_flags_high) {
    if (!Drawable(work)) {
        return;
    }
    const kxdraw::Instance instance{model_matrix, hide_flags, work->lists};
    DrawWorks(work->object, &instance, 1, type_mask, draw_flags_low, draw_flags_high);
}

void kxDrawInstances(const kxWorkRecord* const* works, const float* const* model_matrices,
                     const uint32_t* const* const* hide_records, uint32_t type_mask, uint32_t draw_flags_low,
                     uint32_t draw_flags_high, int32_t count) {
    if (works == nullptr || count <= 0) {
        return;
    }
    // Records of one object draw together, each mesh once per instance.
    std::vector<kxdraw::Instance> instances;
    const kxObject* object = nullptr;
    // The loop takes one step past the last record so that the final group is drawn by the same
    // code as the others; works[count] is never read.
    for (int32_t i = 0; i <= count; ++i) {
        const kxWorkRecord* work = i < count ? works[i] : nullptr;
        // A group ends only where a drawable record names another object. Works of objects A, A,
        // B, A give three calls, while A, null, A gives one call with two instances, as the null
        // neither joins nor splits the group.
        if (i == count || (Drawable(work) && work->object != object)) {
            // Empty only before the first drawable record, when object is still null.
            if (!instances.empty()) {
                DrawWorks(object, instances.data(), int32_t(instances.size()), type_mask, draw_flags_low,
                          draw_flags_high);
                instances.clear();
            }
            if (i == count) {
                break;
            }
            object = work->object;
        }
        if (!Drawable(work)) {
            continue;
        }
        // Each hide record is a pointer to a flags pointer, so it is dereferenced once more; a
        // missing array or record means null flags.
        const uint32_t* hide_flags =
            (hide_records != nullptr && hide_records[i] != nullptr) ? *hide_records[i] : nullptr;
        instances.push_back(
            {model_matrices != nullptr ? model_matrices[i] : nullptr, hide_flags, work->lists});
    }
}
