// Processor skinning: work records and the per-frame skinning pass.
#include "kx/kx_skin.h"

#include "kx/kx_math.h"
#include "kx/kx_node_pose.h"
#include "kx/kx_shader.h"
#include "kx/kx_state.h"
#include "kx_object_internal.h"
#include "oxmere/ox_debug.h"

#include <cstring>

namespace {

// Size of the two matrix arrays the pass blends from. SkinList fills all of the entries for each
// list, so those left over from a longer palette of the previous list are never used.
constexpr int kPaletteSize = 16;
// Influences at or below this weight are skipped, and the remaining weights are not rescaled. The
// test also drops a derived fourth weight that rounding has pushed slightly below zero.
constexpr float kMinWeight = 0.0001f;

constexpr uint32_t kNormalBits = KX_VF_NORMAL | KX_VF_NORMAL_PACKED;
constexpr uint32_t kFrameBits =
    kNormalBits | KX_VF_TANGENT | KX_VF_TANGENT_PACKED | KX_VF_BINORMAL | KX_VF_BINORMAL_PACKED;

// The mask trick needs KX_WORK_RECORD_ALIGN to be a power of two. With an alignment of 16, for
// example, 20 becomes (20 + 15) & ~15 = 32, and 32 stays 32.
uint32_t RoundUp(uint32_t bytes) {
    return (bytes + uint32_t(KX_WORK_RECORD_ALIGN) - 1) & ~uint32_t(KX_WORK_RECORD_ALIGN - 1);
}

// Element offsets of a vertex format (kx_object.h element order).
struct Offsets {
    uint32_t weights, weight_size;
    uint32_t indices; // 0: none
    uint32_t normal, normal_size;
    uint32_t after_normal; // colours and texture coordinates start here
    uint32_t tangent, tangent_size;
    uint32_t binormal, binormal_size;
    uint32_t end;
};

// Adds up the element sizes in storage order, starting after the 12-byte position. With float
// weights, indices and a float normal, the weights are at 12, the indices at 24, the normal at 28
// and after_normal is 40. An absent element has size 0 but still gets the offset where it would
// stand, so differences between offsets give the size of whole runs.
Offsets Layout(uint32_t format) {
    Offsets o{};
    uint32_t offset = 12;
    if (kxIsSkinnedFormat(format)) {
        o.weights = offset;
        // Only three weights are stored, either as one packed word or as three floats;
        // SkinVertices derives the fourth.
        o.weight_size = (format & KX_VF_BLEND_PACKED) ? 4 : 12;
        offset += o.weight_size;
        if (format & KX_VF_BLEND_INDICES) {
            o.indices = offset;
            offset += 4;
        }
    }
    o.normal = offset;
    o.normal_size = (format & KX_VF_NORMAL) ? 12 : (format & KX_VF_NORMAL_PACKED) ? 4 : 0;
    offset += o.normal_size;
    o.after_normal = offset;
    offset += ((format & KX_VF_COLOR0) ? 4 : 0) + ((format & KX_VF_COLOR1) ? 4 : 0);
    const uint32_t sets = (format & KX_VF_TEXSET_MASK) >> KX_VF_TEXSET_SHIFT;
    const uint32_t type = (format & KX_VF_TEXTYPE_MASK) >> KX_VF_TEXTYPE_SHIFT;
    // Any other set count or coordinate type adds nothing to the offset.
    if (sets >= 1 && sets <= 4 && (type == 0 || type == 3)) {
        offset += sets * (type == 0 ? 8 : 4);
    }
    o.tangent = offset;
    o.tangent_size = (format & KX_VF_TANGENT) ? 12 : (format & KX_VF_TANGENT_PACKED) ? 4 : 0;
    offset += o.tangent_size;
    o.binormal = offset;
    o.binormal_size = (format & KX_VF_BINORMAL) ? 12 : (format & KX_VF_BINORMAL_PACKED) ? 4 : 0;
    offset += o.binormal_size;
    o.end = offset;
    return o;
}

// Blend bytes of a list: weights and indices of a skinned list.
uint32_t BlendBytes(uint32_t format) {
    // Float weights with indices give 12 + 4 = 16 bytes; an unskinned format gives 0, because
    // Layout leaves both fields zero.
    const Offsets o = Layout(format);
    return o.weight_size + (o.indices != 0 ? 4 : 0);
}

// The work list's format: no blend elements; an object-space normal becomes a float frame.
uint32_t WorkFormat(uint32_t format) {
    uint32_t out = format & ~KX_VF_BLEND_BITS;
    if (format & KX_VF_OBJECT_NORMAL) {
        // The old frame bits are cleared before the float ones are set, so a packed normal cannot
        // remain beside the float normal. The resulting frame takes 36 bytes, which BuildWorkList
        // adds to the stride.
        out &= ~(kFrameBits | KX_VF_REVERSE_TANGENT | KX_VF_OBJECT_NORMAL);
        out |= KX_VF_NORMAL | KX_VF_TANGENT | KX_VF_BINORMAL;
    }
    return out;
}

// A work record is one block: the header rounded up to the alignment, then an array of kxEntry, an
// array of node numbers and an array of kxVertexList. This function and the two below find the
// arrays by arithmetic alone, so they must agree with each other and with WorkSize.
kxEntry* Lists(kxWorkRecord* work) {
    return reinterpret_cast<kxEntry*>(reinterpret_cast<unsigned char*>(work) + RoundUp(sizeof(kxWorkRecord)));
}

int32_t* NodeIndices(kxWorkRecord* work, int32_t list_count) {
    return reinterpret_cast<int32_t*>(Lists(work) + list_count);
}

kxVertexList* WorkLists(kxWorkRecord* work, int32_t list_count) {
    return reinterpret_cast<kxVertexList*>(NodeIndices(work, list_count) + list_count);
}

// Entries that hold no vertex list get no kxVertexList in the block. kxSetUpObjectWork hands the
// records out by the same test, so changing one without the other would overrun the block.
int32_t CountWorkLists(const kxObject* object) {
    const kxEntry* entries = object->vertex_lists.get();
    int32_t count = 0;
    for (int32_t i = 0; entries != nullptr && i < object->vertex_list_count; ++i) {
        if (kxEntryVertexList(&entries[i]) != nullptr) {
            ++count;
        }
    }
    return count;
}

// An object without KX_OBJECT_CPU_SKINNED needs the header only. The final rounding keeps the next
// record aligned when kxSetUpObjectWorks places several in one buffer.
uint32_t WorkSize(const kxObject* object) {
    uint32_t size = RoundUp(sizeof(kxWorkRecord));
    if (object->flags & KX_OBJECT_CPU_SKINNED) {
        const uint32_t lists = uint32_t(object->vertex_list_count > 0 ? object->vertex_list_count : 0);
        size += lists * (sizeof(kxEntry) + sizeof(int32_t)) +
                uint32_t(CountWorkLists(object)) * sizeof(kxVertexList);
    }
    return RoundUp(size);
}

// First blend index at or beyond the palette, or -1.
int32_t FindBadIndex(const kxVertexList* list, uint32_t index_offset) {
    const unsigned char* v = list->vertices.get();
    if (v == nullptr) {
        return -1;
    }
    for (int32_t i = 0; i < list->vertex_count; ++i) {
        const unsigned char* indices = v + size_t(i) * size_t(list->stride) + index_offset;
        for (int k = 0; k < 4; ++k) {
            if (int32_t(indices[k]) >= list->palette_count) {
                return indices[k];
            }
        }
    }
    return -1;
}

// Builds the work list `out` for the object's list `source` (entry `index`) and its buffer.
void BuildWorkList(kxVertexList* out, const kxVertexList* source, int32_t index) {
    *out = kxVertexList{};
    out->format = source->format;
    // Clears bits 2 and 3 and sets bit 1; a source value of 0xD becomes 0x3.
    out->flags2 = (source->flags2 & ~0xCu) | 0x2u;
    out->stride = source->stride;
    out->vertex_count = source->vertex_count;
    out->word44 = source->word44;
    // An unskinned list ends up as a description only: it keeps the source format and stride, gets
    // no buffer, and returns before the skinning flag is set.
    if (!kxIsSkinnedFormat(source->format)) {
        return;
    }
    const uint32_t blend = BlendBytes(source->format);
    const Offsets from = Layout(source->format);
    const uint32_t format = WorkFormat(source->format);
    // A source vertex of position 12, float weights 12, indices 4, float normal 12 and one float
    // texture set 8 has a stride of 48; taking out the 16 blend bytes leaves 32.
    int32_t stride = source->stride - int32_t(blend);
    // The stored frame elements make way for three float vectors. The 32-byte example with its
    // 12-byte normal becomes 32 + 36 - 12 = 56. Bytes behind the known elements stay counted,
    // because the sum starts from the source stride.
    if (source->format & KX_VF_OBJECT_NORMAL) {
        stride += 36 - int32_t(from.normal_size + from.tangent_size + from.binormal_size);
    }
    out->format = format;
    out->stride = stride;
    // Multiplied in 64 bits so that the comparison with UINT32_MAX below can see a size that does
    // not fit. A negative stride or count makes the product 0, and the list is left without a
    // buffer.
    const uint64_t bytes =
        uint64_t(stride > 0 ? stride : 0) * uint64_t(source->vertex_count > 0 ? source->vertex_count : 0);
    if (blend == 0 || bytes == 0) {
        return;
    }
    // SkinVertices looks its matrices up without a range check, so a list is refused here, before
    // any buffer is made for it. Index 5 in a palette of 5 is already too large.
    if (from.indices != 0) {
        const int32_t bad = FindBadIndex(source, from.indices);
        if (bad >= 0) {
            OxPrintError("kxSetUpObjectWork: vertex list %d: blend index %d is beyond its palette of %d; not "
                         "skinned\n",
                         index, bad, source->palette_count);
            return;
        }
    }
    plat::GfxDevice* device = kxGetDevice();
    plat::GfxVertexBuffer* buffer = nullptr;
    if (device == nullptr || bytes > UINT32_MAX ||
        plat::GfxFailed(device->CreateVertexBuffer(uint32_t(bytes),
                                                   plat::kGfxUsageDynamic | plat::kGfxUsageWriteOnly, 0,
                                                   plat::kGfxPoolDefault, &buffer, nullptr)) ||
        buffer == nullptr) {
        OxPrintError("kxSetUpObjectWork: vertex list %d: the device made no work buffer of %llu bytes\n",
                     index, static_cast<unsigned long long>(bytes));
        return;
    }
    plat::GfxVertexDeclaration* declaration = kxGetVertexDeclaration(format, 0);
    if (!kxAttachVertexListDevice(out, buffer, declaration)) {
        OxPrintError("kxSetUpObjectWork: vertex list %d: no room for its device objects\n", index);
        return;
    }
    // Set only after the buffer and declaration are attached, so each earlier return leaves a list
    // that this flag does not mark for skinning.
    out->runtime_flags = KX_VL_RUNTIME_CPU_SKIN;

    // One-time fill of the buffer. The per-frame pass writes only the position and the normal
    // frame, so colours, texture coordinates and trailing bytes have to be put in place here.
    const unsigned char* src = source->vertices.get();
    void* locked = nullptr;
    if (src == nullptr || plat::GfxFailed(buffer->Lock(0, 0, &locked, 0)) || locked == nullptr) {
        return;
    }
    unsigned char* dst = static_cast<unsigned char*>(locked);
    const Offsets to = Layout(format);
    for (int32_t i = 0; i < source->vertex_count; ++i) {
        const unsigned char* s = src + size_t(i) * size_t(source->stride);
        unsigned char* d = dst + size_t(i) * size_t(stride);
        std::memcpy(d, s, 12);
        if (source->format & KX_VF_OBJECT_NORMAL) {
            // The gap between after_normal and tangent is exactly the colours and texture
            // coordinates. They are copied separately because the frame around them changes size;
            // the frame itself is left for the pass to write.
            std::memcpy(d + to.after_normal, s + from.after_normal, from.tangent - from.after_normal);
            // Bytes beyond the elements Layout knows are carried over to the end of the work
            // vertex.
            if (uint32_t(source->stride) > from.end) {
                std::memcpy(d + to.end, s + from.end, uint32_t(source->stride) - from.end);
            }
        } else {
            // Everything after the blend elements: the pass rewrites the frame, the rest stays.
            std::memcpy(d + 12, s + 12 + blend, size_t(stride) - 12);
        }
    }
    buffer->Unlock();
}

// ---- the pass -----------------------------------------------------------------------------------

float g_position[kPaletteSize][16];
// Both palettes are shared by all lists and refilled by SkinList before each run, so two threads
// must not skin at the same time. This one is filled only for lists with a normal; the
// position-only variant does not read it.
float g_normal[kPaletteSize][16];

// The bytes are copied rather than read through a cast pointer, because an element may start at
// any offset in the vertex.
void ReadVector(float* out, const unsigned char* p, bool packed) {
    if (packed) {
        uint32_t word;
        std::memcpy(&word, p, 4);
        kxUnpack101010(out, word);
    } else {
        std::memcpy(out, p, 12);
    }
}

// Packing limits each component to the range -1 to 1, while the float form is stored as it comes.
// Neither form is normalised again after blending.
void WriteVector(unsigned char* p, const float* v, bool packed) {
    if (packed) {
        const uint32_t word = kxPack101010(v);
        std::memcpy(p, &word, 4);
    } else {
        std::memcpy(p, v, 12);
    }
}

// Everything one run over a list needs. `dst` points into the locked buffer, so it is valid only
// until SkinList unlocks it.
struct ListPass {
    const unsigned char* src;
    unsigned char* dst;
    int32_t count;
    int32_t src_stride, dst_stride;
    Offsets from, to;
    bool packed_weights;
    bool object_normal, reverse_tangent;
};

// Accumulates weight x matrix into the 3x4 blend (rows 0-2 and the translation row).
inline void AddWeighted(float* blend, const float* m, float w) {
    blend[0] += w * m[0];
    blend[1] += w * m[1];
    blend[2] += w * m[2];
    // The step from m[2] to m[4] leaves out the fourth column, which Apply does not need for an
    // affine matrix. The twelve remaining values are summed, so the caller must start from a
    // zeroed blend.
    blend[3] += w * m[4];
    blend[4] += w * m[5];
    blend[5] += w * m[6];
    blend[6] += w * m[8];
    blend[7] += w * m[9];
    blend[8] += w * m[10];
    blend[9] += w * m[12];
    blend[10] += w * m[13];
    blend[11] += w * m[14];
}

// Treats v as a row vector: x' = x*b[0] + y*b[3] + z*b[6] + b[9]. The input is read into locals
// first, so out and v may be the same array. Directions pass translate as false, since moving a
// node must not bend a normal.
inline void Apply(float* out, const float* v, const float* b, bool translate) {
    const float x = v[0], y = v[1], z = v[2];
    out[0] = x * b[0] + y * b[3] + z * b[6] + (translate ? b[9] : 0.0f);
    out[1] = x * b[1] + y * b[4] + z * b[7] + (translate ? b[10] : 0.0f);
    out[2] = x * b[2] + y * b[5] + z * b[8] + (translate ? b[11] : 0.0f);
}

// kFrame: 0 position only, 1 with the normal, 2 with normal, tangent and binormal.
template <bool kIndices, int kFrame> void SkinVertices(const ListPass& p) {
    const bool normal_packed = p.from.normal_size == 4;
    const bool tangent_packed = p.from.tangent_size == 4;
    const bool binormal_packed = p.from.binormal_size == 4;
    for (int32_t i = 0; i < p.count; ++i) {
        const unsigned char* s = p.src + size_t(i) * size_t(p.src_stride);
        unsigned char* d = p.dst + size_t(i) * size_t(p.dst_stride);
        float w[4];
        if (p.packed_weights) {
            uint32_t word;
            std::memcpy(&word, s + p.from.weights, 4);
            kxUnpack101010(w, word);
        } else {
            std::memcpy(w, s + p.from.weights, 12);
        }
        // The four weights have to sum to one. Stored weights of 0.5, 0.25 and 0.125 give a fourth
        // of 0.125.
        w[3] = 1.0f - w[0] - w[1] - w[2];
        // Without stored indices, weight k belongs to palette entry k.
        unsigned char index[4] = {0, 1, 2, 3};
        if (kIndices) {
            std::memcpy(index, s + p.from.indices, 4);
        }
        float blend[12] = {};
        float normal_blend[12] = {};
        for (int k = 0; k < 4; ++k) {
            if (w[k] > kMinWeight) {
                AddWeighted(blend, g_position[index[k]], w[k]);
                if (kFrame > 0) {
                    AddWeighted(normal_blend, g_normal[index[k]], w[k]);
                }
            }
        }
        float position[3], out[3];
        std::memcpy(position, s, 12);
        Apply(out, position, blend, true);
        std::memcpy(d, out, 12);
        if (kFrame == 0) {
            continue;
        }
        float v[3];
        // The normals come from an object-space source here, so the frame written is simply the
        // blended axes: the normal is row 2 of normal_blend, the binormal row 1, and the tangent
        // row 0, negated when reverse_tangent is set. The vectors go out unpacked because
        // WorkFormat declares them as floats.
        if (p.object_normal) {
            const float n[3] = {0, 0, 1};
            Apply(out, n, normal_blend, false);
            WriteVector(d + p.to.normal, out, false);
            const float t[3] = {p.reverse_tangent ? -1.0f : 1.0f, 0, 0};
            Apply(out, t, normal_blend, false);
            WriteVector(d + p.to.tangent, out, false);
            const float b[3] = {0, 1, 0};
            Apply(out, b, normal_blend, false);
            WriteVector(d + p.to.binormal, out, false);
            continue;
        }
        ReadVector(v, s + p.from.normal, normal_packed);
        Apply(out, v, normal_blend, false);
        WriteVector(d + p.to.normal, out, normal_packed);
        if (kFrame == 2) {
            ReadVector(v, s + p.from.tangent, tangent_packed);
            Apply(out, v, normal_blend, false);
            WriteVector(d + p.to.tangent, out, tangent_packed);
            ReadVector(v, s + p.from.binormal, binormal_packed);
            Apply(out, v, normal_blend, false);
            WriteVector(d + p.to.binormal, out, binormal_packed);
        }
    }
}

// Loads the palettes for one list, locks its work buffer and runs the matching variant of
// SkinVertices. Without a buffer or source vertices it leaves the list as it is.
void SkinList(const kxVertexList* source, kxVertexList* work, const float* node_matrices) {
    plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(work);
    const unsigned char* src = source->vertices.get();
    const int32_t* palette = source->palette.get();
    if (buffer == nullptr || src == nullptr) {
        return;
    }
    ListPass p{};
    p.from = Layout(source->format);
    p.to = Layout(work->format);
    const bool indices = p.from.indices != 0;
    const bool object_normal = (source->format & KX_VF_OBJECT_NORMAL) != 0;
    const bool has_normal = p.from.normal_size != 0 || object_normal;
    // The full frame needs all three vectors. A list with a normal and tangent but no binormal has
    // only its normal skinned; its tangent stays as BuildWorkList copied it.
    const bool has_frame =
        object_normal || (p.from.normal_size != 0 && p.from.tangent_size != 0 && p.from.binormal_size != 0);

    int32_t n = source->palette_count;
    n = n < 0 ? 0 : n > kPaletteSize ? kPaletteSize : n;
    for (int32_t k = 0; k < kPaletteSize; ++k) {
        if (k < n && palette != nullptr) {
            // The palette maps the list's small indices to nodes of the object. A palette value of
            // 3 takes the 16 floats starting at node_matrices + 48.
            kxCopyMatrix(g_position[k], node_matrices + 16 * palette[k]);
        } else {
            // Lists without blend indices address four entries whatever their palette holds.
            kxMakeIdentity(g_position[k]);
        }
        // Derived from the position matrix just stored, so it must follow that step. The
        // translation row is cleared because directions do not move.
        if (has_normal) {
            kxMakeIdentity(g_normal[k]);
            kxNormalMatrix(g_normal[k], g_position[k]);
            g_normal[k][12] = g_normal[k][13] = g_normal[k][14] = 0.0f;
        }
    }

    void* locked = nullptr;
    // The contents must survive this lock: the pass does not rewrite colours and texture
    // coordinates, so locking with a discard flag would lose them.
    if (plat::GfxFailed(buffer->Lock(0, 0, &locked, 0)) || locked == nullptr) {
        return;
    }
    p.src = src;
    p.dst = static_cast<unsigned char*>(locked);
    p.count = source->vertex_count;
    p.src_stride = source->stride;
    p.dst_stride = work->stride;
    p.packed_weights = (source->format & KX_VF_BLEND_PACKED) != 0;
    p.object_normal = object_normal;
    p.reverse_tangent = (source->format & KX_VF_REVERSE_TANGENT) != 0;
    // Turns the run-time layout into template arguments, decided once per list rather than once
    // per vertex.
    const int frame = has_frame ? 2 : has_normal ? 1 : 0;
    if (indices) {
        frame == 2   ? SkinVertices<true, 2>(p)
        : frame == 1 ? SkinVertices<true, 1>(p)
                     : SkinVertices<true, 0>(p);
    } else {
        frame == 2   ? SkinVertices<false, 2>(p)
        : frame == 1 ? SkinVertices<false, 1>(p)
                     : SkinVertices<false, 0>(p);
    }
    buffer->Unlock();
}

} // namespace

// x is in bits 0-9, y in 10-19 and z in 20-29; the top two bits are ignored. Bit 9 of a field is
// its sign: 0x201 is 513 - 1024 = -511, which gives -1.0, while 0x1FF gives 1.0.
void kxUnpack101010(float* out, uint32_t packed) {
    for (int i = 0; i < 3; ++i) {
        int32_t field = int32_t((packed >> (10 * i)) & 0x3FF);
        if (field & 0x200) {
            field -= 0x400;
        }
        out[i] = float(field) / 511.0f;
    }
}

// The inverse of kxUnpack101010, rounding towards zero: 0.5 becomes 255.5 and is stored as 255.
// The top two bits stay zero.
uint32_t kxPack101010(const float* value) {
    uint32_t packed = 0;
    for (int i = 0; i < 3; ++i) {
        float v = value[i] * 511.0f;
        v = v > 511.0f ? 511.0f : v < -511.0f ? -511.0f : v;
        // A NaN passes through the limits above because its comparisons are false. It is not equal
        // to itself either, so it is stored as 0 instead of reaching the integer conversion, which
        // is undefined for it.
        const int32_t field = v == v ? int32_t(v) : 0;
        packed |= (uint32_t(field) & 0x3FF) << (10 * i);
    }
    return packed;
}

uint32_t kxCalcObjectWorkSize(const kxObject* object, int32_t skip) {
    if (skip != 0 || object == nullptr) {
        return 0;
    }
    return WorkSize(object);
}

// With a null record this only returns the size needed, so a caller can measure first and set up
// afterwards. A return of 0 means nothing was set up: skipped, no object, or a misaligned record.
uint32_t kxSetUpObjectWork(kxWorkRecord* work, kxObject* object, int32_t skip) {
    const uint32_t size = kxCalcObjectWorkSize(object, skip);
    if (work == nullptr || size == 0) {
        return size;
    }
    if (reinterpret_cast<uintptr_t>(work) % KX_WORK_RECORD_ALIGN != 0) {
        OxPrintError("kxSetUpObjectWork: the record's buffer is not aligned\n");
        return 0;
    }
    // Clears the header only; the arrays behind it are filled below.
    std::memset(work, 0, RoundUp(sizeof(kxWorkRecord)));
    work->object = object;
    work->size = size;
    if (!(object->flags & KX_OBJECT_CPU_SKINNED)) {
        return size;
    }
    const int32_t count = object->vertex_list_count > 0 ? object->vertex_list_count : 0;
    const kxEntry* entries = object->vertex_lists.get();
    kxEntry* lists = Lists(work);
    int32_t* nodes = NodeIndices(work, count);
    kxVertexList* records = WorkLists(work, count);
    work->lists = lists;

    // -1 marks a list no mesh refers to, and kxSkinObjectWork passes over it when hide flags are
    // given. From revision 3 on each list takes the node of its mesh; if several meshes name one
    // list, the last one wins.
    kxFillInts(nodes, count, -1);
    if (object->revision > 2) {
        const kxMeshSet* sets = object->mesh_sets.get();
        for (int32_t s = 0; sets != nullptr && s < object->mesh_set_count; ++s) {
            const kxMesh* meshes = sets[s].meshes.get();
            for (int32_t m = 0; meshes != nullptr && m < sets[s].mesh_count; ++m) {
                if (meshes[m].vertex_list >= 0 && meshes[m].vertex_list < count) {
                    nodes[meshes[m].vertex_list] = meshes[m].node;
                }
            }
        }
    }
    int32_t next = 0;
    for (int32_t i = 0; i < count; ++i) {
        lists[i].flags = entries[i].flags;
        // An entry without a vertex list keeps its place with a null record, so index i means the
        // same list in the object and in the work record.
        lists[i].record.set(nullptr);
        const kxVertexList* source = kxEntryVertexList(&entries[i]);
        if (source == nullptr) {
            continue;
        }
        kxVertexList* record = &records[next++];
        BuildWorkList(record, source, i);
        lists[i].record.set(record);
    }
    return size;
}

uint32_t kxCalcObjectWorkSizeN(const kxObject* object, int32_t skip, int32_t n) {
    return n > 0 ? kxCalcObjectWorkSize(object, skip) * uint32_t(n) : 0;
}

// Places n records one after another. Each size is a multiple of the alignment, so an aligned
// buffer start keeps them all aligned. With a null buffer nothing is built, the entries of
// `records` become null and the return value is the total space needed.
uint32_t kxSetUpObjectWorks(kxWorkRecord** records, kxObject* object, int32_t skip, void* buffer, int32_t n) {
    uint32_t used = 0;
    for (int32_t i = 0; i < n; ++i) {
        kxWorkRecord* work = buffer != nullptr
                                 ? reinterpret_cast<kxWorkRecord*>(static_cast<unsigned char*>(buffer) + used)
                                 : nullptr;
        const uint32_t size = kxSetUpObjectWork(work, object, skip);
        if (records != nullptr) {
            records[i] = size != 0 ? work : nullptr;
        }
        used += size;
    }
    return used;
}

// Reads the object to learn its list count, so it must run before the object is freed. Clearing
// runtime_flags makes later skinning calls pass over these lists. The record's own memory remains
// the caller's.
void kxReleaseObjectWorkBuffers(kxWorkRecord* work) {
    if (work == nullptr || work->object == nullptr || work->lists == nullptr ||
        !(work->object->flags & KX_OBJECT_CPU_SKINNED)) {
        return;
    }
    for (int32_t i = 0; i < work->object->vertex_list_count; ++i) {
        if (kxVertexList* list = kxEntryVertexList(&work->lists[i])) {
            kxReleaseVertexListDevice(list);
            list->runtime_flags = 0;
        }
    }
}

void kxReleaseObjectWorksBuffers(kxWorkRecord* const* records, int32_t n) {
    for (int32_t i = 0; records != nullptr && i < n; ++i) {
        kxReleaseObjectWorkBuffers(records[i]);
    }
}

// Skins each visible list of one record. node_matrices holds 16 floats per node, and bit 0 of a
// node's hide flag hides it. A list that is passed over keeps what its buffer last held.
void kxSkinObjectWork(kxWorkRecord* work, const float* node_matrices, const uint32_t* hide_flags,
                      int32_t skip) {
    if (skip != 0 || work == nullptr || node_matrices == nullptr || work->lists == nullptr) {
        return;
    }
    kxObject* object = work->object;
    if (object == nullptr || !(object->flags & KX_OBJECT_CPU_SKINNED)) {
        return;
    }
    const int32_t count = object->vertex_list_count > 0 ? object->vertex_list_count : 0;
    int32_t* nodes = NodeIndices(work, count);
    const bool by_node = object->revision > 2;
    // Here a list may serve several meshes on different nodes, so one node number per list is not
    // enough. The list is skinned if at least one of its meshes is on a visible node, and the
    // marks are rebuilt on each call.
    if (hide_flags != nullptr && !by_node) {
        // Older revisions: the node-index array is free and marks the lists a visible mesh uses.
        kxFillInts(nodes, count, 0);
        const kxMeshSet* sets = object->mesh_sets.get();
        for (int32_t s = 0; sets != nullptr && s < object->mesh_set_count; ++s) {
            const kxMesh* meshes = sets[s].meshes.get();
            for (int32_t m = 0; meshes != nullptr && m < sets[s].mesh_count; ++m) {
                const kxMesh& mesh = meshes[m];
                if (mesh.vertex_list >= 0 && mesh.vertex_list < count && mesh.node >= 0 &&
                    mesh.node < object->node_count && !(hide_flags[mesh.node] & 1)) {
                    nodes[mesh.vertex_list] = 1;
                }
            }
        }
    }
    const kxEntry* entries = object->vertex_lists.get();
    for (int32_t i = 0; i < count; ++i) {
        if (hide_flags != nullptr) {
            if (!by_node && nodes[i] == 0) {
                continue;
            }
            // A node number of -1, left by set-up for a list without a mesh, is rejected before it
            // can index hide_flags.
            if (by_node && (nodes[i] < 0 || nodes[i] >= object->node_count || (hide_flags[nodes[i]] & 1))) {
                continue;
            }
        }
        kxVertexList* list = kxEntryVertexList(&work->lists[i]);
        const kxVertexList* source = kxEntryVertexList(&entries[i]);
        if (list == nullptr || source == nullptr || !(list->runtime_flags & 0x20) ||
            !kxIsSkinnedFormat(source->format)) {
            continue;
        }
        SkinList(source, list, node_matrices);
    }
}

// Passes no hide flags, so visibility is not considered for any record. Null entries in either
// array are filtered by kxSkinObjectWork.
void kxSkinObjectWorks(kxWorkRecord* const* records, const float* const* node_matrices, int32_t skip,
                       int32_t n) {
    for (int32_t i = 0; records != nullptr && node_matrices != nullptr && i < n; ++i) {
        kxSkinObjectWork(records[i], node_matrices[i], nullptr, skip);
    }
}
