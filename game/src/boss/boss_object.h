// The boss's presence in the scene: one scene object that owns the carrier, the body, a second
// body instance and the ground shadow, each an entity of its own scene node. The carrier node is
// the one that moves; the two bodies hang under it, the shadow under the scene root. Every frame
// the object applies the body's pose and keeps the shadow under itself on the track.
//
// Motion indices are file indices of the boss bank (43); a missing file, or a file that is not a
// motion, is no motion. A missing
// model or an allocation that fails leaves that entity or node empty: the operations on it then
// do nothing (getters answer the identity, the origin or 0). Main thread only.
#pragma once

#include "scene/scene_obj.h"
#include "zerith/ze_math.h"

#include <cstdint>

class EntityObj;
class SceneNode;
class ZeMotion;

// Banks and objects of the boss's models.
constexpr int kDrovikCarrierBank = 0;
constexpr int kDrovikCarrierObject = 0;
constexpr int kDrovikBank = 43;
constexpr int kDrovikBodyObject = 5;
constexpr int kDrovikShadowObject = 6;
// The light scene of the bodies and the shadow's draw key.
constexpr int32_t kDrovikBodyLightScene = 2;
constexpr int16_t kDrovikShadowDrawKey = 124;
// The motion and node whose last frame gives the camera anchor.
constexpr int kDrovikAnchorMotion = 21;
constexpr int32_t kDrovikAnchorNode = 3;

class Drovik : public SceneObj {
public:
    // Builds the entities and the five nodes (object node under the scene root, carrier node at
    // the position and rotation under it, the two body nodes under the carrier, the shadow node
    // under the root). Without a scene root no nodes are made and the entities stay unattached.
    Drovik(const ZeVector& position, const ZeVector3i& rotation);
    // Releases the shadow, the second body, the body and the carrier, in that order, and takes
    // the shadow's node out of the scene.
    ~Drovik() override;

    void Prepare() override {}
    // Applies the body's pose, then UpdateShadow.
    void Play() override;
    void OnTransform() override {}
    void Draw() override {}
    void LateUpdate() override {}

    // The carrier node's placement; the setters recompute its world matrix at once.
    void SetPosition(const ZeVector& position);
    void GetPosition(ZeVector* out) const;
    void GetLocalMatrix(ZeMatrix* out) const;
    void SetLocalMatrix(const ZeMatrix& matrix);
    // As last computed.
    void GetWorldMatrix(ZeMatrix* out) const;

    // Starts the bank motion on the body (blending from the current one) at the motion's start
    // frame, 0.0 for index 0, speed 1.0. The looping variant is the same with the motion looping.
    void PlayBodyMotion(int index);
    void PlayBodyMotionLoop(int index);
    // The second body's motion at its start frame (index 0 included), speed 1.0.
    void PlaySecondMotion(int index);
    // End frame of the bank motion; 0 when it is not loaded.
    float GetMotionEndFrame(int index) const;
    float GetBodyMotionFrame() const;
    void SetBodyMotionFrame(float frame);
    // The body motion's last frame; 0 without a motion.
    float GetBodyLastMotionFrame() const;
    // True while the body has no motion, else whether its motion has ended.
    bool IsBodyMotionEnd() const;
    void SetBodyMotionSpeed(float speed);
    void SetSecondMotionSpeed(float speed);
    // World position (w = 1) of one model node of the body at its current motion frame: the
    // node's motion matrix followed by the carrier's world matrix.
    void GetBodyNodePosition(int32_t node, ZeVector* out);
    // Starts motion 21 on the body and answers the matrix of model node 3 of that motion at its
    // last frame.
    void GetCameraAnchorMatrix(ZeMatrix* out);
    // Body draw flag; prints "SetModelEnableDraw:%d".
    void SetModelEnableDraw(int on);
    void SetSecondEnableDraw(int on);
    // Hides the shadow, then shows it under the boss when the boss, its movement controller and
    // that controller's tracker exist: at the track's height, 0.135 toward the camera, with the
    // boss's rotation, shrinking above a height of 3.0, hidden above 8.0 and while the battle's
    // phase index is 1 or less.
    void UpdateShadow();

    EntityObj* GetCarrier() const { return m_carrier; }
    EntityObj* GetBody() const { return m_body; }
    EntityObj* GetSecondBody() const { return m_secondBody; }
    EntityObj* GetShadow() const { return m_shadow; }
    SceneNode* GetObjectNode() const { return m_objectNode; }
    SceneNode* GetCarrierNode() const { return m_carrierNode; }
    SceneNode* GetShadowNode() const { return m_shadowNode; }

private:
    // The boss bank's motion file, or null.
    static ZeMotion* BankMotion(int index);

    EntityObj* m_carrier;
    EntityObj* m_body;
    EntityObj* m_secondBody;
    EntityObj* m_shadow;
    // Not grabbed (they live through their parents), except the shadow node.
    SceneNode* m_objectNode;
    SceneNode* m_carrierNode;
    SceneNode* m_bodyNode;
    SceneNode* m_secondBodyNode;
    SceneNode* m_shadowNode;
};

