#include "runner/cam_ctrl_mgr.h"

#include "runner/camera_table.h"
#include "zerith/ze_camera.h"

#include <new>

CCamCtrlMgr* g_pCamCtrlMgr = nullptr;

CCamCtrlMgr* CCamCtrlMgr::Create(RvTask* parent) { return new (std::nothrow) CCamCtrlMgr(parent); }

CCamCtrlMgr::CCamCtrlMgr(RvTask* parent)
    : RvTask(parent),
      m_activeState(&m_stateA),
      m_activeCamera(nullptr),
      m_gameCamera(CameraTableGetCamera(CAM_ID_Game)),
      m_preCamera(CameraTableGetCamera(CAM_ID_GamePre)) {
    m_activeCamera = m_gameCamera;
    g_pCamCtrlMgr = this;
}

CCamCtrlMgr::~CCamCtrlMgr() {
    if (g_pCamCtrlMgr == this) {
        g_pCamCtrlMgr = nullptr;
    }
}

namespace {

ZeCamera* ActiveCamera() { return g_pCamCtrlMgr ? g_pCamCtrlMgr->GetActiveCamera() : nullptr; }

}  // namespace

int CameraGetPosition(ZeVector* out) {
    ZeCamera* camera = ActiveCamera();
    if (!camera || !camera->CopyPosition(out)) {
        return 0;
    }
    return 1;
}

int CameraGetTarget(ZeVector* out) {
    ZeCamera* camera = ActiveCamera();
    if (!camera || !camera->CopyTarget(out)) {
        return 0;
    }
    return 1;
}

int CameraGetUpVector(ZeVector* out) {
    ZeCamera* camera = ActiveCamera();
    if (!camera || !camera->CopyUpVector(out)) {
        return 0;
    }
    return 1;
}

int CameraGetViewMatrix(ZeMatrix* out) {
    ZeCamera* camera = ActiveCamera();
    if (!camera || !camera->CopyViewMatrix(out)) {
        return 0;
    }
    return 1;
}

void CameraUpdateControl() {
    if (g_pCamCtrlMgr != nullptr && g_pCamCtrlMgr->m_updateCount < INT32_MAX) {
        g_pCamCtrlMgr->m_updateCount += 1;
    }
}

int CameraChangeControlMode(int32_t mode, float blendFrames) {
    if (g_pCamCtrlMgr == nullptr) {
        return 0;
    }
    g_pCamCtrlMgr->m_requestedMode = mode;
    g_pCamCtrlMgr->m_requestedBlend = blendFrames;
    CamCtrlState* state = g_pCamCtrlMgr->GetActiveState();
    if (state == nullptr || state->mode == mode) {
        return 0;
    }
    state->previousMode = state->mode;
    state->mode = mode;
    return 1;
}

void CkcCtrlMgrSetNearPlane(float nearPlane) {
    if (g_pCamCtrlMgr != nullptr) {
        g_pCamCtrlMgr->m_nearPlane = nearPlane;
    }
}

void CameraSetFixedNearPlane(float nearPlane) { CkcCtrlMgrSetNearPlane(nearPlane); }

void CameraChangeType(int32_t, float) {}

int32_t CameraGetType() {
    return 0;
}

CCameraType* CameraGetTypeObject(int32_t) {
    return nullptr;
}
