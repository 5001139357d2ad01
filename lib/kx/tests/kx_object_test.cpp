/*
 * Builds a sample model in memory, writes it as a chunk file and follows it through relocation,
 * validation, cloning, copying, the making of device buffers and the cache of vertex declarations.
 * SampleObject gives the description, WriteFile turns it into bytes, with an optional patch for
 * damage a description cannot express, and Load relocates those bytes, finds the object and
 * validates it. The object points into storage held by Loaded, so that has to stay alive as long
 * as the object is used. Clones and copies go into a Block with guard bytes and are compared part
 * by part with their source. Tests that make buffers set up a device first and release the buffers
 * by hand before it goes.
 */
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"
#include "kx/kx_object.h"
#include "kx/kx_object_writer.h"
#include "kx_device_testing.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// File bytes in 4-byte aligned storage, as a loader holds them.
class Image {
public:
    // The added word rounds the size up and gives even an empty file one word, so data() always
    // has storage to point to.
    explicit Image(const Bytes& bytes) : m_words(bytes.size() / 4 + 1), m_size(bytes.size()) {
        // The data pointer of an empty vector may be null, which memcpy must not be given. The
        // truncation test starts with a file of no bytes.
        if (!bytes.empty()) {
            std::memcpy(m_words.data(), bytes.data(), bytes.size());
        }
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_words.data()); }
    // The size of the file without the padding: 5 bytes lie in two words, but the loader is told
    // 5.
    size_t size() const { return m_size; }

private:
    std::vector<uint32_t> m_words;
    size_t m_size;
};

// Byte i is the seed plus 7i, modulo 256: seed 1 gives 1, 8, 15 and so on. Neighbouring bytes
// differ, and each part of the sample has its own seed, so data that is shifted or taken from
// another part does not compare equal.
Bytes Pattern(size_t size, unsigned char seed) {
    Bytes bytes(size);
    for (size_t i = 0; i < size; ++i) {
        bytes[i] = static_cast<unsigned char>(seed + i * 7);
    }
    return bytes;
}

// The indices are stored unchecked, so the bad-file cases can use values that validation must
// refuse. A matrix index of -1 is accepted, while -1 for the node is an error.
kxMesh Mesh(int32_t node, int32_t matrix, int32_t material, int32_t vertex_list, int32_t index_list) {
    kxMesh mesh{};
    mesh.sphere[3] = 1.0f;
    mesh.node = node;
    mesh.matrix_index = matrix;
    mesh.material = material;
    mesh.vertex_list = vertex_list;
    mesh.index_list = index_list;
    return mesh;
}

// 12 bytes of position, 12 of normal, 4 of colour and 8 for one pair of float texture coordinates.
constexpr uint32_t kRigidFormat = KX_VF_NORMAL | KX_VF_COLOR0 | (1u << KX_VF_TEXSET_SHIFT); // 36 bytes
// 12 bytes of position, 12 of blend weights, 4 of blend indices and 12 of normal. Without the
// blend elements 24 bytes remain.
constexpr uint32_t kSkinnedFormat = KX_VF_SKINNED | KX_VF_BLEND_INDICES | KX_VF_NORMAL;     // 40 bytes
// The stages of the sample use textures 0 and 1, so 2 is the first index that validation refuses.
constexpr int32_t kTextures = 2;

// A model with every kind of part: three nodes, four material entries (two share a colour block, one
// has the long header and stages with filter and level-of-detail records, one is not a material), a
// rigid and a skinned vertex list, a multi-stream record and an entry of no kind, two strip index
// lists and one of each other index kind, and a rigid and a skinned mesh set.
kxObjectDesc SampleObject() {
    kxObjectDesc d;
    d.sphere[0] = 1.0f;
    d.sphere[3] = 5.0f;
    d.word44 = 0x44;
    d.stat_word52 = 52;
    d.stat_word64 = 64;
    // After loading, the flags must read 0x10003: the two low bits and
    // KX_OBJECT_NO_DEVICE_BUFFERS.
    d.flags = 0x3 | KX_OBJECT_NO_DEVICE_BUFFERS;
    d.revision = 3;
    d.reserved[0] = 0x76;
    d.reserved[2] = 0x84;

    kxColourBlock colours{};
    colours.diffuse[0] = 0.5f;
    colours.diffuse[3] = 1.0f;
    colours.shininess = 8.0f;
    // The block is copied into the list, then edited and added again. The second one keeps the
    // diffuse colour and the shininess and differs in its flags and specular scale.
    d.colour_blocks.push_back(colours);
    colours.flags = 2;
    colours.specular_scale = 0.25f;
    d.colour_blocks.push_back(colours);
    kxStateBlock states{};
    states.flags = 0x19;
    states.src_blend = 5;
    states.dest_blend = 6;
    states.alpha_ref = 128;
    d.state_blocks.push_back(states);

    // This one has no stages. It also serves as the base of the next material, which is how the
    // two come to share colour block 0 and state block 0.
    kxMaterialDesc plain;
    plain.colours = 0;
    plain.states = 0;
    d.materials.push_back(plain);
    kxMaterialDesc one_stage = plain;
    one_stage.flags = 0x104;
    kxStageDesc base;
    base.stage.flags = 0x2;
    base.stage.texture_index = 0;
    base.stage.scale[0] = base.stage.scale[1] = 1.0f;
    one_stage.stages.push_back(base);
    one_stage.kinds = 0x2;
    d.materials.push_back(one_stage);
    kxMaterialDesc long_header;
    // The long header is what gives a material its user_profile; the comparison reads that field
    // only when this flag is set.
    long_header.entry_flags = KX_ENTRY_MATERIAL | KX_ENTRY_MATERIAL_LONG;
    long_header.colours = 1;
    long_header.states = 0;
    long_header.user_profile = 0x55;
    // 0x6 joins the flags 0x2 and 0x4 of its two stages, as the 0x2 of the material before matches
    // its only stage.
    long_header.kinds = 0x6;
    kxStageDesc filtered = base;
    filtered.stage.texture_index = 1;
    // One stage has a filter record and no level-of-detail record, the other the reverse, so each
    // pointer is tested both set and null.
    filtered.has_filter = true;
    filtered.filter = kxFilterRecord{2, 2, 1, 4};
    kxStageDesc decal = base;
    decal.stage.flags = 0x4;
    decal.has_lod = true;
    decal.lod = kxLodRecord{3, -0.5f};
    long_header.stages = {filtered, decal};
    d.materials.push_back(long_header);
    kxMaterialDesc not_a_material;
    // These flags lack the material bit, so looking the entry up as a material gives null. The
    // flags must still survive loading and copying.
    not_a_material.entry_flags = 0x1234;
    d.materials.push_back(not_a_material);

    kxVertexListDesc rigid;
    rigid.format = kRigidFormat;
    // Four vertices of 36 bytes, 144 in all; the buffer tests expect this number.
    rigid.vertices = Pattern(4 * 36, 1);
    // The run-time words are non-zero on purpose. Loading must clear the first and leave the flags
    // below it as they are, which zeros would not show.
    rigid.runtime_word = 0x36;
    rigid.runtime_flags = 0x40;
    rigid.word44 = 0x2C;
    d.vertex_lists.push_back(rigid);
    kxVertexListDesc skinned;
    skinned.format = kSkinnedFormat;
    skinned.vertices = Pattern(3 * 40, 2);
    // Palette entries name nodes, so with three nodes 0 and 2 are in range and 3 is not.
    skinned.palette = {0, 2};
    skinned.runtime_word = 0x37;
    skinned.runtime_flags = 0x41;
    d.vertex_lists.push_back(skinned);
    kxVertexListDesc streams;
    streams.entry_flags = 0x00010000;
    // A stream gives its format, element size, element count and data: 12 x 2 makes the 24 bytes
    // here and 4 x 2 the 8 below. Stream 2 stays at its defaults, and stream 3 has a count of 5
    // without data, which must load and copy as it stands.
    streams.streams[0] = kxStreamDesc{1, 12, 2, Pattern(24, 3)};
    streams.streams[1] = kxStreamDesc{8, 4, 2, Pattern(8, 4)};
    streams.streams[3] = kxStreamDesc{32, 8, 5, {}};
    d.vertex_lists.push_back(streams);
    kxVertexListDesc nothing;
    // Neither a list nor a multi-stream record: an entry like this has a null record pointer.
    nothing.entry_flags = 0x0100;
    d.vertex_lists.push_back(nothing);

    kxIndexListDesc quad;
    quad.word0 = 0x10;
    quad.strip_lengths = {4};
    // The highest index is 3, which fits the four rigid vertices but not the three skinned ones.
    // The validation tests rely on that.
    quad.indices = {0, 1, 2, 3};
    quad.word28 = 0x1C;
    d.index_lists.push_back(quad);
    kxIndexListDesc triangle;
    triangle.strip_lengths = {3};
    triangle.indices = {0, 1, 2};
    d.index_lists.push_back(triangle);
    kxIndexListDesc strip_set;
    strip_set.entry_flags = 0x00010000;
    // Each place in a strip has two values, so one strip of 3 needs six indices.
    strip_set.width = 2;
    strip_set.strip_lengths = {3};
    strip_set.indices = {1, 2, 3, 4, 5, 6};
    d.index_lists.push_back(strip_set);
    kxIndexListDesc table;
    table.entry_flags = 0x00040000;
    // Rows of three values: the six below make two rows.
    table.width = 3;
    table.indices = {7, 8, 9, 10, 11, 12};
    d.index_lists.push_back(table);
    kxIndexListDesc pair;
    pair.entry_flags = 0x00100000;
    pair.width = 2;
    pair.indices = {13, 14, 15, 16};
    // Both arrays share the width of 2, so the four first values are two rows and these two are
    // one.
    pair.second_values = {17, 18};
    d.index_lists.push_back(pair);

    // The root leads to node 1 by its child link and node 1 to node 2 by its sibling link. Parents
    // lie before a node, children and siblings after it, as validation demands.
    kxNode root = kxMakeNode();
    root.child = 1;
    kxNode left = kxMakeNode();
    left.parent = 0;
    left.sibling = 2;
    left.matrix_index = 0;
    left.translation[0] = 2.0f;
    kxNode right = kxMakeNode();
    right.parent = 0;
    right.matrix_index = 1;
    right.radius = 3.0f;
    d.nodes = {root, left, right};

    kxMeshSetDesc rigid_set;
    rigid_set.flags = 0x101;
    // The third mesh names the entry that is not a material, the multi-stream list and the strip
    // set. All three are allowed.
    rigid_set.meshes = {Mesh(1, 1, 0, 0, 0), Mesh(2, -1, 1, 0, 0), Mesh(0, -1, 3, 2, 2)};
    d.mesh_sets.push_back(rigid_set);
    kxMeshSetDesc skinned_set;
    skinned_set.flags = 0x202;
    // The skinned mesh pairs the three skinned vertices with the triangle list, whose indices stay
    // below 3.
    skinned_set.meshes = {Mesh(0, -1, 2, 1, 1)};
    skinned_set.words = {7, 8, 9};
    d.mesh_sets.push_back(skinned_set);
    return d;
}

Bytes WriteFile(const kxObjectDesc& desc,
                const std::function<void(kxChunkWriter&, const kxObjectLayout&)>& patch = nullptr) {
    kxChunkWriter w;
    w.BeginChunk(KX_TAG_NZOB);
    kxObjectLayout layout;
    EXPECT_NE(kxWriteObject(&w, desc, &layout), KX_WRITER_NO_POSITION);
    // The patch runs after the parts are placed, so the layout can tell it where they lie, and
    // before Build, so its changes reach the finished file.
    if (patch) {
        patch(w, layout);
    }
    return w.Build();
}

// kInPlace relocates the file where it lies; kCopy leaves the image alone and relocates into
// separate storage.
enum class Form { kInPlace, kCopy };

// A loaded model file: relocated, container validated, the object found and validated.
struct Loaded {
    explicit Loaded(const Bytes& file) : image(file) {}
    Image image;
    // Filled only for Form::kCopy, where the area and the object point here instead of into the
    // image.
    std::vector<uint32_t> copy;
    kxChunkArea area{};
    kxObject* object = nullptr;
    int result = 0; // of the object's validation
};

// Relocates, validates the container, looks the object up and validates it, in that order, since
// each step relies on the one before. The verdict on the object is stored, not checked, so that
// tests of bad files can use the same path.
std::unique_ptr<Loaded> Load(const Bytes& file, Form form = Form::kInPlace, int32_t textures = kTextures) {
    auto loaded = std::make_unique<Loaded>(file);
    Image& image = loaded->image;
    if (form == Form::kInPlace) {
        EXPECT_EQ(kxRelocateChunkFile(image.data(), image.size(), &loaded->area), 1);
    } else {
        // The storage is sized in whole words and its capacity passed on in bytes, so the
        // relocation is told of up to four bytes more than it asked for.
        loaded->copy.resize(kxGetChunkCopySize(image.data(), image.size()) / 4 + 1);
        EXPECT_EQ(kxRelocateChunkCopy(image.data(), image.size(), loaded->copy.data(),
                                      loaded->copy.size() * 4, &loaded->area),
                  1);
    }
    EXPECT_EQ(kxValidateChunkFile(&loaded->area), 1);
    void* payload = nullptr;
    const uint32_t tag = KX_TAG_NZOB;
    void** outputs[1] = {&payload};
    EXPECT_EQ(kxFindChunks(&loaded->area, &tag, outputs, 1), 1);
    loaded->object = static_cast<kxObject*>(payload);
    // Without an object chunk there is nothing to validate, so -100 stands in for a result and the
    // validator is not called with null.
    loaded->result = payload ? kxValidateObject(&loaded->area, loaded->object, textures) : -100;
    return loaded;
}

// Gives null for an entry that is not a plain vertex list, such as the multi-stream record at
// index 2 of the sample.
const kxVertexList* VertexList(const kxObject* object, int i) {
    return kxEntryVertexList(&object->vertex_lists.get()[i]);
}
const kxIndexList* IndexList(const kxObject* object, int i) {
    return kxEntryIndexList(&object->index_lists.get()[i]);
}
const kxMaterial* Material(const kxObject* object, int i) {
    return kxEntryMaterial(&object->materials.get()[i]);
}

bool SameBytes(const void* a, const void* b, size_t size) {
    // Two empty arrays are equal even when both pointers are null, as with a list that has no
    // palette. With a size above 0, a null on either side counts as a difference.
    if (size == 0) {
        return true;
    }
    return a != nullptr && b != nullptr && std::memcmp(a, b, size) == 0;
}

// Compares two objects part by part through their own pointers: every count, word and array, the
// sharing of colour and state blocks, and the records that hold no run-time state.
void ExpectSameObject(const kxObject* a, const kxObject* b) {
    // A failed ASSERT leaves this function only; the test that called it goes on.
    ASSERT_TRUE(SameBytes(a->sphere, b->sphere, 16));
    EXPECT_EQ(a->word44, b->word44);
    EXPECT_EQ(a->stat_word52, b->stat_word52);
    EXPECT_EQ(a->stat_word64, b->stat_word64);
    EXPECT_EQ(a->flags, b->flags);
    EXPECT_EQ(a->revision, b->revision);
    EXPECT_TRUE(SameBytes(a->reserved, b->reserved, 12));

    ASSERT_EQ(a->material_count, b->material_count);
    for (int i = 0; i < a->material_count; ++i) {
        const kxMaterial* ma = Material(a, i);
        const kxMaterial* mb = Material(b, i);
        // Both must be materials or neither, so the other side can be used without a check once
        // this has passed.
        ASSERT_EQ(ma == nullptr, mb == nullptr) << "material " << i;
        if (ma == nullptr) {
            EXPECT_EQ(a->materials.get()[i].flags, b->materials.get()[i].flags);
            continue;
        }
        const bool long_header = a->materials.get()[i].flags & KX_ENTRY_MATERIAL_LONG;
        // The second object's flags are compared with fixed values, not with the first object's: a
        // copied material entry carries the material bit, plus the long-header bit where it
        // applies.
        EXPECT_EQ(b->materials.get()[i].flags, long_header ? 0x30000000u : 0x10000000u);
        EXPECT_EQ(ma->flags, mb->flags);
        EXPECT_EQ(ma->word4, mb->word4);
        EXPECT_EQ(ma->kinds, mb->kinds);
        if (long_header) {
            EXPECT_EQ(ma->user_profile, mb->user_profile);
        }
        EXPECT_TRUE(SameBytes(ma->colours.get(), mb->colours.get(), sizeof(kxColourBlock)));
        EXPECT_TRUE(SameBytes(ma->states.get(), mb->states.get(), sizeof(kxStateBlock)));
        // Equal contents do not prove that sharing was kept, so each material is compared with all
        // earlier ones: two blocks must be the same block in the copy exactly when they are in the
        // source. In the sample materials 0 and 1 share their colours, while 0 and 2 do not.
        for (int j = 0; j < i; ++j) {
            const kxMaterial* ka = Material(a, j);
            const kxMaterial* kb = Material(b, j);
            if (ka != nullptr) {
                EXPECT_EQ(ka->colours.get() == ma->colours.get(), kb->colours.get() == mb->colours.get());
                EXPECT_EQ(ka->states.get() == ma->states.get(), kb->states.get() == mb->states.get());
            }
        }
        ASSERT_EQ(ma->stage_count, mb->stage_count);
        for (int s = 0; s < ma->stage_count; ++s) {
            const kxTextureStage& sa = ma->stages.get()[s];
            const kxTextureStage& sb = mb->stages.get()[s];
            // The bytes before the filter pointer and the 16 from replacement on are compared
            // directly. The filter and level-of-detail pointers differ between two objects, so
            // they are followed below.
            EXPECT_TRUE(SameBytes(&sa, &sb, offsetof(kxTextureStage, filter)));
            EXPECT_TRUE(SameBytes(&sa.replacement, &sb.replacement, 16));
            EXPECT_EQ(sa.filter.IsNull(), sb.filter.IsNull());
            EXPECT_EQ(sa.lod.IsNull(), sb.lod.IsNull());
            EXPECT_TRUE(sa.filter.IsNull() || SameBytes(sa.filter.get(), sb.filter.get(), 8));
            EXPECT_TRUE(sa.lod.IsNull() || SameBytes(sa.lod.get(), sb.lod.get(), 8));
        }
    }

    ASSERT_EQ(a->vertex_list_count, b->vertex_list_count);
    for (int i = 0; i < a->vertex_list_count; ++i) {
        const kxEntry& ea = a->vertex_lists.get()[i];
        const kxEntry& eb = b->vertex_lists.get()[i];
        EXPECT_EQ(ea.flags, eb.flags);
        if (const kxVertexList* la = kxEntryVertexList(&ea)) {
            const kxVertexList* lb = kxEntryVertexList(&eb);
            // Only the fields ahead of the vertex pointer are compared in one go. What follows
            // includes pointers and run-time words, which a copy may rightly have different.
            EXPECT_TRUE(SameBytes(la, lb, offsetof(kxVertexList, vertices)));
            EXPECT_EQ(la->palette_count, lb->palette_count);
            EXPECT_EQ(la->word44, lb->word44);
            EXPECT_TRUE(SameBytes(la->palette.get(), lb->palette.get(), 4 * size_t(la->palette_count)));
            // An object copied with KX_COPY_NO_VERTEX_DATA has no vertices of its own, so they are
            // compared only where they exist.
            if (!lb->vertices.IsNull()) {
                EXPECT_TRUE(SameBytes(la->vertices.get(), lb->vertices.get(),
                                      size_t(la->stride) * size_t(la->vertex_count)));
            }
        } else if (ea.flags & KX_ENTRY_MULTISTREAM_MASK) {
            const kxMultiStreamList* la = static_cast<const kxMultiStreamList*>(ea.record.get());
            const kxMultiStreamList* lb = static_cast<const kxMultiStreamList*>(eb.record.get());
            for (int s = 0; s < 4; ++s) {
                // The 12 bytes ahead of the data pointer: format, element size and element count.
                EXPECT_TRUE(SameBytes(&la->streams[s], &lb->streams[s], 12));
                EXPECT_EQ(la->streams[s].data.IsNull(), lb->streams[s].data.IsNull());
                EXPECT_TRUE(
                    la->streams[s].data.IsNull() ||
                    SameBytes(la->streams[s].data.get(), lb->streams[s].data.get(),
                              size_t(la->streams[s].element_size) * size_t(la->streams[s].element_count)));
            }
        } else {
            // An entry of no kind must not point at anything in the second object.
            EXPECT_TRUE(eb.record.IsNull());
        }
    }

    ASSERT_EQ(a->index_list_count, b->index_list_count);
    for (int i = 0; i < a->index_list_count; ++i) {
        const kxEntry& ea = a->index_lists.get()[i];
        const kxEntry& eb = b->index_lists.get()[i];
        EXPECT_EQ(ea.flags, eb.flags);
        if (const kxIndexList* la = kxEntryIndexList(&ea)) {
            const kxIndexList* lb = kxEntryIndexList(&eb);
            EXPECT_TRUE(SameBytes(la, lb, 12));
            EXPECT_EQ(la->word28, lb->word28);
            EXPECT_TRUE(
                SameBytes(la->strip_lengths.get(), lb->strip_lengths.get(), 2 * size_t(la->strip_count)));
            EXPECT_TRUE(SameBytes(la->indices.get(), lb->indices.get(), 2 * size_t(la->index_count)));
        } else if (ea.flags & KX_ENTRY_INDEX_STRIP_SET) {
            const kxIndexStripSet* sa = static_cast<const kxIndexStripSet*>(ea.record.get());
            const kxIndexStripSet* sb = static_cast<const kxIndexStripSet*>(eb.record.get());
            EXPECT_TRUE(SameBytes(sa, sb, 12));
            size_t total = 0;
            // The record holds no total, so it is summed from the strips: one strip of 3 with two
            // indices per vertex makes 6 values, 12 bytes.
            for (int s = 0; s < sa->strip_count; ++s) {
                total += sa->strip_lengths.get()[s];
            }
            EXPECT_TRUE(
                SameBytes(sa->strip_lengths.get(), sb->strip_lengths.get(), 2 * size_t(sa->strip_count)));
            EXPECT_TRUE(
                SameBytes(sa->indices.get(), sb->indices.get(), 2 * total * size_t(sa->indices_per_vertex)));
        } else if (ea.flags & (KX_ENTRY_INDEX_TABLE | KX_ENTRY_INDEX_TABLE_PAIR)) {
            // A single table is read through the pair type as well, because the fields used for
            // both lie at the same places. The second array is touched only when the table flag is
            // clear.
            const kxIndexTablePair* ta = static_cast<const kxIndexTablePair*>(ea.record.get());
            const kxIndexTablePair* tb = static_cast<const kxIndexTablePair*>(eb.record.get());
            EXPECT_TRUE(SameBytes(ta, tb, 12));
            const size_t row = 2 * size_t(ta->width);
            EXPECT_TRUE(SameBytes(ta->values.get(), tb->values.get(), row * size_t(ta->count)));
            if (!(ea.flags & KX_ENTRY_INDEX_TABLE)) {
                EXPECT_EQ(ta->second_count, tb->second_count);
                EXPECT_TRUE(SameBytes(ta->second_values.get(), tb->second_values.get(),
                                      row * size_t(ta->second_count)));
            }
        } else {
            EXPECT_TRUE(eb.record.IsNull());
        }
    }

    ASSERT_EQ(a->node_count, b->node_count);
    // Nodes, and the meshes further down, link by index and hold no pointers, so whole arrays can
    // be compared byte by byte.
    EXPECT_TRUE(SameBytes(a->nodes.get(), b->nodes.get(), sizeof(kxNode) * size_t(a->node_count)));
    ASSERT_EQ(a->mesh_set_count, b->mesh_set_count);
    for (int i = 0; i < a->mesh_set_count; ++i) {
        const kxMeshSet& sa = a->mesh_sets.get()[i];
        const kxMeshSet& sb = b->mesh_sets.get()[i];
        EXPECT_EQ(sa.flags, sb.flags);
        ASSERT_EQ(sa.mesh_count, sb.mesh_count);
        ASSERT_EQ(sa.word_count, sb.word_count);
        EXPECT_TRUE(SameBytes(sa.meshes.get(), sb.meshes.get(), sizeof(kxMesh) * size_t(sa.mesh_count)));
        EXPECT_TRUE(SameBytes(sa.words.get(), sb.words.get(), 4 * size_t(sa.word_count)));
    }
}

// A 16-byte aligned block with `offset` bytes before the part handed out, and guard bytes behind.
class Block {
public:
    Block(size_t size, size_t offset)
        : m_storage((size + offset + 64) / 16 + 1), m_offset(offset), m_size(size) {
        // Every byte starts as 0xCD, so a write past the part handed out changes the guard. The
        // sum in the constructor leaves at least 64 bytes behind that part: for 100 bytes at
        // offset 4 it takes 168 / 16 + 1 = 11 units, which is 176 bytes.
        std::memset(m_storage.data(), 0xCD, m_storage.size() * 16);
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_storage.data()) + m_offset; }
    // Looks at the 32 bytes right behind the part, well within the spare room the constructor
    // reserves.
    bool GuardIntact() {
        for (size_t i = 0; i < 32; ++i) {
            if (data()[m_size + i] != 0xCD) {
                return false;
            }
        }
        return true;
    }
    // An area over the block, for validating a copy.
    kxChunkArea Area(uint32_t size) { return kxChunkArea{data(), size, 0, KX_TAG_NZIF}; }

private:
    // Units of this type make the vector's storage start on a 16-byte boundary, so the offset
    // alone decides the alignment of data().
    struct alignas(16) Chunk16 {
        unsigned char bytes[16];
    };
    std::vector<Chunk16> m_storage;
    size_t m_offset;
    size_t m_size;
};

// ---- loading and validation -------------------------------------------------------------------------

TEST(KxObjectFile, WrittenObjectLoadsInPlaceAndByCopyWithEveryPart) {
    // Opened before anything is written or loaded; the empty text at the end shows that a valid
    // model causes no debug message in either form.
    oxtest::DebugCapture capture;
    const kxObjectDesc desc = SampleObject();
    const Bytes file = WriteFile(desc);
    // Both ways of relocating must end in the same object, so every check below runs twice.
    for (Form form : {Form::kInPlace, Form::kCopy}) {
        auto loaded = Load(file, form);
        ASSERT_EQ(loaded->result, 1);
        const kxObject* o = loaded->object;
        EXPECT_EQ(o->sphere[3], 5.0f);
        EXPECT_EQ(o->material_count, 4);
        EXPECT_EQ(o->vertex_list_count, 4);
        EXPECT_EQ(o->index_list_count, 5);
        EXPECT_EQ(o->node_count, 3);
        EXPECT_EQ(o->mesh_set_count, 2);
        EXPECT_EQ(o->revision, 3u);
        EXPECT_EQ(o->flags, 0x10003u);

        // Materials 0 and 1 share their blocks; material 2 has its own colours.
        EXPECT_EQ(Material(o, 0)->colours.get(), Material(o, 1)->colours.get());
        EXPECT_EQ(Material(o, 0)->states.get(), Material(o, 2)->states.get());
        EXPECT_NE(Material(o, 0)->colours.get(), Material(o, 2)->colours.get());
        EXPECT_EQ(Material(o, 2)->colours.get()->specular_scale, 0.25f);
        EXPECT_EQ(Material(o, 2)->user_profile, 0x55u);
        EXPECT_EQ(Material(o, 3), nullptr);
        const kxTextureStage* stages = Material(o, 2)->stages.get();
        // The pointer is asserted before it is followed, so a missing record ends the test instead
        // of crashing it.
        ASSERT_NE(stages[0].filter.get(), nullptr);
        EXPECT_EQ(stages[0].filter.get()->max_anisotropy, 4);
        EXPECT_EQ(stages[0].lod.get(), nullptr);
        ASSERT_NE(stages[1].lod.get(), nullptr);
        EXPECT_EQ(stages[1].lod.get()->mip_bias, -0.5f);

        const kxVertexList* rigid = VertexList(o, 0);
        EXPECT_EQ(rigid->stride, 36);
        EXPECT_EQ(rigid->vertex_count, 4);
        // The data is compared with the description, not with the file, so this covers writing and
        // loading together.
        EXPECT_TRUE(SameBytes(rigid->vertices.get(), desc.vertex_lists[0].vertices.data(), 144));
        const kxVertexList* skinned = VertexList(o, 1);
        EXPECT_EQ(skinned->stride, 40);
        ASSERT_EQ(skinned->palette_count, 2);
        EXPECT_EQ(skinned->palette.get()[1], 2);
        const kxIndexList* quad = IndexList(o, 0);
        EXPECT_EQ(quad->index_count, 4);
        EXPECT_EQ(quad->strip_lengths.get()[0], 4);
        EXPECT_EQ(quad->indices.get()[3], 3);
        EXPECT_EQ(quad->word28, 0x1Cu);

        const kxNode* nodes = o->nodes.get();
        EXPECT_EQ(reinterpret_cast<uintptr_t>(nodes) % 16, 0u);
        EXPECT_EQ(nodes[0].child, 1);
        EXPECT_EQ(nodes[1].sibling, 2);
        EXPECT_EQ(nodes[1].translation[0], 2.0f);
        const kxMeshSet* sets = o->mesh_sets.get();
        EXPECT_EQ(sets[1].flags, 0x202u);
        EXPECT_EQ(sets[1].meshes.get()[0].material, 2);
        EXPECT_EQ(sets[1].words.get()[2], 9u);
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST(KxObjectFile, ValidationClearsTheRunTimeWordsOfTheLists) {
    // Puts values into the device fields as though the file had been saved from a running program.
    // They mean nothing after a load, and if they stayed, a list would seem to own a buffer that
    // was never made.
    const Bytes file = WriteFile(SampleObject(), [](kxChunkWriter& w, const kxObjectLayout& layout) {
        for (uint32_t list : {layout.vertex_lists[0], layout.vertex_lists[1]}) {
            w.Patch32(list + offsetof(kxVertexList, vertex_buffer), 0x11111111);
            w.Patch32(list + offsetof(kxVertexList, declaration), 0x22222222);
        }
        w.Patch32(layout.index_lists[0] + offsetof(kxIndexList, index_buffer), 0x33333333);
    });
    auto loaded = Load(file);
    ASSERT_EQ(loaded->result, 1);
    for (int i = 0; i < 2; ++i) {
        const kxVertexList* list = VertexList(loaded->object, i);
        EXPECT_EQ(list->vertex_buffer, 0u);
        EXPECT_EQ(list->declaration, 0u);
        EXPECT_EQ(list->runtime_word, 0u);
        EXPECT_EQ(list->runtime_flags, i == 0 ? 0x40u : 0x41u); // not a word the loader clears
        // The getter must agree with the cleared words and report no buffer.
        EXPECT_EQ(kxGetVertexListBuffer(list), nullptr);
    }
    EXPECT_EQ(IndexList(loaded->object, 0)->index_buffer, 0u);
}

struct BadFile {
    const char* name;
    // Changes the description before it is written, for damage the writer can express. Either of
    // the two functions may be null, and both may be set.
    std::function<void(kxObjectDesc&)> edit;
    // Changes the written bytes, for counts and pointers that the description has no way to give.
    std::function<void(kxChunkWriter&, const kxObjectLayout&)> patch;
    int expected;
};

TEST(KxObjectValidation, RefusesBadFilesAndLeavesThemUnchanged) {
    // Returns a reference, so a case can assign to one field of one mesh of the sample.
    auto mesh = [](kxObjectDesc& d, int set, int m) -> kxMesh& {
        return d.mesh_sets[size_t(set)].meshes[size_t(m)];
    };
    // Turns the offset of a field in kxObject into its position in the written data.
    auto head = [](const kxObjectLayout& l, size_t field) { return l.object + uint32_t(field); };
    // The sample has four materials, four vertex lists, five index lists and three nodes, so an
    // index equal to the count is the first bad one. Most cases use just that value, where a check
    // that is off by one would show.
    const BadFile cases[] = {
        {"mesh material past the count", [&](kxObjectDesc& d) { mesh(d, 0, 1).material = 4; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"mesh vertex list past the count", [&](kxObjectDesc& d) { mesh(d, 0, 0).vertex_list = 4; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"mesh index list past the count", [&](kxObjectDesc& d) { mesh(d, 1, 0).index_list = 5; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"mesh node past the count", [&](kxObjectDesc& d) { mesh(d, 0, 0).node = 3; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"negative mesh node", [&](kxObjectDesc& d) { mesh(d, 0, 0).node = -1; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"mesh matrix past the nodes", [&](kxObjectDesc& d) { mesh(d, 0, 0).matrix_index = 3; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"mesh matrix below -1", [&](kxObjectDesc& d) { mesh(d, 0, 0).matrix_index = -2; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"index value at the vertex count", [](kxObjectDesc& d) { d.index_lists[1].indices[2] = 4; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"index value fits another list only",
         [&](kxObjectDesc& d) { mesh(d, 1, 0).index_list = 0; }, // four vertices' indices on three vertices
         nullptr, KX_OBJECT_ERROR_INDEX},
        {"mesh on a vertex list naming a table", [&](kxObjectDesc& d) { mesh(d, 0, 0).index_list = 3; },
         nullptr, KX_OBJECT_ERROR_INDEX},
        {"strips longer than the index count",
         [](kxObjectDesc& d) {
             // 3 + 2 is 5, one more than the four indices of the list.
             d.index_lists[0].strip_lengths = {3, 2};
         },
         nullptr, KX_OBJECT_ERROR_STRIPS},
        {"palette of 17 with blend indices", [](kxObjectDesc& d) { d.vertex_lists[1].palette.assign(17, 0); },
         nullptr, KX_OBJECT_ERROR_PALETTE},
        {"palette of 5 without blend indices",
         [](kxObjectDesc& d) {
             // Without blend indices the limit is four palette entries instead of sixteen, so the
             // fifth is already too many.
             d.vertex_lists[1].format &= ~KX_VF_BLEND_INDICES;
             // The format is now 36 bytes, but the data is still laid out in vertices of 40.
             // Keeping the stride leaves the vertex count at three, and a stride above the format
             // is allowed, so only the palette is wrong.
             d.vertex_lists[1].stride = 40;
             d.vertex_lists[1].palette.assign(5, 0);
         },
         nullptr, KX_OBJECT_ERROR_PALETTE},
        {"palette entry past the nodes", [](kxObjectDesc& d) { d.vertex_lists[1].palette[1] = 3; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"stage texture past the list",
         [](kxObjectDesc& d) { d.materials[2].stages[1].stage.texture_index = 2; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"negative stage texture", [](kxObjectDesc& d) { d.materials[1].stages[0].stage.texture_index = -1; },
         nullptr, KX_OBJECT_ERROR_INDEX},
        {"node parent after it", [](kxObjectDesc& d) { d.nodes[1].parent = 2; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"node child before it", [](kxObjectDesc& d) { d.nodes[2].child = 1; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"node sibling past the nodes", [](kxObjectDesc& d) { d.nodes[1].sibling = 3; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"node sibling on itself", [](kxObjectDesc& d) { d.nodes[2].sibling = 2; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"node matrix past the nodes", [](kxObjectDesc& d) { d.nodes[2].matrix_index = 3; }, nullptr,
         KX_OBJECT_ERROR_INDEX},
        {"stride below the format", [](kxObjectDesc& d) { d.vertex_lists[0].stride = 32; }, nullptr,
         KX_OBJECT_ERROR_LAYOUT},
        {"no colour block", [](kxObjectDesc& d) { d.materials[1].colours = -1; }, nullptr,
         KX_OBJECT_ERROR_RANGE},
        {"negative material count", nullptr,
         [&](kxChunkWriter& w, const kxObjectLayout& l) {
             // Read as a signed number this is -1, which the size of a vector in the description
             // could never be.
             w.Patch32(head(l, offsetof(kxObject, material_count)), 0xFFFFFFFFu);
         },
         KX_OBJECT_ERROR_RANGE},
        {"node array past the end", nullptr,
         [&](kxChunkWriter& w, const kxObjectLayout& l) {
             // A node takes 144 bytes, so a thousand of them need 144000, far more than this small
             // file has.
             w.Patch32(head(l, offsetof(kxObject, node_count)), 1000);
         },
         KX_OBJECT_ERROR_RANGE},
        {"vertex data past the end", nullptr,
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // 100000 vertices of 36 bytes would be 3600000 bytes, while the list holds 144.
             w.Patch32(l.vertex_lists[0] + offsetof(kxVertexList, vertex_count), 100000);
         },
         KX_OBJECT_ERROR_RANGE},
        {"indices past the end", nullptr,
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // At two bytes each this makes 4294967294 bytes. In signed 32-bit arithmetic the
             // product would come out as -2 and look small enough, so the check has to hold for
             // counts this large.
             w.Patch32(l.index_lists[1] + offsetof(kxIndexList, index_count), 0x7FFFFFFF);
         },
         KX_OBJECT_ERROR_RANGE},
        {"index count without an array",
         [](kxObjectDesc& d) {
             // The count is given outright and the values are then removed, so the file promises
             // three indices and has no array for them.
             d.index_lists[1].index_count = 3;
             d.index_lists[1].indices.clear();
         },
         nullptr, KX_OBJECT_ERROR_RANGE},
        {"vertex count without data",
         [](kxObjectDesc& d) {
             // The same for vertices: a count of four with no data behind it.
             d.vertex_lists[0].vertex_count = 4;
             d.vertex_lists[0].vertices.clear();
         },
         nullptr, KX_OBJECT_ERROR_RANGE},
        {"mesh array at the end of the area", nullptr,
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // The array begins 8 bytes before the end of the data, so the start is in range, but
             // not even the first mesh of 40 bytes fits.
             w.SetPointer(l.mesh_sets + offsetof(kxMeshSet, meshes), w.GetDataSize() - 8);
         },
         KX_OBJECT_ERROR_RANGE},
        {"odd strip-length array", nullptr,
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // Strip lengths are 16-bit values and need an even address. The record is 32 bytes
             // long, so 33 lands on an odd one that is still inside the data.
             w.SetPointer(l.index_lists[0] + offsetof(kxIndexList, strip_lengths), l.index_lists[0] + 33);
         },
         KX_OBJECT_ERROR_RANGE},
        {"table rows past the end", nullptr,
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // 50000 rows of three 16-bit values would take 300000 bytes.
             w.Patch32(l.index_lists[3] + offsetof(kxIndexTable, count), 50000);
         },
         KX_OBJECT_ERROR_RANGE},
        {"stream data past the end", nullptr,
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // The first stream lies at the start of the record, so this patches stream 0: 50000
             // elements of 12 bytes are 600000 bytes.
             w.Patch32(l.vertex_lists[2] + offsetof(kxVertexStream, element_count), 50000);
         },
         KX_OBJECT_ERROR_RANGE},
        // The rigid list's vertex data is laid out as a valid vertex-list record and a second entry
        // names it: the run-time words of the one would overwrite the vertices of the other.
        {"vertex-list record inside vertex data",
         [](kxObjectDesc& d) {
             // All zero but for the stride of 12, which suits format 0, so as a record it is valid
             // by itself. Only its place is wrong.
             kxVertexList inner{};
             inner.stride = 12;
             d.vertex_lists[0].format = 0;
             // 48 bytes are four vertices of format 0 and also exactly one vertex-list record.
             // With four vertices the indices of the rigid meshes stay in range, so no other rule
             // refuses the file first.
             d.vertex_lists[0].vertices.assign(48, 0);
             std::memcpy(d.vertex_lists[0].vertices.data(), &inner, sizeof inner);
         },
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // An entry is 8 bytes, the flags and then the record pointer. Entry 3, which had no
             // kind, becomes a list, and its pointer leads to the byte after the record of list 0,
             // where the vertex data begins.
             const uint32_t entry = l.vertex_list_entries + 3 * 8;
             w.Patch32(entry, KX_ENTRY_LIST);
             w.SetPointer(entry + 4, l.vertex_lists[0] + sizeof(kxVertexList)); // list 0 has no palette
         },
         KX_OBJECT_ERROR_LAYOUT},
        // The skinned set's words hold a valid (empty) index-list record and index list 1 is it.
        {"index-list record inside mesh-set words",
         [](kxObjectDesc& d) { d.mesh_sets[1].words.assign(sizeof(kxIndexList) / 4, 0); },
         [](kxChunkWriter& w, const kxObjectLayout& l) {
             // Set 1 has a single mesh, so its words start one mesh further on. The 4 skips the
             // flags of entry 1 to reach its record pointer.
             w.SetPointer(l.index_list_entries + 1 * 8 + 4, l.meshes[1] + sizeof(kxMesh));
         },
         KX_OBJECT_ERROR_LAYOUT},
    };
    for (const BadFile& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from a new sample, so the damage of one does not carry over to the
        // next.
        kxObjectDesc desc = SampleObject();
        if (c.edit) {
            c.edit(desc);
        }
        const Bytes file = WriteFile(desc, c.patch);
        ASSERT_FALSE(file.empty());
        // Opened after the file is written, so the message found below comes from loading.
        oxtest::DebugCapture capture;
        auto loaded = Load(file);
        EXPECT_EQ(loaded->result, c.expected);
        EXPECT_TRUE(capture.Contains("kxValidateObject: ")) << capture.Text();
        // Nothing was cleared: the area is byte for byte the relocated file.
        Image again(file);
        // The same bytes are relocated a second time but not validated. The two images lie at
        // different addresses, so the comparison also needs relocated bytes that do not depend on
        // where the image lies.
        kxChunkArea area;
        ASSERT_EQ(kxRelocateChunkFile(again.data(), again.size(), &area), 1);
        EXPECT_EQ(std::memcmp(area.base, loaded->area.base, area.size), 0);
    }
}

// Cuts the file at every length from 0 to one byte short and sends each piece through the same
// steps as Load, without expecting the early ones to succeed.
TEST(KxObjectValidation, EveryTruncationOfAModelFileIsRefused) {
    oxtest::DebugCapture capture;
    const Bytes file = WriteFile(SampleObject());
    for (size_t size = 0; size < file.size(); ++size) {
        Image image(Bytes(file.begin(), file.begin() + long(size)));
        kxChunkArea area;
        // Holds the answer of the latest step that ran, and a later step runs only while it is 1.
        // Were a cut file to pass the container checks without its object being found, the 1 would
        // stay and the test would fail, so one of the checks has to refuse every cut.
        int result = kxRelocateChunkFile(image.data(), image.size(), &area);
        if (result == 1) {
            result = kxValidateChunkFile(&area);
        }
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** outputs[1] = {&payload};
        if (result == 1 && kxFindChunks(&area, &tag, outputs, 1) == 1) {
            result = kxValidateObject(&area, static_cast<kxObject*>(payload), kTextures);
        }
        EXPECT_NE(result, 1) << size;
    }
}

TEST(KxObjectValidation, AcceptsTheShapesTheFormatAllows) {
    oxtest::DebugCapture capture;
    struct Good {
        const char* name;
        std::function<void(kxObjectDesc&)> edit;
        // The texture count handed to validation; -1 means there is no list to check against.
        int32_t textures;
    };
    const Good cases[] = {
        {"an object with no parts", [](kxObjectDesc& d) { d = kxObjectDesc(); }, 0},
        {"no texture list: stage indices unchecked",
         [](kxObjectDesc& d) { d.materials[2].stages[0].stage.texture_index = 40; }, -1},
        {"strips filling the index count exactly, short strips included",
         [](kxObjectDesc& d) {
             // 0 + 1 + 3 is 4, just the number of indices. Strips too short to draw anything count
             // towards the sum like the others.
             d.index_lists[0].strip_lengths = {0, 1, 3};
         },
         kTextures},
        {"indices beyond the strips", [](kxObjectDesc& d) { d.index_lists[0].strip_lengths = {3}; },
         kTextures},
        {"16 palette entries with blend indices",
         [](kxObjectDesc& d) { d.vertex_lists[1].palette.assign(16, 2); }, kTextures},
        {"4 palette entries without blend indices",
         [](kxObjectDesc& d) {
             // Four is the most a list without blend indices may have. A node may appear twice,
             // and each entry stays below the three nodes.
             d.vertex_lists[0].palette = {0, 1, 2, 1};
         },
         kTextures},
        {"a stride above the format",
         [](kxObjectDesc& d) {
             // Four bytes more than the format needs. The data grows to 4 x 40 = 160 bytes, so the
             // list keeps its four vertices.
             d.vertex_lists[0].stride = 40;
             d.vertex_lists[0].vertices.resize(160);
         },
         kTextures},
        {"a material index naming an entry that is not a material",
         [](kxObjectDesc& d) { d.mesh_sets[0].meshes[0].material = 3; }, kTextures},
        {"no materials, lists or nodes used by meshes of a multi-stream list",
         [](kxObjectDesc& d) { d.mesh_sets[0].meshes[2].index_list = 4; }, kTextures},
    };
    for (const Good& c : cases) {
        SCOPED_TRACE(c.name);
        kxObjectDesc desc = SampleObject();
        c.edit(desc);
        auto loaded = Load(WriteFile(desc), Form::kInPlace, c.textures);
        EXPECT_EQ(loaded->result, 1);
    }
    // Two entries may name one list record.
    const Bytes shared = WriteFile(SampleObject(), [](kxChunkWriter& w, const kxObjectLayout& l) {
        // Entry 3, which had no kind, becomes a list entry naming the record of list 0. Unlike the
        // overlapping records refused above, this is one whole record with two names.
        w.Patch32(l.vertex_list_entries + 3 * 8, KX_ENTRY_LIST);
        w.SetPointer(l.vertex_list_entries + 3 * 8 + 4, l.vertex_lists[0]);
        // Index entry 0 now names the three indices of list 1, which also fit the four rigid
        // vertices.
        w.SetPointer(l.index_list_entries + 0 * 8 + 4, l.index_lists[1]);
    });
    auto loaded = Load(shared);
    EXPECT_EQ(loaded->result, 1);
    EXPECT_EQ(VertexList(loaded->object, 3), VertexList(loaded->object, 0));
    EXPECT_EQ(capture.Text(), "");
}

// ---- copies -------------------------------------------------------------------------------------

TEST(KxObjectCopy, CloneWritesExactlyItsSizeAtEveryAlignmentAndValidatesAgain) {
    oxtest::DebugCapture capture;
    auto loaded = Load(WriteFile(SampleObject()));
    ASSERT_EQ(loaded->result, 1);
    // Without a destination the call only measures. The size it gives is what a block must have
    // for the real call.
    const uint32_t size = kxCloneObject(nullptr, loaded->object);
    ASSERT_GT(size, 0u);
    EXPECT_EQ(size, kxCalcObjectCloneSize(loaded->object));
    // A block may start at any multiple of four bytes, but the nodes inside must lie on a 16-byte
    // boundary. The four offsets go through each distance to that boundary, and the size has to be
    // the same for all of them.
    for (size_t offset : {0, 4, 8, 12}) {
        SCOPED_TRACE(offset);
        Block block(size, offset);
        ASSERT_EQ(kxCloneObject(block.data(), loaded->object), size);
        EXPECT_TRUE(block.GuardIntact());
        kxObject* clone = reinterpret_cast<kxObject*>(block.data());
        EXPECT_EQ(reinterpret_cast<uintptr_t>(clone->nodes.get()) % 16, 0u);
        // Compares through the clone's own pointers, so a pointer that kept a wrong target would
        // show here.
        ExpectSameObject(loaded->object, clone);
        // Every part lies inside the block and the clone is again a valid object.
        kxChunkArea area = block.Area(size);
        // The area covers just the block, so a pointer that still led into the source would be
        // refused as out of range.
        EXPECT_EQ(kxValidateObject(&area, clone, kTextures), 1);
        // Parts follow each other: the mesh-set words end the copy within the alignment reserve.
        const kxMeshSet& last = clone->mesh_sets.get()[1];
        const unsigned char* end = reinterpret_cast<const unsigned char*>(last.words.get() + last.word_count);
        EXPECT_LE(end, block.data() + size);
        // The size always includes 15 bytes for alignment. If p of them are used as padding before
        // the nodes, the copy ends 15 - p bytes early, so the gap is between 0 and 15.
        EXPECT_GE(end + 15, block.data() + size);
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST(KxObjectCopy, SharedBlocksStaySharedAndRecordsGetTheirOwnCopies) {
    auto loaded = Load(WriteFile(SampleObject()));
    ASSERT_EQ(loaded->result, 1);
    const uint32_t size = kxCloneObject(nullptr, loaded->object);
    Block block(size, 0);
    ASSERT_EQ(kxCloneObject(block.data(), loaded->object), size);
    const kxObject* clone = reinterpret_cast<const kxObject*>(block.data());
    kxChunkArea area = block.Area(size);
    EXPECT_EQ(Material(clone, 0)->colours.get(), Material(clone, 1)->colours.get());
    EXPECT_EQ(Material(clone, 0)->states.get(), Material(clone, 2)->states.get());
    EXPECT_NE(Material(clone, 0)->colours.get(), Material(clone, 2)->colours.get());
    // The shared block must lie in the clone's own memory; equal pointers alone would also be
    // found if both materials still named the source's block.
    EXPECT_EQ(kxCheckChunkRange(&area, Material(clone, 0)->colours.get(), sizeof(kxColourBlock), 1, 4), 1);
    EXPECT_NE(Material(clone, 0)->colours.get(), Material(loaded->object, 0)->colours.get());
    EXPECT_EQ(clone->materials.get()[0].flags, 0x10000000u);
    EXPECT_EQ(clone->materials.get()[2].flags, 0x30000000u);
    EXPECT_EQ(clone->materials.get()[3].flags, 0x1234u);
    // The flags of the entry are kept as they were, but there is no record to take along.
    EXPECT_TRUE(clone->materials.get()[3].record.IsNull());
    EXPECT_TRUE(clone->vertex_lists.get()[3].record.IsNull());
    const kxMultiStreamList* streams =
        static_cast<const kxMultiStreamList*>(clone->vertex_lists.get()[2].record.get());
    EXPECT_TRUE(streams->streams[2].data.IsNull());
    EXPECT_TRUE(streams->streams[3].data.IsNull()); // a stream without data stays without
    // The count of 5 stays although there are no elements behind it: the copy reproduces the
    // record and does not tidy it.
    EXPECT_EQ(streams->streams[3].element_count, 5);
    // Header 88; materials 32 + (28 + 76 + 28) + (28 + 64) + (32 + 76 + 128 + 8 + 8); vertex lists
    // 32 + (48 + 144) + (48 + 8 + 120) + (64 + 24 + 8); index lists 40 + (32 + 4 + 8) + (32 + 4 + 8)
    // + (20 + 4 + 12) + (16 + 12) + (24 + 8 + 4); the reserve 15; nodes 432; mesh sets 40 + 120 +
    // 40 + 12. The clone of a clone has the same size.
    EXPECT_EQ(size, 88u + 508 + 496 + 228 + 15 + 432 + 212);
    // The sum is 1979. It holds for the clone too, because the reserve is a fixed 15 and not the
    // padding that was really used.
    EXPECT_EQ(kxCalcObjectCloneSize(clone), size);
}

TEST(KxObjectCopy, ObjectWithoutNodesStillAlignsTheEmptyNodeArray) {
    kxObjectDesc desc;
    kxVertexListDesc list;
    list.format = 0;
    // 88 + 8 + 48 + 12 bytes come before the nodes' place, 156 in all, which is 12 past a multiple
    // of 16. A clone that skipped the alignment would fail the check below at offset 0.
    list.vertices = Pattern(12, 5); // 12 bytes: the mesh-set array is not aligned by accident
    desc.vertex_lists.push_back(list);
    kxMeshSetDesc set;
    set.words = {1};
    desc.mesh_sets.push_back(set);
    auto loaded = Load(WriteFile(desc));
    ASSERT_EQ(loaded->result, 1);
    const uint32_t size = kxCloneObject(nullptr, loaded->object);
    // Header, one entry, one list record, its vertices, the alignment reserve, one mesh set and
    // its single word: 195 bytes. The reserve is there although no node follows.
    EXPECT_EQ(size, 88u + 8 + 48 + 12 + 15 + 20 + 4);
    for (size_t offset : {0, 4, 8, 12}) {
        Block block(size, offset);
        ASSERT_EQ(kxCloneObject(block.data(), loaded->object), size);
        const kxObject* clone = reinterpret_cast<const kxObject*>(block.data());
        EXPECT_TRUE(clone->nodes.IsNull());
        // With no nodes, the mesh sets come first after the alignment and so start on the boundary
        // themselves.
        EXPECT_EQ(reinterpret_cast<uintptr_t>(clone->mesh_sets.get()) % 16, 0u) << offset;
        EXPECT_TRUE(block.GuardIntact());
    }
}

TEST(KxObjectCopy, CloneAndCopyClearTheirOwnRunTimeWords) {
    kxtest::KxDevice kx;
    oxtest::DebugCapture capture;
    auto loaded = Load(WriteFile(SampleObject(), [](kxChunkWriter& w, const kxObjectLayout& l) {
        w.Patch32(l.index_lists[0] + offsetof(kxIndexList, runtime_flags), 0x20);
    }));
    ASSERT_EQ(loaded->result, 1);
    kxVertexList* source = const_cast<kxVertexList*>(VertexList(loaded->object, 0));
    // Set by hand after loading, because validation has just cleared the word that came from the
    // file. The clone must drop it again, while the copy below keeps it.
    source->runtime_word = 0x36;

    Block clone_block(kxCloneObject(nullptr, loaded->object), 0);
    ASSERT_GT(kxCloneObject(clone_block.data(), loaded->object), 0u);
    const kxObject* clone = reinterpret_cast<const kxObject*>(clone_block.data());
    EXPECT_EQ(VertexList(clone, 0)->runtime_word, 0u);
    EXPECT_EQ(VertexList(clone, 0)->runtime_flags, 0x40u);
    EXPECT_EQ(IndexList(clone, 0)->runtime_flags, uint32_t(KX_IL_RUNTIME_COPY));
    EXPECT_EQ(kxGetVertexListBuffer(VertexList(clone, 0)), nullptr);
    // A clone is plain memory: it asks the device for nothing, though one is set up.
    EXPECT_TRUE(kx.Calls("Create").empty());

    // The size is asked for with the same flags as the copy itself, since flags can change how
    // much is written.
    Block copy_block(kxCopyObject(nullptr, loaded->object, KX_COPY_NO_SKINNED_BUFFERS), 0);
    ASSERT_GT(kxCopyObject(copy_block.data(), loaded->object, KX_COPY_NO_SKINNED_BUFFERS), 0u);
    kxObject* copy = reinterpret_cast<kxObject*>(copy_block.data());
    EXPECT_EQ(VertexList(copy, 0)->runtime_word, 0x36u);
    // The 0x40 from the file is gone: the copy sets its own flags instead of adding to those of
    // the source.
    EXPECT_EQ(VertexList(copy, 0)->runtime_flags, uint32_t(KX_VL_RUNTIME_BUFFER));
    EXPECT_EQ(VertexList(copy, 1)->runtime_flags, 0u); // skinned: no buffer
    EXPECT_EQ(IndexList(copy, 0)->runtime_flags, uint32_t(KX_IL_RUNTIME_COPY | KX_IL_RUNTIME_BUFFER));
    ExpectSameObject(loaded->object, copy);
    // The block is plain memory and releases nothing when it goes, so the copy's buffers have to
    // be given back here, while the device still exists.
    kxReleaseObjectBuffers(copy);
    EXPECT_EQ(capture.Text(), "");
}

TEST(KxObjectCopy, WithoutVertexDataTheBlockShrinksAndTheBufferIsStillFilled) {
    kxtest::KxDevice kx;
    auto loaded = Load(WriteFile(SampleObject()));
    ASSERT_EQ(loaded->result, 1);
    const uint32_t full = kxCalcObjectCopySize(loaded->object, 0);
    const uint32_t size = kxCalcObjectCopySize(loaded->object, KX_COPY_NO_VERTEX_DATA);
    // Four vertices of 36 bytes, 144 in all, are saved.
    EXPECT_EQ(full - size, 4u * 36); // the rigid list's data only; the skinned list keeps its own
    EXPECT_EQ(kxCopyObject(nullptr, loaded->object, KX_COPY_NO_VERTEX_DATA), size);
    Block block(size, 0);
    ASSERT_EQ(kxCopyObject(block.data(), loaded->object, KX_COPY_NO_VERTEX_DATA), size);
    EXPECT_TRUE(block.GuardIntact());
    kxObject* copy = reinterpret_cast<kxObject*>(block.data());
    EXPECT_TRUE(VertexList(copy, 0)->vertices.IsNull());
    EXPECT_FALSE(VertexList(copy, 1)->vertices.IsNull());
    plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(VertexList(copy, 0));
    ASSERT_NE(buffer, nullptr);
    // The copy has no vertices left in memory, so the buffer is compared with the source's data,
    // from which it was filled.
    EXPECT_TRUE(SameBytes(buffer->Contents(), VertexList(loaded->object, 0)->vertices.get(), 144));
    kxReleaseObjectBuffers(copy);
}

// ---- device buffers ---------------------------------------------------------------------------------

void ExpectDeclaration(plat::GfxVertexDeclaration* declaration, uint32_t format, int with_blend) {
    ASSERT_NE(declaration, nullptr);
    plat::GfxVertexElement expected[KX_MAX_VERTEX_ELEMENTS];
    const int count = kxBuildVertexElements(format, with_blend, expected);
    plat::GfxVertexElement got[KX_MAX_VERTEX_ELEMENTS + 1];
    uint32_t got_count = 0;
    // Asked without an array, the device reports just the number of elements. That number includes
    // the closing one, hence count + 1 here and in the byte comparison.
    ASSERT_EQ(declaration->GetDeclaration(nullptr, &got_count), plat::kGfxOk);
    ASSERT_EQ(got_count, uint32_t(count + 1));
    declaration->GetDeclaration(got, &got_count);
    EXPECT_EQ(std::memcmp(got, expected, sizeof(plat::GfxVertexElement) * size_t(count + 1)), 0);
}

TEST(KxObjectBuffers, CopyMakesFilledBuffersAndDeclarationsForEveryList) {
    kxtest::KxDevice kx;
    oxtest::DebugCapture capture;
    auto loaded = Load(WriteFile(SampleObject()));
    ASSERT_EQ(loaded->result, 1);
    const uint32_t size = kxCopyObject(nullptr, loaded->object, 0);
    // The odd start at 4 makes the copy use padding, so the buffers are made from parts that moved
    // against each other.
    Block block(size, 4);
    ASSERT_EQ(kxCopyObject(block.data(), loaded->object, 0), size);
    kxObject* copy = reinterpret_cast<kxObject*>(block.data());

    // Vertex buffers come first, then index buffers, in list order: 4 x 36, 3 x 40, 4 x 2 and 3 x
    // 2 bytes. The multi-stream record, the strip set and the tables get none.
    const std::vector<std::string> creates = {
        "CreateVertexBuffer(144, 0x8, 0x0, 0)", "CreateVertexBuffer(120, 0x8, 0x0, 0)",
        "CreateIndexBuffer(8, 0x8, 101, 0)", "CreateIndexBuffer(6, 0x8, 101, 0)"};
    std::vector<std::string> buffer_calls;
    for (const std::string& call : kx.Calls("Create")) {
        // "Create" also matches the calls for vertex declarations; these are counted separately
        // below, so only names ending in "Buffer(" are kept here.
        if (call.find("Buffer(") != std::string::npos) {
            buffer_calls.push_back(call);
        }
    }
    EXPECT_EQ(buffer_calls, creates);
    EXPECT_EQ(kx.Calls("CreateVertexDeclaration").size(), 2u);

    for (int i = 0; i < 2; ++i) {
        const kxVertexList* list = VertexList(copy, i);
        plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(list);
        ASSERT_NE(buffer, nullptr);
        plat::GfxVertexBufferDesc desc{};
        buffer->GetDesc(&desc);
        EXPECT_EQ(desc.size, uint32_t(list->stride * list->vertex_count));
        EXPECT_EQ(desc.pool, plat::kGfxPoolDefault);
        // The buffer is compared with the copy's own vertices, over the size the device reports
        // for it.
        EXPECT_TRUE(SameBytes(buffer->Contents(), list->vertices.get(), desc.size));
        EXPECT_EQ(list->runtime_flags, uint32_t(KX_VL_RUNTIME_BUFFER));
        // Skinned lists' declarations carry the blend elements.
        ExpectDeclaration(kxGetVertexListDeclaration(list), list->format, i == 1);
    }
    EXPECT_EQ(kxGetVertexListBuffer(VertexList(loaded->object, 0)), nullptr); // the source has none
    for (int i = 0; i < 2; ++i) {
        const kxIndexList* list = IndexList(copy, i);
        plat::GfxIndexBuffer* buffer = kxGetIndexListBuffer(list);
        ASSERT_NE(buffer, nullptr);
        plat::GfxIndexBufferDesc desc{};
        buffer->GetDesc(&desc);
        EXPECT_EQ(desc.format, plat::kGfxFmtIndex16);
        EXPECT_TRUE(SameBytes(buffer->Contents(), list->indices.get(), 2 * size_t(list->index_count)));
    }
    // A byte-for-byte copy of a record does not take its device objects along.
    kxVertexList moved;
    std::memcpy(&moved, VertexList(copy, 0), sizeof moved);
    EXPECT_EQ(kxGetVertexListBuffer(&moved), nullptr);
    kxReleaseObjectBuffers(copy);
    EXPECT_EQ(capture.Text(), "");
}

TEST(KxObjectBuffers, InPlaceCreationReleasesWhatAListAlreadyHolds) {
    kxtest::KxDevice kx;
    auto loaded = Load(WriteFile(SampleObject()));
    ASSERT_EQ(loaded->result, 1);
    kxObject* object = loaded->object;
    // With the same object on both sides nothing is copied and no size is due, so the result is 0
    // and the buffers go into the loaded records themselves.
    EXPECT_EQ(kxCopyObject(object, object, 0), 0u);
    plat::GfxVertexBuffer* first = kxGetVertexListBuffer(VertexList(object, 0));
    plat::GfxIndexBuffer* first_indices = kxGetIndexListBuffer(IndexList(object, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(first_indices, nullptr);
    EXPECT_TRUE(SameBytes(first->Contents(), VertexList(object, 0)->vertices.get(), 144));
    EXPECT_EQ(VertexList(object, 0)->runtime_flags, uint32_t(KX_VL_RUNTIME_BUFFER));
    EXPECT_EQ(IndexList(object, 0)->runtime_flags, uint32_t(KX_IL_RUNTIME_BUFFER));
    // The extra references keep the two buffers alive after the library drops its own, so their
    // counts can still be read afterwards.
    first->AddRef();
    first_indices->AddRef();

    EXPECT_EQ(kxCopyObject(object, object, 0), 0u);
    EXPECT_EQ(kxtest::RefCount(first), 1u); // only ours: the library let go of it
    EXPECT_EQ(kxtest::RefCount(first_indices), 1u);
    // The list must not be left empty by the second call: the old buffer goes and a new one takes
    // its place.
    EXPECT_NE(kxGetVertexListBuffer(VertexList(object, 0)), nullptr);
    EXPECT_EQ(VertexList(object, 0)->runtime_flags, uint32_t(KX_VL_RUNTIME_BUFFER));
    first->Release();
    first_indices->Release();

    plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(VertexList(object, 0));
    plat::GfxVertexDeclaration* declaration = kxGetVertexListDeclaration(VertexList(object, 0));
    // Held for the same reason as before: without this reference the release would destroy the
    // buffer, and its count could not be checked.
    buffer->AddRef();
    declaration->AddRef();
    kxReleaseObjectBuffers(object);
    EXPECT_EQ(kxtest::RefCount(buffer), 1u);
    EXPECT_EQ(kxtest::RefCount(declaration), 1u);
    buffer->Release();
    // Goes through the library and not through Release, so that the cache drops its entry together
    // with the last reference.
    kxReleaseVertexDeclaration(declaration); // the last reference of a cached declaration
    for (int i = 0; i < 2; ++i) {
        EXPECT_EQ(VertexList(object, i)->vertex_buffer, 0u);
        EXPECT_EQ(VertexList(object, i)->declaration, 0u);
        // Release clears a single bit of KX_VL_RUNTIME_BUFFER, so 0x01 is left on vertex lists,
        // while index lists go back to 0.
        EXPECT_EQ(VertexList(object, i)->runtime_flags, 0x01u); // bit 4 cleared
        EXPECT_EQ(IndexList(object, i)->index_buffer, 0u);
        EXPECT_EQ(IndexList(object, i)->runtime_flags, 0u);
        EXPECT_EQ(kxGetIndexListBuffer(IndexList(object, i)), nullptr);
    }
    // A second call meets cleared words and has to leave everything as it is.
    kxReleaseObjectBuffers(object); // nothing left to release
}

TEST(KxObjectBuffers, SkinnedListsFollowTheCopyFlags) {
    kxtest::KxDevice kx;
    auto loaded = Load(WriteFile(SampleObject()));
    ASSERT_EQ(loaded->result, 1);
    kxObject* object = loaded->object;

    // The rigid list gets its buffer as usual. The skinned one gets neither buffer nor
    // declaration, and its flags become 0 although the file gave it 0x41.
    kxCopyObject(object, object, KX_COPY_NO_SKINNED_BUFFERS);
    EXPECT_NE(kxGetVertexListBuffer(VertexList(object, 0)), nullptr);
    EXPECT_EQ(kxGetVertexListBuffer(VertexList(object, 1)), nullptr);
    EXPECT_EQ(kxGetVertexListDeclaration(VertexList(object, 1)), nullptr);
    EXPECT_EQ(VertexList(object, 1)->runtime_flags, 0u);
    kxReleaseObjectBuffers(object);

    kx.ClearLog();
    // Here the skinned list gets a buffer with 12 bytes less per vertex, 3 x 28 = 84 bytes, which
    // is not filled from the list. Its declaration has no blend elements either, although the
    // format of the list still carries the bits.
    kxCopyObject(object, object, KX_COPY_SHORT_SKINNED);
    const kxVertexList* skinned = VertexList(object, 1);
    plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(skinned);
    ASSERT_NE(buffer, nullptr);
    plat::GfxVertexBufferDesc desc{};
    buffer->GetDesc(&desc);
    EXPECT_EQ(desc.size, 3u * (40 - 12));
    // The buffer must still hold zeros in its full length, which shows that no vertex data was
    // written into it.
    const Bytes zeros(desc.size, 0);
    EXPECT_TRUE(SameBytes(buffer->Contents(), zeros.data(), desc.size)); // left unfilled
    EXPECT_EQ(skinned->runtime_flags, uint32_t(KX_VL_RUNTIME_BUFFER));
    ExpectDeclaration(kxGetVertexListDeclaration(skinned), skinned->format, 0);
    EXPECT_TRUE(SameBytes(kxGetVertexListBuffer(VertexList(object, 0))->Contents(),
                          VertexList(object, 0)->vertices.get(), 144));
    kxReleaseObjectBuffers(object);
}

struct FailingDevice {
    // Counts down with every refusal, so 1 refuses the first vertex buffer and lets the later ones
    // through.
    int vertex_buffers_to_fail = 0;
    // Refuses every index buffer for as long as it is set.
    bool fail_index_buffers = false;
};

class RefusingDevice : public kxtest::ForwardingDevice {
public:
    // The plan is only pointed to, not owned, so it must outlive the device. The test declares it
    // before the device for that reason.
    RefusingDevice(plat::GfxDevice* inner, FailingDevice* plan) : ForwardingDevice(inner), m_plan(plan) {}
    plat::GfxResult CreateVertexBuffer(uint32_t length, uint32_t usage, uint32_t fvf, uint32_t pool,
                                       plat::GfxVertexBuffer** buffer, void* shared) override {
        // A refused request returns before the inner device hears of it, and the caller's buffer
        // pointer is left untouched.
        if (m_plan->vertex_buffers_to_fail > 0) {
            --m_plan->vertex_buffers_to_fail;
            return plat::kGfxErrOutOfMemory;
        }
        return ForwardingDevice::CreateVertexBuffer(length, usage, fvf, pool, buffer, shared);
    }
    plat::GfxResult CreateIndexBuffer(uint32_t length, uint32_t usage, uint32_t format, uint32_t pool,
                                      plat::GfxIndexBuffer** buffer, void* shared) override {
        if (m_plan->fail_index_buffers) {
            return plat::kGfxErrOutOfMemory;
        }
        return ForwardingDevice::CreateIndexBuffer(length, usage, format, pool, buffer, shared);
    }

private:
    FailingDevice* m_plan;
};

TEST(KxObjectBuffers, ARefusedCreationLeavesThatListWithoutBuffers) {
    // One refused vertex buffer and no index buffers at all: list 0 fails while list 1 succeeds,
    // so the test can see that a failure stays with its own list.
    FailingDevice plan{1, true};
    kxtest::DeviceOptions options;
    // The lambda captures nothing; the plan reaches it through the user pointer of the options.
    options.wrap = [](plat::GfxDevice* device, void* user) -> plat::GfxDevice* {
        return new RefusingDevice(device, static_cast<FailingDevice*>(user));
    };
    options.wrap_user = &plan;
    kxtest::KxDevice kx(options);
    oxtest::DebugCapture capture;
    auto loaded = Load(WriteFile(SampleObject()));
    ASSERT_EQ(loaded->result, 1);
    kxObject* object = loaded->object;
    kxCopyObject(object, object, 0);
    EXPECT_EQ(kxGetVertexListBuffer(VertexList(object, 0)), nullptr);
    // A list without a buffer keeps no declaration either, so it is not left half made.
    EXPECT_EQ(kxGetVertexListDeclaration(VertexList(object, 0)), nullptr);
    EXPECT_EQ(VertexList(object, 0)->runtime_flags, 0u);
    EXPECT_NE(kxGetVertexListBuffer(VertexList(object, 1)), nullptr);
    EXPECT_EQ(kxGetIndexListBuffer(IndexList(object, 0)), nullptr);
    EXPECT_EQ(IndexList(object, 0)->runtime_flags, 0u);
    EXPECT_TRUE(
        capture.Contains("kxCopyObject: vertex list 0: the device made no vertex buffer of 144 bytes"))
        << capture.Text();
    // The message about index list 1 shows that the copy went on after index list 0 had been
    // refused. Its 6 bytes are three 16-bit indices.
    EXPECT_TRUE(capture.Contains("kxCopyObject: index list 1: the device made no index buffer of 6 bytes"));
    kxReleaseObjectBuffers(object);
}

// ---- vertex declarations ------------------------------------------------------------------------

struct Element {
    // The stream and the method are not listed, since every element is expected in stream 0 with
    // the default method.
    uint16_t offset;
    uint8_t type;
    uint8_t usage;
    uint8_t usage_index;
};

TEST(KxVertexDeclarations, ElementsFollowTheFormatBits) {
    using namespace plat;
    const uint8_t F2 = kDeclTypeFloat2, F3 = kDeclTypeFloat3, P = kDeclTypeDec3N, C = kDeclTypeColor,
                  H2 = kDeclTypeFloat16x2, U4 = kDeclTypeUbyte4;
    struct Case {
        uint32_t format;
        // Whether the blend elements are wanted. It makes a difference only for formats with the
        // skinned bit, as the cases below show.
        int with_blend;
        std::vector<Element> elements;
        // The size of one vertex, the end of its last element: in the second case the last pair of
        // floats starts at 40 and the vertex is 48 bytes.
        uint32_t size;
    };
    // The elements come in a fixed order: position, blend weights, blend indices, normal, colours,
    // texture coordinates, tangent, binormal. Each one starts where the one before ends. When a
    // format has both the full and the packed normal bit, the full one wins, as in the second
    // case. Coordinate type 3 takes 4 bytes per set instead of 8, which is why the third case has
    // its sets at 16, 20 and 24.
    const Case cases[] = {
        {0, 1, {{0, F3, kDeclUsagePosition, 0}}, 12},
        {KX_VF_NORMAL | KX_VF_NORMAL_PACKED | KX_VF_COLOR0 | KX_VF_COLOR1 | (2u << KX_VF_TEXSET_SHIFT),
         0,
         {{0, F3, kDeclUsagePosition, 0},
          {12, F3, kDeclUsageNormal, 0},
          {24, C, kDeclUsageColor, 0},
          {28, C, kDeclUsageColor, 1},
          {32, F2, kDeclUsageTexCoord, 0},
          {40, F2, kDeclUsageTexCoord, 1}},
         48},
        {KX_VF_NORMAL_PACKED | (3u << KX_VF_TEXSET_SHIFT) | (3u << KX_VF_TEXTYPE_SHIFT) |
             KX_VF_TANGENT_PACKED | KX_VF_BINORMAL,
         0,
         {{0, F3, kDeclUsagePosition, 0},
          {12, P, kDeclUsageNormal, 0},
          {16, H2, kDeclUsageTexCoord, 0},
          {20, H2, kDeclUsageTexCoord, 1},
          {24, H2, kDeclUsageTexCoord, 2},
          {28, P, kDeclUsageTangent, 0},
          {32, F3, kDeclUsageBinormal, 0}},
         44},
        {kSkinnedFormat | KX_VF_TANGENT | KX_VF_BINORMAL_PACKED,
         1,
         {{0, F3, kDeclUsagePosition, 0},
          {12, F3, kDeclUsageBlendWeight, 0},
          {24, U4, kDeclUsageBlendIndices, 0},
          {28, F3, kDeclUsageNormal, 0},
          {40, F3, kDeclUsageTangent, 0},
          {52, P, kDeclUsageBinormal, 0}},
         56},
        {kSkinnedFormat, 0, {{0, F3, kDeclUsagePosition, 0}, {12, F3, kDeclUsageNormal, 0}}, 24},
        {KX_VF_SKINNED | KX_VF_BLEND_PACKED | KX_VF_NORMAL_PACKED,
         1,
         {{0, F3, kDeclUsagePosition, 0}, {12, P, kDeclUsageBlendWeight, 0}, {16, P, kDeclUsageNormal, 0}},
         20},
        // Blend bits of a list that is not skinned lay nothing out.
        {0x3000 | KX_VF_BLEND_INDICES | KX_VF_COLOR1,
         1,
         {{0, F3, kDeclUsagePosition, 0}, {12, C, kDeclUsageColor, 1}},
         16},
        // Five sets, or the coordinate types 1 and 2, give no coordinates.
        {5u << KX_VF_TEXSET_SHIFT, 0, {{0, F3, kDeclUsagePosition, 0}}, 12},
        {(1u << KX_VF_TEXSET_SHIFT) | (1u << KX_VF_TEXTYPE_SHIFT), 0, {{0, F3, kDeclUsagePosition, 0}}, 12},
        {(4u << KX_VF_TEXSET_SHIFT) | (2u << KX_VF_TEXTYPE_SHIFT) | KX_VF_REVERSE_TANGENT |
             KX_VF_OBJECT_NORMAL,
         0,
         {{0, F3, kDeclUsagePosition, 0}},
         12},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << std::hex << c.format << " blend " << c.with_blend);
        GfxVertexElement elements[KX_MAX_VERTEX_ELEMENTS];
        // The count leaves out the closing element and is asserted, so the loop below reads only
        // elements that were written.
        ASSERT_EQ(kxBuildVertexElements(c.format, c.with_blend, elements), int(c.elements.size()));
        for (size_t i = 0; i < c.elements.size(); ++i) {
            EXPECT_EQ(elements[i].stream, 0);
            EXPECT_EQ(elements[i].method, kDeclMethodDefault);
            EXPECT_EQ(elements[i].offset, c.elements[i].offset) << i;
            EXPECT_EQ(elements[i].type, c.elements[i].type) << i;
            EXPECT_EQ(elements[i].usage, c.elements[i].usage) << i;
            EXPECT_EQ(elements[i].usage_index, c.elements[i].usage_index) << i;
        }
        // The list is closed by an element with stream 0xFF right after the last real one, so the
        // array needs room for one more than the count.
        EXPECT_EQ(elements[c.elements.size()].stream, 0xFF);
        // The size is worked out by another function than the elements, and the two have to agree,
        // or vertices would be read at the wrong stride.
        EXPECT_EQ(kxCalcVertexSize(c.format, c.with_blend), c.size);
    }
}

TEST(KxVertexDeclarations, TheCacheSharesByKeyAndForgetsOnTheLastRelease) {
    kxtest::KxDevice kx;
    const uint32_t a = kRigidFormat;
    const uint32_t skinned = kSkinnedFormat;
    plat::GfxVertexDeclaration* first = kxGetVertexDeclaration(a, 0);
    plat::GfxVertexDeclaration* again = kxGetVertexDeclaration(a, 1); // no blend bits: the same key
    EXPECT_EQ(first, again);
    // Each request hands out a reference of its own, so two requests need two releases.
    EXPECT_EQ(kxtest::RefCount(first), 2u);
    // A skinned format without blend elements shares the key of the format without its blend bits.
    plat::GfxVertexDeclaration* unblended = kxGetVertexDeclaration(skinned, 0);
    plat::GfxVertexDeclaration* plain = kxGetVertexDeclaration(skinned & ~KX_VF_BLEND_BITS, 1);
    EXPECT_EQ(unblended, plain);
    plat::GfxVertexDeclaration* blended = kxGetVertexDeclaration(skinned, 1);
    EXPECT_NE(blended, unblended);
    // Five requests made three declarations: the rigid one, the one without blend elements and the
    // blended one.
    EXPECT_EQ(kx.Calls("CreateVertexDeclaration").size(), 3u);

    // Dropping the first entry moves the last into its place; both others still hit.
    kxReleaseVertexDeclaration(first);
    kxReleaseVertexDeclaration(again);
    kx.ClearLog();
    // A hit adds a reference too, which is why blended and unblended are each released once more
    // at the end.
    EXPECT_EQ(kxGetVertexDeclaration(skinned, 1), blended);
    EXPECT_EQ(kxGetVertexDeclaration(skinned, 0), unblended);
    EXPECT_TRUE(kx.Calls("CreateVertexDeclaration").empty());
    // Both references to the rigid declaration were given back above, so the cache has forgotten
    // it and must make a new one.
    plat::GfxVertexDeclaration* remade = kxGetVertexDeclaration(a, 0);
    EXPECT_EQ(kx.Calls("CreateVertexDeclaration").size(), 1u);
    // One release for each request still open: one for remade, two for blended, and three for the
    // declaration that unblended and plain share.
    for (plat::GfxVertexDeclaration* d : {remade, blended, blended, unblended, unblended, plain}) {
        kxReleaseVertexDeclaration(d);
    }
    // A null declaration is accepted, so a caller whose request failed can release without
    // checking.
    kxReleaseVertexDeclaration(nullptr);
}

// A device set up again (here the same device, so the same address) never gets a declaration the
// cache kept from before: setting a device up or shutting it down empties the cache.
TEST(KxVertexDeclarations, TheCacheStartsEmptyOnEveryDevice) {
    kxtest::KxDevice kx;
    plat::GfxVertexDeclaration* before = kxGetVertexDeclaration(kRigidFormat, 0);
    ASSERT_NE(before, nullptr);
    // Copied by value before the shutdown, because the pointer leads to the library's own
    // parameters and they are needed again to set the device up.
    const plat::GfxPresentParams params = *kxGetPresentParams();
    kxShutdownDevice();
    EXPECT_EQ(kxGetVertexDeclaration(kRigidFormat, 0), nullptr); // no device
    kxInitDevice(kx.device, &params, 4, 4);
    kx.ClearLog();
    plat::GfxVertexDeclaration* after = kxGetVertexDeclaration(kRigidFormat, 0);
    // The old declaration is still held, so its address cannot have been used again, and a
    // different pointer really means a different declaration.
    EXPECT_NE(after, before);
    EXPECT_EQ(kx.Calls("CreateVertexDeclaration").size(), 1u);
    // Only the test's reference is left, so the cache took none of its own and the shutdown did
    // not give back ours.
    EXPECT_EQ(kxtest::RefCount(before), 1u);
    // The cache no longer knows this declaration; releasing it must work all the same and not
    // disturb the new entry of the same format.
    kxReleaseVertexDeclaration(before);
    kxReleaseVertexDeclaration(after);
}

// The device's binding holds a reference of its own: the last owner's release unbinds the declaration
// so that it goes, and the cache with it (a cache entry must never outlive its declaration).
TEST(KxVertexDeclarations, TheLastReleaseOfABoundDeclarationUnbindsItAndForgetsIt) {
    kxtest::KxDevice kx;
    plat::GfxVertexDeclaration* shared = kxGetVertexDeclaration(kRigidFormat, 0);
    plat::GfxVertexDeclaration* again = kxGetVertexDeclaration(kRigidFormat, 0);
    // The binding adds a reference, so the count is three now and two after the release below: one
    // owner and the device.
    kxSetVertexDeclaration(shared);
    kxReleaseVertexDeclaration(again); // another owner is left: it stays bound
    plat::GfxVertexDeclaration* bound = nullptr;
    ASSERT_EQ(kx.real->GetVertexDeclaration(&bound), plat::kGfxOk);
    EXPECT_EQ(bound, shared);
    // Asking the device for its binding hands out a reference, which has to go back before the
    // owners are counted.
    bound->Release();
    EXPECT_EQ(kxtest::RefCount(shared), 2u);

    // This is the last owner, though the count is still two because of the binding. The release
    // must therefore unbind the declaration first, or the device would keep it alive after the
    // cache has dropped it.
    kxReleaseVertexDeclaration(shared);
    ASSERT_EQ(kx.real->GetVertexDeclaration(&bound), plat::kGfxOk);
    EXPECT_EQ(bound, nullptr);
    kx.ClearLog();
    plat::GfxVertexDeclaration* remade = kxGetVertexDeclaration(kRigidFormat, 0);
    // A new declaration is made, so the cache did not hand out the one that has gone.
    EXPECT_EQ(kx.Calls("CreateVertexDeclaration").size(), 1u);
    kxReleaseVertexDeclaration(remade);
}

TEST(KxVertexDeclarations, ALayoutTheDeviceRefusesGivesNoDeclaration) {
    kxtest::KxDevice kx;
    oxtest::DebugCapture capture;
    // Packed elements need the device's packed type; a device without it refuses the layout.
    plat::GfxVertexDeclaration* packed = kxGetVertexDeclaration(KX_VF_NORMAL_PACKED, 0);
    // Either outcome is right, depending on the device the test runs on. A refusal must give null
    // and a message naming the format; otherwise the declaration must match the packed layout and
    // be released.
    if (packed == nullptr) {
        EXPECT_TRUE(
            capture.Contains("kxGetVertexDeclaration: the device made no declaration for format 0x00000004"));
    } else {
        ExpectDeclaration(packed, KX_VF_NORMAL_PACKED, 0);
        kxReleaseVertexDeclaration(packed);
    }
}

} // namespace
