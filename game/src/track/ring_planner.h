// Ring rows: the planner that turns the ring marks of a template walk into ring placements along
// the lanes and over jump arcs, the jump arc it shares with the automatic play, and the ring
// sequence that counts the rings of one placed row. Main thread only.
//
// The planner collects steps (BeginStep, then SetGroundRing / SetAirRing for the lanes that carry
// a ring). Consecutive steps with rings form one graph of layers; each position links to the
// cheapest positions of the next step. Finish numbers the paths through every graph (up to 32;
// a graph with more paths gives every node the mask 0xFFFFFFFF), lifts the rings around air rings
// onto the jump arc, and answers the placements of the even layers.
#pragma once

#include "scene/scene_obj.h"
#include "track/spline_tracker.h"
#include "track/track_info.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <list>
#include <memory>
#include <vector>

// A jump arc: length L, height H and span S.
struct JumpArc {
    float length = 0.0f;
    float height = 0.0f;
    float span = 0.0f;
    float GetLength() const { return length; }
    float GetHeight() const { return height; }
    float GetSpan() const { return span; }
};
// {L, H, L x factor}.
JumpArc MakeJumpArc(float length, float height, float factor);
// The arc's height at distance x into the span: 0 at both ends, H at the middle; 0 when L <= 0.
float JumpArcHeight(const JumpArc& arc, float x);

// One lane position of one step. Air when the height is exactly 1.0.
struct RingNode {
    TrackLane lane;
    float height = 0.0f;
    uint32_t pathMask = 0;
    std::list<RingNode*> predecessors;
    int32_t predecessorCount = 0;
    std::list<RingNode*> successors;
    int32_t successorCount = 0;

    bool IsAir() const { return height == 1.0f; }
};

// One run of consecutive steps with rings; owns its nodes and trackers.
struct RingGraph {
    RingGraph() = default;
    ~RingGraph();
    RingGraph(const RingGraph&) = delete;
    RingGraph& operator=(const RingGraph&) = delete;

    int32_t open = 1;
    std::vector<SplineTracker> trackers;  // one per layer
    std::vector<TrackLane> lanes;         // the lane value handed in with each layer's step
    std::vector<std::list<RingNode*>> layers;
};

// One ring of the plan.
class RingPlacement {
public:
    float height = 0.0f;
    uint32_t pathMask = 0;
    float runDistance = 0.0f;
    int32_t lane = 0;
    ZeMatrix localMatrix;  // in the run piece's space
    int32_t pieceModelId = -1;  // -1 when the tracker had no run piece

    float GetHeight() const { return height; }
    uint32_t GetPathMask() const { return pathMask; }
    float GetRunDistance() const { return runDistance; }
    int32_t GetLane() const { return lane; }
    void GetLocalMatrix(ZeMatrix* out) const { *out = localMatrix; }
    int32_t GetPieceModelId() const { return pieceModelId; }
};
using RingPlacementList = std::vector<RingPlacement>;

class RingPlanner {
public:
    RingPlanner();
    ~RingPlanner();
    RingPlanner(const RingPlanner&) = delete;
    RingPlanner& operator=(const RingPlanner&) = delete;

    // Commits the step collected so far and starts a new, empty one at a copy of the tracker.
    void BeginStep(TrackLane lane, const SplineTracker& tracker);
    // Marks a ring on lane 0..2 of the current step; other lanes and calls before the first
    // BeginStep are ignored.
    void SetGroundRing(int lane);
    void SetAirRing(int lane);
    // Commits the last step and appends the placements of every graph to `result` (a placement
    // at the run distance and lane of one already in `result` is dropped). The graphs stay until
    // the planner is destroyed.
    void Finish(RingPlacementList* result, const JumpArc& arc, float stepLength);

    const std::vector<std::unique_ptr<RingGraph>>& GetGraphs() const { return m_graphs; }

    // Paths above this count share the mask 0xFFFFFFFF.
    static constexpr uint32_t kMaxNumberedPaths = 32;

private:
    void CommitStep();
    void AddLayer(RingGraph* graph);
    void NumberGraph(RingGraph* graph);
    void HeightPass(RingGraph* graph, const JumpArc& arc, float stepLength);
    void EmitPlacements(RingGraph* graph, size_t layer, const JumpArc& arc, RingPlacementList* result);

    int32_t m_stepValues[3][2];  // lane x (ground, air)
    TrackLane m_stepLane;
    SplineTracker m_stepTracker;
    int32_t m_stepHasRings = 0;
    int32_t m_stepStarted = 0;
    std::vector<std::unique_ptr<RingGraph>> m_graphs;
};

// The rings of one placed row: 32 per-bit ring counters, the rings left and the rings added.
// Rings grab the sequence while they are counted in it.
class RingSequence : public SceneObj {
public:
    RingSequence();
    // Adds one to both totals and to the counter of every set bit.
    void AddRing(uint32_t mask);
    // Takes one from the rings left and from the counter of every set bit.
    void RemoveRing(uint32_t mask);

    int32_t GetBitCount(int bit) const { return (bit >= 0 && bit < 32) ? m_bitCounts[bit] : 0; }
    int32_t GetRingsLeft() const { return m_ringsLeft; }
    int32_t GetRingsAdded() const { return m_ringsAdded; }

private:
    int32_t m_bitCounts[32];
    int32_t m_ringsLeft = 0;
    int32_t m_ringsAdded = 0;
};
