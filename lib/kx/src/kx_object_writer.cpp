// Writes objects into chunk files.
#include "kx/kx_object_writer.h"

#include <cstddef>

namespace {

// Serialises an object description into a chunk: each record is appended with its pointer fields
// zero, its data is appended after it, and the pointer words are then set to the resulting
// positions. Run writes the header first, because the later steps patch pointers inside it, then
// materials, vertex lists, index lists, nodes and mesh sets. The steps share one success flag;
// once it drops, nothing more is written and Run answers KX_WRITER_NO_POSITION. The positions are
// also recorded in the layout, whose per-entry lists keep the order of the description.
class ObjectWriter {
public:
    ObjectWriter(kxChunkWriter* writer, const kxObjectDesc& object, kxObjectLayout* layout)
        : m_w(writer), m_d(object), m_layout(layout) {}

    uint32_t Run();

private:
    // After a failure this writes nothing and answers KX_WRITER_NO_POSITION, so callers can go on
    // without checking each result.
    uint32_t Append(const void* bytes, size_t size, uint32_t alignment = 4) {
        const uint32_t at = m_ok ? m_w->Append(bytes, size, alignment) : KX_WRITER_NO_POSITION;
        m_ok = m_ok && at != KX_WRITER_NO_POSITION;
        return at;
    }
    // Appends the bytes and points the word at `slot` at them; nothing for no bytes.
    void AppendAt(uint32_t slot, const void* bytes, size_t size, uint32_t alignment = 4) {
        if (size == 0) {
            return;
        }
        Point(slot, Append(bytes, size, alignment));
    }
    // A target of KX_WRITER_NO_POSITION counts as a failure of the whole write, so callers must
    // not come here for data that is merely absent; AppendAt and the empty checks elsewhere filter
    // that out.
    void Point(uint32_t slot, uint32_t target) {
        m_ok = m_ok && target != KX_WRITER_NO_POSITION && m_w->SetPointer(slot, target) == 1;
    }
    void Patch32(uint32_t position, uint32_t value) { m_ok = m_ok && m_w->Patch32(position, value) == 1; }
    // An array of `count` 8-byte entries pointed at from `slot`; answers its position.
    uint32_t Entries(uint32_t slot, size_t count) {
        // No entries is not an error: the pointer in the header stays zero and m_ok is untouched.
        // The position returned is then unusable, but the callers' loops over the same count do
        // not run.
        if (count == 0) {
            return KX_WRITER_NO_POSITION;
        }
        // Reserves the array without source bytes; the caller fills each entry later, flags with
        // Patch32 and record pointer with Point.
        const uint32_t at = Append(nullptr, 8 * count);
        Point(slot, at);
        return at;
    }
    bool BlocksExist() const;

    void Materials(uint32_t object);
    void VertexLists(uint32_t object);
    void IndexLists(uint32_t object);
    void MeshSets(uint32_t object);

    kxChunkWriter* m_w;
    const kxObjectDesc& m_d;
    kxObjectLayout* m_layout;
    bool m_ok = true;
};

bool ObjectWriter::BlocksExist() const {
    // Index -1 means no block, so with two colour blocks -1, 0 and 1 pass and 2 fails. Checking
    // before anything is appended lets Materials index its position tables directly. Descriptions
    // whose entry holds no material are checked too.
    for (const kxMaterialDesc& material : m_d.materials) {
        if (material.colours < -1 || material.colours >= int(m_d.colour_blocks.size()) ||
            material.states < -1 || material.states >= int(m_d.state_blocks.size())) {
            return false;
        }
    }
    return true;
}

void ObjectWriter::Materials(uint32_t object) {
    const uint32_t entries = Entries(object + offsetof(kxObject, materials), m_d.materials.size());
    m_layout->material_entries = entries;
    // Where each shared block was written, or KX_WRITER_NO_POSITION while it has not been.
    // Materials naming the same block then point at one copy, and a block that no written material
    // names is left out.
    std::vector<uint32_t> colours(m_d.colour_blocks.size(), KX_WRITER_NO_POSITION);
    std::vector<uint32_t> states(m_d.state_blocks.size(), KX_WRITER_NO_POSITION);
    for (size_t i = 0; i < m_d.materials.size() && m_ok; ++i) {
        const kxMaterialDesc& desc = m_d.materials[i];
        // An entry is 8 bytes, the flags word followed by the pointer at +4: entry 2 starts at
        // entries + 16 and its pointer word is at entries + 20.
        const uint32_t entry = entries + uint32_t(8 * i);
        Patch32(entry, desc.entry_flags);
        if (!(desc.entry_flags & KX_ENTRY_MATERIAL)) {
            // The placeholder keeps layout->materials[i] matched to materials[i] of the
            // description.
            m_layout->materials.push_back(KX_WRITER_NO_POSITION);
            continue;
        }
        kxMaterial record{};
        record.flags = desc.flags;
        record.word4 = desc.word4;
        record.kinds = desc.kinds;
        record.stage_count = int32_t(desc.stages.size());
        record.user_profile = desc.user_profile;
        // The entry flag alone decides the size; without it, fields past KX_MATERIAL_SHORT_SIZE
        // are not written, whatever the description holds.
        const size_t size =
            (desc.entry_flags & KX_ENTRY_MATERIAL_LONG) ? sizeof record : KX_MATERIAL_SHORT_SIZE;
        const uint32_t at = Append(&record, size);
        m_layout->materials.push_back(at);
        Point(entry + 4, at);
        if (desc.colours >= 0) {
            // A reference, so that the position stored below is found by the next material using
            // this block.
            uint32_t& block = colours[size_t(desc.colours)];
            if (block == KX_WRITER_NO_POSITION) {
                block = Append(&m_d.colour_blocks[size_t(desc.colours)], sizeof(kxColourBlock));
            }
            Point(at + offsetof(kxMaterial, colours), block);
        }
        if (desc.states >= 0) {
            uint32_t& block = states[size_t(desc.states)];
            if (block == KX_WRITER_NO_POSITION) {
                block = Append(&m_d.state_blocks[size_t(desc.states)], sizeof(kxStateBlock));
            }
            Point(at + offsetof(kxMaterial, states), block);
        }
        if (desc.stages.empty()) {
            continue;
        }
        std::vector<kxTextureStage> stages(desc.stages.size());
        for (size_t s = 0; s < stages.size(); ++s) {
            // The copied stage may hold pointer values from the description. They are cleared so
            // that a stage without a filter or lod record is written with zero there, not with a
            // stale value.
            stages[s] = desc.stages[s].stage;
            stages[s].filter.SetRaw(0);
            stages[s].lod.SetRaw(0);
        }
        const uint32_t first = Append(stages.data(), stages.size() * sizeof(kxTextureStage));
        Point(at + offsetof(kxMaterial, stages), first);
        // Filter and lod records follow only after the whole stage array, which has to stay
        // contiguous for the stage offsets below.
        for (size_t s = 0; s < stages.size(); ++s) {
            const uint32_t stage = first + uint32_t(s * sizeof(kxTextureStage));
            if (desc.stages[s].has_filter) {
                AppendAt(stage + offsetof(kxTextureStage, filter), &desc.stages[s].filter,
                         sizeof(kxFilterRecord));
            }
            if (desc.stages[s].has_lod) {
                AppendAt(stage + offsetof(kxTextureStage, lod), &desc.stages[s].lod, sizeof(kxLodRecord));
            }
        }
    }
}

void ObjectWriter::VertexLists(uint32_t object) {
    const uint32_t entries = Entries(object + offsetof(kxObject, vertex_lists), m_d.vertex_lists.size());
    m_layout->vertex_list_entries = entries;
    for (size_t i = 0; i < m_d.vertex_lists.size() && m_ok; ++i) {
        const kxVertexListDesc& desc = m_d.vertex_lists[i];
        const uint32_t entry = entries + uint32_t(8 * i);
        Patch32(entry, desc.entry_flags);
        if (desc.entry_flags & KX_ENTRY_LIST) {
            kxVertexList record{};
            record.format = desc.format;
            record.flags2 = desc.flags2;
            // A stride of 0 asks for the size that the vertex format implies.
            record.stride = desc.stride != 0 ? desc.stride : int32_t(kxCalcVertexSize(desc.format, 1));
            // A negative count is derived from the data: 100 bytes at stride 32 give 3 vertices,
            // though all 100 bytes are still written. With a stride of 0 or less the negative
            // count is stored as it is, which avoids dividing by zero.
            record.vertex_count = desc.vertex_count >= 0 || record.stride <= 0
                                      ? desc.vertex_count
                                      : int32_t(desc.vertices.size() / size_t(record.stride));
            // A count given explicitly is stored even if it differs from the palette size; the
            // bytes written follow the palette itself.
            record.palette_count =
                desc.palette_count >= 0 ? desc.palette_count : int32_t(desc.palette.size());
            record.runtime_word = desc.runtime_word;
            record.runtime_flags = desc.runtime_flags;
            record.word44 = desc.word44;
            const uint32_t at = Append(&record, sizeof record);
            m_layout->vertex_lists.push_back(at);
            Point(entry + 4, at);
            AppendAt(at + offsetof(kxVertexList, palette), desc.palette.data(), 4 * desc.palette.size());
            AppendAt(at + offsetof(kxVertexList, vertices), desc.vertices.data(), desc.vertices.size());
        } else if (desc.entry_flags & KX_ENTRY_MULTISTREAM_MASK) {
            // Reached only when KX_ENTRY_LIST is clear, the same precedence as in
            // kxGetVertexEntryKind. Element sizes and counts are stored as given, not derived from
            // the data.
            kxMultiStreamList record{};
            for (int s = 0; s < 4; ++s) {
                record.streams[s].format = desc.streams[s].format;
                record.streams[s].element_size = desc.streams[s].element_size;
                record.streams[s].element_count = desc.streams[s].element_count;
            }
            const uint32_t at = Append(&record, sizeof record);
            m_layout->vertex_lists.push_back(at);
            Point(entry + 4, at);
            // The record holds four streams in a row, so the data pointer of stream s lies s whole
            // kxVertexStream sizes further on; a stream without data keeps a zero pointer.
            for (int s = 0; s < 4; ++s) {
                AppendAt(at + uint32_t(s * sizeof(kxVertexStream) + offsetof(kxVertexStream, data)),
                         desc.streams[s].data.data(), desc.streams[s].data.size());
            }
        } else {
            m_layout->vertex_lists.push_back(KX_WRITER_NO_POSITION);
        }
    }
}

void ObjectWriter::IndexLists(uint32_t object) {
    const uint32_t entries = Entries(object + offsetof(kxObject, index_lists), m_d.index_lists.size());
    m_layout->index_list_entries = entries;
    for (size_t i = 0; i < m_d.index_lists.size() && m_ok; ++i) {
        const kxIndexListDesc& desc = m_d.index_lists[i];
        const uint32_t entry = entries + uint32_t(8 * i);
        Patch32(entry, desc.entry_flags);
        // Used only as a divisor, so a width of 0 or less cannot divide by zero; the records store
        // desc.width unchanged.
        const int32_t width = desc.width > 0 ? desc.width : 1;
        if (desc.entry_flags & KX_ENTRY_LIST) {
            kxIndexList record{};
            record.word0 = desc.word0;
            record.index_count = desc.index_count >= 0 ? desc.index_count : int32_t(desc.indices.size());
            record.strip_count = int32_t(desc.strip_lengths.size());
            record.runtime_flags = desc.runtime_flags;
            record.word28 = desc.word28;
            const uint32_t at = Append(&record, sizeof record);
            m_layout->index_lists.push_back(at);
            Point(entry + 4, at);
            // Strip lengths and indices are 16-bit values, hence two bytes each.
            AppendAt(at + offsetof(kxIndexList, strip_lengths), desc.strip_lengths.data(),
                     2 * desc.strip_lengths.size());
            AppendAt(at + offsetof(kxIndexList, indices), desc.indices.data(), 2 * desc.indices.size());
        } else if (desc.entry_flags & KX_ENTRY_INDEX_STRIP_SET) {
            // This kind gets no index total: desc.index_count is not used here.
            kxIndexStripSet record{};
            record.word0 = desc.word0;
            record.indices_per_vertex = desc.width;
            record.strip_count = int32_t(desc.strip_lengths.size());
            const uint32_t at = Append(&record, sizeof record);
            m_layout->index_lists.push_back(at);
            Point(entry + 4, at);
            AppendAt(at + offsetof(kxIndexStripSet, strip_lengths), desc.strip_lengths.data(),
                     2 * desc.strip_lengths.size());
            AppendAt(at + offsetof(kxIndexStripSet, indices), desc.indices.data(), 2 * desc.indices.size());
        } else if (desc.entry_flags & (KX_ENTRY_INDEX_TABLE | KX_ENTRY_INDEX_TABLE_PAIR)) {
            // With both table flags set the single table wins, as in kxGetIndexEntryKind.
            const bool pair = !(desc.entry_flags & KX_ENTRY_INDEX_TABLE);
            kxIndexTablePair record{};
            record.word0 = desc.word0;
            record.width = desc.width;
            // Counts rows rather than single values: 12 indices at width 3 give 4.
            record.count =
                desc.index_count >= 0 ? desc.index_count : int32_t(desc.indices.size() / size_t(width));
            record.second_count = int32_t(desc.second_values.size() / size_t(width));
            // A single table is written as the leading bytes of the pair record, and its values
            // pointer is located below with the pair's offset. kxIndexTable must therefore stay
            // laid out as the start of kxIndexTablePair.
            const uint32_t at = Append(&record, pair ? sizeof(kxIndexTablePair) : sizeof(kxIndexTable));
            m_layout->index_lists.push_back(at);
            Point(entry + 4, at);
            AppendAt(at + offsetof(kxIndexTablePair, values), desc.indices.data(), 2 * desc.indices.size());
            if (pair) {
                AppendAt(at + offsetof(kxIndexTablePair, second_values), desc.second_values.data(),
                         2 * desc.second_values.size());
            }
        } else {
            m_layout->index_lists.push_back(KX_WRITER_NO_POSITION);
        }
    }
}

void ObjectWriter::MeshSets(uint32_t object) {
    if (m_d.mesh_sets.empty()) {
        return;
    }
    // The set records are built and appended as one block, because they must be adjacent; their
    // meshes and words come afterwards and are pointed at from each set.
    std::vector<kxMeshSet> sets(m_d.mesh_sets.size());
    for (size_t i = 0; i < sets.size(); ++i) {
        sets[i] = kxMeshSet{};
        sets[i].flags = m_d.mesh_sets[i].flags;
        sets[i].mesh_count = int32_t(m_d.mesh_sets[i].meshes.size());
        sets[i].word_count = int32_t(m_d.mesh_sets[i].words.size());
    }
    const uint32_t array = Append(sets.data(), sets.size() * sizeof(kxMeshSet));
    m_layout->mesh_sets = array;
    Point(object + offsetof(kxObject, mesh_sets), array);
    for (size_t i = 0; i < sets.size() && m_ok; ++i) {
        const kxMeshSetDesc& desc = m_d.mesh_sets[i];
        const uint32_t set = array + uint32_t(i * sizeof(kxMeshSet));
        // Not done through AppendAt because the layout needs the position. An empty set records
        // KX_WRITER_NO_POSITION and skips Point, which would otherwise fail the write.
        const uint32_t meshes = desc.meshes.empty()
                                    ? KX_WRITER_NO_POSITION
                                    : Append(desc.meshes.data(), desc.meshes.size() * sizeof(kxMesh));
        m_layout->meshes.push_back(meshes);
        if (!desc.meshes.empty()) {
            Point(set + offsetof(kxMeshSet, meshes), meshes);
        }
        AppendAt(set + offsetof(kxMeshSet, words), desc.words.data(), 4 * desc.words.size());
    }
}

uint32_t ObjectWriter::Run() {
    if (!BlocksExist()) {
        return KX_WRITER_NO_POSITION;
    }
    kxObject header{};
    for (int i = 0; i < 4; ++i) {
        header.sphere[i] = m_d.sphere[i];
    }
    header.material_count = int32_t(m_d.materials.size());
    header.vertex_list_count = int32_t(m_d.vertex_lists.size());
    header.index_list_count = int32_t(m_d.index_lists.size());
    header.node_count = int32_t(m_d.nodes.size());
    header.word44 = m_d.word44;
    header.stat_word52 = m_d.stat_word52;
    header.mesh_set_count = int32_t(m_d.mesh_sets.size());
    header.stat_word64 = m_d.stat_word64;
    header.flags = m_d.flags;
    header.revision = m_d.revision;
    for (int i = 0; i < 3; ++i) {
        header.reserved[i] = m_d.reserved[i];
    }
    // The position is needed by every later step, since each one patches a pointer field inside
    // this header.
    const uint32_t object = Append(&header, sizeof header);
    if (!m_ok || m_w->SetPayload(object) != 1) {
        return KX_WRITER_NO_POSITION;
    }
    m_layout->object = object;
    Materials(object);
    VertexLists(object);
    IndexLists(object);
    if (!m_d.nodes.empty()) {
        // Nodes are the one array aligned to 16 bytes; the other appends use the default of 4.
        const uint32_t nodes = Append(m_d.nodes.data(), m_d.nodes.size() * sizeof(kxNode), 16);
        m_layout->nodes = nodes;
        Point(object + offsetof(kxObject, nodes), nodes);
    }
    MeshSets(object);
    // On a late failure, what was already appended is not taken back here and the layout may be
    // partly filled, so only the returned position tells whether the object is complete.
    return m_ok ? object : KX_WRITER_NO_POSITION;
}

} // namespace

uint32_t kxWriteObject(kxChunkWriter* writer, const kxObjectDesc& object, kxObjectLayout* layout) {
    if (writer == nullptr) {
        return KX_WRITER_NO_POSITION;
    }
    kxObjectLayout local;
    kxObjectLayout* out = layout != nullptr ? layout : &local;
    *out = kxObjectLayout{};
    return ObjectWriter(writer, object, out).Run();
}

kxNode kxMakeNode() {
    kxNode node{};
    // Zero is itself a valid index, so a zeroed node would refer to entry 0; -1 marks these fields
    // as unset.
    node.matrix_index = -1;
    node.parent = -1;
    node.child = -1;
    node.sibling = -1;
    for (int i = 0; i < 3; ++i) {
        node.scale[i] = 1.0f;
    }
    for (int i = 0; i < 4; ++i) {
        // Steps of 5 hit elements 0, 5, 10 and 15, the diagonal of a 4x4 matrix, which makes it
        // the identity.
        node.inverse_bind[i * 5] = 1.0f;
    }
    return node;
}
