// kcsSystemProperty: typed values the cabinet's processes publish under the registry key
// "System\Tavrel\SystemProperty", in the groups "Static", "mount" and "Master".
//
// Contract
// - Each operation opens its group (made as a volatile key when missing), with a retry count of 5
//   (100 for the KCFS mount read), does one value access under the value's lock and closes the
//   group again.
// - Results: 0 success; -1 the group could not be opened; -3 a null argument or a buffer size of
//   0 (nothing is touched then); -9 the value could not be read (missing, another type, too
//   large for the buffer); -10 the value could not be written.
// - Buffers are wide texts with their size in bytes. Thread safe.
#pragma once

#include <cstdint>

#include "kclib/kcy_registry.h"

constexpr int32_t KCS_SYSTEM_PROPERTY_ERR_GET = -9;
constexpr int32_t KCS_SYSTEM_PROPERTY_ERR_SET = -10;

extern int32_t kcsSystemPropertyReportLevel;

int32_t kcsSystemPropertyStaticInit(KcyRegistry* record);
int32_t kcsSystemPropertyStaticExit(KcyRegistry* record);
int32_t kcsSystemPropertyCpuTempDegenerate(uint32_t* value);
int32_t kcsSystemPropertyGetCpuTempError(uint32_t* value);
int32_t kcsSystemPropertyGetCpuTempWarning(uint32_t* value);
int32_t kcsSystemPropertyGetSoundMasterVolume(uint32_t* value);
int32_t kcsSystemPropertyGetPlatformId(char16_t* buffer, uint32_t size);

int32_t kcsSystemPropertyMountInit(KcyRegistry* record);
int32_t kcsSystemPropertyMountExit(KcyRegistry* record);
int32_t kcsSystemPropertyGetMountKcfs(char16_t* buffer, uint32_t size);
int32_t kcsSystemPropertyGetMountAppdata(char16_t* buffer, uint32_t size);
int32_t kcsSystemPropertySetMountKcfs(const char16_t* text);
int32_t kcsSystemPropertySetMountAppdata(const char16_t* text);

int32_t kcsSystemPropertyMasterInit(KcyRegistry* record);
int32_t kcsSystemPropertyMasterExit(KcyRegistry* record);
int32_t kcsSystemPropertyGetAppLoaderCount(uint32_t* value);
int32_t kcsSystemPropertySetAppLoaderCount(uint32_t value);
int32_t kcsSystemPropertyGetNextProcess(char16_t* buffer, uint32_t size);
int32_t kcsSystemPropertyGetSystemError(char16_t* buffer, uint32_t size);
int32_t kcsSystemPropertySetNextProcess(const char16_t* text);
int32_t kcsSystemPropertySetSystemError(const char16_t* text);
