/*
 * Computes the eye, look-at point and field of view of the death, front and side cameras from the
 * runner's joint 0 and joint matrix. Start sets the angle and, for front and side, puts the target
 * on the runner with zero velocity; Update then sets the eye directly and damps the target toward
 * an aim point. Start must run before the first Update, or the damping begins from an old target.
 */
#include "runner/camera_types.h"

#include "app/game_math.h"
#include "runner/character.h"

namespace {

ZeVector Rotated(const ZeMatrix& frame, const ZeVector& local) {
    ZeVector out;
    ZeMatrixTransformVector(&out, &frame, &local);
    out.w = 0.0f;
    return out;
}

ZeVector Sum(const ZeVector& a, const ZeVector& b) { return ZeVector{a.x + b.x, a.y + b.y, a.z + b.z, 1.0f}; }

}  // namespace

void CCameraTypeDeath::Start() { m_fov = 7281; }

void CCameraTypeDeath::Update() {
    const ZeMatrix joint = CharacterGetJointMatrix();
    const ZeVector centre = CharacterGetJointPosition(0);
    ZeVector y;
    ZeVector z;
    ZeMatrixGetRow(&y, &joint, 1);
    ZeMatrixGetRow(&z, &joint, 2);
    // Normalized and scaled by 10, the weights 0.75 and 0.6 put the eye about 7.8 units back along
    // z and 6.2 up along y.
    ZeVector d{-z.x * 0.75f + y.x * 0.6f, -z.y * 0.75f + y.y * 0.6f, -z.z * 0.75f + y.z * 0.6f, 0.0f};
    ZeVecNormalize(&d, &d);
    m_position = ZeVector{centre.x + d.x * 10.0f, centre.y + d.y * 10.0f, centre.z + d.z * 10.0f, 1.0f};
    m_target = centre;
}

CCameraTypeFront::CCameraTypeFront(int32_t variant) : m_variant(variant) { m_smoothed = 0; }

void CCameraTypeFront::Start() {
    m_targetVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_fov = 14563;
    m_target = CharacterGetJointPosition(0);
}

void CCameraTypeFront::Update() {
    const ZeMatrix joint = CharacterGetJointMatrix();
    const ZeVector centre = CharacterGetJointPosition(0);
    ZeMatrix track;
    ZeMatrixIdentity(&track);
    CharacterGetTrackTransformAt(&track, 0.0f, 1);
    ZeVector forward;
    ZeMatrixGetRow(&forward, &track, 2);
    const float lift = m_variant == 0 ? 2.0f : 1.0f;
    const ZeVector aim{centre.x + forward.x * 2.0f, centre.y + forward.y * 2.0f + lift, centre.z + forward.z * 2.0f,
                       1.0f};
    // 1638 is 9 degrees at 65536 units a turn, so variant 0 stands at about (-0.78, 3, 4.94) in
    // the joint's axes.
    const ZeVector local = m_variant == 0 ? ZeVector{-5.0f * SinF(1638), 3.0f, 5.0f * CosF(1638), 0.0f}
                                          : ZeVector{0.0f, 0.5f, 3.0f, 0.0f};
    ZeVector origin;
    ZeMatrixGetRow(&origin, &track, 3);
    m_position = Sum(origin, Rotated(joint, local));
    ZeVector target;
    SmoothDampVec(&target, m_target, aim, &m_targetVelocity, 0.2f);
    m_target = target;
}

CCameraTypeSide::CCameraTypeSide(int32_t variant) : m_variant(variant) { m_smoothed = 0; }

void CCameraTypeSide::Start() {
    m_targetVelocity = ZeVector{0.0f, 0.0f, 0.0f, 0.0f};
    m_fov = 10922;
    m_target = CharacterGetJointPosition(0);
}

void CCameraTypeSide::Update() {
    const ZeMatrix joint = CharacterGetJointMatrix();
    const ZeVector centre = CharacterGetJointPosition(0);
    const ZeVector aim{centre.x, centre.y + 2.0f, centre.z, 1.0f};
    // 14563 is 80 degrees and 16383 about 90, so variant 0 stands at about (-7.9, 4.4, 1.4) and
    // variant 1 at (-5, 0.3, 0) from the aim point.
    const ZeVector local = m_variant == 0 ? ZeVector{-8.0f * SinF(14563), 4.4f, 8.0f * CosF(14563), 0.0f}
                                          : ZeVector{-5.0f * SinF(16383), 0.3f, 5.0f * CosF(16383), 0.0f};
    m_position = Sum(aim, Rotated(joint, local));
    ZeVector target;
    SmoothDampVec(&target, m_target, aim, &m_targetVelocity, 0.0f);
    m_target = target;
}
