// Platform and device information: serial ports, display and audio devices, PCI and USB
// presence, memory, the platform's identity and the speakers.
#include <dirent.h>
#include <sys/stat.h>
#include <sys/sysinfo.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "kclib/kc_debug.h"
#include "kclib/kc_platform.h"
#include "kclib/kcs_system_property.h"
#include "platform/mixer.h"
#include "platform/os.h"
#include "platform/registry.h"

// External linkage lets code elsewhere change it; PLATFORM_REPORT passes its current value with
// each message.
int32_t kcPlatformReportLevel = 0;

namespace {

#define PLATFORM_REPORT(...) KC_REPORT(kcPlatformReportLevel, __VA_ARGS__)

// The variable is looked up on each call, and one that is set but empty counts as unset. With it
// set to /tmp/tree, PCI devices are read from /tmp/tree/bus/pci/devices.
std::string SysfsRoot() {
    const char* root = std::getenv("VELOTREK_SYSFS_ROOT");
    return root && *root ? root : "/sys";
}

// A folder that cannot be opened gives an empty list, so absent buses need no special case in the
// callers.
std::vector<std::string> Entries(const std::string& folder) {
    std::vector<std::string> names;
    if (DIR* dir = opendir(folder.c_str())) {
        while (struct dirent* e = readdir(dir))
            if (e->d_name[0] != '.')
                names.emplace_back(e->d_name);
        closedir(dir);
    }
    // readdir promises no order. Sorting keeps the index taken by kcPlatformGetDevInfo stable
    // between calls while the devices stay the same.
    std::sort(names.begin(), names.end());
    return names;
}

// A file holding just a newline succeeds with an empty string, so ReadHex tests for empty text
// itself.
bool ReadLine(const std::string& path, std::string* out) {
    std::ifstream file(path);
    if (!file || !std::getline(file, *out))
        return false;
    while (!out->empty() && (out->back() == '\r' || out->back() == ' '))
        out->pop_back();
    return true;
}

// Base 16 accepts digits with or without a 0x prefix, and the whole line must parse. A missing or
// empty file leaves *value alone, which lets callers preset a default for optional ids.
bool ReadHex(const std::string& path, unsigned long* value) {
    std::string text;
    if (!ReadLine(path, &text) || text.empty())
        return false;
    char* end = nullptr;
    *value = std::strtoul(text.c_str(), &end, 16);
    return end && *end == 0;
}

// The last component of a link's target, or empty.
std::string LinkName(const std::string& path) {
    // readlink adds no terminator, so one byte is held back for it. A target of ../../bus/pnp
    // yields pnp.
    char target[4096];
    const ssize_t n = readlink(path.c_str(), target, sizeof target - 1);
    if (n <= 0)
        return std::string();
    target[n] = 0;
    const char* slash = std::strrchr(target, '/');
    return slash ? slash + 1 : target;
}

bool Exists(const std::string& path) {
    struct stat info;
    return stat(path.c_str(), &info) == 0;
}

// Text that is too long is cut to size - 1 characters and still terminated.
void CopyText(char* out, size_t size, const std::string& text) {
    std::snprintf(out, size, "%s", text.c_str());
}

// A device under a Windows-style instance id assembled from sysfs values. The description may be
// empty when neither a name nor a driver link is found.
struct Device {
    std::string instance_id;
    std::string description;
};

std::string PciInstanceId(const std::string& dir) {
    // Vendor and device are required, and an empty id tells the caller they could not be read. The
    // subsystem ids are optional and stay 0 when their files are missing.
    unsigned long vendor, device, sub_vendor = 0, sub_device = 0;
    if (!ReadHex(dir + "/vendor", &vendor) || !ReadHex(dir + "/device", &device))
        return std::string();
    ReadHex(dir + "/subsystem_vendor", &sub_vendor);
    ReadHex(dir + "/subsystem_device", &sub_device);
    char id[64];
    // The subsystem device goes before the subsystem vendor: subsystem vendor 9ABC with subsystem
    // device DEF0 gives SUBSYS_DEF09ABC.
    std::snprintf(id, sizeof id, "PCI\\VEN_%04lX&DEV_%04lX&SUBSYS_%04lX%04lX", vendor & 0xFFFF, device & 0xFFFF,
                  sub_device & 0xFFFF, sub_vendor & 0xFFFF);
    return id;
}

// Every present device of the tree: PCI functions, HD audio functions and USB devices.
std::vector<Device> AllDevices() {
    // The tree is read afresh on each call, so devices plugged in or removed since the last one
    // are noticed. The order is PCI, HD audio, USB, sorted by entry name within each bus.
    std::vector<Device> devices;
    const std::string root = SysfsRoot();
    for (const std::string& name : Entries(root + "/bus/pci/devices")) {
        const std::string dir = root + "/bus/pci/devices/" + name;
        const std::string id = PciInstanceId(dir);
        if (!id.empty())
            devices.push_back({id, LinkName(dir + "/driver")});
    }
    for (const std::string& name : Entries(root + "/bus/hdaudio/devices")) {
        const std::string dir = root + "/bus/hdaudio/devices/" + name;
        unsigned long vendor, subsystem = 0;
        if (!ReadHex(dir + "/vendor_id", &vendor))
            continue;
        ReadHex(dir + "/subsystem_id", &subsystem);
        char id[80];
        // The vendor sits in the upper 16 bits of vendor_id: 0x12345678 becomes VEN_1234&DEV_5678.
        std::snprintf(id, sizeof id, "HDAUDIO\\FUNC_01&VEN_%04lX&DEV_%04lX&SUBSYS_%08lX", (vendor >> 16) & 0xFFFF,
                      vendor & 0xFFFF, subsystem & 0xFFFFFFFFul);
        std::string description;
        if (!ReadLine(dir + "/chip_name", &description))
            description = LinkName(dir + "/driver");
        devices.push_back({id, description});
    }
    for (const std::string& name : Entries(root + "/bus/usb/devices")) {
        const std::string dir = root + "/bus/usb/devices/" + name;
        unsigned long vendor, product;
        // This folder also lists USB interfaces, such as 1-1:1.0, which have no idVendor file.
        // Skipping them keeps a device from being counted once per interface.
        if (!ReadHex(dir + "/idVendor", &vendor) || !ReadHex(dir + "/idProduct", &product))
            continue;
        char id[40];
        std::snprintf(id, sizeof id, "USB\\VID_%04lX&PID_%04lX", vendor & 0xFFFF, product & 0xFFFF);
        std::string description;
        // The product string is optional in USB, so the bound driver's name stands in when there
        // is none.
        if (!ReadLine(dir + "/product", &description))
            description = LinkName(dir + "/driver");
        devices.push_back({id, description});
    }
    return devices;
}

// The characters after `marker` when `count` of them are present.
bool Field(const char* text, const char* marker, size_t count, char* out) {
    // Looks at the first occurrence of the marker. `out` needs count + 1 bytes and is left
    // untouched on failure.
    const char* at = std::strstr(text, marker);
    if (!at)
        return false;
    at += std::strlen(marker);
    // Keeps the copy inside the string: VEN_12 with a count of 4 is refused instead of reading
    // past the terminator.
    if (strnlen(at, count) < count)
        return false;
    std::memcpy(out, at, count);
    out[count] = 0;
    return true;
}

// Counts the present devices whose ids match.
int32_t CountDevices(int32_t mode, uint16_t vendor, uint16_t product, uint32_t* count) {
    // On this failure *count is not written.
    if (mode != KC_PLATFORM_SEARCH_USB && mode != KC_PLATFORM_SEARCH_PCI) {
        PLATFORM_REPORT("SetupDiGetClassDevs Error!! Error Code is %ld!!\n", 87l);
        return -3;
    }
    // Both ids are padded to four digits to match the parsed text, so 0x5A is compared as 005A.
    char want_vendor[8], want_product[8];
    std::snprintf(want_vendor, sizeof want_vendor, "%04X", vendor);
    std::snprintf(want_product, sizeof want_product, "%04X", product);
    uint32_t found = 0;
    for (const Device& device : AllDevices()) {
        const bool usb = device.instance_id.rfind("USB\\", 0) == 0;
        const bool pci = device.instance_id.rfind("PCI\\", 0) == 0;
        // HDAUDIO ids start with neither prefix, so they are left out in both modes.
        if ((mode == KC_PLATFORM_SEARCH_USB && !usb) || (mode == KC_PLATFORM_SEARCH_PCI && !pci))
            continue;
        KcPlatformDeviceInfo info{};
        if (usb)
            kcPlatformParseUsbIds(device.instance_id.c_str(), &info);
        else
            kcPlatformParsePciIds(device.instance_id.c_str(), &info);
        // Ids are compared as text without regard to case. A field the parser could not fill is
        // empty and cannot equal a four-digit id.
        if (strcasecmp(info.vendor, want_vendor) == 0 && strcasecmp(info.device, want_product) == 0)
            ++found;
    }
    *count = found;
    return 0;
}

// ---- the USB search thread ------------------------------------------------------------------------

struct Search {
    // Held for access to the flags, ids, result and count below. The worker releases it while it
    // scans, so the state can be queried during a search.
    std::mutex mutex;
    std::condition_variable wake;
    std::condition_variable done_cv;
    // Set by a request and cleared by the worker as it picks the job up.
    bool requested = false;
    bool quit = false;
    // Set by the worker once result and count are stored, and cleared by the next request.
    bool done = false;
    // Returns to 1 in kcPlatformUsbSearchWait, not when the worker finishes, so a completed search
    // still reads 2 until it is collected.
    int32_t state = 1; // 1 idle, 2 searching
    uint16_t vendor = 0, product = 0;
    int32_t result = 0;
    uint32_t count = 0;
    std::thread thread;
};

// Null while the search thread is not running. Start and stop replace the pointer outside the
// mutex, so they must not overlap with other search calls.
std::unique_ptr<Search> g_search;

void SearchThread(Search* s) {
    std::unique_lock<std::mutex> lock(s->mutex);
    for (;;) {
        // The predicate covers spurious wake-ups, and also a request or stop signalled before the
        // thread first got here or while it was scanning.
        s->wake.wait(lock, [s] { return s->requested || s->quit; });
        // Tested before the request is taken, so a stop drops a search that has not begun.
        if (s->quit)
            return;
        s->requested = false;
        // The ids are copied under the lock because the scan below runs without it.
        const uint16_t vendor = s->vendor, product = s->product;
        lock.unlock();
        uint32_t count = 0;
        const int32_t result = CountDevices(KC_PLATFORM_SEARCH_USB, vendor, product, &count);
        lock.lock();
        // Result and count are stored before `done` under the same lock, so a waiter that sees
        // `done` also sees this search's values.
        s->result = result;
        s->count = count;
        s->done = true;
        s->done_cv.notify_all();
    }
}

// ---- speakers ----------------------------------------------------------------------------------

struct Sound {
    // kcPlatformGetSoundState hands out this field's address, so it must stay an int32_t in static
    // storage.
    int32_t initialised = 0;
    std::unique_ptr<plat::Mixer> mixer;
};

Sound g_sound;

// Opens the mixer on first use. A failed open leaves the flag at 0, so the next call tries again.
bool SoundReady() {
    if (!g_sound.initialised) {
        g_sound.mixer = plat::MixerOpen();
        if (!g_sound.mixer)
            return false;
        g_sound.initialised = 1;
    }
    return true;
}

bool SpeakerPart(uint32_t kind, plat::MixerPart* part, uint32_t* channel) {
    // Indexed by the caller's speaker kind: 1 selects the front part's channel 1, and 4 the rear
    // part's channel 0.
    static const struct {
        plat::MixerPart part;
        uint32_t channel;
    } kKinds[6] = {{plat::MixerPart::kFront, 0},  {plat::MixerPart::kFront, 1},     {plat::MixerPart::kCenter, 0},
                   {plat::MixerPart::kSubwoofer, 0}, {plat::MixerPart::kRear, 0}, {plat::MixerPart::kRear, 1}};
    // The table has six rows, and the outputs are not written for a kind beyond them.
    if (kind > 5)
        return false;
    *part = kKinds[kind].part;
    *channel = kKinds[kind].channel;
    return true;
}

// Cached version text, at most 12 characters and a terminator. An empty string means nothing has
// been read yet.
char g_os_version[13] = {};

} // namespace

// ---- serial ports ----------------------------------------------------------------------------------

int32_t kcPlatformGetComInfo(KcPlatformComPort* ports, uint32_t classes, uint32_t* byte_count) {
    // Takes two calls: one with null ports stores the bytes needed in *byte_count, then one with a
    // buffer passes that same number back. `classes` is a mask of four class bits, hence 1 to 15.
    if (!byte_count || classes < 1 || classes > 15) {
        PLATFORM_REPORT("PARAM Error!!\n");
        return -2;
    }
    const std::string root = SysfsRoot() + "/class/tty";
    uint32_t space = *byte_count;
    // Bytes per class, indexed by the class bit itself, so slots 1, 2, 4 and 8 are the ones summed
    // at the end.
    uint32_t counted[16] = {};
    std::vector<KcPlatformComPort> listed;
    bool ran_out = false;
    for (const std::string& name : Entries(root)) {
        const std::string dir = root + "/" + name;
        // Virtual terminals also appear under class/tty but have no device link.
        if (!Exists(dir + "/device"))
            continue;
        std::string type;
        if (ReadLine(dir + "/type", &type) && type == "0")
            continue; // an 8250 port with no hardware behind it
        uint32_t port_class = KC_PLATFORM_COM_OTHER;
        if (LinkName(dir + "/device/subsystem") == "pnp")
            port_class = KC_PLATFORM_COM_ACPI;
        else if (LinkName(dir + "/device/driver") == "cdc_acm")
            port_class = KC_PLATFORM_COM_USBSER;
        // Counted before the filter and the space check, so the sizing call with null ports gets
        // its total too.
        counted[port_class] += sizeof(KcPlatformComPort);
        if (!ports || !(classes & port_class))
            continue;
        if (space < sizeof(KcPlatformComPort)) {
            ran_out = true;
            continue;
        }
        KcPlatformComPort entry{1, 0, {}};
        // A name too long for the field is not cut. The entry is still listed and uses up space,
        // but with size 0 and an empty name.
        if (name.size() < sizeof entry.name) {
            entry.size = sizeof(KcPlatformComPort);
            CopyText(entry.name, sizeof entry.name, name);
        }
        listed.push_back(entry);
        space -= sizeof(KcPlatformComPort);
    }
    if (ports) {
        // Shorter names go first, so ttyS2 comes before ttyS10, which plain text order would
        // reverse.
        std::stable_sort(listed.begin(), listed.end(), [](const KcPlatformComPort& a, const KcPlatformComPort& b) {
            const size_t la = std::strlen(a.name), lb = std::strlen(b.name);
            return la != lb ? la < lb : std::strcmp(a.name, b.name) < 0;
        });
        std::copy(listed.begin(), listed.end(), ports);
        // The buffer must fit exactly: room for three entries with two ports listed also gives -8.
        // By then the entries have been copied, while *byte_count keeps the caller's value.
        if (ran_out || space != 0)
            return -8;
    }
    uint32_t total = 0;
    for (uint32_t c : {1u, 2u, 4u, 8u})
        if (classes & c)
            total += counted[c];
    *byte_count = total;
    return 0;
}

// ---- devices ------------------------------------------------------------------------------------

void kcPlatformParsePciIds(const char* instance_id, KcPlatformDeviceInfo* info) {
    if (!info)
        return;
    // Fields that are not found stay empty strings. The description is not touched, so callers may
    // fill it before parsing.
    info->vendor[0] = info->device[0] = info->subsystem[0] = 0;
    if (!instance_id)
        return;
    // VID_ is tried when VEN_ is absent altogether. A VEN_ with fewer than four characters after
    // it leaves the vendor empty.
    if (!Field(instance_id, "VEN_", 4, info->vendor) && !std::strstr(instance_id, "VEN_"))
        Field(instance_id, "VID_", 4, info->vendor);
    if (!Field(instance_id, "DEV_", 4, info->device) && !std::strstr(instance_id, "DEV_")) {
        // Without a DEV_ marker the device is taken by position, after the first underscore and
        // the four characters following it: ABC_12345678 gives 5678. The length checks keep both
        // steps inside the string.
        const char* underscore = std::strchr(instance_id, '_');
        if (underscore && strnlen(underscore, 5) == 5 && strnlen(underscore + 5, 4) == 4) {
            std::memcpy(info->device, underscore + 5, 4);
            info->device[4] = 0;
        }
    }
    Field(instance_id, "SUBSYS_", 8, info->subsystem);
}

void kcPlatformParseUsbIds(const char* instance_id, KcPlatformDeviceInfo* info) {
    if (!info)
        return;
    // USB ids carry no subsystem part, so that field stays empty.
    info->vendor[0] = info->device[0] = info->subsystem[0] = 0;
    if (!instance_id)
        return;
    Field(instance_id, "VID_", 4, info->vendor);
    Field(instance_id, "PID_", 4, info->device);
}

int32_t kcPlatformGetGraphicInfo(KcPlatformDeviceInfo* info, uint32_t display) {
    if (!info) {
        PLATFORM_REPORT("PARAM Error!!\n");
        return -2;
    }
    std::memset(info, 0, sizeof *info);
    // `display` is the number of the DRM card. A card whose device folder has no PCI ids returns 1
    // with `info` zeroed.
    const std::string dir = SysfsRoot() + "/class/drm/card" + std::to_string(display) + "/device";
    const std::string id = PciInstanceId(dir);
    if (id.empty())
        return 1;
    std::string description = LinkName(dir + "/driver");
    // With no driver link the card's own name is used, such as card0.
    CopyText(info->description, sizeof info->description, description.empty() ? "card" + std::to_string(display)
                                                                                : description);
    kcPlatformParsePciIds(id.c_str(), info);
    return 0;
}

int32_t kcPlatformGetDevInfo(const char* prefix, char* id, uint32_t id_length, uint32_t, char* value,
                             uint32_t value_size, int32_t index) {
    // `index` counts from 0 among the devices whose id starts with `prefix`. A caller can list
    // them by raising it until the result is 1.
    if (!prefix || !id || id_length == 0 || !value || value_size == 0 || index < 0)
        return -2;
    int32_t seen = 0;
    for (const Device& device : AllDevices()) {
        // Ids are held to 199 characters, which fit with their terminator in the 200-byte buffer
        // of kcPlatformGetSoundInfo.
        if (device.instance_id.size() > 199 || device.instance_id.rfind(prefix, 0) != 0)
            continue;
        if (seen++ == index) {
            CopyText(value, value_size, device.description);
            CopyText(id, id_length, device.instance_id);
            return 0;
        }
    }
    return 1;
}

int32_t kcPlatformGetSoundInfo(KcPlatformDeviceInfo* info, int32_t index) {
    if (!info || index < 0) {
        PLATFORM_REPORT("PARAM Error!!\n");
        return -2;
    }
    char id[200];
    char description[256];
    const int32_t result = kcPlatformGetDevInfo("HDAUDIO", id, sizeof id, 0, description, sizeof description, index);
    std::memset(info, 0, sizeof *info);
    if (result != 0) {
        // 1 means there is no device at this index, the normal end of a listing, so it is not
        // reported as an error.
        if (result != 1)
            PLATFORM_REPORT("kcPlatformGetDevInfo Error!! (%d)", result);
        return result;
    }
    CopyText(info->description, sizeof info->description, description);
    // The HDAUDIO ids built by AllDevices use the same VEN_, DEV_ and SUBSYS_ markers, so the PCI
    // parser serves for them.
    kcPlatformParsePciIds(id, info);
    return 0;
}

int32_t kcPlatformGetMemorySize(uint64_t* bytes) {
    if (!bytes) {
        PLATFORM_REPORT("PARAM Error!!\n");
        return -2;
    }
    // totalram is counted in units of mem_unit bytes. It is widened to 64 bits before the
    // multiplication so that the product cannot wrap where unsigned long has 32 bits.
    struct sysinfo info;
    if (sysinfo(&info) != 0) {
        *bytes = 0;
        PLATFORM_REPORT("GlobalMemoryStatusEx Error!! (%d)", plat::LastErrorNumber());
        return -3;
    }
    *bytes = uint64_t(info.totalram) * info.mem_unit;
    return 0;
}

int32_t kcPlatformGetGpuPstate(uint32_t* state) {
    if (!state)
        return -2;
    *state = 0;
    PLATFORM_REPORT("This function is not implemented yet.\n");
    return 0;
}
int32_t kcPlatformNvapiInit() {
    PLATFORM_REPORT("This function is not implemented yet.\n");
    return 0;
}
int32_t kcPlatformNvapiExit() {
    PLATFORM_REPORT("This function is not implemented yet.\n");
    return 0;
}

int32_t kcPlatformGetSearchDevInfo(int32_t mode, uint16_t vendor, uint16_t product, uint32_t* count) {
    if (!count)
        return -2;
    return CountDevices(mode, vendor, product, count);
}

// A scan that fails gives 0, the same answer as an absent device.
int32_t kcPlatformIsPciDevicePresent(uint16_t vendor, uint16_t device) {
    uint32_t count = 0;
    return CountDevices(KC_PLATFORM_SEARCH_PCI, vendor, device, &count) == 0 && count > 0 ? 1 : 0;
}

int32_t kcPlatformIsUsbDevicePresent(uint16_t vendor, uint16_t product) {
    uint32_t count = 0;
    return CountDevices(KC_PLATFORM_SEARCH_USB, vendor, product, &count) == 0 && count > 0 ? 1 : 0;
}

int32_t kcPlatformUsbSearchStart() {
    if (g_search)
        return -5;
    auto search = std::make_unique<Search>();
    try {
        // The thread keeps a raw pointer to the Search. Moving the unique_ptr into g_search below
        // does not move the object, so that pointer stays valid.
        search->thread = std::thread(SearchThread, search.get());
    } catch (...) {
        // std::thread throws when no thread can be created. g_search is still null then, so
        // starting can be tried again.
        return -3;
    }
    g_search = std::move(search);
    return 0;
}

int32_t kcPlatformUsbSearchRequest(uint16_t vendor, uint16_t product) {
    if (!g_search)
        return -4;
    std::lock_guard<std::mutex> lock(g_search->mutex);
    // One search at a time: until kcPlatformUsbSearchWait has collected the last one, a new
    // request gets -7 even if the scan has ended.
    if (g_search->state == 2)
        return -7;
    g_search->vendor = vendor;
    g_search->product = product;
    g_search->done = false; // before the signal, so a quick search's end is never lost
    g_search->state = 2;
    g_search->requested = true;
    g_search->wake.notify_all();
    return 0;
}

int32_t kcPlatformUsbSearchWait(uint32_t* count, uint32_t timeout_ms) {
    if (!count)
        return -2;
    if (!g_search)
        return -4;
    std::unique_lock<std::mutex> lock(g_search->mutex);
    // Nothing was requested, or the result has already been collected.
    if (g_search->state != 2)
        return -6;
    Search* s = g_search.get();
    const auto done = [s] { return s->done; };
    // A timeout returns 2 and leaves the state at 2, so the same search can be waited for again.
    if (timeout_ms == plat::kInfinite)
        s->done_cv.wait(lock, done);
    else if (!s->done_cv.wait_for(lock, std::chrono::milliseconds(timeout_ms), done))
        return 2;
    // Set before the result is examined, so a failed search also makes way for a new request.
    s->state = 1;
    if (s->result != 0)
        return -3;
    *count = s->count;
    return 0;
}

int32_t kcPlatformUsbSearchStop() {
    if (!g_search)
        return -4;
    {
        // The lock is confined to this block because the worker must take it again to see `quit`.
        // Joining while holding it would deadlock.
        std::lock_guard<std::mutex> lock(g_search->mutex);
        g_search->quit = true;
        g_search->wake.notify_all();
    }
    g_search->thread.join(); // a search ends in bounded time
    // Must follow the join: the worker uses this object until it returns, and destroying a
    // std::thread that is still joinable ends the program.
    g_search.reset();
    return 0;
}

int32_t kcPlatformUsbSearchState(uint32_t* count) {
    // 0 means the thread is not started, next to the 1 and 2 of a running one.
    if (!g_search)
        return 0;
    std::lock_guard<std::mutex> lock(g_search->mutex);
    // This is the count of the last completed search. While another is in progress it still shows
    // the earlier number, or 0 before the first has ended.
    if (count)
        *count = g_search->count;
    return g_search->state;
}

// ---- identity -----------------------------------------------------------------------------------

int32_t kcPlatformGetOsVersion(char* buffer, uint32_t length) {
    if (!buffer || length < 12)
        return -2;
    // The registry is read while the cache is empty, so a failed read is tried again on the next
    // call.
    if (!g_os_version[0]) {
        plat::RegKey* key = nullptr;
        if (plat::RegOpenKey(plat::RegRootLocalMachine(), u"SYSTEM\\TAVREL\\SYSTEMPROPERTY", plat::kRegRead, &key) ==
            plat::kErrorSuccess) {
            uint8_t data[64] = {};
            uint32_t type = 0, size = sizeof data;
            if (plat::RegQueryValue(key, u"OSVersion", &type, data, &size) == plat::kErrorSuccess) {
                // Taken as text whatever its type: UTF-16 for strings, the bytes otherwise.
                size_t n = 0;
                if (type == plat::kRegSz) {
                    // Steps through little-endian pairs: the bytes 31 00 30 00 give "10". A
                    // character with a non-zero high byte becomes a question mark, an odd last
                    // byte is ignored, and stopping at 12 leaves room for the terminator.
                    for (uint32_t i = 0; i + 1 < size && n < 12 && (data[i] || data[i + 1]); i += 2)
                        g_os_version[n++] = data[i + 1] ? '?' : char(data[i]);
                } else {
                    for (uint32_t i = 0; i < size && n < 12 && data[i]; ++i)
                        g_os_version[n++] = char(data[i]);
                }
                g_os_version[n] = 0;
            }
            plat::RegCloseKey(key);
        }
    }
    if (!g_os_version[0])
        return -3;
    // Always terminated inside the caller's length.
    const size_t n = std::min<size_t>(std::strlen(g_os_version), length - 1);
    std::memcpy(buffer, g_os_version, n);
    buffer[n] = 0;
    return 0;
}

// Empties the cache, so the next kcPlatformGetOsVersion reads the registry again.
void kcPlatformOsVersionReset() {
    g_os_version[0] = 0;
}

int32_t kcPlatformGetPlatformId(KcPlatformId* id) {
    if (!id)
        return -2;
    std::memset(id, 0, sizeof *id);
    char16_t wide[64] = {};
    // An unreadable property still returns 0. The caller can tell by the empty code, which
    // kcPlatformGetPlatformKind turns into kind 6.
    if (kcsSystemPropertyGetPlatformId(wide, sizeof wide) != 0)
        return 0;
    size_t length = 0;
    while (wide[length])
        ++length;
    std::string narrow;
    // The id must be four characters that each convert to a single byte, since the code below
    // splits it by byte position.
    if (length != 4 || !plat::Utf16ToSjis(wide, 4, &narrow) || narrow.size() != 4)
        return -3;
    std::memcpy(id->code, narrow.data(), 3);
    id->code[3] = 0;
    // QRM2 gives code QRM and revision 2. A last character that is not a digit gives revision 0.
    id->revision = narrow[3] >= '0' && narrow[3] <= '9' ? uint32_t(narrow[3] - '0') : 0;
    return 0;
}

int32_t kcPlatformGetPlatformKind(uint32_t* kind) {
    if (!kind)
        return -2;
    // Just the three-character code decides the kind; the revision plays no part, and codes other
    // than the two named give 6.
    KcPlatformId id{};
    if (kcPlatformGetPlatformId(&id) != 0)
        return -3;
    *kind = std::strcmp(id.code, "QRM") == 0 ? 4 : std::strcmp(id.code, "QRN") == 0 ? 5 : 6;
    return 0;
}

// ---- speakers ----------------------------------------------------------------------------------

int32_t kcPlatformGetSpeakerChannelCount() {
    // 0 is also the answer when the mixer cannot be opened.
    return SoundReady() ? int32_t(g_sound.mixer->ChannelCount()) : 0;
}

int32_t kcPlatformGetSpeakerVolume(uint16_t channel, uint32_t* percent) {
    // The mixer is opened before the arguments are checked because the channel limit comes from
    // it. Without a mixer the result is therefore -3 even for a null pointer.
    if (!SoundReady())
        return -3;
    float scalar = 0;
    if (!percent || channel >= g_sound.mixer->ChannelCount())
        return -2;
    // The scalar is turned into a percentage with the fraction dropped, so 0.5 gives 50.
    if (!g_sound.mixer->GetVolume(channel, &scalar))
        return -3;
    *percent = uint32_t(scalar * 100.0f);
    return 0;
}

int32_t kcPlatformSetSpeakerVolume(uint16_t channel, uint32_t percent) {
    if (!SoundReady())
        return -3;
    if (channel >= g_sound.mixer->ChannelCount())
        return -2;
    return g_sound.mixer->SetVolume(channel, float(percent) / 100.0f) ? 0 : -3;
}

int32_t kcPlatformGetSpeakerLevel(uint32_t kind, uint32_t* percent) {
    plat::MixerPart part;
    uint32_t channel;
    if (!percent || !SpeakerPart(kind, &part, &channel))
        return -2;
    // The order matters: g_sound.mixer may be null until SoundReady has succeeded.
    if (!SoundReady() || !g_sound.mixer->HasPart(part))
        return -3;
    float decibels = 0;
    // Decibels become an amplitude percentage: 0 dB gives 100, -20 dB gives 10, and -6 dB gives 50
    // once 50.1 is cut.
    if (!g_sound.mixer->GetLevel(part, channel, &decibels))
        return -3;
    *percent = uint32_t(std::pow(10.0, double(decibels) / 20.0) * 100.0);
    return 0;
}

int32_t kcPlatformSetSpeakerLevel(uint32_t kind, uint32_t percent) {
    plat::MixerPart part;
    uint32_t channel;
    if (percent > 100 || !SpeakerPart(kind, &part, &channel))
        return -2;
    if (!SoundReady() || !g_sound.mixer->HasPart(part))
        return -3;
    float minimum = 0, maximum = 0, stepping = 0;
    // The limits and step are asked for on each call and apply to the whole part, not to one
    // channel.
    if (!g_sound.mixer->GetRange(part, &minimum, &maximum, &stepping))
        return -3;
    // 0 percent goes straight to the minimum, because the logarithm of 0 is minus infinity.
    float level = minimum;
    // 50 percent is about -6.02 dB. One step is added, so a step of 1.5 gives about -4.52, and the
    // clamp then keeps the level within the part's range.
    if (percent != 0)
        level = std::clamp(float(20.0 * std::log10(double(percent) / 100.0)) + stepping, minimum, maximum);
    return g_sound.mixer->SetLevel(part, channel, level) ? 0 : -3;
}

// Clearing the flag along with the mixer lets the next speaker call open it again through
// SoundReady.
int32_t kcPlatformSoundExit() {
    g_sound.mixer.reset();
    g_sound.initialised = 0;
    return 0;
}

// The pointer stays valid for the life of the program, and the value behind it follows later opens
// and exits: 1 while the mixer is open, 0 otherwise.
const int32_t* kcPlatformGetSoundState() {
    return &g_sound.initialised;
}
