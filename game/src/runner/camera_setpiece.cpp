/*
 * Moves the camera along a prebuilt path according to where the runner is, not by time. Setup
 * places the guide points in world space, expresses the key poses and the camera's present pose in
 * the space of the camera matrix, and samples a spline stretch between each neighbouring pair.
 * Update finds the guide stretch nearest to the runner, takes the pose at the same fraction of the
 * matching path stretch and brings it back to world space with the same matrix. Segment index -1
 * stands for the lead-in from the starting pose, so index i is stored in slot i + 1. Until Setup
 * has filled the lists, Update does nothing.
 */
#include "runner/camera_setpiece.h"

#include "app/game_math.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "track/spline_tracker.h"
#include "track/track_piece.h"

#include <algorithm>
#include <cmath>

namespace {

constexpr float kSampleSpacing = 0.2f;
constexpr float kLastFraction = 0.99999f;

ZeMatrix Identity() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    return m;
}

ZeVector3 Row3(const ZeMatrix& m, int row) {
    ZeVector3 v;
    v.Set(m.m[4 * row], m.m[4 * row + 1], m.m[4 * row + 2]);
    return v;
}

void SetTranslation(ZeMatrix* m, float x, float y, float z) {
    m->m[12] = x;
    m->m[13] = y;
    m->m[14] = z;
    m->m[15] = 1.0f;
}

ZeVector3 Sub3(const ZeVector3& a, const ZeVector3& b) {
    ZeVector3 v;
    v.Set(a.x - b.x, a.y - b.y, a.z - b.z);
    return v;
}

float Length3(const ZeVector3& v) { return std::sqrt(v.x * v.x + v.y * v.y + v.z * v.z); }

ZeVector3 ToVec3(const ZeVector& v) {
    ZeVector3 r;
    r.Set(v.x, v.y, v.z);
    return r;
}

// Closest point of the segment a..b to p: fraction along it (0 for a zero-length segment) and
// the distance to p.
void ClosestOnSegment(const ZeVector3& a, const ZeVector3& b, const ZeVector3& p, float* fraction, float* distance) {
    ZeVector3 d = Sub3(b, a);
    const float len = Length3(d);
    // The distance helper is given a unit direction and a length, so its result is a length too
    // and is divided by len afterwards. A zero-length segment keeps a zero direction and skips
    // both divisions.
    if (len > 0.0f) {
        d.x /= len;
        d.y /= len;
        d.z /= len;
    }
    float along = 0.0f;
    PointSegmentDistance(a, d, len, p, &along, distance);
    *fraction = len > 0.0f ? along / len : 0.0f;
}

}  // namespace

ZeMatrix CameraSplineSegment::Sample(float f) const {
    if (samples.empty()) return Identity();
    if (f >= kLastFraction) return samples.back();
    if (f == 0.0f) return samples.front();
    const float a = totalLength * f;
    size_t j = 0;
    for (; j < arcPositions.size(); ++j) {
        if (arcPositions[j] == a) return samples[j];
        if (arcPositions[j] > a) break;
    }
    // This happens near the end: the last arc position is recorded before the final step is added,
    // so it can be a little less than totalLength.
    if (j >= arcPositions.size()) return samples.back();
    if (j == 0) return samples.front();
    const float u = (a - arcPositions[j - 1]) / (arcPositions[j] - arcPositions[j - 1]);
    ZeMatrix out;
    for (int k = 0; k < 16; ++k) out.m[k] = samples[j].m[k] * u + samples[j - 1].m[k] * (1.0f - u);
    return out;
}

CCameraTypeSetPiece::CCameraTypeSetPiece() : m_startPose(Identity()), m_cameraMatrix(Identity()) { m_smoothed = 1; }

// The curve runs from m1 to m2, while m0 and m3 only shape how it enters and leaves. Position,
// forward and up are splined separately, and a rotation is then rebuilt from the two directions,
// so each stored sample has a proper rotation even where the splined vectors are not
// perpendicular.
CameraSplineSegment CCameraTypeSetPiece::BuildSegment(const ZeMatrix& m0, const ZeMatrix& m1, const ZeMatrix& m2,
                                                      const ZeMatrix& m3) {
    const ZeMatrix* c[4] = {&m0, &m1, &m2, &m3};
    ZeVector3 pos[4], fwd[4], up[4];
    for (int i = 0; i < 4; ++i) {
        pos[i] = Row3(*c[i], 3);
        fwd[i] = Row3(*c[i], 2);
        up[i] = Row3(*c[i], 1);
    }
    CameraSplineSegment seg;
    float walked = 0.0f;
    float sinceSample = 0.0f;
    ZeVector3 previous = pos[1];
    // 101 steps of 0.01; the last is clamped to exactly 1.
    for (int step = 0; step <= 100; ++step) {
        const float t = step == 100 ? 1.0f : float(step) * 0.01f;
        ZeVector3 p;
        CatmullRom(&p, pos[0], pos[1], pos[2], pos[3], t);
        if (step == 0) previous = p;
        // The spacing is a minimum, checked once per step. On a stretch about 50 units long each
        // step covers roughly 0.5, so each step is stored, which caps a segment at 101 samples.
        if (step == 0 || sinceSample >= kSampleSpacing || step == 100) {
            ZeVector3 f, u;
            CatmullRom(&f, fwd[0], fwd[1], fwd[2], fwd[3], t);
            CatmullRom(&u, up[0], up[1], up[2], up[3], t);
            ZeQuaternion q;
            MatLookRotation(&q, f, u);
            ZeMatrix s;
            MatFromQuat(&s, q);
            SetTranslation(&s, p.x, p.y, p.z);
            seg.samples.push_back(s);
            seg.arcPositions.push_back(walked);
            sinceSample = 0.0f;
        }
        const float stepLength = Length3(Sub3(p, previous));
        sinceSample += stepLength;
        walked += stepLength;
        previous = p;
    }
    seg.totalLength = walked;
    return seg;
}

void CCameraTypeSetPiece::Setup(const ZeMatrix& cameraMatrix, const TrackCameraBlock* block,
                                const ZeMatrix& pieceMatrix) {
    // Tested before anything is changed, so a rejected block leaves an earlier path intact.
    if (block == nullptr || block->count < 1 || block->characterKeys == nullptr || block->transformKeys == nullptr)
        return;
    const int32_t count = block->count;

    m_guidePoints.clear();
    m_segments.clear();
    m_cameraMatrix = cameraMatrix;
    m_endIndex = block->endFrame;
    // Update's index goes no higher than count - 2, so a larger end could not be reached. With 5
    // keys, an end of 7 becomes 3; with a single key, -1 is the only possible value.
    if (m_endIndex < -1 || m_endIndex > count - 2) m_endIndex = count - 2;

    m_guidePoints.reserve(size_t(count));
    for (int32_t i = 0; i < count; ++i) {
        ZeVector in = block->characterKeys[i].position;
        in.w = 1.0f;
        ZeVector out;
        ZeMatrixTransformPoint(&out, &pieceMatrix, &in);
        m_guidePoints.push_back(out);
    }

    // Start pose: the camera's pose in camera-path space.
    ZeMatrix inverseCamera;
    // The starting pose is moved into the space of the key poses because Update multiplies each
    // sampled pose by the camera matrix; that product then gives back the place where the camera
    // stands now.
    MatInverse(&inverseCamera, &cameraMatrix);
    ZeVector camPos{0.0f, 0.0f, 0.0f, 1.0f};
    CameraGetPosition(&camPos);
    camPos.w = 1.0f;
    ZeVector localPos;
    ZeMatrixTransformPoint(&localPos, &inverseCamera, &camPos);
    ZeMatrix view = Identity();
    CameraGetViewMatrix(&view);
    ZeMatrix world;
    // The view matrix maps world to camera, so its inverse holds the camera's orientation in the
    // world.
    MatInverse(&world, &view);
    ZeQuaternion qWorld, qCamera, qCameraInverse, qLocal;
    ZeQuatFromMatrix(&qWorld, &world);
    ZeQuatFromMatrix(&qCamera, &cameraMatrix);
    ZeQuatInverse(&qCameraInverse, &qCamera);
    ZeQuatMultiply(&qLocal, &qWorld, &qCameraInverse);
    MatFromQuat(&m_startPose, qLocal);
    SetTranslation(&m_startPose, localPos.x, localPos.y, localPos.z);

    std::vector<ZeMatrix> keys(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        const TrackCameraKey& k = block->transformKeys[i];
        ZeMatrix m = Identity();
        SetTranslation(&m, k.position.x, k.position.y, k.position.z);
        ZeMatrixRotateYXZ(&m, &m, TrackDegreesToAngle(k.rotation.x), TrackDegreesToAngle(k.rotation.y),
                          TrackDegreesToAngle(k.rotation.z));
        keys[size_t(i)] = m;
    }

    m_segments.reserve(size_t(count));
    // Builds count segments, the first leading from the starting pose to key 0. Where a neighbour
    // is lacking at either end, the end pose is repeated as its own control point. With 3 keys the
    // stretches are start to 0, 0 to 1 and 1 to 2.
    for (int32_t i = -1; i <= count - 2; ++i) {
        const ZeMatrix& c0 = i > 0 ? keys[size_t(i - 1)] : m_startPose;
        const ZeMatrix& c1 = i == -1 ? m_startPose : keys[size_t(i)];
        const ZeMatrix& c2 = keys[size_t(i + 1)];
        const ZeMatrix& c3 = i + 2 == count ? keys[size_t(count - 1)] : keys[size_t(i + 2)];
        m_segments.push_back(BuildSegment(c0, c1, c2, c3));
    }

    // Position, target and up begin at the present camera values, so they hold a usable pose
    // before the first Update.
    CameraGetPosition(&m_position);
    CameraGetTarget(&m_target);
    CameraGetUpVector(&m_up);
    m_finished = 0;
    m_firstUpdate = 1;
    CameraChangeType(CAMTYPE_SETPIECE, 12.0f);
    m_segmentIndex = -1;
}

void CCameraTypeSetPiece::Update() {
    if (m_segments.empty() || m_guidePoints.empty()) return;
    const ZeVector3 r = ToVec3(CharacterGetJointPosition(0));

    int32_t chosen = -1;
    float fraction = 0.0f;
    float best = 0.0f;
    // The lead-in, from the camera matrix's origin to the first guide point, sets the distance to
    // beat. The comparison below is strict, so on a tie the earlier stretch wins.
    ClosestOnSegment(Row3(m_cameraMatrix, 3), ToVec3(m_guidePoints[0]), r, &fraction, &best);
    if (m_guidePoints.size() > 1) {
        for (size_t i = 0; i + 1 < m_guidePoints.size(); ++i) {
            float f = 0.0f, d = 0.0f;
            ClosestOnSegment(ToVec3(m_guidePoints[i]), ToVec3(m_guidePoints[i + 1]), r, &f, &d);
            if (d < best) {
                best = d;
                fraction = f;
                chosen = int32_t(i);
            }
        }
    }
    // The index does not go backwards: if the runner comes nearest to stretch 1 after the camera
    // has reached 2, it stays 2 and slot 3 is sampled. This matters where a path passes close to
    // itself.
    const int32_t index = std::max(chosen, m_segmentIndex);
    const size_t segment = std::min(size_t(index + 1), m_segments.size() - 1);

    const ZeMatrix local = m_segments[segment].Sample(fraction);
    ZeMatrix pose;
    ZeMatrixMultiplyAffine(&pose, &local, &m_cameraMatrix);

    // The reach is negative because the path poses look along the reverse of row 2, whereas the
    // follow camera looks along row 2 itself. The target lies 5 units from the eye on the first
    // update and 10 afterwards.
    const float reach = m_firstUpdate != 0 ? -5.0f : -10.0f;
    m_position = ZeVector{pose.m[12], pose.m[13], pose.m[14], 1.0f};
    m_target = ZeVector{pose.m[12] + pose.m[8] * reach, pose.m[13] + pose.m[9] * reach,
                        pose.m[14] + pose.m[10] * reach, 1.0f};
    m_up = ZeVector{pose.m[4], pose.m[5], pose.m[6], 0.0f};

    // Raised as soon as the end segment is entered, not when its far end is reached.
    if (m_finished == 0 && index == m_endIndex) m_finished = 1;
    m_segmentIndex = index;
    m_firstUpdate = 0;
}
