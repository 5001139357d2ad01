// Swing objects: small spring simulations for parts that dangle and sway, outside the physics
// world. A tip point is pulled by a damped spring between an anchor and a rest position and kept
// inside a cone of allowed angles. CSwingObject hangs a drawn object below a matrix, CSwingJoint
// swings one node of a model's node hierarchy against its parent, SwingOscillator gives a sine
// swing whose amplitude eases towards a target.
//
// Angles are ZeAngle values; limits compare the 16-bit difference taken as signed (AngleDelta).
// Main thread only.
#pragma once

#include "zerith/ze_math.h"
#include "zerith/ze_scalar.h"

#include <cstdint>

class ZeObject3D;

// target when |target - a| is not above step, otherwise a moved by step towards target.
float ApproachValue(float a, float target, float step);
// b - a as a signed 16-bit value (-32,768 to 32,767).
int32_t AngleDelta(ZeAngle a, ZeAngle b);

// The three direction-to-angle forms (azimuth from two components, elevation of the third):
// A: azimuth atan2(y, x); B: atan2(-x, y); C: atan2(-y, z). The elevation is a signed 16-bit
// value.
enum SwingDirForm : int { SWING_DIR_A = 0, SWING_DIR_B = 1, SWING_DIR_C = 2 };
void DirToAngles(SwingDirForm form, const ZeVector& v, ZeAngle* elevation, ZeAngle* azimuth);

class CSwingBase {
public:
    CSwingBase(float k, float pull, float d, float weight);
    virtual ~CSwingBase();
    CSwingBase(const CSwingBase&) = delete;
    CSwingBase& operator=(const CSwingBase&) = delete;

    // tip = p + velocity.
    virtual void SetTipPosition(const ZeVector& p);
    // One spring step towards the anchor and the target; the velocity changes, the tip does not.
    virtual void Simulate(const ZeVector& anchor, const ZeVector& target);

    const ZeVector& GetAnchor() const { return m_anchor; }
    const ZeVector& GetTip() const { return m_tip; }
    const ZeVector& GetVelocity() const { return m_velocity; }
    void SetVelocity(const ZeVector& v) { m_velocity = v; }
    void SetForceBias(const ZeVector3& bias) { m_forceBias = bias; }

protected:
    ZeVector m_anchor;
    ZeVector m_tip;
    ZeVector m_velocity;
    float m_k;
    float m_pull;
    ZeVector3 m_forceBias;
    float m_d;
    float m_weight;
};

class CSwingObject : public CSwingBase {
public:
    // The drawn object is borrowed. The offset starts straight down (0, -length, 0).
    CSwingObject(float length, float k, ZeObject3D* object, float pull, float d, float weight, ZeAngle elevationMin,
                 ZeAngle elevationMax, ZeAngle azimuthMin, ZeAngle azimuthMax);

    // The tip at the offset placed by the matrix.
    void Begin(const ZeMatrix& m);
    // Takes the tip into the matrix's space as the new offset (length kept; a tip at the anchor
    // gives a zero offset), clamps its angles to the limits (a clamp stops the swing dead on the
    // limit) and runs one spring step. Hanging straight down is elevation 0, azimuth 0; the
    // offset at angles (e, a) is (0, -length, 0) turned by ZeMatrixRotateZYX (e, 0, a).
    void Step(const ZeMatrix& m);
    // Queues the object in the environment, turned by the current angles under the matrix.
    // Nothing without an object or environment.
    void Draw(const ZeMatrix& m, int32_t env);

    const ZeVector3& GetOffset() const { return m_offset; }
    ZeAngle GetElevation() const { return m_elevation; }
    ZeAngle GetAzimuth() const { return m_azimuth; }

private:
    ZeObject3D* m_object;
    ZeVector3 m_offset;
    float m_length;
    ZeAngle m_elevation;
    ZeAngle m_azimuth;
    ZeAngle m_elevationMin;
    ZeAngle m_elevationMax;
    ZeAngle m_azimuthMin;
    ZeAngle m_azimuthMax;
};

// One swinging node of a model's hierarchy: the node matrices are the model's (borrowed, row
// vectors, relative to the model).
struct SwingLink {
    const ZeMatrix* nodeMatrices;
    int32_t nodeIndex;
    int32_t parentIndex;
    float restLength;
    ZeAngle elevationMin;
    ZeAngle elevationMax;
    ZeAngle azimuthMin;
    ZeAngle azimuthMax;
    ZeAngle twist;
    ZeAngle restElevation;
    ZeAngle restAzimuth;
    ZeMatrix jointMatrix;
    ZeVector tipOffset;

    // The rest angles and the twist from the node's and parent's matrices.
    void InitRestAngles();
    // Clamps the tip offset's angles against the rest angles into the limits and rebuilds the
    // joint matrix; false when an angle was clamped. `up` (model space) turns the joint about its
    // X axis when given.
    bool ApplyLimits(const ZeVector* up);
};

class CSwingJoint : public CSwingBase {
public:
    // With useSecondNode the rest length is the distance between the translations of the node's
    // and the second node's matrices; otherwise restLength is taken as given. The up references
    // (both or none) are borrowed.
    CSwingJoint(const ZeMatrix* nodeMatrices, int32_t parentIndex, int32_t nodeIndex, bool useSecondNode,
                int32_t secondNodeIndex, float restLength, float k, float pull, float d, float weight,
                ZeAngle elevationMin, ZeAngle elevationMax, ZeAngle azimuthMin, ZeAngle azimuthMax,
                CSwingBase* upFirst, CSwingBase* upSecond);

    // Frame start under the model's world matrix: the tip at the link's tip in the world.
    void BeginJoint(const ZeMatrix& modelWorld);
    // One step: the link takes the tip, limits it (a clamp halves the velocity) and the spring
    // pulls towards the link's tip and the rest pose.
    void StepJoint(const ZeMatrix& modelWorld);

    const SwingLink& GetLink() const { return m_link; }

private:
    void NodeWorld(ZeMatrix* out, const ZeMatrix& modelWorld, int index) const;
    void LinkTipWorld(ZeVector* out, const ZeMatrix& modelWorld, const ZeVector& offset) const;

    SwingLink m_link;
    int32_t m_upOn;
    CSwingBase* m_upFirst;
    CSwingBase* m_upSecond;
    ZeVector m_up;
};

class SwingOscillator {
public:
    SwingOscillator(float positiveScale, float negativeScale, float speed, float decayStep, float widthStep);
    // Takes both scales and the three rates; the state starts reset.
    SwingOscillator(const SwingOscillator& other);
    SwingOscillator& operator=(const SwingOscillator&) = delete;

    // Eases the target towards 0 and the width towards the target; a width of 0 resets. Then the
    // value and the advance of the angle by the game-speed frame delta.
    void Update();
    void DecreaseWidthTo(float x);  // floor 0
    void IncreaseWidthTo(float x);  // ceiling 1
    int32_t ToggleDirection();      // answers the new flag
    float GetScaledValue() const;
    // One debug line at (x, y + lineStep); answers y + lineStep.
    int32_t DebugPrint(int32_t x, int32_t y, int32_t lineStep) const;
    void Reset();

    float GetValue() const { return m_value; }
    float GetWidth() const { return m_Width; }
    float GetWidthTo() const { return m_WidthTo; }
    float GetAngle() const { return m_Angle; }
    float GetNegativeScale() const { return m_negativeScale; }
    void SetWidthTo(float v) { m_WidthTo = v; }

private:
    float m_positiveScale;
    float m_negativeScale;
    float m_speed;
    float m_decayStep;
    float m_widthStep;
    float m_Angle;
    float m_value;
    float m_Width;
    float m_WidthTo;
    int32_t m_direction;
};
