/*
 * Builds the ball model with its own sphere body, switches both on and off together, and spins the
 * model while it is active. Show and Hide change the body's collision mask rather than creating or
 * removing the body. Play turns the model before it runs the motion, and contacts are passed on to
 * the runner's rules.
 */
#include "runner/char_ball.h"

#include "app/data_mgr.h"
#include "runner/character.h"
#include "runner/runner_hits.h"
#include "scene/collision_obj.h"
#include "scene/collision_shape.h"
#include "scene/node_binder.h"
#include "scene/rigid_body.h"
#include "scene/scene_node.h"
#include "zerith/ze_container.h"
#include "zerith/ze_math.h"

namespace {

constexpr uint32_t kRunnerGroup = 0x2000000;
// Bit 0x2000000 is clear here, so the mask leaves out the runner's own group.
constexpr uint32_t kBallMask = 0xFD808000;
constexpr float kBallRadius = 0.35f;

ZeMatrix Identity() {
    ZeMatrix m;
    ZeMatrixIdentity(&m);
    return m;
}

} // namespace

CharacterBall::CharacterBall(Character* ballOwner, SceneNode* parent, SceneNode*, ZeObject3D* ballModel)
    : EntityObj(ballModel, true, nullptr), owner(ballOwner) {
    const ZeMatrix identity = Identity();
    auto* node = new SceneNode();
    node->InitWithMatrix(parent, &identity);
    node->AttachObject(this);
    node->Release();  // the parent holds it; it holds this ball

    auto* shape = new SphereShape(kBallRadius);
    const ZeVector3 zero = {0.0f, 0.0f, 0.0f};
    ballBody = new RigidBody(0.0f, shape, zero, zero);
    // Only ballBody is kept past the constructor, for the destructor to release; the shape, binder
    // and collision references are dropped once handed over.
    shape->Release();
    ballBody->SetOwner(owner);
    ballBody->SetCollisionGroup(kRunnerGroup);
    ballBody->SetCollisionMask(kBallMask);
    auto* collision = new CollisionObj(ballBody, true, true);
    auto* binder = new EntityNodeBinder();
    ZeMatrix offset = identity;
    const ZeVector3 lift = {0.0f, kBallRadius, 0.0f};
    ZeMatrixSetTranslation(&offset, &lift);
    binder->InitWithMatrix(this, 0, &offset);
    binder->AttachObject(collision);
    binder->Release();
    collision->Release();
    // Runs last because it needs the node and body built above; it also replaces the mask just set
    // with 0.
    Hide();
}

CharacterBall::~CharacterBall() {
    GrabableSafeRelease(ballBody);
    if (extraModel != nullptr) {
        extraModel->DetachFromScene();
        GrabableSafeRelease(extraModel);
    }
}

void CharacterBall::Play() {
    UpdateSpin();
    ApplyMotion();
}

void CharacterBall::Show() {
    SetVisible(true);
    if (extraModel != nullptr) {
        extraModel->SetVisible(true);
    }
    if (ballBody != nullptr) {
        ballBody->SetCollisionMask(kBallMask);
    }
    active = 1;
}

void CharacterBall::Hide() {
    SetVisible(false);
    if (extraModel != nullptr) {
        extraModel->SetVisible(false);
    }
    if (ballBody != nullptr) {
        ballBody->SetCollisionMask(0);
    }
    active = 0;
    if (SceneNode* node = GetNode()) {
        node->SetLocalMatrix(Identity());
    }
}

void CharacterBall::AddExtraModel() {
    SceneNode* ballNode = GetNode();
    if (extraModel != nullptr || ballNode == nullptr || ballNode->GetParent() == nullptr) {
        return;
    }
    ZeMatrix local = Identity();
    const ZeVector3 lift = {0.0f, 0.032f, 0.0f};
    ZeMatrixSetTranslation(&local, &lift);
    auto* node = new SceneNode();
    // The new node hangs beside the ball's node, not under it, so Hide's reset of the ball matrix
    // does not move the extra model.
    node->InitWithMatrix(ballNode->GetParent(), &local);
    extraModel = new EntityObj(DataMgr_CreateBankObject(33, 2), true, nullptr);
    node->AttachObject(extraModel);
    node->Release();
    extraModel->SetMotion(static_cast<ZeMotion*>(DataMgr_GetBankFile(33, 3)));
    extraModel->SetVisible(active != 0);
}

void CharacterBall::UpdateSpin() {
    if (active == 0 || owner == nullptr) {
        return;
    }
    // 1.2 times the turn of a ball of circumference 2.3436282 rolling at the runner's speed.
    const float degrees = owner->currentSpeed * 360.0f * 1.2f / 2.3436282f / 60.0f;
    ZeMatrix node;
    if (GetNodeMatrix(&node, 1) == 0) {
        return;
    }
    ZeMatrix spun;
    // 182.04443 is 65536 / 360. At speed 10 the turn is 30.7 degrees, or 5592 units, for each
    // call; the frame time plays no part.
    ZeMatrixRotateX(&spun, &node, static_cast<ZeAngle>(degrees * 182.04443f));
    SetNodeMatrixOverride(1, &spun, 3);
}

void CharacterBall::OnContact(const Contact* contact) {
    if (contact == nullptr || owner == nullptr) {
        return;
    }
    RigidBody* touched = contact->self;
    // Either side of the contact may be the runner's own body; a null self, or one in the runner's
    // group, makes the other side the touched one.
    if (touched == nullptr || (touched->GetCollisionGroup() & kRunnerGroup) != 0) {
        touched = contact->other;
    }
    RunnerContact(owner, contact, touched, contact->other_flags, true);
}
