// platform/cabinet general-purpose I/O and hardware monitor: the board's switches, LEDs and CPU
// temperature. This platform has neither driver: both devices are simulated.
//
// Contract
// - The GPIO device (class kCabinetGpioClass, one interface) is present unless VELOTREK_GPIO is
//   "none", and takes one handle at a time (a second open answers kErrorSharingViolation).
//   Controls, each finishing at once:
//     kCabinetGpioFunctionTable  input and output of 129 bytes: byte 0, then 32 entries of
//                                {0, lines, function code low, high}: {2 DIP, 8}, {3 push, 2},
//                                {1 LED, 2}, the rest 0
//     kCabinetGpioDipSwitches    output of 4 bytes: the eight switches in the low byte
//                                (VELOTREK_DIPSW, decimal or 0x-prefixed hex, default 0)
//     kCabinetGpioPushSwitches   output of 4 bytes: bits 0 and 1, released (0) unless set
//     kCabinetGpioBattery        output of 4 bytes: 0
//     kCabinetGpioLeds           input of 8 bytes: value, mask; the masked LED bits change
//   other codes are refused with kErrorInvalidFunction, wrong sizes with
//   kErrorInvalidParameter.
// - The hardware monitor is the device at kCabinetHwMonitorPath; kCabinetHwMonitorTemperature
//   (output of 4 bytes) answers the CPU temperature in degrees as a signed 32-bit value: a
//   simulated 40, or the sysfs file VELOTREK_HWMON names (its millidegrees / 1,000; a file that
//   cannot be read finishes with kErrorIoDevice).
// - The models below are those devices, with what tests need to steer them. Thread safe.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "platform/cabinet.h"

namespace plat {

constexpr CabinetClassId kCabinetGpioClass{0xE9A26688, 0xF522, 0x44FA, {0xBF, 0xEE, 0x59, 0xDD, 0x16, 0x15, 0x56, 0x6C}};
constexpr uint32_t kCabinetGpioFunctionTable = 0x80006014u;
constexpr uint32_t kCabinetGpioDipSwitches = 0x8000600Cu;
constexpr uint32_t kCabinetGpioPushSwitches = 0x80006008u;
constexpr uint32_t kCabinetGpioBattery = 0x80006010u;
constexpr uint32_t kCabinetGpioLeds = 0x8000A004u;

constexpr char16_t kCabinetHwMonitorPath[] = u"\\\\.\\tvhwmonitor";
constexpr uint32_t kCabinetHwMonitorTemperature = 0x80006000u;

struct CabinetGpioFunction {
    uint16_t code;
    uint8_t lines;
};

class CabinetGpioDevice : public CabinetDeviceModel {
public:
    CabinetGpioDevice();
    ~CabinetGpioDevice() override;
    long Start(CabinetRequest* request, const CabinetRequestInfo& info) override;
    void Cancel(CabinetRequest* request) override;
    long Opened() override;
    void Closed() override;

    void SetFunctions(const std::vector<CabinetGpioFunction>& functions);
    void SetDipSwitches(uint8_t switches);
    void SetPushSwitches(uint8_t switches);
    uint32_t Leds() const;
    // Requests taken from now on stay pending until cancelled (true) or answered again (false:
    // the held ones then finish as usual).
    void HoldRequests(bool hold);
    // The next request finishes with `error` (a device failure), or answers `bytes` bytes.
    void FailNext(long error);
    void ShortNext(uint32_t bytes);
    int Pending() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

class CabinetHwMonitorDevice : public CabinetDeviceModel {
public:
    // `source`: a sysfs temperature file, or empty for the simulated reading.
    explicit CabinetHwMonitorDevice(std::string source = std::string());
    ~CabinetHwMonitorDevice() override;
    long Start(CabinetRequest* request, const CabinetRequestInfo& info) override;

    void SetReading(int32_t degrees);
    void FailNext(long error);
    void ShortNext(uint32_t bytes);
    int Reads() const;

private:
    struct State;
    std::unique_ptr<State> m_state;
};

} // namespace plat
