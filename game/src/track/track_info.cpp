/*
 * Keeps track objects in a binary search tree keyed by run distance and answers closed-range
 * queries over it. Adding, moving, removing and pruning only relink heap nodes that the tree's
 * node list owns, so a node dropped from the tree stays allocated until the destructor. Bulk
 * changes flatten the tree into an in-order list, filter it and rebuild it balanced from the
 * middle outwards. The find, any and collect methods fill in a query record and pass it to one
 * shared walk, which leaves lists in the tree that are then copied out. That walk and the move
 * search share one queue member, so neither may run inside the other.
 */
#include "track/track_info.h"

#include <algorithm>

namespace {

constexpr int32_t kRebalanceEvery = 16;
// Hit lists up to this size are sorted in place without a scratch buffer.
constexpr size_t kInsertionSortMax = 32;

// Appends the nodes in ascending distance, running down each left spine before emitting a node and
// turning right. A null root appends nothing.
void InOrder(TrackObjectNode* node, std::vector<TrackObjectNode*>* out) {
    // Iterative: a tree built from increasing insertions between rebalances can be deep.
    std::vector<TrackObjectNode*> stack;
    TrackObjectNode* cur = node;
    while (cur != nullptr || !stack.empty()) {
        while (cur != nullptr) {
            stack.push_back(cur);
            cur = cur->left;
        }
        cur = stack.back();
        stack.pop_back();
        out->push_back(cur);
        cur = cur->right;
    }
}

// Builds from the half-open range lo to hi, which must already be in distance order. The upper
// middle becomes the root: four nodes give root 2, with 1 on its left (0 below that) and 3 on its
// right. Both links of every listed node are overwritten, so stale links from the old shape need
// no clearing. Nodes of equal distance can land on either side of each other here, unlike in
// Insert.
TrackObjectNode* Build(const std::vector<TrackObjectNode*>& list, size_t lo, size_t hi) {
    if (lo >= hi) {
        return nullptr;
    }
    size_t mid = (lo + hi) / 2;
    TrackObjectNode* node = list[mid];
    node->left = Build(list, lo, mid);
    node->right = Build(list, mid + 1, hi);
    return node;
}

TrackObjectHit MakeHit(const TrackObjectNode* node) {
    TrackObjectHit hit;
    hit.distance = node->distance;
    hit.lane = node->entry.lane;
    hit.kind = node->entry.kindMask;
    hit.ownerTag = node->entry.ownerTag;
    hit.object = node->entry.object;
    return hit;
}

// Ascending by distance; equal distances keep their walk order.
void SortHits(std::vector<TrackObjectHit>* hits) {
    if (hits->size() <= kInsertionSortMax) {
        for (size_t i = 1; i < hits->size(); ++i) {
            TrackObjectHit hit = (*hits)[i];
            size_t j = i;
            // The strict comparison stops at an equal distance, so ties are never swapped and both
            // sorting paths give the same order.
            for (; j > 0 && hit.distance < (*hits)[j - 1].distance; --j) {
                (*hits)[j] = (*hits)[j - 1];
            }
            (*hits)[j] = hit;
        }
        return;
    }
    std::stable_sort(hits->begin(), hits->end(), [](const TrackObjectHit& a, const TrackObjectHit& b) {
        return a.distance < b.distance;
    });
}

} // namespace

TrackInfo::TrackInfo() = default;

TrackInfo::~TrackInfo() {
    for (TrackObjectHit& hit : m_tree.hits) {
        hit.ResetRef();
    }
    for (TrackObjectEntry& entry : m_tree.entries) {
        entry.object = nullptr;
    }
    // Deletes through the owning list rather than the tree links, because removed and pruned nodes
    // can no longer be reached from the root.
    while (!m_tree.nodes.empty()) {
        delete m_tree.nodes.back();
        m_tree.nodes.pop_back();
    }
    m_tree.root = nullptr;
}

// The node must not be linked in the tree when this is called. Its links are cleared first, since
// a moved node still points at its former subtrees.
void TrackInfo::Insert(TrackObjectNode* node) {
    node->left = nullptr;
    node->right = nullptr;
    if (m_tree.root == nullptr) {
        m_tree.root = node;
        return;
    }
    TrackObjectNode* at = m_tree.root;
    for (;;) {
        // A reference to the parent's own link, so assigning it below attaches the node without a
        // second left or right test.
        TrackObjectNode*& child = (node->distance > at->distance) ? at->right : at->left;
        if (child == nullptr) {
            child = node;
            return;
        }
        at = child;
    }
}

void TrackInfo::AddObject(const TrackObjectEntry& entry, float distance) {
    TrackObjectNode* node = new TrackObjectNode();
    node->entry = entry;
    node->distance = distance;
    m_tree.nodes.push_back(node);
    Insert(node);
    m_insertCount += 1;
    // Only additions count towards the rebalance; moves do not, and the rebuilds done by removal
    // and pruning leave the counter as it is.
    if (m_insertCount >= kRebalanceEvery) {
        std::vector<TrackObjectNode*> list;
        list.reserve(m_tree.nodes.size());
        InOrder(m_tree.root, &list);
        Rebuild(list);
        m_insertCount = 0;
    }
}

// The search goes by owner tag, which the tree is not ordered by, so it may visit every linked
// node. Kind bits and object of the stored entry stay unchanged.
void TrackInfo::MoveObject(const TrackObjectEntry& entry, float distance) {
    // Breadth first, each node beside its parent.
    std::vector<TrackObjectNode*> parents;
    m_walk.clear();
    if (m_tree.root != nullptr) {
        m_walk.push_back(m_tree.root);
        parents.push_back(nullptr);
    }
    TrackObjectNode* node = nullptr;
    TrackObjectNode* parent = nullptr;
    for (size_t head = 0; head < m_walk.size(); ++head) {
        TrackObjectNode* at = m_walk[head];
        // If several nodes share the tag, only the shallowest, leftmost one moves.
        if (at->entry.ownerTag == entry.ownerTag) {
            node = at;
            parent = parents[head];
            break;
        }
        if (at->left != nullptr) {
            m_walk.push_back(at->left);
            parents.push_back(at);
        }
        if (at->right != nullptr) {
            m_walk.push_back(at->right);
            parents.push_back(at);
        }
    }
    if (node == nullptr) {
        return;
    }

    // Unlink the node; with two children its in-order successor takes its place, which keeps
    // every other node's in-order position.
    TrackObjectNode* replacement = nullptr;
    if (node->left == nullptr) {
        replacement = node->right;
    } else if (node->right == nullptr) {
        replacement = node->left;
    } else {
        TrackObjectNode* successorParent = node;
        TrackObjectNode* successor = node->right;
        while (successor->left != nullptr) {
            successorParent = successor;
            successor = successor->left;
        }
        // A deeper successor first hands its right child to its parent, then adopts the node's
        // right subtree. Removing 10 whose right child is 20, with 15 left of 20 and 17 right of
        // 15, puts 17 under 20 and 15 in place of 10. A successor that is the direct right child
        // keeps its own right subtree.
        if (successorParent != node) {
            successorParent->left = successor->right;
            successor->right = node->right;
        }
        successor->left = node->left;
        replacement = successor;
    }
    if (parent == nullptr) {
        m_tree.root = replacement;
    } else if (parent->left == node) {
        parent->left = replacement;
    } else {
        parent->right = replacement;
    }

    // The key may change only once the node is unlinked, as the tree's order depends on it.
    node->distance = distance;
    node->entry.lane = entry.lane;
    Insert(node);
}

void TrackInfo::RemoveObjectsOfOwner(int32_t ownerTag) {
    std::vector<TrackObjectNode*> list;
    InOrder(m_tree.root, &list);
    // The filter keeps the remaining nodes in relative order, which the rebuild relies on.
    list.erase(std::remove_if(list.begin(), list.end(),
                              [ownerTag](const TrackObjectNode* n) { return n->entry.ownerTag == ownerTag; }),
               list.end());
    Rebuild(list);
}

void TrackInfo::PruneBefore(float distance) {
    std::vector<TrackObjectNode*> list;
    InOrder(m_tree.root, &list);
    // The list is ascending, so everything before the first greater distance goes, including exact
    // matches: pruning 10, 20, 30 at 20 leaves 30. If nothing is greater, the tree ends up empty.
    const auto first = std::find_if(list.begin(), list.end(),
                                    [distance](const TrackObjectNode* n) { return n->distance > distance; });
    list.erase(list.begin(), first);
    Rebuild(list);
}

void TrackInfo::FindObjectsInRange(std::vector<TrackObjectHit>* out, float from, float to, int32_t kindMask,
                                   int32_t lane) {
    TrackObjectQuery query;
    query.op = TRACKQ_HITS_KIND_LANE;
    query.kindMask = kindMask;
    query.lane = lane;
    Query(from, to, query);
    if (out != nullptr) {
        *out = m_tree.hits;
    }
}

void TrackInfo::FindKind1024InRange(std::vector<TrackObjectHit>* out, float from, float to) {
    TrackObjectQuery query;
    query.op = TRACKQ_HITS_KIND;
    query.kindMask = TRACK_KIND_RING;
    Query(from, to, query);
    if (out != nullptr) {
        *out = m_tree.hits;
    }
}

bool TrackInfo::AnyObjectInRange(float from, float to, int32_t kindMask, int32_t lane) {
    TrackObjectQuery query;
    query.op = TRACKQ_ANY_KIND_LANE;
    query.kindMask = kindMask;
    query.lane = lane;
    return Query(from, to, query);
}

bool TrackInfo::AnyOfKindInRange(float from, float to, int32_t kindMask) {
    TrackObjectQuery query;
    query.op = TRACKQ_ANY_KIND;
    query.kindMask = kindMask;
    return Query(from, to, query);
}

// A radius of 5 around 100 tests 95 to 105, both ends included. A negative radius inverts the
// range, which matches nothing.
bool TrackInfo::AnyOfKindAround(float distance, float radius, int32_t kindMask) {
    return AnyOfKindInRange(distance - radius, distance + radius, kindMask);
}

// Entries come out in the breadth-first order of the walk, which depends on the tree's current
// shape and not on distance.
void TrackInfo::CollectAllInRange(std::vector<TrackObjectEntry>* out, float from, float to) {
    TrackObjectQuery query;
    query.op = TRACKQ_COLLECT_ALL;
    Query(from, to, query);
    if (out != nullptr) {
        *out = m_tree.entries;
    }
}

void TrackInfo::CollectNodesInRange(std::vector<TrackObjectEntry>* out, float from, float to) {
    TrackObjectQuery query;
    query.op = TRACKQ_COLLECT_KIND;
    query.kindMask = TRACK_KIND_ENTITIES;
    Query(from, to, query);
    if (out != nullptr) {
        *out = m_tree.entries;
    }
}

void TrackInfo::CollectOfKindOnLane(std::vector<TrackObjectEntry>* out, float from, float to,
                                    int32_t kindMask, int32_t lane) {
    TrackObjectQuery query;
    query.op = TRACKQ_COLLECT_KIND_LANE;
    query.kindMask = kindMask;
    query.lane = lane;
    Query(from, to, query);
    if (out != nullptr) {
        *out = m_tree.entries;
    }
}

bool TrackInfo::Query(float from, float to, const TrackObjectQuery& query) {
    const int32_t op = query.op;
    const bool collectsHits = op == TRACKQ_HITS_KIND || op == TRACKQ_HITS_KIND_LANE;
    const bool collectsEntries =
        op == TRACKQ_COLLECT_ALL || op == TRACKQ_COLLECT_KIND || op == TRACKQ_COLLECT_KIND_LANE;
    // Only the list this operation fills is cleared, so the results of the other sort survive
    // until their own next query.
    if (collectsHits) {
        m_tree.hits.clear();
    }
    if (collectsEntries) {
        m_tree.entries.clear();
    }
    bool any = false;
    m_walk.clear();
    if (m_tree.root != nullptr) {
        m_walk.push_back(m_tree.root);
    }
    // Indexed because the loop appends to the queue it is reading, which may reallocate it.
    for (size_t head = 0; head < m_walk.size(); ++head) {
        const TrackObjectNode* node = m_walk[head];
        if (from <= node->distance && node->distance <= to) {
            const bool kind = (node->entry.kindMask & query.kindMask) != 0;
            const bool lane = kind && node->entry.lane == query.lane;
            switch (op) {
            case TRACKQ_COLLECT_ALL:
                m_tree.entries.push_back(node->entry);
                break;
            case TRACKQ_ANY_KIND:
                any = any || kind;
                break;
            case TRACKQ_COLLECT_KIND:
                if (kind) {
                    m_tree.entries.push_back(node->entry);
                }
                break;
            case TRACKQ_ANY_KIND_LANE:
                any = any || lane;
                break;
            case TRACKQ_COLLECT_KIND_LANE:
                if (lane) {
                    m_tree.entries.push_back(node->entry);
                }
                break;
            case TRACKQ_HITS_KIND:
                if (kind) {
                    m_tree.hits.push_back(MakeHit(node));
                }
                break;
            case TRACKQ_HITS_KIND_LANE:
                if (lane) {
                    m_tree.hits.push_back(MakeHit(node));
                }
                break;
            default:
                break;
            }
        }
        // Both descents include equality because a rebuild can leave equal distances on either
        // side. Subtrees that cannot reach the range are skipped: with a range starting at 20, a
        // node at 10 has nothing useful on its left.
        if (from <= node->distance && node->left != nullptr) {
            m_walk.push_back(node->left);
        }
        if (to >= node->distance && node->right != nullptr) {
            m_walk.push_back(node->right);
        }
    }
    if (collectsHits) {
        SortHits(&m_tree.hits);
        return !m_tree.hits.empty();
    }
    if (collectsEntries) {
        return !m_tree.entries.empty();
    }
    return any;
}

// The list must be in ascending distance order; an empty one leaves a null root.
void TrackInfo::Rebuild(const std::vector<TrackObjectNode*>& inOrder) {
    m_tree.root = Build(inOrder, 0, inOrder.size());
}
