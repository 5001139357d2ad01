/*
 * Turns the flat number lists of the scripts into the position and rotation vectors that the
 * background manager's creators take. Each entry point first asks Checked, which either diverts
 * the call to the stage-script checker or lets it through to the creator. The ids, banks and other
 * integers pass through unchanged.
 */
#include "track/background_script.h"

#include "script/check_stage_script.h"
#include "track/background_mgr.h"
#include "zerith/ze_math.h"

namespace {

// True (after telling the checker) while the stage-script checker runs.
bool Checked(int32_t id, int32_t bank, bool replace) {
    // A false answer has no side effect, so the caller goes on to create the part.
    if (!IsCheckStageScriptEnabled()) {
        return false;
    }
    // The entity is added first, since the bank is then set on that same id.
    CheckStageScript_AddEntity(id, replace);
    CheckStageScript_SetEntityBank(id, bank, 0);
    return true;
}

// As a point it has w 1, while the angles below have w 0.
ZeVector Position(float x, float y, float z) { return ZeVector{x, y, z, 1.0f}; }
ZeVector Degrees(float x, float y, float z) { return ZeVector{x, y, z, 0.0f}; }

}  // namespace

void BackgroundAdd(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx, float ry,
                   float rz) {
    if (!Checked(id, bank, true)) {
        // The two vector arguments select the overload from background_mgr.h, so this is not a
        // call to itself.
        BackgroundAdd(id, bank, object, Position(x, y, z), Degrees(rx, ry, rz));
    }
}

void BackgroundAddObj(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx, float ry,
                      float rz) {
    if (!Checked(id, bank, false)) {
        BackgroundAddObj(id, bank, object, Position(x, y, z), Degrees(rx, ry, rz));
    }
}

void BackgroundAddShadowCaster(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx,
                               float ry, float rz) {
    if (!Checked(id, bank, true)) {
        BackgroundAddShadowCaster(id, bank, object, Position(x, y, z), Degrees(rx, ry, rz));
    }
}

void BackgroundAddSky(int32_t id, int32_t bank, int32_t object, float x, float y, float z, float rx, float ry,
                      float rz) {
    if (!Checked(id, bank, false)) {
        BackgroundAddSky(id, bank, object, Position(x, y, z), Degrees(rx, ry, rz));
    }
}

void BackgroundAddReflectObject(int32_t id, int32_t bank, int32_t object, int32_t kind, float x, float y,
                                float z, float rx, float ry, float rz) {
    if (!Checked(id, bank, false)) {
        BackgroundAddReflectObject(id, bank, object, kind, Position(x, y, z), Degrees(rx, ry, rz));
    }
}

void BackgroundAddChangeTexObject(int32_t id, int32_t bank, int32_t object, int32_t texture, int32_t slot,
                                  float x, float y, float z, float rx, float ry, float rz) {
    if (!Checked(id, bank, false)) {
        BackgroundAddChangeTexObject(id, bank, object, texture, slot, Position(x, y, z), Degrees(rx, ry, rz));
    }
}
