/*
 * Exercises morphing end to end: a small model and a morph set are written into one chunk file in
 * memory, relocated, read back and validated, then turned into a work object whose vertices are
 * rebuilt from the model for given weights. Loaded owns the file image with spare room behind it,
 * and Work builds in that room, so only one Work per Loaded may be live at a time and it must go
 * before its Loaded. The rest checks packed directions, buffer ownership on release, refusal of
 * malformed or mismatched sets, and weights evaluated from a motion.
 */
#include "kx/kx_morph.h"

#include "kx/kx_file.h"
#include "kx/kx_morph_writer.h"
#include "kx/kx_motion_writer.h"
#include "kx/kx_object_writer.h"
#include "kx_device_testing.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <sys/mman.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

// Little-endian bytes of floats and words.
struct Bytes {
    // F and U copy the value's bytes as the host stores them, so the result is little-endian only
    // on a little-endian machine. Both return the object itself, which lets a whole vertex be
    // written as one chain of calls.
    std::vector<unsigned char> data;
    Bytes& F(float v) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        data.insert(data.end(), b, b + 4);
        return *this;
    }
    Bytes& U(uint32_t v) {
        unsigned char b[4];
        std::memcpy(b, &v, 4);
        data.insert(data.end(), b, b + 4);
        return *this;
    }
    Bytes& F3(float x, float y, float z) { return F(x).F(y).F(z); }
};

// List 0: position, packed normal, colour 0, one set of float coordinates: 28 bytes. List 1:
// position and one set of 16-bit coordinates: 16 bytes. List 2: position only, never touched.
constexpr uint32_t kFormat0 = 0x1 | KX_VF_NORMAL_PACKED | KX_VF_COLOR0 | (1u << KX_VF_TEXSET_SHIFT);
constexpr uint32_t kFormat1 = 0x1 | (1u << KX_VF_TEXSET_SHIFT) | (3u << KX_VF_TEXTYPE_SHIFT);
constexpr uint32_t kFormat2 = 0x1;

// Shared by lists 0 and 1. Every expected position below starts from these three points.
const float kPositions[3][3] = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}};
constexpr uint32_t kBaseColour = 0x80404040; // a, r, g, b

// Builds a fresh description on each call, so a test can alter its copy or compare against
// untouched source bytes. The order of the chained writes must follow the layout of the format,
// since nothing here checks one against the other: 12 + 4 + 4 + 8 = 28 bytes for list 0.
kxObjectDesc Model() {
    kxObjectDesc d;
    kxVertexListDesc list0;
    list0.format = kFormat0;
    Bytes v0;
    const float normal[3] = {1, 0, 0};
    for (int v = 0; v < 3; ++v) {
        v0.F3(kPositions[v][0], kPositions[v][1], kPositions[v][2])
            .U(kxPackDirection(normal))
            .U(kBaseColour)
            .F(0.25f * float(v))
            .F(0.5f);
    }
    list0.vertices = v0.data;
    d.vertex_lists.push_back(list0);
    kxVertexListDesc list1;
    list1.format = kFormat1;
    Bytes v1;
    for (int v = 0; v < 3; ++v) {
        // Adding v gives each vertex a different word, so a comparison of the whole list would
        // also notice vertices written to the wrong place.
        v1.F3(kPositions[v][0], kPositions[v][1], kPositions[v][2]).U(0x3C003800u + uint32_t(v));
    }
    list1.vertices = v1.data;
    d.vertex_lists.push_back(list1);
    kxVertexListDesc list2;
    list2.format = kFormat2;
    Bytes v2;
    for (int v = 0; v < 3; ++v) {
        // Equal, out-of-the-way positions make list 2 easy to recognise once it has been copied.
        v2.F3(9, 9, 9);
    }
    list2.vertices = v2.data;
    d.vertex_lists.push_back(list2);
    return d;
}

// Stride, vertex count and list count are left at the descriptor's defaults. RefusedSetsAndModels
// overrides them one at a time to produce bad records.
kxMorphListDesc Changed(uint32_t attributes, const Bytes& data) {
    kxMorphListDesc list;
    list.flags = KX_MORPH_LIST_CHANGED;
    list.has_delta = true;
    list.delta.attributes = attributes;
    list.delta.data = data.data;
    return list;
}

// Relies on the defaults of the descriptor. An entry is still needed for an unchanged list,
// because a target must have as many lists as the model.
kxMorphListDesc Unchanged() {
    return kxMorphListDesc{};
}

// Targets: 0 and 1 position offsets on list 0; 2 absolute positions on list 0; 3 a brighter colour on
// list 0; 4 a normal offset on list 0; 5 texture coordinates on lists 0 and 1.
kxMorphSetDesc Set() {
    kxMorphSetDesc set;
    // Takes the lists by value and moves them in. The order of the calls below fixes the target
    // numbers, and with them the index of each weight in every test.
    auto target = [&](std::vector<kxMorphListDesc> lists) {
        kxMorphTargetDesc t;
        t.lists = std::move(lists);
        set.targets.push_back(t);
    };
    target({Changed(KX_MORPH_POSITION_OFFSET, Bytes().F3(1, 0, 0).F3(0, 2, 0).F3(0, 0, 4)), Unchanged(),
            Unchanged()});
    target({Changed(KX_MORPH_POSITION_OFFSET, Bytes().F3(2, 0, 0).F3(0, 2, 0).F3(0, 0, 0)), Unchanged(),
            Unchanged()});
    target(
        {Changed(KX_MORPH_POSITION, Bytes().F3(5, 5, 5).F3(6, 6, 6).F3(7, 7, 7)), Unchanged(), Unchanged()});
    target({Changed(KX_MORPH_COLOR0, Bytes().U(0xC0FF8040).U(0xC0FF8040).U(0xC0FF8040)), Unchanged(),
            Unchanged()});
    target({Changed(KX_MORPH_NORMAL_OFFSET, Bytes().F3(0, 1, 0).F3(0, 1, 0).F3(0, 1, 0)), Unchanged(),
            Unchanged()});
    // List 1 stores 16-bit coordinates while this delta holds floats. Applying it leaves the
    // coordinates alone, yet the delta still makes the work object take its own copy of list 1.
    target({Changed(KX_MORPH_TEXCOORD0, Bytes().F(1).F(1).F(1).F(1).F(1).F(1)),
            Changed(KX_MORPH_TEXCOORD0, Bytes().F(1).F(1).F(1).F(1).F(1).F(1)), Unchanged()});
    return set;
}

// An "NLIF" file holding the set and then the model, relocated and read back.
struct Loaded {
    static constexpr uint32_t kSpare = 4096;
    // Words rather than bytes, so that the image is aligned to 4. It must not be resized after
    // loading, as area, set, model and spare all point into it.
    std::vector<uint32_t> storage;
    void* spare = nullptr; // kSpare bytes behind the image
    kxChunkArea area = {};
    const kxMorphSet* set = nullptr;
    kxObject* model = nullptr;
    // Holds a placeholder until kxReadMorphSet has returned its result.
    int set_result = -99;

    explicit Loaded(const kxMorphSetDesc& set_desc, const kxObjectDesc& model_desc = Model(),
                    const std::function<void(kxChunkWriter&, uint32_t)>& patch = nullptr) {
        kxChunkWriter writer(KX_TAG_NLIF);
        const uint32_t at = kxWriteMorphSet(&writer, set_desc);
        EXPECT_NE(at, KX_WRITER_NO_POSITION);
        writer.BeginChunk(KX_TAG_NZOB);
        EXPECT_NE(kxWriteObject(&writer, model_desc), KX_WRITER_NO_POSITION);
        // Runs once both chunks are written but before Build, so a test can damage a field that
        // the descriptors cannot express. The position passed on is that of the set, whose first
        // word is the target count.
        if (patch) {
            patch(writer, at);
        }
        const std::vector<unsigned char> file = writer.Build();
        // File length in whole words, one more for a possible remainder, then the 1024 words of
        // spare room.
        storage.resize(file.size() / 4 + 1 + kSpare / 4);
        std::memcpy(storage.data(), file.data(), file.size());
        spare = storage.data() + file.size() / 4 + 1;
        // The length given is that of the file alone, so range checks made against area end at the
        // image and do not count the spare room as file data.
        EXPECT_EQ(kxRelocateChunkFile(storage.data(), file.size(), &area), 1);
        // The result is kept rather than asserted, because some tests load sets that must be
        // refused. The model, in contrast, has to be valid each time.
        set_result = kxReadMorphSet(&area, &set);
        const uint32_t tag = KX_TAG_NZOB;
        void* found = nullptr;
        void** const outputs[] = {&found};
        kxFindChunks(&area, &tag, outputs, 1);
        model = static_cast<kxObject*>(found);
        EXPECT_EQ(kxValidateObject(&area, model, -1), 1);
    }
};

// Resolves the entry to the list itself. Comparing two results therefore tells whether a work
// object shares a list with the model or has its own.
const kxVertexList* List(const kxObject* object, int i) {
    return kxEntryVertexList(&object->vertex_lists.get()[i]);
}

// Steps by the stride stored in the list, so the helpers below work for each of the three formats.
// The index is not checked.
const unsigned char* Vertex(const kxObject* object, int list, int vertex) {
    const kxVertexList* l = List(object, list);
    return l->vertices.get() + size_t(vertex) * size_t(l->stride);
}

std::array<float, 3> Position(const kxObject* object, int list, int vertex) {
    std::array<float, 3> p;
    std::memcpy(p.data(), Vertex(object, list, vertex), 12);
    return p;
}

// The offset is in bytes from the start of the vertex: in list 0 the normal is at 12, the colour
// at 16 and the coordinates at 20 and 24.
uint32_t Word(const kxObject* object, int list, int vertex, uint32_t offset) {
    uint32_t w;
    std::memcpy(&w, Vertex(object, list, vertex) + offset, 4);
    return w;
}

float FloatAt(const kxObject* object, int list, int vertex, uint32_t offset) {
    float f;
    std::memcpy(&f, Vertex(object, list, vertex) + offset, 4);
    return f;
}

// A work object in the spare room behind the loaded file, near enough for the shared layout.
struct Work {
    kxObject* object = nullptr;
    uint32_t size = 0;
    uint32_t used = 0;
    Work(Loaded& loaded, uint32_t mask) {
        // Size is what a caller must provide and used is what the set-up really took. They differ
        // when the shared layout is smaller than a full clone.
        size = kxCalcMorphWorkSize(loaded.model, loaded.set, mask);
        EXPECT_LE(size, Loaded::kSpare);
        used = kxSetUpMorphWork(loaded.spare, loaded.model, loaded.set, mask);
        object = reinterpret_cast<kxObject*>(loaded.spare);
    }
    // Releases the buffers but not the memory, which belongs to Loaded. Tests may release earlier
    // by hand, since a repeated release does nothing.
    ~Work() { kxReleaseMorphWork(object); }
    Work(const Work&) = delete;
    Work& operator=(const Work&) = delete;
};

TEST(KxMorph, TargetsAddTheirWeightedDeltas) {
    // Declared first so that it is destroyed last, after the work object has given back its
    // buffers.
    kxtest::KxDevice kx;
    Loaded loaded(Set());
    ASSERT_EQ(loaded.set_result, 1);
    ASSERT_EQ(kxCheckMorphSet(loaded.set, loaded.model), KX_MORPH_VALID);
    Work work(loaded, KX_MORPH_MASK_ALL);
    // 112 bytes in front, then 132 for list 0 and 96 for list 1, 340 in all. List 2 adds no
    // vertices because it is shared.
    EXPECT_EQ(work.used, 88u + 3 * 8 + (48 + 3 * 28) + (48 + 3 * 16));
    // The size leaves room for a full clone too, because set-up may fall back to one when the
    // buffer turns out to be too far from the model.
    EXPECT_EQ(work.size, std::max(work.used, kxCalcObjectCloneSize(loaded.model)));
    const kxObject* w = work.object;
    EXPECT_EQ(w->flags & KX_OBJECT_MORPH_WORK, uint32_t(KX_OBJECT_MORPH_WORK));
    EXPECT_NE(List(w, 0), List(loaded.model, 0));
    EXPECT_NE(List(w, 1), List(loaded.model, 1));
    EXPECT_EQ(List(w, 2), List(loaded.model, 2)); // shared with the model
    EXPECT_EQ(List(w, 0)->runtime_flags & KX_VL_RUNTIME_MORPH, KX_VL_RUNTIME_MORPH);
    EXPECT_NE(kxGetVertexListBuffer(List(w, 0)), nullptr);
    EXPECT_NE(kxGetVertexListDeclaration(List(w, 0)), nullptr);

    struct Case {
        std::vector<float> weights;
        std::array<std::array<float, 3>, 3> positions;
        const char* what;
    };
    // The cases run in turn on one work object, so leftovers of an earlier case would show in a
    // later one. In the last, vertex 0 is (0, 0, 0) + 1 (1, 0, 0) + 0.5 ((5, 5, 5) - (0, 0, 0)) =
    // (3.5, 2.5, 2.5): an absolute target counts by its difference from the model's position, not
    // from the sum so far.
    const Case cases[] = {
        {{0, 0, 0, 0, 0, 0}, {{{0, 0, 0}, {1, 0, 0}, {0, 1, 0}}}, "all weights 0: the model's positions"},
        {{0.5f, 0.5f, 0, 0, 0, 0}, {{{1.5f, 0, 0}, {1, 2, 0}, {0, 1, 2}}}, "half of each offset"},
        {{0, 0, 1, 0, 0, 0}, {{{5, 5, 5}, {6, 6, 6}, {7, 7, 7}}}, "absolute target at weight 1"},
        {{1, 0, 0.5f, 0, 0, 0}, {{{3.5f, 2.5f, 2.5f}, {3.5f, 5, 3}, {3.5f, 4, 7.5f}}}, "absolute and offset"},
    };
    for (const Case& c : cases) {
        kxApplyMorphTargets(work.object, loaded.model, loaded.set, c.weights.data(), KX_MORPH_MASK_ALL);
        for (int v = 0; v < 3; ++v) {
            const auto p = Position(w, 0, v);
            for (int k = 0; k < 3; ++k) {
                EXPECT_FLOAT_EQ(p[k], c.positions[v][k]) << c.what << ", vertex " << v;
            }
        }
        // Rebuilt from the base each time, and uploaded as it stands.
        plat::GfxVertexBuffer* buffer = kxGetVertexListBuffer(List(w, 0));
        void* locked = nullptr;
        ASSERT_EQ(buffer->Lock(0, 0, &locked, plat::kGfxLockReadOnly), plat::kGfxOk);
        EXPECT_EQ(std::memcmp(locked, List(w, 0)->vertices.get(), 3 * 28), 0) << c.what;
        buffer->Unlock();
    }
    EXPECT_EQ(std::memcmp(List(loaded.model, 0)->vertices.get(), Model().vertex_lists[0].vertices.data(), 84),
              0)
        << "the model is never written";
    // A lock left open by any of the calls above would make the counts differ.
    EXPECT_EQ(kx.Calls("Lock").size(), kx.Calls("Unlock").size());
}

TEST(KxMorph, ColoursNormalsAndCoordinates) {
    kxtest::KxDevice kx;
    Loaded loaded(Set());
    ASSERT_EQ(loaded.set_result, 1);
    kxVertexOffsets offsets;
    // The literal offsets used with Word and FloatAt depend on this layout, so it is checked
    // before they are used.
    kxGetVertexElementOffsets(kFormat0, &offsets);
    EXPECT_EQ(offsets.normal, 12u);
    EXPECT_EQ(offsets.colour0, 16u);
    EXPECT_EQ(offsets.texcoord, 20u);
    EXPECT_EQ(offsets.size, 28u);
    {
        // Each block has its own Work in the same spare bytes. The braces end one, and release its
        // buffers, before the next is set up.
        Work work(loaded, KX_MORPH_MASK_ALL);
        const float weights[6] = {0, 0, 0, 2, 0, 0};
        kxApplyMorphTargets(work.object, loaded.model, loaded.set, weights, KX_MORPH_MASK_ALL);
        // 0x80 + 2 (0xC0 - 0x80) and 0x40 + 2 (0xFF - 0x40) saturate; 0x40 + 2 (0x80 - 0x40) = 0xC0.
        EXPECT_EQ(Word(work.object, 0, 1, 16), 0xFFFFC040u);
    }
    {
        Work work(loaded, KX_MORPH_MASK_ALL);
        const float weights[6] = {0, 0, 0, 0, 1, 1};
        kxApplyMorphTargets(work.object, loaded.model, loaded.set, weights, KX_MORPH_MASK_ALL);
        float n[3];
        kxUnpackDirection(n, Word(work.object, 0, 0, 12));
        // Packing limits each component by itself, so (1, 1, 0) survives although its length is
        // above 1.
        EXPECT_FLOAT_EQ(n[0], 1.0f);
        EXPECT_FLOAT_EQ(n[1], 1.0f);                           // (1, 0, 0) + (0, 1, 0), not renormalised
        EXPECT_FLOAT_EQ(FloatAt(work.object, 0, 2, 20), 1.0f); // absolute coordinates at weight 1
        EXPECT_FLOAT_EQ(FloatAt(work.object, 0, 2, 24), 1.0f);
        // 16-bit coordinates are kept.
        EXPECT_EQ(
            std::memcmp(List(work.object, 1)->vertices.get(), List(loaded.model, 1)->vertices.get(), 48), 0);
        // The same weights again give the same sum, as the normal restarts from the model's.
        // Scaled to length 1 it is 0.7071 in x and y; 0.7071 * 511 = 361.3 is cut to 361, which
        // unpacks to 0.7065.
        kxApplyMorphTargets(work.object, loaded.model, loaded.set, weights,
                            KX_MORPH_MASK_ALL | KX_MORPH_MASK_RENORMALIZE_NORMALS);
        kxUnpackDirection(n, Word(work.object, 0, 0, 12));
        EXPECT_NEAR(n[0], 0.7065f, 1e-3f);
        EXPECT_NEAR(n[1], 0.7065f, 1e-3f);
        EXPECT_EQ(Word(work.object, 0, 0, 12) & 0x3FF, 361u);
    }
    {
        // A mask without the coordinates leaves list 1 untouched, so it stays the model's.
        Work work(loaded, KX_MORPH_MASK_POSITION | KX_MORPH_MASK_COLOR0);
        EXPECT_EQ(work.used, 88u + 3 * 8 + 48 + 3 * 28);
        EXPECT_EQ(List(work.object, 1), List(loaded.model, 1));
        const float weights[6] = {0, 0, 0, 0, 0, 1};
        // The mask given here is narrower than the one at set-up, which is allowed. Target 5 has
        // weight 1 but changes coordinates only, so vertex 2 keeps 0.25 * 2 = 0.5.
        kxApplyMorphTargets(work.object, loaded.model, loaded.set, weights, KX_MORPH_MASK_POSITION);
        EXPECT_FLOAT_EQ(FloatAt(work.object, 0, 2, 20), 0.5f);
    }
}

TEST(KxMorph, PackedDirections) {
    const float x[3] = {1, 0, 0};
    EXPECT_EQ(kxPackDirection(x), 511u);
    float out[3];
    kxUnpackDirection(out, 511u);
    EXPECT_EQ(out[0], 1.0f);
    const float mixed[3] = {-1, 0.5f, -0.25f};
    // Components are scaled by 511 and cut towards zero: 0.5 gives 255.5 and so 255, -0.25 gives
    // -127.75 and so -127. The three fields take 30 bits, and the top two stay 0.
    const uint32_t packed = kxPackDirection(mixed);
    EXPECT_EQ(packed >> 30, 0u);
    kxUnpackDirection(out, packed);
    EXPECT_FLOAT_EQ(out[0], -1.0f);
    EXPECT_FLOAT_EQ(out[1], 255.0f / 511.0f);
    EXPECT_FLOAT_EQ(out[2], -127.0f / 511.0f);
    // Out-of-range values and a NaN must be dealt with before the conversion to an integer, or
    // they would spill into the sign or the neighbouring fields. The NaN becomes 0.
    const float beyond[3] = {1.5f, -3.0f, std::nanf("")};
    kxUnpackDirection(out, kxPackDirection(beyond));
    EXPECT_EQ(out[0], 1.0f); // held, not wrapped into the sign
    EXPECT_EQ(out[1], -1.0f);
    EXPECT_EQ(out[2], 0.0f);
}

TEST(KxMorph, FullCopyAndRelease) {
    kxtest::KxDevice kx;
    Loaded loaded(Set());
    ASSERT_EQ(loaded.set_result, 1);
    kxCopyObject(loaded.model, loaded.model, 0); // the model's own buffers
    // List 2 is the one a shared layout borrows, so its buffer is the one that a careless release
    // of the work object would take away.
    plat::GfxVertexBuffer* model_buffer = kxGetVertexListBuffer(List(loaded.model, 2));
    ASSERT_NE(model_buffer, nullptr);
    {
        // The flag asks for a copy of all lists even though the model is within reach, so the
        // size, the bytes used and the size of a clone agree.
        Work work(loaded, KX_MORPH_MASK_ALL | KX_MORPH_MASK_FULL_COPY);
        EXPECT_EQ(work.size, kxCalcObjectCloneSize(loaded.model));
        EXPECT_EQ(work.used, work.size);
        for (int i = 0; i < 3; ++i) {
            EXPECT_NE(List(work.object, i), List(loaded.model, i));
            EXPECT_EQ(List(work.object, i)->runtime_flags & 0x111u, 0x111u);
            EXPECT_NE(kxGetVertexListBuffer(List(work.object, i)), nullptr);
        }
        const float weights[6] = {0.5f, 0.5f, 0, 0, 0, 0};
        kxApplyMorphTargets(work.object, loaded.model, loaded.set, weights, KX_MORPH_MASK_ALL);
        EXPECT_FLOAT_EQ(Position(work.object, 0, 0)[0], 1.5f);
        // Releasing by hand lets the cleared state be inspected, as the records stay readable in
        // the spare room. The destructor then releases a second time.
        kxReleaseMorphWork(work.object);
        EXPECT_EQ(kxGetVertexListBuffer(List(work.object, 0)), nullptr);
        EXPECT_EQ(List(work.object, 0)->runtime_flags & 0x110u, 0u);
    }
    {
        // The model's shared list carries run-time bits from its file that look like a work list's.
        const_cast<kxVertexList*>(List(loaded.model, 2))->runtime_flags |= 0x180;
        Work work(loaded, KX_MORPH_MASK_ALL);
        ASSERT_EQ(List(work.object, 2), List(loaded.model, 2));
        plat::GfxVertexBuffer* own = kxGetVertexListBuffer(List(work.object, 0));
        // Our own reference keeps the buffer alive past the release, so that its count can still
        // be read. A count of 1 shows that the work object gave up its reference.
        own->AddRef();
        kxReleaseMorphWork(work.object);
        EXPECT_EQ(kxtest::RefCount(own), 1u); // only ours is left
        own->Release();
        EXPECT_EQ(List(work.object, 0)->runtime_flags & 0x90u, 0u);
        EXPECT_EQ(work.object->flags & KX_OBJECT_MORPH_WORK, 0u);
        kxReleaseMorphWork(work.object); // a second release does nothing
    }
    EXPECT_EQ(kxGetVertexListBuffer(List(loaded.model, 2)), model_buffer); // the model keeps its buffers
    // Loaded has no destructor that does this, so the model's buffers are given back here, while
    // the device still exists.
    kxReleaseObjectBuffers(loaded.model);
}

TEST(KxMorph, AWorkBufferOutOfReachOfTheModelTakesTheFullCopy) {
    kxtest::KxDevice kx;
    Loaded loaded(Set());
    ASSERT_EQ(loaded.set_result, 1);
    // The size is asked for before the address is known. It covers the clone as well, so the same
    // buffer is enough for whichever layout set-up picks.
    const uint32_t size = kxCalcMorphWorkSize(loaded.model, loaded.set, KX_MORPH_MASK_ALL);
    void* far = mmap(nullptr, size, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    ASSERT_NE(far, MAP_FAILED);
    int64_t distance;
    // Distance succeeds when the two addresses are close enough for a 32-bit relative link. The
    // system chooses where the mapping goes, so the test is skipped in that case instead of
    // failing.
    if (Rel32<void>::Distance(far, loaded.model, &distance)) {
        munmap(far, size);
        GTEST_SKIP() << "the mapping lies within reach of the model";
    }
    // The mask does not ask for a full copy. Set-up chooses it because links from here to the
    // model's lists could not be stored.
    EXPECT_EQ(kxSetUpMorphWork(far, loaded.model, loaded.set, KX_MORPH_MASK_ALL),
              kxCalcObjectCloneSize(loaded.model));
    kxObject* work = static_cast<kxObject*>(far);
    EXPECT_NE(List(work, 2), List(loaded.model, 2));
    const float weights[6] = {0.5f, 0.5f, 0, 0, 0, 0};
    kxApplyMorphTargets(work, loaded.model, loaded.set, weights, KX_MORPH_MASK_ALL);
    // Vertex 2 gets 0.5 * 4 from target 0 and 0.5 * 0 from target 1, so z is 2.
    EXPECT_FLOAT_EQ(Position(work, 0, 2)[2], 2.0f);
    EXPECT_EQ(Position(work, 2, 0)[0], 9.0f);
    // Must come before munmap, because the release works on records inside the mapping.
    kxReleaseMorphWork(work);
    munmap(far, size);
}

// Sets are refused at two stages: kxReadMorphSet checks the records against the file image alone,
// and kxCheckMorphSet then compares a sound set with a model. The capture is opened first so that
// it holds the messages searched for at the end.
TEST(KxMorph, RefusedSetsAndModels) {
    oxtest::DebugCapture capture;
    {
        kxMorphSetDesc set = Set();
        set.targets[1].lists[0].delta.stride = 8; // shorter than a position
        Loaded loaded(set);
        EXPECT_EQ(loaded.set_result, KX_MORPH_BAD_DELTA);
        EXPECT_EQ(loaded.set, nullptr);
    }
    {
        kxMorphSetDesc set = Set();
        // Only three positions of 12 bytes are written, while 1000 of them would need 12000.
        set.targets[2].lists[0].delta.vertex_count = 1000; // data runs past the image
        Loaded loaded(set);
        EXPECT_EQ(loaded.set_result, KX_MORPH_BAD_DELTA);
    }
    {
        kxMorphSetDesc set = Set();
        set.targets[0].list_count = 100000; // entries run past the image
        Loaded loaded(set);
        EXPECT_EQ(loaded.set_result, KX_MORPH_BAD_RECORD);
    }
    {
        Loaded loaded(Set(), Model(), [](kxChunkWriter& writer, uint32_t at) {
            writer.Patch32(at, 0x7FFFFFFF); // target count
        });
        EXPECT_EQ(loaded.set_result, KX_MORPH_BAD_RECORD);
    }
    {
        // Sound records that do not fit the model: a list count and a vertex count.
        kxMorphSetDesc set = Set();
        // Target 4 now has two lists against the model's three. The size calculation and the
        // set-up both report this as 0, so a caller that skips kxCheckMorphSet can still detect
        // it.
        set.targets[4].lists.pop_back();
        Loaded short_target(set);
        ASSERT_EQ(short_target.set_result, 1);
        EXPECT_EQ(kxCheckMorphSet(short_target.set, short_target.model), KX_MORPH_MISMATCH);
        EXPECT_EQ(kxCalcMorphWorkSize(short_target.model, short_target.set, KX_MORPH_MASK_ALL), 0u);
        alignas(4) unsigned char buffer[512];
        EXPECT_EQ(kxSetUpMorphWork(buffer, short_target.model, short_target.set, KX_MORPH_MASK_ALL), 0u);

        set = Set();
        // The records agree with each other, so reading succeeds. The fault shows only beside the
        // model, whose list 0 has three vertices.
        set.targets[0].lists[0].delta.data.resize(24); // two vertices of three
        Loaded short_delta(set);
        ASSERT_EQ(short_delta.set_result, 1);
        EXPECT_EQ(kxCheckMorphSet(short_delta.set, short_delta.model), KX_MORPH_MISMATCH);
    }
    EXPECT_NE(capture.Text().find("kxValidateMorphSet: target 1, list 0: stride"), std::string::npos);
    EXPECT_NE(capture.Text().find("kxCheckMorphSet: target 4 has 2 lists, the model 3"), std::string::npos);
}

TEST(KxMorphMotion, WeightsFromTheMotion) {
    Loaded loaded(Set());
    ASSERT_EQ(loaded.set_result, 1);
    kxMotionWriter writer(KX_MOTION_MORPH | KX_MOTION_CLAMP, 0, 10);
    const kxMotionChannelDesc target0 = {0x1000000, KX_KEY_LINEAR | KX_MOTION_CLAMP, 0, 0, 10, 0, 10};
    writer.AddChannel(target0, std::vector<kxKeyFloat>{{0, 0}, {10, 1}});
    kxMotionChannelDesc target3 = target0;
    // Keys 1 and 3 with zero tangents meet halfway at frame 5, giving 2.
    target3.key_flags = KX_KEY_HERMITE | KX_MOTION_CLAMP;
    target3.target_index = 3;
    writer.AddChannel(target3, std::vector<kxKeyHermiteFloat>{{0, 1, 0, 0}, {10, 3, 0, 0}});
    kxMotionChannelDesc out_of_range = target0;
    // The set has targets 0 to 5, so this channel must be ignored rather than write behind the
    // caller's weights.
    out_of_range.target_index = 6;
    writer.AddChannel(out_of_range, std::vector<kxKeyFloat>{{0, 7}});
    kxMotionChannelDesc late = target0;
    late.target_index = 5;
    // Still inactive at frame 5, where the weight is 0, but active at frame 8, where it is 7.
    late.active_from = 6;
    writer.AddChannel(late, std::vector<kxKeyFloat>{{0, 7}});
    kxMotionChannelDesc not_morph = target0;
    // Other target flags mean that the channel does not drive a morph weight, so weight 1 stays 0
    // despite a valid index.
    not_morph.target_flags = 0x100;
    not_morph.target_index = 1;
    writer.AddChannel(not_morph, std::vector<kxKeyFloat>{{0, 7}});
    const std::vector<unsigned char> file = writer.BuildFile(KX_TAG_NZMM);
    std::vector<uint32_t> storage(file.size() / 4 + 1);
    std::memcpy(storage.data(), file.data(), file.size());
    kxChunkArea area;
    ASSERT_EQ(kxRelocateChunkFile(storage.data(), file.size(), &area), 1);
    const kxMotion* motion = nullptr;
    ASSERT_EQ(kxReadMorphMotion(&area, &motion), 1);

    // One more than the set has targets. The last keeps its 9 unless something writes past the
    // end.
    float weights[7];
    std::fill(weights, weights + 7, 9.0f);
    kxEvalMorphMotion(weights, loaded.set, motion, 5.0f);
    const float expected[7] = {0.5f, 0, 0, 2, 0, 0, 9};
    for (int j = 0; j < 7; ++j) {
        EXPECT_FLOAT_EQ(weights[j], expected[j]) << "target " << j;
    }
    kxEvalMorphMotion(weights, loaded.set, motion, 8.0f);
    EXPECT_FLOAT_EQ(weights[5], 7.0f);

    // A motion whose frame check fails clears every weight; another kind leaves them.
    kxMotion once = *motion;
    once.flags = KX_MOTION_MORPH | KX_MOTION_ONCE;
    // With no channels the result depends on the flags and the frame alone. Frame 20 lies beyond
    // the range of 0 to 10, which a motion played once does not hold.
    once.channel_count = 0;
    std::fill(weights, weights + 7, 9.0f);
    kxEvalMorphMotion(weights, loaded.set, &once, 20.0f);
    for (int j = 0; j < 6; ++j) {
        EXPECT_EQ(weights[j], 0.0f);
    }
    once.flags = KX_MOTION_NODE | KX_MOTION_CLAMP;
    kxEvalMorphMotion(weights, loaded.set, &once, 5.0f);
    EXPECT_EQ(weights[0], 0.0f);

    float a[3] = {1, 2, 3};
    const float b[3] = {10, 20, 30};
    const int32_t count = 2;
    // The output may be the first input. The count limits the blend to two weights: 1 * 0.5 + 10 *
    // 0.1 = 1.5 and 2 * 0.5 + 20 * 0.1 = 3, while the third keeps its 3.
    kxBlendWeights(a, a, 0.5f, b, 0.1f, &count);
    EXPECT_FLOAT_EQ(a[0], 1.5f);
    EXPECT_FLOAT_EQ(a[1], 3.0f);
    EXPECT_FLOAT_EQ(a[2], 3.0f);
}

} // namespace
