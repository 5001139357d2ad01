// kcAppImage: which application images are installed and in use on the cabinet.
//
// Contract
// - kcAppImageInit reads the cabinet's install list once (at most 1,011 entries) and keeps its
//   installed foreground entries in three arrays sorted ascending: up to 10 applications and 1
//   OS image by version, up to 1,000 options by their code read as a little-endian number (the
//   fourth character weighs most). No list counts as an empty one. An array that would overflow
//   fails the initialisation (-6): an OS image with an installed update is two OS records and
//   fails it, as the platform has always done.
// - Kinds: 0 application, 1 option, 2 OS. kcAppImageGetInfo hands out the module's own array,
//   valid until the next kcAppImageInit.
// - Codes: -2 argument or kind, -3 not initialised, -4 already initialised, -5 list unreadable,
//   -6 list too long or an array full. Not thread safe.
#pragma once

#include <cstdint>

#include "kclib/kcy_timestamp.h"

extern int32_t kcAppImageReportLevel;

constexpr uint32_t KC_APP_IMAGE_KIND_APP = 0;
constexpr uint32_t KC_APP_IMAGE_KIND_OPTION = 1;
constexpr uint32_t KC_APP_IMAGE_KIND_OS = 2;

struct KcAppImageInfo {
    uint32_t kind;
    KcyTimestamp timestamp;
    uint32_t version;
    uint8_t optionCode[4];
};
static_assert(sizeof(KcAppImageInfo) == 20, "image information layout");

int32_t kcAppImageInit();
int32_t kcAppImageGetInfo(uint32_t kind, const KcAppImageInfo** records, uint32_t* count);
int32_t kcAppImageExit();
int32_t kcAppImageIsInit();
