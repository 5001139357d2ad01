/*
 * Reads and writes the system's settings as registry values under the local machine root, in three
 * groups with one key each. Every getter and setter opens its group's key, does one access and
 * closes it again, so none of them depends on the Init functions, which open a record for the
 * caller to keep. Failures come back as -3 for a bad argument, -1 for a key that can't be opened,
 * and a separate code for a failed read or write.
 */
#include "kclib/kcs_system_property.h"

#include <cstring>

#include "kclib/kc_debug.h"
#include "platform/registry.h"

// Level given to KC_REPORT for this file's error reports.
int32_t kcsSystemPropertyReportLevel = 0;

namespace {

// Selects both the key path and the access rights; a new group needs a case in GroupPath, and
// GroupAccess gives it write access unless it is changed too.
enum class Group { kStatic, kMount, kMaster };

const char16_t* GroupPath(Group group) {
    switch (group) {
    case Group::kStatic:
        return u"System\\Tavrel\\SystemProperty\\Static";
    case Group::kMount:
        return u"System\\Tavrel\\SystemProperty\\mount";
    case Group::kMaster:
        return u"System\\Tavrel\\SystemProperty\\Master";
    }
    // Reached only by a value outside the enumeration.
    return u"";
}

// The static group is opened for reading only, which is why this file has no setter for it; the
// other two may also create subkeys and set values.
uint32_t GroupAccess(Group group) {
    return group == Group::kStatic ? plat::kRegRead
                                   : plat::kRegRead | plat::kRegCreateSubKey | plat::kRegSetValue;
}

// Clears the caller's record before opening it, so a record that is still open must be closed
// first or its contents are lost. The retry count is set only once the open has succeeded.
int32_t OpenGroup(KcyRegistry* record, Group group, int32_t retry_count) {
    if (!record) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: invalid arg (null pointer).\n");
        return -3;
    }
    std::memset(record, 0, sizeof *record);
    const KcyStatus status =
        kcyRegistryOpen(record, kcyRegistryRootLocalMachine(), GroupPath(group), GroupAccess(group), true);
    if (kcyStatusIsFailure(status)) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: system property open. ErrCode %08x.\n",
                  unsigned(status));
        return -1;
    }
    kcyRegistrySetRetryOption(record, retry_count);
    return 0;
}

// Any close status other than KCY_STATUS_OK becomes -1.
int32_t CloseGroup(KcyRegistry* record) {
    if (!record) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: invalid arg (null pointer).\n");
        return -3;
    }
    return kcyRegistryClose(record) == KCY_STATUS_OK ? 0 : -1;
}

// Opens, reads and closes in one call. The key is closed before the status is looked at, so a
// failed read leaves no key open.
int32_t GetDword(Group group, const char16_t* name, uint32_t* value) {
    if (!value) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: invalid arg (null pointer).\n");
        return -3;
    }
    KcyRegistry record{};
    // OpenGroup returns 0 on success, so any other value skips the read and goes straight to the
    // caller; there is nothing to close then.
    if (const int32_t opened = OpenGroup(&record, group, 5))
        return opened;
    const KcyStatus status = kcyRegistryGetEntryDataDword(&record, name, value);
    kcyRegistryClose(&record);
    if (status != KCY_STATUS_OK) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: get. ErrCode %08x.\n", unsigned(status));
        return KCS_SYSTEM_PROPERTY_ERR_GET;
    }
    return 0;
}

// size is in bytes, not characters: kcsMasterGetNextProcess passes its capacity times
// sizeof(char16_t). A zero size is refused with the same -3 as a null buffer.
int32_t GetString(Group group, const char16_t* name, char16_t* buffer, uint32_t size,
                  int32_t retry_count = 5) {
    if (!buffer || size == 0) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: invalid arg (null pointer).\n");
        return -3;
    }
    KcyRegistry record{};
    if (const int32_t opened = OpenGroup(&record, group, retry_count))
        return opened;
    const KcyStatus status = kcyRegistryGetEntryDataString(&record, name, buffer, size);
    kcyRegistryClose(&record);
    if (status != KCY_STATUS_OK) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: get. ErrCode %08x.\n", unsigned(status));
        return KCS_SYSTEM_PROPERTY_ERR_GET;
    }
    return 0;
}

// An empty text is passed on for writing; only null is refused.
int32_t SetString(Group group, const char16_t* name, const char16_t* text) {
    if (!text) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: invalid arg (null pointer).\n");
        return -3;
    }
    KcyRegistry record{};
    if (const int32_t opened = OpenGroup(&record, group, 5))
        return opened;
    const KcyStatus status = kcyRegistrySetEntryDataString(&record, name, text);
    kcyRegistryClose(&record);
    if (status != KCY_STATUS_OK) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: set. ErrCode %08x.\n", unsigned(status));
        return KCS_SYSTEM_PROPERTY_ERR_SET;
    }
    return 0;
}

} // namespace

// Opens the group into a record that the caller owns and hands to kcsSystemPropertyStaticExit when
// done. The mount and master pairs work the same way.
int32_t kcsSystemPropertyStaticInit(KcyRegistry* record) {
    return OpenGroup(record, Group::kStatic, 5);
}
int32_t kcsSystemPropertyStaticExit(KcyRegistry* record) {
    return CloseGroup(record);
}
int32_t kcsSystemPropertyCpuTempDegenerate(uint32_t* value) {
    return GetDword(Group::kStatic, u"CpuTempDegenerate", value);
}
int32_t kcsSystemPropertyGetCpuTempError(uint32_t* value) {
    return GetDword(Group::kStatic, u"CpuTempError", value);
}
int32_t kcsSystemPropertyGetCpuTempWarning(uint32_t* value) {
    return GetDword(Group::kStatic, u"CpuTempWarning", value);
}
int32_t kcsSystemPropertyGetSoundMasterVolume(uint32_t* value) {
    return GetDword(Group::kStatic, u"MasterVolume1Vrms", value);
}
int32_t kcsSystemPropertyGetPlatformId(char16_t* buffer, uint32_t size) {
    return GetString(Group::kStatic, u"PlatformId", buffer, size);
}

int32_t kcsSystemPropertyMountInit(KcyRegistry* record) {
    return OpenGroup(record, Group::kMount, 5);
}
int32_t kcsSystemPropertyMountExit(KcyRegistry* record) {
    return CloseGroup(record);
}
int32_t kcsSystemPropertyGetMountKcfs(char16_t* buffer, uint32_t size) {
    // Sets a retry count of 100 where the other reads use 5.
    return GetString(Group::kMount, u"KCFS", buffer, size, 100);
}
int32_t kcsSystemPropertyGetMountAppdata(char16_t* buffer, uint32_t size) {
    return GetString(Group::kMount, u"APPDATA", buffer, size);
}
int32_t kcsSystemPropertySetMountKcfs(const char16_t* text) {
    return SetString(Group::kMount, u"KCFS", text);
}
int32_t kcsSystemPropertySetMountAppdata(const char16_t* text) {
    return SetString(Group::kMount, u"APPDATA", text);
}

int32_t kcsSystemPropertyMasterInit(KcyRegistry* record) {
    return OpenGroup(record, Group::kMaster, 5);
}
int32_t kcsSystemPropertyMasterExit(KcyRegistry* record) {
    return CloseGroup(record);
}
int32_t kcsSystemPropertyGetAppLoaderCount(uint32_t* value) {
    return GetDword(Group::kMaster, u"AppLoaderCount", value);
}
// Follows the same open, write, close order as SetString, written out here because this is the one
// setter that stores a number.
int32_t kcsSystemPropertySetAppLoaderCount(uint32_t value) {
    KcyRegistry record{};
    if (const int32_t opened = OpenGroup(&record, Group::kMaster, 5))
        return opened;
    const KcyStatus status = kcyRegistrySetEntryDataDword(&record, u"AppLoaderCount", value);
    kcyRegistryClose(&record);
    if (status != KCY_STATUS_OK) {
        KC_REPORT(kcsSystemPropertyReportLevel, "Error: set. ErrCode %08x.\n", unsigned(status));
        return KCS_SYSTEM_PROPERTY_ERR_SET;
    }
    return 0;
}
int32_t kcsSystemPropertyGetNextProcess(char16_t* buffer, uint32_t size) {
    return GetString(Group::kMaster, u"NextProcess", buffer, size);
}
int32_t kcsSystemPropertyGetSystemError(char16_t* buffer, uint32_t size) {
    return GetString(Group::kMaster, u"SystemError", buffer, size);
}
int32_t kcsSystemPropertySetNextProcess(const char16_t* text) {
    return SetString(Group::kMaster, u"NextProcess", text);
}
// Stores the text as it stands; the length limit and the item list format are kept by the
// kcsMaster functions above it.
int32_t kcsSystemPropertySetSystemError(const char16_t* text) {
    return SetString(Group::kMaster, u"SystemError", text);
}
