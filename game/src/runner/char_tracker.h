// The runner's place on the track: a spline tracker moved by the runner's speed that walks the
// knots and pieces of the run both ways, marks the end of the run, tells the runner when it
// enters and leaves a set piece, eases and blends its transform and writes it, with the
// velocity, into the runner's body. One tracker per runner, made and deleted by the runner.
// Main thread only.
#pragma once

#include "track/spline_tracker.h"
#include "zerith/ze_math.h"

#include <cstdint>

class Character;
class CharacterTracker;

// The eased blend of one lane change; owned by its tracker.
class LaneChangeBlend {
public:
    LaneChangeBlend(CharacterTracker* tracker, int fromLane, int direction);

    // Starts the blend again from the runner's actual sideways place.
    void Restart(int fromLane, int direction);
    // One advance of the blend (8 advances in all).
    void Step();
    int IsDone() const { return progress > 0.3f ? 1 : 0; }
    int IsMostlyDone() const { return blend > 0.8f ? 1 : 0; }
    // The blended transform; stores the blend factor.
    void GetTransform(ZeMatrix* out);

    float GetProgress() const { return progress; }
    float GetBlend() const { return blend; }
    float GetLateralOffset() const { return lateralOffset; }
    int GetDirection() const { return direction; }

private:
    void Start(int fromLane, int newDirection);

    CharacterTracker* tracker;
    int32_t direction;
    float progress;
    float lateralOffset;
    float blend;
};

class CharacterTracker final : public SplineTracker {
public:
    // On piece 0 of the run, middle lane; the runner is not owned.
    explicit CharacterTracker(Character* runner);
    // Not virtual: the runner deletes it through this type.
    ~CharacterTracker();
    CharacterTracker(const CharacterTracker&) = delete;
    CharacterTracker& operator=(const CharacterTracker&) = delete;

    // The per-frame move by the runner's speed; nothing once at the end, without a piece or
    // while the runner's death holds the tracker.
    void Advance() override;
    // Nonzero direction: to the next higher lane. 1 when the lane changed; 0 at the end of the
    // run or past the outer lanes (then nothing changes and no sound plays).
    int ChangeLane(int direction);
    // Kills the runner, or makes it jump while dashing, when it is on the ground over a hazard.
    void CheckFall();
    // Replaces the transform by the lane-change blend while one runs and the runner lives.
    void ApplyLaneChangeBlend(ZeMatrix* transform);
    // The transform `offset` ahead (negative: behind) on the middle lane or the current one; 1,
    // or 0 when the point lies past the end of the run (out is then the last knot reached).
    int GetTransformAtOffset(ZeMatrix* out, float offset, int middleLane) const;
    // Piece start distance + distance on the piece.
    float GetRunDistance() const { return pieceStartDistance + distanceOnPiece; }
    int IsLaneChangeIdle() const { return laneBlend == nullptr ? 1 : 0; }
    // 1 without a piece or on a spacer piece.
    int IsOnSpacerPiece() const;
    // 1 without a piece or when the current lane is the piece's gap lane.
    int IsOnGapLane() const;
    // Back to the start of a newly generated run; travelled and the positions are kept.
    void RestartAtRunStart();
    // Moves past the hazard pieces the runner died on (spacers for death kind 5, gap pieces for
    // any other kind) and places the body there. When the hazard pieces run to the end of the
    // run the tracker stops on the last piece with the at-end flag set.
    void SkipHazardPieces(int deathKind);
    // Jumps the total distance to TRANSFER_LENGTH (never past it, never backwards) and freezes
    // the smoothing until EndTransfer.
    void Transfer();
    void EndTransfer() { frozen = 0; }
    // The current piece's template name and level-set text; "NULL" without a piece or at the end
    // of the run; the name is null and the levels empty when the piece has no template.
    const char* GetTemplateName() const;
    const char* GetTemplateLevels() const;

    // The transform on `onLane` at the tracker's current knot and distance.
    void TransformOnLane(ZeMatrix* out, int onLane) const;

    Character* GetRunner() const { return runner; }
    const LaneChangeBlend* GetLaneChangeBlend() const { return laneBlend; }
    const ZeVector3& GetPosition() const { return position; }
    float GetTrackHeight() const { return trackHeight; }
    float GetTravelled() const { return travelled; }
    float GetTotalDistance() const { return runDistance; }
    float GetPreviousTotal() const { return previousRunDistance; }
    float GetPieceStartDistance() const { return pieceStartDistance; }
    float GetDistanceOnPiece() const { return distanceOnPiece; }
    int GetPieceCountAtStart() const { return pieceCountAtStart; }
    int GetPreviousLane() const { return auxLane; }
    float GetPreviousDistance() const { return previousDistance; }
    int IsFrozen() const { return frozen; }
    int IsInSetPiece() const { return setPiece; }
    void SetReverse(int on) { reverse = on; }
    // Set by the runner's contact handling.
    void SetFloorContact(int on) { floorContact = on; }
    int GetFloorContact() const { return floorContact; }
    void SetSkipFallCheck(int on) { skipFallCheck = on; }
    int GetSkipFallCheck() const { return skipFallCheck; }

private:
    bool IsHalted() const;
    void DeleteBlend();
    void PlaceBody(const ZeMatrix& m);

    Character* runner;
    LaneChangeBlend* laneBlend;
    ZeVector3 position;
    float trackHeight;
    ZeVector3 previousPosition;
    float travelled;
    int32_t floorContact;
    int32_t skipFallCheck;
    int32_t setPiece;
    float pieceStartDistance;
    float distanceOnPiece;
    int32_t frozen;
    float previousDistance;  // distance in segment at the start of the last advance
};
