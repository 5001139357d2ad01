// Small pieces for the tracker tests: pieces built in memory with their lanes' chord-sum
// distances, and run pieces holding them.
#pragma once

#include "track/spline_tracker.h"
#include "track/track_piece.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tracker_test {

inline ZeVector V(float x, float y, float z) { return ZeVector{x, y, z, 0.0f}; }

// A piece whose three lanes run through the given points (piece space), each lane shifted by
// its x offset (lane 0 at +2, lane 2 at -2); knot rotations from `rotations` when given.
inline std::unique_ptr<TrackPiece> MakePiece(const std::vector<ZeVector>& points, int shape = TRACK_SHAPE_STANDARD,
                                             const std::vector<ZeVector>& rotations = {}) {
    auto piece = std::make_unique<TrackPiece>();
    const int n = int(points.size());
    piece->knotCount = n;
    piece->shape = shape;
    piece->height = TRACK_HEIGHT_LOW;
    const float offsets[3] = {2.0f, 0.0f, -2.0f};
    for (int l = 0; l < 3; ++l) {
        TrackPieceLane& lane = piece->lanes[l];
        lane.knots = n > 0 ? new TrackKnot[n] : nullptr;
        float distance = 0.0f;
        for (int i = 0; i < n; ++i) {
            lane.knots[i].position = V(points[i].x + offsets[l], points[i].y, points[i].z);
            lane.knots[i].rotation = i < int(rotations.size()) ? rotations[i] : V(0.0f, 0.0f, 0.0f);
            if (i > 0) {
                const ZeVector& a = lane.knots[i - 1].position;
                const ZeVector& b = lane.knots[i].position;
                distance += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
            }
        }
        lane.distance = distance;
    }
    piece->outPosition = n > 0 ? points[n - 1] : V(0.0f, 0.0f, 0.0f);
    return piece;
}

// A two-knot straight of the given length along +z.
inline std::unique_ptr<TrackPiece> MakeStraight(float length) {
    return MakePiece({V(0.0f, 0.0f, 0.0f), V(0.0f, 0.0f, length)});
}

// A five-knot curve: along +z, bending to +x and rising.
inline std::unique_ptr<TrackPiece> MakeCurve() {
    return MakePiece({V(0.0f, 0.0f, 0.0f), V(0.5f, 0.0f, 6.0f), V(2.0f, 0.5f, 12.0f), V(4.5f, 1.0f, 17.0f),
                      V(8.0f, 1.0f, 21.0f)});
}

inline ZeVector3 Translation(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }
inline ZeVector3 AxisZ(const ZeMatrix& m) { return ZeVector3{m.m[8], m.m[9], m.m[10]}; }

inline void ExpectMatrixNear(const ZeMatrix& a, const ZeMatrix& b, float tolerance) {
    for (int i = 0; i < 16; ++i) EXPECT_NEAR(a.m[i], b.m[i], tolerance) << "element " << i;
}

// A tracker that shows the fields kept for subclasses.
class ProbeTracker : public SplineTracker {
public:
    float& AuxDistance() { return auxDistance; }
    int32_t& AuxLane() { return auxLane; }
    int32_t& AuxWord() { return auxWord; }
    int32_t PieceCountAtStart() const { return pieceCountAtStart; }
    float PreviousRunDistance() const { return previousRunDistance; }
};

} // namespace tracker_test
