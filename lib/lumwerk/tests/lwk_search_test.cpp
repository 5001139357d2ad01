/*
 * Tests a provider search server, a message link to a tool, a reader and writer for parameter
 * tables, and some small value helpers. The server and link tests run on scoped heaps and compare
 * the bytes in use before and after an inner scope, so a block left behind fails them. The table
 * tests build an image with the writer, or byte by byte, then hand it to a reader that works
 * inside the caller's buffer. Because opening a table can rewrite that buffer, checks on the
 * stored form come before the reader is constructed, and copies are taken to compare against
 * afterwards.
 */
#include "common/lwk_chunk.h"
#include "common/lwk_chunk_writer.h"
#include "common/lwk_pontivo.h"
#include "common/lwk_search.h"
#include "common/lwk_stpa.h"
#include "common/lwk_value_ops.h"
#include "kernel/lwk_message.h"

#include "lwk_test_heap.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

namespace {

// Bit in the object flags that marks an accepted table: it is the whole of GetFlags() after a
// successful open and is clear after a refusal.
constexpr uint16_t kReady = 0x04;

// Goes through memcpy because a vector of bytes gives no right to read a uint32_t through a cast
// pointer. The word is in the machine's byte order, and nothing checks the range, so offset + 4
// must not exceed the size.
uint32_t WordAt(const std::vector<uint8_t>& bytes, size_t offset) {
    uint32_t value;
    std::memcpy(&value, bytes.data() + offset, 4);
    return value;
}

// Counterpart of WordAt with the same range rule. Offsets count from the start of the image,
// header included, so payload word 0 is at offset 32.
void PutWord(std::vector<uint8_t>& bytes, size_t offset, uint32_t value) {
    std::memcpy(bytes.data() + offset, &value, 4);
}

// ---- Search server ----

int g_calls[3];
// Provider callbacks count their calls in g_calls, which is shared and must be reset before a test
// reads it. Keys are compared as C strings, so a search through these callbacks must pass
// zero-terminated text.
int AnswersKeyA(const void* key) {
    ++g_calls[0];
    return std::strcmp(static_cast<const char*>(key), "a") == 0;
}
int AnswersKeyAOrB(const void* key) {
    ++g_calls[1];
    return std::strcmp(static_cast<const char*>(key), "a") == 0 ||
           std::strcmp(static_cast<const char*>(key), "b") == 0;
}

class CountingObject : public LwkServerObject {
public:
    void Update() override { ++updates; }
    int updates = 0;
};

TEST(LwkSearchServer, ProvidersAreAskedInOrder) {
    lwktest::ScopedHeaps heap;
    // Taken before the server exists and compared once it is destroyed, so the inner braces are
    // part of the check.
    uint32_t before = heap.BytesInUse();
    {
        LwkSearchServer server;
        EXPECT_EQ(server.GetTag(), LWK_TAG('L', 'K', 'S', 'S'));
        EXPECT_EQ(server.GetFlags(), 0x0C);
        EXPECT_EQ(server.Find("a"), nullptr); // no providers

        int first = 1, second = 2;
        ASSERT_TRUE(server.AddProvider(&first, AnswersKeyA));
        ASSERT_TRUE(server.AddProvider(&second, AnswersKeyAOrB));
        // A provider without a callback is accepted but can never answer. The search for "c" below
        // passes the two real providers, reaches this one and must still come back with null.
        ASSERT_TRUE(server.AddProvider(&second, nullptr));
        std::memset(g_calls, 0, sizeof g_calls);
        EXPECT_EQ(server.Find("a"), &first);
        EXPECT_EQ(g_calls[1], 0); // the first answer ends the search
        EXPECT_EQ(server.Find("b"), &second);
        EXPECT_EQ(server.Find("c"), nullptr);

        // Declared after the server, so both objects are destroyed before it. The server's
        // destructor therefore must not reach through the pointers it still holds.
        CountingObject one, two;
        EXPECT_EQ(server.Register(&one), 1);
        EXPECT_EQ(server.Register(&two), 2);
        // An id that was never handed out is ignored: both objects still get their update in the
        // next pass.
        server.Unregister(7);
        server.UpdateAll();
        EXPECT_EQ(one.updates, 1);
        EXPECT_EQ(two.updates, 1);
        server.Unregister(1);
        server.UpdateAll();
        EXPECT_EQ(one.updates, 1);
        EXPECT_EQ(two.updates, 2);
        // Ids are not reused. One and two took 1 and 2, and although 1 was released the next id is
        // 3, so a stale id cannot hit a newer object.
        EXPECT_EQ(server.Register(&one), 3);
    }
    EXPECT_EQ(heap.BytesInUse(), before); // entries freed, objects left alone

    // Kept so the heaps can be put back below; the last registration needs them, and so does
    // whatever runs before the scoped heaps end.
    LwkHeap* work = LwkWorkHeap;
    LwkSetObjectHeap(nullptr);
    LwkSetDataHeap(nullptr);
    LwkSearchServer bare;
    EXPECT_FALSE(bare.AddProvider(nullptr, AnswersKeyA));
    CountingObject object;
    // 0 is the failure result, which is why valid ids start at 1. The failed attempt used up id 1,
    // so the next success returns 2.
    EXPECT_EQ(bare.Register(&object), 0); // the counter is raised all the same
    LwkSetObjectHeap(work);
    LwkSetDataHeap(work);
    LwkWorkHeap = work;
    EXPECT_EQ(bare.Register(&object), 2);
}

// ---- Tool link ----

TEST(LwkPontivo, SendsIntoItsSendBuffer) {
    lwktest::ScopedHeaps heap;
    uint32_t before = heap.BytesInUse();
    {
        // The first capacity is for sending and the second for receiving. Two send blocks mean
        // that the third message below has no room.
        LwkPontivo link(2, 1);
        ASSERT_FALSE(link.IsFailed());
        EXPECT_EQ(link.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
        LwkMessageBuffer* out = link.GetSendBuffer();
        ASSERT_NE(out, nullptr);
        ASSERT_NE(link.GetReceiveBuffer(), nullptr);
        EXPECT_EQ(out->GetBlockCount(), 2u);
        EXPECT_EQ(link.GetReceiveBuffer()->GetBlockCount(), 1u);

        LwVariant path("pontivo://fx/a.bin"), size(int32_t(96)), zero;
        EXPECT_TRUE(link.Send(LWK_PONTIVO_SIZE_REQUEST, path, size, zero, zero, zero));
        EXPECT_TRUE(link.Send(LWK_PONTIVO_DEBUG_TEXT, zero, zero, zero, zero, path));
        EXPECT_FALSE(link.Send(LWK_PONTIVO_DATA_REQUEST, path, zero, zero, zero, zero)); // full

        int32_t position = 0;
        LwkMessageBlock* first = out->FindMessage(LWK_PONTIVO_KIND_SEND, &position);
        ASSERT_NE(first, nullptr);
        EXPECT_EQ(position, 0);
        EXPECT_EQ(first->GetWordA(), LWK_PONTIVO_SIZE_REQUEST);
        EXPECT_EQ(first->GetWordB(), 9);
        EXPECT_STREQ(first->GetValue(0).GetString(), "pontivo://fx/a.bin");
        EXPECT_EQ(first->GetValue(1).GetInt(), 96);
        // FindMessage starts at the given position and leaves it on the match, so the caller has
        // to step past a message to find the next one; without this the first would be found
        // again.
        ++position;
        LwkMessageBlock* second = out->FindMessage(LWK_PONTIVO_KIND_SEND, &position);
        ASSERT_NE(second, nullptr);
        EXPECT_EQ(second->GetWordA(), LWK_PONTIVO_DEBUG_TEXT);
        EXPECT_STREQ(second->GetValue(4).GetString(), "pontivo://fx/a.bin");

        // A released block takes the next message; nothing reaches the receive buffer.
        out->ReleaseMessage(first);
        EXPECT_TRUE(link.Send(LWK_PONTIVO_DATA_REQUEST, path, zero, zero, zero, zero));
        position = 0;
        EXPECT_EQ(link.GetReceiveBuffer()->FindMessage(LWK_PONTIVO_KIND_SEND, &position), nullptr);
        // The frame calls run while both send blocks are occupied, one by the debug text and one
        // by the data request that reused the released block.
        link.BeginFrame();
        link.Update();
        link.Draw();
        link.EndFrame();
    }
    EXPECT_EQ(heap.BytesInUse(), before); // both buffers deleted
}

TEST(LwkPontivo, ACapacityOfZeroFailsTheLink) {
    lwktest::ScopedHeaps heap;
    uint32_t before = heap.BytesInUse();
    LwVariant zero;
    // A link is all or nothing: with {0, 4} the receive capacity alone would be usable, yet
    // neither buffer may remain and sending must fail cleanly.
    for (auto capacities : {std::pair<int, int>{0, 4}, {4, 0}, {-1, -1}}) {
        LwkPontivo link(capacities.first, capacities.second);
        EXPECT_TRUE(link.IsFailed());
        EXPECT_EQ(link.GetSendBuffer(), nullptr);
        EXPECT_EQ(link.GetReceiveBuffer(), nullptr);
        EXPECT_FALSE(link.Send(LWK_PONTIVO_SIZE_REQUEST, zero, zero, zero, zero, zero));
    }
    // A receive buffer that cannot be made takes the send buffer with it.
    {
        // 1 << 24 asks for 16,777,216 receive blocks, while the send side asks for just one, so
        // only the second buffer can be the cause of the failure.
        LwkPontivo link(1, 1 << 24);
        EXPECT_TRUE(link.IsFailed());
        EXPECT_EQ(link.GetSendBuffer(), nullptr);
    }
    EXPECT_EQ(heap.BytesInUse(), before);
}

// ---- Tool parameter tables ----

std::vector<uint8_t> SampleTable(bool shifted) {
    LwkStpaWriter table;
    // AddEntry returns the index by which values are attached. Floats and integers share one value
    // list per entry, so this entry holds floats at 0 and 1 and an integer at 2.
    int e0 = table.AddEntry("pos", "Hello");
    table.AddFloat(e0, 1.5f);
    table.AddFloat(e0, -2.0f);
    // The bytes of this number include 0x00 and 0xFF, so it would not survive if the text shift
    // were also applied to values.
    table.AddInt(e0, 0x7F00FF00);
    int e1 = table.AddEntry("", "\x83\x65\x83\x4C"); // "テキ" in Shift_JIS
    (void)e1;
    int e2 = table.AddEntry("long name", "x");
    table.AddInt(e2, -7);
    LwkContainerWriter writer;
    // EXPECT rather than ASSERT, because a fatal assertion can only be used in a function
    // returning void.
    EXPECT_TRUE(table.Write(&writer, shifted));
    return writer.Finish();
}

TEST(LwkStpa, ReadsEntriesWrittenPlainOrShifted) {
    for (bool shifted : {false, true}) {
        std::vector<uint8_t> image = SampleTable(shifted);
        ASSERT_EQ(LwkChunkCheckContainer(image.data(), image.size()), 1);
        EXPECT_EQ(LwkChunkGetAttribute(image.data()), shifted ? 1u : 0u);
        // The name follows the 32-byte header, the count (4), three offsets (12), the first
        // entry's value count (4) and its three values (12), which is 32 + 32. Shifted text stores
        // each byte plus one, so "pos" becomes "qpt". This must run before the reader is built,
        // since that turns the text back in place.
        EXPECT_EQ(std::memcmp(image.data() + 32 + 32, shifted ? "qpt" : "pos", 3), 0) << shifted;

        LwkStpa stpa(image.data());
        EXPECT_EQ(stpa.GetFlags(), kReady);
        EXPECT_EQ(stpa.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
        EXPECT_EQ(LwkChunkGetFlags(image.data()), 1u);
        ASSERT_EQ(stpa.GetEntryCount(), 3);
        EXPECT_EQ(stpa.GetValueCount(0), 3);
        EXPECT_EQ(stpa.GetValueCount(1), 0);
        EXPECT_EQ(stpa.GetValueCount(3), 0);
        EXPECT_EQ(stpa.GetValueCount(-1), 0);
        EXPECT_EQ(stpa.GetFloat(0, 0, 0.0f), 1.5f);
        EXPECT_EQ(stpa.GetFloat(0, 1, 0.0f), -2.0f);
        EXPECT_EQ(stpa.GetInt(0, 2, 0), 0x7F00FF00);
        EXPECT_EQ(stpa.GetInt(2, 0, 0), -7);
        EXPECT_STREQ(stpa.GetName(0), "pos");
        EXPECT_STREQ(stpa.GetText(0), "Hello");
        EXPECT_STREQ(stpa.GetName(1), "");
        EXPECT_STREQ(stpa.GetText(1), "\x83\x65\x83\x4C");
        EXPECT_STREQ(stpa.GetName(2), "long name");
        EXPECT_STREQ(stpa.GetText(2), "x");

        // Defaults for what is not there.
        EXPECT_EQ(stpa.GetFloat(0, 3, 2.5f), 2.5f);
        EXPECT_EQ(stpa.GetInt(1, 0, 9), 9);
        EXPECT_EQ(stpa.GetInt(3, 0, 9), 9);
        EXPECT_EQ(stpa.GetInt(0, -1, 9), 9);
        EXPECT_STREQ(stpa.GetName(3), "");
        EXPECT_STREQ(stpa.GetText(-1), "");

        // Writes land in the chunk.
        EXPECT_TRUE(stpa.SetInt(2, 0, 42));
        EXPECT_TRUE(stpa.SetFloat(0, 1, 0.25f));
        EXPECT_FALSE(stpa.SetInt(2, 1, 1));
        EXPECT_FALSE(stpa.SetFloat(5, 0, 1.0f));

        // A second reader over the same chunk changes nothing and sees the same table.
        const std::vector<uint8_t> once = image;
        LwkStpa again(image.data());
        EXPECT_EQ(image, once);
        EXPECT_EQ(again.GetInt(2, 0, 0), 42);
        EXPECT_EQ(again.GetFloat(0, 1, 0.0f), 0.25f);
        EXPECT_STREQ(again.GetText(0), "Hello");

        // The rebased table still works after the image moves.
        std::vector<uint8_t> moved(once.size() + 16);
        std::memcpy(moved.data() + 16, once.data(), once.size());
        LwkStpa there(moved.data() + 16);
        EXPECT_STREQ(there.GetName(2), "long name");
        EXPECT_EQ(there.GetInt(0, 2, 0), 0x7F00FF00);
    }
}

// "STPA" with one entry: no values, the name stored as 0x42 0x43 0x00, the text "x".
std::vector<uint8_t> ShiftedExample() {
    std::vector<uint8_t> chunk(32 + 16, 0);
    LwkChunkInit(chunk.data());
    LwkChunkSetTag(chunk.data(), LWK_CHUNK_TAG_STPA);
    LwkChunkSetDataSize(chunk.data(), 16);
    LwkChunkSetAttribute(chunk.data(), LWK_STPA_SHIFTED_TEXT);
    // Payload layout: count 1 at 0, the entry's offset 8 at 4, its value count 0 at 8, then the
    // texts at 12, which is byte 44 of the chunk. The payload ends right after 0x79, so the text
    // has no terminator until a caller adds one.
    PutWord(chunk, 32, 1);
    PutWord(chunk, 36, 8);
    PutWord(chunk, 40, 0);
    const uint8_t texts[] = {0x42, 0x43, 0x00, 0x79};
    std::memcpy(chunk.data() + 44, texts, 4);
    return chunk;
}

TEST(LwkStpa, ShiftedNamesAreTurnedBackOnce) {
    std::vector<uint8_t> chunk = ShiftedExample();
    // The text runs to the end of the data without its zero: refused, untouched.
    const std::vector<uint8_t> unterminated = chunk;
    LwkStpa refused(chunk.data());
    EXPECT_TRUE(refused.IsFailed());
    EXPECT_EQ(chunk, unterminated);

    // Four more zero bytes, counted in the data size as well, give the text its terminator; the
    // same chunk is then accepted.
    chunk.resize(52, 0);
    LwkChunkSetDataSize(chunk.data(), 20);
    LwkStpa stpa(chunk.data());
    ASSERT_FALSE(stpa.IsFailed());
    EXPECT_STREQ(stpa.GetName(0), "AB");
    EXPECT_STREQ(stpa.GetText(0), "x");
    LwkStpa second(chunk.data());
    EXPECT_STREQ(second.GetName(0), "AB");
    // Proves that the decoding happened in the buffer itself and only once: 'B' became 'A', and a
    // second pass would have made it '@'.
    EXPECT_EQ(chunk[44], 'A');
}

TEST(LwkStpa, RefusesTablesThatDoNotFitTheirChunk) {
    // The shifted form is used on purpose: a reader that decoded text before finishing its checks
    // would change the image and fail the comparison below.
    const std::vector<uint8_t> good = SampleTable(true);
    const size_t data = 32;
    // Entry offsets of the sample, from the payload start.
    const uint32_t e0 = WordAt(good, data + 4);
    const uint32_t e2 = WordAt(good, data + 12);
    const uint32_t size = LwkChunkGetDataSize(good.data());
    // Each case overwrites one 32-bit word at a byte offset of the image. Offsets 0 and 4 are the
    // tag and data size in the header; those from 32 on lie in the payload. A count of 0x40000000
    // times 4 wraps to 0 in 32 bits, so a bound check must not multiply first. A count of 4
    // stretches the offset table to payload byte 20, over the first entry at 16. With n = size -
    // e2, n / 4 values plus their count word need more than n bytes.
    struct Case {
        const char* what;
        size_t word;
        uint32_t value;
    } cases[] = {
        {"a count past the data", data, 0x40000000u},
        {"a count one too many", data, 4},
        {"an offset past the data", data + 4, size},
        {"an offset leaving no room for the count", data + 4, size - 2},
        {"an offset into the offset table", data + 8, 8},
        {"an offset not a multiple of 4", data + 8, e0 + 2},
        {"a value count past the data", data + e0, 0x10000000u},
        {"values over the last bytes", data + e2, (size - e2) / 4},
        {"no name zero in the data", data + e2, 0},
        {"a data size cutting the last text", 4, size - 3},
        {"another tag", 0, 0x41505453u + 1},
        {"no data", 4, 0},
        {"data too small for the count", 4, 3},
    };
    for (const Case& c : cases) {
        std::vector<uint8_t> image = good;
        PutWord(image, c.word, c.value);
        // This case needs more than one word changed and is picked by its label, so the two
        // strings must stay identical. Without the fill, the zero after the old name would still
        // end a name.
        if (std::strcmp(c.what, "no name zero in the data") == 0) {
            std::memset(image.data() + data + e2 + 4, 'z', size - e2 - 4);
        }
        const std::vector<uint8_t> before = image;
        LwkStpa stpa(image.data());
        EXPECT_TRUE(stpa.IsFailed()) << c.what;
        EXPECT_EQ(stpa.GetFlags() & kReady, 0) << c.what;
        EXPECT_EQ(image, before) << c.what;
        EXPECT_EQ(stpa.GetEntryCount(), 0) << c.what;
        EXPECT_EQ(stpa.GetValueCount(0), 0) << c.what;
        EXPECT_EQ(stpa.GetInt(0, 0, 5), 5) << c.what;
        EXPECT_EQ(stpa.GetFloat(0, 0, 2.5f), 2.5f) << c.what;
        EXPECT_FALSE(stpa.SetInt(0, 0, 1)) << c.what;
        EXPECT_STREQ(stpa.GetName(0), "") << c.what;
        EXPECT_STREQ(stpa.GetText(0), "") << c.what;
    }
    LwkStpa none(nullptr);
    EXPECT_TRUE(none.IsFailed());

    // A payload that does not start on a 4-byte boundary.
    std::vector<uint8_t> shifted(good.size() + 2);
    std::memcpy(shifted.data() + 2, good.data(), good.size());
    LwkStpa odd(shifted.data() + 2);
    EXPECT_TRUE(odd.IsFailed());

    // A text that runs into zeros up to the end of the data is empty.
    std::vector<uint8_t> chunk = ShiftedExample();
    chunk[47] = 0;
    LwkStpa empty(chunk.data());
    ASSERT_FALSE(empty.IsFailed());
    EXPECT_STREQ(empty.GetName(0), "AB");
    EXPECT_STREQ(empty.GetText(0), "");
}

TEST(LwkStpaWriter, RefusesWhatAReaderCouldNotTellApart) {
    LwkContainerWriter writer;
    LwkStpaWriter empty_text;
    empty_text.AddEntry("name", "");
    EXPECT_FALSE(empty_text.Write(&writer, false));
    LwkStpaWriter high_byte;
    high_byte.AddEntry("\xFF", "t");
    // 0xFF plus one wraps to 0x00, which would read as the end of the name. The plain form stores
    // the byte unchanged, so the same table is accepted there.
    EXPECT_FALSE(high_byte.Write(&writer, true));
    EXPECT_TRUE(high_byte.Write(&writer, false));
    EXPECT_FALSE(high_byte.Write(nullptr, false));
    std::vector<uint8_t> image = writer.Finish();
    // Reading from the very start of the image works only if the refused writes added nothing to
    // the container.
    LwkStpa stpa(image.data());
    EXPECT_STREQ(stpa.GetName(0), "\xFF");
}

// ---- Value operations ----

TEST(LwkValueOps, RecordsAndTables) {
    int32_t r[4] = {5, 6, 7, 8};
    EXPECT_EQ(LwkPairClear(r), r);
    EXPECT_EQ(r[0] | r[1], 0);
    EXPECT_EQ(r[2], 7);
    r[2] = 1;
    EXPECT_EQ(LwkQuadClear(r), r);
    EXPECT_EQ(r[2] | r[3], 0);

    // The second word is the limit. The current value is returned and then raised until it reaches
    // 2, where it stays: 0, 1, 2, 2.
    int32_t counter[2] = {0, 2};
    EXPECT_EQ(LwkCounterNext(counter), 0);
    EXPECT_EQ(LwkCounterNext(counter), 1);
    EXPECT_EQ(LwkCounterNext(counter), 2);
    EXPECT_EQ(LwkCounterNext(counter), 2);

    struct KindCase {
        uint32_t high;
        int kind;
    } kinds[] = {{0, 1}, {1, 0}, {2, 0}, {3, 3}, {14, 3}, {15, 2}, {16, 3}, {0x3FFF, 3}};
    for (const KindCase& c : kinds) {
        // The kind depends on the bits from 18 up. The low 18 are all set to show that they do not
        // disturb it: high part 1 gives key 0x7FFFF and kind 0.
        EXPECT_EQ(LwkCellKeyKind(c.high << 18 | 0x3FFFF), c.kind) << c.high;
    }

    int32_t tagged[3] = {1, 10, 11};
    EXPECT_EQ(LwkTaggedPayload(tagged), tagged + 1);
    EXPECT_EQ(LwkTaggedPayload(nullptr), nullptr);
    EXPECT_EQ(LwkTaggedClear(tagged), reinterpret_cast<intptr_t>(tagged + 1));
    EXPECT_EQ(tagged[1] | tagged[2], 0);
    // Tag 4 has no payload, so the pointer is null, and clearing returns a plain number instead of
    // an address and leaves word 1 as it was.
    tagged[0] = 4;
    tagged[1] = 3;
    EXPECT_EQ(LwkTaggedPayload(tagged), nullptr);
    EXPECT_EQ(LwkTaggedClear(tagged), 3);
    EXPECT_EQ(tagged[1], 3);

    // The first value goes in the low 16 bits and the second in the high 16, so 3 and 4 below give
    // 0x40003.
    EXPECT_EQ(LwkPackPair(0x12, 0x34), 0x340012u);
    int32_t packed[2] = {0, 0};
    EXPECT_TRUE(LwkSetPackedPair(packed, 3, 0));
    // True does not mean that a pair was stored: after a second value of 0 and a first value of
    // -1, the packed word still reads 0.
    EXPECT_TRUE(LwkSetPackedPair(packed, -1, 4));
    EXPECT_EQ(packed[1], 0);
    EXPECT_TRUE(LwkSetPackedPair(packed, 3, 4));
    EXPECT_EQ(packed[1], 0x40003);

    // Both bounds are inclusive: 0 to -1 holds nothing, while 0 to 0 holds one element.
    const int32_t empty[2] = {0, -1}, full[2] = {0, 0};
    EXPECT_TRUE(LwkIsEmptyRange(empty));
    EXPECT_FALSE(LwkIsEmptyRange(full));

    const uint8_t steps[12] = {1, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0};
    for (int i = 0; i < 12; ++i) {
        EXPECT_EQ(LwkKeyStepTable(i), steps[i]) << i;
    }
    EXPECT_EQ(LwkKeyStepTable(12), 0);
    EXPECT_EQ(LwkKeyStepTable(-1), 0);

    // Kinds outside 0 to 3 are tried on both sides, with 4 and -1, and both fall back to 3.
    const int remap[6][2] = {{0, 2}, {1, 1}, {2, 1}, {3, 0}, {4, 3}, {-1, 3}};
    for (const auto& c : remap) {
        EXPECT_EQ(LwkKindRemap(c[0]), c[1]) << c[0];
    }
    EXPECT_FALSE(LwkIsNot8(8));
    EXPECT_TRUE(LwkIsNot8(9));
    int32_t word = 5;
    EXPECT_EQ(LwkWordClear(&word), &word);
    EXPECT_EQ(word, 0);
}

} // namespace
