// kcPlatform: the platform's devices as the library sees them: the backup device table and the
// display mode setting.
//
// Contract
// - kcPlatformGetBackupDevice answers the descriptor of a backup device identifier (0, 1:
//   EEPROM regions; 2, 3: SRAM regions; 16: the DS; 32: the DS read-only, without a write
//   function), or null for any other identifier. Descriptors are static and immutable.
// - Region start and size are absolute device offsets; an access's offset and size must be
//   multiples of the access unit.
// - kcPlatformSetResolution: -2 for null or a mode above 4 (or a setting the video library
//   layer refuses), -3 when that layer fails, -1 for anything else it answers (the library or
//   its name missing, a refusal of the library); 0 when set. The public modes 0 to 4 are the
//   video layer's 1, 2, 3, 0 and 4.
#pragma once

#include <cstdint>

using KcBackupReadFunc = int32_t (*)(uint64_t offset, void* buffer, uint64_t size);
using KcBackupWriteFunc = int32_t (*)(const void* buffer, uint64_t offset, uint64_t size);

struct KcPlatformBackupDevice {
    uint32_t region_start;
    uint32_t region_size;
    uint32_t access_unit; // a power of two
    KcBackupReadFunc read;
    KcBackupWriteFunc write; // null for a read-only view
};

enum : uint32_t {
    KC_BACKUP_DEVICE_EEPROM0 = 0,
    KC_BACKUP_DEVICE_EEPROM1 = 1,
    KC_BACKUP_DEVICE_SRAM0 = 2,
    KC_BACKUP_DEVICE_SRAM1 = 3,
    KC_BACKUP_DEVICE_DS = 16,
    KC_BACKUP_DEVICE_DS_READ_ONLY = 32,
};

const KcPlatformBackupDevice* kcPlatformGetBackupDevice(uint32_t device_id);

struct KcPlatformResolution {
    uint32_t mode; // 0-4
    uint32_t flag;
    uint16_t values[4];
};

int32_t kcPlatformSetResolution(const KcPlatformResolution* resolution);

// ---- platform and device information ---------------------------------------------------------
//
// - Results: 0; 1 not found; 2 still searching; -2 bad argument; -3 failure; -4 no search thread;
//   -5 the search thread runs already; -6 no search requested; -7 a search is running; -8 the
//   array does not have the size the sizing call answered.
// - Devices come from the device tree under `VELOTREK_SYSFS_ROOT` (default /sys): serial ports
//   from class/tty (a port needs a "device" link; 8250 ports of type 0 are absent) as class 1
//   (a pnp device), 2 (a cdc_acm device) or 4 (any other; class 8 is never present); display
//   adapters from class/drm/card<n>/device; HD audio functions from bus/hdaudio/devices; PCI and
//   USB devices from bus/pci/devices and bus/usb/devices. Their ids are written into instance ids
//   of the form "PCI\VEN_xxxx&DEV_xxxx&SUBSYS_xxxxxxxx" ("HDAUDIO\FUNC_01&..." for audio,
//   "USB\VID_xxxx&PID_xxxx" for USB), the description being the driver's or chip's name.
// - Port listings come sorted by name, shorter names first; a name of 32 characters or more is
//   listed without a name (1, 0).
// - The id parsers take a field only when all its characters are present.
// - The USB search thread: a request resets the done state before it is signalled; stopping
//   signals the thread, joins it (a search ends in bounded time) and then closes it.
// - Speakers go through platform/mixer; without a sound card they answer -3.
// - Not thread safe, except the search thread's own work.

struct KcPlatformComPort {
    uint32_t one;
    uint32_t size; // 40 with a name, else 0
    char name[32];
};
static_assert(sizeof(KcPlatformComPort) == 40, "a port entry is 40 bytes");

struct KcPlatformDeviceInfo {
    char description[256];
    char vendor[5];
    char device[5];
    char subsystem[9];
};
static_assert(sizeof(KcPlatformDeviceInfo) == 275, "a device entry is 275 bytes");

struct KcPlatformId {
    char code[4];
    uint32_t revision;
};

constexpr uint32_t KC_PLATFORM_COM_ACPI = 1;
constexpr uint32_t KC_PLATFORM_COM_USBSER = 2;
constexpr uint32_t KC_PLATFORM_COM_OTHER = 4;
constexpr uint32_t KC_PLATFORM_COM_TVPCIE = 8;
constexpr int32_t KC_PLATFORM_SEARCH_USB = 0;
constexpr int32_t KC_PLATFORM_SEARCH_PCI = 1;

extern int32_t kcPlatformReportLevel;

int32_t kcPlatformGetComInfo(KcPlatformComPort* ports, uint32_t classes, uint32_t* byte_count);
int32_t kcPlatformGetGraphicInfo(KcPlatformDeviceInfo* info, uint32_t display);
int32_t kcPlatformGetSoundInfo(KcPlatformDeviceInfo* info, int32_t index);
// The `index`-th device whose instance id begins with `prefix`: its id and description.
int32_t kcPlatformGetDevInfo(const char* prefix, char* id, uint32_t id_length, uint32_t property, char* value,
                             uint32_t value_size, int32_t index);
int32_t kcPlatformGetMemorySize(uint64_t* bytes);
int32_t kcPlatformGetGpuPstate(uint32_t* state);
int32_t kcPlatformNvapiInit();
int32_t kcPlatformNvapiExit();
int32_t kcPlatformGetSearchDevInfo(int32_t mode, uint16_t vendor, uint16_t product, uint32_t* count);
int32_t kcPlatformIsPciDevicePresent(uint16_t vendor, uint16_t device);
int32_t kcPlatformIsUsbDevicePresent(uint16_t vendor, uint16_t product);
void kcPlatformParsePciIds(const char* instance_id, KcPlatformDeviceInfo* info);
void kcPlatformParseUsbIds(const char* instance_id, KcPlatformDeviceInfo* info);

int32_t kcPlatformUsbSearchStart();
int32_t kcPlatformUsbSearchRequest(uint16_t vendor, uint16_t product);
int32_t kcPlatformUsbSearchWait(uint32_t* count, uint32_t timeout_ms);
int32_t kcPlatformUsbSearchStop();
// The state (1 idle, 2 searching; 0 without a thread) and the last count.
int32_t kcPlatformUsbSearchState(uint32_t* count);

int32_t kcPlatformGetOsVersion(char* buffer, uint32_t length);
// Forgets the cached version (tests).
void kcPlatformOsVersionReset();
int32_t kcPlatformGetPlatformId(KcPlatformId* id);
int32_t kcPlatformGetPlatformKind(uint32_t* kind);

int32_t kcPlatformGetSpeakerChannelCount();
int32_t kcPlatformGetSpeakerVolume(uint16_t channel, uint32_t* percent);
int32_t kcPlatformSetSpeakerVolume(uint16_t channel, uint32_t percent);
// Kinds: 0 Front 0, 1 Front 1, 2 Center 0, 3 Subwoofer 0, 4 Rear 0, 5 Rear 1.
int32_t kcPlatformGetSpeakerLevel(uint32_t kind, uint32_t* percent);
int32_t kcPlatformSetSpeakerLevel(uint32_t kind, uint32_t percent);
int32_t kcPlatformSoundExit();
const int32_t* kcPlatformGetSoundState();
