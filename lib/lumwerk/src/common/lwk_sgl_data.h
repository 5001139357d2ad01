// Spangle data files: the node table and the resource table of an effect, read in place.
//
// A file is a chunk container whose "FILS" chunk holds the inner chunks (header word 20 gives the
// first one, the inner chunks end with their own "EOFC"): "AFNC" (node table) and "AFRC"
// (resource table), each followed by its "POF0" list, and "FLNM", which closes the list. The
// data control checks the whole file before it rebases or walks anything: a file whose chunks,
// offset lists, tables, records, texts, links or counts leave their chunk is refused (flag bit 1)
// and nothing is loaded. After construction every pointer word of the tables is self-relative
// and read through Rel32::get().
//
// LwkSglDataControl keeps one run-time state per resource in its own allocation and loads every
// resource that a node refers to once, through the essence registry; its destructor releases
// them. The caller keeps the file bytes alive for the data control's lifetime.
//
// Not thread safe: data controls belong to the main thread.
#pragma once

#include "common/lwk_base.h"
#include "common/lwk_essence.h"

#include "oxmere/ox_rel32.h"

#include <cstddef>
#include <cstdint>

class LwkResourceServer;
// The shared fixed-up flag of one image (lwk_sgl_data.cpp).
struct LwkSglFixedUpRecord;

constexpr uint32_t LWK_SGL_TAG_FILS = LWK_TAG('F', 'I', 'L', 'S');
constexpr uint32_t LWK_SGL_TAG_NODES = LWK_TAG('A', 'F', 'N', 'C');
constexpr uint32_t LWK_SGL_TAG_RESOURCES = LWK_TAG('A', 'F', 'R', 'C');
constexpr uint32_t LWK_SGL_TAG_NAMES = LWK_TAG('F', 'L', 'N', 'M');
constexpr uint32_t LWK_SGL_MAGIC = 0x77CE54B1u;

// A behaviour record (40 bytes), chained.
struct LwkSglBehaviour {
    uint32_t typeId;
    uint32_t slotWord;
    float startFrame;
    float startFrameMax; // above 0: the start frame is drawn between startFrame and this + 1
    float endFrame;
    float endFrameMax;
    uint32_t spare;
    int32_t essenceIndex; // which essence the behaviour works on; -1 none or the default
    Rel32<LwkSglBehaviour> next;
    Rel32<void> params;
};
static_assert(sizeof(LwkSglBehaviour) == 40, "behaviour records are 40 bytes");

// A behaviour list: the first record of a chain and how many records it holds.
struct LwkSglBehaviourList {
    Rel32<LwkSglBehaviour> first;
    uint32_t count;
};
static_assert(sizeof(LwkSglBehaviourList) == 8, "behaviour lists are 8 bytes");

// A state record (32 bytes).
struct LwkSglState {
    int32_t stateId;
    uint8_t flags; // bit 0: entering resets the core time; bit 1: replace a carried matrix
    uint8_t spare0[3];
    uint32_t carryOver;    // 0 drop, 1 translation only, else the whole matrix
    int32_t requiredState; // -1 = any
    int32_t followState;   // -1 = none
    Rel32<LwkSglBehaviour> behaviours;
    int32_t behaviourCount;
    uint32_t spare1;
};
static_assert(sizeof(LwkSglState) == 32, "state records are 32 bytes");

// A core record: the core type id and the word handed to the forester root.
struct LwkSglCore {
    uint32_t typeId;
    uint32_t word;
};

// A node record (96 bytes). Words +16, +48 and +88 belong to the kernel's readers.
struct LwkSpangleNodeData {
    uint32_t typeId;
    int32_t nodeId;
    uint32_t flags;
    int32_t blendMode;
    uint32_t word16;
    int32_t coordInherit;
    int32_t translationOnly;
    int32_t coordTargetIndex;
    uint32_t coordTargetKey;
    int32_t patternOffset;
    int32_t drawLayer;
    int32_t sortPriority;
    uint32_t word48;
    int32_t defaultState; // -1 = none
    Rel32<LwkSglCore> core;
    Rel32<LwkEssenceRef> essences;
    Rel32<LwkSglState> states;
    uint32_t stateCount;
    Rel32<LwkSglBehaviourList> firstBehaviours;
    Rel32<LwkSglBehaviourList> lastBehaviours;
    Rel32<LwkSpangleNodeData> firstChild;
    Rel32<LwkSpangleNodeData> nextSibling;
    uint32_t word88;
    Rel32<void> typeData;
};
static_assert(sizeof(LwkSpangleNodeData) == 96, "node records are 96 bytes");

// Payload of "AFNC".
struct LwkSglNodeTable {
    uint32_t magic;
    Rel32<LwkSpangleNodeData> nodes; // contiguous
    Rel32<Rel32<const char>> names;  // one text per node, in node order
    uint32_t count;
};
static_assert(sizeof(LwkSglNodeTable) == 16, "the node table header is 16 bytes");

// A resource entry (16 bytes).
struct LwkSglResourceEntry {
    Rel32<uint8_t> data; // null: not embedded
    uint32_t size;
    Rel32<const char> path;
    Rel32<const char> fileName;
};
static_assert(sizeof(LwkSglResourceEntry) == 16, "resource entries are 16 bytes");

// Payload of "AFRC".
struct LwkSglResourceTable {
    uint32_t magic;
    Rel32<LwkSglResourceEntry> entries; // contiguous
    uint32_t count;
};
static_assert(sizeof(LwkSglResourceTable) == 12, "the resource table header is 12 bytes");

// Release operation of a loaded resource object: (object, data, size, path), the registry's.
using LwkSglRelease = LwkEscRelease;

// One group's replacement of a resource.
struct LwkSglGroupResource {
    int32_t groupId;
    void* object;
    void* data;
    uint32_t size;
    LwkSglRelease release;
    LwkSglGroupResource* previous;
    LwkSglGroupResource* next;
};

// Run-time state of one resource; lives in the data control's allocation.
struct LwkSglResourceState {
    void* object; // made from the embedded data
    void* data;
    uint32_t size;
    LwkSglRelease release;
    int32_t resourceId;  // -1 = unbound
    void* virtualObject; // made from data supplied at run time; takes precedence
    uint32_t essenceTypeId;
    void* virtualData;
    uint32_t virtualSize;
    LwkSglRelease virtualRelease;
    int32_t bindCount; // nodes that bound it (each node counts once)
    const char* path;
    const char* fileName;
    LwkSglGroupResource* groups;
    uint32_t objectTypeId; // the essence type `object` was made for
};

// Flag bits of LwkSglDataControl (besides LWK_BASE_FAILED).
enum : uint16_t {
    LWK_SGL_READY = 0x000C,
};

class LwkSglDataControl : public LwkBase {
public:
    // Kind 1: the tables of a file read in place. `first` is a "FILS" chunk, or an "AFNC" chunk
    // with `second` its "AFRC" chunk; `size` is the byte count of the data that starts at `first`
    // (both chunks lie in it). Fails (flag bit 1, no states, nothing loaded) for a file that does
    // not pass the checks, a missing table or a wrong magic.
    LwkSglDataControl(void* first, void* second, size_t size);
    // Kind 2: an empty resource table of `count` zeroed entries (no magic) and no node table.
    // Count 0 fails.
    explicit LwkSglDataControl(uint32_t resourceCount);
    // Unbinds every node, releasing what the last user bound; frees the states (and, kind 2, the
    // table).
    ~LwkSglDataControl() override;

    LwkSglDataControl(const LwkSglDataControl&) = delete;
    LwkSglDataControl& operator=(const LwkSglDataControl&) = delete;

    int32_t GetKind() const { return m_kind; }
    LwkSglNodeTable* GetNodeTable() const { return m_pNodeTable; }
    LwkSglResourceTable* GetResourceTable() const { return m_pResourceTable; }

    // 0 without a node table.
    uint32_t GetNodeCount() const;
    // Null when the index is not below the count.
    LwkSpangleNodeData* GetNode(uint32_t index) const;
    // The node's name text, or null.
    const char* GetNodeName(uint32_t index) const;
    // 1 when [start, start + size) lies inside the payload of the node table's chunk (where the
    // records and their parameter blocks are), else 0 (also without a node table, for a null
    // start or a range that wraps).
    int ContainsRange(const void* start, size_t size) const;
    // The bytes of the node table's payload from the address to its end; 0 outside it (also
    // without a node table or for a null address).
    uint32_t BytesFrom(const void* address) const;

    // 0 without a table.
    uint32_t GetResourceCount() const;
    // Null when out of range.
    const char* GetResourcePath(uint32_t index) const;
    const char* GetResourceFileName(uint32_t index) const;
    // -1 when out of range.
    int32_t GetResourceId(uint32_t index) const;
    int IsResourceBound(uint32_t index) const;
    // The state of a resource, or null when out of range or without states.
    const LwkSglResourceState* GetResourceState(uint32_t index) const;

    // Entry lookups for essences: null or 0 without tables or states, for a null reference, an
    // entry index not below the reference's count or a resource index not below the resource
    // count. The current group's replacement is preferred when it has an object.
    // Null when the entry's object was made for another essence type (two essences of different
    // types sharing one resource): an object is only ever handed to the type it was made for.
    void* GetEntryObject(const LwkEssenceRef* ref, uint32_t entry) const;
    void* GetEntryData(const LwkEssenceRef* ref, uint32_t entry) const;
    uint32_t GetEntrySize(const LwkEssenceRef* ref, uint32_t entry) const;
    const char* GetEntryFileName(const LwkEssenceRef* ref, uint32_t entry) const;

    int32_t GetCurrentGroup() const { return m_currentGroup; }
    void SetCurrentGroup(int32_t group) { m_currentGroup = group; }

    // Binding operations: 1 on success, 0 for bad arguments or a missing table; 1 at once for a
    // table of 0 resources.
    //
    // Every bound resource whose file the server holds under its id (no group) gets a virtual
    // object made from that file. The new object is made first; only when the loader accepts the
    // file is the old object released. A rejected file leaves the old object in place.
    int BindResources(LwkResourceServer* server);
    int BindGroupResources(int32_t group, LwkResourceServer* server);
    int AddGroupResource(int32_t group, int32_t resourceId, void* data, uint32_t size);
    int RemoveGroup(int32_t group);
    // Replaces the object of every state of `resourceId` by one loaded from `data` in the same way:
    // a replacement the loader refuses leaves that state's objects untouched and the call answers 0.
    int SetVirtualResource(int32_t resourceId, void* data, uint32_t size);
    int RestoreResource(int32_t resourceId);
    // `chunk` is an "AFRC" chunk in a container of `size` bytes; it must pass the checks and match
    // the current table's resource count.
    int MergeResourceTable(void* chunk, size_t size);
    int AdoptVirtualResources(void** objects, void** data, const uint32_t* sizes,
                              const LwkSglRelease* releases, uint32_t count);
    // Queues the files of bound resources that have neither embedded nor virtual data. A path
    // from the data that is absolute, has a scheme ("file://") or a ".." component is not
    // requested; a log line names it.
    int RequestResourceFiles(LwkResourceServer* server, const char* directory);
    // Prints every resource's state to the tool console.
    void DumpResources() const;

    // The fixed-up flag of a model-library image among the resource data: the owners' record of
    // whether the bytes at `data` were fixed up in place (kept beside the entries, never in the
    // bytes). Every entry naming those bytes, in this data control or another one alive, shares
    // one flag. Null for data that no entry names (run-time replacements belong to whoever
    // supplied them) or without states.
    bool* GetFixedUpFlag(const void* data) const;
    // 1 when resource `index` names data whose flag is set, else 0.
    int IsResourceFixedUp(uint32_t index) const;
    // While a data control hands resource data to a loader: that data control's flag for `data`
    // (GetFixedUpFlag); null at any other time. Loaders of model-library images fix them up only
    // through it.
    static bool* LoadingFixedUpFlag(const void* data);

    // 1 for an "AFNC" or "AFRC" chunk, lying in a container of `size` bytes that passes the checks,
    // whose payload begins with the magic (its pointers are rebased as a side effect); else 0.
    static int IsSpangleDataChunk(void* chunk, size_t size);

private:
    bool Load(void* first, void* second, size_t size);
    bool AllocStates();
    // `counted[r]` holds the number (from 1) of the last node that counted resource r.
    void BindNode(const LwkSpangleNodeData* node, uint32_t number, uint32_t* counted);
    void UnbindNode(const LwkSpangleNodeData* node, uint32_t number, uint32_t* counted);
    void ResetState(LwkSglResourceState* state);
    void FreeGroups(LwkSglResourceState* state);
    const LwkSglResourceState* EntryState(const LwkEssenceRef* ref, uint32_t entry,
                                          const LwkSglGroupResource** group) const;
    bool AppendGroup(LwkSglResourceState* state, int32_t group, void* data, uint32_t size);
    // The registry's loader for `data`, with this data control published to LoadingFixedUpFlag.
    void* LoadObject(uint32_t typeId, void* data, uint32_t size, const char* path, LwkSglRelease* release);
    // Resource `index` now names `data`, and shares its flag with every other entry naming it.
    void RebindFixedUp(uint32_t index, const void* data);

    static LwkSglFixedUpRecord* AcquireFixedUp(const void* data);
    static void ReleaseFixedUp(LwkSglFixedUpRecord* record);

    int32_t m_kind;
    LwkSglNodeTable* m_pNodeTable;
    LwkSglResourceTable* m_pResourceTable;
    LwkSglResourceState* m_pStates;
    LwkSglFixedUpRecord** m_pFixedUp; // one per resource entry (null: no data), beside the states
    int32_t m_currentGroup;
    const uint8_t* m_pNodeChunk; // the node table's chunk, for ContainsRange
};

// Path checks of RequestResourceFiles: true for a path that may be requested (relative, no scheme,
// no ".." component).
bool LwkSglIsSafeDataPath(const char* path);
