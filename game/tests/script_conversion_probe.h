// What the functions of the conversion test package received, and the package's opener.
#pragma once

#include "script/script_types.h"

#include <cstdint>
#include <string>

// Each probe function writes only its own fields and adds one to `calls`; the rest keep what
// earlier calls left until the whole struct is assigned anew.
struct ConversionProbe {
    int calls = 0;
    int32_t int_value = 0;
    uint32_t uint_value = 0;
    float float_value = 0.0f;
    bool bool_value = false;
    bool string_null = false;
    std::string string_value;
    int32_t a = 0;
    float b = 0.0f;
    int32_t c = 0;
    // 8 or 9 for the form that ran last, 0 for none since the reset.
    int overload_arguments = 0;
};

extern ConversionProbe g_ConversionProbe;

void ProbeInt(int32_t value);
void ProbeUint(uint32_t value);
void ProbeFloat(float value);
void ProbeBool(bool value);
void ProbeString(const char* value);
// No defaults in C++: values for left-off arguments come from the binding.
void ProbeDefaults(int32_t a, float b, int32_t c);
void ProbeOverload(float a, float b, float c, float d, float e, float f, float g, float h);
void ProbeOverload(float a, float b, float c, float d, float e, float f, float g, float h, int32_t i);

int tolua_conversion_probe_open(lua_State* L);
