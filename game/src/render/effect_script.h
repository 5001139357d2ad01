// The screen-effect functions behind the script interface that are not plain render-effect calls.
// Main thread only.
#pragma once

#include <cstdint>

// Enables or disables compositor technique `technique` when it has been created; nothing while
// the stage-script checker runs.
void CompositorEnable(int32_t technique);
void CompositorDisable(int32_t technique);
// Sets the technique's named shader constant; nothing for a null name, a missing technique or
// while the checker runs.
void CompositorSetConstant(int32_t technique, const char* name, float value);

// Reflection slot `slot` on with the plane through (x, y, z) facing (nx, ny, nz), the
// environment, camera, render type and kind (ReflectMgr_SetReflect).
void ReflectOn(float x, float y, float z, float nx, float ny, float nz, int32_t slot, int32_t env,
               int32_t camera, int32_t render_type, int32_t kind);
