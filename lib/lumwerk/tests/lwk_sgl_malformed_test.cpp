// Spangle data files that lie about their layout: each is refused with the failed flag, and
// nothing is loaded or left behind.
#include "lwk_sgl_testing.h"

#include <gtest/gtest.h>

#include <functional>

using namespace sgltest;

namespace {

using File = std::vector<uint8_t>;

// Node record fields.
constexpr uint32_t kCore = 56, kEssences = 60, kStates = 64, kStateCount = 68, kFirstList = 72,
                   kLastList = 76, kChild = 80, kSibling = 84, kTypeData = 92;

// One way to damage a sample file. `what` names the case in failure traces, and the text
// "(control)" in it also flips the expected result. `spoil` edits the bytes in place, guided by a
// Layout measured while they were still intact. Leaving out `pair` selects the single-file form.
struct Case {
    const char* what;
    std::function<void(File&, const Layout&)> spoil;
    bool pair = false; // the two-chunk form
};

// Word `offset` of the node chunk (a chunk offset) set to `value`.
void PutNodes(File& f, const Layout& l, size_t chunkOffset, uint32_t value) {
    // `l.nodes` is where the chunk starts in the file, so adding it turns a chunk offset into a
    // file position. The callers' `32 + n` is word n of the node table, whose magic sits 32 bytes
    // into the chunk.
    Put(f, l.nodes + chunkOffset, value);
}

// Taken as a chunk offset, this size is the first position past the chunk. Size - 4 therefore
// leaves one word inside, while size + 8 lies wholly outside.
uint32_t NodeChunkSize(const Layout& l) {
    return uint32_t(l.nodesEnd - l.nodes);
}

// Counts from the start of the chunk, as in NodeChunkSize, so the result compares directly with
// the offsets stored in the resource table.
uint32_t ResourceChunkSize(const Layout& l) {
    return uint32_t(l.resourcesEnd - l.resources);
}

// Chunk offset of a node field's pointer target.
uint32_t Target(const File& f, const Layout& l, uint32_t node, uint32_t field) {
    // The stored word counts from the start of the node chunk, so callers add `l.nodes` before
    // they use it as a file position.
    return Word(f, l.NodeField(f, node, field));
}

// Overwrites the half-open range [from, end) with a nonzero byte. Text starting at `from` then has
// no terminator before the chunk ends, and whatever followed it in that range is lost too.
void FillToEnd(File& f, size_t from, size_t end) {
    for (size_t i = from; i < end; ++i) {
        f[i] = 'x';
    }
}

} // namespace

// Each case spoils a freshly built sample, loads it and checks that the object reports failure,
// looks empty and has loaded nothing. The two controls pass through the same steps unspoiled;
// without them a loader that refused all input would satisfy the other cases.
TEST_F(SglTest, MalformedFilesAreRefusedAndLoadNothing) {
    // Offsets are spoiled in two ways. One just inside the end, such as chunk size - 4, starts in
    // range but leaves no room for the whole record; one past the end is already wrong at its
    // start. A check of the start alone would miss the first kind.
    const Case cases[] = {
        {"intact file (control)", [](File&, const Layout&) {}},
        {"intact pair (control)", [](File&, const Layout&) {}, true},
        // Chunks and lists.
        {"truncated container", [](File& f, const Layout&) { f.resize(f.size() - 8); }},
        {"outer tag neither FILS nor a table", [](File& f, const Layout&) { f[0] = 'Z'; }},
        {"inner chunks outside FILS", [](File& f, const Layout&) { Put(f, 20, Word(f, 4) + 64); }},
        {"no first inner chunk", [](File& f, const Layout&) { Put(f, 20, 0); }},
        {"inner chunk longer than FILS", [](File& f, const Layout& l) { Put(f, l.nodes + 4, 1u << 20); }},
        {"offset list missing behind the node table",
         [](File& f, const Layout& l) { f[l.nodesEnd] = 'X'; }},
        {"offset list names a word past its chunk",
         [](File& f, const Layout& l) { f[l.nodesEnd + 32 + 4] = uint8_t(0x80 | 0x3F); }},
        // Tables.
        {"node table magic", [](File& f, const Layout& l) { PutNodes(f, l, 32, 0x12345678); }},
        {"resource table magic", [](File& f, const Layout& l) { Put(f, l.resources + 32, 0); }},
        {"no node table", [](File& f, const Layout& l) { f[l.nodes] = 'X'; }},
        {"no resource table", [](File& f, const Layout& l) { f[l.resources] = 'X'; }},
        {"pair: no resource table", [](File& f, const Layout& l) { f[l.resources] = 'X'; }, true},
        {"node count past the chunk", [](File& f, const Layout& l) { PutNodes(f, l, 32 + 12, 1000); }},
        {"node count that wraps", [](File& f, const Layout& l) { PutNodes(f, l, 32 + 12, 0xFFFFFFFF); }},
        {"node records past the chunk",
         [](File& f, const Layout& l) { PutNodes(f, l, 32 + 4, NodeChunkSize(l) - 96); }},
        {"names table past the chunk",
         [](File& f, const Layout& l) { PutNodes(f, l, 32 + 8, NodeChunkSize(l) - 4); }},
        {"resource count past the chunk", [](File& f, const Layout& l) { Put(f, l.resources + 32 + 8, 4096); }},
        {"resource entries past the chunk",
         [](File& f, const Layout& l) { Put(f, l.resources + 32 + 4, ResourceChunkSize(l) - 16); }},
        // Texts and embedded data.
        {"unterminated node name",
         [](File& f, const Layout& l) {
             // Two steps lead to the text: the word at 32 + 8 leads to the names table, and that
             // table's first word holds the chunk offset of the first name.
             size_t names = l.InNodes(f, l.nodes + 32 + 8);
             FillToEnd(f, l.nodes + Word(f, names), l.nodesEnd);
         }},
        {"node name past the chunk",
         [](File& f, const Layout& l) { Put(f, l.InNodes(f, l.nodes + 32 + 8), NodeChunkSize(l) + 8); }},
        {"unterminated resource file name",
         [](File& f, const Layout& l) { FillToEnd(f, l.resources + Word(f, l.Entry(f, 0) + 12), l.resourcesEnd); }},
        {"resource path past the chunk",
         [](File& f, const Layout& l) { Put(f, l.Entry(f, 0) + 8, ResourceChunkSize(l) + 4); }},
        {"embedded data longer than its chunk", [](File& f, const Layout& l) { Put(f, l.Entry(f, 0) + 4, 1u << 16); }},
        {"embedded data past the chunk",
         [](File& f, const Layout& l) { Put(f, l.Entry(f, 0), ResourceChunkSize(l) + 64); }},
        // Node parts.
        {"core record across the chunk end",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 1, kCore), NodeChunkSize(l) - 4); }},
        {"essence reference past the chunk",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 1, kEssences), NodeChunkSize(l) + 8); }},
        {"essence entry count past the chunk",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kEssences) + 12, 100000); }},
        {"essence entries past the chunk",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kEssences) + 8, NodeChunkSize(l)); }},
        {"essence parameter block past the chunk",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kEssences) + 20, NodeChunkSize(l) + 4); }},
        {"essence chain that comes back on itself",
         [](File& f, const Layout& l) {
             // The second reference's next word is not in the offset list: it stays self-relative.
             size_t second = l.nodes + Word(f, l.nodes + Target(f, l, 1, kEssences) + 16);
             // The word sits at second + 16, so a displacement of -16 lands on `second` itself.
             // The reference becomes its own successor, and a walk that waits for a null link
             // would not end.
             Put(f, second + 16, uint32_t(-16));
         }},
        {"state count past the chunk", [](File& f, const Layout& l) { Put(f, l.NodeField(f, 1, kStateCount), 5000); }},
        {"state table across the chunk end",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 1, kStates), NodeChunkSize(l) - 16); }},
        {"state behaviour chain shorter than its count",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kStates) + 24, 3); }},
        {"negative state behaviour count",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kStates) + 24, uint32_t(-1)); }},
        {"behaviour list chain shorter than its count",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kFirstList) + 4, 3); }},
        {"last behaviour list past the chunk",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 1, kLastList), NodeChunkSize(l) + 32); }},
        {"behaviour count larger than the chunk holds",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kLastList) + 4, 0x40000000); }},
        {"behaviour record past the chunk",
         [](File& f, const Layout& l) { Put(f, l.nodes + Target(f, l, 1, kFirstList), NodeChunkSize(l) - 20); }},
        {"behaviour parameter block past the chunk",
         [](File& f, const Layout& l) {
             // The first word of the behaviour list holds the chunk offset of a behaviour record,
             // so this is that record's file position.
             size_t first = l.nodes + Word(f, l.nodes + Target(f, l, 1, kFirstList));
             Put(f, first + 36, NodeChunkSize(l) + 4);
         }},
        {"type-specific data past the chunk",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 1, kTypeData), NodeChunkSize(l) + 4); }},
        // Tree links.
        {"first child outside the node records",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 0, kChild), Word(f, l.nodes + 32 + 8)); }},
        {"first child inside a record",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 0, kChild), Target(f, l, 0, kChild) + 4); }},
        {"next sibling past the chunk",
         [](File& f, const Layout& l) { Put(f, l.NodeField(f, 1, kSibling), NodeChunkSize(l) + 96); }},
        {"child that leads back to the root",
         [](File& f, const Layout& l) {
             // Node b's first child word is not listed: self-relative, from the word to the root.
             size_t word = l.NodeField(f, 2, kChild);
             // Both positions count from the start of the file, so their difference is the
             // displacement to store. With the root at 200 and the word at 500 it is -300, stored
             // as 0xFFFFFED4.
             Put(f, word, uint32_t(int32_t(l.Record(f, 0)) - int32_t(word)));
         }},
        {"two links to one node",
         [](File& f, const Layout& l) {
             size_t word = l.NodeField(f, 2, kChild);
             // The target is a genuine record start inside the table, so checks of range and
             // alignment accept it. The fault shows only when the tree walk notices that node 1 is
             // reached twice.
             Put(f, word, uint32_t(int32_t(l.Record(f, 1)) - int32_t(word)));
         }},
        {"node that is its own sibling",
         [](File& f, const Layout& l) {
             size_t word = l.NodeField(f, 2, kSibling);
             // The sibling word lies 84 bytes into its record, so the displacement back to the
             // record's start is -84.
             Put(f, word, uint32_t(int32_t(l.Record(f, 2)) - int32_t(word)));
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters are globals, so they start from zero in each case to keep one case's loads
        // out of the next.
        g_loads = g_releases = 0;
        File file = c.pair ? SampleWriter().FinishTables() : SampleWriter().Finish();
        ASSERT_FALSE(file.empty());
        // The layout has to be read before the spoiling step, because afterwards the words that
        // locate the chunks may be wrong.
        Layout layout(file);
        c.spoil(file, layout);
        // A fatal assertion inside a helper returns only from that helper, so the failure is
        // checked for here. HasFailure covers the whole test so far, which means a failed
        // expectation in an earlier case also ends the loop at this point.
        if (HasFailure()) {
            return;
        }
        bool control = std::string(c.what).find("(control)") != std::string::npos;
        // The pair form passes the resource table as a pointer into the same buffer. It is taken
        // after spoiling, once the vector has its final size.
        void* second = c.pair ? file.data() + layout.resources : nullptr;
        {
            // The size is read after spoiling, so the truncated case hands over the shortened
            // length. The enclosing braces destroy the object before the release count is
            // compared.
            LwkSglDataControl data(file.data(), second, file.size());
            EXPECT_EQ(data.IsFailed(), !control);
            if (!control) {
                EXPECT_EQ(data.GetFlags() & LWK_SGL_READY, 0);
                EXPECT_EQ(data.GetNodeCount(), 0u);
                EXPECT_EQ(data.GetNode(0), nullptr);
                EXPECT_EQ(data.GetResourceCount(), 0u);
                EXPECT_EQ(data.GetResourceState(0), nullptr);
                EXPECT_EQ(data.ContainsRange(file.data(), 1), 0);
                // Checked apart from the release balance below, which a resource loaded and then
                // released again would also satisfy.
                EXPECT_EQ(g_loads, 0);
            } else {
                EXPECT_EQ(g_loads, 1);
            }
        }
        // Holds as 0 == 0 for a refused file and as 1 == 1 for a control, whose single load must
        // be released by the destructor.
        EXPECT_EQ(g_releases, g_loads);
        EXPECT_EQ(Extra(), 0u);
    }
}

// Here the file contents are not spoiled; the pointers and the size given to the constructor are
// what do not fit together.
TEST_F(SglTest, InputOutsideTheGivenBytesIsRefused) {
    uint8_t small[16] = {};
    LwkSglDataControl none(nullptr, nullptr, 0);
    EXPECT_TRUE(none.IsFailed());
    LwkSglDataControl tiny(small, nullptr, sizeof(small));
    EXPECT_TRUE(tiny.IsFailed());

    // A resource table from another buffer, and a node table whose container is cut short.
    File tables = SampleWriter().FinishTables();
    // A second buffer with the same form, so `layout.resources` also locates the resource table in
    // it. Its contents are fine and only its address lies outside the bytes given.
    File other = SampleWriter().FinishTables();
    Layout layout(tables);
    LwkSglDataControl elsewhere(tables.data(), other.data() + layout.resources, tables.size());
    EXPECT_TRUE(elsewhere.IsFailed());
    // The given size ends exactly where the resource table begins, so the second pointer is one
    // past the last byte allowed.
    LwkSglDataControl cut(tables.data(), tables.data() + layout.resources, layout.resources);
    EXPECT_TRUE(cut.IsFailed());
    EXPECT_EQ(g_loads, 0);
}
