// The per-stage index of everything registered along the run: entries with a run distance, a
// lane, kind bits and an owner tag, kept in a binary search tree keyed by distance that is
// rebuilt balanced after every sixteenth insertion. The stage manager owns one per stage.
// Main thread only.
#pragma once

#include <cstdint>
#include <vector>

// Kind bit of the stage manager's track events.
constexpr int32_t TRACK_KIND_EVENT = 0x400;

// One registered object, passed by value. The object is not owned.
struct TrackObjectEntry {
    int32_t lane = -1;      // 0..2, -1 when unset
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

// A query result.
struct TrackObjectHit {
    float distance = 0.0f;
    int32_t lane = -1;
    int32_t kind = 0;      // the entry's kind bits
    int32_t ownerTag = 0;
    void* object = nullptr;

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
    TRACKQ_COLLECT_ALL = 1,
    TRACKQ_ANY_KIND = 2,
    TRACKQ_COLLECT_KIND = 4,
    TRACKQ_ANY_KIND_LANE = 8,
    TRACKQ_COLLECT_KIND_LANE = 16,
    TRACKQ_HITS_KIND = 32,
    TRACKQ_HITS_KIND_LANE = 64,
};

struct TrackObjectQuery {
    int32_t op = 0;
    int32_t kindMask = 0;
    int32_t lane = -1;
};

struct TrackObjectTree {
    std::vector<TrackObjectHit> hits;
    std::vector<TrackObjectEntry> entries;
    std::vector<TrackObjectNode*> nodes;  // every node ever added; owned
    TrackObjectNode* root = nullptr;
};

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
    // distance and the entry's lane; the tree is not re-sorted. Nothing when no node matches.
    void MoveObject(const TrackObjectEntry& entry, float distance);
    // Rebuilds the tree, balanced, without the nodes of `ownerTag` (they stay allocated).
    void RemoveObjectsOfOwner(int32_t ownerTag);
    // The entries of kind TRACK_KIND_EVENT with from <= distance <= to, ascending by distance.
    void FindKind1024InRange(std::vector<TrackObjectHit>* out, float from, float to);

    // Runs a range query: a boolean op answers whether a node matched; the hit ops fill the hit
    // list (sorted by distance), the collect ops the entry list. Unknown ops record nothing.
    bool Query(float from, float to, const TrackObjectQuery& query);

    const TrackObjectTree& GetTree() const { return m_tree; }
    const TrackObjectNode* GetRoot() const { return m_tree.root; }
    int32_t GetInsertCount() const { return m_insertCount; }

private:
    void Rebuild(const std::vector<TrackObjectNode*>& inOrder);

    TrackObjectTree m_tree;
    int32_t m_insertCount = 0;
};
