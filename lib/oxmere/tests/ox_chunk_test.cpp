/*
 * Exercises chunk chains, the registry that runs callbacks by chunk tag, the building and
 * relocation of array images, and self-relative words. The helpers at the top make raw chunks with
 * a header of four words: tag, data size, header size, then flags and reserved halves. Array tests
 * mostly build an image, relocate it, look items up and compare whole images byte for byte, so
 * that a refusal or a round trip is shown to leave nothing changed. The recording callbacks append
 * to the shared g_calls, which a test clears before each phase it wants to inspect.
 */
#include "oxmere/ox_chunk.h"
#include "oxmere/ox_rel32.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <functional>
#include <string>
#include <vector>

namespace {

typedef std::vector<unsigned char> Bytes;

uint32_t Tag(const char* text) {
    return OX_TAG(text[0], text[1], text[2], text[3]);
}

// Copies bytes instead of writing through a word pointer, so the position needs no alignment. The
// word is stored in the host's byte order.
void Put32(unsigned char* at, uint32_t value) {
    std::memcpy(at, &value, 4);
}
uint32_t Get32(const unsigned char* at) {
    uint32_t value;
    std::memcpy(&value, at, 4);
    return value;
}

// A chunk with `data` bytes of payload (filled with the tag's first letter) and a header of
// `header_size` bytes.
Bytes Chunk(const char* tag, uint32_t data, uint32_t header_size = 16) {
    // The header size must be at least 16, as four words are written below. Any header bytes
    // beyond that keep the fill letter: Chunk("BBBB", 8, 20) is 28 bytes, of which the last 12 are
    // 'B', 4 of them header and 8 data.
    Bytes chunk(header_size + data, uint8_t(tag[0]));
    std::memcpy(chunk.data(), tag, 4);
    Put32(&chunk[4], data);
    Put32(&chunk[8], header_size);
    Put32(&chunk[12], 0);
    return chunk;
}

Bytes EndChunk() {
    Bytes end(16);
    OxChunkInitEnd(end.data());
    return end;
}

Bytes Join(std::initializer_list<Bytes> parts) {
    Bytes all;
    for (const Bytes& part : parts) {
        all.insert(all.end(), part.begin(), part.end());
    }
    return all;
}

// 4-byte aligned storage for an image.
class Image {
public:
    Image() = default;
    // Rounds up to whole words, so 13 bytes get 4 words, while m_size keeps the size asked for.
    // The words start as zero.
    explicit Image(size_t size) : m_words((size + 3) / 4), m_size(size) {}
    // Not explicit, so a Bytes value converts directly. The delegated constructor makes the
    // storage before the body copies into it.
    Image(const Bytes& bytes) : Image(bytes.size()) { std::memcpy(data(), bytes.data(), bytes.size()); }
    unsigned char* data() { return reinterpret_cast<unsigned char*>(m_words.data()); }
    const unsigned char* data() const { return reinterpret_cast<const unsigned char*>(m_words.data()); }
    size_t size() const { return m_size; }
    // Returns a snapshot; later changes to the image do not reach it, which is what the before and
    // after comparisons rely on.
    Bytes bytes() const { return Bytes(data(), data() + m_size); }
    uint32_t word(size_t offset) const { return Get32(data() + offset); }
    void set(size_t offset, uint32_t value) { Put32(data() + offset, value); }

private:
    std::vector<uint32_t> m_words;
    size_t m_size = 0;
};

// The order matters: GetSize gives the room needed for what has been added so far, SetBuffer ties
// the builder to that storage, and Write fills it. The checks are EXPECT and not ASSERT because an
// ASSERT cannot be used in a function that returns a value.
Image Build(OxChunkArray& builder) {
    Image image(builder.GetSize());
    EXPECT_EQ(builder.SetBuffer(image.data()), 1);
    EXPECT_EQ(builder.Write(), 1);
    return image;
}

std::string CaptureStdout(const std::function<void()>& print) {
    testing::internal::CaptureStdout();
    print();
    // Pushes text still held in the stdio buffer out before the captured output is taken.
    std::fflush(stdout);
    return testing::internal::GetCapturedStdout();
}

// ---- Chunks and chains ----

TEST(OxChunk, HeaderAccessorsAndEndChunk) {
    Bytes chunk = Chunk("XXXX", 8, 20);
    // Flags take the low half of the word at offset 12 and the reserved value the high half, so
    // 0x0102 and 0x0304 read back together as 0x03040102. The size counts header and data, 20 + 8
    // = 28, and the next chunk starts right there.
    OxChunkSetTag(chunk.data(), Tag("ABCD"));
    OxChunkSetFlags(chunk.data(), 0x0102);
    OxChunkSetReserved(chunk.data(), 0x0304);
    EXPECT_EQ(std::string(chunk.begin(), chunk.begin() + 4), "ABCD");
    EXPECT_EQ(OxChunkGetTag(chunk.data()), Tag("ABCD"));
    EXPECT_EQ(OxChunkGetFlags(chunk.data()), 0x0102);
    EXPECT_EQ(Get32(&chunk[12]), 0x03040102u);
    EXPECT_EQ(OxChunkSize(chunk.data()), 28u);
    EXPECT_EQ(OxChunkNext(chunk.data()), chunk.data() + 28);
    EXPECT_FALSE(OxChunkIsEnd(chunk.data()));

    // Filled with 0xEE beforehand, so the comparison also shows that the initializer writes each
    // of the 16 bytes, zeros included.
    Bytes end(16, 0xEE);
    EXPECT_EQ(OxChunkInitEnd(end.data()), 1);
    EXPECT_EQ(end, (Bytes{'E', 'O', 'F', 'C', 0, 0, 0, 0, 16, 0, 0, 0, 0, 0, 0, 0}));
    EXPECT_TRUE(OxChunkIsEnd(end.data()));
    EXPECT_EQ(OxChunkInitEnd(nullptr), 0);
}

TEST(OxChunk, FindSearchesTheChainUpToAndIncludingItsEnd) {
    // Offsets: AAAA 0 (24 bytes), BBBB 24 (28 bytes, header 20), AAAA 52, EOFC 68; a chunk behind
    // the end chunk is never reached.
    Bytes chain =
        Join({Chunk("AAAA", 8), Chunk("BBBB", 8, 20), Chunk("AAAA", 0), EndChunk(), Chunk("CCCC", 4)});
    unsigned char* base = chain.data();
    // A limit of 0 means none. Otherwise a chunk is looked at only if its 16-byte header lies
    // within the limit: BBBB at 24 needs 24 + 16 = 40, and the end chunk at 68 needs 84. The index
    // counts matches from 0, and a negative one finds nothing.
    struct Case {
        const char* tag;
        int index;
        uint32_t limit;
        int expected; // offset of the chunk found, -1 for none
    } cases[] =
        {
            {"AAAA", 0, 0, 0},   {"AAAA", 1, 0, 52},  {"AAAA", 2, 0, -1},  {"BBBB", 0, 0, 24},
            {"EOFC", 0, 0, 68},  {"CCCC", 0, 0, -1},  {"ZZZZ", 0, 0, -1},  {"AAAA", -1, 0, -1},
            {"AAAA", 0, 24, 0}, // a limit of the first chunk's size looks at the first chunk only
            {"BBBB", 0, 24, -1}, {"AAAA", 1, 24, -1}, {"BBBB", 0, 40, 24}, // the second header just fits
            {"BBBB", 0, 39, -1}, // the second header straddles the limit
            {"EOFC", 0, 84, 68},
        };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.tag) + " #" + std::to_string(c.index) + " limit " +
                     std::to_string(c.limit));
        void* expected = c.expected < 0 ? nullptr : base + c.expected;
        OxChunkHeader* header = reinterpret_cast<OxChunkHeader*>(base);
        EXPECT_EQ(OxChunkFindNth(base, Tag(c.tag), c.index, c.limit), expected);
        EXPECT_EQ(header->FindNth(Tag(c.tag), c.index, c.limit), expected);
        // The plain find must agree with the indexed one at index 0, both as a free function and
        // as a member.
        if (c.index == 0) {
            EXPECT_EQ(OxChunkFind(base, Tag(c.tag), c.limit), expected);
            EXPECT_EQ(header->Find(Tag(c.tag), c.limit), expected);
        }
    }
    EXPECT_EQ(OxChunkFind(nullptr, Tag("AAAA")), nullptr);
}

// Counts callback runs across calls, so a test sets it back to 0 before use.
int g_initialized = 0;
int CountInitialize(void*, OxChunkUtility*, int, int) {
    return ++g_initialized;
}

TEST(OxChunk, ChunkWithZeroSizesEndsEveryWalk) {
    // The second chunk has header and data size 0: no walk may step past it or spin on it.
    Bytes zero = Chunk("ZERO", 0);
    Put32(&zero[8], 0);
    Bytes chain = Join({Chunk("AAAA", 4), zero, Chunk("BBBB", 4), EndChunk()});
    unsigned char* base = chain.data();

    EXPECT_EQ(OxChunkFind(base, Tag("AAAA")), base);
    EXPECT_EQ(OxChunkFind(base, Tag("BBBB")), nullptr);
    // The zero-sized chunk is not found even by its own tag, nor when the search starts on it at
    // offset 20 (16 header bytes and 4 data bytes of AAAA).
    EXPECT_EQ(OxChunkFind(base, Tag("ZERO")), nullptr);
    EXPECT_EQ(OxChunkFind(base, Tag("EOFC")), nullptr);
    EXPECT_EQ(OxChunkFind(base + 20, Tag("ZERO")), nullptr);
    EXPECT_EQ(OxChunkUtility::FindInChain(base, Tag("BBBB"), 0), nullptr);
    EXPECT_EQ(OxChunkUtility::Next(base), nullptr);
    EXPECT_EQ(OxChunkUtility::GetChainSize(base), 0u);

    OxChunkUtility registry;
    OxChunkType type = {Tag("AAAA"), CountInitialize, nullptr, nullptr};
    registry.Register(&type);
    g_initialized = 0;
    // Stopping at the zero-sized chunk is no failure here: AAAA before it has been initialized and
    // BBBB behind it has not, so the count is 1.
    EXPECT_EQ(registry.InitializeChain(base), 1);
    EXPECT_EQ(g_initialized, 1);

    // The chain has no usable size, so the copy must refuse before it writes. The 0x55 fill would
    // show any byte touched.
    Bytes destination(chain.size(), 0x55);
    EXPECT_EQ(registry.CopyChain(destination.data(), base), 0);
    EXPECT_EQ(destination, Bytes(chain.size(), 0x55));
}

// ---- Registry ----

struct Call {
    std::string what;
    // Kept as the bare address the callback received; Describe later turns it into an offset, so
    // the buffer must still be alive then.
    void* chunk;
    OxChunkUtility* registry;
    int a, b;
};
// Shared by the three recording callbacks and never emptied by them, so leftovers from an earlier
// test or phase would spoil the text Describe makes.
std::vector<Call> g_calls;
int RecordInit(void* c, OxChunkUtility* r, int a, int b) {
    g_calls.push_back({"init", c, r, a, b});
    return 1;
}
int RecordRelease(void* c, OxChunkUtility* r, int a, int b) {
    g_calls.push_back({"release", c, r, a, b});
    return 1;
}
int RecordClear(void* c, OxChunkUtility* r, int a, int b) {
    g_calls.push_back({"clear", c, r, a, b});
    return 1;
}

// Writes each call as name, offset from base and the two arguments, followed by a space: an init
// on base + 40 with 5 and 6 gives "init@40(5,6) ". The chunks and base must lie in the same
// buffer, since the offset is a pointer difference.
std::string Describe(const std::vector<Call>& calls, const void* base) {
    std::string text;
    for (const Call& c : calls) {
        text += c.what + "@" +
                std::to_string(static_cast<const unsigned char*>(c.chunk) -
                               static_cast<const unsigned char*>(base));
        text += "(" + std::to_string(c.a) + "," + std::to_string(c.b) + ") ";
    }
    return text;
}

TEST(OxChunkUtility, RegisterFindUnregisterKeepListsRight) {
    OxChunkUtility registry;
    EXPECT_EQ(registry.GetTag(), Tag("BASE"));
    int list = -1;
    // A new registry already knows the end tag, without any Register call. Find also reports the
    // number of the list that holds the entry.
    ASSERT_NE(registry.Find(OX_CHUNK_TAG_END, &list), nullptr);
    EXPECT_EQ(list, 0);
    EXPECT_EQ(registry.Register(nullptr), 0);

    // AAAA, AAAF and AAAK all hash to list 0 (behind EOFC); OXCA to list 4.
    OxChunkType types[] = {{Tag("AAAA"), RecordInit, nullptr, nullptr},
                           {Tag("AAAF"), nullptr, RecordRelease, nullptr},
                           {Tag("AAAK"), nullptr, nullptr, RecordClear},
                           *OxChunkArrayGetType()};
    // The expected list numbers equal the tag value modulo 5. As 256 leaves 1 when divided by 5,
    // the letter codes can simply be added: AAAA gives 260 and list 0, OXCA gives 299 and list 4.
    // Last letters five apart, as in A, F and K, therefore share a list.
    for (const OxChunkType& type : types) {
        EXPECT_EQ(registry.Register(&type), 1);
    }
    for (const char* tag : {"AAAA", "AAAF", "AAAK"}) {
        ASSERT_NE(registry.Find(Tag(tag), &list), nullptr) << tag;
        EXPECT_EQ(list, 0) << tag;
    }
    EXPECT_EQ(registry.Find(Tag("OXCA"), &list)->type.initializer, OxChunkArrayGetType()->initializer);
    EXPECT_EQ(list, 4);
    EXPECT_EQ(registry.Find(Tag("ZZZZ")), nullptr);

    // Middle, then head, then tail of list 0.
    EXPECT_EQ(registry.Unregister(Tag("AAAF")), 1);
    // List 0 was EOFC, AAAA, AAAF, AAAK. With the middle entry gone its neighbours must point at
    // each other in both directions. Then removing the head leaves AAAA without a predecessor, and
    // removing the tail leaves it without a successor.
    EXPECT_EQ(registry.Find(Tag("AAAF")), nullptr);
    EXPECT_EQ(registry.Find(Tag("AAAA"))->next, registry.Find(Tag("AAAK")));
    EXPECT_EQ(registry.Find(Tag("AAAK"))->previous, registry.Find(Tag("AAAA")));
    EXPECT_EQ(registry.Unregister(OX_CHUNK_TAG_END), 1);
    EXPECT_EQ(registry.Find(Tag("AAAA"))->previous, nullptr);
    EXPECT_EQ(registry.Unregister(Tag("AAAK")), 1);
    EXPECT_EQ(registry.Find(Tag("AAAA"))->next, nullptr);
    // A tag that is no longer registered gives 0 and leaves the lists as they are.
    EXPECT_EQ(registry.Unregister(Tag("AAAK")), 0);
    EXPECT_EQ(registry.Unregister(Tag("AAAA")), 1);
    EXPECT_EQ(registry.Find(Tag("AAAA")), nullptr);
    EXPECT_NE(registry.Find(Tag("OXCA")), nullptr);
    // A list emptied entirely takes new entries again.
    EXPECT_EQ(registry.Register(&types[1]), 1);
    EXPECT_NE(registry.Find(Tag("AAAF")), nullptr);
}

TEST(OxChunkUtility, CallbacksRunOnChunksOfTheirType) {
    // AAAA 0, BBBB 20 (no type), AAAA 40, CCCC 60 (type without callbacks), EOFC 80, AAAA 96.
    Bytes chain = Join({Chunk("AAAA", 4), Chunk("BBBB", 4), Chunk("AAAA", 4), Chunk("CCCC", 4), EndChunk(),
                        Chunk("AAAA", 4)});
    unsigned char* base = chain.data();
    OxChunkUtility registry;
    OxChunkType a = {Tag("AAAA"), RecordInit, RecordRelease, RecordClear};
    OxChunkType c = {Tag("CCCC"), nullptr, nullptr, nullptr};
    registry.Register(&a);
    registry.Register(&c);

    // A chunk without a registered type, or with a type that lacks the callback, still counts as
    // success. Only the null pointers further down give 0. The two numbers reach the callback
    // unchanged and default to 0.
    g_calls.clear();
    EXPECT_EQ(registry.Initialize(base, 5, 6), 1);
    EXPECT_EQ(registry.Release(base + 40), 1);
    EXPECT_EQ(registry.ClearAddress(base + 20), 1); // no type: nothing runs
    EXPECT_EQ(registry.Initialize(base + 60), 1);   // no callback: nothing runs
    EXPECT_EQ(Describe(g_calls, base), "init@0(5,6) release@40(0,0) ");
    for (const Call& call : g_calls) {
        EXPECT_EQ(call.registry, &registry);
    }

    g_calls.clear();
    EXPECT_EQ(registry.InitializeChain(base), 1);
    // Starting at offset 20 skips the first AAAA, so only the one at 40 is released. The AAAA at
    // 96 lies behind the end chunk and is not visited by any of these walks.
    EXPECT_EQ(registry.ReleaseChain(base + 20), 1);
    EXPECT_EQ(registry.ClearAddressChain(base, 1, 2), 1);
    EXPECT_EQ(registry.InitializeChain(base + 80), 1); // the end chunk alone: nothing
    EXPECT_EQ(Describe(g_calls, base),
              "init@0(0,0) init@40(0,0) release@40(0,0) clear@0(1,2) clear@40(1,2) ");

    EXPECT_EQ(registry.Initialize(nullptr), 0);
    EXPECT_EQ(registry.Release(nullptr), 0);
    EXPECT_EQ(registry.ClearAddress(nullptr), 0);
    EXPECT_EQ(registry.InitializeChain(nullptr), 0);
    EXPECT_EQ(registry.ReleaseChain(nullptr), 0);
    EXPECT_EQ(registry.ClearAddressChain(nullptr), 0);

    EXPECT_EQ(OxChunkUtility::Next(base), base + 20);
    // The registry's walks treat the end chunk as a stop, not as a member: Next gives null in
    // front of it and FindInChain does not return it, although OxChunkFind does. GetChainSize
    // still counts its 16 bytes, 80 + 16 = 96.
    EXPECT_EQ(OxChunkUtility::Next(base + 60), nullptr); // next is the end chunk
    EXPECT_EQ(OxChunkUtility::Next(nullptr), nullptr);
    EXPECT_EQ(OxChunkUtility::GetChainSize(base), 96u);
    EXPECT_EQ(OxChunkUtility::GetChainSize(base + 80), 16u);
    EXPECT_EQ(OxChunkUtility::GetChainSize(nullptr), 0u);
    EXPECT_EQ(OxChunkUtility::FindInChain(base, Tag("AAAA"), 1), base + 40);
    EXPECT_EQ(OxChunkUtility::FindInChain(base, Tag("AAAA"), 2), nullptr); // behind the end chunk
    EXPECT_EQ(OxChunkUtility::FindInChain(base, OX_CHUNK_TAG_END, 0), nullptr);
    EXPECT_EQ(OxChunkUtility::FindInChain(nullptr, Tag("AAAA"), 0), nullptr);
}

TEST(OxChunkUtility, DumpListsEveryEntry) {
    OxChunkUtility registry;
    OxChunkType font = {Tag("FONT"), RecordInit, nullptr, nullptr};
    // Only two types are added, yet three entries print, because the end tag is registered from
    // the start. Lists 2 and 3 show that an empty list still gets its heading line.
    registry.Register(OxChunkArrayGetType());
    registry.Register(&font);
    // Tags print in the stored value's memory order, which reverses them.
    const char* expected = "//***** OxChunkUtility Debug Informations. *****//\n"
                           "Hash list No.0\n"
                           "\tTag         : CFOE\n"
                           "\tInitializer : Not found\n"
                           "\tReleaser    : Not found\n"
                           "\tClrAdrInfo  : Not found\n"
                           "\n"
                           "Hash list No.1\n"
                           "\tTag         : TNOF\n"
                           "\tInitializer : Exist\n"
                           "\tReleaser    : Not found\n"
                           "\tClrAdrInfo  : Not found\n"
                           "\n"
                           "Hash list No.2\n"
                           "Hash list No.3\n"
                           "Hash list No.4\n"
                           "\tTag         : ACXO\n"
                           "\tInitializer : Exist\n"
                           "\tReleaser    : Exist\n"
                           "\tClrAdrInfo  : Exist\n"
                           "\n";
    EXPECT_EQ(CaptureStdout([&] { registry.Dump(); }), expected);
}

// ---- Building OXCA images ----

// Header block of 8 bytes; group 0: A (20 bytes), an empty slot, B (28 bytes, header 20); group 1
// without items; group 2: C (16 bytes).
class OxChunkArrayTest : public testing::Test {
protected:
    // Derivation of the offsets used below: 16 header bytes and the 8-byte block end at 24, the
    // group count and a zero word at 32, three groups of two words at 56, and four item slots at
    // 72. The items follow with 20, 28 and 16 bytes, giving 92, 120 and 136, and the end chunk
    // brings the total to 152.
    void SetUp() override {
        const unsigned char header[8] = {'h', 'e', 'a', 'd', 1, 2, 3, 4};
        ASSERT_EQ(builder.SetHeader(header, sizeof header), 1);
        ASSERT_EQ(builder.AddItem(Chunk("AAAA", 4).data(), 0), 1);
        // A null item takes up a slot, so B keeps index 2 in its group instead of moving up to 1.
        ASSERT_EQ(builder.AddItem(nullptr, 0), 1);
        ASSERT_EQ(builder.AddItem(Chunk("BBBB", 8, 20).data(), 0), 1);
        // Adding to group 2 directly also brings an empty group 1 into being.
        ASSERT_EQ(builder.AddItem(Chunk("CCCC", 0).data(), 2), 1);
        image = Build(builder);
        // The stored form with offsets from the start of the image, kept so that tests can show an
        // image unchanged or restored.
        original = image.bytes();
    }

    // Item chunks at 72, 92 and 120; the end chunk at 136.
    static constexpr size_t kGroups = 32, kList = 56, kA = 72, kB = 92, kC = 120, kEnd = 136;

    OxChunkArray builder;
    Image image;
    Bytes original;
};

TEST_F(OxChunkArrayTest, WritesTheLayout) {
    EXPECT_EQ(builder.GetTag(), Tag("BASE"));
    EXPECT_EQ(builder.CountGroups(), 3);
    EXPECT_EQ(builder.CountGroupItems(0), 3);
    EXPECT_EQ(builder.CountGroupItems(1), 0);
    EXPECT_EQ(builder.CountGroupItems(2), 1);
    EXPECT_EQ(builder.CountGroupItems(3), 0);
    EXPECT_EQ(builder.CountItems(), 4);
    // In words: 4 item slots, 2 for each of the 3 groups, and 2 for the group count and the zero
    // beside it, so 12 words or 48 bytes.
    EXPECT_EQ(builder.GetTableSize(), 48u); // (4 + 6 + 2) x 4
    ASSERT_EQ(builder.GetSize(), 152u);
    ASSERT_EQ(image.size(), 152u);

    struct Word {
        size_t offset;
        uint32_t value;
    } words[] = {
        {4, 152 - 8 - 32}, // data size
        {8, 24},           // header size
        {12, 0},           // flags
        {24, 3},           // groups
        {28, 0},
        {kGroups, kList},
        {kGroups + 4, 3}, // group 0
        {kGroups + 8, 0},
        {kGroups + 12, 0}, // group 1
        {kGroups + 16, kList + 12},
        {kGroups + 20, 1}, // group 2
        {kList, kA},
        {kList + 4, 0},
        {kList + 8, kB},
        {kList + 12, kC},
    };
    // In the stored form, list and item words are offsets from the start of the image and 0 stands
    // for nothing there. Group 2's list begins at 56 + 12 = 68, behind the three slots of group 0,
    // since the lists share one run of slots in group order. The data size of 112 leaves out the
    // end chunk.
    for (const Word& w : words) {
        EXPECT_EQ(image.word(w.offset), w.value) << "at " << w.offset;
    }
    EXPECT_EQ(Bytes(original.begin(), original.begin() + 4), (Bytes{'O', 'X', 'C', 'A'}));
    EXPECT_EQ(Bytes(original.begin() + 16, original.begin() + 24), (Bytes{'h', 'e', 'a', 'd', 1, 2, 3, 4}));
    EXPECT_EQ(Bytes(original.begin() + kA, original.begin() + kA + 20), Chunk("AAAA", 4));
    EXPECT_EQ(Bytes(original.begin() + kB, original.begin() + kB + 28), Chunk("BBBB", 8, 20));
    EXPECT_EQ(Bytes(original.begin() + kC, original.begin() + kC + 16), Chunk("CCCC", 0));
    EXPECT_EQ(Bytes(original.begin() + kEnd, original.end()), EndChunk());
    // The image is a chain: the array chunk, then its end chunk.
    EXPECT_EQ(OxChunkUtility::GetChainSize(image.data()), 152u);
}

TEST(OxChunkArray, AlignmentSpacesItems) {
    OxChunkArray builder;
    EXPECT_EQ(builder.SetAlignment(16), 1);
    // Each refused value must leave the earlier 16 in force, which the offsets below and Align(17)
    // = 32 depend on.
    for (int bad : {6, 0, -4, 2}) {
        EXPECT_EQ(builder.SetAlignment(bad), 0) << bad;
    }
    // The tables end at 16 + 8 + 8 + 2 x 4 = 40, which rounds up to 48. The 20-byte item takes 32
    // bytes with its padding, so the second starts at 80 and the end chunk at 80 + 32 = 112.
    builder.AddItem(Chunk("AAAA", 4).data(), 0); // 20 bytes
    builder.AddItem(Chunk("BBBB", 4).data(), 0);
    Image image = Build(builder);
    // The item list (at 32) ends at 40: the first item starts at 48, the second 32 bytes later.
    EXPECT_EQ(image.word(32), 48u);
    EXPECT_EQ(image.word(36), 80u);
    EXPECT_EQ(image.size(), 112u + 16u);
    EXPECT_TRUE(OxChunkIsEnd(image.data() + 112));
    EXPECT_EQ(builder.Align(17), 32u);
}

TEST(OxChunkArray, RefusesBadArguments) {
    OxChunkArray builder;
    const unsigned char header[6] = {};
    EXPECT_EQ(builder.SetHeader(nullptr, 4), 0);
    EXPECT_EQ(builder.SetHeader(header, 0), 0);
    EXPECT_EQ(builder.SetHeader(header, 6), 0); // the tables would lose their alignment
    EXPECT_EQ(builder.AddItem(Chunk("AAAA", 4).data(), -1), 0);
    // A header size of 0 makes the chunk unusable as an item. A refused item must not leave a
    // group behind either, which is why the group count is still 0 afterwards.
    Bytes broken = Chunk("AAAA", 4);
    Put32(&broken[8], 0);
    EXPECT_EQ(builder.AddItem(broken.data(), 0), 0);
    EXPECT_EQ(builder.EnsureGroup(-1), 0);
    EXPECT_EQ(builder.CountGroups(), 0);
    EXPECT_EQ(builder.GetSize(), 0u);
    EXPECT_EQ(builder.GetTableSize(), 0u);
    EXPECT_EQ(builder.SetBuffer(nullptr), 0);

    // The buffer is set while the builder is empty and its size is 0. Once EnsureGroup(1) has made
    // groups 0 and 1 the image needs more than that, and Write must refuse instead of trusting the
    // 64 bytes it cannot know about. After adding anything, SetBuffer has to be called again.
    Image small(64);
    EXPECT_EQ(builder.SetBuffer(small.data()), 1);
    EXPECT_EQ(builder.Write(), 0); // no groups
    EXPECT_EQ(builder.EnsureGroup(1), 1);
    EXPECT_EQ(builder.CountGroups(), 2);
    EXPECT_EQ(builder.Write(), 0); // grown beyond what the buffer was set for

    OxChunkArray unbuffered;
    unbuffered.AddItem(nullptr, 0);
    EXPECT_EQ(unbuffered.Write(), 0);
}

// ---- Relocation and look-up ----

TEST_F(OxChunkArrayTest, RelocatesAndLooksUpItems) {
    unsigned char* base = image.data();
    EXPECT_EQ(OxChunkArrayGetItem(base, 0, 0), nullptr); // not relocated yet
    ASSERT_EQ(OxChunkArrayRelocate(base, image.size()), 1);
    EXPECT_EQ(OxChunkGetFlags(base), OX_CHUNK_ARRAY_RELOCATED);

    // Words hold the distance from themselves to their targets; empty ones stay 0.
    EXPECT_EQ(int32_t(image.word(kGroups)), int32_t(kList - kGroups));
    EXPECT_EQ(image.word(kGroups + 8), 0u);
    EXPECT_EQ(image.word(kGroups + 12), 0u);
    // The slot is the word at 56 + 8 = 64 and B starts at 92, so the stored 92 has become 28. The
    // first group word turns from 56 into 56 - 32 = 24 in the same way.
    EXPECT_EQ(int32_t(image.word(kList + 8)), int32_t(kB - (kList + 8)));
    EXPECT_EQ(image.word(kList + 4), 0u);

    EXPECT_EQ(OxChunkArrayGetGroupCount(base), 3);
    // Counts slots, not chunks: the empty slot in group 0 is included, so a null result from
    // GetItem does not by itself mean that the index is out of range.
    EXPECT_EQ(OxChunkArrayCountItems(base), 4);
    struct Case {
        int group, item;
        const unsigned char* expected;
    } cases[] = {
        {0, 0, base + kA}, {0, 1, nullptr}, {0, 2, base + kB}, {2, 0, base + kC}, {0, 3, nullptr},
        {0, -1, nullptr},  {1, 0, nullptr}, {3, 0, nullptr},   {-1, 0, nullptr},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(OxChunkArrayGetItem(base, c.group, c.item), c.expected) << c.group << "/" << c.item;
    }
    EXPECT_EQ(OxChunkArrayGetItemCount(base, 0), 3);
    EXPECT_EQ(OxChunkArrayGetItemCount(base, 1), 0);
    EXPECT_EQ(OxChunkArrayGetItemCount(base, 3), 0);
    EXPECT_EQ(OxChunkArrayGetItemCount(base, -1), 0);

    // A second relocation answers 1 and changes nothing.
    Bytes relocated = image.bytes();
    EXPECT_EQ(OxChunkArrayRelocate(base, image.size()), 1);
    EXPECT_EQ(image.bytes(), relocated);

    // The relocated image works wherever it is copied.
    Image copy(relocated);
    // The words are distances within the image, so the copy finds its own chunk and not the one in
    // the source. Its flag was copied too, so relocating it again has nothing to do.
    EXPECT_EQ(OxChunkArrayGetItem(copy.data(), 2, 0), copy.data() + kC);
    EXPECT_EQ(OxChunkArrayRelocate(copy.data(), copy.size()), 1);

    // Clearing the addresses gives back the stored form.
    EXPECT_EQ(OxChunkArrayClearAddress(base), 1);
    // The comparison covers the flags word as well, so clearing must also take back the relocated
    // mark, or a later relocation would be skipped.
    EXPECT_EQ(image.bytes(), original);
    EXPECT_EQ(OxChunkArrayClearAddress(base), 1); // already in offset form
    EXPECT_EQ(image.bytes(), original);
}

TEST_F(OxChunkArrayTest, RelocationNeedsOnlyTheArrayChunk) {
    // Without the trailing end chunk the array still relocates; one byte less does not.
    EXPECT_EQ(OxChunkArrayRelocate(image.data(), kEnd - 1), 0);
    // The array chunk alone is 24 header bytes plus 112 data bytes, 136 in all, so 135 falls one
    // short and must change nothing.
    EXPECT_EQ(image.bytes(), original);
    EXPECT_EQ(OxChunkArrayRelocate(image.data(), kEnd), 1);
}

TEST_F(OxChunkArrayTest, RefusesCorruptImagesUnchanged) {
    // Some cases traced: a list offset of 72 for group 2 puts its slot where the items begin; 100
    // data bytes in C end at 120 + 16 + 100 = 236, beyond 136; a relocated word of 40 at offset 32
    // points to 72, past the list; and a relocated word of 68 at offset 68 points to 136, the end
    // chunk, which is not an item.
    struct Case {
        const char* name;
        // Runs after the optional relocation, so what it writes is read as an offset or as a
        // distance depending on the relocated field.
        std::function<void(Image&)> corrupt;
        size_t size;            // 0: the whole image
        bool relocated = false; // corrupt the relocated form
    } cases[] = {
        {"truncated inside the items", [](Image&) {}, kEnd - 8},
        {"truncated inside the header", [](Image&) {}, 12},
        {"wrong tag", [](Image& i) { i.data()[3] = 'B'; }, 0},
        {"header size below 16", [](Image& i) { i.set(8, 12); }, 0},
        {"header size not a multiple of 4", [](Image& i) { i.set(8, 26); }, 0},
        {"header size past the end", [](Image& i) { i.set(8, 0xFFFFFFF0u); }, 0},
        {"data size past the end", [](Image& i) { i.set(4, 200); }, 0},
        {"group count too large", [](Image& i) { i.set(24, 100); }, 0},
        {"group count huge", [](Image& i) { i.set(24, 0x7FFFFFFF); }, 0},
        {"group count negative", [](Image& i) { i.set(24, uint32_t(-1)); }, 0},
        {"item count negative", [](Image& i) { i.set(kGroups + 4, uint32_t(-1)); }, 0},
        {"item counts past the end", [](Image& i) { i.set(kGroups + 20, 1000); }, 0},
        {"item count huge", [](Image& i) { i.set(kGroups + 20, 0x7FFFFFFF); }, 0},
        {"items without a list", [](Image& i) { i.set(kGroups, 0); }, 0},
        {"list offset outside the image", [](Image& i) { i.set(kGroups, 400); }, 0},
        {"list offset inside the group table", [](Image& i) { i.set(kGroups, kGroups); }, 0},
        {"list offset misaligned", [](Image& i) { i.set(kGroups, kList + 2); }, 0},
        {"list running past the list", [](Image& i) { i.set(kGroups + 16, kList + 16); }, 0},
        {"list offset negative", [](Image& i) { i.set(kGroups, uint32_t(-56)); }, 0},
        {"item offset outside", [](Image& i) { i.set(kList, 400); }, 0},
        {"item offset negative", [](Image& i) { i.set(kList, uint32_t(-4)); }, 0},
        {"item offset inside the tables", [](Image& i) { i.set(kList, kList); }, 0},
        {"item offset misaligned", [](Image& i) { i.set(kList, kA + 2); }, 0},
        {"item header past the end", [](Image& i) { i.set(kList + 12, kEnd - 8); }, 0},
        {"item chunk running past the end", [](Image& i) { i.set(kC + 4, 100); }, 0},
        {"item data size huge", [](Image& i) { i.set(kC + 4, 0xFFFFFFFFu); }, 0},
        {"item header size below 16", [](Image& i) { i.set(kA + 8, 0); }, 0},
        {"items overlapping", [](Image& i) { i.set(kList + 8, kA + 4); }, 0},
        {"items out of order",
         [](Image& i) {
             // Each of the two offsets is valid by itself; only their order is wrong, as items
             // have to follow one another in slot order.
             i.set(kList, kB);
             i.set(kList + 8, kA);
         },
         0},
        // Words of a relocated image are distances from themselves.
        {"relocated: item word outside", [](Image& i) { i.set(kList, 400); }, 0, true},
        {"relocated: item word before the image", [](Image& i) { i.set(kList, uint32_t(-400)); }, 0, true},
        {"relocated: item word at the end chunk", [](Image& i) { i.set(kList + 12, kEnd - (kList + 12)); }, 0,
         true},
        {"relocated: list word behind the list", [](Image& i) { i.set(kGroups, 40); }, 0, true},
        {"relocated: truncated", [](Image&) {}, kEnd - 1, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // A fresh copy for each case, so one corruption cannot hide or cause the next failure.
        Image bad(original);
        if (c.relocated) {
            ASSERT_EQ(OxChunkArrayRelocate(bad.data(), bad.size()), 1);
        }
        c.corrupt(bad);
        // Taken after the corruption, so the comparison shows that the refused relocation itself
        // wrote nothing, not even in the words it had found valid before the bad one.
        Bytes before = bad.bytes();
        EXPECT_EQ(OxChunkArrayRelocate(bad.data(), c.size ? c.size : bad.size()), 0);
        EXPECT_EQ(bad.bytes(), before);
        if (!c.relocated) {
            EXPECT_EQ(OxChunkArrayGetItem(bad.data(), 0, 0), nullptr);
        }
    }

    // An image that does not start on a word boundary.
    std::vector<uint32_t> storage(original.size() / 4 + 1);
    // The vector is aligned for words, so adding 2 is certain to break the alignment. Its one
    // spare word leaves room for the shift: 152 + 2 bytes fit in 156.
    unsigned char* odd = reinterpret_cast<unsigned char*>(storage.data()) + 2;
    std::memcpy(odd, original.data(), original.size());
    EXPECT_EQ(OxChunkArrayRelocate(odd, original.size()), 0);
    EXPECT_EQ(Bytes(odd, odd + original.size()), original);

    EXPECT_EQ(OxChunkArrayRelocate(nullptr, 100), 0);
}

// ---- Item types through the registry ----

TEST(OxChunkArray, NestedArraysRelocateThroughTheRegistry) {
    OxChunkArray inner;
    inner.AddItem(Chunk("AAAA", 8).data(), 0);
    inner.AddItem(Chunk("AAAA", 4).data(), 1);
    Image inner_image = Build(inner);

    OxChunkArray outer;
    outer.AddItem(Chunk("BBBB", 4).data(), 0);
    outer.AddItem(inner_image.data(), 0); // the array chunk, without its end chunk
    Image image = Build(outer);
    Bytes original = image.bytes();

    OxChunkUtility registry;
    OxChunkType a = {Tag("AAAA"), RecordInit, RecordRelease, RecordClear};
    // This registration is what makes the inner array relocate: it is an item like any other, and
    // the registry finds the array type by its tag. BBBB has no type and so leaves no trace in the
    // calls.
    registry.Register(OxChunkArrayGetType());
    registry.Register(&a);

    g_calls.clear();
    ASSERT_EQ(OxChunkArrayRelocate(image.data(), image.size(), &registry), 1);
    unsigned char* nested = static_cast<unsigned char*>(OxChunkArrayGetItem(image.data(), 0, 1));
    ASSERT_NE(nested, nullptr);
    EXPECT_EQ(OxChunkGetTag(nested), OX_CHUNK_TAG_ARRAY);
    EXPECT_EQ(OxChunkGetFlags(nested), OX_CHUNK_ARRAY_RELOCATED);
    unsigned char* first = static_cast<unsigned char*>(OxChunkArrayGetItem(nested, 0, 0));
    unsigned char* second = static_cast<unsigned char*>(OxChunkArrayGetItem(nested, 1, 0));
    ASSERT_NE(first, nullptr);
    ASSERT_NE(second, nullptr);
    EXPECT_EQ(OxChunkSize(first), 24u);
    EXPECT_EQ(OxChunkSize(second), 20u);
    // Offsets count from the first inner item. It is 16 + 8 = 24 bytes long and the second follows
    // directly, hence 24. Both calls came from relocating the outer array alone.
    EXPECT_EQ(Describe(g_calls, first), "init@0(0,0) init@24(0,0) ");

    g_calls.clear();
    // Release goes down through the nested array in the same way, reaching its items in the same
    // order.
    EXPECT_EQ(registry.Release(image.data()), 1);
    EXPECT_EQ(Describe(g_calls, first), "release@0(0,0) release@24(0,0) ");

    // Clearing the outer array clears the nested one and runs the items' callbacks.
    g_calls.clear();
    EXPECT_EQ(registry.ClearAddress(image.data()), 1);
    EXPECT_EQ(Describe(g_calls, first), "clear@0(0,0) clear@24(0,0) ");
    // The outer and the nested array are both back in offset form, so the one call has undone what
    // relocation did on both levels.
    EXPECT_EQ(image.bytes(), original);

    EXPECT_EQ(OxChunkArrayRelease(nullptr, &registry), 0);
    EXPECT_EQ(OxChunkArrayClearAddress(nullptr), 0);
    Bytes not_array = Chunk("AAAA", 4);
    EXPECT_EQ(OxChunkArrayClearAddress(not_array.data()), 0);
}

// `levels` arrays, each the single item of the one around it, around an "AAAA" chunk, laid out
// as the builder writes them: a 36-byte prefix per level (chunk header, one group, one slot).
Image NestedArrays(int levels) {
    // The prefix is 16 header bytes, 8 for the group count and its neighbour, 8 for one group and
    // 4 for one slot. The final 16 bytes in the total are the single end chunk.
    const size_t prefix = 36, leaf = 20;
    Image image(prefix * size_t(levels) + leaf + 16);
    for (int level = 0; level < levels; ++level) {
        const size_t at = prefix * size_t(level);
        // An array spans its own prefix, those of the levels inside it and the leaf. With 2 levels
        // the outer one is 2 x 36 + 20 = 92 bytes and the inner one, at 36, is 56. The data size
        // stored below leaves out the 16-byte header.
        const size_t size = prefix * size_t(levels - level) + leaf;
        std::memcpy(image.data() + at, "OXCA", 4);
        image.set(at + 4, uint32_t(size - 16));
        image.set(at + 8, 16);
        image.set(at + 12, 0);
        image.set(at + 16, 1); // one group
        image.set(at + 20, 0);
        image.set(at + 24, 32); // its item list
        image.set(at + 28, 1);  // of one item
        // Offsets count from the start of the array that holds them, so this value is the same on
        // each level: the item begins right behind the only slot.
        image.set(at + 32, uint32_t(prefix));
    }
    Bytes a = Chunk("AAAA", 4);
    std::memcpy(image.data() + prefix * size_t(levels), a.data(), a.size());
    OxChunkInitEnd(image.data() + prefix * size_t(levels) + leaf);
    return image;
}

TEST(OxChunkArray, NestingIsBoundedAndRefusedUnchanged) {
    // The hand-made layout is the builder's.
    {
        OxChunkArray inner;
        inner.AddItem(Chunk("AAAA", 4).data(), 0);
        Image inner_image = Build(inner);
        OxChunkArray outer;
        outer.AddItem(inner_image.data(), 0);
        // Ties the hand-made images to the real layout; if the builder's format changed, this
        // would fail first and not the depth cases below.
        EXPECT_EQ(Build(outer).bytes(), NestedArrays(2).bytes());
    }
    OxChunkUtility registry;
    registry.Register(OxChunkArrayGetType());
    OxChunkType a = {Tag("AAAA"), RecordInit, nullptr, nullptr};
    registry.Register(&a);
    const int limit = OX_CHUNK_ARRAY_NESTING_LIMIT;
    struct Case {
        int levels;
        // Tries both sides of the limit, then a depth far beyond it, which has to be refused
        // cleanly instead of using up the stack.
        int expected;
    } cases[] = {{limit - 1, 1}, {limit, 1}, {limit + 1, 0}, {100000, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.levels);
        Image image = NestedArrays(c.levels);
        const Bytes original = image.bytes();
        g_calls.clear();
        ASSERT_EQ(OxChunkArrayRelocate(image.data(), image.size(), &registry), c.expected);
        if (c.expected == 0) {
            // Nothing may be written and no callback may run before the whole nesting has been
            // accepted. Otherwise the outer levels would be left relocated around an inner one
            // that was refused.
            EXPECT_EQ(image.bytes(), original);
            EXPECT_TRUE(g_calls.empty());
            continue;
        }
        // Every level relocated, and the leaf's initializer ran once.
        unsigned char* at = image.data();
        // Steps inward through the only item of each array. After the last step the position is
        // the leaf, at 36 bytes per level from the start.
        for (int level = 0; level < c.levels; ++level) {
            ASSERT_EQ(OxChunkGetFlags(at), OX_CHUNK_ARRAY_RELOCATED) << level;
            at = static_cast<unsigned char*>(OxChunkArrayGetItem(at, 0, 0));
            ASSERT_NE(at, nullptr);
        }
        EXPECT_EQ(OxChunkGetTag(at), Tag("AAAA"));
        EXPECT_EQ(Describe(g_calls, image.data()), "init@" + std::to_string(36 * c.levels) + "(0,0) ");
        // Back to offset form through the same registry.
        EXPECT_EQ(registry.ClearAddress(image.data()), 1);
        EXPECT_EQ(image.bytes(), original);
    }
    // Without the array type in the registry nested arrays are plain items: no limit applies.
    Image deep = NestedArrays(limit + 1);
    // One level too many for a run with the registry, yet accepted here, as only the outermost
    // array is relocated.
    EXPECT_EQ(OxChunkArrayRelocate(deep.data(), deep.size()), 1);
}

TEST(OxChunkUtility, CopyChainGivesTheOffsetFormAndKeepsTheSource) {
    OxChunkArray builder;
    builder.AddItem(Chunk("AAAA", 4).data(), 0);
    builder.AddItem(Chunk("CCCC", 8).data(), 0);
    Image image = Build(builder); // a chain: the array chunk and its end chunk
    Bytes stored = image.bytes();

    OxChunkUtility registry;
    OxChunkType a = {Tag("AAAA"), RecordInit, nullptr, RecordClear};
    registry.Register(OxChunkArrayGetType());
    registry.Register(&a);
    // Relocates the array through its registered type, which then initializes AAAA. CCCC has no
    // type and is only carried along.
    ASSERT_EQ(registry.InitializeChain(image.data()), 1);
    ASSERT_EQ(OxChunkGetFlags(image.data()), OX_CHUNK_ARRAY_RELOCATED);
    Bytes relocated = image.bytes();

    g_calls.clear();
    Image destination(image.size());
    EXPECT_EQ(registry.CopyChain(destination.data(), image.data()), 1);
    EXPECT_EQ(destination.bytes(), stored);
    EXPECT_EQ(image.bytes(), relocated);
    // The logged offset is relative to the source image, so both callbacks ran there and not on
    // the copy: the source is cleared and then initialized again. It must therefore be writable,
    // even though it ends up with the same bytes. The 40 is 16 + 8 + 8 + 2 x 4, the end of the
    // tables.
    EXPECT_EQ(Describe(g_calls, image.data()), "clear@40(0,0) init@40(0,0) ");
    // The second item follows the 20-byte first one, at 40 + 20 = 60, and can still be looked up
    // because the source is relocated again.
    EXPECT_EQ(OxChunkArrayGetItem(image.data(), 0, 1), image.data() + 60);

    EXPECT_EQ(registry.CopyChain(nullptr, image.data()), 0);
    EXPECT_EQ(registry.CopyChain(destination.data(), nullptr), 0);
}

// ---- Statistics ----

TEST(OxChunkArray, DumpPrintsGroupsAndSizes) {
    OxChunkArray builder;
    for (int i = 0; i < 12; ++i) {
        // Four characters and the terminator, just enough for names from It00 to It11.
        char tag[5];
        std::snprintf(tag, sizeof tag, "It%02d", i);
        // Leaves slot 6 empty, which prints as dashes while still counting towards the 12 of its
        // list. Twelve slots also make the dump wrap, as it prints five to a row.
        if (i == 6) {
            builder.AddItem(nullptr, 0);
        } else {
            builder.AddItem(Chunk(tag, 0).data(), 0);
        }
    }
    builder.EnsureGroup(1);
    builder.AddItem(Chunk("LAST", 4).data(), 2);
    Image image = Build(builder);
    // The array chunk is 100 + 11 x 16 + 20 = 296 bytes, which makes 280 of data behind the
    // 16-byte header. The end chunk raises the total to 312.
    ASSERT_EQ(OxChunkArrayRelocate(image.data(), image.size()), 1);

    // 13 slots and 3 groups: tables end at 24 + 24 + 52 = 100; 11 items of 16 bytes and one of 20.
    const std::string groups = "//***** OXCA Informations. *****//\n"
                               "List No.000( 12) : [It00] [It01] [It02] [It03] [It04] \n"
                               "                   [It05] [----] [It07] [It08] [It09] \n"
                               "                   [It10] [It11] \n"
                               "List No.001(  0) : \n"
                               "List No.002(  1) : [LAST] \n"
                               "\nSize\n"
                               "  Header : 16\n"
                               "  Data   : 280\n";
    EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(OxChunkArrayDump(image.data()), 1); }),
              groups + "  EOFC   : 16\n  Total  : 312\n");

    // Offset 296 is the first byte of the end chunk's tag. Once that tag is spoilt, the total
    // counts the array chunk alone.
    image.data()[296] = 'X'; // the chunk behind the array is no end chunk
    EXPECT_EQ(CaptureStdout([&] { OxChunkArrayDump(image.data()); }),
              groups + "  EOFC   : none\n  Total  : 296\n");

    EXPECT_EQ(CaptureStdout([&] { EXPECT_EQ(OxChunkArrayDump(nullptr), 0); }), "");
}

// ---- Self-relative words ----

TEST(Rel32, PointsRelativeToItself) {
    struct Record {
        Rel32<int> forward;
        int value;
        Rel32<int> backward;
        Rel32<int> none;
    } record{};
    EXPECT_TRUE(record.forward.set(&record.value));
    EXPECT_TRUE(record.backward.set(&record.value));
    EXPECT_TRUE(record.none.set(nullptr));
    // Four words in a row put the value at 4, between the forward word at 0 and the backward one
    // at 8, hence the distances 4 and -4.
    EXPECT_EQ(record.forward.Raw(), 4);
    EXPECT_EQ(record.backward.Raw(), -4);
    EXPECT_EQ(record.forward.get(), &record.value);
    EXPECT_EQ(record.backward.get(), &record.value);
    EXPECT_EQ(record.none.get(), nullptr);
    EXPECT_TRUE(record.none.IsNull());

    // A word cannot point at itself (that would read as null) nor 2 GiB away.
    record.none.SetRaw(8);
    // The raw 8 set just before marks the old content: a refused set must leave the word as it
    // was, which is checked after both attempts.
    EXPECT_FALSE(record.none.set(reinterpret_cast<int*>(&record.none)));
    // The distance is 2147483648, one more than a signed 32-bit word can hold. The address is
    // worked out as an integer and never read through.
    const int* far =
        reinterpret_cast<const int*>(reinterpret_cast<uintptr_t>(&record.none) + (uintptr_t(1) << 31));
    EXPECT_FALSE(record.none.set(far));
    EXPECT_EQ(record.none.Raw(), 8);

    // Copying a record keeps its words pointing into the copy.
    Record copy;
    std::memcpy(&copy, &record, sizeof record);
    // The distance of 4 was copied unchanged, so it now leads to the copy's own value and no
    // fixing up is needed.
    EXPECT_EQ(copy.forward.get(), &copy.value);
}

} // namespace
