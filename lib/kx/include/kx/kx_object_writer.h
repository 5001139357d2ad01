// Writes objects into chunk files as kx_object.h reads them.
//
// An object is described by value (kxObjectDesc) and appended to the open chunk of a kxChunkWriter
// (kx_file_writer.h), normally one begun with KX_TAG_NZOB. The writer lays the parts out in the order
// of a packed copy: the header, the material entries and each material (header, colour and state
// blocks at their first use, stages, then the stages' filter and level-of-detail records), the
// vertex-list entries and each list (record, palette, vertex data), the index-list entries and each
// list (record, strip lengths, indices), the nodes at a 16-byte aligned position, then the mesh-set
// array and each set's meshes and words. Every pointer word gets its offset-list entry.
//
// Fields are written as given, so that a test can write a file that the loader must refuse; the
// counts of the header and of the records are the sizes of the vectors unless a count says
// otherwise. Not thread safe.
#pragma once

#include "kx/kx_file_writer.h"
#include "kx/kx_object.h"

#include <cstdint>
#include <vector>

struct kxStageDesc {
    kxTextureStage stage{}; // its filter and level-of-detail words are ignored
    bool has_filter = false;
    kxFilterRecord filter{};
    bool has_lod = false;
    kxLodRecord lod{};
};

struct kxMaterialDesc {
    // KX_ENTRY_MATERIAL, with KX_ENTRY_MATERIAL_LONG for the header with the user-profile word; an
    // entry without KX_ENTRY_MATERIAL is written with these flags and a null record.
    uint32_t entry_flags = KX_ENTRY_MATERIAL;
    uint32_t flags = 0;
    uint32_t word4 = 0;
    int colours = -1; // index into kxObjectDesc::colour_blocks; -1 writes a null word
    int states = -1;  // index into kxObjectDesc::state_blocks; -1 writes a null word
    uint32_t kinds = 0;
    uint32_t user_profile = 0;
    std::vector<kxStageDesc> stages;
};

// One stream of a multi-stream record.
struct kxStreamDesc {
    uint32_t format = 0;
    int32_t element_size = 0;
    int32_t element_count = 0;
    std::vector<unsigned char> data; // empty writes a null word
};

struct kxVertexListDesc {
    // KX_ENTRY_LIST for a vertex list; a bit of KX_ENTRY_MULTISTREAM_MASK alone for a multi-stream
    // record (streams); any other value is written with a null record.
    uint32_t entry_flags = KX_ENTRY_LIST;
    uint32_t format = 0;
    uint32_t flags2 = 0;
    int32_t stride = 0;        // 0: kxCalcVertexSize(format, 1)
    int32_t vertex_count = -1; // -1: vertices.size() / stride
    std::vector<unsigned char> vertices;
    int32_t palette_count = -1; // -1: palette.size()
    std::vector<int32_t> palette;
    uint32_t runtime_word = 0;
    uint32_t runtime_flags = 0;
    uint32_t word44 = 0;
    kxStreamDesc streams[4];
};

struct kxIndexListDesc {
    // KX_ENTRY_LIST for a strip index list; KX_ENTRY_INDEX_STRIP_SET (strip_lengths, indices, width
    // indices per vertex), KX_ENTRY_INDEX_TABLE (width, indices as count x width values) or
    // KX_ENTRY_INDEX_TABLE_PAIR (as the table, then second_values) for the other kinds.
    uint32_t entry_flags = KX_ENTRY_LIST;
    uint32_t word0 = 0;
    int32_t index_count = -1; // strip lists: -1 writes indices.size(); tables: -1 writes size / width
    std::vector<uint16_t> strip_lengths;
    std::vector<uint16_t> indices;
    uint32_t runtime_flags = 0;
    uint32_t word28 = 0;
    int32_t width = 1;
    std::vector<uint16_t> second_values;
};

struct kxMeshSetDesc {
    uint32_t flags = 0;
    std::vector<kxMesh> meshes;
    std::vector<uint32_t> words;
};

struct kxObjectDesc {
    float sphere[4] = {0, 0, 0, 0};
    uint32_t word44 = 0;
    int32_t stat_word52 = 0;
    int32_t stat_word64 = 0;
    uint32_t flags = 0;
    uint32_t revision = 0;
    uint32_t reserved[3] = {0, 0, 0};
    std::vector<kxColourBlock> colour_blocks;
    std::vector<kxStateBlock> state_blocks;
    std::vector<kxMaterialDesc> materials;
    std::vector<kxVertexListDesc> vertex_lists;
    std::vector<kxIndexListDesc> index_lists;
    std::vector<kxNode> nodes;
    std::vector<kxMeshSetDesc> mesh_sets;
};

// Where the parts of a written object lie (data-area positions), for tests that change single words.
struct kxObjectLayout {
    uint32_t object = KX_WRITER_NO_POSITION;
    uint32_t material_entries = KX_WRITER_NO_POSITION; // entry arrays
    uint32_t vertex_list_entries = KX_WRITER_NO_POSITION;
    uint32_t index_list_entries = KX_WRITER_NO_POSITION;
    std::vector<uint32_t> materials;    // records (KX_WRITER_NO_POSITION for a null record)
    std::vector<uint32_t> vertex_lists; // records
    std::vector<uint32_t> index_lists;  // records
    uint32_t nodes = KX_WRITER_NO_POSITION;
    uint32_t mesh_sets = KX_WRITER_NO_POSITION;
    std::vector<uint32_t> meshes; // each set's mesh array
};

// Appends the object to the open chunk and makes it the chunk's payload. Answers the object's
// position, or KX_WRITER_NO_POSITION when the writer has no open chunk, the data would pass 2 GiB or
// a block index names no block.
uint32_t kxWriteObject(kxChunkWriter* writer, const kxObjectDesc& object, kxObjectLayout* layout = nullptr);

// A node at rest: no parent, child or sibling, no matrix slot, unit scale, identity inverse bind.
kxNode kxMakeNode();
