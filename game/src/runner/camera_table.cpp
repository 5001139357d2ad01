/*
 * Builds, looks up and tears down a global table that pairs one camera with one view per id.
 * Creation fills the slots with defaults from the screen size, then gives three overlay views the
 * output size. Lookups and the environment binding read the global pointer on each call, so they
 * answer null before creation and after destruction instead of failing.
 */
#include "runner/camera_table.h"

#include "app/display_mode.h"
#include "zerith/ze_camera.h"
#include "zerith/ze_env.h"
#include "zerith/ze_screen.h"

#include <new>

CameraTable* g_pCameraTable = nullptr;

namespace {

constexpr ZeAngle kDefaultFovy = 8191; // 45 degrees
constexpr float kDefaultNear = 1.0f;
constexpr float kDefaultFar = 10000.0f;

bool IsValidId(int32_t id) {
    // As unsigned, a negative id turns into a huge number, so one comparison rejects both ends: -1
    // becomes 4294967295.
    return static_cast<uint32_t>(id) < static_cast<uint32_t>(CAM_ID_COUNT);
}

void SetCameraDefaults(ZeCamera* camera, int32_t width, int32_t height) {
    camera->SetPosition(0.0f, 1.0f, 10.0f);
    camera->SetTarget(0.0f, 0.0f, 0.0f);
    camera->SetUpVector(0.0f, 1.0f, 0.0f);
    camera->RebuildKxCamera();
    camera->SetFovy(kDefaultFovy);
    // Divided as floats, since integer division would make 1920 by 1080 an aspect of 1.
    camera->SetAspect(static_cast<float>(width) / static_cast<float>(height));
    camera->SetNear(kDefaultNear);
    camera->SetFar(kDefaultFar);
}

// The view rectangle (0, 0, width, height) centred with integer halves.
void SetViewRect(ZeScreen* view, int32_t width, int32_t height) {
    view->SetViewport(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
    // An odd size rounds down: 1081 gives 540.
    view->SetCenter(static_cast<float>(width >> 1), static_cast<float>(height >> 1));
}

// Hands the object to the deferred release; deletes it at once when there is no manager to
// take it.
void ReleaseObject(ZeContainer* object) {
    if (object != nullptr && object->Release() != nullptr) {
        delete object;
    }
}

} // namespace

void CameraTableCreate() {
    if (g_pCameraTable != nullptr) {
        return;
    }
    CameraTable* table = new CameraTable();
    int32_t width = 0;
    int32_t height = 0;
    GetScreenSize(&width, &height);
    int32_t output_width = 0;
    int32_t output_height = 0;
    GetOutputScreenSize(&output_width, &output_height);

    for (int32_t id = 0; id < CAM_ID_COUNT; ++id) {
        ZeCamera* camera = new (std::nothrow) ZeCamera();
        if (camera != nullptr) {
            SetCameraDefaults(camera, width, height);
        }
        // Stored even when null: a failed allocation leaves that slot empty and the loop goes on.
        table->cameras[id] = camera;
        ZeScreen* view = new (std::nothrow) ZeScreen();
        if (view != nullptr) {
            SetViewRect(view, width, height);
            view->SetScissor(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
        }
        table->views[id] = view;
    }
    // The post-mark and 2D layers cover the cabinet's output, clipped to the screen.
    for (int32_t id : {CAM_ID_GamePostMark, CAM_ID_UI, CAM_ID_UIEnv}) {
        // Runs after the loop because it changes views made there; only the rectangle and centre
        // take the output size.
        ZeScreen* view = table->views[id];
        if (view != nullptr) {
            SetViewRect(view, output_width, output_height);
            view->SetScissor(0.0f, 0.0f, static_cast<float>(width), static_cast<float>(height));
        }
    }
    // Published last, so lookups answer null until the slots are filled.
    g_pCameraTable = table;
}

int CameraTableDestroy() {
    CameraTable* table = g_pCameraTable;
    if (table == nullptr) {
        return 0;
    }
    for (int32_t id = 0; id < CAM_ID_COUNT; ++id) {
        ReleaseObject(table->cameras[id]);
        // The slot is cleared while the table is still published, so a lookup after this finds
        // null and not the released object.
        table->cameras[id] = nullptr;
        ReleaseObject(table->views[id]);
        table->views[id] = nullptr;
    }
    delete table;
    g_pCameraTable = nullptr;
    return 1;
}

ZeCamera* CameraTableGetCamera(int32_t id) {
    if (g_pCameraTable == nullptr || !IsValidId(id)) {
        return nullptr;
    }
    return g_pCameraTable->cameras[id];
}

ZeScreen* CameraTableGetView(int32_t id) {
    if (g_pCameraTable == nullptr || !IsValidId(id)) {
        return nullptr;
    }
    return g_pCameraTable->views[id];
}

int CameraTableBindEnv(ZeEnv* env, int32_t id) {
    if (env == nullptr || !IsValidId(id)) {
        return 0;
    }
    // With a valid id but no table, both lookups give null, which is passed on, and the answer is
    // still 1.
    env->SetCamera(CameraTableGetCamera(id));
    env->SetScreen(CameraTableGetView(id));
    return 1;
}
