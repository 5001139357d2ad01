// platform/cabinet: the I/O management service "tvmanageio", which resets USB devices.
//
// Contract
// - The service exists on every build: the first CabinetServiceOpen of "tvmanageio" (unless a
//   test added a service of that name) sets "STATE" to 0 and starts its thread. Control code
//   128 asks for a reset;
//   the control call sets "STATE" to 1 before it answers, and the thread then reads "VID" and
//   "PID" of the machine key "System\Tavrel\SystemProperty\tvworker" (64-bit integers, low 16
//   bits used), resets the device, writes "LAST_RESULT_CODE" (0 reset, 3 no such device, 1 any
//   other failure, such as no permission) and sets "STATE" to 0. Requests that come while one
//   runs are answered in turn. Every reset leaves an entry in the "System" event log.
// - The device is the one under `<sysfs>/bus/usb/devices/` whose "idVendor" and "idProduct"
//   match; `<sysfs>` is `VELOTREK_SYSFS_ROOT` when set, else "/sys". Its node is
//   "/dev/bus/usb/<busnum>/<devnum>" (three digits each), reset with the USB file system's reset
//   control, which needs write access to the node.
// - Tests replace the reset call (CabinetUsbSetResetForTests); CabinetResetForTests stops the
//   service's thread and restores the real call.
// - Thread safe.
#pragma once

#include <cstdint>
#include <functional>
#include <string>

namespace plat {

constexpr uint32_t kUsbResetDone = 0;
constexpr uint32_t kUsbResetFailed = 1;
constexpr uint32_t kUsbResetNoDevice = 3;

// Finds and resets the device: kUsbResetDone, kUsbResetNoDevice or kUsbResetFailed.
uint32_t CabinetUsbResetDevice(uint16_t vendor, uint16_t product);
// The device node of the matching device, or empty.
std::string CabinetUsbFindDeviceNode(uint16_t vendor, uint16_t product);
// `reset` answers 0 on success or an error number; null restores the real reset.
void CabinetUsbSetResetForTests(std::function<int(const std::string& node)> reset);

}  // namespace plat
