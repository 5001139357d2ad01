// The per-stage index of everything registered along the run: entries with a run distance, a
// lane, kind bits and an owner tag, kept in a binary search tree keyed by distance that is
// rebuilt balanced after every sixteenth insertion. The stage manager owns one per stage.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Kind bit of rings; the stage phases count the rings of their stretch by it.
constexpr int32_t TRACK_KIND_RING = 0x400;
// The same bit under the name the stage manager's phase counts use.
constexpr int32_t TRACK_KIND_EVENT = TRACK_KIND_RING;
// Every track entity kind below rings (spikes, clawbits, mines, walls, spike pits).
constexpr int32_t TRACK_KIND_ENTITIES = 0x3FF;

// One registered object, passed by value. A default entry is unset: lane -1, owner tag 0, no
// object, no kind bits. The object is not owned.
struct TrackObjectEntry {
    int32_t lane = -1; // 0..2, -1 when unset
    int32_t kindMask = 0;
    int32_t ownerTag = 0;
    void* object = nullptr;

    void SetLane(int32_t l) { lane = l; }
};

// One lane value handed to the lane-testing queries; -1 tests for unset lanes.
struct TrackLane {
    int32_t value = -1;
    TrackLane() = default;
    explicit TrackLane(int32_t v) : value(v) {}
    bool IsValid() const { return value >= 0 && value <= 2; }
};

// A query result. The object is not owned.
struct TrackObjectHit {
    float distance = 0.0f;
    int32_t lane = -1;
    int32_t kind = 0; // the entry's kind bits
    int32_t ownerTag = 0;
    void* object = nullptr;

    // Drops the object reference; a hit list that is let go clears every hit this way.
    void ResetRef() { object = nullptr; }
};

struct TrackObjectNode {
    TrackObjectEntry entry;
    float distance = 0.0f;
    TrackObjectNode* left = nullptr;
    TrackObjectNode* right = nullptr;
};

// Query operations of the range walk.
enum : int32_t {
    TRACKQ_COLLECT_ALL = 1,        // every entry in range
    TRACKQ_ANY_KIND = 2,           // whether an entry with a kind bit of the mask is in range
    TRACKQ_COLLECT_KIND = 4,       // the entries with a kind bit of the mask
    TRACKQ_ANY_KIND_LANE = 8,      // as 2, on the query's lane
    TRACKQ_COLLECT_KIND_LANE = 16, // as 4, on the query's lane
    TRACKQ_HITS_KIND = 32,         // hits with a kind bit of the mask
    TRACKQ_HITS_KIND_LANE = 64,    // as 32, on the query's lane
};

struct TrackObjectQuery {
    int32_t op = 0;
    int32_t kindMask = 0;
    int32_t lane = -1;
};

struct TrackObjectTree {
    std::vector<TrackObjectHit> hits;      // of the last hit query
    std::vector<TrackObjectEntry> entries; // of the last collect query
    std::vector<TrackObjectNode*> nodes;   // every node ever added; owned
    TrackObjectNode* root = nullptr;
};

// Ranges are closed: an entry at exactly `from` or `to` is in range. A lane argument matches
// entries whose lane equals it, so -1 finds the entries without a lane. Queries on an empty tree
// answer false or empty lists. The out vectors may be null (the answer is then only kept in the
// tree's lists).
class TrackInfo {
public:
    // An empty tree.
    TrackInfo();
    // Clears the object words of the collected hits and entries and deletes every node.
    virtual ~TrackInfo();

    TrackInfo(const TrackInfo&) = delete;
    TrackInfo& operator=(const TrackInfo&) = delete;

    // Inserts the entry at `distance` (equal distances go left); every sixteenth insertion
    // rebalances the tree.
    void AddObject(const TrackObjectEntry& entry, float distance);
    // The first node met (breadth first) whose owner tag equals the entry's takes the new
    // distance and the entry's lane, and is re-placed in the tree at its new distance, so later
    // queries find it there. Nothing when no node matches.
    void MoveObject(const TrackObjectEntry& entry, float distance);
    // Rebuilds the tree, balanced, without the nodes of `ownerTag` (they stay allocated).
    void RemoveObjectsOfOwner(int32_t ownerTag);
    // Rebuilds the tree, balanced, from the nodes at and after the first one (in distance order)
    // whose distance exceeds `distance`; the others stay allocated.
    void PruneBefore(float distance);

    // The entries with a kind bit of `kindMask` on `lane` in [from, to], ascending by distance
    // (the order of equal distances is unspecified).
    void FindObjectsInRange(std::vector<TrackObjectHit>* out, float from, float to, int32_t kindMask,
                            int32_t lane);
    // The rings (kind TRACK_KIND_RING) in [from, to], ascending by distance.
    void FindKind1024InRange(std::vector<TrackObjectHit>* out, float from, float to);
    // Whether an entry with a kind bit of `kindMask` on `lane` lies in [from, to].
    bool AnyObjectInRange(float from, float to, int32_t kindMask, int32_t lane);
    // Whether an entry with a kind bit of `kindMask` lies in [from, to], on any lane.
    bool AnyOfKindInRange(float from, float to, int32_t kindMask);
    // AnyOfKindInRange over [distance - radius, distance + radius].
    bool AnyOfKindAround(float distance, float radius, int32_t kindMask);
    // Every entry in [from, to], in walk order.
    void CollectAllInRange(std::vector<TrackObjectEntry>* out, float from, float to);
    // The track entities (a kind bit of TRACK_KIND_ENTITIES) in [from, to], in walk order.
    void CollectNodesInRange(std::vector<TrackObjectEntry>* out, float from, float to);
    // The entries with a kind bit of `kindMask` on `lane` in [from, to], in walk order.
    void CollectOfKindOnLane(std::vector<TrackObjectEntry>* out, float from, float to, int32_t kindMask,
                             int32_t lane);

    // Runs a range query: a boolean op answers whether a node matched; the hit ops fill the hit
    // list (sorted by distance), the collect ops the entry list, and answer whether it is not
    // empty. Unknown ops record nothing and answer false.
    bool Query(float from, float to, const TrackObjectQuery& query);

    const TrackObjectTree& GetTree() const { return m_tree; }
    const TrackObjectNode* GetRoot() const { return m_tree.root; }
    int32_t GetInsertCount() const { return m_insertCount; }

private:
    void Rebuild(const std::vector<TrackObjectNode*>& inOrder);
    void Insert(TrackObjectNode* node);

    TrackObjectTree m_tree;
    int32_t m_insertCount = 0;
    std::vector<TrackObjectNode*> m_walk; // the walks' queue, kept to spare an allocation per query
};
