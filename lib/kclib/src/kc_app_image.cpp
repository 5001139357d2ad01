/*
 * Builds three sorted in-memory tables of the installed foreground images (applications, options
 * and the OS) from the installer's image list. kcAppImageInit fills and sorts them once,
 * kcAppImageGetInfo hands out pointers straight into them, and kcAppImageExit just drops the init
 * flag. All of this shares g_state without a lock, so callers on several threads must order their
 * calls themselves. Pointers handed out earlier see their records wiped and refilled by the next
 * successful or failed init.
 */
#include "kclib/kc_app_image.h"

#include <algorithm>
#include <cstring>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kcs_image.h"
#include "kclib/kcs_installer.h"

int32_t kcAppImageReportLevel = 0;

namespace {

// Equals the room of the three tables together: 10 applications + 1000 options + 1 OS.
constexpr uint32_t kMaxListEntries = 1011;

struct State {
    int32_t init;
    KcAppImageInfo apps[10];
    uint32_t appCount;
    KcAppImageInfo options[1000];
    uint32_t optionCount;
    KcAppImageInfo os[1];
    uint32_t osCount;
};

State g_state;

// Joins the code bytes with the first as the lowest, undoing the split made in kcAppImageInit, so
// options sort by their original version number. Version 0x04030201 is stored as bytes 1, 2, 3, 4
// and gives the key 0x04030201 again.
uint32_t OptionKey(const KcAppImageInfo& r) {
    return uint32_t(r.optionCode[0]) | uint32_t(r.optionCode[1]) << 8 | uint32_t(r.optionCode[2]) << 16 |
           uint32_t(r.optionCode[3]) << 24;
}

} // namespace

int32_t kcAppImageInit() {
    kcDebugBanner("kcAppImage Build:\n");
    if (g_state.init) {
        KC_REPORT(kcAppImageReportLevel, "Error: initialized.\n");
        return -4;
    }
    // Drops the counts and records left by an earlier run or by an init that failed halfway.
    std::memset(&g_state, 0, sizeof g_state);
    std::vector<KcsImageInfo> list(kMaxListEntries);
    uint32_t count = kMaxListEntries;
    const int32_t result = kcsInstallerGetImageList(list.data(), &count);
    // A result of -5 counts as an empty list: init succeeds with three empty tables. The count is
    // forced to 0 so that the loop does not depend on what the call left in it.
    if (result == -5) {
        count = 0;
    } else if (result != 0) {
        KC_REPORT(kcAppImageReportLevel, "Error: load image list. ErrCode %d.\n", result);
        return result == -14 ? -6 : -5;
    }
    for (uint32_t i = 0; i < count; ++i) {
        const KcsImageInfo& e = list[i];
        if (e.status != KCS_ICF_STATUS_INSTALLED || e.slot != KCS_ICF_SLOT_FOREGROUND)
            continue;
        KcAppImageInfo record{};
        record.timestamp = e.timestamp;
        record.timestamp.pad = 0;
        if (e.type == KCS_IMAGE_TYPE_OS) {
            // A full table ends init with the flag still 0, so kcAppImageGetInfo refuses the
            // partly filled tables and init can be tried again.
            if (g_state.osCount >= 1) {
                KC_REPORT(kcAppImageReportLevel, "Error: OS list is full.\n");
                return -6;
            }
            record.kind = KC_APP_IMAGE_KIND_OS;
            record.version = e.version;
            g_state.os[g_state.osCount++] = record;
        } else if (e.type == KCS_IMAGE_TYPE_APP) {
            if (g_state.appCount >= 10) {
                KC_REPORT(kcAppImageReportLevel, "Error: app list is full.\n");
                return -6;
            }
            record.kind = KC_APP_IMAGE_KIND_APP;
            record.version = e.version;
            g_state.apps[g_state.appCount++] = record;
        } else if (e.type == KCS_IMAGE_TYPE_OPTION) {
            if (g_state.optionCount >= 1000) {
                KC_REPORT(kcAppImageReportLevel, "Error: option list is full.\n");
                return -6;
            }
            record.kind = KC_APP_IMAGE_KIND_OPTION;
            for (int b = 0; b < 4; ++b)
                record.optionCode[b] = uint8_t(e.version >> (8 * b));
            g_state.options[g_state.optionCount++] = record;
        }
    }
    auto by_version = [](const KcAppImageInfo& a, const KcAppImageInfo& b) { return a.version < b.version; };
    std::sort(g_state.apps, g_state.apps + g_state.appCount, by_version);
    std::sort(g_state.os, g_state.os + g_state.osCount, by_version);
    std::sort(g_state.options, g_state.options + g_state.optionCount,
              [](const KcAppImageInfo& a, const KcAppImageInfo& b) { return OptionKey(a) < OptionKey(b); });
    // Set last, once the tables are complete and sorted.
    g_state.init = 1;
    return 0;
}

// On failure neither output is written. An empty table is a success with a count of 0 and a
// non-null pointer.
int32_t kcAppImageGetInfo(uint32_t kind, const KcAppImageInfo** records, uint32_t* count) {
    if (!g_state.init) {
        KC_REPORT(kcAppImageReportLevel, "Error: uninitialized.\n");
        return -3;
    }
    if (records == nullptr || count == nullptr) {
        KC_REPORT(kcAppImageReportLevel, "Error: any pointer is NULL.\n");
        return -2;
    }
    switch (kind) {
    case KC_APP_IMAGE_KIND_APP:
        *records = g_state.apps;
        *count = g_state.appCount;
        return 0;
    case KC_APP_IMAGE_KIND_OPTION:
        *records = g_state.options;
        *count = g_state.optionCount;
        return 0;
    case KC_APP_IMAGE_KIND_OS:
        *records = g_state.os;
        *count = g_state.osCount;
        return 0;
    default:
        KC_REPORT(kcAppImageReportLevel, "Error: invalid type(%d).\n", int(kind));
        return -2;
    }
}

int32_t kcAppImageExit() {
    if (!g_state.init) {
        KC_REPORT(kcAppImageReportLevel, "Error: uninitialized.\n");
        return -3;
    }
    g_state.init = 0;
    return 0;
}

int32_t kcAppImageIsInit() {
    return g_state.init;
}
