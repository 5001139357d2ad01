// The display mode and video BIOS version through the platform's video library.
#include "kclib/kcy_video.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <memory>
#include <mutex>

#include "kclib/kc_debug.h"
#include "kclib/kc_platform.h"
#include "kclib/kcy_registry.h"
#include "platform/library.h"
#include "platform/os.h"
#include "platform/registry.h"

int32_t kcyVideoReportLevel = 0;

namespace {

// Held by the two public calls that load the library, so their load, call and unload sequences do
// not overlap. It is not recursive: the Locked functions must not call those public calls.
// kcyVideoEnum, kcyVideoOpen and kcyVideoClose do not take it themselves.
std::mutex g_lock;

#define VIDEO_REPORT(...) KCY_REPORT(kcyVideoReportLevel, __VA_ARGS__)

// Translates a nonzero answer of the library. An answer of 0 would fall to the default and become
// KCY_STATUS_NG, so callers test for success first.
KcyStatus LibraryAnswer(int32_t answer) {
    switch (answer) {
    case 1:
        return KCY_STATUS_ERR_INVALID_PARAM;
    case 4:
        return KCY_STATUS_ERR_CHARACTER;
    case 5:
        return KCY_STATUS_LAST;
    default:
        return KCY_STATUS_NG;
    }
}

// Validates, looks up the library's name, loads it, applies the setting and unloads it, all within
// one call. The setting is checked first, so a rejected one never causes a load. Expects g_lock to
// be held.
KcyStatus SetResolutionLocked(const KcyVideoSetting* setting) {
    if (!setting) {
        VIDEO_REPORT(L"Error: Invalid arg (null pointer).\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    KcyStatus status = kcyVideoValidateSetting(setting);
    if (status != KCY_STATUS_OK)
        return status;
    auto name = std::make_unique<KcyVideoLibraryName>();
    status = kcyVideoEnum(name.get());
    if (kcyStatusIsFailure(status))
        return status;
    auto context = std::make_unique<KcyVideoContext>();
    // kcyVideoOpen refuses a context whose state is nonzero, so it has to start zeroed.
    std::memset(context.get(), 0, sizeof *context);
    status = kcyVideoOpen(context.get(), name->name);
    if (status != KCY_STATUS_OK)
        return status;
    // kcyVideoOpen succeeds without this export, so its absence shows up only here. The context is
    // open by now and must be closed before returning.
    if (!context->set) {
        kcyVideoClose(context.get());
        return KCY_STATUS_ERR_CHARACTER;
    }
    KcyVideoLibrarySetting library_setting{};
    status = kcyVideoConvertSetting(setting, &library_setting);
    if (status == KCY_STATUS_OK) {
        const int32_t answer = context->set(context->area, &library_setting);
        if (answer != 0) {
            VIDEO_REPORT(L"Error: dll set. ErrCode %08x.\n", unsigned(answer));
            status = LibraryAnswer(answer);
        }
    }
    // Reached whether the conversion or the library's call failed or not; the close's own status
    // is dropped in favour of the earlier one.
    kcyVideoClose(context.get());
    return status;
}

// Follows the same path as SetResolutionLocked, with the library's version text parsed by
// convertVBiosVersion. `version` is written only on success. Expects g_lock to be held.
KcyStatus GetVersionLocked(KcyVideoVBiosVersion* version) {
    if (!version) {
        VIDEO_REPORT(L"Error: Invalid arg (null pointer).\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    auto name = std::make_unique<KcyVideoLibraryName>();
    KcyStatus status = kcyVideoEnum(name.get());
    if (kcyStatusIsFailure(status))
        return status;
    auto context = std::make_unique<KcyVideoContext>();
    std::memset(context.get(), 0, sizeof *context);
    status = kcyVideoOpen(context.get(), name->name);
    if (status != KCY_STATUS_OK)
        return status;
    if (!context->get_version) {
        kcyVideoClose(context.get());
        return KCY_STATUS_ERR_CHARACTER;
    }
    char text[512] = {};
    const int32_t answer = context->get_version(context->area, text, sizeof text);
    if (answer != 0) {
        VIDEO_REPORT(L"Error: dll get bios version. ErrCode %08x.\n", unsigned(answer));
        // Answer 1 is singled out because LibraryAnswer would turn it into
        // KCY_STATUS_ERR_INVALID_PARAM; here it becomes KCY_STATUS_NG.
        status = answer == 1 ? KCY_STATUS_NG : LibraryAnswer(answer);
    } else {
        // Guarantees a terminator even if the library filled all 512 bytes.
        text[sizeof text - 1] = 0;
        status = convertVBiosVersion(text, version);
    }
    kcyVideoClose(context.get());
    return status;
}

} // namespace

KcyStatus kcyVideoSetResolution(const KcyVideoSetting* setting) {
    std::lock_guard<std::mutex> lock(g_lock);
    return SetResolutionLocked(setting);
}

KcyStatus kcyVideoGetVBiosVersion(KcyVideoVBiosVersion* version) {
    std::lock_guard<std::mutex> lock(g_lock);
    return GetVersionLocked(version);
}

// Reads the library's file name from the registry. `found` and the name are cleared first, and
// `found` becomes 1 only after a successful read. A failed open and a failed read both give
// KCY_STATUS_ERR_NOT_FOUND.
KcyStatus kcyVideoEnum(KcyVideoLibraryName* name) {
    if (!name)
        return KCY_STATUS_ERR_INVALID_PARAM;
    name->found = 0;
    name->name[0] = 0;
    KcyRegistry key{};
    KcyStatus status = kcyRegistryOpen(&key, kcyRegistryRootLocalMachine(), u"System\\Tavrel\\SystemProperty\\kcVideo",
                                       plat::kRegRead, false);
    if (kcyStatusIsFailure(status)) {
        VIDEO_REPORT(L"Error: open. ErrCode %08x.\n", unsigned(status));
        return KCY_STATUS_ERR_NOT_FOUND;
    }
    status = kcyRegistryGetEntryDataString(&key, u"name_x86", name->name, sizeof name->name);
    kcyRegistryClose(&key);
    if (kcyStatusIsFailure(status)) {
        VIDEO_REPORT(L"Error: get. ErrCode %08x.\n", unsigned(status));
        return KCY_STATUS_ERR_NOT_FOUND;
    }
    name->found = 1;
    return status;
}

// Loads the library and calls its open function. `state` is a set of bits that tells kcyVideoClose
// what to undo: 1 means the library is loaded, and 3 adds that its open function succeeded. A
// failure after the load goes through kcyVideoClose, which leaves the context zeroed.
KcyStatus kcyVideoOpen(KcyVideoContext* context, const char16_t* file) {
    if (!context || !file)
        return KCY_STATUS_ERR_INVALID_PARAM;
    if (context->state) {
        VIDEO_REPORT(L"Error: already initialized.\n");
        return KCY_STATUS_ERR_ALREADY_INIT;
    }
    std::memset(context, 0, sizeof *context);
    long error = 0;
    context->library = plat::LibraryLoad(file, &error);
    if (!context->library) {
        VIDEO_REPORT(L"Error: load library. ErrCode %08x.\n", unsigned(error));
        // A file that is not there gives KCY_STATUS_ERR_CHARACTER, the same status callers get for
        // a missing optional export; other load errors give KCY_STATUS_NG.
        return error == plat::kErrorFileNotFound ? KCY_STATUS_ERR_CHARACTER : KCY_STATUS_NG;
    }
    context->state = 1;
    // Functions are found by export number, not by name: 1 opens, 2 closes, 3 sets the mode and 4
    // gets the version. The first two are required.
    context->open = reinterpret_cast<KcyVideoOpenFunc>(plat::LibraryGetExport(context->library, 1));
    context->close = reinterpret_cast<KcyVideoOpenFunc>(plat::LibraryGetExport(context->library, 2));
    if (!context->open || !context->close) {
        VIDEO_REPORT(L"Error: load function. ErrCode %08x.\n", 127u);
        kcyVideoClose(context);
        return KCY_STATUS_NG;
    }
    // Either may be null after a successful open, so callers check the one they need.
    context->set = reinterpret_cast<KcyVideoSetFunc>(plat::LibraryGetExport(context->library, 3));
    context->get_version = reinterpret_cast<KcyVideoGetVersionFunc>(plat::LibraryGetExport(context->library, 4));
    const uint32_t one = 1;
    // The library's open function receives the area with 1 in its first four bytes.
    std::memcpy(context->area, &one, sizeof one);
    const int32_t answer = context->open(context->area);
    if (answer != 0) {
        VIDEO_REPORT(L"Error: dll kcyVideoOpen. ErrCode %08x.\n", unsigned(answer));
        // `state` is still 1 here, so this frees the library without calling its close function,
        // whose open did not succeed.
        kcyVideoClose(context);
        return KCY_STATUS_NG;
    }
    context->state = 3;
    return KCY_STATUS_OK;
}

KcyStatus kcyVideoClose(KcyVideoContext* context) {
    if (!context) {
        VIDEO_REPORT(L"Error: Invalid arg (null pointer).\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (context->state == 0) {
        VIDEO_REPORT(L"Error: uninitialized.\n");
        return KCY_STATUS_ERR_NO_INIT;
    }
    // The library's close function lives in the library, so it has to run before LibraryFree.
    if ((context->state & 2u) && context->close)
        context->close(context->area);
    if (context->state & 1u)
        plat::LibraryFree(context->library);
    // Back to state 0: a second close gets KCY_STATUS_ERR_NO_INIT, and the context can be opened
    // again.
    std::memset(context, 0, sizeof *context);
    return KCY_STATUS_OK;
}

// With `flag` 0 the mode is not looked at, so mode 7 passes here and is stopped later by
// kcyVideoConvertSetting. With `flag` set only modes 0 and 1 pass; 2 to 4 and anything higher fail
// alike and differ only in the message.
KcyStatus kcyVideoValidateSetting(const KcyVideoSetting* setting) {
    if (!setting) {
        VIDEO_REPORT(L"Error: Invalid arg (null pointer).\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    if (setting->flag == 0 || setting->mode <= 1)
        return KCY_STATUS_OK;
    if (setting->mode <= 4)
        VIDEO_REPORT(L"Error: Invalid arg (invalid setting).\n");
    else
        VIDEO_REPORT(L"Error: Invalid arg (unexpected setting).\n");
    return KCY_STATUS_ERR_INVALID_PARAM;
}

// Fills `out` before it checks the mode, so after KCY_STATUS_ERR_INVALID_PARAM with valid pointers
// `out` has been overwritten and must not be used.
KcyStatus kcyVideoConvertSetting(const KcyVideoSetting* setting, KcyVideoLibrarySetting* out) {
    if (!setting || !out)
        return KCY_STATUS_ERR_INVALID_PARAM;
    *out = KcyVideoLibrarySetting{1, setting->flag, setting->mode, {}};
    std::memcpy(out->values, setting->values, sizeof out->values);
    if (setting->mode > 4) {
        VIDEO_REPORT(L"Error: Invalid arg (unexpected setting).\n");
        return KCY_STATUS_ERR_INVALID_PARAM;
    }
    return KCY_STATUS_OK;
}

// Checks for equal groups with one separator between them and none at the end. With length 14 and
// group 2, 15 is a multiple of 3 and the separators fall at indexes 2, 5, 8 and 11, giving five
// groups. With length 15 and group 3 they fall at 3, 7 and 11, giving four.
bool kcyVideoIsGroupedText(const char* text, size_t length, size_t group, char separator, bool hexadecimal) {
    if (!text || group == 0 || std::strlen(text) != length || (length + 1) % (group + 1) != 0)
        return false;
    for (size_t i = 0; i < length; ++i) {
        // The character tests are undefined for negative values, which a plain char above 0x7F
        // could be.
        const unsigned char c = static_cast<unsigned char>(text[i]);
        if ((i + 1) % (group + 1) == 0) {
            if (c != static_cast<unsigned char>(separator))
                return false;
        } else if (!(hexadecimal ? std::isxdigit(c) : std::isdigit(c))) {
            return false;
        }
    }
    return true;
}

// Leaves `numbers` alone unless all four were read. Values are cut to 16 bits, which loses nothing
// after the three-digit check in convertVBiosVersion, where 999 is the largest.
bool kcyVideoParseNumbers(const char* text, uint16_t numbers[4]) {
    unsigned v[4];
    if (!text || std::sscanf(text, "%u.%u.%u.%u", &v[0], &v[1], &v[2], &v[3]) != 4)
        return false;
    for (int i = 0; i < 4; ++i)
        numbers[i] = uint16_t(v[i]);
    return true;
}

// Works as kcyVideoParseNumbers does, in hexadecimal; two-digit groups reach at most 0xFF and so
// fit a byte.
bool kcyVideoParseHexBytes(const char* text, uint8_t bytes[5]) {
    unsigned v[5];
    if (!text || std::sscanf(text, "%x.%x.%x.%x.%x", &v[0], &v[1], &v[2], &v[3], &v[4]) != 5)
        return false;
    for (int i = 0; i < 5; ++i)
        bytes[i] = uint8_t(v[i]);
    return true;
}

KcyStatus convertVBiosVersion(const char* text, KcyVideoVBiosVersion* version) {
    if (!text || !version)
        return KCY_STATUS_ERR_INVALID_PARAM;
    const size_t length = strnlen(text, 512);
    KcyVideoVBiosVersion out{};
    if (length == 14 && kcyVideoIsGroupedText(text, 14, 2, '.', true) && kcyVideoParseHexBytes(text, out.bytes)) {
        out.form = 0;
    } else if (length == 15 && kcyVideoIsGroupedText(text, 15, 3, '.', false) &&
               kcyVideoParseNumbers(text, out.numbers)) {
        out.form = 1;
    } else {
        VIDEO_REPORT(L"Error: Get Unknown VBIOS Version format.\n");
        return KCY_STATUS_ERR_TYPE;
    }
    *version = out;
    return KCY_STATUS_OK;
}

// Translates the platform's mode numbers through a table: 0 becomes 1 and 3 becomes 0. As
// kcyVideoValidateSetting admits only 0 and 1 when the flag is set, only platform modes 0 and 3
// pass with it. Modes above 4 are refused before they can index past the table.
int32_t kcPlatformSetResolution(const KcPlatformResolution* resolution) {
    static const uint32_t kDeviceMode[5] = {1, 2, 3, 0, 4};
    if (!resolution || resolution->mode > 4)
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    KcyVideoSetting setting{resolution->flag, kDeviceMode[resolution->mode], {}};
    std::memcpy(setting.values, resolution->values, sizeof setting.values);
    const KcyStatus status = kcyVideoSetResolution(&setting);
    switch (status) {
    case KCY_STATUS_OK:
        return 0;
    // A general failure is kept apart as -3; statuses not listed here, such as a missing library
    // or export, become KC_LIB_STATUS_NG.
    case KCY_STATUS_NG:
        return -3;
    case KCY_STATUS_ERR_INVALID_PARAM:
        return KC_LIB_STATUS_ERR_INVALID_PARAM;
    default:
        return KC_LIB_STATUS_NG;
    }
}
