// Small pieces for the tracker tests (the fixture library's pieces built in memory with their
// lanes' chord-sum distances), and run pieces holding them.
#pragma once

#include "track/spline_tracker.h"
#include "track/testing/track_fixture.h"
#include "track/track_piece.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <vector>

namespace tracker_test {

using track_testing::MakePiece;
using track_testing::V;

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
