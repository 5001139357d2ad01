// Internal to the texture sources: the library error codes they raise and shared helpers.
#pragma once

#include "zerith/ze_texture.h"

enum : int {
    ZE_ERR_TEXTURE_SYSTEM_EXISTS = 22,
    ZE_ERR_TEXTURE_SYSTEM_INIT = 23,
    ZE_ERR_TEXTURE_UNITS_REMAIN = 25,
    ZE_ERR_TEXTURE_NO_HEAP = 26,
    ZE_ERR_BAD_TEXTURE_FORMAT = 28,
    ZE_ERR_TEXTURE_ALLOC = 32,
    ZE_ERR_TEXTURE_SURFACE_ALLOC = 33,
    ZE_ERR_TEXTURE_SURFACE_CREATE = 36,
    ZE_ERR_TEXTURE_SURFACE_EMPTY = 37,
    ZE_ERR_BAD_TEXTURE_INDEX = 47,
    ZE_ERR_TEXTURE_EMPTY = 48,
    ZE_ERR_TEXTURE_SURFACE_NO_UNIT = 49,
};
