#include "common/lwk_chunk.h"
#include "common/lwk_chunk_writer.h"
#include "oxmere/ox_rel32.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <vector>

namespace {

constexpr uint32_t kData = LWK_TAG('D', 'A', 'T', 'A');
constexpr uint32_t kMore = LWK_TAG('M', 'O', 'R', 'E');

uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// "DATA" (64 payload bytes; pointer words at chunk offsets 40 -> 80, 48 -> 32 and 88 -> 36),
// its "POF0" chunk, "MORE" (8 bytes), the end chunk.
std::vector<uint8_t> SampleContainer() {
    LwkContainerWriter writer;
    writer.BeginChunk(kData);
    for (uint32_t i = 0; i < 16; ++i) {
        writer.AppendWord(0x1000 + i);
    }
    writer.SetPointer(40, 80);
    writer.SetPointer(48, 32);
    writer.SetPointer(88, 36);
    writer.EndChunk();
    writer.BeginChunk(kMore);
    writer.AppendWord(7);
    writer.AppendWord(8);
    writer.EndChunk();
    return writer.Finish();
}

// The list bytes (count word and entries) that LwkPofControl makes for words at these offsets.
std::vector<uint8_t> ListFor(std::vector<uint32_t> offsets) {
    std::vector<uint32_t> chunk(1 << 16, 0);
    uint8_t* base = reinterpret_cast<uint8_t*>(chunk.data());
    LwkPofControl control(base);
    for (uint32_t offset : offsets) {
        EXPECT_EQ(control.Add(base + offset), 1) << offset;
    }
    control.Prepare();
    std::vector<uint8_t> list(control.GetListSize());
    EXPECT_EQ(control.WriteList(list.data()), 1);
    return list;
}

TEST(LwkChunk, NewHeaderAndAccessors) {
    uint8_t chunk[48];
    std::memset(chunk, 0xAA, sizeof chunk);
    LwkChunkInit(chunk);
    EXPECT_EQ(LwkChunkGetTag(chunk), 0u);
    EXPECT_EQ(LwkChunkGetDataSize(chunk), 0u);
    EXPECT_EQ(LwkChunkGetHeaderSize(chunk), 32u);
    for (size_t i = 12; i < 32; ++i) {
        EXPECT_EQ(chunk[i], 0) << i;
    }
    EXPECT_EQ(chunk[32], 0xAA); // only the header is written

    LwkChunkSetTag(chunk, LWK_TAG('S', 'T', 'P', 'A'));
    EXPECT_EQ(std::memcmp(chunk, "STPA", 4), 0);
    EXPECT_EQ(LwkChunkGetTag(chunk), LWK_TAG('S', 'T', 'P', 'A'));
    EXPECT_EQ(LwkChunkData(chunk), nullptr);
    EXPECT_EQ(LwkChunkGetExtHeader(chunk), nullptr);
    EXPECT_EQ(LwkChunkGetSubBlock1(chunk), nullptr);
    EXPECT_EQ(LwkChunkGetSubBlock2(chunk), nullptr);

    LwkChunkSetHeaderSize(chunk, 40);
    LwkChunkSetDataSize(chunk, 8);
    LwkChunkSetSubBlock1Offset(chunk, 36);
    LwkChunkSetSubBlock2Offset(chunk, 44);
    LwkChunkSetSpare(chunk, 9);
    LwkChunkSetFlags(chunk, 1);
    LwkChunkSetAttribute(chunk, 3);
    EXPECT_EQ(LwkChunkData(chunk), chunk + 40);
    EXPECT_EQ(LwkChunkGetExtHeader(chunk), chunk + 32);
    EXPECT_EQ(LwkChunkGetSubBlock1(chunk), chunk + 36);
    EXPECT_EQ(LwkChunkGetSubBlock2(chunk), chunk + 44);
    EXPECT_EQ(LwkChunkSize(chunk), 48u);
    const uint32_t words[8] = {0x41505453, 8, 40, 1, 3, 36, 44, 9};
    EXPECT_EQ(std::memcmp(chunk, words, sizeof words), 0); // little-endian words in file order

    EXPECT_EQ(LwkChunkWriteEnd(nullptr), 0);
    EXPECT_EQ(LwkChunkWriteEnd(chunk), 1);
    EXPECT_EQ(std::memcmp(chunk, "EOFC", 4), 0);
    EXPECT_EQ(LwkChunkGetDataSize(chunk), 0u);
    EXPECT_EQ(LwkChunkGetHeaderSize(chunk), 32u);
    EXPECT_EQ(LwkChunkGetFlags(chunk), 0u);
}

TEST(LwkChunk, WalksSkipOffsetListsAndStopAtTheEnd) {
    lwktest::ScopedHeaps heap;
    std::vector<uint8_t> image = SampleContainer();
    uint8_t* data = image.data();
    uint8_t* pof = data + 32 + 64;
    ASSERT_EQ(LwkChunkGetTag(pof), LWK_CHUNK_TAG_POF0);
    uint8_t* more = pof + LwkChunkSize(pof);
    uint8_t* end = more + 40;
    ASSERT_EQ(LwkChunkGetTag(end), LWK_CHUNK_TAG_END);
    ASSERT_EQ(size_t(end + 32 - data), image.size());

    EXPECT_EQ(LwkChunkNext(data, false), pof);
    EXPECT_EQ(LwkChunkNext(data, true), more);
    EXPECT_EQ(LwkChunkNext(more, true), nullptr);
    EXPECT_EQ(LwkChunkNext(end, false), nullptr);
    EXPECT_EQ(LwkChunkNext(nullptr, true), nullptr);
    EXPECT_EQ(LwkChunkCount(data), 2);
    EXPECT_EQ(LwkChunkCount(more), 1);
    EXPECT_EQ(LwkChunkCount(end), 0);

    EXPECT_EQ(LwkChunkFind(data, kData), data);
    EXPECT_EQ(LwkChunkFind(data, kMore), more);
    EXPECT_EQ(LwkChunkFind(data, LWK_CHUNK_TAG_POF0), pof);
    EXPECT_EQ(LwkChunkFind(data, LWK_CHUNK_TAG_END), end);
    EXPECT_EQ(LwkChunkFind(data, LWK_TAG('N', 'O', 'N', 'E')), nullptr);
    EXPECT_EQ(LwkChunkFindNth(data, kMore, 0), more);
    EXPECT_EQ(LwkChunkFindNth(data, kMore, 1), nullptr);
    EXPECT_EQ(LwkChunkFindNth(data, kMore, -1), nullptr);

    // A chunk that the list does not follow: the last chunk before the end.
    EXPECT_EQ(LwkChunkNext(pof, true), more);

    // A header size below 32 stops every walk at that chunk.
    LwkChunkSetHeaderSize(more, 0);
    EXPECT_EQ(LwkChunkNext(more, false), nullptr);
    EXPECT_EQ(LwkChunkFind(data, LWK_CHUNK_TAG_END), nullptr);
    EXPECT_EQ(LwkChunkCount(data), 2);
}

TEST(LwkPofList, EncodesTheDistancesInOneTwoOrFourBytes) {
    lwktest::ScopedHeaps heap;
    // Words at 8, 12 and 300: distances 8, 4 and 288 bytes.
    std::vector<uint8_t> list = ListFor({300, 8, 12});
    const uint8_t expected[] = {8, 0, 0, 0, 0x42, 0x41, 0x80, 0x48};
    ASSERT_EQ(list.size(), sizeof expected);
    EXPECT_EQ(std::memcmp(list.data(), expected, sizeof expected), 0);
    uint32_t offsets[3];
    ASSERT_EQ(LwkPofReadList(list.data(), offsets, 3), 3);
    EXPECT_EQ(offsets[0], 8u);
    EXPECT_EQ(offsets[1], 12u);
    EXPECT_EQ(offsets[2], 300u);

    // 65536 bytes on: four bytes holding 16384; 65532 bytes further: two bytes holding 16383.
    list = ListFor({4, 4 + 65536, 4 + 65536 + 65532});
    const uint8_t wide[] = {12, 0, 0, 0, 0x41, 0xC0, 0x00, 0x40, 0x00, 0xBF, 0xFF, 0};
    ASSERT_EQ(list.size(), sizeof wide);
    EXPECT_EQ(std::memcmp(list.data(), wide, sizeof wide), 0);
    EXPECT_EQ(LwkPofReadList(list.data(), nullptr, 0), 3);

    // Distance limits of the one- and two-byte forms.
    struct Case {
        uint32_t distance;
        size_t size; // list bytes
    } cases[] = {{252, 8}, {256, 8}, {65532, 8}, {65536, 8}, {260, 8}};
    for (const Case& c : cases) {
        list = ListFor({c.distance});
        EXPECT_EQ(list.size(), c.size) << c.distance;
        uint8_t lead = list[4];
        int form = c.distance <= 255 ? 1 : c.distance <= 65535 ? 2 : 3;
        EXPECT_EQ(lead >> 6, form) << c.distance;
        uint32_t offset = 0;
        ASSERT_EQ(LwkPofReadList(list.data(), &offset, 1), 1);
        EXPECT_EQ(offset, c.distance);
    }

    // Malformed lists.
    const uint8_t exact[] = {6, 0, 0, 0, 0x80, 0x01};
    EXPECT_EQ(LwkPofReadList(exact, nullptr, 0), 1);
    const uint8_t cut[] = {5, 0, 0, 0, 0x80, 0x01};
    EXPECT_EQ(LwkPofReadList(cut, nullptr, 0), -1);
    const uint8_t tiny[] = {3, 0, 0, 0};
    EXPECT_EQ(LwkPofReadList(tiny, nullptr, 0), -1);
    const uint8_t ended[] = {8, 0, 0, 0, 0x41, 0x00, 0x41, 0x41};
    EXPECT_EQ(LwkPofReadList(ended, nullptr, 0), 1); // a zero byte ends the list
}

TEST(LwkPofControl, AddAndAddOffset) {
    lwktest::ScopedHeaps heap;
    uint32_t before = heap.BytesInUse();
    alignas(4) uint8_t chunk[256] = {};
    {
        LwkPofControl control(chunk);
        // A null pointer word is left alone and not listed.
        EXPECT_EQ(control.AddOffset(64), 1);
        EXPECT_EQ(WordAt(std::vector<uint8_t>(chunk, chunk + 256), 64), 0u);
        // A pointer word becomes the offset of its target.
        ASSERT_TRUE(Rel32<uint8_t>::At(chunk + 40)->set(chunk + 200));
        ASSERT_TRUE(Rel32<uint8_t>::At(chunk + 100)->set(chunk + 36));
        EXPECT_EQ(control.AddOffset(40), 1);
        EXPECT_EQ(control.AddOffset(100), 1);
        std::vector<uint8_t> bytes(chunk, chunk + 256);
        EXPECT_EQ(WordAt(bytes, 40), 200u);
        EXPECT_EQ(WordAt(bytes, 100), 36u);
        // A target at or in front of the base cannot become an offset.
        Rel32<uint8_t>::At(chunk + 32)->SetRaw(-40);
        EXPECT_EQ(control.AddOffset(32), 0);
        EXPECT_EQ(Rel32<uint8_t>::At(chunk + 32)->Raw(), -40);
        Rel32<uint8_t>::At(chunk + 32)->SetRaw(-32);
        EXPECT_EQ(control.AddOffset(32), 0);
        EXPECT_EQ(Rel32<uint8_t>::At(chunk + 32)->Raw(), -32);

        EXPECT_EQ(control.Add(chunk + 40), 0); // already listed
        EXPECT_EQ(control.Add(nullptr), 0);
        EXPECT_EQ(control.Add(chunk + 42), 0); // not a multiple of 4 from the base
        EXPECT_EQ(control.Add(chunk - 4), 0);
        EXPECT_EQ(control.WriteList(nullptr), 0);
        EXPECT_GT(heap.BytesInUse(), before);

        control.Prepare();
        ASSERT_EQ(control.GetListSize(), 8u); // 0x4A, 0x4F: 40 and 60 bytes
        std::vector<uint8_t> pof(32 + control.GetListSize());
        EXPECT_EQ(control.WriteChunk(nullptr), 0);
        ASSERT_EQ(control.WriteChunk(pof.data()), 1);
        EXPECT_EQ(std::memcmp(pof.data(), "POF0", 4), 0);
        EXPECT_EQ(WordAt(pof, 4), 8u);
        EXPECT_EQ(WordAt(pof, 8), 32u);
        const uint8_t list[] = {8, 0, 0, 0, 0x4A, 0x4F, 0, 0};
        EXPECT_EQ(std::memcmp(pof.data() + 32, list, sizeof list), 0);
    }
    EXPECT_EQ(heap.BytesInUse(), before); // the destructor freed the entries

    LwkPofControl none(nullptr);
    EXPECT_EQ(none.Add(chunk), 0);
    EXPECT_EQ(none.AddOffset(0), 0);
    none.Prepare();
    EXPECT_EQ(none.WriteList(chunk), 0);

    LwkPofControl empty(chunk);
    empty.Prepare();
    EXPECT_EQ(empty.WriteList(chunk), 0);
}

TEST(LwkPofControl, AnEntryThatCannotBeAllocatedIsNotListed) {
    lwktest::ScopedHeaps heap(64 * 1024);
    alignas(4) uint8_t chunk[64] = {};
    LwkPofControl control(chunk);
    // Fill the heap to the last byte, then give one block back.
    std::vector<void*> hog;
    while (void* p = LwkWorkHeap->Alloc(64)) {
        hog.push_back(p);
    }
    while (void* p = LwkWorkHeap->Alloc(1)) {
        hog.push_back(p);
    }
    EXPECT_EQ(control.Add(chunk + 32), 0);
    LwkWorkHeap->Free(hog.front());
    hog.erase(hog.begin());
    EXPECT_EQ(control.Add(chunk + 32), 1);
    // Sorting needs a second set of entries; without room for them the list empties.
    control.Prepare();
    EXPECT_EQ(control.GetListSize(), 0u);
    EXPECT_EQ(control.WriteList(chunk), 0);
    for (void* p : hog) {
        LwkWorkHeap->Free(p);
    }
}

TEST(LwkPof, RebaseMakesSelfRelativePointersAndUnbaseRestoresTheFile) {
    lwktest::ScopedHeaps heap;
    const std::vector<uint8_t> file = SampleContainer();
    std::vector<uint8_t> image = file;
    uint8_t* chunk = image.data();
    EXPECT_EQ(WordAt(image, 40), 80u);

    ASSERT_EQ(LwkPofRebase(chunk, nullptr), 1);
    EXPECT_EQ(LwkChunkGetFlags(chunk), 1u);
    EXPECT_EQ(Rel32<uint8_t>::At(chunk + 40)->get(), chunk + 80);
    EXPECT_EQ(Rel32<uint8_t>::At(chunk + 48)->get(), chunk + 32);
    EXPECT_EQ(Rel32<uint8_t>::At(chunk + 88)->get(), chunk + 36);
    EXPECT_EQ(WordAt(image, 44), 0x1003u); // words not listed stay as they are

    // A second rebase changes nothing.
    const std::vector<uint8_t> rebased = image;
    EXPECT_EQ(LwkPofRebase(chunk, nullptr), 1);
    EXPECT_EQ(image, rebased);

    // The rebased image works wherever it lies.
    std::vector<uint8_t> moved(rebased.size() + 64);
    std::memcpy(moved.data() + 64, rebased.data(), rebased.size());
    EXPECT_EQ(Rel32<uint8_t>::At(moved.data() + 64 + 40)->get(), moved.data() + 64 + 80);

    ASSERT_EQ(LwkPofUnbase(chunk, nullptr), 1);
    EXPECT_EQ(image, file);
    EXPECT_EQ(LwkPofUnbase(chunk, nullptr), 1);
    EXPECT_EQ(image, file);

    // An explicit list does the same as the chunk's own.
    const uint8_t* list = file.data() + 32 + 64 + 32;
    ASSERT_EQ(LwkPofRebase(chunk, list), 1);
    EXPECT_EQ(image, rebased);
    ASSERT_EQ(LwkPofUnbase(chunk, list), 1);
    EXPECT_EQ(image, file);

    // Unbase keeps the other flag bits; rebase sets the whole word to 1.
    LwkChunkSetFlags(chunk, 0x30);
    ASSERT_EQ(LwkPofRebase(chunk, nullptr), 1);
    EXPECT_EQ(LwkChunkGetFlags(chunk), 1u);
    LwkChunkSetFlags(chunk, 0x31);
    ASSERT_EQ(LwkPofUnbase(chunk, nullptr), 1);
    EXPECT_EQ(LwkChunkGetFlags(chunk), 0x30u);
}

TEST(LwkPof, NullWordsStayNullAndWordsNullCannotHoldAreRefused) {
    lwktest::ScopedHeaps heap;
    std::vector<uint8_t> image = SampleContainer();
    PutWord(image, 48, 0);
    const std::vector<uint8_t> file = image;
    ASSERT_EQ(LwkPofRebase(image.data(), nullptr), 1);
    EXPECT_TRUE(Rel32<uint8_t>::At(image.data() + 48)->IsNull());
    EXPECT_EQ(Rel32<uint8_t>::At(image.data() + 40)->get(), image.data() + 80);
    ASSERT_EQ(LwkPofUnbase(image.data(), nullptr), 1);
    EXPECT_EQ(image, file);

    // A file word naming itself would read as null once rebased.
    PutWord(image, 40, 40);
    const std::vector<uint8_t> self = image;
    EXPECT_EQ(LwkPofRebase(image.data(), nullptr), 0);
    EXPECT_EQ(image, self);

    // A pointer to the chunk start would read as null once unbased.
    image = file;
    ASSERT_EQ(LwkPofRebase(image.data(), nullptr), 1);
    ASSERT_TRUE(Rel32<uint8_t>::At(image.data() + 40)->set(image.data()));
    const std::vector<uint8_t> start = image;
    EXPECT_EQ(LwkPofUnbase(image.data(), nullptr), 0);
    EXPECT_EQ(image, start);
}

TEST(LwkPof, ABadListLeavesTheChunkUntouched) {
    lwktest::ScopedHeaps heap;
    const std::vector<uint8_t> good = SampleContainer();
    const size_t list = 32 + 64 + 32; // count word of the "POF0" chunk
    ASSERT_EQ(WordAt(good, list), 8u);
    ASSERT_EQ(WordAt(good, 32 + 64 + 4), 8u);

    struct Case {
        const char* what;
        std::vector<uint8_t> entries; // replaces the four entry bytes
        uint32_t count;               // count word
        uint32_t pof_data_size;
        bool rebase;
    } cases[] = {
        {"the good list", {0x4A, 0x42, 0x4A, 0}, 8, 8, true},
        {"a word behind the chunk", {0x4A, 0x42, 0x4C, 0}, 8, 8, true},
        {"a word far behind", {0x4A, 0xFF, 0xFF, 0}, 8, 8, true},
        {"a word in the fixed header", {0x47, 0x42, 0x4A, 0}, 8, 8, true},
        {"a word named twice", {0x4A, 0x40, 0x4A, 0}, 8, 8, true},
        {"an entry cut off by the count", {0x4A, 0x42, 0x80, 0x10}, 7, 8, true},
        {"a count beyond the list chunk", {0x4A, 0x42, 0x4A, 0}, 12, 8, true},
        {"a count below 4", {0x4A, 0x42, 0x4A, 0}, 2, 8, true},
        {"a list chunk too small for its count word", {0x4A, 0x42, 0x4A, 0}, 8, 2, true},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        PutWord(image, list, c.count);
        PutWord(image, 32 + 64 + 4, c.pof_data_size);
        std::memcpy(image.data() + list + 4, c.entries.data(), 4);
        const std::vector<uint8_t> before = image;
        bool expected = std::strcmp(c.what, "the good list") == 0;
        EXPECT_EQ(LwkPofCheck(image.data(), nullptr, c.rebase), expected ? 1 : 0) << c.what;
        EXPECT_EQ(LwkPofRebase(image.data(), nullptr), expected ? 1 : 0) << c.what;
        if (!expected) {
            EXPECT_EQ(image, before) << c.what;
        }
    }

    // The example list (words at 8, 12 and 300) names header words: refused as a whole.
    std::vector<uint8_t> example = ListFor({8, 12, 300});
    std::vector<uint8_t> image(512, 0);
    LwkChunkInit(image.data());
    LwkChunkSetDataSize(image.data(), 480);
    const std::vector<uint8_t> before = image;
    EXPECT_EQ(LwkPofRebase(image.data(), example.data()), 0);
    EXPECT_EQ(image, before);
    std::vector<uint8_t> payload_only = ListFor({32, 300});
    EXPECT_EQ(LwkPofRebase(image.data(), payload_only.data()), 1);

    // A word that starts inside the chunk and reaches past its end (chunk size 38).
    std::vector<uint8_t> odd(64, 0);
    LwkChunkInit(odd.data());
    LwkChunkSetDataSize(odd.data(), 6);
    const uint8_t straddle[] = {8, 0, 0, 0, 0x49, 0, 0, 0};
    const uint8_t inside[] = {8, 0, 0, 0, 0x48, 0, 0, 0};
    EXPECT_EQ(LwkPofCheck(odd.data(), straddle, true), 0);
    EXPECT_EQ(LwkPofCheck(odd.data(), inside, true), 1);

    // No list behind the chunk, or the end chunk itself.
    std::vector<uint8_t> plain = good;
    uint8_t* more = plain.data() + list + 8;
    EXPECT_EQ(LwkChunkGetTag(more), kMore);
    EXPECT_EQ(LwkPofRebase(more, nullptr), 0);
    EXPECT_EQ(LwkPofRebase(more + 40, nullptr), 0);
    EXPECT_EQ(LwkPofRebase(nullptr, nullptr), 0);
    EXPECT_EQ(LwkPofUnbase(nullptr, nullptr), 0);

    // A chunk that does not start on a 4-byte boundary.
    std::vector<uint8_t> shifted(good.size() + 1);
    std::memcpy(shifted.data() + 1, good.data(), good.size());
    const std::vector<uint8_t> shifted_before = shifted;
    EXPECT_EQ(LwkPofRebase(shifted.data() + 1, nullptr), 0);
    EXPECT_EQ(shifted, shifted_before);

    // Unbasing a word whose offset would fall in front of the chunk.
    std::vector<uint8_t> rebased = good;
    ASSERT_EQ(LwkPofRebase(rebased.data(), nullptr), 1);
    Rel32<uint8_t>::At(rebased.data() + 88)->SetRaw(-100);
    const std::vector<uint8_t> rebased_before = rebased;
    EXPECT_EQ(LwkPofUnbase(rebased.data(), nullptr), 0);
    EXPECT_EQ(rebased, rebased_before);
}

TEST(LwkContainerCheck, AcceptsAWholeContainerAndNamesTheFirstFault) {
    lwktest::ScopedHeaps heap;
    const std::vector<uint8_t> good = SampleContainer();
    const size_t pof = 32 + 64;
    const size_t more = pof + 40;
    const size_t end = more + 40;
    LwkContainerCheck result{};
    EXPECT_EQ(LwkChunkCheckContainer(good.data(), good.size(), &result), 1);
    EXPECT_EQ(result.fault, LWK_CONTAINER_OK);
    EXPECT_EQ(result.offset, end);
    // Bytes behind the end chunk are not looked at.
    std::vector<uint8_t> longer = good;
    longer.resize(good.size() + 7, 0xEE);
    EXPECT_EQ(LwkChunkCheckContainer(longer.data(), longer.size()), 1);

    struct Case {
        const char* what;
        size_t word; // byte offset of the word to change (or ~0 for none)
        uint32_t value;
        size_t size; // bytes given to the check
        LwkContainerFault fault;
        size_t at;
    } cases[] = {
        {"cut before the end chunk", ~size_t(0), 0, end + 31, LWK_CONTAINER_NO_END, end},
        {"cut inside a payload", ~size_t(0), 0, more + 36, LWK_CONTAINER_OUTSIDE, more},
        {"cut inside a header", ~size_t(0), 0, 20, LWK_CONTAINER_NO_END, 0},
        {"empty", ~size_t(0), 0, 0, LWK_CONTAINER_NO_END, 0},
        {"a header size of 16", more + 8, 16, 0, LWK_CONTAINER_HEADER_SIZE, more},
        {"a header size of 0 on the end chunk", end + 8, 0, 0, LWK_CONTAINER_HEADER_SIZE, end},
        {"a data size past the buffer", more + 4, 0xFFFFFFF0u, 0, LWK_CONTAINER_OUTSIDE, more},
        {"a header size past the buffer", 8, 0x7FFFFFFFu, 0, LWK_CONTAINER_OUTSIDE, 0},
        {"a list word behind its chunk", pof + 32 + 4, 0x00504A4Au, 0, LWK_CONTAINER_OFFSET_LIST, pof},
        {"a list count beyond its chunk", pof + 32, 40, 0, LWK_CONTAINER_OFFSET_LIST, pof},
        {"a renamed end chunk", end, 0x43464F46u, 0, LWK_CONTAINER_NO_END, end + 32},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        if (c.word != ~size_t(0)) {
            PutWord(image, c.word, c.value);
        }
        size_t size = c.size != 0 || c.word == ~size_t(0) ? c.size : image.size();
        LwkContainerCheck r{};
        EXPECT_EQ(LwkChunkCheckContainer(image.data(), size, &r), 0) << c.what;
        EXPECT_EQ(r.fault, c.fault) << c.what;
        EXPECT_EQ(r.offset, c.at) << c.what;
    }
    EXPECT_EQ(LwkChunkCheckContainer(nullptr, 100), 0);

    // A "POF0" chunk at the start has nothing to apply to: only its form counts.
    LwkContainerWriter writer;
    writer.BeginChunk(LWK_CHUNK_TAG_POF0);
    writer.AppendWord(8);
    writer.AppendWord(0x00004141);
    writer.EndChunk();
    std::vector<uint8_t> lead = writer.Finish();
    EXPECT_EQ(LwkChunkCheckContainer(lead.data(), lead.size()), 1);
    PutWord(lead, 32, 9);
    EXPECT_EQ(LwkChunkCheckContainer(lead.data(), lead.size()), 0);

    // An already rebased chunk is checked in its rebased form.
    std::vector<uint8_t> rebased = good;
    ASSERT_EQ(LwkPofRebase(rebased.data(), nullptr), 1);
    EXPECT_EQ(LwkChunkCheckContainer(rebased.data(), rebased.size()), 1);
}

TEST(LwkContainerWriter, WritesChunksListsAndTheEnd) {
    lwktest::ScopedHeaps heap;
    LwkContainerWriter writer;
    EXPECT_EQ(writer.Append("x", 1), 0u); // no chunk open
    EXPECT_FALSE(writer.EndChunk());
    EXPECT_FALSE(writer.BeginChunk(kData, 16));
    ASSERT_TRUE(writer.BeginChunk(kData, 40));
    EXPECT_FALSE(writer.BeginChunk(kMore));
    EXPECT_EQ(writer.Position(), 40u);
    EXPECT_EQ(writer.AppendText("ab"), 40u);
    writer.Align(4);
    EXPECT_EQ(writer.AppendFloat(1.5f), 44u);
    EXPECT_EQ(writer.AppendZeros(4), 48u);
    EXPECT_FALSE(writer.SetPointer(42, 40)); // not a multiple of 4
    EXPECT_FALSE(writer.SetPointer(48, 48)); // names itself
    EXPECT_FALSE(writer.SetPointer(48, 0));  // the chunk start
    EXPECT_FALSE(writer.SetPointer(52, 40)); // not written yet
    EXPECT_FALSE(writer.SetPointer(24, 40)); // fixed header
    EXPECT_TRUE(writer.SetPointer(48, 40));
    EXPECT_TRUE(writer.SetPointer(48, 44)); // listed once
    EXPECT_TRUE(writer.SetSubBlocks(32, 0));
    EXPECT_TRUE(writer.SetAttribute(5));
    EXPECT_TRUE(writer.SetFlags(0));
    std::vector<uint8_t> image = writer.Finish();

    ASSERT_EQ(image.size(), 52u + 40u + 32u);
    EXPECT_EQ(LwkChunkCheckContainer(image.data(), image.size()), 1);
    EXPECT_EQ(LwkChunkGetDataSize(image.data()), 12u);
    EXPECT_EQ(LwkChunkGetHeaderSize(image.data()), 40u);
    EXPECT_EQ(LwkChunkGetAttribute(image.data()), 5u);
    EXPECT_EQ(LwkChunkGetSubBlock1(image.data()), image.data() + 32);
    EXPECT_EQ(WordAt(image, 48), 44u);
    uint32_t offsets[2];
    ASSERT_EQ(LwkPofReadList(image.data() + 52 + 32, offsets, 2), 1);
    EXPECT_EQ(offsets[0], 48u);
    EXPECT_EQ(std::memcmp(image.data() + 52 + 40, "EOFC", 4), 0);
    EXPECT_EQ(LwkChunkCount(image.data()), 1);

    // Raw bytes outside a chunk; the writer is empty after Finish.
    EXPECT_TRUE(writer.AppendRaw("ABCD", 4));
    std::vector<uint8_t> raw = writer.Finish();
    EXPECT_EQ(raw.size(), 36u);
    EXPECT_EQ(LwkChunkCheckContainer(raw.data(), raw.size()), 0);

    // Without a work heap the list cannot be built.
    writer.BeginChunk(kData);
    writer.AppendWord(0);
    writer.AppendWord(0);
    writer.SetPointer(32, 36);
    LwkHeap* work = LwkWorkHeap;
    LwkSetObjectHeap(nullptr);
    LwkSetDataHeap(nullptr);
    EXPECT_TRUE(writer.Finish().empty());
    LwkSetObjectHeap(work);
    LwkSetDataHeap(work);
    LwkWorkHeap = work;
}

} // namespace
