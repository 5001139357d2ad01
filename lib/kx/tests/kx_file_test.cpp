/*
 * Tests the chunk file code from both ends. kxChunkWriter or HandFile produces file bytes, Image
 * holds them in aligned words, Relocate turns the listed slots into self-relative pointers and
 * fills a kxChunkArea, and the find, range and follow functions read payloads through that area.
 * Positions from the writer, offset list entries and payload words count from the start of the
 * data area, not of the file. The area points into the storage it was made from, so that storage
 * must outlive it. The refusal tests patch one word of a good file and compare result codes, bytes
 * and outputs afterwards.
 */
#include "kx/kx_file.h"
#include "kx/kx_file_writer.h"

#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

// memcpy allows a read at an address of any alignment, which a Bytes buffer needs. The word comes
// back in host byte order.
uint32_t Get32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}
void Put32(unsigned char* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}

// File bytes in 4-byte aligned storage, as a loader holds them.
class Image {
public:
    // The extra word covers the bytes left over by the division: 5 bytes take 5 / 4 + 1 = 2 words.
    // It also gives an empty image one word, so data() is not null even at size 0.
    explicit Image(const Bytes& bytes) : m_words(bytes.size() / 4 + 1), m_size(bytes.size()) {
        // An empty vector may return a null data(), which must not be passed to memcpy even for
        // zero bytes.
        if (!bytes.empty()) {
            std::memcpy(m_words.data(), bytes.data(), bytes.size());
        }
    }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_words.data()); }
    size_t size() const { return m_size; }
    Bytes bytes() const {
        const unsigned char* b = reinterpret_cast<const unsigned char*>(m_words.data());
        return Bytes(b, b + m_size);
    }

private:
    std::vector<uint32_t> m_words;
    // The exact byte count, kept apart because m_words is rounded up. Truncation tests depend on
    // it: a size taken from the words would hide the missing bytes.
    size_t m_size;
};

// Payload structures of the sample file, in loaded form.
struct TexList {
    // Rel32 takes one 4-byte word, so this is 8 bytes, the same size as the two words SampleFile
    // appends for it. Field order here and word order there must change together.
    Rel32<const char> name;
    uint32_t count;
};
// 12 bytes, so node 1 of an array starts 12 bytes after node 0. SampleFile uses that distance for
// the child pointer.
struct Node {
    Rel32<Node> child;
    Rel32<Node> sibling;
    float value;
};
struct Object {
    Rel32<Node> nodes;
    uint32_t node_count;
    Rel32<TexList> texlist; // points into the other chunk
};

// A texture list chunk and an object chunk whose object points at the list, at its own node array,
// and from node 0 to node 1.
Bytes SampleFile() {
    kxChunkWriter w;
    w.BeginChunk(KX_TAG_NZTL);
    // Pointer words start as 0 and are filled in by SetPointer, which also puts them on the offset
    // list. The 1 is the texture count.
    const uint32_t texlist[2] = {0, 1};
    const uint32_t list = w.Append(texlist, sizeof texlist);
    // The length 5 includes the terminating zero that EXPECT_STREQ needs later. Alignment 1 is
    // enough for characters.
    const uint32_t name = w.Append("tex0", 5, 1);
    w.SetPointer(list, name);

    w.BeginChunk(KX_TAG_NZOB);
    const uint32_t object_words[3] = {0, 2, 0};
    const uint32_t object = w.Append(object_words, sizeof object_words);
    const float v0 = 1.5f;
    const float v1 = 2.5f;
    // Two nodes of three words each: words 2 and 5 are the values. The floats are copied in as bit
    // patterns because an assignment to uint32_t would convert 1.5 to 1.
    uint32_t node_words[6] = {0, 0, 0, 0, 0, 0};
    std::memcpy(&node_words[2], &v0, 4);
    std::memcpy(&node_words[5], &v1, 4);
    const uint32_t nodes = w.Append(node_words, sizeof node_words);
    w.SetPointer(object, nodes);
    // Offset 8 is the texlist field, after nodes and node_count. Its target lies in the earlier
    // chunk, which works because positions count from the data area and not from the chunk.
    w.SetPointer(object + 8, list);
    w.SetPointer(nodes, nodes + 12);
    return w.Build();
}

// Finds the sample's payloads with the model reader's rules and checks every pointer.
void ExpectSample(const kxChunkArea& area) {
    ASSERT_EQ(kxValidateChunkFile(&area), 1);
    void* texlist = nullptr;
    void* object = nullptr;
    const uint32_t tags[2] = {KX_TAG_NZTL, KX_TAG_NZOB};
    void** outputs[2] = {&texlist, &object};
    // The result is the number of outputs filled. The walk ends at the first NZOB, and both tags
    // have been met by then.
    ASSERT_EQ(kxFindChunks(&area, tags, outputs, 2, KX_FIND_LAST, KX_TAG_NZOB), 2);

    const Object* o = static_cast<const Object*>(object);
    ASSERT_EQ(kxCheckChunkRange(&area, o, sizeof(Object), 1, 4), 1);
    EXPECT_EQ(o->node_count, 2u);
    EXPECT_EQ(o->texlist.get(), texlist);
    // Follows the pointer and checks that node_count whole nodes fit in the area, so that indexing
    // nodes[1] below stays inside it.
    const Node* nodes = kxChunkFollow(&area, o->nodes, o->node_count);
    ASSERT_NE(nodes, nullptr);
    EXPECT_EQ(nodes[0].value, 1.5f);
    EXPECT_EQ(nodes[0].child.get(), &nodes[1]);
    EXPECT_TRUE(nodes[0].sibling.IsNull());
    EXPECT_EQ(nodes[1].value, 2.5f);
    EXPECT_EQ(nodes[1].child.get(), nullptr);
    const TexList* t = static_cast<const TexList*>(texlist);
    EXPECT_EQ(t->count, 1u);
    EXPECT_STREQ(t->name.get(), "tex0");
}

int Relocate(Image& image, kxChunkArea* area) {
    return kxRelocateChunkFile(image.data(), image.size(), area);
}

TEST(KxFile, WriterLaysOutHeaderDataAreaEndingWithNendAndOffsetList) {
    const Bytes file = SampleFile();
    ASSERT_FALSE(file.empty());
    const unsigned char* f = file.data();
    EXPECT_EQ(std::memcmp(f, "NZIF", 4), 0);
    EXPECT_EQ(Get32(f + 8), 3u); // two chunks and NEND
    const uint32_t data = Get32(f + 12);
    const uint32_t list = Get32(f + 20);
    // The header takes 24 bytes, with its last word, the list offset, at 20. The data area cannot
    // start before its end.
    ASSERT_GE(data, 24u);
    // Widened to 64 bits so that a list offset close to the 32-bit limit cannot wrap and pass.
    ASSERT_LE(uint64_t(list) + 16, file.size());
    // Walk the raw chunk heads: NZTL, NZOB, then NEND as the last bytes of the data area.
    uint32_t head = data;
    const char* expected[3] = {"NZTL", "NZOB", "NEND"};
    for (const char* tag : expected) {
        ASSERT_LE(head + 8, list);
        EXPECT_EQ(std::memcmp(f + head, tag, 4), 0) << tag;
        if (std::strcmp(tag, "NEND") == 0) {
            EXPECT_EQ(head + 8, list);
            break;
        }
        // The third word of a chunk is the data-area offset of its payload. NEND has no such word,
        // which is why the loop leaves before this check.
        EXPECT_EQ(Get32(f + head + 8) % 4, 0u);
        // The body length leaves out the 8 bytes of tag and length. In the hand-made file below, a
        // body of 16 puts the next head 24 bytes on.
        head += Get32(f + head + 4) + 8;
    }
    // Four slots, ascending, and nothing behind the list.
    EXPECT_EQ(Get32(f + list + 8), 4u);
    // The list has a 16-byte head and then one word per slot, here 16 + 4 * 4 = 32 bytes.
    EXPECT_EQ(file.size(), list + 16 + 4 * 4u);
    for (int i = 1; i < 4; ++i) {
        EXPECT_LT(Get32(f + list + 16 + 4 * (i - 1)), Get32(f + list + 16 + 4 * i));
    }
    // A writer without chunks still ends its data area with NEND.
    kxChunkWriter empty;
    // With a null buffer Write reports the size needed, and with a buffer one byte too small it
    // returns 0. Build must give that same size.
    const size_t empty_size = empty.Write(nullptr, 0);
    ASSERT_GT(empty_size, 0u);
    Bytes small(empty_size - 1);
    EXPECT_EQ(empty.Write(small.data(), small.size()), 0u);
    Image image(empty.Build());
    ASSERT_EQ(image.size(), empty_size);
    kxChunkArea area;
    ASSERT_EQ(kxRelocateChunkFile(image.data(), image.size(), &area), 1);
    // NEND counts as a chunk, so a file without others has count 1 and a data area of just its
    // 8-byte head.
    EXPECT_EQ(area.count, 1);
    EXPECT_EQ(area.size, 8u);
    EXPECT_EQ(std::memcmp(area.base, "NEND", 4), 0);
    EXPECT_EQ(kxValidateChunkFile(&area), 1);
}

TEST(KxFile, RelocatesInPlaceAndFromACopyOfTheFileBytes) {
    oxtest::DebugCapture capture;
    const Bytes file = SampleFile();
    Image image(file);
    kxChunkArea area;
    ASSERT_EQ(Relocate(image, &area), 1);
    EXPECT_EQ(area.base, image.data() + Get32(file.data() + 12));
    EXPECT_EQ(area.count, 3);
    EXPECT_EQ(area.tag, KX_TAG_NZIF);
    ExpectSample(area);

    // The same bytes elsewhere relocate to the same self-relative words.
    Image moved(file);
    kxChunkArea moved_area;
    ASSERT_EQ(Relocate(moved, &moved_area), 1);
    ExpectSample(moved_area);
    // Equal bytes at two different addresses show that the fixed-up words hold distances and not
    // absolute addresses.
    EXPECT_EQ(std::memcmp(area.base, moved_area.base, area.size), 0);

    // A relocated area stays usable when copied as a whole.
    std::vector<uint32_t> storage(area.size / 4 + 1);
    std::memcpy(storage.data(), area.base, area.size);
    // Only base needs to change for the moved bytes, since the pointers inside are relative to
    // their own position. Size, count and tag stay valid.
    kxChunkArea copied = area;
    copied.base = reinterpret_cast<unsigned char*>(storage.data());
    ExpectSample(copied);
    EXPECT_EQ(capture.Text(), "");
}

TEST(KxFile, CopyFormTwiceGivesTwoIndependentCopiesAndLeavesTheImage) {
    const Bytes file = SampleFile();
    const uint32_t size = kxGetChunkCopySize(file.data(), file.size());
    // The copy holds the data area alone, from the data offset up to the offset list. The header
    // and the list stay behind in the source.
    EXPECT_EQ(size, Get32(file.data() + 20) - Get32(file.data() + 12));

    std::vector<uint32_t> first(size / 4 + 1);
    std::vector<uint32_t> second(size / 4 + 1);
    kxChunkArea a;
    kxChunkArea b;
    // The file bytes need no alignment of their own for the copy form.
    Bytes shifted(1, 0);
    shifted.insert(shifted.end(), file.begin(), file.end());
    ASSERT_EQ(kxRelocateChunkCopy(shifted.data() + 1, file.size(), first.data(), size, &a), 1);
    ASSERT_EQ(kxRelocateChunkCopy(shifted.data() + 1, file.size(), second.data(), size, &b), 1);
    EXPECT_EQ(Bytes(shifted.begin() + 1, shifted.end()), file);
    EXPECT_EQ(a.base, reinterpret_cast<unsigned char*>(first.data()));
    ExpectSample(a);
    ExpectSample(b);

    // Same words as the in-place form.
    Image image(file);
    kxChunkArea in_place;
    ASSERT_EQ(Relocate(image, &in_place), 1);
    EXPECT_EQ(std::memcmp(in_place.base, a.base, size), 0);

    // Changing one copy leaves the other.
    void* object = nullptr;
    const uint32_t tag = KX_TAG_NZOB;
    // kxFindChunks takes an array of tags and an array of output addresses. For a single tag, &tag
    // and &out serve as arrays of one.
    void** out = &object;
    ASSERT_EQ(kxFindChunks(&a, &tag, &out, 1), 1);
    static_cast<Object*>(object)->node_count = 7;
    ASSERT_EQ(kxFindChunks(&b, &tag, &out, 1), 1);
    EXPECT_EQ(static_cast<Object*>(object)->node_count, 2u);
}

// A file put together by hand: data offset 24, a chunk "NZOB" whose payload (at data-area offset 12)
// holds one slot at offset 12 pointing at offset 20, NEND, and an offset list of `entries`.
Bytes HandFile(const std::vector<uint32_t>& entries) {
    const uint32_t data_size = 32; // NZOB head 8 + body 16, NEND 8
    // Header 24, data area 32, list head 16 and one word per entry. With one entry that is 76
    // bytes. Bytes not set below stay zero.
    Bytes f(24 + data_size + 16 + 4 * entries.size(), 0);
    std::memcpy(&f[0], "NZIF", 4);
    Put32(&f[4], 0xDEADBEEF); // free words: nothing reads them
    Put32(&f[8], 2);
    Put32(&f[12], 24);
    Put32(&f[16], 0xDEADBEEF);
    Put32(&f[20], 24 + data_size);
    unsigned char* d = &f[24];
    std::memcpy(d, "NZOB", 4);
    Put32(d + 4, 16);
    Put32(d + 8, 12);
    Put32(d + 12, 20);
    Put32(d + 20, 0x12345678);
    std::memcpy(d + 24, "NEND", 4);
    unsigned char* list = &f[24 + data_size];
    Put32(list, 0xDEADBEEF);
    Put32(list + 8, uint32_t(entries.size()));
    for (size_t i = 0; i < entries.size(); ++i) {
        Put32(list + 16 + 4 * i, entries[i]);
    }
    return f;
}

TEST(KxFile, EntryLowBitsAreIgnoredAndAnEmptyOffsetListLoadsWithoutFixUp) {
    // 12 to 15 differ only in their two lowest bits, so each of them names the slot at offset 12.
    for (uint32_t entry : {12u, 13u, 14u, 15u}) {
        Image image(HandFile({entry}));
        kxChunkArea area;
        ASSERT_EQ(Relocate(image, &area), 1) << entry;
        ASSERT_EQ(kxValidateChunkFile(&area), 1);
        void* payload = nullptr;
        const uint32_t tag = KX_TAG_NZOB;
        void** out = &payload;
        ASSERT_EQ(kxFindChunks(&area, &tag, &out, 1), 1);
        EXPECT_EQ(payload, area.base + 12);
        const Rel32<uint32_t>* slot = Rel32<uint32_t>::At(payload);
        ASSERT_EQ(slot->get(), reinterpret_cast<uint32_t*>(area.base + 20)) << entry;
        EXPECT_EQ(*slot->get(), 0x12345678u);
    }

    // Only slots on the list are fixed up. With no entries the slot keeps its raw 20, and the
    // image must stay equal to the file byte for byte.
    const Bytes file = HandFile({});
    Image image(file);
    kxChunkArea area;
    ASSERT_EQ(Relocate(image, &area), 1);
    EXPECT_EQ(image.bytes(), file);
    EXPECT_EQ(kxValidateChunkFile(&area), 1);
    void* payload = nullptr;
    const uint32_t tag = KX_TAG_NZOB;
    void** out = &payload;
    EXPECT_EQ(kxFindChunks(&area, &tag, &out, 1), 1);
    EXPECT_EQ(payload, area.base + 12);

    // A negative entry count is an empty list too.
    Bytes negative = HandFile({});
    // 24 + 32 + 8 is the count word in the list head. 0xFFFFFFFF is -1 as a signed number, while
    // 0x7FFFFFFF, the largest positive count, is refused in a later test.
    Put32(&negative[24 + 32 + 8], 0xFFFFFFFF);
    Image negative_image(negative);
    EXPECT_EQ(Relocate(negative_image, &area), 1);
}

TEST(KxFile, OtherTagsAreNotChunkFilesAndRaiseNoError) {
    oxtest::DebugCapture capture;
    Bytes file = SampleFile();
    std::memcpy(file.data(), "NZIX", 4);
    Image image(file);
    kxChunkArea area;
    // Set to something other than null first, so that the null expected below proves the call
    // cleared it.
    area.base = image.data();
    EXPECT_EQ(Relocate(image, &area), 0);
    EXPECT_EQ(area.base, nullptr);
    EXPECT_EQ(area.size, 0u);
    EXPECT_EQ(image.bytes(), file);
    EXPECT_EQ(kxGetChunkCopySize(file.data(), file.size()), 0u);
    std::vector<uint32_t> buffer(file.size() / 4 + 1);
    EXPECT_EQ(kxRelocateChunkCopy(file.data(), file.size(), buffer.data(), file.size(), &area), 0);
    // Three bytes are too few to hold a tag, which gives 0 like a foreign tag and not an error
    // code.
    EXPECT_EQ(kxRelocateChunkFile(image.data(), 3, &area), 0);

    // A reader given the cleared area finds nothing.
    void* texlist = &area;
    void* object = &area;
    const uint32_t tags[2] = {KX_TAG_NZTL, KX_TAG_NZOB};
    void** outputs[2] = {&texlist, &object};
    EXPECT_EQ(kxFindChunks(&area, tags, outputs, 2), 0);
    EXPECT_EQ(texlist, nullptr);
    EXPECT_EQ(object, nullptr);
    EXPECT_EQ(capture.Text(), "");
}

TEST(KxFile, MorphFilesRelocateInPlaceOnlyAndGiveTheirFirstChunk) {
    kxChunkWriter w(KX_TAG_NLIF);
    w.BeginChunk(KX_TAG_NLMT);
    const uint32_t set = w.Append(nullptr, 8);
    w.BeginChunk(KX_TAG_NZMO);
    w.Append(nullptr, 4);
    const Bytes file = w.Build();
    // A size of 0 tells the caller that this file kind has no copy form, although it is a valid
    // chunk file for relocation in place.
    EXPECT_EQ(kxGetChunkCopySize(file.data(), file.size()), 0u);

    Image image(file);
    kxChunkArea area;
    ASSERT_EQ(Relocate(image, &area), 1);
    EXPECT_EQ(area.tag, KX_TAG_NLIF);
    void* first = nullptr;
    const uint32_t any = KX_CHUNK_TAG_ANY;
    void** out = &first;
    EXPECT_EQ(kxFindChunks(&area, &any, &out, 1, KX_FIND_ANY), 1);
    EXPECT_EQ(first, area.base + set);
}

// A data area of chunks with the given tags, each with a 4-byte payload holding its index.
struct Chunks {
    explicit Chunks(std::initializer_list<uint32_t> tags) {
        kxChunkWriter w;
        uint32_t index = 0;
        for (uint32_t tag : tags) {
            w.BeginChunk(tag);
            positions.push_back(w.Append(&index, 4));
            ++index;
        }
        image.reset(new Image(w.Build()));
        // EXPECT and not ASSERT, because ASSERT returns from the enclosing function in a way that
        // a constructor does not allow.
        EXPECT_EQ(Relocate(*image, &area), 1);
    }
    // Index of the chunk whose payload is `payload`, or -1 for null.
    int IndexOf(const void* payload) const {
        return payload ? int(Get32(static_cast<const unsigned char*>(payload))) : -1;
    }

    // Owns the bytes that area points into, so area and the payload pointers found through it are
    // good only while this object lives.
    std::unique_ptr<Image> image;
    kxChunkArea area;
    std::vector<uint32_t> positions;
};

TEST(KxFile, FindChunksFollowsEachReadersRules) {
    const uint32_t TL = KX_TAG_NZTL, OB = KX_TAG_NZOB, MO = KX_TAG_NZMO, MA = KX_TAG_NZMA, MC = KX_TAG_NZMC,
                   ML = KX_TAG_NZML, CA = KX_TAG_NZCA, LI = KX_TAG_NZLI;
    struct Case {
        const char* name;
        std::initializer_list<uint32_t> chunks;
        std::vector<uint32_t> wanted;
        uint32_t flags;
        uint32_t stop;
        std::vector<int> found; // chunk index per wanted tag, -1 for none
    };
    // In the first case the stop tag OB ends the walk at chunk 2, itself included. The last TL
    // seen by then is chunk 1, and the TL and OB at 3 and 4 are not reached. In the KX_FIND_ANY
    // motion case the walk ends at MC, chunk 1, so only the third output is filled even though MO
    // and MA follow.
    const Case cases[] = {
        {"model: last texture list before the first object",
         {TL, TL, OB, TL, OB},
         {TL, OB},
         KX_FIND_LAST,
         OB,
         {1, 2}},
        {"model: object before the texture list", {OB, TL}, {TL, OB}, KX_FIND_LAST, OB, {-1, 0}},
        {"motion: first of the motion tags",
         {CA, MC, MO, MA},
         {MO, MA, MC, ML},
         KX_FIND_ANY,
         0,
         {-1, -1, 1, -1}},
        {"camera: first occurrences", {CA, MC, CA, MC}, {CA, MC}, 0, 0, {0, 1}},
        {"light: first occurrence, the other missing", {LI, LI}, {LI, ML}, 0, 0, {0, -1}},
        {"effect camera: last camera before the camera motion",
         {CA, CA, MC, CA},
         {CA},
         KX_FIND_LAST,
         MC,
         {1}},
        {"effect light: last of each", {LI, ML, LI, ML, CA}, {LI, ML}, KX_FIND_LAST, 0, {2, 3}},
        {"any tag: the first chunk", {MA, MO}, {KX_CHUNK_TAG_ANY}, KX_FIND_ANY, 0, {0}},
    };
    for (const Case& c : cases) {
        Chunks chunks(c.chunks);
        std::vector<void*> results(c.wanted.size(), nullptr);
        std::vector<void**> outputs;
        // By reference, because outputs must hold the addresses of the elements in results.
        // results must not grow after this, or those addresses would dangle.
        for (void*& r : results) {
            outputs.push_back(&r);
        }
        int expected_filled = 0;
        for (int f : c.found) {
            // Adds 1 for each index that is not -1, which is the count of filled outputs that
            // kxFindChunks should return.
            expected_filled += f >= 0;
        }
        EXPECT_EQ(kxFindChunks(&chunks.area, c.wanted.data(), outputs.data(), int(c.wanted.size()), c.flags,
                               c.stop),
                  expected_filled)
            << c.name;
        for (size_t i = 0; i < c.wanted.size(); ++i) {
            EXPECT_EQ(chunks.IndexOf(results[i]), c.found[i]) << c.name << ", output " << i;
        }
    }

    // A null output is not wanted: the first occurrence of the other tag ends the walk.
    Chunks chunks({CA, MC});
    void* camera = nullptr;
    const uint32_t tags[2] = {MC, CA};
    void** outputs[2] = {nullptr, &camera};
    EXPECT_EQ(kxFindChunks(&chunks.area, tags, outputs, 2), 1);
    EXPECT_EQ(chunks.IndexOf(camera), 0);
}

TEST(KxFile, WalkLengthFollowsTheCountAndNend) {
    Chunks chunks({KX_TAG_NZCA, KX_TAG_NZLI});
    void* light = nullptr;
    const uint32_t tag = KX_TAG_NZLI;
    void** out = &light;
    // A count beyond NEND is harmless; a count that ends before a chunk hides it.
    for (int32_t count : {3, 100, 2, 1, 0, -1}) {
        kxChunkArea area = chunks.area;
        area.count = count;
        EXPECT_EQ(kxValidateChunkFile(&area), 1) << count;
        EXPECT_EQ(kxFindChunks(&area, &tag, &out, 1), count >= 2 ? 1 : 0) << count;
        EXPECT_EQ(light != nullptr, count >= 2) << count;
    }

    // Without NEND, a count past the last chunk walks off the data area: refused, outputs null.
    oxtest::DebugCapture capture;
    // Copies only the description: base still points into the storage of chunks, so overwriting
    // the NEND tag below changes that image as well. The loop above must therefore run first.
    kxChunkArea area = chunks.area;
    area.count = 3;
    std::memcpy(area.base + area.size - 8, "XEND", 4);
    EXPECT_EQ(kxValidateChunkFile(&area), KX_CHUNK_ERROR_CHUNK);
    // KX_FIND_LAST cannot stop at the first match, so it runs on into the bad chunk. The light it
    // had already met is not handed out.
    EXPECT_EQ(kxFindChunks(&area, &tag, &out, 1, KX_FIND_LAST), KX_CHUNK_ERROR_CHUNK);
    EXPECT_EQ(light, nullptr);
    EXPECT_TRUE(capture.Contains("kxFindChunks")) << capture.Text();
    // A first-occurrence walk that is done before the bad chunk is not refused.
    EXPECT_EQ(kxFindChunks(&area, &tag, &out, 1), 1);
}

// Offsets into SampleFile's bytes.
struct SampleLayout {
    explicit SampleLayout(const Bytes& f)
        : data(Get32(&f[12])), list(Get32(&f[20])), first(data), second(data + 8 + Get32(&f[data + 4])),
          entries(list + 16) {}
    // Members are initialised in this order, not in that of the initialiser list. data has to come
    // before first and second, and list before entries, because the later ones are computed from
    // them.
    uint32_t data, list, first, second, entries;
};

TEST(KxFile, BadHeadersAndOffsetListsAreRefusedBeforeAnythingChanges) {
    const Bytes good = SampleFile();
    const SampleLayout at(good);
    const uint32_t data_size = at.list - at.data;
    // The data-area offset of the first listed slot. Adding at.data gives the place in the file
    // where that slot's target is stored.
    const uint32_t slot = Get32(&good[at.entries]);
    struct Case {
        const char* name;
        uint32_t where;
        uint32_t value;
        int code;
    };
    // The limits are exclusive: a slot or target equal to data_size is already outside. The good
    // file ends after 4 entries, so a count of 5 is one too many. A slot may not target itself,
    // since its distance would be 0, which reads as null. The doubled entry sets the low bits as
    // well, which do not make it a different slot.
    const Case cases[] = {
        {"data offset inside the header", 12, 20, KX_CHUNK_ERROR_HEADER},
        {"data offset not a multiple of 4", 12, at.data + 2, KX_CHUNK_ERROR_HEADER},
        {"data offset behind the offset list", 12, at.list + 4, KX_CHUNK_ERROR_HEADER},
        {"offset list past the end", 20, uint32_t(good.size()), KX_CHUNK_ERROR_HEADER},
        {"offset list far past the end", 20, 0xFFFFFFF0u, KX_CHUNK_ERROR_HEADER},
        {"entry count past the end", at.list + 8, 5, KX_CHUNK_ERROR_OFFSET_LIST},
        {"huge entry count", at.list + 8, 0x7FFFFFFF, KX_CHUNK_ERROR_OFFSET_LIST},
        {"slot past the data area", at.entries, data_size, KX_CHUNK_ERROR_SLOT},
        {"slot far away", at.entries, 0xFFFFFFFCu, KX_CHUNK_ERROR_SLOT},
        {"target past the data area", at.data + slot, data_size, KX_CHUNK_ERROR_SLOT},
        {"target far away", at.data + slot, 0x80000000u, KX_CHUNK_ERROR_SLOT},
        {"target is the slot", at.data + slot, slot, KX_CHUNK_ERROR_SLOT},
        {"slot listed twice", at.entries + 4, slot | 3, KX_CHUNK_ERROR_SLOT},
    };
    for (const Case& c : cases) {
        oxtest::DebugCapture capture;
        Bytes bad = good;
        Put32(&bad[c.where], c.value);
        Image image(bad);
        kxChunkArea area;
        EXPECT_EQ(Relocate(image, &area), c.code) << c.name;
        // A refusal must come before the first write. Otherwise the image would be left with some
        // slots as offsets and others as distances.
        EXPECT_EQ(image.bytes(), bad) << c.name;
        EXPECT_EQ(area.base, nullptr) << c.name;
        // A fill pattern makes a partial copy visible, since the whole destination is compared
        // after the call.
        std::vector<uint32_t> destination(good.size() / 4 + 1, 0xAAAAAAAAu);
        const std::vector<uint32_t> untouched = destination;
        EXPECT_EQ(kxRelocateChunkCopy(bad.data(), bad.size(), destination.data(), good.size(), &area), c.code)
            << c.name;
        EXPECT_EQ(destination, untouched) << c.name;
        // This is the common start of both function names, so a message from either call satisfies
        // it.
        EXPECT_TRUE(capture.Contains("kxRelocateChunk")) << c.name;
    }

    // Every truncation cuts the offset list or the header.
    oxtest::DebugCapture capture;
    for (size_t size = 0; size < good.size(); ++size) {
        Image image(Bytes(good.begin(), good.begin() + size));
        kxChunkArea area;
        const int result = Relocate(image, &area);
        // Below 4 bytes there is no tag to recognise, so the result is 0. From 4 bytes on the tag
        // matches and the cut must give a negative code.
        EXPECT_TRUE(size < 4 ? result == 0 : result < 0) << size;
    }
}

TEST(KxFile, BadChunkListsFailValidation) {
    const Bytes good = SampleFile();
    const SampleLayout at(good);
    const uint32_t data_size = at.list - at.data;
    struct Case {
        const char* name;
        uint32_t where;
        uint32_t value;
    };
    // A length of 0xFFFFFFF8 plus the 8 head bytes is 0 in 32 bits, so a plain sum would appear to
    // fit. A length of 2 cannot hold the 4-byte payload offset.
    const Case cases[] = {
        {"body past the data area", at.second + 4, data_size},
        {"body length wraps", at.second + 4, 0xFFFFFFF8u},
        {"body too short for the payload word", at.first + 4, 2},
        {"payload past the data area", at.second + 8, data_size},
        {"payload far away", at.second + 8, 0xFFFFFFF0u},
        {"payload not a multiple of 4", at.second + 8, 13},
    };
    for (const Case& c : cases) {
        oxtest::DebugCapture capture;
        Bytes bad = good;
        Put32(&bad[c.where], c.value);
        Image image(bad);
        kxChunkArea area;
        // Relocation checks the header and the offset list but not the chunk heads, so it succeeds
        // here. A reader finds these faults only by validating or walking the list.
        ASSERT_EQ(Relocate(image, &area), 1) << c.name;
        EXPECT_EQ(kxValidateChunkFile(&area), KX_CHUNK_ERROR_CHUNK) << c.name;
        EXPECT_TRUE(capture.Contains("kxValidateChunkFile")) << c.name;
        void* payload = &area;
        const uint32_t any = KX_CHUNK_TAG_ANY;
        void** out = &payload;
        // KX_FIND_LAST makes the search go through the whole list. Without it the first chunk
        // would match, and a bad second chunk would go unnoticed.
        EXPECT_EQ(kxFindChunks(&area, &any, &out, 1, KX_FIND_LAST), KX_CHUNK_ERROR_CHUNK) << c.name;
        EXPECT_EQ(payload, nullptr) << c.name;
    }
    kxChunkArea none = {};
    EXPECT_EQ(kxValidateChunkFile(&none), KX_CHUNK_ERROR_ARGUMENT);
    EXPECT_EQ(kxValidateChunkFile(nullptr), KX_CHUNK_ERROR_ARGUMENT);
}

TEST(KxFile, RelocationNeedsAlignedImagesAndRoomForTheCopy) {
    oxtest::DebugCapture capture;
    const Bytes file = SampleFile();
    const uint32_t size = kxGetChunkCopySize(file.data(), file.size());
    // Room for the file plus the 2-byte shift: the division drops at most 3 bytes and the two
    // extra words add 8.
    std::vector<uint32_t> storage(file.size() / 4 + 2);
    unsigned char* misaligned = reinterpret_cast<unsigned char*>(storage.data()) + 2;
    std::memcpy(misaligned, file.data(), file.size());
    kxChunkArea area;
    EXPECT_EQ(kxRelocateChunkFile(misaligned, file.size(), &area), KX_CHUNK_ERROR_ARGUMENT);
    EXPECT_EQ(std::memcmp(misaligned, file.data(), file.size()), 0);
    EXPECT_EQ(kxRelocateChunkFile(storage.data(), file.size(), nullptr), KX_CHUNK_ERROR_ARGUMENT);

    EXPECT_EQ(kxRelocateChunkCopy(file.data(), file.size(), misaligned, size, &area),
              KX_CHUNK_ERROR_ARGUMENT);
    // The destination is aligned here and just one byte short of the size kxGetChunkCopySize
    // reported.
    EXPECT_EQ(kxRelocateChunkCopy(file.data(), file.size(), storage.data(), size - 1, &area),
              KX_CHUNK_ERROR_ARGUMENT);
    EXPECT_EQ(kxRelocateChunkCopy(file.data(), file.size(), nullptr, size, &area), KX_CHUNK_ERROR_ARGUMENT);
    EXPECT_EQ(area.base, nullptr);
}

TEST(KxFile, RangeChecksBoundPayloadStructures) {
    Image image(SampleFile());
    kxChunkArea area;
    ASSERT_EQ(Relocate(image, &area), 1);
    const unsigned char* b = area.base;
    struct Case {
        const char* name;
        const void* address;
        size_t element, count, alignment;
        int expected;
    };
    // An address at the very end is accepted for zero elements, but one behind the end is not. In
    // the overflow case 16 * (SIZE_MAX / 8) does not fit in size_t, so a check must not rely on
    // the plain product.
    const Case cases[] = {
        {"whole area", b, 1, area.size, 4, 1},
        {"last word", b + area.size - 4, 4, 1, 4, 1},
        {"empty run at the end", b + area.size, 4, 0, 1, 1},
        {"past the end", b + area.size - 4, 4, 2, 4, 0},
        {"behind the end", b + area.size + 4, 1, 0, 1, 0},
        {"before the area", b - 4, 4, 1, 4, 0},
        {"misaligned", b + 2, 4, 1, 4, 0},
        {"count that overflows", b, 16, SIZE_MAX / 8, 4, 0},
        {"null", nullptr, 1, 1, 1, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(kxCheckChunkRange(&area, c.address, c.element, c.count, c.alignment), c.expected) << c.name;
    }

    // Following words: null is fine, a word that leads out of the area is not.
    Rel32<uint32_t>* word = Rel32<uint32_t>::At(area.base + 16);
    bool ok = false;
    word->SetRaw(0);
    EXPECT_EQ(kxChunkFollow(&area, *word, 1, &ok), nullptr);
    EXPECT_TRUE(ok);
    word->SetRaw(4);
    EXPECT_EQ(kxChunkFollow(&area, *word, 1, &ok), reinterpret_cast<uint32_t*>(area.base + 20));
    EXPECT_TRUE(ok);
    EXPECT_EQ(kxChunkFollow(&area, *word, area.size, &ok), nullptr);
    EXPECT_FALSE(ok);
    word->SetRaw(-20);
    EXPECT_EQ(kxChunkFollow(&area, *word, 1, &ok), nullptr);
    EXPECT_FALSE(ok);
}

TEST(KxFile, WriterRefusesWhatTheFileCannotHold) {
    kxChunkWriter w;
    EXPECT_EQ(w.Append("x", 1), KX_WRITER_NO_POSITION) << "data outside a chunk";
    EXPECT_EQ(w.BeginChunk(KX_TAG_NEND), -1);
    EXPECT_EQ(w.BeginChunk(KX_TAG_NZOB), 0);
    EXPECT_EQ(w.Append("x", 1, 3), KX_WRITER_NO_POSITION) << "alignment not a power of two";
    const uint32_t words = w.Append(nullptr, 16);
    // The first chunk's data starts behind 8 bytes of head and the 4-byte payload word, hence 12.
    // The refused Append calls before it added nothing.
    EXPECT_EQ(words, 12u);
    EXPECT_EQ(w.SetPointer(0, words), 0) << "chunk head";
    EXPECT_EQ(w.SetPointer(8, words), 0) << "payload word";
    EXPECT_EQ(w.SetPointer(words + 2, words), 0) << "misaligned slot";
    EXPECT_EQ(w.SetPointer(words + 16, words), 0) << "slot past the data";
    EXPECT_EQ(w.SetPointer(words, words), 0) << "slot pointing at itself";
    EXPECT_EQ(w.SetPayload(words + 2), 0);

    // A target must lie inside the data area by the time the file is written; a second call for a
    // slot replaces its target.
    EXPECT_EQ(w.SetPointer(words, 4096), 1);
    EXPECT_EQ(w.Write(nullptr, 0), 0u);
    EXPECT_EQ(w.SetPointer(words, words + 8), 1);
    const Bytes file = w.Build();
    ASSERT_FALSE(file.empty());
    // One entry shows that the second call replaced the target and that the refused calls above
    // left no slot behind.
    EXPECT_EQ(Get32(&file[Get32(&file[20]) + 8]), 1u);

    Image image(file);
    kxChunkArea area;
    ASSERT_EQ(Relocate(image, &area), 1);
    EXPECT_EQ(Rel32<uint32_t>::At(area.base + words)->get(),
              reinterpret_cast<uint32_t*>(area.base + words + 8));
}

} // namespace
