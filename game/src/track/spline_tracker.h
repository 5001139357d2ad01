// Positions on the run: the placed pieces of the run and the spline tracker that walks their
// knots lane by lane. Two-knot pieces are walked linearly, pieces with more knots along a
// Catmull-Rom curve through the knots. Main thread only; nothing here is thread safe.
//
// A tracker refers to run pieces by pointer and by index into the generator's run table
// (TrackGetPiece, TrackGetPieceCount); the run table must outlive every tracker on it. A tracker
// may be made before any run exists: it then has no run piece until RefreshPiece finds one.
#pragma once

#include "zerith/ze_math.h"

#include <cstdint>

struct TrackPiece;
struct TrackCameraBlock;
class GameplayTemplate;

// One placed piece of the run; made and owned by the track generator. A synthetic gap piece
// (EmptyAir) belongs to the record that holds it: whoever frees the record frees that piece.
struct TrackRunPiece {
    TrackPiece* piece = nullptr;
    int32_t modelId = 0;            // 0 for a synthetic gap piece
    int32_t reflectionModelId = 0;  // modelId + 100 when reflections are on, else 0
    int32_t scenicModelId = 0;      // 0 when none
    float startDistance = 0.0f;     // run distance at which the piece begins
    ZeMatrix world{{1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f, 0.0f, 0.0f, 0.0f, 0.0f, 1.0f}};
    GameplayTemplate* gameplayTemplate = nullptr;  // the template that placed it, null when none

    // 0 without a piece.
    int GetKnotCount() const;
    // The lane's distance; 0 without a piece or for a lane outside 0..2.
    float GetLaneLength(int lane) const;
    float GetStartDistance() const { return startDistance; }
    int32_t GetModelId() const { return modelId; }
    TrackPiece* GetPiece() const { return piece; }
    // Null without a piece or when the piece has no camera block.
    TrackCameraBlock* GetCameraBlock() const;
    void SetTemplate(GameplayTemplate* t) { gameplayTemplate = t; }
    GameplayTemplate* GetTemplate() const { return gameplayTemplate; }
    // The template's name; null without a template.
    const char* GetTemplateName() const;
    bool IsEmptyAir() const;
    // True when the piece is a gap piece and the lane is its gap lane.
    bool IsGapLane(int lane) const;
    // The world matrix of the piece's origin.
    void GetOriginTransform(ZeMatrix* out) const;
    // world x translation to the entry point x the entry heading.
    void GetEntryTransform(ZeMatrix* out) const;
};

// Shape groups of pieces.
bool TrackIsSetPieceShape(int shape);  // 0x8000, 0x10000, 0x20000
bool TrackIsGapShape(int shape);       // 0x10 to 0x200
int TrackGapLaneOf(int shape);         // 0 for the left gap shapes, 2 for every other value

// Knot angles (Euler degrees) as ZeAngle units: the integer part of degrees x 182.04443.
ZeAngle TrackDegreesToAngle(float degrees);

// Sum of the chord lengths from knot a to knot b of a lane; 0 when a >= b, when b is not below
// the piece's knot count, without a piece, or for a lane outside 0..2.
float TrackSegmentLength(const TrackRunPiece* runPiece, int lane, int a, int b);

class SplineTracker;

// The transform `distance` past knot `knot` of the lane (a negative distance counts as 0),
// world or piece-relative by the tracker's world-space flag. The identity when the piece has
// no knots or there is no piece.
void TrackTransformAt(const SplineTracker* tracker, float distance, ZeMatrix* out, int lane,
                      const TrackRunPiece* runPiece, int knot);

// Moves the position of current toward target's by at most maxMove and turns its rotation
// toward target's by at most maxAngleDegrees.
ZeMatrix TrackApproachTransform(const ZeMatrix& current, const ZeMatrix& target, float maxMove, float maxAngleDegrees);

// A position on the run. A plain value: copying copies every field.
class SplineTracker {
public:
    // Lane 1, speed 0.01, world-space, on run piece index 0 but with no run piece yet
    // (RefreshPiece fetches it); pieceCountAtStart from TrackGetPieceCount.
    SplineTracker();
    // Not virtual: subclasses are destroyed through their own type.
    ~SplineTracker() = default;
    SplineTracker(const SplineTracker&) = default;
    SplineTracker& operator=(const SplineTracker&) = default;

    // Copies every field of the source except auxDistance (kept) and worldSpace (set from the
    // argument).
    void InitCopy(const SplineTracker& source, int worldSpace);
    // As InitCopy, with worldSpace copied too.
    void CopyFrom(const SplineTracker& source);
    // A piece-relative tracker at the start of one run piece, lane 1, pieceIndex 0 whatever the
    // piece's place in the run; the transform is set by the first Move.
    void InitOnPiece(TrackRunPiece* runPiece);

    virtual void SetLaneAndSpeed(int lane, float speed, bool reverse);
    // runPiece = TrackGetPiece (pieceIndex); null while the index is outside the run (no run yet,
    // or moved off its start).
    virtual TrackRunPiece* RefreshPiece();
    // One frame's move by speed toward the run's end, whatever the reverse flag; nothing when
    // ended or without a run piece.
    virtual void Advance();
    // The transform `ahead` further along the lane; 1 when found, 0 when the run ends first (out
    // is then the end knot of the last segment reached). The tracker does not move.
    virtual int GetTransformAhead(float ahead, ZeMatrix* out);

    // Moves along the run (backwards when reverse is set); 1 normally, 0 when the move ran off
    // the start (pieceIndex then stays -1 and the tracker must be moved forward before use) or
    // past the end (ended is set, the transform is kept). Without a run piece nothing but the
    // distances moves and the answer is 0.
    int Move(float distance);

    void GetTransform(ZeMatrix* out) const;
    void GetTransformOnLane(ZeMatrix* out, int lane) const;
    // A knot's transform, world or piece-relative by worldSpace; the identity without a piece
    // or for a knot outside the piece.
    void GetKnotTransformAt(ZeMatrix* out, int lane, int knot, const TrackRunPiece* runPiece) const;
    void GetKnotTransformAt(ZeMatrix* out, int knot) const;
    void GetKnotTransformAt(ZeMatrix* out, int lane, int knot) const;
    void GetKnotTransformAt(ZeMatrix* out, int knot, const TrackRunPiece* runPiece) const;
    void GetNextKnotTransform(ZeMatrix* out) const;

    TrackRunPiece* GetRunPiece() const { return runPiece; }
    void SetLane(int l) { lane = l; }
    float GetStepDistance() const { return runDistance - previousRunDistance; }
    // TrackSegmentLength on the tracker's piece and lane.
    float GetSegmentLength(int fromKnot, int toKnot) const;

    int GetLane() const { return lane; }
    int GetPieceIndex() const { return pieceIndex; }
    bool IsEnded() const { return ended != 0; }
    int GetKnot() const { return knot; }
    int GetNextKnot() const { return nextKnot; }
    float GetSegmentDistance() const { return segmentDistance; }
    float GetSpeed() const { return speed; }
    bool IsReverse() const { return reverse != 0; }
    float GetRunDistance() const { return runDistance; }
    bool IsWorldSpace() const { return worldSpace != 0; }
    const ZeMatrix& GetCurrentTransform() const { return transform; }

protected:
    TrackRunPiece* runPiece;
    int32_t lane;
    int32_t auxLane;            // kept and copied for subclasses
    int32_t pieceCountAtStart;  // run length when made; kept for subclasses
    int32_t pieceIndex;
    float auxDistance;  // kept for subclasses; not copied by InitCopy / CopyFrom
    int32_t ended;
    int32_t knot;
    int32_t nextKnot;
    int32_t auxWord;  // kept and copied for subclasses
    float segmentDistance;
    float speed;  // run units per second at game speed
    int32_t reverse;
    ZeMatrix transform;
    float previousRunDistance;
    float runDistance;
    int32_t worldSpace;  // 1: knot transforms include the run piece's world matrix
};
