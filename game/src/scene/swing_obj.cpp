/*
 * Swings dangling parts with small damped springs that advance once per call, not by elapsed time.
 * A frame has two halves that share the tip and the velocity: Begin or BeginJoint places the tip
 * where the last offset sits under the new matrix and adds the velocity, then Step or StepJoint
 * takes that tip back into local space, fixes its length, clamps its angles and has Simulate work
 * out the velocity for the next frame. The offset is kept in local space, so a part follows its
 * matrix. SwingOscillator stands apart: its Update eases an amplitude and samples a sine.
 */
#include "scene/swing_obj.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "kx/kx_math.h"
#include "render/env_mgr.h"
#include "zerith/ze_debug_text.h"
#include "zerith/ze_env.h"
#include "zerith/ze_scene_object.h"

#include <cmath>

namespace {

// Downward velocity that one unit of weight adds in a step, before kVelocityKeep is applied; a
// weight of 10 gives about 0.272.
constexpr float kWeightPull = 0.027222222f;
// Scales the old velocity and the new force alike; with no force a velocity of 1 falls to 0.97,
// then to about 0.941.
constexpr float kVelocityKeep = 0.97f;

// Keeps the low 16 bits and reads them as signed, so 0x9000 becomes -0x7000 and angles a full turn
// (0x10000) apart come out equal.
int32_t Wrap16(int32_t v) { return static_cast<int16_t>(static_cast<uint16_t>(v & 0xFFFF)); }

ZeVector Point(float x, float y, float z) { return ZeVector{x, y, z, 1.0f}; }

// v turned by the rotation (ax, ay, az) of ZeMatrixRotateZYX from the identity.
ZeVector TurnZYX(const ZeVector& v, ZeAngle ax, ZeAngle ay, ZeAngle az) {
    ZeMatrix identity;
    ZeMatrix turn;
    ZeMatrixIdentity(&identity);
    ZeMatrixRotateZYX(&turn, &identity, ax, ay, az);
    ZeVector out;
    ZeMatrixTransformVector(&out, &turn, &v);
    // The input w is put back, so a direction (0) or a point (1) keeps its kind whatever the
    // transform wrote there.
    out.w = v.w;
    return out;
}

// Keeps the direction of v and replaces its length; w passes through, so a caller that needs a
// certain w sets it afterwards.
ZeVector ToLength(const ZeVector& v, float length) {
    ZeVector3 d = {v.x, v.y, v.z};
    VecNormalize(&d);
    return ZeVector{d.x * length, d.y * length, d.z * length, v.w};
}

// Works on wrapped differences, so limits may straddle the 16-bit wrap. With limits -0x1000 and
// 0x1000, 0x1800 lies 0x800 above the maximum and becomes 0x1000. The minimum is tested first:
// 0x7800 is more than half a turn above it, which wraps to a negative difference, so it becomes
// -0x1000.
bool ClampAngle(ZeAngle* angle, ZeAngle minimum, ZeAngle maximum) {
    if (AngleDelta(minimum, *angle) < 0) {
        *angle = minimum;
        return true;
    }
    if (AngleDelta(maximum, *angle) > 0) {
        *angle = maximum;
        return true;
    }
    return false;
}

}  // namespace

float ApproachValue(float a, float target, float step) {
    // Landing exactly on the target avoids overshoot and lets callers compare with ==. With target
    // 1 and step 0.25, 0.5 goes to 0.75 and 0.9 goes to 1.
    if (std::fabs(target - a) <= step) {
        return target;
    }
    return target > a ? a + step : a - step;
}

int32_t AngleDelta(ZeAngle a, ZeAngle b) {
    // The subtraction is unsigned so that it cannot overflow. From 0x7000 to -0x7000 the result is
    // 0x2000, the short way across the wrap.
    return Wrap16(static_cast<int32_t>(static_cast<uint32_t>(b) - static_cast<uint32_t>(a)));
}

void DirToAngles(SwingDirForm form, const ZeVector& v, ZeAngle* elevation, ZeAngle* azimuth) {
    float first = 0.0f;
    float second = 0.0f;
    float third = 0.0f;
    // The form decides which axis reads as (0, 0): +x for A, +y for B and +z for C.
    switch (form) {
        case SWING_DIR_A:
            first = v.y, second = v.x, third = -v.z;
            break;
        case SWING_DIR_B:
            first = -v.x, second = v.y, third = v.z;
            break;
        case SWING_DIR_C:
            first = -v.y, second = v.z, third = v.x;
            break;
    }
    const ZeAngle a = ZeAtan2(first, second);
    float t = 0.0f;
    float h = 0.0f;
    // The elevation needs the length r of (first, second). Since first = r sin a and second = r
    // cos a, either pair gives h = r t without a square root; the test picks the sine around the
    // quarter turns and the cosine elsewhere, so t stays well away from 0.
    if (((a + 0x2000) & 0x4000) != 0) {
        t = ZeSin(a);
        h = first;
    } else {
        t = ZeCos(a);
        h = second;
    }
    ZeAngle e = ZeAtan2(third * t, h);
    // A negative t flips both arguments of the arctangent and turns its result by half a turn,
    // which is taken off here. For form A and v = (-1, 0, 0), t is -1 and the elevation comes back
    // to 0.
    if (t < 0.0f) {
        e -= 0x8000;
    }
    *elevation = Wrap16(e);
    *azimuth = a;
}

// ---- CSwingBase --------------------------------------------------------------------------------

CSwingBase::CSwingBase(float k, float pull, float d, float weight)
    : m_anchor{0.0f, 0.0f, 0.0f, 1.0f},
      m_tip{0.0f, 0.0f, 0.0f, 1.0f},
      m_velocity{0.0f, 0.0f, 0.0f, 0.0f},
      m_k(k),
      m_pull(pull),
      m_forceBias{0.0f, 0.0f, 0.0f},
      m_d(d),
      m_weight(weight) {}

CSwingBase::~CSwingBase() = default;

void CSwingBase::SetTipPosition(const ZeVector& p) {
    m_tip.x = p.x + m_velocity.x;
    m_tip.y = p.y + m_velocity.y;
    m_tip.z = p.z + m_velocity.z;
    m_tip.w = 1.0f;
}

// Everything here is in world space. The anchor is where the tip should be after length and
// limits, so anchor - tip is the correction the spring makes.
void CSwingBase::Simulate(const ZeVector& anchor, const ZeVector& target) {
    m_anchor = anchor;
    // d = 0 lets the full distance act and d = 1 removes both the spring and the pull, leaving
    // bias and weight. With d = 0.25 and the tip 2 short of the anchor, the spring term is 1.5.
    const float keep = 1.0f - m_d;
    const float ux = (anchor.x - m_tip.x) * keep;
    const float uy = (anchor.y - m_tip.y) * keep;
    const float uz = (anchor.z - m_tip.z) * keep;
    const float wx = (target.x - anchor.x) * m_pull * keep;
    const float wy = (target.y - anchor.y) * m_pull * keep;
    const float wz = (target.z - anchor.z) * m_pull * keep;
    // k divides the pull and the bias but not the spring term, so a larger k makes the part answer
    // less to its rest position. It must not be 0.
    const float fx = ux + (wx + m_forceBias.x) / m_k;
    float fy = uy + (wy + m_forceBias.y) / m_k;
    const float fz = uz + (wz + m_forceBias.z) / m_k;
    // The weight acts after the division, so k does not change it, and along world y whatever the
    // matrix's turn.
    fy -= m_weight * kWeightPull;
    m_velocity.x = kVelocityKeep * m_velocity.x + kVelocityKeep * fx;
    m_velocity.y = kVelocityKeep * m_velocity.y + kVelocityKeep * fy;
    m_velocity.z = kVelocityKeep * m_velocity.z + kVelocityKeep * fz;
}

// ---- CSwingObject ------------------------------------------------------------------------------

CSwingObject::CSwingObject(float length, float k, ZeObject3D* object, float pull, float d, float weight,
                           ZeAngle elevationMin, ZeAngle elevationMax, ZeAngle azimuthMin, ZeAngle azimuthMax)
    : CSwingBase(k, pull, d, weight),
      m_object(object),
      m_offset{0.0f, -length, 0.0f},
      m_length(length),
      m_elevation(0),
      m_azimuth(0),
      m_elevationMin(elevationMin),
      m_elevationMax(elevationMax),
      m_azimuthMin(azimuthMin),
      m_azimuthMax(azimuthMax) {}

// Uses the offset left by the last Step, so a move of the matrix carries the tip along. Step reads
// this tip and therefore has to come after.
void CSwingObject::Begin(const ZeMatrix& m) {
    const ZeVector offset = Point(m_offset.x, m_offset.y, m_offset.z);
    ZeVector placed;
    ZeMatrixTransformPoint(&placed, &m, &offset);
    SetTipPosition(placed);
}

void CSwingObject::Step(const ZeMatrix& m) {
    ZeMatrix inverse;
    ZeMatrixIdentity(&inverse);
    kxInvertMatrix(inverse.m, m.m);
    ZeVector local;
    ZeMatrixTransformPoint(&local, &inverse, &m_tip);
    const ZeVector scaled = ToLength(local, m_length);
    m_offset = {scaled.x, scaled.y, scaled.z};
    // The angles are those of the rebuilt offset below and of Draw: measured on the direction
    // from the tip back to the anchor, so that hanging straight down reads as (0, 0).
    const ZeVector back = {0.0f - scaled.x, 0.0f - scaled.y, 0.0f - scaled.z, 0.0f};  // zero stays +0
    DirToAngles(SWING_DIR_B, back, &m_elevation, &m_azimuth);

    // Both clamps run before the results are combined; a direct || would skip the azimuth whenever
    // the elevation was clamped.
    const bool clampedElevation = ClampAngle(&m_elevation, m_elevationMin, m_elevationMax);
    const bool clampedAzimuth = ClampAngle(&m_azimuth, m_azimuthMin, m_azimuthMax);
    if (clampedElevation || clampedAzimuth) {
        // Rebuilt from the clamped angles at full length, so offset and drawn angles agree again.
        const ZeVector hanging = TurnZYX(Point(0.0f, -m_length, 0.0f), m_elevation, 0, m_azimuth);
        m_offset = {hanging.x, hanging.y, hanging.z};
        m_velocity = {0.0f, 0.0f, 0.0f, 0.0f};
    }

    // The spring's anchor is the corrected offset under the matrix, not the pivot at the matrix's
    // origin; the target is the part hanging straight down in the matrix's own space.
    const ZeVector offset = Point(m_offset.x, m_offset.y, m_offset.z);
    const ZeVector down = Point(0.0f, -m_length, 0.0f);
    ZeVector anchor;
    ZeVector target;
    ZeMatrixTransformPoint(&anchor, &m, &offset);
    ZeMatrixTransformPoint(&target, &m, &down);
    Simulate(anchor, target);
}

void CSwingObject::Draw(const ZeMatrix& m, int32_t env) {
    if (!m_object) {
        return;
    }
    ZeEnv* current = EnvMgr_SetCurrentEnv(env);
    if (!current) {
        return;
    }
    ZeMatrix turned;
    // Uses the angles of the last Step, the same turn that rebuilds a clamped offset, so the drawn
    // part points along the swing.
    ZeMatrixRotateZYX(&turned, &m, m_elevation, 0, m_azimuth);
    current->LoadMatrix(&turned);
    m_object->Draw();
}

// ---- SwingLink / CSwingJoint -------------------------------------------------------------------

void SwingLink::InitRestAngles() {
    const ZeMatrix& node = nodeMatrices[nodeIndex];
    const ZeMatrix& parent = nodeMatrices[parentIndex];
    ZeMatrix parentInverse;
    ZeMatrixIdentity(&parentInverse);
    kxInvertMatrix(parentInverse.m, parent.m);

    // The link runs along the node's x axis. It goes through the node's matrix into model space
    // and then into the parent's space, where the angles are measured.
    const ZeVector along = {restLength, 0.0f, 0.0f, 0.0f};
    ZeVector inNode;
    ZeVector inParent;
    ZeMatrixTransformVector(&inNode, &node, &along);
    ZeMatrixTransformVector(&inParent, &parentInverse, &inNode);
    DirToAngles(SWING_DIR_A, inParent, &restElevation, &restAzimuth);
    // Rebuilding from the angles gives the offset exactly restLength, even if the matrices carry a
    // scale.
    tipOffset = TurnZYX(along, 0, restElevation, restAzimuth);

    const ZeVector upAxis = {0.0f, 1.0f, 0.0f, 0.0f};
    ZeVector x;
    ZeVector y;
    ZeMatrixTransformVector(&x, &node, &along);
    ZeMatrixTransformVector(&y, &node, &upAxis);
    ZeAngle ex = 0;
    ZeAngle ax = 0;
    DirToAngles(SWING_DIR_A, x, &ex, &ax);
    // The up axis as the two angles alone would leave it; how far the node's real up axis is
    // rolled away from it about x is the twist.
    const ZeVector u = TurnZYX(upAxis, 0, ex, ax);
    const float c = u.x * y.x + u.y * y.y + u.z * y.z;
    // Linear in c, which takes both vectors as unit length: c = 1 gives 0, 0.5 gives 0x2000, 0
    // gives 0x4000 and -1 gives 0x8000.
    ZeAngle t = static_cast<ZeAngle>(0x4000 - c * 0x4000);
    const float cx = u.y * y.z - u.z * y.y;
    const float cy = u.z * y.x - u.x * y.z;
    const float cz = u.x * y.y - u.y * y.x;
    // c cannot tell the side of the roll; the cross product pointing against the link's x axis
    // means a negative twist.
    if (x.x * cx + x.y * cy + x.z * cz < 0.0f) {
        t = -t;
    }
    twist = t;
}

bool SwingLink::ApplyLimits(const ZeVector* up) {
    ZeAngle e = 0;
    ZeAngle a = 0;
    DirToAngles(SWING_DIR_A, tipOffset, &e, &a);
    // Limits are relative to the rest pose. With restElevation 0x1000, elevationMax 0x1800 and a
    // measured 0x3000, the difference 0x2000 is cut to 0x1800 and the elevation becomes 0x2800.
    ZeAngle de = AngleDelta(restElevation, e);
    ZeAngle da = AngleDelta(restAzimuth, a);
    const bool clampedE = ClampAngle(&de, elevationMin, elevationMax);
    const bool clampedA = ClampAngle(&da, azimuthMin, azimuthMax);
    const bool clamped = clampedE || clampedA;
    const ZeAngle elevation = Wrap16(restElevation + de);
    const ZeAngle azimuth = Wrap16(restAzimuth + da);
    if (clamped) {
        tipOffset = TurnZYX(ZeVector{restLength, 0.0f, 0.0f, 0.0f}, 0, elevation, azimuth);
    }
    ZeMatrix identity;
    ZeMatrixIdentity(&identity);
    ZeMatrixRotateZYX(&jointMatrix, &identity, twist, elevation, azimuth);
    if (up) {
        ZeMatrix inverse;
        ZeMatrixIdentity(&inverse);
        kxInvertMatrix(inverse.m, jointMatrix.m);
        ZeVector local;
        ZeMatrixTransformVector(&local, &inverse, up);
        ZeAngle ue = 0;
        ZeAngle ua = 0;
        DirToAngles(SWING_DIR_C, local, &ue, &ua);
        // Only the angle about x is used. Turning about the joint's own x axis rolls it without
        // moving the link's direction, so the limits still hold.
        ZeMatrixRotateXSelf(&jointMatrix, -(ua & 0xFFFF));
    }
    return !clamped;
}

// The node matrices must already hold the rest pose, since the rest angles are measured here. The
// pointer is kept and read again each frame, so the array has to outlive the joint.
CSwingJoint::CSwingJoint(const ZeMatrix* nodeMatrices, int32_t parentIndex, int32_t nodeIndex, bool useSecondNode,
                         int32_t secondNodeIndex, float restLength, float k, float pull, float d, float weight,
                         ZeAngle elevationMin, ZeAngle elevationMax, ZeAngle azimuthMin, ZeAngle azimuthMax,
                         CSwingBase* upFirst, CSwingBase* upSecond)
    : CSwingBase(k, pull, d, weight),
      m_upOn(upFirst && upSecond ? 1 : 0),
      m_upFirst(upFirst),
      m_upSecond(upSecond),
      m_up{0.0f, 1.0f, 0.0f, 0.0f} {
    m_link.nodeMatrices = nodeMatrices;
    m_link.nodeIndex = nodeIndex;
    m_link.parentIndex = parentIndex;
    m_link.restLength = restLength;
    if (useSecondNode) {
        const ZeMatrix& a = nodeMatrices[nodeIndex];
        const ZeMatrix& b = nodeMatrices[secondNodeIndex];
        const float dx = b.m[12] - a.m[12];
        const float dy = b.m[13] - a.m[13];
        const float dz = b.m[14] - a.m[14];
        m_link.restLength = std::sqrt(dx * dx + dy * dy + dz * dz);
    }
    m_link.elevationMin = elevationMin;
    m_link.elevationMax = elevationMax;
    m_link.azimuthMin = azimuthMin;
    m_link.azimuthMax = azimuthMax;
    m_link.twist = 0;
    m_link.restElevation = 0;
    m_link.restAzimuth = 0;
    ZeMatrixIdentity(&m_link.jointMatrix);
    m_link.tipOffset = {m_link.restLength, 0.0f, 0.0f, 0.0f};
    // Comes last because it reads the matrices, indices and rest length set above.
    m_link.InitRestAngles();
}

void CSwingJoint::NodeWorld(ZeMatrix* out, const ZeMatrix& modelWorld, int index) const {
    kxMultiplyMatrix(out->m, modelWorld.m, m_link.nodeMatrices[index].m);
}

// The offset is in the parent's space: only the node's translation is used, and the parent's
// matrix turns the link.
void CSwingJoint::LinkTipWorld(ZeVector* out, const ZeMatrix& modelWorld, const ZeVector& offset) const {
    ZeMatrix node;
    ZeMatrix parent;
    NodeWorld(&node, modelWorld, m_link.nodeIndex);
    NodeWorld(&parent, modelWorld, m_link.parentIndex);
    ZeVector turned;
    ZeMatrixTransformVector(&turned, &parent, &offset);
    *out = {node.m[12] + turned.x, node.m[13] + turned.y, node.m[14] + turned.z, 1.0f};
}

void CSwingJoint::BeginJoint(const ZeMatrix& modelWorld) {
    ZeVector tip;
    LinkTipWorld(&tip, modelWorld, m_link.tipOffset);
    SetTipPosition(tip);
    if (m_upOn) {
        ZeMatrix inverse;
        ZeMatrixIdentity(&inverse);
        kxInvertMatrix(inverse.m, modelWorld.m);
        // Reads the references' tips as they stand now, so a reference that begins later in the
        // frame still supplies its previous tip.
        const ZeVector& a = m_upFirst->GetTip();
        const ZeVector& b = m_upSecond->GetTip();
        const ZeVector d = {a.x - b.x, a.y - b.y, a.z - b.z, 0.0f};
        ZeMatrixTransformVector(&m_up, &inverse, &d);
    }
}

void CSwingJoint::StepJoint(const ZeMatrix& modelWorld) {
    ZeMatrix node;
    ZeMatrix parent;
    NodeWorld(&node, modelWorld, m_link.nodeIndex);
    NodeWorld(&parent, modelWorld, m_link.parentIndex);
    ZeMatrix parentInverse;
    ZeMatrixIdentity(&parentInverse);
    kxInvertMatrix(parentInverse.m, parent.m);
    const ZeVector d = {m_tip.x - node.m[12], m_tip.y - node.m[13], m_tip.z - node.m[14], 0.0f};
    ZeVector local;
    ZeMatrixTransformVector(&local, &parentInverse, &d);
    m_link.tipOffset = ToLength(local, m_link.restLength);
    m_link.tipOffset.w = 0.0f;

    // ApplyLimits also rebuilds the joint matrix, so it runs on every step. The velocity is halved
    // before Simulate adds the new force.
    if (!m_link.ApplyLimits(m_upOn ? &m_up : nullptr)) {
        m_velocity.x *= 0.5f;
        m_velocity.y *= 0.5f;
        m_velocity.z *= 0.5f;
    }
    ZeVector tip;
    ZeVector rest;
    // Taken after the limits, so the spring pulls back towards the allowed position.
    LinkTipWorld(&tip, modelWorld, m_link.tipOffset);
    LinkTipWorld(&rest, modelWorld,
                 TurnZYX(ZeVector{m_link.restLength, 0.0f, 0.0f, 0.0f}, 0, m_link.restElevation, m_link.restAzimuth));
    Simulate(tip, rest);
}

// ---- SwingOscillator ---------------------------------------------------------------------------

SwingOscillator::SwingOscillator(float positiveScale, float negativeScale, float speed, float decayStep,
                                 float widthStep)
    : m_positiveScale(positiveScale),
      m_negativeScale(negativeScale),
      m_speed(speed),
      m_decayStep(decayStep),
      m_widthStep(widthStep),
      m_Angle(0.0f),
      m_value(0.0f),
      m_Width(0.0f),
      m_WidthTo(0.0f),
      m_direction(0) {}

SwingOscillator::SwingOscillator(const SwingOscillator& other)
    : SwingOscillator(other.m_positiveScale, other.m_negativeScale, other.m_speed, other.m_decayStep,
                      other.m_widthStep) {}

void SwingOscillator::Update() {
    // The target decays before the width follows it, so a raise no larger than m_decayStep is lost
    // at once. From target 1 and width 0, steps of 0.1 and 0.25 give 0.9 and 0.25. Both steps are
    // per call; only the angle uses the frame delta.
    m_WidthTo = ApproachValue(m_WidthTo, 0.0f, m_decayStep);
    m_Width = ApproachValue(m_Width, m_WidthTo, m_widthStep);
    if (m_Width == 0.0f) {
        Reset();
        return;
    }
    // Sampled before the angle advances, so the first update after a reset yields 0.
    m_value = ZeSin(static_cast<ZeAngle>(m_Angle)) * m_Width;
    const float advance = GetFrameDeltaGS() * m_speed;
    m_Angle += m_direction ? -advance : advance;
}

void SwingOscillator::DecreaseWidthTo(float x) {
    m_WidthTo -= x;
    if (m_WidthTo < 0.0f) {
        m_WidthTo = 0.0f;
    }
}

void SwingOscillator::IncreaseWidthTo(float x) {
    m_WidthTo += x;
    if (m_WidthTo > 1.0f) {
        m_WidthTo = 1.0f;
    }
}

int32_t SwingOscillator::ToggleDirection() {
    // The angle is kept, so the sine runs back over the values it just passed.
    m_direction = m_direction ? 0 : 1;
    return m_direction;
}

float SwingOscillator::GetScaledValue() const {
    // Each side has its own scale, for uneven swings: -0.5 with a negative scale of 2 gives -1.
    return m_value < 0.0f ? m_value * m_negativeScale : m_value * m_positiveScale;
}

int32_t SwingOscillator::DebugPrint(int32_t x, int32_t y, int32_t lineStep) const {
    const int32_t line = y + lineStep;
    ZeDebugPrintf(x, line, "m_Width(%.2f),m_WidthTo(%.2f),m_Angle(%.2f)", m_Width, m_WidthTo, m_Angle);
    return line;
}

void SwingOscillator::Reset() {
    m_direction = 0;
    m_Angle = 0.0f;
    m_value = 0.0f;
    m_Width = 0.0f;
    m_WidthTo = 0.0f;
}
