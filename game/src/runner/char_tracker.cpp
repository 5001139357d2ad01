/*
 * Walks the runner along the track's pieces and knots and writes the resulting transform and
 * velocity to its body. Advance turns speed into distance, carries it over segment and piece
 * edges, eases the transform and lets a running lane-change blend replace it. ChangeLane switches
 * the lane number at once and leaves the sideways move to the blend, which CheckFall consults
 * before a gap kills. Once ended is set, Advance, ChangeLane and CheckFall do nothing until
 * RestartAtRunStart clears it.
 */
#include "runner/char_tracker.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "app/script_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_follow.h"
#include "runner/camera_setpiece.h"
#include "runner/camera_types.h"
#include "runner/character.h"
#include "runner/dodge_bonus.h"
#include "runner/runner_hits.h"
#include "scene/entity_obj.h"
#include "scene/scene_node.h"
#include "sound/sound_mgr.h"
#include "track/gameplay_template.h"
#include "track/track_gen.h"
#include "track/track_piece.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr int kKindSpacer = TRACK_SHAPE_EMPTY_AIR;  // 8192
constexpr int32_t kFallKillValue = 0x80000;
constexpr int kDeathGap = 4;
constexpr int kDeathOffTrack = 5;

int KindOf(const TrackRunPiece* p) { return (p != nullptr && p->piece != nullptr) ? p->piece->shape : 0; }
bool IsSpacer(const TrackRunPiece* p) { return KindOf(p) == kKindSpacer; }
bool IsGapPiece(const TrackRunPiece* p) { return TrackIsGapShape(KindOf(p)); }
bool IsSetPiece(const TrackRunPiece* p) { return TrackIsSetPieceShape(KindOf(p)); }
int KnotCountOf(const TrackRunPiece* p) { return p != nullptr ? p->GetKnotCount() : 0; }

ZeVector3 TranslationOf(const ZeMatrix& m) { return ZeVector3{m.m[12], m.m[13], m.m[14]}; }
ZeVector3 RowOf(const ZeMatrix& m, int row) { return ZeVector3{m.m[row * 4], m.m[row * 4 + 1], m.m[row * 4 + 2]}; }

// ---- what the tracker reads and drives of its runner ----

SceneNode* BodyNode(Character* runner) {
    if (runner == nullptr || runner->holderEntity == nullptr) return nullptr;
    return runner->holderEntity->GetNode();
}

// The runner's death kind; 0 without a death sequence.
int DeathKind(const Character* runner) { return runner->death != nullptr ? runner->death->GetKind() : 0; }

} // namespace

// ---- lane-change blend ----

LaneChangeBlend::LaneChangeBlend(CharacterTracker* owner, int fromLane, int newDirection)
    : tracker(owner), direction(0), progress(0.0f), lateralOffset(0.0f), blend(0.0f) {
    Start(fromLane, newDirection);
}

void LaneChangeBlend::Restart(int fromLane, int newDirection) { Start(fromLane, newDirection); }

void LaneChangeBlend::Start(int fromLane, int newDirection) {
    direction = newDirection;
    progress = 0.0f;
    blend = 0.0f;
    ZeMatrix left, model;
    tracker->TransformOnLane(&left, fromLane);
    model = CharacterGetModelMatrix();
    const ZeVector3 side = RowOf(model, 0);
    const ZeVector3 a = TranslationOf(model), b = TranslationOf(left);
    // How far the body is from its place on fromLane, measured along the body's own sideways axis.
    // If a change begins while the body is still 0.4 off that lane, this gives 0.4, so the blend
    // starts where the body is and nothing jumps.
    lateralOffset = side.x * (a.x - b.x) + side.y * (a.y - b.y) + side.z * (a.z - b.z);
}

void LaneChangeBlend::Step() {
    // Each advance adds 0.04 whatever the frame time: seven make 0.28, the eighth 0.32, which
    // passes the 0.3 that IsDone tests.
    progress = progress + 0.02f;
    progress = progress + 0.02f;
}

void LaneChangeBlend::GetTransform(ZeMatrix* out) {
    ZeMatrix a, b;
    tracker->TransformOnLane(&a, tracker->GetLane());
    tracker->TransformOnLane(&b, tracker->GetPreviousLane());
    const ZeVector3 side = RowOf(b, 0);
    // The blend starts from the old lane shifted by the captured offset. Both ends are rebuilt
    // from the tracker's present distance, so they move forward with the runner.
    b.m[12] += lateralOffset * side.x;
    b.m[13] += lateralOffset * side.y;
    b.m[14] += lateralOffset * side.z;

    const float u = std::clamp(progress / 0.3f, 0.0f, 1.0f);
    const float r = 1.0f - u;
    // Cubic ease-out, fast at first: s is 0.35 after one advance, 0.784 after three and 0.898
    // after four. The clamp on u makes it exactly 1 on the eighth.
    const float s = 1.0f - r * r * r;
    blend = s;

    ZeQuaternion qa, qb, q;
    MatToQuat(&qa, &a);
    MatToQuat(&qb, &b);
    q.x = (1.0f - s) * qb.x + s * qa.x;
    q.y = (1.0f - s) * qb.y + s * qa.y;
    q.z = (1.0f - s) * qb.z + s * qa.z;
    q.w = (1.0f - s) * qb.w + s * qa.w;
    ZeMatrix result;
    ZeMatrixFromQuat(&result, &q);
    const ZeVector3 p{(1.0f - s) * b.m[12] + s * a.m[12], (1.0f - s) * b.m[13] + s * a.m[13],
                      (1.0f - s) * b.m[14] + s * a.m[14]};
    ZeMatrixSetTranslation(&result, &p);
    *out = result;
}

// ---- tracker ----

CharacterTracker::CharacterTracker(Character* owner)
    : SplineTracker(), runner(owner), laneBlend(nullptr), position{0.0f, 0.0f, 0.0f}, trackHeight(0.0f),
      previousPosition{0.0f, 0.0f, 0.0f}, travelled(0.0f), floorContact(0), skipFallCheck(0), setPiece(0),
      pieceStartDistance(0.0f), distanceOnPiece(0.0f), frozen(0), previousDistance(0.0f) {
    RefreshPiece();
}

CharacterTracker::~CharacterTracker() {
    DeleteBlend();
    runPiece = nullptr;
}

void CharacterTracker::DeleteBlend() {
    delete laneBlend;
    laneBlend = nullptr;
}

void CharacterTracker::TransformOnLane(ZeMatrix* out, int onLane) const {
    TrackTransformAt(this, segmentDistance, out, onLane, runPiece, knot);
}

bool CharacterTracker::IsHalted() const {
    if (runner == nullptr) return false;
    const int kind = DeathKind(runner);
    // Kinds 1, 4 and 5 hold the tracker from the start of the death; with other kinds it moves on
    // until the death is finished.
    if (kind == 1 || kind == kDeathGap || kind == kDeathOffTrack) return true;
    return runner->IsDeathFinished();
}

void CharacterTracker::PlaceBody(const ZeMatrix& m) {
    position = TranslationOf(m);
    trackHeight = position.y;
    if (SceneNode* node = BodyNode(runner)) {
        node->SetLocalMatrix(m);
        node->UpdateWorldMatrix();
    }
    transform = m;
    // Without this the next Advance would take the placement for movement and compute a velocity
    // from it.
    previousPosition = position;
}

void CharacterTracker::Advance() {
    if (ended != 0 || runPiece == nullptr || IsHalted()) return;
    if (laneBlend != nullptr) laneBlend->Step();

    previousRunDistance = runDistance;
    previousDistance = segmentDistance;
    ZeMatrix m0;
    TrackTransformAt(this, segmentDistance, &m0, lane, runPiece, knot);

    float rate = runner->currentSpeed;
    const float direction = reverse != 0 ? -1.0f : 1.0f;

    const bool s = IsSetPiece(runPiece);
    bool applyFactor = s;
    // The piece tested is the one before this frame's move, so a set piece entered in the walk
    // below is announced on the next Advance. The setPiece flag limits each call to once per entry
    // or exit.
    if (setPiece == 0 && s) {
        runner->SetPieceStart();
        setPiece = 1;
    } else if (setPiece == 1 && !s) {
        runner->SafeRunStart();
        setPiece = 0;
        applyFactor = false;
    }
    if (applyFactor && runner->dashing == 0 && runner->inSetPiece == 1) rate *= 1.6f;
    if (runner->inSpring != 0 && runner->springPhase >= 2 && runner->springPhase <= 4) rate *= Character::SpringDescentSpeedRate();

    const float delta = GetFrameDeltaGS();
    // At delta 1 and speed 12 the step is 0.2; the set-piece factor makes it 0.32.
    const float step = delta * direction * rate / 60.0f;
    // While frozen no step is taken, but both walks still run: they carry the distance that
    // Transfer added over the pieces.
    if (frozen == 0) segmentDistance += step;

    // Backward walk.
    while (segmentDistance < 0.0f) {
        knot -= 1;
        nextKnot -= 1;
        if (knot < 0) {
            pieceIndex -= 1;
            if (pieceIndex < 0) {
                pieceIndex = 0;
                knot = 0;
                nextKnot = 1;
                segmentDistance = 0.0f;
                break;
            }
            runPiece = TrackGetPiece(pieceIndex);
            if (runPiece == nullptr) {
                segmentDistance = 0.0f;
                break;
            }
            // The last segment of the piece behind: with 5 knots it runs from knot 3 to knot 4.
            knot = runPiece->GetKnotCount() - 2;
            nextKnot = runPiece->GetKnotCount() - 1;
        }
        // A distance of -0.3 and a segment of length 2 give 1.7, counted from that segment's
        // start.
        segmentDistance += TrackSegmentLength(runPiece, lane, knot, nextKnot);
    }
    if (runPiece == nullptr) return;

    if (frozen == 0) {
        runDistance += step;
        travelled += step;
        // A backward walk leaves pieceStartDistance alone and lets this go below zero, so their
        // sum in GetRunDistance still falls by the step.
        distanceOnPiece += step;
    }

    // Forward walk.
    bool newPiece = false;
    float length = TrackSegmentLength(runPiece, lane, knot, nextKnot);
    // Loops because one advance can cross several segments. The test is strict: a distance equal
    // to the length stays at the end of its segment.
    while (segmentDistance > length) {
        knot = nextKnot;
        nextKnot += 1;
        segmentDistance -= length;
        if (nextKnot < KnotCountOf(runPiece)) {
            length = TrackSegmentLength(runPiece, lane, knot, nextKnot);
            continue;
        }
        pieceIndex += 1;
        if (pieceIndex >= TrackGetPieceCount()) {
            // From here runPiece still points to the last piece while pieceIndex is one past it,
            // and the body keeps the transform of the last complete advance.
            ended = 1;
            return;
        }
        knot = 0;
        nextKnot = 1;
        // Contact with a floor on the old piece must not protect the runner on the new one.
        floorContact = 0;
        runPiece = TrackGetPiece(pieceIndex);
        if (runPiece == nullptr) return;
        length = TrackSegmentLength(runPiece, lane, knot, nextKnot);
        pieceStartDistance = runPiece->GetStartDistance();
        distanceOnPiece = segmentDistance;
        newPiece = true;
    }
    // Only the last piece entered in this advance hands its camera path to the set-piece camera.
    if (newPiece && runPiece->GetCameraBlock() != nullptr) {
        if (auto* camera = dynamic_cast<CCameraTypeSetPiece*>(CameraGetTypeObject(CAMTYPE_SETPIECE))) {
            ZeMatrix pieceMatrix;
            runPiece->GetOriginTransform(&pieceMatrix);
            camera->Setup(pieceMatrix, runPiece->GetCameraBlock(), pieceMatrix);
        }
    }

    ZeMatrix m1;
    TrackTransformAt(this, segmentDistance, &m1, lane, runPiece, knot);
    // While frozen the result is m1 itself, so the place reached by Transfer is not eased.
    // Otherwise the easing gets 1.5 times the frame's travel at currentSpeed, 0.3 at speed 12 and
    // delta 1.
    ZeMatrix result = frozen == 0 ? TrackApproachTransform(m0, m1, 1.5f * delta * runner->currentSpeed / 60.0f, 5.0f) : m1;
    ApplyLaneChangeBlend(&result);

    position = TranslationOf(result);
    trackHeight = position.y;
    // At game speed 0 nothing moved: the velocity keeps its last value.
    if (delta > 0.0f) {
        // Units per second: 0.2 moved at delta 1 gives 12. previousPosition must keep its old
        // value until this is done.
        runner->velocity.x = (position.x - previousPosition.x) * 60.0f / delta;
        runner->velocity.y = (position.y - previousPosition.y) * 60.0f / delta;
        runner->velocity.z = (position.z - previousPosition.z) * 60.0f / delta;
        runner->velocity.w = 1.0f;
    }
    if (SceneNode* node = BodyNode(runner)) {
        node->SetLocalMatrix(result);
        node->UpdateWorldMatrix();
    }
    transform = result;
    previousPosition = position;

    // Deleted only after its last use: that frame had weight 1 on the new lane, so the blend ends
    // there.
    if (laneBlend != nullptr && laneBlend->IsDone()) DeleteBlend();
}

int CharacterTracker::ChangeLane(int direction) {
    if (ended != 0) return 0;
    // Must be set before lane changes: the blend reads it through GetPreviousLane as the lane it
    // leaves.
    auxLane = lane;
    lane += direction != 0 ? 1 : -1;
    if (lane < 0 || lane > 2) {
        lane = std::clamp(lane, 0, 2);
        return 0;
    }
    runner->laneChanging = 1;
    // A change during a running blend reuses the object; Start measures the body's present place,
    // so the move continues from there.
    if (laneBlend != nullptr)
        laneBlend->Restart(auxLane, direction);
    else
        laneBlend = new LaneChangeBlend(this, auxLane, direction);
    const bool inMove = runner->rolling != 0 || runner->inSpring != 0 || runner->jumping != 0 || runner->inSetPiece != 0;
    SoundMgr_PlaySE(inMove ? 0x60012 : 0x60011, 0.4f);
    const int32_t type = CameraGetType();
    if (type == CAMTYPE_FOLLOW || type == CAMTYPE_PRERUN) {
        for (int32_t t : {CAMTYPE_PRERUN, CAMTYPE_FOLLOW})
            if (auto* follow = dynamic_cast<CCameraTypeFollow*>(CameraGetTypeObject(t))) follow->ReaimAfterLaneChange();
    }
    return 1;
}

void CharacterTracker::CheckFall() {
    if (ended != 0 || runPiece == nullptr || IsHalted()) return;
    const bool spacer = IsSpacer(runPiece);
    const bool gapLane = IsGapPiece(runPiece) && runPiece->IsGapLane(lane);
    // Floor contact counts only over a hazard; on an ordinary piece it is dropped so that it
    // cannot cover a later gap.
    if (floorContact != 0 && !spacer && !gapLane) floorContact = 0;
    if (runner->jumping != 0 || runner->inSpring != 0 || runner->airDropping != 0 || runner->HasDeath() || floorContact != 0)
        return;
    // A one-time pass, used up only here: a runner that is in the air, dying or on a floor keeps
    // it for later.
    if (skipFallCheck != 0) {
        skipFallCheck = 0;
        return;
    }
    if (spacer) {
        if (runner->dashing != 0)
            runner->JumpStart();
        else
            runner->Kill(kDeathOffTrack, kFallKillValue);
    } else if (gapLane) {
        // The lane number is already the new one while the body is still crossing, so the kill
        // waits until the blend exceeds 0.8: not after three advances (0.784), but after four
        // (0.898). For the same reason a runner leaving a gap lane is out of danger at once.
        if (runner->dashing != 0)
            runner->JumpStart();
        else if (laneBlend != nullptr && !(laneBlend->GetBlend() > 0.8f)) {
        } else
            runner->Kill(kDeathGap, kFallKillValue);
    }
    skipFallCheck = 0;
}

void CharacterTracker::ApplyLaneChangeBlend(ZeMatrix* out) {
    if (laneBlend == nullptr) return;
    if (runner != nullptr && (runner->HasDeath() || runner->IsDeathFinished())) return;
    laneBlend->GetTransform(out);
}

int CharacterTracker::GetTransformAtOffset(ZeMatrix* out, float offset, int middleLane) const {
    // Works on copies of the place, so looking ahead or behind does not move the tracker. From 1.5
    // into a segment, an offset of -2 over a previous segment of length 3 ends 2.5 into that one.
    float d = segmentDistance + offset;
    const int onLane = middleLane != 0 ? 1 : lane;
    int index = pieceIndex;
    int k = knot, nk = nextKnot;
    const TrackRunPiece* piece = runPiece;
    while (d < 0.0f) {
        k -= 1;
        nk -= 1;
        if (k < 0) {
            index -= 1;
            if (index < 0) {
                index = 0;
                piece = TrackGetPiece(0);
                k = 0;
                nk = 1;
                d = 0.0f;
                break;
            }
            piece = TrackGetPiece(index);
            if (piece == nullptr) {
                d = 0.0f;
                break;
            }
            k = piece->GetKnotCount() - 2;
            nk = piece->GetKnotCount() - 1;
        }
        d += TrackSegmentLength(piece, onLane, k, nk);
    }
    if (piece == nullptr) {
        // Without a piece the answer is identity and still 1; 0 is kept for a point past the end
        // of the run.
        ZeMatrixIdentity(out);
        return 1;
    }
    float length = TrackSegmentLength(piece, onLane, k, nk);
    while (d > length) {
        k = nk;
        nk += 1;
        d -= length;
        if (nk < KnotCountOf(piece)) {
            length = TrackSegmentLength(piece, onLane, k, nk);
            continue;
        }
        const TrackRunPiece* next = TrackGetPiece(index + 1);
        if (index + 1 >= TrackGetPieceCount() || next == nullptr) {
            GetKnotTransformAt(out, onLane, k, piece);
            return 0;
        }
        index += 1;
        piece = next;
        k = 0;
        nk = 1;
        length = TrackSegmentLength(piece, onLane, k, nk);
    }
    TrackTransformAt(this, d, out, onLane, piece, k);
    return 1;
}

int CharacterTracker::IsOnSpacerPiece() const { return (runPiece == nullptr || IsSpacer(runPiece)) ? 1 : 0; }

int CharacterTracker::IsOnGapLane() const {
    if (runPiece == nullptr) return 1;
    return runPiece->IsGapLane(lane) ? 1 : 0;
}

void CharacterTracker::RestartAtRunStart() {
    // The new run must be generated first, since its first piece and piece count are read here.
    // The frozen flag is left as it is, so a Transfer still needs its EndTransfer.
    pieceIndex = 0;
    runPiece = TrackGetPiece(0);
    pieceCountAtStart = TrackGetPieceCount();
    lane = 1;
    knot = 0;
    nextKnot = 1;
    previousDistance = 0.0f;
    segmentDistance = 0.0f;
    trackHeight = 0.0f;
    speed = 0.01f;
    reverse = 0;
    ended = 0;
    runDistance = 0.0f;
    pieceStartDistance = 0.0f;
    distanceOnPiece = 0.0f;
    floorContact = 0;
    DeleteBlend();
    // Owner tags start again with the new run's object tree: a remembered dodge must not pay
    // on an object of the new run.
    if (runner != nullptr && runner->dodgeBonus != nullptr) runner->dodgeBonus->Clear();
}

void CharacterTracker::SkipHazardPieces(int deathKind) {
    const bool spacers = deathKind == kDeathOffTrack;
    auto skipped = [spacers](const TrackRunPiece* p) { return spacers ? IsSpacer(p) : IsGapPiece(p); };
    if (runPiece != nullptr && skipped(runPiece)) {
        runDistance -= segmentDistance;
        travelled -= segmentDistance;
        segmentDistance = 0.0f;
        while (runPiece != nullptr && skipped(runPiece)) {
            if (pieceIndex + 1 >= TrackGetPieceCount() || TrackGetPiece(pieceIndex + 1) == nullptr) {
                // Hazards to the end of the run: stay on the last piece, at its end.
                ended = 1;
                break;
            }
            const float length = runPiece->GetLaneLength(lane);
            runDistance += length;
            travelled += length;
            pieceIndex += 1;
            knot = 0;
            nextKnot = 1;
            runPiece = TrackGetPiece(pieceIndex);
        }
        if (runPiece != nullptr && ended == 0) {
            pieceStartDistance = runPiece->GetStartDistance();
            distanceOnPiece = 0.0f;
        }
    }
    reverse = 0;
    floorContact = 0;
    // A leftover blend would pull the body back toward the lane it was leaving.
    DeleteBlend();
    ZeMatrix m;
    TrackTransformAt(this, segmentDistance, &m, lane, runPiece, knot);
    if (runner != nullptr) runner->velocity = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
    PlaceBody(m);
}

void CharacterTracker::Transfer() {
    frozen = 1;
    const float length = ScriptMgr_GetGlobalNumber("TRANSFER_LENGTH");
    float d = length - runDistance;
    // std::clamp needs its lower bound first, hence the two cases. With length 1000, a run of 400
    // gives 600, and one of 1200 gives 0 instead of -200.
    d = length > 0.0f ? std::clamp(d, 0.0f, length) : std::clamp(d, length, 0.0f);
    DeleteBlend();
    lane = 1;
    // The distance may now reach far past the segment; the next Advance walks it over the pieces
    // on the middle lane.
    segmentDistance += d;
    runDistance += d;
    travelled += d;
    distanceOnPiece += d;
}

const char* CharacterTracker::GetTemplateName() const {
    // The ended flag is tested too because runPiece still points to the last piece then.
    if (runPiece == nullptr || ended != 0) return "NULL";
    return runPiece->GetTemplateName();
}

const char* CharacterTracker::GetTemplateLevels() const {
    if (runPiece == nullptr || ended != 0) return "NULL";
    const GameplayTemplate* t = runPiece->GetTemplate();
    if (t == nullptr) return "";
    return t->GetLevelText();
}
