/*
 * Places scene nodes by camera views: each Play fetches a view matrix and FollowView writes its
 * inverse to the object's own node. Without a view nothing is written, so the node keeps its last
 * placement.
 */
#include "scene/camera_obj.h"

#include "app/game_math.h"
#include "runner/cam_ctrl_mgr.h"
#include "runner/camera_table.h"
#include "scene/scene_node.h"
#include "zerith/ze_camera.h"

#include <new>

namespace {

void FollowView(SceneNode* node, const ZeMatrix& view) {
    ZeMatrix inverse;
    ZeMatrixIdentity(&inverse);  // a singular view leaves the node at the identity
    // A view matrix maps world to camera space, so its inverse is the camera's placement in the
    // world.
    MatInverse(&inverse, &view);
    node->SetLocalMatrix(inverse);
}

}  // namespace

CameraObj::CameraObj() : SceneObj(nullptr) {}

void CameraObj::Play() {
    SceneNode* node = GetNode();
    if (!node) {
        return;
    }
    ZeMatrix view;
    if (CameraGetViewMatrix(&view) != 0) {
        FollowView(node, view);
    }
}

UICameraObj::UICameraObj() : SceneObj(nullptr) {}

void UICameraObj::Play() {
    SceneNode* node = GetNode();
    if (!node) {
        return;
    }
    ZeCamera* camera = CameraTableGetCamera(CAM_ID_UI);
    ZeMatrix view;
    if (camera && camera->CopyViewMatrix(&view)) {
        FollowView(node, view);
    }
}

CameraObj* CameraObjCreate() { return new (std::nothrow) CameraObj; }
UICameraObj* UICameraObjCreate() { return new (std::nothrow) UICameraObj; }
