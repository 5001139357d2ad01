// Feeds arbitrary bytes to the camera-motion and light-motion resources and drives a camera and a
// light set from whatever they accept, at a spread of frames. Nothing may read outside the data
// or trip the sanitizers.
#include "zerith/ze_camera.h"
#include "zerith/ze_camera_motion.h"
#include "zerith/ze_container.h"
#include "zerith/ze_light.h"
#include "zerith/ze_screen.h"

#include <cstddef>
#include <cstdint>

namespace {

const float kFrames[] = {-1.0f, 0.0f, 0.5f, 3.0f, 1e6f};

void RunCamera(ZeCameraMotion* motion) {
    ZeCamera camera;
    ZeScreen screen;
    for (float frame : kFrames) {
        motion->SetFrame(frame);
        camera.SetFromMotion(motion, frame > 0.0f ? 1 : 0);
        camera.ApplyMotion(motion);
        const ZeVector ahead = {0.0f, 0.0f, -5.0f, 1.0f};
        camera.IsSphereVisible(0, &ahead, 1.0f, &screen);
        float x, y;
        camera.ProjectPoint(0, &ahead, &x, &y, &screen);
    }
}

void RunLight(ZeLightMotion* motion) {
    ZeLight light;
    ZeLightSet set;
    set.SetLight(0, &light);
    ZeMatrix view;
    ZeMatrixIdentity(&view);
    for (float frame : kFrames) {
        motion->SetFrame(frame);
        light.ApplyMotion(motion);
        set.SetLight(0, &light);
        set.AssignSlots();
        set.Apply(&view, 1023);
        ZeLightSlotsUpload();
    }
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool manager = ZeObjectManagerCreate(nullptr) == 1;
    if (!manager) {
        return 0;
    }
    {
        ZeCameraMotion camera_motion(data, size);
        if (camera_motion.IsReady()) {
            RunCamera(&camera_motion);
        }
        ZeLightMotion light_motion(data, size);
        if (light_motion.IsReady()) {
            RunLight(&light_motion);
        }
    }
    ZeObjectManagerEndFrame();
    return 0;
}
