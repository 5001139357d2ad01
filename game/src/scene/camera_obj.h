// The camera objects: they keep the scene manager's camera node on the game camera's view and the
// UI node on the UI camera's view, so that what hangs below them follows the view. Main thread
// only.
#pragma once

#include "scene/scene_obj.h"

// Each update its node's local matrix becomes the inverse of the active game camera's view
// matrix; the node is left alone while there is no camera manager (no view to follow).
class CameraObj : public SceneObj {
public:
    CameraObj();
    void Play() override;
};

// The same with camera 49 (the UI camera) of the camera table; the node is left alone while that
// camera does not exist.
class UICameraObj : public SceneObj {
public:
    UICameraObj();
    void Play() override;
};

// One reference for the caller; null when allocation fails.
CameraObj* CameraObjCreate();
UICameraObj* UICameraObjCreate();
