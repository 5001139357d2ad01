// The I/O management service: USB device resets asked through its registry key.
#include "platform/cabinet_usb.h"

#include <dirent.h>
#include <fcntl.h>
#include <linux/usbdevice_fs.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <mutex>
#include <thread>

#include "cabinet_service_table.h"
#include "platform/event_log.h"
#include "platform/os.h"
#include "platform/registry.h"

namespace plat {

namespace {

// Resets a USB device when the service gets control code 128. The vendor and product are read from
// VID and PID under this registry key, and progress and outcome go to STATE and LAST_RESULT_CODE
// there. Control only counts the request and wakes the thread; Serve looks the device up in sysfs,
// resets it and reports. The first open of the service starts the thread, and StopBuiltInServices
// ends it.
const char16_t kKeyPath[] = u"System\\Tavrel\\SystemProperty\\tvworker";

std::mutex g_reset_mutex;
// Empty means the real reset; a test puts its own function here.
std::function<int(const std::string&)> g_reset;

int RealReset(const std::string& node) {
    // Opened for writing, because usbfs refuses a reset on a descriptor without write access.
    int fd = ::open(node.c_str(), O_WRONLY | O_CLOEXEC);
    if (fd < 0) {
        return errno;
    }
    // errno is saved before the close, which could change it.
    int result = ::ioctl(fd, USBDEVFS_RESET, 0) == 0 ? 0 : errno;
    ::close(fd);
    return result;
}

bool ReadLine(const std::string& path, std::string* out) {
    std::ifstream file(path);
    return file && std::getline(file, *out);
}

bool ReadHex(const std::string& path, unsigned* value) {
    std::string text;
    if (!ReadLine(path, &text) || text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 16);
    // Refuses text without leading hex digits and values beyond 16 bits. "1d6b" gives 0x1D6B.
    if (end == text.c_str() || v > 0xFFFF) {
        return false;
    }
    *value = static_cast<unsigned>(v);
    return true;
}

bool ReadDecimal(const std::string& path, unsigned* value) {
    std::string text;
    if (!ReadLine(path, &text) || text.empty()) {
        return false;
    }
    char* end = nullptr;
    unsigned long v = std::strtoul(text.c_str(), &end, 10);
    // The limit keeps bus and device numbers within the three digits of the node path.
    if (end == text.c_str() || v > 999) {
        return false;
    }
    *value = static_cast<unsigned>(v);
    return true;
}

bool GetValue(const char16_t* name, uint64_t* value) {
    RegKey* key = nullptr;
    if (RegOpenKey(RegRootLocalMachine(), kKeyPath, kRegRead, &key) != kErrorSuccess) {
        return false;
    }
    uint32_t type = 0;
    uint64_t data = 0;
    uint32_t size = sizeof data;
    long result = RegQueryValue(key, name, &type, &data, &size);
    RegCloseKey(key);
    // A value of another type or size counts as missing.
    if (result != kErrorSuccess || type != kRegQword || size != sizeof data) {
        return false;
    }
    *value = data;
    return true;
}

// Creates the key when needed. Failures go unreported, and the value is then simply not written.
void SetValue(const char16_t* name, uint64_t value) {
    RegKey* key = nullptr;
    if (RegCreateKey(RegRootLocalMachine(), kKeyPath, kRegOptionVolatile, kRegRead | kRegWrite, &key, nullptr) !=
        kErrorSuccess) {
        return;
    }
    RegSetValue(key, name, kRegQword, &value, sizeof value);
    RegCloseKey(key);
}

// The service's thread: one pending count of requests, answered in turn.
struct Service {
    std::mutex mutex;
    std::condition_variable wake;
    // A count, not a queue of devices: the ids are read when a request is served, so two quick
    // requests may both see the ids written last.
    int pending = 0;
    bool stop = false;
    std::thread thread;
};

std::mutex g_service_mutex;
Service* g_service = nullptr;

void Serve(Service* service) {
    for (;;) {
        {
            std::unique_lock<std::mutex> lock(service->mutex);
            service->wake.wait(lock, [service] { return service->stop || service->pending > 0; });
            // Stop wins over pending requests, which are then dropped.
            if (service->stop) {
                return;
            }
            --service->pending;
        }
        // From here on the lock is free, so Control can count further requests during a slow
        // reset.
        uint64_t vendor = 0, product = 0;
        // Stays the result when VID or PID is missing.
        uint32_t result = kUsbResetFailed;
        SetValue(u"STATE", 1);
        if (GetValue(u"VID", &vendor) && GetValue(u"PID", &product)) {
            result = CabinetUsbResetDevice(static_cast<uint16_t>(vendor), static_cast<uint16_t>(product));
        }
        char text[96];
        std::snprintf(text, sizeof text, "USB device %04X:%04X reset: %s", unsigned(vendor & 0xFFFF),
                      unsigned(product & 0xFFFF),
                      result == kUsbResetDone ? "done" : result == kUsbResetNoDevice ? "no such device" : "failed");
        EventLogReport("System", EventRecord{0, "tvmanageio", result == kUsbResetDone ? 3u : 1u, 0, result, text});
        // Written before STATE returns to 0, so a caller that sees the idle state finds the result
        // in place.
        SetValue(u"LAST_RESULT_CODE", result);
        SetValue(u"STATE", 0);
    }
}

long Control(uint32_t code) {
    if (code != 128) {
        return kErrorInvalidFunction;
    }
    // Held to the end, so StopBuiltInServices can't delete the service between the check and the
    // wake-up.
    std::lock_guard<std::mutex> guard(g_service_mutex);
    if (!g_service) {
        return kErrorServiceDoesNotExist;
    }
    // Set before the request is counted. Set afterwards, it could overwrite the 0 of a thread that
    // had already finished and leave the service looking busy.
    SetValue(u"STATE", 1);
    {
        std::lock_guard<std::mutex> lock(g_service->mutex);
        ++g_service->pending;
    }
    g_service->wake.notify_one();
    return kErrorSuccess;
}

}  // namespace

std::string CabinetUsbFindDeviceNode(uint16_t vendor, uint16_t product) {
    const char* root = std::getenv("VELOTREK_SYSFS_ROOT");
    // The variable moves the sysfs root elsewhere; when it is unset or empty, /sys is used.
    const std::string devices = std::string(root && *root ? root : "/sys") + "/bus/usb/devices";
    DIR* dir = opendir(devices.c_str());
    if (!dir) {
        return std::string();
    }
    std::string node;
    while (struct dirent* entry = readdir(dir)) {
        if (entry->d_name[0] == '.') {
            continue;
        }
        const std::string device = devices + "/" + entry->d_name;
        unsigned v = 0, p = 0, bus = 0, number = 0;
        // Entries without these files, such as USB interfaces, fail the first read and are passed
        // over. With two equal devices the first one listed is taken.
        if (ReadHex(device + "/idVendor", &v) && ReadHex(device + "/idProduct", &p) && v == vendor &&
            p == product && ReadDecimal(device + "/busnum", &bus) && ReadDecimal(device + "/devnum", &number)) {
            char path[40];
            // Bus 1 and device 4 give /dev/bus/usb/001/004.
            std::snprintf(path, sizeof path, "/dev/bus/usb/%03u/%03u", bus, number);
            node = path;
            break;
        }
    }
    closedir(dir);
    return node;
}

uint32_t CabinetUsbResetDevice(uint16_t vendor, uint16_t product) {
    const std::string node = CabinetUsbFindDeviceNode(vendor, product);
    if (node.empty()) {
        return kUsbResetNoDevice;
    }
    std::function<int(const std::string&)> reset;
    {
        std::lock_guard<std::mutex> lock(g_reset_mutex);
        // Copied so that the reset runs without the lock.
        reset = g_reset;
    }
    const int error = reset ? reset(node) : RealReset(node);
    // The device can vanish between the lookup and the reset, so these two errors also mean that
    // it isn't there.
    return error == 0 ? kUsbResetDone : error == ENOENT || error == ENODEV ? kUsbResetNoDevice : kUsbResetFailed;
}

void CabinetUsbSetResetForTests(std::function<int(const std::string& node)> reset) {
    std::lock_guard<std::mutex> lock(g_reset_mutex);
    g_reset = std::move(reset);
}

namespace cabinet_internal {

// Runs at each open of a built-in service, but starts the thread only when there is none, so all
// handles share one.
std::function<long(uint32_t)> BuiltInServiceHandler(const std::u16string& name) {
    if (!SameServiceName(name, u"tvmanageio")) {
        return nullptr;
    }
    std::lock_guard<std::mutex> guard(g_service_mutex);
    if (!g_service) {
        // Written before the thread starts, so it can't overwrite a state set by Serve.
        SetValue(u"STATE", 0);  // a service that starts is idle
        g_service = new Service();
        g_service->thread = std::thread(Serve, g_service);
    }
    return Control;
}

void StopBuiltInServices() {
    Service* service;
    {
        std::lock_guard<std::mutex> guard(g_service_mutex);
        service = g_service;
        // Cleared first, so Control finds no service from here on, while the join below runs
        // without this lock.
        g_service = nullptr;
    }
    if (service) {
        {
            std::lock_guard<std::mutex> lock(service->mutex);
            // Changed under the thread's lock, so the thread can't miss it between its check and
            // its sleep.
            service->stop = true;
        }
        service->wake.notify_one();
        // Waits for a reset that is under way.
        service->thread.join();
        delete service;
    }
    // Comes after the join, so a test's reset function stays in place until the thread has ended.
    CabinetUsbSetResetForTests(nullptr);
}

}  // namespace cabinet_internal

}  // namespace plat
