#include "track/track_info.h"

#include <algorithm>
#include <deque>

namespace {

constexpr int32_t kRebalanceEvery = 16;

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

} // namespace

TrackInfo::TrackInfo() = default;

TrackInfo::~TrackInfo() {
    for (TrackObjectHit& hit : m_tree.hits) {
        hit.ResetRef();
    }
    for (TrackObjectEntry& entry : m_tree.entries) {
        entry.object = nullptr;
    }
    while (!m_tree.nodes.empty()) {
        delete m_tree.nodes.back();
        m_tree.nodes.pop_back();
    }
    m_tree.root = nullptr;
}

void TrackInfo::AddObject(const TrackObjectEntry& entry, float distance) {
    TrackObjectNode* node = new TrackObjectNode();
    node->entry = entry;
    node->distance = distance;
    m_tree.nodes.push_back(node);
    if (m_tree.root == nullptr) {
        m_tree.root = node;
    } else {
        TrackObjectNode* at = m_tree.root;
        for (;;) {
            TrackObjectNode*& child = (distance > at->distance) ? at->right : at->left;
            if (child == nullptr) {
                child = node;
                break;
            }
            at = child;
        }
    }
    m_insertCount += 1;
    if (m_insertCount >= kRebalanceEvery) {
        std::vector<TrackObjectNode*> list;
        InOrder(m_tree.root, &list);
        Rebuild(list);
        m_insertCount = 0;
    }
}

void TrackInfo::MoveObject(const TrackObjectEntry& entry, float distance) {
    std::deque<TrackObjectNode*> queue;
    if (m_tree.root != nullptr) {
        queue.push_back(m_tree.root);
    }
    while (!queue.empty()) {
        TrackObjectNode* node = queue.front();
        queue.pop_front();
        if (node->entry.ownerTag == entry.ownerTag) {
            node->distance = distance;
            node->entry.lane = entry.lane;
            return;
        }
        if (node->left != nullptr) {
            queue.push_back(node->left);
        }
        if (node->right != nullptr) {
            queue.push_back(node->right);
        }
    }
}

void TrackInfo::RemoveObjectsOfOwner(int32_t ownerTag) {
    std::vector<TrackObjectNode*> list;
    InOrder(m_tree.root, &list);
    list.erase(std::remove_if(list.begin(), list.end(),
                              [ownerTag](const TrackObjectNode* n) { return n->entry.ownerTag == ownerTag; }),
               list.end());
    Rebuild(list);
}

void TrackInfo::FindKind1024InRange(std::vector<TrackObjectHit>* out, float from, float to) {
    TrackObjectQuery query;
    query.op = TRACKQ_HITS_KIND;
    query.kindMask = TRACK_KIND_EVENT;
    Query(from, to, query);
    if (out != nullptr) {
        *out = m_tree.hits;
    }
}

bool TrackInfo::Query(float from, float to, const TrackObjectQuery& query) {
    const int32_t op = query.op;
    const bool collectsHits = op == TRACKQ_HITS_KIND || op == TRACKQ_HITS_KIND_LANE;
    const bool collectsEntries =
        op == TRACKQ_COLLECT_ALL || op == TRACKQ_COLLECT_KIND || op == TRACKQ_COLLECT_KIND_LANE;
    if (collectsHits) {
        m_tree.hits.clear();
    }
    if (collectsEntries) {
        m_tree.entries.clear();
    }
    bool any = false;
    std::deque<TrackObjectNode*> queue;
    if (m_tree.root != nullptr) {
        queue.push_back(m_tree.root);
    }
    while (!queue.empty()) {
        TrackObjectNode* node = queue.front();
        queue.pop_front();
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
        if (from <= node->distance && node->left != nullptr) {
            queue.push_back(node->left);
        }
        if (to >= node->distance && node->right != nullptr) {
            queue.push_back(node->right);
        }
    }
    if (collectsHits) {
        std::stable_sort(m_tree.hits.begin(), m_tree.hits.end(),
                         [](const TrackObjectHit& a, const TrackObjectHit& b) { return a.distance < b.distance; });
        return !m_tree.hits.empty();
    }
    if (collectsEntries) {
        return !m_tree.entries.empty();
    }
    return any;
}

void TrackInfo::Rebuild(const std::vector<TrackObjectNode*>& inOrder) {
    m_tree.root = Build(inOrder, 0, inOrder.size());
}
