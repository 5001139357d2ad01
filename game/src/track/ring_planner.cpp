/*
 * Turns ring marks collected step by step into ring placements by way of layered graphs. BeginStep
 * commits the step before it; CommitStep adds that step as a layer to the open graph or, when it
 * has no rings, closes the graph so that later rings start a new one. Finish then runs its passes
 * in a fixed order, since EmitPlacements reads the masks NumberGraph wrote and the heights
 * HeightPass wrote. Node heights are fractions of the arc's height until EmitPlacements scales
 * them.
 */
#include "track/ring_planner.h"

#include "app/game_math.h"

#include <algorithm>
#include <cstring>
#include <unordered_map>

JumpArc MakeJumpArc(float length, float height, float factor) {
    JumpArc arc;
    arc.length = length;
    arc.height = height;
    arc.span = length * factor;
    return arc;
}

// x is mapped to c in 0..1 and then to k in -1..1, so the height follows a parabola with its top
// at half the span. With span 12 and height 2, x = 3 gives c = 0.25, k = -0.5 and a height of 1.5.
float JumpArcHeight(const JumpArc& arc, float x) {
    const float u = RemapClamped(x, 0.0f, arc.span, 0.0f, arc.length);
    if (arc.length <= 0.0f) {
        return 0.0f;
    }
    const float c = std::clamp(u / arc.length, 0.0f, 1.0f);
    const float k = 2.0f * c - 1.0f;
    return (1.0f - k * k) * arc.height;
}

// Each node sits in exactly one layer and is freed once; the predecessor and successor lists only
// borrow nodes.
RingGraph::~RingGraph() {
    for (auto& layer : layers) {
        for (RingNode* node : layer) {
            delete node;
        }
    }
}

namespace {

constexpr int kNoLink = -1;

// Transition cost between two positions of consecutive steps; kNoLink when they do not link.
int TransitionCost(const RingNode& from, const RingNode& to) {
    const int d = std::abs(from.lane.value - to.lane.value);
    const bool sameHeight = from.IsAir() == to.IsAir();
    if (d == 0) {
        return sameHeight ? 0 : 1;
    }
    // A neighbouring lane links only at the same height, so a row can change lane or height
    // between two steps but not both.
    if (d == 1) {
        return sameHeight ? 2 : kNoLink;
    }
    return kNoLink;
}

void Link(RingNode* from, RingNode* to) {
    from->successors.push_back(to);
    ++from->successorCount;
    to->predecessors.push_back(from);
    ++to->predecessorCount;
}

// The Part's numbering: bit `first` for a path end, the range of the successors' bits for the
// others. Only called on graphs of at most kMaxNumberedPaths paths.
uint32_t NumberPaths(RingNode* node, uint32_t first) {
    if (node->successors.empty()) {
        node->pathMask |= 1u << (first % 32u);
        return 1;
    }
    // A node shared by several paths is visited once per path and gathers the bits of each visit.
    // For a fork into two path ends with first = 4, the ends get bits 4 and 5, the node gets both
    // (0x30), and the answer 2 moves the caller on to bit 6.
    uint32_t index = first;
    for (RingNode* next : node->successors) {
        index += NumberPaths(next, index);
    }
    for (uint32_t bit = first; bit < index; ++bit) {
        node->pathMask |= 1u << (bit % 32u);
    }
    return index - first;
}

bool AnyAir(const std::list<RingNode*>& nodes) {
    for (const RingNode* n : nodes) {
        if (n->IsAir()) {
            return true;
        }
    }
    return false;
}

// One spread from `origin`, layer by layer: every node it reaches lies the same number of steps
// from the origin, so each is written once.
void Spread(RingNode* origin, float x, float stepLength, const JumpArc& arc, bool forward) {
    // The arc needs a height other than 0. With span 12, a step of 3 and a forward start at x = 6,
    // the origin gets 1.0, the next layers 0.75 at x = 9 and 0 at x = 12, and x = 15 ends the
    // spread.
    const float inverseHeight = 1.0f / arc.height;
    std::vector<RingNode*> frontier{origin};
    std::vector<RingNode*> next;
    while (!frontier.empty()) {
        for (RingNode* node : frontier) {
            node->height = JumpArcHeight(arc, x) * inverseHeight;
        }
        x = forward ? x + stepLength : x - stepLength;
        if (forward ? (x > arc.span) : (x < 0.0f)) {
            return;
        }
        next.clear();
        for (RingNode* node : frontier) {
            for (RingNode* n : forward ? node->successors : node->predecessors) {
                if (std::find(next.begin(), next.end(), n) == next.end()) {
                    next.push_back(n);
                }
            }
        }
        frontier.swap(next);
    }
}

int32_t ModelIdOf(const SplineTracker& tracker) {
    const TrackRunPiece* piece = tracker.GetRunPiece();
    return piece != nullptr ? piece->GetModelId() : -1;
}

bool HasPlacement(const RingPlacementList& list, float distance, int32_t lane) {
    for (const RingPlacement& p : list) {
        if (p.runDistance == distance && p.lane == lane) {
            return true;
        }
    }
    return false;
}

} // namespace

RingPlanner::RingPlanner() { std::memset(m_stepValues, 0, sizeof(m_stepValues)); }

RingPlanner::~RingPlanner() = default;

void RingPlanner::BeginStep(TrackLane lane, const SplineTracker& tracker) {
    // Has to come first: it reads the marks, lane and tracker that the lines below overwrite.
    CommitStep();
    std::memset(m_stepValues, 0, sizeof(m_stepValues));
    m_stepLane = lane;
    m_stepTracker = tracker;
    m_stepHasRings = 0;
    m_stepStarted = 1;
}

void RingPlanner::SetGroundRing(int lane) {
    if (m_stepStarted == 0 || lane < 0 || lane > 2) {
        return;
    }
    m_stepValues[lane][0] = 1;
    m_stepHasRings = 1;
}

void RingPlanner::SetAirRing(int lane) {
    if (m_stepStarted == 0 || lane < 0 || lane > 2) {
        return;
    }
    m_stepValues[lane][1] = 1;
    m_stepHasRings = 1;
}

void RingPlanner::CommitStep() {
    if (m_stepStarted == 0) {
        return;
    }
    if (m_stepHasRings == 0) {
        if (!m_graphs.empty()) {
            m_graphs.back()->open = 0;
        }
        return;
    }
    if (m_graphs.empty() || m_graphs.back()->open == 0) {
        m_graphs.push_back(std::make_unique<RingGraph>());
    }
    AddLayer(m_graphs.back().get());
    // A step is committed once.
    m_stepHasRings = 0;
    m_stepStarted = 0;
}

void RingPlanner::AddLayer(RingGraph* graph) {
    std::list<RingNode*> layer;
    // Nodes are made lane by lane, ground before air, and this order decides which path gets which
    // bit in NumberGraph.
    for (int lane = 0; lane < 3; ++lane) {
        for (int air = 0; air < 2; ++air) {
            if (m_stepValues[lane][air] == 0) {
                continue;
            }
            RingNode* node = new RingNode();
            node->lane = TrackLane(lane);
            node->height = air != 0 ? 1.0f : 0.0f;
            layer.push_back(node);
        }
    }
    if (!graph->layers.empty()) {
        // Only cost 2 can tie, so a fork arises when a ring on lane 1 finds rings of its height on
        // lanes 0 and 2 and none on its own lane. A node without a link ends its path here, and a
        // new node that nothing links to starts one.
        for (RingNode* from : graph->layers.back()) {
            int best = kNoLink;
            for (RingNode* to : layer) {
                const int cost = TransitionCost(*from, *to);
                if (cost != kNoLink && (best == kNoLink || cost < best)) {
                    best = cost;
                }
            }
            if (best == kNoLink) {
                continue;
            }
            for (RingNode* to : layer) {
                if (TransitionCost(*from, *to) == best) {
                    Link(from, to);
                }
            }
        }
    }
    graph->layers.push_back(std::move(layer));
    graph->trackers.push_back(m_stepTracker);
    graph->lanes.push_back(m_stepLane);
}

void RingPlanner::NumberGraph(RingGraph* graph) {
    // Path counts once per node, from the last layer back; saturated above the numbered range.
    constexpr uint64_t kSaturated = uint64_t(kMaxNumberedPaths) + 1;
    std::unordered_map<const RingNode*, uint64_t> counts;
    // Counting first keeps NumberPaths, which walks every path separately, away from graphs where
    // forks multiply. Ground rings on lane 1, then on 0 and 2, then on 1 again double the paths:
    // five such forks give 32 and are numbered, six give 64 and saturate at 33.
    uint64_t total = 0;
    for (auto layer = graph->layers.rbegin(); layer != graph->layers.rend(); ++layer) {
        for (RingNode* node : *layer) {
            uint64_t count = 0;
            if (node->successors.empty()) {
                count = 1;
            } else {
                for (const RingNode* next : node->successors) {
                    count = std::min(kSaturated, count + counts[next]);
                }
            }
            counts[node] = count;
            // A path can start in any layer, not only the first, so every node without
            // predecessors adds its count.
            if (node->predecessors.empty()) {
                total = std::min(kSaturated, total + count);
            }
        }
    }
    if (total > kMaxNumberedPaths) {
        for (auto& layer : graph->layers) {
            for (RingNode* node : layer) {
                node->pathMask = 0xFFFFFFFFu;
            }
        }
        return;
    }
    uint32_t start = 0;
    for (auto& layer : graph->layers) {
        for (RingNode* node : layer) {
            if (node->predecessors.empty()) {
                start += NumberPaths(node, start);
            }
        }
    }
}

void RingPlanner::HeightPass(RingGraph* graph, const JumpArc& arc, float stepLength) {
    const float half = arc.span * 0.5f;
    for (auto& layer : graph->layers) {
        for (RingNode* node : layer) {
            // Read once, since the first Spread rewrites the height that IsAir tests.
            const bool air = node->IsAir();
            // The first air node of a run shapes the rise before it and the last one the fall
            // after it; air nodes between them start no spread.
            if (air && !node->predecessors.empty() && !AnyAir(node->predecessors)) {
                Spread(node, half, stepLength, arc, false);
            }
            if (air && !node->successors.empty() && !AnyAir(node->successors)) {
                Spread(node, half, stepLength, arc, true);
            }
        }
    }
}

void RingPlanner::EmitPlacements(RingGraph* graph, size_t layerIndex, const JumpArc& arc,
                                 RingPlacementList* result) {
    SplineTracker& tracker = graph->trackers[layerIndex];
    for (RingNode* node : graph->layers[layerIndex]) {
        const float h = node->height * arc.height;
        if (node->predecessors.empty()) {
            // Lanes can differ in segment length, so after the lane change Move(0) settles the
            // knot and piece for the new lane before the transform is read.
            tracker.SetLane(node->lane.value);
            tracker.Move(0.0f);
            RingPlacement placement;
            placement.height = h;
            placement.pathMask = node->pathMask;
            placement.runDistance = tracker.GetRunDistance();
            placement.lane = node->lane.value;
            tracker.GetTransform(&placement.localMatrix);
            placement.pieceModelId = ModelIdOf(tracker);
            if (!HasPlacement(*result, placement.runDistance, placement.lane)) {
                result->push_back(placement);
            }
            continue;
        }
        // The ring sits midway between its own lane and the previous node's: coming from lane 0 to
        // lane 1 it is placed halfway across. It keeps its own lane number, and its mask holds
        // only the paths that run through both nodes.
        for (RingNode* previous : node->predecessors) {
            ZeMatrix own;
            ZeMatrix other;
            tracker.SetLane(node->lane.value);
            tracker.Move(0.0f);
            tracker.GetTransform(&own);
            const float distance = tracker.GetRunDistance();
            tracker.SetLane(previous->lane.value);
            tracker.Move(0.0f);
            tracker.GetTransform(&other);
            RingPlacement placement;
            placement.height = h;
            placement.pathMask = node->pathMask & previous->pathMask;
            placement.runDistance = distance;
            placement.lane = node->lane.value;
            MatLerp(&placement.localMatrix, &own, 0.5f, &other);
            placement.pieceModelId = ModelIdOf(tracker);
            if (!HasPlacement(*result, placement.runDistance, placement.lane)) {
                result->push_back(placement);
            }
        }
    }
}

void RingPlanner::Finish(RingPlacementList* result, const JumpArc& arc, float stepLength) {
    // Comes before the null check, so the last step joins its graph even when no result is wanted.
    CommitStep();
    if (result == nullptr) {
        return;
    }
    for (auto& graph : m_graphs) {
        NumberGraph(graph.get());
        HeightPass(graph.get(), arc, stepLength);
        for (size_t i = 0; i < graph->layers.size(); i += 2) {
            EmitPlacements(graph.get(), i, arc, result);
        }
    }
}

RingSequence::RingSequence() : SceneObj(nullptr) { std::memset(m_bitCounts, 0, sizeof(m_bitCounts)); }

void RingSequence::AddRing(uint32_t mask) {
    ++m_ringsLeft;
    ++m_ringsAdded;
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask >> bit) & 1u) {
            ++m_bitCounts[bit];
        }
    }
}

// Needs the mask the ring was added with, or the bit counters no longer match the rings.
// m_ringsAdded is left alone, so the difference of the two totals is the number of rings taken
// out.
void RingSequence::RemoveRing(uint32_t mask) {
    --m_ringsLeft;
    for (int bit = 0; bit < 32; ++bit) {
        if ((mask >> bit) & 1u) {
            --m_bitCounts[bit];
        }
    }
}
