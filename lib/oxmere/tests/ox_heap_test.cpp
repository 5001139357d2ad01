/*
 * Exercises a heap that lives inside a caller-supplied area, together with the global allocation
 * calls that use system memory unless an override heap is set. The tests build heaps over one
 * buffer, work out from the header sizes where blocks must land, and compare that with the
 * returned pointers, the raw headers and the used and free lists. Failure cases check two
 * channels: the captured debug text, where the number passed as last argument reappears after the
 * @, and the trap, which arrives as an exception. The override, the fill controls and the random
 * state are global, so the fixture resets them around its tests. Compaction is followed through
 * recording callbacks that log old and new addresses.
 */
#include "oxmere/ox_heap.h"

#include "oxmere/ox_base.h"
#include "oxmere/ox_debug.h"
#include "oxmere_testing/capture.h"
#include "platform/os.h"

#include <gtest/gtest.h>

#include <array>
#include <atomic>
#include <cerrno>
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <regex>
#include <sstream>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace {

// Expected addresses are computed from these two sizes, so a change to either header layout moves
// the expectations along with the heap.
constexpr uintptr_t HH = OX_HEAP_HEADER_SIZE;
constexpr uintptr_t HB = OX_HEAP_BLOCK_HEADER_SIZE;

uintptr_t A(const void* p) {
    return reinterpret_cast<uintptr_t>(p);
}
void* P(uintptr_t a) {
    return reinterpret_cast<void*>(a);
}
// Uses the remainder instead of a bit mask because alignments here need not be powers of two:
// RoundDown(100, 24) is 96, and RoundUp(100, 24) is RoundDown(123, 24), which is 120.
uintptr_t RoundDown(uintptr_t x, uintptr_t a) {
    return x - x % a;
}
uintptr_t RoundUp(uintptr_t x, uintptr_t a) {
    return RoundDown(x + a - 1, a);
}

// A block header ends exactly where the user area begins. The address stays readable after a heap
// block is released, since the area belongs to the test, and several tests use that to inspect the
// tag left behind.
OxHeapBlockHeader* Header(void* user) {
    return reinterpret_cast<OxHeapBlockHeader*>(A(user) - HB);
}
OxHeapHeader* HeapHeader(void* area) {
    return static_cast<OxHeapHeader*>(area);
}

// Takes exactly four characters plus the terminator. Copying the bytes keeps their order in
// memory, so the comparison with a stored tag does not depend on the machine's byte order.
uint32_t Tag(const char (&chars)[5]) {
    uint32_t word;
    std::memcpy(&word, chars, 4);
    return word;
}
// Used and free tags differ only in the fourth byte. In the second literal that byte is the
// written zero, followed by the usual terminator.
const uint32_t kUsed = Tag("OXH\x80");
const uint32_t kFree = Tag("OXH\0");

// The user pointer of a fresh heap's only block: after the heap header and one block header,
// on the alignment.
uintptr_t FirstUser(const void* area, uintptr_t alignment) {
    // The user pointer is what gets aligned, not the header below it, so an unused gap can remain
    // between the heap header and the first block header.
    return RoundUp(A(area) + HH + HB, alignment);
}

using Stats = std::array<uint32_t, 8>;
// Fixes the order used by the literal Stats values below: area size, block count, then bytes,
// largest and count for used blocks, then the same three for free ones. Index 1 is therefore the
// block count.
Stats StatsOf(const OxHeapStatistics& s) {
    return {s.area_size,  s.block_count, s.used_bytes,   s.largest_used,
            s.used_count, s.free_bytes,  s.largest_free, s.free_count};
}
Stats StatsOf(OxHeap& heap) {
    OxHeapStatistics s;
    heap.GetStatistics(&s);
    return StatsOf(s);
}

// OxHeapNextBlock stays on the list of the block's own kind, so starting from the first free block
// yields free blocks only, in list order, which is by rising size.
std::vector<void*> FreeList(OxHeap& heap) {
    std::vector<void*> list;
    for (void* p = heap.FirstFree(); p; p = OxHeapNextBlock(p)) {
        list.push_back(p);
    }
    return list;
}

// Same walk over the used list, whose order is newest allocation first rather than by address.
std::vector<void*> UsedList(OxHeap& heap) {
    std::vector<void*> list;
    for (void* p = heap.FirstUsed(); p; p = OxHeapNextBlock(p)) {
        list.push_back(p);
    }
    return list;
}

// Every byte of the area is a header, a user area or the space before the first block.
void ExpectAccounted(OxHeap& heap, const void* area, uintptr_t first_user) {
    // Three parts have to add up to the area: the bytes before the first block header, one header
    // per block, and the user bytes of used and free blocks. A lost or doubly counted header after
    // a split or merge breaks the sum.
    OxHeapStatistics s;
    heap.GetStatistics(&s);
    EXPECT_EQ((first_user - HB - A(area)) + uintptr_t(s.block_count) * HB + s.used_bytes + s.free_bytes,
              uintptr_t(s.area_size));
    EXPECT_EQ(s.block_count, s.used_count + s.free_count);
}

// Returns the code of the trap, or -1 when the operation finishes without one. This relies on
// traps being thrown as exceptions; in the death test, which does not use the fixture, the same
// kind of trap ends the process instead.
template <typename F> int TrapCode(F&& operation) {
    try {
        operation();
    } catch (const oxtest::TrapException& e) {
        return e.code;
    }
    return -1;
}

// Shared ground for the heap tests. The buffer is raw memory that each test, and often each loop
// round, turns into a new heap, so nothing in it may be assumed to survive from an earlier heap.
class HeapTest : public ::testing::Test {
protected:
    void SetUp() override {
        OxHeapReset();
        // A fixed starting state makes the masked fills, which draw from this generator,
        // repeatable.
        OxRandomSetState(0);
    }
    // An override set by a test points to a heap on that test's stack, so it must be cleared
    // before the next test allocates.
    void TearDown() override { OxHeapReset(); }

    // One past the last byte of a heap that starts at the beginning of the buffer. It does not
    // hold for heaps set up at an offset.
    uintptr_t End(size_t size = kSize) const { return A(area) + size; }

    static constexpr size_t kSize = 4096;
    oxtest::DebugCapture capture;
    oxtest::TrapCatcher catcher;
    // Twice the usual heap size leaves room for heaps that start at an offset or run past kSize.
    // The 256-byte alignment makes the offsets in the test tables true misalignments: offset 8 is
    // never on a 16-byte boundary by chance.
    alignas(256) unsigned char area[2 * kSize];
};

// ---- set-up ---------------------------------------------------------------------------------

TEST_F(HeapTest, SetUpLaysOutTheHeaderAndOneFreeBlock) {
    // Pairs start offsets with alignments so that the area itself is sometimes off the heap's
    // alignment. An offset of 24 with alignment 256 pushes the first user pointer up to the next
    // multiple of 256 that leaves room for both headers.
    struct Case {
        size_t offset;
        uint32_t alignment;
    } cases[] = {{0, 16}, {8, 16}, {8, 64}, {24, 256}, {0, 8}, {16, 32}};
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "offset " << c.offset << " alignment " << c.alignment);
        void* start = area + c.offset;
        OxHeap heap(start, kSize, c.alignment);
        EXPECT_TRUE(heap.IsReady());
        EXPECT_FALSE(heap.IsFailed());
        EXPECT_EQ(heap.GetTag(), OX_TAG('H', 'E', 'A', 'P'));

        const OxHeapHeader* h = HeapHeader(start);
        EXPECT_EQ(h->tag, Tag("OXHL"));
        EXPECT_EQ(h->header_constant, 12u);
        EXPECT_EQ(h->area_start, start);
        EXPECT_EQ(h->area_size, kSize);
        EXPECT_EQ(h->alignment, c.alignment);
        EXPECT_EQ(h->block_count, 1u);
        EXPECT_EQ(h->used_count, 0u);
        EXPECT_EQ(h->free_count, 1u);
        EXPECT_EQ(h->owner_tag, 0u);
        // Serials start at 16, so the first block allocated from a new heap carries 16 and the
        // second 17.
        EXPECT_EQ(h->next_serial, 16u);

        uintptr_t first = FirstUser(start, c.alignment);
        // The single free block owns everything from the first user address to the end of the
        // area, including a tail that is no multiple of the alignment.
        uint32_t free_size = uint32_t(A(start) + kSize - first);
        EXPECT_EQ(A(h->first_block), first - HB);
        EXPECT_EQ(heap.FirstFree(), P(first));
        EXPECT_EQ(heap.FirstUsed(), nullptr);
        EXPECT_EQ(h->first_block->tag, kFree);
        EXPECT_EQ(OxHeapBlockKind(P(first)), OX_HEAP_BLOCK_FREE);
        EXPECT_EQ(OxHeapBlockSize(P(first)), free_size);
        EXPECT_EQ(heap.GetSize(), kSize);
        EXPECT_EQ(heap.GetAlignment(), c.alignment);
        EXPECT_EQ(StatsOf(heap), (Stats{uint32_t(kSize), 1, 0, 0, 0, free_size, free_size, 1}));
        EXPECT_EQ(heap.Check(), 1);
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(HeapTest, AlignmentNeverFallsBelowAPointer) {
    // Headers hold native pointers, so user pointers keep at least their alignment while
    // still honouring the alignment asked for.
    struct Case {
        // The alignment in force is the smallest common multiple of the request and 8, with 0
        // treated like 1. A request of 12 gives 24, because 12 alone would leave every other block
        // off a pointer boundary.
        uint32_t asked, in_force;
    } cases[] = {{0, 8}, {1, 8}, {4, 8}, {12, 24}, {128, 128}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        OxHeap heap(area, kSize, c.asked);
        EXPECT_EQ(heap.GetAlignment(), c.in_force);
        void* p = heap.Alloc(10);
        EXPECT_EQ(A(p) % c.in_force, 0u);
        // The allocation was cut from the top end, so the free block still begins at the first
        // user address.
        EXPECT_EQ(A(heap.FirstFree()), FirstUser(area, c.in_force));
    }
}

TEST_F(HeapTest, UnusableAreasFailSetUp) {
    // An area of just this size would leave a block of zero bytes, which is refused. It is the
    // largest size that fails.
    const size_t smallest = FirstUser(area, 16) - A(area);
    struct Case {
        size_t offset, size;
        const char* message;
    } cases[] = {
        {0, smallest, "00000000/too small heap area @ 5\n"},
        {0, 0, "00000000/too small heap area @ 5\n"},
        {0, size_t(1) << 32, "00000000/too large heap area @ 5\n"},
        {4, kSize, "00000000/misaligned heap area @ 5\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        capture.Clear();
        // The pattern reveals a header written before the checks were done. The oversized case
        // claims far more memory than the buffer has, so the refusal has to come from the size
        // alone.
        std::memset(area, 0x33, sizeof area);
        OxHeap heap(area + c.offset, c.size, 16, 5);
        EXPECT_EQ(capture.Text(), c.message);
        EXPECT_TRUE(heap.IsFailed());
        EXPECT_FALSE(heap.IsReady());
        EXPECT_EQ(area[c.offset], 0x33) << "a refused area is left as it was";
        capture.Clear();
        // Alloc on a heap whose set-up failed returns null silently, whereas Check reports the bad
        // area and the getters trap.
        EXPECT_EQ(heap.Alloc(16), nullptr);
        EXPECT_EQ(capture.Text(), "");
        EXPECT_EQ(heap.Check(5), 0);
        EXPECT_EQ(capture.Text(), "Bad heap area @ 5\n");
    }
    // One byte more than the header offset is a heap with a one-byte block.
    OxHeap heap(area, smallest + 1, 16);
    EXPECT_TRUE(heap.IsReady());
    EXPECT_EQ(OxHeapBlockSize(heap.FirstFree()), 1u);
}

// Unlike an area that is too small or misaligned, a null area prints an error line and then traps,
// so the constructor does not return normally.
TEST_F(HeapTest, NullAreaIsAnErrorAndTheTrap) {
    EXPECT_EQ(TrapCode([] { OxHeap heap(nullptr, 4096, 16, 3); }), 2);
    EXPECT_EQ(capture.Text(), "00000000/Illegal memory area @ 3\n");
}

// ---- allocation -----------------------------------------------------------------------------

TEST_F(HeapTest, AllocationCarvesFromTheTop) {
    OxHeap heap(area, kSize, 16);
    void* p = heap.Alloc(100, 9);
    ASSERT_NE(p, nullptr);
    // Worked through in offsets: 4096 - 100 is 3996, rounded down to a multiple of 16 that is
    // 3984. The block therefore gets 112 bytes, 12 more than requested.
    EXPECT_EQ(A(p), RoundDown(End() - 100, 16));
    EXPECT_EQ(OxHeapBlockKind(p), OX_HEAP_BLOCK_USED);
    EXPECT_EQ(OxHeapBlockSerial(p), 16u);
    EXPECT_EQ(OxHeapBlockOwner(p), 9u);
    EXPECT_EQ(OxHeapBlockSize(p), End() - A(p));
    EXPECT_EQ(OxHeapBlockRefCount(p), 0u);
    EXPECT_EQ(Header(p)->heap, HeapHeader(area));

    void* q = heap.Alloc(50, 9);
    // The second block ends where the header of the first begins, so its start is measured from
    // that header and not from the end of the area.
    EXPECT_EQ(A(q), RoundDown(A(Header(p)) - 50, 16));
    EXPECT_EQ(OxHeapBlockSerial(q), 17u);
    // A block's size runs up to the header above it, so the bytes lost to alignment count as part
    // of the block and not as a gap.
    EXPECT_EQ(OxHeapBlockSize(q), A(Header(p)) - A(q));
    EXPECT_EQ(UsedList(heap), (std::vector<void*>{q, p})) << "most recent first";

    uintptr_t first = FirstUser(area, 16);
    uint32_t free_size = uint32_t(A(Header(q)) - first);
    EXPECT_EQ(FreeList(heap), (std::vector<void*>{P(first)}));
    EXPECT_EQ(OxHeapBlockSize(P(first)), free_size);
    uint32_t p_size = OxHeapBlockSize(p), q_size = OxHeapBlockSize(q);
    // Three blocks exist at this point: the two used ones and what is left of the original free
    // block.
    EXPECT_EQ(StatsOf(heap), (Stats{uint32_t(kSize), 3, p_size + q_size, std::max(p_size, q_size), 2,
                                    free_size, free_size, 1}));
    ExpectAccounted(heap, area, first);
    EXPECT_EQ(heap.Check(), 1);
    EXPECT_EQ(capture.Text(), "");
}

// Pins down when a free block is divided. The new header must lie more than two header sizes above
// the free block's header, which leaves the remainder more than one header's worth of user bytes;
// otherwise the whole block is handed out.
TEST_F(HeapTest, SplitNeedsMoreThanTwoBlockHeaders) {
    const uintptr_t first = FirstUser(area, 16);
    const uintptr_t free_header = first - HB;
    // User bytes of the only free block in a new heap, and so the largest request that can
    // succeed.
    const uint32_t whole = uint32_t(End() - first);
    // The request puts the carved header this far above the free block's header.
    struct Case {
        const char* name;
        uint32_t request;
        bool split;
    } cases[] = {
        {"the whole block", whole, false},
        {"one alignment step less", whole - 16, false},
        {"two headers exactly", uint32_t(End() - (free_header + 2 * HB + HB)), false},
        {"two headers and one step", uint32_t(End() - (free_header + 2 * HB + 16 + HB)), true},
        {"small", 16, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        OxHeap heap(area, kSize, 16);
        void* p = heap.Alloc(c.request);
        ASSERT_NE(p, nullptr);
        OxHeapStatistics s;
        heap.GetStatistics(&s);
        if (c.split) {
            // The requests are chosen so that they end on the alignment, so a split block has no
            // slack and its size equals the request.
            EXPECT_EQ(A(p), End() - c.request);
            EXPECT_EQ(OxHeapBlockSize(p), c.request);
            EXPECT_EQ(heap.FirstFree(), P(first));
            EXPECT_EQ(OxHeapBlockSize(P(first)), A(Header(p)) - first);
            EXPECT_GT(OxHeapBlockSize(P(first)), HB);
            // A split costs one header: the free bytes drop by the request plus HB, while the
            // block count rises to two.
            EXPECT_EQ(StatsOf(s),
                      (Stats{uint32_t(kSize), 2, c.request, c.request, 1, whole - c.request - uint32_t(HB),
                             whole - c.request - uint32_t(HB), 1}));
        } else {
            EXPECT_EQ(p, P(first));
            EXPECT_EQ(OxHeapBlockSize(p), whole) << "the block is handed out with its slack";
            EXPECT_EQ(heap.FirstFree(), nullptr);
            EXPECT_EQ(StatsOf(s), (Stats{uint32_t(kSize), 1, whole, whole, 1, 0, 0, 0}));
        }
        EXPECT_EQ(heap.Check(), 1);
    }
}

// Running out of space is an ordinary result: null, one information line, no trap and unchanged
// statistics.
TEST_F(HeapTest, FailedAllocationIsAnInformationLine) {
    OxHeap heap(area, kSize, 16);
    const Stats before = StatsOf(heap);
    // Cut to 32 bits, the second and third sizes would become 0 and 16 and would wrongly succeed.
    // SIZE_MAX would wrap round as soon as a header size was added to it.
    const size_t too_big[] = {kSize, size_t(1) << 32, (size_t(1) << 32) + 16, SIZE_MAX};
    for (size_t size : too_big) {
        SCOPED_TRACE(size);
        capture.Clear();
        EXPECT_EQ(heap.Alloc(size, 4), nullptr);
        EXPECT_EQ(capture.Text(), "oxheap alloc fail @ 4\n");
        EXPECT_EQ(StatsOf(heap), before);
    }
}

TEST_F(HeapTest, BestFitWalksTheSizeOrderedFreeList) {
    OxHeap heap(area, kSize, 16);
    void* big = heap.Alloc(512);
    // The 32-byte blocks stay in use and separate the three blocks released below. Without them
    // the neighbours would merge and the list would hold fewer, larger entries.
    heap.Alloc(32);
    void* small = heap.Alloc(128);
    heap.Alloc(32);
    void* middle = heap.Alloc(256);
    heap.Alloc(32);
    void* rest = heap.FirstFree();
    heap.Free(big);
    heap.Free(small);
    heap.Free(middle);
    // The release order was big, small, middle, so this order can only come from sorting by size.
    EXPECT_EQ(FreeList(heap), (std::vector<void*>{small, middle, big, rest}));
    EXPECT_EQ(heap.Check(), 1);

    // The smallest block that fits, even when a larger one lies closer to the top; blocks this
    // close to the request are handed out whole.
    EXPECT_EQ(heap.Alloc(OxHeapBlockSize(small) + 1), middle) << "one byte more than the small block";
    // The middle block is already taken, and of the three free blocks left the small one is the
    // tightest fit for 100 bytes.
    EXPECT_EQ(heap.Alloc(100), small);
    EXPECT_EQ(heap.Alloc(400), big);
    EXPECT_EQ(FreeList(heap), (std::vector<void*>{rest}));
    ExpectAccounted(heap, area, FirstUser(area, 16));
}

// Runs with both release orders, so that neither the lower nor the higher address can be what
// decides between blocks of equal size.
TEST_F(HeapTest, OfEqualFreeBlocksTheLastReleasedIsFoundFirst) {
    for (bool lower_first : {true, false}) {
        SCOPED_TRACE(lower_first);
        OxHeap heap(area, kSize, 8); // every block gets exactly its request
        void* upper = heap.Alloc(128);
        heap.Alloc(32);
        void* lower = heap.Alloc(128);
        heap.Alloc(32);
        void* last = lower_first ? upper : lower;
        heap.Free(lower_first ? lower : upper);
        heap.Free(last);
        ASSERT_EQ(OxHeapBlockSize(upper), OxHeapBlockSize(lower));
        // The last one released goes in front of its equal, and both are smaller than the
        // remaining free space, so it heads the entire list.
        EXPECT_EQ(heap.FirstFree(), last);
        EXPECT_EQ(heap.Alloc(128), last);
    }
}

// ---- release --------------------------------------------------------------------------------

TEST_F(HeapTest, ReleaseMergesWithFreeNeighbours) {
    OxHeap heap(area, kSize, 16);
    const Stats fresh = StatsOf(heap);
    const uintptr_t first = FirstUser(area, 16);
    // Blocks are cut downwards, so a ends at the end of the area, b lies below it, c below that,
    // and the remaining free space is at the bottom.
    void* a = heap.Alloc(256); // topmost
    void* b = heap.Alloc(256);
    void* c = heap.Alloc(256);

    heap.Free(b); // between two used blocks: a block of its own
    EXPECT_EQ(OxHeapBlockKind(b), OX_HEAP_BLOCK_FREE);
    EXPECT_EQ(FreeList(heap), (std::vector<void*>{b, P(first)}));
    // Counts a, b, c and the free space at the bottom. Here b has turned free but could not merge,
    // since both its neighbours are in use.
    EXPECT_EQ(StatsOf(heap)[1], 4u);

    heap.Free(a); // the free block below takes it in
    EXPECT_EQ(OxHeapBlockKind(a), OX_HEAP_BLOCK_NONE);
    // The header swallowed by a merge has its tag cleared. That is how a later release or query
    // through the old pointer is recognised as stale.
    EXPECT_EQ(Header(a)->tag, 0u);
    EXPECT_EQ(OxHeapBlockSize(b), End() - A(b));
    EXPECT_EQ(FreeList(heap), (std::vector<void*>{b, P(first)}));
    EXPECT_EQ(heap.Check(), 1);
    ExpectAccounted(heap, area, first);

    // Both merges happen in one release: c joins the free space below it, and b with a's bytes
    // joins from above.
    heap.Free(c); // between two free blocks: one free block remains
    EXPECT_EQ(FreeList(heap), (std::vector<void*>{P(first)}));
    EXPECT_EQ(Header(b)->tag, 0u);
    EXPECT_EQ(Header(c)->tag, 0u);
    // Equality with the fresh statistics shows that the headers of all the merged blocks were
    // returned as free bytes.
    EXPECT_EQ(StatsOf(heap), fresh);
    EXPECT_EQ(heap.FirstUsed(), nullptr);
    EXPECT_EQ(heap.Check(), 1);
    EXPECT_EQ(capture.Text(), "");
}

// Stale and foreign pointers given to heap.Free, and stale heap pointers given to OxHeapFree, are
// reported without a trap and leave the heap as it was. This differs from pointers that cannot be
// blocks at all, for which OxHeapFree traps.
TEST_F(HeapTest, DoubleReleaseOfAHeapBlockIsAnErrorLineOnly) {
    OxHeap heap(area, kSize, 16);
    void* keep = heap.Alloc(64);
    void* p = heap.Alloc(64); // stays a free block of its own
    // The used block allocated next keeps p away from the free space, so p retains a header of its
    // own tagged free. The merged block loses its tag, which gives two different kinds of stale
    // pointer.
    heap.Alloc(64);
    void* merged = heap.Alloc(64); // taken into the free block below when released
    heap.Free(p);
    heap.Free(merged);
    const Stats before = StatsOf(heap);
    int local = 0;
    struct Case {
        const char* name;
        std::function<void()> release;
    } cases[] = {
        {"released block", [&] { heap.Free(p, 9); }},
        {"merged block", [&] { heap.Free(merged, 9); }},
        {"released block, global", [&] { OxHeapFree(p, 9); }},
        {"merged block, global", [&] { OxHeapFree(merged, 9); }},
        {"not of this heap", [&] { heap.Free(&local, 9); }},
        {"inside a block", [&] { heap.Free(static_cast<char*>(keep) + 16, 9); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.Clear();
        EXPECT_EQ(TrapCode(c.release), -1) << "no trap";
        EXPECT_EQ(capture.Text(), "00000000/Illegal free call @ 9.\n");
        EXPECT_EQ(StatsOf(heap), before);
        EXPECT_EQ(heap.Check(), 1);
    }
    capture.Clear();
    // Null gets only an information line from the heap's own Free. OxHeapFree with no override in
    // place treats it as an illegal call and traps.
    heap.Free(nullptr, 4);
    EXPECT_EQ(capture.Text(), "INFO: pointer is NULL. @ 4.\n");
}

// The count holds extra references only, so a new block has 0. After two OxHeapAddRef calls it
// takes three releases to free the block: two bring the count from 2 to 0, the third releases.
TEST_F(HeapTest, ExtraReferencesDelayTheRelease) {
    OxHeap heap(area, kSize, 16);
    void* p = heap.Alloc(64);
    EXPECT_EQ(OxHeapAddRef(p), p);
    EXPECT_EQ(OxHeapAddRef(p), p);
    EXPECT_EQ(OxHeapBlockRefCount(p), 2u);
    heap.Free(p);
    OxHeapFree(p); // either route drops a reference
    EXPECT_EQ(OxHeapBlockKind(p), OX_HEAP_BLOCK_USED);
    EXPECT_EQ(OxHeapBlockRefCount(p), 0u);
    heap.Free(p);
    EXPECT_NE(OxHeapBlockKind(p), OX_HEAP_BLOCK_USED);
    EXPECT_EQ(heap.FirstUsed(), nullptr);

    void* q = heap.Alloc(64);
    // Written straight into the header, as reaching the limit by calls would take billions of
    // them. One more reference would wrap the count to 0, and the next release would then free a
    // block still in use, so OxHeapAddRef refuses and returns null.
    Header(q)->references = 0xFFFFFFFFu;
    capture.Clear();
    EXPECT_EQ(OxHeapAddRef(q, 3), nullptr);
    EXPECT_EQ(capture.Text(), "INFO: Too many references. @ 3\n");
    EXPECT_EQ(OxHeapBlockRefCount(q), 0xFFFFFFFFu);
}

// ---- consistency check and bad areas ----------------------------------------------------------

TEST_F(HeapTest, CheckReportsCorruptionWithoutFollowingWildLinks) {
    // Non-null but far outside the area. Following such a link would normally crash the test, so a
    // clean report shows that Check compares links before it reads through them.
    OxHeapBlockHeader* const wild = reinterpret_cast<OxHeapBlockHeader*>(uintptr_t(0x10));
    struct Case {
        const char* name;
        // Each case damages one field. A tag swapped between used and free still looks like a
        // valid block in the address chain; the fault is reported for the list the block is really
        // on, which is why those cases expect the list messages.
        std::function<void(OxHeapHeader*, void* used, void* released)> corrupt;
        const char* message;
    } cases[] = {
        {"heap tag", [](OxHeapHeader* h, void*, void*) { h->tag = 0; }, "Bad heap area @ 6\n"},
        {"counts", [](OxHeapHeader* h, void*, void*) { h->used_count++; }, "Bad heap block count @ 6\n"},
        {"block tag", [](OxHeapHeader*, void* u, void*) { Header(u)->tag = Tag("JUNK"); },
         "Bad heap block chain @ 6\n"},
        {"address link", [&](OxHeapHeader* h, void*, void*) { h->first_block->block_next = wild; },
         "Bad heap block chain @ 6\n"},
        {"used block marked free", [](OxHeapHeader*, void* u, void*) { Header(u)->tag = kFree; },
         "Bad heap use block chain @ 6\n"},
        {"used link", [&](OxHeapHeader* h, void*, void*) { h->used_list->list_next = wild; },
         "Bad heap use block chain @ 6\n"},
        {"free block marked used", [](OxHeapHeader*, void*, void* r) { Header(r)->tag = kUsed; },
         "Bad heap free block chain @ 6\n"},
        {"free list head", [&](OxHeapHeader* h, void*, void*) { h->free_list = wild; },
         "Bad heap free block chain @ 6\n"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Setting up a new heap rewrites the headers, so damage from the previous round does not
        // carry over.
        OxHeap heap(area, kSize, 16);
        heap.Alloc(64);
        void* released = heap.Alloc(64);
        void* used = heap.Alloc(64);
        heap.Alloc(64);
        heap.Free(released);
        // Establishes that the heap was consistent before the damage, so the failure below can
        // only come from the one field changed.
        ASSERT_EQ(heap.Check(6), 1);
        c.corrupt(HeapHeader(area), used, released);
        capture.Clear();
        EXPECT_EQ(heap.Check(6), 0);
        EXPECT_EQ(capture.Text(), c.message);
    }
}

// The same bad tag has two outcomes: the heap's Free prints an error and returns, while a size
// query has no answer to give and traps with code 2.
TEST_F(HeapTest, CorruptedBlockIsRefusedByReleaseAndQueries) {
    OxHeap heap(area, kSize, 16);
    void* p = heap.Alloc(64);
    heap.Alloc(64);
    Header(p)->tag = Tag("JUNK");
    EXPECT_EQ(OxHeapBlockKind(p), OX_HEAP_BLOCK_NONE);
    heap.Free(p, 2);
    EXPECT_EQ(capture.Text(), "00000000/Illegal free call @ 2.\n");
    capture.Clear();
    EXPECT_EQ(TrapCode([&] { OxHeapBlockSize(p, 2); }), 2);
    EXPECT_EQ(capture.Text(), "00000000/Illegal heap block @ 2\n");
}

TEST_F(HeapTest, OperationsOnAnAreaWithoutTheHeapTagTrap) {
    OxHeap heap(area, kSize, 16);
    OxHeapStatistics s;
    struct Case {
        const char* name;
        std::function<void()> operation;
    } cases[] = {
        {"Alloc", [&] { heap.Alloc(16, 7); }},
        {"FirstFree", [&] { heap.FirstFree(7); }},
        {"FirstUsed", [&] { heap.FirstUsed(7); }},
        {"GetAlignment", [&] { heap.GetAlignment(7); }},
        {"GetSize", [&] { heap.GetSize(7); }},
        {"GetStatistics", [&] { heap.GetStatistics(&s, 7); }},
        {"Compact", [&] { heap.Compact(nullptr, nullptr, nullptr, 7); }},
    };
    // Overwritten once for all cases, since none of the operations restores the tag. Each is
    // expected to stop at the tag check before using any other header field.
    HeapHeader(area)->tag = Tag("XXXX");
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.Clear();
        EXPECT_EQ(TrapCode(c.operation), 2);
        EXPECT_EQ(capture.Text(), "00000000/Illegal heap area @ 7\n");
    }
    // A heap whose set-up failed has no area at all.
    OxHeap failed(area, 8, 16);
    // The refused set-up has already printed its own line, which must not be mixed with the one
    // from GetSize.
    capture.Clear();
    EXPECT_EQ(TrapCode([&] { failed.GetSize(7); }), 2);
    EXPECT_EQ(capture.Text(), "00000000/Illegal heap area @ 7\n");
}

// Does without the fixture so that the trap really stops the process. Clearing the first four
// bytes of the area wipes the heap tag. GoogleTest runs suites whose names end in DeathTest first,
// so this one comes before the test that starts threads.
TEST(HeapDeathTest, AreaWithoutTheHeapTagStopsTheProcess) {
    EXPECT_DEATH(
        {
            OxDebugInit();
            alignas(16) static unsigned char memory[1024];
            OxHeap heap(memory, sizeof memory, 16);
            std::memset(memory, 0, 4);
            heap.Alloc(16, 7);
        },
        "Illegal heap area @ 7\n.*OxErrorTrap: Stop\\.");
}

// ---- compaction -------------------------------------------------------------------------------

struct CompactLog {
    // Both lists hold pairs of old and new user address, in the order of the calls, which is from
    // the top of the area downwards.
    std::vector<std::pair<void*, void*>> asked, moved;
    std::vector<uint32_t> answers; // answered in turn; the last repeats
    void* user = nullptr;
};

// Logs the question first, so the size of the list is the number of the current call. With answers
// {0, MOVE}, calls one, two and three read index 0, 1 and 1. The answers must not be empty, or the
// index would wrap below zero.
uint32_t AskRecorder(void* old_pointer, void* new_pointer, void* user) {
    CompactLog* log = static_cast<CompactLog*>(user);
    log->asked.emplace_back(old_pointer, new_pointer);
    size_t i = std::min(log->asked.size(), log->answers.size()) - 1;
    return log->answers[i];
}

// Touches only the list of moves, so it also works with a log that has no answers, when Compact
// runs without a question callback.
void MovedRecorder(void* old_pointer, void* new_pointer, void* user) {
    static_cast<CompactLog*>(user)->moved.emplace_back(old_pointer, new_pointer);
}

// Prepares a heap with two separate holes, so that a compaction has more than one block to move
// and the second move depends on the first.
class CompactTest : public HeapTest {
protected:
    // From the top: a, released b, c, released e, d, then the remaining free space.
    void Build(OxHeap& heap) {
        a = heap.Alloc(256, 1);
        void* b = heap.Alloc(128, 2);
        c = heap.Alloc(64, 3);
        e = heap.Alloc(48, 5);
        d = heap.Alloc(96, 4);
        // The free space directly above c, slack included, which Target needs to predict where c
        // goes.
        b_size = OxHeapBlockSize(b);
        heap.Free(b);
        heap.Free(e);
        // A different byte per block shows whether contents were moved intact and to the right
        // place.
        std::memset(a, 0xAA, 256);
        std::memset(c, 0xCC, 64);
        std::memset(d, 0xDD, 96);
    }
    // Where the walk puts a used block below a free one.
    static uintptr_t Target(void* used, uint32_t free_above, uintptr_t alignment) {
        // The block's own size cancels out. The free space ends at its header + HB + size + HB +
        // free_above, and going down by the size again leaves header + 2 * HB + free_above, which
        // is then rounded down to the alignment.
        return RoundDown(A(Header(used)) + 2 * HB + free_above, alignment);
    }
    static bool Holds(const void* p, unsigned char value, size_t n) {
        const unsigned char* bytes = static_cast<const unsigned char*>(p);
        for (size_t i = 0; i < n; ++i) {
            if (bytes[i] != value) {
                return false;
            }
        }
        return true;
    }

    // Addresses as Build received them. After a compaction the entries for c and d name the old
    // places, so tests must use the computed new addresses.
    void* a = nullptr;
    void* c = nullptr;
    void* d = nullptr;
    void* e = nullptr;
    uint32_t b_size = 0;
};

TEST_F(CompactTest, UsedBlocksGatherAtTheTop) {
    OxHeap heap(area, kSize, 16);
    Build(heap);
    // Read before compacting, because the old headers are overwritten or merged into free space
    // afterwards.
    const uint64_t c_serial = OxHeapBlockSerial(c), d_serial = OxHeapBlockSerial(d);
    const uintptr_t d_header = A(Header(d));
    const uintptr_t first = FirstUser(area, 16);

    uintptr_t new_c = Target(c, b_size, 16);
    // The gap c leaves merges with e into the free block above d.
    uint32_t above_d = uint32_t(new_c - HB - A(e));
    // The second target can only be computed from the first: the hole above d has grown from e
    // alone to everything between e and the new header of c.
    uintptr_t new_d = Target(d, above_d, 16);

    CompactLog log;
    // With no question callback every block that can move does so. Block a already touches the end
    // of the area, which leaves two moves.
    EXPECT_EQ(heap.Compact(nullptr, MovedRecorder, &log), 2);
    EXPECT_EQ(log.moved, (std::vector<std::pair<void*, void*>>{{c, P(new_c)}, {d, P(new_d)}}));
    EXPECT_EQ(heap.Check(), 1);

    // Contents, serials and owners travel with the blocks; the used list keeps its order.
    EXPECT_TRUE(Holds(a, 0xAA, 256));
    EXPECT_TRUE(Holds(P(new_c), 0xCC, 64));
    EXPECT_TRUE(Holds(P(new_d), 0xDD, 96));
    EXPECT_EQ(OxHeapBlockSerial(P(new_c)), c_serial);
    EXPECT_EQ(OxHeapBlockSerial(P(new_d)), d_serial);
    EXPECT_EQ(OxHeapBlockOwner(P(new_d)), 4u);
    EXPECT_EQ(UsedList(heap), (std::vector<void*>{P(new_d), P(new_c), a}));
    // Each moved block reaches up to the block above it.
    EXPECT_EQ(new_c + OxHeapBlockSize(P(new_c)), A(Header(a)));
    EXPECT_EQ(new_d + OxHeapBlockSize(P(new_d)), new_c - HB);

    // The gap d left merged with the free space below: one free block at the bottom.
    EXPECT_EQ(FreeList(heap), (std::vector<void*>{P(first)}));
    EXPECT_EQ(OxHeapBlockSize(P(first)), new_d - HB - first);
    // Before the compaction the bottom free block ended at d's old header. It now reaches beyond
    // that point, because the two holes have joined it.
    EXPECT_GT(OxHeapBlockSize(P(first)), d_header - first);
    ExpectAccounted(heap, area, first);

    // Nothing is left to move.
    EXPECT_EQ(heap.Compact(nullptr, MovedRecorder, &log), 0);
}

// The answer is a set of bits: one asks for the move, the other ends the walk after the current
// block, and both may be given together. Block a is not offered, since no free space lies above
// it, so two questions are the maximum.
TEST_F(CompactTest, AskDecidesAndCanStopTheWalk) {
    struct Case {
        const char* name;
        std::vector<uint32_t> answers;
        size_t asked;
        int moved;
    } cases[] = {
        {"keep every block", {0}, 2, 0},
        {"move every block", {OX_HEAP_COMPACT_MOVE}, 2, 2},
        {"move one, then stop", {OX_HEAP_COMPACT_MOVE | OX_HEAP_COMPACT_STOP}, 1, 1},
        {"keep one, then stop", {OX_HEAP_COMPACT_STOP}, 1, 0},
        {"keep the first, move the next", {0, OX_HEAP_COMPACT_MOVE}, 2, 1},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        OxHeap heap(area, kSize, 16);
        Build(heap);
        const Stats before = StatsOf(heap);
        CompactLog log;
        log.answers = k.answers;
        EXPECT_EQ(heap.Compact(AskRecorder, MovedRecorder, &log), k.moved);
        EXPECT_EQ(log.asked.size(), k.asked);
        EXPECT_EQ(log.moved.size(), size_t(k.moved));
        ASSERT_FALSE(log.asked.empty());
        // The first question is the same in all cases, as c is the first used block below a hole
        // and nothing has moved yet.
        EXPECT_EQ(log.asked[0], std::make_pair(c, P(Target(c, b_size, 16))));
        // A move must use exactly the address announced in the question, so a callback may prepare
        // for it in advance.
        for (const auto& m : log.moved) {
            EXPECT_NE(std::find(log.asked.begin(), log.asked.end(), m), log.asked.end());
        }
        if (k.moved == 0) {
            EXPECT_EQ(StatsOf(heap), before);
            EXPECT_TRUE(Holds(c, 0xCC, 64));
        }
        EXPECT_EQ(heap.Check(), 1);
    }
}

TEST_F(CompactTest, BlockStaysWhenTheFreeSpaceAboveHoldsNoHeader) {
    // The area ends off the alignment, so the top free block is smaller than one header plus an
    // alignment step.
    const size_t size = kSize + 40;
    OxHeap heap(area, size, 64);
    // Traced in offsets: 4136 - 16 is 4120, rounded down to a multiple of 64 that is 4096. The top
    // block is thus 40 bytes long, and that is all the free space its release leaves.
    void* top = heap.Alloc(16);
    void* below = heap.Alloc(16);
    heap.Free(top);
    const uint32_t free_above = OxHeapBlockSize(top);
    // Confirms the premise: the new header would start less than one header above the old one, so
    // the gap left behind could not hold the header of a free block.
    ASSERT_LT(Target(below, free_above, 64) - HB, A(Header(below)) + HB);
    CompactLog log;
    log.answers = {OX_HEAP_COMPACT_MOVE};
    EXPECT_EQ(heap.Compact(AskRecorder, MovedRecorder, &log), 0);
    // The lack of room is found before the callback is asked, so a caller is not offered a move
    // that cannot happen.
    EXPECT_TRUE(log.asked.empty());
    EXPECT_EQ(heap.FirstUsed(), below);
}

// ---- debug fill -------------------------------------------------------------------------------

// The bytes a fill with a mask writes, continuing from `state`.
std::vector<uint8_t> ExpectedFill(uint32_t& state, uint8_t byte, uint8_t mask, size_t n) {
    std::vector<uint8_t> bytes(n);
    for (size_t i = 0; i < n; ++i) {
        // One random number is drawn for each byte and mixed into a running state, so calls must
        // follow the order of the fills being checked, starting from the same random state.
        state ^= OxRandom();
        // The mask selects which bits come from the state. With byte 0xA0 and mask 0x0F, a state
        // whose low byte is 0x37 gives 0xA7.
        bytes[i] = uint8_t((byte & ~mask) | (mask & uint8_t(state)));
    }
    return bytes;
}

// Copies the bytes, and may be used on a released heap block because the area itself remains
// valid.
std::vector<uint8_t> BytesAt(const void* p, size_t n) {
    const uint8_t* b = static_cast<const uint8_t*>(p);
    return std::vector<uint8_t>(b, b + n);
}

TEST_F(HeapTest, FillOnAllocationWithAndWithoutAMask) {
    {
        OxHeap heap(area, kSize, 16);
        heap.SetFillFlags(OX_HEAP_FILL_ON_ALLOC);
        heap.SetFill(0xCD, 0);
        void* p = heap.Alloc(100);
        // The block at the top is 112 bytes for a request of 100, and all 112 are expected to be
        // filled.
        EXPECT_EQ(BytesAt(p, OxHeapBlockSize(p)), std::vector<uint8_t>(OxHeapBlockSize(p), 0xCD))
            << "the whole block, its slack included";
        // A fill running past the block would hit a header, which this check would report.
        EXPECT_EQ(heap.Check(), 1);
    }
    {
        OxHeap heap(area, kSize, 16);
        heap.SetFillFlags(OX_HEAP_FILL_ON_ALLOC);
        heap.SetFill(0xA0, 0x0F);
        OxRandomSetState(0);
        void* p = heap.Alloc(64);
        void* q = heap.Alloc(48);
        // The heap keeps its fill state from one block to the next.
        OxRandomSetState(0);
        uint32_t state = 0;
        // The first block has no slack, since 4096 - 64 is already on the alignment. Exactly 64
        // draws therefore come before the second block's first byte; slack would shift the
        // expected sequence.
        EXPECT_EQ(BytesAt(p, 64), ExpectedFill(state, 0xA0, 0x0F, 64));
        EXPECT_EQ(BytesAt(q, 48), ExpectedFill(state, 0xA0, 0x0F, 48));
        EXPECT_NE(BytesAt(p, 64), std::vector<uint8_t>(64, 0xA0)) << "the mask's bits vary";
    }
}

TEST_F(HeapTest, FillOnReleaseOnlyWhenTheBlockReallyGoes) {
    OxHeap heap(area, kSize, 16);
    heap.SetFillFlags(OX_HEAP_FILL_ON_FREE);
    heap.SetFill(0xEE, 0);
    void* p = heap.Alloc(64);
    std::memset(p, 0x11, 64);
    // The extra reference makes the first release a mere decrement, so the contents must survive
    // it.
    OxHeapAddRef(p);
    heap.Free(p);
    EXPECT_EQ(BytesAt(p, 64), std::vector<uint8_t>(64, 0x11)) << "a dropped reference fills nothing";
    heap.Free(p);
    EXPECT_EQ(BytesAt(p, 64), std::vector<uint8_t>(64, 0xEE));

    // Releases through OxHeapFree use the global fill controls, not the heap's.
    heap.SetFillFlags(0);
    OxHeapSetFillFlags(OX_HEAP_FILL_ON_FREE);
    OxHeapSetFill(0x5A, 0);
    // Both blocks are released with the heap's own fill switched off and the global one on, so the
    // bytes show which set of controls each route obeys.
    void* q = heap.Alloc(64);
    void* r = heap.Alloc(64);
    std::memset(r, 0x11, 64);
    heap.Free(r);
    EXPECT_EQ(BytesAt(r, 64), std::vector<uint8_t>(64, 0x11));
    OxHeapFree(q);
    EXPECT_EQ(BytesAt(q, 64), std::vector<uint8_t>(64, 0x5A));
}

TEST_F(HeapTest, StaleReleaseDoesNotFillOverLiveBlocks) {
    OxHeap heap(area, kSize, 16);
    OxHeapSetFillFlags(OX_HEAP_FILL_ON_FREE);
    OxHeapSetFill(0x99, 0);
    // In offsets the 256-byte block starts at 3840. After its release the 16-byte block is cut at
    // 4080, inside the old range, so a fill through the stale pointer would destroy live data.
    void* stale = heap.Alloc(256);
    OxHeapFree(stale); // merged into the free space below
    void* live = heap.Alloc(16);
    ASSERT_GT(A(live), A(stale));
    ASSERT_LT(A(live), A(stale) + 256);
    std::memset(live, 0x22, 16);
    capture.Clear();
    // The merge cleared the stale header's tag, so the call is refused. The order matters: the tag
    // must be examined before any byte is filled.
    OxHeapFree(stale, 1);
    EXPECT_EQ(capture.Text(), "00000000/Illegal free call @ 1.\n");
    EXPECT_EQ(BytesAt(live, 16), std::vector<uint8_t>(16, 0x22));
    EXPECT_EQ(heap.Check(), 1);
}

TEST_F(HeapTest, GlobalFillOfSystemBlocks) {
    OxHeapSetFillFlags(OX_HEAP_FILL_ON_ALLOC);
    OxHeapSetFill(0x77, 0);
    void* p = OxHeapAlloc(50);
    EXPECT_EQ(BytesAt(p, 50), std::vector<uint8_t>(50, 0x77));
    OxHeapSetFill(0x80, 0x7F);
    OxRandomSetState(0);
    void* q = OxHeapAlloc(40);
    // Plain and aligned system allocations draw from one shared fill state, so the second block
    // continues where the first stopped.
    void* r = OxHeapAllocAligned(24, 64);
    OxRandomSetState(0);
    uint32_t state = 0;
    EXPECT_EQ(BytesAt(q, 40), ExpectedFill(state, 0x80, 0x7F, 40));
    EXPECT_EQ(BytesAt(r, 24), ExpectedFill(state, 0x80, 0x7F, 24));

    for (void* block : {p, q, r}) {
        OxHeapFree(block);
    }
}

// ---- override heap --------------------------------------------------------------------------

TEST_F(HeapTest, OverrideHeapTakesTheGlobalCalls) {
    OxHeap heap(area, kSize, 16);
    OxHeapStatistics none;
    // Starts from non-zero bytes so that the zeros expected without an override must have been
    // written by the call.
    std::memset(&none, 0xFF, sizeof none);
    OxHeapGetStatistics(&none);
    EXPECT_EQ(StatsOf(none), Stats{});

    OxHeapSetOverride(&heap);
    EXPECT_EQ(OxHeapGetOverride(), &heap);
    void* p = OxHeapAlloc(100, 5);
    // Asks for 4096 but is served by the override heap, where the request's alignment has no
    // effect.
    void* q = OxHeapAllocAligned(100, 4096, 5);
    EXPECT_EQ(p, P(RoundDown(End() - 100, 16)));
    EXPECT_EQ(A(q) % 16, 0u) << "the heap's own alignment applies";
    EXPECT_EQ(Header(q)->heap, HeapHeader(area));
    EXPECT_EQ(UsedList(heap), (std::vector<void*>{q, p}));
    OxHeapStatistics s;
    OxHeapGetStatistics(&s);
    EXPECT_EQ(StatsOf(s), StatsOf(heap));

    capture.Clear();
    EXPECT_EQ(OxHeapAlloc(kSize, 5), nullptr);
    EXPECT_EQ(capture.Text(), "oxheap alloc fail @ 5\n") << "the heap's line, no memory report";
    capture.Clear();
    // With an override the null pointer goes to the heap's Free and yields its information line,
    // not the trap of the plain global call.
    OxHeapFree(nullptr, 5);
    EXPECT_EQ(capture.Text(), "INFO: pointer is NULL. @ 5.\n");

    OxHeapFree(p);
    EXPECT_EQ(UsedList(heap), (std::vector<void*>{q}));

    // Cleared, the override no longer routes, but a heap block still finds its heap.
    OxHeapReset();
    EXPECT_EQ(OxHeapGetOverride(), nullptr);
    // The block's header names its heap, so the release reaches the right one even with no
    // override. This lets blocks outlive the override setting.
    OxHeapFree(q);
    EXPECT_EQ(heap.FirstUsed(), nullptr);
    EXPECT_EQ(heap.Check(), 1);
    void* system = OxHeapAlloc(16);
    // A null heap field marks a block taken from system memory.
    EXPECT_EQ(Header(system)->heap, nullptr);
    OxHeapFree(system);
}

// ---- system blocks ----------------------------------------------------------------------------

TEST_F(HeapTest, SystemBlocksAreAlignedAndTagged) {
    struct Case {
        uint32_t asked, in_force;
        bool plain; // through OxHeapAlloc
    } cases[] = {{32, 32, true}, {16, 16, false}, {64, 64, false}, {4096, 4096, false},
                 {0, 8, false},  {12, 24, false}, {1, 8, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        void* p = c.plain ? OxHeapAlloc(40, 3) : OxHeapAllocAligned(40, c.asked, 3);
        ASSERT_NE(p, nullptr);
        EXPECT_EQ(A(p) % c.in_force, 0u);
        const OxHeapBlockHeader* h = Header(p);
        EXPECT_EQ(h->tag, Tag("!USE"));
        EXPECT_EQ(h->heap, nullptr);
        uintptr_t base = A(h->block_previous); // the malloc address
        // The user pointer lies between base + HB + 1 and base + HB + alignment. For 64 that is a
        // run of 64 addresses, which always contains one multiple of 64, with a full header below
        // it.
        EXPECT_GE(A(p), base + HB + 1);
        EXPECT_LE(A(p) + 40, base + 40 + c.in_force + HB);
        std::memset(p, 0x42, 40);
        EXPECT_EQ(OxHeapBlockKind(p), OX_HEAP_BLOCK_USED);
        EXPECT_EQ(OxHeapBlockOwner(p), 3u);
        EXPECT_EQ(OxHeapBlockSerial(p), 0u);
        // System blocks report the exact request, not rounded up as heap blocks can be, and they
        // have no serial and no list to follow.
        EXPECT_EQ(OxHeapBlockSize(p), 40u);
        EXPECT_EQ(OxHeapBlockRefCount(p), 0u);
        EXPECT_EQ(OxHeapNextBlock(p), nullptr);
        OxHeapFree(p);
        EXPECT_EQ(OxHeapBlockKind(p), OX_HEAP_BLOCK_NONE);
    }
    EXPECT_EQ(capture.Text(), "");
}

TEST_F(HeapTest, SystemBlockReferences) {
    void* p = OxHeapAlloc(32);
    EXPECT_EQ(OxHeapAddRef(p), p);
    EXPECT_EQ(OxHeapBlockRefCount(p), 1u);
    OxHeapFree(p);
    EXPECT_EQ(OxHeapBlockKind(p), OX_HEAP_BLOCK_USED);
    // The first release only dropped the extra reference, so the memory must still be writable.
    std::memset(p, 0, 32);
    OxHeapFree(p);
    EXPECT_EQ(OxHeapBlockKind(p), OX_HEAP_BLOCK_NONE);
    EXPECT_EQ(capture.Text(), "");
}

// Pointers that cannot be a block make OxHeapFree print the error line and then trap with code 2.
// The null case relies on no override being set.
TEST_F(HeapTest, ReleaseOfWhatIsNotABlockIsTheTrap) {
    void* released = OxHeapAlloc(32);
    OxHeapFree(released);
    int local = 0;
    // The pointer tested lies 128 bytes into this allocation, so the bytes just below it are
    // ordinary memory without a block header.
    void* foreign = std::malloc(256);
    OxHeap heap(area, kSize, 16);
    void* misaligned = static_cast<char*>(heap.Alloc(64)) + 8;
    struct Case {
        const char* name;
        void* pointer;
    } cases[] = {
        {"released system block", released},
        {"null", nullptr},
        {"stack", &local},
        {"malloc, not ours", static_cast<char*>(foreign) + 128},
        {"not on the heap's alignment", misaligned},
        {"heap header", HeapHeader(area) + 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        capture.Clear();
        EXPECT_EQ(TrapCode([&] { OxHeapFree(c.pointer, 6); }), 2);
        EXPECT_EQ(capture.Text(), "00000000/Illegal free call @ 6.\n");
    }
    std::free(foreign);
    EXPECT_EQ(heap.Check(), 1);
}

TEST_F(HeapTest, BlockQueriesOnWhatIsNotABlockTrap) {
    void* released = OxHeapAlloc(32);
    OxHeapFree(released);
    int local = 0;
    OxHeap heap(area, kSize, 16);
    void* free_block = heap.FirstFree();
    struct Query {
        const char* name;
        std::function<void(void*)> call;
        // Size and next block make sense for free blocks too, and walking the free list depends on
        // them. Owner, serial and references belong to used blocks only, so those queries trap on
        // a free one.
        bool accepts_free;
    } queries[] = {
        {"AddRef", [](void* p) { OxHeapAddRef(p, 8); }, false},
        {"NextBlock", [](void* p) { OxHeapNextBlock(p, 8); }, true},
        {"Owner", [](void* p) { OxHeapBlockOwner(p, 8); }, false},
        {"Serial", [](void* p) { OxHeapBlockSerial(p, 8); }, false},
        {"Size", [](void* p) { OxHeapBlockSize(p, 8); }, true},
        {"RefCount", [](void* p) { OxHeapBlockRefCount(p, 8); }, false},
    };
    const std::pair<const char*, void*> pointers[] = {{"null", nullptr},
                                                      {"released system block", released},
                                                      {"stack", &local},
                                                      {"free heap block", free_block}};
    for (const Query& q : queries) {
        for (const auto& pointer : pointers) {
            SCOPED_TRACE(testing::Message() << q.name << " of " << pointer.first);
            bool accepted = pointer.second == free_block && q.accepts_free;
            capture.Clear();
            EXPECT_EQ(TrapCode([&] { q.call(pointer.second); }), accepted ? -1 : 2);
            EXPECT_EQ(capture.Text(), accepted ? "" : "00000000/Illegal heap block @ 8\n");
        }
    }
    // The kind query is the one to use on a doubtful pointer: it answers with a value for the same
    // pointers that make the other queries trap.
    EXPECT_EQ(OxHeapBlockKind(nullptr), OX_HEAP_BLOCK_NONE);
    EXPECT_EQ(OxHeapBlockKind(released), OX_HEAP_BLOCK_NONE);
    EXPECT_EQ(OxHeapBlockKind(&local), OX_HEAP_BLOCK_NONE);
    EXPECT_EQ(OxHeapBlockKind(free_block), OX_HEAP_BLOCK_FREE);
}

TEST_F(HeapTest, FailedGlobalAllocationPrintsTheMemoryReport) {
    // Taken before the failing call. Only the totals are compared exactly; the available amounts
    // can change between the two readings, so those lines are matched by shape.
    plat::MemoryStatus status;
    plat::GetMemoryStatus(&status);
    const size_t size = size_t(1) << 32; // more than a block's size field holds
    EXPECT_EQ(OxHeapAlloc(size, 7), nullptr);

    std::vector<std::string> lines;
    std::istringstream text(capture.Text());
    for (std::string line; std::getline(text, line);) {
        lines.push_back(line);
    }
    // One line for the high-water figure, six matched by shape, and five from the tail, two of
    // them empty.
    ASSERT_EQ(lines.size(), 12u) << capture.Text();
    char first[128];
    std::snprintf(first, sizeof first, "00000000/lHighWaterCount = %" PRIx64 " (%" PRIu64 "MB)",
                  status.total_virtual, status.total_virtual >> 20);
    EXPECT_EQ(lines[0], first);
    const char* shapes[] = {
        "00000000/lTotalCount     = [0-9a-f]+ \\([0-9]+MB\\)",
        "00000000/\\[Win32\\]Available virtual address space is [0-9]+MB",
        "00000000/MemoryLoad [0-9]+/100",
        "00000000/TotalPhys +[0-9]+MB - AvailPhys +[0-9]+MB = UsedPhys +[0-9]+MB",
        "00000000/TotalVrt  +[0-9]+MB - AvailVrtl +[0-9]+MB = UsedVrtl +[0-9]+MB",
        "00000000/TotalPage +[0-9]+MB - AvailPage +[0-9]+MB = UsedPage +[0-9]+MB",
    };
    for (int i = 0; i < 6; ++i) {
        EXPECT_TRUE(std::regex_match(lines[1 + i], std::regex(shapes[i]))) << lines[1 + i];
    }
    char physical[32];
    std::snprintf(physical, sizeof physical, "TotalPhys %5uMB", unsigned(status.total_phys >> 20));
    // Position 9 is directly after the eight digits and the slash that start the line.
    EXPECT_EQ(lines[4].find(physical), 9u) << lines[4];

    // The size is printed in hexadecimal: 1 << 32 is 100000000, or 4096 MB.
    std::string tail = "00000000/Allocsize = 100000000  (4096MB) \n\n00000000/_sys_errlist[" +
                       std::to_string(ENOMEM) + "]= " + plat::ErrorText(ENOMEM) +
                       "\n\n00000000/oxheap alloc fail @ 7\n";
    std::string all = capture.Text();
    // Guards the subtraction below, which would wrap if the captured text were shorter than the
    // tail.
    ASSERT_GE(all.size(), tail.size());
    EXPECT_EQ(all.substr(all.size() - tail.size()), tail);

    // The aligned form reports the failure in one information line.
    capture.Clear();
    EXPECT_EQ(OxHeapAllocAligned(size, 16, 7), nullptr);
    EXPECT_EQ(capture.Text(), "oxheap alloc fail @ 7\n");
}

// System blocks made and released on several threads at once, each thread also releasing blocks
// another one made, and heaps set up and taken down meanwhile: every block stays known until
// its release and unknown after it, and nothing else is reported.
TEST_F(HeapTest, SystemBlocksAndHeapsFromSeveralThreads) {
    constexpr int kThreads = 4;
    constexpr int kRounds = 2000;
    // Sized before the threads start, and each thread appends only to its own entry, so no lock is
    // needed.
    std::vector<std::vector<void*>> made(kThreads);
    // Threads only count failures; the test compares the total once they have all been joined.
    std::atomic<int> wrong{0};
    auto work = [&](int index) {
        std::vector<unsigned char> own_area(8192);
        std::vector<void*>& mine = made[size_t(index)];
        for (int i = 0; i < kRounds; ++i) {
            // Sizes run from 16 to 3015 bytes, so threads keep requesting blocks of many different
            // lengths.
            void* block = OxHeapAlloc(size_t(16 + (i * 37) % 3000));
            if (!block || OxHeapBlockKind(block) != OX_HEAP_BLOCK_USED) {
                ++wrong;
                continue;
            }
            // Odd rounds release at once and even rounds keep the block, so up to 1000 blocks per
            // thread remain for the second phase.
            if (i % 2) {
                OxHeapFree(block);
            } else {
                mine.push_back(block);
            }
            // Ten times per thread a short-lived heap is set up in memory private to that thread,
            // while other threads look up and release system blocks.
            if (i % 200 == 0) {
                OxHeap heap(own_area.data(), own_area.size(), 16);
                void* p = heap.Alloc(64);
                if (!p || OxHeapBlockKind(p) != OX_HEAP_BLOCK_USED) {
                    ++wrong;
                }
                heap.Free(p);
            }
        }
    };
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back(work, t);
    }
    // All threads must finish before the second phase, which reads lists that other threads
    // filled.
    for (std::thread& thread : threads) {
        thread.join();
    }
    EXPECT_EQ(wrong.load(), 0);
    // Each thread releases the blocks the next one kept.
    threads.clear();
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            // With four threads, thread 3 takes the list of thread 0. Each list is released by
            // exactly one thread, so no block is released twice.
            for (void* block : made[size_t((t + 1) % kThreads)]) {
                OxHeapFree(block);
            }
        });
    }
    for (std::thread& thread : threads) {
        thread.join();
    }
    for (const auto& blocks : made) {
        // Asking an empty vector for its front or back is undefined, so this has to stop the test
        // first.
        ASSERT_FALSE(blocks.empty());
        EXPECT_EQ(OxHeapBlockKind(blocks.front()), OX_HEAP_BLOCK_NONE);
        EXPECT_EQ(OxHeapBlockKind(blocks.back()), OX_HEAP_BLOCK_NONE);
    }
    EXPECT_EQ(capture.Text(), "");
}

} // namespace
