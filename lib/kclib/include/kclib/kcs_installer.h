// kcsInstaller: keeps the cabinet's application images on its application file system in line
// with the cabinet's install configuration list.
//
// Contract
// - The application file system is the root the KCFS mount property names ("K:\" and the like,
//   through the platform path map). It holds the list pair "ICF1"/"ICF2", the second pair
//   "ICFB1"/"ICFB2" and the image files, each under its image's whole name.
// - A pair is rewritten copy 2 first, then copy 1, with both locked: one copy always holds the
//   old or the new list. A load falls back to the second copy when the first is missing or
//   broken and repairs the first from it.
// - Requests (type 1 disc, 2 network, 3 synchronise, 5 verify, 6 disc) run as jobs on worker
//   type 4, one at a time, and publish their progress under the volatile registry key
//   "System\Tavrel\SystemProperty\installer". Every image's signature is checked before it is
//   copied (types 1, 2 and 6 alike) and the whole copy's signature again before it is marked
//   installed.
// - A job that had to recreate the cabinet's pair because neither copy loaded deletes no image
//   file; a list emptied on purpose (kcsInstallerUninstallImage) does.
// - Codes: those of kcs_image.h and kcs_icf.h, plus 3 (not every pending image could be
//   completed from this source) and -15 (not enough free space).
// - The cabinet's game id is "VTBX"; its hardware code the first three characters of the
//   "PlatformId" property.
#pragma once

#include <cstdint>

#include "kclib/kc_status.h"
#include "kclib/kcs_icf.h"
#include "kclib/kcs_image.h"
#include "kclib/kcy_async.h"

extern int32_t kcsInstallerReportLevel;

constexpr const char* KCS_INSTALLER_GAME_ID = "VTBX";
constexpr uint32_t KCS_INSTALLER_THREAD_TYPE = 4;

constexpr uint32_t KCS_INSTALLER_REQUEST_DVD = 1;
constexpr uint32_t KCS_INSTALLER_REQUEST_LAN = 2;
constexpr uint32_t KCS_INSTALLER_REQUEST_SYNC = 3;
constexpr uint32_t KCS_INSTALLER_REQUEST_VERIFY = 5;
constexpr uint32_t KCS_INSTALLER_REQUEST_DVD_UNSIGNED = 6;

struct KcsInstallerRequest {
    uint32_t type;
    int32_t result;
    uint8_t argument[1028];
};
static_assert(sizeof(KcsInstallerRequest) == 1036, "request layout");

struct KcsInstallerProgress {
    uint64_t numSegs;
    uint64_t installedSegs;
    uint32_t numImages;
    uint32_t installedImages;
    uint32_t imageType;
    uint32_t installerStatus;
};

// Test hook: free bytes reported for the application file system are at most this value
// (UINT64_MAX: no limit).
void kcsInstallerTestSetFreeSpaceLimit(uint64_t bytes);
// Test hook: called after every segment the installer copied (segment number), on the job's
// thread.
void kcsInstallerTestSetCopyHook(void (*hook)(uint64_t segment));

KcyStatus kcsInstallerInit();
KcyStatus kcsInstallerExit();
KcyStatus kcsInstallerStart(KcsInstallerRequest* request, KcyAsyncObject* async_request);
KcyStatus kcsInstallerCallbackFunc(void* argument, uint32_t size, uint32_t io_result, uint32_t transferred);
KcyStatus kcsInstallerUninstallImage(KcsInstallerRequest* request, KcyAsyncObject* async_request);
int32_t kcsInstallerUninstallOptionImage(const KcsImageInfo* info);
int32_t kcsInstallerGetProgress(KcsInstallerProgress* progress);
int32_t kcsInstallerSetProgress(const char16_t* value_name, uint64_t value);
const char16_t* kcsInstallerGetShareName();

int32_t kcsInstallerStartImpl(KcsInstallerRequest* request);
int32_t kcsInstallerSync();
int32_t kcsInstallerVerify(uint32_t repair);

// Cabinet list files.
int32_t kcsInstallerGetIcfDriveLetter(char16_t* buffer, uint32_t size);
int32_t kcsInstallerGetKcfsFreeSpace(uint64_t* free_bytes);
int32_t kcsInstallerCreateIcfFile(KcsIcfContext* list, const char16_t* path);
int32_t kcsInstallerInitIcfFile();
int32_t kcsInstallerDeleteIcf();
int32_t kcsInstallerDeleteIcfb();
int32_t kcsInstallerLoadIcfFile(KcsIcfContext* list, int32_t mode, KcsIcfInfoRecord* records, uint32_t capacity,
                                uint32_t* count);
int32_t kcsInstallerLoadIcfbFile(KcsIcfContext* list);
// lists: two contexts (copy 1, copy 2).
int32_t kcsInstallerLoadIcfFileDup(KcsIcfContext* lists);
int32_t kcsInstallerLockIcfFileDup(KcsIcfContext* lists);
int32_t kcsInstallerUnlockIcfFileDup(KcsIcfContext* lists);
int32_t kcsInstallerAllDeleteImageInfo(KcsIcfContext* list);
int32_t kcsInstallerSaveIcfFile(const KcsImageInfo* records, uint32_t count);
int32_t kcsInstallerSaveIcfContext(KcsIcfContext* list);
int32_t kcsInstallerSaveIcfbContext(KcsIcfContext* list);
// nameInfos receives up to capacity parsed names of the folder's files, in byte order of the names.
int32_t kcsInstallerFindImage(const char16_t* directory, KcsImageNameInfo* name_infos, uint32_t capacity,
                              uint32_t* count);
// The cabinet's list entries ("ICF1" read-only); count is the capacity in, the number copied out.
int32_t kcsInstallerGetImageList(KcsImageInfo* infos, uint32_t* count);
const char16_t* kcsInstallerFindLastString(const char16_t* text, const char16_t* pattern);
