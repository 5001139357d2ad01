/*
 * Computes positions and orientations along the track's lanes from a run piece, a lane, a knot and
 * a distance past that knot. Segment lengths are the straight chords between knots.
 * TrackTransformAt picks the method: the knot itself at distance 0, LinearWalk for pieces of up to
 * two knots, SplineWalk for longer ones. SplineTracker holds its place as piece, knot and
 * segmentDistance; Move changes that place and refreshes the stored transform, while the transform
 * getters compute theirs without touching it. The worldSpace flag decides whether results include
 * the piece's world matrix.
 */
#include "track/spline_tracker.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "track/gameplay_template.h"
#include "track/track_gen.h"
#include "track/track_piece.h"

#include <algorithm>
#include <cmath>

namespace {

bool LaneValid(int lane) { return lane >= 0 && lane < 3; }

// Null stands for a missing piece, lane or knot, and KnotTransform turns it into the identity.
const TrackKnot* KnotOf(const TrackRunPiece* runPiece, int lane, int knot) {
    if (runPiece == nullptr || runPiece->piece == nullptr || !LaneValid(lane)) return nullptr;
    const TrackPiece* piece = runPiece->piece;
    if (knot < 0 || knot >= piece->knotCount || piece->lanes[lane].knots == nullptr) return nullptr;
    return &piece->lanes[lane].knots[knot];
}

// A knot's transform: the start matrix moved along its own axes to the knot, then turned by the
// knot's angles (yaw, pitch, roll).
void KnotTransform(ZeMatrix* out, const TrackKnot* k, bool worldSpace, const TrackRunPiece* runPiece) {
    if (k == nullptr) {
        ZeMatrixIdentity(out);
        return;
    }
    ZeMatrix start;
    if (worldSpace)
        ZeMatrixCopy(&start, &runPiece->world);
    else
        ZeMatrixIdentity(&start);
    ZeMatrixTranslate(out, &start, &k->position);
    ZeMatrixRotateYXZ(out, out, TrackDegreesToAngle(k->rotation.x), TrackDegreesToAngle(k->rotation.y),
                      TrackDegreesToAngle(k->rotation.z));
}

// Row 3 of a matrix is its position and row 1 its up axis; the walks below read knots through
// these two rows.
ZeVector3 Row(const ZeMatrix& m, int row) {
    ZeVector3 v;
    v.Set(m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]);
    return v;
}

float Length3(const ZeVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

float Distance3(const ZeVector3& a, const ZeVector3& b) {
    ZeVector3 d;
    VecSub(&d, b, a);
    return Length3(d);
}

ZeVector3 Mix(const ZeVector3& a, const ZeVector3& b, float t) {
    ZeVector3 r;
    VecLerp(&r, a, b, t);
    return r;
}

ZeVector3 Normalized(ZeVector3 v) {
    VecNormalize(&v);
    return v;
}

// The look rotation of forward with the up hint, translated to the position.
void Frame(ZeMatrix* out, const ZeVector3& position, const ZeVector3& forward, const ZeVector3& up) {
    ZeQuaternion q;
    MatLookRotation(&q, forward, up);
    ZeMatrixFromQuat(out, &q);
    ZeMatrixSetTranslation(out, &position);
}

// Chord length between knots i and i + 1 of a lane of the piece (both valid).
float Chord(const TrackPiece* piece, int lane, int i) {
    // These positions are in the piece's own space, so lengths do not depend on the tracker's
    // worldSpace flag.
    const TrackKnot* knots = piece->lanes[lane].knots;
    ZeVector3 a, b;
    VecFromLibrary(&a, knots[i].position);
    VecFromLibrary(&b, knots[i + 1].position);
    return Distance3(a, b);
}

void LinearWalk(const SplineTracker* tracker, float d, ZeMatrix* out, int lane, const TrackRunPiece* runPiece,
                int k) {
    const bool world = tracker->IsWorldSpace();
    const int n = runPiece->piece->knotCount;
    ZeMatrix a, b;
    // d counts from knot k. Taking a segment only when d is less than its length also keeps a zero
    // length out of the division; a d equal to the last segment's length leaves the loop for the
    // fallback below.
    for (; k < n - 1; ++k) {
        const float len = TrackSegmentLength(runPiece, lane, k, k + 1);
        if (d < len) {
            const float t = d / len;
            KnotTransform(&a, KnotOf(runPiece, lane, k), world, runPiece);
            KnotTransform(&b, KnotOf(runPiece, lane, k + 1), world, runPiece);
            const ZeVector3 pa = Row(a, 3), pb = Row(b, 3);
            ZeVector3 forward;
            VecSub(&forward, pb, pa);
            Frame(out, Mix(pa, pb, t), Normalized(forward), Normalized(Mix(Row(a, 1), Row(b, 1), t)));
            return;
        }
        d -= len;
    }
    // Past the last knot: knot 1's position on the first segment's heading.
    if (n < 2) {
        KnotTransform(out, KnotOf(runPiece, lane, 0), world, runPiece);
        return;
    }
    const float len = TrackSegmentLength(runPiece, lane, 0, 1);
    const float t = len > 0.0f ? d / len : 1.0f;
    KnotTransform(&a, KnotOf(runPiece, lane, 0), world, runPiece);
    KnotTransform(&b, KnotOf(runPiece, lane, 1), world, runPiece);
    const ZeVector3 pa = Row(a, 3), pb = Row(b, 3);
    ZeVector3 forward;
    VecSub(&forward, pb, pa);
    Frame(out, pb, Normalized(forward), Normalized(Mix(Row(a, 1), Row(b, 1), t)));
}

void SplineWalk(const SplineTracker* tracker, float d, ZeMatrix* out, int lane, const TrackRunPiece* runPiece,
                int k) {
    const bool world = tracker->IsWorldSpace();
    const int n = runPiece->piece->knotCount;
    const ZeVector3 worldUp{0.0f, 1.0f, 0.0f};

    // Control point i of the lane, i in -1..n, with phantom ends; ups repeat the end knots'.
    ZeMatrix m;
    // An end knot mirrors its neighbour, so the outer segments have four control points too: knots
    // at z = 0 and 10 give a phantom at z = -10. The neighbour exists because TrackTransformAt
    // sends only pieces of more than two knots here. m is shared scratch, so the lambdas return
    // copies.
    auto position = [&](int i) {
        if (i < 0) {
            KnotTransform(&m, KnotOf(runPiece, lane, 0), world, runPiece);
            const ZeVector3 p0 = Row(m, 3);
            KnotTransform(&m, KnotOf(runPiece, lane, 1), world, runPiece);
            const ZeVector3 p1 = Row(m, 3);
            return ZeVector3{2.0f * p0.x - p1.x, 2.0f * p0.y - p1.y, 2.0f * p0.z - p1.z};
        }
        if (i >= n) {
            KnotTransform(&m, KnotOf(runPiece, lane, n - 1), world, runPiece);
            const ZeVector3 p0 = Row(m, 3);
            KnotTransform(&m, KnotOf(runPiece, lane, n - 2), world, runPiece);
            const ZeVector3 p1 = Row(m, 3);
            return ZeVector3{2.0f * p0.x - p1.x, 2.0f * p0.y - p1.y, 2.0f * p0.z - p1.z};
        }
        KnotTransform(&m, KnotOf(runPiece, lane, i), world, runPiece);
        return Row(m, 3);
    };
    auto up = [&](int i) {
        KnotTransform(&m, KnotOf(runPiece, lane, std::clamp(i, 0, n - 1)), world, runPiece);
        return Row(m, 1);
    };
    auto direction = [&](int from, int to) {
        ZeVector3 v;
        VecSub(&v, position(to), position(from));
        return Normalized(v);
    };

    // The segment holding the distance.
    float acc = 0.0f, e = 0.0f, len = 0.0f;
    // acc is the length of the segments already passed. With segments of 10 and 8 and d = 13, the
    // first sees e = 13 and is passed, the second sees e = 3 and is taken. A distance beyond the
    // last segment ends at the last knot, facing along the last chord.
    for (;; ++k) {
        if (k >= n - 1) {
            Frame(out, position(n - 1), direction(n - 2, n - 1), worldUp);
            return;
        }
        e = std::max(d - acc, 0.0f);
        len = TrackSegmentLength(runPiece, lane, k, k + 1);
        if (e <= len) break;
        acc += len;
    }

    const ZeVector3 p0 = position(k - 1), p1 = position(k), p2 = position(k + 1), p3 = position(k + 2);
    const ZeVector3 u0 = up(k - 1), u1 = up(k), u2 = up(k + 1), u3 = up(k + 2);
    const float step = 1.0f / len;  // infinite for a zero-length segment: one step to t = 1
    float t = 0.0f;
    ZeVector3 prev = p1, cur;
    while (t < 1.0f) {
        const float next = std::min(t + step, 1.0f);
        if (!(next > t)) break;  // a step below float resolution (a segment of absurd length)
        t = next;
        CatmullRom(&cur, p0, p1, p2, p3, t);
        const float w = Distance3(prev, cur);
        // e is worked off against sampled curve lengths, because equal steps of t need not cover
        // equal distances. On a straight, evenly spaced lane with a segment of 8, e = 3.5 loses 1
        // in each of three steps and stops in the fourth with f = 0.5, between t = 0.375 and t =
        // 0.5. As e is not negative here, e < w also means that w is above 0.
        if (e < w) {
            const float f = std::clamp(e / w, 0.0f, 1.0f);
            // A segment shorter than one unit has a step above 1: for a length of 0.5 the step is
            // 2, t is capped at 1 and tPrev is held at 0.
            const float tPrev = std::max(t - step, 0.0f);
            ZeVector3 tan0, tan1, up0, up1;
            CatmullRomTangent(&tan0, p0, p1, p2, p3, tPrev);
            CatmullRomTangent(&tan1, p0, p1, p2, p3, t);
            CatmullRom(&up0, u0, u1, u2, u3, tPrev);
            CatmullRom(&up1, u0, u1, u2, u3, t);
            Frame(out, Mix(prev, cur, f), Normalized(Mix(Normalized(tan0), Normalized(tan1), f)),
                  Normalized(Mix(up0, up1, f)));
            return;
        }
        e -= w;
        prev = cur;
    }
    // The target lies at the very end of the segment.
    if (k + 1 >= n - 1)
        Frame(out, position(k + 1), direction(n - 2, n - 1), worldUp);
    else
        Frame(out, position(k + 1), direction(k + 1, k + 2), worldUp);
}

} // namespace

// ---- run pieces ---------------------------------------------------------------------------------

int TrackRunPiece::GetKnotCount() const { return piece != nullptr ? piece->knotCount : 0; }

// Answers the length stored with the lane, not the sum of chords that TrackSegmentLength gives.
float TrackRunPiece::GetLaneLength(int lane) const {
    return piece != nullptr && LaneValid(lane) ? piece->lanes[lane].distance : 0.0f;
}

TrackCameraBlock* TrackRunPiece::GetCameraBlock() const { return piece != nullptr ? piece->cameras : nullptr; }

const char* TrackRunPiece::GetTemplateName() const {
    return gameplayTemplate != nullptr ? gameplayTemplate->GetName() : nullptr;
}

bool TrackRunPiece::IsEmptyAir() const { return piece != nullptr && piece->shape == TRACK_SHAPE_EMPTY_AIR; }

// The shape test is needed because TrackGapLaneOf answers 2 for every shape outside its list, gap
// or not.
bool TrackRunPiece::IsGapLane(int lane) const {
    return piece != nullptr && TrackIsGapShape(piece->shape) && TrackGapLaneOf(piece->shape) == lane;
}

void TrackRunPiece::GetOriginTransform(ZeMatrix* out) const { ZeMatrixCopy(out, &world); }

void TrackRunPiece::GetEntryTransform(ZeMatrix* out) const {
    if (piece == nullptr) {
        ZeMatrixCopy(out, &world);
        return;
    }
    ZeMatrixTranslate(out, &world, &piece->inPosition);
    ZeMatrixRotateYXZ(out, out, TrackDegreesToAngle(piece->inRotation.x), TrackDegreesToAngle(piece->inRotation.y),
                      TrackDegreesToAngle(piece->inRotation.z));
}

bool TrackIsSetPieceShape(int shape) { return shape == 0x8000 || shape == 0x10000 || shape == 0x20000; }

bool TrackIsGapShape(int shape) {
    return shape == 0x10 || shape == 0x20 || shape == 0x40 || shape == 0x80 || shape == 0x100 || shape == 0x200;
}

int TrackGapLaneOf(int shape) { return (shape == 0x10 || shape == 0x20 || shape == 0x40) ? 0 : 2; }

ZeAngle TrackDegreesToAngle(float degrees) {
    // The factor is about 65536 / 360, so a full turn is about 65536 units and 90 degrees about
    // 16384.
    const double units = double(degrees * 182.04443f);
    // Converting a double that is not finite or does not fit the integer type is undefined in C++,
    // so values outside the signed 32-bit range become 0.
    if (!std::isfinite(units) || units >= 2147483648.0 || units < -2147483648.0) return 0;
    return ZeAngle(units);
}

// A range that leaves the piece has length 0, not a partial sum: with 4 knots, 0 to 2 adds two
// chords, while 2 to 4 answers 0.
float TrackSegmentLength(const TrackRunPiece* runPiece, int lane, int a, int b) {
    if (runPiece == nullptr || runPiece->piece == nullptr || !LaneValid(lane)) return 0.0f;
    const TrackPiece* piece = runPiece->piece;
    if (a >= b || b >= piece->knotCount || a < 0 || piece->lanes[lane].knots == nullptr) return 0.0f;
    float sum = 0.0f;
    for (int i = a; i < b; ++i) sum += Chord(piece, lane, i);
    return sum;
}

void TrackTransformAt(const SplineTracker* tracker, float distance, ZeMatrix* out, int lane,
                      const TrackRunPiece* runPiece, int knot) {
    if (runPiece == nullptr || runPiece->piece == nullptr || runPiece->piece->knotCount <= 0 || !LaneValid(lane) ||
        runPiece->piece->lanes[lane].knots == nullptr) {
        ZeMatrixIdentity(out);
        return;
    }
    // Exactly on a knot the knot's own angles give the orientation; the walks take the heading
    // from the path instead.
    if (distance == 0.0f) {
        KnotTransform(out, KnotOf(runPiece, lane, knot), tracker->IsWorldSpace(), runPiece);
        return;
    }
    // The negated test catches NaN as well as negative distances.
    if (!(distance > 0.0f)) distance = 0.0f;
    if (runPiece->piece->knotCount > 2)
        SplineWalk(tracker, distance, out, lane, runPiece, knot);
    else
        LinearWalk(tracker, distance, out, lane, runPiece, knot);
}

ZeMatrix TrackApproachTransform(const ZeMatrix& current, const ZeMatrix& target, float maxMove, float maxAngleDegrees) {
    const ZeVector3 from = Row(current, 3), to = Row(target, 3);
    ZeVector3 delta;
    VecSub(&delta, to, from);
    const float dist = Length3(delta);
    ZeVector3 position = to;
    // With 10 units to go and maxMove 4 the step is scaled by 0.4; within reach the position lands
    // exactly on the target. The zero test keeps the division defined when maxMove is negative.
    if (dist > maxMove && dist != 0.0f) {
        VecScale(&delta, delta, maxMove / dist);
        VecAdd(&position, from, delta);
    }

    ZeQuaternion q1, q2, q;
    MatToQuat(&q1, &current);
    MatToQuat(&q2, &target);
    // A quaternion and its negative are the same rotation, so the sign of the dot product is
    // dropped. The clamp keeps a value rounded to just above 1 from making acos answer NaN.
    const float dot = std::clamp(std::fabs(QuatDot(q1, q2)), -1.0f, 1.0f);
    const float angle = 2.0f * std::acos(dot) * (180.0f / 3.14159265358979f);
    // Rotations 90 degrees apart with a limit of 30 get a weight of 1/3; an angle of 0 is split
    // off because it would be the divisor.
    if (angle == 0.0f)
        q = q2;
    else
        QuatSlerp(&q, q1, std::min(maxAngleDegrees / angle, 1.0f), q2);

    ZeMatrix out;
    ZeMatrixFromQuat(&out, &q);
    ZeMatrixSetTranslation(&out, &position);
    return out;
}

// ---- tracker ------------------------------------------------------------------------------------

SplineTracker::SplineTracker()
    : runPiece(nullptr), lane(1), auxLane(1), pieceCountAtStart(TrackGetPieceCount()), pieceIndex(0),
      auxDistance(0.0f), ended(0), knot(0), nextKnot(1), auxWord(0), segmentDistance(0.0f), speed(0.01f),
      reverse(0), transform(), previousRunDistance(0.0f), runDistance(0.0f), worldSpace(1) {
    ZeMatrixIdentity(&transform);
}

// The flag is set after CopyFrom, which overwrites it. The copied transform stays in the source's
// space until a Move succeeds, while GetTransform follows the new flag at once.
void SplineTracker::InitCopy(const SplineTracker& source, int worldSpaceFlag) {
    const float keptAux = auxDistance;
    CopyFrom(source);
    auxDistance = keptAux;
    worldSpace = worldSpaceFlag;
}

// Leaves this tracker's auxDistance as it was. The fields are copied one by one, so a new field
// must be added here too.
void SplineTracker::CopyFrom(const SplineTracker& source) {
    if (&source == this) return;
    const float keptAux = auxDistance;
    runPiece = source.runPiece;
    lane = source.lane;
    auxLane = source.auxLane;
    pieceCountAtStart = source.pieceCountAtStart;
    pieceIndex = source.pieceIndex;
    ended = source.ended;
    knot = source.knot;
    nextKnot = source.nextKnot;
    auxWord = source.auxWord;
    segmentDistance = source.segmentDistance;
    speed = source.speed;
    reverse = source.reverse;
    transform = source.transform;
    previousRunDistance = source.previousRunDistance;
    runDistance = source.runDistance;
    worldSpace = source.worldSpace;
    auxDistance = keptAux;
}

// Starts at the first knot in the piece's own space. The stored transform and the aux fields keep
// their old values until something else sets them.
void SplineTracker::InitOnPiece(TrackRunPiece* piece) {
    runPiece = piece;
    lane = 1;
    pieceCountAtStart = TrackGetPieceCount();
    pieceIndex = 0;
    ended = 0;
    knot = 0;
    nextKnot = 1;
    segmentDistance = 0.0f;
    speed = 0.01f;
    reverse = 0;
    previousRunDistance = 0.0f;
    runDistance = piece != nullptr ? piece->startDistance : 0.0f;
    worldSpace = 0;
}

void SplineTracker::SetLaneAndSpeed(int newLane, float newSpeed, bool newReverse) {
    lane = newLane;
    speed = newSpeed;
    reverse = newReverse ? 1 : 0;
}

// Only the pointer is looked up again; knot and segmentDistance stay as they were.
TrackRunPiece* SplineTracker::RefreshPiece() {
    runPiece = TrackGetPiece(pieceIndex);
    return runPiece;
}

void SplineTracker::Advance() {
    if (ended != 0 || runPiece == nullptr) return;
    previousRunDistance = runDistance;
    const float sign = reverse != 0 ? -1.0f : 1.0f;
    // speed is the distance covered per 60 units of frame delta: speed 30 with a delta of 1 gives
    // a step of 0.5.
    Move(sign * speed * (GetFrameDeltaGS() / 60.0f));
}

// Both distances change before any check, so they move even when the answer is 0, while the stored
// transform then keeps its last value. A distance of 0 settles knot and piece again after a lane
// change.
int SplineTracker::Move(float distance) {
    const float s = reverse != 0 ? -distance : distance;
    segmentDistance += s;
    runDistance += s;
    if (runPiece == nullptr) return 0;

    while (segmentDistance < 0.0f) {
        pieceIndex -= 1;
        if (pieceIndex < 0) return 0;
        TrackRunPiece* previous = TrackGetPiece(pieceIndex);
        if (previous == nullptr) return 0;
        runPiece = previous;
        segmentDistance += runPiece->GetLaneLength(lane);
        knot = 0;
        nextKnot = 1;
    }

    float len = TrackSegmentLength(runPiece, lane, knot, nextKnot);
    // Chords of 10 and 8 with segmentDistance 13 at knot 0 lead to knot 1 with 3 left. The strict
    // comparison leaves a tracker that stands exactly at a segment's end on that segment.
    while (len < segmentDistance) {
        knot = nextKnot;
        nextKnot += 1;
        segmentDistance -= len;
        if (nextKnot < runPiece->GetKnotCount()) {
            len = TrackSegmentLength(runPiece, lane, knot, nextKnot);
            continue;
        }
        pieceIndex += 1;
        knot = 0;
        nextKnot = 1;
        TrackRunPiece* next = pieceIndex < TrackGetPieceCount() ? TrackGetPiece(pieceIndex) : nullptr;
        // At the end of the track runPiece stays on the last piece while pieceIndex already points
        // past it. Advance stops on ended, but Move does not test it.
        if (next == nullptr) {
            ended = 1;
            return 0;
        }
        runPiece = next;
        len = TrackSegmentLength(runPiece, lane, 0, 1);
    }

    TrackTransformAt(this, segmentDistance, &transform, lane, runPiece, knot);
    return 1;
}

// Walks forward on local copies, so the tracker stays put. In piece space the result is relative
// to the piece where the walk ends, which the caller is not told.
int SplineTracker::GetTransformAhead(float ahead, ZeMatrix* out) {
    if (runPiece == nullptr) {
        ZeMatrixIdentity(out);
        return 0;
    }
    const TrackRunPiece* piece = runPiece;
    int index = pieceIndex;
    int k = knot, nk = nextKnot;
    float c = segmentDistance + ahead;
    float len = TrackSegmentLength(piece, lane, k, nk);
    while (c > len) {
        c -= len;
        k = nk;
        nk += 1;
        if (nk < piece->GetKnotCount()) {
            len = TrackSegmentLength(piece, lane, k, nk);
            continue;
        }
        index += 1;
        const TrackRunPiece* next = index >= 0 && index < TrackGetPieceCount() ? TrackGetPiece(index) : nullptr;
        if (next == nullptr) {
            // k is the last knot of the last piece reached, so the answer 0 comes with the
            // transform of the track's end.
            GetKnotTransformAt(out, lane, k, piece);
            return 0;
        }
        piece = next;
        k = 0;
        nk = 1;
        len = TrackSegmentLength(piece, lane, 0, 1);
    }
    TrackTransformAt(this, c, out, lane, piece, k);
    return 1;
}

// Computed afresh from knot and segmentDistance, so it does not depend on the stored transform
// being current.
void SplineTracker::GetTransform(ZeMatrix* out) const {
    TrackTransformAt(this, segmentDistance, out, lane, runPiece, knot);
}

// Knot and distance are those of the tracker's own lane. Where the other lane's segment is
// shorter, the walk goes on into later segments of this piece but not into the next piece.
void SplineTracker::GetTransformOnLane(ZeMatrix* out, int otherLane) const {
    TrackTransformAt(this, segmentDistance, out, otherLane, runPiece, knot);
}

void SplineTracker::GetKnotTransformAt(ZeMatrix* out, int onLane, int atKnot, const TrackRunPiece* piece) const {
    // The other overloads end here; a knot or lane out of range gives the identity.
    KnotTransform(out, KnotOf(piece, onLane, atKnot), worldSpace != 0, piece);
}

void SplineTracker::GetKnotTransformAt(ZeMatrix* out, int atKnot) const {
    GetKnotTransformAt(out, lane, atKnot, runPiece);
}

void SplineTracker::GetKnotTransformAt(ZeMatrix* out, int onLane, int atKnot) const {
    GetKnotTransformAt(out, onLane, atKnot, runPiece);
}

void SplineTracker::GetKnotTransformAt(ZeMatrix* out, int atKnot, const TrackRunPiece* piece) const {
    GetKnotTransformAt(out, lane, atKnot, piece);
}

void SplineTracker::GetNextKnotTransform(ZeMatrix* out) const { GetKnotTransformAt(out, lane, nextKnot, runPiece); }

// Measured on the tracker's current lane and piece, so the same knots can give another length
// after a Move.
float SplineTracker::GetSegmentLength(int fromKnot, int toKnot) const {
    return TrackSegmentLength(runPiece, lane, fromKnot, toKnot);
}
