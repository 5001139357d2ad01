/*
 * Exercises a block heap that works inside memory supplied by the caller, along with the global
 * heap slots, the base class whose objects live on the object heap, and the log function. Most
 * tests lay a heap over a local Area, allocate and free, then compare counts, sizes and addresses,
 * and run the heap's consistency check. Captured debug output is compared word for word, so
 * message texts are part of what is tested. Heaps are local while the slots are global, so the
 * slots have to be emptied before the next test.
 */
#include "common/lwk_base.h"
#include "common/lwk_heap.h"
#include "common/lwk_log.h"
#include "oxmere_testing/capture.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <regex>
#include <string>
#include <vector>

namespace {

// H is the header that sits directly below a payload, so a block costs its payload size plus H. C
// is the control record at the start of an area. Both are pointer-sized integers so that they add
// to addresses without casts.
constexpr uintptr_t H = LWK_BLOCK_HEADER_SIZE;
constexpr uintptr_t C = LWK_BLOCK_HEAP_AREA_SIZE;

// Addresses are compared as integers, which allows remainders for alignment checks and distances
// between unrelated blocks.
uintptr_t A(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}

// The memory comes from std::aligned_alloc, so it has to go back through std::free and not delete.
struct FreeDeleter {
    void operator()(void* p) const { std::free(p); }
};

// A caller-owned area starting `skew` bytes past a 4096-byte boundary.
class Area {
public:
    // The extra 8192 bytes make room for the skew, which must not exceed them. Sizes passed here
    // are multiples of 4096, which keeps the total a multiple of the alignment, as
    // std::aligned_alloc asks.
    explicit Area(size_t size, size_t skew = 0)
        : m_block(static_cast<uint8_t*>(std::aligned_alloc(4096, size + 8192))),
          m_start(m_block.get() + skew), m_size(size) {}
    void* data() const { return m_start; }
    uint32_t size() const { return static_cast<uint32_t>(m_size); }
    uintptr_t end() const { return A(m_start) + m_size; }

private:
    // Must stay declared before m_start: members are initialised in declaration order, and m_start
    // is computed from this pointer.
    std::unique_ptr<uint8_t, FreeDeleter> m_block;
    uint8_t* m_start;
    size_t m_size;
};

LwkHeapStatus StatusOf(LwkHeap& heap) {
    LwkHeapStatus s;
    LwkHeapStatusInit(&s);
    // A return of 1 does not prove that the record was filled: a heap without an area also returns
    // 1 and leaves it untouched.
    EXPECT_EQ(heap.GetStatus(&s), 1);
    return s;
}

// Reads the three counts from the control record and again from the status, so the two views
// cannot drift apart, then runs the full check. The ASSERT leaves only this helper; the calling
// test goes on.
void ExpectCounts(LwkHeap& heap, uint32_t blocks, uint32_t used, uint32_t free_blocks) {
    auto* area = static_cast<LwkBlockHeapArea*>(heap.GetArea());
    ASSERT_NE(area, nullptr);
    EXPECT_EQ(area->block_count, blocks);
    EXPECT_EQ(area->used_count, used);
    EXPECT_EQ(area->free_count, free_blocks);
    LwkHeapStatus s = StatusOf(heap);
    EXPECT_EQ(s.block_count, blocks);
    EXPECT_EQ(s.used_count, used);
    EXPECT_EQ(s.free_count, free_blocks);
    EXPECT_TRUE(LwkBlockHeapCheck(heap.GetArea(), nullptr, 0));
}

// Valid only for a payload pointer handed out by the heap. Tests use the result to read or alter
// header fields directly.
LwkBlockHeader* HeaderOf(void* payload) {
    return reinterpret_cast<LwkBlockHeader*>(A(payload) - H);
}

// TearDown runs after the test body, when its local heaps are already gone. Without the resets the
// global slots would keep pointers to dead heaps into the next test.
class LwkHeapTest : public ::testing::Test {
protected:
    void TearDown() override {
        LwkSetObjectHeap(nullptr);
        LwkSetDataHeap(nullptr);
        LwkSetStringHeap(nullptr);
        LwkWorkHeap = nullptr;
    }
    oxtest::DebugCapture capture;
};

TEST_F(LwkHeapTest, SetUpLeavesOneFreeBlockOnAnAlignmentBoundary) {
    struct Case {
        uint32_t alignment;
        size_t skew;
    };
    // The skews put the area's start off the requested boundary, for example 8 bytes past it for
    // an alignment of 32, so the heap has to align the payload's address and not its offset in the
    // area.
    for (Case c :
         {Case{32, 0}, Case{32, 8}, Case{16, 24}, Case{64, 40}, Case{4096, 0}, Case{4096, 16}, Case{0, 8}}) {
        SCOPED_TRACE(testing::Message() << "alignment " << c.alignment << " skew " << c.skew);
        Area area(64 * 1024, c.skew);
        LwkHeapTrace heap(area.data(), area.size(), c.alignment);
        ASSERT_EQ(heap.GetArea(), area.data());
        ExpectCounts(heap, 1, 0, 1);

        void* first = LwkBlockHeapFirstFree(area.data());
        ASSERT_NE(first, nullptr);
        // An alignment of 0 still yields 8-byte boundaries, although GetAlignment below reports
        // the 0 that was passed.
        const uintptr_t boundary = std::max<uintptr_t>(c.alignment, 8);
        EXPECT_EQ(A(first) % boundary, 0u);
        EXPECT_GE(A(first), A(area.data()) + C + H);
        // Together with the lower bound this pins the payload to the first boundary after control
        // record and header: one step further would waste space.
        EXPECT_LT(A(first), A(area.data()) + C + H + boundary);
        EXPECT_EQ(A(first) + LwkBlockHeapBlockSize(first, nullptr, 0), area.end());

        LwkHeapStatus s = StatusOf(heap);
        EXPECT_EQ(s.area_size, area.size());
        // free_bytes counts payload only; the figure with headers adds H for the single free
        // block.
        EXPECT_EQ(s.free_bytes, area.end() - A(first));
        EXPECT_EQ(s.free_bytes_with_headers, s.free_bytes + H);
        EXPECT_EQ(s.used_bytes, 0u);
        EXPECT_EQ(heap.GetAreaSize(), area.size());
        EXPECT_EQ(heap.GetAlignment(), c.alignment);
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(LwkHeapTest, AnAreaThatIsNotPointerAlignedIsRefusedWithAMessage) {
    Area area(4096);
    EXPECT_FALSE(LwkBlockHeapInit(static_cast<uint8_t*>(area.data()) + 1, 4000, 32));
    EXPECT_EQ(capture.Text(), "[LWK]Heap area is not pointer aligned.\n");
    // An offset of 4 is even but still not a multiple of a pointer's 8 bytes. The constructor
    // cannot return a failure, so the heap is left without an area and later allocations give
    // null.
    LwkHeapTrace heap(static_cast<uint8_t*>(area.data()) + 4, 4000, 32);
    EXPECT_EQ(heap.GetArea(), nullptr);
    EXPECT_EQ(heap.Alloc(1), nullptr);
}

TEST_F(LwkHeapTest, AnAreaNoLargerThanTheFirstOffsetLeavesTheHeapWithoutArea) {
    Area area(4096);
    // Adding 31 before the division rounds up to a multiple of 32: a sum of 100 would become 131 /
    // 32 * 32 = 128. An area of exactly this size has no payload byte left and is refused, while
    // one byte more, tried at the end, gives a free block of size 1.
    const uint32_t offset = static_cast<uint32_t>((C + H + 31) / 32 * 32); // area start is 4096-aligned
    LwkHeapTrace small(area.data(), offset, 32);
    EXPECT_EQ(small.GetArea(), nullptr);
    EXPECT_EQ(capture.Text(), "[LWK]Too small heap area.\n");
    EXPECT_EQ(small.Alloc(1), nullptr);
    EXPECT_EQ(small.AllocAligned(1, 64, "x.cpp", 3), nullptr);

    LwkHeapStatus s;
    // The pattern shows that GetStatus writes nothing for a heap without an area, so a caller has
    // to initialise the record itself.
    std::memset(&s, 0xAB, sizeof(s));
    LwkHeapStatus before = s;
    EXPECT_EQ(small.GetStatus(&s), 1);
    EXPECT_EQ(std::memcmp(&s, &before, sizeof(s)), 0);

    capture.Clear();
    LwkHeapTrace none(nullptr, 4096, 32);
    EXPECT_EQ(none.GetArea(), nullptr);
    EXPECT_EQ(capture.Text(), ""); // a null area fails silently

    LwkHeapTrace fits(area.data(), offset + 1, 32);
    ASSERT_EQ(fits.GetArea(), area.data());
    EXPECT_EQ(LwkBlockHeapBlockSize(LwkBlockHeapFirstFree(area.data()), nullptr, 0), 1u);
}

// The free block keeps what lies below the new header; it is split only when more than one
// header's worth of payload would stay with it.
TEST_F(LwkHeapTest, SplitOrWholeBlockByWhatWouldStayFree) {
    Area area(8192);
    struct Case {
        uint32_t left_over; // free payload that a split would leave
        bool split;
    };
    // The limit is one header: H bytes left over are not worth a block and stay with the
    // allocation, H + 8 are split off. The cases stand on both sides of that limit and exactly on
    // it.
    for (Case c :
         {Case{0, false}, Case{H - 8, false}, Case{H, false}, Case{H + 8, true}, Case{H + 64, true}}) {
        SCOPED_TRACE(testing::Message() << "left over " << c.left_over);
        LwkHeapTrace heap(area.data(), area.size(), 8);
        void* first = LwkBlockHeapFirstFree(area.data());
        const uint32_t free_size = LwkBlockHeapBlockSize(first, nullptr, 0);
        // A split costs one new header, so subtracting H and left_over makes the lower part keep
        // exactly left_over bytes. With alignment 8 and requests in multiples of 8, no rounding
        // disturbs the sum.
        const uint32_t request = free_size - H - c.left_over;

        void* p = heap.Alloc(request);
        ASSERT_NE(p, nullptr);
        if (c.split) {
            ExpectCounts(heap, 2, 1, 1);
            // The new block is cut from the high end, so the free block below keeps its address
            // and only shrinks.
            EXPECT_EQ(A(p) + request, area.end());
            EXPECT_EQ(LwkBlockHeapBlockSize(p, nullptr, 0), request);
            EXPECT_EQ(LwkBlockHeapBlockSize(first, nullptr, 0), c.left_over);
        } else {
            ExpectCounts(heap, 1, 1, 0);
            // Unsplit, the caller gets the free block itself, and its size exceeds the request by
            // left_over + H.
            EXPECT_EQ(p, first);
            EXPECT_EQ(LwkBlockHeapBlockSize(p, nullptr, 0), free_size);
        }
    }
}

TEST_F(LwkHeapTest, SplitsPlaceBlocksAtTheHighEndInDecreasingAddresses) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    void* a = heap.Alloc(100);
    void* b = heap.Alloc(100);
    void* c = heap.Alloc(1);
    ASSERT_TRUE(a && b && c);
    // The rounding slack stays with the new block.
    EXPECT_EQ(A(a) % 32, 0u);
    // The payload start is rounded down, not the end moved: end - 100 goes down to end - 128, so
    // the block has 128 bytes. At most 31 bytes of slack are possible, hence the limit of 132.
    EXPECT_EQ(A(a) + LwkBlockHeapBlockSize(a, nullptr, 0), area.end());
    EXPECT_GE(LwkBlockHeapBlockSize(a, nullptr, 0), 100u);
    EXPECT_LT(LwkBlockHeapBlockSize(a, nullptr, 0), 132u);
    // Blocks lie back to back: the payload of b ends where the header of a begins.
    EXPECT_EQ(A(b) + LwkBlockHeapBlockSize(b, nullptr, 0), A(a) - H);
    EXPECT_LT(A(c), A(b));
    EXPECT_EQ(A(c) % 32, 0u);
    EXPECT_LT(LwkBlockHeapBlockSize(c, nullptr, 0), 33u);
    // Most recently allocated first in the used list; serials count from 16.
    EXPECT_EQ(LwkBlockHeapFirstUsed(area.data()), c);
    EXPECT_EQ(LwkBlockHeapNextInList(c, nullptr, 0), b);
    EXPECT_EQ(LwkBlockHeapNextInList(b, nullptr, 0), a);
    EXPECT_EQ(LwkBlockHeapNextInList(a, nullptr, 0), nullptr);
    EXPECT_EQ(LwkBlockHeapBlockSerial(a, nullptr, 0), 16u);
    EXPECT_EQ(LwkBlockHeapBlockSerial(c, nullptr, 0), 18u);
    ExpectCounts(heap, 4, 3, 1);
}

TEST_F(LwkHeapTest, FreeingInAnyOrderRestoresTheSingleFreeBlock) {
    // The orders cover the ways neighbours can merge. In {1, 3, 5, 0, 2, 4}, freeing 1 and 3
    // leaves separate holes, 5 joins the large free block, 0 joins 1, and 2 then closes the gap
    // between two holes.
    const std::vector<std::vector<int>> orders = {
        {0, 1, 2, 3, 4, 5}, {5, 4, 3, 2, 1, 0}, {1, 3, 5, 0, 2, 4}, {2, 0, 4, 1, 5, 3}, {3, 2, 4, 1, 5, 0}};
    const size_t sizes[] = {40, 300, 1, 1000, 64, 5000};
    Area area(64 * 1024);
    for (const auto& order : orders) {
        LwkHeapTrace heap(area.data(), area.size(), 32);
        void* first = LwkBlockHeapFirstFree(area.data());
        const uint32_t whole = LwkBlockHeapBlockSize(first, nullptr, 0);
        std::vector<void*> blocks;
        for (size_t size : sizes) {
            blocks.push_back(heap.Alloc(size));
            ASSERT_NE(blocks.back(), nullptr);
        }
        ExpectCounts(heap, 7, 6, 1);
        for (int i : order) {
            // Free returns the released bytes as a negative number and 0 when it refuses, so below
            // zero means success.
            EXPECT_LT(heap.Free(blocks[i]), 0);
            ASSERT_TRUE(LwkBlockHeapCheck(area.data(), nullptr, 0));
        }
        ExpectCounts(heap, 1, 0, 1);
        EXPECT_EQ(LwkBlockHeapFirstFree(area.data()), first);
        EXPECT_EQ(LwkBlockHeapBlockSize(first, nullptr, 0), whole);
        EXPECT_EQ(heap.GetBytesInUse(), 0u);
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(LwkHeapTest, OfTwoFreeBlocksOfEqualSizeTheOneFreedLastIsFoundFirst) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 8); // no rounding slack: sizes come out as asked
    // The two small blocks stay in use to keep the freed ones from merging with each other or with
    // the large free block.
    void* a = heap.Alloc(256);
    void* keep1 = heap.Alloc(32);
    void* b = heap.Alloc(256);
    void* keep2 = heap.Alloc(32);
    ASSERT_TRUE(a && keep1 && b && keep2);
    ASSERT_EQ(LwkBlockHeapBlockSize(a, nullptr, 0), LwkBlockHeapBlockSize(b, nullptr, 0));
    heap.Free(a);
    heap.Free(b);
    EXPECT_EQ(LwkBlockHeapFirstFree(area.data()), b);
    EXPECT_EQ(heap.Alloc(256), b);
    EXPECT_EQ(heap.Alloc(256), a);
}

TEST_F(LwkHeapTest, SecondFreeOfAPointerIsRefusedAndChangesNothing) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    void* a = heap.Alloc(64);
    void* keep = heap.Alloc(64); // a stays separate from the large free block
    void* b = heap.Alloc(64);    // b merges with the large free block when freed
    ASSERT_TRUE(a && keep && b);
    // Taken before the free, because merging can change what the header says. Free reports payload
    // plus header, negated.
    const int released_a = static_cast<int>(LwkBlockHeapBlockSize(a, nullptr, 0) + H);
    const int released_b = static_cast<int>(LwkBlockHeapBlockSize(b, nullptr, 0) + H);
    EXPECT_EQ(heap.Free(a), -released_a);
    EXPECT_EQ(heap.Free(b), -released_b);
    const uint32_t in_use = heap.GetBytesInUse();
    LwkHeapStatus before = StatusOf(heap);

    // The two pointers cover different states: a is still a free block of its own, while b has
    // been absorbed into a larger one. Both must be recognised as not in use.
    for (void* twice : {a, b}) {
        capture.Clear();
        EXPECT_EQ(heap.Free(twice), 0);
        EXPECT_EQ(capture.Text(), "[LWK]Illegal Free call.\n");
        capture.Clear();
        EXPECT_EQ(heap.Free(twice, "effect.cpp", 12), 0);
        EXPECT_EQ(capture.Text(), "[LWK]Illegal Free call.\neffect.cpp(12):\n");
    }
    LwkHeapStatus after = StatusOf(heap);
    // A byte comparison of the whole record, so a refused free may not alter even a statistic that
    // is not named here.
    EXPECT_EQ(std::memcmp(&before, &after, sizeof(before)), 0);
    EXPECT_EQ(heap.GetBytesInUse(), in_use);
    EXPECT_TRUE(LwkBlockHeapCheck(area.data(), nullptr, 0));
    capture.Clear();
    EXPECT_EQ(heap.Free(nullptr), 0);
    EXPECT_EQ(capture.Text(), "[LWK]Illegal Free call.\n");
}

TEST_F(LwkHeapTest, ARequestBeyondTheLargestFreeBlockFails) {
    Area area(8192);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    const uint32_t largest = LwkBlockHeapBlockSize(LwkBlockHeapFirstFree(area.data()), nullptr, 0);
    EXPECT_EQ(heap.Alloc(largest + 1), nullptr);
    EXPECT_EQ(capture.Text(), "[Lwk]Heap Allocation fail.\n");
    capture.Clear();
    EXPECT_EQ(heap.Alloc(largest + 1, "lwk_file.cpp", 77), nullptr);
    EXPECT_EQ(capture.Text(), "[Lwk]Heap Allocation fail.\nlwk_file.cpp(77):\n");
    capture.Clear();
    // The low 32 bits of this size are zero. Cut to 32 bits it would become a request for 0 bytes
    // and succeed, so the size must be checked at full width.
    EXPECT_EQ(heap.Alloc(size_t(1) << 33), nullptr);
    EXPECT_EQ(capture.Text(), "[Lwk]Heap Allocation fail.\n");
    ExpectCounts(heap, 1, 0, 1);
    EXPECT_NE(heap.Alloc(largest), nullptr);
}

TEST_F(LwkHeapTest, AllocAlignedHonoursTheAlignmentInSearchAndWholeBlocks) {
    Area area(1 << 20);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    std::vector<void*> live;
    uint32_t seed = 7;
    // A small generator with a fixed seed makes the run repeatable; unsigned overflow wraps by
    // definition. The first value is 7 * 1103515245 + 12345, reduced to 3429651764, which is
    // divisible by 7, so the first round uses alignment 0.
    auto next = [&] { return seed = seed * 1103515245u + 12345u; };
    for (int round = 0; round < 400; ++round) {
        const uint32_t alignments[] = {0, 8, 16, 64, 256, 1024, 4096};
        uint32_t alignment = alignments[next() % 7];
        size_t size = next() % 3000;
        void* p = heap.AllocAligned(size, alignment);
        ASSERT_NE(p, nullptr);
        // Alignment 0 means the heap's own, 32 here. Sizes are drawn from 0 to 2999, so a
        // zero-byte request must also be able to return a block.
        EXPECT_EQ(A(p) % (alignment ? alignment : 32), 0u) << "alignment " << alignment;
        EXPECT_GE(LwkBlockHeapBlockSize(p, nullptr, 0), size);
        live.push_back(p);
        if (next() % 3 == 0) {
            size_t victim = next() % live.size();
            heap.Free(live[victim]);
            live.erase(live.begin() + victim);
        }
        // Checked in each round and with ASSERT, so that the run stops at the step that broke the
        // chains and not hundreds of steps later.
        ASSERT_TRUE(LwkBlockHeapCheck(area.data(), nullptr, 0));
    }
    for (void* p : live) {
        heap.Free(p);
    }
    ExpectCounts(heap, 1, 0, 1);
}

TEST_F(LwkHeapTest, AFreeBlockThatFitsOnlyMisalignedIsPassedOver) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    // A free block of exactly 512 bytes between blocks in use, its payload on a 32-byte but not
    // a 4096-byte boundary.
    void* keep1 = heap.Alloc(32);
    void* hole = heap.Alloc(512);
    void* keep2 = heap.Alloc(32);
    ASSERT_TRUE(keep1 && hole && keep2);
    // A precondition of the test: if the hole happened to lie on a 4096-byte boundary it would
    // fit, and passing it over could not be shown.
    ASSERT_NE(A(hole) % 4096, 0u);
    heap.Free(hole);
    void* p = heap.AllocAligned(512, 4096);
    ASSERT_NE(p, nullptr);
    EXPECT_NE(p, hole);
    EXPECT_EQ(A(p) % 4096, 0u);
    // Without the larger alignment the hole is the block that fits.
    EXPECT_EQ(heap.AllocAligned(512, 32), hole);
}

TEST_F(LwkHeapTest, TracingCountsBlocksWithTheirHeaders) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    // Space before this address is the control record and padding. From here to the end of the
    // area the blocks leave no gaps, which is why used and free bytes with headers add up to
    // exactly this span below.
    const uintptr_t first_header = A(LwkBlockHeapFirstFree(area.data())) - H;
    void* a = heap.Alloc(100);
    void* b = heap.AllocAligned(64, 256, "file.cpp", 9);
    ASSERT_TRUE(a && b);
    // Sizes are read back and not assumed, because rounding for alignment can make a block larger
    // than the request.
    const uint32_t sa = LwkBlockHeapBlockSize(a, nullptr, 0);
    const uint32_t sb = heap.GetBlockSize(b, nullptr, 0);
    EXPECT_EQ(heap.GetBytesInUse(), sa + sb + 2 * H);
    EXPECT_EQ(heap.GetBlockLine(b, nullptr, 0), 9);
    // The line passed to AllocAligned is kept in the header, but the file name is not: it reads
    // back as null.
    EXPECT_EQ(heap.GetBlockFile(b, nullptr, 0), nullptr);
    EXPECT_EQ(HeaderOf(b)->alignment, 256u);

    LwkHeapStatus s = StatusOf(heap);
    EXPECT_EQ(s.used_bytes, sa + sb);
    EXPECT_EQ(s.used_bytes_with_headers, sa + sb + 2 * H);
    EXPECT_EQ(s.largest_used, std::max(sa, sb));
    EXPECT_EQ(s.used_count, 2u);
    EXPECT_EQ(s.used_bytes_with_headers + s.free_bytes_with_headers, area.end() - first_header);
    EXPECT_EQ(s.peak_bytes, sa + sb + 2 * H);

    EXPECT_EQ(heap.Free(a), -static_cast<int>(sa + H));
    EXPECT_EQ(heap.GetBytesInUse(), sb + H);
    // Freeing lowers the bytes in use but not the peak, which still counts both blocks and their
    // headers.
    EXPECT_EQ(heap.GetPeakBytes(), sa + sb + 2 * H);
    EXPECT_EQ(StatusOf(heap).peak_bytes, sa + sb + 2 * H);
}

TEST_F(LwkHeapTest, ReportPrintsOneLinePerBlockInUseWithTheFullAddress) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    void* a = heap.Alloc(48);
    void* b = heap.AllocAligned(200, 64, "unused.cpp", 5);
    ASSERT_TRUE(a && b);
    // Allocation leaves the file name null, so it is set by hand here to reach the form of the
    // line that starts with file and line number.
    HeaderOf(a)->file = "lwk_sample.cpp";
    HeaderOf(a)->line = 41;
    heap.ReportBlocks();

    char addr_a[32], addr_b[32];
    // Eight is the least number of digits, not the most: a 64-bit address prints in full, and the
    // patterns below accept eight or more.
    std::snprintf(addr_a, sizeof(addr_a), "%08jx", static_cast<uintmax_t>(A(a)));
    std::snprintf(addr_b, sizeof(addr_b), "%08jx", static_cast<uintmax_t>(A(b)));
    const std::string text = capture.Text();
    // The report follows the used list, newest first, so b's line is anchored at the start and a's
    // at the end. Without a file name the line begins with Addr= instead of file(line):Adr=.
    const std::regex line_b("^Addr=0x([0-9a-f]{8,}), Size=(\\d+), Align=64\n");
    const std::regex line_a("lwk_sample\\.cpp\\(41\\):Adr=0x([0-9a-f]{8,}), Size=(\\d+), Align=32\n$");
    std::smatch m;
    ASSERT_TRUE(std::regex_search(text, m, line_b)) << text;
    EXPECT_EQ(m[1].str(), addr_b);
    EXPECT_EQ(std::stoul(m[2].str()), LwkBlockHeapBlockSize(b, nullptr, 0));
    ASSERT_TRUE(std::regex_search(text, m, line_a)) << text;
    EXPECT_EQ(m[1].str(), addr_a);
    EXPECT_EQ(capture.Pieces().size(), 2u);

    heap.Free(a);
    heap.Free(b);
    capture.Clear();
    heap.ReportBlocks();
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(LwkHeapTest, ReleasingTheSlotsReportsEachDistinctHeapOnce) {
    Area area1(16 * 1024), area2(16 * 1024);
    LwkHeapTrace one(area1.data(), area1.size(), 32);
    LwkHeapTrace two(area2.data(), area2.size(), 32);
    ASSERT_NE(one.Alloc(10), nullptr);
    ASSERT_NE(two.Alloc(20), nullptr);

    // Only the object slot is set; LwkDefaultHeaps copies it into the two empty ones. The same
    // heap then sits in three slots, and its one block must be reported once.
    LwkSetObjectHeap(&one);
    LwkDefaultHeaps();
    EXPECT_EQ(LwkGetDataHeap(), &one);
    EXPECT_EQ(LwkGetStringHeap(), &one);
    LwkReleaseHeaps();
    EXPECT_EQ(capture.Pieces().size(), 1u);
    EXPECT_EQ(LwkGetObjectHeap(), nullptr);
    EXPECT_EQ(LwkGetDataHeap(), nullptr);
    EXPECT_EQ(LwkGetStringHeap(), nullptr);

    capture.Clear();
    LwkSetObjectHeap(&one);
    LwkSetDataHeap(&two);
    LwkDefaultHeaps(); // fills only the empty string slot
    EXPECT_EQ(LwkGetDataHeap(), &two);
    EXPECT_EQ(LwkGetStringHeap(), &one);
    LwkReleaseHeaps();
    ASSERT_EQ(capture.Pieces().size(), 2u);
    // Requests of 10 and 20 bytes both come out as 32, since the payload start is rounded down to
    // a 32-byte boundary.
    EXPECT_NE(capture.Pieces()[0].find("Size=32,"), std::string::npos); // object heap first
    EXPECT_NE(capture.Pieces()[1].find("Size=32,"), std::string::npos);

    LwkDefaultHeaps(); // without an object heap nothing is filled
    EXPECT_EQ(LwkGetDataHeap(), nullptr);
}

TEST_F(LwkHeapTest, EmptySlotsAllocateNothingAndFreeSilently) {
    int dummy = 0;
    EXPECT_EQ(LwkAllocObject(16, 0, nullptr, 0), nullptr);
    EXPECT_EQ(LwkAllocData(16, 0, nullptr, 0), nullptr);
    EXPECT_EQ(LwkAllocString(16, 0, nullptr, 0), nullptr);
    // The pointer belongs to no heap. With the slots empty the calls must do nothing, not even
    // print the message for an illegal free.
    LwkFreeObject(&dummy, nullptr, 0);
    LwkFreeData(&dummy, nullptr, 0);
    LwkFreeString(&dummy, nullptr, 0);
    EXPECT_EQ(capture.Text(), "");

    Area area(16 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    LwkSetDataHeap(&heap);
    void* p = LwkAllocData(100, 128, "lwk_data", 3);
    ASSERT_NE(p, nullptr);
    EXPECT_EQ(A(p) % 128, 0u);
    EXPECT_EQ(LwkBlockHeapBlockLine(p, nullptr, 0), 3);
    LwkFreeData(p, nullptr, 0);
    ExpectCounts(heap, 1, 0, 1);
}

TEST_F(LwkHeapTest, BadAreasAndBadBlocksAreRefusedWithTheirMessages) {
    // Aligned and zeroed, so the refusal comes from the contents and not from a misaligned
    // address. The block pointers used below lie in the middle so that a header read beneath them
    // stays within the array.
    alignas(16) uint8_t junk[512] = {};
    void* bad = junk;
    // A failed allocation on a bad area logs twice: first why the area was refused, then that the
    // allocation failed.
    EXPECT_EQ(LwkBlockHeapAlloc(bad, 16, 0, nullptr, 0), nullptr);
    EXPECT_EQ(capture.Text(),
              "[LWK]This Address is not Heap Area(Illegal Heap Area).\n[Lwk]Heap Allocation fail.\n");
    capture.Clear();
    // Five calls follow, each adding one copy of the area message; those with a result give 0 or
    // null. Adding a call here means adding a copy to the expected text.
    EXPECT_EQ(LwkBlockHeapGetSize(bad), 0u);
    EXPECT_EQ(LwkBlockHeapGetAlignment(nullptr), 0u);
    EXPECT_EQ(LwkBlockHeapCompact(bad, nullptr, nullptr, nullptr, nullptr, 0), 0);
    LwkBlockHeapReport(bad);
    EXPECT_EQ(LwkBlockHeapFirstFree(bad), nullptr);
    const std::string area_message = "[LWK]This Address is not Heap Area(Illegal Heap Area).\n";
    EXPECT_EQ(capture.Text(), area_message + area_message + area_message + area_message + area_message);

    capture.Clear();
    EXPECT_EQ(LwkBlockHeapBlockSize(junk + 256, "q.cpp", 4), 0u);
    EXPECT_EQ(LwkBlockHeapBlockSize(nullptr, nullptr, 0), 0u);
    EXPECT_EQ(LwkBlockHeapNextInList(junk + 256, nullptr, 0), nullptr);
    EXPECT_EQ(capture.Text(),
              "[LWK]Illegal heap block.\nq.cpp(4):\n[LWK]Illegal heap block.\n[LWK]Illegal heap block.\n");

    capture.Clear();
    // The check reports a bad area with a message of its own, not the one the other functions use.
    EXPECT_FALSE(LwkBlockHeapCheck(bad, "c.cpp", 1));
    EXPECT_EQ(capture.Text(), "[LWK]Bad heap area.\nc.cpp(1):\n");
}

TEST_F(LwkHeapTest, CheckFindsBrokenCountsAndChains) {
    Area area(16 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    void* a = heap.Alloc(64);
    void* b = heap.Alloc(64);
    ASSERT_TRUE(a && b);
    auto* control = static_cast<LwkBlockHeapArea*>(area.data());

    // Each fault is undone before the next one is made, so each of the three messages expected
    // below belongs to a single kind of damage, and the last check can succeed again.
    control->used_count++;
    EXPECT_FALSE(LwkBlockHeapCheck(area.data(), nullptr, 0));
    control->used_count--;
    HeaderOf(b)->signature[0] = 'X';
    EXPECT_FALSE(LwkBlockHeapCheck(area.data(), nullptr, 0));
    HeaderOf(b)->signature[0] = 'L';
    HeaderOf(a)->signature[3] = 0; // a used block that reads as free
    EXPECT_FALSE(LwkBlockHeapCheck(area.data(), nullptr, 0));
    // The fourth signature byte holds the state: 0x80 for a block in use, 0 for a free one.
    HeaderOf(a)->signature[3] = 0x80;
    EXPECT_EQ(capture.Text(),
              "[LWK]Bad heap block count.\n[LWK]Bad heap block chain.\n[LWK]Bad heap use block chain.\n");
    EXPECT_TRUE(LwkBlockHeapCheck(area.data(), nullptr, 0));
}

// Handed to both callbacks as the user pointer: the first reads the answer from it, the second
// appends to the moves.
struct CompactLog {
    std::vector<std::pair<void*, void*>> moves;
    uint32_t answer = LWK_COMPACT_MOVE;
};

uint32_t AskCompact(void*, void*, void* user) {
    return static_cast<CompactLog*>(user)->answer;
}

void RecordMove(void* from, void* to, void* user) {
    static_cast<CompactLog*>(user)->moves.emplace_back(from, to);
}

TEST_F(LwkHeapTest, CompactionSlidesBlocksUpAndGathersFreeSpaceAtTheStart) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    void* first_free = LwkBlockHeapFirstFree(area.data());
    std::vector<void*> blocks;
    for (int i = 0; i < 6; ++i) {
        // Sizes and fill letters both follow from i, so a block can be identified from its
        // contents after it has moved: block 2 is 200 bytes of 'c'.
        blocks.push_back(heap.Alloc(100 + 50 * i));
        std::memset(blocks.back(), 'a' + i, 100 + 50 * i);
    }
    // Holes above blocks 2 and 4 (blocks lie at decreasing addresses); block 5 joins the large
    // free block at the start.
    heap.Free(blocks[1]);
    heap.Free(blocks[3]);
    heap.Free(blocks[5]);
    // Seven blocks became six because block 5 merged with the large free block. The free ones are
    // that block and the holes left by 1 and 3.
    ExpectCounts(heap, 6, 3, 3);

    CompactLog log;
    int moved = LwkBlockHeapCompact(area.data(), AskCompact, RecordMove, &log, nullptr, 0);
    // Block 0 lies at the top; blocks 2 and 4 slide up, each gap merging with the hole below.
    EXPECT_EQ(moved, 2);
    ASSERT_EQ(log.moves.size(), 2u);
    EXPECT_EQ(log.moves[0].first, blocks[2]);
    EXPECT_EQ(log.moves[1].first, blocks[4]);
    ExpectCounts(heap, 4, 3, 1);
    EXPECT_EQ(LwkBlockHeapFirstFree(area.data()), first_free);
    for (auto [from, to] : log.moves) {
        EXPECT_GT(A(to), A(from));
    }
    // Every block keeps its bytes and its payload reaches the next header.
    for (void* p = LwkBlockHeapFirstUsed(area.data()); p; p = LwkBlockHeapNextInList(p, nullptr, 0)) {
        LwkBlockHeader* h = HeaderOf(p);
        const uint8_t* bytes = static_cast<uint8_t*>(p);
        // The first byte tells which block this was and so how many bytes to verify: 'e' is 4 past
        // 'a', hence 100 + 200 = 300.
        char fill = static_cast<char>(bytes[0]);
        EXPECT_TRUE(fill == 'a' || fill == 'c' || fill == 'e');
        size_t length = 100 + 50 * (fill - 'a');
        EXPECT_EQ(std::count(bytes, bytes + length, fill), static_cast<long>(length));
        EXPECT_EQ(A(p) % 32, 0u);
        // The topmost block has no next header and must reach the end of the area. Equality shows
        // that no gap is left between blocks.
        EXPECT_EQ(h->addr_next ? A(h->addr_next) : area.end(), A(p) + h->size);
    }
    // Nothing more to move.
    EXPECT_EQ(LwkBlockHeapCompact(area.data(), nullptr, nullptr, nullptr, nullptr, 0), 0);

    // The list head is read again each time, since the link in a freed block can no longer be
    // followed. The ASSERT also ends the loop if a free is refused; otherwise it would repeat the
    // same block for ever.
    for (void* p = LwkBlockHeapFirstUsed(area.data()); p; p = LwkBlockHeapFirstUsed(area.data())) {
        ASSERT_LT(heap.Free(p), 0);
    }
    ExpectCounts(heap, 1, 0, 1);
}

TEST_F(LwkHeapTest, CompactionAsksBeforeEveryMove) {
    Area area(64 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    void* b0 = heap.Alloc(64);
    void* b1 = heap.Alloc(64);
    void* b2 = heap.Alloc(64);
    void* b3 = heap.Alloc(64);
    ASSERT_TRUE(b0 && b1 && b2 && b3);
    heap.Free(b1);
    heap.Free(b3);

    CompactLog log;
    log.answer = 0; // keep everything
    EXPECT_EQ(LwkBlockHeapCompact(area.data(), AskCompact, RecordMove, &log, nullptr, 0), 0);
    // The flags combine: the block asked about is moved, then the pass ends. The earlier pass
    // changed nothing, so this one sees the same layout, and the single recorded move covers both
    // passes.
    log.answer = LWK_COMPACT_MOVE | LWK_COMPACT_STOP;
    EXPECT_EQ(LwkBlockHeapCompact(area.data(), AskCompact, RecordMove, &log, nullptr, 0), 1);
    ASSERT_EQ(log.moves.size(), 1u);
    EXPECT_EQ(log.moves[0].first, b2); // b0 lies at the top and cannot move
    EXPECT_TRUE(LwkBlockHeapCheck(area.data(), nullptr, 0));
}

TEST_F(LwkHeapTest, FillWritesNewAndFreedBlocks) {
    Area area(16 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    uint8_t* p = static_cast<uint8_t*>(heap.Alloc(64));
    std::memset(p, 0x11, 64);
    heap.Free(p);
    // Reading after the free is valid here because the bytes still belong to the Area, and without
    // filling the heap leaves the payload as it was.
    EXPECT_EQ(p[0], 0x11); // fill is off after construction

    heap.SetFill(LWK_HEAP_FILL_NEW | LWK_HEAP_FILL_FREED, 0xCD, 0);
    p = static_cast<uint8_t*>(heap.Alloc(64));
    EXPECT_EQ(std::count(p, p + 64, 0xCD), 64);
    std::memset(p, 0x11, 64);
    void* keep = heap.Alloc(32); // keeps p from merging so its payload stays readable
    heap.Free(p);
    EXPECT_EQ(std::count(p, p + 64, 0xCD), 64);
    heap.Free(keep);

    // The third argument masks the bits that vary. With 0x0F the high half of 0xA5 stays 0xA and
    // the low half changes from byte to byte; with 0 above, the fill was constant.
    heap.SetFill(LWK_HEAP_FILL_NEW, 0xA5, 0x0F);
    p = static_cast<uint8_t*>(heap.Alloc(256));
    int varied = 0;
    for (int i = 0; i < 256; ++i) {
        EXPECT_EQ(p[i] & 0xF0, 0xA0);
        varied += p[i] != p[0];
    }
    EXPECT_GT(varied, 0);
}

TEST(LwkBaseTest, ConstructionStampsTheHeaderAndRefreshesTheWorkHeap) {
    oxtest::DebugCapture capture;
    Area area(16 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    LwkSetDataHeap(&heap);
    // Cleared so that the next check can only pass if constructing the object copies the data heap
    // into it.
    LwkWorkHeap = nullptr;
    LwkBase base;
    EXPECT_EQ(LwkWorkHeap, &heap);
    EXPECT_EQ(base.GetTag(), LWK_TAG('B', 'A', 'S', 'E'));
    EXPECT_EQ(base.GetFlags(), 0);
    EXPECT_EQ(base.GetId(), -1);
    EXPECT_FALSE(base.IsFailed());
    base.SetFailed();
    EXPECT_EQ(base.GetFlags(), LWK_BASE_FAILED);

    // The tag's bytes read in the constant's order, right after the table pointer.
    const uint8_t* bytes = reinterpret_cast<const uint8_t*>(&base) + sizeof(void*);
    EXPECT_EQ(std::memcmp(bytes, "BASE", 4), 0);
    base.SetTag(LWK_TAG('L', 'K', 'R', 'S'));
    EXPECT_EQ(std::memcmp(bytes, "LKRS", 4), 0);
    // This test does not use the fixture, so it has to empty the globals itself before the local
    // heap goes away.
    LwkSetDataHeap(nullptr);
    LwkWorkHeap = nullptr;
}

// The counter rises with constructions and falls with destructions, which shows whether objects
// were really built and destroyed and not just their memory handled.
struct Counted : LwkBase {
    Counted() { ++alive; }
    ~Counted() override { --alive; }
    static int alive;
    char payload[40];
};
int Counted::alive = 0;

TEST(LwkBaseTest, ObjectsLiveOnTheObjectHeap) {
    oxtest::DebugCapture capture;
    // The class's operator new reports failure by returning null, in which case the language skips
    // the constructor. Callers must therefore test the result of new.
    EXPECT_EQ(new Counted, nullptr); // no object heap: no memory and no constructor
    EXPECT_EQ(Counted::alive, 0);

    Area area(16 * 1024);
    LwkHeapTrace heap(area.data(), area.size(), 32);
    LwkSetObjectHeap(&heap);
    Counted* c = new Counted;
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(Counted::alive, 1);
    EXPECT_EQ(LwkBlockHeapFirstUsed(area.data()), c);
    EXPECT_EQ(A(c) % 32, 0u);
    LwkBase* as_base = c;
    // Deleting through the base pointer relies on the virtual destructor: the derived one must run
    // for the counter to drop, and the block must return to the heap.
    delete as_base;
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);

    Counted* array = LwkNewArray<Counted>(3);
    ASSERT_NE(array, nullptr);
    EXPECT_EQ(LwkArrayCount(array), 3u);
    EXPECT_EQ(Counted::alive, 3);
    LwkDeleteArray(array);
    EXPECT_EQ(Counted::alive, 0);
    EXPECT_EQ(heap.GetBytesInUse(), 0u);
    // 2^30 elements with more than 40 bytes each exceed what 32 bits can count, so the total must
    // not wrap to a small size. No constructor may run either.
    EXPECT_EQ(LwkNewArray<Counted>(size_t(1) << 30), nullptr); // beyond 32 bits
    EXPECT_EQ(Counted::alive, 0);
    // One message for the whole test: the first new, with no heap set, failed without printing
    // anything.
    EXPECT_EQ(capture.Text(), "[Lwk]Heap Allocation fail.\n");
    LwkSetObjectHeap(nullptr);
}

TEST(LwkLogTest, TextGoesToTheDebugOutputAndThenStandardOutputUnchanged) {
    struct Case {
        std::string message;
        std::string expected;
    };
    const std::string long_text(2000, 'x');
    // The last case is longer than the buffer: the text is cut to one character less than its
    // size, leaving room for the terminating zero.
    for (const Case& c : {Case{"", ""}, Case{"one line\n", "one line\n"}, Case{"no newline", "no newline"},
                          Case{long_text, long_text.substr(0, LWK_LOG_BUFFER_SIZE - 1)}}) {
        // Created anew for each case so that the piece count starts at zero. Even an empty message
        // must produce exactly one piece.
        oxtest::DebugCapture capture;
        testing::internal::CaptureStdout();
        LwkLog("%s", c.message.c_str());
        const std::string out = testing::internal::GetCapturedStdout();
        ASSERT_EQ(capture.Pieces().size(), 1u);
        EXPECT_EQ(capture.Pieces()[0], c.expected);
        EXPECT_EQ(out, c.expected);
    }
    oxtest::DebugCapture capture;
    testing::internal::CaptureStdout();
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wformat-zero-length"
    // GCC warns about an empty format string, which is intended here, so the warning is switched
    // off around this call only.
    LwkLog("");
#pragma GCC diagnostic pop
    LwkLog("%d-%s", 42, "\x83\x65"); // "テ"
    // The two bytes are not valid UTF-8; they must reach the output unconverted.
    EXPECT_EQ(testing::internal::GetCapturedStdout(), "42-\x83\x65");
    ASSERT_EQ(capture.Pieces().size(), 2u);
    EXPECT_EQ(capture.Pieces()[0], "");
}

} // namespace
