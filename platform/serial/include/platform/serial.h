// platform/serial: serial ports over termios, and pseudo-terminal pairs for tests.
//
// Contract
// - SerialOpen opens a device path without making it the controlling terminal, raw, 8 data
//   bits, the given speed, parity and stop bits, no flow control, and exclusively: a port that
//   another handle holds answers kErrorSerialBusy. A path that does not exist answers
//   kErrorFileNotFound; one that is no terminal or refuses the settings kErrorInvalidParameter;
//   anything else kErrorAccessDenied.
// - Reads and writes never block past their time limit: SerialRead waits up to `timeout_ms`
//   for the first byte and then takes what has arrived (up to `size`); SerialWrite waits up to
//   `timeout_ms` in all for room. Both answer kErrorSuccess with the count (0 on a time-out),
//   or kErrorSerialIo when the port failed (an adapter pulled out, the other end of a
//   pseudo-terminal closed).
// - SerialRequestLowLatency asks the driver to hand over bytes at once (USB adapters otherwise
//   hold them for their latency timer); best effort, false where the driver does not take it.
// - One port is used by one thread at a time; distinct ports are independent.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace plat {

constexpr long kErrorSerialBusy = 170; // the port is held by another handle
constexpr long kErrorSerialIo = 1117;  // the port failed

enum class SerialParity { kNone, kOdd, kEven };

struct SerialSettings {
    uint32_t baud = 115200;
    SerialParity parity = SerialParity::kNone;
    int stop_bits = 1; // 1 or 2
};

// Modem-status lines answered by SerialModemLines.
constexpr uint32_t kSerialCts = 0x1;
constexpr uint32_t kSerialDsr = 0x2;
constexpr uint32_t kSerialDcd = 0x4;
constexpr uint32_t kSerialRi = 0x8;

struct SerialPort;

long SerialOpen(const char* path, const SerialSettings& settings, SerialPort** out);
// Null is ignored.
void SerialClose(SerialPort* port);

long SerialRead(SerialPort* port, void* buffer, size_t size, uint32_t timeout_ms, size_t* read);
long SerialWrite(SerialPort* port, const void* data, size_t size, uint32_t timeout_ms, size_t* written);
// Waits until everything written has gone out.
long SerialDrain(SerialPort* port);
// Drops what has been received and not read, and/or written and not sent.
long SerialFlush(SerialPort* port, bool input, bool output);
long SerialSetDtr(SerialPort* port, bool on);
long SerialSetRts(SerialPort* port, bool on);
// The asserted lines (kSerialCts, ...); kErrorInvalidFunction where the port has none (a
// pseudo-terminal).
long SerialModemLines(SerialPort* port, uint32_t* lines);
bool SerialRequestLowLatency(SerialPort* port);

// A pseudo-terminal pair, both ends raw, for tests: `device` is the end a test's emulator
// plays; `path` is the terminal a program under test opens with SerialOpen. The pair lasts
// until `device` is closed; a host port then reads and writes kErrorSerialIo, as after an
// adapter was pulled out.
long SerialOpenPseudoTerminal(SerialPort** device, std::string* path);

} // namespace plat
