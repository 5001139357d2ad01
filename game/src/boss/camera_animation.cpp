#include "boss/camera_animation.h"

#include "scene/scene_node.h"

CameraAnimation::CameraAnimation(SceneNode* cameraNode) : m_cameraNode(cameraNode) { ZeMatrixIdentity(&m_identity); }

const ZeMatrix& CameraAnimation::GetCameraMatrix() const {
    return m_cameraNode != nullptr ? m_cameraNode->GetWorldMatrix() : m_identity;
}

ZeVector CameraAnimation::GetCameraTarget() {
    const ZeMatrix& frame = GetCameraMatrix();
    ZeVector eye;
    ZeVector axis;
    ZeMatrixGetRow(&eye, &frame, 3);
    ZeMatrixGetRow(&axis, &frame, 2);
    ZeVecNormalize(&axis, &axis);
    ZeVector target{eye.x + axis.x, eye.y + axis.y, eye.z + axis.z, 1.0f};
    m_cameraTarget[0] = target.x;
    m_cameraTarget[1] = target.y;
    m_cameraTarget[2] = target.z;
    return target;
}

ZeVector CameraAnimation::GetCameraUp() const {
    const ZeMatrix& frame = GetCameraMatrix();
    ZeVector up;
    ZeMatrixGetRow(&up, &frame, 1);
    ZeVecNormalize(&up, &up);
    return up;
}
