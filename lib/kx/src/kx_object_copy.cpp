// kx objects: packed copies and clones.
#include "kx/kx_object.h"

#include "kx_object_internal.h"
#include "oxmere/ox_debug.h"
#include "oxmere/ox_memory.h"

#include <climits>
#include <cstring>
#include <new>
#include <unordered_map>

namespace {

// Both modes lay the parts out in the same order. A kCopy may leave vertex data out, depending on
// the copy flags, while a kClone keeps it. They also reset a different runtime field in vertex
// lists.
enum class Mode { kCopy, kClone };

// Lays the parts of a copy out one after another, each at a multiple of 4 bytes. Without a base it
// only counts.
class Packer {
public:
    explicit Packer(unsigned char* base) : m_base(base) {}

    // The place of the next `bytes` bytes; null while counting.
    unsigned char* Take(uint64_t bytes) {
        // Offsets advance in both passes; only the address is missing while counting. Sizes are
        // rounded up to a multiple of 4, so 5 bytes take 8. Taking 0 bytes while writing still
        // gives a non-null address, which is why callers test their count before pointing at an
        // empty array.
        unsigned char* at = m_base ? m_base + m_at : nullptr;
        m_at += (bytes + 3) / 4 * 4;
        return at;
    }
    // Moves to a 16-byte aligned address; while counting, reserves the most that can take.
    void Align16() {
        if (m_base == nullptr) {
            // The base is not known while counting, so a fixed amount is added. The size reported
            // can therefore be somewhat larger than what the writing pass uses.
            m_at += 15;
        } else {
            // The gap depends on the real address, not on the offset: an address ending in hex 4
            // moves by 12, one ending in 0 does not move. The outer mask turns the 16 of an
            // aligned address into 0.
            m_at += (16 - (reinterpret_cast<uintptr_t>(m_base + m_at) & 15)) & 15;
        }
    }
    uint64_t Size() const { return m_at; }
    bool Writing() const { return m_base != nullptr; }

private:
    unsigned char* m_base;
    uint64_t m_at = 0;
};

// Copies `bytes` from `from` to `to` (nothing while counting) and answers `to`.
unsigned char* Put(unsigned char* to, const void* from, uint64_t bytes) {
    if (to != nullptr && bytes != 0) {
        OxMemCopy(to, from, size_t(bytes));
    }
    return to;
}

// A structure copied byte for byte still has the words of the source in it. Each of them has to be
// set again through here to lead to the part that belongs to the copy.
template <typename T> void Point(Rel32<T>& word, const void* target) {
    word.set(static_cast<const T*>(target));
}

// Takes and copies an array of `count` elements of `size` bytes; null (and no room) for no elements.
unsigned char* CopyArray(Packer* packer, const void* from, uint64_t size, uint64_t count) {
    const uint64_t bytes = size * count;
    if (bytes == 0 || from == nullptr) {
        return nullptr;
    }
    return Put(packer->Take(bytes), from, bytes);
}

// Walks the source once per pass, taking and filling the parts through the Packer. The same code
// runs for counting and for writing, so each Take must happen in both passes under the same
// conditions. Anything that depends on whether a copy exists may guard the writes, but not a Take,
// or the counted size would be too small.
class Copier {
public:
    Copier(Packer* packer, Mode mode, uint32_t copy_flags)
        : m_packer(packer), m_mode(mode), m_flags(copy_flags) {}

    void Run(const kxObject* source);

private:
    // The copy of a block that several materials may share.
    unsigned char* SharedBlock(std::unordered_map<const void*, unsigned char*>* copies, const void* block,
                               size_t size);
    void Materials(const kxObject* source, kxObject* out);
    void VertexLists(const kxObject* source, kxObject* out);
    void IndexLists(const kxObject* source, kxObject* out);
    void MeshSets(const kxObject* source, kxObject* out);

    Packer* m_packer;
    Mode m_mode;
    uint32_t m_flags;
    // Copies made so far, keyed by the address of the source block. While counting, the stored
    // addresses are null, so the writing pass needs a Copier of its own.
    std::unordered_map<const void*, unsigned char*> m_colours;
    std::unordered_map<const void*, unsigned char*> m_states;
};

unsigned char* Copier::SharedBlock(std::unordered_map<const void*, unsigned char*>* copies, const void* block,
                                   size_t size) {
    if (block == nullptr) {
        return nullptr;
    }
    // Tests whether the key is there, not whether the copy is non-null. While counting, the stored
    // value is null, yet the block must still be recognised: three materials with one colour block
    // add its size once in both passes.
    auto found = copies->find(block);
    if (found != copies->end()) {
        return found->second;
    }
    unsigned char* copy = Put(m_packer->Take(size), block, size);
    copies->emplace(block, copy);
    return copy;
}

void Copier::Materials(const kxObject* source, kxObject* out) {
    const int32_t count = source->material_count;
    const kxEntry* entries = source->materials.get();
    kxEntry* out_entries = reinterpret_cast<kxEntry*>(m_packer->Take(uint64_t(count) * sizeof(kxEntry)));
    if (out != nullptr) {
        // Take gives an address even for 0 bytes while writing, so an empty array has to be turned
        // into null here.
        Point(out->materials, count > 0 ? out_entries : nullptr);
    }
    for (int32_t i = 0; i < count; ++i) {
        const kxMaterial* material = kxEntryMaterial(&entries[i]);
        if (material == nullptr) {
            // The entry keeps its place with a null record. Meshes name their material by
            // position, and leaving an entry out would shift the ones after it.
            if (out_entries != nullptr) {
                out_entries[i].flags = entries[i].flags;
                out_entries[i].record.set(nullptr);
            }
            continue;
        }
        const bool long_header = (entries[i].flags & KX_ENTRY_MATERIAL_LONG) != 0;
        // A short header is copied at its short size, as bytes beyond that do not belong to the
        // material.
        const size_t size = long_header ? sizeof(kxMaterial) : KX_MATERIAL_SHORT_SIZE;
        kxMaterial* out_material = reinterpret_cast<kxMaterial*>(Put(m_packer->Take(size), material, size));
        unsigned char* colours = SharedBlock(&m_colours, material->colours.get(), sizeof(kxColourBlock));
        unsigned char* states = SharedBlock(&m_states, material->states.get(), sizeof(kxStateBlock));
        const int32_t stage_count = material->stage_count;
        const kxTextureStage* stages = material->stages.get();
        // The stages are copied whole first. Their filter and lod words are then set again one by
        // one in the loop below, as the copied ones were made for the source.
        kxTextureStage* out_stages = reinterpret_cast<kxTextureStage*>(
            CopyArray(m_packer, stages, sizeof(kxTextureStage), uint64_t(stage_count)));
        for (int32_t s = 0; s < stage_count; ++s) {
            const kxFilterRecord* filter = stages[s].filter.get();
            const kxLodRecord* lod = stages[s].lod.get();
            // Unlike colour and state blocks, these records are copied once per stage, even where
            // several stages name the same one.
            unsigned char* out_filter =
                filter ? Put(m_packer->Take(sizeof *filter), filter, sizeof *filter) : nullptr;
            unsigned char* out_lod = lod ? Put(m_packer->Take(sizeof *lod), lod, sizeof *lod) : nullptr;
            if (out_stages != nullptr) {
                Point(out_stages[s].filter, out_filter);
                Point(out_stages[s].lod, out_lod);
            }
        }
        if (out_material != nullptr) {
            // The flags are built anew from two bits, so other bits of the source entry are not
            // carried over. The entries for vertex and index lists keep their flags unchanged.
            out_entries[i].flags = KX_ENTRY_MATERIAL | (long_header ? uint32_t(KX_ENTRY_MATERIAL_LONG) : 0u);
            Point(out_entries[i].record, out_material);
            Point(out_material->colours, colours);
            Point(out_material->states, states);
            Point(out_material->stages, out_stages);
        }
    }
}

// Takes the entry array first, then for each entry its record, followed by the palette and
// vertices or by the stream data. Entries of other kinds keep their flags and get a null record.
void Copier::VertexLists(const kxObject* source, kxObject* out) {
    const int32_t count = source->vertex_list_count;
    const kxEntry* entries = source->vertex_lists.get();
    kxEntry* out_entries = reinterpret_cast<kxEntry*>(m_packer->Take(uint64_t(count) * sizeof(kxEntry)));
    if (out != nullptr) {
        Point(out->vertex_lists, count > 0 ? out_entries : nullptr);
    }
    for (int32_t i = 0; i < count; ++i) {
        const kxEntry& entry = entries[i];
        void* record = nullptr;
        switch (kxGetVertexEntryKind(entry.flags)) {
        case kxVertexEntryKind::kList: {
            const kxVertexList* list = static_cast<const kxVertexList*>(entry.record.get());
            kxVertexList* copy =
                reinterpret_cast<kxVertexList*>(Put(m_packer->Take(sizeof *list), list, sizeof *list));
            unsigned char* palette =
                CopyArray(m_packer, list->palette.get(), 4, uint64_t(list->palette_count));
            // Vertices are left out only if all three hold: the mode is kCopy, the flag asks for
            // it and the format is not skinned. The header still carries the vertex count of the
            // source, so a list in such a copy can have a count above 0 with a null vertex word.
            const bool keep_data = m_mode == Mode::kClone || !(m_flags & KX_COPY_NO_VERTEX_DATA) ||
                                   kxIsSkinnedFormat(list->format);
            unsigned char* vertices = keep_data
                                          ? CopyArray(m_packer, list->vertices.get(), uint64_t(list->stride),
                                                      uint64_t(list->vertex_count))
                                          : nullptr;
            if (copy != nullptr) {
                Point(copy->vertices, vertices);
                Point(copy->palette, palette);
                // The copied header brought along the buffer words of the source. They are cleared
                // so that the copy does not pass for the holder of those buffers. For a kCopy,
                // kxCopyObject then calls kxCreateObjectBuffers; a clone keeps the zeroes.
                copy->vertex_buffer = 0;
                copy->declaration = 0;
                if (m_mode == Mode::kCopy) {
                    copy->runtime_flags = 0;
                } else {
                    copy->runtime_word = 0;
                }
            }
            record = copy;
            break;
        }
        case kxVertexEntryKind::kMultiStream: {
            const kxMultiStreamList* list = static_cast<const kxMultiStreamList*>(entry.record.get());
            kxMultiStreamList* copy =
                reinterpret_cast<kxMultiStreamList*>(Put(m_packer->Take(sizeof *list), list, sizeof *list));
            // Streams are copied one by one. A stream without data or with 0 bytes takes no room
            // and ends up with a null word, while its size and count stay as in the source.
            for (int s = 0; s < 4; ++s) {
                const kxVertexStream& stream = list->streams[s];
                unsigned char* data =
                    stream.data.get() ? CopyArray(m_packer, stream.data.get(), uint64_t(stream.element_size),
                                                  uint64_t(stream.element_count))
                                      : nullptr;
                if (copy != nullptr) {
                    Point(copy->streams[s].data, data);
                }
            }
            record = copy;
            break;
        }
        case kxVertexEntryKind::kOther:
            break;
        }
        if (out_entries != nullptr) {
            out_entries[i].flags = entry.flags;
            Point(out_entries[i].record, record);
        }
    }
}

// Follows the same pattern as VertexLists, with one case per record layout. The sizes of the
// arrays are worked out just as Checker::CheckIndexLists works them out, so a change to a layout
// has to be made in both places.
void Copier::IndexLists(const kxObject* source, kxObject* out) {
    const int32_t count = source->index_list_count;
    const kxEntry* entries = source->index_lists.get();
    kxEntry* out_entries = reinterpret_cast<kxEntry*>(m_packer->Take(uint64_t(count) * sizeof(kxEntry)));
    if (out != nullptr) {
        Point(out->index_lists, count > 0 ? out_entries : nullptr);
    }
    for (int32_t i = 0; i < count; ++i) {
        const kxEntry& entry = entries[i];
        void* record = nullptr;
        switch (kxGetIndexEntryKind(entry.flags)) {
        case kxIndexEntryKind::kList: {
            const kxIndexList* list = static_cast<const kxIndexList*>(entry.record.get());
            kxIndexList* copy =
                reinterpret_cast<kxIndexList*>(Put(m_packer->Take(sizeof *list), list, sizeof *list));
            unsigned char* lengths =
                CopyArray(m_packer, list->strip_lengths.get(), 2, uint64_t(list->strip_count));
            // Indices are 2 bytes each and the Packer rounds up, so 5 indices fill 10 bytes and
            // take 12.
            unsigned char* indices = CopyArray(m_packer, list->indices.get(), 2, uint64_t(list->index_count));
            if (copy != nullptr) {
                Point(copy->strip_lengths, lengths);
                Point(copy->indices, indices);
                copy->index_buffer = 0;
                // Replaces whatever flags the source list had, in both modes.
                copy->runtime_flags = KX_IL_RUNTIME_COPY;
            }
            record = copy;
            break;
        }
        case kxIndexEntryKind::kStripSet: {
            const kxIndexStripSet* set = static_cast<const kxIndexStripSet*>(entry.record.get());
            kxIndexStripSet* copy =
                reinterpret_cast<kxIndexStripSet*>(Put(m_packer->Take(sizeof *set), set, sizeof *set));
            const uint16_t* lengths = set->strip_lengths.get();
            unsigned char* out_lengths = CopyArray(m_packer, lengths, 2, uint64_t(set->strip_count));
            // The total gives the number of index rows, as the set stores none. Strips of 3 and 4
            // with a width of 2 give 7 rows of 4 bytes, so 28 bytes are copied. Without a length
            // array the total is 0 and no indices are copied.
            const uint64_t total = lengths ? kxSumStripLengths(lengths, set->strip_count) : 0;
            unsigned char* indices =
                CopyArray(m_packer, set->indices.get(), 2 * uint64_t(set->indices_per_vertex), total);
            if (copy != nullptr) {
                Point(copy->strip_lengths, out_lengths);
                Point(copy->indices, indices);
            }
            record = copy;
            break;
        }
        case kxIndexEntryKind::kTable:
        case kxIndexEntryKind::kTablePair: {
            const bool pair = kxGetIndexEntryKind(entry.flags) == kxIndexEntryKind::kTablePair;
            const kxIndexTablePair* table = static_cast<const kxIndexTablePair*>(entry.record.get());
            // A single table is copied at its smaller size, so the copy has no room for the
            // second_ fields. For that reason they are read and set only for a pair.
            const size_t size = pair ? sizeof(kxIndexTablePair) : sizeof(kxIndexTable);
            kxIndexTablePair* copy =
                reinterpret_cast<kxIndexTablePair*>(Put(m_packer->Take(size), table, size));
            const uint64_t row = 2 * uint64_t(table->width);
            unsigned char* values = CopyArray(m_packer, table->values.get(), row, uint64_t(table->count));
            unsigned char* second =
                pair ? CopyArray(m_packer, table->second_values.get(), row, uint64_t(table->second_count))
                     : nullptr;
            if (copy != nullptr) {
                Point(copy->values, values);
                if (pair) {
                    Point(copy->second_values, second);
                }
            }
            record = copy;
            break;
        }
        case kxIndexEntryKind::kOther:
            break;
        }
        if (out_entries != nullptr) {
            out_entries[i].flags = entry.flags;
            Point(out_entries[i].record, record);
        }
    }
}

// The meshes need no changes of their own: they name nodes, materials and lists by number, and the
// other steps keep each array in its source order. Only the two words of each set are pointed at
// the new arrays.
void Copier::MeshSets(const kxObject* source, kxObject* out) {
    const int32_t count = source->mesh_set_count;
    const kxMeshSet* sets = source->mesh_sets.get();
    kxMeshSet* out_sets =
        reinterpret_cast<kxMeshSet*>(CopyArray(m_packer, sets, sizeof(kxMeshSet), uint64_t(count)));
    if (out != nullptr) {
        Point(out->mesh_sets, out_sets);
    }
    for (int32_t i = 0; i < count; ++i) {
        unsigned char* meshes =
            CopyArray(m_packer, sets[i].meshes.get(), sizeof(kxMesh), uint64_t(sets[i].mesh_count));
        unsigned char* words = CopyArray(m_packer, sets[i].words.get(), 4, uint64_t(sets[i].word_count));
        if (out_sets != nullptr) {
            Point(out_sets[i].meshes, meshes);
            Point(out_sets[i].words, words);
        }
    }
}

// Sets the order of the parts. The object header is taken first, so it lies at the very start and
// the destination can be used as a kxObject. It is copied whole, which carries the counts over,
// and the array words are then set by the steps below.
void Copier::Run(const kxObject* source) {
    kxObject* out =
        reinterpret_cast<kxObject*>(Put(m_packer->Take(sizeof(kxObject)), source, sizeof(kxObject)));
    Materials(source, out);
    VertexLists(source, out);
    IndexLists(source, out);
    // The node array is the one part placed at a 16-byte boundary. This must come directly before
    // the nodes are taken, since any other Take in between could move them off it.
    m_packer->Align16();
    unsigned char* nodes =
        CopyArray(m_packer, source->nodes.get(), sizeof(kxNode), uint64_t(source->node_count));
    if (out != nullptr) {
        Point(out->nodes, nodes);
    }
    MeshSets(source, out);
}

// The size of a packed copy, or 0 when it would pass 2 GiB or the bookkeeping ran out of memory.
uint32_t PackedSize(const kxObject* object, Mode mode, uint32_t copy_flags, const char* caller) {
    if (object == nullptr) {
        return 0;
    }
    try {
        Packer counter(nullptr);
        Copier(&counter, mode, copy_flags).Run(object);
        // The total is kept in 64 bits while counting, so a sum that passes 32 bits is caught here
        // before it is narrowed.
        if (counter.Size() > uint64_t(INT32_MAX)) {
            OxPrintError("%s: a copy of %llu bytes is too large", caller,
                         static_cast<unsigned long long>(counter.Size()));
            return 0;
        }
        return uint32_t(counter.Size());
    } catch (const std::bad_alloc&) {
        OxPrintError("%s: no memory to lay the copy out", caller);
        return 0;
    }
}

// Builds the packed copy into `destination`; answers its size (every byte of it written) or 0.
uint32_t Pack(void* destination, const kxObject* object, Mode mode, uint32_t copy_flags, const char* caller) {
    // The Packer keeps offsets to multiples of 4, which gives aligned parts only if the base is
    // aligned too. It also keeps the gap in Align16 to 12 bytes at most, within the 15 that were
    // counted.
    if (reinterpret_cast<uintptr_t>(destination) % 4 != 0) {
        OxPrintError("%s: destination %p is not 4-byte aligned", caller, destination);
        return 0;
    }
    // The destination must have room for this many bytes, so the caller has to size it with the
    // same mode and flags. Asking with KX_COPY_NO_VERTEX_DATA and then copying without it could
    // need more.
    const uint32_t size = PackedSize(object, mode, copy_flags, caller);
    if (size == 0) {
        return 0;
    }
    unsigned char* base = static_cast<unsigned char*>(destination);
    // Gives a fixed value to bytes that no part covers: the rounding after parts, the gap before
    // the nodes and the spare bytes at the end. It runs before the source is read, so the two must
    // not overlap.
    OxMemFill(base, 0, size);
    try {
        Packer writer(base);
        // A new Copier is needed, as the maps of the counting pass hold null for each shared
        // block.
        Copier(&writer, mode, copy_flags).Run(object);
    } catch (const std::bad_alloc&) {
        OxPrintError("%s: no memory to build the copy", caller);
        // By now the destination has been zeroed and perhaps partly filled, so after this failure
        // its content must not be used.
        return 0;
    }
    return size;
}

} // namespace

uint32_t kxCalcObjectCopySize(const kxObject* object, uint32_t copy_flags) {
    return PackedSize(object, Mode::kCopy, copy_flags, "kxCalcObjectCopySize");
}

// Serves three uses: a null destination asks for the size, a destination equal to the source makes
// buffers for the object in place, and any other destination gets a packed copy with buffers. The
// in-place use returns 0 as well, so 0 does not by itself mean failure.
uint32_t kxCopyObject(void* destination, kxObject* source, uint32_t copy_flags) {
    if (source == nullptr) {
        return 0;
    }
    if (destination == nullptr) {
        return kxCalcObjectCopySize(source, copy_flags);
    }
    if (destination == source) {
        kxCreateObjectBuffers(source, source, copy_flags, "kxCopyObject");
        return 0;
    }
    const uint32_t size = Pack(destination, source, Mode::kCopy, copy_flags, "kxCopyObject");
    // Buffers are made after packing, because Pack clears the buffer words in the copied lists and
    // would undo an earlier call. If packing failed there is no complete object to make them for.
    if (size != 0) {
        kxCreateObjectBuffers(static_cast<kxObject*>(destination), source, copy_flags, "kxCopyObject");
    }
    return size;
}

uint32_t kxCalcObjectCloneSize(const kxObject* object) {
    return PackedSize(object, Mode::kClone, 0, "kxCalcObjectCloneSize");
}

// Makes a copy with its vertex data kept and its buffer words left at 0; unlike kxCopyObject, it
// does not call kxCreateObjectBuffers. A null destination returns the size needed, and a null
// object gives 0 on both paths.
uint32_t kxCloneObject(void* destination, const kxObject* object) {
    if (destination == nullptr) {
        return kxCalcObjectCloneSize(object);
    }
    return object != nullptr ? Pack(destination, object, Mode::kClone, 0, "kxCloneObject") : 0;
}
