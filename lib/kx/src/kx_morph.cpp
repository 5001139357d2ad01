// Morph sets, morph work objects, the rebuild, packed directions and vertex-element offsets.
#include "kx/kx_morph.h"

#include "kx/kx_math.h"
#include "kx/kx_state.h"
#include "kx_chunk_internal.h"
#include "kx_object_internal.h"

#include "oxmere/ox_debug.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <vector>

namespace {

// A channel of a motion drives a morph weight only if it carries this bit; kxEvalMorphMotion skips
// the others.
constexpr uint32_t KX_MORPH_MOTION_TARGET = 0x1000000;
constexpr uint32_t KX_VL_RUNTIME_OWN = 0x80;    // a work list with its own record and buffer
constexpr uint32_t KX_VL_RUNTIME_CLONE = 0x100; // a list of a full-copy work object
// The same mark for index lists: SetUpFullCopy sets it and kxReleaseMorphWork looks for it before
// it gives up a device buffer.
constexpr uint32_t KX_IL_RUNTIME_CLONE = 0x20;

// Work objects built in the layout that shares the model: their release must tell their own records
// from the model's, whose run-time words come from the file.
std::vector<const kxObject*> g_sharedWorks;

uint32_t TexSets(uint32_t format) {
    // The field counts texture coordinate sets. A count above 4 is taken as none, so the layout
    // and the morph loop agree on at most four sets.
    const uint32_t n = (format & KX_VF_TEXSET_MASK) >> KX_VF_TEXSET_SHIFT;
    return (n >= 1 && n <= 4) ? n : 0;
}

uint32_t TexType(uint32_t format) {
    return (format & KX_VF_TEXTYPE_MASK) >> KX_VF_TEXTYPE_SHIFT;
}

float Load(const unsigned char* p) {
    // The bytes are copied because an element sits at a computed byte offset; a cast to float*
    // would break the aliasing rules. The other three helpers do the same.
    float v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store(unsigned char* p, float v) {
    std::memcpy(p, &v, 4);
}

uint32_t Load32(const unsigned char* p) {
    uint32_t v;
    std::memcpy(&v, p, 4);
    return v;
}

void Store32(unsigned char* p, uint32_t v) {
    std::memcpy(p, &v, 4);
}

kxVertexList* ListOf(const kxObject* object, int32_t i) {
    return kxEntryVertexList(&object->vertex_lists.get()[i]);
}

// The delta list with which target `target` changes list `list`, or null.
const kxMorphDelta* ChangedDelta(const kxMorphSet* set, int32_t target, int32_t list) {
    // The caller guarantees that target lies inside the set and that list is not negative; just
    // the upper end of the list index is tested, since a target may hold fewer lists than asked
    // for.
    const kxMorphTarget& t = set->targets.get()[target];
    if (list >= t.list_count) {
        return nullptr;
    }
    const kxMorphListEntry& entry = t.lists.get()[list];
    // An entry without the changed flag may hold any delta word: kxValidateMorphSet does not check
    // it, so it must not be followed here.
    return (entry.flags & KX_MORPH_LIST_CHANGED) ? entry.delta.get() : nullptr;
}

// Decides which lists of a sharing work object get their own copy. The size, the reach test and
// the building must all call this with the same bits, or their layouts drift apart.
bool Touched(const kxMorphSet* set, int32_t list, uint32_t delta_bits) {
    for (int32_t j = 0; j < set->target_count; ++j) {
        const kxMorphDelta* delta = ChangedDelta(set, j, list);
        if (delta != nullptr && (delta->attributes & delta_bits) != 0) {
            return true;
        }
    }
    return false;
}

uint64_t ListBytes(const kxVertexList* list) {
    // Negative counts from a damaged record give 0, which callers treat as an empty list, and the
    // product is formed in 64 bits so that two large 32-bit factors cannot wrap.
    return uint64_t(list->stride > 0 ? list->stride : 0) *
           uint64_t(list->vertex_count > 0 ? list->vertex_count : 0);
}

uint64_t Padded(uint64_t bytes) {
    // Rounds up to a multiple of 4 so that the record after the data stays aligned: 5 becomes 8, 8
    // stays 8.
    return (bytes + 3) & ~uint64_t(3);
}

// ---- the rebuild of one attribute ----------------------------------------------------------------

struct Walk {
    // The work vertices, the model's original vertices and the delta data, each with its own
    // stride. The work and original share one element offset because their formats are equal; the
    // delta has a layout of its own.
    unsigned char* w;
    const unsigned char* o;
    const unsigned char* d;
    uint32_t w_stride, o_stride, d_stride;
    int32_t count;
};

// Three floats (or a packed direction in W and O) at the offsets; D is three floats.
void ApplyDirection(const Walk& walk, uint32_t element, bool packed, uint32_t delta_offset, bool absolute,
                    float weight) {
    // The count is the delta's. It fits the other two arrays because kxCheckMorphSet and
    // kxApplyMorphTargets have compared the vertex counts before.
    for (int32_t v = 0; v < walk.count; ++v) {
        unsigned char* w = walk.w + size_t(v) * walk.w_stride + element;
        const unsigned char* o = walk.o + size_t(v) * walk.o_stride + element;
        const unsigned char* d = walk.d + size_t(v) * walk.d_stride + delta_offset;
        float wv[3];
        float ov[3];
        if (packed) {
            kxUnpackDirection(wv, Load32(w));
            kxUnpackDirection(ov, Load32(o));
        } else {
            for (int k = 0; k < 3; ++k) {
                wv[k] = Load(w + 4 * k);
                ov[k] = Load(o + 4 * k);
            }
        }
        for (int k = 0; k < 3; ++k) {
            const float dv = Load(d + 4 * k);
            // An absolute delta is measured against the original, not against the work value, so
            // targets add up independently. With an original of 2, targets 4 at weight 0.5 and 6
            // at weight 0.25 give 2 + 1 + 1 = 4.
            wv[k] += (absolute ? dv - ov[k] : dv) * weight;
        }
        if (packed) {
            // Packing happens after each target, so a component that passes 1 on the way is
            // clamped there before the next target is added.
            Store32(w, kxPackDirection(wv));
        } else {
            for (int k = 0; k < 3; ++k) {
                Store(w + 4 * k, wv[k]);
            }
        }
    }
}

void UnpackColour(float* out, uint32_t c) {
    // Alpha goes first because PackColour shifts its first input up into the top byte; the two
    // orders must stay the same.
    out[0] = float((c >> 24) & 0xFF) / 255.0f; // alpha
    out[1] = float((c >> 16) & 0xFF) / 255.0f;
    out[2] = float((c >> 8) & 0xFF) / 255.0f;
    out[3] = float(c & 0xFF) / 255.0f;
}

uint32_t PackColour(const float* in) {
    uint32_t c = 0;
    for (int k = 0; k < 4; ++k) {
        const float v = std::fmin(1.0f, std::fmax(0.0f, in[k])); // a NaN becomes 0
        // The fraction is cut, not rounded: 1, 0.5, 0, 0 packs to 0xFF7F0000, as 127.5 becomes
        // 127. The clamp before it keeps each value within its byte.
        c = (c << 8) | uint32_t(v * 255.0f);
    }
    return c;
}

void ApplyColour(const Walk& walk, uint32_t element, uint32_t delta_offset, float weight) {
    for (int32_t v = 0; v < walk.count; ++v) {
        unsigned char* w = walk.w + size_t(v) * walk.w_stride + element;
        float wc[4];
        float oc[4];
        float dc[4];
        UnpackColour(wc, Load32(w));
        UnpackColour(oc, Load32(walk.o + size_t(v) * walk.o_stride + element));
        UnpackColour(dc, Load32(walk.d + size_t(v) * walk.d_stride + delta_offset));
        for (int k = 0; k < 4; ++k) {
            // Colours have no offset form among the delta bits, so the delta value is a full
            // colour and its difference from the original is what gets weighted.
            wc[k] += (dc[k] - oc[k]) * weight;
        }
        Store32(w, PackColour(wc));
    }
}

void ApplyPair(const Walk& walk, uint32_t element, uint32_t delta_offset, float weight) {
    for (int32_t v = 0; v < walk.count; ++v) {
        unsigned char* w = walk.w + size_t(v) * walk.w_stride + element;
        const unsigned char* o = walk.o + size_t(v) * walk.o_stride + element;
        const unsigned char* d = walk.d + size_t(v) * walk.d_stride + delta_offset;
        for (int k = 0; k < 2; ++k) {
            // Texture coordinates are absolute in the delta as well. All three reads happen before
            // the store, and the original stays untouched for the next target.
            Store(w + 4 * k, Load(w + 4 * k) + (Load(d + 4 * k) - Load(o + 4 * k)) * weight);
        }
    }
}

// Brings one direction element of each vertex back to unit length, reading and writing it in the
// form the format uses. It belongs after the last target, because a sum of weighted directions is
// in general not of unit length.
void Renormalize(unsigned char* data, uint32_t stride, int32_t count, uint32_t element, bool packed) {
    for (int32_t v = 0; v < count; ++v) {
        unsigned char* p = data + size_t(v) * stride + element;
        float value[3];
        if (packed) {
            kxUnpackDirection(value, Load32(p));
        } else {
            for (int k = 0; k < 3; ++k) {
                value[k] = Load(p + 4 * k);
            }
        }
        kxNormalizeVector(value, value);
        if (packed) {
            Store32(p, kxPackDirection(value));
        } else {
            for (int k = 0; k < 3; ++k) {
                Store(p + 4 * k, value[k]);
            }
        }
    }
}

// A direction element of the format: float bit, packed bit.
struct Direction {
    // One row ties together the bits of a direction in three places: the vertex format, the delta
    // attributes and the caller's mask.
    uint32_t float_bit, packed_bit, delta_absolute, delta_offset_bit, mask_bit, renormalize_bit;
};

// The row order is normal, tangent, binormal. DirectionOffset and DeltaDirectionOffset select by
// the same index, so a changed order here must be changed there too.
const Direction kDirections[3] = {
    {KX_VF_NORMAL, KX_VF_NORMAL_PACKED, KX_MORPH_NORMAL, KX_MORPH_NORMAL_OFFSET, KX_MORPH_MASK_NORMAL,
     KX_MORPH_MASK_RENORMALIZE_NORMALS},
    {KX_VF_TANGENT, KX_VF_TANGENT_PACKED, KX_MORPH_TANGENT, KX_MORPH_TANGENT_OFFSET, KX_MORPH_MASK_TANGENT,
     KX_MORPH_MASK_RENORMALIZE_TANGENTS},
    {KX_VF_BINORMAL, KX_VF_BINORMAL_PACKED, KX_MORPH_BINORMAL, KX_MORPH_BINORMAL_OFFSET,
     KX_MORPH_MASK_BINORMAL, KX_MORPH_MASK_RENORMALIZE_BINORMALS},
};

uint32_t DirectionOffset(const kxVertexOffsets& offsets, int which) {
    return which == 0 ? offsets.normal : which == 1 ? offsets.tangent : offsets.binormal;
}

uint32_t DeltaDirectionOffset(const kxMorphDeltaOffsets& offsets, int which) {
    return which == 0 ? offsets.normal : which == 1 ? offsets.tangent : offsets.binormal;
}

void ApplyTarget(kxVertexList* w, const kxVertexList* o, const kxMorphDelta* delta, float weight,
                 uint32_t mask) {
    // What the delta holds, cut down to what the caller's mask asks for. An element is changed
    // when it is in this set and in the vertex format as well.
    const uint32_t carried = delta->attributes & kxMorphMaskDeltaBits(mask);
    kxVertexOffsets offsets;
    kxGetVertexElementOffsets(w->format, &offsets);
    kxMorphDeltaOffsets delta_offsets;
    // The offsets come from the full attributes and not from the masked ones: an element that the
    // mask leaves out still takes up its bytes in the delta.
    kxGetMorphDeltaOffsets(delta->attributes, &delta_offsets);
    const Walk walk{w->vertices.get(),   o->vertices.get(),       delta->data.get(),  uint32_t(w->stride),
                    uint32_t(o->stride), uint32_t(delta->stride), delta->vertex_count};
    const uint32_t format = w->format;

    if ((format & 0x1) && (carried & (KX_MORPH_POSITION | KX_MORPH_POSITION_OFFSET))) {
        // The position starts each vertex, hence element 0, and has no packed form. If both the
        // absolute and the offset bit are set, the data is read as absolute.
        ApplyDirection(walk, 0, false, delta_offsets.position, (carried & KX_MORPH_POSITION) != 0, weight);
    }
    for (int which = 0; which < 3; ++which) {
        const Direction& dir = kDirections[which];
        if (!(carried & (dir.delta_absolute | dir.delta_offset_bit))) {
            continue;
        }
        // The float form wins if a format has both bits, the same choice that
        // kxGetVertexElementOffsets makes for the size. A format with neither bit has no such
        // element to write.
        const bool as_float = (format & dir.float_bit) != 0;
        if (!as_float && !(format & dir.packed_bit)) {
            continue;
        }
        ApplyDirection(walk, DirectionOffset(offsets, which), !as_float,
                       DeltaDirectionOffset(delta_offsets, which), (carried & dir.delta_absolute) != 0,
                       weight);
    }
    if ((format & KX_VF_COLOR0) && (carried & KX_MORPH_COLOR0)) {
        ApplyColour(walk, offsets.colour0, delta_offsets.colour0, weight);
    }
    if ((format & KX_VF_COLOR1) && (carried & KX_MORPH_COLOR1)) {
        ApplyColour(walk, offsets.colour1, delta_offsets.colour1, weight);
    }
    // Type 0 is the one stored as two floats of 8 bytes per set, which is what ApplyPair reads and
    // writes. Sets of other types keep the model's values.
    if (TexType(format) == 0) {
        const uint32_t sets = TexSets(format);
        for (int k = 3; k >= 0; --k) {
            // A delta may carry a set that the vertex format lacks; writing it would land in the
            // elements behind the texture coordinates.
            if (uint32_t(k) < sets && (carried & (KX_MORPH_TEXCOORD0 << k))) {
                ApplyPair(walk, offsets.texcoord + 8 * uint32_t(k), delta_offsets.texcoord[k], weight);
            }
        }
    }
}

void Upload(kxVertexList* list) {
    // A list without a device buffer is no error here: its morphed vertices simply remain in
    // memory.
    plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(list);
    const uint64_t bytes = ListBytes(list);
    if (buffer == nullptr || bytes == 0) {
        return;
    }
    void* locked = nullptr;
    // Discard gives up the old contents, so the whole list has to be written again, not just the
    // changed vertices. If the lock fails, the list in memory is already up to date and the next
    // apply tries again.
    if (plat::GfxFailed(buffer->Lock(0, 0, &locked, plat::kGfxLockDiscard)) || locked == nullptr) {
        OxPrintError("kxApplyMorphTargets: the vertex buffer could not be locked");
        return;
    }
    std::memcpy(locked, list->vertices.get(), size_t(bytes));
    buffer->Unlock();
}

// A dynamic buffer with the list's data and a declaration, attached to the list.
void CreateMorphBuffer(kxVertexList* list, int32_t index) {
    plat::GfxDevice* device = kxGetDevice();
    const uint64_t bytes = ListBytes(list);
    // The device takes a 32-bit size, so a larger list gets no buffer. An empty list returns
    // without a message because it has nothing to draw.
    if (device == nullptr || bytes == 0 || bytes > UINT32_MAX) {
        if (bytes != 0) {
            OxPrintError("kxSetUpMorphWork: vertex list %d: no device buffer", index);
        }
        return;
    }
    plat::GfxVertexBuffer* buffer = nullptr;
    // Upload locks with discard, which needs a dynamic buffer. Failures here are printed but not
    // returned: the work object is still built and can be morphed in memory.
    if (plat::GfxFailed(device->CreateVertexBuffer(uint32_t(bytes),
                                                   plat::kGfxUsageDynamic | plat::kGfxUsageWriteOnly, 0,
                                                   plat::kGfxPoolDefault, &buffer, nullptr)) ||
        buffer == nullptr) {
        OxPrintError("kxSetUpMorphWork: vertex list %d: the device made no vertex buffer of %llu bytes",
                     index, static_cast<unsigned long long>(bytes));
        return;
    }
    plat::GfxVertexDeclaration* declaration =
        kxGetVertexDeclaration(list->format, kxIsSkinnedFormat(list->format) ? 1 : 0);
    if (kxAttachVertexListDevice(list, buffer, declaration) != 1) {
        OxPrintError("kxSetUpMorphWork: vertex list %d: no room for its device objects", index);
        return;
    }
    // Marked after the attachment has succeeded, so the flag is not set on a list whose buffer
    // failed. The first upload fills the buffer with the vertices copied from the model.
    list->runtime_flags |= KX_VL_RUNTIME_MORPH;
    Upload(list);
}

int RefuseSet(int code, const char* what, int32_t target, int32_t list) {
    // Returns the code it was given so that a check can print and leave in one statement. An index
    // of -1 means that the fault has no such place, and the message leaves it out.
    if (list >= 0) {
        OxPrintError("kxValidateMorphSet: target %d, list %d: %s", target, list, what);
    } else if (target >= 0) {
        OxPrintError("kxValidateMorphSet: target %d: %s", target, what);
    } else {
        OxPrintError("kxValidateMorphSet: %s", what);
    }
    return code;
}

} // namespace

// ---- masks, offsets, packing -----------------------------------------------------------------------

uint32_t kxMorphMaskDeltaBits(uint32_t mask) {
    // Turns each mask bit into the delta bits of its element, for position and directions both the
    // absolute and the offset form. Position with the first colour gives 0x3 | 0x100 = 0x103.
    // Renormalize and full-copy bits add nothing.
    uint32_t bits = 0;
    if (mask & KX_MORPH_MASK_POSITION)
        bits |= 0x3;
    if (mask & KX_MORPH_MASK_NORMAL)
        bits |= 0xC;
    if (mask & KX_MORPH_MASK_TANGENT)
        bits |= 0x300000;
    if (mask & KX_MORPH_MASK_BINORMAL)
        bits |= 0xC00000;
    if (mask & KX_MORPH_MASK_COLOR0)
        bits |= 0x100;
    if (mask & KX_MORPH_MASK_COLOR1)
        bits |= 0x200;
    for (uint32_t k = 0; k < 4; ++k) {
        if (mask & (KX_MORPH_MASK_TEXCOORD0 << k)) {
            bits |= KX_MORPH_TEXCOORD0 << k;
        }
    }
    return bits;
}

void kxGetVertexElementOffsets(uint32_t format, kxVertexOffsets* out) {
    // Walks the elements in their order in the vertex. An absent element gets the offset of the
    // next present one, so callers must test the format bit before using it. An unskinned format
    // with float normal, first colour and one type 0 set gives normal 12, colour 24, texture 28,
    // size 36.
    uint32_t at = 12; // the position
    const bool skinned = kxIsSkinnedFormat(format);
    out->weights = at;
    if (skinned) {
        at += (format & KX_VF_BLEND_PACKED) ? 4 : 12;
    }
    out->indices = at;
    if (skinned && (format & KX_VF_BLEND_INDICES)) {
        at += 4;
    }
    out->normal = at;
    at += (format & KX_VF_NORMAL) ? 12 : (format & KX_VF_NORMAL_PACKED) ? 4 : 0;
    out->colour0 = at;
    at += (format & KX_VF_COLOR0) ? 4 : 0;
    out->colour1 = at;
    at += (format & KX_VF_COLOR1) ? 4 : 0;
    out->texcoord = at;
    const uint32_t type = TexType(format);
    // Bytes per set are 8 for type 0 and 4 for type 3. Other types add nothing, so tangent and
    // binormal then follow at the same offset as the texture coordinates.
    at += TexSets(format) * (type == 0 ? 8 : type == 3 ? 4 : 0);
    out->tangent = at;
    at += (format & KX_VF_TANGENT) ? 12 : (format & KX_VF_TANGENT_PACKED) ? 4 : 0;
    out->binormal = at;
    at += (format & KX_VF_BINORMAL) ? 12 : (format & KX_VF_BINORMAL_PACKED) ? 4 : 0;
    out->size = at;
}

void kxGetMorphDeltaOffsets(uint32_t attributes, kxMorphDeltaOffsets* out) {
    // Directions are three floats in a delta even when the vertex packs them, and either bit of a
    // pair reserves the same 12 bytes. With a position and the first texture set, the set lies at
    // 12 and the size is 20.
    uint32_t at = 0;
    out->position = at;
    at += (attributes & 0x3) ? 12 : 0;
    out->normal = at;
    at += (attributes & 0xC) ? 12 : 0;
    out->colour0 = at;
    at += (attributes & KX_MORPH_COLOR0) ? 4 : 0;
    out->colour1 = at;
    at += (attributes & KX_MORPH_COLOR1) ? 4 : 0;
    for (uint32_t k = 0; k < 4; ++k) {
        out->texcoord[k] = at;
        at += (attributes & (KX_MORPH_TEXCOORD0 << k)) ? 8 : 0;
    }
    out->tangent = at;
    at += (attributes & 0x300000) ? 12 : 0;
    out->binormal = at;
    at += (attributes & 0xC00000) ? 12 : 0;
    out->size = at;
}

uint32_t kxPackDirection(const float* v) {
    uint32_t packed = 0;
    for (int k = 0; k < 3; ++k) {
        const float scaled = std::fmin(511.0f, std::fmax(-511.0f, v[k] * 511.0f));
        // The NaN test is needed because fmax drops a NaN and would return -511. Otherwise the
        // value is cut toward zero: 1 gives 511, 0.5 gives 255, -1 gives -511.
        const int32_t field = std::isnan(v[k]) ? 0 : int32_t(scaled);
        // The mask keeps the low ten bits of the two's complement, so -511 becomes 0x201. The
        // direction (0, 0, 1) packs to 0x1FF00000, and the top two bits stay 0.
        packed |= (uint32_t(field) & 0x3FF) << (10 * k);
    }
    return packed;
}

void kxUnpackDirection(float* out, uint32_t packed) {
    for (int k = 0; k < 3; ++k) {
        int32_t field = int32_t((packed >> (10 * k)) & 0x3FF);
        // Bit 9 is the sign of the field: 0x201 is 513, less 1024 is -511, and so -1.0. The
        // pattern 0x200, which kxPackDirection does not produce, comes out slightly below -1.
        if (field & 0x200) {
            field -= 0x400;
        }
        out[k] = float(field) / 511.0f;
    }
}

// ---- loading ---------------------------------------------------------------------------------------

int kxValidateMorphSet(const kxChunkArea* area, const kxMorphSet* set) {
    if (area == nullptr || area->base == nullptr) {
        return RefuseSet(KX_MORPH_BAD_RECORD, "no image", -1, -1);
    }
    // Each record is checked to lie in the image before its fields are read, from the set down to
    // the delta data. A check that moves behind its first use would read outside the image.
    if (kxCheckChunkRange(area, set, sizeof(kxMorphSet), 1, 4) != 1) {
        return RefuseSet(KX_MORPH_BAD_RECORD, "set outside the image", -1, -1);
    }
    if (set->target_count < 0) {
        return RefuseSet(KX_MORPH_BAD_RECORD, "negative target count", -1, -1);
    }
    // An empty set is valid, and its array word is not looked at, so it may hold anything.
    if (set->target_count == 0) {
        return KX_MORPH_VALID;
    }
    const kxMorphTarget* targets = set->targets.get();
    if (kxCheckChunkRange(area, targets, sizeof(kxMorphTarget), size_t(set->target_count), 4) != 1) {
        return RefuseSet(KX_MORPH_BAD_RECORD, "target array outside the image", -1, -1);
    }
    for (int32_t j = 0; j < set->target_count; ++j) {
        const kxMorphTarget& target = targets[j];
        if (target.list_count < 0) {
            return RefuseSet(KX_MORPH_BAD_RECORD, "negative list count", j, -1);
        }
        if (target.list_count == 0) {
            continue;
        }
        const kxMorphListEntry* lists = target.lists.get();
        if (kxCheckChunkRange(area, lists, sizeof(kxMorphListEntry), size_t(target.list_count), 4) != 1) {
            return RefuseSet(KX_MORPH_BAD_RECORD, "list array outside the image", j, -1);
        }
        for (int32_t i = 0; i < target.list_count; ++i) {
            // Skips the same entries as ChangedDelta does; the two tests must agree, or an
            // unchecked delta would be followed later.
            if (!(lists[i].flags & KX_MORPH_LIST_CHANGED)) {
                continue;
            }
            const kxMorphDelta* delta = lists[i].delta.get();
            if (kxCheckChunkRange(area, delta, sizeof(kxMorphDelta), 1, 4) != 1) {
                return RefuseSet(KX_MORPH_BAD_RECORD, "delta list outside the image", j, i);
            }
            if (delta->vertex_count < 0) {
                return RefuseSet(KX_MORPH_BAD_RECORD, "negative vertex count", j, i);
            }
            kxMorphDeltaOffsets offsets;
            kxGetMorphDeltaOffsets(delta->attributes, &offsets);
            // The stride may exceed the elements but not fall short. Attributes 0x103 need 12 + 4
            // = 16 bytes: 16 and 20 pass, 12 is too small and 18 is not a multiple of 4. A stride
            // of 0 passes if there are no elements.
            if (delta->stride < 0 || uint32_t(delta->stride) < offsets.size || delta->stride % 4 != 0) {
                return RefuseSet(KX_MORPH_BAD_DELTA, "stride does not hold the delta elements", j, i);
            }
            if (delta->vertex_count > 0 && delta->stride > 0 &&
                kxCheckChunkRange(area, delta->data.get(), size_t(delta->stride), size_t(delta->vertex_count),
                                  4) != 1) {
                return RefuseSet(KX_MORPH_BAD_DELTA, "delta data outside the image", j, i);
            }
        }
    }
    return KX_MORPH_VALID;
}

// Checks the fit between a set and one model, not the set's own records; those must have passed
// kxValidateMorphSet, since the arrays are followed here without a range test.
int kxCheckMorphSet(const kxMorphSet* set, const kxObject* model) {
    if (set == nullptr || model == nullptr) {
        OxPrintError("kxCheckMorphSet: no set or no model");
        return KX_MORPH_MISMATCH;
    }
    for (int32_t j = 0; j < set->target_count; ++j) {
        const kxMorphTarget& target = set->targets.get()[j];
        // Counts must be equal, not merely small enough, so a target with no lists fits only a
        // model with no vertex lists.
        if (target.list_count != model->vertex_list_count) {
            OxPrintError("kxCheckMorphSet: target %d has %d lists, the model %d", j, target.list_count,
                         model->vertex_list_count);
            return KX_MORPH_MISMATCH;
        }
        for (int32_t i = 0; i < target.list_count; ++i) {
            const kxMorphDelta* delta = ChangedDelta(set, j, i);
            if (delta == nullptr) {
                continue;
            }
            const kxVertexList* list = ListOf(model, i);
            // ApplyTarget runs over the delta's vertex count on the work and model data, so this
            // equality keeps its loop inside both arrays.
            if (list == nullptr || list->vertex_count != delta->vertex_count) {
                OxPrintError("kxCheckMorphSet: target %d, list %d: not a vertex list of %d vertices", j, i,
                             delta->vertex_count);
                return KX_MORPH_MISMATCH;
            }
        }
    }
    return KX_MORPH_VALID;
}

int kxReadMorphSet(const kxChunkArea* area, const kxMorphSet** set) {
    *set = nullptr;
    // Returns 0 when the area holds no morph set, 1 when one was found, and otherwise the code of
    // the search or of the validation. The output stays null unless the result is 1.
    if (area == nullptr || area->base == nullptr || area->tag != KX_TAG_NLIF) {
        return 0;
    }
    const uint32_t any = KX_CHUNK_TAG_ANY;
    void* found = nullptr;
    void** const outputs[] = {&found};
    // The search takes a chunk of any tag, so a hit alone does not say that it is a morph set; the
    // tag at the head is compared below.
    const int result = kxFindChunks(area, &any, outputs, 1, KX_FIND_ANY);
    if (result < 0) {
        return result;
    }
    const unsigned char* head = area->base;
    // Put together from bytes, high byte first, so that the comparison does not depend on the byte
    // order of the machine.
    const uint32_t tag = uint32_t(head[0]) << 24 | uint32_t(head[1]) << 16 | uint32_t(head[2]) << 8 | head[3];
    if (found == nullptr || tag != KX_TAG_NLMT) {
        return 0;
    }
    const int valid = kxValidateMorphSet(area, static_cast<const kxMorphSet*>(found));
    if (valid != KX_MORPH_VALID) {
        return valid;
    }
    *set = static_cast<const kxMorphSet*>(found);
    return 1;
}

int kxReadMorphMotion(const kxChunkArea* area, const kxMotion** motion) {
    *motion = nullptr;
    if (area == nullptr || area->base == nullptr) {
        return 0;
    }
    // The area's tag selects the reader: this one goes to the general motion reader, any other
    // area is read for a motion chunk of the morph tag. With no image the result is 0 and the
    // output null.
    if (area->tag == KX_TAG_NLIF) {
        return kxReadMotion(area, motion);
    }
    return kxchunk::ReadChunk(area, KX_TAG_NZMM, motion, kxValidateMotion, KX_MOTION_VALID);
}

// ---- work objects ----------------------------------------------------------------------------------

namespace {

// Bytes of the work object that shares the model's untouched parts.
uint64_t SharedWorkSize(const kxObject* model, const kxMorphSet* set, uint32_t mask) {
    const uint32_t bits = kxMorphMaskDeltaBits(mask);
    // The layout is the object, 8 bytes of entry for each vertex list, then record and padded data
    // for each touched list. Three lists with one touched, of 10 vertices at 36 bytes, need the
    // object, 24, one record and 360. SharedWordsReach, kxSetUpMorphWork and kxReleaseMorphWork
    // walk this same layout.
    uint64_t size = sizeof(kxObject) + 8 * uint64_t(model->vertex_list_count);
    for (int32_t i = 0; i < model->vertex_list_count; ++i) {
        const kxVertexList* list = ListOf(model, i);
        if (list != nullptr && Touched(set, i, bits)) {
            size += sizeof(kxVertexList) + Padded(ListBytes(list));
        }
    }
    return size;
}

bool Reaches(const void* word, const void* target) {
    int64_t distance;
    // Just the success of the distance counts; its value is dropped. A null target needs no
    // distance and so can be named from anywhere.
    return target == nullptr || Rel32<void>::Distance(word, target, &distance);
}

// True when every word of a sharing work object at `w` can reach what it names in the model.
bool SharedWordsReach(const kxObject* w, const kxObject* model, const kxMorphSet* set, uint32_t bits) {
    // Works on addresses alone and reads nothing from the work buffer, which is not yet filled at
    // this point. Testing before the first write lets the caller still choose the full clone.
    if (!Reaches(&w->materials, model->materials.get()) ||
        !Reaches(&w->index_lists, model->index_lists.get()) || !Reaches(&w->nodes, model->nodes.get()) ||
        !Reaches(&w->mesh_sets, model->mesh_sets.get())) {
        return false;
    }
    const kxEntry* entries = reinterpret_cast<const kxEntry*>(w + 1);
    const unsigned char* next = reinterpret_cast<const unsigned char*>(entries + model->vertex_list_count);
    const kxEntry* model_entries = model->vertex_lists.get();
    for (int32_t i = 0; i < model->vertex_list_count; ++i) {
        const kxVertexList* list = kxEntryVertexList(&model_entries[i]);
        if (list == nullptr || !Touched(set, i, bits)) {
            if (!Reaches(&entries[i].record, model_entries[i].record.get())) {
                return false;
            }
            continue;
        }
        const auto* record = reinterpret_cast<const kxVertexList*>(next);
        if (!Reaches(&record->palette, list->palette.get())) {
            return false;
        }
        // Must advance exactly as the building does, because the position of each record decides
        // whether its palette word reaches.
        next += sizeof(kxVertexList) + Padded(ListBytes(list));
    }
    return true;
}

// The whole clone with device buffers for every list.
uint32_t SetUpFullCopy(kxObject* w, const kxObject* model) {
    // Takes the whole model whatever the mask or the set touches. It needs no word that leads back
    // into the model's buffer, which is why it also serves when the model is too far away.
    const uint32_t size = kxCloneObject(w, model);
    if (size == 0) {
        OxPrintError("kxSetUpMorphWork: the model could not be cloned");
        return 0;
    }
    kxCopyObject(w, w, 0); // device buffers in place
    w->flags |= KX_OBJECT_MORPH_WORK;
    for (int32_t i = 0; i < w->vertex_list_count; ++i) {
        if (kxVertexList* list = ListOf(w, i)) {
            // The marks tell the release which lists belong to this copy; without them their
            // device buffers would be kept.
            list->runtime_flags |= KX_VL_RUNTIME_CLONE;
        }
    }
    const kxEntry* index_lists = w->index_lists.get();
    for (int32_t i = 0; i < w->index_list_count; ++i) {
        if (kxIndexList* list = kxEntryIndexList(&index_lists[i])) {
            list->runtime_flags |= KX_IL_RUNTIME_CLONE;
        }
    }
    return size;
}

} // namespace

uint32_t kxCalcMorphWorkSize(const kxObject* model, const kxMorphSet* set, uint32_t mask) {
    // A set that does not fit the model gives 0, which kxSetUpMorphWork takes as a refusal.
    if (kxCheckMorphSet(set, model) != KX_MORPH_VALID) {
        return 0;
    }
    const uint64_t clone = kxCalcObjectCloneSize(model);
    if (mask & KX_MORPH_MASK_FULL_COPY) {
        return uint32_t(clone);
    }
    // Room for the clone too: a buffer whose words cannot reach the model takes the clone instead.
    const uint64_t size = std::max(SharedWorkSize(model, set, mask), clone);
    // The larger of the two layouts is asked for: 40000 shared and 25000 cloned bytes give 40000.
    // The upper bound keeps distances inside the buffer within a signed 32-bit range.
    return size > INT32_MAX || clone == 0 ? 0 : uint32_t(size);
}

uint32_t kxSetUpMorphWork(void* work, const kxObject* model, const kxMorphSet* set, uint32_t mask) {
    // Returns the bytes used, or 0 on failure. The caller provides at least kxCalcMorphWorkSize
    // bytes for the same model, set and mask, aligned to 4. In the shared layout the model must
    // outlive the work object, whose untouched parts it still holds.
    const uint32_t size = kxCalcMorphWorkSize(model, set, mask);
    if (size == 0 || work == nullptr || (reinterpret_cast<uintptr_t>(work) & 3) != 0) {
        OxPrintError("kxSetUpMorphWork: no work object for this model and set");
        return 0;
    }
    kxObject* w = static_cast<kxObject*>(work);
    const uint32_t bits = kxMorphMaskDeltaBits(mask);
    const auto known = std::find(g_sharedWorks.begin(), g_sharedWorks.end(), w);
    // A stale address must go first: if this memory now becomes a full copy, the release would
    // otherwise take it for a shared one and miss its buffers.
    if (known != g_sharedWorks.end()) {
        g_sharedWorks.erase(known); // the memory of a work object that was never released
    }
    if ((mask & KX_MORPH_MASK_FULL_COPY) || !SharedWordsReach(w, model, set, bits)) {
        return SetUpFullCopy(w, model);
    }
    try {
        // Registered before anything is written, so that a failed allocation can still fall back
        // to the full copy, which the release recognises by its list marks and not by this
        // register.
        g_sharedWorks.push_back(w);
    } catch (...) {
        return SetUpFullCopy(w, model);
    }

    std::memcpy(w, model, sizeof(kxObject));
    auto* entries = reinterpret_cast<kxEntry*>(w + 1);
    // The words hold distances from their own place, so the plain copy of the object made them
    // name the wrong memory. Each one has to be set again from the model's resolved pointer.
    w->materials.set(model->materials.get());
    w->index_lists.set(model->index_lists.get());
    w->nodes.set(model->nodes.get());
    w->mesh_sets.set(model->mesh_sets.get());
    w->vertex_lists.set(model->vertex_list_count > 0 ? entries : nullptr);
    w->flags |= KX_OBJECT_MORPH_WORK;
    unsigned char* next = reinterpret_cast<unsigned char*>(entries + model->vertex_list_count);
    const kxEntry* model_entries = model->vertex_lists.get();
    for (int32_t i = 0; i < model->vertex_list_count; ++i) {
        const kxEntry& source = model_entries[i];
        const kxVertexList* list = kxEntryVertexList(&source);
        entries[i].flags = source.flags;
        if (list == nullptr || !Touched(set, i, bits)) {
            // An untouched list names the model's own record. kxApplyMorphTargets sees the same
            // address on both sides and leaves it alone.
            entries[i].record.set(source.record.get());
            continue;
        }
        auto* record = reinterpret_cast<kxVertexList*>(next);
        std::memcpy(record, list, sizeof(kxVertexList));
        unsigned char* data = next + sizeof(kxVertexList);
        const uint64_t bytes = ListBytes(list);
        next = data + Padded(bytes);
        // The palette stays shared with the model, while the vertices get a private copy right
        // behind the record, as morphing writes to them.
        record->palette.set(list->palette.get());
        record->vertices.set(bytes != 0 ? data : nullptr);
        if (bytes != 0) {
            std::memcpy(data, list->vertices.get(), size_t(bytes));
        }
        // The copied device words belong to the model's list. Cleared, they cannot be released
        // twice, and they stay 0 if no buffer can be made below.
        record->vertex_buffer = 0;
        record->declaration = 0;
        // These bits describe the model's record and its buffer; left in place they would make the
        // new record claim things it does not have.
        record->runtime_flags &= ~(KX_VL_RUNTIME_BUFFER | KX_VL_RUNTIME_CLONE);
        // Replaces the flags copied from the source, since the entry now names this vertex list
        // record itself.
        entries[i].flags = KX_ENTRY_LIST;
        entries[i].record.set(record);
        // Comes last because it uploads at once: vertices, format and cleared device words must be
        // in place by then.
        CreateMorphBuffer(record, i);
    }
    // Often less than the size asked for, as that also leaves room for a clone.
    return uint32_t(next - static_cast<unsigned char*>(work));
}

void kxReleaseMorphWork(kxObject* work) {
    if (work == nullptr || !(work->flags & KX_OBJECT_MORPH_WORK)) {
        return;
    }
    // With the flag gone a second call returns at the top. The memory itself is not freed here and
    // stays with the caller.
    work->flags &= ~KX_OBJECT_MORPH_WORK; // released once
    const auto shared = std::find(g_sharedWorks.begin(), g_sharedWorks.end(), work);
    const kxEntry* entries = work->vertex_lists.get();
    if (shared != g_sharedWorks.end()) {
        g_sharedWorks.erase(shared);
        // Own records follow the entry array one after another; every other record is the model's.
        const unsigned char* expected =
            reinterpret_cast<const unsigned char*>(entries + work->vertex_list_count);
        for (int32_t i = 0; i < work->vertex_list_count; ++i) {
            kxVertexList* list = kxEntryVertexList(&entries[i]);
            // With lists 0 and 2 touched, entry 0 matches the expected address and moves it on,
            // entry 1 names the model's record and is passed over, and entry 2 matches again.
            if (list == nullptr || reinterpret_cast<const unsigned char*>(list) != expected) {
                continue;
            }
            // The step is computed from the record's stride and vertex count, so neither may
            // change while the work object lives, or the later records would not be found.
            expected += sizeof(kxVertexList) + Padded(ListBytes(list));
            kxReleaseVertexListDevice(list);
            list->runtime_flags &= ~(0x10u | KX_VL_RUNTIME_OWN);
        }
        // Leaves before the index lists, which in this layout are the model's own and must keep
        // their buffers.
        return;
    }
    for (int32_t i = 0; i < work->vertex_list_count; ++i) {
        kxVertexList* list = kxEntryVertexList(&entries[i]);
        // Both bits are needed: one marks a list of this full copy, the other that there is
        // something to release. Clearing them afterwards keeps a list from being released again.
        if (list != nullptr && (list->runtime_flags & KX_VL_RUNTIME_CLONE) && (list->runtime_flags & 0x10)) {
            kxReleaseVertexListDevice(list);
            list->runtime_flags &= ~(0x10u | KX_VL_RUNTIME_CLONE);
        }
    }
    const kxEntry* index_lists = work->index_lists.get();
    for (int32_t i = 0; i < work->index_list_count; ++i) {
        kxIndexList* list = kxEntryIndexList(&index_lists[i]);
        if (list != nullptr && (list->runtime_flags & KX_IL_RUNTIME_BUFFER) &&
            (list->runtime_flags & KX_IL_RUNTIME_CLONE)) {
            kxReleaseIndexListDevice(list);
            list->runtime_flags &= ~(KX_IL_RUNTIME_BUFFER | KX_IL_RUNTIME_CLONE);
        }
    }
}

void kxApplyMorphTargets(kxObject* work, const kxObject* model, const kxMorphSet* set, const float* weights,
                         uint32_t mask) {
    // A mismatch returns without a word to the caller and changes nothing. The weights are not
    // tested: the array must hold one value per target of the set.
    if (work == nullptr || model == nullptr || set == nullptr ||
        work->vertex_list_count != model->vertex_list_count ||
        kxCheckMorphSet(set, model) != KX_MORPH_VALID) {
        return;
    }
    for (int32_t i = 0; i < model->vertex_list_count; ++i) {
        const kxVertexList* o = ListOf(model, i);
        kxVertexList* w = ListOf(work, i);
        // Passes over lists shared with the model, where writing would morph the model itself, and
        // lists whose layout differs, since one set of offsets and one byte count serve both
        // sides.
        if (o == nullptr || w == nullptr || w == o || w->vertex_count != o->vertex_count ||
            w->stride != o->stride || w->format != o->format) {
            continue;
        }
        const uint64_t bytes = ListBytes(o);
        if (bytes == 0) {
            continue;
        }
        // Each call starts again from the model, so the result depends on the current weights and
        // not on earlier calls. Without this copy, applying a weight of 0.5 twice would add up to
        // the full target.
        std::memcpy(w->vertices.get(), o->vertices.get(), size_t(bytes));
        for (int32_t j = 0; j < set->target_count; ++j) {
            const kxMorphDelta* delta = ChangedDelta(set, j, i);
            // A zero weight is skipped because it would add nothing. Weights are not limited to
            // 0..1; a negative one or one above 1 moves past the original or the target.
            if (delta != nullptr && weights[j] != 0.0f) {
                ApplyTarget(w, o, delta, weights[j], mask);
            }
        }
        kxVertexOffsets offsets;
        kxGetVertexElementOffsets(w->format, &offsets);
        // Runs once after all targets, as a normalization in between would change what the next
        // target is added to. It follows the mask alone and so also happens when the weights are
        // all 0.
        for (int which = 0; which < 3; ++which) {
            const Direction& dir = kDirections[which];
            if (!(mask & dir.renormalize_bit)) {
                continue;
            }
            const bool as_float = (w->format & dir.float_bit) != 0;
            if (as_float || (w->format & dir.packed_bit)) {
                Renormalize(w->vertices.get(), uint32_t(w->stride), w->vertex_count,
                            DirectionOffset(offsets, which), !as_float);
            }
        }
        Upload(w);
    }
}

// ---- weights ---------------------------------------------------------------------------------------

void kxEvalMorphMotion(float* weights, const kxMorphSet* set, const kxMotion* motion, float frame) {
    // A motion of another kind leaves the weights as they were, whereas a morph motion that does
    // not apply at this frame sets them all to 0.
    if (motion == nullptr || !(motion->flags & KX_MOTION_MORPH)) {
        return;
    }
    float motion_frame;
    const int applies =
        kxCheckMotionFrame(&motion_frame, motion->flags, motion->start_frame, motion->end_frame, frame);
    for (int32_t j = 0; j < set->target_count; ++j) {
        weights[j] = 0.0f;
    }
    if (!applies) {
        return;
    }
    const kxMotionChannel* channels = motion->channels.get();
    // A channel that does not apply writes nothing, so its target keeps the 0 from above. If two
    // channels name the same target, the later one replaces the value and does not add to it.
    for (int32_t c = 0; channels != nullptr && c < motion->channel_count; ++c) {
        const kxMotionChannel& channel = channels[c];
        const int32_t target = channel.target_index;
        // The range test guards the weights array, because the index comes from the motion, which
        // is not matched against this set beforehand.
        if (!(channel.target_flags & KX_MORPH_MOTION_TARGET) || target < 0 || target >= set->target_count) {
            continue;
        }
        float f;
        if (!kxCheckChannelFrame(&f, motion, &channel, motion_frame, 0)) {
            continue;
        }
        const void* keys = channel.keys.get();
        const uint32_t count = channel.key_count;
        float value;
        int written = 0;
        switch (channel.key_flags & KX_KEY_TYPE_MASK) {
        case KX_KEY_LINEAR:
            written = kxEvalLinearFloat(static_cast<const kxKeyFloat*>(keys), count, f, &value);
            break;
        case KX_KEY_STEP:
            written = kxEvalStep(keys, count, f, &value);
            break;
        case KX_KEY_BEZIER:
            written = kxEvalBezierFloat(static_cast<const kxKeyBezierFloat*>(keys), count, f, &value);
            break;
        case KX_KEY_HERMITE:
            written = kxEvalHermiteFloat(static_cast<const kxKeyHermiteFloat*>(keys), count, f, &value);
            break;
        default:
            break;
        }
        // The value is set only if an evaluator reports success; an unknown key type or a failed
        // evaluation leaves the weight at 0.
        if (written) {
            weights[target] = value;
        }
    }
}

void kxBlendWeights(float* out, const float* x, float a, const float* y, float b, const int32_t* count) {
    for (int32_t i = 0; i < *count; ++i) {
        // The factors are used as given and need not sum to 1: 0.25 of 1 and 0.75 of 0.5 give
        // 0.625. The output may be the same array as either input, since each element is read
        // before it is written.
        out[i] = a * x[i] + b * y[i];
    }
}
