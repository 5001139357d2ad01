/*
 * Builds track pieces, runs and stages in memory for tests. The Make functions shape pieces from a
 * list of centre points; RunFixture passes them to the generator and keeps them alive, and Build
 * is called once the pieces are added. StageFixture sets up a task system with a stage for track
 * object entries, and TestEntity records the hits it receives.
 */
#include "track/testing/track_fixture.h"

#include "scene/collision_shape.h"
#include "scene/rigid_body.h"
#include "track/spline_tracker.h"
#include "track/track_gen.h"

#include <cmath>

namespace track_testing {

namespace {

class FixtureRootTask : public RvTask {
public:
    explicit FixtureRootTask(RvTaskSystem* system) : RvTask(system) {}
};

} // namespace

// The side lanes are the centre line shifted by 2 in x, not at right angles to the path, so all
// three lanes have equal length even in a bend. For MakeBend each is about 10.05 + 9.49 = 19.54.
std::unique_ptr<TrackPiece> MakePiece(const std::vector<ZeVector>& points, int shape, const std::vector<ZeVector>& rotations) {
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
            // Knots beyond the end of the rotation list get zero angles, so the list may be short
            // or empty.
            lane.knots[i].rotation = i < int(rotations.size()) ? rotations[i] : V(0.0f, 0.0f, 0.0f);
            if (i > 0) {
                const ZeVector& a = lane.knots[i - 1].position;
                const ZeVector& b = lane.knots[i].position;
                distance += std::sqrt((b.x - a.x) * (b.x - a.x) + (b.y - a.y) * (b.y - a.y) + (b.z - a.z) * (b.z - a.z));
            }
        }
        lane.distance = distance;
    }
    piece->outPosition = n > 0 ? points[size_t(n - 1)] : V(0.0f, 0.0f, 0.0f);
    return piece;
}

std::unique_ptr<TrackPiece> MakeStraight(float length, int shape) {
    return MakePiece({V(0.0f, 0.0f, 0.0f), V(0.0f, 0.0f, length)}, shape);
}

// Needs at least two knots, as the spacing divides by knots - 1. A length of 30 with 4 knots puts
// them at z 0, 10, 20 and 30.
std::unique_ptr<TrackPiece> MakeKnotted(float length, int knots, int shape) {
    std::vector<ZeVector> points;
    for (int i = 0; i < knots; ++i) points.push_back(V(0.0f, 0.0f, length * float(i) / float(knots - 1)));
    return MakePiece(points, shape);
}

// Three knots, so a tracker follows the curve here rather than the straight walk of a two-knot
// piece.
std::unique_ptr<TrackPiece> MakeBend(int shape) {
    return MakePiece({V(0.0f, 0.0f, 0.0f), V(1.0f, 0.0f, 10.0f), V(4.0f, 0.0f, 19.0f)}, shape);
}

std::unique_ptr<TrackPiece> RoundTripPiece(const TrackPiece& piece, const char* name) {
    const std::string text = TrackPieceFileWrite(piece);
    return std::unique_ptr<TrackPiece>(TrackPieceReadMemory(text.data(), text.size(), name));
}

RunFixture::RunFixture(int theme) {
    TrackGenResetRun();
    TrackGenSetTheme(theme);
}

RunFixture::~RunFixture() {
    // The run goes first, because its run pieces point at the pieces freed on the next line.
    TrackGenResetRun();
    m_pieces.clear();
}

TrackRunPiece* RunFixture::Add(std::unique_ptr<TrackPiece> piece, float gap) {
    if (piece == nullptr) return nullptr;
    TrackRunPiece* placed = TrackGenPlacePiece(piece.get(), gap);
    // The generator was given a plain pointer; ownership stays here. Moving the unique_ptr does
    // not move the piece, so that pointer remains valid.
    m_pieces.push_back(std::move(piece));
    return placed;
}

TrackRunPiece* RunFixture::AddStraight(float length, int shape) { return Add(MakeStraight(length, shape)); }

TrackRunPiece* RunFixture::AddFile(const char* path, const char* name) {
    // A null result of the read is passed on, and Add answers it with null.
    return Add(std::unique_ptr<TrackPiece>(TrackPieceReadFile(path, name)));
}

TrackRunPiece* RunFixture::AddWritten(const TrackPiece& piece, const std::string& path, const char* name) {
    if (!TrackTextFileWrite(path.c_str(), TrackPieceFileWrite(piece))) return nullptr;
    return AddFile(path.c_str(), name);
}

void RunFixture::Build() { TrackGenBuildRunTable(); }

StageFixture::StageFixture() : m_system(std::make_unique<RvTaskSystem>()) {
    // The order is fixed: the root task needs the system, and the stage needs the root.
    m_root = new FixtureRootTask(m_system.get());
    m_stage = StageMgr::Create(m_root);
    StageMgr_ResetStage();
}

StageFixture::~StageFixture() { m_system.reset(); }

int32_t StageFixture::AddEntry(float distance, int32_t lane, int32_t kindMask, void* object, int32_t ownerTag) {
    TrackObjectEntry entry;
    entry.lane = lane;
    entry.kindMask = kindMask;
    // A tag of 0 asks for the next free number; a given tag leaves the counter alone. The tag is
    // returned even when there is no track info and nothing was added.
    entry.ownerTag = ownerTag != 0 ? ownerTag : m_nextTag++;
    entry.object = object;
    if (TrackInfo* info = Info()) info->AddObject(entry, distance);
    return entry.ownerTag;
}

TestEntity::TestEntity() : GTEntity(nullptr) {}

void TestEntity::OnHit(int hitter) {
    ++hits;
    lastHitter = hitter;
}

RigidBody* TestEntity::MakeBoxBody(const ZeVector3& halfExtents, const ZeMatrix& world, uint32_t group, uint32_t mask) {
    BoxShape* shape = new BoxShape(halfExtents);
    RigidBody* body = new RigidBody(0.0f, shape, world);
    // Released only after the body has been built with it; from here on the shape is reached
    // through the body.
    shape->Release();
    body->SetCollisionGroup(group);
    body->SetCollisionMask(mask);
    body->SetOwner(this);
    SetCollisionBody(body);
    return body;
}

} // namespace track_testing
