// The game's configuration of the rendering library: the one record the program starts the
// library with, shared with the library's own tests so that they run what the program runs.
// Header only, needing nothing but the library's configuration type.
#pragma once

#include "zerith/ze_system.h"

#include <cstdint>

// The record for a display of width x height: the refresh rate, the display pair twice, the window
// mode, 11 shader constants per environment, the texture value and the entry, debug-text and
// primitive work sizes. The object, texture and graphics heaps are left at 0 (no heaps of their
// own; the texture heap's region of 0 bytes draws the heap's "too small heap area @ 0" line).
inline ZeSystemConfig VelotrekSystemConfig(uint32_t width, uint32_t height) {
    ZeSystemConfig c{};
    c.frame_rate = 59.94f;
    c.info_value = 1;
    c.display_width = width;
    c.display_height = height;
    c.second_width = width;
    c.second_height = height;
    c.window_mode = 1;
    c.shader_constant_count = 11;
    c.texture_value = 4096;
    c.entry_work_size = 4194304;
    c.debug_char_capacity = 4352;
    c.debug_format_size = 512;
    c.prim_work_size = 524288;
    return c;
}
