/*
 * Stores the arguments of the latest call to each probe function in one global, so that a test can
 * run a line of Lua and then look at what arrived in C++. Nothing is reset here; the tests do
 * that.
 */
#include "script_conversion_probe.h"

ConversionProbe g_ConversionProbe;

void ProbeInt(int32_t value) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.int_value = value;
}

void ProbeUint(uint32_t value) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.uint_value = value;
}

void ProbeFloat(float value) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.float_value = value;
}

void ProbeBool(bool value) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.bool_value = value;
}

void ProbeString(const char* value) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.string_null = value == nullptr;
    // Building a std::string from a null pointer is undefined, so null is stored as an empty text.
    g_ConversionProbe.string_value = value != nullptr ? value : "";
}

void ProbeDefaults(int32_t a, float b, int32_t c) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.a = a;
    g_ConversionProbe.b = b;
    g_ConversionProbe.c = c;
}

// The values are ignored; only which form was chosen matters.
void ProbeOverload(float, float, float, float, float, float, float, float) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.overload_arguments = 8;
}

void ProbeOverload(float, float, float, float, float, float, float, float, int32_t) {
    ++g_ConversionProbe.calls;
    g_ConversionProbe.overload_arguments = 9;
}
