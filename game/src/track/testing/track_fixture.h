// Test support for the users of the run: runs built from piece records or piece files and
// placed by the generator's primitives, a stage manager with its track info and entries, and
// track entities with collision bodies. Not part of the game. Main thread only.
#pragma once

#include "app/stage_mgr.h"
#include "rovane/rv_task.h"
#include "track/gt_entity.h"
#include "track/track_info.h"
#include "track/track_piece.h"
#include "zerith/ze_math.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

class RigidBody;
struct TrackRunPiece;

namespace track_testing {

// A piece record whose three lanes run through the points (piece space), lane 0 at x + 2,
// lane 2 at x - 2, with the chord sums as lane lengths; knot rotations (degrees) when given.
std::unique_ptr<TrackPiece> MakePiece(const std::vector<ZeVector>& points, int shape = TRACK_SHAPE_STANDARD,
                                      const std::vector<ZeVector>& rotations = {});
// A two-knot straight of that length along +z.
std::unique_ptr<TrackPiece> MakeStraight(float length, int shape = TRACK_SHAPE_STANDARD);
// A straight along +z with `knots` evenly spaced knots.
std::unique_ptr<TrackPiece> MakeKnotted(float length, int knots, int shape = TRACK_SHAPE_STANDARD);
// A three-knot piece bending to +x.
std::unique_ptr<TrackPiece> MakeBend(int shape = TRACK_SHAPE_STANDARD);
// The record written with the piece-file writer and read back under `name` (which sets the
// shape from its third word); null when the reader refuses it.
std::unique_ptr<TrackPiece> RoundTripPiece(const TrackPiece& piece, const char* name);

// The run of the generator's table, built piece by piece. Owns the pieces given to it; resets
// the generator's run when it is made and again when it goes.
class RunFixture {
public:
    explicit RunFixture(int theme = 0);
    ~RunFixture();
    RunFixture(const RunFixture&) = delete;
    RunFixture& operator=(const RunFixture&) = delete;

    // Places the piece after the newest (with `gap` units of empty air first); null for a null
    // piece.
    TrackRunPiece* Add(std::unique_ptr<TrackPiece> piece, float gap = 0.0f);
    TrackRunPiece* AddStraight(float length, int shape = TRACK_SHAPE_STANDARD);
    // Reads a piece file (as written by TrackPieceFileWrite) and places it; null when refused.
    TrackRunPiece* AddFile(const char* path, const char* name);
    // Writes the record to `path` with the piece-file writer, then AddFile.
    TrackRunPiece* AddWritten(const TrackPiece& piece, const std::string& path, const char* name);
    // Moves the placed pieces into the run table.
    void Build();

    TrackPiece* Piece(int i) const { return m_pieces.at(size_t(i)).get(); }

private:
    std::vector<std::unique_ptr<TrackPiece>> m_pieces;
};

// A task system with a stage manager whose track info is fresh (StageMgr_GetTrackInfo answers
// it). The system and its tasks go with the fixture.
class StageFixture {
public:
    StageFixture();
    ~StageFixture();
    StageFixture(const StageFixture&) = delete;
    StageFixture& operator=(const StageFixture&) = delete;

    // Registers an object at the run distance; answers the entry's owner tag (a fresh one when 0).
    int32_t AddEntry(float distance, int32_t lane, int32_t kindMask, void* object = nullptr, int32_t ownerTag = 0);

    RvTaskSystem* System() const { return m_system.get(); }
    RvTask* Root() const { return m_root; }
    StageMgr* Stage() const { return m_stage; }
    TrackInfo* Info() const { return StageMgr_GetTrackInfo(); }

private:
    std::unique_ptr<RvTaskSystem> m_system;
    RvTask* m_root = nullptr;
    StageMgr* m_stage = nullptr;
    int32_t m_nextTag = 1000;
};

// A track entity that counts its hits. Made with a reference; release it with Release.
class TestEntity : public GTEntity {
public:
    TestEntity();
    void OnHit(int hitter) override;
    // A static box body (held by the entity) at the world matrix.
    RigidBody* MakeBoxBody(const ZeVector3& halfExtents, const ZeMatrix& world, uint32_t group = 0x80000000u,
                           uint32_t mask = 0x2000000u);

    int hits = 0;
    int lastHitter = -1;
};

inline ZeVector V(float x, float y, float z) { return ZeVector{x, y, z, 0.0f}; }
inline ZeMatrix Translation(float x, float y, float z) {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    m.m[12] = x;
    m.m[13] = y;
    m.m[14] = z;
    return m;
}

} // namespace track_testing
