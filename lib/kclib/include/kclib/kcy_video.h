// kcyVideo: the display mode and the video BIOS version, through the platform's video library
// whose file name the system property "kcVideo"/"name_x86" gives.
//
// Contract
// - Each call loads the library, binds exports 1 (open) and 2 (close), and 3 (set) and 4 (get
//   the BIOS version) when present, calls one and unloads it again, under one lock: the library
//   is never loaded twice at once by this module.
// - The platform's video library does not exist on this system (platform/library.h), so both
//   calls answer KCY_STATUS_ERR_CHARACTER (0x81000016, "missing") unless a test registered one.
// - Results: 0; 0x81000002 failure; 0x81000003 bad argument or setting (or the library's
//   answer 1); 0x81000004 context not open; 0x81000005 context open; 0x81000014 a version text
//   of no known form; 0x81000015 the library's name cannot be read; 0x81000016 the library or
//   export missing, or the library's answer 4; 0x81000017 the library's answer 5.
// - Version texts: five groups of two hexadecimal digits ("01.02.03.04.05", form 0: five
//   bytes) or four groups of three decimal digits ("001.002.003.004", form 1: four numbers).
#pragma once

#include <cstddef>
#include <cstdint>

#include "kclib/kc_status.h"

namespace plat {
struct Library;
}

struct KcyVideoSetting {
    uint32_t flag;
    uint32_t mode; // 0-4
    uint16_t values[4];
};

// What export 3 receives.
struct KcyVideoLibrarySetting {
    uint32_t one;
    uint32_t flag;
    uint32_t mode;
    uint16_t values[4];
};
static_assert(sizeof(KcyVideoLibrarySetting) == 20, "the library's setting is 20 bytes");

struct KcyVideoVBiosVersion {
    uint32_t form;
    union {
        uint8_t bytes[5];
        uint16_t numbers[4];
    };
};

struct KcyVideoLibraryName {
    char16_t name[8320];
    int32_t found;
};

using KcyVideoOpenFunc = int32_t (*)(void* area);
using KcyVideoSetFunc = int32_t (*)(void* area, const KcyVideoLibrarySetting* setting);
using KcyVideoGetVersionFunc = int32_t (*)(void* area, char* text, uint32_t size);

struct KcyVideoContext {
    uint32_t state; // bit 0 loaded, bit 1 opened
    plat::Library* library;
    KcyVideoOpenFunc open;
    KcyVideoOpenFunc close;
    KcyVideoSetFunc set;
    KcyVideoGetVersionFunc get_version;
    uint8_t area[1024];
};

extern int32_t kcyVideoReportLevel;

KcyStatus kcyVideoSetResolution(const KcyVideoSetting* setting);
KcyStatus kcyVideoGetVBiosVersion(KcyVideoVBiosVersion* version);
KcyStatus kcyVideoEnum(KcyVideoLibraryName* name);
KcyStatus kcyVideoOpen(KcyVideoContext* context, const char16_t* file);
KcyStatus kcyVideoClose(KcyVideoContext* context);
KcyStatus kcyVideoValidateSetting(const KcyVideoSetting* setting);
KcyStatus kcyVideoConvertSetting(const KcyVideoSetting* setting, KcyVideoLibrarySetting* out);
KcyStatus convertVBiosVersion(const char* text, KcyVideoVBiosVersion* version);
bool kcyVideoParseNumbers(const char* text, uint16_t numbers[4]);
bool kcyVideoParseHexBytes(const char* text, uint8_t bytes[5]);
bool kcyVideoIsGroupedText(const char* text, size_t length, size_t group, char separator, bool hexadecimal);
