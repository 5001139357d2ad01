/*
 * Lets scripts switch and tune post effects. A wrapper first validates its arguments, then stops
 * if the stage-script check is on, and only then acts. Enabling, disabling and setting a constant
 * look up a technique by id through Technique, while the Gauss, radial blur and sepia wrappers
 * hand their numbers straight to free functions. No wrapper returns a value to the script.
 */
#include "script/post_bindings.h"

#include "render/compositor.h"
#include "render/technique_hdr.h"
#include "render/technique_single.h"
#include "script/check_stage_script.h"
#include "script/script_glue.h"

#include <tolua++.h>

#include <cstdint>

namespace {

using namespace script_glue;

// Fetches the manager anew on each call instead of keeping a pointer. The result may be null, so
// callers test it before use.
CompositionTechnique* Technique(int32_t id) {
    CompositorManager* manager = GetCompositorManager();
    return manager != nullptr ? manager->FindTechnique(id) : nullptr;
}

// CompositorEnable (id = 0).
int tolua_CompositorEnable00(lua_State* L) {
    // The argument check stands on the left of the || so that a wrong call is still reported while
    // the stage-script check is on.
    if (!CheckNumbers(L, "CompositorEnable", 0, 1) || IsCheckStageScriptEnabled()) {
        return 0;
    }
    if (CompositionTechnique* technique = Technique(Int(L, 1))) {
        technique->SetEnabled(true);
    }
    return 0;
}

// CompositorDisable (id = 0).
int tolua_CompositorDisable00(lua_State* L) {
    if (!CheckNumbers(L, "CompositorDisable", 0, 1) || IsCheckStageScriptEnabled()) {
        return 0;
    }
    if (CompositionTechnique* technique = Technique(Int(L, 1))) {
        technique->SetEnabled(false);
    }
    return 0;
}

// CompositorSetConstant (id, name, value).
int tolua_CompositorSetConstant00(lua_State* L) {
    tolua_Error err;
    // The name is a string, so the types are tested one by one here. The first failing test fills
    // err and ends the chain, and the last one rejects a fourth argument.
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isstring(L, 2, 0, &err) || !tolua_isnumber(L, 3, 0, &err) ||
        !tolua_isnoobj(L, 4, &err)) {
        ReportError(L, "CompositorSetConstant", &err);
        return 0;
    }
    if (IsCheckStageScriptEnabled()) {
        return 0;
    }
    // tolua_isstring also accepts nil, so name can be null even after the checks, which is why it
    // is tested below. The pointer belongs to Lua and holds only while the string stays on the
    // stack.
    const char* name = tolua_tostring(L, 2, nullptr);
    CompositionTechnique* technique = Technique(Int(L, 1));
    if (technique != nullptr && name != nullptr) {
        technique->SetConstant(name, Num(L, 3));
    }
    return 0;
}

// The Gauss setters (value = 0): the globals change whether or not a compositor exists.
template <void (*Setter)(float)> int GaussSetter(lua_State* L, const char* function) {
    // The setter is fixed at compile time for each instantiation; the function name serves only
    // the error message.
    if (CheckNumbers(L, function, 0, 1) && !IsCheckStageScriptEnabled()) {
        Setter(Num(L, 1));
    }
    return 0;
}

int tolua_CompositorSetGaussMultiplier00(lua_State* L) {
    return GaussSetter<CompositorSetGaussMultiplier>(L, "CompositorSetGaussMultiplier");
}

int tolua_CompositorSetGaussMean00(lua_State* L) {
    return GaussSetter<CompositorSetGaussMean>(L, "CompositorSetGaussMean");
}

int tolua_CompositorSetGaussStdDev00(lua_State* L) {
    return GaussSetter<CompositorSetGaussStdDev>(L, "CompositorSetGaussStdDev");
}

// RadialBlurSetParam (centerX, centerY, sampleDist, sampleStrength).
int tolua_RadialBlurSetParam00(lua_State* L) {
    if (CheckNumbers(L, "RadialBlurSetParam", 4) && !IsCheckStageScriptEnabled()) {
        RadialBlurSetParam(Num(L, 1), Num(L, 2), Num(L, 3), Num(L, 4));
    }
    return 0;
}

// SepiaSetParam (intensity, depth, rate).
int tolua_SepiaSetParam00(lua_State* L) {
    if (CheckNumbers(L, "SepiaSetParam", 3) && !IsCheckStageScriptEnabled()) {
        SepiaSetParam(Num(L, 1), Num(L, 2), Num(L, 3));
    }
    return 0;
}

} // namespace

void PostBindings_Register(lua_State* L) {
    tolua_function(L, "CompositorEnable", tolua_CompositorEnable00);
    tolua_function(L, "CompositorDisable", tolua_CompositorDisable00);
    tolua_function(L, "CompositorSetConstant", tolua_CompositorSetConstant00);
    tolua_function(L, "CompositorSetGaussMultiplier", tolua_CompositorSetGaussMultiplier00);
    tolua_function(L, "CompositorSetGaussMean", tolua_CompositorSetGaussMean00);
    tolua_function(L, "CompositorSetGaussStdDev", tolua_CompositorSetGaussStdDev00);
    tolua_function(L, "RadialBlurSetParam", tolua_RadialBlurSetParam00);
    tolua_function(L, "SepiaSetParam", tolua_SepiaSetParam00);
}
