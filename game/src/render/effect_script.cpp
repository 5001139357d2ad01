/*
 * Passes script calls on to compositor techniques and the reflection manager. The three compositor
 * calls share ScriptTechnique as their gate and look the technique up again each time, so no
 * pointer is kept between calls; ReflectOn builds a plane and hands it on directly.
 */
#include "render/effect_script.h"

#include "render/compositor.h"
#include "render/reflect_mgr.h"
#include "script/check_stage_script.h"

namespace {

// The technique when the script may change it; null otherwise.
CompositionTechnique* ScriptTechnique(int32_t id) {
    // Tested before the manager is fetched, so a checker run never reaches a technique.
    if (IsCheckStageScriptEnabled()) {
        return nullptr;
    }
    CompositorManager* manager = GetCompositorManager();
    return manager != nullptr ? manager->FindTechnique(id) : nullptr;
}

}  // namespace

void CompositorEnable(int32_t technique) {
    if (CompositionTechnique* t = ScriptTechnique(technique)) {
        t->SetEnabled(true);
    }
}

void CompositorDisable(int32_t technique) {
    if (CompositionTechnique* t = ScriptTechnique(technique)) {
        t->SetEnabled(false);
    }
}

void CompositorSetConstant(int32_t technique, const char* name, float value) {
    CompositionTechnique* t = ScriptTechnique(technique);
    if (t != nullptr && name != nullptr) {
        t->SetConstant(name, value);
    }
}

void ReflectOn(float x, float y, float z, float nx, float ny, float nz, int32_t slot, int32_t env,
               int32_t camera, int32_t render_type, int32_t kind) {
    ReflectPlane plane{};
    plane.point = ZeVector{x, y, z, 0.0f};
    // The normal is passed at the length given; it is not normalised here.
    plane.normal = ZeVector{nx, ny, nz, 0.0f};
    ReflectMgr_SetReflect(&plane, slot, env, camera, render_type, kind);
}
