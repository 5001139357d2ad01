/*
 * Moves, spins, fades and draws one camera-facing sprite. Each Play call places the node first,
 * then advances age and angle, derives the fade from the age, and finally runs the base update.
 * Draw reads that fade and lends the shared game layer its own blend settings for one base draw.
 */
#include "scene/cloud.h"

#include "app/frame_timer.h"
#include "app/game_math.h"
#include "kx/kx_math.h"
#include "render/env_mgr.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/character.h"
#include "scene/scene_layer.h"
#include "scene/scene_node.h"

namespace {

// A full turn of 360 degrees becomes about 65536 angle units, so 90 degrees gives about 16384.
constexpr float kDegreesToAngle = 182.04443f;
// Render-attribute bits a cloud draws with: blending, additive colour, no lighting and no depth
// write.
constexpr uint32_t kCloudAttrBits = 8u | 4u | 16u | 0x1000000u;
constexpr uint8_t kModeAdditive = 4;
constexpr int32_t kGameLayer = 9;

}  // namespace

Cloud::Cloud(ZeObject3D* model, Character* owner) : EntityObj(model, true, "Cloud"), m_owner(owner) {
    SetPriorityOverride(true);
    SetPriorityValue(128);
}

void Cloud::Place() {
    SceneNode* node = GetNode();
    if (!node) {
        return;
    }
    ZeMatrix parentWorld;
    node->GetParentWorldMatrix(&parentWorld);
    ZeMatrix inverseParent;
    ZeMatrixIdentity(&inverseParent);
    // The node's position is relative to its parent, so the camera point must be brought into that
    // space before the two are subtracted.
    MatInverse(&inverseParent, &parentWorld);

    const ZeMatrix& local = node->GetLocalMatrix();
    // The frame delta counts sixtieths of a second: at speed 120 a delta of 1 moves the cloud 2
    // units.
    const float step = m_speed * GetFrameDelta() / 60.0f;
    ZeVector3 position{local.m[12] + m_direction.x * step, local.m[13] + m_direction.y * step,
                       local.m[14] + m_direction.z * step};

    ZeVector cameraWorld{0.0f, 0.0f, 0.0f, 1.0f};
    CameraGetPosition(&cameraWorld);
    ZeVector camera;
    ZeMatrixTransformPoint(&camera, &inverseParent, &cameraWorld);
    ZeVector up4{0.0f, 1.0f, 0.0f, 1.0f};
    CameraGetUpVector(&up4);

    ZeVector3 forward{position.x - camera.x, position.y - camera.y, position.z - camera.z};
    VecNormalize(&forward);
    const ZeVector3 up{up4.x, up4.y, up4.z};
    ZeQuaternion look;
    MatLookRotation(&look, forward, up);

    ZeMatrix placed;
    ZeMatrixFromQuat(&placed, &look);
    ZeMatrixSetTranslation(&placed, &position);
    // The matrix is rebuilt from the look rotation on each call and only the translation carries
    // over, so scale and turn do not pile up.
    kxScaleMatrix(placed.m, placed.m, m_scale, m_scale, 1.0f);
    ZeMatrix turned;
    ZeMatrixRotateZ(&turned, &placed, static_cast<ZeAngle>(static_cast<float>(m_angle) * kDegreesToAngle));
    node->SetLocalMatrix(turned);
}

void Cloud::Play() {
    Place();

    m_age += GetFrameDelta() / 60.0f;
    m_angle += static_cast<int32_t>(GetFrameDeltaGS() / 60.0f * static_cast<float>(m_angularSpeed));
    if (m_angle > 360) {
        m_angle = 0;
    } else if (m_angle < 0) {
        m_angle = 360;
    }

    const float half = m_lifetime * 0.5f;
    if (m_age <= half) {
        m_fade = m_age / half;
    } else if (m_age <= m_lifetime) {
        m_fade = 1.0f - m_age / m_lifetime;
    } else if (!m_ended) {
        // Set before the owner is told, so later Play calls skip this branch; a null owner is
        // allowed.
        m_ended = true;
        DetachFromScene();
        if (m_owner) {
            m_owner->OnCloudGone();
        }
    }

    EntityObj::Play();
}

void Cloud::Draw() {
    if (!CharacterAreCloudsOn()) {
        return;
    }
    ZeEnv* layer = EnvMgr_GetEnv(kGameLayer);
    SceneSetCurrentLayer(layer);
    // The layer is shared, so its flags, colour and mode are saved here before being changed.
    const uint32_t flags = SceneLayerGetFlags(layer);
    float colour[4];
    SceneLayerGetColour(layer, &colour[0], &colour[1], &colour[2], &colour[3]);
    const uint8_t mode = SceneLayerGetMode(layer);

    SceneLayerModifyFlags(layer, 0xFFFFFFFFu, kCloudAttrBits);
    SceneLayerSetAlpha(layer, m_fade);
    SceneLayerSetMode(layer, kModeAdditive);
    EntityObj::Draw();

    SceneLayerModifyFlags(layer, 0, flags);
    // The fourth component also puts back the alpha that the fade replaced.
    SceneLayerSetColour(layer, colour[0], colour[1], colour[2], colour[3]);
    SceneLayerSetMode(layer, mode);
}
