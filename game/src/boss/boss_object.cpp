/*
 * Builds the boss's entities and scene nodes, places them, runs their motions and keeps a shadow
 * on the track. Placement goes through the carrier node: the setters move it and refresh its world
 * matrix, which GetBodyNodePosition and UpdateShadow then read. A motion index passes through
 * BankMotion to StartMotion, which sets the motion on one of the two bodies. Play applies the
 * first body's pose and then updates the shadow, whose height comes from the tracker of the boss's
 * movement controller.
 */
#include "boss/boss_object.h"

#include "app/data_bank.h"
#include "app/data_mgr.h"
#include "boss/battle_system.h"
#include "boss/boss.h"
#include "boss/boss_move.h"
#include "runner/cam_ctrl_mgr.h"
#include "scene/entity_obj.h"
#include "scene/scene_mgr.h"
#include "scene/scene_node.h"
#include "track/spline_tracker.h"

#include "oxmere/ox_debug.h"
#include "zerith/ze_container.h"

#include <cmath>

namespace {

// How far the shadow sits toward the camera, and the heights where it shrinks and vanishes.
constexpr float kShadowLift = 0.135f;
constexpr float kShadowShrinkHeight = 3.0f;
constexpr float kShadowHideHeight = 8.0f;

EntityObj* MakeEntity(int bank, int object) {
    return new EntityObj(DataMgr_CreateBankObject(bank, object), true, nullptr);
}

// A node under `parent` holding `obj`; the node lives on through its parent.
SceneNode* MakeNode(SceneNode* parent, SceneObj* obj, const ZeVector* position, const ZeVector3i* rotation) {
    auto* node = new SceneNode();
    node->InitWithPosRot(parent, position, rotation);
    if (obj) {
        node->AttachObject(obj);
    }
    // Gives up the creator's reference, so the returned pointer owns nothing. A caller that needs
    // the node beyond its parent's hold has to Grab it.
    node->Release();
    return node;
}

void ReleaseEntity(EntityObj*& entity) {
    if (entity) {
        entity->Release();
        entity = nullptr;
    }
}

}  // namespace

// The entities are made before the scene root is looked up, so they exist even when the nodes do
// not. Both bodies start hidden and wait for SetModelEnableDraw and SetSecondEnableDraw.
Drovik::Drovik(const ZeVector& position, const ZeVector3i& rotation)
    : SceneObj(nullptr),
      m_carrier(nullptr),
      m_body(nullptr),
      m_secondBody(nullptr),
      m_shadow(nullptr),
      m_objectNode(nullptr),
      m_carrierNode(nullptr),
      m_bodyNode(nullptr),
      m_secondBodyNode(nullptr),
      m_shadowNode(nullptr) {
    m_carrier = MakeEntity(kDrovikCarrierBank, kDrovikCarrierObject);
    m_carrier->SetVisible(false);
    m_body = MakeEntity(kDrovikBank, kDrovikBodyObject);
    m_secondBody = MakeEntity(kDrovikBank, kDrovikBodyObject);
    for (EntityObj* body : {m_body, m_secondBody}) {
        body->SetVisible(false);
        body->SetLightScene(kDrovikBodyLightScene);
        body->SetShading(true);
    }
    m_shadow = MakeEntity(kDrovikBank, kDrovikShadowObject);
    m_shadow->SetVisible(true);
    m_shadow->SetPriorityOverride(true);
    m_shadow->SetPriorityValue(kDrovikShadowDrawKey);

    // Without a scene there is nothing to hang the nodes on: the entities stay unattached.
    SceneNode* root = SceneGetRootNode();
    if (!root) {
        return;
    }
    m_objectNode = MakeNode(root, this, nullptr, nullptr);
    // The starting placement goes to the carrier node alone; as the parent of both body nodes it
    // carries them along when it moves.
    m_carrierNode = MakeNode(m_objectNode, m_carrier, &position, &rotation);
    m_bodyNode = MakeNode(m_carrierNode, m_body, nullptr, nullptr);
    m_secondBodyNode = MakeNode(m_carrierNode, m_secondBody, nullptr, nullptr);
    m_shadowNode = MakeNode(root, m_shadow, nullptr, nullptr);
    // The shadow node hangs under the root, not under this object's node: it is kept so that
    // it leaves the scene together with the object.
    m_shadowNode->Grab();
}

Drovik::~Drovik() {
    ReleaseEntity(m_shadow);
    ReleaseEntity(m_secondBody);
    ReleaseEntity(m_body);
    ReleaseEntity(m_carrier);
    // The reference taken in the constructor keeps the pointer valid through Kill, so Release has
    // to come second. The pointer is null when there was no scene root.
    if (m_shadowNode) {
        m_shadowNode->Kill();
        m_shadowNode->Release();
        m_shadowNode = nullptr;
    }
}

// The shadow follows the carrier's matrix and not the pose, so a motion that shifts the body
// within the carrier does not move the shadow.
void Drovik::Play() {
    if (m_body) {
        m_body->ApplyMotion();
    }
    UpdateShadow();
}

void Drovik::SetPosition(const ZeVector& position) {
    if (!m_carrierNode) {
        return;
    }
    m_carrierNode->SetPosition(position);
    // Refreshed at once because GetWorldMatrix hands out the stored matrix without computing it.
    m_carrierNode->UpdateWorldMatrix();
}

void Drovik::GetPosition(ZeVector* out) const {
    if (!m_carrierNode) {
        *out = ZeVector{0.0f, 0.0f, 0.0f, 1.0f};
        return;
    }
    *out = m_carrierNode->GetPosition();
}

void Drovik::GetLocalMatrix(ZeMatrix* out) const {
    if (!m_carrierNode) {
        ZeMatrixIdentity(out);
        return;
    }
    *out = m_carrierNode->GetLocalMatrix();
}

void Drovik::SetLocalMatrix(const ZeMatrix& matrix) {
    if (!m_carrierNode) {
        return;
    }
    m_carrierNode->SetLocalMatrix(matrix);
    m_carrierNode->UpdateWorldMatrix();
}

void Drovik::GetWorldMatrix(ZeMatrix* out) const {
    if (!m_carrierNode) {
        ZeMatrixIdentity(out);
        return;
    }
    *out = m_carrierNode->GetWorldMatrix();
}

ZeMotion* Drovik::BankMotion(int index) {
    // A file of another kind is no motion.
    if (DataMgr_GetBankFileKind(kDrovikBank, index) != DATABANK_KIND_MOTION) {
        return nullptr;
    }
    // The cast itself checks nothing, so the kind test above has to come first.
    return static_cast<ZeMotion*>(DataMgr_GetBankFile(kDrovikBank, index));
}

namespace {

// `zeroFirst`: index 0 starts at frame 0.0 whatever its motion's start frame.
void StartMotion(EntityObj* entity, int index, ZeMotion* motion, bool loop, bool zeroFirst) {
    if (!entity) {
        return;
    }
    if (loop) {
        entity->SetMotionLoop(motion);
    } else {
        entity->SetMotion(motion);
    }
    // Set after the motion, so it replaces whatever frame that call left. For a start frame of 10,
    // index 0 begins at 0.0 on the first body but at 10 on the second; a null motion gives 0.0.
    entity->SetMotionFrame((zeroFirst && index == 0) || !motion ? 0.0f : motion->GetStartFrame());
    entity->SetMotionSpeed(1.0f);
}

}  // namespace

void Drovik::PlayBodyMotion(int index) { StartMotion(m_body, index, BankMotion(index), false, true); }

void Drovik::PlayBodyMotionLoop(int index) { StartMotion(m_body, index, BankMotion(index), true, true); }

void Drovik::PlaySecondMotion(int index) { StartMotion(m_secondBody, index, BankMotion(index), false, false); }

float Drovik::GetMotionEndFrame(int index) const {
    const ZeMotion* motion = BankMotion(index);
    return motion ? motion->GetEndFrame() : 0.0f;
}

float Drovik::GetBodyMotionFrame() const { return m_body ? m_body->GetMotionFrame() : 0.0f; }

void Drovik::SetBodyMotionFrame(float frame) {
    if (m_body) {
        m_body->SetMotionFrame(frame);
    }
}

float Drovik::GetBodyLastMotionFrame() const { return m_body ? m_body->GetMaxMotionFrame() : 0.0f; }

// A body without a motion counts as ended, so a caller waiting for the end is not held up forever.
bool Drovik::IsBodyMotionEnd() const {
    if (!m_body || !m_body->GetMotion()) {
        return true;
    }
    return m_body->IsMotionEnd();
}

void Drovik::SetBodyMotionSpeed(float speed) {
    if (m_body) {
        m_body->SetMotionSpeed(speed);
    }
}

void Drovik::SetSecondMotionSpeed(float speed) {
    if (m_secondBody) {
        m_secondBody->SetMotionSpeed(speed);
    }
}

// The node matrix comes first in the product, then the carrier's. With an unrotated, unscaled
// carrier at (10, 0, 5), a node at (0, 2, 0) gives (10, 2, 5). Without a body the identity remains
// and the result is the carrier's own position.
void Drovik::GetBodyNodePosition(int32_t node, ZeVector* out) {
    ZeMatrix nodeMatrix;
    ZeMatrixIdentity(&nodeMatrix);
    if (m_body) {
        m_body->GetMotionNodeMatrix(&nodeMatrix, m_body->GetMotion(), node, m_body->GetMotionFrame());
    }
    ZeMatrix world;
    GetWorldMatrix(&world);
    ZeMatrix product;
    ZeMatrixMultiplyAffine(&product, &nodeMatrix, &world);
    *out = ZeVector{product.m[12], product.m[13], product.m[14], 1.0f};
}

// Asking for the anchor changes what the body plays. The end frame is evaluated without moving the
// body's frame there, and the carrier's world matrix is not applied, unlike in
// GetBodyNodePosition. A missing body or motion leaves the identity.
void Drovik::GetCameraAnchorMatrix(ZeMatrix* out) {
    PlayBodyMotion(kDrovikAnchorMotion);
    ZeMotion* motion = BankMotion(kDrovikAnchorMotion);
    ZeMatrixIdentity(out);
    if (m_body && motion) {
        m_body->GetMotionNodeMatrix(out, motion, kDrovikAnchorNode, motion->GetEndFrame());
    }
}

void Drovik::SetModelEnableDraw(int on) {
    if (m_body) {
        m_body->SetVisible(on != 0);
    }
    OxPrint("SetModelEnableDraw:%d\r\n", on);
}

void Drovik::SetSecondEnableDraw(int on) {
    if (m_secondBody) {
        m_secondBody->SetVisible(on != 0);
    }
}

void Drovik::UpdateShadow() {
    if (!m_shadow || !m_shadowNode || !m_carrierNode) {
        return;
    }
    // Hiding first means that the early return below leaves no shadow on screen when there is no
    // tracker.
    m_shadow->SetVisible(false);
    Boss* boss = GetBoss();
    BossMovementController* move = boss ? boss->GetMovementController() : nullptr;
    const SplineTracker* tracker = move ? move->GetTracker() : nullptr;
    if (!tracker) {
        return;
    }
    m_shadow->SetVisible(true);

    const ZeMatrix& carrierWorld = m_carrierNode->GetWorldMatrix();
    const ZeMatrix& trackTransform = tracker->GetCurrentTransform();
    const float height = carrierWorld.m[13] - trackTransform.m[13];

    ZeVector3 shadowPos{carrierWorld.m[12], trackTransform.m[13], carrierWorld.m[14]};
    ZeVector camera{0.0f, 0.0f, 0.0f, 1.0f};
    CameraGetPosition(&camera);
    ZeVector3 toCamera{camera.x - shadowPos.x, camera.y - shadowPos.y, camera.z - shadowPos.z};
    const float lengthSq = toCamera.x * toCamera.x + toCamera.y * toCamera.y + toCamera.z * toCamera.z;
    // Skipped when the camera is exactly at the shadow point, which would divide by zero. For a
    // camera offset of (0, 3, 4) the length is 5 and inv is 0.027, so the shift is (0, 0.081,
    // 0.108), 0.135 long.
    if (lengthSq > 0.0f) {
        const float inv = kShadowLift / std::sqrt(lengthSq);
        shadowPos.x += toCamera.x * inv;
        shadowPos.y += toCamera.y * inv;
        shadowPos.z += toCamera.z * inv;
    }
    // Starting from the carrier's matrix gives the shadow the boss's rotation; just the
    // translation is replaced.
    ZeMatrix local = carrierWorld;
    ZeMatrixSetTranslation(&local, &shadowPos);
    m_shadowNode->SetLocalMatrix(local);
    m_shadowNode->UpdateWorldMatrix();

    if (height > kShadowShrinkHeight) {
        // A height of 5 gives s = 0.5 and a scale of (3, 6, 3). From 10 up s would be zero or
        // negative, but the shadow is already hidden above 8.
        const float s = 1.0f - height / 10.0f;
        m_shadow->SetScale(6.0f * s, 6.0f, 6.0f * s);
    }
    if (height > kShadowHideHeight) {
        m_shadow->SetVisible(false);
    }
    // Comes last so that it overrides the visibility set above. Phase indices 0 and 1, or no
    // battle system, hide the shadow, though its node has still been placed.
    BossBattleSystem* system = GetBossBattleSystem();
    if (!system || system->GetPhaseIndex() <= 1) {
        m_shadow->SetVisible(false);
    }
}
