#include "script/post_bindings.h"

#include "render/compositor.h"
#include "render/technique_hdr.h"
#include "render/technique_single.h"
#include "script/check_stage_script.h"

#include <tolua++.h>

#include <cmath>
#include <cstdint>
#include <cstdio>

namespace {

// Script numbers to integers: truncated toward zero, keeping the low 32 bits (a number that is
// not finite gives 0).
int32_t ToInt(lua_Number value) {
    if (!std::isfinite(value)) {
        return 0;
    }
    double wrapped = std::fmod(std::trunc(value), 4294967296.0);
    if (wrapped < 0) {
        wrapped += 4294967296.0;
    }
    return static_cast<int32_t>(static_cast<uint32_t>(wrapped));
}

void ReportError(lua_State* L, const char* function, tolua_Error* err) {
    static char message[128];
    std::snprintf(message, sizeof message, "#ferror in function '%s'.", function);
    tolua_error(L, message, err);
}

// Checks for `required` numbers followed by up to `optional` more; raises the script error of
// `function` otherwise.
bool CheckNumbers(lua_State* L, const char* function, int required, int optional = 0) {
    tolua_Error err;
    bool ok = true;
    int index = 1;
    for (; ok && index <= required + optional; ++index) {
        ok = tolua_isnumber(L, index, index > required ? 1 : 0, &err) != 0;
    }
    if (ok) {
        ok = tolua_isnoobj(L, required + optional + 1, &err) != 0;
    }
    if (!ok) {
        ReportError(L, function, &err);
    }
    return ok;
}

float Num(lua_State* L, int index) {
    return static_cast<float>(tolua_tonumber(L, index, 0));
}

int32_t Int(lua_State* L, int index) {
    return ToInt(tolua_tonumber(L, index, 0));
}

CompositionTechnique* Technique(int32_t id) {
    CompositorManager* manager = GetCompositorManager();
    return manager != nullptr ? manager->FindTechnique(id) : nullptr;
}

// CompositorEnable (id = 0).
int tolua_CompositorEnable00(lua_State* L) {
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
    if (!tolua_isnumber(L, 1, 0, &err) || !tolua_isstring(L, 2, 0, &err) || !tolua_isnumber(L, 3, 0, &err) ||
        !tolua_isnoobj(L, 4, &err)) {
        ReportError(L, "CompositorSetConstant", &err);
        return 0;
    }
    if (IsCheckStageScriptEnabled()) {
        return 0;
    }
    const char* name = tolua_tostring(L, 2, nullptr);
    CompositionTechnique* technique = Technique(Int(L, 1));
    if (technique != nullptr && name != nullptr) {
        technique->SetConstant(name, Num(L, 3));
    }
    return 0;
}

// The Gauss setters (value = 0): the globals change whether or not a compositor exists.
template <void (*Setter)(float)> int GaussSetter(lua_State* L, const char* function) {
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

struct TechniqueConstant {
    const char* name;
    int32_t value;
};

const TechniqueConstant kTechniqueConstants[] = {
    {"TN_HDR", TN_HDR},
    {"TN_SMAA", TN_SMAA},
    {"TN_Sepia", TN_Sepia},
    {"TN_RadialBlur", TN_RadialBlur},
    {"TN_ColorFilter", TN_ColorFilter},
    {"TN_SoftParticles", TN_SoftParticles},
    {"TN_DepthOfField", TN_DepthOfField},
    {"TN_Border", TN_Border},
    {"TN_VolumeLight", TN_VolumeLight},
    {"TN_Refraction", TN_Refraction},
    {"TN_Depth", TN_Depth},
    {"TN_MAX", TN_MAX},
};

} // namespace

void PostBindings_Register(lua_State* L) {
    for (const TechniqueConstant& constant : kTechniqueConstants) {
        tolua_constant(L, constant.name, constant.value);
    }
    tolua_function(L, "CompositorEnable", tolua_CompositorEnable00);
    tolua_function(L, "CompositorDisable", tolua_CompositorDisable00);
    tolua_function(L, "CompositorSetConstant", tolua_CompositorSetConstant00);
    tolua_function(L, "CompositorSetGaussMultiplier", tolua_CompositorSetGaussMultiplier00);
    tolua_function(L, "CompositorSetGaussMean", tolua_CompositorSetGaussMean00);
    tolua_function(L, "CompositorSetGaussStdDev", tolua_CompositorSetGaussStdDev00);
    tolua_function(L, "RadialBlurSetParam", tolua_RadialBlurSetParam00);
    tolua_function(L, "SepiaSetParam", tolua_SepiaSetParam00);
}
