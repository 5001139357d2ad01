// kx objects: the validation of a loaded object.
#include "kx/kx_object.h"

#include "kx/kx_node_motion.h"
#include "kx_object_internal.h"
#include "oxmere/ox_debug.h"

#include <algorithm>
#include <cstdarg>
#include <cstdio>
#include <new>
#include <vector>

namespace {

// What a recorded range holds: list records change after loading and so share no byte with anything
// else; all other structures are only read.
enum RangeKind : uint32_t {
    // Ranges of this kind may overlap one another freely, as when two materials name the same
    // colour block. CheckOverlaps refuses them only where they touch a list record.
    kShared = 0,
    kVertexListRecord = 1,
    kIndexListRecord = 2,
};

// A half-open run of bytes as absolute addresses: `end` is one past the last byte, so a range that
// ends at 140 and one that starts at 140 do not overlap. Span adds no empty ranges.
struct Range {
    uintptr_t start;
    uintptr_t end;
    uint32_t kind;
};

// Orders by start, then end, then kind. With all three compared, ranges that are equal in every
// field end up side by side after the sort, and CheckOverlaps relies on that to spot a record
// named twice by looking one range back.
bool RangeBefore(const Range& a, const Range& b) {
    if (a.start != b.start) {
        return a.start < b.start;
    }
    if (a.end != b.end) {
        return a.end < b.end;
    }
    return a.kind < b.kind;
}

// Walks one object, bounding each structure before reading through it, and keeps what it learns
// for later steps: the byte ranges for CheckOverlaps, and the vertex counts and index needs for
// CheckMeshSets. The members are filled by a single Run and not reset, so each object needs a new
// Checker.
class Checker {
public:
    Checker(const kxChunkArea* area, int32_t texture_count) : m_area(area), m_textures(texture_count) {}

    int Run(kxObject* object);

private:
    // Returns false in every case, so a check can end with `return Fail(...)` or sit behind `||`.
    // The format attribute counts the hidden `this` as argument 1, which makes `format` the third
    // and the variable arguments start at the fourth.
    bool Fail(int code, const char* format, ...) __attribute__((format(printf, 3, 4)));
    // Bounds `count` elements of `size` bytes at `address` and records them.
    bool Span(const void* address, size_t size, uint64_t count, size_t alignment, uint32_t kind,
              const char* what, int index);
    // The array a word points at; null for a count of 0. A positive count needs an array.
    template <typename T>
    bool Array(const Rel32<T>& word, int64_t count, const char* what, int index, T** out,
               uint32_t kind = kShared) {
        *out = nullptr;
        // With a count of 0 the word is not looked at, so whatever it holds is accepted. The
        // caller gets null, and its loop over the same count does not run.
        if (count == 0) {
            return true;
        }
        T* target = word.get();
        if (target == nullptr) {
            return Fail(KX_OBJECT_ERROR_RANGE, "%s %d: a null word for %lld elements", what, index,
                        static_cast<long long>(count));
        }
        // The cast turns a negative count into a huge one, so callers pass a signed count through
        // Count first. Run does this for the counts in the object itself, before any of the Check
        // methods use them.
        if (!Span(target, sizeof(T), uint64_t(count), alignof(T), kind, what, index)) {
            return false;
        }
        *out = target;
        return true;
    }
    // Zero passes. The casts to size_t and uint64_t further on depend on this test having been
    // made.
    bool Count(int64_t count, const char* what, int index) {
        return count >= 0 || Fail(KX_OBJECT_ERROR_RANGE, "%s %d: negative count %lld", what, index,
                                  static_cast<long long>(count));
    }

    // `count` rows of `row` bytes of 16-bit values; no array is needed when there are no bytes.
    bool Rows(const void* values, size_t row, uint64_t count, const char* what, int index) {
        // Either factor can make the array empty: 7 rows of width 0 need no data, just as 0 rows
        // of width 3 do not.
        if (count == 0 || row == 0) {
            return true;
        }
        if (values == nullptr) {
            return Fail(KX_OBJECT_ERROR_RANGE, "%s %d: a null word for %llu rows", what, index,
                        static_cast<unsigned long long>(count));
        }
        // The values are 16-bit, hence the alignment of 2. `row` is already a byte size, so 7 rows
        // of two values are passed as 7 elements of 4 bytes, 28 bytes in all.
        return Span(values, row, count, 2, kShared, what, index);
    }

    bool CheckMaterials(const kxObject* object);
    bool CheckVertexLists(const kxObject* object);
    bool CheckIndexLists(const kxObject* object);
    bool CheckNodes(const kxObject* object);
    bool CheckMeshSets(const kxObject* object);
    bool CheckOverlaps();
    void ClearRuntimeWords(const kxObject* object);

    const kxChunkArea* m_area;
    // The number of textures that stages may index. A negative value turns the texture check off,
    // while 0 makes any stage fail it.
    int32_t m_textures;
    // The result Run hands back after a failed check. Fail overwrites the 1 before any check
    // returns false.
    int m_code = 1;
    // Filled by Span in the order of the walk and sorted later by CheckOverlaps.
    std::vector<Range> m_ranges;
    // Per vertex-list entry: the vertex count of a vertex list, -1 for other kinds.
    std::vector<int64_t> m_vertexCounts;
    // Per index-list entry: the highest index value + 1 of a strip index list, -1 for other kinds.
    std::vector<int64_t> m_indexNeeds;
};

bool Checker::Fail(int code, const char* format, ...) {
    // vsnprintf cuts a longer message to fit and still ends it with a null, so the length of the
    // text cannot write past the buffer.
    char text[256];
    va_list args;
    va_start(args, format);
    std::vsnprintf(text, sizeof text, format, args);
    va_end(args);
    OxPrintError("kxValidateObject: %s", text);
    m_code = code;
    return false;
}

bool Checker::Span(const void* address, size_t size, uint64_t count, size_t alignment, uint32_t kind,
                   const char* what, int index) {
    // The first test matters where size_t has 32 bits: a count such as 0x100000001 would be cut to
    // 1 by the cast and then pass as a single element. It must stay ahead of the call, as `||`
    // stops there.
    if (count > SIZE_MAX || kxCheckChunkRange(m_area, address, size, size_t(count), alignment) != 1) {
        const long long offset = static_cast<long long>(reinterpret_cast<intptr_t>(address) -
                                                        reinterpret_cast<intptr_t>(m_area->base));
        return Fail(
            KX_OBJECT_ERROR_RANGE,
            "%s %d: %llu x %zu bytes at offset %lld do not fit the data area (0x%x bytes) aligned to %zu",
            what, index, static_cast<unsigned long long>(count), size, offset, m_area->size, alignment);
    }
    // Multiplied in 64 bits, after the range was accepted. Empty ranges are left out because they
    // hold no bytes that could be shared.
    const uint64_t bytes = uint64_t(size) * count;
    if (bytes != 0) {
        const uintptr_t start = reinterpret_cast<uintptr_t>(address);
        m_ranges.push_back(Range{start, start + uintptr_t(bytes), kind});
    }
    return true;
}

// Checks each material from its header outwards: header, colour and state blocks, stages, then the
// records each stage names. A pointer is followed only once the structure that holds it has been
// bounded.
bool Checker::CheckMaterials(const kxObject* object) {
    kxEntry* entries = nullptr;
    if (!Array(object->materials, object->material_count, "material array", 0, &entries)) {
        return false;
    }
    for (int32_t i = 0; i < object->material_count; ++i) {
        const kxEntry& entry = entries[i];
        // An entry without the material flag is skipped along with its record word.
        // Copier::Materials drops the record of such entries as well.
        if (!(entry.flags & KX_ENTRY_MATERIAL)) {
            continue;
        }
        // A short header takes fewer bytes than kxMaterial, so one at the very end of the data
        // area would be refused if the full size were asked for. The pointer has the full type in
        // both cases, so code that handles a short header must keep to the fields within
        // KX_MATERIAL_SHORT_SIZE.
        const kxMaterial* material = static_cast<const kxMaterial*>(entry.record.get());
        const size_t size =
            (entry.flags & KX_ENTRY_MATERIAL_LONG) ? sizeof(kxMaterial) : KX_MATERIAL_SHORT_SIZE;
        if (!Span(material, size, 1, alignof(kxMaterial), kShared, "material", i)) {
            return false;
        }
        kxColourBlock* colours = nullptr;
        kxStateBlock* states = nullptr;
        kxTextureStage* stages = nullptr;
        if (!Array(material->colours, 1, "material colour block", i, &colours) ||
            !Array(material->states, 1, "material state block", i, &states) ||
            !Count(material->stage_count, "material stages", i) ||
            !Array(material->stages, material->stage_count, "material stages", i, &stages)) {
            return false;
        }
        for (int32_t s = 0; s < material->stage_count; ++s) {
            const kxTextureStage& stage = stages[s];
            // Both records of a stage are optional, and a null word passes. Array does not fit
            // here, since it treats a null word with a count of 1 as an error.
            if (stage.filter.get() != nullptr &&
                !Span(stage.filter.get(), sizeof(kxFilterRecord), 1, alignof(kxFilterRecord), kShared,
                      "material filter record", i)) {
                return false;
            }
            if (stage.lod.get() != nullptr &&
                !Span(stage.lod.get(), sizeof(kxLodRecord), 1, alignof(kxLodRecord), kShared,
                      "material level-of-detail record", i)) {
                return false;
            }
            // With a list of 3 textures, the indices 0 to 2 pass and 3 fails. There is no value
            // that stands for "no texture" while the check is on.
            if (m_textures >= 0 && (stage.texture_index < 0 || stage.texture_index >= m_textures)) {
                return Fail(KX_OBJECT_ERROR_INDEX, "material %d stage %d: texture %d of a list of %d", i, s,
                            stage.texture_index, m_textures);
            }
        }
    }
    return true;
}

// Checks each vertex entry by its kind and leaves the vertex count of each plain list in
// m_vertexCounts, where CheckMeshSets compares it with the indices. Needs node_count to be known
// as non-negative, because palette entries are held against it.
bool Checker::CheckVertexLists(const kxObject* object) {
    kxEntry* entries = nullptr;
    if (!Array(object->vertex_lists, object->vertex_list_count, "vertex-list array", 0, &entries)) {
        return false;
    }
    // One slot per entry, so that a mesh's vertex_list can index it directly. Slots of other kinds
    // keep the -1.
    m_vertexCounts.assign(size_t(object->vertex_list_count), -1);
    for (int32_t i = 0; i < object->vertex_list_count; ++i) {
        const kxEntry& entry = entries[i];
        const kxVertexEntryKind kind = kxGetVertexEntryKind(entry.flags);
        if (kind == kxVertexEntryKind::kList) {
            const kxVertexList* list = static_cast<const kxVertexList*>(entry.record.get());
            // The header is recorded as a list record because ClearRuntimeWords writes to it. The
            // vertex data and palette it points at are only read and may be shared between lists.
            if (!Span(list, sizeof(kxVertexList), 1, alignof(kxVertexList), kVertexListRecord, "vertex list",
                      i) ||
                !Count(list->stride, "vertex list stride", i) ||
                !Count(list->vertex_count, "vertex list", i) ||
                !Count(list->palette_count, "vertex list palette", i)) {
                return false;
            }
            const uint32_t needed = kxCalcVertexSize(list->format, 1);
            // The cast is sound because Count has refused a negative stride. A stride above the
            // needed size passes: vertices of 32 bytes may stand 40 bytes apart, but not 28.
            if (uint32_t(list->stride) < needed) {
                return Fail(KX_OBJECT_ERROR_LAYOUT,
                            "vertex list %d: stride %d below the %u bytes of format 0x%08x", i, list->stride,
                            needed, list->format);
            }
            if (list->vertex_count > 0) {
                const unsigned char* vertices = list->vertices.get();
                if (vertices == nullptr) {
                    return Fail(KX_OBJECT_ERROR_RANGE, "vertex list %d: %d vertices but no data", i,
                                list->vertex_count);
                }
                if (!Span(vertices, size_t(list->stride), uint64_t(list->vertex_count), 4, kShared,
                          "vertex data", i)) {
                    return false;
                }
            }
            const bool blend_indices =
                kxIsSkinnedFormat(list->format) && (list->format & KX_VF_BLEND_INDICES);
            // Sets the longest palette accepted: 16 entries if the format is skinned and carries
            // blend indices, otherwise 4. An unskinned format gets the limit of 4 even with the
            // blend-index bit set.
            const int32_t most = blend_indices ? 16 : 4;
            if (list->palette_count > most) {
                return Fail(KX_OBJECT_ERROR_PALETTE, "vertex list %d: palette of %d entries (at most %d)", i,
                            list->palette_count, most);
            }
            int32_t* palette = nullptr;
            if (!Array(list->palette, list->palette_count, "vertex-list palette", i, &palette)) {
                return false;
            }
            // Palette entries are held against node_count, the same limit that CheckNodes sets for
            // matrix_index. Unlike there, -1 is refused here.
            for (int32_t p = 0; p < list->palette_count; ++p) {
                if (palette[p] < 0 || palette[p] >= object->node_count) {
                    return Fail(KX_OBJECT_ERROR_INDEX,
                                "vertex list %d: palette entry %d names matrix %d of %d", i, p, palette[p],
                                object->node_count);
                }
            }
            // Stored last, once all checks of this list have passed. An empty list stores 0, which
            // differs from the -1 of other kinds: its meshes are still checked.
            m_vertexCounts[size_t(i)] = list->vertex_count;
        } else if (kind == kxVertexEntryKind::kMultiStream) {
            const kxMultiStreamList* list = static_cast<const kxMultiStreamList*>(entry.record.get());
            if (!Span(list, sizeof(kxMultiStreamList), 1, alignof(kxMultiStreamList), kShared,
                      "multi-stream list", i)) {
                return false;
            }
            for (const kxVertexStream& stream : list->streams) {
                if (!Count(stream.element_size, "multi-stream element size", i) ||
                    !Count(stream.element_count, "multi-stream elements", i)) {
                    return false;
                }
                // A null stream is accepted whatever its size and count say. A present one is
                // checked with an alignment of 1, so its data may start at any byte.
                if (stream.data.get() != nullptr &&
                    !Span(stream.data.get(), size_t(stream.element_size), uint64_t(stream.element_count), 1,
                          kShared, "multi-stream data", i)) {
                    return false;
                }
            }
        }
    }
    return true;
}

// Checks each index entry by its kind. For strip lists it also reads the index values, so that
// CheckMeshSets can compare one number per list with a vertex count instead of reading the indices
// again for each mesh.
bool Checker::CheckIndexLists(const kxObject* object) {
    kxEntry* entries = nullptr;
    if (!Array(object->index_lists, object->index_list_count, "index-list array", 0, &entries)) {
        return false;
    }
    m_indexNeeds.assign(size_t(object->index_list_count), -1);
    for (int32_t i = 0; i < object->index_list_count; ++i) {
        const kxEntry& entry = entries[i];
        const kxIndexEntryKind kind = kxGetIndexEntryKind(entry.flags);
        if (kind == kxIndexEntryKind::kList) {
            const kxIndexList* list = static_cast<const kxIndexList*>(entry.record.get());
            uint16_t* lengths = nullptr;
            uint16_t* indices = nullptr;
            if (!Span(list, sizeof(kxIndexList), 1, alignof(kxIndexList), kIndexListRecord, "index list",
                      i) ||
                !Count(list->index_count, "index list", i) ||
                !Count(list->strip_count, "index-list strips", i) ||
                !Array(list->strip_lengths, list->strip_count, "index-list strip lengths", i, &lengths) ||
                !Array(list->indices, list->index_count, "index-list indices", i, &indices)) {
                return false;
            }
            // The strips take their indices from one array, so their lengths together must fit in
            // it. Strips of 5 and 7 use 12 indices: a list of 12 passes, one of 11 fails. Indices
            // left over at the end are allowed.
            const uint64_t total = kxSumStripLengths(lengths, list->strip_count);
            if (total > uint64_t(list->index_count)) {
                return Fail(KX_OBJECT_ERROR_STRIPS, "index list %d: strips of %llu indices in a list of %d",
                            i, static_cast<unsigned long long>(total), list->index_count);
            }
            // The smallest vertex count that covers the indices. Indices 0, 4 and 2 give 5, and an
            // empty list gives 0, which fits any vertex list. The loop covers the whole array,
            // including indices past the last strip. In 64 bits the value 65535 gives 65536
            // without wrapping.
            int64_t need = 0;
            for (int32_t n = 0; n < list->index_count; ++n) {
                need = std::max<int64_t>(need, int64_t(indices[n]) + 1);
            }
            m_indexNeeds[size_t(i)] = need;
        } else if (kind == kxIndexEntryKind::kStripSet) {
            const kxIndexStripSet* set = static_cast<const kxIndexStripSet*>(entry.record.get());
            uint16_t* lengths = nullptr;
            if (!Span(set, sizeof(kxIndexStripSet), 1, alignof(kxIndexStripSet), kShared, "index strip set",
                      i) ||
                !Count(set->indices_per_vertex, "index strip set width", i) ||
                !Count(set->strip_count, "index strip set", i) ||
                !Array(set->strip_lengths, set->strip_count, "index strip-set lengths", i, &lengths)) {
                return false;
            }
            // A strip set has no index count of its own, so the size of its array follows from the
            // strip lengths. Strips of 3 and 4 with 2 indices per vertex make 7 rows of 4 bytes.
            const uint64_t total = kxSumStripLengths(lengths, set->strip_count);
            if (!Rows(set->indices.get(), 2 * size_t(set->indices_per_vertex), total,
                      "index strip-set indices", i)) {
                return false;
            }
        } else if (kind == kxIndexEntryKind::kTable || kind == kxIndexEntryKind::kTablePair) {
            const bool pair = kind == kxIndexEntryKind::kTablePair;
            // One pointer type serves both kinds. For a single table, Span bounds just
            // sizeof(kxIndexTable), so the second_ fields may be read only after `pair` has been
            // tested.
            const kxIndexTablePair* table = static_cast<const kxIndexTablePair*>(entry.record.get());
            const size_t size = pair ? sizeof(kxIndexTablePair) : sizeof(kxIndexTable);
            if (!Span(table, size, 1, alignof(kxIndexTablePair), kShared, "index table", i) ||
                !Count(table->width, "index table width", i) || !Count(table->count, "index table", i)) {
                return false;
            }
            // Both arrays of a pair have rows of this one width; only the number of rows differs.
            const size_t row = 2 * size_t(table->width);
            if (!Rows(table->values.get(), row, uint64_t(table->count), "index table values", i)) {
                return false;
            }
            if (pair && (!Count(table->second_count, "index table pair", i) ||
                         !Rows(table->second_values.get(), row, uint64_t(table->second_count),
                               "index table second values", i))) {
                return false;
            }
        }
    }
    return true;
}

// Makes the node links usable without further tests: parents come before their children in the
// array, and child and sibling links lead forward. As each step along child or sibling raises the
// node number, such a walk must end.
bool Checker::CheckNodes(const kxObject* object) {
    kxNode* nodes = nullptr;
    if (!Array(object->nodes, object->node_count, "node array", 0, &nodes)) {
        return false;
    }
    const int32_t count = object->node_count;
    for (int32_t i = 0; i < count; ++i) {
        const kxNode& node = nodes[i];
        // For matrix_index and parent, as for child and sibling below, -1 is accepted in place of
        // a node number.
        if (node.matrix_index < -1 || node.matrix_index >= count) {
            return Fail(KX_OBJECT_ERROR_INDEX, "node %d: matrix index %d of %d", i, node.matrix_index, count);
        }
        // Node 3 may have the parents -1 to 2. For node 0 that leaves just -1, so the first node
        // has no parent.
        if (node.parent < -1 || node.parent >= i) {
            return Fail(KX_OBJECT_ERROR_INDEX, "node %d: parent %d does not precede it", i, node.parent);
        }
        if (node.child != -1 && (node.child <= i || node.child >= count)) {
            return Fail(KX_OBJECT_ERROR_INDEX, "node %d: first child %d of %d does not follow it", i,
                        node.child, count);
        }
        if (node.sibling != -1 && (node.sibling <= i || node.sibling >= count)) {
            return Fail(KX_OBJECT_ERROR_INDEX, "node %d: next sibling %d of %d does not follow it", i,
                        node.sibling, count);
        }
    }
    // Every level of a hierarchy walk takes one entry of a 256-entry matrix stack over its root.
    if (kxCalcNodeDepth(object, KX_OBJECT_MAX_NODE_DEPTH) > KX_OBJECT_MAX_NODE_DEPTH) {
        return Fail(KX_OBJECT_ERROR_INDEX, "node hierarchy deeper than %d levels", KX_OBJECT_MAX_NODE_DEPTH);
    }
    return true;
}

// Checks the numbers by which meshes refer to nodes, materials and lists. Has to run after
// CheckVertexLists and CheckIndexLists, which size and fill the two tables it looks entries up in.
bool Checker::CheckMeshSets(const kxObject* object) {
    kxMeshSet* sets = nullptr;
    if (!Array(object->mesh_sets, object->mesh_set_count, "mesh-set array", 0, &sets)) {
        return false;
    }
    for (int32_t i = 0; i < object->mesh_set_count; ++i) {
        const kxMeshSet& set = sets[i];
        kxMesh* meshes = nullptr;
        uint32_t* words = nullptr;
        if (!Count(set.mesh_count, "mesh set", i) || !Count(set.word_count, "mesh-set words", i) ||
            !Array(set.meshes, set.mesh_count, "mesh set meshes", i, &meshes) ||
            !Array(set.words, set.word_count, "mesh set words", i, &words)) {
            return false;
        }
        for (int32_t m = 0; m < set.mesh_count; ++m) {
            const kxMesh& mesh = meshes[m];
            if (mesh.node < 0 || mesh.node >= object->node_count) {
                return Fail(KX_OBJECT_ERROR_INDEX, "mesh set %d mesh %d: node %d of %d", i, m, mesh.node,
                            object->node_count);
            }
            // Here -1 is accepted, while mesh.node above must name a node.
            if (mesh.matrix_index < -1 || mesh.matrix_index >= object->node_count) {
                return Fail(KX_OBJECT_ERROR_INDEX, "mesh set %d mesh %d: matrix %d of %d", i, m,
                            mesh.matrix_index, object->node_count);
            }
            if (mesh.material < 0 || mesh.material >= object->material_count) {
                return Fail(KX_OBJECT_ERROR_INDEX, "mesh set %d mesh %d: material %d of %d", i, m,
                            mesh.material, object->material_count);
            }
            if (mesh.vertex_list < 0 || mesh.vertex_list >= object->vertex_list_count) {
                return Fail(KX_OBJECT_ERROR_INDEX, "mesh set %d mesh %d: vertex list %d of %d", i, m,
                            mesh.vertex_list, object->vertex_list_count);
            }
            if (mesh.index_list < 0 || mesh.index_list >= object->index_list_count) {
                return Fail(KX_OBJECT_ERROR_INDEX, "mesh set %d mesh %d: index list %d of %d", i, m,
                            mesh.index_list, object->index_list_count);
            }
            // The range checks above are what make these two lookups valid, as each table has one
            // slot per list entry.
            const int64_t vertices = m_vertexCounts[size_t(mesh.vertex_list)];
            if (vertices < 0) {
                continue; // not a vertex list: meshes on it are not drawn
            }
            const int64_t need = m_indexNeeds[size_t(mesh.index_list)];
            if (need < 0) {
                return Fail(KX_OBJECT_ERROR_INDEX, "mesh set %d mesh %d: index list %d is not a strip list",
                            i, m, mesh.index_list);
            }
            // `need` is one more than the highest index. A highest index of 119 gives 120: a list
            // of 120 vertices passes and one of 119 fails. The message takes the 1 off again to
            // show the index itself.
            if (need > vertices) {
                return Fail(
                    KX_OBJECT_ERROR_INDEX, "mesh set %d mesh %d: index %lld in vertex list %d of %lld", i, m,
                    static_cast<long long>(need - 1), mesh.vertex_list, static_cast<long long>(vertices));
            }
        }
    }
    return true;
}

// Every list record is apart from every other structure; identical ranges of one kind are the same
// record named twice.
bool Checker::CheckOverlaps() {
    // Sorted by start, one pass is enough: a range overlaps something before it exactly when it
    // starts below the highest end seen so far.
    std::sort(m_ranges.begin(), m_ranges.end(), RangeBefore);
    uintptr_t end_all = 0;
    uintptr_t end_records = 0;
    const Range* previous = nullptr;
    // Two running ends are kept, one for everything and one for records. After a record at 100 to
    // 140, anything starting at 120 fails against end_records. After shared data at 100 to 200, a
    // record starting at 120 fails against end_all, but more shared data there passes.
    for (const Range& range : m_ranges) {
        // Two entries may name the same list record, which Span then records twice. Only an exact
        // match of start, end and kind is let through; the same bytes used as a vertex list and as
        // an index list go on to the test below and fail.
        if (previous != nullptr && range.kind != kShared && previous->kind == range.kind &&
            previous->start == range.start && previous->end == range.end) {
            continue;
        }
        if (range.start < end_records || (range.kind != kShared && range.start < end_all)) {
            return Fail(KX_OBJECT_ERROR_LAYOUT,
                        "a list record shares bytes with another structure at offset %lld",
                        static_cast<long long>(range.start - reinterpret_cast<uintptr_t>(m_area->base)));
        }
        end_all = std::max(end_all, range.end);
        if (range.kind != kShared) {
            end_records = std::max(end_records, range.end);
        }
        previous = &range;
    }
    return true;
}

// Zeroes the words of each list that are filled at run time, so that values from the loaded data
// are not taken for live buffers. The object is const, but the records reached through its entries
// are written. CheckOverlaps has shown that these writes change no other checked structure.
void Checker::ClearRuntimeWords(const kxObject* object) {
    const kxEntry* vertex_lists = object->vertex_lists.get();
    for (int32_t i = 0; i < object->vertex_list_count; ++i) {
        if (kxVertexList* list = kxEntryVertexList(&vertex_lists[i])) {
            list->vertex_buffer = 0;
            list->declaration = 0;
            list->runtime_word = 0;
        }
    }
    const kxEntry* index_lists = object->index_lists.get();
    for (int32_t i = 0; i < object->index_list_count; ++i) {
        if (kxIndexList* list = kxEntryIndexList(&index_lists[i])) {
            list->index_buffer = 0;
        }
    }
}

int Checker::Run(kxObject* object) {
    // The order matters, as `||` stops at the first failure. The object is bounded before its
    // counts are read, the counts are tested before arrays are sized by them, and the lists and
    // overlaps come after what they build on.
    if (!Span(object, sizeof(kxObject), 1, alignof(kxObject), kShared, "object", 0) ||
        !Count(object->material_count, "materials", 0) ||
        !Count(object->vertex_list_count, "vertex lists", 0) ||
        !Count(object->index_list_count, "index lists", 0) || !Count(object->node_count, "nodes", 0) ||
        !Count(object->mesh_set_count, "mesh sets", 0) || !CheckMaterials(object) ||
        !CheckVertexLists(object) || !CheckIndexLists(object) || !CheckNodes(object) ||
        !CheckMeshSets(object) || !CheckOverlaps()) {
        return m_code;
    }
    // Reached only when everything has passed, so an object that is refused is left as it was
    // loaded.
    ClearRuntimeWords(object);
    return 1;
}

} // namespace

// Returns 1 for a valid object, otherwise one of the KX_OBJECT_ERROR codes after printing the
// reason. Pass a negative texture_count when the number of textures is not known. A valid object
// comes back with the runtime words of its lists cleared.
int kxValidateObject(const kxChunkArea* area, kxObject* object, int32_t texture_count) {
    if (area == nullptr || area->base == nullptr || object == nullptr) {
        OxPrintError("kxValidateObject: no object or no relocated data area");
        return KX_OBJECT_ERROR_ARGUMENT;
    }
    // The vectors in Checker can throw while growing. They grow during the checks, before the
    // runtime words are cleared, so running out of memory leaves the object unchanged.
    try {
        Checker checker(area, texture_count);
        return checker.Run(object);
    } catch (const std::bad_alloc&) {
        OxPrintError("kxValidateObject: no memory to check the object");
        return KX_OBJECT_ERROR_MEMORY;
    }
}
