/*
 * Turns a chunk image, in place, into a checked node table and resource table, and keeps a
 * parallel array of run-time states, one per resource. Loading rebases and checks the tables;
 * binding then walks the nodes' essence references and makes an object for each resource through
 * the registry. Later calls may lay virtual or group replacements over a state or merge in another
 * table, and the entry getters pick group, then virtual, then own resource. The tables and states
 * point into the caller's image, which must outlive the control.
 */
#include "common/lwk_sgl_data.h"

#include "common/lwk_chunk.h"
#include "common/lwk_debug_output.h"
#include "common/lwk_heap.h"
#include "common/lwk_log.h"
#include "common/lwk_resource.h"

#include <cinttypes>
#include <cstring>
#include <new>
#include <string>
#include <vector>

namespace {

// Strides of the records as they lie in the chunk. The link and chain checks divide by them, so
// the structs must match the data layout byte for byte.
constexpr uint32_t kNodeSize = sizeof(LwkSpangleNodeData);
constexpr uint32_t kBehaviourSize = sizeof(LwkSglBehaviour);
constexpr uint32_t kRefSize = sizeof(LwkEssenceRef);

// The object the registry's loader makes of a resource, with its release operation; null when
// there is no registry or no loader accepts the data.
void* LoadWithRegistry(uint32_t typeId, void* data, uint32_t size, const char* path, LwkSglRelease* release) {
    *release = nullptr;
    // The release operation is already null here, so a caller that passes an unset variable, as
    // BindResources does, gets a defined value even when nothing is loaded.
    LwkEscDispatcher* registry = LwkGetEscDispatcher();
    if (registry == nullptr) {
        return nullptr;
    }
    return registry->Load(typeId, data, size, path, release);
}

// The data control whose loader call is running (innermost), for LoadingFixedUpFlag.
const LwkSglDataControl* g_pLoadingControl = nullptr;

// Accepts a missing object or operation, so callers need not test first. It leaves the caller's
// fields as they are: they must be overwritten afterwards, or the same object would be released
// again later.
void ReleaseObject(LwkSglRelease release, void* object, void* data, uint32_t size, const char* path) {
    if (release != nullptr && object != nullptr) {
        release(object, data, size, path);
    }
}

// The payload of a chunk: the bytes every table, record and text of the chunk must lie in.
class Span {
public:
    // A chunk at address 1000 with a 32-byte header and a chunk size of 96 gives the range 1032 to
    // 1096, 64 bytes in all. The header itself lies outside, so no table link may point into it.
    explicit Span(const void* chunk) {
        const uint8_t* c = static_cast<const uint8_t*>(chunk);
        m_lo = reinterpret_cast<uintptr_t>(c) + LwkChunkGetHeaderSize(c);
        m_hi = reinterpret_cast<uintptr_t>(c) + uintptr_t(LwkChunkSize(c));
    }

    size_t Size() const { return m_hi - m_lo; }

    // [p, p + bytes) lies inside, starting on a multiple of `align`.
    bool Holds(const void* p, uint64_t bytes, uint32_t align) const {
        // Compares the room left with `bytes` instead of adding to the address, which could wrap.
        // In a span ending at 1096, 8 bytes at 1090 fail because only 6 are left. The test against
        // m_hi comes first, so the subtraction cannot go below zero.
        uintptr_t a = reinterpret_cast<uintptr_t>(p);
        if (p == nullptr || a < m_lo || a > m_hi || uint64_t(m_hi - a) < bytes) {
            return false;
        }
        return align <= 1 || a % align == 0;
    }
    // Null, or a text whose terminating zero lies inside.
    bool NullOrText(const char* text) const {
        if (text == nullptr) {
            return true;
        }
        // At least one byte must lie inside before memchr runs, and its length stops at the end of
        // the payload, so a text without a terminating zero is refused without reading beyond the
        // chunk.
        if (!Holds(text, 1, 1)) {
            return false;
        }
        return std::memchr(text, 0, m_hi - reinterpret_cast<uintptr_t>(text)) != nullptr;
    }
    // The bytes from p to the end; 0 when p lies outside.
    size_t BytesFrom(const void* p) const {
        return Holds(p, 1, 1) ? size_t(m_hi - reinterpret_cast<uintptr_t>(p)) : 0;
    }
    bool NullOrHolds(const void* p, uint64_t bytes, uint32_t align) const {
        return p == nullptr || Holds(p, bytes, align);
    }

private:
    uintptr_t m_lo;
    uintptr_t m_hi;
};

// A chain of `count` behaviour records from `first`, each inside the chunk with the start of its
// parameter block. A chain cannot hold more distinct records than fit in the chunk.
bool CheckBehaviours(const Span& span, const LwkSglBehaviour* first, uint64_t count) {
    // Bounds the walk before it starts. A null link met before `count` records fails in Holds, but
    // what follows the last counted record is not looked at, so readers must go by the count and
    // not wait for a null `next`.
    if (count > span.Size() / kBehaviourSize) {
        return false;
    }
    const LwkSglBehaviour* record = first;
    for (uint64_t i = 0; i < count; ++i) {
        if (!span.Holds(record, kBehaviourSize, 4) || !span.NullOrHolds(record->params.get(), 1, 4)) {
            return false;
        }
        record = record->next.get();
    }
    return true;
}

bool CheckBehaviourList(const Span& span, const LwkSglBehaviourList* list) {
    if (list == nullptr) {
        return true;
    }
    return span.Holds(list, sizeof(*list), 4) && CheckBehaviours(span, list->first.get(), list->count);
}

// The chain of essence references from `ref`: every reference, its entries and the start of its
// parameter block inside the chunk, and no reference met twice (a chain longer than the chunk
// has room for must repeat one).
bool CheckEssenceChain(const Span& span, const LwkEssenceRef* ref) {
    uint64_t limit = span.Size() / kRefSize;
    // With room for ten references, steps 0 to 9 pass and an eleventh non-null link is refused,
    // which is what ends a chain that loops.
    for (uint64_t steps = 0; ref != nullptr; ++steps) {
        if (steps >= limit || !span.Holds(ref, kRefSize, 4)) {
            return false;
        }
        // With a count of 0 the entries link is not checked at all, so readers must loop on
        // entryCount before they touch the entries.
        if (ref->entryCount > 0 &&
            !span.Holds(ref->entries.get(), uint64_t(ref->entryCount) * sizeof(LwkEssenceRefEntry), 4)) {
            return false;
        }
        if (!span.NullOrHolds(ref->params.get(), 1, 4)) {
            return false;
        }
        ref = ref->next.get();
    }
    return true;
}

// Index of a linked node record, -1 for a null link, -2 for a link that does not name a record of
// the table.
int64_t LinkIndex(const LwkSglNodeTable* table, const LwkSpangleNodeData* link) {
    if (link == nullptr) {
        return -1;
    }
    uintptr_t first = reinterpret_cast<uintptr_t>(table->nodes.get());
    uintptr_t at = reinterpret_cast<uintptr_t>(link);
    // The lower bound is tested first so that the subtraction cannot wrap. A link to the start of
    // the third record gives index 2; one that lands in the middle of a record leaves a remainder
    // and is refused.
    if (at < first || (at - first) % kNodeSize != 0 || (at - first) / kNodeSize >= table->count) {
        return -2;
    }
    return int64_t((at - first) / kNodeSize);
}

// The tree links: each node is named by at most one link, and every node is reached from a node
// that no link names, so the links form trees and no walk along them comes back to a node.
bool CheckLinks(const LwkSglNodeTable* table) {
    // Two passes: the first refuses a node named twice, the second counts what the unnamed nodes
    // lead to. If node 0 stands alone while nodes 1 and 2 name each other, no node is named twice,
    // but only node 0 is a root, so 1 of 3 is reached and the table fails.
    uint32_t count = table->count;
    const LwkSpangleNodeData* nodes = table->nodes.get();
    std::vector<uint8_t> named(count, 0);
    for (uint32_t i = 0; i < count; ++i) {
        for (const LwkSpangleNodeData* link : {nodes[i].firstChild.get(), nodes[i].nextSibling.get()}) {
            int64_t index = LinkIndex(table, link);
            if (index == -2) {
                return false;
            }
            if (index >= 0 && named[size_t(index)]++ != 0) {
                return false;
            }
        }
    }
    std::vector<uint8_t> seen(count, 0);
    // An explicit stack replaces recursion, so a sibling chain as long as the whole table does not
    // deepen the call stack.
    std::vector<uint32_t> stack;
    uint32_t reached = 0;
    for (uint32_t root = 0; root < count; ++root) {
        if (named[root] != 0) {
            continue;
        }
        stack.push_back(root);
        while (!stack.empty()) {
            uint32_t at = stack.back();
            stack.pop_back();
            if (seen[at]++ != 0) {
                return false;
            }
            ++reached;
            for (const LwkSpangleNodeData* link : {nodes[at].firstChild.get(), nodes[at].nextSibling.get()}) {
                int64_t index = LinkIndex(table, link);
                // Only null links are skipped here; links outside the table have already ended the
                // first pass.
                if (index >= 0) {
                    stack.push_back(uint32_t(index));
                }
            }
        }
    }
    return reached == count;
}

bool CheckNode(const Span& span, const LwkSpangleNodeData& node) {
    if (!span.NullOrHolds(node.core.get(), sizeof(LwkSglCore), 4) ||
        !CheckEssenceChain(span, node.essences.get())) {
        return false;
    }
    if (node.stateCount > 0) {
        const LwkSglState* states = node.states.get();
        if (!span.Holds(states, uint64_t(node.stateCount) * sizeof(LwkSglState), 4)) {
            return false;
        }
        for (uint32_t s = 0; s < node.stateCount; ++s) {
            // The sign is tested before the cast, since a count of -1 would become a huge unsigned
            // number.
            if (states[s].behaviourCount < 0 ||
                !CheckBehaviours(span, states[s].behaviours.get(), uint64_t(states[s].behaviourCount))) {
                return false;
            }
        }
    }
    // For typeData, as for the parameter blocks, only the first byte and the alignment are
    // checked, not the length. Code that reads further can bound itself with ContainsRange or
    // BytesFrom.
    return CheckBehaviourList(span, node.firstBehaviours.get()) &&
           CheckBehaviourList(span, node.lastBehaviours.get()) && span.NullOrHolds(node.typeData.get(), 1, 4);
}

bool CheckNodeTable(const void* chunk) {
    Span span(chunk);
    const LwkSglNodeTable* table = static_cast<const LwkSglNodeTable*>(LwkChunkData(chunk));
    // The table header must lie inside the chunk before its magic, count or links may be read; the
    // rest of the function depends on this order.
    if (!span.Holds(table, sizeof(*table), 4) || table->magic != LWK_SGL_MAGIC) {
        return false;
    }
    uint32_t count = table->count;
    const LwkSpangleNodeData* nodes = table->nodes.get();
    if (count > 0 && !span.Holds(nodes, uint64_t(count) * kNodeSize, 4)) {
        return false;
    }
    const Rel32<const char>* names = table->names.get();
    if (names != nullptr) {
        // One 4-byte word per node, so 5 nodes need 20 bytes. The product is taken in 64 bits
        // because 0x40000000 names would wrap to 0 in 32 bits and pass.
        if (!span.Holds(names, uint64_t(count) * 4, 4)) {
            return false;
        }
        for (uint32_t i = 0; i < count; ++i) {
            if (!span.NullOrText(names[i].get())) {
                return false;
            }
        }
    }
    for (uint32_t i = 0; i < count; ++i) {
        if (!CheckNode(span, nodes[i])) {
            return false;
        }
    }
    // Comes last, because walking the links reads node records that must already be known to lie
    // in the chunk.
    return CheckLinks(table);
}

bool CheckResourceTable(const void* chunk) {
    Span span(chunk);
    const LwkSglResourceTable* table = static_cast<const LwkSglResourceTable*>(LwkChunkData(chunk));
    if (!span.Holds(table, sizeof(*table), 4) || table->magic != LWK_SGL_MAGIC) {
        return false;
    }
    const LwkSglResourceEntry* entries = table->entries.get();
    if (table->count > 0 && !span.Holds(entries, uint64_t(table->count) * sizeof(LwkSglResourceEntry), 4)) {
        return false;
    }
    for (uint32_t i = 0; i < table->count; ++i) {
        const LwkSglResourceEntry& entry = entries[i];
        // A null data link passes whatever the size says, so an entry's size counts only together
        // with its data. MergeResourceTable can fill such an entry later.
        if (!span.NullOrHolds(entry.data.get(), entry.size, 1) || !span.NullOrText(entry.path.get()) ||
            !span.NullOrText(entry.fileName.get())) {
            return false;
        }
    }
    return true;
}

// Rebases a table chunk with the "POF0" chunk behind it and checks its table.
bool PrepareTable(void* chunk, bool nodes) {
    // The records are read in place as 4-byte words, so both the chunk and its header length must
    // be multiples of 4. The table checks follow links, so they have to run after the rebase.
    if (reinterpret_cast<uintptr_t>(chunk) % 4 != 0 || LwkChunkGetHeaderSize(chunk) % 4 != 0) {
        return false;
    }
    if (!LwkPofRebase(chunk, nullptr)) {
        return false;
    }
    return nodes ? CheckNodeTable(chunk) : CheckResourceTable(chunk);
}

// True when `wanted` is one of the chunks of the (checked) container that starts at `first`.
bool IsChunkOf(void* first, const void* wanted) {
    for (void* chunk = first; chunk != nullptr; chunk = LwkChunkNext(chunk, false)) {
        if (chunk == wanted) {
            return true;
        }
    }
    return false;
}

// Path components of data paths: no scheme, no absolute start, no "..".
bool HasDotDotComponent(const char* path) {
    const char* part = path;
    for (const char* p = path;; ++p) {
        // The end of the text counts as a separator, so a trailing ".." is caught too. In "a/../b"
        // the second slash closes a part of length 2 and the path is refused; "a..b" is one part
        // of length 4 and passes.
        if (*p == '/' || *p == '\\' || *p == '\0') {
            if (p - part == 2 && part[0] == '.' && part[1] == '.') {
                return true;
            }
            if (*p == '\0') {
                return false;
            }
            part = p + 1;
        }
    }
}

// True when a self-relative word at `word` can name `target` (null always can).
bool Reaches(const void* word, const void* target) {
    int64_t distance;
    return target == nullptr || Rel32<void>::Distance(word, target, &distance);
}

} // namespace

bool LwkSglIsSafeDataPath(const char* path) {
    // Takes relative paths only. "tex/a" passes, and so does "tex/a:b", whose colon comes after
    // the first separator; "/a", "c:a" and "tex/../a" are refused, as is an empty path.
    if (path == nullptr || path[0] == '\0' || path[0] == '/' || path[0] == '\\') {
        return false;
    }
    // A colon in the first component starts a scheme ("file://") or names a drive ("c:").
    for (const char* p = path; *p != '\0' && *p != '/' && *p != '\\'; ++p) {
        if (*p == ':') {
            return false;
        }
    }
    return !HasDotDotComponent(path);
}

// ---- Construction ----

LwkSglDataControl::LwkSglDataControl(void* first, void* second, size_t size)
    : m_kind(1), m_pNodeTable(nullptr), m_pResourceTable(nullptr), m_pStates(nullptr), m_pFixedUp(nullptr), m_currentGroup(-1),
      m_pNodeChunk(nullptr) {
    SetTag(LWK_TAG('S', 'G', 'D', 'C'));
    SetFlags(0);
    // A failed control keeps null tables, so its counts are 0, its getters answer null and the
    // destructor finds nothing to undo.
    if (!Load(first, second, size)) {
        m_pNodeTable = nullptr;
        m_pResourceTable = nullptr;
        m_pNodeChunk = nullptr;
        SetFailed();
        return;
    }
    // If the states cannot be allocated the tables stay readable, but BindNode returns at once and
    // the walks over the states answer 0.
    if (GetResourceCount() > 0) {
        AllocStates();
    }
    // Holds, for each resource, the number of the last node that counted it. Numbers start at 1
    // because 0 means none yet. If the first node names resource 4 twice, the second mention finds
    // 1 in place and bindCount stays 1; a second node, number 2, raises it to 2.
    std::vector<uint32_t> counted(GetResourceCount(), 0);
    for (uint32_t i = 0; i < GetNodeCount(); ++i) {
        BindNode(GetNode(i), i + 1, counted.data());
    }
    AddFlags(LWK_SGL_READY);
}

// Takes either a file chunk with the tables nested inside it, or the node and resource chunks as a
// pair. The members are set only at the very end, once both tables have passed, so a false answer
// leaves them null.
bool LwkSglDataControl::Load(void* first, void* second, size_t size) {
    if (first == nullptr || !LwkChunkCheckContainer(first, size)) {
        return false;
    }
    void* nodeChunk = nullptr;
    void* resourceChunk = nullptr;
    if (LwkChunkGetTag(first) == LWK_SGL_TAG_FILS) {
        uint64_t inner = LwkChunkGetSubBlock1Offset(first);
        uint64_t whole = LwkChunkSize(first);
        // The offset comes from the data, so it is bounded before it is added to the pointer. With
        // a whole of 256 and an offset of 32, the nested container is then checked against the
        // remaining 224 bytes.
        if (inner < LwkChunkGetHeaderSize(first) || inner >= whole || inner % 4 != 0) {
            return false;
        }
        void* chunk = static_cast<uint8_t*>(first) + inner;
        if (!LwkChunkCheckContainer(chunk, size_t(whole - inner))) {
            return false;
        }
        // A relocation chunk at the very start is stepped over; the ones that belong to the tables
        // are used in PrepareTable.
        if (LwkChunkGetTag(chunk) == LWK_CHUNK_TAG_POF0) {
            chunk = LwkChunkNext(chunk, true);
        }
        for (; chunk != nullptr && LwkChunkGetTag(chunk) != LWK_CHUNK_TAG_END;
             chunk = LwkChunkNext(chunk, true)) {
            uint32_t tag = LwkChunkGetTag(chunk);
            // The search ends at the names chunk, so tables must come before it. If a tag occurs
            // twice before that, the later chunk is taken.
            if (tag == LWK_SGL_TAG_NAMES) {
                break;
            }
            if (tag == LWK_SGL_TAG_NODES) {
                nodeChunk = chunk;
            } else if (tag == LWK_SGL_TAG_RESOURCES) {
                resourceChunk = chunk;
            }
        }
    } else {
        if (second == nullptr || LwkChunkGetTag(first) != LWK_SGL_TAG_NODES ||
            LwkChunkGetTag(second) != LWK_SGL_TAG_RESOURCES || !IsChunkOf(first, second)) {
            return false;
        }
        nodeChunk = first;
        resourceChunk = second;
    }
    if (nodeChunk == nullptr || resourceChunk == nullptr || !PrepareTable(nodeChunk, true) ||
        !PrepareTable(resourceChunk, false)) {
        return false;
    }
    m_pNodeTable = static_cast<LwkSglNodeTable*>(LwkChunkData(nodeChunk));
    m_pResourceTable = static_cast<LwkSglResourceTable*>(LwkChunkData(resourceChunk));
    m_pNodeChunk = static_cast<const uint8_t*>(nodeChunk);
    return true;
}

// Makes a control with an empty resource table and no nodes. Kind 2 tells the destructor that the
// table block belongs to the control; for kind 1 the tables lie in the caller's image and are not
// freed.
LwkSglDataControl::LwkSglDataControl(uint32_t resourceCount)
    : m_kind(2), m_pNodeTable(nullptr), m_pResourceTable(nullptr), m_pStates(nullptr), m_pFixedUp(nullptr), m_currentGroup(-1),
      m_pNodeChunk(nullptr) {
    SetTag(LWK_TAG('S', 'G', 'D', 'C'));
    SetFlags(0);
    LwkHeap* heap = LwkWorkHeap;
    // The limit keeps 16 plus the size of all entries within 32 bits.
    if (resourceCount == 0 || heap == nullptr ||
        resourceCount > (UINT32_MAX - 16) / sizeof(LwkSglResourceEntry)) {
        SetFailed();
        return;
    }
    // The table and its entries in one block, so the entries lie within reach of its offset word.
    size_t bytes = 16 + size_t(resourceCount) * sizeof(LwkSglResourceEntry);
    uint8_t* block = static_cast<uint8_t*>(heap->Alloc(bytes));
    if (block == nullptr) {
        SetFailed();
        return;
    }
    // Has to run before the link and the count are written, as it would wipe them.
    std::memset(block, 0, bytes);
    m_pResourceTable = reinterpret_cast<LwkSglResourceTable*>(block);
    m_pResourceTable->entries.set(reinterpret_cast<LwkSglResourceEntry*>(block + 16));
    m_pResourceTable->count = resourceCount;
    // The table block needs no freeing on this path: m_pResourceTable already holds it and the
    // destructor returns it to the heap.
    if (!AllocStates()) {
        SetFailed();
        return;
    }
    AddFlags(LWK_SGL_READY);
}

LwkSglDataControl::~LwkSglDataControl() {
    // Uses the same numbering as the constructor, so each node gives back just one count per
    // resource, however often it names it.
    std::vector<uint32_t> counted(GetResourceCount(), 0);
    for (uint32_t i = 0; i < GetNodeCount(); ++i) {
        UnbindNode(GetNode(i), i + 1, counted.data());
    }
    LwkHeap* heap = LwkWorkHeap;
    if (m_pStates != nullptr) {
        // What no node held any more (run-time replacements of unbound states among it).
        for (uint32_t i = 0; i < GetResourceCount(); ++i) {
            ResetState(&m_pStates[i]);
        }
        if (heap != nullptr) {
            heap->Free(m_pStates);
        }
    }
    if (m_pFixedUp != nullptr) {
        for (uint32_t i = 0; i < GetResourceCount(); ++i) {
            ReleaseFixedUp(m_pFixedUp[i]);
        }
        if (heap != nullptr) {
            heap->Free(m_pFixedUp);
        }
    }
    // The table goes last because GetResourceCount reads the count from it, and the loops above
    // depend on that count.
    if (m_kind == 2 && m_pResourceTable != nullptr && heap != nullptr) {
        heap->Free(m_pResourceTable);
    }
}

// Makes the states and the fixed-up records together: either both arrays exist afterwards or
// neither does. It must run after the resource table is set, since the count and the data
// addresses come from there.
bool LwkSglDataControl::AllocStates() {
    LwkHeap* heap = LwkWorkHeap;
    uint32_t count = GetResourceCount();
    if (heap == nullptr || count == 0 || count > UINT32_MAX / sizeof(LwkSglResourceState)) {
        return false;
    }
    m_pStates = static_cast<LwkSglResourceState*>(heap->Alloc(size_t(count) * sizeof(LwkSglResourceState)));
    if (m_pStates == nullptr) {
        return false;
    }
    for (uint32_t i = 0; i < count; ++i) {
        // The heap gives raw memory. Zero makes the objects null and bindCount 0, which BindNode
        // takes as the sign that the object still has to be loaded; the identifier needs -1
        // because 0 is a valid one.
        std::memset(&m_pStates[i], 0, sizeof(LwkSglResourceState));
        m_pStates[i].resourceId = -1;
    }
    m_pFixedUp = static_cast<LwkSglFixedUpRecord**>(heap->Alloc(size_t(count) * sizeof(LwkSglFixedUpRecord*)));
    if (m_pFixedUp == nullptr) {
        heap->Free(m_pStates);
        m_pStates = nullptr;
        return false;
    }
    const LwkSglResourceEntry* entries = m_pResourceTable->entries.get();
    for (uint32_t i = 0; i < count; ++i) {
        m_pFixedUp[i] = AcquireFixedUp(entries != nullptr ? entries[i].data.get() : nullptr);
    }
    return true;
}

// ---- Fixed-up flags ----

// One flag per image address, shared by every entry (of any data control) that names the address
// and kept while one does. Main thread only, as data controls are.
struct LwkSglFixedUpRecord {
    const void* data;
    // Table entries, over all data controls, that hold this record; it is deleted when the number
    // falls to 0.
    int32_t owners;
    // Starts false. The code here only reads it; whoever gets its address from GetFixedUpFlag may
    // set it, and a second control on the same image then sees the value already there.
    bool fixedUp;
};

namespace {

std::vector<LwkSglFixedUpRecord*>& FixedUpRecords() {
    // Created on first use, so it does not depend on the order in which other static objects are
    // set up.
    static std::vector<LwkSglFixedUpRecord*> records;
    return records;
}

// The answer of a walk over the resource states that need not run: 1 for a table without
// resources, 0 when the states are missing; -1 when the walk is to run.
int StatesWalkShortcut(uint32_t count, const LwkSglResourceState* states) {
    if (count == 0) {
        return 1;
    }
    return states == nullptr ? 0 : -1;
}

// Calls visit(state, data, size) for each state with a resource identifier whose file the server
// finds in `group` (-1: the main files).
template <class Visit>
void ForEachServedState(LwkSglResourceState* states, uint32_t count, LwkResourceServer* server, int32_t group,
                        Visit visit) {
    for (uint32_t i = 0; i < count; ++i) {
        LwkSglResourceState& state = states[i];
        // Unbound states hold -1, which the cast below would turn into number 4294967295.
        if (state.resourceId < 0) {
            continue;
        }
        uint32_t size = 0;
        // The block still belongs to the server or to whoever filed it, while the states keep the
        // bare pointer and hand it to the release operation later. It must therefore stay filed
        // and unchanged for as long as a state uses it.
        void* data = server->Find(uint32_t(state.resourceId), &size, group);
        if (data != nullptr) {
            visit(state, data, size);
        }
    }
}

} // namespace

// Each successful call adds one owner and needs one ReleaseFixedUp. Null, for null data or when
// memory runs out, just means that no flag is kept, and IsResourceFixedUp then answers 0.
LwkSglFixedUpRecord* LwkSglDataControl::AcquireFixedUp(const void* data) {
    if (data == nullptr) {
        return nullptr;
    }
    std::vector<LwkSglFixedUpRecord*>& records = FixedUpRecords();
    for (LwkSglFixedUpRecord* record : records) {
        if (record->data == data) {
            ++record->owners;
            return record;
        }
    }
    auto* record = new (std::nothrow) LwkSglFixedUpRecord{data, 1, false};
    if (record != nullptr) {
        records.push_back(record);
    }
    return record;
}

void LwkSglDataControl::ReleaseFixedUp(LwkSglFixedUpRecord* record) {
    // Two entries on one image give two owners: the first release leaves the record with one, the
    // second goes on to delete it.
    if (record == nullptr || --record->owners > 0) {
        return;
    }
    std::vector<LwkSglFixedUpRecord*>& records = FixedUpRecords();
    for (size_t i = 0; i < records.size(); ++i) {
        if (records[i] == record) {
            // Taken out of the list before it is deleted, so a later image at the same address
            // starts with a fresh flag.
            records.erase(records.begin() + long(i));
            break;
        }
    }
    delete record;
}

void* LwkSglDataControl::LoadObject(uint32_t typeId, void* data, uint32_t size, const char* path,
                                    LwkSglRelease* release) {
    // A loader may itself create a data control and load through it. Putting the outer control
    // back afterwards keeps LoadingFixedUpFlag answering for the right one once the inner call has
    // returned.
    const LwkSglDataControl* outer = g_pLoadingControl;
    g_pLoadingControl = this;
    void* object = LoadWithRegistry(typeId, data, size, path, release);
    g_pLoadingControl = outer;
    return object;
}

bool* LwkSglDataControl::GetFixedUpFlag(const void* data) const {
    if (data == nullptr || m_pFixedUp == nullptr) {
        return nullptr;
    }
    // Entries with the same data share one record, so the first match is enough. The pointer
    // returned is good only until the last owner lets the record go.
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        if (m_pFixedUp[i] != nullptr && m_pFixedUp[i]->data == data) {
            return &m_pFixedUp[i]->fixedUp;
        }
    }
    return nullptr;
}

int LwkSglDataControl::IsResourceFixedUp(uint32_t index) const {
    if (m_pFixedUp == nullptr || index >= GetResourceCount() || m_pFixedUp[index] == nullptr) {
        return 0;
    }
    return m_pFixedUp[index]->fixedUp ? 1 : 0;
}

bool* LwkSglDataControl::LoadingFixedUpFlag(const void* data) {
    return g_pLoadingControl != nullptr ? g_pLoadingControl->GetFixedUpFlag(data) : nullptr;
}

void LwkSglDataControl::RebindFixedUp(uint32_t index, const void* data) {
    if (m_pFixedUp == nullptr || index >= GetResourceCount()) {
        return;
    }
    LwkSglFixedUpRecord* old = m_pFixedUp[index];
    // Taken before the old record is released: if the address is unchanged and this entry is its
    // only owner, releasing first would delete the record and lose its flag.
    m_pFixedUp[index] = AcquireFixedUp(data);
    ReleaseFixedUp(old);
}

// ---- Binding ----

void LwkSglDataControl::BindNode(const LwkSpangleNodeData* node, uint32_t number, uint32_t* counted) {
    if (node == nullptr || m_pStates == nullptr) {
        return;
    }
    const LwkSglResourceEntry* entries = m_pResourceTable->entries.get();
    uint32_t count = GetResourceCount();
    for (const LwkEssenceRef* ref = node->essences.get(); ref != nullptr; ref = ref->next.get()) {
        const LwkEssenceRefEntry* refEntries = ref->entries.get();
        for (uint32_t e = 0; e < ref->entryCount; ++e) {
            uint32_t index = refEntries[e].resourceIndex;
            // The table check does not compare resource indices with the resource table, so they
            // are tested at each use.
            if (index >= count) {
                continue;
            }
            LwkSglResourceState& state = m_pStates[index];
            // Each reference overwrites these two, so the last one bound decides the identifier
            // and type that later replacements use.
            state.resourceId = refEntries[e].resourceId;
            state.essenceTypeId = ref->typeId;
            if (entries == nullptr) {
                continue;
            }
            const LwkSglResourceEntry& entry = entries[index];
            // Only the first reference to a resource makes the object. Its type is kept in
            // objectTypeId, so GetEntryObject can refuse it to a reference of another type.
            if (state.bindCount == 0) {
                state.object =
                    LoadObject(ref->typeId, entry.data.get(), entry.size, entry.path.get(), &state.release);
                state.objectTypeId = ref->typeId;
            }
            state.data = entry.data.get();
            state.size = entry.size;
            state.path = entry.path.get();
            state.fileName = entry.fileName.get();
            if (counted[index] != number) {
                counted[index] = number;
                ++state.bindCount;
            }
        }
    }
}

void LwkSglDataControl::UnbindNode(const LwkSpangleNodeData* node, uint32_t number, uint32_t* counted) {
    if (node == nullptr || m_pStates == nullptr) {
        return;
    }
    uint32_t count = GetResourceCount();
    for (const LwkEssenceRef* ref = node->essences.get(); ref != nullptr; ref = ref->next.get()) {
        const LwkEssenceRefEntry* refEntries = ref->entries.get();
        for (uint32_t e = 0; e < ref->entryCount; ++e) {
            uint32_t index = refEntries[e].resourceIndex;
            if (index >= count) {
                continue;
            }
            if (counted[index] == number) {
                continue;
            }
            counted[index] = number;
            LwkSglResourceState& state = m_pStates[index];
            // Group replacements go with the first node unbound, whatever the count.
            FreeGroups(&state);
            // Replacing a resource sets bindCount to 1. If three nodes share it, the first one
            // unbound therefore resets the state, and the other two find 0 and do nothing.
            if (state.bindCount > 0 && --state.bindCount == 0) {
                ResetState(&state);
            }
        }
    }
}

void LwkSglDataControl::FreeGroups(LwkSglResourceState* state) {
    LwkHeap* heap = LwkWorkHeap;
    LwkSglGroupResource* group = state->groups;
    while (group != nullptr) {
        // Read before the record is freed. The head is set to null at the end, so a second call
        // finds nothing to release.
        LwkSglGroupResource* next = group->next;
        ReleaseObject(group->release, group->object, group->data, group->size, nullptr);
        if (heap != nullptr) {
            heap->Free(group);
        }
        group = next;
    }
    state->groups = nullptr;
}

// Releases whatever the state still holds and returns it to the unbound form. Everything is zero
// afterwards, so the destructor may run it again over states that UnbindNode has already reset.
void LwkSglDataControl::ResetState(LwkSglResourceState* state) {
    FreeGroups(state);
    ReleaseObject(state->release, state->object, state->data, state->size, state->path);
    ReleaseObject(state->virtualRelease, state->virtualObject, state->virtualData, state->virtualSize,
                  nullptr);
    std::memset(state, 0, sizeof(*state));
    state->resourceId = -1;
}

bool LwkSglDataControl::AppendGroup(LwkSglResourceState* state, int32_t group, void* data, uint32_t size) {
    LwkHeap* heap = LwkWorkHeap;
    if (heap == nullptr) {
        return false;
    }
    auto* record = static_cast<LwkSglGroupResource*>(heap->Alloc(sizeof(LwkSglGroupResource)));
    if (record == nullptr) {
        return false;
    }
    record->groupId = group;
    // A record is kept even when the loader refuses the data; EntryState passes over records
    // without an object.
    record->object = LoadObject(state->essenceTypeId, data, size, nullptr, &record->release);
    record->data = data;
    record->size = size;
    record->next = nullptr;
    record->previous = nullptr;
    // Appended at the end, so when a group is added twice for one resource, the earlier record
    // with an object is the one found.
    LwkSglGroupResource** link = &state->groups;
    while (*link != nullptr) {
        record->previous = *link;
        link = &(*link)->next;
    }
    *link = record;
    return true;
}

int LwkSglDataControl::BindResources(LwkResourceServer* server) {
    if (server == nullptr || m_pResourceTable == nullptr) {
        return 0;
    }
    if (const int shortcut = StatesWalkShortcut(GetResourceCount(), m_pStates); shortcut >= 0) {
        return shortcut;
    }
    ForEachServedState(m_pStates, GetResourceCount(), server, -1,
                       [this](LwkSglResourceState& state, void* data, uint32_t size) {
                           LwkSglRelease release;
                           void* object = LoadObject(state.essenceTypeId, data, size, nullptr, &release);
                           state.bindCount = 1;
                           if (object == nullptr) {
                               // The loader refused the file: the working object stays.
                               return;
                           }
                           // The new object already exists at this point, so the old ones can go.
                           // They are released with the data, size and path they were made from,
                           // before the fields are overwritten.
                           ReleaseObject(state.release, state.object, state.data, state.size, state.path);
                           ReleaseObject(state.virtualRelease, state.virtualObject, state.virtualData,
                                         state.virtualSize, nullptr);
                           // The state's own data, size and path are kept on purpose:
                           // RestoreResource builds the object again from them.
                           state.object = nullptr;
                           state.release = nullptr;
                           state.virtualObject = object;
                           state.virtualData = data;
                           state.virtualSize = size;
                           state.virtualRelease = release;
                       });
    return 1;
}

int LwkSglDataControl::BindGroupResources(int32_t group, LwkResourceServer* server) {
    if (server == nullptr || m_pResourceTable == nullptr) {
        return 0;
    }
    if (const int shortcut = StatesWalkShortcut(GetResourceCount(), m_pStates); shortcut >= 0) {
        return shortcut;
    }
    ForEachServedState(m_pStates, GetResourceCount(), server, group,
                       [this, group](LwkSglResourceState& state, void* data, uint32_t size) {
                           // Nothing older is removed, so binding the same group again adds a
                           // second record behind the first. Call RemoveGroup first to replace it.
                           AppendGroup(&state, group, data, size);
                       });
    return 1;
}

int LwkSglDataControl::AddGroupResource(int32_t group, int32_t resourceId, void* data, uint32_t size) {
    // Negative identifiers are refused because -1 would match every unbound state.
    if (m_pResourceTable == nullptr || resourceId < 0 || data == nullptr || size == 0) {
        return 0;
    }
    if (const int shortcut = StatesWalkShortcut(GetResourceCount(), m_pStates); shortcut >= 0) {
        return shortcut;
    }
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        // Several states may carry the same identifier; each gets an object of its own from the
        // same data. The answer 1 says that the walk ran, not that a state matched.
        if (m_pStates[i].resourceId == resourceId) {
            AppendGroup(&m_pStates[i], group, data, size);
        }
    }
    return 1;
}

int LwkSglDataControl::RemoveGroup(int32_t group) {
    if (m_pResourceTable == nullptr) {
        return 0;
    }
    if (const int shortcut = StatesWalkShortcut(GetResourceCount(), m_pStates); shortcut >= 0) {
        return shortcut;
    }
    LwkHeap* heap = LwkWorkHeap;
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        LwkSglGroupResource* record = m_pStates[i].groups;
        while (record != nullptr) {
            // Read first, since the record may be freed in this step. The walk goes on after a
            // match because a state can hold several records of one group.
            LwkSglGroupResource* next = record->next;
            if (record->groupId == group) {
                ReleaseObject(record->release, record->object, record->data, record->size, nullptr);
                if (record->previous != nullptr) {
                    record->previous->next = next;
                } else {
                    m_pStates[i].groups = next;
                }
                if (next != nullptr) {
                    next->previous = record->previous;
                }
                if (heap != nullptr) {
                    heap->Free(record);
                }
            }
            record = next;
        }
    }
    return 1;
}

int LwkSglDataControl::SetVirtualResource(int32_t resourceId, void* data, uint32_t size) {
    if (m_pResourceTable == nullptr || resourceId < 0 || data == nullptr || size == 0) {
        return 0;
    }
    if (const int shortcut = StatesWalkShortcut(GetResourceCount(), m_pStates); shortcut >= 0) {
        return shortcut;
    }
    // If two states share the identifier and the loader accepts the data for only one, that one is
    // replaced and the answer is still 0. When no state matches, the answer stays 1.
    int result = 1;
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        LwkSglResourceState& state = m_pStates[i];
        if (state.resourceId != resourceId) {
            continue;
        }
        LwkSglRelease release = nullptr;
        void* object = LoadObject(state.essenceTypeId, data, size, nullptr, &release);
        if (object == nullptr) {
            // The loader refused the replacement: what the state holds stays.
            result = 0;
            continue;
        }
        ReleaseObject(state.release, state.object, state.data, state.size, state.path);
        ReleaseObject(state.virtualRelease, state.virtualObject, state.virtualData, state.virtualSize,
                      nullptr);
        state.object = nullptr;
        state.release = nullptr;
        state.virtualObject = object;
        state.virtualRelease = release;
        state.virtualData = data;
        state.virtualSize = size;
        // Replaces the count of nodes, so the first of them to be unbound releases the new object.
        state.bindCount = 1;
    }
    return result;
}

int LwkSglDataControl::RestoreResource(int32_t resourceId) {
    if (m_pResourceTable == nullptr) {
        return 0;
    }
    if (const int shortcut = StatesWalkShortcut(GetResourceCount(), m_pStates); shortcut >= 0) {
        return shortcut;
    }
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        LwkSglResourceState& state = m_pStates[i];
        if (state.resourceId != resourceId || state.virtualObject == nullptr) {
            continue;
        }
        ReleaseObject(state.virtualRelease, state.virtualObject, state.virtualData, state.virtualSize,
                      nullptr);
        // SetVirtualResource has already released the own object, but AdoptVirtualResources leaves
        // it in place beside the virtual one, so it must go before a new one is made.
        ReleaseObject(state.release, state.object, state.data, state.size, state.path);
        state.object = LoadObject(state.essenceTypeId, state.data, state.size, nullptr, &state.release);
        state.virtualObject = nullptr;
        state.virtualData = nullptr;
        state.virtualSize = 0;
        state.virtualRelease = nullptr;
        state.bindCount = 1;
    }
    return 1;
}

int LwkSglDataControl::MergeResourceTable(void* chunk, size_t size) {
    if (m_pResourceTable == nullptr || chunk == nullptr || !LwkChunkCheckContainer(chunk, size) ||
        LwkChunkGetTag(chunk) != LWK_SGL_TAG_RESOURCES || !PrepareTable(chunk, false)) {
        return 0;
    }
    auto* incoming = static_cast<LwkSglResourceTable*>(LwkChunkData(chunk));
    // Entries are paired by index, so both tables must have the same length.
    if (incoming->count != m_pResourceTable->count) {
        return 0;
    }
    if (GetResourceCount() == 0) {
        return 1;
    }
    LwkSglResourceEntry* current = m_pResourceTable->entries.get();
    const LwkSglResourceEntry* entries = incoming->entries.get();
    if (m_pStates == nullptr || current == nullptr) {
        return 0;
    }
    // Only gaps are filled. With own entries A, none, none and incoming X, Y, none, the first
    // keeps A, the second takes Y and the third stays empty. The merged states point into the
    // incoming chunk, which must then live as long as this control.
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        LwkSglResourceEntry& mine = current[i];
        const LwkSglResourceEntry& theirs = entries[i];
        if (!mine.data.IsNull() || m_pStates[i].data != nullptr || theirs.data.IsNull()) {
            continue;
        }
        // The entry's words are relative to their own place: they take the new targets when they
        // can reach them. The state keeps the merged data either way, and lookups read it there.
        if (Reaches(&mine.data, theirs.data.get()) && Reaches(&mine.path, theirs.path.get()) &&
            Reaches(&mine.fileName, theirs.fileName.get())) {
            // The three links change together or not at all, so an entry never mixes old and new.
            // When they cannot reach, the entry stays empty, and the state's data is what stops a
            // later merge from filling it again.
            mine.data.set(theirs.data.get());
            mine.size = theirs.size;
            mine.path.set(theirs.path.get());
            mine.fileName.set(theirs.fileName.get());
        }
        LwkSglResourceState& state = m_pStates[i];
        ReleaseObject(state.release, state.object, state.data, state.size, state.path);
        ReleaseObject(state.virtualRelease, state.virtualObject, state.virtualData, state.virtualSize,
                      nullptr);
        // Must come before the load below: the loader can ask LoadingFixedUpFlag about the new
        // data, and that lookup goes through the records of this control.
        RebindFixedUp(i, theirs.data.get());
        state.virtualObject = nullptr;
        state.virtualRelease = nullptr;
        state.virtualData = nullptr;
        state.virtualSize = 0;
        state.object =
            LoadObject(state.essenceTypeId, theirs.data.get(), theirs.size, nullptr, &state.release);
        state.data = theirs.data.get();
        state.size = theirs.size;
        state.path = theirs.path.get();
        state.fileName = theirs.fileName.get();
        state.bindCount = 1;
    }
    return 1;
}

// Takes objects that are already made, without calling a loader. The arrays are indexed by
// resource, and only resources that some node names are taken over; their release operations run
// later from this control. Nothing is released here, so the states should not yet hold virtual
// objects.
int LwkSglDataControl::AdoptVirtualResources(void** objects, void** data, const uint32_t* sizes,
                                             const LwkSglRelease* releases, uint32_t count) {
    if (m_pResourceTable == nullptr || m_pStates == nullptr || objects == nullptr || data == nullptr ||
        sizes == nullptr || releases == nullptr || count == 0 || count != GetResourceCount()) {
        return 0;
    }
    bool entriesExist = !m_pResourceTable->entries.IsNull();
    for (uint32_t n = 0; n < GetNodeCount(); ++n) {
        const LwkSpangleNodeData* node = GetNode(n);
        for (const LwkEssenceRef* ref = node->essences.get(); ref != nullptr; ref = ref->next.get()) {
            const LwkEssenceRefEntry* refEntries = ref->entries.get();
            for (uint32_t e = 0; e < ref->entryCount; ++e) {
                uint32_t index = refEntries[e].resourceIndex;
                if (index >= count) {
                    return 0;
                }
                LwkSglResourceState& state = m_pStates[index];
                state.resourceId = refEntries[e].resourceId;
                state.essenceTypeId = ref->typeId;
                if (entriesExist) {
                    state.virtualObject = objects[index];
                    state.virtualData = data[index];
                    state.virtualSize = sizes[index];
                    state.virtualRelease = releases[index];
                    state.bindCount = 1;
                }
            }
        }
    }
    return 1;
}

int LwkSglDataControl::RequestResourceFiles(LwkResourceServer* server, const char* directory) {
    if (server == nullptr || m_pResourceTable == nullptr) {
        return 0;
    }
    if (const int shortcut = StatesWalkShortcut(GetResourceCount(), m_pStates); shortcut >= 0) {
        return shortcut;
    }
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        const LwkSglResourceState& state = m_pStates[i];
        // Asks only for what is still missing: a state with data from the image, a merge or a
        // replacement needs no file.
        if (state.resourceId < 0 || state.data != nullptr || state.virtualData != nullptr) {
            continue;
        }
        // Only the part that comes from the data is checked; the directory is the caller's.
        const char* fromData = directory != nullptr ? state.fileName : state.path;
        if (fromData == nullptr) {
            continue;
        }
        if (!LwkSglIsSafeDataPath(fromData)) {
            LwkLog("LwkSglDataControl: resource %u: path \"%s\" not requested\n", i, fromData);
            continue;
        }
        // The two parts are joined without a separator, so the directory must end with one:
        // "data/" and "a.bin" give "data/a.bin".
        std::string path = directory != nullptr ? std::string(directory) + fromData : std::string(fromData);
        // Group -1 is where BindResources looks. The usual order is to request the files, run the
        // server's Update until they are filed, and then call BindResources.
        server->Enqueue(uint32_t(state.resourceId), path.c_str(), nullptr, -1);
    }
    return 1;
}

void LwkSglDataControl::DumpResources() const {
    if (m_pResourceTable == nullptr || m_pStates == nullptr) {
        return;
    }
    const LwkSglResourceEntry* entries = m_pResourceTable->entries.get();
    for (uint32_t i = 0; i < GetResourceCount(); ++i) {
        const LwkSglResourceState& state = m_pStates[i];
        LwkPontivoPrint("Resource No : %d", int(i));
        LwkPontivoPrint("  Normal Resource Info.");
        if (entries != nullptr) {
            const char* name = entries[i].fileName.get();
            // A null name is printed as an empty text, because "%s" must not be given null. The
            // size below is that of the table entry, not of a replacement.
            LwkPontivoPrint("    File Name : %s", name != nullptr ? name : "");
            LwkPontivoPrint("    File Size : %u", entries[i].size);
            LwkPontivoPrint("    Resource Id : %d", state.resourceId);
        } else {
            LwkPontivoPrint("    - none.");
        }
        LwkPontivoPrint("  Virtual Resource Info.");
        if (state.virtualObject != nullptr) {
            LwkPontivoPrint("    Data Addr : 0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(state.virtualData));
            LwkPontivoPrint("    Data Size : %u", state.virtualSize);
        } else {
            LwkPontivoPrint("    - none.");
        }
        LwkPontivoPrint("  Virtual Group Resource Info.");
        if (state.groups == nullptr) {
            LwkPontivoPrint("    - none.");
        }
        for (const LwkSglGroupResource* group = state.groups; group != nullptr; group = group->next) {
            LwkPontivoPrint("    Group Id : %d", group->groupId);
            LwkPontivoPrint("      Data Addr : 0x%08" PRIxPTR, reinterpret_cast<uintptr_t>(group->data));
            LwkPontivoPrint("      Data Size : %u", group->size);
        }
        LwkPontivoPrint("%s", "");
    }
}

int LwkSglDataControl::IsSpangleDataChunk(void* chunk, size_t size) {
    if (chunk == nullptr || !LwkChunkCheckContainer(chunk, size)) {
        return 0;
    }
    uint32_t tag = LwkChunkGetTag(chunk);
    // The payload must hold 4 bytes before the magic is read below. Only the tag and the magic are
    // judged, not the table, so the constructor may still refuse a chunk that gets 1 here.
    if ((tag != LWK_SGL_TAG_NODES && tag != LWK_SGL_TAG_RESOURCES) || LwkChunkGetDataSize(chunk) < 4 ||
        reinterpret_cast<uintptr_t>(chunk) % 4 != 0 || LwkChunkGetHeaderSize(chunk) % 4 != 0 ||
        !LwkPofRebase(chunk, nullptr)) {
        return 0;
    }
    uint32_t magic;
    std::memcpy(&magic, LwkChunkData(chunk), 4);
    return magic == LWK_SGL_MAGIC ? 1 : 0;
}

// ---- Access ----

uint32_t LwkSglDataControl::GetNodeCount() const {
    // 0 for a failed control and for one made with a resource count, so the loops over nodes
    // simply do not run.
    return m_pNodeTable != nullptr ? m_pNodeTable->count : 0;
}

LwkSpangleNodeData* LwkSglDataControl::GetNode(uint32_t index) const {
    if (index >= GetNodeCount()) {
        return nullptr;
    }
    return m_pNodeTable->nodes.get() + index;
}

const char* LwkSglDataControl::GetNodeName(uint32_t index) const {
    // Null means either a table without names or a node whose own name link is null.
    if (index >= GetNodeCount() || m_pNodeTable->names.IsNull()) {
        return nullptr;
    }
    return m_pNodeTable->names.get()[index].get();
}

int LwkSglDataControl::ContainsRange(const void* start, size_t size) const {
    if (m_pNodeChunk == nullptr || start == nullptr) {
        return 0;
    }
    // Covers the payload of the node chunk only; addresses in the resource chunk answer 0. Any
    // alignment is accepted.
    return Span(m_pNodeChunk).Holds(start, size, 1) ? 1 : 0;
}

uint32_t LwkSglDataControl::BytesFrom(const void* address) const {
    if (m_pNodeChunk == nullptr || address == nullptr) {
        return 0;
    }
    return uint32_t(Span(m_pNodeChunk).BytesFrom(address));
}

uint32_t LwkSglDataControl::GetResourceCount() const {
    return m_pResourceTable != nullptr ? m_pResourceTable->count : 0;
}

const char* LwkSglDataControl::GetResourcePath(uint32_t index) const {
    if (index >= GetResourceCount() || m_pResourceTable->entries.IsNull()) {
        return nullptr;
    }
    return m_pResourceTable->entries.get()[index].path.get();
}

const char* LwkSglDataControl::GetResourceFileName(uint32_t index) const {
    if (index >= GetResourceCount() || m_pResourceTable->entries.IsNull()) {
        return nullptr;
    }
    return m_pResourceTable->entries.get()[index].fileName.get();
}

int32_t LwkSglDataControl::GetResourceId(uint32_t index) const {
    if (index >= GetResourceCount() || m_pStates == nullptr) {
        return -1;
    }
    return m_pStates[index].resourceId;
}

int LwkSglDataControl::IsResourceBound(uint32_t index) const {
    // Bound means that a node reference gave the state an identifier, not that an object was
    // loaded for it.
    return GetResourceId(index) >= 0 ? 1 : 0;
}

const LwkSglResourceState* LwkSglDataControl::GetResourceState(uint32_t index) const {
    if (index >= GetResourceCount() || m_pStates == nullptr) {
        return nullptr;
    }
    return &m_pStates[index];
}

// The common first step of the entry getters: it leads from a reference entry to the state of its
// resource, and sets `group` when the current group replaces that resource. A null state means
// that the reference does not lead to a resource, and the getters then answer null or 0.
const LwkSglResourceState* LwkSglDataControl::EntryState(const LwkEssenceRef* ref, uint32_t entry,
                                                         const LwkSglGroupResource** group) const {
    *group = nullptr;
    if (m_pResourceTable == nullptr || m_pStates == nullptr || ref == nullptr || entry >= ref->entryCount) {
        return nullptr;
    }
    const LwkEssenceRefEntry* entries = ref->entries.get();
    if (entries == nullptr || entries[entry].resourceIndex >= GetResourceCount()) {
        return nullptr;
    }
    const LwkSglResourceState* state = &m_pStates[entries[entry].resourceIndex];
    // A negative group means that none is selected. With group 3 current, a record of group 3
    // without an object is passed over and the next one that has an object is taken; if there is
    // none, the virtual or own resource applies.
    if (m_currentGroup >= 0) {
        for (const LwkSglGroupResource* g = state->groups; g != nullptr; g = g->next) {
            if (g->groupId == m_currentGroup && g->object != nullptr) {
                *group = g;
                break;
            }
        }
    }
    return state;
}

void* LwkSglDataControl::GetEntryObject(const LwkEssenceRef* ref, uint32_t entry) const {
    const LwkSglGroupResource* group;
    const LwkSglResourceState* state = EntryState(ref, entry, &group);
    if (state == nullptr) {
        return nullptr;
    }
    if (group != nullptr) {
        return group->object;
    }
    if (state->virtualObject != nullptr) {
        return state->virtualObject;
    }
    // One resource can be named by references of different types, but its object was made for one
    // of them. A reference of another type gets null, not an object it would misread.
    return ref != nullptr && state->objectTypeId == ref->typeId ? state->object : nullptr;
}

void* LwkSglDataControl::GetEntryData(const LwkEssenceRef* ref, uint32_t entry) const {
    const LwkSglGroupResource* group;
    const LwkSglResourceState* state = EntryState(ref, entry, &group);
    if (state == nullptr) {
        return nullptr;
    }
    if (group != nullptr) {
        return group->data;
    }
    // Tests the object, not the data, just as GetEntryObject does, so that object, data and size
    // all come from the same source. The order of the cases must stay the same in all three
    // getters.
    if (state->virtualObject != nullptr) {
        return state->virtualData;
    }
    if (state->data != nullptr) {
        return state->data;
    }
    // Reached when the state holds no data of its own; the table entry then answers, possibly with
    // null.
    const LwkSglResourceEntry* entries = m_pResourceTable->entries.get();
    return entries != nullptr ? entries[ref->entries.get()[entry].resourceIndex].data.get() : nullptr;
}

uint32_t LwkSglDataControl::GetEntrySize(const LwkEssenceRef* ref, uint32_t entry) const {
    const LwkSglGroupResource* group;
    const LwkSglResourceState* state = EntryState(ref, entry, &group);
    if (state == nullptr) {
        return 0;
    }
    if (group != nullptr) {
        return group->size;
    }
    if (state->virtualObject != nullptr) {
        return state->virtualSize;
    }
    // Paired with the data test in GetEntryData: the size comes from the state exactly when the
    // data does.
    if (state->data != nullptr) {
        return state->size;
    }
    const LwkSglResourceEntry* entries = m_pResourceTable->entries.get();
    return entries != nullptr ? entries[ref->entries.get()[entry].resourceIndex].size : 0;
}

const char* LwkSglDataControl::GetEntryFileName(const LwkEssenceRef* ref, uint32_t entry) const {
    const LwkSglGroupResource* group;
    const LwkSglResourceState* state = EntryState(ref, entry, &group);
    if (state == nullptr) {
        return nullptr;
    }
    // The name is that of the table entry, even while a group or virtual replacement supplies the
    // data.
    return GetResourceFileName(ref->entries.get()[entry].resourceIndex);
}
